// window_probes.cpp: what only tests ask of frames: what they and their tray icons
// show, the user's clicks on them, and (for the end-to-end cases, when
// TAVORINE_LAYOUT_REPORT names a file) where each control stands beside the room
// its text needs.
#include "frame.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

// A frame whose handle is set but whose widget still has a null icon answers FALSE, yet phptr
// receives that handle. For anything but a frame, phptr is left untouched.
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

// Once a tray icon exists it answers for itself, visible or not. Before that, the frame's stored
// tray text stands in, and the frame's title when that text is empty.
std::string PmTrayToolTip(HWND hwndFrame) {
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd) return {};
    if (fd->tray) return PmBytes(fd->tray->toolTip());
    return fd->trayToolTip.empty() ? fd->title : fd->trayToolTip;
}

// Emits the icon's own signal, so whatever is connected to it runs as it would for a real click.
// An icon that is missing or hidden ignores the call.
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
    // Slots may only have posted events, so these are delivered before the caller looks at the
    // result.
    QCoreApplication::sendPostedEvents();
}

std::vector<std::string> PmTrayMenuTexts(HWND hwndFrame) {
    std::vector<std::string> texts;
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->trayMenu) return texts;
    // Must come before actions() is read: slots connected to this signal may still change the
    // items.
    emit fd->trayMenu->aboutToShow();
    for (QAction* a : fd->trayMenu->actions()) {
        std::string text = PmBytes(a->text());
        // Qt marks a mnemonic with '&', the callers with '~': "&Open" comes out as "~Open", or
        // "(~Open)" when disabled.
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
    // Checked only after aboutToShow, which may have changed the number of items. The index counts
    // every action, just as PmTrayMenuTexts lists them.
    if (index < 0 || index >= actions.size()) return;
    // What a click on the item does.
    if (actions[index]->isEnabled()) actions[index]->trigger();
    QCoreApplication::sendPostedEvents();
}

void PmCloseWindow(HWND hwndFrame) {
    PmWindow* w = PmFromHwnd(hwndFrame);
    if (!w || !PmIsFrame(w)) return;
    // close() sends the widget a close event, so the frame's own handling decides what becomes of
    // the window.
    w->widget->close();
}

BOOL PmGrabWindow(HWND hwnd, const char* pszPngPath) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !pszPngPath) return FALSE;
    return w->widget->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG") ? TRUE : FALSE;
}

// ---- The layout report ---------------------------------------------------------------

namespace {

// The mnemonic mark is stripped because it takes no room of its own: "&Open" is measured as
// "Open". Kinds not listed give an empty text and so a text width of 0.
QString ShownText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().remove(QLatin1Char('&'));
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString();
}

// `need` is the size asked for and `at` the place given, so a reader finds a cramped control by
// comparing the two.
QJsonObject Row(const QString& window, const QString& kind, const QString& text, int textWidth, QSize need, QRect at) {
    return QJsonObject{{"window", window},
                       {"kind", kind},
                       {"text", text},
                       {"textWidth", textWidth},
                       {"needWidth", need.width()},
                       {"needHeight", need.height()},
                       {"x", at.x()},
                       {"y", at.y()},
                       {"width", at.width()},
                       {"height", at.height()}};
}

void WriteLayoutReport(const QString& path) {
    QJsonArray rows;
    PmForEachWindow([&rows](PmWindow* f) {
        PmFrame* fd = PmFrameOf(f);
        if (!fd || !f->widget || !f->widget->isVisible()) return;
        QString title = f->widget->windowTitle();
        // The title's width is not measured, hence 0. This geometry is on the screen, while a
        // control's is relative to its parent widget.
        rows.append(Row(title, "frame", title, 0, f->widget->minimumSizeHint(), f->widget->geometry()));
        if (PmWindow* m = PmFromHwnd(fd->hwndMenu); m && m->widget) {
            auto* bar = static_cast<QMenuBar*>(m->widget);
            for (QAction* a : bar->actions()) {
                // A title folded behind the bar's extension button has no place on it.
                QRect at = bar->actionGeometry(a);
                // right() is x + width - 1: on a bar 200 wide, an item at 150 with width 50 ends
                // at 199 and stays, but one of width 51 is reported as an empty rectangle.
                if (at.right() >= bar->width()) at = QRect();
                QString text = a->text().remove(QLatin1Char('&'));
                rows.append(Row(title, "menu", text, bar->fontMetrics().horizontalAdvance(text), at.size(), at));
            }
        }
        for (HWND h : fd->controls) {
            PmWindow* c = PmFromHwnd(h);
            // Asks about visibility relative to the frame, so a control inside a hidden parent is
            // left out as well.
            if (!c || !c->widget || !c->widget->isVisibleTo(f->widget)) continue;
            QWidget* w = c->widget;
            QString text = ShownText(w);
            QString kind = QString::fromLatin1(w->metaObject()->className());
            rows.append(Row(title, kind, text, w->fontMetrics().horizontalAdvance(text), w->sizeHint(), w->geometry()));
        }
    });
    // Written beside the target and then renamed, so whoever waits for `path` never reads a
    // half-written report.
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(QJsonDocument(rows).toJson());
    file.close();
    // QFile::rename refuses to replace an existing file, so the previous report has to go first.
    QFile::remove(path);
    file.rename(path);
}

}  // namespace

void PmReportLayoutSoon() {
    // Read once, at the first call; later changes to the variable have no effect. Being static, it
    // is also usable in the timer's lambda without a capture.
    static const QString path = qEnvironmentVariable("TAVORINE_LAYOUT_REPORT");
    if (path.isEmpty() || !PmHaveApp()) return;
    // Once the show's layout and the window manager's placement have run.
    QTimer::singleShot(300, qApp, [] { WriteLayoutReport(path); });
}
