// windows.cpp: the window table, frames (dialogs from templates) and the window
// operations that every window shares.
#include "dlgnav.h"
#include "frame.h"
#include "pm/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The table owns every PmWindow. Other code keeps the HWND and looks it up again, because a
// message handler may have freed the window in between. Handles only rise, so walking the map
// visits windows in the order they were created.
std::map<HWND, std::unique_ptr<PmWindow>> g_windows;
// Handles are never reused, so a late signal of a destroyed widget finds no window.
HWND g_nextHwnd = 2;
// The window last given the focus through WinSetFocus or FocusControl. WinQueryFocus falls back on
// it when Qt has no focus widget that belongs to the table.
HWND g_lastFocus = 0;
// -1 asks Qt on each call; 0 or 1 is a fixed answer set through PmSetSystemTrayAvailable.
int g_trayAvailable = -1;
// The frame whose WM_INITDLG runs: the window WinQueryTaskSizePos places.
HWND g_placing = 0;

// Dynamic property that leads from a widget back to its handle: PmTagWidget writes it,
// PmHwndFromWidget reads it.
const char* const kHwndProperty = "pmHwnd";
const char kTrayShowText[] = "~Show";
const char kTrayExitText[] = "E~xit";

bool TrayAvailable() {
    if (g_trayAvailable >= 0) return g_trayAvailable != 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// PmFreeWindow calls this through pfnFreeControl. It frees only the PmFrame, not the widget, so a
// PmFrame pointer held across PmFreeWindow is dead afterwards.
void FreeFrame(PmWindow* self) {
    delete static_cast<PmFrame*>(self->control);
    self->control = nullptr;
}

MRESULT MenuProc(PmWindow*, ULONG, MPARAM, MPARAM) {
    return 0;
}

// Starts with w itself, so a frame is its own frame. The result is null when the chain of parents
// leaves the table.
PmWindow* FrameOf(PmWindow* w) {
    while (w && !PmIsFrame(w)) w = PmFromHwnd(w->hwndParent);
    return w;
}

void CopyText(const std::string& text, LONG cchBufferMax, PSZ pchBuffer, LONG* copied) {
    *copied = 0;
    // A null or zero-sized buffer is left untouched and reports 0 bytes. Otherwise one byte is
    // kept for the terminator, which the reported count leaves out: a cchBufferMax of 5 gives at
    // most 4 bytes of text.
    if (!pchBuffer || cchBufferMax <= 0) return;
    // A short buffer gets whole characters only.
    size_t n = PmUtf8Cut(text, size_t(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
    *copied = LONG(n);
}

// A frame's title comes from PmFrame, where it is kept as the caller's bytes, not from the widget.
// Both callers check w for null first.
std::string WindowText(PmWindow* w) {
    if (PmIsFrame(w)) return PmFrameOf(w)->title;
    return PmControlText(w);
}

void ApplyFocus(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason) {
    if (!widget) return;
    widget->setFocus(reason);
}

// fd->controls runs parallel to the template's controls, so i is a template position. A slot of 0,
// left by a control that got no widget, finds no window and gives null, as does a control freed
// since.
QWidget* ControlWidget(PmFrame* fd, ULONG i) {
    PmWindow* c = i < fd->controls.size() ? PmFromHwnd(fd->controls[i]) : nullptr;
    return c ? c->widget : nullptr;
}

// Shown, enabled and able to hold the focus at all: what the keyboard may reach.
PmCanFocus CanFocusIn(PmWindow* frame) {
    // The returned function holds plain pointers to the frame's data and widget, so it must be
    // used at once and not kept beyond the frame's life.
    PmFrame* fd = PmFrameOf(frame);
    QWidget* top = frame->widget;
    return [fd, top](ULONG i) {
        QWidget* widget = ControlWidget(fd, i);
        // isVisibleTo asks whether the control would show once the frame does, so the first tab
        // stop can be sought even while the frame itself is not on screen.
        return widget && widget->isVisibleTo(top) && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
    };
}

// The template position of the control that holds the focus in the frame, or -1.
LONG FocusedControl(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    // The frame's focusWidget is remembered while another window is active. PmHwndFromWidget
    // climbs the parents, so focus in an inner part of a compound control counts as focus on that
    // control.
    HWND focus = PmHwndFromWidget(frame->widget->focusWidget());
    if (!fd || !focus) return -1;
    for (size_t i = 0; i < fd->controls.size(); ++i)
        if (fd->controls[i] == focus) return LONG(i);
    return -1;
}

// A negative i, meaning the search found no control, gives false and leaves the focus alone.
bool FocusControl(PmWindow* frame, LONG i, Qt::FocusReason reason) {
    PmFrame* fd = PmFrameOf(frame);
    QWidget* widget = (fd && i >= 0) ? ControlWidget(fd, ULONG(i)) : nullptr;
    if (!widget) return false;
    ApplyFocus(widget, reason);
    // Noted here as well, since Qt names no focus widget while the application is inactive.
    g_lastFocus = fd->controls[size_t(i)];
    return true;
}

// The tray's Exit delivers what the window's own Exit item does: the command of
// its close key (Alt+F4) as a menu's, else the system menu's Close.
void PostTrayExit(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    // The window may be gone by the time the menu item is chosen. PmFrameOf accepts null, so the
    // one test of fd below covers that case too.
    PmFrame* fd = PmFrameOf(w);
    // A window disabled under a modal dialog or message box takes no input.
    if (!fd || !w->widget->isEnabled()) return;
    if (const ACCELTEMPLATE* t = fd->accel) {
        for (ULONG i = 0; i < t->cAccels; ++i) {
            const ACCEL& a = t->pAccels[i];
            // The modifiers must be Alt alone. An entry for Ctrl+Alt+F4 masks to AF_ALT |
            // AF_CONTROL, which differs from AF_ALT, and is passed over. The first match wins, and
            // WM_CLOSE is posted only when there is none.
            if ((a.fs & AF_VIRTUALKEY) && a.key == VK_F4 && (a.fs & (AF_ALT | AF_CONTROL | AF_SHIFT)) == AF_ALT) {
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(a.cmd), MPFROM2SHORT(CMDSRC_MENU, 0));
                return;
            }
        }
    }
    WinPostMsg(hwnd, WM_CLOSE, 0, 0);
}

// WinShowWindow calls this at most once per frame, the first time it needs an icon, and then
// reuses the icon. The handlers capture the handle instead of the PmWindow, so one that runs after
// the window is freed finds nothing and does no harm.
void CreateTrayIcon(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    HWND hwnd = w->hwnd;
    // A child of the frame's widget, so it is deleted along with it.
    fd->tray = new QSystemTrayIcon(w->widget);
    fd->tray->blockSignals(false);
    // Queued, so that nothing runs inside the icon's own mouse handler: showing
    // the window hides the icon, and Qt deletes the icon's window on hiding.
    QObject::connect(
        fd->tray, &QSystemTrayIcon::activated, fd->tray,
        [hwnd](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons are ignored here; the right click is served by the context menu set
            // below.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                PmBringWindowForward(hwnd);
        },
        Qt::QueuedConnection);
    // Without a Qt parent: a child of the frame would be disabled with it, and
    // Show must still work then. It goes with the frame.
    auto* menu = new QMenu;
    QAction* show = menu->addAction(PmMnemonicText(kTrayShowText));
    QAction* exit = menu->addAction(PmMnemonicText(kTrayExitText));
    QObject::connect(show, &QAction::triggered, menu, [hwnd] { PmBringWindowForward(hwnd); }, Qt::QueuedConnection);
    // This one need not be queued: PostTrayExit only posts a message, so the dialog procedure does
    // not run inside the menu's handler.
    QObject::connect(exit, &QAction::triggered, menu, [hwnd] { PostTrayExit(hwnd); });
    // The state is worked out at each opening, because the frame may have been disabled or enabled
    // since the last one.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [hwnd, exit] { exit->setEnabled(WinIsWindowEnabled(hwnd)); });
    fd->trayMenu = menu;
    fd->tray->setContextMenu(menu);
}

}  // namespace

// ---- The frame widget -----------------------------------------------------------------

PmFrameWidget::PmFrameWidget(HWND hwnd) : hwnd_(hwnd) {}

void PmFrameWidget::closeEvent(QCloseEvent* event) {
    // The dialog procedure decides what closing means; the window stays.
    event->ignore();
    // Qt hands the window manager's close to a disabled window too, but a window
    // disabled under a modal dialog or message box takes no input.
    if (!isEnabled()) return;
    // Posted, not sent: the dialog procedure may destroy the window, and by then Qt has left the
    // close event.
    WinPostMsg(hwnd_, WM_CLOSE, 0, 0);
}

// Tab and Shift+Tab follow the template's tab stops, not Qt's chain of widgets,
// which also holds the parts of compound controls.
bool PmFrameWidget::focusNextPrevChild(bool next) {
    PmWindow* w = PmFromHwnd(hwnd_);
    PmFrame* fd = PmFrameOf(w);
    // fd is null when the handle has been freed but the widget still waits for its deferred
    // deletion; Qt's own order serves then.
    if (!fd || !fd->tmpl) return QWidget::focusNextPrevChild(next);
    // FocusedControl gives -1 when no control of the template has the focus, and the search then
    // begins before the first one. If it finds nothing, FocusControl returns false and Qt knows
    // that the focus did not move.
    LONG to = PmNextTabStop(fd->tmpl, FocusedControl(w), next ? TRUE : FALSE, CanFocusIn(w));
    return FocusControl(w, to, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The control serves only to find the frame. The search starts from the control that holds the
// focus there, which may be a different one.
bool PmFocusGroupItem(PmWindow* control, bool fForward) {
    PmWindow* w = FrameOf(control);
    PmFrame* fd = PmFrameOf(w);
    if (!fd || !fd->tmpl) return false;
    LONG to = PmNextGroupItem(fd->tmpl, FocusedControl(w), fForward ? TRUE : FALSE, CanFocusIn(w));
    return FocusControl(w, to, Qt::TabFocusReason);
}

// destroy() drops the native window but keeps the widget and its children, and showMinimized()
// makes a new one. A transient parent would be lost with the old window; the one caller comes here
// only for frames without an owner, which have none.
void PmFrameWidget::ShowMinimizedAfresh() {
    hide();
    destroy();
    showMinimized();
}

// Sees only the keys that the focused control did not accept, since Qt passes those on to the
// parent. Escape then acts as a press of a Cancel button.
void PmFrameWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        WinPostMsg(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        return;
    }
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        // No accelerator took it: it is the system menu's Close.
        WinPostMsg(hwnd_, WM_CLOSE, 0, 0);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // no default button
    QWidget::keyPressEvent(event);
}

// Controls are placed by their distance from the bottom edge, so a change of height alone moves
// every one of them in Qt's coordinates.
void PmFrameWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PmLayoutFrame(PmFromHwnd(hwnd_));
}

// Accepts null and windows that are not frames, so callers can chain it onto PmFromHwnd and test
// only the result. The class check matters, as control is an untyped pointer that holds a PmFrame
// only for frames.
PmFrame* PmFrameOf(PmWindow* w) {
    return w && PmIsFrame(w) ? static_cast<PmFrame*>(w->control) : nullptr;
}

void PmLayoutFrame(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    if (!fd) return;
    int height = w->widget->height();
    // Anchors count y upwards from the bottom edge, Qt counts downwards from the top. In a frame
    // 300 high, a control with y 10 and cy 20 gets its top edge at 300 - 10 - 20 = 270.
    for (const PmAnchored& a : fd->anchored)
        if (a.widget) a.widget->setGeometry(a.x, height - a.y - a.cy, a.cx, a.cy);
    if (PmWindow* menu = PmFromHwnd(fd->hwndMenu))
        menu->widget->setGeometry(0, 0, w->widget->width(), WinQuerySysValue(HWND_DESKTOP, SV_CYMENU));
}

// ---- The table ------------------------------------------------------------------------

PmWindow* PmFromHwnd(HWND hwnd) {
    // The pointer stays good while other windows come and go, because the map holds each PmWindow
    // by unique_ptr. It dies when PmFreeWindow runs for this handle.
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second.get();
}

// Makes the table entry only. The caller supplies the widget and then calls PmTagWidget, without
// which PmHwndFromWidget cannot find the window. The table owns the returned pointer.
PmWindow* PmNewWindow(PCSZ pszClass, USHORT id, ULONG flStyle, HWND hwndParent, HWND hwndOwner) {
    auto w = std::make_unique<PmWindow>();
    w->hwnd = g_nextHwnd++;
    w->id = id;
    w->windowClass = pszClass ? pszClass : "";
    w->flStyle = flStyle;
    w->hwndParent = hwndParent;
    w->hwndOwner = hwndOwner;
    PmWindow* p = w.get();
    g_windows.emplace(p->hwnd, std::move(w));
    return p;
}

void PmTagWidget(PmWindow* w) {
    if (w->widget) w->widget->setProperty(kHwndProperty, QVariant::fromValue<qulonglong>(w->hwnd));
}

void PmFreeWindow(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end()) return;
    PmWindow* w = it->second.get();
    // Timers and waiting messages go first, so that none is delivered for a dead handle. The
    // control's data is freed while the entry still exists, and the erase comes last because it
    // deletes w. The widget and any child windows are left to the caller.
    PmStopTimers(hwnd);
    PmDropMessages(hwnd);
    if (w->pfnFreeControl) w->pfnFreeControl(w);
    if (g_lastFocus == hwnd) g_lastFocus = 0;
    g_windows.erase(it);
}

HWND PmHwndFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid()) {
            HWND hwnd = HWND(v.toULongLong());
            // The nearest tagged widget decides. If its window is already freed the answer is 0,
            // and the search does not go on to the frame around it.
            return PmFromHwnd(hwnd) ? hwnd : 0;
        }
    }
    return 0;
}

void PmForEachWindow(const std::function<void(PmWindow*)>& fn) {
    // The handles are copied first because fn may create or destroy windows, which would upset a
    // walk over the map itself. A window freed on the way is skipped, and one created on the way
    // is not visited.
    std::vector<HWND> all;
    for (auto& [hwnd, w] : g_windows) all.push_back(hwnd);
    for (HWND hwnd : all)
        if (PmWindow* w = PmFromHwnd(hwnd)) fn(w);
}

bool PmIsFrame(const PmWindow* w) {
    return w && w->windowClass == WC_FRAME;
}

void PmFlushDeletes() {
    // WinDestroyWindow leaves widgets to deleteLater; this carries out those deletions without
    // waiting for the event loop.
    if (PmHaveApp()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PmSetSystemTrayAvailable(int available) {
    g_trayAvailable = available < 0 ? -1 : (available ? 1 : 0);
}

// ---- Dialogs -------------------------------------------------------------------------

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE, ULONG idDlg, PVOID pCreateParams) {
    if (!PmHaveApp()) return 0;
    const DLGTEMPLATE* t = PmQueryDialogTemplate(USHORT(idDlg));
    if (!t) return 0;

    PmWindow* f = PmNewWindow(WC_FRAME, t->id, t->flStyle, hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner);
    HWND hwnd = f->hwnd;
    // Must be in place before WM_INITDLG goes out below, the first message this function sends to
    // the dialog.
    f->pfnProc = pfnDlgProc;
    auto* fd = new PmFrame;
    fd->tmpl = t;
    fd->title = t->pszTitle ? t->pszTitle : "";
    f->control = fd;
    f->pfnFreeControl = FreeFrame;

    auto* fw = new PmFrameWidget(hwnd);
    f->widget = fw;
    PmTagWidget(f);
    // The focused control is marked from the start, not only after the first Tab.
    fw->setAttribute(Qt::WA_KeyboardFocusChange);
    // CustomizeWindowHint turns off the default decorations, so only those listed appear. There is
    // no maximize button, in keeping with the fixed size.
    fw->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    fw->setWindowTitle(PmQt(t->pszTitle));
    int cx = PmDlgX(t->cx), cy = PmDlgY(t->cy);
    fw->setFixedSize(cx, cy);
    // The template measures y from the bottom of the screen to the bottom of the frame. On a
    // screen 1080 high, with y at 100 and cy at 300 pixels, the top edge goes to 1080 - 100 - 300
    // = 680.
    fw->move(PmDlgX(t->x), PmScreenHeight() - PmDlgY(t->y) - cy);
    if (PmWindow* ow = PmFromHwnd(hwndOwner); ow && PmIsFrame(ow)) {
        // Transient rather than a Qt child: a child window would be disabled
        // with its owner while it runs modally.
        fw->winId();
        // winId() forces the native window into being; until then windowHandle() may be null and
        // no transient parent could be set.
        ow->widget->winId();
        if (fw->windowHandle() && ow->widget->windowHandle())
            fw->windowHandle()->setTransientParent(ow->widget->windowHandle());
    }

    QWidget* prevTab = nullptr;
    std::vector<QWidget*> groups;
    for (ULONG i = 0; i < t->cControls; ++i) {
        const DLGTCONTROL& c = t->pControls[i];
        // The frame is both parent and owner: WinWindowFromID looks controls up by parent, and
        // PmNotifyOwner sends their messages to the owner.
        PmWindow* cw = PmNewWindow(c.pszClass, c.id, c.flStyle, hwnd, hwnd);
        if (cw->windowClass == WC_CONTAINER)
            PmCreateContainer(cw, fw);
        else
            PmCreateControl(cw, fw, c);
        // A control without a widget still takes a slot, so that the index into controls stays
        // equal to the template position used by the tab and group searches.
        fd->controls.push_back(cw->widget ? cw->hwnd : 0);
        if (!cw->widget) continue;
        PmTagWidget(cw);
        // Stored with the origin at the bottom left, as in the template; PmLayoutFrame converts it
        // at each layout.
        PmAnchored a{cw->widget, PmDlgX(c.x), PmDlgY(c.y), PmDlgX(c.cx), PmDlgY(c.cy)};
        // Our dialog font runs wider than the one the templates were laid out
        // in; a check box's text grows to the right rather than being cut off.
        if (qobject_cast<QCheckBox*>(cw->widget)) a.cx = std::max(a.cx, cw->widget->sizeHint().width());
        fd->anchored.push_back(a);
        if (c.flStyle & WS_DISABLED) cw->widget->setEnabled(false);
        if (qobject_cast<QGroupBox*>(cw->widget)) groups.push_back(cw->widget);
        if (cw->widget->focusPolicy() & Qt::TabFocus) {
            // Without WS_TABSTOP the control leaves Qt's Tab chain but keeps the mouse focus. As
            // its policy is not NoFocus, CanFocusIn still accepts it for moves within a group.
            if (!(c.flStyle & WS_TABSTOP)) cw->widget->setFocusPolicy(Qt::ClickFocus);
            if (prevTab) QWidget::setTabOrder(prevTab, cw->widget);
            prevTab = cw->widget;
        }
        cw->widget->show();
    }
    // A group box frames the controls; it is not their parent.
    for (QWidget* g : groups) g->lower();
    // The frame got its size before any control existed, so the controls have to be placed here
    // once.
    PmLayoutFrame(f);

    // Saved and restored because a dialog procedure may load another dialog during its own
    // WM_INITDLG.
    HWND placingBefore = g_placing;
    g_placing = hwnd;
    MRESULT r = WinSendMsg(hwnd, WM_INITDLG, 0, pCreateParams);
    g_placing = placingBefore;
    // The procedure may have destroyed the dialog while handling WM_INITDLG. In that case f and fd
    // are already freed and must not be touched.
    if (!PmFromHwnd(hwnd)) return 0;
    // A nonzero answer means that the procedure has set the focus itself. Otherwise the first tab
    // stop gets it when the frame is first shown.
    if (!r) fd->focusFirstOnShow = true;
    if (t->flStyle & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
    return hwnd;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return 0;
    if (msg == WM_SETICON) {
        PmFrame* fd = PmFrameOf(w);
        if (!fd) return 0;
        HPOINTER hptr = HPOINTER(uintptr_t(mp1));
        // The handle is kept beside the converted icon, as PmHasIcon reports it back to callers.
        fd->hptrIcon = hptr;
        w->widget->setWindowIcon(PmIconFromHandle(hptr));
        if (fd->tray) fd->tray->setIcon(w->widget->windowIcon());
        return MRFROMLONG(TRUE);
    }
    return 0;
}

BOOL WinDestroyWindow(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return FALSE;
    // Fetched now, since PmFreeWindow below deletes w while the widget is still needed.
    QWidget* widget = w->widget;
    if (PmFrame* fd = PmFrameOf(w)) {
        // The procedure may call WinDestroyWindow again while handling WM_DESTROY. The flag ends
        // that inner call at once, and the outer one finishes the work.
        if (fd->destroying) return TRUE;
        fd->destroying = true;
        // Sent before the children are freed, so the procedure can still read its controls.
        WinSendMsg(hwnd, WM_DESTROY, 0, 0);
        std::vector<HWND> children;
        PmForEachWindow([&](PmWindow* c) {
            if (c->hwndParent == hwnd) children.push_back(c->hwnd);
        });
        for (HWND c : children) PmFreeWindow(c);
        PmModalWindowGone(hwnd);
        if (fd->tray) fd->tray->hide();
        // The menu has no Qt parent to delete it, unlike the tray icon, which goes with the
        // frame's widget.
        if (fd->trayMenu) fd->trayMenu->deleteLater();
        fd->trayMenu = nullptr;
    }
    PmFreeWindow(hwnd);
    if (widget) {
        // Deleted later: the destruction may run inside one of its own handlers.
        widget->hide();
        // The widgets live on until the deferred deletion; with signals blocked, none of them can
        // call into handlers for a window that no longer exists.
        widget->blockSignals(true);
        for (QObject* o : widget->findChildren<QObject*>()) o->blockSignals(true);
        widget->deleteLater();
    }
    return TRUE;
}

// ---- Showing, enabling, focus -----------------------------------------------------------

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    PmFrame* fd = PmFrameOf(w);
    if (!fd) {
        w->widget->setVisible(fShow != FALSE);
        return TRUE;
    }
    QWidget* fw = w->widget;
    if (fShow) {
        // The frame's own notion of being shown, kept apart from Qt's: a frame hidden into the
        // taskbar is still visible to Qt, yet WinIsWindowVisible must say no.
        fd->shown = true;
        if (fd->tray) fd->tray->hide();
        if (fw->isMinimized())
            fw->showNormal();
        else
            fw->show();
        fw->activateWindow();
        // A focus asked for before the show takes precedence over the first tab stop.
        if (PmWindow* pf = PmFromHwnd(fd->pendingFocus)) {
            ApplyFocus(pf->widget);
            fd->pendingFocus = 0;
        } else if (fd->focusFirstOnShow) {
            FocusControl(w, PmNextTabStop(fd->tmpl, -1, TRUE, CanFocusIn(w)), Qt::TabFocusReason);
        }
        // Cleared in both cases, so a later show leaves the focus where the user had it.
        fd->focusFirstOnShow = false;
        return TRUE;
    }

    fd->shown = false;
    // Only a frame without an owner whose template asks for a place in the task list stays
    // reachable when hidden. Any other is simply hidden.
    bool reachable = (w->hwndOwner == HWND_DESKTOP || w->hwndOwner == 0) &&
                     fd->tmpl && (fd->tmpl->flCreateFlags & FCF_TASKLIST);
    if (!reachable) {
        fw->hide();
        return TRUE;
    }
    // The window list of the original platform keeps a hidden window reachable;
    // here a tray icon does, or the taskbar when the desktop has no tray.
    if (TrayAvailable()) {
        // Kept for the life of the frame; later shows and hides only switch it off and on.
        if (!fd->tray) CreateTrayIcon(w);
        QIcon icon = fw->windowIcon();
        if (icon.isNull()) icon = PmIconFromHandle(WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
        fd->tray->setIcon(icon);
        fd->tray->setToolTip(fd->trayToolTip.empty() ? fw->windowTitle() : PmQt(fd->trayToolTip.c_str()));
        fd->tray->show();
        fw->hide();
    } else if (fw->isVisible() && !fw->isMinimized() && fw->windowHandle() && !fw->windowHandle()->isExposed()) {
        // Not mapped yet: Qt keeps the activation asked for at the show until the
        // window is mapped, even past a minimize, and the window manager would take
        // it for a restore. A new native window starts iconic with nothing pending.
        static_cast<PmFrameWidget*>(fw)->ShowMinimizedAfresh();
    } else {
        fw->showMinimized();
    }
    return TRUE;
}

void PmBringWindowForward(HWND hwndFrame) {
    PmWindow* w = PmFromHwnd(hwndFrame);
    if (!PmFrameOf(w)) return;
    // Shown, restored and activated there; raised besides, over other windows.
    WinShowWindow(hwndFrame, TRUE);
    w->widget->raise();
    // A dialog or message box the window waits on stays in front of it.
    auto raise = [](QWidget* d) {
        if (!d) return;
        d->raise();
        d->activateWindow();
    };
    // Runs after the frame itself was raised, so its dialogs end up above it. The walk goes in
    // order of creation, so among several the newest comes out on top.
    PmForEachWindow([hwndFrame, &raise](PmWindow* d) {
        if (d->hwndOwner == hwndFrame && PmIsFrame(d) && d->widget && d->widget->isVisible()) raise(d->widget);
    });
    // Last, so that a modal window ends up in front and active. The result is null when there is
    // none, which the lambda allows for.
    raise(QApplication::activeModalWidget());
}

BOOL WinIsWindowVisible(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    if (PmFrame* fd = PmFrameOf(w)) return fd->shown;
    // isHidden is true only for a control hidden itself, not for one whose frame is hidden. The
    // frame's own state is asked for separately below.
    if (w->widget->isHidden()) return FALSE;
    PmWindow* f = FrameOf(w);
    return f ? WinIsWindowVisible(f->hwnd) : TRUE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    w->widget->setEnabled(fEnable != FALSE);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    // Qt sets this attribute only on a widget that was itself disabled. A control in a disabled
    // frame therefore still counts as enabled, although isEnabled() would deny it.
    return !w->widget->testAttribute(Qt::WA_ForceDisabled);
}

BOOL WinSetFocus(HWND, HWND hwndFocus) {
    PmWindow* w = PmFromHwnd(hwndFocus);
    if (!w || !w->widget) return FALSE;
    g_lastFocus = hwndFocus;
    if (PmIsFrame(w)) {
        // Activating a frame lets Qt return the focus to the child that last had it.
        w->widget->activateWindow();
        return TRUE;
    }
    PmWindow* f = FrameOf(w);
    // Only one handle is kept for later, so the last call before the show wins.
    PmFrame* fd = PmFrameOf(f);
    // A window not yet shown takes the focus when it is.
    if (fd && !fd->shown) fd->pendingFocus = hwndFocus;
    ApplyFocus(w->widget);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    if (PmHaveApp())
        if (HWND h = PmHwndFromWidget(QApplication::focusWidget())) return h;
    return PmFromHwnd(g_lastFocus) ? g_lastFocus : 0;
}

// ---- Relations and window words --------------------------------------------------------

// Called on every tick: a plain walk, with nothing to allocate.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    // Looks at direct children only. If two share an id, the one created first is found.
    for (const auto& [hwnd, w] : g_windows)
        if (w->hwndParent == hwndParent && w->id == id) return hwnd;
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return 0;
    if (cmd == QW_PARENT) return w->hwndParent;
    if (cmd == QW_OWNER) return w->hwndOwner;
    return 0;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || index != QWS_ID) return 0;
    return w->id;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    // Both forms share the one pUser slot, so setting the number replaces a stored pointer and the
    // other way round.
    return WinSetWindowPtr(hwnd, index, reinterpret_cast<PVOID>(uintptr_t(ul)));
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    return ULONG(reinterpret_cast<uintptr_t>(WinQueryWindowPtr(hwnd, index)));
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || index != QWL_USER) return FALSE;
    w->pUser = p;
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || index != QWL_USER) return nullptr;
    return w->pUser;
}

// ---- Geometry -----------------------------------------------------------------------------

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !prcl) return FALSE;
    *prcl = RECTL{0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    QWidget* widget = w->widget;
    if (PmFrameOf(w)) {
        // Size before position: the move below reads the new height to turn a bottom edge into a
        // top edge.
        if (fl & SWP_SIZE) {
            widget->setFixedSize(std::max(cx, LONG(1)), std::max(cy, LONG(1)));
            PmLayoutFrame(w);
        }
        if (fl & SWP_MOVE) widget->move(x, PmScreenHeight() - y - widget->height());
    } else {
        // The frame lays its controls out from their anchors, so the anchor moves.
        if (PmFrame* fd = PmFrameOf(FrameOf(w))) {
            for (PmAnchored& a : fd->anchored) {
                if (a.widget != widget) continue;
                if (fl & SWP_SIZE) a.cx = cx, a.cy = cy;
                if (fl & SWP_MOVE) a.x = x, a.y = y;
            }
            PmLayoutFrame(FrameOf(w));
        }
    }
    // Shown only after size and place are set, so the window does not appear at its old position.
    // With both flags given, it ends up hidden.
    if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL*, BOOL fIncludeChildren) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    // A control that repaints itself repaints only what shows its content: its
    // frames and scroll bars, long lines the painter spreads over a pool of
    // threads, stay as they are.
    if (w->pfnInvalidate) {
        w->pfnInvalidate(w);
        return TRUE;
    }
    w->widget->update();
    if (fIncludeChildren)
        for (QWidget* c : w->widget->findChildren<QWidget*>()) c->update();
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    switch (iSysValue) {
    case SV_CXSCREEN: return PmScreenWidth();
    case SV_CYSCREEN: return PmScreenHeight();
    case SV_CYMENU: {
        // Measured once on a throwaway menu bar and then kept, so a later change of font or style
        // is not followed.
        static int cyMenu = 0;
        if (!cyMenu && PmHaveApp()) {
            QMenuBar probe;
            // A native menu bar lives outside the window and would not give the height of one
            // drawn inside it.
            probe.setNativeMenuBar(false);
            probe.addMenu(QStringLiteral("X"));
            cyMenu = probe.sizeHint().height();
        }
        // Without an application nothing can be measured. The 20 is not stored, so a call made
        // later still gets the real height.
        return cyMenu ? cyMenu : 20;
    }
    }
    return 0;
}

// The result is the lower left corner. A width of 200 in an area from 0 to 1000 gives 0 + (1000 -
// 200) / 2 = 400; a width of 1200 gives -100, so an oversized window sticks out equally on both
// sides.
POINTL PmCentredIn(LONG cx, LONG cy, const RECTL& area) {
    // In 64 bits, so that absurd sizes cannot overflow.
    int64_t x = int64_t(area.xLeft) + (int64_t(area.xRight) - area.xLeft - cx) / 2;
    int64_t y = int64_t(area.yBottom) + (int64_t(area.yTop) - area.yBottom - cy) / 2;
    return POINTL{LONG(x), LONG(y)};
}

BOOL WinQueryTaskSizePos(HAB, ULONG, SWP* pswp) {
    if (!pswp) return FALSE;
    LONG sw = PmScreenWidth(), sh = PmScreenHeight();
    RECTL area{0, 0, sw, sh};
    *pswp = SWP{};
    pswp->fl = SWP_SIZE | SWP_MOVE;
    // Set only while WinLoadDlg sends WM_INITDLG. Outside that, the handle is 0 and the general
    // size is used: on a 1920 by 1080 screen, 1152 by 648 at (384, 216).
    PmWindow* f = PmFromHwnd(g_placing);
    if (!f || !f->widget) {
        // Nothing being placed: a window of a usual share of the screen.
        pswp->cx = sw * 6 / 10;
        pswp->cy = sh * 6 / 10;
    } else {
        // The size the frame will have once its menu bar is added.
        pswp->cx = f->widget->width();
        pswp->cy = f->widget->height();
        if (WinWindowFromID(g_placing, FID_MENU)) pswp->cy += WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
        PmWindow* ow = PmFromHwnd(f->hwndOwner);
        // An owner that is hidden or minimized has no useful place on the screen, so the window is
        // centred on the screen instead.
        if (PmFrameOf(ow) && PmFrameOf(ow)->shown && !ow->widget->isMinimized()) {
            QRect g = ow->widget->geometry();
            // Turns Qt's rectangle upside down. With a screen 1080 high, an owner at y 200 and 300
            // high has its bottom at 1080 - 200 - 300 = 580 and its top at 880.
            area = RECTL{g.x(), sh - g.y() - g.height(), g.x() + g.width(), sh - g.y()};
        }
    }
    POINTL at = PmCentredIn(pswp->cx, pswp->cy, area);
    pswp->x = at.x;
    pswp->y = at.y;
    return TRUE;
}

// ---- Texts ---------------------------------------------------------------------------------

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    if (PmFrame* fd = PmFrameOf(w)) {
        fd->title = pszText ? pszText : "";
        w->widget->setWindowTitle(PmQt(fd->title.c_str()));
        // The tray shows the title unless PmSetTrayToolTip has given it a text of its own.
        if (fd->tray && fd->trayToolTip.empty()) fd->tray->setToolTip(w->widget->windowTitle());
        return TRUE;
    }
    return PmSetControlText(w, pszText ? pszText : "") ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer) {
    PmWindow* w = PmFromHwnd(hwnd);
    LONG copied = 0;
    if (!w) {
        // An unknown window still leaves an empty, terminated string in the buffer.
        // WinQueryDlgItemText relies on this when the dialog has no item with that id.
        CopyText(std::string(), cchBufferMax, pchBuffer, &copied);
        return 0;
    }
    CopyText(WindowText(w), cchBufferMax, pchBuffer, &copied);
    return copied;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    return ULONG(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

LONG WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem) {
    PmWindow* w = PmFromHwnd(WinWindowFromID(hwndDlg, idItem));
    // Counts bytes of text without the terminator, so a buffer for the whole text needs one more.
    return w ? LONG(WindowText(w).size()) : 0;
}

// ---- Notifications of controls ----------------------------------------------------------

MRESULT PmNotifyOwner(PmWindow* control, USHORT code, MPARAM mp2) {
    if (!control) return 0;
    // Sent, so the owner handles it before this returns, and may have destroyed the control by
    // then.
    return WinSendMsg(control->hwndOwner, WM_CONTROL, MPFROM2SHORT(control->id, code), mp2);
}

void PmPostCommand(PmWindow* control, USHORT cmd, USHORT source) {
    if (!control) return;
    // Posted, so the command is handled after the control's own event has finished.
    WinPostMsg(control->hwndOwner, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(source, 0));
}

// ---- Menus and accelerators on frames -----------------------------------------------------

HWND PmAttachMenuWindow(PmWindow* frame, QWidget* menuBar, const MENUTEMPLATE* t) {
    PmFrame* fd = PmFrameOf(frame);
    if (!fd) return 0;
    if (PmFromHwnd(fd->hwndMenu)) {
        PmWindow* old = PmFromHwnd(fd->hwndMenu);
        // Saved before PmFreeWindow deletes the old entry; the widget itself is deleted later, in
        // case this runs inside one of its handlers.
        QWidget* oldWidget = old->widget;
        PmFreeWindow(fd->hwndMenu);
        if (oldWidget) oldWidget->deleteLater();
    }
    PmWindow* m = PmNewWindow(WC_MENU, FID_MENU, WS_VISIBLE, frame->hwnd, frame->hwnd);
    m->widget = menuBar;
    m->pfnControl = MenuProc;
    PmTagWidget(m);
    fd->hwndMenu = m->hwnd;
    // The template is kept by pointer, not copied, so it must outlive the frame's use of it.
    fd->menu = t;
    PmLayoutFrame(frame);
    menuBar->show();
    return m->hwnd;
}

void PmAttachAccelerators(PmWindow* frame, const ACCELTEMPLATE* t) {
    PmFrame* fd = PmFrameOf(frame);
    if (!fd) return;
    // The old shortcuts must go first: with two on the same key in one window, Qt reports an
    // ambiguity and activates neither.
    for (QShortcut* s : fd->accels) delete s;
    fd->accels.clear();
    // Kept because PostTrayExit searches it later for the close key; the table must stay alive as
    // long as it is attached.
    fd->accel = t;
    if (!t) return;
    HWND hwnd = frame->hwnd;
    for (ULONG i = 0; i < t->cAccels; ++i) {
        const ACCEL& a = t->pAccels[i];
        QKeySequence seq(PmKeyCombination(a.fs, a.key));
        auto* s = new QShortcut(seq, frame->widget);
        s->setContext(Qt::WindowShortcut);
        USHORT cmd = a.cmd;
        QObject::connect(s, &QShortcut::activated, s, [hwnd, cmd] {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
        });
        fd->accels.push_back(s);
    }
}

QKeyCombination PmKeyCombination(USHORT fs, USHORT key) {
    Qt::KeyboardModifiers mods;
    if (fs & AF_ALT) mods |= Qt::AltModifier;
    if (fs & AF_CONTROL) mods |= Qt::ControlModifier;
    if (fs & AF_SHIFT) mods |= Qt::ShiftModifier;
    // Stays Key_unknown for a zero key or a virtual key not listed below.
    Qt::Key k = Qt::Key_unknown;
    if (fs & AF_VIRTUALKEY) {
        switch (key) {
        case VK_TAB: k = Qt::Key_Tab; break;
        case VK_BACKTAB: k = Qt::Key_Backtab; break;
        case VK_NEWLINE: k = Qt::Key_Return; break;
        case VK_ESC: k = Qt::Key_Escape; break;
        case VK_SPACE: k = Qt::Key_Space; break;
        case VK_LEFT: k = Qt::Key_Left; break;
        case VK_UP: k = Qt::Key_Up; break;
        case VK_RIGHT: k = Qt::Key_Right; break;
        case VK_DOWN: k = Qt::Key_Down; break;
        case VK_ENTER: k = Qt::Key_Enter; break;
        case VK_F4: k = Qt::Key_F4; break;
        default: k = Qt::Key_unknown; break;
        }
    } else if (key) {
        // Qt's codes for letters are those of the capitals: 'a' (97) becomes 'A' (65), which is
        // Qt::Key_A. The case of the letter adds no Shift; only AF_SHIFT does.
        QChar ch = QChar(ushort(key)).toUpper();
        k = Qt::Key(ch.unicode());
    }
    return QKeyCombination(mods, k);
}

// ---- Looking at frames ---------------------------------------------------------------------

BOOL PmHasIcon(HWND hwndFrame, HPOINTER* phptr) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd) return FALSE;
    if (phptr) *phptr = fd->hptrIcon;
    // True only if an icon was set and its handle also turned into a picture.
    return fd->hptrIcon && !PmFromHwnd(hwndFrame)->widget->windowIcon().isNull();
}

BOOL PmTrayIconVisible(HWND hwndFrame) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    return fd && fd->tray && fd->tray->isVisible();
}

BOOL PmSetTrayToolTip(HWND hwndFrame, PCSZ pszText) {
    PmWindow* w = PmFromHwnd(hwndFrame);
    PmFrame* fd = PmFrameOf(w);
    if (!fd) return FALSE;
    std::string text = pszText ? pszText : "";
    // A text set before the icon exists is only stored; WinShowWindow applies it when the icon
    // goes up. An empty text brings the title back.
    if (text == fd->trayToolTip) return TRUE;
    fd->trayToolTip = text;
    if (fd->tray) fd->tray->setToolTip(text.empty() ? w->widget->windowTitle() : PmQt(text.c_str()));
    return TRUE;
}

std::string PmTrayToolTip(HWND hwndFrame) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd) return {};
    // With an icon, this is what Qt really holds; without one, what the icon would show.
    if (fd->tray) return PmBytes(fd->tray->toolTip());
    return fd->trayToolTip.empty() ? fd->title : fd->trayToolTip;
}

void PmActivateTrayIcon(HWND hwndFrame, PMTRAYCLICK click) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->tray || !fd->tray->isVisible()) return;
    QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger;
    switch (click) {
    case PMTRAY_LEFT: reason = QSystemTrayIcon::Trigger; break;
    case PMTRAY_DOUBLE: reason = QSystemTrayIcon::DoubleClick; break;
    case PMTRAY_RIGHT: reason = QSystemTrayIcon::Context; break;
    case PMTRAY_MIDDLE: reason = QSystemTrayIcon::MiddleClick; break;
    }
    // Emits the signal a real click would. The handler is connected queued, so the posted events
    // are then delivered at once and its effect is visible on return.
    emit fd->tray->activated(reason);
    QCoreApplication::sendPostedEvents();
}

std::vector<std::string> PmTrayMenuTexts(HWND hwndFrame) {
    std::vector<std::string> texts;
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->trayMenu) return texts;
    // Brings the enabled state of Exit up to date, as a real opening of the menu would.
    emit fd->trayMenu->aboutToShow();
    for (QAction* a : fd->trayMenu->actions()) {
        std::string text = PmBytes(a->text());
        std::replace(text.begin(), text.end(), '&', '~');
        // A disabled item is reported in parentheses, so "E~xit" reads "(E~xit)".
        texts.push_back(a->isEnabled() ? text : "(" + text + ")");
    }
    return texts;
}

void PmSelectTrayMenuItem(HWND hwndFrame, LONG index) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->trayMenu || !fd->tray || !fd->tray->isVisible()) return;
    emit fd->trayMenu->aboutToShow();
    QList<QAction*> actions = fd->trayMenu->actions();
    if (index < 0 || index >= actions.size()) return;
    // What a click on the item does.
    if (actions[index]->isEnabled()) actions[index]->trigger();
    QCoreApplication::sendPostedEvents();
}

void PmCloseWindow(HWND hwndFrame) {
    PmWindow* w = PmFromHwnd(hwndFrame);
    if (!w || !PmIsFrame(w)) return;
    // Takes the window manager's route through closeEvent: the frame stays open and gets a posted
    // WM_CLOSE, unless it is disabled.
    w->widget->close();
}

BOOL PmGrabWindow(HWND hwnd, const char* pszPngPath) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !pszPngPath) return FALSE;
    return w->widget->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG") ? TRUE : FALSE;
}
