// frame.h: the frame window's own state and widget, shared by frame.cpp,
// menubar.cpp, tray.cpp, window_probes.cpp, resources.cpp and input.cpp.
#pragma once

#include "pmcore.h"

#include <QKeyCombination>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QMenu;
class QShortcut;
class QSystemTrayIcon;

// A control's place in pixels, from the frame's lower-left corner: controls keep
// their distance to the bottom edge when the frame grows by a menu bar.
struct PmAnchored {
    QPointer<QWidget> widget;
    int x, y, cx, cy;
};

struct PmFrame {
    const DLGTEMPLATE* tmpl = nullptr;
    std::string title;
    bool focusFirstOnShow = false;  // WM_INITDLG returned 0
    bool destroying = false;
    HWND pendingFocus = 0;
    HWND hwndMenu = 0;
    const MENUTEMPLATE* menu = nullptr;
    const ACCELTEMPLATE* accel = nullptr;
    std::vector<QShortcut*> accels;
    HPOINTER hptrIcon = 0;
    QSystemTrayIcon* tray = nullptr;
    std::string trayToolTip;    // empty: the title
    QMenu* trayMenu = nullptr;  // the tray icon's own: Show and Exit
    std::vector<PmAnchored> anchored;
    std::vector<HWND> controls;  // the template's controls in its order; 0 where none was made
    // WM_UPDATEFRAME made it one the user may resize: WM_SIZE tells its procedure
    // of each new size (sizeSent is the last one told).
    bool sizable = false;
    QSize sizeSent;
    // A size had in the normal state, that becomes the restored size once it has
    // lasted a moment: a maximize's own resize may come before the window manager
    // says it is maximized.
    QSize restorePending;
    bool restoreTimer = false;
};

class PmFrameWidget : public QWidget {
public:
    explicit PmFrameWidget(HWND hwnd);
    // Minimized in a new native window: for a window not yet mapped.
    void ShowMinimizedAfresh();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HWND hwnd_;
};

// ---- frame.cpp ----------------------------------------------------------------------

PmFrame* PmFrameOf(PmWindow* w);  // null unless w is a frame
void PmLayoutFrame(PmWindow* w);
// A sizable frame's widget has a new size: its restored size follows, and its
// procedure hears WM_SIZE.
void PmFrameResized(PmWindow* w);
void PmTagWidget(PmWindow* w);  // lets PmHwndFromWidget find w from its widget

// ---- menubar.cpp --------------------------------------------------------------------

// With TAVORINE_LAYOUT_REPORT set, writes there, shortly, each shown frame's
// controls and menu titles: their rectangles and the size their texts need.
void PmReportLayoutSoon();
HWND PmAttachMenuWindow(PmWindow* frame, QWidget* menuBar, const MENUTEMPLATE* t);
void PmAttachAccelerators(PmWindow* frame, const ACCELTEMPLATE* t);
QKeyCombination PmKeyCombination(USHORT fs, USHORT key);

// ---- tray.cpp -------------------------------------------------------------------------

// Whether hiding a task-list frame leaves a tray icon; without one it is minimized.
bool PmTrayAvailable();
// Shows the frame's tray icon, made on first use, with the frame's icon (the
// application's when it has none) and its tooltip.
void PmShowTrayIcon(PmWindow* frame);
void PmHideTrayIcon(PmFrame* fd);
void PmDropTrayIcon(PmFrame* fd);  // the frame is being destroyed
// The frame's icon or title changed: a tray icon that shows them follows.
void PmTrayFollowIcon(PmWindow* frame);
void PmTrayFollowTitle(PmWindow* frame);
