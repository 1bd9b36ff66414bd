// internal.h: the window record that every piece inside pm/ shares. Not for code
// outside pm/.
//
// The message queue, posted and sent delivery and the modal loops are in core.cpp;
// the window table, window words and frames in windows.cpp; the container in
// container_*.cpp, the other controls in controls.cpp. pmcore.h adds what those
// share among themselves.
//
// The container's records, columns and cells are container_model.cpp, free of Qt;
// its views over them container_view.cpp, and what only tests ask of it
// container_probes.cpp. controls.cpp describes each kind of control by one row of
// a table (class, widget, message handler, text), the container's among them.
#pragma once

#include "pm.h"

#include <string>

class QWidget;
class QIcon;

struct PmWindow {
    HWND hwnd = 0;
    USHORT id = 0;
    std::string windowClass;  // WC_* name
    ULONG flStyle = 0;
    HWND hwndParent = 0;
    HWND hwndOwner = 0;
    PFNWP pfnProc = nullptr;  // the dialog procedure of a frame; null for controls
    PVOID pUser = nullptr;    // QWL_USER
    QWidget* widget = nullptr;
    // A control's own message handler: called for every message sent to the
    // control, after the core has recorded it.
    MRESULT (*pfnControl)(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) = nullptr;
    void* control = nullptr;                 // the control's own state
    void (*pfnFreeControl)(PmWindow* self) = nullptr;  // releases `control` at destruction
    // Called by WinInvalidateRect on this window, when set, besides updating the
    // widget: the container makes its views re-read every cell through it.
    void (*pfnInvalidate)(PmWindow* self) = nullptr;
};

PmWindow* PmFromHwnd(HWND hwnd);

// Sends WM_CONTROL (id, code) with mp2 to the control's owner, as the user's
// action on the control does.
MRESULT PmNotifyOwner(PmWindow* control, USHORT code, MPARAM mp2);

// Posts a WM_COMMAND to the control's owner (push buttons).
void PmPostCommand(PmWindow* control, USHORT cmd, USHORT source);

// The container control, container_view.cpp: creates the widget into self->widget
// and sets pfnControl, control and pfnFreeControl.
void PmCreateContainer(PmWindow* self, QWidget* parent);

// The picture of an icon handle (WinLoadPointer, WinQuerySysPointer); a null icon
// for 0 or an unknown handle.
QIcon PmIconFromHandle(HPOINTER hptr);

// Where a window of cx by cy stands centred in area: its lower-left corner, in
// platform coordinates (origin at the lower left). A window larger than the area
// overhangs it on both sides.
POINTL PmCentredIn(LONG cx, LONG cy, const RECTL& area);

// Shows a frame, restored when minimized, raised and activated: how the user gets a
// hidden or minimized main window back (its tray icon, a second start).
void PmBringWindowForward(HWND hwndFrame);
