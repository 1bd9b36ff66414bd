// file_guard.h: the decisions about the configuration file that need no system
// call: who may change it, whether it is still what was last read or written, and
// which names in its directory are our own temporary files.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Why the events of a file must not run, or TRUST_OK.
enum TRUSTVERDICT {
    TRUST_OK,
    TRUST_FILE_OWNER,     // the file belongs to someone else
    TRUST_FILE_WRITABLE,  // its group or others may write it
    TRUST_DIR_OWNER,      // the directory belongs to someone other than the user or root
    TRUST_DIR_WRITABLE    // its group or others may replace the file in it
};

// Whoever can change the file, or replace it in its directory, can run commands as
// the user. file is nullptr when there is no file (only the directory counts then).
// A directory that others may write is safe only with the sticky bit and a file of
// the user's: then nobody else can rename or remove that file.
TRUSTVERDICT CheckTrust(const struct stat* file, const struct stat& dir, uid_t uid);

// What identifies one version of a file: a rewrite, a replacement, a cut or a
// change of its owner or mode each changes at least one of these.
struct FILESTAMP {
    int state;  // 0 file present, else the errno of its stat (ENOENT: none)
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
};

FILESTAMP StampFromStat(const struct stat& st);
FILESTAMP StampFromError(int err);
bool SameStamp(const FILESTAMP& a, const FILESTAMP& b);

// A name that a save or a backup leaves behind when it is killed: "TAVORINE.CFG."
// or "TAVORINE.BAK." followed by the six characters mkostemp puts there.
bool IsOurTempName(const char* name);

// The path quoted for a POSIX shell: in single quotes, each quote inside as '\''.
void QuoteForShell(const char* path, char* out, size_t cbOut);

// The text that tells the user why no event starts and the command that mends it.
// path is the file or directory the verdict is about, userName the user's login.
void FormatUntrustedText(TRUSTVERDICT verdict, const char* configFile, const char* path, const char* userName,
                         char* out, size_t cbOut);

// A hash of a file's bytes, to tell a change of content from one of its owner,
// mode or times only (FNV-1a, 64 bits).
unsigned long long ImageHash(const void* data, size_t size);
