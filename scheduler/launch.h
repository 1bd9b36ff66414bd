// launch.h: starting an event's program through the command processor.
#pragma once

#include "pm/pm.h"
#include "store/event_table.h"

#define CCH_PROGRAMNAME 256
#define CCH_INPUTS 384
#define CCH_TITLE 32
#define CB_OBJECTBUFFER 100

// One start, built afresh for each and dropped after it.
struct LaunchRequest {
    CHAR szProgramName[CCH_PROGRAMNAME];  // "CMD.EXE"
    CHAR szInputs[CCH_INPUTS];            // " /C " program [" " parameters]
    CHAR szTitle[CCH_TITLE];              // the event's name
    CHAR achObjectBuffer[CB_OBJECTBUFFER];
    STARTDATA sd;
};

// " /C " + program, then " " + parameters when parameters is not empty.
void BuildCommandInputs(const EventRecord& record, CHAR inputs[CCH_INPUTS]);
// Fills every item of the request, the STARTDATA included, for the record.
void BuildLaunchRequest(const EventRecord& record, LaunchRequest* request);
// Starts event_info.events[index]; every outcome is discarded.
void LaunchEvent(LONG index);
