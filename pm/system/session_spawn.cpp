// session_spawn.cpp: the spawn of a session's program and the options every spawn
// shares. The program is posix_spawn()ed straight from us, in a new session, so
// the call costs one spawn and an exec failure comes back from posix_spawn itself;
// the program is handed to the reaper (session_reaper.cpp) before the signal of
// its end can be handled here.
#include "pm/system/session_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

static std::mutex startMutex;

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
APIRET SpawnDetached(const std::vector<std::string>& args, ULONG* ppid, bool* pfReaped) {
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
