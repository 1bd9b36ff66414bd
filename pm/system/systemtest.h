// systemtest.h: what tests need of the system half beyond the platform
// operations themselves.
#pragma once

#include "system.h"

#include <functional>

// ---- Sessions -----------------------------------------------------------------------

// While set, DosStartSession hands the request to the function instead of starting
// anything, and returns its result.
void PmSetSessionStarter(std::function<APIRET(const STARTDATA&)> starter);

// How often the sessions have read the wrappers' status directory, and the files
// in it, since the process began: what following a burst of starts costs.
ULONG PmStatusDirReads();
ULONG PmStatusFileReads();
