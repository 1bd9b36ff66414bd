// window_table.cpp: the table of windows, their relations, window words and what
// the program asked of their showing and enabling. No Qt here: the frames'
// widgets follow these records (frame.cpp).
#include "pmcore.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

std::map<HWND, std::unique_ptr<PmWindow>> g_windows;
// Handles are never reused, so a late signal of a destroyed widget finds no window.
HWND g_nextHwnd = 2;

}  // namespace

// ---- The table ------------------------------------------------------------------------

PmWindow* PmFromHwnd(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second.get();
}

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

void PmFreeWindow(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end()) return;
    PmWindow* w = it->second.get();
    PmStopTimers(hwnd);
    PmDropMessages(hwnd);
    if (w->pfnFreeControl) w->pfnFreeControl(w);
    g_windows.erase(it);
}

void PmForEachWindow(const std::function<void(PmWindow*)>& fn) {
    std::vector<HWND> all;
    for (auto& [hwnd, w] : g_windows) all.push_back(hwnd);
    for (HWND hwnd : all)
        if (PmWindow* w = PmFromHwnd(hwnd)) fn(w);
}

bool PmIsFrame(const PmWindow* w) {
    return w && w->windowClass == WC_FRAME;
}

PmWindow* PmFrameWindow(PmWindow* w) {
    while (w && !PmIsFrame(w)) w = PmFromHwnd(w->hwndParent);
    return w;
}

// ---- Showing and enabling, as asked -------------------------------------------------------

BOOL WinIsWindowVisible(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    if (PmIsFrame(w)) return w->fShown ? TRUE : FALSE;
    if (!w->fShown) return FALSE;
    PmWindow* f = PmFrameWindow(w);
    return f ? WinIsWindowVisible(f->hwnd) : TRUE;
}

// The window's own state: a control of a disabled frame is still enabled itself.
BOOL WinIsWindowEnabled(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return FALSE;
    return w->fEnabled ? TRUE : FALSE;
}

// ---- Relations and window words --------------------------------------------------------

// Called on every tick: a plain walk, with nothing to allocate.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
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
    if (!w) return 0;
    switch (index) {
    case QWS_ID: return w->id;
    case QWS_CXRESTORE:
    case QWS_CYRESTORE:
        if (!PmIsFrame(w)) return 0;
        PmSettleRestoreSize(w);
        return USHORT(std::clamp<LONG>(index == QWS_CXRESTORE ? w->cxRestore : w->cyRestore, 0, 0xFFFF));
    default: return 0;
    }
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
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

// ---- Notifications of controls ----------------------------------------------------------

MRESULT PmNotifyOwner(PmWindow* control, USHORT code, MPARAM mp2) {
    if (!control) return 0;
    return WinSendMsg(control->hwndOwner, WM_CONTROL, MPFROM2SHORT(control->id, code), mp2);
}

void PmPostCommand(PmWindow* control, USHORT cmd, USHORT source) {
    if (!control) return;
    WinPostMsg(control->hwndOwner, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(source, 0));
}
