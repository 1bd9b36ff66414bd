// tray.cpp: the tray icon that keeps a hidden task-list frame reachable, with its
// own menu (Show, Exit) and tooltip.
#include "frame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace {

int g_trayAvailable = -1;
QElapsedTimer g_lastClick;  // the last click on an icon, for the double click's second

// How long an icon stays after a click has shown its window: the second click of a
// double click must land on the icon, not on whatever takes its place.
int ClickGraceMs() {
    return std::max(2 * QGuiApplication::styleHints()->mouseDoubleClickInterval(), 800);
}

const char kTrayShowText[] = "~Show";
const char kTrayExitText[] = "E~xit";

// The tray's Exit delivers what the window's own Exit item does: the command of
// its close key (Alt+F4) as a menu's, else the system menu's Close.
void PostTrayExit(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    PmFrame* fd = PmFrameOf(w);
    // A window disabled under a modal dialog or message box takes no input.
    if (!fd || !w->widget->isEnabled()) return;
    if (const ACCELTEMPLATE* t = fd->accel) {
        for (ULONG i = 0; i < t->cAccels; ++i) {
            const ACCEL& a = t->pAccels[i];
            if ((a.fs & AF_VIRTUALKEY) && a.key == VK_F4 && (a.fs & (AF_ALT | AF_CONTROL | AF_SHIFT)) == AF_ALT) {
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(a.cmd), MPFROM2SHORT(CMDSRC_MENU, 0));
                return;
            }
        }
    }
    WinPostMsg(hwnd, WM_CLOSE, 0, 0);
}

void CreateTrayIcon(PmWindow* w) {
    PmFrame* fd = PmFrameOf(w);
    HWND hwnd = w->hwnd;
    fd->tray = new QSystemTrayIcon(w->widget);
    fd->tray->blockSignals(false);
    // Queued, so that nothing runs inside the icon's own mouse handler: showing
    // the window hides the icon, and Qt deletes the icon's window on hiding.
    QObject::connect(
        fd->tray, &QSystemTrayIcon::activated, fd->tray,
        [hwnd](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                g_lastClick.start();
                PmBringWindowForward(hwnd);
            }
        },
        Qt::QueuedConnection);
    // Without a Qt parent: a child of the frame would be disabled with it, and
    // Show must still work then. It goes with the frame.
    auto* menu = new QMenu;
    QAction* show = menu->addAction(PmMnemonicText(kTrayShowText));
    QAction* exit = menu->addAction(PmMnemonicText(kTrayExitText));
    QObject::connect(
        show, &QAction::triggered, menu, [hwnd] { PmBringWindowForward(hwnd); }, Qt::QueuedConnection);
    QObject::connect(exit, &QAction::triggered, menu, [hwnd] { PostTrayExit(hwnd); });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [hwnd, exit] { exit->setEnabled(WinIsWindowEnabled(hwnd)); });
    fd->trayMenu = menu;
    fd->tray->setContextMenu(menu);
}

}  // namespace

bool PmTrayAvailable() {
    if (g_trayAvailable >= 0) return g_trayAvailable != 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void PmSetSystemTrayAvailable(int available) {
    g_trayAvailable = available < 0 ? -1 : (available ? 1 : 0);
}

void PmShowTrayIcon(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    if (!fd) return;
    QWidget* fw = frame->widget;
    if (!fd->tray) CreateTrayIcon(frame);
    QIcon icon = fw->windowIcon();
    if (icon.isNull()) icon = PmIconFromHandle(WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
    fd->tray->setIcon(icon);
    fd->tray->setToolTip(fd->trayToolTip.empty() ? fw->windowTitle() : PmQt(fd->trayToolTip.c_str()));
    fd->tray->show();
}

void PmHideTrayIcon(PmFrame* fd) {
    if (!fd->tray) return;
    qint64 left = g_lastClick.isValid() ? ClickGraceMs() - g_lastClick.elapsed() : 0;
    if (left <= 0) {
        fd->tray->hide();
        return;
    }
    // Just clicked: the icon goes once a second click would have come, unless the
    // window was hidden again meanwhile.
    QPointer<QSystemTrayIcon> tray = fd->tray;
    QWidget* fw = qobject_cast<QWidget*>(tray->parent());
    QTimer::singleShot(int(left), tray, [tray, fw] {
        if (tray && fw && fw->isVisible()) tray->hide();
    });
}

void PmDropTrayIcon(PmFrame* fd) {
    if (fd->tray) fd->tray->hide();
    if (fd->trayMenu) fd->trayMenu->deleteLater();
    fd->trayMenu = nullptr;
}

void PmTrayFollowIcon(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    if (fd && fd->tray) fd->tray->setIcon(frame->widget->windowIcon());
}

void PmTrayFollowTitle(PmWindow* frame) {
    PmFrame* fd = PmFrameOf(frame);
    if (fd && fd->tray && fd->trayToolTip.empty()) fd->tray->setToolTip(frame->widget->windowTitle());
}

BOOL PmSetTrayToolTip(HWND hwndFrame, PCSZ pszText) {
    PmWindow* w = PmFromHwnd(hwndFrame);
    PmFrame* fd = PmFrameOf(w);
    if (!fd) return FALSE;
    std::string text = pszText ? pszText : "";
    if (text == fd->trayToolTip) return TRUE;
    fd->trayToolTip = text;
    if (fd->tray) fd->tray->setToolTip(text.empty() ? w->widget->windowTitle() : PmQt(text.c_str()));
    return TRUE;
}

BOOL PmSetWindowToolTip(HWND hwnd, PCSZ pszText) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    QString text = PmQt(pszText ? pszText : "");
    if (w->widget->toolTip() != text) w->widget->setToolTip(text);
    return TRUE;
}
