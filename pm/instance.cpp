// instance.cpp: one Tavorine per directory, and bringing the running one forward.
//
// The lock is a flock on the program's directory itself: the kernel drops it
// however the process ends, it needs no file, it works in a directory the user
// cannot write, and every user of a shared install meets the same lock. Where
// the file system cannot flock a directory (NFS emulates flock with record locks,
// which want a file open for writing), "TAVORINE.LCK" beside it takes its place.
//
// Beside the lock, the holder listens on the socket "TAVORINE.SCK" in the same
// directory. A later start connects; the connection itself is the request to
// bring the main window forward, and "ok" is the answer. The socket is reached as
// /proc/self/fd/N/TAVORINE.SCK through an open descriptor of the directory, so a
// directory longer than a socket address (108 bytes) works too. Only the lock's
// holder binds, so a socket file left by a killed holder can be removed safely.
#include "frame.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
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

const char kLockName[] = "TAVORINE.LCK";
const char kSocketName[] = "TAVORINE.SCK";
const char kAnswer[] = "ok\n";

int g_dirFd = -1;
int g_lockFd = -1;  // the descriptor that holds the lock: g_dirFd or the lock file's
int g_listenFd = -1;
QSocketNotifier* g_listener = nullptr;
HWND g_showHwnd = NULLHANDLE;
bool g_showPending = false;
int g_askError = 0;  // why the last request found no answer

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

// 1 when the lock is ours now, 0 when another process holds it, -1 when it cannot be had.
int TryLock() {
    if (flock(g_dirFd, LOCK_EX | LOCK_NB) == 0) {
        g_lockFd = g_dirFd;
        return 1;
    }
    if (errno == EWOULDBLOCK) return 0;
    int fd = openat(g_dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        g_lockFd = fd;
        return 1;
    }
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? 0 : -1;
}

// Asks the holder to bring its window forward: true when it answered.
bool AskHolder(int msAnswer) {
    sockaddr_un addr;
    socklen_t len;
    if (!SocketAddress(&addr, &len)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        g_askError = errno;
    } else {
        g_askError = ETIMEDOUT;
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

void ServeRequests() {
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
            if (g_showHwnd)
                PmBringToFront(g_showHwnd);
            else
                g_showPending = true;  // still starting: the window comes forward once it exists
            [[maybe_unused]] ssize_t n = send(fd, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
        }
        close(fd);
    }
}

}  // namespace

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
        // The holder may still be starting, before it listens, or just ending.
        if (MonotonicMs() >= end) {
            errno = g_askError;
            return PMCLAIM_NOANSWER;
        }
        usleep(100 * 1000);
    }
}

BOOL PmListenForShow() {
    if (g_lockFd < 0 || g_listenFd >= 0 || !PmHaveApp()) return FALSE;
    sockaddr_un addr;
    socklen_t len;
    if (!SocketAddress(&addr, &len)) return FALSE;
    struct stat st;
    if (fstatat(g_dirFd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Left by a holder that was killed; anything but a socket is not ours to remove.
        if (!S_ISSOCK(st.st_mode) || unlinkat(g_dirFd, kSocketName, 0) != 0) return FALSE;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return FALSE;
    // The socket file is the user's alone from its creation.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    umask(old);
    if (rc != 0 || listen(fd, 8) != 0) {
        close(fd);
        return FALSE;
    }
    g_listenFd = fd;
    g_listener = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(g_listener, &QSocketNotifier::activated, g_listener, [] { ServeRequests(); });
    return TRUE;
}

void PmSetShowWindow(HWND hwnd) {
    g_showHwnd = hwnd;
    if (hwnd && g_showPending) {
        g_showPending = false;
        // After the messages the window's initialisation posted (a hide among them).
        QTimer::singleShot(0, [hwnd] { PmBringToFront(hwnd); });
    }
}

void PmReleaseDirectory() {
    g_showHwnd = NULLHANDLE;
    delete g_listener;
    g_listener = nullptr;
    if (g_listenFd >= 0) {
        close(g_listenFd);
        g_listenFd = -1;
        // Still under the lock, so no later holder's socket can be the one removed.
        unlinkat(g_dirFd, kSocketName, 0);
    }
    if (g_lockFd >= 0 && g_lockFd != g_dirFd) close(g_lockFd);
    g_lockFd = -1;
    if (g_dirFd >= 0) close(g_dirFd);
    g_dirFd = -1;
}

BOOL PmBringToFront(HWND hwnd) {
    if (!PmFrameOf(PmFromHwnd(hwnd))) return FALSE;
    // The same as a click on the tray icon.
    PmBringWindowForward(hwnd);
    return TRUE;
}
