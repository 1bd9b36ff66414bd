// systemtest.h: what tests need of the system half beyond the platform
// operations themselves.
#pragma once

#include "system.h"

#include <functional>

// ---- Sessions -----------------------------------------------------------------------

// While set, DosStartSession hands the request to the function instead of starting
// anything, and returns its result.
void PmSetSessionStarter(std::function<APIRET(const STARTDATA&)> starter);
