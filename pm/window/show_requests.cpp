// show_requests.cpp: a later start's request to bring the window forward, answered
// from the loop. instance.cpp holds the lock and the socket; here the socket is
// watched and the window of PmSetShowWindow brought forward.
#include "frame.h"
#include "pm/system/loop_ties.h"

#include <QSocketNotifier>
#include <QTimer>

namespace {

QSocketNotifier* g_listener = nullptr;
HWND g_showHwnd = NULLHANDLE;
bool g_showPending = false;

void ShowRequested() {
    if (g_showHwnd)
        PmBringToFront(g_showHwnd);
    else
        g_showPending = true;  // still starting: the window comes forward once it exists
}

}  // namespace

BOOL PmListenForShow() {
    if (!PmHaveApp()) return FALSE;
    int fd = PmOpenShowSocket();
    if (fd < 0) return FALSE;
    g_listener = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(g_listener, &QSocketNotifier::activated, g_listener, [] { PmAnswerShowRequests(ShowRequested); });
    return TRUE;
}

void PmSetShowWindow(HWND hwnd) {
    g_showHwnd = hwnd;
    if (hwnd && g_showPending) {
        g_showPending = false;
        // After the messages the window's initialisation posted (a hide among them).
        QTimer::singleShot(0, [hwnd] { PmBringToFront(hwnd); });
    }
}

void PmReleaseDirectory() {
    g_showHwnd = NULLHANDLE;
    // The notifier goes before the descriptor it watches is closed.
    delete g_listener;
    g_listener = nullptr;
    PmGiveUpDirectory();
}

BOOL PmBringToFront(HWND hwnd) {
    if (!PmFrameOf(PmFromHwnd(hwnd))) return FALSE;
    // The same as a click on the tray icon.
    PmBringWindowForward(hwnd);
    return TRUE;
}
