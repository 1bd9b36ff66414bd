// run_log.h: TAVORINE.LOG, one line for each start of an event's program and one
// for each end seen, beside TAVORINE.CFG.
#pragma once

#include "pm/pm.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The file is moved to TAVORINE.LOG.1 (replacing the one before) when a line
// would take it past this size, so the two never hold much more than twice it.
#define CB_RUNLOG_ROTATE (256 * 1024)
#define CRUNLOG_SHOWN 200   // the entries the run log window shows
#define CRUNLOG_PRINTED 50  // the entries tavorine --log prints

// What a line says happened.
#define RUNLOG_STARTED 1     // detail: where it runs ("in xterm", "without a terminal")
#define RUNLOG_NOTSTARTED 2  // detail: why
#define RUNLOG_FALLBACK 3    // detail: which terminal failed and how, what is tried next
#define RUNLOG_ENDED 4       // status: the exit status
#define RUNLOG_STALLED 5     // detail: which terminal neither started the command nor ended in time

struct RUNLOGENTRY {
    time_t when;
    ULONG ulWhat;     // RUNLOG_*
    BOOL fLate;       // started later than its time (catching up)
    LONG lStatus;     // RUNLOG_ENDED only
    PCSZ pszName;     // the event's name
    PCSZ pszCommand;  // the command as /bin/sh -c got it
    PCSZ pszDetail;
    BOOL fByHand = FALSE;  // started with "Run now", not by the schedule
};

// "2026-12-22 10:40:04<TAB>name<TAB>outcome<TAB>command", the local time first.
// The outcome is "started in xterm", "started late without a terminal", "started
// by hand in xterm", "not
// started: why", "terminal failed: ...", "terminal did not start the command:
// ...", and for an end the status in words (ExitStatusInWords). Control characters in the texts (C0, DEL and C1, as
// PmInertText finds them) are written as \t, \n, \r or \xHH and a backslash as
// \\, so that one entry is always one line and nothing in it acts on a terminal
// that shows it; other bytes are kept as they are.
std::string FormatRunLogLine(const RUNLOGENTRY& entry);
std::string EscapeRunLogText(PCSZ psz);

// TAVORINE.LOG in the directory of pszConfigPath; FALSE when it does not fit.
BOOL BuildRunLogPath(PCSZ pszConfigPath, CHAR* pszLogPath, ULONG cbLogPath);

// Appends one line (the newline added), creating the file with mode 0600 and
// rotating it first when the line would take it past cbRotate. The line goes in
// whole or not at all (a part written to a full disk is taken back), and never
// after a cut line. FALSE when the line could not be written. The file is opened
// by the rule for every file beside the program and never in a directory others
// may write; a refusal, and a rotation that fails (the line then goes on into the
// current file), is told once on standard error and as a notification.
BOOL AppendRunLogLine(PCSZ pszLogPath, const std::string& line, ULONG cbRotate = CB_RUNLOG_ROTATE);

// The last cLines lines of the log and its rotated part, oldest first. Each is read
// only as a regular file of the user's (a link only when it is the user's): what is
// there otherwise is left unread, and *pszWhy, when given, names it and says why.
std::vector<std::string> ReadRunLogTail(PCSZ pszLogPath, ULONG cLines, std::string* pszWhy = nullptr);

// An end's status in words and number: "command not found (127)", "not
// executable (126)", "killed by SIGKILL (137)" for 128 + a signal's number,
// "exit status N" otherwise. The shell gives 128 + n for a command killed by
// signal n, so a command that exits with such a status reads as killed too.
std::string ExitStatusInWords(LONG lStatus);

// A line as the window shows it: the fields apart by two blanks instead of tabs.
std::string FormatRunLogForDisplay(const std::string& line);

// What the run log window shows of the lines (oldest first): one row a line, each
// field padded to the widest in its column so that the columns line up in a
// monospaced font, control bytes written as \xHH. Without lines it says that
// nothing has been started; with pszWhy not empty (the log could not be read)
// it says that and why instead.
std::string RunLogWindowText(const std::vector<std::string>& lines, const std::string& why);

// Prints the last cLines lines to out, control bytes found in the file written as
// \xHH, and returns 0; a log that does not exist yet is said so on err. A log that
// may not be read is named on err, with why, and gives 1.
int PrintRunLog(PCSZ pszLogPath, FILE* out, FILE* err, ULONG cLines);
