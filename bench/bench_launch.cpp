// Starting an event's program, next to a bare posix_spawn of the command processor.
#include "bench_common.h"
#include "spawn_floor.h"

#include "scheduler/launch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Waits for one child or descendant (the program subreaper makes those started
// through an intermediate ours). False when there is none left to wait for, as when
// the start call's own SIGCHLD handler has reaped the program already.
bool ReapOne() {
    for (;;) {
        if (waitpid(-1, nullptr, 0) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

void ReapAll() {
    while (ReapOne()) {
    }
}

void SetShortCommand(EventRecord* r) {
    std::snprintf(r->program, sizeof(r->program), "true");
    r->parameters[0] = 0;
}

void BM_BuildCommandInputs(benchmark::State& state) {
    EventRecord record{};
    if (state.range(0) == 0) {
        SetShortCommand(&record);
    } else {
        std::memset(record.program, 'p', 254);
        record.program[254] = 0;
        std::memset(record.parameters, 'a', 63);
        record.parameters[63] = 0;
    }
    CHAR inputs[CCH_INPUTS];
    for (auto _ : state) {
        BuildCommandInputs(record, inputs);
        benchmark::DoNotOptimize(inputs);
        benchmark::ClobberMemory();
    }
    size_t expected = 4 + std::strlen(record.program) + (record.parameters[0] ? 1 + std::strlen(record.parameters) : 0);
    if (std::strlen(inputs) != expected) state.SkipWithError("the input text has the wrong length");
}
// 0: "true" without parameters; 1: the longest program and parameters.
BENCHMARK(BM_BuildCommandInputs)->ArgName("longest")->Arg(0)->Arg(1);

void BareCommandInputs(const EventRecord& record, CHAR* out) {
    std::memcpy(out, " /C ", 4);
    size_t n = std::strlen(record.program);
    std::memcpy(out + 4, record.program, n);
    CHAR* p = out + 4 + n;
    if (record.parameters[0]) {
        *p++ = ' ';
        n = std::strlen(record.parameters);
        std::memcpy(p, record.parameters, n);
        p += n;
    }
    *p = 0;
}

void BM_BareCommandInputs(benchmark::State& state) {
    EventRecord record{};
    if (state.range(0) == 0) {
        SetShortCommand(&record);
    } else {
        std::memset(record.program, 'p', 254);
        std::memset(record.parameters, 'a', 63);
    }
    CHAR inputs[CCH_INPUTS];
    for (auto _ : state) {
        BareCommandInputs(record, inputs);
        benchmark::DoNotOptimize(inputs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareCommandInputs)->ArgName("longest")->Arg(0)->Arg(1);

// The request alone: built and handed to a starter that only takes it.
void BM_LaunchEventCaptured(benchmark::State& state) {
    FillBenchEvents(&event_info, 1);
    SetShortCommand(&event_info.events[0]);
    ULONG taken = 0;
    PmSetSessionStarter([&taken](const STARTDATA&) {
        ++taken;
        return APIRET(NO_ERROR);
    });
    for (auto _ : state) {
        LaunchEvent(0);
    }
    PmSetSessionStarter({});
    if (taken != state.iterations()) state.SkipWithError("not every launch reached the session starter");
}
BENCHMARK(BM_LaunchEventCaptured);

// window:1 loads the main window first, so that the process has the size of the
// running program; whatever copies the process's memory maps grows with it.
bool PrepareProcess(benchmark::State& state) {
    if (state.range(0) == 0) {
        if (BenchMainWindowLoaded()) state.SkipWithError("the main window is already loaded");
        return !BenchMainWindowLoaded();
    }
    if (BenchMainWindow() == NULLHANDLE) {
        state.SkipWithError("the main window could not be created");
        return false;
    }
    return true;
}

std::atomic<int64_t> childSignals{0};

// A real start of "true" through the command processor, up to the return of the
// start call; the process is reaped outside the timed region, by us or by the
// start's own handler, which calls on to the counting one installed here.
void BM_LaunchEvent(benchmark::State& state) {
    if (!PrepareProcess(state)) return;
    FillBenchEvents(&event_info, 1);
    SetShortCommand(&event_info.events[0]);
    ReapAll();
    struct sigaction counting = {};
    counting.sa_handler = [](int) { childSignals.fetch_add(1); };
    counting.sa_flags = SA_RESTART;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGCHLD, &counting, nullptr);
    int64_t signalsBefore = childSignals.load();
    for (auto _ : state) {
        LaunchEvent(0);
        state.PauseTiming();
        ReapOne();
        state.ResumeTiming();
    }
    ReapAll();
    if (childSignals.load() == signalsBefore) state.SkipWithError("no process was started");
}

// The floor: posix_spawn of the same command with the same options, made once
// (spawn_floor.h).
void BM_BareSpawn(benchmark::State& state) {
    if (!PrepareProcess(state)) return;
    char sh[] = "/bin/sh", dashC[] = "-c", cmd[] = "true";
    char* argv[] = {sh, dashC, cmd, nullptr};
    FloorSpawn opts;
    MakeFloorSpawn(&opts);
    ReapAll();
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &opts.actions, &opts.attr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        state.PauseTiming();
        waitpid(pid, nullptr, 0);
        state.ResumeTiming();
    }
    FreeFloorSpawn(&opts);
}
// Without the window first, then with it: once loaded it stays.
BENCHMARK(BM_BareSpawn)->ArgName("window")->Arg(0)->UseRealTime();
BENCHMARK(BM_LaunchEvent)->ArgName("window")->Arg(0)->UseRealTime();
BENCHMARK(BM_BareSpawn)->ArgName("window")->Arg(1)->UseRealTime();
BENCHMARK(BM_LaunchEvent)->ArgName("window")->Arg(1)->UseRealTime();

}  // namespace
