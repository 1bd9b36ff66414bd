// startup.cpp: the process's entry and exit, and where the configuration file lives.
#include "app/startup.h"

#include "app/cmdline.h"
#include "app/event_list.h"
#include "scheduler/run_log.h"
#include "scheduler/scheduler.h"
#include "scheduler/launch.h"
#include "store/event_table.h"
#include "ui/main_window.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <system_error>

static BOOL CopyPath(const std::string& path, CHAR* pszPath, ULONG cbPath) {
    if (path.empty() || path[0] != '/' || path.size() + 1 > cbPath) return FALSE;
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL QueryProgramPath(PCSZ argv0, CHAR* pszPath, ULONG cbPath) {
    if (pszPath == nullptr || cbPath == 0) return FALSE;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return CopyPath(exe.string(), pszPath, cbPath);
    if (argv0 == nullptr || argv0[0] == '\0') return FALSE;
    std::filesystem::path real = std::filesystem::canonical(argv0, ec);
    if (ec) return FALSE;
    return CopyPath(real.string(), pszPath, cbPath);
}

BOOL BuildConfigPath(PCSZ programPath) {
    static const char kName[] = "TAVORINE.CFG";
    if (programPath == nullptr) return FALSE;
    // Without a directory the file would follow the working directory, which plays no part.
    const char* slash = std::strrchr(programPath, '/');
    if (slash == nullptr) return FALSE;
    size_t dirLen = (size_t)(slash - programPath) + 1;
    // Room for the longest name made beside the file, so that every save fits too.
    if (dirLen + std::max(sizeof(kName), CCH_LONGEST_NAME_BESIDE) > sizeof(configPath)) return FALSE;
    std::memcpy(configPath, programPath, dirLen);
    std::memcpy(configPath + dirLen, kName, sizeof(kName));
    return TRUE;
}

// Descriptors the program may need at once: Qt's connection to the display, its
// wake-ups and threads, the lock and its socket, a save's three files and a
// start's pipe. A busy run (editing, saving, starting a terminal) reached about
// 20; below the limit Qt's threads would fail later, part-way, with an abort.
#define CDESCRIPTORS_NEEDED 64

static int FreeDescriptors() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur == RLIM_INFINITY) return CDESCRIPTORS_NEEDED;
    long open = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        open++;
    // The directory read itself held one.
    if (open > 0) open--;
    return int(std::min<long>(long(limit.rlim_cur) - open, 1L << 20));
}

static void ReportFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void ReportFault(const char* format, ...) {
    char text[CCHMAXPATH + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    PmReportFault(text);
}

// The list as the running Tavorine holds it, run state and all; asked over the
// instance socket by a --list beside it.
static std::string ListAsHeld() {
    CLOCKREADING clock = pfnReadClock();
    return FormatEventList(event_info, clock.hour * 60 + clock.minute, clock.weekday, false);
}

// How long --list waits for a running Tavorine's list before it reads the file.
#define MS_LIST_ANSWER 3000

static int PrintText(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) return 1;
    return 0;
}

// --list: the running Tavorine's list when one runs from the directory, else the
// table as the file holds it, read and never written; no display.
static int ListEvents() {
    std::string directory(configPath, std::strrchr(configPath, '/') + 1);
    std::string held;
    switch (PmAskRunningList(directory.c_str(), &held, MS_LIST_ANSWER)) {
    case PMLIST_ANSWERED: return PrintText(held);
    case PMLIST_NOTOURS:
        std::fprintf(stderr, "tavorine: %sTAVORINE.SCK is not a Tavorine's of yours (%s); the list is the file's\n",
                     directory.c_str(), PmClaimFaultText());
        break;
    case PMLIST_NOANSWER:
        std::fprintf(stderr, "tavorine: the Tavorine running from %s did not answer; the list is the file's\n",
                     directory.c_str());
        break;
    default: break;
    }
    LoadEventTable(NULLHANDLE);
    // An empty list would say the file holds no events.
    if (PCSZ why = ConfigUnreadReason()) {
        std::fprintf(stderr, "tavorine: cannot read %s: %s\n", configPath, why);
        return 1;
    }
    CLOCKREADING clock = pfnReadClock();
    return PrintText(FormatEventList(event_info, clock.hour * 60 + clock.minute, clock.weekday));
}

// --log: the run log's last entries; no display.
static int PrintLog() {
    CHAR logPath[CCHMAXPATH];
    if (!BuildRunLogPath(configPath, logPath, sizeof(logPath))) return 1;
    return PrintRunLog(logPath, stdout, stderr, CRUNLOG_PRINTED);
}

int RunTavorine(int argc, char** argv) {
    CMDLINE cmd = ParseCommandLine(argc, argv);
    switch (cmd.action) {
    case CMD_VERSION: std::printf("Tavorine %s\n", TAVORINE_VERSION); return 0;
    case CMD_HELP: std::fputs(CommandLineHelp().c_str(), stdout); return 0;
    case CMD_BADUSAGE: std::fprintf(stderr, "tavorine: %s\nTry 'tavorine --help'.\n", cmd.error.c_str()); return 2;
    default: break;
    }

    CHAR programPath[CCHMAXPATH];
    if (!QueryProgramPath(argc > 0 ? argv[0] : nullptr, programPath, sizeof(programPath))) {
        ReportFault("the program's own path cannot be found or is longer than %d characters", CCHMAXPATH - 1);
        return 1;
    }
    if (!BuildConfigPath(programPath)) {
        ReportFault("the program's directory is too long for the paths of its files (at most %d characters): %s",
                    CCHMAXPATH - (int)CCH_LONGEST_NAME_BESIDE, programPath);
        return 1;
    }
    if (cmd.action == CMD_LIST) return ListEvents();
    if (cmd.action == CMD_LOG) return PrintLog();

    int cFree = FreeDescriptors();
    if (cFree >= 0 && cFree < CDESCRIPTORS_NEEDED) {
        ReportFault("only %d more files may be open (ulimit -n), and Tavorine needs %d; "
                    "raise the limit and start it again",
                    cFree, CDESCRIPTORS_NEEDED);
        return 1;
    }

    // One Tavorine per directory: a second start brings the first one's window
    // forward and ends, without reading or writing the file.
    std::string directory(configPath, std::strrchr(configPath, '/') + 1);
    ULONG claim = PmClaimDirectory(directory.c_str(), 10000);
    switch (claim) {
    case PMCLAIM_OURS: break;
    case PMCLAIM_SHOWN: return 0;
    case PMCLAIM_NOANSWER:
        if (errno == ENOENT)
            ReportFault("another Tavorine already runs from %s; it cannot be asked to show its window, "
                        "since it could not make its socket there (the directory may not be writable)",
                        directory.c_str());
        else
            ReportFault("another Tavorine already runs from %s, but did not answer the request to show its "
                        "window",
                        directory.c_str());
        return 1;
    case PMCLAIM_NOTOURS:
        ReportFault("another Tavorine of yours runs from %s, but %sTAVORINE.SCK is not its socket (%s); "
                    "it is not asked, and no second one starts",
                    directory.c_str(), directory.c_str(), PmClaimFaultText());
        return 1;
    default:
        // Better a Tavorine that cannot tell it is the only one than none.
        std::fprintf(stderr, "tavorine: cannot lock %s (%s); starting without the check for another Tavorine\n",
                     directory.c_str(), std::strerror(errno));
        break;
    }
    // Temporary files a killed save left behind go now that no other Tavorine can
    // be using the directory; without the lock they may be another's save at work.
    if (claim == PMCLAIM_OURS) RemoveStaleTempFiles();

    PmCatchEndSignals();
    HAB hab = WinInitialize(0);
    if (hab == 0) {
        PmReportFault(PmInitFaultText());
        PmReleaseDirectory();
        return 1;
    }
    PmListenForShow();
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (hmq == 0) {
        WinTerminate(hab);
        PmReleaseDirectory();
        return 1;
    }
    // The framework may keep a pointer in the block's first word, so it is a pointer wide.
    PVOID block = std::calloc(1, sizeof(void*));
    if (block == nullptr) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        PmReleaseDirectory();
        return 1;
    }
    event_info.eventCount = 0;
    fShowAtStart = cmd.action == CMD_SHOW;
    HWND hwnd = LoadMainWindow(HWND_DESKTOP, block);
    if (hwnd == 0) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        PmReleaseDirectory();
        return 1;
    }
    PmSetShowWindow(hwnd);
    PmSetListAnswer(ListAsHeld);

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

    PmSetShowWindow(NULLHANDLE);
    PmSetListAnswer(nullptr);
    // Events of the last tick that are marked as run but not started yet.
    LaunchAllWaiting();
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    PmReleaseDirectory();
    return 0;
}
