// config_file.cpp: the table's image on disk, read once and rewritten after each change.
#include "store/event_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define STORE_BOX_STYLE (MB_OK | MB_ERROR | MB_MOVEABLE)
#define STORE_BOX_ID 256

static const char kMissingText[] =
    ".CFG file containing events is missing or not valid. If you have no events configured, this is "
    "normal, otherwise shutdown and make sure the .CFG file is in same directory as .EXE file.";
static const char kMissingCaption[] = "MISSING .CFG FILE";
static const char kReadText[] =
    "An error was encountered while reading the .CFG file. Unpredictable results may occur! You should "
    "carefully examine ALL events!";
static const char kFileErrorCaption[] = ".CFG FILE ERROR";
static const char kCopyText[] = "An error occurred while trying backup the .CFG file! So changes will be aborted!";
static const char kCopyCaption[] = "ERROR COPYING .CFG FILE";
static const char kOpenText[] = "An error occurred while trying to update the .CFG file!";
static const char kOpenCaption[] = "ERROR OPENING .CFG FILE";
static const char kWriteText[] =
    "An error was encountered while writing the .CFG file. Changes may have been lost! You should "
    "carefully examine ALL events!";

static void StoreBox(HWND owner, const char* text, const char* caption) {
    WinMessageBox(HWND_DESKTOP, owner, text, caption, STORE_BOX_ID, STORE_BOX_STYLE);
}

static bool TerminateField(CHAR* field, size_t width) {
    if (std::memchr(field, '\0', width) != nullptr) return false;
    field[width - 1] = '\0';
    return true;
}

// Makes a loaded table safe to use: the count inside the slots, every used slot
// numbered by its position and every text ending inside its field. TRUE when
// anything had to be changed.
static bool RepairEventTable() {
    bool repaired = false;
    if (event_info.eventCount < 0) {
        event_info.eventCount = 0;
        repaired = true;
    } else if (event_info.eventCount > MAX_EVENTS) {
        event_info.eventCount = MAX_EVENTS;
        repaired = true;
    }
    for (LONG i = 0; i < event_info.eventCount; i++) {
        EventRecord* e = &event_info.events[i];
        if (e->id != i + 1) {
            e->id = i + 1;
            repaired = true;
        }
        repaired |= TerminateField(e->name, sizeof(e->name));
        repaired |= TerminateField(e->program, sizeof(e->program));
        repaired |= TerminateField(e->parameters, sizeof(e->parameters));
        repaired |= TerminateField(e->startText, sizeof(e->startText));
        repaired |= TerminateField(e->dayText, sizeof(e->dayText));
        repaired |= TerminateField(e->ranFlag, sizeof(e->ranFlag));
        repaired |= TerminateField(e->lastRunText, sizeof(e->lastRunText));
    }
    return repaired;
}

void LoadEventTable(HWND owner) {
    std::memset(&event_info, 0, sizeof(event_info));
    // Non-blocking, so that a FIFO in the file's place reads as empty instead of waiting.
    int fd;
    do {
        fd = open(configPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        StoreBox(owner, kMissingText, kMissingCaption);
        return;
    }
    BYTE* image = (BYTE*)&event_info;
    size_t done = 0;
    while (done < sizeof(event_info)) {
        ssize_t n = read(fd, image + done, sizeof(event_info) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    bool shortRead = done < sizeof(event_info);
    bool repaired = RepairEventTable();
    if (shortRead || repaired) StoreBox(owner, kReadText, kFileErrorCaption);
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

static bool SyncFile(int fd) {
    int rc;
    do {
        rc = fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// What a save can end with; each failure names the box it shows.
enum SaveResult { SAVE_DONE, SAVE_CANNOT_OPEN, SAVE_WRITE_FAILED };

// Rewrites the existing file where it stands, for a directory that takes no new
// files. Nothing is cut before the new image is written, so a failure part-way
// leaves a file of full length.
static SaveResult SaveInPlace(const char* path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SAVE_CANNOT_OPEN;
    bool ok = WriteAll(fd, (const BYTE*)&event_info, sizeof(event_info));
    if (ok) {
        int rc;
        do {
            rc = ftruncate(fd, (off_t)sizeof(event_info));
        } while (rc != 0 && errno == EINTR);
        ok = rc == 0;
    }
    if (ok) ok = SyncFile(fd);
    if (close(fd) != 0 && errno != EINTR) ok = false;
    return ok ? SAVE_DONE : SAVE_WRITE_FAILED;
}

static void SyncDirectory(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    SyncFile(fd);
    close(fd);
}

// A new image is written beside the old file and renamed over it, so the file is
// always either the old image or the new one, whatever happens on the way.
static SaveResult SaveImage() {
    // A configuration that is a link to a file elsewhere is replaced at its target.
    char resolved[CCHMAXPATH];
    const char* path = configPath;
    struct stat st;
    bool exists = lstat(configPath, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = realpath(configPath, nullptr);
        if (real != nullptr) {
            if (strlen(real) < sizeof(resolved)) {
                std::strcpy(resolved, real);
                path = resolved;
            }
            std::free(real);
        }
        exists = stat(path, &st) == 0;
    }
    // A file its owner made read-only stays untouched, as when it was opened for writing.
    if (exists && access(path, W_OK) != 0 && errno == EACCES) return SAVE_CANNOT_OPEN;

    size_t pathLen = strlen(path);
    char temp[CCHMAXPATH + 8];
    if (pathLen + 8 > sizeof(temp)) return SAVE_CANNOT_OPEN;
    std::memcpy(temp, path, pathLen);
    std::memcpy(temp + pathLen, ".XXXXXX", 8);
    int fd;
    do {
        fd = mkostemp(temp, O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if ((errno == EACCES || errno == EPERM) && exists) return SaveInPlace(path);
        return SAVE_CANNOT_OPEN;
    }

    bool ok;
    if (exists) {
        ok = fchmod(fd, st.st_mode & 07777) == 0;
        if (ok && (st.st_uid != geteuid() || st.st_gid != getegid())) {
            // Only a privileged process can hand the file back to its owner; others keep theirs.
            if (fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) ok = false;
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    if (ok) ok = WriteAll(fd, (const BYTE*)&event_info, sizeof(event_info));
    if (ok) ok = SyncFile(fd);
    if (close(fd) != 0 && errno != EINTR) ok = false;
    if (ok) ok = rename(temp, path) == 0;
    if (!ok) {
        unlink(temp);
        return SAVE_WRITE_FAILED;
    }

    char dir[CCHMAXPATH];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        SyncDirectory(".");
    } else {
        size_t dirLen = slash == path ? 1 : (size_t)(slash - path);
        std::memcpy(dir, path, dirLen);
        dir[dirLen] = '\0';
        SyncDirectory(dir);
    }
    return SAVE_DONE;
}

void SaveEventTable(HWND owner) {
    switch (SaveImage()) {
    case SAVE_DONE:
        break;
    case SAVE_CANNOT_OPEN:
        StoreBox(owner, kOpenText, kOpenCaption);
        break;
    case SAVE_WRITE_FAILED:
        StoreBox(owner, kWriteText, kFileErrorCaption);
        break;
    }
}

BOOL SaveEventTableQuietly() {
    return SaveImage() == SAVE_DONE ? TRUE : FALSE;
}

BOOL SaveEventTableWithBackup(HWND owner) {
    BuildBackupPath();
    int fd;
    do {
        fd = open(configPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        close(fd);
        if (DosCopy(configPath, backupPath, DCPY_EXISTING) != NO_ERROR) {
            StoreBox(owner, kCopyText, kCopyCaption);
            WinSendMsg(owner, WM_CLOSE, MPVOID, MPVOID);
            return FALSE;
        }
    }
    SaveEventTable(owner);
    return TRUE;
}
