// commands.h: what the main window does when the user acts on it. Each returns 0.
#pragma once

#include "pm/pm.h"

// Told when an event is added to a table that holds MAX_EVENTS already.
#define TEXT_TABLE_FULL "The event list is full! Delete an event before adding a new one."

// -1 while the editor adds an event, else the id of the event it edits.
extern LONG editIndex;

MRESULT CmdAddEvent(HWND hwnd);
MRESULT CmdEditEvent(HWND hwnd);
MRESULT CmdDeleteEvent(HWND hwnd);
MRESULT CmdOpenEvent(HWND hwnd);
MRESULT CmdToggleMinimized(HWND hwnd);
MRESULT CmdToggleExecSel(HWND hwnd);
MRESULT CmdExit(HWND hwnd);
MRESULT CmdResetEvents(HWND hwnd);
MRESULT CmdToggleCatchUp(HWND hwnd);
// Sets the check mark of "~Catch up missed events" to the header's option.
void ShowCatchUpOption(HWND hwnd);
// "~Run now": the selected event starts at once, whatever "Execute on selection" says.
MRESULT CmdRunNow(HWND hwnd);
// "~Pause" / "Res~ume" of the selected event, and "Pause ~all events"; each saved at
// once with a backup, as an edit is.
MRESULT CmdTogglePause(HWND hwnd);
MRESULT CmdTogglePauseAll(HWND hwnd);
void ShowPauseAllOption(HWND hwnd);
// Names the pause item of menu window hwndMenu for the selected event: "Res~ume"
// when it is paused, else "~Pause".
void ShowPauseItemText(HWND hwnd, HWND hwndMenu);
// Shows the last entries of the run log in a message box titled "Run log".
MRESULT CmdShowRunLog(HWND hwnd);
