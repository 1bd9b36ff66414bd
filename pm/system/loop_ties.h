// loop_ties.h: the descriptors of the system half that the message loop
// watches, as plain functions. signals.cpp, instance.cpp and session.cpp do the
// descriptor work here, free of Qt; the window half's signal_watch.cpp,
// show_requests.cpp and session_watch.cpp tie it to the loop. Not for code
// outside pm/.
#pragma once

#include "system.h"

// ---- signals.cpp: the end signals ------------------------------------------------

// The read end of the pipe the end signals' handler writes into; -1 until
// PmCatchEndSignals made it.
int PmEndSignalFd();
// Reads whatever the handler wrote, without waiting.
void PmDrainEndSignals();
// Called each time PmCatchEndSignals has set the handler up, so that a loop that
// runs already watches the pipe at once; null calls nothing.
void PmSetEndSignalWatch(void (*pfnWatch)());

// ---- instance.cpp: requests to bring the window forward --------------------------

// Binds and listens on the directory's socket, the user's alone, once
// PmClaimDirectory made the directory ours: the listening descriptor, or -1 when
// the directory is not ours, a socket already listens or none can be made.
int PmOpenShowSocket();
// Accepts every waiting connection, without waiting. For each that comes from a
// process of the user's, pfnShow is called and the request then answered.
void PmAnswerShowRequests(void (*pfnShow)());
// Closes the socket (removing its file, still under the lock), then gives the
// lock and the directory up.
void PmGiveUpDirectory();

// ---- session.cpp: what DosStartSession follows -----------------------------------

// Told, after each start, the descriptors PmCheckSessions wants to be called on
// when readable (-1: none); it calls PmCheckSessions soon after. Null (no loop)
// leaves PmCheckSessions to whoever calls it.
typedef void (*PFNSESSIONWATCH)(int fdEnded, int fdStatusDir);
void PmSetSessionWatch(PFNSESSIONWATCH pfnWatch);
