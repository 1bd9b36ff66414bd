// dialog.cpp: the loader and the frame handler that every dialog window shares.
#include "ui/dialog/dialog.h"

#include <cstdint>
#include <cstdlib>

DIALOGPLACEMENT ComputeDialogPlacement(LONG cxTemplate, LONG cyTemplate, LONG cyMenu, LONG xProposed, LONG yProposed,
                                       LONG cxScreen, LONG cyScreen) {
    // Sums in 64 bits, so that absurd sizes cannot overflow the comparisons.
    int64_t cy = int64_t(cyTemplate) + cyMenu;
    int64_t x = xProposed;
    int64_t y = yProposed;
    if (y + cy > cyScreen) y = int64_t(cyScreen) - cy;
    if (x + cxTemplate > cxScreen) x = int64_t(cxScreen) - cxTemplate;
    DIALOGPLACEMENT placement;
    placement.x = LONG(x);
    placement.y = LONG(y);
    placement.cx = cxTemplate;
    placement.cy = LONG(cy);
    return placement;
}

HWND LoadDialogWindow(HWND owner, ULONG idDlg, PFNWP pfnDlgProc, PVOID pCreateParams) {
    // A client window cannot own a dialog usefully; its frame can.
    if (WinQueryWindowUShort(owner, QWS_ID) == FID_CLIENT) owner = WinQueryWindow(owner, QW_PARENT);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, pfnDlgProc, NULLHANDLE, idDlg, pCreateParams);
    // The templates are not visible by themselves, so nothing shows before size,
    // position and icon are settled.
    WinShowWindow(dlg, TRUE);
    return dlg;
}

static void InitDialogFrame(HWND hwnd, PVOID block) {
    WinSetWindowPtr(hwnd, QWL_USER, block);
    if (block) *static_cast<PVOID*>(block) = nullptr;

    USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    WinLoadMenu(hwnd, NULLHANDLE, id);
    HACCEL haccel = WinLoadAccelTable(NULLHANDLE, NULLHANDLE, id);
    if (haccel) WinSetAccelTable(NULLHANDLE, haccel, hwnd);

    RECTL rcl = {0, 0, 0, 0};
    WinQueryWindowRect(hwnd, &rcl);
    LONG cyMenu = WinWindowFromID(hwnd, FID_MENU) ? WinQuerySysValue(HWND_DESKTOP, SV_CYMENU) : 0;
    SWP swp = {};
    WinQueryTaskSizePos(NULLHANDLE, 0, &swp);
    DIALOGPLACEMENT placement =
        ComputeDialogPlacement(rcl.xRight, rcl.yTop, cyMenu, swp.x, swp.y, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                               WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    WinSetWindowPos(hwnd, NULLHANDLE, placement.x, placement.y, placement.cx, placement.cy, SWP_SIZE | SWP_MOVE);

    HPOINTER hptr = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id);
    if (!hptr) hptr = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
    WinSendMsg(hwnd, WM_SETICON, MPFROMHWND(hptr), MPVOID);
}

static void FreeDialogBlock(HWND hwnd) {
    PVOID block = WinQueryWindowPtr(hwnd, QWL_USER);
    if (!block) return;
    PVOID further = *static_cast<PVOID*>(block);
    if (further) free(further);
    free(block);
    WinSetWindowPtr(hwnd, QWL_USER, nullptr);
}

MRESULT DialogFrameProc(HWND hwnd, ULONG msg, MPARAM, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: InitDialogFrame(hwnd, PVOIDFROMMP(mp2)); break;
    case WM_CLOSE:
        // Dismissed first, so that a WinProcessDlg running the dialog returns 2
        // whatever the user did.
        WinDismissDlg(hwnd, DID_CANCEL);
        WinDestroyWindow(hwnd);
        break;
    case WM_DESTROY: FreeDialogBlock(hwnd); break;
    default: break;
    }
    return MRFROMLONG(0);
}
