// counts.cpp: what the layer holds alive, for tests that look for growth.
#include "pmcore.h"

#include <QApplication>
#include <QThreadPool>
#include <QWindow>

PMLIVECOUNTS PmLiveCounts() {
    PMLIVECOUNTS counts{};
    PmForEachWindow([&counts](PmWindow*) { ++counts.cWindows; });
    if (PmHaveApp()) {
        counts.cWidgets = ULONG(QApplication::allWidgets().size());
        counts.cTopLevels = ULONG(QGuiApplication::allWindows().size());
    }
    return counts;
}

void PmEndPoolThreads() {
    if (PmHaveApp()) QThreadPool::globalInstance()->waitForDone();
}
