// app.cpp: the anchor block (the Qt application), the dialog font and the
// conversions between our texts (UTF-8 bytes) and Qt's strings.
#include "accessible.h"
#include "pm/system/loop_ties.h"
#include "pmcore.h"
#include "pm/system/text.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintDevice>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int g_argc = 1;
char g_arg0[] = "tavorine";
char* g_argv[] = {g_arg0, nullptr};
QApplication* g_ownApp = nullptr;

// Kept as fractions: a rounded average width, times a template's hundreds of
// units, is off by several characters at some font sizes.
qreal g_avgCharWidth = 0;
qreal g_charHeight = 0;

// The font the user chose for the desktop (a theme's general font); where none
// was chosen, Qt's generic "Sans Serif" at 9 points is pinned to one family, so
// that dialog units, and with them every window's size, are the same on every
// machine that leaves the font alone.
QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family() == QStringLiteral("Sans Serif") || font.family().isEmpty()) font.setFamily("DejaVu Sans");
    if (font.pointSizeF() <= 0 && font.pixelSize() <= 0) font.setPointSize(9);
    return font;
}

// Qt's raster painter shares a gradient fill or a stretched pixmap of more than
// about 96 lines out to its pool of threads, which then linger for half a minute:
// a scroll bar's groove and handle and a group box's frame are such. Painted in
// bands shorter than that, each under a clip of its own, the same pixels come
// from this thread alone.
class BandedStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const QRect r = option->rect;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int band = std::max(1, int(64 / std::max(ratio, 1.0)));
        if (r.height() <= band) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        for (int y = r.top(); y <= r.bottom(); y += band) {
            painter->save();
            painter->setClipRect(QRect(r.left(), y, r.width(), std::min(band, r.bottom() + 1 - y)), Qt::IntersectClip);
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            painter->restore();
        }
    }
};

void MeasureDialogFont() {
    if (g_avgCharWidth) return;
    if (PmHaveApp()) {
        QFontMetricsF fm(QApplication::font());
        g_avgCharWidth = fm.averageCharWidth();
        g_charHeight = fm.height();
    }
    if (g_avgCharWidth <= 0) g_avgCharWidth = 6;
    if (g_charHeight <= 0) g_charHeight = 14;
}

bool HaveDisplay() {
    for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

bool PmHaveApp() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

HAB WinInitialize(ULONG) {
    // From here the loop watches what the process's life and the sessions signal.
    PmSetEndSignalWatch(PmAttachEndSignals);
    PmSetSessionWatch(PmFollowSessions);
    if (!PmHaveApp()) {
        if (!HaveDisplay()) {
            PmSetInitFault("no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set");
            return 0;
        }
        PmProbeDisplay();
        // Painting through shared memory makes X11 wait for the server after every
        // paint, a second wake-up each minute the clock changes. The label is
        // small, so it goes through the socket instead. The setting is dropped
        // again so that the programs we start never inherit it.
        bool fNoShm = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
        if (fNoShm) qputenv("QT_XCB_NO_MITSHM", "1");
        // A display or platform plugin that fails ends the process inside this
        // constructor; the start-up report says why, with exit status 1.
        PmBeginAppStart();
        g_ownApp = new QApplication(g_argc, g_argv);
        PmEndAppStart();
        if (fNoShm) qunsetenv("QT_XCB_NO_MITSHM");
        PmWatchDisplay();
        PmAttachEndSignals();
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setFont(DialogFont());
        g_avgCharWidth = 0;
    }
    if (PmHaveApp() && dynamic_cast<BandedStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new BandedStyle);
    // After the application's own factory, so that ours is asked first.
    PmInstallAccessibility();
    MeasureDialogFont();
    return 1;
}

BOOL WinTerminate(HAB hab) {
    if (!hab) return FALSE;
    // Windows the program left (a dialog whose modal loop a quit ended) go with
    // the anchor, each told by WM_DESTROY.
    std::vector<HWND> left;
    PmForEachWindow([&left](PmWindow* w) {
        if (PmIsFrame(w) && (w->hwndParent == HWND_DESKTOP || w->hwndParent == 0)) left.push_back(w->hwnd);
    });
    for (HWND hwnd : left)
        if (PmFromHwnd(hwnd)) WinDestroyWindow(hwnd);
    // The application stays: Qt cannot be brought up twice in one process, and
    // tests initialise again after terminating.
    PmFlushDeletes();
    return TRUE;
}

int PmDlgX(int x) {
    MeasureDialogFont();
    return int(x * g_avgCharWidth / 4 + 0.5);
}

int PmDlgY(int y) {
    MeasureDialogFont();
    return int(y * g_charHeight / 8 + 0.5);
}

int PmScreenWidth() {
    if (!PmHaveApp() || !QGuiApplication::primaryScreen()) return 1024;
    return QGuiApplication::primaryScreen()->geometry().width();
}

int PmScreenHeight() {
    if (!PmHaveApp() || !QGuiApplication::primaryScreen()) return 768;
    return QGuiApplication::primaryScreen()->geometry().height();
}

QString PmQt(PCSZ psz) {
    return psz ? PmQt(psz, strlen(psz)) : QString();
}

QString PmQt(const char* pch, size_t cb) {
    return QString::fromStdString(PmLegibleUtf8(std::string_view(pch, cb)));
}

std::string PmBytes(const QString& s) {
    QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString PmMnemonicText(PCSZ psz) {
    std::string out;
    if (!psz) return QString();
    // Both marks are ASCII, so they never stand inside a multi-byte character.
    for (const char* p = psz; *p; ++p) {
        if (*p == '~')
            out += '&';
        else if (*p == '&')
            out += "&&";
        else
            out += *p;
    }
    return PmQt(out.data(), out.size());
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps caches, and D-Bus (which Qt's X11 platform opens for the tray
// and accessibility) its connection state, for the life of the process; Qt never
// releases them and they are not ours to free, so leak checking leaves them out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
#endif
