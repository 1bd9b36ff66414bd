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
//
// This file holds the sessions: the start, the wrapper and what its files and the
// reaped statuses say became of each. The terminal is chosen in
// session_terminal.cpp, the program spawned in session_spawn.cpp and reaped in
// session_reaper.cpp; session_internal.h is what they share.
#include "pm/system/loop_ties.h"
#include "pm/system/systemtest.h"
#include "pm/system/session.h"
#include "pm/system/session_internal.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static std::function<APIRET(const STARTDATA&)> sessionStarter;

void PmSetSessionStarter(std::function<APIRET(const STARTDATA&)> starter) {
    sessionStarter = std::move(starter);
}

static PFNSESSIONWATCH pfnSessionWatch = nullptr;

void PmSetSessionWatch(PFNSESSIONWATCH pfnWatch) {
    pfnSessionWatch = pfnWatch;
}

// Run by the terminal as /bin/sh -c WRAPPER tavorine-run COMMAND DIR ID TERMINAL.
// The command reaches its own shell as "$1", byte for byte. A start may reach
// more than one terminal (one that ended at once and runs it later, and the one
// tried after it), so the command is claimed first: only the wrapper whose
// noclobber redirection creates "<id>.started" (O_CREAT|O_EXCL) runs it, and then
// names its terminal there; any other ends without running it. A directory gone
// (a /tmp cleaner) is made again; one that is not ours is not written into. The
// exit status is one line written by one builtin: the file counts once its
// write is closed (or, read another way, once it holds the whole line), so no
// mv (a program of its own, started for each command) is needed to show it whole.
const char kWrapperScript[] =
    "d=$2 t=$3\n"
    "[ -d \"$d\" ] || command -p mkdir -m 700 \"$d\" 2>/dev/null\n"
    "[ -d \"$d\" ] && [ ! -h \"$d\" ] && [ -O \"$d\" ] || exit 0\n"
    "set -C\n"
    "{ true >\"$d/$t.started\"; } 2>/dev/null || exit 0\n"
    "set +C\n"
    "printf '%s\\n' \"$4\" 2>/dev/null >>\"$d/$t.started\"\n"
    "/bin/sh -c \"$1\"\n"
    "s=$?\n"
    "printf '%d\\n' \"$s\" 2>/dev/null >\"$d/$t.exit\"\n"
    "[ \"$s\" -eq 0 ] && exit 0\n"
    "printf '\\nThe command ended with exit status %d. Press Enter to close this window.\\n' \"$s\"\n"
    "read -r _\n"
    "exit \"$s\"\n";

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
// The names in statusDir as last read, and whether they still are all there is.
static std::set<std::string> statusNames;
static bool fStatusNamesKnown = false;
static ULONG cStatusDirReads = 0;
static ULONG cStatusFileReads = 0;

ULONG PmStatusDirReads() {
    return cStatusDirReads;
}

ULONG PmStatusFileReads() {
    return cStatusFileReads;
}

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
        fStatusNamesKnown = false;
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
    fStatusNamesKnown = false;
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
    cStatusFileReads++;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return text;
    char buffer[32];
    ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
    if (got > 0) text.assign(buffer, (size_t)got);
    close(fd);
    return text;
}

static bool EndsWith(const std::string& name, const char* suffix) {
    size_t cch = strlen(suffix);
    return name.size() > cch && name.compare(name.size() - cch, cch, suffix) == 0;
}

// The names looked for: claims and exit statuses, nothing else a wrapper or
// anyone else leaves there, which would pile up.
static bool IsFollowedName(const std::string& name) {
    return name[0] != '.' && (EndsWith(name, ".started") || EndsWith(name, ".exit"));
}

// The names in the status directory, read when the watch is set up (or lost its
// events, or there is none) and from then on kept by the names the watch tells
// of: a burst of starts costs one read of the directory, not one a wake-up nor a
// look for each file that each run waits for. What we remove ourselves is taken
// out of it as we go.
static void ListStatusDir() {
    statusNames.clear();
    fStatusNamesKnown = false;
    if (statusDir.empty()) return;
    cStatusDirReads++;
    DIR* dir = opendir(statusDir.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir))
        if (IsFollowedName(e->d_name)) statusNames.insert(e->d_name);
    closedir(dir);
    fStatusNamesKnown = statusWatchDir >= 0;
}

static bool Listed(const std::string& name) {
    return statusNames.count(name) != 0;
}

static void Remove(const std::string& name) {
    unlink((statusDir + "/" + name).c_str());
    statusNames.erase(name);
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
    std::string id = std::to_string(run.idSession);
    std::string exitFile = StatusFile(run, ".exit");
    std::string claim = StatusFile(run, ".started");
    bool fExited = Listed(id + ".exit");
    if (!run.fStarted && (fExited || Listed(id + ".started"))) {
        // Given to one terminal, the start can be claimed only by its wrapper, which
        // names that terminal: the claim need not be read.
        std::string by = run.cSpawned <= 1 ? BaseName(run.terminal) : ClaimedBy(claim);
        if (!by.empty() || fExited || fSure) {
            run.fStarted = true;
            run.fWaitingForStart = false;
            run.startedIn = by;
            Report(run, SESSION_STARTED, 0, "", by);
        }
    }
    if (!fExited) return false;
    // Seen by a listing while its line was being written: the close of that write
    // wakes us again.
    std::string exitText = ReadSmallFile(exitFile);
    if (exitText.empty() || exitText.back() != '\n') return false;
    LONG status = atol(exitText.c_str());
    Remove(id + ".exit");
    // Another terminal given the start may still run its wrapper: the claim stays
    // and keeps it from running the command.
    if (run.cSpawned <= 1) Remove(id + ".started");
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

// Reads what the watch has: each name it tells of joins the names known; the
// directory's own removal drops the watch, and a lost event (the queue
// overflowed) or an event of an older watch means the directory is read again.
static void DrainWatch() {
    alignas(inotify_event) char buffer[4096];
    if (statusWatch < 0) return;
    // A read leaving room for another event of the longest name emptied the queue.
    const ssize_t cbRoom = (ssize_t)sizeof(buffer) - (ssize_t)(sizeof(inotify_event) + NAME_MAX + 1);
    ssize_t got = cbRoom;
    while (got >= cbRoom && (got = read(statusWatch, buffer, sizeof(buffer))) > 0)
        for (ssize_t at = 0; at < got;) {
            const inotify_event* e = (const inotify_event*)(buffer + at);
            if (e->wd == statusWatchDir && (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
                statusWatchDir = -1;
            if (e->wd != statusWatchDir || e->len == 0 || (e->mask & IN_Q_OVERFLOW))
                fStatusNamesKnown = false;
            else if (fStatusNamesKnown && IsFollowedName(e->name) &&
                     ((e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) || !EndsWith(e->name, ".exit")))
                // An exit status counts once its line is written and closed.
                statusNames.insert(e->name);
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
        // The ends first, then the watch: the files a wrapper wrote before its
        // terminal ended are then in the listing that the end is looked at with.
        // The handler writes each end whole (less than PIPE_BUF), so reads come in
        // whole ends; a read that does not fill the buffer emptied the pipe.
        std::vector<ENDEDCHILD> ended;
        ENDEDCHILD children[64];
        ssize_t got = (ssize_t)sizeof(children);
        while (endedPipeRead >= 0 && got == (ssize_t)sizeof(children)) {
            got = read(endedPipeRead, children, sizeof(children));
            for (ssize_t i = 0; i < got / (ssize_t)sizeof(ENDEDCHILD); i++) ended.push_back(children[i]);
        }
        DrainWatch();
        // Made again at once, so that wrappers on their way find it.
        if (!statusDir.empty() && !runs.empty() && statusWatchDir < 0) StatusDir();
        bool fFollowing = false;
        for (const SESSIONRUN& run : runs) fFollowing = fFollowing || FollowsStatusFiles(run);
        if (fFollowing && !fStatusNamesKnown) ListStatusDir();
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
        // followed; it still runs, in a window, as it always did. An invisible
        // session never gets a terminal.
        bool fInvisible = (psd->PgmControl & SSF_CONTROL_INVISIBLE) != 0;
        if (fDisplay && !fInvisible && TakeNextTerminal(run)) StatusDir();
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
    if (pfnSessionWatch) pfnSessionWatch(fdEnded, fdWatch);
    return result;
}
