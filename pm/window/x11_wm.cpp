// x11_wm.cpp: what the window manager is asked directly, through the EWMH
// messages to the root window, where Qt asks nothing or too little: the
// workspace a window comes to, an activation no focus-stealing rule refuses, the
// modal state of a window already mapped, and a fresh map request for a window
// the manager never took. Off X11 each call does nothing.
#include "frame.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

xcb_connection_t* Connection() {
    if (!PmHaveApp()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    static std::map<std::string, xcb_atom_t> atoms;
    auto it = atoms.find(name);
    if (it != atoms.end()) return it->second;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    if (atom != XCB_ATOM_NONE) atoms[name] = atom;
    return atom;
}

xcb_window_t Root(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_window_t root = g ? g->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(g);
    return root;
}

// The 32-bit values of a property; empty when the window has none.
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), nullptr);
    if (r && r->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
        values.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

// A client message to the root window, as a pager sends it (source 2), so that the
// manager takes it for the user's own request.
void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, uint32_t d0,
                uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Whether the manager has taken the window: ICCCM's WM_STATE is its mark.
bool Managed(xcb_connection_t* c, xcb_window_t window) {
    xcb_atom_t wmState = Atom(c, "WM_STATE");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 2), nullptr);
    bool managed = r && r->format == 32 && xcb_get_property_value_length(r) >= 4 &&
                   static_cast<uint32_t*>(xcb_get_property_value(r))[0] != 0;  // 0: Withdrawn
    std::free(r);
    return managed;
}

bool Mapped(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    bool mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(a);
    return mapped;
}

xcb_window_t WindowOf(QWidget* top) {
    return top && top->windowHandle() ? xcb_window_t(top->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

void PmX11ToCurrentDesktop(QWidget* top) {
    xcb_connection_t* c = Connection();
    xcb_window_t window = WindowOf(top);
    if (!c || !window) return;
    xcb_window_t root = Root(c, window);
    std::vector<uint32_t> current = Property(c, root, Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (current.empty()) return;  // a manager without workspaces
    xcb_atom_t desktop = Atom(c, "_NET_WM_DESKTOP");
    // Under a grab, so that the manager cannot take the window between the look
    // and the write: a window it has not taken yet says where it wants to be
    // itself; one it has is moved by a request.
    xcb_grab_server(c);
    if (Managed(c, window)) {
        std::vector<uint32_t> on = Property(c, window, desktop, XCB_ATOM_CARDINAL);
        // 0xFFFFFFFF: on every workspace already.
        if (on.empty() || (on[0] != current[0] && on[0] != 0xFFFFFFFFu))
            SendToRoot(c, root, window, desktop, current[0], 2);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &current[0]);
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
}

void PmX11Activate(QWidget* top) {
    xcb_connection_t* c = Connection();
    xcb_window_t window = WindowOf(top);
    if (!c || !window) return;
    SendToRoot(c, Root(c, window), window, Atom(c, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool PmX11RemapIfLost(QWidget* top) {
    xcb_connection_t* c = Connection();
    xcb_window_t window = WindowOf(top);
    if (!c || !window) return false;
    // Qt took the window for shown, but the manager dropped its map request: a
    // fresh request is the only way it learns of the window.
    if (Managed(c, window) || Mapped(c, window)) return false;
    xcb_map_window(c, window);
    xcb_flush(c);
    return true;
}

void PmX11SetModal(QWidget* top) {
    xcb_connection_t* c = Connection();
    xcb_window_t window = WindowOf(top);
    if (!c || !window) return;
    xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    xcb_atom_t modal = Atom(c, "_NET_WM_STATE_MODAL");
    // Both ways, whatever the manager has done with the window so far: it reads the
    // property when it takes the window on, and only the message once it has. Which
    // of the two comes too late cannot be told from here (WM_STATE is set at the end
    // of taking it on, after the property has been read).
    xcb_grab_server(c);
    std::vector<uint32_t> states = Property(c, window, state, XCB_ATOM_ATOM);
    bool has = false;
    for (uint32_t s : states) has = has || s == modal;
    if (!has) xcb_change_property(c, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &modal);
    xcb_ungrab_server(c);
    SendToRoot(c, Root(c, window), window, state, 1 /* add */, modal, 0, 2);
    xcb_flush(c);
}
