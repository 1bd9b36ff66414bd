// session_internal.h: what the parts of DosStartSession share; for pm/system/session*.cpp only.
#pragma once

#include "pm/system/system.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// ---- The reaper (session_reaper.cpp) ----------------------------------------------

struct ENDEDCHILD {
    pid_t pid;
    int status;
};

// The read end of the pipe each reaped pid and its status come through; -1 until
// the first start.
extern int endedPipeRead;
void SweepOurChildren();
bool InstallChildHandler();
std::atomic<pid_t>* FreeSlot();
void ReapIfEnded(std::atomic<pid_t>* slot);
void OpenEndedPipe();

// ---- The spawn (session_spawn.cpp) -------------------------------------------------

// *pfReaped tells whether the program's end will come through the ended pipe.
APIRET SpawnDetached(const std::vector<std::string>& args, ULONG* ppid, bool* pfReaped);

// ---- The sessions (session.cpp) ----------------------------------------------------

struct SESSIONRUN {
    ULONG idSession = 0;
    std::string title;
    std::string command;
    // The terminals still to try after the current: those of terminalKinds from
    // nextKind on that searchPath finds, looked for only when needed, so that a start
    // costs the search for the first one alone.
    std::string searchPath;
    size_t nextKind = 0;
    std::string terminal;          // the current one; empty: no window
    bool fCachedTerminal = false;  // terminal came from the cache, unchecked this start
    pid_t pid = 0;                 // the process spawned last
    bool fReaped = false;          // its end comes through the ended pipe
    bool fStarted = false;
    bool fWaitingForStart = false;  // the terminal ended with 0 before the wrapper started
    std::chrono::steady_clock::time_point startDeadline;
    // The terminal spawned last must have started the command or ended by then.
    std::chrono::steady_clock::time_point startBound;
    bool fStalled = false;  // it did neither: reported, and no other terminal is tried
    int cSpawned = 0;       // terminals spawned, each with a wrapper that may yet run
    std::string startedIn;  // the terminal whose wrapper claimed the start, as it named itself
};

// The wrapper script a terminal runs the command through.
extern const char kWrapperScript[];

// ---- The terminal (session_terminal.cpp) -------------------------------------------

std::string BaseName(const std::string& path);
// Under sessionsMutex, as the cache of where the terminals were found is.
void ForgetTerminals();
bool TakeNextTerminal(SESSIONRUN& run);
