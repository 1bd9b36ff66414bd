// doscopy.cpp: replacing a file only with a complete new one, and copying a file so.
#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static APIRET ErrorFromErrno(int err, APIRET otherwise) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return otherwise;
    }
}

static int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies from source (at its start) to target (at its current offset): everything,
// or only the first cbHead bytes when cbHead is not 0.
static APIRET CopyContents(int source, int target, ULONG cbHead) {
    char buffer[65536];
    unsigned long long left = cbHead;
    for (;;) {
        size_t want = sizeof(buffer);
        if (cbHead != 0) {
            if (left == 0) return NO_ERROR;
            if (left < want) want = (size_t)left;
        }
        ssize_t n = read(source, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrorFromErrno(errno, ERROR_READ_FAULT);
        if (n == 0) return NO_ERROR;
        left -= (unsigned long long)n;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(target, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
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
    if (close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    return NO_ERROR;
}

static const char* KindText(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISREG(mode)) return "a regular file";
    return "an unknown kind of file";
}

PCSZ PmOwnFileFault(const struct stat* pst, uid_t uid, BOOL fSocket) {
    static char why[96];
    bool rightKind = fSocket ? S_ISSOCK(pst->st_mode) : S_ISREG(pst->st_mode);
    if (!rightKind) {
        std::snprintf(why, sizeof(why), "It is %s, not %s", KindText(pst->st_mode),
                      fSocket ? "a socket" : "a regular file");
        return why;
    }
    if (pst->st_uid != uid) return "It belongs to another user";
    return nullptr;
}

PCSZ PmDirFault(const struct stat* pst, uid_t uid) {
    if (!S_ISDIR(pst->st_mode)) return "It is not a directory";
    if (pst->st_uid != uid && pst->st_uid != 0) return "Its directory belongs to another user";
    if ((pst->st_mode & (S_IWGRP | S_IWOTH)) != 0 && (pst->st_mode & S_ISVTX) == 0)
        return "Its group or other users may write its directory";
    return nullptr;
}

int PmOpenOwnFile(PCSZ pszPath, int flags, mode_t mode, PCSZ* ppszWhy) {
    static char why[160];
    *ppszWhy = nullptr;
    const int always = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = OpenRetrying(pszPath, flags | always | O_NOFOLLOW, mode);
    int err = errno;
    struct stat st;
    if (fd < 0 && lstat(pszPath, &st) == 0) {
        if (S_ISLNK(st.st_mode) && st.st_uid != geteuid()) {
            *ppszWhy = "It is a link made by another user";
            errno = EACCES;
            return -1;
        }
        // The user's own link is followed; anything else in the file's place is named.
        if (S_ISLNK(st.st_mode)) {
            fd = OpenRetrying(pszPath, flags | always, mode);
            err = errno;
        } else if (!S_ISREG(st.st_mode)) {
            *ppszWhy = PmOwnFileFault(&st, geteuid(), FALSE);
            errno = EACCES;
            return -1;
        }
    }
    if (fd < 0) {
        std::snprintf(why, sizeof(why), "%s", std::strerror(err));
        *ppszWhy = why;
        errno = err;
        return -1;
    }
    PCSZ fault = fstat(fd, &st) != 0 ? "It cannot be examined" : PmOwnFileFault(&st, geteuid(), FALSE);
    if (fault != nullptr) {
        close(fd);
        *ppszWhy = fault;
        errno = EACCES;
        return -1;
    }
    // Checked as a regular file: its reads and writes wait as a file's do.
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// For a directory that takes no new files: the existing target is overwritten and
// cut to the copy's length only once all of it is written. It is opened without
// following a link and must still be the regular file that was checked.
static APIRET CopyInPlace(int source, const char* pszTarget, const struct stat& checked, ULONG cbHead) {
    int fd = OpenRetrying(pszTarget, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    struct stat st;
    APIRET rc = NO_ERROR;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != checked.st_ino || st.st_dev != checked.st_dev)
        rc = ERROR_ACCESS_DENIED;
    if (rc == NO_ERROR) rc = CopyContents(source, fd, cbHead);
    if (rc == NO_ERROR) {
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

static void SyncDirectoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    std::string dir =
        slash == nullptr ? std::string(".") : std::string(path, slash == path ? 1 : (size_t)(slash - path));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    SyncFd(fd);
    close(fd);
}

// Where a copy may go: a regular file, a name not yet taken, or a link to a regular
// file of the user's (then resolved is the link's target, so the link stays a link).
// A FIFO, a device, a socket, a directory or any other link is refused.
static APIRET ResolveTarget(const char* pszTarget, std::string& resolved, struct stat& st, bool& exists) {
    resolved = pszTarget;
    exists = false;
    if (lstat(pszTarget, &st) != 0) {
        if (errno == ENOENT) return NO_ERROR;
        return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    }
    if (S_ISLNK(st.st_mode)) {
        // A link another user made is never followed, wherever it points.
        if (st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
        if (stat(pszTarget, &st) != 0) return ERROR_ACCESS_DENIED;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
        char* real = realpath(pszTarget, nullptr);
        if (real == nullptr) return ERROR_ACCESS_DENIED;
        resolved = real;
        std::free(real);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        return ERROR_ACCESS_DENIED;
    }
    exists = true;
    return NO_ERROR;
}

static APIRET CopyFile(int source, const struct stat& sourceStat, const char* pszTarget, ULONG ulOption, ULONG cbHead) {
    std::string target;
    struct stat targetStat;
    bool targetExists;
    APIRET rc = ResolveTarget(pszTarget, target, targetStat, targetExists);
    if (rc != NO_ERROR) return rc;
    if (targetExists) {
        if (!(ulOption & DCPY_EXISTING)) return ERROR_FILE_EXISTS;
        // A target made read-only is refused, as opening it for writing would be.
        if (access(target.c_str(), W_OK) != 0 && errno == EACCES) return ERROR_ACCESS_DENIED;
    }

    int errTemp = 0;
    rc = PmReplaceFile(
        target.c_str(), [&](int fd) { return CopyContents(source, fd, cbHead); },
        // The copy takes the source's permission bits, less any write bit for others.
        sourceStat.st_mode & 0755, (uid_t)-1, (gid_t)-1, nullptr, &errTemp);
    if ((errTemp == EACCES || errTemp == EPERM) && targetExists)
        return CopyInPlace(source, target.c_str(), targetStat, cbHead);
    return rc;
}

APIRET PmReplaceFile(PCSZ pszTarget, const std::function<APIRET(int fd)>& pfnFill, mode_t mode, uid_t uid, gid_t gid,
                     struct stat* pWritten, int* pErrTemp, const std::function<APIRET()>& pfnBeforeRename) {
    *pErrTemp = 0;
    // mkostemp makes the file 0600 whatever the umask: nobody else can read or
    // change it while the data goes in.
    std::string temp = std::string(pszTarget) + ".XXXXXX";
    int fd;
    do {
        fd = mkostemp(temp.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *pErrTemp = errno;
        if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;  // the target's directory is missing
        return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    }

    APIRET rc = pfnFill(fd);
    if (rc == NO_ERROR) rc = SyncFd(fd);
    // Only the whole file gets its final owner and mode.
    if (rc == NO_ERROR && uid != (uid_t)-1 && (uid != geteuid() || gid != getegid())) {
        // Only a privileged process can hand the file back to its owner; others keep theirs.
        if (fchown(fd, uid, gid) != 0 && errno != EPERM) rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    }
    if (rc == NO_ERROR && fchmod(fd, mode) != 0) rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (rc == NO_ERROR && pWritten != nullptr && fstat(fd, pWritten) != 0)
        rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    APIRET rcClose = CloseFd(fd);
    if (rc == NO_ERROR) rc = rcClose;
    if (rc == NO_ERROR && pfnBeforeRename) rc = pfnBeforeRename();
    if (rc == NO_ERROR && rename(temp.c_str(), pszTarget) != 0) rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (rc != NO_ERROR) {
        unlink(temp.c_str());
        return rc;
    }
    SyncDirectoryOf(pszTarget);
    return NO_ERROR;
}

APIRET DosCopyHead(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption, ULONG cbHead) {
    if (pszSource == nullptr || pszTarget == nullptr || pszSource[0] == '\0' || pszTarget[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    int source = OpenRetrying(pszSource, O_RDONLY | O_NONBLOCK);
    if (source < 0) return ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
    struct stat sourceStat;
    APIRET rc;
    if (fstat(source, &sourceStat) != 0) {
        rc = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    } else if (!S_ISREG(sourceStat.st_mode)) {
        rc = ERROR_ACCESS_DENIED;
    } else if (cbHead != 0 && sourceStat.st_size < (off_t)cbHead) {
        rc = ERROR_READ_FAULT;
    } else {
        rc = CopyFile(source, sourceStat, pszTarget, ulOption, cbHead);
    }
    close(source);
    return rc;
}

APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption) {
    return DosCopyHead(pszSource, pszTarget, ulOption, 0);
}
