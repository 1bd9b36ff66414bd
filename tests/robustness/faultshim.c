// faultshim.c: an LD_PRELOAD library that makes file calls fail or kills the
// process part-way through a save, for the fault matrix and the store's tests.
//
// Only calls on paths inside TAVFAULT_DIR count, and only while armed (the driver
// arms it right before the action and disarms it after, through tavfault_arm).
//   TAVFAULT_ARMED=1                 armed all along, for a program that does not arm it
//   TAVFAULT_FAIL=fsync:1,rename:2   the first fsync, the second rename fail with EIO;
//                                    n = 0 makes every such call fail, "n+" the n-th and
//                                    every later one; "kind:n@text" counts only calls
//                                    whose path contains text
//   TAVFAULT_ERRNO=n                 the error number of a failure instead of EIO
//   TAVFAULT_SHORT=1                 every write writes at most 1000 bytes
//   TAVFAULT_CHOPPY=text             writes on paths containing text alternate between
//                                    EINTR and writing at most 777 bytes; the first such
//                                    fsync is interrupted too
//   TAVFAULT_REPORT=1                at exit, standard error says how often it acted
//   TAVFAULT_KILLAT=n                SIGKILL at the n-th counted call, before it runs;
//   TAVFAULT_KILLMID=p               ... and when that call is a write or a pwrite, p
//                                    percent of it is written first
//   TAVFAULT_COUNT=path              the number of counted calls is written there at
//                                    disarm
//   TAVFAULT_HOLD=fsync:1@text       that call (rules as in TAVFAULT_FAIL) waits before
//   TAVFAULT_HOLDFILE=path           it runs: it creates path and goes on once path is
//                                    removed (after 60 s at most), so that a test can
//                                    act on the directory while the call is slow
// The report also gives how many fsync calls were made on the directory itself.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int g_armed;
static long g_count;
static long g_matched;  // calls that some rule counted
static long g_failed;
static long g_chopped;

static int Armed(void) {
    return g_armed || getenv("TAVFAULT_ARMED") != NULL;
}

static int FaultErrno(void) {
    const char* e = getenv("TAVFAULT_ERRNO");
    return e != NULL ? atoi(e) : EIO;
}

enum { K_OPEN, K_WRITE, K_FSYNC, K_CLOSE, K_RENAME, K_UNLINK, K_FTRUNCATE, K_FCHMOD, K_FCHOWN, K_MKOSTEMP, K_COUNT };
static const char* const kKindNames[K_COUNT] = {"open",   "write",     "fsync",  "close",  "rename",
                                                "unlink", "ftruncate", "fchmod", "fchown", "mkostemp"};

static const char* Dir(void) {
    const char* d = getenv("TAVFAULT_DIR");
    return d != NULL && d[0] != '\0' ? d : NULL;
}

static int InDir(const char* path) {
    const char* d = Dir();
    if (d == NULL || path == NULL) return 0;
    size_t n = strlen(d);
    return strncmp(path, d, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static char g_fdPath[4096];

// Whether fd is a file inside the directory; its path is left in g_fdPath.
static int FdInDir(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, g_fdPath, sizeof g_fdPath - 1);
    if (n <= 0) return 0;
    g_fdPath[n] = '\0';
    return InDir(g_fdPath);
}

static long g_matchedOfRule[32];
static long g_matchedOfHold[32];
static long g_dirSyncs;

// Whether this call is one that the rules in variable pick. Each rule counts the
// calls it matches by itself, in counters.
static int Picked(const char* variable, long* counters, int kind, const char* path, const char* path2) {
    const char* rules = getenv(variable);
    if (rules == NULL) return 0;
    const char* name = kKindNames[kind];
    size_t len = strlen(name);
    int rule = 0;
    int fail = 0;
    for (const char* p = rules; *p != '\0'; rule++) {
        const char* comma = strchr(p, ',');
        size_t ruleLen = comma ? (size_t)(comma - p) : strlen(p);
        if (strncmp(p, name, len) == 0 && p[len] == ':' && rule < 32) {
            char* end;
            long want = strtol(p + len + 1, &end, 10);
            int onwards = *end == '+';
            if (onwards) end++;
            int matches = 1;
            if (*end == '@') {
                char text[256];
                size_t textLen = ruleLen - (size_t)(end + 1 - p);
                if (textLen >= sizeof text) textLen = sizeof text - 1;
                memcpy(text, end + 1, textLen);
                text[textLen] = '\0';
                matches =
                    (path != NULL && strstr(path, text) != NULL) || (path2 != NULL && strstr(path2, text) != NULL);
            }
            if (matches) {
                long nth = ++counters[rule];
                if (counters == g_matchedOfRule) g_matched++;
                if (want == 0 || want == nth || (onwards && nth > want)) fail = 1;
            }
        }
        if (comma == NULL) break;
        p = comma + 1;
    }
    return fail;
}

static int ShouldFail(int kind, const char* path, const char* path2) {
    int fail = Picked("TAVFAULT_FAIL", g_matchedOfRule, kind, path, path2);
    g_failed += fail;
    return fail;
}

// Holds the call while TAVFAULT_HOLDFILE exists, when TAVFAULT_HOLD picks it.
static void HoldIfPicked(int kind, const char* path, const char* path2) {
    const char* file = getenv("TAVFAULT_HOLDFILE");
    if (file == NULL || !Picked("TAVFAULT_HOLD", g_matchedOfHold, kind, path, path2)) return;
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    int (*realClose)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    int fd = realOpen(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) realClose(fd);
    struct stat st;
    for (int i = 0; i < 6000 && stat(file, &st) == 0; i++) usleep(10000);
}

// Counts one call; returns 1 when it is to fail. May not return (kill).
static int Count(int kind, const char* path, const char* path2, int fd, const void* buf, size_t size) {
    if (!Armed()) return 0;
    g_count++;
    const char* killat = getenv("TAVFAULT_KILLAT");
    if (killat != NULL && atol(killat) == g_count) {
        const char* mid = getenv("TAVFAULT_KILLMID");
        if (kind == K_WRITE && mid != NULL && size > 1) {
            ssize_t (*real)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
            size_t part = size * (size_t)atoi(mid) / 100;
            if (part > 0) real(fd, buf, part);
        }
        raise(SIGKILL);
    }
    HoldIfPicked(kind, path, path2);
    return ShouldFail(kind, path, path2);
}

// Whether writes on path are chopped, from TAVFAULT_CHOPPY.
static int Choppy(const char* path) {
    const char* text = getenv("TAVFAULT_CHOPPY");
    return text != NULL && text[0] != '\0' && strstr(path, text) != NULL;
}

__attribute__((destructor)) static void Report(void) {
    if (getenv("TAVFAULT_REPORT") == NULL) return;
    char line[160];
    int n = snprintf(line, sizeof line, "shim: failed %ld of %ld, chopped %ld, directory synced %ld\n", g_failed,
                     g_matched, g_chopped, g_dirSyncs);
    if (n > 0) {
        long ignored = syscall(SYS_write, 2, line, (size_t)n);  // past the wrapper
        (void)ignored;
    }
}

void tavfault_arm(int on) {
    if (on) {
        g_armed = 1;
        g_count = 0;
        memset(g_matchedOfRule, 0, sizeof g_matchedOfRule);
        memset(g_matchedOfHold, 0, sizeof g_matchedOfHold);
        g_dirSyncs = 0;
        return;
    }
    g_armed = 0;
    const char* out = getenv("TAVFAULT_COUNT");
    if (out != NULL) {
        FILE* f = fopen(out, "w");
        if (f != NULL) {
            fprintf(f, "%ld\n", g_count);
            fclose(f);
        }
    }
}

#define REAL(name)                        \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

// Whether a call on fd, a file inside the directory, is to fail; errno is then set.
static int FailsOnFd(int kind, int fd) {
    if (!(Armed() && FdInDir(fd) && Count(kind, g_fdPath, NULL, fd, NULL, 0))) return 0;
    errno = FaultErrno();
    return 1;
}

// Whether a call on a path (or either of two) inside the directory is to fail.
static int FailsOnPath(int kind, const char* path, const char* path2) {
    if (!((InDir(path) || InDir(path2)) && Count(kind, path, path2, -1, NULL, 0))) return 0;
    errno = FaultErrno();
    return 1;
}

// The mode argument of an open call, there only with O_CREAT or O_TMPFILE.
#define MODE_AFTER(flags)                  \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list ap;                        \
        va_start(ap, flags);               \
        mode = va_arg(ap, mode_t);         \
        va_end(ap);                        \
    }

static int OpenCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    // Only opens that can change a file count.
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && FailsOnPath(K_OPEN, path, NULL)) return -1;
    if (dirfd == -1000) {
        int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
        return real(path, flags, mode);
    }
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, name);
    return real(dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return OpenCommon("open", -1000, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return OpenCommon("open64", -1000, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return OpenCommon("openat", dirfd, path, flags, mode);
}

int mkostemp(char* templ, int flags) {
    REAL(mkostemp);
    return FailsOnPath(K_MKOSTEMP, templ, NULL) ? -1 : real_mkostemp(templ, flags);
}

int mkstemp(char* templ) {
    REAL(mkstemp);
    return FailsOnPath(K_MKOSTEMP, templ, NULL) ? -1 : real_mkstemp(templ);
}

ssize_t write(int fd, const void* buf, size_t size) {
    REAL(write);
    if (Armed() && FdInDir(fd)) {
        if (Count(K_WRITE, g_fdPath, NULL, fd, buf, size)) {
            errno = FaultErrno();
            return -1;
        }
        if (getenv("TAVFAULT_SHORT") != NULL && size > 1000) size = 1000;
        if (Choppy(g_fdPath)) {
            static int interrupt = 1;
            interrupt = !interrupt;
            g_chopped++;
            if (!interrupt) {
                errno = EINTR;
                return -1;
            }
            if (size > 777) size = 777;
        }
    }
    return real_write(fd, buf, size);
}

// As write, at an offset; a kill in its middle leaves its first part written there.
ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) {
    REAL(pwrite);
    if (Armed() && FdInDir(fd)) {
        const char* killat = getenv("TAVFAULT_KILLAT");
        const char* mid = getenv("TAVFAULT_KILLMID");
        if (killat != NULL && mid != NULL && atol(killat) == g_count + 1 && size > 1) {
            size_t part = size * (size_t)atoi(mid) / 100;
            if (part > 0) real_pwrite(fd, buf, part, offset);
        }
        if (Count(K_WRITE, g_fdPath, NULL, -1, NULL, 0)) {
            errno = FaultErrno();
            return -1;
        }
    }
    return real_pwrite(fd, buf, size, offset);
}

int fsync(int fd) {
    REAL(fsync);
    if (FailsOnFd(K_FSYNC, fd)) return -1;
    if (Armed() && FdInDir(fd) && strcmp(g_fdPath, Dir()) == 0) g_dirSyncs++;
    static int interrupted;
    if (Armed() && !interrupted && FdInDir(fd) && Choppy(g_fdPath)) {
        interrupted = 1;
        g_chopped++;
        errno = EINTR;
        return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    return FailsOnFd(K_FSYNC, fd) ? -1 : real_fdatasync(fd);
}

int close(int fd) {
    REAL(close);
    if (FailsOnFd(K_CLOSE, fd)) {
        // The descriptor is released all the same, as the kernel does on EIO.
        real_close(fd);
        errno = FaultErrno();
        return -1;
    }
    return real_close(fd);
}

int rename(const char* from, const char* to) {
    REAL(rename);
    return FailsOnPath(K_RENAME, from, to) ? -1 : real_rename(from, to);
}

int unlink(const char* path) {
    REAL(unlink);
    return FailsOnPath(K_UNLINK, path, NULL) ? -1 : real_unlink(path);
}

int ftruncate(int fd, off_t length) {
    REAL(ftruncate);
    return FailsOnFd(K_FTRUNCATE, fd) ? -1 : real_ftruncate(fd, length);
}

int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    return FailsOnFd(K_FCHMOD, fd) ? -1 : real_fchmod(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
    REAL(fchown);
    return FailsOnFd(K_FCHOWN, fd) ? -1 : real_fchown(fd, uid, gid);
}
