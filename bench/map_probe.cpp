// map_probe: starts a program and reports, from the X server's side, when its
// window named NAME was mapped and when it first showed painted content. The same
// outside view serves Tavorine and the bare window, so neither needs a hook.
//
//   map_probe [--hold SECONDS] [--timeout SECONDS] [--settle MS] NAME -- PROGRAM [ARGS...]
//
// Prints one line: "mapped_ms=M painted_ms=P full_ms=F pid=PID", times from just
// before the fork; F is the last change of the window's pixels, once they have
// stayed the same for --settle milliseconds (default 400; 0: not looked for, and
// -1 as for a window that never settles). Then holds the program
// running for --hold seconds (default 0), ends it with SIGTERM and waits for it.
// The X server must have a plain root (Xvfb -br), so that an unpainted window
// reads back as one colour.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

std::string WindowName(Display* dpy, Window w) {
    for (const char* prop : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom atom = XInternAtom(dpy, prop, False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            std::string name(reinterpret_cast<char*>(data), format == 8 ? count : 0);
            XFree(data);
            if (!name.empty()) return name;
        }
    }
    return {};
}

// True once the window holds more than one colour; *hash is taken over its
// pixels' bytes.
bool Painted(Display* dpy, Window w, unsigned long long* hash) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, w, &wa) || wa.map_state != IsViewable) return false;
    XImage* image = XGetImage(dpy, w, 0, 0, wa.width, wa.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool painted = false;
    unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < wa.height && !painted; y += 2)
        for (int x = 0; x < wa.width; x += 2)
            if (XGetPixel(image, x, y) != first) {
                painted = true;
                break;
            }
    unsigned long long h = 1469598103934665603ULL ^ (static_cast<unsigned long long>(wa.width) << 32) ^
                           static_cast<unsigned long long>(wa.height);
    size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(wa.height);
    for (size_t at = 0; at + 8 <= bytes; at += 8) {
        unsigned long long word;
        std::memcpy(&word, image->data + at, 8);
        h = (h ^ word) * 1099511628211ULL;
    }
    XDestroyImage(image);
    *hash = h;
    return painted;
}

bool WaitForEvent(Display* dpy, double deadline) {
    if (XPending(dpy)) return true;
    int fd = ConnectionNumber(dpy);
    double left = deadline - Now();
    if (left <= 0) return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(static_cast<long>(left * 1000) % 1000000)};
    return select(fd + 1, &fds, nullptr, nullptr, &tv) > 0;
}

void EndChild(pid_t pid, bool reaped) {
    if (reaped) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    double hold = 0, timeout = 30, settle = 400;
    int i = 1;
    for (; i < argc && !std::strncmp(argv[i], "--", 2) && std::strcmp(argv[i], "--"); i += 2) {
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--hold"))
            hold = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--timeout"))
            timeout = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--settle"))
            settle = std::atof(argv[i + 1]);
    }
    if (i + 2 >= argc || std::strcmp(argv[i + 1], "--")) {
        std::fprintf(stderr, "usage: map_probe [--hold S] [--timeout S] NAME -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string name = argv[i];
    char** command = argv + i + 2;

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "map_probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    if (pid < 0) return 2;

    double deadline = start + timeout * 1000;
    Window target = 0;
    double mapped = -1, painted = -1, full = -1;
    while (target == 0 && WaitForEvent(dpy, deadline)) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && target == 0 &&
                WindowName(dpy, ev.xmap.window).find(name) != std::string::npos) {
                mapped = Now() - start;
                target = ev.xmap.window;
            }
        }
    }
    unsigned long long hash = 0;
    while (target != 0 && Now() < deadline) {
        if (Painted(dpy, target, &hash)) {
            painted = full = Now() - start;
            break;
        }
        usleep(1000);
    }
    // Fully painted: the pixels as they stay. A window that keeps changing (a clock
    // running fast) is given up after ten settle times: no figure.
    double settleEnd = Now() + 10 * settle;
    while (painted >= 0 && settle > 0 && Now() < std::min(deadline, settleEnd) && Now() - start - full < settle) {
        unsigned long long now = 0;
        double at = Now() - start;
        if (Painted(dpy, target, &now) && now != hash) {
            hash = now;
            full = at;
        }
        usleep(1000);
    }
    if (painted < 0) {
        std::fprintf(stderr, "map_probe: no painted window named \"%s\" within %.0f s\n", name.c_str(), timeout);
        EndChild(pid, false);
        return 1;
    }
    if (settle > 0 && Now() - start - full < settle) full = -1;
    std::printf("mapped_ms=%.2f painted_ms=%.2f full_ms=%.2f pid=%d\n", mapped, painted, full, static_cast<int>(pid));
    std::fflush(stdout);

    double holdEnd = Now() + hold * 1000;
    bool reaped = false;
    while (!reaped && Now() < holdEnd) {
        reaped = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!reaped) usleep(20000);
    }
    EndChild(pid, reaped);
    XCloseDisplay(dpy);
    return 0;
}
