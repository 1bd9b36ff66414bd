// frame.cpp: frames, the dialogs made from templates: their widget, the layout of
// their controls, keyboard focus, loading, showing and hiding, destruction,
// placement and texts. The records they stand on are window_table.cpp's.
#include "dlgnav.h"
#include "frame.h"
#include "pm/system/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Kept past its window's end: handles are never reused, so a freed one finds nothing.
HWND g_lastFocus = 0;
// The frame whose WM_INITDLG runs: the window WinQueryTaskSizePos places.
HWND g_placing = 0;

const char* const kHwndProperty = "pmHwnd";

void FreeFrame(PmWindow* self) {
    delete static_cast<PmFrame*>(self->control);
    self->control = nullptr;
}

void CopyText(const std::string& text, LONG cchBufferMax, PSZ pchBuffer, LONG* copied) {
    *copied = 0;
    if (!pchBuffer || cchBufferMax <= 0) return;
    // A short buffer gets whole characters only.
    size_t n = PmUtf8Cut(text, size_t(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
    *copied = LONG(n);
}

std::string WindowText(PmWindow* w) {
    if (PmIsFrame(w)) return PmFrameOf(w)->title;
    return PmControlText(w);
}

void ApplyFocus(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason) {
    if (!widget) return;
    widget->setFocus(reason);
}

QWidget* ControlWidget(PmFrame* fd, ULONG i) {
    PmWindow* c = i < fd->controls.size() ? PmFromHwnd(fd->controls[i]) : nullptr;
    return c ? c->widget : nullptr;
}

// Shown, enabled and able to hold the focus at all: what the keyboard may reach.
PmCanFocus CanFocusIn(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    QWidget* top = frame->widget;
    return [fd, top](ULONG i) {
        QWidget* widget = ControlWidget(fd, i);
        return widget && widget->isVisibleTo(top) && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
    };
}

// The template position of the control that holds the focus in the frame, or -1.
LONG FocusedControl(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    HWND focus = PmHwndFromWidget(frame->widget->focusWidget());
    if (!fd || !focus) return -1;
    for (size_t i = 0; i < fd->controls.size(); ++i)
        if (fd->controls[i] == focus) return LONG(i);
    return -1;
}

bool FocusControl(PmWindow* frame, LONG i, Qt::FocusReason reason) {
    PmFrame* fd = PmFrameOf(frame);
    QWidget* widget = (fd && i >= 0) ? ControlWidget(fd, ULONG(i)) : nullptr;
    if (!widget) return false;
    ApplyFocus(widget, reason);
    g_lastFocus = fd->controls[size_t(i)];
    return true;
}

// The templates were laid out in a font whose texts run narrower than most; a
// text that would be cut off widens its control instead: to the left for text
// set against the right edge, else to the right.
void FitText(QWidget* widget, ULONG flStyle, PmAnchored* a) {
    int need = 0;
    if (qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QGroupBox*>(widget)) {
        need = widget->sizeHint().width();
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
        need = label->sizeHint().width();
    }
    if (qobject_cast<QAbstractSpinBox*>(widget)) {
        // A field shorter than its text and frame grows about its middle.
        int tall = widget->sizeHint().height();
        if (tall > a->cy) {
            a->y -= (tall - a->cy) / 2;
            a->cy = tall;
        }
    }
    if (need <= a->cx) return;
    if (qobject_cast<QLabel*>(widget) && (flStyle & DT_RIGHT)) a->x = std::max(0, a->x - (need - a->cx));
    a->cx = need;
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
    WinPostMsg(hwnd_, WM_CLOSE, 0, 0);
}

// A window disabled under a dialog or message box that the window manager
// activates (a click on it) hands the activation on to what it waits on, which
// comes over it.
void PmFrameWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & ~Qt::WindowActive)) {
        // A resize just before was the maximize's own.
        if (PmFrame* fd = PmFrameOf(PmFromHwnd(hwnd_))) fd->restorePending = QSize();
    }
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || isEnabled()) return;
    HWND hwnd = hwnd_;
    QTimer::singleShot(0, this, [hwnd] {
        QWidget* waitedOn = QApplication::activeModalWidget();
        PmForEachWindow([hwnd, &waitedOn](PmWindow* d) {
            if (!waitedOn && d->hwndOwner == hwnd && PmIsFrame(d) && d->widget && d->widget->isVisible())
                waitedOn = d->widget;
        });
        if (!waitedOn) return;
        waitedOn->raise();
        waitedOn->activateWindow();
        PmX11Activate(waitedOn);
    });
}

bool PmHoldsActivation(QWidget* top) {
    // None active: Qt may not have heard yet of an activation the manager gave.
    QWidget* active = QApplication::activeWindow();
    return top && (!active || active == top);
}

void PmHandActivationTo(QWidget* owner) {
    if (!owner || !owner->isVisible() || !owner->isEnabled() || owner->isMinimized()) return;
    owner->activateWindow();
    PmX11Activate(owner);
}

// Tab and Shift+Tab follow the template's tab stops, not Qt's chain of widgets,
// which also holds the parts of compound controls.
bool PmFrameWidget::focusNextPrevChild(bool next) {
    PmWindow* w = PmFromHwnd(hwnd_);
    PmFrame* fd = PmFrameOf(w);
    if (!fd || !fd->tmpl) return QWidget::focusNextPrevChild(next);
    LONG to = PmNextTabStop(fd->tmpl, FocusedControl(w), next ? TRUE : FALSE, CanFocusIn(w));
    return FocusControl(w, to, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool PmFocusGroupItem(PmWindow* control, bool fForward) {
    PmWindow* w = PmFrameWindow(control);
    PmFrame* fd = PmFrameOf(w);
    if (!fd || !fd->tmpl) return false;
    LONG to = PmNextGroupItem(fd->tmpl, FocusedControl(w), fForward ? TRUE : FALSE, CanFocusIn(w));
    return FocusControl(w, to, Qt::TabFocusReason);
}

void PmFrameWidget::ShowMinimizedAfresh() {
    hide();
    destroy();
    showMinimized();
}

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

void PmFrameWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PmWindow* w = PmFromHwnd(hwnd_);
    PmLayoutFrame(w);
    PmFrameResized(w);
}

static bool InNormalState(const QWidget* fw) {
    return !(fw->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

void PmSettleRestoreSize(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    if (!fd || !fd->restorePending.isValid()) return;
    if (InNormalState(w->widget)) {
        w->cxRestore = fd->restorePending.width();
        w->cyRestore = fd->restorePending.height();
    }
    fd->restorePending = QSize();
}

// How long a size in the normal state must last to be the restored size: the
// window manager says a window is maximized at once after its resize.
#define MS_RESTORE_SETTLES 250

void PmFrameResized(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    if (!fd || !fd->sizable) return;
    QWidget* fw = w->widget;
    QSize now = fw->size();
    if (InNormalState(fw)) {
        fd->restorePending = now;
        if (!fw->isVisible()) {
            PmSettleRestoreSize(w);  // only the program resizes a hidden window
        } else if (!fd->restoreTimer) {
            fd->restoreTimer = true;
            HWND hwnd = w->hwnd;
            QTimer::singleShot(MS_RESTORE_SETTLES, fw, [hwnd] {
                PmWindow* f = PmFromHwnd(hwnd);
                if (PmFrame* d = PmFrameOf(f)) {
                    d->restoreTimer = false;
                    PmSettleRestoreSize(f);
                }
            });
        }
    }
    if (now == fd->sizeSent) return;
    QSize was = fd->sizeSent;
    fd->sizeSent = now;
    // Told at once, as the frame lays out its controls: the procedure's own layout
    // (a list that takes the room) is done before anything is painted.
    WinSendMsg(w->hwnd, WM_SIZE, MPFROM2SHORT(was.width(), was.height()), MPFROM2SHORT(now.width(), now.height()));
}

PmFrame* PmFrameOf(PmWindow* w) {
    return w && PmIsFrame(w) ? static_cast<PmFrame*>(w->control) : nullptr;
}

void PmLayoutFrame(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    if (!fd) return;
    int height = w->widget->height();
    for (const PmAnchored& a : fd->anchored)
        if (a.widget) a.widget->setGeometry(a.x, height - a.y - a.cy, a.cx, a.cy);
    if (PmWindow* menu = PmFromHwnd(fd->hwndMenu))
        menu->widget->setGeometry(0, 0, w->widget->width(), WinQuerySysValue(HWND_DESKTOP, SV_CYMENU));
}

// ---- Widgets and handles ------------------------------------------------------------------

void PmTagWidget(PmWindow* w) {
    if (w->widget) w->widget->setProperty(kHwndProperty, QVariant::fromValue<qulonglong>(w->hwnd));
}

HWND PmHwndFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid()) {
            HWND hwnd = HWND(v.toULongLong());
            return PmFromHwnd(hwnd) ? hwnd : 0;
        }
    }
    return 0;
}

void PmFlushDeletes() {
    if (PmHaveApp()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Dialogs -------------------------------------------------------------------------

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE, ULONG idDlg, PVOID pCreateParams) {
    if (!PmHaveApp()) return 0;
    const DLGTEMPLATE* t = PmQueryDialogTemplate(USHORT(idDlg));
    if (!t) return 0;

    PmWindow* f = PmNewWindow(WC_FRAME, t->id, t->flStyle, hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner);
    HWND hwnd = f->hwnd;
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
    // An owned window is a dialog to Qt: only then does it write WM_TRANSIENT_FOR,
    // which keeps the window over its owner.
    PmWindow* owner = PmFromHwnd(hwndOwner);
    bool owned = owner && PmIsFrame(owner);
    fw->setWindowFlags((owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    fw->setWindowTitle(PmQt(t->pszTitle));
    int cx = PmDlgX(t->cx), cy = PmDlgY(t->cy);
    fw->setFixedSize(cx, cy);
    fw->move(PmDlgX(t->x), PmScreenHeight() - PmDlgY(t->y) - cy);
    if (owned) {
        // Transient rather than a Qt child: a child window would be disabled
        // with its owner while it runs modally.
        fw->winId();
        owner->widget->winId();
        if (fw->windowHandle() && owner->widget->windowHandle())
            fw->windowHandle()->setTransientParent(owner->widget->windowHandle());
    }

    QWidget* prevTab = nullptr;
    std::vector<QWidget*> groups;
    for (ULONG i = 0; i < t->cControls; ++i) {
        const DLGTCONTROL& c = t->pControls[i];
        PmWindow* cw = PmNewWindow(c.pszClass, c.id, c.flStyle, hwnd, hwnd);
        PmCreateControl(cw, fw, c);
        fd->controls.push_back(cw->widget ? cw->hwnd : 0);
        if (!cw->widget) continue;
        PmTagWidget(cw);
        PmAnchored a{cw->widget, PmDlgX(c.x), PmDlgY(c.y), PmDlgX(c.cx), PmDlgY(c.cy)};
        FitText(cw->widget, c.flStyle, &a);
        fd->anchored.push_back(a);
        if (c.flStyle & WS_DISABLED) {
            cw->fEnabled = false;
            cw->widget->setEnabled(false);
        }
        if (qobject_cast<QGroupBox*>(cw->widget)) groups.push_back(cw->widget);
        if (cw->widget->focusPolicy() & Qt::TabFocus) {
            if (!(c.flStyle & WS_TABSTOP)) cw->widget->setFocusPolicy(Qt::ClickFocus);
            if (prevTab) QWidget::setTabOrder(prevTab, cw->widget);
            prevTab = cw->widget;
        }
        cw->fShown = true;
        cw->widget->show();
    }
    // A group box frames the controls; it is not their parent.
    for (QWidget* g : groups) g->lower();
    // Controls that grew for their text widen the window, by the template's margin.
    int right = cx;
    for (const PmAnchored& a : fd->anchored) right = std::max(right, a.x + a.cx + PmDlgX(3));
    if (right > cx) fw->setFixedSize(right, cy);
    PmLayoutFrame(f);

    HWND placingBefore = g_placing;
    g_placing = hwnd;
    MRESULT r = WinSendMsg(hwnd, WM_INITDLG, 0, pCreateParams);
    g_placing = placingBefore;
    if (!PmFromHwnd(hwnd)) return 0;
    if (!r) fd->focusFirstOnShow = true;
    if (t->flStyle & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
    return hwnd;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return 0;
    if (msg == WM_UPDATEFRAME) {
        PmFrame* fd = PmFrameOf(w);
        if (!fd) return 0;
        ULONG fl = LONGFROMMP(mp1);
        QWidget* fw = w->widget;
        if ((fl & FCF_SIZEBORDER) && !fd->sizable) {
            // Never smaller than it is now: the template's size as the font and the
            // menu bar made it.
            fd->sizable = true;
            fd->sizeSent = fw->size();
            w->cxRestore = fw->width();
            w->cyRestore = fw->height();
            fw->setMinimumSize(fw->size());
            fw->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        // Asked while the frame is hidden, as a window's flags are set only then.
        if ((fl & FCF_MAXBUTTON) && !(fw->windowFlags() & Qt::WindowMaximizeButtonHint))
            fw->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
        return MRFROMLONG(TRUE);
    }
    if (msg == WM_SETICON) {
        PmFrame* fd = PmFrameOf(w);
        if (!fd) return 0;
        HPOINTER hptr = HPOINTER(uintptr_t(mp1));
        fd->hptrIcon = hptr;
        w->widget->setWindowIcon(PmIconFromHandle(hptr));
        PmTrayFollowIcon(w);
        return MRFROMLONG(TRUE);
    }
    return 0;
}

BOOL WinDestroyWindow(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return FALSE;
    QWidget* widget = w->widget;
    if (PmFrame* fd = PmFrameOf(w)) {
        if (fd->destroying) return TRUE;
        fd->destroying = true;
        WinSendMsg(hwnd, WM_DESTROY, 0, 0);
        std::vector<HWND> children;
        PmForEachWindow([&](PmWindow* c) {
            if (c->hwndParent == hwnd) children.push_back(c->hwnd);
        });
        for (HWND c : children) PmFreeWindow(c);
        PmModalWindowGone(hwnd);
        PmDropTrayIcon(fd);
    }
    PmFreeWindow(hwnd);
    if (widget) {
        // Deleted later: the destruction may run inside one of its own handlers.
        widget->hide();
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
    w->fShown = fShow != FALSE;
    if (!fd) {
        w->widget->setVisible(w->fShown);
        return TRUE;
    }
    QWidget* fw = w->widget;
    if (fShow) {
        PmHideTrayIcon(fd);
        // Restored from minimized to what it was before: maximized stays maximized.
        if (fw->isMinimized()) fw->setWindowState(fw->windowState() & ~Qt::WindowMinimized);
        fw->show();
        fw->activateWindow();
        if (PmWindow* pf = PmFromHwnd(fd->pendingFocus)) {
            ApplyFocus(pf->widget);
            fd->pendingFocus = 0;
        } else if (fd->focusFirstOnShow) {
            FocusControl(w, PmNextTabStop(fd->tmpl, -1, TRUE, CanFocusIn(w)), Qt::TabFocusReason);
        }
        fd->focusFirstOnShow = false;
        PmReportLayoutSoon();
        return TRUE;
    }

    bool reachable =
        (w->hwndOwner == HWND_DESKTOP || w->hwndOwner == 0) && fd->tmpl && (fd->tmpl->flCreateFlags & FCF_TASKLIST);
    if (!reachable) {
        fw->hide();
        return TRUE;
    }
    // The window list of the original platform keeps a hidden window reachable;
    // here a tray icon does, or the taskbar when the desktop has no tray.
    if (PmTrayAvailable()) {
        PmShowTrayIcon(w);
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
    QWidget* fw = w->widget;
    // Shown to Qt already, yet not mapped: the window manager dropped the map
    // request (as openbox does with a window mapped while it starts).
    bool lost = fw->isVisible() && !fw->isMinimized() && PmX11RemapIfLost(fw);
    // Shown, restored and activated there; raised besides, over other windows,
    // and on the workspace the user looks at, wherever it was left.
    WinShowWindow(hwndFrame, TRUE);
    PmX11ToCurrentDesktop(fw);
    fw->raise();
    if (!lost) PmX11Activate(fw);
    // A dialog or message box the window waits on stays in front of it.
    auto raise = [](QWidget* d) {
        if (!d) return;
        d->raise();
        d->activateWindow();
    };
    PmForEachWindow([hwndFrame, &raise](PmWindow* d) {
        if (d->hwndOwner == hwndFrame && PmIsFrame(d) && d->widget && d->widget->isVisible()) raise(d->widget);
    });
    raise(QApplication::activeModalWidget());
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    w->fEnabled = fEnable != FALSE;
    w->widget->setEnabled(w->fEnabled);
    return TRUE;
}

BOOL WinSetFocus(HWND, HWND hwndFocus) {
    PmWindow* w = PmFromHwnd(hwndFocus);
    if (!w || !w->widget) return FALSE;
    g_lastFocus = hwndFocus;
    if (PmIsFrame(w)) {
        w->widget->activateWindow();
        return TRUE;
    }
    PmWindow* f = PmFrameWindow(w);
    PmFrame* fd = PmFrameOf(f);
    // A window not yet shown takes the focus when it is.
    if (fd && !f->fShown) fd->pendingFocus = hwndFocus;
    ApplyFocus(w->widget);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    if (PmHaveApp())
        if (HWND h = PmHwndFromWidget(QApplication::focusWidget())) return h;
    return PmFromHwnd(g_lastFocus) ? g_lastFocus : 0;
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
    if (PmFrame* fd = PmFrameOf(w)) {
        if (fl & SWP_SIZE) {
            // A sizable frame keeps its least size; a hidden one hears WM_SIZE now,
            // since Qt tells a hidden widget of its size only when it shows it.
            if (fd->sizable)
                widget->resize(std::max(cx, LONG(1)), std::max(cy, LONG(1)));
            else
                widget->setFixedSize(std::max(cx, LONG(1)), std::max(cy, LONG(1)));
            PmLayoutFrame(w);
            PmFrameResized(w);
        }
        if (fl & SWP_MOVE) widget->move(x, PmScreenHeight() - y - widget->height());
        Qt::WindowStates state = widget->windowState();
        PmSettleRestoreSize(w);
        if ((fl & SWP_MAXIMIZE) && fd->sizable)
            widget->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        if (fl & SWP_RESTORE) widget->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    } else {
        // The frame lays its controls out from their anchors, so the anchor moves.
        if (PmFrame* fd = PmFrameOf(PmFrameWindow(w))) {
            for (PmAnchored& a : fd->anchored) {
                if (a.widget != widget) continue;
                if (fl & SWP_SIZE) a.cx = cx, a.cy = cy;
                if (fl & SWP_MOVE) a.x = x, a.y = y;
            }
            PmLayoutFrame(PmFrameWindow(w));
        }
    }
    if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !pswp) return FALSE;
    *pswp = SWP{};
    pswp->hwnd = hwnd;
    QWidget* widget = w->widget;
    if (PmFrameOf(w)) {
        pswp->cx = widget->width();
        pswp->cy = widget->height();
        pswp->x = widget->x();
        pswp->y = PmScreenHeight() - widget->y() - widget->height();
        pswp->fl = w->fShown ? SWP_SHOW : SWP_HIDE;
        if (widget->isMaximized()) pswp->fl |= SWP_MAXIMIZE;
        if (widget->isMinimized()) pswp->fl |= SWP_MINIMIZE;
        return TRUE;
    }
    if (PmFrame* fd = PmFrameOf(PmFrameWindow(w))) {
        for (const PmAnchored& a : fd->anchored) {
            if (a.widget != widget) continue;
            pswp->x = a.x, pswp->y = a.y, pswp->cx = a.cx, pswp->cy = a.cy;
            pswp->fl = w->fShown ? SWP_SHOW : SWP_HIDE;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PmQueryWorkArea(RECTL* prcl) {
    if (!prcl) return FALSE;
    LONG sh = PmScreenHeight();
    QScreen* screen = PmHaveApp() ? QGuiApplication::primaryScreen() : nullptr;
    QRect g = screen ? screen->availableGeometry() : QRect(0, 0, PmScreenWidth(), sh);
    *prcl = RECTL{g.x(), sh - g.y() - g.height(), g.x() + g.width(), sh - g.y()};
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
        static int cyMenu = 0;
        if (!cyMenu && PmHaveApp()) {
            QMenuBar probe;
            probe.setNativeMenuBar(false);
            probe.addMenu(QStringLiteral("X"));
            cyMenu = probe.sizeHint().height();
        }
        return cyMenu ? cyMenu : 20;
    }
    }
    return 0;
}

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
        if (PmFrameOf(ow) && ow->fShown && !ow->widget->isMinimized()) {
            QRect g = ow->widget->geometry();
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
        PmTrayFollowTitle(w);
        return TRUE;
    }
    return PmSetControlText(w, pszText ? pszText : "") ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer) {
    PmWindow* w = PmFromHwnd(hwnd);
    LONG copied = 0;
    if (!w) {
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
    return w ? LONG(WindowText(w).size()) : 0;
}
