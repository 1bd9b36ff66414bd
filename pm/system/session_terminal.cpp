// session_terminal.cpp: the choice of a session's terminal and the argv that runs
// its command there (PmFindTerminals, PmBuildSessionArgv): the kinds of terminal
// tried in turn, how each takes a title and a command, and where each was found
// last.
#include "pm/system/session.h"
#include "pm/system/session_internal.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static std::string FindOnPath(const char* name, PCSZ pszPath) {
    if (pszPath == nullptr) return std::string();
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
        if (end == nullptr) return std::string();
        p = end + 1;
    }
}

// Terminals in the order they are tried, with the option that takes the command
// and its arguments as the rest of the command line (x-terminal-emulator's -e does,
// by Debian's rule; xfce4-terminal's own -e would take one string to split), and
// how the window's title is given. A title is the event's name and may begin with
// "-": xterm's and urxvt's -T take the next argument whatever it is, but
// xfce4-terminal reads "--title -x" as two options, so it gets "--title=T".
struct TERMINALKIND {
    const char* name;
    const char* execOption;
    const char* titleOption;
    bool fTitleJoined;  // "--title=T" in one argument
};
static const TERMINALKIND terminalKinds[] = {
    {"x-terminal-emulator", "-e", "-T", false},
    {"xfce4-terminal", "-x", "--title=", true},
    {"urxvt", "-e", "-T", false},
    {"xterm", "-e", "-T", false},
};
static const TERMINALKIND& xfceKind = terminalKinds[1];

std::vector<std::string> PmFindTerminals(PCSZ pszDisplay, PCSZ pszWaylandDisplay, PCSZ pszPath) {
    std::vector<std::string> found;
    bool fDisplay = (pszDisplay && *pszDisplay) || (pszWaylandDisplay && *pszWaylandDisplay);
    if (!fDisplay) return found;
    for (const TERMINALKIND& kind : terminalKinds) {
        std::string path = FindOnPath(kind.name, pszPath);
        if (!path.empty()) found.push_back(path);
    }
    return found;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program to spawn for a terminal found on the path, and its kind. What
// x-terminal-emulator names is looked at: Debian's xfce4-terminal.wrapper hands
// -T's argument on as "--title ARG", which xfce4-terminal reads as an option when
// it begins with "-", and it drops "--title=": the xfce4-terminal beside it is run
// instead. Any other x-terminal-emulator gets -T and -e, as Debian's rule says.
struct TERMINALFORM {
    std::string program;
    const TERMINALKIND* kind;
};

static TERMINALFORM FormOf(const std::string& terminal) {
    std::string name = BaseName(terminal);
    for (const TERMINALKIND& kind : terminalKinds)
        if (name == kind.name && &kind != &terminalKinds[0]) return {terminal, &kind};
    if (name == terminalKinds[0].name) {
        char real[PATH_MAX];
        if (realpath(terminal.c_str(), real) != nullptr) {
            std::string target = real;
            std::string targetName = BaseName(target);
            if (targetName == xfceKind.name) return {terminal, &xfceKind};
            if (targetName == "xfce4-terminal.wrapper") {
                std::string sibling = target.substr(0, target.size() - targetName.size()) + xfceKind.name;
                if (access(sibling.c_str(), X_OK) == 0) return {sibling, &xfceKind};
            }
        }
    }
    return {terminal, &terminalKinds[0]};
}

std::vector<std::string> PmBuildSessionArgv(const std::string& terminal, PCSZ pszTitle, PCSZ pszCommand,
                                            const std::string& statusDir, ULONG idSession) {
    std::string command = pszCommand ? pszCommand : "";
    if (terminal.empty()) return {"/bin/sh", "-c", command};
    TERMINALFORM form = FormOf(terminal);
    std::string title = pszTitle ? pszTitle : "";
    std::vector<std::string> argv = {form.program};
    if (form.kind->fTitleJoined) {
        argv.push_back(form.kind->titleOption + title);
    } else {
        argv.push_back(form.kind->titleOption);
        argv.push_back(title);
    }
    argv.push_back(form.kind->execOption);
    argv.push_back("/bin/sh");
    argv.push_back("-c");
    if (statusDir.empty()) {
        argv.push_back(command);
        return argv;
    }
    for (const std::string& arg : {std::string(kWrapperScript), std::string("tavorine-run"), command, statusDir,
                                   std::to_string(idSession), BaseName(terminal)})
        argv.push_back(arg);
    return argv;
}

// Where each kind of terminal was found on searchPath (empty: nowhere), so that a
// burst of starts does not search the path for each. Looked up again when the path
// changes, when a terminal failed, and after kTerminalCacheSeconds, so that one
// installed meanwhile is taken up. Under sessionsMutex.
static constexpr size_t kTerminalKinds = sizeof(terminalKinds) / sizeof(terminalKinds[0]);
static constexpr int kTerminalCacheSeconds = 60;

struct TERMINALCACHE {
    std::string searchPath;
    bool looked[kTerminalKinds] = {};
    std::string found[kTerminalKinds];
    std::chrono::steady_clock::time_point since;
};

static TERMINALCACHE terminalCache;

void ForgetTerminals() {
    for (size_t i = 0; i < kTerminalKinds; i++) {
        terminalCache.looked[i] = false;
        terminalCache.found[i].clear();
    }
}

// The path of terminalKinds[kind] on searchPath, empty when it is not there;
// *pfCached tells whether it came from the cache.
static const std::string& FindTerminal(size_t kind, const std::string& searchPath, bool* pfCached) {
    auto now = std::chrono::steady_clock::now();
    bool fStale = now - terminalCache.since >= std::chrono::seconds(kTerminalCacheSeconds);
    if (terminalCache.searchPath != searchPath || fStale) {
        ForgetTerminals();
        terminalCache.searchPath = searchPath;
        terminalCache.since = now;
    }
    *pfCached = terminalCache.looked[kind];
    if (!terminalCache.looked[kind]) {
        terminalCache.found[kind] = FindOnPath(terminalKinds[kind].name, searchPath.c_str());
        terminalCache.looked[kind] = true;
    }
    return terminalCache.found[kind];
}

// Makes the next terminal found on the run's path the current one; false (the
// current one kept) when there is none.
bool TakeNextTerminal(SESSIONRUN& run) {
    while (run.nextKind < kTerminalKinds) {
        bool fCached = false;
        const std::string& path = FindTerminal(run.nextKind++, run.searchPath, &fCached);
        if (!path.empty()) {
            run.terminal = path;
            run.fCachedTerminal = fCached;
            return true;
        }
    }
    return false;
}
