// state_file.cpp: the user's state files, in the user's state directory: read
// as the user's own files are, replaced only by whole new ones.
#include "system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char kStateFolder[] = "tavorine";

// The state directory and the folder of ours in it.
static BOOL StateFolder(std::string* pDir) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as if it were not set.
    if (state && state[0] == '/') {
        *pDir = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return FALSE;
        *pDir = std::string(home) + "/.local/state";
    }
    while (pDir->size() > 1 && pDir->back() == '/') pDir->pop_back();
    *pDir += '/';
    *pDir += kStateFolder;
    return TRUE;
}

BOOL PmStateFilePath(PCSZ pszName, std::string* pPath) {
    if (!pszName || !pPath || !pszName[0] || std::strchr(pszName, '/') || !std::strcmp(pszName, ".") ||
        !std::strcmp(pszName, ".."))
        return FALSE;
    std::string dir;
    if (!StateFolder(&dir)) return FALSE;
    *pPath = dir + '/' + pszName;
    return TRUE;
}

APIRET PmReadStateFile(PCSZ pszName, std::string* pText, size_t cbMax) {
    std::string path;
    if (!pText || !PmStateFilePath(pszName, &path)) return ERROR_PATH_NOT_FOUND;
    pText->clear();
    PCSZ why = nullptr;
    int fd = PmOpenOwnFile(path.c_str(), O_RDONLY, 0, &why);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    APIRET rc = NO_ERROR;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = ERROR_READ_FAULT;
            break;
        }
        if (n == 0) break;
        if (pText->size() + size_t(n) > cbMax) {
            rc = ERROR_READ_FAULT;
            break;
        }
        pText->append(buffer, size_t(n));
    }
    close(fd);
    if (rc != NO_ERROR) pText->clear();
    return rc;
}

// Makes each missing directory of path, 0700 as the user's state should be.
static bool MakeDirectories(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

APIRET PmWriteStateFile(PCSZ pszName, std::string_view text) {
    std::string dir, path;
    if (!PmStateFilePath(pszName, &path) || !StateFolder(&dir)) return ERROR_PATH_NOT_FOUND;
    if (!MakeDirectories(dir)) return ERROR_PATH_NOT_FOUND;
    // Our folder: a directory of the user's (or the user's own link to one) that no
    // one else may write.
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
    if (S_ISLNK(st.st_mode) && (st.st_uid != geteuid() || stat(dir.c_str(), &st) != 0)) return ERROR_ACCESS_DENIED;
    if (PmDirFault(&st, geteuid()) != nullptr) return ERROR_ACCESS_DENIED;
    // The name holds nothing, the user's file, or the user's link to one: that file
    // is replaced, and the link stays.
    std::string target = path;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != geteuid() || stat(path.c_str(), &st) != 0) return ERROR_ACCESS_DENIED;
            char* real = realpath(path.c_str(), nullptr);
            if (!real) return ERROR_ACCESS_DENIED;
            target = real;
            std::free(real);
        }
        if (PmOwnFileFault(&st, geteuid(), FALSE) != nullptr) return ERROR_ACCESS_DENIED;
    } else if (errno != ENOENT) {
        return ERROR_ACCESS_DENIED;
    }
    int errTemp = 0;
    return PmReplaceFile(
        target.c_str(),
        [text](int fd) {
            size_t done = 0;
            while (done < text.size()) {
                ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return APIRET(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
                done += size_t(n);
            }
            return APIRET(NO_ERROR);
        },
        0600, (uid_t)-1, (gid_t)-1, nullptr, &errTemp);
}
