// startup.cpp: the process's entry and exit, and where the configuration file lives.
#include "app/startup.h"

#include "scheduler/launch.h"
#include "store/event_table.h"
#include "ui/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

static BOOL CopyPath(const std::string& path, CHAR* pszPath, ULONG cbPath) {
    if (path.empty() || path[0] != '/' || path.size() + 1 > cbPath) return FALSE;
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL QueryProgramPath(PCSZ argv0, CHAR* pszPath, ULONG cbPath) {
    if (pszPath == nullptr || cbPath == 0) return FALSE;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return CopyPath(exe.string(), pszPath, cbPath);
    if (argv0 == nullptr || argv0[0] == '\0') return FALSE;
    std::filesystem::path real = std::filesystem::canonical(argv0, ec);
    if (ec) return FALSE;
    return CopyPath(real.string(), pszPath, cbPath);
}

BOOL BuildConfigPath(PCSZ programPath) {
    static const char kName[] = "TAVORINE.CFG";
    if (programPath == nullptr) return FALSE;
    // Without a directory the file would follow the working directory, which plays no part.
    const char* slash = std::strrchr(programPath, '/');
    if (slash == nullptr) return FALSE;
    size_t dirLen = (size_t)(slash - programPath) + 1;
    if (dirLen + sizeof(kName) > sizeof(configPath)) return FALSE;
    std::memcpy(configPath, programPath, dirLen);
    std::memcpy(configPath + dirLen, kName, sizeof(kName));
    return TRUE;
}

int RunTavorine(int argc, char** argv) {
    CHAR programPath[CCHMAXPATH];
    if (!QueryProgramPath(argc > 0 ? argv[0] : nullptr, programPath, sizeof(programPath))) {
        std::fprintf(stderr, "tavorine: the program's own path cannot be found or is longer than %d characters\n", CCHMAXPATH - 1);
        return 1;
    }
    if (!BuildConfigPath(programPath)) {
        std::fprintf(stderr,
                     "tavorine: the program's directory is too long for the path of its TAVORINE.CFG "
                     "(at most %d characters): %s\n",
                     CCHMAXPATH - (int)sizeof("TAVORINE.CFG"), programPath);
        return 1;
    }

    HAB hab = WinInitialize(0);
    if (hab == 0) {
        std::fprintf(stderr, "tavorine: no display to show the window on\n");
        return 1;
    }
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (hmq == 0) {
        WinTerminate(hab);
        return 1;
    }
    // The framework may keep a pointer in the block's first word, so it is a pointer wide.
    PVOID block = std::calloc(1, sizeof(void*));
    if (block == nullptr) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }
    event_info.eventCount = 0;
    HWND hwnd = LoadMainWindow(HWND_DESKTOP, block);
    if (hwnd == 0) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

    // Events of the last tick that are marked as run but not started yet.
    LaunchAllWaiting();
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
