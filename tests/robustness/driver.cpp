// driver.cpp: the real main window, offscreen, driven as the user and the clock
// would drive it, for the robustness scripts.
//
//   robust_driver save <dir> <toggle|edit|add|delete> <image-out>
//       loads <dir>/TAVORINE.CFG, performs the action through the window's own
//       controls, prints every message box ("BOX <caption>") and whether the program
//       is ending ("QUIT"), and writes the table as it stands afterwards to image-out.
//   robust_driver week <dir> <ticks-out> <plan>
//       runs the window against a simulated wall clock (local time through
//       localtime_r, so TZ decides daylight saving). plan lines: "run <epoch> <secs>"
//       ticks every 20 s from epoch for secs; "jump <epoch>" sets the clock without a
//       tick. Every tick is logged as "<n> <epoch>"; each program started sees its
//       tick in TAVSIM_TICK. Samples of descriptors, threads and memory are printed.
//   robust_driver load <dir> <epoch>
//       one tick at epoch with whatever the table holds; prints the deliveries
//       seen around the tick.
#include "pm/pmtest.h"
#include "res/ids.h"
#include "scheduler/launch.h"
#include "scheduler/scheduler.h"
#include "store/event_table.h"
#include "ui/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

static time_t g_simNow;
// The tick a started program belongs to, in the environment it inherits.
static char g_tickEnv[] = "TAVSIM_TICK=00000000000000000000";

static CLOCKREADING SimClock() {
    struct tm local = {};
    localtime_r(&g_simNow, &local);
    CLOCKREADING c = {};
    c.hour = local.tm_hour;
    c.minute = local.tm_min;
    c.weekday = local.tm_wday;
    c.year = local.tm_year + 1900;
    c.month = local.tm_mon + 1;
    c.day = local.tm_mday;
    return c;
}

static void Arm(int on) {
    void (*arm)(int) = (void (*)(int))dlsym(RTLD_DEFAULT, "tavfault_arm");
    if (arm != nullptr) arm(on);
}

static bool WriteImage(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(&event_info, sizeof(event_info), 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

static int CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// Threads of Qt's global pool, which starts them on demand and ends them when idle.
static int PooledThreads() {
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    int pooled = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) continue;
        char comm[64] = "";
        if (std::fgets(comm, sizeof comm, f) && std::strncmp(comm, "Thread (pooled)", 15) == 0) pooled++;
        std::fclose(f);
    }
    closedir(d);
    return pooled;
}

// Descriptors that are event counters (each thread's wake-up), not files.
static int EventFds() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[256];
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
        if (len > 0) {
            target[len] = '\0';
            if (std::strcmp(target, "anon_inode:[eventfd]") == 0) n++;
        }
    }
    closedir(d);
    return n;
}

static long RssKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Children of this process that have ended and were not reaped.
static int Zombies() {
    DIR* d = opendir("/proc");
    if (d == nullptr) return -1;
    int zombies = 0;
    pid_t self = getpid();
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) continue;
        char buf[512];
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        const char* close = std::strrchr(buf, ')');
        char state;
        int ppid;
        if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self && state == 'Z')
            zombies++;
    }
    closedir(d);
    return zombies;
}

struct Session {
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
};

static bool Open(Session* s, const char* dir) {
    std::string cfg = std::string(dir) + "/TAVORINE.CFG";
    if (cfg.size() >= sizeof(configPath)) return false;
    std::strcpy(configPath, cfg.c_str());
    PmSetMessageBoxAnswerer([](const PMMSGBOXCALL& call) -> ULONG {
        std::printf("BOX %s\n", call.caption.c_str());
        std::fflush(stdout);
        return MBID_YES;
    });
    PmSetModalTimeout(20000, [] {
        std::printf("MODAL-TIMEOUT\n");
        std::fflush(stdout);
    });
    s->hab = WinInitialize(0);
    if (s->hab == 0) return false;
    s->hmq = WinCreateMsgQueue(s->hab, 0);
    PVOID block = std::calloc(1, sizeof(void*));
    event_info.eventCount = 0;
    s->hwnd = LoadMainWindow(HWND_DESKTOP, block);
    if (s->hwnd == 0) return false;
    PmRunUntilIdle(s->hab);
    return true;
}

static void Close(Session* s) {
    WinDestroyWindow(s->hwnd);
    WinDestroyMsgQueue(s->hmq);
    WinTerminate(s->hab);
}

static void SpinTo(HWND spin, LONG value) {
    LONG now = 0;
    WinSendMsg(spin, SPBM_QUERYVALUE, MPFROMP(&now), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    PmSpin(spin, value - now);
}

static int SaveMode(const char* dir, const char* action, const char* imageOut) {
    Session s;
    if (!Open(&s, dir)) return 2;
    std::printf("LOADED\n");
    std::fflush(stdout);
    HWND cnr = WinWindowFromID(s.hwnd, IDC_CONTAINER);
    bool editing = std::strcmp(action, "edit") == 0 || std::strcmp(action, "add") == 0;
    if (editing) {
        bool adding = std::strcmp(action, "add") == 0;
        PmSetModalHook([adding](HWND dlg) {
            if (adding) {
                PmTypeText(WinWindowFromID(dlg, IDE_NAME), "Added");
                // A new event starts at the time of day; a fixed one keeps every run's image the same.
                SpinTo(WinWindowFromID(dlg, IDE_HOUR), 7);
                SpinTo(WinWindowFromID(dlg, IDE_MINUTE), 15);
            }
            PmTypeText(WinWindowFromID(dlg, IDE_PROGRAM), adding ? "echo added" : "echo edited");
            PmClick(WinWindowFromID(dlg, IDE_SAVE));
            // A save that failed keeps the editor open with what was typed: the user
            // then gives up, as the box told them nothing was changed.
            if (WinIsWindowVisible(dlg)) PmClick(WinWindowFromID(dlg, IDE_CANCEL));
        });
    }
    Arm(1);
    if (std::strcmp(action, "toggle") == 0) {
        PmClick(WinWindowFromID(s.hwnd, MINIMIZED));
    } else if (std::strcmp(action, "edit") == 0) {
        PmSelectRecord(cnr, 0);
        PmClick(WinWindowFromID(s.hwnd, IDC_EDIT));
    } else if (std::strcmp(action, "add") == 0) {
        PmClick(WinWindowFromID(s.hwnd, IDC_ADD));
    } else if (std::strcmp(action, "delete") == 0) {
        PmSelectRecord(cnr, 1);
        PmClick(WinWindowFromID(s.hwnd, IDC_DELETE));
    } else {
        return 2;
    }
    BOOL live = PmRunUntilIdle(s.hab);
    Arm(0);
    PmSetModalHook({});
    if (!live) std::printf("QUIT\n");
    std::printf("ROWS %d\n", (int)PmCnrRowCount(cnr));
    std::fflush(stdout);
    // The image goes outside the faulty directory; a file-size limit put on the
    // program is lifted for it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!WriteImage(imageOut)) return 3;
    Close(&s);
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define DRIVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRIVER_ASAN 1
#endif
#endif

static int WeekMode(const char* dir, const char* ticksOut, const char* planPath) {
#ifdef DRIVER_ASAN
    // Freed memory waits in the sanitizer's quarantine, so resident memory says
    // nothing about leaks here; the leak check at exit does.
    std::printf("SANITIZED\n");
#endif
    pfnReadClock = SimClock;
    putenv(g_tickEnv);
    FILE* plan = std::fopen(planPath, "r");
    FILE* ticks = std::fopen(ticksOut, "w");
    if (plan == nullptr || ticks == nullptr) return 2;
    char word[16];
    long long epoch, secs;
    if (std::fscanf(plan, "%15s %lld", word, &epoch) != 2 || std::strcmp(word, "start") != 0) return 2;
    g_simNow = (time_t)epoch;
    Session s;
    if (!Open(&s, dir)) return 2;
    long tick = 0;
    char lastDate[16] = "";
    while (std::fscanf(plan, "%15s %lld", word, &epoch) == 2) {
        if (std::strcmp(word, "jump") == 0) {
            g_simNow = (time_t)epoch;
            continue;
        }
        if (std::strcmp(word, "run") != 0 || std::fscanf(plan, "%lld", &secs) != 1) return 2;
        for (long long t = 0; t < secs; t += 20) {
            g_simNow = (time_t)(epoch + t);
            tick++;
            // Rewritten in place: setenv would leave every old value behind.
            std::snprintf(g_tickEnv + sizeof("TAVSIM_TICK=") - 1, 21, "%ld", tick);
            std::fprintf(ticks, "%ld %lld\n", tick, (long long)g_simNow);
            PmFireTimers(s.hwnd);
            if (!PmRunUntilIdle(s.hab)) return 4;
            struct tm local = {};
            localtime_r(&g_simNow, &local);
            char date[16];
            std::strftime(date, sizeof date, "%Y-%m-%d", &local);
            if (std::strcmp(date, lastDate) != 0) {
                std::strcpy(lastDate, date);
                std::printf("SAMPLE %s fds %d eventfds %d threads %d pooled %d rss %ld zombies %d\n", date,
                            CountEntries("/proc/self/fd"), EventFds(), CountEntries("/proc/self/task"), PooledThreads(),
                            RssKb(), Zombies());
                std::fflush(stdout);
            }
        }
    }
    std::fclose(ticks);
    // Let the last programs finish, then look once more for unreaped children.
    usleep(500000);
    std::printf("END fds %d eventfds %d threads %d pooled %d rss %ld zombies %d\n", CountEntries("/proc/self/fd"),
                EventFds(), CountEntries("/proc/self/task"), PooledThreads(), RssKb(), Zombies());
    Close(&s);
    return 0;
}

static int LoadMode(const char* dir, const char* epochText) {
    pfnReadClock = SimClock;
    putenv(g_tickEnv);
    g_simNow = (time_t)std::atoll(epochText) - 60;
    Session s;
    if (!Open(&s, dir)) return 2;
    g_simNow = (time_t)std::atoll(epochText);
    for (int pass = 1; pass <= 2; pass++) {
        std::snprintf(g_tickEnv + sizeof("TAVSIM_TICK=") - 1, 21, "%d", pass);
        PmStartRecording();
        PmFireTimers(s.hwnd);
        WinPostMsg(s.hwnd, UM_SHOW, MPVOID, MPVOID);
        BOOL live = PmRunUntilIdle(s.hab);
        std::vector<PMDELIVERY> seen = PmStopRecording();
        for (const PMDELIVERY& d : seen) {
            if (d.hwnd != s.hwnd || (d.msg != WM_TIMER && d.msg != UM_SHOW)) continue;
            // The launch timer carries a burst's later slices.
            const char* name = d.msg == UM_SHOW                        ? "UM_SHOW"
                               : SHORT1FROMMP(d.mp1) == ID_LAUNCHTIMER ? "LAUNCH_TIMER"
                                                                       : "WM_TIMER";
            std::printf("PASS %d %s %s\n", pass, name, d.kind == PMREC_POSTED ? "posted" : "sent");
        }
        if (!live) std::printf("QUIT\n");
        std::fflush(stdout);
        g_simNow += 20;
    }
    Close(&s);
    return 0;
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Programs started here must not look for a terminal window.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The window's kept size is the tester's own: a run neither reads nor writes it.
    if (argc >= 3) setenv("XDG_STATE_HOME", (std::string(argv[2]) + "/state").c_str(), 1);
    if (argc == 5 && std::strcmp(argv[1], "save") == 0) return SaveMode(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "week") == 0) return WeekMode(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "load") == 0) return LoadMode(argv[2], argv[3]);
    std::fprintf(stderr, "usage: robust_driver save|week|load ...\n");
    return 2;
}
