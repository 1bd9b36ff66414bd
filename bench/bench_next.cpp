// "Next": the prediction of every event's next start, as the tick makes it, next
// to the tick that makes none (an unchanged minute, where nothing is formatted).
#include "bench_common.h"

#include <cstring>

namespace {

// Noon on the bench's day, or on the day after.
bool benchNextDay = false;
CLOCKREADING BenchMovingClock() {
    CLOCKREADING clock = BenchNoon();
    if (benchNextDay) {
        clock.weekday = (clock.weekday + 1) % 7;
        clock.day += 1;
    }
    return clock;
}

// One prediction per event, read-only: the pure function alone.
void BM_ComputeNextRun(benchmark::State& state) {
    FillBenchEvents(&event_info, MAX_EVENTS);
    LONG i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeNextRun(event_info.events[i], BENCH_NOW_MINUTE, BENCH_DAY_INDEX - 1));
        i = (i + 1) % MAX_EVENTS;
    }
}
BENCHMARK(BM_ComputeNextRun);

// The worst case: the weekday changes between calls, so every event's text is
// formatted afresh (a tick in an unchanged minute formats none).
void BM_RefreshNextRunsEveryTextNew(benchmark::State& state) {
    FillBenchEvents(&event_info, LONG(state.range(0)));
    pfnReadClock = BenchMovingClock;
    for (auto _ : state) {
        benchNextDay = !benchNextDay;
        RefreshNextRuns(NULLHANDLE);
        benchmark::ClobberMemory();
    }
    pfnReadClock = ReadLocalClock;
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RefreshNextRunsEveryTextNew)->Arg(1)->Arg(50)->Arg(MAX_EVENTS);

// The same with the day unchanged: what nearly every tick costs.
void BM_RefreshNextRunsUnchanged(benchmark::State& state) {
    FillBenchEvents(&event_info, LONG(state.range(0)));
    pfnReadClock = BenchNoon;
    RefreshNextRuns(NULLHANDLE);
    for (auto _ : state) {
        RefreshNextRuns(NULLHANDLE);
        benchmark::ClobberMemory();
    }
    pfnReadClock = ReadLocalClock;
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RefreshNextRunsUnchanged)->Arg(1)->Arg(50)->Arg(MAX_EVENTS);

}  // namespace
