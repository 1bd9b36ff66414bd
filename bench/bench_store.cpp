// The event store: load, save, save with backup and delete, each next to the bare
// system calls that do the same physical work.
#include "bench_common.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Times the store's operations against plain system calls or memory moves that do the same work.
// For the file benchmarks, PrepareTable fills the image, copies it to the live table, selects the
// named file and writes it, so both halves of a pair start alike. After the timed loop, the
// message box count or the table's content shows whether the store did its work. Deletions stay in
// memory and restore the live table from the image before each round, with the timer paused.
EventTable image;  // 250 events, the content of every file written here

void PrepareTable(const char* name) {
    FillBenchEvents(&image, MAX_EVENTS);
    std::memcpy(&event_info, &image, sizeof(image));
    UseConfigFile(name);
    WriteImage(configPath, image);
    // Discards boxes counted earlier, so that ReportBoxes sees only those of the benchmark about
    // to run.
    TakeMessageBoxCount();
}

// The load and save loops ignore what their calls return, so a box is the sign of failure they
// rely on. The count is reset by reading it.
bool ReportBoxes(benchmark::State& state) {
    if (TakeMessageBoxCount() != 0) {
        state.SkipWithError("the operation showed a message box");
        return false;
    }
    return true;
}

// A durable replacement: a new file beside the old, fsync, rename, fsync the
// directory. The least any save that survives a crash can do.
bool BareReplace(const std::string& dir, const std::string& target, const void* data, size_t cb) {
    // The temporary file shares the target's directory and so its file system, which rename needs
    // to replace the target in one step.
    std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, data, cb) == static_cast<ssize_t>(cb);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content. Testing ok last lets fsync and close run even after a failed
    // write.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // Renaming only after success leaves the old file untouched when a step before it failed.
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    // The rename is a change to the directory, so it is durable only once the directory itself is
    // synced. dir must therefore be the one that holds target.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    ok = fsync(dfd) == 0 && ok;
    close(dfd);
    return ok;
}

// A single read has to deliver all cb bytes; a shorter file counts as failure.
bool BareRead(const char* path, void* data, size_t cb) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = read(fd, data, cb) == static_cast<ssize_t>(cb);
    close(fd);
    return ok;
}

void BM_LoadEventTable(benchmark::State& state) {
    PrepareTable("LOAD.CFG");
    for (auto _ : state) {
        LoadEventTable(NULLHANDLE);
        benchmark::ClobberMemory();
    }
    // Compares the whole table byte for byte, once after the loop, so the check adds nothing to
    // the timing.
    if (ReportBoxes(state) && std::memcmp(&event_info, &image, sizeof(image)) != 0)
        state.SkipWithError("the loaded table differs from the file");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(EventTable)));
}
BENCHMARK(BM_LoadEventTable);

void BM_BareRead(benchmark::State& state) {
    PrepareTable("LOAD.CFG");
    // A buffer of its own keeps the live table out of the bare read.
    static EventTable buffer;
    for (auto _ : state) {
        if (!BareRead(configPath, &buffer, sizeof(buffer))) {
            state.SkipWithError("read failed");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(EventTable)));
}
BENCHMARK(BM_BareRead);

void BM_SaveEventTable(benchmark::State& state) {
    PrepareTable("SAVE.CFG");
    for (auto _ : state) {
        SaveEventTable(NULLHANDLE);
    }
    ReportBoxes(state);
}
BENCHMARK(BM_SaveEventTable)->UseRealTime();

void BM_BareWrite(benchmark::State& state) {
    PrepareTable("SAVE.CFG");
    for (auto _ : state) {
        if (!BareReplace(BenchDir(), configPath, &event_info, sizeof(event_info))) {
            state.SkipWithError("bare write failed");
            break;
        }
    }
}
// Waiting for fsync takes hardly any CPU time, so wall-clock time has to decide the result and the
// number of iterations.
BENCHMARK(BM_BareWrite)->UseRealTime();

void BM_SaveEventTableWithBackup(benchmark::State& state) {
    PrepareTable("BACKUP.CFG");
    for (auto _ : state) {
        if (!SaveEventTableWithBackup(NULLHANDLE)) {
            state.SkipWithError("the backup copy failed");
            break;
        }
    }
    ReportBoxes(state);
}
BENCHMARK(BM_SaveEventTableWithBackup)->UseRealTime();

// The backup as the same durable replacement of the backup file with the old
// bytes, then the durable replacement of the file itself.
void BM_BareWriteWithBackup(benchmark::State& state) {
    PrepareTable("BACKUP.CFG");
    static EventTable old;
    for (auto _ : state) {
        // The order matters: the old bytes are read and made durable as the backup before the file
        // is replaced, and a failure stops the chain there. One round costs one read and four
        // fsync calls, two for each replacement.
        if (!BareRead(configPath, &old, sizeof(old)) || !BareReplace(BenchDir(), backupPath, &old, sizeof(old)) ||
            !BareReplace(BenchDir(), configPath, &event_info, sizeof(event_info))) {
            state.SkipWithError("bare write with backup failed");
            break;
        }
    }
}
BENCHMARK(BM_BareWriteWithBackup)->UseRealTime();

void BM_DeleteEvent(benchmark::State& state) {
    FillBenchEvents(&image, MAX_EVENTS);
    const LONG position = LONG(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&event_info, &image, sizeof(image));
        state.ResumeTiming();
        DeleteEvent(position);
        benchmark::ClobberMemory();
    }
    // With 250 events, slot 248 is the last one left and must hold id 249. After deleting position
    // 0, it would still hold 250 if the moved records had not been renumbered.
    if (event_info.eventCount != MAX_EVENTS - 1 || event_info.events[MAX_EVENTS - 2].id != MAX_EVENTS - 1)
        state.SkipWithError("the table is not the one left after a deletion");
}
// The two extremes: position 0 moves every later record, the last position moves none.
BENCHMARK(BM_DeleteEvent)->Arg(0)->Arg(MAX_EVENTS - 1);

// The least a deletion must do: move the later slots down, clear the last one and
// renumber what moved.
void BM_BareDelete(benchmark::State& state) {
    FillBenchEvents(&image, MAX_EVENTS);
    const LONG position = LONG(state.range(0));
    for (auto _ : state) {
        // Restoring the full table is needed because each round removes an event, and it is kept
        // out of the measured time.
        state.PauseTiming();
        std::memcpy(&event_info, &image, sizeof(image));
        state.ResumeTiming();
        LONG count = event_info.eventCount;
        // Source and destination overlap, hence memmove. Of 250 events, position 0 moves 249
        // records and position 249 moves zero bytes.
        std::memmove(&event_info.events[position], &event_info.events[position + 1],
                     size_t(count - position - 1) * sizeof(EventRecord));
        std::memset(&event_info.events[count - 1], 0, sizeof(EventRecord));
        event_info.eventCount = count - 1;
        // An id is the slot's index plus one, so only slots from the deleted position on need a
        // new one.
        for (LONG i = position; i < count - 1; ++i) event_info.events[i].id = i + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareDelete)->Arg(0)->Arg(MAX_EVENTS - 1);

}  // namespace
