// event_editor.h: the "Event Info" dialog.
#pragma once

#include "pm/pm.h"
#include "res/ids.h"

MRESULT EventEditorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND LoadEventEditor(HWND owner);
