// windowtest.h: what tests (and benchmarks) need of the window half beyond the
// platform operations themselves: answering message boxes, recording deliveries,
// acting as the user, and looking at what the windows show.
#pragma once

#include "window.h"

#include <functional>
#include <string>
#include <vector>

// ---- Message boxes ------------------------------------------------------------

struct PMMSGBOXCALL {
    HWND hwndParent;
    HWND hwndOwner;
    std::string text;
    std::string caption;
    ULONG idWindow;
    ULONG flStyle;
};

// While an answerer is set, WinMessageBox shows nothing: it records the call (the
// deliveries recorder sees it as PMREC_MSGBOX) and returns the answerer's result.
// An empty function restores the real boxes.
void PmSetMessageBoxAnswerer(std::function<ULONG(const PMMSGBOXCALL&)> answerer);

// ---- Recording ------------------------------------------------------------------

enum PMRECKIND { PMREC_SENT, PMREC_POSTED, PMREC_MSGBOX };
// A message box is recorded with hwnd its owner, msg WM_NULL, mp1 its style and
// mp2 its window id.

struct PMDELIVERY {
    HWND hwnd;
    ULONG msg;
    PMRECKIND kind;
    MPARAM mp1;
    MPARAM mp2;
};

// Every delivery to a window procedure (dialog procedures and controls) is
// recorded between start and stop: sent ones as the procedure is called, posted
// ones as WinDispatchMsg hands them over.
void PmStartRecording();
std::vector<PMDELIVERY> PmStopRecording();

// One expected delivery. hwnd 0 matches any window; with fCheckParams false the
// parameters are not compared.
struct PMEXPECT {
    HWND hwnd;
    ULONG msg;
    PMRECKIND kind;
    BOOL fCheckParams;
    MPARAM mp1;
    MPARAM mp2;
};

const char* PmMessageName(ULONG msg);             // "WM_TIMER", "UM_RELOAD", "0x1234", ...
void PmNameMessage(ULONG msg, const char* name);  // names for the application's own messages

// Empty when the recorded sequence equals the expected one; otherwise a
// side-by-side dump of both, with message names.
std::string PmCompareSequence(const std::vector<PMEXPECT>& expected, const std::vector<PMDELIVERY>& actual);

// ---- Running the loop in tests ---------------------------------------------------

// Dispatches everything that is waiting (posted messages, timers that are due, Qt
// events) until nothing is left. Returns FALSE when it met WM_QUIT (which it
// leaves in the queue).
BOOL PmRunUntilIdle(HAB hab);

// Called once, with the dialog, each time WinProcessDlg enters its modal loop; an
// empty function removes the hook. Tests drive a modal dialog from here.
void PmSetModalHook(std::function<void(HWND hwndDlg)> hook);

// A modal loop (WinProcessDlg, a real message box) that runs longer than ms
// calls onTimeout and is ended, so a test fails instead of hanging. 0 = no limit.
void PmSetModalTimeout(ULONG ms, std::function<void()> onTimeout);

// Timers fire on the real clock; tests that want a tick now call this, which posts
// WM_TIMER for every running timer of hwnd (coalesced as real ones are).
void PmFireTimers(HWND hwnd);

// ---- Acting as the user -------------------------------------------------------------

// Each goes through the same Qt path as the user's mouse or keyboard would.
void PmClick(HWND hwndControl);                      // push button or check box
void PmTypeText(HWND hwndEntry, const char* text);   // replaces an entry field's text as typed
void PmPasteText(HWND hwndEntry, const char* text);  // puts UTF-8 text on the clipboard and presses Ctrl+V
void PmSpin(HWND hwndSpin, LONG steps);              // arrow up (positive) or down
void PmSelectMenuItem(HWND hwndFrame, USHORT id);
void PmPressKey(HWND hwnd, USHORT fsAccel, USHORT key);  // AF_* and VK_* or a character
void PmCloseWindow(HWND hwndFrame);                      // the window manager's close button
void PmSelectRecord(HWND hwndCnr, LONG index);           // -1 clears the selection
void PmOpenRecord(HWND hwndCnr, LONG index);             // double-click on the record
// A click on the record's row in a details pane (0 left, 1 right) in the room past
// the pane's last column; FALSE when the pane shows no such room.
BOOL PmClickRowPastCells(HWND hwndCnr, LONG pane, LONG index);

// ---- Looking at windows ---------------------------------------------------------------

// What the container shows for record `row` (item order) in the column whose
// FIELDINFO is at `column` (insertion order, invisible ones counted).
std::string PmCnrCellText(HWND hwndCnr, LONG row, LONG column);
LONG PmCnrRowCount(HWND hwndCnr);
// Titles of the columns a person sees, pane 0 (left) or 1 (right).
std::vector<std::string> PmCnrVisibleTitles(HWND hwndCnr, LONG pane);
LONG PmCnrSplitbarPos(HWND hwndCnr);  // pixels from the container's left edge
ULONG PmCnrView(HWND hwndCnr);        // CV_ICON or CV_DETAIL
// Where the details view shows the column whose FIELDINFO is at `column`: its left
// edge in its pane's viewport, its width and the viewport's width, in pixels.
// FALSE when no pane shows it.
BOOL PmCnrColumnExtent(HWND hwndCnr, LONG column, LONG* pxLeft, LONG* pcx, LONG* pcxPane);
// The tooltip that resting the mouse on a details view cell shows ("" for none),
// UTF-8; row -1 is the column's title.
std::string PmCnrToolTip(HWND hwndCnr, LONG row, LONG column);
// Repaints of the container requested so far: WinInvalidateRect on it, and the
// insertions and removals that ask to invalidate (counted whether or not the
// window is visible, so a hidden window's repaint counts too).
ULONG PmCnrPaintCount(HWND hwndCnr);
// What the container's repaints have cost so far: cells measured for their
// width, cells painted, and cells the views were told had changed.
struct PMCNRWORK {
    ULONG cCellsMeasured;
    ULONG cCellsPainted;
    ULONG cCellsChanged;
};
PMCNRWORK PmCnrWork(HWND hwndCnr);
std::string PmFontName(HWND hwnd);                     // "10.DejaVu Sans Mono"-like: points and family
std::vector<std::string> PmMenuTexts(HWND hwndFrame);  // every item, "~" kept, "-" for separators
BOOL PmHasIcon(HWND hwndFrame, HPOINTER* phptr);
BOOL PmIsReadOnly(HWND hwndEntry);
ULONG PmBeepCount();
BOOL PmTrayIconVisible(HWND hwndFrame);
std::string PmTrayToolTip(HWND hwndFrame);  // what the tray icon shows, or will when it is shown
std::string PmWindowToolTip(HWND hwnd);     // a control's tooltip, empty when it has none
enum PMTRAYCLICK { PMTRAY_LEFT, PMTRAY_DOUBLE, PMTRAY_RIGHT, PMTRAY_MIDDLE };
// A click on the frame's tray icon, when it shows one, and what the loop then does
// with it; a right click's menu is what the two calls below see.
void PmActivateTrayIcon(HWND hwndFrame, PMTRAYCLICK click = PMTRAY_LEFT);
// The items of the tray icon's menu, "~" marking the mnemonic, a disabled one in
// parentheses; and a click on item index of it.
std::vector<std::string> PmTrayMenuTexts(HWND hwndFrame);
void PmSelectTrayMenuItem(HWND hwndFrame, LONG index);
// Whether hiding a task-list window uses a tray icon: 1 as if the desktop had a
// tray, 0 as if it had none, -1 (the default) asks the desktop.
void PmSetSystemTrayAvailable(int available);

// Saves what the window shows as a PNG file. Returns FALSE on failure.
BOOL PmGrabWindow(HWND hwnd, const char* pszPngPath);

// ---- What the layer holds ------------------------------------------------------------

// Counts that a loop of opening and closing windows must leave as it found them.
struct PMLIVECOUNTS {
    ULONG cWindows;    // in the window table
    ULONG cWidgets;    // Qt widgets alive, deleted ones that wait counted too
    ULONG cTopLevels;  // native windows alive
};
PMLIVECOUNTS PmLiveCounts();
// Ends the idle threads Qt's pool keeps for a while after its painter used them,
// as it does by itself half a minute later, and waits until they have gone.
void PmEndPoolThreads();
