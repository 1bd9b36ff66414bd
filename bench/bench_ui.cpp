// The main window's rebuild of its list, on the offscreen platform.
#include "bench_common.h"

#include "ui/main_window.h"

namespace {

HWND PrepareWindow(benchmark::State& state) {
    HWND hwnd = BenchMainWindow();
    if (hwnd == NULLHANDLE) {
        state.SkipWithError("the main window could not be created");
        return NULLHANDLE;
    }
    FillBenchEvents(&event_info, MAX_EVENTS, true);
    WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
    PmRunUntilIdle(BenchAnchor());
    TakeMessageBoxCount();
    return hwnd;
}

void CheckWindow(benchmark::State& state, HWND hwnd) {
    LONG rows = PmCnrRowCount(WinWindowFromID(hwnd, IDC_CONTAINER));
    if (rows != MAX_EVENTS) state.SkipWithError("the list does not hold every event");
    if (TakeMessageBoxCount() != 0) state.SkipWithError("a message box was shown");
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_EVENTS);
}

// The rebuild alone, as a deletion sends it.
void BM_MainWindowReload(benchmark::State& state) {
    HWND hwnd = PrepareWindow(state);
    if (hwnd == NULLHANDLE) return;
    for (auto _ : state) {
        WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
    }
    PmRunUntilIdle(BenchAnchor());
    CheckWindow(state, hwnd);
}
BENCHMARK(BM_MainWindowReload)->UseRealTime();

// The rebuild and everything it leaves for the loop, the repaint included.
void BM_MainWindowReloadAndPaint(benchmark::State& state) {
    HWND hwnd = PrepareWindow(state);
    if (hwnd == NULLHANDLE) return;
    for (auto _ : state) {
        WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
        PmRunUntilIdle(BenchAnchor());
    }
    CheckWindow(state, hwnd);
}
BENCHMARK(BM_MainWindowReloadAndPaint)->UseRealTime();

}  // namespace

namespace {

// What a tick leaves for the loop when it marked events as run: the list's cells
// read again and repainted.
void BM_MainWindowRepaint(benchmark::State& state) {
    HWND hwnd = PrepareWindow(state);
    if (hwnd == NULLHANDLE) return;
    HWND hwndCnr = WinWindowFromID(hwnd, IDC_CONTAINER);
    for (auto _ : state) {
        WinInvalidateRect(hwndCnr, nullptr, TRUE);
        PmRunUntilIdle(BenchAnchor());
    }
    CheckWindow(state, hwnd);
}
BENCHMARK(BM_MainWindowRepaint)->UseRealTime();

}  // namespace
