// internal.h: what every piece of the window half shares, the window record
// first (window_table.h). Not for code outside pm/window/.
//
// The message queue, posted and sent delivery and the modal loops are in core.cpp;
// the window table, its relations and window words in window_table.cpp, free of Qt;
// frames (dialogs from templates, showing, focus, placement, texts) in frame.cpp,
// their menu bars and accelerators in menubar.cpp, their tray icons in tray.cpp,
// and what only tests ask of windows in window_probes.cpp; the container in
// container_*.cpp, the other controls in controls.cpp. pmcore.h adds what those
// share among themselves.
//
// The container's records, columns and cells are container_model.cpp, free of Qt;
// its views over them container_view.cpp, and what only tests ask of it
// container_probes.cpp. controls.cpp describes each kind of control by one row of
// a table (class, widget, message handler, text), the container's among them.
#pragma once

#include "window.h"
#include "window_table.h"

#include <string>

class QWidget;
class QIcon;

// Sends WM_CONTROL (id, code) with mp2 to the control's owner, as the user's
// action on the control does.
MRESULT PmNotifyOwner(PmWindow* control, USHORT code, MPARAM mp2);

// Posts a WM_COMMAND to the control's owner (push buttons).
void PmPostCommand(PmWindow* control, USHORT cmd, USHORT source);

// The container control, container_view.cpp: creates the widget into self->widget
// and sets pfnControl, control and pfnFreeControl.
void PmCreateContainer(PmWindow* self, QWidget* parent);
// A desktop notification; fWait waits for the server's reply (see notify.cpp).
BOOL PmNotifyOnBus(PCSZ pszSummary, PCSZ pszBody, BOOL fWait);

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
