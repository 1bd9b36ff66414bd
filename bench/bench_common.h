// bench_common.h: the table, files, clock and windows the benchmarks share.
#pragma once

#include "pm/pm.h"
#include "pm/pmtest.h"
#include "scheduler/scheduler.h"
#include "store/event_table.h"

#include <benchmark/benchmark.h>

#include <string>

// Noon on a Wednesday: the clock every scheduler benchmark runs at.
CLOCKREADING BenchNoon();
#define BENCH_NOW_MINUTE (12 * 60)
#define BENCH_DAY_INDEX 4

// Fills `table` with `count` events, none of them due at BenchNoon(), in four
// kinds that make the due test go through different paths: a one-shot event
// outside its window, one inside its window that has run, a repeating event
// waiting for its interval, and one inside its window on a day it skips.
// `neverDue` makes every day letter N instead, so no clock ever starts them.
void FillBenchEvents(EventTable* table, LONG count, bool neverDue = false);

// A fresh directory for the benchmark's files, under $TAVORINE_BENCH_DIR or the
// working directory (not /tmp, which may be memory, so that fsync reaches a disk).
const std::string& BenchDir();
// Writes the 111024-byte image of `table` to path; false on failure.
bool WriteImage(const std::string& path, const EventTable& table);
// Points configPath (and backupPath) at name inside BenchDir().
void UseConfigFile(const char* name);

// The anchor block and queue, created at first use on the offscreen platform.
HAB BenchAnchor();
// The main window, loaded once from a file of 250 never-due events; 0 when it
// cannot be created.
HWND BenchMainWindow();
bool BenchMainWindowLoaded();

// Message boxes counted since the last call; every box is answered OK, so a
// benchmark that meets one knows its operation failed.
ULONG TakeMessageBoxCount();
