// The benchmark program's entry, and what its benchmarks share.
#include "bench_common.h"

#include "ui/main_window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Supplies the data the benchmarks run on and the process they run in. A filled event table goes
// as a raw image into a scratch directory, the configuration path is pointed there, and the main
// window is loaded from it. Anchor, queue and window are created on first request and then shared
// by later benchmarks. The entry point sets the environment first, counts message boxes, runs the
// benchmarks and then tears down in reverse order of creation.
ULONG messageBoxes = 0;
HAB anchor = NULLHANDLE;
HWND mainWindow = NULLHANDLE;
HMQ queue = NULLHANDLE;

void CopyText(CHAR* dest, size_t cb, const char* text) {
    std::snprintf(dest, cb, "%s", text);
}

}  // namespace

// Wednesday 15 May 2024 at 12:00, with weekday 3 counted from Sunday as 0.
CLOCKREADING BenchNoon() {
    return CLOCKREADING{12, 0, 3, 2024, 5, 15};
}

// Clearing the whole table first makes two fills with the same arguments equal byte for byte. The
// count must fit the table's event array.
void FillBenchEvents(EventTable* table, LONG count, bool neverDue) {
    std::memset(table, 0, sizeof(*table));
    table->eventCount = count;
    for (LONG i = 0; i < count; ++i) {
        EventRecord& r = table->events[i];
        r.id = i + 1;
        std::snprintf(r.name, sizeof(r.name), "Event %ld", static_cast<long>(i + 1));
        std::snprintf(r.program, sizeof(r.program), "/usr/bin/printf");
        std::snprintf(r.parameters, sizeof(r.parameters), "'%ld\\n'", static_cast<long>(i));
        // The leading blank takes index 0, so the day letters lie at 1 to 7 from Sunday on, and
        // weekday 3 is found at index 4.
        CopyText(r.dayText, sizeof(r.dayText), neverDue ? " NNNNNNN" : " YYYYYYY");
        CopyText(r.ranFlag, sizeof(r.ranFlag), "N");
        CopyText(r.lastRunText, sizeof(r.lastRunText), "00:00");
        r.dayMask = neverDue ? 0 : 0x80;
        r.repeatMinutes = 60;
        // The first four events cover all four kinds, so a benchmark can pick a kind by its index.
        // None is due at noon, each for a different reason.
        switch (i % 4) {
        case 0:  // one-shot, its window long past
            r.startMinute = 6 * 60;
            break;
        case 1:  // one-shot inside its window, already run
            r.startMinute = BENCH_NOW_MINUTE - 2;
            CopyText(r.ranFlag, sizeof(r.ranFlag), "Y");
            break;
        case 2:  // repeating, anchored half an hour ago
            r.startMinute = 8 * 60;
            r.repeatFlag = 'Y';
            // At noon, minute 720, the last run is 690 and 690 + 60 = 750, so the next repeat is
            // still half an hour away.
            r.lastRunMinute = BENCH_NOW_MINUTE - 30;
            break;
        default:  // one-shot inside its window on a day it skips
            r.startMinute = BENCH_NOW_MINUTE - 1;
            r.dayText[BENCH_DAY_INDEX] = 'N';
            break;
        }
        // Minute 718 gives hour 11 and minute 58, hence "11:58"; the sixth byte copied is the
        // terminator.
        const LONG hour = r.startMinute / 60, minute = r.startMinute % 60;
        const CHAR text[6] = {CHAR('0' + hour / 10),   CHAR('0' + hour % 10),   ':',
                              CHAR('0' + minute / 10), CHAR('0' + minute % 10), 0};
        std::memcpy(r.startText, text, sizeof(text));
    }
}

// The directory is made on the first call and kept for the process. An empty environment variable
// counts as unset, and a failure ends the program with status 2.
const std::string& BenchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TAVORINE_BENCH_DIR");
        std::string pattern = std::string(base && *base ? base : ".") + "/tavorine-bench.XXXXXX";
        std::string made = pattern;
        if (!mkdtemp(made.data())) {
            std::fprintf(stderr, "cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::exit(2);
        }
        return std::filesystem::absolute(made).string();
    }();
    return dir;
}

bool WriteImage(const std::string& path, const EventTable& table) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, &table, sizeof(table)) == static_cast<ssize_t>(sizeof(table));
    // close comes first in the condition so that it runs even after a short write, which still
    // makes the result false.
    return close(fd) == 0 && ok;
}

void UseConfigFile(const char* name) {
    std::snprintf(configPath, sizeof(configPath), "%s/%s", BenchDir().c_str(), name);
    BuildBackupPath();
}

// A failed initialization is tried again on the next call, but a failed queue is not, since the
// anchor is then set. Callers that need the queue must test it too.
HAB BenchAnchor() {
    if (anchor == NULLHANDLE) {
        anchor = WinInitialize(0);
        if (anchor != NULLHANDLE) queue = WinCreateMsgQueue(anchor, 0);
    }
    return anchor;
}

// The initializer runs once, so a failure is remembered as well: later calls return the same null
// handle without another attempt.
HWND BenchMainWindow() {
    static HWND hwnd = [] {
        if (BenchAnchor() == NULLHANDLE || queue == NULLHANDLE) return HWND(NULLHANDLE);
        static EventTable image;
        // With no day allowed, no event can come due at whatever real time the window is loaded.
        FillBenchEvents(&image, MAX_EVENTS, true);
        UseConfigFile("MAIN.CFG");
        if (!WriteImage(configPath, image)) return HWND(NULLHANDLE);
        event_info.eventCount = 0;
        void* block = std::calloc(1, 4);
        mainWindow = LoadMainWindow(HWND_DESKTOP, block);
        // Work left over from creating the window is finished here, so that it is not charged to
        // the first benchmark using it.
        if (mainWindow != NULLHANDLE) PmRunUntilIdle(anchor);
        return mainWindow;
    }();
    return hwnd;
}

// Reads the handle directly, because asking through BenchMainWindow would create the window.
bool BenchMainWindowLoaded() {
    return mainWindow != NULLHANDLE;
}

// Reading resets the count: one call before a measurement discards old boxes, and one after it
// reports the new ones.
ULONG TakeMessageBoxCount() {
    ULONG n = messageBoxes;
    messageBoxes = 0;
    return n;
}

int main(int argc, char** argv) {
    // Real widgets without a display; and with no display, sessions start without
    // a terminal window, so a launch costs what the command processor costs.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The window's kept size is the user's own: a bench run neither reads nor writes it.
    setenv("XDG_STATE_HOME", (BenchDir() + "/state").c_str(), 1);
    // Started sessions leave their own session but stay our descendants, so the
    // launch benchmarks can reap them outside the timed region.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Answering at once keeps a box from waiting for a user in the middle of a run.
    PmSetMessageBoxAnswerer([](const PMMSGBOXCALL& call) {
        ++messageBoxes;
        std::fprintf(stderr, "message box: %s: %s\n", call.caption.c_str(), call.text.c_str());
        return ULONG(MBID_OK);
    });

    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags by now, so whatever is left is unknown.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (mainWindow != NULLHANDLE) WinDestroyWindow(mainWindow);
    if (anchor != NULLHANDLE) {
        if (queue != NULLHANDLE) WinDestroyMsgQueue(queue);
        WinTerminate(anchor);
    }
    std::error_code ec;
    // With the error code overload, a directory that cannot be removed does not change the exit
    // status.
    std::filesystem::remove_all(BenchDir(), ec);
    return 0;
}
