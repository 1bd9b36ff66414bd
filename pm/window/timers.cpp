// timers.cpp: window timers. Qt's clock drives them; each timeout posts WM_TIMER,
// and at most one WM_TIMER per window and timer waits in the queue.
#include "pmcore.h"

#include <QTimer>

#include <map>
#include <utility>

namespace {

// A timer that exists without a Qt application still fires through PmFireTimers.
std::map<std::pair<HWND, ULONG>, QTimer*> g_timers;

void PostTick(HWND hwnd, ULONG id) {
    if (PmIsQueued(hwnd, WM_TIMER, MPFROMLONG(id))) return;
    WinPostMsg(hwnd, WM_TIMER, MPFROMLONG(id), 0);
}

}  // namespace

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    if (!PmFromHwnd(hwnd)) return 0;
    auto key = std::make_pair(hwnd, idTimer);
    QTimer*& t = g_timers[key];
    if (PmHaveApp()) {
        if (!t) {
            t = new QTimer;
            QObject::connect(t, &QTimer::timeout, t, [hwnd, idTimer] { PostTick(hwnd, idTimer); });
        }
        // 0: as soon as the loop has dispatched what waits (input, painting).
        t->start(int(dtTimeout));
    }
    return idTimer ? idTimer : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
    auto it = g_timers.find(std::make_pair(hwnd, idTimer));
    if (it == g_timers.end()) return FALSE;
    delete it->second;
    g_timers.erase(it);
    return TRUE;
}

void PmStopTimers(HWND hwnd) {
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        if (it->first.first == hwnd) {
            delete it->second;
            it = g_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void PmFireTimers(HWND hwnd) {
    std::vector<ULONG> ids;
    for (auto& [key, t] : g_timers)
        if (key.first == hwnd) ids.push_back(key.second);
    for (ULONG id : ids) PostTick(hwnd, id);
}
