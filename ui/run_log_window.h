// run_log_window.h: the "Run log" window, the latest entries of the run log.
#pragma once

#include "pm/pm.h"
#include "res/ids.h"

// The one run log window while it is open, else 0.
extern HWND hwndRunLog;

MRESULT RunLogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Opens the window owned by owner with the latest entries, or, when it is open
// already, shows the latest entries in it and brings it forward. Its handle, or 0.
HWND ShowRunLogWindow(HWND owner);
