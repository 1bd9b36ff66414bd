// notify.cpp: desktop notifications, a freedesktop Notify call through Qt's own
// D-Bus module. Qt's GUI library loads that module and keeps a session bus
// connection of its own, so a notification costs no library and no thread that a
// run without one would not have.
#include "internal.h"
#include "window.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

// Without a session bus, the D-Bus library would try to launch one for the X
// display; a program reporting a fault must not leave a bus daemon behind, so it
// connects only to a bus that runs, at the address it names. Empty: none.
static std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return "";
    std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
    return "unix:path=" + socket;
}

// A server may take the body as markup: "<a href=...>" would be a link and
// "sort <in.txt" a fault. The body is text, so the three characters of the markup
// are written as its entities; a server without markup leaves them to be read
// (the protocol asks it to strip markup, which would take the text with it).
static std::string BodyText(PCSZ pszBody) {
    std::string body;
    for (const char* p = pszBody; p && *p; p++) {
        switch (*p) {
        case '<': body += "&lt;"; break;
        case '>': body += "&gt;"; break;
        case '&': body += "&amp;"; break;
        default: body += *p;
        }
    }
    return body;
}

// fWait: the reply is waited for (up to a few seconds), for a report made just
// before the process ends; otherwise the call is only sent, so that a slow
// notification server never holds the window up.
BOOL PmNotifyOnBus(PCSZ pszSummary, PCSZ pszBody, BOOL fWait) {
    if (pszSummary == nullptr) return FALSE;
    std::string address = SessionBusAddress();
    if (address.empty()) return FALSE;
    // A fault at start-up may come before the application: the bus needs one.
    std::unique_ptr<QCoreApplication> own;
    if (QCoreApplication::instance() == nullptr) {
        if (!fWait) return FALSE;
        static int argc = 1;
        static char name[] = "tavorine";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QCoreApplication>(argc, argv);
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "tavorine-notify");
    if (!bus.isConnected()) return FALSE;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    QString body = pszBody ? QString::fromStdString(BodyText(pszBody)) : QString();
    call << QString("Tavorine") << 0u << QString("dialog-error") << QString::fromUtf8(pszSummary) << body
         << QStringList() << QVariantMap() << 10000;
    if (!fWait) return bus.send(call) ? TRUE : FALSE;
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage ? TRUE : FALSE;
}

BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody) {
    return PmNotifyOnBus(pszSummary, pszBody, FALSE);
}
