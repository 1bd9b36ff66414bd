// instance.cpp: one Tavorine per directory, and bringing the running one forward.
//
// The lock is a flock on a 0600 file of the user's own in a directory only the
// user can write ($XDG_RUNTIME_DIR, else /tmp/tavorine-UID), named after the
// program directory's device and inode: the kernel drops it however the process
// ends, it works in a directory the user cannot write, and nobody else can take
// it (a flock on the directory itself is open to anyone who can read it).
//
// Beside the lock, the holder listens on the socket "TAVORINE.SCK" in the same
// directory. A later start connects and sends "show" (a connection that sends
// nothing asks the same), the request to bring the main window forward, and "ok"
// is the answer. "--list" sends "list" and is answered "list" and the events as
// the holder keeps them, up to the end of the connection. The socket is reached as
// /proc/self/fd/N/TAVORINE.SCK through an open descriptor of the directory, so a
// directory longer than a socket address (108 bytes) works too. Only the lock's
// holder binds, so a socket file of the user's left by a killed holder can be
// removed safely. A socket of another user, or a peer running as one, is never
// taken for a Tavorine of the user's. show_requests.cpp answers the requests
// from the loop.
#include "loop_ties.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kSocketName[] = "TAVORINE.SCK";
const char kAnswer[] = "ok\n";
const char kShowRequest[] = "show\n";
const char kListRequest[] = "list\n";
// How long the holder waits for a request's words, its loop held meanwhile: a
// caller sends them with its connection.
const int kRequestWaitMs = 200;

std::string (*g_pfnList)() = nullptr;

int g_dirFd = -1;
int g_lockFd = -1;  // the descriptor that holds the lock: g_dirFd or the lock file's
int g_listenFd = -1;
int g_askError = 0;        // why the last request found no answer
int g_lockFile = -1;       // the lock file, open while it is tried
PCSZ g_notOurs = nullptr;  // what is wrong with the socket, for PMCLAIM_NOTOURS

long MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The socket's address through the directory's descriptor; false when even that
// does not fit, which cannot happen with a mounted /proc.
bool SocketAddress(sockaddr_un* addr, socklen_t* len) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    int n = std::snprintf(addr->sun_path, sizeof(addr->sun_path), "/proc/self/fd/%d/%s", g_dirFd, kSocketName);
    if (n < 0 || size_t(n) >= sizeof(addr->sun_path)) return false;
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(n) + 1);
    return true;
}

// A directory that only the user can reach: the user's, with no access for others.
bool PrivateDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The user's lock file for the program directory, opened by the rule for the
// program's files; -1 when there is no private directory for it.
int OpenLockFile() {
    struct stat dir;
    if (fstat(g_dirFd, &dir) != 0) return -1;
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && PrivateDirectory(runtime)) {
        base = runtime;
    } else {
        base = "/tmp/tavorine-" + std::to_string(geteuid());
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        // Made by someone else first: not a place for the user's lock.
        if (!PrivateDirectory(base)) {
            errno = EACCES;
            return -1;
        }
    }
    char name[96];
    std::snprintf(name, sizeof(name), "/tavorine-%llx-%llx.lck", (unsigned long long)dir.st_dev,
                  (unsigned long long)dir.st_ino);
    PCSZ why = nullptr;
    return PmOpenOwnFile((base + name).c_str(), O_RDWR | O_CREAT, 0600, &why);
}

// 1 when the lock is ours now, 0 when another process holds it, -1 when it cannot be had.
int TryLock() {
    if (g_lockFile < 0) g_lockFile = OpenLockFile();
    if (g_lockFile < 0) return -1;
    if (flock(g_lockFile, LOCK_EX | LOCK_NB) == 0) {
        g_lockFd = g_lockFile;
        return 1;
    }
    return errno == EWOULDBLOCK ? 0 : -1;
}

// The socket's file, as the directory holds it (a link is not followed): nullptr
// when it is a socket of the user's or there is none.
PCSZ SocketFileFault() {
    struct stat st;
    if (fstatat(g_dirFd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    return PmOwnFileFault(&st, geteuid(), TRUE);
}

// Asks the holder to bring its window forward: true when it answered.
bool AskHolder(int msAnswer) {
    sockaddr_un addr;
    socklen_t len;
    if (!SocketAddress(&addr, &len)) return false;
    g_notOurs = SocketFileFault();
    if (g_notOurs != nullptr) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    ucred cred = {};
    socklen_t credLen = sizeof(cred);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        g_askError = errno;
    } else if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != geteuid()) {
        g_notOurs = "Another user's program answers on it";
    } else {
        g_askError = ETIMEDOUT;
        [[maybe_unused]] ssize_t sent = send(fd, kShowRequest, sizeof(kShowRequest) - 1, MSG_NOSIGNAL);
        char buf[8] = {};
        size_t got = 0;
        long end = MonotonicMs() + msAnswer;
        while (got < sizeof(kAnswer) - 1) {
            long left = end - MonotonicMs();
            pollfd p = {fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
            ssize_t n = read(fd, buf + got, sizeof(kAnswer) - 1 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        answered = got == sizeof(kAnswer) - 1 && std::memcmp(buf, kAnswer, got) == 0;
    }
    close(fd);
    return answered;
}

}  // namespace

namespace {

// The request's words, read until its newline, the end or kRequestWaitMs.
std::string ReadRequest(int fd) {
    std::string request;
    long end = MonotonicMs() + kRequestWaitMs;
    while (request.size() < 16 && (request.empty() || request.back() != '\n')) {
        long left = end - MonotonicMs();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
        char buf[16];
        ssize_t n = read(fd, buf, sizeof(buf) - request.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    return request;
}

// The whole text, waiting at most a second for a reader that does not read.
void SendAll(int fd, const std::string& text) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += size_t(n);
    }
}

}  // namespace

void PmSetListAnswer(std::string (*pfnList)()) {
    g_pfnList = pfnList;
}

ULONG PmAskRunningList(PCSZ pszDir, std::string* pText, ULONG msAnswer) {
    g_notOurs = nullptr;
    int dirFd = g_dirFd;
    if (dirFd < 0) g_dirFd = open(pszDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    ULONG result = PMLIST_NONE;
    sockaddr_un addr;
    socklen_t len;
    int fd = -1;
    if (g_dirFd < 0 || !SocketAddress(&addr, &len)) goto done;
    g_notOurs = SocketFileFault();
    if (g_notOurs != nullptr) {
        result = PMLIST_NOTOURS;
        goto done;
    }
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // No socket, or one a killed holder left: nobody runs there.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) goto done;
    {
        ucred cred = {};
        socklen_t credLen = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != geteuid()) {
            g_notOurs = "Another user's program answers on it";
            result = PMLIST_NOTOURS;
            goto done;
        }
        result = PMLIST_NOANSWER;
        if (send(fd, kListRequest, sizeof(kListRequest) - 1, MSG_NOSIGNAL) != ssize_t(sizeof(kListRequest) - 1))
            goto done;
        std::string got;
        long end = MonotonicMs() + long(msAnswer);
        for (;;) {
            long left = end - MonotonicMs();
            pollfd p = {fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) goto done;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) goto done;
            if (n == 0) break;
            got.append(buf, size_t(n));
        }
        // A holder that knows no list answers "ok", or nothing, and is not asked again.
        if (got.compare(0, sizeof(kListRequest) - 1, kListRequest) != 0) goto done;
        *pText = got.substr(sizeof(kListRequest) - 1);
        result = PMLIST_ANSWERED;
    }
done:
    if (fd >= 0) close(fd);
    if (dirFd < 0 && g_dirFd >= 0) {
        close(g_dirFd);
        g_dirFd = -1;
    }
    return result;
}

void PmAnswerShowRequests(void (*pfnShow)()) {
    for (;;) {
        int fd = accept4(g_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Only the user's own programs may call the window forward.
        ucred cred = {};
        socklen_t len = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid()) {
            if (ReadRequest(fd) == kListRequest) {
                if (g_pfnList) SendAll(fd, kListRequest + g_pfnList());
            } else {
                pfnShow();
                [[maybe_unused]] ssize_t n = send(fd, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
            }
        }
        close(fd);
    }
}

ULONG PmClaimDirectory(PCSZ pszDir, ULONG msWait) {
    if (g_lockFd >= 0) return PMCLAIM_OURS;
    if (g_dirFd < 0) {
        g_dirFd = open(pszDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (g_dirFd < 0) return PMCLAIM_FAILED;
    }
    long end = MonotonicMs() + long(msWait);
    for (;;) {
        int got = TryLock();
        if (got > 0) return PMCLAIM_OURS;
        if (got < 0) return PMCLAIM_FAILED;
        if (AskHolder(5000)) return PMCLAIM_SHOWN;
        if (g_notOurs != nullptr) return PMCLAIM_NOTOURS;
        // The holder may still be starting, before it listens, or just ending.
        if (MonotonicMs() >= end) {
            errno = g_askError;
            return PMCLAIM_NOANSWER;
        }
        usleep(100 * 1000);
    }
}

int PmOpenShowSocket() {
    if (g_lockFd < 0 || g_listenFd >= 0) return -1;
    sockaddr_un addr;
    socklen_t len;
    if (!SocketAddress(&addr, &len)) return -1;
    struct stat st;
    if (fstatat(g_dirFd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Left by a holder that was killed; anything but a socket of the user's is
        // not ours to remove, and stays as it is.
        if (PmOwnFileFault(&st, geteuid(), TRUE) != nullptr || unlinkat(g_dirFd, kSocketName, 0) != 0) return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The socket file is the user's alone from its creation.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    umask(old);
    if (rc != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    g_listenFd = fd;
    return fd;
}

void PmGiveUpDirectory() {
    if (g_listenFd >= 0) {
        close(g_listenFd);
        g_listenFd = -1;
        // Still under the lock, so no later holder's socket can be the one removed.
        unlinkat(g_dirFd, kSocketName, 0);
    }
    if (g_lockFile >= 0) close(g_lockFile);
    g_lockFile = -1;
    g_lockFd = -1;
    if (g_dirFd >= 0) close(g_dirFd);
    g_dirFd = -1;
}

PCSZ PmClaimFaultText() {
    return g_notOurs != nullptr ? g_notOurs : "";
}
