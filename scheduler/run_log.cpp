// run_log.cpp: TAVORINE.LOG, what happened to each start.
#include "scheduler/run_log.h"

#include <cerrno>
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
    case RUNLOG_STARTED:
        return std::string(entry.fLate ? "started late" : "started") + (detail.empty() ? "" : " " + detail);
    case RUNLOG_NOTSTARTED:
        return std::string(entry.fLate ? "not started (late)" : "not started") + (detail.empty() ? "" : ": " + detail);
    case RUNLOG_FALLBACK: return "terminal failed" + (detail.empty() ? "" : ": " + detail);
    case RUNLOG_ENDED: return "exit status " + std::to_string(entry.lStatus);
    case RUNLOG_STALLED: return "terminal did not start the command" + (detail.empty() ? "" : ": " + detail);
    default: return detail;
    }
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

static int OpenLog(PCSZ pszLogPath) {
    return open(pszLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
};

static OPENLOG openLog;

static void CloseOpenLog() {
    if (openLog.fd >= 0) close(openLog.fd);
    openLog.fd = -1;
    openLog.path.clear();
}

// The descriptor for pszLogPath and in *pst what the path names; -1 when it
// cannot be opened or is not a plain file (a link planted there is not followed).
static int LogFor(PCSZ pszLogPath, struct stat* pst) {
    bool fNamed = lstat(pszLogPath, pst) == 0;
    if (fNamed && openLog.fd >= 0 && openLog.path == pszLogPath && pst->st_dev == openLog.dev &&
        pst->st_ino == openLog.ino)
        return openLog.fd;
    CloseOpenLog();
    if (fNamed && !S_ISREG(pst->st_mode)) return -1;
    int fd = OpenLog(pszLogPath);
    if (fd < 0) return -1;
    if (fstat(fd, pst) != 0 || !S_ISREG(pst->st_mode)) {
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
        if (rename(pszLogPath, older.c_str()) != 0) return FALSE;
        fd = LogFor(pszLogPath, &st);
        if (fd < 0) return FALSE;
    }
    // A line cut short before (a full disk, a crash) is ended first, so that this
    // one is not glued to it.
    if (st.st_size > 0 && LastByteOf(fd, st.st_size) != '\n') text.insert(0, 1, '\n');
    // One write, so that lines of two writers never interleave.
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == (ssize_t)text.size()) return TRUE;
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

// The file's last cbMax bytes at most; false when it cannot be read.
static bool ReadTail(const std::string& path, std::string* text, off_t cbMax) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

std::vector<std::string> ReadRunLogTail(PCSZ pszLogPath, ULONG cLines) {
    std::vector<std::string> lines;
    if (pszLogPath == nullptr) return lines;
    std::string text;
    std::string older;
    // A log grown beyond its limit by another writer is read only in its last part.
    const off_t cbMax = 4 * CB_RUNLOG_ROTATE;
    if (ReadTail(std::string(pszLogPath) + ".1", &older, cbMax) && !older.empty() && older.back() != '\n')
        older += '\n';
    ReadTail(pszLogPath, &text, cbMax);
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

int PrintRunLog(PCSZ pszLogPath, FILE* out, FILE* err, ULONG cLines) {
    struct stat st;
    std::string older = std::string(pszLogPath ? pszLogPath : "") + ".1";
    if (pszLogPath == nullptr) return 1;
    if (stat(pszLogPath, &st) != 0 && stat(older.c_str(), &st) != 0) {
        fprintf(err, "tavorine: no program has been started yet (%s does not exist)\n", pszLogPath);
        return 0;
    }
    // Our own lines hold no control bytes; one planted in the file must not reach
    // the terminal that shows them.
    for (const std::string& line : ReadRunLogTail(pszLogPath, cLines))
        fprintf(out, "%s\n", PmInertText(line, false, true).c_str());
    return 0;
}
