// run_log.cpp: TAVORINE.LOG, what happened to each start.
#include "scheduler/run_log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string EscapeRunLogText(PCSZ psz) {
    return psz == nullptr ? std::string() : PmInertText(psz, true);
}

static std::string Outcome(const RUNLOGENTRY& entry) {
    std::string detail = EscapeRunLogText(entry.pszDetail);
    switch (entry.ulWhat) {
    case RUNLOG_STARTED: {
        const char* started = entry.fByHand ? "started by hand" : entry.fLate ? "started late" : "started";
        return std::string(started) + (detail.empty() ? "" : " " + detail);
    }
    case RUNLOG_NOTSTARTED: {
        const char* notStarted = entry.fByHand ? "not started (by hand)"
                                 : entry.fLate ? "not started (late)"
                                               : "not started";
        return std::string(notStarted) + (detail.empty() ? "" : ": " + detail);
    }
    case RUNLOG_FALLBACK: return "terminal failed" + (detail.empty() ? "" : ": " + detail);
    case RUNLOG_ENDED: return ExitStatusInWords(entry.lStatus);
    case RUNLOG_STALLED: return "terminal did not start the command" + (detail.empty() ? "" : ": " + detail);
    default: return detail;
    }
}

// The signals a command is killed by, by their names in the standard list.
static PCSZ SignalName(int sig) {
    static const struct {
        int sig;
        PCSZ name;
    } kSignals[] = {
        {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},   {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},   {SIGCHLD, "SIGCHLD"},
        {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},   {SIGTTIN, "SIGTTIN"},
        {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
    };
    for (const auto& s : kSignals)
        if (s.sig == sig) return s.name;
    return nullptr;
}

std::string ExitStatusInWords(LONG lStatus) {
    std::string number = std::to_string(lStatus);
    if (lStatus == 127) return "command not found (127)";
    if (lStatus == 126) return "not executable (126)";
    if (lStatus > 128)
        if (PCSZ name = SignalName(int(lStatus - 128))) return std::string("killed by ") + name + " (" + number + ")";
    return "exit status " + number;
}

std::string FormatRunLogLine(const RUNLOGENTRY& entry) {
    char when[32] = "0000-00-00 00:00:00";
    struct tm local = {};
    if (localtime_r(&entry.when, &local) != nullptr) strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(when) + "\t" + EscapeRunLogText(entry.pszName) + "\t" + Outcome(entry) + "\t" +
           EscapeRunLogText(entry.pszCommand);
}

BOOL BuildRunLogPath(PCSZ pszConfigPath, CHAR* pszLogPath, ULONG cbLogPath) {
    static const char kName[] = "TAVORINE.LOG";
    if (pszConfigPath == nullptr || pszLogPath == nullptr) return FALSE;
    const char* slash = strrchr(pszConfigPath, '/');
    if (slash == nullptr) return FALSE;
    size_t dirLen = (size_t)(slash - pszConfigPath) + 1;
    if (dirLen + sizeof(kName) > cbLogPath) return FALSE;
    memcpy(pszLogPath, pszConfigPath, dirLen);
    memcpy(pszLogPath + dirLen, kName, sizeof(kName));
    return TRUE;
}

// What went wrong with the log, told once on standard error and as a notification:
// the same trouble again says nothing until the log could be opened (or rotated) since.
static std::string toldOpen;
static std::string toldRotate;

static void TellTrouble(std::string* told, const std::string& text) {
    if (text == *told) return;
    *told = text;
    fprintf(stderr, "tavorine: %s\n", text.c_str());
    PmNotify("Tavorine run log", text.c_str());
}

// The directory part of a path, "." without one.
static std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The log's file by the rule for every file beside the program, and only in a
// directory where nobody else can put or replace files; *pszWhy says why not.
static int OpenLog(PCSZ pszLogPath, std::string* pszWhy) {
    struct stat dir;
    std::string dirPath = DirectoryOf(pszLogPath);
    if (stat(dirPath.c_str(), &dir) == 0) {
        if (PCSZ fault = PmDirFault(&dir, geteuid())) {
            *pszWhy = std::string(pszLogPath) + ": " + fault + "; nothing is logged there until that is fixed";
            return -1;
        }
    }
    PCSZ why = nullptr;
    int fd = PmOpenOwnFile(pszLogPath, O_WRONLY | O_APPEND | O_CREAT, 0600, &why);
    if (fd < 0) *pszWhy = std::string(pszLogPath) + ": " + (why ? why : "cannot be opened") + "; it is left as it is";
    return fd;
}

// The log stays open between lines, so that a line costs a look at the path and
// one write. Whatever the path names now is what gets the line: the descriptor is
// opened again when the path changed, or the file it names is another (rotated,
// deleted, replaced by someone else) than the one held.
struct OPENLOG {
    int fd = -1;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t endOfOurs = -1;  // the size our last whole line left the file at
};

static OPENLOG openLog;

static void CloseOpenLog() {
    if (openLog.fd >= 0) close(openLog.fd);
    openLog.fd = -1;
    openLog.path.clear();
    openLog.endOfOurs = -1;
}

// The descriptor for pszLogPath and in *pst what the path names; -1 when it
// cannot be opened or is not a plain file (a link planted there is not followed).
static int LogFor(PCSZ pszLogPath, struct stat* pst) {
    bool fNamed = lstat(pszLogPath, pst) == 0;
    if (fNamed && openLog.fd >= 0 && openLog.path == pszLogPath && pst->st_dev == openLog.dev &&
        pst->st_ino == openLog.ino)
        return openLog.fd;
    CloseOpenLog();
    std::string why;
    int fd = OpenLog(pszLogPath, &why);
    if (fd < 0) {
        TellTrouble(&toldOpen, why);
        return -1;
    }
    toldOpen.clear();
    if (fstat(fd, pst) != 0) {
        close(fd);
        return -1;
    }
    openLog.fd = fd;
    openLog.path = pszLogPath;
    openLog.dev = pst->st_dev;
    openLog.ino = pst->st_ino;
    return fd;
}

// The file's last byte, read through a descriptor of its own on the same file
// (the log's is open for writing only); a newline when it cannot be read.
static char LastByteOf(int fd, off_t size) {
    char last = '\n';
    int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return last;
    if (pread(reader, &last, 1, size - 1) != 1) last = '\n';
    close(reader);
    return last;
}

BOOL AppendRunLogLine(PCSZ pszLogPath, const std::string& line, ULONG cbRotate) {
    if (pszLogPath == nullptr || *pszLogPath == '\0') return FALSE;
    std::string text = line + "\n";
    struct stat st;
    int fd = LogFor(pszLogPath, &st);
    if (fd < 0) return FALSE;
    // The size is the file's as the path shows it now, other writers' lines included.
    if (st.st_size > 0 && (unsigned long long)st.st_size + text.size() > cbRotate) {
        std::string older = std::string(pszLogPath) + ".1";
        CloseOpenLog();
        // The older part is replaced only when it is a regular file of the user's, or none.
        struct stat olderStat;
        bool olderOk = lstat(older.c_str(), &olderStat) != 0 || PmOwnFileFault(&olderStat, geteuid(), FALSE) == nullptr;
        if (!olderOk || rename(pszLogPath, older.c_str()) != 0) {
            // Lines go on into the current file, past its size, rather than nowhere.
            PCSZ fault = olderOk ? strerror(errno) : PmOwnFileFault(&olderStat, geteuid(), FALSE);
            TellTrouble(&toldRotate,
                        older + ": " + fault + "; the log cannot be rotated and grows on in " + pszLogPath);
        } else {
            toldRotate.clear();
        }
        fd = LogFor(pszLogPath, &st);
        if (fd < 0) return FALSE;
    }
    // A line cut short before (a full disk, a crash) is ended first, so that this
    // one is not glued to it. A file still the size our last line left it at
    // ends with that line's newline.
    if (st.st_size > 0 && st.st_size != openLog.endOfOurs && LastByteOf(fd, st.st_size) != '\n')
        text.insert(0, 1, '\n');
    openLog.endOfOurs = -1;
    // One write, so that lines of two writers never interleave.
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == (ssize_t)text.size()) {
        // Another writer's line in between leaves the file at another size.
        openLog.endOfOurs = st.st_size + (off_t)text.size();
        return TRUE;
    }
    // Part of the line went in (the disk is full): it is taken back, unless another
    // writer's line came after it, so that the file holds whole lines only.
    if (written > 0) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        struct stat now;
        if (end >= written && fstat(fd, &now) == 0 && now.st_size == end && ftruncate(fd, end - written) != 0) {
        }
    }
    return FALSE;
}

// The file's last cbMax bytes at most; false when it cannot be read, with why in
// *pszWhy when it exists (nothing when there is none).
static bool ReadTail(const std::string& path, std::string* text, off_t cbMax, std::string* pszWhy) {
    PCSZ why = nullptr;
    int fd = PmOpenOwnFile(path.c_str(), O_RDONLY, 0, &why);
    if (fd < 0) {
        if (errno != ENOENT && pszWhy->empty()) *pszWhy = path + ": " + (why ? why : "cannot be read");
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    off_t from = st.st_size > cbMax ? st.st_size - cbMax : 0;
    char buffer[65536];
    ssize_t got;
    while ((got = pread(fd, buffer, sizeof(buffer), from)) > 0) {
        text->append(buffer, (size_t)got);
        from += got;
    }
    close(fd);
    return true;
}

std::vector<std::string> ReadRunLogTail(PCSZ pszLogPath, ULONG cLines, std::string* pszWhy) {
    std::vector<std::string> lines;
    std::string ignored;
    if (pszWhy == nullptr) pszWhy = &ignored;
    pszWhy->clear();
    if (pszLogPath == nullptr) return lines;
    std::string text;
    std::string older;
    // A log grown beyond its limit by another writer is read only in its last part.
    const off_t cbMax = 4 * CB_RUNLOG_ROTATE;
    if (ReadTail(std::string(pszLogPath) + ".1", &older, cbMax, pszWhy) && !older.empty() && older.back() != '\n')
        older += '\n';
    ReadTail(pszLogPath, &text, cbMax, pszWhy);
    text = older + text;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > cLines) lines.erase(lines.begin(), lines.end() - cLines);
    return lines;
}

std::string FormatRunLogForDisplay(const std::string& line) {
    std::string shown;
    for (char c : line) shown += c == '\t' ? std::string("  ") : std::string(1, c);
    return shown;
}

// The columns a text takes in a monospaced font, taken as one a character.
static size_t Columns(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

std::string RunLogWindowText(const std::vector<std::string>& lines, const std::string& why) {
    if (!why.empty())
        return "The run log is not shown:\n\n" + PmInertText(why, false) + ".\n\nTavorine leaves it as it is.";
    if (lines.empty()) return "No program has been started yet.";
    std::vector<std::vector<std::string>> rows;
    std::vector<size_t> widths;
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(PmInertText(line.substr(start, tab == std::string::npos ? tab : tab - start), false));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // The last field, the command, is never padded and sets no width.
        for (size_t i = 0; i + 1 < fields.size(); i++) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], Columns(fields[i]));
        }
        rows.push_back(std::move(fields));
    }
    std::string text;
    for (const std::vector<std::string>& fields : rows) {
        if (!text.empty()) text += '\n';
        for (size_t i = 0; i < fields.size(); i++) {
            text += fields[i];
            if (i + 1 < fields.size()) text += std::string(widths[i] - Columns(fields[i]) + 2, ' ');
        }
    }
    return text;
}

int PrintRunLog(PCSZ pszLogPath, FILE* out, FILE* err, ULONG cLines) {
    struct stat st;
    std::string older = std::string(pszLogPath ? pszLogPath : "") + ".1";
    if (pszLogPath == nullptr) return 1;
    if (lstat(pszLogPath, &st) != 0 && lstat(older.c_str(), &st) != 0) {
        fprintf(err, "tavorine: no program has been started yet (%s does not exist)\n", pszLogPath);
        return 0;
    }
    std::string why;
    std::vector<std::string> lines = ReadRunLogTail(pszLogPath, cLines, &why);
    if (!why.empty()) {
        fprintf(err, "tavorine: %s; it is not shown\n", why.c_str());
        return 1;
    }
    // Our own lines hold no control bytes; one planted in the file must not reach
    // the terminal that shows them.
    for (const std::string& line : lines) fprintf(out, "%s\n", PmInertText(line, false, true).c_str());
    return 0;
}
