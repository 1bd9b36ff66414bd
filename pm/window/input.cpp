// input.cpp: acting as the user. Mouse and key events go through Qt's own event
// delivery, shortcut overrides included, as a real click or key press would.
#include "frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>

// Qt's shortcut dispatch for a key press; exported by QtGui, and what Qt's own
// test library calls before it delivers a key.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {

ulong g_timestamp = 0;

void SendMouseClick(QWidget* widget) {
    QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QPointF global = widget->mapToGlobal(local);
    QPointF scene = widget->window() ? widget->mapTo(widget->window(), local) : local;
    QMouseEvent press(QEvent::MouseButtonPress, local, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(++g_timestamp);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(++g_timestamp);
    QApplication::sendEvent(widget, &release);
}

void SendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
    if (!target) return;
    ulong ts = ++g_timestamp;
    if (qt_sendShortcutOverrideEvent(target, ts, key, mods, text, false, 1)) return;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    press.setTimestamp(ts);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    release.setTimestamp(++g_timestamp);
    QApplication::sendEvent(target, &release);
}

// The widget that gets a key meant for hwnd: a frame's keys go to its focus
// widget, as the window system would deliver them.
QWidget* KeyTarget(PmWindow* w) {
    QWidget* top = w->widget->window();
    if (top->isVisible() && QApplication::activeWindow() != top) QApplication::setActiveWindow(top);
    if (PmIsFrame(w)) {
        QWidget* focus = top->focusWidget();
        return focus ? focus : top;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(w->widget)) return spin;
    return w->widget;
}

}  // namespace

void PmClick(HWND hwndControl) {
    PmWindow* w = PmFromHwnd(hwndControl);
    if (!w || !w->widget) return;
    SendMouseClick(w->widget);
}

void PmTypeText(HWND hwndEntry, const char* text) {
    PmWindow* w = PmFromHwnd(hwndEntry);
    auto* edit = w ? qobject_cast<QLineEdit*>(w->widget) : nullptr;
    if (!edit) return;
    // Select everything, delete it, type the new text: a read-only field or the
    // text limit stops the keys as it would stop the user's.
    SendKey(edit, Qt::Key_A, Qt::ControlModifier, QString());
    SendKey(edit, Qt::Key_Backspace, Qt::NoModifier, QString());
    // One key for each character of the UTF-8 text, as a keyboard layout or an
    // input method hands it over.
    for (char32_t cp : QString::fromUtf8(text ? text : "").toUcs4()) {
        QString ch = QString::fromUcs4(&cp, 1);
        int key = ch.at(0).isLetterOrNumber() ? int(ch.at(0).toUpper().unicode()) : int(Qt::Key_unknown);
        SendKey(edit, key, Qt::NoModifier, ch);
    }
}

void PmPasteText(HWND hwndEntry, const char* text) {
    PmWindow* w = PmFromHwnd(hwndEntry);
    auto* edit = w ? qobject_cast<QLineEdit*>(w->widget) : nullptr;
    if (!edit) return;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text ? text : ""));
    SendKey(edit, Qt::Key_V, Qt::ControlModifier, QString());
}

void PmSpin(HWND hwndSpin, LONG steps) {
    PmWindow* w = PmFromHwnd(hwndSpin);
    auto* spin = w ? qobject_cast<QSpinBox*>(w->widget) : nullptr;
    if (!spin) return;
    int key = steps >= 0 ? Qt::Key_Up : Qt::Key_Down;
    for (LONG i = 0; i < (steps >= 0 ? steps : -steps); ++i) SendKey(spin, key, Qt::NoModifier, QString());
}

void PmPressKey(HWND hwnd, USHORT fsAccel, USHORT key) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return;
    QKeyCombination combo = PmKeyCombination(fsAccel, key);
    QString text;
    if (!(fsAccel & AF_VIRTUALKEY) && key && !(fsAccel & (AF_ALT | AF_CONTROL)))
        text = QString(QChar(ushort(key)));
    else if (combo.key() == Qt::Key_Escape)
        text = QString(QChar(0x1B));
    else if (combo.key() == Qt::Key_Space)
        text = QStringLiteral(" ");
    else if (combo.key() == Qt::Key_Tab || combo.key() == Qt::Key_Backtab)
        text = QStringLiteral("\t");
    else if (combo.key() == Qt::Key_Return || combo.key() == Qt::Key_Enter)
        text = QStringLiteral("\r");
    SendKey(KeyTarget(w), combo.key(), combo.keyboardModifiers(), text);
}
