// launch.cpp: one event's start through the command processor.
#include "scheduler/launch.h"

#include "scheduler/run_log.h"
#include "scheduler/scheduler.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

// Appends at most cchMax bytes of text, stopping at its terminator, so that a
// field without one is read only up to its width.
static size_t AppendBounded(CHAR* buffer, size_t used, size_t cbBuffer, const CHAR* text, size_t cchMax) {
    size_t cch = strnlen(text, cchMax);
    if (used + cch >= cbBuffer) cch = cbBuffer - 1 - used;
    memcpy(buffer + used, text, cch);
    used += cch;
    buffer[used] = '\0';
    return used;
}

void BuildCommandInputs(const EventRecord& record, CHAR inputs[CCH_INPUTS]) {
    inputs[0] = '\0';
    size_t used = AppendBounded(inputs, 0, CCH_INPUTS, " /C ", 4);
    used = AppendBounded(inputs, used, CCH_INPUTS, record.program, sizeof(record.program));
    if (record.parameters[0] != '\0') {
        used = AppendBounded(inputs, used, CCH_INPUTS, " ", 1);
        AppendBounded(inputs, used, CCH_INPUTS, record.parameters, sizeof(record.parameters));
    }
}

void BuildLaunchRequest(const EventRecord& record, LaunchRequest* request, BOOL fQuiet) {
    request->szTitle[0] = '\0';
    AppendBounded(request->szTitle, 0, CCH_TITLE, record.name, sizeof(record.name));
    // The window's title shows the name's control bytes, never acts on them.
    std::string shown = PmInertText(request->szTitle, false);
    request->szShownTitle[0] = '\0';
    AppendBounded(request->szShownTitle, 0, CCH_SHOWNTITLE, shown.c_str(), shown.size());
    request->szProgramName[0] = '\0';
    AppendBounded(request->szProgramName, 0, CCH_PROGRAMNAME, "CMD.EXE", 7);
    BuildCommandInputs(record, request->szInputs);
    memset(request->achObjectBuffer, 0, sizeof(request->achObjectBuffer));

    STARTDATA& sd = request->sd;
    sd.Length = sizeof(STARTDATA);
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_FORE;
    sd.TraceOpt = SSF_TRACEOPT_NONE;
    sd.PgmTitle = request->szShownTitle;
    sd.PgmName = request->szProgramName;
    sd.PgmInputs = request->szInputs;
    sd.TermQ = nullptr;
    sd.Environment = nullptr;
    sd.InheritOpt = SSF_INHERTOPT_SHELL;
    sd.SessionType = SSF_TYPE_DEFAULT;
    sd.IconFile = nullptr;
    sd.PgmHandle = 0;
    sd.PgmControl = fQuiet ? SSF_CONTROL_INVISIBLE : SSF_CONTROL_VISIBLE;
    sd.InitXPos = 0;
    sd.InitYPos = 0;
    sd.InitXSize = 0;
    sd.InitYSize = 0;
    sd.Reserved = 0;
    sd.ObjectBuffer = request->achObjectBuffer;
    sd.ObjectBuffLen = CB_OBJECTBUFFER;
}

// A start whose end is still to come, so that the session's reports can name the
// event after the table has changed. The oldest is reused when all are taken.
struct RUNNINGEVENT {
    ULONG idSession;  // 0: free
    BOOL fLate;
    BOOL fByHand;
    CHAR szName[CCH_TITLE];
    CHAR szCommand[CCH_INPUTS];
};

#define CRUNNINGEVENTS 256
static RUNNINGEVENT runningEvents[CRUNNINGEVENTS];
static ULONG nextRunningEvent = 0;

static void WriteRunLog(ULONG ulWhat, BOOL fLate, LONG lStatus, PCSZ pszName, PCSZ pszCommand, PCSZ pszDetail,
                        BOOL fByHand = FALSE) {
    CHAR logPath[CCHMAXPATH];
    if (!BuildRunLogPath(configPath, logPath, sizeof(logPath))) return;
    RUNLOGENTRY entry = {time(nullptr), ulWhat, fLate, lStatus, pszName, pszCommand, pszDetail, fByHand};
    AppendRunLogLine(logPath, FormatRunLogLine(entry));
}

// The name and the command are shown as the log shows them, inert.
static void NotifyFailure(PCSZ pszName, const std::string& reason, PCSZ pszCommand) {
    std::string summary = "Event \"" + PmInertText(pszName, false) + "\" failed";
    std::string body = PmInertText(reason, false) + "\n" + PmInertText(pszCommand, false);
    PmNotify(summary.c_str(), body.c_str());
}

static std::string StartErrorText(APIRET rc) {
    switch (rc) {
    case ERROR_FILE_NOT_FOUND: return "the terminal or /bin/sh was not found";
    case ERROR_ACCESS_DENIED: return "the terminal or /bin/sh may not be executed";
    case ERROR_NOT_ENOUGH_MEMORY: return "the system has no room for another process";
    default: return "the start was refused (error " + std::to_string(rc) + ")";
    }
}

// The entry of the session, or with 0 a free one; null when there is none.
static RUNNINGEVENT* FindRunningEvent(ULONG idSession) {
    for (RUNNINGEVENT& running : runningEvents)
        if (running.idSession == idSession) return &running;
    return nullptr;
}

void LogSessionReport(const SESSIONREPORT* report) {
    if (report == nullptr) return;
    RUNNINGEVENT* running = report->idSession ? FindRunningEvent(report->idSession) : nullptr;
    if (running == nullptr) return;
    std::string terminal(report->szTerminal, strnlen(report->szTerminal, sizeof(report->szTerminal)));
    std::string detail(report->szDetail, strnlen(report->szDetail, sizeof(report->szDetail)));
    switch (report->ulKind) {
    case SESSION_STARTED: {
        std::string where = terminal.empty() ? "without a terminal" : "in " + terminal;
        WriteRunLog(RUNLOG_STARTED, running->fLate, 0, running->szName, running->szCommand, where.c_str(),
                    running->fByHand);
        return;
    }
    case SESSION_FALLBACK:
        WriteRunLog(RUNLOG_FALLBACK, running->fLate, 0, running->szName, running->szCommand, detail.c_str());
        return;
    case SESSION_STALLED:
        // The terminal may still start it: its start and end are logged when they come.
        WriteRunLog(RUNLOG_STALLED, running->fLate, 0, running->szName, running->szCommand, detail.c_str());
        NotifyFailure(running->szName, "The terminal did not start the command: " + detail + ".", running->szCommand);
        return;
    case SESSION_FAILED:
        WriteRunLog(RUNLOG_NOTSTARTED, running->fLate, 0, running->szName, running->szCommand, detail.c_str(),
                    running->fByHand);
        NotifyFailure(running->szName, "The command could not be started: " + detail + ".", running->szCommand);
        break;
    case SESSION_ENDED:
        WriteRunLog(RUNLOG_ENDED, running->fLate, report->lStatus, running->szName, running->szCommand, nullptr);
        if (report->lStatus != 0)
            NotifyFailure(running->szName, "The command failed: " + ExitStatusInWords(report->lStatus) + ".",
                          running->szCommand);
        break;
    default: return;
    }
    running->idSession = 0;
}

// Starts a built request; what becomes of it goes into the run log.
static void StartBuiltRequest(LaunchRequest* request, BOOL fLate, BOOL fByHand = FALSE) {
    static BOOL fReporting = FALSE;
    if (!fReporting) {
        PmSetSessionReport(LogSessionReport);
        fReporting = TRUE;
    }
    ULONG idSession = 0;
    ULONG pid = 0;
    APIRET rc = DosStartSession(&request->sd, &idSession, &pid);
    PCSZ command = request->szInputs + 4;  // after " /C "
    if (rc != NO_ERROR) {
        std::string reason = StartErrorText(rc);
        WriteRunLog(RUNLOG_NOTSTARTED, fLate, 0, request->szTitle, command, reason.c_str(), fByHand);
        NotifyFailure(request->szTitle, "The command could not be started: " + reason + ".", command);
        return;
    }
    if (idSession == 0) return;
    RUNNINGEVENT* running = FindRunningEvent(0);
    if (running == nullptr) {
        running = &runningEvents[nextRunningEvent];
        nextRunningEvent = (nextRunningEvent + 1) % CRUNNINGEVENTS;
    }
    running->idSession = idSession;
    running->fLate = fLate;
    running->fByHand = fByHand;
    running->szName[0] = '\0';
    AppendBounded(running->szName, 0, sizeof(running->szName), request->szTitle, sizeof(request->szTitle));
    running->szCommand[0] = '\0';
    AppendBounded(running->szCommand, 0, sizeof(running->szCommand), command, sizeof(running->szCommand));
}

static void StartEvent(LONG index, BOOL fLate, BOOL fByHand = FALSE) {
    LONG count = EventsInUse();
    if (index < 0 || index >= count) return;
    LaunchRequest request;
    BuildLaunchRequest(event_info.events[index], &request, IsEventQuiet(event_info, event_info.events[index]));
    StartBuiltRequest(&request, fLate, fByHand);
}

void LaunchEvent(LONG index) {
    StartEvent(index, FALSE);
}

void LaunchEventLate(LONG index) {
    StartEvent(index, TRUE);
}

void LaunchEventByHand(LONG index) {
    StartEvent(index, FALSE, TRUE);
}

// ---- Bursts ---------------------------------------------------------------------
//
// A deque never moves what it holds when it grows at the ends or shrinks at the
// front, so each request's STARTDATA keeps pointing at its own texts.

struct WaitingLaunch {
    LaunchRequest request;
    BOOL fLate;
};

static std::deque<WaitingLaunch> waitingLaunches;
static std::chrono::steady_clock::time_point sliceStart;

static bool SliceSpent() {
    return std::chrono::steady_clock::now() - sliceStart >= std::chrono::milliseconds(LAUNCH_SLICE_MS);
}

static void StartFirstWaiting() {
    StartBuiltRequest(&waitingLaunches.front().request, waitingLaunches.front().fLate);
    waitingLaunches.pop_front();
    if (waitingLaunches.empty()) std::deque<WaitingLaunch>().swap(waitingLaunches);  // a burst leaves no memory behind
}

void BeginLaunchSlice() {
    sliceStart = std::chrono::steady_clock::now();
}

void LaunchEventInTurn(HWND window, LONG index, BOOL fLate) {
    LONG count = EventsInUse();
    if (index < 0 || index >= count) return;
    if (waitingLaunches.empty() && !SliceSpent()) {
        StartEvent(index, fLate);
        return;
    }
    // Built now: by the time it starts, the slot may hold another event.
    waitingLaunches.emplace_back();
    BuildLaunchRequest(event_info.events[index], &waitingLaunches.back().request,
                       IsEventQuiet(event_info, event_info.events[index]));
    waitingLaunches.back().fLate = fLate;
    if (waitingLaunches.size() == 1 && WinStartTimer(0, window, ID_LAUNCHTIMER, 0) == 0)
        LaunchAllWaiting();  // no window to carry the burst on
}

void LaunchWaitingSlice(HWND window) {
    BeginLaunchSlice();
    while (!waitingLaunches.empty() && !SliceSpent()) StartFirstWaiting();
    if (waitingLaunches.empty()) WinStopTimer(0, window, ID_LAUNCHTIMER);
}

void LaunchAllWaiting() {
    while (!waitingLaunches.empty()) StartFirstWaiting();
}

LONG WaitingLaunchCount() {
    return (LONG)waitingLaunches.size();
}
