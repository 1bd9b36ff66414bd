// What a start costs the main window's list: the started event's row shows "Y"
// and its time, and the list is repainted. Next to it, its floor: a bare Qt table
// of the same columns and rows, on the same offscreen screen, whose one row is
// given the same texts and repainted.
#include "bench_common.h"

#include "res/ids.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <cstring>

namespace {

void RunUntilIdle() {
    PmRunUntilIdle(BenchAnchor());
}

// The list holding `count` events, shown; null when the window cannot be made.
HWND ListOf(benchmark::State& state, LONG count) {
    HWND hwnd = BenchMainWindow();
    if (hwnd == NULLHANDLE) {
        state.SkipWithError("the main window could not be created");
        return NULLHANDLE;
    }
    FillBenchEvents(&event_info, count, true);
    WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
    RunUntilIdle();
    HWND hwndCnr = WinWindowFromID(hwnd, IDC_CONTAINER);
    if (PmCnrRowCount(hwndCnr) != count) state.SkipWithError("the list does not hold every event");
    return hwndCnr;
}

// Event 0 started, as the tick marks it: "Y" and the time of the start, then the
// repaint the tick asks for, and everything it leaves for the loop. Between
// rounds, untimed, the row is put back and shown so.
void BM_ListAfterAStart(benchmark::State& state) {
    HWND hwndCnr = ListOf(state, LONG(state.range(0)));
    if (hwndCnr == NULLHANDLE) return;
    EventRecord& started = event_info.events[0];
    for (auto _ : state) {
        state.PauseTiming();
        std::strcpy(started.ranFlag, "N");
        std::strcpy(started.lastRunText, "00:00");
        WinInvalidateRect(hwndCnr, nullptr, TRUE);
        RunUntilIdle();
        state.ResumeTiming();
        std::strcpy(started.ranFlag, "Y");
        std::strcpy(started.lastRunText, "12:00");
        WinInvalidateRect(hwndCnr, nullptr, TRUE);
        RunUntilIdle();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ListAfterAStart)->ArgName("events")->Arg(10)->Arg(100)->Arg(MAX_EVENTS)->UseRealTime();

// The floor: a table widget of the list's columns and `rows` rows of the same
// texts, its columns fitted once, in a window of the main window's size; a round
// sets the started row's two texts and lets the loop repaint it.
void BM_BareTableAfterAStart(benchmark::State& state) {
    HWND hwnd = BenchMainWindow();
    if (hwnd == NULLHANDLE) {
        state.SkipWithError("the main window could not be created");
        return;
    }
    const int rows = int(state.range(0)), columns = 9;
    QWidget window;
    RECTL list = {};
    WinQueryWindowRect(WinWindowFromID(hwnd, IDC_CONTAINER), &list);
    window.resize(int(list.xRight - list.xLeft), int(list.yTop - list.yBottom));
    auto* table = new QTableWidget(rows, columns, &window);
    table->setGeometry(window.rect());
    table->setHorizontalHeaderLabels(
        {"Icon", "Name", "Program", "Parameters", "SMTWTFS", "Time", "Ran", "Last", "Next"});
    table->verticalHeader()->hide();
    for (int r = 0; r < rows; ++r) {
        const QString texts[columns] = {QString(),
                                        QStringLiteral("Event %1").arg(r + 1),
                                        QStringLiteral("/usr/bin/printf"),
                                        QStringLiteral("'%1\\n'").arg(r),
                                        QStringLiteral(" NNNNNNN"),
                                        QStringLiteral("12:00"),
                                        QStringLiteral("N"),
                                        QStringLiteral("00:00"),
                                        QString()};
        for (int c = 0; c < columns; ++c) table->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    table->resizeColumnsToContents();
    window.show();
    RunUntilIdle();
    for (auto _ : state) {
        state.PauseTiming();
        table->item(0, 6)->setText(QStringLiteral("N"));
        table->item(0, 7)->setText(QStringLiteral("00:00"));
        RunUntilIdle();
        state.ResumeTiming();
        table->item(0, 6)->setText(QStringLiteral("Y"));
        table->item(0, 7)->setText(QStringLiteral("12:00"));
        RunUntilIdle();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BareTableAfterAStart)->ArgName("events")->Arg(10)->Arg(100)->Arg(MAX_EVENTS)->UseRealTime();

}  // namespace
