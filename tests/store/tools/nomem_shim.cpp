// nomem_shim.cpp: an LD_PRELOAD library under which every allocation of exactly one
// table image (111024 bytes) fails, as when memory has run out.
#include <cstddef>
#include <cstdio>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
long g_refused = 0;

__attribute__((destructor)) void Report() {
    char line[64];
    int n = snprintf(line, sizeof(line), "nomem: refused %ld\n", g_refused);
    if (n > 0) {
        ssize_t ignored = syscall(SYS_write, 2, line, (size_t)n);
        (void)ignored;
    }
}
}  // namespace

extern "C" void* malloc(size_t size) {
    static void* (*real)(size_t) = nullptr;
    static bool resolving = false;
    if (real == nullptr) {
        // dlsym may allocate; those few early requests are refused rather than recursing.
        if (resolving) return nullptr;
        resolving = true;
        real = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_NEXT, "malloc"));
        resolving = false;
        if (real == nullptr) return nullptr;
    }
    if (size == 111024) {
        g_refused++;
        return nullptr;
    }
    return real(size);
}
