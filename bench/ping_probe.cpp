// ping_probe: how long a program's window leaves the X server unanswered. It
// finds the top-level window of process PID (_NET_WM_PID) and sends it the window
// manager's _NET_WM_PING over and over, each as soon as the last came back (and
// at least every --every milliseconds); Qt answers them from its main thread, so
// a ping's round trip is how long that thread kept the loop from reading the
// display. Stops on SIGTERM or after --seconds.
//
//   ping_probe [--seconds S] [--every MS] PID
//
// Prints one line: "pings=N longest_ms=L median_ms=M", or "pings=0" when the
// window never answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

long PidOf(Display* dpy, Window w, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The viewable top-level window of pid; 0 while there is none.
Window FindWindow(Display* dpy, long pid) {
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        XWindowAttributes wa;
        if (PidOf(dpy, children[i], pidAtom) == pid && XGetWindowAttributes(dpy, children[i], &wa) &&
            wa.map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool WaitForEvent(Display* dpy, double ms) {
    if (XPending(dpy)) return true;
    int fd = ConnectionNumber(dpy);
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    if (ms < 0) ms = 0;
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(static_cast<long>(ms * 1000) % 1000000)};
    return select(fd + 1, &fds, nullptr, nullptr, &tv) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3600, every = 2;
    int i = 1;
    for (; i + 1 < argc && !std::strncmp(argv[i], "--", 2); i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--every"))
            every = std::atof(argv[i + 1]);
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: ping_probe [--seconds S] [--every MS] PID\n");
        return 2;
    }
    long pid = std::atol(argv[i]);
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "ping_probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(dpy);
    // Qt sends the answer to the root with StructureNotify | SubstructureRedirect
    // (others use SubstructureNotify): it reaches every client that selected one.
    XSelectInput(dpy, root, StructureNotifyMask | SubstructureNotifyMask);
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);

    double end = Now() + seconds * 1000;
    Window target = 0;
    while (!target && !g_stop && Now() < end) {
        target = FindWindow(dpy, pid);
        if (!target) usleep(10000);
    }
    std::vector<double> trips;
    unsigned long serial = 0;
    while (target && !g_stop && Now() < end) {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(ping);
        ev.xclient.data.l[1] = static_cast<long>(++serial);  // a timestamp the answer carries back
        ev.xclient.data.l[2] = static_cast<long>(target);
        double sent = Now();
        XSendEvent(dpy, target, False, NoEventMask, &ev);
        XFlush(dpy);
        bool answered = false;
        while (!answered && !g_stop && Now() < end) {
            if (!WaitForEvent(dpy, 50)) continue;
            while (XPending(dpy)) {
                XEvent in;
                XNextEvent(dpy, &in);
                if (in.type == ClientMessage && in.xclient.message_type == protocols &&
                    static_cast<Atom>(in.xclient.data.l[0]) == ping &&
                    static_cast<unsigned long>(in.xclient.data.l[1]) == serial)
                    answered = true;
            }
        }
        if (!answered) break;
        double trip = Now() - sent;
        trips.push_back(trip);
        if (trip < every) usleep(static_cast<useconds_t>((every - trip) * 1000));
    }
    if (trips.empty()) {
        std::printf("pings=0\n");
    } else {
        std::vector<double> sorted = trips;
        std::sort(sorted.begin(), sorted.end());
        std::printf("pings=%zu longest_ms=%.2f median_ms=%.2f\n", sorted.size(), sorted.back(),
                    sorted[sorted.size() / 2]);
    }
    XCloseDisplay(dpy);
    return 0;
}
