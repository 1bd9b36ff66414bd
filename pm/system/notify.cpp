// notify.cpp: desktop notifications (freedesktop notifications through libnotify).
#include "system.h"

#include <libnotify/notify.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Without a session bus, GLib would try to launch one for the X display; a program
// reporting a fault must not leave a bus daemon behind, so it asks only a bus that runs.
static bool SessionBusRunning() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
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

BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody) {
    if (pszSummary == nullptr || !SessionBusRunning()) return FALSE;
    if (!notify_is_initted() && !notify_init("Tavorine")) return FALSE;
    std::string body = BodyText(pszBody);
    NotifyNotification* n = notify_notification_new(pszSummary, pszBody ? body.c_str() : nullptr, "dialog-error");
    if (n == nullptr) return FALSE;
    notify_notification_set_timeout(n, 10000);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    if (error != nullptr) g_error_free(error);
    g_object_unref(G_OBJECT(n));
    return shown ? TRUE : FALSE;
}
