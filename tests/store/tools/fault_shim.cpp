// fault_shim.cpp: an LD_PRELOAD library that makes file operations on the store's
// files fail for real, as a full or failing disk would.
//
//   TAVORINE_SHIM_MATCH   substring of the path that is affected (default "TAVORINE")
//   TAVORINE_SHIM_FAIL    write | fsync | rename | mkostemp | ftruncate
//   TAVORINE_SHIM_NTH     the first affected call that fails (1-based, default 1); later ones fail too
//   TAVORINE_SHIM_ERRNO   the error number of a failure (default EIO)
//   TAVORINE_SHIM_CHOPPY  1: affected writes alternate between EINTR and writing at most 777 bytes,
//                         affected fsyncs start with one EINTR
// At exit it reports on standard error how often it acted, so a test can tell that it did.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* g_match = "TAVORINE";
const char* g_fail = "";
long g_nth = 1;
int g_errno = EIO;
bool g_choppy = false;
long g_calls = 0;     // affected calls of the failing operation
long g_failed = 0;
long g_chopped = 0;

__attribute__((constructor)) void ReadSettings() {
    if (const char* v = getenv("TAVORINE_SHIM_MATCH")) g_match = v;
    if (const char* v = getenv("TAVORINE_SHIM_FAIL")) g_fail = v;
    if (const char* v = getenv("TAVORINE_SHIM_NTH")) g_nth = atol(v);
    if (const char* v = getenv("TAVORINE_SHIM_ERRNO")) g_errno = atoi(v);
    if (const char* v = getenv("TAVORINE_SHIM_CHOPPY")) g_choppy = strcmp(v, "1") == 0;
}

__attribute__((destructor)) void Report() {
    char line[160];
    int n = snprintf(line, sizeof(line), "shim: %s failed %ld of %ld, chopped %ld\n", g_fail[0] ? g_fail : "-",
                     g_failed, g_calls, g_chopped);
    if (n > 0) {
        ssize_t ignored = syscall(SYS_write, 2, line, (size_t)n);
        (void)ignored;
    }
}

bool PathMatches(const char* path) { return path != nullptr && strstr(path, g_match) != nullptr; }

bool FdMatches(int fd) {
    char link[64], target[4200];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return PathMatches(target);
}

// True when this affected call of operation op is to fail.
bool ShouldFail(const char* op) {
    if (strcmp(g_fail, op) != 0) return false;
    g_calls++;
    if (g_calls < g_nth) return false;
    g_failed++;
    errno = g_errno;
    return true;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2 && (g_fail[0] || g_choppy) && FdMatches(fd)) {
        if (ShouldFail("write")) return -1;
        if (g_choppy) {
            static bool interrupt = true;
            interrupt = !interrupt;
            g_chopped++;
            if (!interrupt) {
                errno = EINTR;
                return -1;
            }
            if (count > 777) count = 777;
        }
    }
    return real(fd, buf, count);
}

int fsync(int fd) {
    static auto real = Next<int (*)(int)>("fsync");
    if ((g_fail[0] || g_choppy) && FdMatches(fd)) {
        if (ShouldFail("fsync")) return -1;
        static bool interrupted = false;
        if (g_choppy && !interrupted) {
            interrupted = true;
            g_chopped++;
            errno = EINTR;
            return -1;
        }
    }
    return real(fd);
}

int ftruncate(int fd, off_t length) {
    static auto real = Next<int (*)(int, off_t)>("ftruncate");
    if (g_fail[0] && FdMatches(fd) && ShouldFail("ftruncate")) return -1;
    return real(fd, length);
}

int rename(const char* from, const char* to) {
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    if (g_fail[0] && (PathMatches(from) || PathMatches(to)) && ShouldFail("rename")) return -1;
    return real(from, to);
}

int mkostemp(char* tmpl, int flags) {
    static auto real = Next<int (*)(char*, int)>("mkostemp");
    if (g_fail[0] && PathMatches(tmpl) && ShouldFail("mkostemp")) return -1;
    return real(tmpl, flags);
}

}  // extern "C"
