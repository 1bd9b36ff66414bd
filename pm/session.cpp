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
#include "pm/session.h"
#include "pm/pmtest.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static std::function<APIRET(const STARTDATA&)> sessionStarter;

void PmSetSessionStarter(std::function<APIRET(const STARTDATA&)> starter)
{
    sessionStarter = std::move(starter);
}

static std::string FindOnPath(const char* name, PCSZ pszPath)
{
    if (pszPath == nullptr)
        return std::string();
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
        if (end == nullptr)
            return std::string();
        p = end + 1;
    }
}

std::vector<std::string> PmBuildSessionArgv(PCSZ pszTitle, PCSZ pszCommand, PCSZ pszDisplay,
                                            PCSZ pszWaylandDisplay, PCSZ pszPath)
{
    std::string command = pszCommand ? pszCommand : "";
    bool fDisplay = (pszDisplay && *pszDisplay) || (pszWaylandDisplay && *pszWaylandDisplay);
    if (fDisplay) {
        std::string terminal = FindOnPath("x-terminal-emulator", pszPath);
        if (terminal.empty())
            terminal = FindOnPath("xterm", pszPath);
        if (!terminal.empty())
            return {terminal, "-T", pszTitle ? pszTitle : "", "-e", "/bin/sh", "-c", command};
    }
    return {"/bin/sh", "-c", command};
}

static APIRET ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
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

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

void PmSetSessionReapSlots(int slots)
{
    reapSlotLimit.store(slots < 0 || slots > kReapSlots ? kReapSlots : slots);
}

// Async-signal-safe: waitpid and lock-free atomics only.
static void SweepOurChildren()
{
    int savedErrno = errno;
    sweepAgain.store(true);
    while (sweepAgain.load()) {
        if (sweeping.exchange(true))
            break;
        sweepAgain.store(false);
        for (std::atomic<pid_t>& slot : reapSlots) {
            pid_t pid = slot.load();
            if (pid <= 0)
                continue;
            pid_t got = waitpid(pid, nullptr, WNOHANG);
            // ECHILD: someone waiting for any child took it first, or this is a
            // forked copy of us and the pid was never its child.
            if (got == pid || (got < 0 && errno == ECHILD))
                slot.store(0);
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

static void OnChildSignal(int signo, siginfo_t* info, void* context)
{
    // A handler installed after ours may call ours again; the sweep is done.
    if (inChildHandler)
        return;
    inChildHandler = true;
    SweepOurChildren();
    const struct sigaction& chained = chainedActions[chainedIndex.load()];
    if (chained.sa_flags & SA_SIGINFO) {
        if (chained.sa_sigaction)
            chained.sa_sigaction(signo, info, context);
    } else if (chained.sa_handler != SIG_DFL && chained.sa_handler != SIG_IGN && chained.sa_handler) {
        chained.sa_handler(signo);
    }
    inChildHandler = false;
}

// Puts our handler in front of the one installed now, unless it is ours already.
// False when children are reaped without anyone waiting (SIGCHLD ignored), so
// there is nothing to reap. Called with SIGCHLD blocked in this thread.
static bool InstallChildHandler()
{
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) != 0)
        return true;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnChildSignal)
        return true;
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
static std::atomic<pid_t>* FreeSlot()
{
    int limit = reapSlotLimit.load();
    for (int i = 0; i < limit; i++)
        if (reapSlots[i].load() == 0)
            return &reapSlots[i];
    return nullptr;
}

static std::mutex startMutex;

// The program may have ended, and its SIGCHLD been handled in another thread,
// before its pid went into the slot: that one pid is looked at once more. The
// others have signals of their own; sweeping them all after each start would cost
// a burst of starts a wait call for every program still running.
static void ReapIfEnded(std::atomic<pid_t>* slot)
{
    pid_t pid = slot->load();
    if (pid <= 0)
        return;
    int savedErrno = errno;
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD))
        slot->store(0);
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
                                    const posix_spawnattr_t* attr, pid_t* ppid)
{
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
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

static APIRET SpawnDetached(const std::vector<std::string>& args, ULONG* ppid)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Output goes nowhere as well: the program must not hold on to our terminal or
    // to a pipe someone reads from us, and a terminal window brings its own.
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &noSignals);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &allSignals);

    if (rc == 0) {
        // Blocked here, the handler cannot run in this thread between the spawn and
        // the pid going into its slot; in another thread it may, which is why the
        // sweep after the registration looks once more.
        sigset_t childSignal;
        sigset_t before;
        sigemptyset(&childSignal);
        sigaddset(&childSignal, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &childSignal, &before);
        std::unique_lock<std::mutex> lock(startMutex);
        bool reaping = InstallChildHandler();
        std::atomic<pid_t>* slot = reaping ? FreeSlot() : nullptr;
        if (reaping && slot == nullptr) {
            SweepOurChildren();
            slot = FreeSlot();
        }
        pid_t pid = 0;
        if (!reaping) {
            rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
        } else if (slot != nullptr) {
            rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
            if (rc == 0) {
                slot->store(pid);
                ReapIfEnded(slot);
            }
        } else {
            rc = SpawnThroughIntermediate(argv.data(), &actions, &attr, &pid);
        }
        lock.unlock();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (rc == 0)
            *ppid = (ULONG)pid;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? (APIRET)NO_ERROR : ErrorFromErrno(rc);
}

// The text after " /C " when the request runs the command processor; null otherwise.
static PCSZ CommandOfRequest(const STARTDATA& sd)
{
    if (sd.PgmName == nullptr || strcasecmp(sd.PgmName, "CMD.EXE") != 0 || sd.PgmInputs == nullptr)
        return nullptr;
    PCSZ inputs = sd.PgmInputs;
    if (inputs[0] != ' ' || inputs[1] != '/' || (inputs[2] != 'C' && inputs[2] != 'c') || inputs[3] != ' ')
        return nullptr;
    return inputs + 4;
}

APIRET DosStartSession(const STARTDATA* psd, ULONG* pidSession, ULONG* ppid)
{
    if (pidSession)
        *pidSession = 0;
    if (ppid)
        *ppid = 0;
    if (psd == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (sessionStarter)
        return sessionStarter(*psd);
    PCSZ command = CommandOfRequest(*psd);
    if (command == nullptr)
        return ERROR_INVALID_PARAMETER;
    PCSZ path = getenv("PATH");
    std::vector<std::string> args = PmBuildSessionArgv(psd->PgmTitle, command, getenv("DISPLAY"),
                                                       getenv("WAYLAND_DISPLAY"),
                                                       path ? path : "/usr/local/bin:/usr/bin:/bin");
    ULONG pid = 0;
    APIRET result = SpawnDetached(args, &pid);
    // The program leads its own session, so the session is named by its pid.
    if (pidSession)
        *pidSession = pid;
    if (ppid)
        *ppid = pid;
    return result;
}
