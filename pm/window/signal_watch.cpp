// signal_watch.cpp: the end signals' pipe (signals.cpp) watched from the loop; what
// comes through it posts one WM_QUIT.
#include "pm/system/loop_ties.h"
#include "pmcore.h"

#include <QSocketNotifier>

namespace {

QSocketNotifier* g_notifier = nullptr;
bool g_quitPosted = false;

void OnPipeReadable() {
    PmDrainEndSignals();
    // One WM_QUIT: a second signal while the loops unwind changes nothing.
    if (g_quitPosted) return;
    g_quitPosted = true;
    WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
}

}  // namespace

void PmAttachEndSignals() {
    int fd = PmEndSignalFd();
    if (fd < 0 || g_notifier || !PmHaveApp()) return;
    g_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { OnPipeReadable(); });
}
