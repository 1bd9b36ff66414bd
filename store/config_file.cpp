// config_file.cpp: the table's image on disk, read once and rewritten after each change.
#include "store/event_table.h"

#include "res/ids.h"
#include "store/file_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

static const char kMissingText[] =
    ".CFG file containing events is missing or not valid. If you have no events configured, this is "
    "normal, otherwise shutdown and make sure the .CFG file is in same directory as .EXE file.";
static const char kMissingCaption[] = "MISSING .CFG FILE";
static const char kReadText[] =
    "An error was encountered while reading the .CFG file. Unpredictable results may occur! You should "
    "carefully examine ALL events!";
static const char kFileErrorCaption[] = ".CFG FILE ERROR";
static const char kCopyText[] =
    "An error occurred while trying to back up the .CFG file, so your change was not made: the file and its "
    "events are as they were, and Tavorine goes on starting them.";
static const char kCopyCaption[] = "ERROR COPYING .CFG FILE";
static const char kOpenText[] = "An error occurred while trying to update the .CFG file!";
static const char kOpenCaption[] = "ERROR OPENING .CFG FILE";
static const char kWriteText[] =
    "An error was encountered while writing the .CFG file. Changes may have been lost! You should "
    "carefully examine ALL events!";

static const char kUnreadableCaption[] = "CANNOT READ .CFG FILE";
static const char kChangedCaption[] = ".CFG FILE CHANGED";
static const char kReadAgainCaption[] = ".CFG FILE READ AGAIN";
static const char kRemovedCaption[] = ".CFG FILE REMOVED";
static const char kUntrustedCaption[] = "EVENTS NOT STARTED";

ULONG ulTableGeneration = 0;
ULONG ulConfigReads = 0;

// What the file was when it was last read or written (stat, following a link).
static FILESTAMP lastStamp = {ENOENT, 0, 0, 0, {0, 0}, {0, 0}};
// No change can be told before the file was first loaded, nor for another path.
static bool fStampKnown = false;
static char szStampPath[CCHMAXPATH];

static bool StampKnown() {
    return fStampKnown && std::strcmp(szStampPath, configPath) == 0;
}
// The bytes last read or written, to tell a change of content from one of the
// file's mode or owner only (such as the fix a box asked for).
static bool fContentKnown = false;
static unsigned long long lastHash = 0;
static size_t lastLength = 0;
// A whole image's hash is that of its pages' hashes, which say what a save after
// a start has to write: the pages whose bytes changed.
static const size_t kPage = 4096;
static const size_t kImagePages = (sizeof(EventTable) + kPage - 1) / kPage;
static unsigned long long lastPageHash[kImagePages];

static size_t PageLength(size_t page) {
    return std::min(kPage, sizeof(EventTable) - page * kPage);
}

static unsigned long long ContentHash(const void* image, size_t length, unsigned long long pages[kImagePages]) {
    if (length != sizeof(EventTable)) return ImageHash(image, length);
    for (size_t i = 0; i < kImagePages; i++) pages[i] = ImageHash((const BYTE*)image + i * kPage, PageLength(i));
    return ImageHash(pages, kImagePages * sizeof(pages[0]));
}

static void NoteContent(const void* image, size_t length) {
    fContentKnown = true;
    lastHash = ContentHash(image, length, lastPageHash);
    lastLength = length;
}

// Set when the file exists but could not be read: nothing may then be written to it
// or to its backup, since that would replace events nobody has seen.
static bool fUnread = false;
static char szUnreadReason[256];
// The user was told that the file is not safe; told again only after it was fixed.
static bool fToldUntrusted = false;

// One look at the file, shared by the change test and the trust test of a tick.
struct CONFIGPROBE {
    int lerr;  // errno of lstat, 0 when it worked
    struct stat lst;
    int err;  // errno of the stat that follows a link
    struct stat st;
};
static CONFIGPROBE probe;
static bool fProbeFresh = false;

// Opens path again when interrupted; never as our terminal, and without waiting
// on a FIFO put in the file's place, which the checks after it then refuse.
static int OpenFile(const char* path, int flags) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

static void StoreBox(HWND owner, const char* text, const char* caption) {
    WinMessageBox(HWND_DESKTOP, owner, text, caption, ID_MSGBOX, MSGBOX_ERROR);
}

static void ProbeConfig(CONFIGPROBE* p) {
    p->lerr = lstat(configPath, &p->lst) == 0 ? 0 : errno;
    if (p->lerr == 0 && S_ISLNK(p->lst.st_mode)) {
        p->err = stat(configPath, &p->st) == 0 ? 0 : errno;
    } else {
        p->err = p->lerr;
        p->st = p->lst;
    }
}

static FILESTAMP StampOf(const CONFIGPROBE& p) {
    return p.err == 0 ? StampFromStat(p.st) : StampFromError(p.err);
}

static FILESTAMP StampOfPath(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return StampFromError(errno);
    return StampFromStat(st);
}

// The directory part of path, without its final slash ("/" for the root).
static void DirectoryOf(const char* path, char* dir, size_t cbDir) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        snprintf(dir, cbDir, ".");
        return;
    }
    size_t len = slash == path ? 1 : (size_t)(slash - path);
    if (len >= cbDir) len = cbDir - 1;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
}

// Why nothing may be written beside the file now, or nullptr: the directory is one
// in which the file's events do not start, since others could put files there.
static const char* DirectoryRefusal() {
    char dir[CCHMAXPATH];
    DirectoryOf(configPath, dir, sizeof(dir));
    struct stat dirStat;
    // A directory that cannot be examined fails the write itself, which says so.
    if (stat(dir, &dirStat) != 0) return nullptr;
    struct stat fileStat;
    const struct stat* file = stat(configPath, &fileStat) == 0 ? &fileStat : nullptr;
    switch (CheckTrust(file, dirStat, geteuid())) {
    case TRUST_DIR_OWNER: return "Its directory belongs to another user";
    case TRUST_DIR_WRITABLE: return "Its group or other users may write its directory";
    default: return nullptr;
    }
}

static bool TerminateField(CHAR* field, size_t width) {
    if (std::memchr(field, '\0', width) != nullptr) return false;
    field[width - 1] = '\0';
    return true;
}

// Makes a loaded table safe to use: the count inside the slots, every used slot
// numbered by its position and every text ending inside its field. TRUE when
// anything had to be changed; held[i] when slot i had to be, or is not a record the
// editor could have stored.
static bool RepairEventTable(EventTable* t, BOOL held[MAX_EVENTS]) {
    bool repaired = false;
    if (t->eventCount < 0) {
        t->eventCount = 0;
        repaired = true;
    } else if (t->eventCount > MAX_EVENTS) {
        t->eventCount = MAX_EVENTS;
        repaired = true;
    }
    for (LONG i = 0; i < MAX_EVENTS; i++) held[i] = FALSE;
    for (LONG i = 0; i < t->eventCount; i++) {
        EventRecord* e = &t->events[i];
        bool mended = false;
        if (e->id != i + 1) {
            e->id = i + 1;
            mended = true;
        }
        mended |= TerminateField(e->name, sizeof(e->name));
        mended |= TerminateField(e->program, sizeof(e->program));
        mended |= TerminateField(e->parameters, sizeof(e->parameters));
        mended |= TerminateField(e->startText, sizeof(e->startText));
        mended |= TerminateField(e->dayText, sizeof(e->dayText));
        mended |= TerminateField(e->ranFlag, sizeof(e->ranFlag));
        mended |= TerminateField(e->lastRunText, sizeof(e->lastRunText));
        repaired |= mended;
        held[i] = mended || !IsRecordStorable(*e) || !IsRepeatEndStorable(*t, *e) ? TRUE : FALSE;
    }
    return repaired;
}

// The load's error box, with the number of events that do not start.
static void ShowReadError(HWND owner, LONG held) {
    if (held == 0) {
        StoreBox(owner, kReadText, kFileErrorCaption);
        return;
    }
    char text[sizeof(kReadText) + 256];
    if (held == 1)
        snprintf(text, sizeof(text),
                 "%s\n\n1 event is damaged and held back: it does not start until you open it with \"Edit "
                 "Event\" and save it.",
                 kReadText);
    else
        snprintf(text, sizeof(text),
                 "%s\n\n%d events are damaged and held back: they do not start until you open each one with "
                 "\"Edit Event\" and save it.",
                 kReadText, (int)held);
    StoreBox(owner, text, kFileErrorCaption);
}

enum ReadResult { READ_WHOLE, READ_SHORT, READ_MISSING, READ_FAILED };

// Reads the file's first 111024 bytes into image (zero behind what was read). Only
// "no such file" is a missing file; any other failure, and a file that is not a
// regular file, is READ_FAILED with the reason in reason. stamp is what was read.
static ReadResult ReadImage(EventTable* table, FILESTAMP* stamp, char* reason, size_t cbReason, size_t* cbRead) {
    std::memset(table, 0, sizeof(*table));
    *cbRead = 0;
    reason[0] = '\0';
    ++ulConfigReads;
    int fd = OpenFile(configPath, O_RDONLY);
    if (fd < 0) {
        int err = errno;
        *stamp = err == ENOENT ? StampFromError(ENOENT) : StampOfPath(configPath);
        if (err == ENOENT) return READ_MISSING;
        snprintf(reason, cbReason, "%s", strerror(err));
        return READ_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        snprintf(reason, cbReason, "%s", strerror(errno));
        *stamp = StampOfPath(configPath);
        close(fd);
        return READ_FAILED;
    }
    *stamp = StampFromStat(st);
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISDIR(st.st_mode)                          ? "a directory"
                           : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                           : S_ISSOCK(st.st_mode)                       ? "a socket"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a file";
        snprintf(reason, cbReason, "It is %s, not a regular file", kind);
        close(fd);
        return READ_FAILED;
    }
    BYTE* image = (BYTE*)table;
    size_t done = 0;
    int err = 0;
    while (done < sizeof(*table)) {
        ssize_t n = read(fd, image + done, sizeof(*table) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    *cbRead = done;
    if (err != 0) {
        std::memset(table, 0, sizeof(*table));
        snprintf(reason, cbReason, "%s", strerror(err));
        return READ_FAILED;
    }
    return done < sizeof(*table) ? READ_SHORT : READ_WHOLE;
}

// At start-up the list is empty; read again later, the events shown are kept.
static void ShowUnreadable(HWND owner, bool fAtStart) {
    char text[CCHMAXPATH + 512];
    snprintf(text, sizeof(text),
             "The .CFG file containing events exists but could not be read:\n\n%s\n%s.\n\n%s changes neither it "
             "nor its backup while it cannot read it. Correct the cause; Tavorine reads the file again once it "
             "changes.",
             configPath, szUnreadReason,
             fAtStart ? "Tavorine shows no events from it and" : "Tavorine keeps the events it shows and");
    StoreBox(owner, text, kUnreadableCaption);
}

// A write beyond the file size limit must fail like any other failed write, so
// that the save reports it, instead of ending the process part-way. Set from the
// first load on: start-up loads before the program writes any file, the run log
// included. Started programs get every signal back at its default.
static void IgnoreFileSizeSignal() {
    signal(SIGXFSZ, SIG_IGN);
}

void LoadEventTable(HWND owner) {
    IgnoreFileSizeSignal();
    std::memset(eventHeldBack, 0, sizeof(eventHeldBack));
    size_t length;
    ReadResult result = ReadImage(&event_info, &lastStamp, szUnreadReason, sizeof(szUnreadReason), &length);
    fContentKnown = false;
    if (result == READ_WHOLE || result == READ_SHORT) NoteContent(&event_info, length);
    fStampKnown = true;
    std::memcpy(szStampPath, configPath, sizeof(szStampPath));
    fUnread = result == READ_FAILED;
    if (result == READ_MISSING) {
        StoreBox(owner, kMissingText, kMissingCaption);
        return;
    }
    if (result == READ_FAILED) {
        ShowUnreadable(owner, true);
        return;
    }
    bool repaired = RepairEventTable(&event_info, eventHeldBack);
    LONG held = HeldBackCount();
    if (result == READ_SHORT || repaired || held > 0) ShowReadError(owner, held);
}

// ---- Noticing another program's change -----------------------------------------

// What was read is the bytes last read or written.
static bool IsLastSeen(const EventTable* image, ReadResult result, size_t length) {
    unsigned long long pages[kImagePages];
    return (result == READ_WHOLE || result == READ_SHORT) && fContentKnown && length == lastLength &&
           ContentHash(image, length, pages) == lastHash;
}

// The file's stamp changed but its bytes are the ones last read or written (its
// mode, owner or times changed only): the new stamp is taken, nothing is read again.
static bool SameContentAsLastSeen() {
    if (!fContentKnown) return false;
    EventTable* image = (EventTable*)std::malloc(sizeof(EventTable));
    if (image == nullptr) return false;
    FILESTAMP stamp;
    char reason[sizeof(szUnreadReason)];
    size_t length;
    ReadResult result = ReadImage(image, &stamp, reason, sizeof(reason), &length);
    bool same = IsLastSeen(image, result, length);
    std::free(image);
    if (same) lastStamp = stamp;
    return same;
}

BOOL ConfigChangedOnDisk(BOOL fForTick) {
    ProbeConfig(&probe);
    fProbeFresh = fForTick != FALSE;
    if (!StampKnown() || SameStamp(StampOf(probe), lastStamp)) return FALSE;
    return SameContentAsLastSeen() ? FALSE : TRUE;
}

static bool SameEvent(const EventRecord& a, const EventRecord& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.program, b.program) == 0 &&
           std::strcmp(a.parameters, b.parameters) == 0 && a.startMinute == b.startMinute;
}

// An event that is in both tables keeps what it ran today, so reading the file
// again never starts it a second time; every other event starts as not yet run
// (unless the file's own run date says otherwise).
static void CarryRunState(EventTable* fresh) {
    bool taken[MAX_EVENTS] = {};
    LONG oldCount = EventsInUse();
    for (LONG i = 0; i < fresh->eventCount; i++) {
        EventRecord* e = &fresh->events[i];
        std::memcpy(e->ranFlag, "N", sizeof(e->ranFlag));
        e->lastRunMinute = 0;
        std::memcpy(e->lastRunText, "00:00", sizeof(e->lastRunText));
        for (LONG j = 0; j < oldCount; j++) {
            const EventRecord* old = &event_info.events[j];
            if (taken[j] || !SameEvent(*e, *old)) continue;
            taken[j] = true;
            std::memcpy(e->ranFlag, old->ranFlag, sizeof(e->ranFlag));
            e->lastRunMinute = old->lastRunMinute;
            std::memcpy(e->lastRunText, old->lastRunText, sizeof(e->lastRunText));
            // So is the date of its last start, which the next save may not have written yet.
            LONG date;
            std::memcpy(&date, old->recordReserved + REC_RUNDATE, sizeof(date));
            if (HasOwnSignature(event_info) && date != 0) {
                ClaimReservedBytes(fresh);
                std::memcpy(e->recordReserved + REC_RUNDATE, &date, sizeof(date));
            }
            break;
        }
    }
}

BOOL ReloadEventTable(HWND owner) {
    EventTable* fresh = (EventTable*)std::malloc(sizeof(EventTable));
    // Without memory the file stays unread and the next tick tries again.
    if (fresh == nullptr) return FALSE;
    FILESTAMP stamp;
    char reason[sizeof(szUnreadReason)];
    size_t length;
    ReadResult result = ReadImage(fresh, &stamp, reason, sizeof(reason), &length);
    lastStamp = stamp;
    if (IsLastSeen(fresh, result, length)) {
        std::free(fresh);
        return FALSE;
    }
    fContentKnown = false;
    if (result == READ_MISSING) {
        std::free(fresh);
        fUnread = false;
        char text[CCHMAXPATH + 256];
        snprintf(text, sizeof(text),
                 "The .CFG file was removed by another program:\n\n%s\n\nTavorine keeps the events it shows "
                 "and writes them to a new file at your next change.",
                 configPath);
        StoreBox(owner, text, kRemovedCaption);
        return FALSE;
    }
    if (result == READ_FAILED) {
        std::free(fresh);
        fUnread = true;
        std::memcpy(szUnreadReason, reason, sizeof(reason));
        ShowUnreadable(owner, false);
        return FALSE;
    }
    NoteContent(fresh, length);
    BOOL held[MAX_EVENTS];
    bool repaired = RepairEventTable(fresh, held);
    CarryRunState(fresh);
    std::memcpy(&event_info, fresh, sizeof(EventTable));
    std::memcpy(eventHeldBack, held, sizeof(held));
    std::free(fresh);
    fUnread = false;
    ulTableGeneration++;
    LONG heldCount = HeldBackCount();
    if (result == READ_SHORT || repaired || heldCount > 0) ShowReadError(owner, heldCount);
    return TRUE;
}

void ShowConfigReadAgain(HWND owner) {
    char text[CCHMAXPATH + 512];
    snprintf(text, sizeof(text),
             "The .CFG file was changed by another program since Tavorine last read or wrote it:\n\n%s\n\n"
             "Tavorine has read it again and now lists the events it holds.",
             configPath);
    StoreBox(owner, text, kReadAgainCaption);
}

// ---- Who may change the file -------------------------------------------------

BOOL ConfigMayRunEvents(HWND owner, BOOL fTellAgain) {
    // A table that never came from a file (no path) holds only what was typed here.
    if (configPath[0] == '\0') return TRUE;
    if (!fProbeFresh) ProbeConfig(&probe);
    fProbeFresh = false;
    uid_t uid = geteuid();
    char dir[CCHMAXPATH];
    DirectoryOf(configPath, dir, sizeof(dir));
    struct stat dirStat;
    TRUSTVERDICT verdict = TRUST_DIR_OWNER;
    const char* about = dir;
    const struct stat* file = probe.err == 0 ? &probe.st : nullptr;
    // Through a link, the target and whoever can write the target's directory count too.
    static char target[CCHMAXPATH];
    static char targetDir[CCHMAXPATH];
    bool link =
        file != nullptr && probe.lerr == 0 && S_ISLNK(probe.lst.st_mode) && realpath(configPath, target) != nullptr;
    if (stat(dir, &dirStat) == 0) {
        verdict = CheckTrust(file, dirStat, uid);
        if (verdict == TRUST_FILE_OWNER || verdict == TRUST_FILE_WRITABLE) about = link ? target : configPath;
        if (verdict == TRUST_OK && link) {
            DirectoryOf(target, targetDir, sizeof(targetDir));
            verdict = stat(targetDir, &dirStat) == 0 ? CheckTrust(file, dirStat, uid) : TRUST_DIR_OWNER;
            about = verdict == TRUST_DIR_OWNER || verdict == TRUST_DIR_WRITABLE ? targetDir : target;
        }
    }
    if (verdict == TRUST_OK) {
        fToldUntrusted = false;
        return TRUE;
    }
    if (!fToldUntrusted || fTellAgain) {
        fToldUntrusted = true;
        char name[64];
        struct passwd pw, *found = nullptr;
        char buffer[1024];
        if (getpwuid_r(uid, &pw, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
            snprintf(name, sizeof(name), "%s", found->pw_name);
        else
            snprintf(name, sizeof(name), "%u", (unsigned)uid);
        static char text[3 * CCHMAXPATH + 1024];
        FormatUntrustedText(verdict, configPath, about, name, text, sizeof(text));
        StoreBox(owner, text, kUntrustedCaption);
    }
    return FALSE;
}

// ---- Temporary files of a save that was killed ---------------------------------

int RemoveStaleTempFiles() {
    char dir[CCHMAXPATH];
    DirectoryOf(configPath, dir, sizeof(dir));
    int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* d = fdopendir(dirFd);
    if (d == nullptr) {
        close(dirFd);
        return 0;
    }
    int removed = 0;
    uid_t uid = geteuid();
    while (struct dirent* entry = readdir(d)) {
        if (!IsOurTempName(entry->d_name)) continue;
        struct stat st;
        // Only a regular file of the user's: never a link, never another user's file.
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != uid) continue;
        if (unlinkat(dirFd, entry->d_name, 0) == 0) removed++;
    }
    closedir(d);
    return removed;
}

// ---- Writing the file --------------------------------------------------------

static bool WriteAll(int fd, const BYTE* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// fDataOnly: the bytes only, not the times (fdatasync), when the size stays.
static bool SyncFile(int fd, bool fDataOnly = false) {
    int rc;
    do {
        rc = fDataOnly ? fdatasync(fd) : fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// What a save can end with; each failure names the box it shows.
enum SaveResult {
    SAVE_DONE,
    SAVE_CANNOT_OPEN,
    SAVE_WRITE_FAILED,
    SAVE_REFUSED,
    SAVE_UNREAD,
    SAVE_CHANGED,
    SAVE_UNSAFE_DIR
};

// Why the last save was refused, for its box.
static char szRefusal[128];

static const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a link";
    return "not a regular file";
}

// Rewrites the existing file where it stands, for a directory that takes no new
// files. Nothing is cut before the new image is written, so a failure part-way
// leaves a file of full length.
static SaveResult SaveInPlace(const char* path, const struct stat& checked) {
    int fd = OpenFile(path, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return SAVE_CANNOT_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return SAVE_CANNOT_OPEN;
    }
    // Another file renamed into its place since the check is not written over.
    if (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
        close(fd);
        return SAVE_CHANGED;
    }
    // The file keeps its mode less any write bit for others, where it is the user's.
    if (st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        (void)fchmod(fd, st.st_mode & 07777 & ~(mode_t)(S_IWGRP | S_IWOTH));
    bool ok = WriteAll(fd, (const BYTE*)&event_info, sizeof(event_info));
    if (ok) {
        int rc;
        do {
            rc = ftruncate(fd, (off_t)sizeof(event_info));
        } while (rc != 0 && errno == EINTR);
        ok = rc == 0;
    }
    if (ok) ok = SyncFile(fd);
    if (ok && fstat(fd, &st) == 0) {
        lastStamp = StampFromStat(st);
        NoteContent(&event_info, sizeof(event_info));
    }
    if (close(fd) != 0 && errno != EINTR) ok = false;
    return ok ? SAVE_DONE : SAVE_WRITE_FAILED;
}

static bool ChangedSinceLastSeen() {
    if (!StampKnown() || SameStamp(StampOfPath(configPath), lastStamp)) return false;
    return !SameContentAsLastSeen();
}

// A new image is written beside the old file and renamed over it, so the file is
// always either the old image or the new one, whatever happens on the way.
static SaveResult SaveImage() {
    IgnoreFileSizeSignal();
    if (fUnread && StampKnown()) return SAVE_UNREAD;
    if (ChangedSinceLastSeen()) return SAVE_CHANGED;
    if (const char* why = DirectoryRefusal()) {
        snprintf(szRefusal, sizeof(szRefusal), "%s", why);
        return SAVE_UNSAFE_DIR;
    }

    // Only a regular file is written. A link is followed only to a regular file of
    // the user's, which is replaced at its target so that the link stays a link.
    char resolved[CCHMAXPATH];
    const char* path = configPath;
    struct stat st;
    bool exists = false;
    if (lstat(configPath, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // A link another user made is never followed, wherever it points.
            if (st.st_uid != geteuid()) {
                snprintf(szRefusal, sizeof(szRefusal), "It is a link made by another user");
                return SAVE_REFUSED;
            }
            if (stat(configPath, &st) != 0) {
                snprintf(szRefusal, sizeof(szRefusal), "It is a link to nothing");
                return SAVE_REFUSED;
            }
            if (!S_ISREG(st.st_mode)) {
                snprintf(szRefusal, sizeof(szRefusal), "It is a link to %s, not to a regular file", KindOf(st.st_mode));
                return SAVE_REFUSED;
            }
            if (st.st_uid != geteuid()) {
                snprintf(szRefusal, sizeof(szRefusal), "It is a link to a file of another user");
                return SAVE_REFUSED;
            }
            if (realpath(configPath, resolved) == nullptr) return SAVE_CANNOT_OPEN;
            path = resolved;
        } else if (!S_ISREG(st.st_mode)) {
            snprintf(szRefusal, sizeof(szRefusal), "It is %s, not a regular file", KindOf(st.st_mode));
            return SAVE_REFUSED;
        } else if (st.st_uid != geteuid()) {
            snprintf(szRefusal, sizeof(szRefusal), "It belongs to another user");
            return SAVE_REFUSED;
        }
        exists = true;
    } else if (errno != ENOENT) {
        return SAVE_CANNOT_OPEN;
    }
    // A file its owner made read-only stays untouched, as when it was opened for writing.
    if (exists && access(path, W_OK) != 0 && errno == EACCES) return SAVE_CANNOT_OPEN;

    // An existing file keeps its owner and its mode less any write bit for others;
    // a new one stays 0600.
    mode_t mode = exists ? (st.st_mode & 07777 & ~(mode_t)(S_IWGRP | S_IWOTH)) : (mode_t)0600;
    struct stat written;
    int errTemp = 0;
    // The file must still be the one checked when the new one takes its place: one
    // renamed in while the new file was written and synced is not written over.
    bool changedMeanwhile = false;
    APIRET rc = PmReplaceFile(
        path,
        [](int fd) {
            return WriteAll(fd, (const BYTE*)&event_info, sizeof(event_info)) ? NO_ERROR : ERROR_WRITE_FAULT;
        },
        mode, exists ? st.st_uid : (uid_t)-1, exists ? st.st_gid : (gid_t)-1, &written, &errTemp,
        [&changedMeanwhile] {
            changedMeanwhile = ChangedSinceLastSeen();
            return changedMeanwhile ? ERROR_ACCESS_DENIED : NO_ERROR;
        });
    if (errTemp != 0)
        return (errTemp == EACCES || errTemp == EPERM) && exists ? SaveInPlace(path, st) : SAVE_CANNOT_OPEN;
    if (changedMeanwhile) return SAVE_CHANGED;
    if (rc != NO_ERROR) return SAVE_WRITE_FAILED;
    // The stamp is the synced descriptor's, so that it and the hash describe the same
    // bytes: a change made after the rename shows as a change. Another program's
    // file renamed in since then is not taken as ours. The rename itself gives the
    // file a new change time; with the size and the modification time as written,
    // the new one is taken, or the next look would read the whole file back.
    struct stat now;
    if (stat(configPath, &now) == 0 && now.st_ino == written.st_ino && now.st_dev == written.st_dev) {
        bool onlyRenamed = now.st_size == written.st_size && now.st_mtim.tv_sec == written.st_mtim.tv_sec &&
                           now.st_mtim.tv_nsec == written.st_mtim.tv_nsec;
        lastStamp = StampFromStat(onlyRenamed ? now : written);
        NoteContent(&event_info, sizeof(event_info));
    }
    return SAVE_DONE;
}

static void ShowNotSaved(HWND owner, SaveResult result) {
    char text[CCHMAXPATH + 512];
    switch (result) {
    case SAVE_UNREAD:
        snprintf(text, sizeof(text),
                 "The .CFG file could not be read, so Tavorine writes neither it nor its backup. Your change was "
                 "not saved.\n\n%s\n%s.",
                 configPath, szUnreadReason);
        StoreBox(owner, text, kUnreadableCaption);
        break;
    case SAVE_CHANGED:
        snprintf(text, sizeof(text),
                 "The .CFG file was changed by another program since Tavorine last read or wrote it, so your "
                 "change was not saved over it:\n\n%s\n\nTavorine reads the file again now. Make your change "
                 "again if you still want it.",
                 configPath);
        StoreBox(owner, text, kChangedCaption);
        break;
    case SAVE_REFUSED:
        snprintf(text, sizeof(text), "%s\n\n%s\n%s. Tavorine leaves it as it is.", kOpenText, configPath, szRefusal);
        StoreBox(owner, text, kOpenCaption);
        break;
    case SAVE_UNSAFE_DIR:
        snprintf(text, sizeof(text),
                 "Others can put files beside the .CFG file, so Tavorine writes nothing there (neither the file, "
                 "its backup nor its log) until that is fixed. Your change was not saved.\n\n%s\n%s.",
                 configPath, szRefusal);
        StoreBox(owner, text, kUntrustedCaption);
        break;
    default: break;
    }
}

void SaveEventTable(HWND owner) {
    SaveResult result = SaveImage();
    switch (result) {
    case SAVE_DONE: break;
    case SAVE_CANNOT_OPEN: StoreBox(owner, kOpenText, kOpenCaption); break;
    case SAVE_WRITE_FAILED: StoreBox(owner, kWriteText, kFileErrorCaption); break;
    case SAVE_REFUSED:
    case SAVE_UNREAD:
    case SAVE_CHANGED:
    case SAVE_UNSAFE_DIR: ShowNotSaved(owner, result); break;
    }
}

// A start's own bytes: the record's Ran, last start, its text and the run date.
static bool IsRunStateByte(size_t offset) {
    size_t first = offsetof(EventTable, events);
    if (offset < first || (offset - first) / sizeof(EventRecord) >= (size_t)EventsInUse()) return false;
    size_t at = (offset - first) % sizeof(EventRecord);
    size_t runDate = offsetof(EventRecord, recordReserved) + REC_RUNDATE;
    return (at >= offsetof(EventRecord, ranFlag) &&
            at < offsetof(EventRecord, ranFlag) + sizeof(EventRecord::ranFlag)) ||
           (at >= offsetof(EventRecord, lastRunMinute) && at < runDate + sizeof(LONG));
}

// A pread or pwrite of the whole range, again where it was interrupted or short.
template <typename Call>
static bool WholeRangeAt(Call call, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = call(done, size - done, offset + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

static bool ReadAllAt(int fd, BYTE* data, size_t size, off_t offset) {
    return WholeRangeAt([&](size_t at, size_t cb, off_t off) { return pread(fd, data + at, cb, off); }, size, offset);
}

static bool WriteAllAt(int fd, const BYTE* data, size_t size, off_t offset) {
    return WholeRangeAt([&](size_t at, size_t cb, off_t off) { return pwrite(fd, data + at, cb, off); }, size, offset);
}

// A start changes a few bytes of run state, and a new file each minute for them
// costs more than the rest of the tick. Where the file is still the image last
// read or written, of the user's, and differs from the table in run state only,
// the pages that hold those bytes are written where they stand and synced; a page
// torn by a crash can mix only run state. Anything else is left to the whole save.
static bool SaveRunStateInPlace() {
    if (fUnread || !StampKnown() || !fContentKnown || lastLength != sizeof(EventTable)) return false;
    unsigned long long pages[kImagePages];
    unsigned long long hash = ContentHash(&event_info, sizeof(event_info), pages);
    if (hash == lastHash) return false;  // nothing to write: the whole save's checks decide
    if (DirectoryRefusal() != nullptr) return false;
    int fd = OpenFile(configPath, O_RDWR | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size == (off_t)sizeof(EventTable) &&
              SameStamp(StampFromStat(st), lastStamp);
    const BYTE* image = (const BYTE*)&event_info;
    BYTE was[kPage];
    for (size_t i = 0; ok && i < kImagePages; i++) {
        if (pages[i] == lastPageHash[i]) continue;
        size_t from = i * kPage, length = PageLength(i);
        ok = ReadAllAt(fd, was, length, (off_t)from) && ImageHash(was, length) == lastPageHash[i];
        for (size_t b = 0; ok && b < length; b++) ok = was[b] == image[from + b] || IsRunStateByte(from + b);
    }
    bool wrote = false;
    for (size_t i = 0; ok && i < kImagePages; i++) {
        if (pages[i] == lastPageHash[i]) continue;
        wrote = true;
        ok = WriteAllAt(fd, image + i * kPage, PageLength(i), (off_t)(i * kPage));
    }
    if (ok) ok = SyncFile(fd, true);
    // What was written is ours, whole or not: the next look takes no change from it.
    if (wrote && fstat(fd, &st) == 0) lastStamp = StampFromStat(st);
    if (ok) {
        std::memcpy(lastPageHash, pages, sizeof(pages));
        lastHash = hash;
    }
    close(fd);
    return ok;
}

BOOL SaveEventTableQuietly() {
    if (SaveRunStateInPlace()) return TRUE;
    return SaveImage() == SAVE_DONE ? TRUE : FALSE;
}

// Why the backup could not be made, for its box: what is in the backup's place,
// else what the copy failed with.
static void DescribeBackupFault(APIRET rc, char* why, size_t cbWhy) {
    struct stat st;
    if (lstat(backupPath, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid())
        snprintf(why, cbWhy, "It is a link made by another user. Tavorine leaves it as it is");
    else if (lstat(backupPath, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        snprintf(why, cbWhy, "It is %s, not a regular file. Tavorine leaves it as it is", KindOf(st.st_mode));
    else if (lstat(backupPath, &st) == 0 && !S_ISLNK(st.st_mode) && st.st_uid != geteuid())
        snprintf(why, cbWhy, "It belongs to another user. Tavorine leaves it as it is");
    else if (rc == ERROR_DISK_FULL)
        snprintf(why, cbWhy, "There is no room for it on the disk");
    else
        snprintf(why, cbWhy, "It could not be written");
}

static void ShowBackupFailed(HWND owner, const char* why) {
    char text[2 * CCHMAXPATH + 512];
    snprintf(text, sizeof(text), "%s\n\n%s\n%s.", kCopyText, backupPath, why);
    StoreBox(owner, text, kCopyCaption);
}

BOOL SaveEventTableWithBackup(HWND owner) {
    BuildBackupPath();
    // Neither file is touched when the table is not what the file held: the save's
    // own box says so and the caller carries on as after a save that failed to open.
    if (fUnread && StampKnown()) {
        ShowNotSaved(owner, SAVE_UNREAD);
        return TRUE;
    }
    if (ChangedSinceLastSeen()) {
        ShowNotSaved(owner, SAVE_CHANGED);
        return TRUE;
    }
    if (const char* why = DirectoryRefusal()) {
        snprintf(szRefusal, sizeof(szRefusal), "%s", why);
        ShowNotSaved(owner, SAVE_UNSAFE_DIR);
        return TRUE;
    }
    int fd = OpenFile(configPath, O_RDONLY);
    if (fd >= 0) {
        struct stat st;
        bool known = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        IgnoreFileSizeSignal();
        // The backup is the file as it was, byte for byte: a longer file than a
        // backup holds is neither copied nor replaced by an image, so its tail stays.
        if (known && st.st_size > (off_t)CB_BACKUP_MAX) {
            char why[128];
            snprintf(why, sizeof(why), "The .CFG file is %lld bytes long, longer than Tavorine backs up (%d)",
                     (long long)st.st_size, CB_BACKUP_MAX);
            ShowBackupFailed(owner, why);
            return FALSE;
        }
        // A backup always holds a whole image at least, so a shorter file (one that
        // was cut) never replaces it.
        bool whole = !known || st.st_size >= (off_t)sizeof(EventTable);
        APIRET rc = whole ? DosCopy(configPath, backupPath, DCPY_EXISTING) : NO_ERROR;
        if (rc != NO_ERROR) {
            char why[256];
            DescribeBackupFault(rc, why, sizeof(why));
            ShowBackupFailed(owner, why);
            return FALSE;
        }
    }
    SaveEventTable(owner);
    return TRUE;
}

PCSZ ConfigUnreadReason() {
    return fUnread ? szUnreadReason : nullptr;
}
