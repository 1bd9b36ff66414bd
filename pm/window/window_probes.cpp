// window_probes.cpp: what only tests ask of frames: what they and their tray icons
// show, and the user's clicks on them.
#include "frame.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

BOOL PmHasIcon(HWND hwndFrame, HPOINTER* phptr) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd) return FALSE;
    if (phptr) *phptr = fd->hptrIcon;
    return fd->hptrIcon && !PmFromHwnd(hwndFrame)->widget->windowIcon().isNull();
}

BOOL PmTrayIconVisible(HWND hwndFrame) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    return fd && fd->tray && fd->tray->isVisible();
}

std::string PmWindowToolTip(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    return w && w->widget ? w->widget->toolTip().toStdString() : std::string();
}

std::string PmTrayToolTip(HWND hwndFrame) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd) return {};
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
    emit fd->tray->activated(reason);
    QCoreApplication::sendPostedEvents();
}

std::vector<std::string> PmTrayMenuTexts(HWND hwndFrame) {
    std::vector<std::string> texts;
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->trayMenu) return texts;
    emit fd->trayMenu->aboutToShow();
    for (QAction* a : fd->trayMenu->actions()) {
        std::string text = PmBytes(a->text());
        std::replace(text.begin(), text.end(), '&', '~');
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
    w->widget->close();
}

BOOL PmGrabWindow(HWND hwnd, const char* pszPngPath) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !pszPngPath) return FALSE;
    return w->widget->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG") ? TRUE : FALSE;
}
