// menubar.cpp: a frame's menu bar as its FID_MENU window, and its accelerators as
// shortcuts that post WM_COMMAND.
#include "frame.h"

#include <QShortcut>
#include <QWidget>

namespace {

// Answers 0 to every message. WinLoadMenu replaces it with MenuItemProc as soon as the bar is
// attached.
MRESULT MenuProc(PmWindow*, ULONG, MPARAM, MPARAM) {
    return 0;
}

}  // namespace

// Gives the frame a new bar in place of any earlier one and returns its window, or 0 with the bar
// untouched when the window is no frame. The template is kept by pointer, so it must outlive the
// frame's use of it.
HWND PmAttachMenuWindow(PmWindow* frame, QWidget* menuBar, const MENUTEMPLATE* t) {
    PmFrame* fd = PmFrameOf(frame);
    if (!fd) return 0;
    if (PmFromHwnd(fd->hwndMenu)) {
        // The widget is read out before PmFreeWindow gives up the record. It goes by deleteLater
        // because a program may load a new menu while a signal of the old bar is still running.
        PmWindow* old = PmFromHwnd(fd->hwndMenu);
        QWidget* oldWidget = old->widget;
        PmFreeWindow(fd->hwndMenu);
        if (oldWidget) oldWidget->deleteLater();
    }
    PmWindow* m = PmNewWindow(WC_MENU, FID_MENU, WS_VISIBLE, frame->hwnd, frame->hwnd);
    m->widget = menuBar;
    m->fShown = true;  // shown below, once laid out
    m->pfnControl = MenuProc;
    PmTagWidget(m);
    fd->hwndMenu = m->hwnd;
    fd->menu = t;
    // A bar wider than its window folds titles away behind a button; the window
    // widens instead.
    if (QWidget* fw = frame->widget; fw && menuBar->sizeHint().width() > fw->width()) {
        // A bar that needs 420 pixels in a window of 300 makes it 420 wide. Equal limits mean a
        // fixed width, so both have to move; otherwise only the minimum rises and the user can
        // still widen the window.
        int cx = menuBar->sizeHint().width();
        if (fw->minimumWidth() == fw->maximumWidth())
            fw->setFixedWidth(cx);
        else
            fw->setMinimumWidth(cx);
    }
    PmLayoutFrame(frame);
    menuBar->show();
    return m->hwnd;
}

void PmAttachAccelerators(PmWindow* frame, const ACCELTEMPLATE* t) {
    PmFrame* fd = PmFrameOf(frame);
    if (!fd) return;
    // The old shortcuts go first: two enabled ones on the same keys would be ambiguous to Qt, and
    // neither would emit activated. A null table stops after this, which leaves the frame without
    // accelerators.
    for (QShortcut* s : fd->accels) delete s;
    fd->accels.clear();
    fd->accel = t;
    if (!t) return;
    HWND hwnd = frame->hwnd;
    for (ULONG i = 0; i < t->cAccels; ++i) {
        const ACCEL& a = t->pAccels[i];
        QKeySequence seq(PmKeyCombination(a.fs, a.key));
        auto* s = new QShortcut(seq, frame->widget);
        s->setContext(Qt::WindowShortcut);
        USHORT cmd = a.cmd;
        // The handle is captured, not the record, so the shortcut holds no pointer to a PmWindow.
        // Posting lets the command run from the message loop instead of inside Qt's key handling.
        QObject::connect(s, &QShortcut::activated, s, [hwnd, cmd] {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
        });
        fd->accels.push_back(s);
    }
}

QKeyCombination PmKeyCombination(USHORT fs, USHORT key) {
    Qt::KeyboardModifiers mods;
    if (fs & AF_ALT) mods |= Qt::AltModifier;
    if (fs & AF_CONTROL) mods |= Qt::ControlModifier;
    if (fs & AF_SHIFT) mods |= Qt::ShiftModifier;
    Qt::Key k = Qt::Key_unknown;
    if (fs & AF_VIRTUALKEY) {
        switch (key) {
        case VK_BACKSPACE: k = Qt::Key_Backspace; break;
        case VK_TAB: k = Qt::Key_Tab; break;
        case VK_BACKTAB: k = Qt::Key_Backtab; break;
        // Qt tells the main Return key from the keypad's Enter, so a table that wants both needs
        // an entry for each.
        case VK_NEWLINE: k = Qt::Key_Return; break;
        case VK_ESC: k = Qt::Key_Escape; break;
        case VK_SPACE: k = Qt::Key_Space; break;
        case VK_PAGEUP: k = Qt::Key_PageUp; break;
        case VK_PAGEDOWN: k = Qt::Key_PageDown; break;
        case VK_END: k = Qt::Key_End; break;
        case VK_HOME: k = Qt::Key_Home; break;
        case VK_LEFT: k = Qt::Key_Left; break;
        case VK_UP: k = Qt::Key_Up; break;
        case VK_RIGHT: k = Qt::Key_Right; break;
        case VK_DOWN: k = Qt::Key_Down; break;
        case VK_ENTER: k = Qt::Key_Enter; break;
        case VK_F4: k = Qt::Key_F4; break;
        default: k = Qt::Key_unknown; break;
        }
    } else if (key) {
        // Qt numbers letter keys by their capitals: 's' (0x73) becomes 'S' (0x53), which is
        // Qt::Key_S, and with AF_CONTROL the result is Ctrl+S. Shift is taken from the flags
        // alone, so a capital in the table does not imply it.
        QChar ch = QChar(ushort(key)).toUpper();
        k = Qt::Key(ch.unicode());
    }
    return QKeyCombination(mods, k);
}
