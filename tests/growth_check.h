// growth_check.h: checks that a loop of what the user does leaves the process as
// it found it, and a count of the threads the process starts. Included by one
// file of each test program (it defines pthread_create for that program).
#pragma once

#include "pm/pmtest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#if !defined(__SANITIZE_ADDRESS__)
// Every thread the process starts passes here: the sanitizers count threads in
// their own wrapper, so this one is left out of their builds.
static std::atomic<int> g_threadsStarted{0};
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_threadsStarted.fetch_add(1);
    return next(thread, attr, start, arg);
}
#define TAVORINE_COUNTS_THREADS 1
#endif

namespace growth {

inline int Entries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Bytes in use on the heap; 0 where a sanitizer keeps its own.
inline long HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return long(m.uordblks);
}

struct Snapshot {
    PMLIVECOUNTS live;
    int fds;
    int threads;
    long heap;
};

// Qt's own pool keeps the threads its painter used for half a minute, each with
// a descriptor: they are ended first, as the pool does by itself when idle.
inline Snapshot Take(HAB hab) {
    PmRunUntilIdle(hab);
    PmEndPoolThreads();
    // An ended thread takes a moment to leave the process: counted once steady.
    Snapshot s{PmLiveCounts(), Entries("/proc/self/fd") - 1, Entries("/proc/self/task"), HeapInUse()};
    for (int steady = 0, i = 0; steady < 5 && i < 500; ++i) {
        usleep(2000);
        int fds = Entries("/proc/self/fd") - 1, threads = Entries("/proc/self/task");
        steady = (fds == s.fds && threads == s.threads) ? steady + 1 : 0;
        s.fds = fds;
        s.threads = threads;
    }
    return s;
}

// Runs cycle until every cache is warm, then `cycles` times, and expects
// everything back where it was. The heap may move by what allocators round to,
// far below what one dialog holds.
inline void ExpectNoGrowth(HAB hab, const std::function<void()>& cycle, int cycles = 100) {
    for (int i = 0; i < 10; ++i) cycle();
    // The font engine keeps each glyph at each subpixel place it was drawn at: with
    // the clock's digits in the editor that cache fills for a hundred cycles or so,
    // by less each time. Warm once ten cycles keep a quarter of the limit below;
    // what keeps the same each cycle never gets there and is caught below.
    for (int round = 0; round < 30; ++round) {
        long start = HeapInUse();
        for (int i = 0; i < 10; ++i) cycle();
        if (HeapInUse() - start < 10 * 256) break;
    }
    Snapshot before = Take(hab);
    for (int i = 0; i < cycles; ++i) cycle();
    Snapshot after = Take(hab);
    // A thread that has ended can take a while to leave a loaded process (the
    // sanitizers' own clean-up runs in it): one left running stays past this.
    for (int i = 0; i < 50 && (after.threads > before.threads || after.fds > before.fds); ++i) {
        usleep(100000);
        after = Take(hab);
    }
    EXPECT_EQ(after.live.cWindows, before.live.cWindows) << "windows left in the table";
    EXPECT_EQ(after.live.cWidgets, before.live.cWidgets) << "widgets left alive";
    EXPECT_EQ(after.live.cTopLevels, before.live.cTopLevels) << "native windows left alive";
    EXPECT_EQ(after.fds, before.fds) << "descriptors left open";
    EXPECT_EQ(after.threads, before.threads) << "threads left running";
    if (before.heap > 0) {
        EXPECT_LT((after.heap - before.heap) / cycles, 1024) << "bytes kept per cycle";
    }
}

}  // namespace growth
