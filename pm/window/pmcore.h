// pmcore.h: what the message core, the windows and the controls of pm/window/ share
// among themselves (the container sees only internal.h).
#pragma once

#include "internal.h"
#include "windowtest.h"

#include <functional>
#include <string>

class QString;
class QWidget;

// ---- core.cpp: delivery, queue, modal loops -----------------------------------------

// Records the delivery (when recording) and calls the window's procedure: a
// frame's dialog procedure, a control's pfnControl.
MRESULT PmDeliver(PmWindow* w, ULONG msg, MPARAM mp1, MPARAM mp2, PMRECKIND kind);
void PmRecordMessageBox(HWND hwndOwner, ULONG idWindow, ULONG flStyle);
// Removes every queued message for hwnd.
void PmDropMessages(HWND hwnd);
// True when a message (hwnd, msg, mp1) waits in the queue.
bool PmIsQueued(HWND hwnd, ULONG msg, MPARAM mp1);

enum PMMODALEND { PMMODAL_DONE, PMMODAL_QUIT, PMMODAL_TIMEOUT };
// Dispatches every window's messages and Qt's events until done() holds, a
// WM_QUIT is queued (left there) or the guard timeout of windowtest.h runs out.
PMMODALEND PmRunModalLoop(const std::function<bool()>& done);

// ---- app.cpp: the application, fonts, text ----------------------------------------------

bool PmHaveApp();
// Dialog units to pixels, from the dialog font.
int PmDlgX(int x);
int PmDlgY(int y);
int PmScreenWidth();
int PmScreenHeight();
// UTF-8 to Qt; a byte that begins no valid sequence is shown as pm/system/text.h's
// PmLegibleUtf8 says, so it reads back from Qt as other bytes.
QString PmQt(PCSZ psz);
QString PmQt(const char* pch, size_t cb);
std::string PmBytes(const QString& s);  // UTF-8
QString PmMnemonicText(PCSZ psz);       // "~" marks the mnemonic, a literal "&" doubled

// ---- faults.cpp, signal_watch.cpp: the process's life, for WinInitialize ----------------

void PmSetInitFault(const char* text);  // the reason PmInitFaultText gives
void PmProbeDisplay();                  // tries DISPLAY, to explain a failure of Qt's
void PmBeginAppStart();                 // from here Qt's fatal message is reported, exit 1
void PmEndAppStart();
void PmWatchDisplay();      // a broken X connection ends the program, exit 1
void PmAttachEndSignals();  // the end signals' notifier, once the application exists

// ---- session_watch.cpp: DosStartSession's descriptors, for WinInitialize ------------------

// Watches the descriptors of the sessions (loop_ties.h) and checks them soon.
void PmFollowSessions(int fdEnded, int fdStatusDir);

// ---- frame.cpp: frames and their widgets (the table itself: window_table.h) -------------

HWND PmHwndFromWidget(const QWidget* widget);
// Deletes widgets whose windows were destroyed, once no handler of theirs runs.
void PmFlushDeletes();
// A sizable frame's restored size (the record's cxRestore, cyRestore) taken
// from its last resize in the normal state, if one waits.
void PmSettleRestoreSize(PmWindow* w);
// An arrow key on a button: the focus moves to the next (or previous) control of
// its group in the frame's template. False when it has nowhere to go.
bool PmFocusGroupItem(PmWindow* control, bool fForward);

// A modal window going away hands the activation it held to its owner, enabled
// by then: the manager's own choice, made while the owner was still blocked or
// before it had seen the window go, can leave no window focused.
bool PmHoldsActivation(QWidget* top);
void PmHandActivationTo(QWidget* owner);

// ---- timers.cpp -------------------------------------------------------------------

void PmStopTimers(HWND hwnd);

// ---- controls.cpp -----------------------------------------------------------------------

// Creates a template control into self, as the row of its class (and style) in
// controls.cpp's table says: its widget, its state, its message handler. The
// container's row hands it to PmCreateContainer; a class without a row gets a
// bare widget that answers nothing.
void PmCreateControl(PmWindow* self, QWidget* parent, const DLGTCONTROL& c);
// Texts of the controls made here, as the program set them ("~" kept); false and
// empty for one that has none (spin buttons are set by value) or another window.
bool PmSetControlText(PmWindow* w, PCSZ psz);
std::string PmControlText(PmWindow* w);

// ---- core.cpp, for WinDestroyWindow -------------------------------------------------

// Ends a modal loop that runs hwnd, for a window destroyed while it runs.
void PmModalWindowGone(HWND hwnd);

// ---- x11_wm.cpp: requests to the window manager that Qt does not make ----------------

// The top-level window comes to the workspace shown now.
void PmX11ToCurrentDesktop(QWidget* top);
// Activated as a pager asks it, which no focus-stealing rule refuses.
void PmX11Activate(QWidget* top);
// A window Qt shows that the manager never took (neither mapped nor with a
// WM_STATE) is mapped again; true when it was.
bool PmX11RemapIfLost(QWidget* top);
// Marked modal (_NET_WM_STATE_MODAL), also when it is mapped already.
void PmX11SetModal(QWidget* top);
