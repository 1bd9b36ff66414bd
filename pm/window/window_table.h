// window_table.h: the window record and the table of handles. Free of Qt: a
// record points at its widget but never looks into it, so what the program asked
// for (shown, enabled) is kept here and the widget follows it.
#pragma once

#include "window.h"

#include <functional>
#include <string>

class QWidget;

struct PmWindow {
    HWND hwnd = 0;
    USHORT id = 0;
    std::string windowClass;  // WC_* name
    ULONG flStyle = 0;
    HWND hwndParent = 0;
    HWND hwndOwner = 0;
    PFNWP pfnProc = nullptr;  // the dialog procedure of a frame; null for controls
    PVOID pUser = nullptr;    // QWL_USER
    // What the program last asked of WinShowWindow and WinEnableWindow (a template
    // control's WS_DISABLED counts as asked). A frame hidden to its tray icon or
    // minimized is not shown.
    bool fShown = false;
    bool fEnabled = true;
    // A frame's QWS_CXRESTORE and QWS_CYRESTORE: its size when last neither
    // maximized nor minimized.
    LONG cxRestore = 0, cyRestore = 0;
    QWidget* widget = nullptr;
    // A control's own message handler: called for every message sent to the
    // control, after the core has recorded it.
    MRESULT (*pfnControl)(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) = nullptr;
    void* control = nullptr;                           // the control's own state
    void (*pfnFreeControl)(PmWindow* self) = nullptr;  // releases `control` at destruction
    // Called by WinInvalidateRect on this window, when set, besides updating the
    // widget: the container makes its views re-read every cell through it.
    void (*pfnInvalidate)(PmWindow* self) = nullptr;
};

// Handles are never reused: a handle kept past its window's end finds nothing.
PmWindow* PmFromHwnd(HWND hwnd);
PmWindow* PmNewWindow(PCSZ pszClass, USHORT id, ULONG flStyle, HWND hwndParent, HWND hwndOwner);
// Stops the window's timers, drops its queued messages, lets the control free its
// state and removes the record. The widget is the caller's.
void PmFreeWindow(HWND hwnd);
// Every window alive when the walk starts and still alive when its turn comes: fn
// may destroy windows.
void PmForEachWindow(const std::function<void(PmWindow*)>& fn);
bool PmIsFrame(const PmWindow* w);
// The frame w stands in along its parents (w itself for a frame), or null.
PmWindow* PmFrameWindow(PmWindow* w);
