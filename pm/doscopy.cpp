// doscopy.cpp: copying a whole file, replacing the target only with a complete copy.
#include "pm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Copies one regular file to a target path and turns each failing system call's errno into an
// APIRET. DosCopy opens and checks the source, then CopyFile writes a temporary file beside the
// target, syncs and closes it, and renames it over the target. Where the directory refuses the
// temporary file but the target exists, CopyInPlace writes into that target instead. The source
// descriptor is shared down the chain and must still stand at offset 0 when CopyContents reads it.
static APIRET ErrorFromErrno(int err, APIRET otherwise) {
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return otherwise;
    }
}

static int OpenRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies everything from source (at its start) to target (at its current offset).
static APIRET CopyContents(int source, int target) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(source, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrorFromErrno(errno, ERROR_READ_FAULT);
        if (n == 0) return NO_ERROR;
        ssize_t done = 0;
        while (done < n) {
            // A write may take fewer bytes than asked: if 4096 of 65536 go out, the next round
            // starts at buffer + 4096 with 61440 left.
            ssize_t w = write(target, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
            // Without this, a write that makes no progress would repeat forever.
            if (w == 0) return ERROR_DISK_FULL;
            done += w;
        }
    }
}

static APIRET SyncFd(int fd) {
    int rc;
    do {
        rc = fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? NO_ERROR : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
}

static APIRET CloseFd(int fd) {
    // On Linux the descriptor is gone even after EINTR, so close is not retried: its number may
    // already belong to another file.
    if (close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    return NO_ERROR;
}

// For a directory that takes no new files: the existing target is overwritten and
// cut to the copy's length only once all of it is written.
static APIRET CopyInPlace(int source, const char* pszTarget) {
    int fd = OpenRetrying(pszTarget, O_WRONLY);
    if (fd < 0) return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    APIRET rc = CopyContents(source, fd);
    if (rc == NO_ERROR) {
        // The file was opened at offset 0, so the offset is now the number of bytes copied.
        // Copying 4 bytes over a 10-byte target gives 4, and ftruncate drops the old last 6.
        off_t length = lseek(fd, 0, SEEK_CUR);
        int t;
        do {
            t = length < 0 ? -1 : ftruncate(fd, length);
        } while (t != 0 && errno == EINTR);
        if (t != 0) rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR) rc = SyncFd(fd);
    APIRET rcClose = CloseFd(fd);
    return rc != NO_ERROR ? rc : rcClose;
}

// Makes the rename itself durable. Failures are ignored, since the new file is already in place.
static void SyncDirectoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // "a/b" gives "a", "/b" gives "/", and "b" gives ".".
    std::string dir = slash == nullptr ? std::string(".") : std::string(path, slash == path ? 1 : (size_t)(slash - path));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    SyncFd(fd);
    close(fd);
}

static APIRET CopyFile(int source, const struct stat& sourceStat, const char* pszTarget, ULONG ulOption) {
    struct stat targetStat;
    bool targetExists = stat(pszTarget, &targetStat) == 0;
    if (targetExists) {
        if (!(ulOption & DCPY_EXISTING)) return ERROR_FILE_EXISTS;
        if (S_ISDIR(targetStat.st_mode)) return ERROR_ACCESS_DENIED;
        // A target made read-only is refused, as opening it for writing would be.
        if (access(pszTarget, W_OK) != 0 && errno == EACCES) return ERROR_ACCESS_DENIED;
    }

    // The same directory means the same file system, which rename needs.
    std::string temp = std::string(pszTarget) + ".XXXXXX";
    int fd;
    do {
        fd = mkostemp(temp.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        if ((err == EACCES || err == EPERM) && targetExists) return CopyInPlace(source, pszTarget);
        if (err == ENOENT) return ERROR_PATH_NOT_FOUND;  // the target's directory is missing
        return ErrorFromErrno(err, ERROR_ACCESS_DENIED);
    }

    // mkostemp creates the file as 0600. The mask keeps only the permission bits, so a source of
    // 04755 gives 0755.
    APIRET rc = fchmod(fd, sourceStat.st_mode & 0777) == 0 ? NO_ERROR : ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (rc == NO_ERROR) rc = CopyContents(source, fd);
    // Synced before the rename, so that a crash cannot leave the target's name on unwritten data.
    if (rc == NO_ERROR) rc = SyncFd(fd);
    APIRET rcClose = CloseFd(fd);
    if (rc == NO_ERROR) rc = rcClose;
    if (rc == NO_ERROR && rename(temp.c_str(), pszTarget) != 0) rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (rc != NO_ERROR) {
        unlink(temp.c_str());
        return rc;
    }
    SyncDirectoryOf(pszTarget);
    return NO_ERROR;
}

APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption) {
    if (pszSource == nullptr || pszTarget == nullptr || pszSource[0] == '\0' || pszTarget[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG test then refuses
    // it.
    int source = OpenRetrying(pszSource, O_RDONLY | O_NONBLOCK);
    if (source < 0) return ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
    struct stat sourceStat;
    APIRET rc;
    if (fstat(source, &sourceStat) != 0) {
        rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    } else if (!S_ISREG(sourceStat.st_mode)) {
        rc = ERROR_ACCESS_DENIED;
    } else {
        rc = CopyFile(source, sourceStat, pszTarget, ulOption);
    }
    close(source);
    return rc;
}
