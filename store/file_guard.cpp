// file_guard.cpp: trust, change and temporary-name decisions on plain values.
#include "store/file_guard.h"

#include <functional>
#include <string_view>

#include <cstdio>
#include <cstring>

// Tests the group and other write bits alone; the owner's own bit never counts, so mode 0644
// passes and 0664 does not.
static bool OthersMayWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The directory is judged before the file, because whoever can rename entries there can replace
// the file whatever its own mode. Root may own the directory, but the file must belong to uid
// itself. A null file means there is none, and the directory alone decides.
TRUSTVERDICT CheckTrust(const struct stat* file, const struct stat& dir, uid_t uid) {
    if (dir.st_uid != uid && dir.st_uid != 0) return TRUST_DIR_OWNER;
    bool fileIsOurs = file != nullptr && file->st_uid == uid;
    // In a sticky directory others cannot rename or remove a file they don't own, so mode 1777
    // passes when the file is the user's. With no file there, anyone could create one under its
    // name, so the same mode gives TRUST_DIR_WRITABLE.
    if (OthersMayWrite(dir) && !((dir.st_mode & S_ISVTX) && fileIsOurs)) return TRUST_DIR_WRITABLE;
    if (file == nullptr) return TRUST_OK;
    if (!fileIsOurs) return TRUST_FILE_OWNER;
    if (OthersMayWrite(*file)) return TRUST_FILE_WRITABLE;
    return TRUST_OK;
}

FILESTAMP StampFromStat(const struct stat& st) {
    FILESTAMP stamp = {};
    stamp.state = 0;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

FILESTAMP StampFromError(int err) {
    FILESTAMP stamp = {};
    // State 0 marks a successful stat, so an error of 0 becomes -1 and a failure never compares
    // equal to a real file.
    stamp.state = err == 0 ? -1 : err;
    return stamp;
}

static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const FILESTAMP& a, const FILESTAMP& b) {
    if (a.state != b.state) return false;
    // Two failures with the same error are equal; their other fields were never filled from a
    // file.
    if (a.state != 0) return true;
    // ctime also moves on a chmod or chown, and when a program sets mtime back after writing.
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.mtime, b.mtime) &&
           SameTime(a.ctime, b.ctime);
}

bool IsOurTempName(const char* name) {
    static const char* const kPrefixes[] = {"TAVORINE.CFG.", "TAVORINE.BAK."};
    for (const char* prefix : kPrefixes) {
        size_t len = std::strlen(prefix);
        if (std::strncmp(name, prefix, len) != 0) continue;
        const char* tail = name + len;
        // The tail must be the six characters that replace XXXXXX in a temporary name:
        // "TAVORINE.BAK.aB3x9Z" matches, "TAVORINE.BAK.old" does not. The prefixes exclude each
        // other, so no later one needs trying.
        if (std::strlen(tail) != 6) return false;
        for (const char* p = tail; *p; p++) {
            char c = *p;
            bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum) return false;
        }
        return true;
    }
    return false;
}

// Inside single quotes the shell takes every character literally except the quote itself, which is
// written as close, escaped quote, reopen: a'b becomes 'a'\''b', eight characters that need a
// cbOut of at least 9.
void QuoteForShell(const char* path, char* out, size_t cbOut) {
    if (cbOut == 0) return;
    size_t n = 0;
    auto put = [&](const char* s) {
        for (; *s; s++) {
            // Keeps one byte free for the terminator.
            if (n + 1 >= cbOut) return false;
            out[n++] = *s;
        }
        return true;
    };
    bool ok = put("'");
    for (const char* p = path; ok && *p; p++) {
        char one[2] = {*p, '\0'};
        ok = *p == '\'' ? put("'\\''") : put(one);
    }
    if (ok) ok = put("'");
    // A command cut short would do something else than intended, so none is given.
    out[ok ? n : 0] = '\0';
}

// The suggested command acts on path; configFile is only displayed. A verdict without a row in
// kFixes leaves the reason and the command empty.
void FormatUntrustedText(TRUSTVERDICT verdict, const char* configFile, const char* path, const char* userName,
                         char* out, size_t cbOut) {
    char quoted[4200];
    QuoteForShell(path, quoted, sizeof(quoted));
    // Another owner needs the file (or directory) given back first; write access
    // alone is taken away.
    static const struct {
        TRUSTVERDICT verdict;
        const char* why;
        bool chown;
    } kFixes[] = {
        {TRUST_FILE_OWNER, "The file belongs to another user.", true},
        {TRUST_FILE_WRITABLE, "Its group or other users may write it.", false},
        {TRUST_DIR_OWNER, "Its directory belongs to another user.", true},
        {TRUST_DIR_WRITABLE, "Its group or other users may write its directory, and so replace the file.", false},
    };
    const char* why = "";
    // Others could put a link or a FIFO where any of its files goes.
    const char* writes = verdict == TRUST_DIR_OWNER || verdict == TRUST_DIR_WRITABLE
                             ? " Nor does it write anything in that directory (no change is saved) until then."
                             : "";
    // Sized for the chown form, which holds the quoted path twice.
    char command[2 * sizeof(quoted) + 128] = "";
    for (const auto& fix : kFixes) {
        if (fix.verdict != verdict) continue;
        why = fix.why;
        if (fix.chown)
            snprintf(command, sizeof(command), "sudo chown %s %s && chmod go-w %s", userName, quoted, quoted);
        else
            snprintf(command, sizeof(command), "chmod go-w %s", quoted);
    }
    snprintf(out, cbOut,
             "Others can change the .CFG file and so run commands as you. Tavorine lists its events but starts "
             "none of them until that is fixed.%s\n\n%s\n%s\n\nTo fix it, run:\n%s\n\nTavorine checks again "
             "every 20 seconds.",
             writes, configFile, why, command);
}

// The standard library's hash reads eight bytes a step: a whole image costs a tenth
// of a byte-at-a-time hash, and it only has to tell one image from another.
unsigned long long ImageHash(const void* data, size_t size) {
    // The length is passed explicitly, so zero bytes in the image are hashed too. Compare values
    // only within one run: the standard does not promise the same hash in another.
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}
