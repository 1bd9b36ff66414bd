// controls.cpp: push buttons, check boxes, static texts, group boxes, entry
// fields and spin buttons. A change made by code notifies nobody; only the user's
// action does (a push button posts WM_COMMAND, a check box sends BN_CLICKED).
//
// Each kind of control is one row of kControlClasses: its class and styles, how
// its widget is made, its message handler, how its text is set and read. The row
// is found once, when the control is made, and kept in its state; its handler is
// the window's pfnControl.
#include "accessible.h"
#include "contrast.h"
#include "pmcore.h"
#include "pm/system/text.h"
#include "spinvalue.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>
#include <QStyleOptionButton>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The style keeps the pictures it paints a push button with under the key of the
// button's palette, and a palette set on a widget gets a key of its own: every
// dialog with coloured buttons would leave a new set of pictures behind, kept until
// the cache is full. Painted with one palette per colour, the pictures of a colour
// are made once.
const QPalette& SharedPalette(const QPalette& palette) {
    static std::vector<QPalette> shared;
    for (const QPalette& p : shared)
        if (p == palette) return p;
    // A handful of colours in practice; never more than this many kept.
    if (shared.size() >= 32) return palette;
    shared.push_back(palette);
    return shared.back();
}

class PmPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void initStyleOption(QStyleOptionButton* option) const override {
        QPushButton::initStyleOption(option);
        if (testAttribute(Qt::WA_SetPalette)) option->palette = SharedPalette(option->palette);
    }
    // The style's own mark of the focus is a faint line, lost on a coloured button.
    void paintEvent(QPaintEvent* e) override {
        QPushButton::paintEvent(e);
        if (!hasFocus()) return;
        QPainter p(this);
        PmPaintFocusMark(p, this, rect());
    }
};

class PmCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* e) override {
        QCheckBox::paintEvent(e);
        if (!hasFocus()) return;
        QPainter p(this);
        PmPaintFocusMark(p, this, rect());
    }
};

struct ControlClass;

struct Control {
    const ControlClass* cls;  // found once, when the control is made
    // As the program gave it. An entry field gives these bytes back while it
    // shows what they were shown as (`shown`), so bytes that are not UTF-8 survive
    // until the user edits the field; spin buttons read their widget.
    std::string text;
    QString shown;
};

// Keeps an entry field's text a single line within its limit of UTF-8 bytes,
// whatever brings the text in: keys, a paste by key, menu or middle button, a
// drop, an input method. Each ends in the line edit's validation of the whole
// new text; the new part lies between what stayed before it and what stayed
// after the cursor.
class EntryValidator : public QValidator {
public:
    EntryValidator(size_t cbLimit, QObject* parent) : QValidator(parent), cbLimit_(cbLimit) {}

    State validate(QString& input, int& pos) const override {
        if (fPass || input == accepted) return Acceptable;
        const qsizetype cchOld = accepted.size(), cchNew = input.size();
        const qsizetype cursor = std::clamp<qsizetype>(pos, 0, cchNew);
        qsizetype after = 0;
        while (after < std::min(cchOld, cchNew - cursor) && accepted[cchOld - 1 - after] == input[cchNew - 1 - after])
            after++;
        qsizetype before = 0;
        while (before < std::min(cchOld, cchNew) - after && accepted[before] == input[before]) before++;
        // Never between the halves of a surrogate pair.
        if (before > 0 && input[before - 1].isHighSurrogate()) before--;
        if (after > 0 && input[cchNew - after].isLowSurrogate()) after--;

        const QString head = input.left(before), tail = input.right(after);
        const std::string inserted = PmBytes(input.mid(before, cchNew - before - after));
        std::string taken = PmSingleLine(inserted);
        size_t used = PmBytes(head).size() + PmBytes(tail).size();
        taken.resize(PmUtf8Cut(taken, used < cbLimit_ ? cbLimit_ - used : 0));
        // An insertion of which nothing is taken changes nothing, so a key past
        // the limit leaves a selection it would have replaced. The refusal is
        // made by putting the text back rather than by Invalid, which the line
        // edit only undoes for some of its changes.
        if (!inserted.empty() && taken.empty()) {
            input = accepted;
            pos = int(cchOld - after);
            return Acceptable;
        }
        const QString add = QString::fromStdString(taken);
        input = head + add + tail;
        pos = int(before + add.size());
        return Acceptable;
    }

    QString accepted;    // the text as it was before the change being validated
    bool fPass = false;  // while the program sets the text, which is taken whole

private:
    size_t cbLimit_;
};

EntryValidator* ValidatorOf(QLineEdit* edit) {
    return static_cast<EntryValidator*>(const_cast<QValidator*>(edit->validator()));
}

// Sets an entry field's text as the program gave it, no limit or filter applied.
void SetEntryText(Control* c, QLineEdit* edit, PCSZ psz) {
    EntryValidator* v = ValidatorOf(edit);
    QSignalBlocker block(edit);
    v->fPass = true;
    edit->setText(PmQt(psz));
    v->fPass = false;
    v->accepted = edit->text();
    c->text = psz;
    c->shown = edit->text();
}

void FreeControl(PmWindow* self) {
    delete static_cast<Control*>(self->control);
    self->control = nullptr;
}

// The state of a control made here; null for a frame, a menu, the container.
Control* StateOf(PmWindow* w) {
    return w && w->pfnFreeControl == FreeControl ? static_cast<Control*>(w->control) : nullptr;
}

LONG LongFromMp(MPARAM mp) {
    return LONG(ULONG(uintptr_t(mp)));
}

// Keys a button takes beyond Qt's own: Enter pushes a push button as Space does
// (no button is a default button, so nothing else answers it), and the arrows
// move among the controls of the button's group.
class ButtonKeys : public QObject {
public:
    ButtonKeys(HWND hwnd, QObject* parent) : QObject(parent), hwnd_(hwnd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* push = qobject_cast<QPushButton*>(watched)) {
                push->click();
                return true;
            }
            return false;
        case Qt::Key_Down:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Left:
            // Taken even where the group has nothing else to reach, as Qt would
            // otherwise treat Left and Right as Tab.
            if (PmWindow* w = PmFromHwnd(hwnd_))
                PmFocusGroupItem(w, key->key() == Qt::Key_Down || key->key() == Qt::Key_Right);
            return true;
        default: return false;
        }
    }

private:
    HWND hwnd_;
};

Qt::Alignment AlignmentOf(ULONG flStyle) {
    Qt::Alignment a = Qt::AlignLeft;
    if (flStyle & DT_CENTER)
        a = Qt::AlignHCenter;
    else if (flStyle & DT_RIGHT)
        a = Qt::AlignRight;
    return a | ((flStyle & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}

QColor ColorOf(ULONG rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void SetBackground(QWidget* widget, ULONG rgb) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Button, ColorOf(rgb));
    // The palette's text colour suits its own buttons, not this one: a dark
    // palette's white on yellow cannot be read.
    pal.setColor(QPalette::ButtonText, ColorOf(PmReadableTextOn(rgb)));
    widget->setPalette(pal);
}

// ---- One row per kind of control --------------------------------------------------

MRESULT NoMessages(PmWindow*, ULONG, MPARAM, MPARAM) {
    return 0;
}

Control* Live(PmWindow* self) {
    Control* c = StateOf(self);
    return c && self->widget ? c : nullptr;
}

// Text kept as the program set it, read back as it was set.
std::string KeptText(PmWindow*, const Control* c) {
    return c->text;
}
bool NoText(PmWindow*, Control*, PCSZ) {
    return false;
}
std::string NoTextBack(PmWindow*, const Control*) {
    return {};
}

// Push buttons: Enter or a click posts WM_COMMAND with the button's id.
void CreatePush(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* button = new PmPushButton(PmMnemonicText(t.pszText), parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    HWND hwnd = self->hwnd;
    QObject::connect(button, &QPushButton::clicked, button, [hwnd] {
        if (PmWindow* w = PmFromHwnd(hwnd)) PmPostCommand(w, w->id, CMDSRC_PUSHBUTTON);
    });
    button->installEventFilter(new ButtonKeys(hwnd, button));
    self->widget = button;
}

bool SetPushText(PmWindow* self, Control* c, PCSZ psz) {
    static_cast<QPushButton*>(self->widget)->setText(PmMnemonicText(psz));
    c->text = psz;
    return true;
}

// Check boxes: the user's click sends BN_CLICKED; BM_SETCHECK tells nobody.
bool IsCheckBox(ULONG flStyle) {
    ULONG kind = flStyle & 0x000Fu;
    return kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX;
}

void CreateCheck(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* box = new PmCheckBox(PmMnemonicText(t.pszText), parent);
    HWND hwnd = self->hwnd;
    // clicked comes only from the user (a click, the space bar), never from setChecked.
    QObject::connect(box, &QCheckBox::clicked, box, [hwnd] {
        if (PmWindow* w = PmFromHwnd(hwnd)) PmNotifyOwner(w, BN_CLICKED, 0);
    });
    box->installEventFilter(new ButtonKeys(hwnd, box));
    self->widget = box;
}

MRESULT CheckMessage(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM) {
    if (!Live(self)) return 0;
    auto* box = static_cast<QCheckBox*>(self->widget);
    if (msg == BM_QUERYCHECK) return MRFROMLONG(box->isChecked() ? 1 : 0);
    if (msg == BM_SETCHECK) {
        bool was = box->isChecked();
        QSignalBlocker block(box);
        box->setChecked(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(was ? 1 : 0);
    }
    return 0;
}

bool SetCheckText(PmWindow* self, Control* c, PCSZ psz) {
    static_cast<QCheckBox*>(self->widget)->setText(PmMnemonicText(psz));
    c->text = psz;
    return true;
}

// Group boxes: a titled frame that never takes the focus.
bool IsGroupBox(ULONG flStyle) {
    return (flStyle & 0x000Fu) == SS_GROUPBOX;
}

void CreateGroup(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* group = new QGroupBox(PmMnemonicText(t.pszText), parent);
    group->setFocusPolicy(Qt::NoFocus);
    self->widget = group;
}

bool SetGroupText(PmWindow* self, Control* c, PCSZ psz) {
    static_cast<QGroupBox*>(self->widget)->setTitle(PmMnemonicText(psz));
    c->text = psz;
    return true;
}

// Static texts: plain text, aligned as the DT_* styles say.
void CreateText(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* label = new QLabel(PmQt(t.pszText), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(AlignmentOf(t.flStyle));
    self->widget = label;
}

bool SetStaticText(PmWindow* self, Control* c, PCSZ psz) {
    if (auto* label = qobject_cast<QLabel*>(self->widget)) label->setText(PmQt(psz));
    c->text = psz;
    return true;
}

// Entry fields: one line, at most a limit of bytes.
void CreateEntry(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* edit = new QLineEdit(parent);
    // The platform's default limit when the template gives none. The limit
    // counts bytes, so the validator keeps it; Qt's own length counts UTF-16
    // units and could cut a pair in half.
    auto* validator = new EntryValidator(t.cchTextLimit ? t.cchTextLimit : 32, edit);
    edit->setValidator(validator);
    QObject::connect(edit, &QLineEdit::textChanged, validator,
                     [validator](const QString& text) { validator->accepted = text; });
    edit->setFrame((t.flStyle & ES_MARGIN) != 0);
    SetEntryText(static_cast<Control*>(self->control), edit, t.pszText ? t.pszText : "");
    self->widget = edit;
}

MRESULT EntryMessage(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM) {
    if (!Live(self)) return 0;
    auto* edit = static_cast<QLineEdit*>(self->widget);
    if (msg == EM_SETREADONLY) {
        bool was = edit->isReadOnly();
        edit->setReadOnly(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(was ? 1 : 0);
    }
    return 0;
}

bool SetEntryFieldText(PmWindow* self, Control* c, PCSZ psz) {
    SetEntryText(c, static_cast<QLineEdit*>(self->widget), psz);
    return true;
}

std::string EntryText(PmWindow* self, const Control* c) {
    QString now = static_cast<QLineEdit*>(self->widget)->text();
    return now == c->shown ? c->text : PmBytes(now);
}

// Multi-line entry fields: the text set whole and shown from its end, its last
// lines in view; read-only ones may still be selected and copied by mouse and key.
void CreateMle(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setLineWrapMode((t.flStyle & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy((t.flStyle & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy((t.flStyle & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!(t.flStyle & MLS_BORDER)) edit->setFrameShape(QFrame::NoFrame);
    // Tab leaves the field, as in every other control of a dialog.
    edit->setTabChangesFocus(true);
    if (t.flStyle & MLS_READONLY) {
        edit->setReadOnly(true);
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    edit->setPlainText(PmQt(t.pszText));
    self->widget = edit;
}

bool SetMleText(PmWindow* self, Control* c, PCSZ psz) {
    auto* edit = static_cast<QPlainTextEdit*>(self->widget);
    edit->setPlainText(PmQt(psz));
    edit->moveCursor(QTextCursor::End);
    edit->moveCursor(QTextCursor::StartOfLine);
    edit->ensureCursorVisible();
    edit->horizontalScrollBar()->setValue(0);
    c->text = psz;
    return true;
}

std::string MleText(PmWindow* self, const Control* c) {
    auto* edit = static_cast<QPlainTextEdit*>(self->widget);
    return edit->isReadOnly() ? c->text : PmBytes(edit->toPlainText());
}

// Digits typed into a spin button are taken as they come while they can still make
// a value within its limits; a key that never can is refused with a beep, and text
// left short of a value when the field is left is put back, with a beep too.
class PmSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    bool fPad = false;

    // The text as typed stands for a value within the limits.
    bool Holds() const { return hasAcceptableInput(); }
    // Shows the value again in place of text that stands for none.
    void PutBack() {
        setValue(value());
        lineEdit()->setText(textFromValue(value()));
    }

protected:
    QValidator::State validate(QString& input, int&) const override {
        switch (PmSpinTyped(PmBytes(input), minimum(), maximum(), nullptr)) {
        case PMSPIN_VALUE: return QValidator::Acceptable;
        case PMSPIN_PARTIAL: return QValidator::Intermediate;
        default: break;
        }
        DosBeep(880, 50);
        return QValidator::Invalid;
    }
    int valueFromText(const QString& text) const override {
        LONG value = 0;
        return PmSpinTyped(PmBytes(text), minimum(), maximum(), &value) == PMSPIN_VALUE ? int(value) : this->value();
    }
    QString textFromValue(int value) const override { return PmQt(PmSpinShown(value, maximum(), fPad).c_str()); }
    void focusOutEvent(QFocusEvent* e) override {
        if (!Holds()) {
            DosBeep(880, 50);
            PutBack();
        }
        QSpinBox::focusOutEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !Holds()) {
            DosBeep(880, 50);
            PutBack();
        }
        QSpinBox::keyPressEvent(e);
    }
};

// Spin buttons: a number within limits; the program reads and sets the value, not
// the text.
void CreateSpin(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    auto* spin = new PmSpinBox(parent);
    spin->setRange(0, INT_MAX);
    spin->setWrapping((t.flStyle & SPBS_NOWRAP) == 0);
    spin->fPad = (t.flStyle & SPBS_PADWITHZEROS) != 0;
    // The value follows the typing when it is read or the field is left, so that
    // text put back shows the value from before the typing.
    spin->setKeyboardTracking(false);
    spin->setAccelerated((t.flStyle & SPBS_FASTSPIN) != 0);
    if (t.flStyle & SPBS_JUSTCENTER) spin->setAlignment(Qt::AlignCenter);
    // Read-only text: only spinning (arrows, keys, wheel) changes the value.
    if (t.flStyle & SPBS_READONLY)
        if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
    self->widget = spin;
}

MRESULT SpinMessage(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!Live(self)) return 0;
    auto* spin = static_cast<QSpinBox*>(self->widget);
    QSignalBlocker block(spin);
    switch (msg) {
    case SPBM_SETLIMITS: {
        LONG upper = LongFromMp(mp1), lower = LongFromMp(mp2);
        if (lower > upper) return MRFROMLONG(FALSE);
        // Clamped by hand: a wrapping spin box would wrap a value set from outside.
        int value = spin->value();
        spin->setRange(lower, upper);
        spin->setValue(std::clamp(value, int(lower), int(upper)));
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETCURRENTVALUE:
        spin->setValue(std::clamp(int(LongFromMp(mp1)), spin->minimum(), spin->maximum()));
        static_cast<PmSpinBox*>(spin)->PutBack();  // over whatever was typed
        return MRFROMLONG(TRUE);
    case SPBM_QUERYVALUE: {
        // The value the typed text stands for; FALSE while it stands for none within
        // the limits, and the value given is the one from before the typing, which
        // SPBQ_ALWAYSUPDATE shows again.
        auto* typed = static_cast<PmSpinBox*>(spin);
        bool holds = typed->Holds();
        if (holds) typed->interpretText();
        if (!holds && SHORT2FROMMP(mp2) == SPBQ_ALWAYSUPDATE) typed->PutBack();
        if (mp1) *static_cast<LONG*>(PVOIDFROMMP(mp1)) = spin->value();
        return MRFROMLONG(holds ? TRUE : FALSE);
    }
    default: return 0;
    }
}

std::string SpinText(PmWindow* self, const Control*) {
    return PmBytes(static_cast<QSpinBox*>(self->widget)->text());
}

// The container keeps a state and handlers of its own (container_view.cpp).
void CreateContainer(PmWindow* self, QWidget* parent, const DLGTCONTROL&) {
    PmCreateContainer(self, parent);
}

// An unknown class still gets a window, so ids resolve and nothing crashes; it
// answers nothing and has no text.
void CreateUnknown(PmWindow* self, QWidget* parent, const DLGTCONTROL&) {
    self->widget = new QWidget(parent);
}

struct ControlClass {
    PCSZ pszClass;                     // WC_*; null on the last row, which takes any class
    bool (*pfnIsKind)(ULONG flStyle);  // which styles of the class are this kind; null: all
    bool fOwnState;                    // keeps a state and handlers of its own; the fields below unused
    void (*pfnCreate)(PmWindow* self, QWidget* parent, const DLGTCONTROL& t);  // makes self->widget
    MRESULT (*pfnMessage)(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2);  // the window's pfnControl
    bool (*pfnSetText)(PmWindow* self, Control* c, PCSZ psz);                  // false: no text to set
    std::string (*pfnText)(PmWindow* self, const Control* c);
};

// Looked up in order: the first row of the class whose kind matches.
const ControlClass kControlClasses[] = {
    {WC_BUTTON, IsCheckBox, false, CreateCheck, CheckMessage, SetCheckText, KeptText},
    {WC_BUTTON, nullptr, false, CreatePush, NoMessages, SetPushText, KeptText},
    {WC_STATIC, IsGroupBox, false, CreateGroup, NoMessages, SetGroupText, KeptText},
    {WC_STATIC, nullptr, false, CreateText, NoMessages, SetStaticText, KeptText},
    {WC_ENTRYFIELD, nullptr, false, CreateEntry, EntryMessage, SetEntryFieldText, EntryText},
    {WC_SPINBUTTON, nullptr, false, CreateSpin, SpinMessage, NoText, SpinText},
    {WC_MLE, nullptr, false, CreateMle, NoMessages, SetMleText, MleText},
    {WC_CONTAINER, nullptr, true, CreateContainer, nullptr, nullptr, nullptr},
    {nullptr, nullptr, false, CreateUnknown, NoMessages, NoText, NoTextBack},
};

const ControlClass* ClassOf(const std::string& windowClass, ULONG flStyle) {
    for (const ControlClass& k : kControlClasses)
        if (!k.pszClass || (windowClass == k.pszClass && (!k.pfnIsKind || k.pfnIsKind(flStyle)))) return &k;
    return nullptr;  // not reached: the last row takes any class
}

}  // namespace

void PmCreateControl(PmWindow* self, QWidget* parent, const DLGTCONTROL& t) {
    const ControlClass* cls = ClassOf(self->windowClass, t.flStyle);
    if (cls->fOwnState) {
        cls->pfnCreate(self, parent, t);
        return;
    }
    auto* c = new Control;
    c->cls = cls;
    c->text = t.pszText ? t.pszText : "";
    self->control = c;
    self->pfnControl = cls->pfnMessage;
    self->pfnFreeControl = FreeControl;
    cls->pfnCreate(self, parent, t);
    if (t.fBackground) SetBackground(self->widget, t.rgbBackground);
}

bool PmSetControlText(PmWindow* w, PCSZ psz) {
    Control* c = Live(w);
    return c && c->cls->pfnSetText(w, c, psz);
}

std::string PmControlText(PmWindow* w) {
    Control* c = Live(w);
    return c ? c->cls->pfnText(w, c) : std::string();
}

BOOL PmIsReadOnly(HWND hwndEntry) {
    PmWindow* w = PmFromHwnd(hwndEntry);
    Control* c = StateOf(w);
    if (!c || c->cls->pfnMessage != EntryMessage) return FALSE;
    return static_cast<QLineEdit*>(w->widget)->isReadOnly() ? TRUE : FALSE;
}

// ---- Presentation parameters ---------------------------------------------------------

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget || !pbParam) return FALSE;
    if (id == PP_BACKGROUNDCOLOR) {
        if (cbParam < sizeof(ULONG)) return FALSE;
        ULONG rgb;
        std::memcpy(&rgb, pbParam, sizeof rgb);
        SetBackground(w->widget, rgb);
        return TRUE;
    }
    if (id != PP_FONTNAMESIZE) return FALSE;
    // "points.family", not necessarily terminated within cbParam.
    std::string fontText(static_cast<const char*>(pbParam), strnlen(static_cast<const char*>(pbParam), cbParam));
    size_t dot = fontText.find('.');
    if (dot == std::string::npos || dot == 0) return FALSE;
    int points = std::atoi(fontText.substr(0, dot).c_str());
    std::string family = fontText.substr(dot + 1);
    if (points <= 0 || points > 200 || family.empty()) return FALSE;
    QFont font;
    if (family == "System Monospaced") {
        // Pinned where installed, so that column widths are the same everywhere.
        if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
            font = QFont(QStringLiteral("DejaVu Sans Mono"));
        else
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::Monospace);
    } else {
        font = QFont(PmQt(family.c_str()));
    }
    font.setPointSize(points);
    w->widget->setFont(font);
    return TRUE;
}

std::string PmFontName(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || !w->widget) return {};
    QFont f = w->widget->font();
    QFontInfo info(f);
    return std::to_string(f.pointSize()) + "." + PmBytes(info.family());
}
