// dialog.h: what every dialog window shares: its loader and its frame handler.
#pragma once

#include "pm/pm.h"

// Where a new dialog stands: the proposed position pulled back so that the top and
// right edges stay on the screen. Nothing is clamped at the left or bottom.
struct DIALOGPLACEMENT {
    LONG x;
    LONG y;
    LONG cx;
    LONG cy;
};
DIALOGPLACEMENT ComputeDialogPlacement(LONG cxTemplate, LONG cyTemplate, LONG cyMenu, LONG xProposed, LONG yProposed,
                                       LONG cxScreen, LONG cyScreen);

// Creates dialog idDlg from its template with owner, procedure and creation
// parameter, and shows it. 0 when it cannot be created.
HWND LoadDialogWindow(HWND owner, ULONG idDlg, PFNWP pfnDlgProc, PVOID pCreateParams);

// The handler every dialog procedure calls for WM_INITDLG (first), WM_CLOSE and
// every message it does not handle itself. Always returns 0.
MRESULT DialogFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
