// session_watch.cpp: ties what DosStartSession follows to the message loop. A
// socket notifier on each descriptor and one single-shot timer call
// PmCheckSessions, so nothing ever waits for a program.
#include "pm/system/loop_ties.h"
#include "pm/system/session.h"
#include "pmcore.h"

#include <QSocketNotifier>
#include <QTimer>

namespace {

QSocketNotifier* g_endedNotifier = nullptr;
QSocketNotifier* g_watchNotifier = nullptr;
QTimer* g_wake = nullptr;

void WakeIn(int ms);

void Check() {
    int ms = PmCheckSessions();
    if (ms >= 0) WakeIn(ms);
}

void Watch(QSocketNotifier*& notifier, int fd) {
    if (notifier || fd < 0) return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Check(); });
}

// The wake-up PmCheckSessions asks for.
void WakeIn(int ms) {
    if (!PmHaveApp() || ms < 0) return;
    if (!g_wake) {
        g_wake = new QTimer;
        g_wake->setSingleShot(true);
        QObject::connect(g_wake, &QTimer::timeout, g_wake, [] { Check(); });
    }
    // An earlier wake-up already asked for stands.
    if (g_wake->isActive() && g_wake->remainingTime() <= ms) return;
    g_wake->start(ms);
}

}  // namespace

void PmFollowSessions(int fdEnded, int fdStatusDir) {
    if (!PmHaveApp()) return;
    Watch(g_endedNotifier, fdEnded);
    Watch(g_watchNotifier, fdStatusDir);
    WakeIn(0);
}
