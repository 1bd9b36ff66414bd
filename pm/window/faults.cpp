// faults.cpp: faults that end the program, said plainly on standard error and in a
// desktop notification (a program started from a menu has no terminal), with exit
// status 1 instead of the abort with which Qt would end it.
//
// Qt's X11 platform ends the process with qFatal when it cannot connect or load,
// and cannot be asked beforehand whether it will. So the display named by DISPLAY
// is tried first with libxcb, only to say precisely what went wrong should Qt then
// fail, and while the application is made a message handler turns Qt's fatal
// message into that report. Once running, a broken X connection ends the program
// at once: the file is only ever written by a save, which never waits for the
// display, so it stays as the last save left it.
#include "pmcore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_initFault;  // why WinInitialize gave 0, or why Qt failed while starting
std::string g_qtReason;   // the last platform warning Qt gave while starting
bool g_starting = false;
QtMessageHandler g_previousHandler = nullptr;
QSocketNotifier* g_displayWatch = nullptr;

void EndWithFault(const std::string& text) {
    PmReportFault(text.c_str());
    // Nothing is half-done that exit handlers could finish: saves never wait for
    // the display. Qt's own clean-up would talk to a display that is gone.
    _exit(1);
}

void DisplayLost() {
    EndWithFault("the connection to the display broke (the session ended or the X server stopped); "
                 "Tavorine has ended, and TAVORINE.CFG stays as last saved");
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_starting && type == QtFatalMsg) {
        std::string text = g_initFault;
        if (text.empty()) {
            text = "the window system could not be started";
            std::string reason =
                g_qtReason.empty() ? message.section(QLatin1Char('\n'), 0, 0).toStdString() : g_qtReason;
            if (!reason.empty()) text += ": " + reason;
        }
        EndWithFault(text);
    }
    if (g_starting && context.category &&
        (std::strcmp(context.category, "qt.qpa.plugin") == 0 || std::strcmp(context.category, "qt.qpa.xcb") == 0))
        g_qtReason = message.toStdString();
    // Qt says so and then calls exit(), whose clean-up would go on talking to it.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) DisplayLost();
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool MayUseX11() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform == nullptr || platform[0] == '\0' || std::strstr(platform, "xcb") != nullptr;
}

}  // namespace

void PmReportFault(PCSZ pszText) {
    std::fprintf(stderr, "tavorine: %s\n", pszText ? pszText : "");
    std::fflush(stderr);
    // The process may end right after: the notification is delivered first.
    PmNotifyOnBus("Tavorine", pszText, TRUE);
}

PCSZ PmInitFaultText() {
    return g_initFault.c_str();
}

void PmSetInitFault(const char* text) {
    g_initFault = text ? text : "";
}

void PmProbeDisplay() {
    g_initFault.clear();
    g_qtReason.clear();
    const char* display = std::getenv("DISPLAY");
    if (!MayUseX11()) return;
    if (display == nullptr || display[0] == '\0') {
        g_initFault = "DISPLAY is not set: Tavorine shows its window through X11, which a Wayland desktop "
                      "offers through XWayland";
        return;
    }
    xcb_connection_t* c = xcb_connect(display, nullptr);
    int error = xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (error == 0) return;
    std::string text = "cannot connect to the X display \"" + std::string(display) + "\" that DISPLAY names";
    if (error == XCB_CONN_CLOSED_PARSE_ERR)
        text += ": that is not the name of a display";
    else if (error == XCB_CONN_ERROR)
        text += ": no X server answers there, or it does not let this user in";
    else
        text += " (libxcb error " + std::to_string(error) + ")";
    // Only said should Qt fail too: Qt may find another way to a display.
    g_initFault = text;
}

void PmBeginAppStart() {
    g_starting = true;
    g_previousHandler = qInstallMessageHandler(OnQtMessage);
}

void PmEndAppStart() {
    g_starting = false;
    g_initFault.clear();
    g_qtReason.clear();
}

void PmWatchDisplay() {
    if (g_displayWatch || !PmHaveApp()) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr) return;
    // Qt's reader thread takes the events; this only notices the end of the
    // connection (readable at its end), and asks libxcb, which knows.
    g_displayWatch = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(g_displayWatch, &QSocketNotifier::activated, g_displayWatch, [c] {
        if (xcb_connection_has_error(c)) DisplayLost();
    });
}
