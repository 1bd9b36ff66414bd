// signals.cpp: SIGTERM, SIGINT and SIGHUP end the program through its queue.
//
// The handler only writes a byte into a pipe; signal_watch.cpp watches the other
// end from the loop and posts WM_QUIT. Whatever runs when the signal comes (a save,
// above all) finishes first, and every modal loop then ends on the WM_QUIT as it
// does for a close.
#include "loop_ties.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
void (*g_pfnWatch)() = nullptr;

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnEndSignal(int) {
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int PmEndSignalFd() {
    return g_pipe[0];
}

void PmDrainEndSignals() {
    if (g_pipe[0] < 0) return;
    char buf[64];
    while (read(g_pipe[0], buf, sizeof(buf)) > 0) {
    }
}

void PmSetEndSignalWatch(void (*pfnWatch)()) {
    g_pfnWatch = pfnWatch;
}

BOOL PmCatchEndSignals() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return FALSE;
    struct sigaction sa = {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted, so that no read or write of a save is cut short by the signal.
    sa.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) {
        // One ignored from the start stays ignored: nohup and background jobs ask for that.
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        if (sigaction(sig, &sa, nullptr) != 0) return FALSE;
    }
    if (g_pfnWatch) g_pfnWatch();
    return TRUE;
}
