// session.cpp: DosStartSession, the start of a command in a session of its own.
//
// "CMD.EXE" with " /C text" becomes /bin/sh -c text, in a terminal window where
// there is a display and a terminal. The program is posix_spawn()ed straight from
// us, in a new session, so the call costs one spawn and an exec failure comes back
// from posix_spawn itself. The program is our child until we end, so a SIGCHLD
// handler reaps it: it waits only for the pids kept in a fixed table, never for
// any other child, and calls on to whatever handler was installed before it. When
// the table is full, a forked intermediate spawns the program and exits at once,
// which hands the program to init (or the nearest subreaper) instead.
//
// What became of a start comes back two ways. The handler writes each reaped pid
// and its status into a pipe, which the loop reads. A terminal's own status says
// nothing of the command in it, so the terminal runs a fixed wrapper script that
// leaves "<id>.started" and "<id>.exit" in a private directory; an inotify
// descriptor on it wakes the loop. A terminal that ends before its wrapper started
// could not open a window, and the next one is tried.
#include "pm/session.h"
#include "pm/pmtest.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static std::function<APIRET(const STARTDATA&)> sessionStarter;

void PmSetSessionStarter(std::function<APIRET(const STARTDATA&)> starter) {
    sessionStarter = std::move(starter);
}

static std::string FindOnPath(const char* name, PCSZ pszPath) {
    if (pszPath == nullptr) return std::string();
    const char* p = pszPath;
    while (true) {
        const char* end = strchr(p, ':');
        size_t cch = end ? (size_t)(end - p) : strlen(p);
        // An empty entry would mean the working directory, which plays no part here.
        if (cch > 0) {
            std::string candidate(p, cch);
            candidate += '/';
            candidate += name;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == nullptr) return std::string();
        p = end + 1;
    }
}

// Terminals in the order they are tried, with the option that takes the command
// and its arguments as the rest of the command line (x-terminal-emulator's -e does,
// by Debian's rule; xfce4-terminal's own -e would take one string to split), and
// how the window's title is given. A title is the event's name and may begin with
// "-": xterm's and urxvt's -T take the next argument whatever it is, but
// xfce4-terminal reads "--title -x" as two options, so it gets "--title=T".
struct TERMINALKIND {
    const char* name;
    const char* execOption;
    const char* titleOption;
    bool fTitleJoined;  // "--title=T" in one argument
};
static const TERMINALKIND terminalKinds[] = {
    {"x-terminal-emulator", "-e", "-T", false},
    {"xfce4-terminal", "-x", "--title=", true},
    {"urxvt", "-e", "-T", false},
    {"xterm", "-e", "-T", false},
};
static const TERMINALKIND& xfceKind = terminalKinds[1];

std::vector<std::string> PmFindTerminals(PCSZ pszDisplay, PCSZ pszWaylandDisplay, PCSZ pszPath) {
    std::vector<std::string> found;
    bool fDisplay = (pszDisplay && *pszDisplay) || (pszWaylandDisplay && *pszWaylandDisplay);
    if (!fDisplay) return found;
    for (const TERMINALKIND& kind : terminalKinds) {
        std::string path = FindOnPath(kind.name, pszPath);
        if (!path.empty()) found.push_back(path);
    }
    return found;
}

static std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program to spawn for a terminal found on the path, and its kind. What
// x-terminal-emulator names is looked at: Debian's xfce4-terminal.wrapper hands
// -T's argument on as "--title ARG", which xfce4-terminal reads as an option when
// it begins with "-", and it drops "--title=": the xfce4-terminal beside it is run
// instead. Any other x-terminal-emulator gets -T and -e, as Debian's rule says.
struct TERMINALFORM {
    std::string program;
    const TERMINALKIND* kind;
};

static TERMINALFORM FormOf(const std::string& terminal) {
    std::string name = BaseName(terminal);
    for (const TERMINALKIND& kind : terminalKinds)
        if (name == kind.name && &kind != &terminalKinds[0]) return {terminal, &kind};
    if (name == terminalKinds[0].name) {
        char real[PATH_MAX];
        if (realpath(terminal.c_str(), real) != nullptr) {
            std::string target = real;
            std::string targetName = BaseName(target);
            if (targetName == xfceKind.name) return {terminal, &xfceKind};
            if (targetName == "xfce4-terminal.wrapper") {
                std::string sibling = target.substr(0, target.size() - targetName.size()) + xfceKind.name;
                if (access(sibling.c_str(), X_OK) == 0) return {sibling, &xfceKind};
            }
        }
    }
    return {terminal, &terminalKinds[0]};
}

// Run by the terminal as /bin/sh -c WRAPPER tavorine-run COMMAND DIR ID TERMINAL.
// The command reaches its own shell as "$1", byte for byte. A start may reach
// more than one terminal (one that ended at once and runs it later, and the one
// tried after it), so the command is claimed first: only the wrapper whose
// noclobber redirection creates "<id>.started" (O_CREAT|O_EXCL) runs it, and then
// names its terminal there; any other ends without running it. A directory gone
// (a /tmp cleaner) is made again; one that is not ours is not written into. The
// exit status is written under another name and renamed, so a file seen is whole.
static const char kWrapperScript[] =
    "d=$2 t=$3\n"
    "[ -d \"$d\" ] || command -p mkdir -m 700 \"$d\" 2>/dev/null\n"
    "[ -d \"$d\" ] && [ ! -h \"$d\" ] && [ -O \"$d\" ] || exit 0\n"
    "set -C\n"
    "{ true >\"$d/$t.started\"; } 2>/dev/null || exit 0\n"
    "set +C\n"
    "printf '%s\\n' \"$4\" 2>/dev/null >>\"$d/$t.started\"\n"
    "/bin/sh -c \"$1\"\n"
    "s=$?\n"
    "printf '%d\\n' \"$s\" 2>/dev/null >\"$d/$t.part\" && command -p mv -f \"$d/$t.part\" \"$d/$t.exit\" 2>/dev/null\n"
    "[ \"$s\" -eq 0 ] && exit 0\n"
    "printf '\\nThe command ended with exit status %d. Press Enter to close this window.\\n' \"$s\"\n"
    "read -r _\n"
    "exit \"$s\"\n";

std::vector<std::string> PmBuildSessionArgv(const std::string& terminal, PCSZ pszTitle, PCSZ pszCommand,
                                            const std::string& statusDir, ULONG idSession) {
    std::string command = pszCommand ? pszCommand : "";
    if (terminal.empty()) return {"/bin/sh", "-c", command};
    TERMINALFORM form = FormOf(terminal);
    std::string title = pszTitle ? pszTitle : "";
    std::vector<std::string> argv = {form.program};
    if (form.kind->fTitleJoined) {
        argv.push_back(form.kind->titleOption + title);
    } else {
        argv.push_back(form.kind->titleOption);
        argv.push_back(title);
    }
    argv.push_back(form.kind->execOption);
    argv.push_back("/bin/sh");
    argv.push_back("-c");
    if (statusDir.empty()) {
        argv.push_back(command);
        return argv;
    }
    for (const std::string& arg : {std::string(kWrapperScript), std::string("tavorine-run"), command, statusDir,
                                   std::to_string(idSession), BaseName(terminal)})
        argv.push_back(arg);
    return argv;
}

static APIRET ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// ---- Reaping our own programs ---------------------------------------------------
//
// A slot holds the pid of a started program that has not been reaped yet, or 0.
// Starts fill free slots; only the one sweep running at a time empties them. A
// sweep asked for while another runs (in another thread, or from the handler
// interrupting it) is left to that one, which looks again before it stops.

static constexpr int kReapSlots = 512;
static std::atomic<pid_t> reapSlots[kReapSlots];
static std::atomic<int> reapSlotLimit{kReapSlots};
static std::atomic<bool> sweeping{false};
static std::atomic<bool> sweepAgain{false};
// Where the sweep writes each pid it reaped with its status; -1 until the first start.
static std::atomic<int> endedPipeWrite{-1};
static int endedPipeRead = -1;

struct ENDEDCHILD {
    pid_t pid;
    int status;
};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

void PmSetSessionReapSlots(int slots) {
    reapSlotLimit.store(slots < 0 || slots > kReapSlots ? kReapSlots : slots);
}

// Hands a reaped child's status to the loop. Async-signal-safe: a full pipe
// loses the report, never blocks the handler.
static void ReportEnded(pid_t pid, int status) {
    ENDEDCHILD ended = {pid, status};
    int fd = endedPipeWrite.load();
    if (fd >= 0 && write(fd, &ended, sizeof(ended)) < 0) {
    }
}

// Async-signal-safe: waitpid and lock-free atomics only.
static void SweepOurChildren() {
    int savedErrno = errno;
    sweepAgain.store(true);
    while (sweepAgain.load()) {
        if (sweeping.exchange(true)) break;
        sweepAgain.store(false);
        for (std::atomic<pid_t>& slot : reapSlots) {
            pid_t pid = slot.load();
            if (pid <= 0) continue;
            int status = 0;
            pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) ReportEnded(pid, status);
            // ECHILD: someone waiting for any child took it first, or this is a
            // forked copy of us and the pid was never its child.
            if (got == pid || (got < 0 && errno == ECHILD)) slot.store(0);
        }
        sweeping.store(false);
    }
    errno = savedErrno;
}

// The handler that was there when ours went in, and is called after ours. Two
// copies, so that one being replaced is never the one a running handler reads.
static struct sigaction chainedActions[2];
static std::atomic<int> chainedIndex{0};
static thread_local bool inChildHandler = false;

static void OnChildSignal(int signo, siginfo_t* info, void* context) {
    // A handler installed after ours may call ours again; the sweep is done.
    if (inChildHandler) return;
    inChildHandler = true;
    SweepOurChildren();
    const struct sigaction& chained = chainedActions[chainedIndex.load()];
    if (chained.sa_flags & SA_SIGINFO) {
        if (chained.sa_sigaction) chained.sa_sigaction(signo, info, context);
    } else if (chained.sa_handler != SIG_DFL && chained.sa_handler != SIG_IGN && chained.sa_handler) {
        chained.sa_handler(signo);
    }
    inChildHandler = false;
}

// Puts our handler in front of the one installed now, unless it is ours already.
// False when children are reaped without anyone waiting (SIGCHLD ignored), so
// there is nothing to reap. Called with SIGCHLD blocked in this thread.
static bool InstallChildHandler() {
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return true;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnChildSignal) return true;
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT)))
        return false;
    int spare = 1 - chainedIndex.load();
    chainedActions[spare] = current;
    chainedIndex.store(spare);
    struct sigaction ours = {};
    ours.sa_sigaction = OnChildSignal;
    ours.sa_mask = current.sa_mask;
    sigaddset(&ours.sa_mask, SIGCHLD);
    // Whether stops are reported stays as the chained handler had it.
    ours.sa_flags = SA_SIGINFO | SA_RESTART | (current.sa_flags & SA_NOCLDSTOP);
    // Should this fail, the sweep made when no slot is free still reaps what has
    // ended by then.
    sigaction(SIGCHLD, &ours, nullptr);
    return true;
}

// A free slot, or null. Only starts fill slots and they hold startMutex, so the slot
// stays free until it is filled.
static std::atomic<pid_t>* FreeSlot() {
    int limit = reapSlotLimit.load();
    for (int i = 0; i < limit; i++)
        if (reapSlots[i].load() == 0) return &reapSlots[i];
    return nullptr;
}

static std::mutex startMutex;

// The program may have ended, and its SIGCHLD been handled in another thread,
// before its pid went into the slot: that one pid is looked at once more. The
// others have signals of their own; sweeping them all after each start would cost
// a burst of starts a wait call for every program still running.
static void ReapIfEnded(std::atomic<pid_t>* slot) {
    pid_t pid = slot->load();
    if (pid <= 0) return;
    int savedErrno = errno;
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) ReportEnded(pid, status);
    if (got == pid || (got < 0 && errno == ECHILD)) slot->store(0);
    errno = savedErrno;
}

// What the intermediate reports through its pipe.
struct SPAWNREPORT {
    int error;
    pid_t pid;
};

// The start when no slot is free: a forked copy of us spawns the program and exits,
// and we wait only for that copy.
static int SpawnThroughIntermediate(char* const* argv, const posix_spawn_file_actions_t* actions,
                                    const posix_spawnattr_t* attr, pid_t* ppid) {
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t intermediate = fork();
    if (intermediate == 0) {
        SPAWNREPORT outcome = {0, 0};
        outcome.error = posix_spawn(&outcome.pid, argv[0], actions, attr, argv, environ);
        ssize_t written = write(report[1], &outcome, sizeof(outcome));
        _exit(written == (ssize_t)sizeof(outcome) ? 0 : 1);
    }
    int forkError = errno;
    close(report[1]);
    int error = 0;
    if (intermediate < 0) {
        error = forkError;
    } else {
        SPAWNREPORT outcome = {0, 0};
        ssize_t got;
        do {
            got = read(report[0], &outcome, sizeof(outcome));
        } while (got < 0 && errno == EINTR);
        while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (got != (ssize_t)sizeof(outcome))
            error = ENOMEM;
        else if (outcome.error != 0)
            error = outcome.error;
        else
            *ppid = outcome.pid;
    }
    close(report[0]);
    return error;
}

// The pipe the sweep reports into; made before the handler can need it.
static void OpenEndedPipe() {
    if (endedPipeWrite.load() >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    endedPipeRead = fds[0];
    endedPipeWrite.store(fds[1]);
}

// ---- The options of every start --------------------------------------------------
//
// The same for each start, so made once: building them asks the system for the
// descriptor limit once per action, and opening /dev/null in the child for each
// start costs two path lookups. The program's standard files are dup2()ed from two
// descriptors of ours kept open on /dev/null (close-on-exec and above 2, so that a
// dup2 onto itself never happens), then every other descriptor is closed with one
// call. Touched only with startMutex held.

struct SPAWNOPTIONS {
    bool fMade = false;
    int fdNullRead = -1;
    int fdNullWrite = -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

static SPAWNOPTIONS spawnOptions;

// fCloseNull false: the descriptors are forgotten, not closed, since they were
// closed behind our back and their numbers may belong to someone else by now.
static void DropSpawnOptions(bool fCloseNull) {
    if (!spawnOptions.fMade) return;
    posix_spawn_file_actions_destroy(&spawnOptions.actions);
    posix_spawnattr_destroy(&spawnOptions.attr);
    if (fCloseNull) {
        close(spawnOptions.fdNullRead);
        close(spawnOptions.fdNullWrite);
    }
    spawnOptions.fMade = false;
}

// A descriptor on /dev/null above 2, or -1 with errno set.
static int OpenNullAbove2(int flags) {
    int fd = open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// 0 or the error that kept them from being made.
static int MakeSpawnOptions() {
    if (spawnOptions.fMade) return 0;
    SPAWNOPTIONS& o = spawnOptions;
    o.fdNullRead = OpenNullAbove2(O_RDONLY);
    if (o.fdNullRead < 0) return errno;
    o.fdNullWrite = OpenNullAbove2(O_WRONLY);
    if (o.fdNullWrite < 0) {
        int error = errno;
        close(o.fdNullRead);
        return error;
    }
    int rc = posix_spawn_file_actions_init(&o.actions);
    if (rc != 0) {
        close(o.fdNullRead);
        close(o.fdNullWrite);
        return rc;
    }
    rc = posix_spawnattr_init(&o.attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&o.actions);
        close(o.fdNullRead);
        close(o.fdNullWrite);
        return rc;
    }
    o.fMade = true;
    // Output goes nowhere as well: the program must not hold on to our terminal or
    // to a pipe someone reads from us, and a terminal window brings its own.
    rc = posix_spawn_file_actions_adddup2(&o.actions, o.fdNullRead, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&o.actions, o.fdNullWrite, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&o.actions, o.fdNullWrite, 2);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&o.actions, 3);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&o.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&o.attr, &noSignals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&o.attr, &allSignals);
    if (rc != 0) DropSpawnOptions(true);
    return rc;
}

// *pfReaped tells whether the program's end will come through the ended pipe.
static APIRET SpawnDetached(const std::vector<std::string>& args, ULONG* ppid, bool* pfReaped) {
    *pfReaped = false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Blocked here, the handler cannot run in this thread between the spawn and
    // the pid going into its slot; in another thread it may, which is why the
    // sweep after the registration looks once more.
    sigset_t childSignal;
    sigset_t before;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &childSignal, &before);
    std::unique_lock<std::mutex> lock(startMutex);
    int rc = 0;
    // A descriptor of ours closed behind our back (by code that closes what it does
    // not own) makes the child's dup2 fail with EBADF: the options are made anew once.
    for (int attempt = 0; attempt < 2; attempt++) {
        rc = MakeSpawnOptions();
        if (rc != 0) break;
        const posix_spawn_file_actions_t* actions = &spawnOptions.actions;
        const posix_spawnattr_t* attr = &spawnOptions.attr;
        OpenEndedPipe();
        bool reaping = InstallChildHandler();
        std::atomic<pid_t>* slot = reaping ? FreeSlot() : nullptr;
        if (reaping && slot == nullptr) {
            SweepOurChildren();
            slot = FreeSlot();
        }
        pid_t pid = 0;
        if (!reaping) {
            rc = posix_spawn(&pid, argv[0], actions, attr, argv.data(), environ);
        } else if (slot != nullptr) {
            rc = posix_spawn(&pid, argv[0], actions, attr, argv.data(), environ);
            if (rc == 0) {
                slot->store(pid);
                *pfReaped = true;
                ReapIfEnded(slot);
            }
        } else {
            rc = SpawnThroughIntermediate(argv.data(), actions, attr, &pid);
        }
        if (rc == 0) *ppid = (ULONG)pid;
        if (rc != EBADF) break;
        DropSpawnOptions(false);
    }
    lock.unlock();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return rc == 0 ? (APIRET)NO_ERROR : ErrorFromErrno(rc);
}

// The text after " /C " when the request runs the command processor; null otherwise.
static PCSZ CommandOfRequest(const STARTDATA& sd) {
    if (sd.PgmName == nullptr || strcasecmp(sd.PgmName, "CMD.EXE") != 0 || sd.PgmInputs == nullptr) return nullptr;
    PCSZ inputs = sd.PgmInputs;
    if (inputs[0] != ' ' || inputs[1] != '/' || (inputs[2] != 'C' && inputs[2] != 'c') || inputs[3] != ' ')
        return nullptr;
    return inputs + 4;
}

// ---- What became of each session ----------------------------------------------
//
// Touched by the starting thread and the loop alike, so under sessionsMutex; the
// reports are handed out with it released.

struct SESSIONRUN {
    ULONG idSession = 0;
    std::string title;
    std::string command;
    // The terminals still to try after the current: those of terminalKinds from
    // nextKind on that searchPath finds, looked for only when needed, so that a start
    // costs the search for the first one alone.
    std::string searchPath;
    size_t nextKind = 0;
    std::string terminal;          // the current one; empty: no window
    bool fCachedTerminal = false;  // terminal came from the cache, unchecked this start
    pid_t pid = 0;                 // the process spawned last
    bool fReaped = false;          // its end comes through the ended pipe
    bool fStarted = false;
    bool fWaitingForStart = false;  // the terminal ended with 0 before the wrapper started
    std::chrono::steady_clock::time_point startDeadline;
    // The terminal spawned last must have started the command or ended by then.
    std::chrono::steady_clock::time_point startBound;
    bool fStalled = false;  // it did neither: reported, and no other terminal is tried
    int cSpawned = 0;       // terminals spawned, each with a wrapper that may yet run
    std::string startedIn;  // the terminal whose wrapper claimed the start, as it named itself
};

static std::mutex sessionsMutex;
// Deques: the oldest are dropped from the front when nobody takes them, which a
// vector would pay for by moving all the others.
static std::deque<SESSIONRUN> runs;
static std::deque<SESSIONREPORT> pendingReports;
static PFNSESSIONREPORT pfnSessionReport = nullptr;
static ULONG nextSessionId = 1;
static std::string statusDir;
static int statusWatch = -1;
static int statusWatchDir = -1;  // the watch on statusDir; -1 when it has none

// A terminal gets kStartBoundMs to start the command or end. One that ended with 0
// before the command started (some hand the window to a server) is waited for a
// third of it before the next terminal is tried.
static constexpr int kStartBoundMs = 30000;
static int startGraceMs = kStartBoundMs / 3;
static int startBoundMs = kStartBoundMs;

// Runs are dropped oldest first beyond this, so sessions whose end can never be
// seen (a terminal window closed under its command) cannot pile up.
static constexpr size_t kMaxRuns = 1024;

void PmSetSessionReport(PFNSESSIONREPORT pfn) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    pfnSessionReport = pfn;
}

void PmSetSessionStartGrace(int ms) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    startGraceMs = ms < 0 ? kStartBoundMs / 3 : ms;
}

void PmSetSessionStartBound(int ms) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    startBoundMs = ms < 0 ? kStartBoundMs : ms;
}

static void RemoveStatusDir() {
    if (statusDir.empty()) return;
    if (DIR* dir = opendir(statusDir.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((statusDir + "/" + e->d_name).c_str());
        closedir(dir);
    }
    rmdir(statusDir.c_str());
}

// Whether path is a directory of ours that nobody else may enter.
static bool IsPrivateDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

static void WatchStatusDir() {
    if (statusWatch < 0) {
        statusWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (statusWatch < 0) return;
    }
    // The wrapper's claim is created empty and then names its terminal: the close
    // of that write says the name is there.
    statusWatchDir = inotify_add_watch(statusWatch, statusDir.c_str(),
                                       IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
}

// The private directory the wrappers write into: 0700, in the user's runtime
// directory where there is one. A cleaner of /tmp may remove it while we run, so
// it is looked at before each start and made again, under the same name when
// that is still free (wrappers already on their way write there), else under a
// new one. Empty when none can be made.
static const std::string& StatusDir() {
    if (!statusDir.empty()) {
        if (IsPrivateDir(statusDir)) {
            if (statusWatchDir < 0) WatchStatusDir();
            return statusDir;
        }
        statusWatchDir = -1;
        if (mkdir(statusDir.c_str(), 0700) == 0 && IsPrivateDir(statusDir)) {
            WatchStatusDir();
            return statusDir;
        }
        statusDir.clear();
    }
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    std::string base = runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) ? runtime : "/tmp";
    std::string templ = base + "/tavorine-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return statusDir;
    static bool fRemoveAtExit = false;
    if (!fRemoveAtExit) atexit(RemoveStatusDir);
    fRemoveAtExit = true;
    statusDir = templ;
    WatchStatusDir();
    return statusDir;
}

static void CopyText(CHAR* target, size_t cb, const std::string& text) {
    snprintf(target, cb, "%s", text.c_str());
}

static void Report(const SESSIONRUN& run, ULONG ulKind, LONG lStatus, const std::string& detail,
                   const std::string& terminal = std::string()) {
    SESSIONREPORT report = {};
    report.idSession = run.idSession;
    report.ulKind = ulKind;
    report.lStatus = lStatus;
    CopyText(report.szTerminal, sizeof(report.szTerminal), terminal.empty() ? BaseName(run.terminal) : terminal);
    CopyText(report.szDetail, sizeof(report.szDetail), detail);
    // Nobody may be asking for them (no loop yet); the oldest go first.
    if (pendingReports.size() >= 4 * kMaxRuns) pendingReports.erase(pendingReports.begin());
    pendingReports.push_back(report);
}

static std::string StatusFile(const SESSIONRUN& run, const char* suffix) {
    return statusDir + "/" + std::to_string(run.idSession) + suffix;
}

// Where each kind of terminal was found on searchPath (empty: nowhere), so that a
// burst of starts does not search the path for each. Looked up again when the path
// changes, when a terminal failed, and after kTerminalCacheSeconds, so that one
// installed meanwhile is taken up. Under sessionsMutex.
static constexpr size_t kTerminalKinds = sizeof(terminalKinds) / sizeof(terminalKinds[0]);
static constexpr int kTerminalCacheSeconds = 60;

struct TERMINALCACHE {
    std::string searchPath;
    bool looked[kTerminalKinds] = {};
    std::string found[kTerminalKinds];
    std::chrono::steady_clock::time_point since;
};

static TERMINALCACHE terminalCache;

static void ForgetTerminals() {
    for (size_t i = 0; i < kTerminalKinds; i++) {
        terminalCache.looked[i] = false;
        terminalCache.found[i].clear();
    }
}

// The path of terminalKinds[kind] on searchPath, empty when it is not there;
// *pfCached tells whether it came from the cache.
static const std::string& FindTerminal(size_t kind, const std::string& searchPath, bool* pfCached) {
    auto now = std::chrono::steady_clock::now();
    bool fStale = now - terminalCache.since >= std::chrono::seconds(kTerminalCacheSeconds);
    if (terminalCache.searchPath != searchPath || fStale) {
        ForgetTerminals();
        terminalCache.searchPath = searchPath;
        terminalCache.since = now;
    }
    *pfCached = terminalCache.looked[kind];
    if (!terminalCache.looked[kind]) {
        terminalCache.found[kind] = FindOnPath(terminalKinds[kind].name, searchPath.c_str());
        terminalCache.looked[kind] = true;
    }
    return terminalCache.found[kind];
}

// Makes the next terminal found on the run's path the current one; false (the
// current one kept) when there is none.
static bool TakeNextTerminal(SESSIONRUN& run) {
    while (run.nextKind < kTerminalKinds) {
        bool fCached = false;
        const std::string& path = FindTerminal(run.nextKind++, run.searchPath, &fCached);
        if (!path.empty()) {
            run.terminal = path;
            run.fCachedTerminal = fCached;
            return true;
        }
    }
    return false;
}

// Spawns the run's current terminal (or /bin/sh alone), moving on to the next
// terminal while one cannot even be executed. Returns the last spawn's error.
static int SpawnRun(SESSIONRUN& run) {
    while (true) {
        std::vector<std::string> args =
            PmBuildSessionArgv(run.terminal, run.title.c_str(), run.command.c_str(), statusDir, run.idSession);
        ULONG pid = 0;
        APIRET rc = SpawnDetached(args, &pid, &run.fReaped);
        if (rc == NO_ERROR) {
            run.pid = (pid_t)pid;
            run.fWaitingForStart = false;
            run.startBound = std::chrono::steady_clock::now() + std::chrono::milliseconds(startBoundMs);
            run.cSpawned++;
            return NO_ERROR;
        }
        if (run.terminal.empty()) return rc;
        ForgetTerminals();
        if (run.fCachedTerminal) {
            // Found by an earlier start, perhaps gone since: the path is searched
            // again from the first kind, as a start without the cache would have.
            run.terminal.clear();
            run.fCachedTerminal = false;
            run.nextKind = 0;
            TakeNextTerminal(run);
            continue;
        }
        std::string failed = BaseName(run.terminal);
        if (!TakeNextTerminal(run)) return rc;
        Report(run, SESSION_FALLBACK, 0, failed + " could not be executed; trying " + BaseName(run.terminal));
    }
}

// The run's terminal did not open a window: the next one gets the command, or
// the session fails when none is left.
static void NextTerminal(SESSIONRUN& run, const std::string& why, bool* pfDone) {
    ForgetTerminals();
    std::string failed = BaseName(run.terminal);
    if (!TakeNextTerminal(run)) {
        Report(run, SESSION_FAILED, 0, failed + " " + why + "; no terminal opened a window");
        *pfDone = true;
        return;
    }
    Report(run, SESSION_FALLBACK, 0, failed + " " + why + "; trying " + BaseName(run.terminal));
    APIRET rc = SpawnRun(run);
    if (rc != NO_ERROR) {
        Report(run, SESSION_FAILED, 0, BaseName(run.terminal) + " could not be started");
        *pfDone = true;
    }
}

static std::string ReadSmallFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return text;
    char buffer[32];
    ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
    if (got > 0) text.assign(buffer, (size_t)got);
    close(fd);
    return text;
}

static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The terminal the claim names once its wrapper has written it; empty before.
static std::string ClaimedBy(const std::string& claim) {
    std::string text = ReadSmallFile(claim);
    if (text.empty() || text.back() != '\n') return std::string();
    text.pop_back();
    for (char c : text)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F) return std::string();
    return text;
}

// Looks at the wrapper's files of a terminal run; true when the run is over.
// fSure: the claim counts even before it names its terminal (the command ended,
// or the terminal did, or the bound has passed); the current terminal is named.
static bool CheckStatusFiles(SESSIONRUN& run, bool fSure = false) {
    if (run.terminal.empty() || statusDir.empty()) return false;
    std::string exitFile = StatusFile(run, ".exit");
    std::string claim = StatusFile(run, ".started");
    bool fExited = Exists(exitFile);
    if (!run.fStarted && (fExited || Exists(claim))) {
        std::string by = ClaimedBy(claim);
        if (!by.empty() || fExited || fSure) {
            run.fStarted = true;
            run.fWaitingForStart = false;
            run.startedIn = by;
            Report(run, SESSION_STARTED, 0, "", by);
        }
    }
    if (!fExited) return false;
    LONG status = atol(ReadSmallFile(exitFile).c_str());
    unlink(exitFile.c_str());
    // Another terminal given the start may still run its wrapper: the claim stays
    // and keeps it from running the command.
    if (run.cSpawned <= 1) unlink(claim.c_str());
    Report(run, SESSION_ENDED, status, "", run.startedIn);
    return true;
}

static std::string EndedText(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// The process spawned for the run has ended; true when the run is over.
static bool ChildEnded(SESSIONRUN& run, int status, std::chrono::steady_clock::time_point now) {
    if (run.terminal.empty()) {
        LONG code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        Report(run, SESSION_ENDED, code, "");
        return true;
    }
    // The wrapper may have written its files just before the terminal ended.
    if (CheckStatusFiles(run, true)) return true;
    if (run.fStarted) return false;
    bool fDone = false;
    // A terminal that did not start it in time is not replaced; one ended with 0
    // may still start it from its server.
    if (run.fStalled) return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.fWaitingForStart = true;
        run.startDeadline = now + std::chrono::milliseconds(startGraceMs);
        return false;
    }
    NextTerminal(run, EndedText(status) + " before the command started", &fDone);
    return fDone;
}

// Reads what the watch has; the directory's own removal drops the watch.
static void DrainWatch() {
    alignas(inotify_event) char buffer[4096];
    if (statusWatch < 0) return;
    ssize_t got;
    while ((got = read(statusWatch, buffer, sizeof(buffer))) > 0)
        for (ssize_t at = 0; at < got;) {
            const inotify_event* e = (const inotify_event*)(buffer + at);
            if (e->wd == statusWatchDir && (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
                statusWatchDir = -1;
            at += (ssize_t)sizeof(inotify_event) + e->len;
        }
}

static bool FollowsStatusFiles(const SESSIONRUN& run) {
    return !run.terminal.empty() && !statusDir.empty();
}

int PmCheckSessions() {
    std::deque<SESSIONREPORT> reports;
    PFNSESSIONREPORT pfn;
    int wake = -1;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        auto now = std::chrono::steady_clock::now();
        DrainWatch();
        // Made again at once, so that wrappers on their way find it.
        if (!statusDir.empty() && !runs.empty() && statusWatchDir < 0) StatusDir();
        std::vector<ENDEDCHILD> ended;
        ENDEDCHILD child;
        while (endedPipeRead >= 0 && read(endedPipeRead, &child, sizeof(child)) == (ssize_t)sizeof(child))
            ended.push_back(child);
        for (size_t i = 0; i < runs.size();) {
            SESSIONRUN& run = runs[i];
            bool fOver = CheckStatusFiles(run);
            for (const ENDEDCHILD& e : ended)
                if (!fOver && run.fReaped && e.pid == run.pid) {
                    run.fReaped = false;
                    fOver = ChildEnded(run, e.status, now);
                }
            if (!fOver && run.fWaitingForStart && !run.fStarted && !run.fStalled && now >= run.startDeadline) {
                NextTerminal(run, "ended before the command started", &fOver);
            }
            bool fBound = FollowsStatusFiles(run) && !run.fStarted && !run.fStalled && !run.fWaitingForStart;
            if (!fOver && fBound && now >= run.startBound) {
                fOver = CheckStatusFiles(run, true);
                if (!run.fStarted) {
                    run.fStalled = true;
                    Report(run, SESSION_STALLED, 0,
                           BaseName(run.terminal) + " neither started it nor ended within " +
                               std::to_string(startBoundMs / 1000) + " s; no other terminal is tried");
                }
            } else if (!fOver && fBound) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run.startBound - now).count();
                int ms = left < 0 ? 0 : (int)left + 1;
                if (wake < 0 || ms < wake) wake = ms;
            }
            // A session whose end cannot be seen is done once it started.
            if (!fOver && run.fStarted && (run.terminal.empty() || statusDir.empty()) && !run.fReaped) fOver = true;
            if (!fOver && run.fWaitingForStart && !run.fStarted && !run.fStalled) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run.startDeadline - now).count();
                int ms = left < 0 ? 0 : (int)left + 1;
                if (wake < 0 || ms < wake) wake = ms;
            }
            if (fOver)
                runs.erase(runs.begin() + (long)i);
            else
                i++;
        }
        // Without inotify the wrappers' files are looked for once a second.
        if (statusWatch < 0 && !statusDir.empty() && !runs.empty() && (wake < 0 || wake > 1000)) wake = 1000;
        reports.swap(pendingReports);
        pfn = pfnSessionReport;
    }
    if (pfn)
        for (const SESSIONREPORT& report : reports) pfn(&report);
    return wake;
}

APIRET DosStartSession(const STARTDATA* psd, ULONG* pidSession, ULONG* ppid) {
    if (pidSession) *pidSession = 0;
    if (ppid) *ppid = 0;
    if (psd == nullptr) return ERROR_INVALID_PARAMETER;
    if (sessionStarter) return sessionStarter(*psd);
    PCSZ command = CommandOfRequest(*psd);
    if (command == nullptr) return ERROR_INVALID_PARAMETER;
    PCSZ path = getenv("PATH");
    SESSIONRUN run;
    run.title = psd->PgmTitle ? psd->PgmTitle : "";
    run.command = command;
    PCSZ display = getenv("DISPLAY");
    PCSZ waylandDisplay = getenv("WAYLAND_DISPLAY");
    bool fDisplay = (display && *display) || (waylandDisplay && *waylandDisplay);
    run.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
    APIRET result;
    int fdEnded;
    int fdWatch;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        run.idSession = nextSessionId++;
        // Without a place for the wrapper's files a terminal's command cannot be
        // followed; it still runs, in a window, as it always did.
        if (fDisplay && TakeNextTerminal(run)) StatusDir();
        result = SpawnRun(run);
        if (result == NO_ERROR) {
            if (ppid) *ppid = (ULONG)run.pid;
            if (pidSession) *pidSession = run.idSession;
            if (run.terminal.empty() || statusDir.empty()) {
                run.fStarted = true;
                Report(run, SESSION_STARTED, 0, "");
            }
            if (runs.size() >= kMaxRuns) runs.erase(runs.begin());
            runs.push_back(std::move(run));
        } else {
            // The caller learns of this from the result; the fallbacks tried stay unsaid.
            ULONG id = run.idSession;
            std::erase_if(pendingReports, [id](const SESSIONREPORT& r) { return r.idSession == id; });
        }
        fdEnded = endedPipeRead;
        fdWatch = statusWatch;
    }
    PmWatchSessionFds(fdEnded, fdWatch);
    PmWakeSessionsIn(0);
    return result;
}
