// session_reaper.cpp: the reaper of the programs we started. A SIGCHLD handler
// waits only for the pids kept in a fixed table, never for any other child, and
// calls on to whatever handler was installed before it. Each pid it reaps goes with
// its status into a pipe, which the loop reads. When the table is full, a start goes
// through a forked intermediate instead (session_spawn.cpp), which hands the program
// to init (or the nearest subreaper).
#include "pm/system/session.h"
#include "pm/system/session_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
int endedPipeRead = -1;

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
void SweepOurChildren() {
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
bool InstallChildHandler() {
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
std::atomic<pid_t>* FreeSlot() {
    int limit = reapSlotLimit.load();
    for (int i = 0; i < limit; i++)
        if (reapSlots[i].load() == 0) return &reapSlots[i];
    return nullptr;
}

// The program may have ended, and its SIGCHLD been handled in another thread,
// before its pid went into the slot: that one pid is looked at once more. The
// others have signals of their own; sweeping them all after each start would cost
// a burst of starts a wait call for every program still running.
void ReapIfEnded(std::atomic<pid_t>* slot) {
    pid_t pid = slot->load();
    if (pid <= 0) return;
    int savedErrno = errno;
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) ReportEnded(pid, status);
    if (got == pid || (got < 0 && errno == ECHILD)) slot->store(0);
    errno = savedErrno;
}

// The pipe the sweep reports into; made before the handler can need it.
void OpenEndedPipe() {
    if (endedPipeWrite.load() >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    endedPipeRead = fds[0];
    endedPipeWrite.store(fds[1]);
}
