// launch.h: starting an event's program through the command processor.
#pragma once

#include "pm/pm.h"
#include "store/event_table.h"

#define CCH_PROGRAMNAME 256
#define CCH_INPUTS 384
#define CCH_TITLE 32
#define CCH_SHOWNTITLE (4 * CCH_TITLE)  // each byte may become \xHH
#define CB_OBJECTBUFFER 100

// One start, built afresh for each and dropped after it.
struct LaunchRequest {
    CHAR szProgramName[CCH_PROGRAMNAME];  // "CMD.EXE"
    CHAR szInputs[CCH_INPUTS];            // " /C " program [" " parameters]
    CHAR szTitle[CCH_TITLE];              // the event's name
    CHAR szShownTitle[CCH_SHOWNTITLE];    // the window's title: the name, its control bytes escaped
    CHAR achObjectBuffer[CB_OBJECTBUFFER];
    STARTDATA sd;
};

// " /C " + program, then " " + parameters when parameters is not empty.
void BuildCommandInputs(const EventRecord& record, CHAR inputs[CCH_INPUTS]);
// Fills every item of the request, the STARTDATA included, for the record; a
// quiet start is an invisible session, which runs without a terminal.
void BuildLaunchRequest(const EventRecord& record, LaunchRequest* request, BOOL fQuiet = FALSE);
// Starts event_info.events[index]. What becomes of the start goes into the run
// log (TAVORINE.LOG beside configPath); a failure is also shown as a notification.
void LaunchEvent(LONG index);
// The same for a start later than the event's time (catching up); the run log
// marks it late.
void LaunchEventLate(LONG index);

// The same for a start the user asked for ("Run now"); the run log marks it by hand.
void LaunchEventByHand(LONG index);

// Writes what became of a start into the run log, and notifies the user of a
// start that failed or a command that ended with a status other than 0.
// LaunchEvent hands it to the platform; tests call it with made-up reports.
void LogSessionReport(const SESSIONREPORT* report);

// The timer that carries a burst of starts on, and how long starts may hold the
// loop before it dispatches what waits (keys, painting).
#define ID_LAUNCHTIMER 101
#define LAUNCH_SLICE_MS 4

// A tick's starts: BeginLaunchSlice before the first, then LaunchEventInTurn for
// each due event in table order (fLate for a catch-up). Starts run at once until the slice's time is
// spent; the others wait with their requests built, and the launch timer of window
// starts them a slice at a time, the loop dispatching in between. Whatever the
// slices, the starts keep the order they were asked in.
void BeginLaunchSlice();
void LaunchEventInTurn(HWND window, LONG index, BOOL fLate = FALSE);
// The launch timer's WM_TIMER: the next slice of waiting starts.
void LaunchWaitingSlice(HWND window);
// Starts all that still wait, at once: the program is ending.
void LaunchAllWaiting();
LONG WaitingLaunchCount();
