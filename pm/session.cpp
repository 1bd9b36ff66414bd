// session.cpp: DosStartSession, the start of a command in a session of its own.
//
// "CMD.EXE" with " /C text" becomes /bin/sh -c text, in a terminal window where
// there is a display and a terminal. The program is started by a double spawn: a
// forked intermediate posix_spawn()s it in a new session and exits at once, and we
// wait only for that intermediate. The program is thereby re-parented to init (or
// the nearest subreaper), which reaps it, so it never stays our zombie, and no
// SIGCHLD handler has to be installed that could clash with Qt's or with tests
// that wait for their own children.
#include "pm/session.h"
#include "pm/pmtest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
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

// What the intermediate reports through its pipe.
struct SPAWNREPORT {
    int error;
    pid_t pid;
};

static APIRET SpawnDetached(const std::vector<std::string>& args, ULONG* ppid)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Everything the intermediate needs is prepared here: after fork() in a process
    // with threads it may only call what is safe there.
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

    int report[2] = {-1, -1};
    if (rc == 0 && pipe2(report, O_CLOEXEC) != 0)
        rc = errno;

    APIRET result = NO_ERROR;
    if (rc != 0) {
        result = ErrorFromErrno(rc);
    } else {
        pid_t intermediate = fork();
        if (intermediate == 0) {
            SPAWNREPORT outcome = {0, 0};
            outcome.error = posix_spawn(&outcome.pid, argv[0], &actions, &attr, argv.data(), environ);
            ssize_t written = write(report[1], &outcome, sizeof(outcome));
            _exit(written == (ssize_t)sizeof(outcome) ? 0 : 1);
        }
        int forkError = errno;
        close(report[1]);
        if (intermediate < 0) {
            result = ErrorFromErrno(forkError);
        } else {
            SPAWNREPORT outcome = {0, 0};
            ssize_t got;
            do {
                got = read(report[0], &outcome, sizeof(outcome));
            } while (got < 0 && errno == EINTR);
            int status = 0;
            while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
            }
            if (got != (ssize_t)sizeof(outcome))
                result = ERROR_NOT_ENOUGH_MEMORY;
            else if (outcome.error != 0)
                result = ErrorFromErrno(outcome.error);
            else
                *ppid = (ULONG)outcome.pid;
        }
        close(report[0]);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return result;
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
