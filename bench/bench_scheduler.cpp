// The scheduler tick and its due test, next to a bare pass that makes the same
// decisions over the same records.
#include "bench_common.h"

#include <cstring>

namespace {

std::vector<STARTDATA> starts;  // what a tick would have started (must stay empty)

void PrepareTick(LONG count) {
    FillBenchEvents(&event_info, count);
    pfnReadClock = BenchNoon;
    starts.clear();
    PmSetSessionStarter([](const STARTDATA& sd) {
        starts.push_back(sd);
        return APIRET(NO_ERROR);
    });
}

void FinishTick(benchmark::State& state) {
    PmSetSessionStarter({});
    pfnReadClock = ReadLocalClock;
    if (!starts.empty()) state.SkipWithError("a tick started an event; the fixture must have none due");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

bool IsLetter(CHAR c, CHAR upper) {
    return c == upper || c == upper + ('a' - 'A');
}

// The due test written straight into the loop, as tight as it can be.
LONG BarePass(EventTable* table, LONG now, LONG day) {
    LONG due = 0;
    for (LONG i = 0; i < table->eventCount; ++i) {
        EventRecord& r = table->events[i];
        bool dayAllowed = !IsLetter(r.dayText[day], 'N');
        bool isDue;
        if (IsLetter(r.repeatFlag, 'Y')) {
            if (r.lastRunMinute == 0) r.lastRunMinute = now;
            isDue = r.startMinute <= now && now >= r.lastRunMinute + r.repeatMinutes && dayAllowed;
        } else {
            bool ran = IsLetter(r.ranFlag[0], 'Y') && r.ranFlag[1] == 0;
            isDue = r.startMinute <= now && now <= r.startMinute + 5 && dayAllowed && !ran;
        }
        due += isDue;
    }
    return due;
}

// A tick without a window: the clock is read (a fixed reading) and the label
// call finds no window, so what is left is the pass over the events.
void BM_SchedulerTick(benchmark::State& state) {
    PrepareTick(LONG(state.range(0)));
    for (auto _ : state) {
        SchedulerTick(NULLHANDLE);
        benchmark::ClobberMemory();
    }
    FinishTick(state);
}
BENCHMARK(BM_SchedulerTick)->Arg(0)->Arg(1)->Arg(50)->Arg(MAX_EVENTS);

void BM_BarePass(benchmark::State& state) {
    PrepareTick(LONG(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(BarePass(&event_info, BENCH_NOW_MINUTE, BENCH_DAY_INDEX));
        benchmark::ClobberMemory();
    }
    if (BarePass(&event_info, BENCH_NOW_MINUTE, BENCH_DAY_INDEX) != 0) state.SkipWithError("an event is due");
    FinishTick(state);
}
BENCHMARK(BM_BarePass)->Arg(0)->Arg(1)->Arg(50)->Arg(MAX_EVENTS);

// The tick as the program runs it: the main window's clock label is set through
// the platform layer (offscreen), and the clock is the real local time.
void BM_SchedulerTickMainWindow(benchmark::State& state) {
    HWND hwnd = BenchMainWindow();
    if (hwnd == NULLHANDLE) {
        state.SkipWithError("the main window could not be created");
        return;
    }
    PrepareTick(LONG(state.range(0)));
    if (state.range(1) != 0) pfnReadClock = ReadLocalClock;
    for (auto _ : state) {
        SchedulerTick(hwnd);
        benchmark::ClobberMemory();
    }
    // Events are not due at noon on Wednesday; at the real time some may be, and a
    // start is only captured, so none is refused here.
    if (state.range(1) != 0) starts.clear();
    FinishTick(state);
}
BENCHMARK(BM_SchedulerTickMainWindow)->ArgNames({"events", "localclock"})->Args({MAX_EVENTS, 0})->Args({MAX_EVENTS, 1});

void BM_ReadLocalClock(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadLocalClock());
}
BENCHMARK(BM_ReadLocalClock);

void BM_IsEventDue(benchmark::State& state) {
    FillBenchEvents(&event_info, 4);
    EventRecord* record = &event_info.events[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsEventDue(record, BENCH_NOW_MINUTE, BENCH_DAY_INDEX));
        benchmark::ClobberMemory();
    }
    if (IsEventDue(record, BENCH_NOW_MINUTE, BENCH_DAY_INDEX)) state.SkipWithError("the event is due");
}
// 0: one-shot outside its window; 1: inside, already run; 2: repeating, waiting;
// 3: inside its window on a skipped day.
BENCHMARK(BM_IsEventDue)->ArgName("kind")->DenseRange(0, 3);

}  // namespace
