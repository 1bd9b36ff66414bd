// system.h: the system half of the platform layer: files, sessions, the
// instance lock, the end signals. It calls no Qt and
// links none, so that its tests and the store's file rules run without a display.
// The window half (pm/window/window.h) builds on it; code outside pm/ includes
// both through pm/pm.h.
//
// Implemented:
//   control program    DosCopy (DCPY_EXISTING), DosCopyHead, PmReplaceFile,
//                      PmOwnFileFault, PmDirFault, PmOpenOwnFile
//   the user's state   PmStateFilePath, PmReadStateFile, PmWriteStateFile
//   text               PmInertText; the rules of the user's UTF-8 text in
//                      pm/system/text.h, which the window half's fields follow
//   process            PmCatchEndSignals, PmClaimDirectory,
//                      PmClaimFaultText
//   session manager    DosStartSession (STARTDATA), PmSetSessionReport (what became of it)
//
// What the message loop watches of these (the end signals' pipe, the instance's
// socket, the sessions' descriptors) is the window half's: pm/system/loop_ties.h
// gives it the descriptors as plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// ---- Basic types ------------------------------------------------------------

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uint32_t BOOL;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;
typedef uint32_t APIRET;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- Control program -----------------------------------------------------------------

#define DCPY_EXISTING 0x0001u
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_PARAMETER 87
#define ERROR_FILE_EXISTS 80

// Copies a whole file; with DCPY_EXISTING an existing target is replaced, and only
// by a complete copy: a failed copy leaves the old target as it was.
// The target is written only as a regular file: a link is followed only to a regular
// file of the user's (that file is replaced and the link stays); any other kind of
// file in its place is refused with ERROR_ACCESS_DENIED. The copy is 0600 until it
// is whole, then takes the source's permission bits less group and other write.
APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption);
// DosCopy of the first cbHead bytes only (all of them when 0); a source shorter
// than cbHead is ERROR_READ_FAULT and nothing is written.
APIRET DosCopyHead(PCSZ pszSource, PCSZ pszTarget, ULONG ulOption, ULONG cbHead);

// How DosCopy and the save put a new file in place. It is written beside pszTarget
// ("pszTarget.XXXXXX", 0600 from its creation) by pfnFill, synced, handed to uid:gid
// unless uid is (uid_t)-1 (an unprivileged process keeps its own), given mode,
// renamed over the target, and the directory synced. A failure before the rename
// removes it and leaves the target as it was. *pErrTemp is the errno when the file
// could not be made, else 0: then the caller may write in place. pWritten, when not
// null, receives the new file's stat.
APIRET PmReplaceFile(PCSZ pszTarget, const std::function<APIRET(int fd)>& pfnFill, mode_t mode, uid_t uid, gid_t gid,
                     struct stat* pWritten, int* pErrTemp, const std::function<APIRET()>& pfnBeforeRename = nullptr);
// pfnBeforeRename, when given, is asked right before the rename; anything but
// NO_ERROR is returned and the target stays as it was.

// The one rule for every file beside the program. Why a file, as fstat shows it on
// its open descriptor, may not be used, or nullptr: it must be a regular file (a
// socket when fSocket) that belongs to uid. The text names what is wrong.
PCSZ PmOwnFileFault(const struct stat* pst, uid_t uid, BOOL fSocket);
// Why nothing may be written in a directory, or nullptr: it belongs to someone other
// than uid or root, or its group or others may write it without the sticky bit.
PCSZ PmDirFault(const struct stat* pst, uid_t uid);
// Opens pszPath by that rule: a link is followed only when it is the user's own, the
// open never waits (a FIFO in the file's place is refused, not waited on) and the
// descriptor must pass PmOwnFileFault. -1 when refused or failed, with errno set and
// *ppszWhy saying why (a static text, for a box or a line on standard error).
int PmOpenOwnFile(PCSZ pszPath, int flags, mode_t mode, PCSZ* ppszWhy);

// ---- The user's state -----------------------------------------------------------

// Small files of what the user left as it was (a window's size), apart from the
// files beside the program: $XDG_STATE_HOME/tavorine/pszName, where
// $XDG_STATE_HOME is an absolute path, else ~/.local/state/tavorine/pszName.
// FALSE without a home or for a name that is not a plain file name.
BOOL PmStateFilePath(PCSZ pszName, std::string* pPath);
// Reads the whole file, at most cbMax bytes, as PmOpenOwnFile opens it: a link of
// another user is not followed, a FIFO not waited on, a file not the user's own
// not read. ERROR_FILE_NOT_FOUND when there is none, ERROR_ACCESS_DENIED when it
// may not be read, ERROR_READ_FAULT when it is longer than cbMax.
APIRET PmReadStateFile(PCSZ pszName, std::string* pText, size_t cbMax);
// Replaces the file with text as a whole (PmReplaceFile, 0600), making the
// directories it needs (0700). Refused (ERROR_ACCESS_DENIED) where the directory
// is not the user's or the name holds anything but the user's own file or link to one.
APIRET PmWriteStateFile(PCSZ pszName, std::string_view text);

// Stored bytes as text to show that nothing acts on (a terminal, a log reader):
// the C0 controls, DEL and the C1 controls (0x80..0x9F as a byte that begins no
// UTF-8 sequence, U+0080..U+009F as UTF-8) become \t, \n, \r or \xHH for each
// byte; valid UTF-8 and other bytes stay. With fBackslash a backslash becomes
// \\, so the text reads back unambiguously; fKeepTab leaves tabs as they are.
std::string PmInertText(std::string_view text, bool fBackslash, bool fKeepTab = false);

// ---- The process's life ---------------------------------------------------------

// SIGTERM, SIGINT and SIGHUP post one WM_QUIT to the thread's queue, so the program
// ends as its close does: what runs (a save) completes, modal loops end. A signal
// ignored at the start (nohup) stays ignored. Call before WinInitialize, which
// watches them from the loop; started programs get every signal back at its default.
BOOL PmCatchEndSignals();

// One Tavorine per directory and user: a lock the kernel drops however the process
// ends, in a 0600 file of the user's that only the user can take (in
// $XDG_RUNTIME_DIR, else in /tmp/tavorine-UID, named after the directory's device
// and inode). A second start talks only to a socket of the user's whose peer runs as
// the user.
#define PMCLAIM_OURS 0   // this process holds the directory now
#define PMCLAIM_SHOWN 1  // another holds it and brought its main window forward
#define PMCLAIM_NOANSWER \
    2                      // another holds it and did not answer within msWait; errno is
                           // ENOENT when it has no socket (a directory it cannot write)
#define PMCLAIM_FAILED 3   // no lock can be had there (errno says why)
#define PMCLAIM_NOTOURS 4  // the socket is not the user's, or another user answers on it
// What was wrong with the socket after PMCLAIM_NOTOURS.
PCSZ PmClaimFaultText();
ULONG PmClaimDirectory(PCSZ pszDir, ULONG msWait);
// The window half's PmListenForShow answers the later claims, and its
// PmReleaseDirectory gives the lock up.

// The holder answers a "list" request on the same socket with the text this
// function gives (the events as it holds them); without one it answers none.
void PmSetListAnswer(std::string (*pfnList)());
// Asks the Tavorine that holds pszDir for its list, without claiming anything.
#define PMLIST_ANSWERED 0  // *pText is the running one's
#define PMLIST_NONE 1      // no Tavorine listens there
#define PMLIST_NOTOURS 2   // the socket is not the user's (PmClaimFaultText says why)
#define PMLIST_NOANSWER 3  // it did not answer within msAnswer
ULONG PmAskRunningList(PCSZ pszDir, std::string* pText, ULONG msAnswer);

// ---- Session manager -------------------------------------------------------------

#define SSF_RELATED_INDEPENDENT 0
#define SSF_RELATED_CHILD 1
#define SSF_FGBG_FORE 0
#define SSF_FGBG_BACK 1
#define SSF_TRACEOPT_NONE 0
#define SSF_INHERTOPT_SHELL 0
#define SSF_INHERTOPT_PARENT 1
#define SSF_TYPE_DEFAULT 0
#define SSF_CONTROL_VISIBLE 0x0000
#define SSF_CONTROL_INVISIBLE 0x0001
#define SSF_CONTROL_MAXIMIZE 0x0002
#define SSF_CONTROL_MINIMIZE 0x0004
#define SSF_CONTROL_NOAUTOCLOSE 0x0008
#define SSF_CONTROL_SETPOS 0x8000

struct STARTDATA {
    USHORT Length;
    USHORT Related;
    USHORT FgBg;
    USHORT TraceOpt;
    PSZ PgmTitle;
    PSZ PgmName;
    PSZ PgmInputs;
    PVOID TermQ;
    PVOID Environment;
    USHORT InheritOpt;
    USHORT SessionType;
    PSZ IconFile;
    ULONG PgmHandle;
    USHORT PgmControl;
    USHORT InitXPos;
    USHORT InitYPos;
    USHORT InitXSize;
    USHORT InitYSize;
    USHORT Reserved;
    PSZ ObjectBuffer;
    ULONG ObjectBuffLen;
};

// "CMD.EXE" with PgmInputs " /C command" runs /bin/sh -c command, in a terminal
// window titled PgmTitle where there is a display and a terminal. Returns at once:
// 0 when the process was started, an error code otherwise. *pidSession names the
// session in its SESSIONREPORTs; *ppid is the first process started for it.
APIRET DosStartSession(const STARTDATA* psd, ULONG* pidSession, ULONG* ppid);

// What became of a session that DosStartSession started. The original platform
// reports nothing; here each session reports SESSION_STARTED or SESSION_FAILED
// once, perhaps after SESSION_FALLBACKs or a SESSION_STALLED, and SESSION_ENDED once the command ended
// (when that can be seen: not for a session still running when we end).
#define SESSION_STARTED 1   // the command runs; szTerminal names its terminal, "" for none
#define SESSION_FALLBACK 2  // szTerminal failed to open a window; szDetail says how and what is tried next
#define SESSION_FAILED 3    // no terminal could run the command; szDetail says why
#define SESSION_ENDED 4     // lStatus is the command's exit status, 128 + n after signal n
#define SESSION_STALLED \
    5  // szTerminal neither started the command nor ended in time; szDetail says so.
       // Nothing else is tried; a SESSION_STARTED may still follow
struct SESSIONREPORT {
    ULONG idSession;
    ULONG ulKind;
    LONG lStatus;
    CHAR szTerminal[64];
    CHAR szDetail[256];
};
typedef void (*PFNSESSIONREPORT)(const SESSIONREPORT* report);
// Reports are handed to pfn from the message loop, never from inside
// DosStartSession; null drops them.
void PmSetSessionReport(PFNSESSIONREPORT pfn);
