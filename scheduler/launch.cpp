// launch.cpp: one event's start through the command processor.
#include "scheduler/launch.h"

#include <chrono>
#include <cstring>
#include <deque>

// Appends at most cchMax bytes of text, stopping at its terminator, so that a
// field without one is read only up to its width.
static size_t AppendBounded(CHAR* buffer, size_t used, size_t cbBuffer, const CHAR* text, size_t cchMax)
{
    size_t cch = strnlen(text, cchMax);
    if (used + cch >= cbBuffer)
        cch = cbBuffer - 1 - used;
    memcpy(buffer + used, text, cch);
    used += cch;
    buffer[used] = '\0';
    return used;
}

void BuildCommandInputs(const EventRecord& record, CHAR inputs[CCH_INPUTS])
{
    inputs[0] = '\0';
    size_t used = AppendBounded(inputs, 0, CCH_INPUTS, " /C ", 4);
    used = AppendBounded(inputs, used, CCH_INPUTS, record.program, sizeof(record.program));
    if (record.parameters[0] != '\0') {
        used = AppendBounded(inputs, used, CCH_INPUTS, " ", 1);
        AppendBounded(inputs, used, CCH_INPUTS, record.parameters, sizeof(record.parameters));
    }
}

void BuildLaunchRequest(const EventRecord& record, LaunchRequest* request)
{
    request->szTitle[0] = '\0';
    AppendBounded(request->szTitle, 0, CCH_TITLE, record.name, sizeof(record.name));
    request->szProgramName[0] = '\0';
    AppendBounded(request->szProgramName, 0, CCH_PROGRAMNAME, "CMD.EXE", 7);
    BuildCommandInputs(record, request->szInputs);
    memset(request->achObjectBuffer, 0, sizeof(request->achObjectBuffer));

    STARTDATA& sd = request->sd;
    sd.Length = sizeof(STARTDATA);
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_FORE;
    sd.TraceOpt = SSF_TRACEOPT_NONE;
    sd.PgmTitle = request->szTitle;
    sd.PgmName = request->szProgramName;
    sd.PgmInputs = request->szInputs;
    sd.TermQ = nullptr;
    sd.Environment = nullptr;
    sd.InheritOpt = SSF_INHERTOPT_SHELL;
    sd.SessionType = SSF_TYPE_DEFAULT;
    sd.IconFile = nullptr;
    sd.PgmHandle = 0;
    sd.PgmControl = SSF_CONTROL_VISIBLE;
    sd.InitXPos = 0;
    sd.InitYPos = 0;
    sd.InitXSize = 0;
    sd.InitYSize = 0;
    sd.Reserved = 0;
    sd.ObjectBuffer = request->achObjectBuffer;
    sd.ObjectBuffLen = CB_OBJECTBUFFER;
}

void LaunchEvent(LONG index)
{
    LONG count = event_info.eventCount;
    if (count > MAX_EVENTS)
        count = MAX_EVENTS;
    if (index < 0 || index >= count)
        return;
    LaunchRequest request;
    BuildLaunchRequest(event_info.events[index], &request);
    ULONG idSession = 0;
    ULONG pid = 0;
    DosStartSession(&request.sd, &idSession, &pid);
}

// ---- Bursts ---------------------------------------------------------------------
//
// A deque never moves what it holds when it grows at the ends or shrinks at the
// front, so each request's STARTDATA keeps pointing at its own texts.

static std::deque<LaunchRequest> waitingLaunches;
static std::chrono::steady_clock::time_point sliceStart;

static bool SliceSpent()
{
    return std::chrono::steady_clock::now() - sliceStart >= std::chrono::milliseconds(LAUNCH_SLICE_MS);
}

static void StartRequest(LaunchRequest* request)
{
    ULONG idSession = 0;
    ULONG pid = 0;
    DosStartSession(&request->sd, &idSession, &pid);
}

static void StartFirstWaiting()
{
    StartRequest(&waitingLaunches.front());
    waitingLaunches.pop_front();
    if (waitingLaunches.empty())
        std::deque<LaunchRequest>().swap(waitingLaunches);  // a burst leaves no memory behind
}

void BeginLaunchSlice()
{
    sliceStart = std::chrono::steady_clock::now();
}

void LaunchEventInTurn(HWND window, LONG index)
{
    LONG count = event_info.eventCount;
    if (count > MAX_EVENTS)
        count = MAX_EVENTS;
    if (index < 0 || index >= count)
        return;
    if (waitingLaunches.empty() && !SliceSpent()) {
        LaunchEvent(index);
        return;
    }
    // Built now: by the time it starts, the slot may hold another event.
    waitingLaunches.emplace_back();
    BuildLaunchRequest(event_info.events[index], &waitingLaunches.back());
    if (waitingLaunches.size() == 1 && WinStartTimer(0, window, ID_LAUNCHTIMER, 0) == 0)
        LaunchAllWaiting();  // no window to carry the burst on
}

void LaunchWaitingSlice(HWND window)
{
    BeginLaunchSlice();
    while (!waitingLaunches.empty() && !SliceSpent())
        StartFirstWaiting();
    if (waitingLaunches.empty())
        WinStopTimer(0, window, ID_LAUNCHTIMER);
}

void LaunchAllWaiting()
{
    while (!waitingLaunches.empty())
        StartFirstWaiting();
}

LONG WaitingLaunchCount()
{
    return (LONG)waitingLaunches.size();
}
