// Dialogs from templates: the controls, what the user's actions deliver and what
// code's changes do not, frames, menus, accelerators, icons and hiding.
#include "pm_fixture.h"
#include "pm/window/internal.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#define IDM_TFILE 300
#define IDM_TOPEN 301
#define IDM_TQUIT 302
#define IDM_TABOUT 303

// The first number is the nesting depth: the three entries of depth 1 hang under the depth 0 item
// before them, which carries MIS_SUBMENU. ~About has depth 0 and no submenu, so it is a command on
// the action bar itself. PmMenuTexts later lists these rows in this same order.
const MENUTITEM kMenuItems[] = {
    {0, IDM_TFILE, MIS_TEXT | MIS_SUBMENU, "~File"},
    {1, IDM_TOPEN, MIS_TEXT, "~Open"},
    {1, 0, MIS_SEPARATOR, nullptr},
    {1, IDM_TQUIT, MIS_TEXT, "E~xit (Alt + F4)"},
    {0, IDM_TABOUT, MIS_TEXT, "~About"},
};
// The count must match the rows of kMenuItems. Menu, accelerator table, pointer and dialog all use
// ID_TESTDLG, because each kind of resource is looked up by its own load call.
const MENUTEMPLATE kMenu = {ID_TESTDLG, kMenuItems, 5};
// Alt+F4 maps to the same command as the menu's exit item. The tray menu's Exit depends on that: a
// window with this table gets IDM_TQUIT, one without it gets WM_CLOSE.
const ACCEL kAccels[] = {{AF_VIRTUALKEY | AF_ALT, VK_F4, IDM_TQUIT}, {AF_CHAR | AF_CONTROL, 'r', IDM_TOPEN}};
const ACCELTEMPLATE kAccel = {ID_TESTDLG, kAccels, 2};
// Colours are 0x00RRGGBB, so 'y' is yellow. A blank in the rows has no palette entry and comes out
// transparent, which the icon test checks at pixel (1, 1).
const POINTERCOLOR kPalette[] = {{'y', 0x00FFFF00}, {'k', 0x00000000}};
const PCSZ kRows[] = {"kyyk", "y  y", "y  y", "kyyk"};
const POINTERTEMPLATE kPointer = {ID_TESTDLG, 4, 4, kPalette, 2, kRows};

using Seq = std::vector<PMEXPECT>;

// Gives each test the menu, accelerator and pointer resources besides what PmFixture sets up, and
// short ways from a dialog and a control id to the handle, the Qt widget or the text.
class DialogTest : public PmFixture {
protected:
    // The base class goes first, then the resources are registered, so a test body can load them
    // by id at once. The templates have static storage and outlive the fixture.
    void SetUp() override {
        PmFixture::SetUp();
        PmRegisterMenu(&kMenu);
        PmRegisterAccelTable(&kAccel);
        PmRegisterPointer(&kPointer);
    }
    HWND Item(HWND dlg, ULONG id) { return WinWindowFromID(dlg, id); }
    // Yields null both when the dialog has no such control and when its widget is of another Qt
    // class, so a non-null result also proves the class the template's control was turned into.
    template <typename T>
    T* Widget(HWND dlg, ULONG id) {
        PmWindow* w = PmFromHwnd(Item(dlg, id));
        return w ? qobject_cast<T*>(w->widget) : nullptr;
    }
    // Unlike Widget, this dereferences the window directly, so the handle must belong to a live
    // frame.
    QWidget* FrameWidget(HWND dlg) { return PmFromHwnd(dlg)->widget; }
    // Returns the program's own bytes, not Qt's Unicode text, so results compare directly with
    // byte literals. The buffer holds 299 bytes and the terminator.
    std::string Text(HWND dlg, ULONG id) {
        char buf[300];
        WinQueryDlgItemText(dlg, id, sizeof buf, buf);
        return buf;
    }
};

// A click that shows the window leaves the icon under the pointer for a double
// click's second click, and the icon goes soon after.
static bool TrayIconGoesAfterTheSecondClick(HAB hab, HWND dlg) {
    // An icon that has already gone fails at once: it has to outlast the click that showed the
    // window, or a double click's second click would land on nothing.
    if (!PmTrayIconVisible(dlg)) return false;
    QElapsedTimer waited;
    waited.start();
    // Each round lets Qt run its pending events and timers and then empties the PM queue, since
    // the icon's removal comes with time and not from a call made here. Ten seconds is only the
    // limit for giving up.
    while (PmTrayIconVisible(dlg) && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        PmRunUntilIdle(hab);
    }
    // Both ends are checked: the icon is gone, and it stayed at least 300 ms from the start of
    // this wait. An icon removed after 50 ms would fail although it did go.
    return !PmTrayIconVisible(dlg) && waited.elapsed() >= 300;
}

// The handler has to be in place before Load, because WM_INITDLG is sent while the dialog is being
// loaded and Load returns only afterwards.
TEST_F(DialogTest, LoadSendsInitDlgWithTheCreateParamsAndLeavesTheFrameHidden) {
    int block = 0;
    std::vector<ULONG> seen;
    bool visibleInInit = true;
    HWND inInit = 0;
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM mp2) -> MRESULT {
        seen.push_back(msg);
        if (msg == WM_INITDLG) {
            EXPECT_EQ(PVOIDFROMMP(mp2), &block);
            visibleInInit = WinIsWindowVisible(hwnd);
            // The caller has no handle yet at this moment, so the handler keeps the one it was
            // given for comparison with Load's result.
            inInit = hwnd;
            // The controls exist already.
            EXPECT_NE(WinWindowFromID(hwnd, IDT_SPIN), 0u);
        }
        return 0;
    };
    HWND dlg = Load(ID_TESTDLG, HWND_DESKTOP, &block);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(inInit, dlg);
    ASSERT_FALSE(seen.empty());
    // WM_INITDLG must be the first message the procedure sees, so that a program can set up its
    // data there before anything else needs it.
    EXPECT_EQ(seen.front(), ULONG(WM_INITDLG));
    EXPECT_FALSE(visibleInInit);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    EXPECT_TRUE(FrameWidget(dlg)->isHidden());
    EXPECT_EQ(WinQueryWindowUShort(dlg, QWS_ID), ID_TESTDLG);
    EXPECT_EQ(WinQueryWindow(dlg, QW_PARENT), HWND_DESKTOP);
    // An id without a template gives a null handle, not an empty dialog.
    EXPECT_EQ(Load(4321), 0u);
}

// Works out each control's expected rectangle from the template's numbers and the current font, so
// the test holds for whatever font the machine has.
TEST_F(DialogTest, ControlsStandWhereTheTemplateSaysCountedFromTheBottom) {
    HWND dlg = Load(ID_TESTDLG);
    ASSERT_NE(dlg, 0u);
    QFontMetricsF fm(QApplication::font());
    // Dialog units are quarters of the average character width and eighths of the character
    // height, rounded to the nearest pixel. With a width of 7, 10 units are 17.5 and become 18;
    // with a height of 16, 100 units become 200.
    auto px = [&](int x) { return int(x * fm.averageCharWidth() / 4 + 0.5); };
    auto py = [&](int y) { return int(y * fm.height() / 8 + 0.5); };
    RECTL rc;
    ASSERT_TRUE(WinQueryWindowRect(dlg, &rc));
    EXPECT_EQ(rc.xLeft, 0);
    EXPECT_EQ(rc.yBottom, 0);
    // Wider only where a control grew for its text, and then by the margin.
    EXPECT_GE(rc.xRight, px(200));
    EXPECT_EQ(rc.yTop, py(100));
    struct Case {
        ULONG id;
        int x, y, cx, cy;
    };
    const Case cases[] = {{IDT_ENTRY, 10, 80, 100, 9}, {IDT_PUSH, 10, 10, 50, 14}, {IDT_SPIN, 120, 60, 40, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HWND h = Item(dlg, c.id);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(WinQueryWindowUShort(h, QWS_ID), c.id);
        EXPECT_EQ(WinQueryWindow(h, QW_PARENT), dlg);
        QWidget* widget = PmFromHwnd(h)->widget;
        QRect g = widget->geometry();
        // Template y runs up from the frame's bottom, Qt's runs down from its top, so the top edge
        // is frame height minus y minus height. With a 16 pixel font the entry field gives 200 -
        // 160 - 18 = 22.
        QRect at(px(c.x), py(100) - py(c.y) - py(c.cy), px(c.cx), py(c.cy));
        // A button's text widens it to the right; a spin field shorter than its
        // text grows about its middle.
        if (c.id == IDT_PUSH) at.setWidth(std::max(at.width(), widget->sizeHint().width()));
        if (c.id == IDT_SPIN && widget->sizeHint().height() > at.height()) {
            int tall = widget->sizeHint().height();
            // The shift is half the growth, rounded up: growing from 20 to 25 pixels moves the top
            // up 3 and the bottom down 2. It must come before setHeight, since it needs the old
            // height.
            at.translate(0, -(tall - at.height() + 1) / 2);
            at.setHeight(tall);
        }
        EXPECT_EQ(g.left(), at.left());
        EXPECT_EQ(g.width(), at.width());
        // The expected top is put together from separately rounded values, so one pixel of
        // difference is allowed here, while left, width and height must match exactly.
        EXPECT_NEAR(g.top(), at.top(), 1);
        EXPECT_EQ(g.height(), at.height());
    }
    QCheckBox* narrow = Widget<QCheckBox>(dlg, IDT_NOTAB);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->geometry().topLeft(), QPoint(px(10), py(100) - py(40) - py(11)));
    EXPECT_EQ(narrow->height(), py(11));
    // A precondition for the next check: the template's 12 units are too narrow for this text, so
    // a width equal to the size hint can only come from the box having grown.
    EXPECT_GT(narrow->sizeHint().width(), px(12));
    EXPECT_EQ(narrow->width(), narrow->sizeHint().width()) << "the check box's text is cut off";
    // Growing the frame (as a menu bar does) keeps the controls' distance to the bottom.
    int bottomGap = py(100) - PmFromHwnd(Item(dlg, IDT_PUSH))->widget->geometry().bottom();
    WinSetWindowPos(dlg, 0, 0, 0, px(200), py(100) + 25, SWP_SIZE);
    EXPECT_EQ(py(100) + 25 - PmFromHwnd(Item(dlg, IDT_PUSH))->widget->geometry().bottom(), bottomGap);
    // The group box stands behind the controls it frames.
    QWidget* frame = FrameWidget(dlg);
    ASSERT_FALSE(frame->children().isEmpty());
    // Qt paints sibling widgets in the order of the child list, so the first child lies at the
    // back. A group box later in the list would cover the controls inside it.
    EXPECT_EQ(frame->children().first(), Widget<QGroupBox>(dlg, IDT_GROUP));
}

// Two forms of a text are kept apart here: the PM side reads back its bytes with the tilde, while
// the Qt widget gets an ampersand for the mnemonic. A label without a buddy shows a plain
// ampersand as it is.
TEST_F(DialogTest, TextsKeepEveryByteAndMnemonicsBecomeQtOnes) {
    HWND dlg = Load(ID_TESTDLG);
    EXPECT_EQ(Widget<QPushButton>(dlg, IDT_PUSH)->text(), "&Push");
    EXPECT_EQ(Text(dlg, IDT_PUSH), "~Push");
    EXPECT_EQ(Widget<QLabel>(dlg, IDT_LABEL)->text(), "Fish & Chips");
    EXPECT_TRUE(Widget<QLabel>(dlg, IDT_LABEL)->alignment() & Qt::AlignRight);

    // Bytes above 0x7F must survive the way into Qt's Unicode and back. In such literals the
    // character after an escape must not be a hex digit, or the compiler reads it as part of the
    // escape; '~' and 't' end it.
    const char bytes[] = "\x80\xe9\xff~x";
    ASSERT_TRUE(WinSetDlgItemText(dlg, IDT_LABEL, bytes));
    EXPECT_EQ(Text(dlg, IDT_LABEL), bytes);
    ASSERT_TRUE(WinSetDlgItemText(dlg, IDT_ENTRY, "\xe9t\xe9"));
    EXPECT_EQ(Text(dlg, IDT_ENTRY), "\xe9t\xe9");
    // The length counts the program's bytes: three here, where the same text in UTF-8 would take
    // five.
    EXPECT_EQ(WinQueryDlgItemTextLength(dlg, IDT_ENTRY), 3);

    struct Case {
        const char* name;
        // The size given includes the terminator, the returned count does not. With 3, two
        // characters and the null fit, so the result is 2.
        LONG cch;
        const char* expected;
        ULONG copied;
    };
    const Case cases[] = {
        {"fits", 10, "\xe9t\xe9", 3}, {"one short", 3, "\xe9t", 2}, {"only the terminator", 1, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        // Filling the buffer first makes the byte at index cch a sentinel: it is the first one the
        // call was not given. Each cch must therefore stay below 16.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(WinQueryDlgItemText(dlg, IDT_ENTRY, c.cch, buf), c.copied);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(buf[c.cch], 'Z') << "wrote past the buffer";
    }
    char untouched = 'Z';
    // With no room at all, not even a terminator may be written.
    EXPECT_EQ(WinQueryDlgItemText(dlg, IDT_ENTRY, 0, &untouched), 0u);
    EXPECT_EQ(untouched, 'Z');

    WinSetWindowText(dlg, "Title \xe9");
    // Byte E9 arrives in Qt as the single character é, so the title is decoded from the program's
    // code page and not taken for UTF-8.
    EXPECT_EQ(FrameWidget(dlg)->windowTitle(), QString::fromUtf8("Title é"));
}

// The limit and the read-only state bind the user's typing only. Eleven typed letters leave the
// first eight, and typing into a read-only field leaves the old text.
TEST_F(DialogTest, TypingHonoursTheTextLimitAndReadOnly) {
    HWND dlg = Load(ID_TESTDLG);
    HWND entry = Item(dlg, IDT_ENTRY);
    PmTypeText(entry, "abcdefghijk");
    EXPECT_EQ(Text(dlg, IDT_ENTRY), "abcdefgh");
    // PmTypeText replaces what the field holds, so typing an empty text clears it.
    PmTypeText(entry, "");
    EXPECT_EQ(WinQueryDlgItemTextLength(dlg, IDT_ENTRY), 0);
    PmTypeText(entry, "keep");
    EXPECT_FALSE(PmIsReadOnly(entry));
    WinSendDlgItemMsg(dlg, IDT_ENTRY, EM_SETREADONLY, MPFROMSHORT(TRUE), 0);
    EXPECT_TRUE(PmIsReadOnly(entry));
    PmTypeText(entry, "changed");
    EXPECT_EQ(Text(dlg, IDT_ENTRY), "keep");
    // Code can still set it.
    WinSetDlgItemText(dlg, IDT_ENTRY, "code");
    EXPECT_EQ(Text(dlg, IDT_ENTRY), "code");
}

TEST_F(DialogTest, CheckBoxNotifiesOnlyTheUsersClick) {
    HWND dlg = Load(ID_TESTDLG);
    HWND check = Item(dlg, IDT_CHECK);
    // 99 is no check state, so a handler that was never called cannot pass for one that read 0.
    ULONG stateInHandler = 99;
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // WM_CONTROL is sent, not posted, so this query runs while the click is still being
        // handled and shows which comes first, the toggle or the notice.
        if (msg == WM_CONTROL) stateInHandler = LONGFROMMR(WinSendDlgItemMsg(hwnd, IDT_CHECK, BM_QUERYCHECK, 0, 0));
        return 0;
    };
    PmStartRecording();
    WinSendMsg(check, BM_SETCHECK, MPFROMSHORT(1), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(check, BM_QUERYCHECK, 0, 0)), 1u);
    PmClick(check);
    PmRunUntilIdle(hab);
    // Setting the check by message leaves only BM_SETCHECK in the record, with no WM_CONTROL after
    // it. The one WM_CONTROL comes from the click, and the last query is the handler's own, nested
    // in it.
    std::string diff =
        PmCompareSequence(Seq{{check, BM_SETCHECK, PMREC_SENT, TRUE, MPFROMSHORT(1), 0},
                              {check, BM_QUERYCHECK, PMREC_SENT, FALSE, 0, 0},
                              {dlg, WM_CONTROL, PMREC_SENT, TRUE, MPFROM2SHORT(IDT_CHECK, BN_CLICKED), 0},
                              {check, BM_QUERYCHECK, PMREC_SENT, FALSE, 0, 0}},
                          PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
    EXPECT_EQ(stateInHandler, 0u) << "the click toggles before it notifies";

    // A disabled box takes no click.
    WinEnableWindow(check, FALSE);
    EXPECT_FALSE(WinIsWindowEnabled(check));
    PmStartRecording();
    PmClick(check);
    PmRunUntilIdle(hab);
    // The recording ends before the state is read, because the query is itself a message and would
    // show up in it.
    EXPECT_TRUE(PmStopRecording().empty());
    EXPECT_EQ(LONGFROMMR(WinSendMsg(check, BM_QUERYCHECK, 0, 0)), 0u);
}

// All cases run on one dialog. Esc gives DID_CANCEL as if a push button had sent it, also from
// inside the entry field; Alt+F4 gives WM_CLOSE because this dialog has no accelerator table.
TEST_F(DialogTest, PushButtonPostsItsCommandAndFrameKeysPostTheirs) {
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    struct Case {
        const char* name;
        std::function<void()> act;
        Seq expected;
    };
    // clang-format off
    const Case cases[] = {
        {"push button", [&] { PmClick(Item(dlg, IDT_PUSH)); },
         {{dlg, WM_COMMAND, PMREC_POSTED, TRUE, MPFROMSHORT(IDT_PUSH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)}}},
        {"Esc", [&] { PmPressKey(dlg, AF_VIRTUALKEY, VK_ESC); },
         {{dlg, WM_COMMAND, PMREC_POSTED, TRUE, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)}}},
        {"Esc in the entry field", [&] { PmPressKey(Item(dlg, IDT_ENTRY), AF_VIRTUALKEY, VK_ESC); },
         {{dlg, WM_COMMAND, PMREC_POSTED, TRUE, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)}}},
        {"Enter has no default button", [&] { PmPressKey(dlg, AF_CHAR, '\r'); }, {}},
        {"close button", [&] { PmCloseWindow(dlg); }, {{dlg, WM_CLOSE, PMREC_POSTED, FALSE, 0, 0}}},
        {"Alt+F4 without accelerators", [&] { PmPressKey(dlg, AF_VIRTUALKEY | AF_ALT, VK_F4); },
         {{dlg, WM_CLOSE, PMREC_POSTED, FALSE, 0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two recordings separate posting from delivery. A sent message would already show in this
        // first one, while a posted one may appear only in the second, after the queue has run.
        PmStartRecording();
        c.act();
        // Posted, so nothing has arrived before the loop runs.
        EXPECT_TRUE(PmStopRecording().empty());
        PmStartRecording();
        PmRunUntilIdle(hab);
        std::string diff = PmCompareSequence(c.expected, PmStopRecording());
        EXPECT_EQ(diff, "") << diff;
        // Esc, the close button and Alt+F4 only deliver a message; whether the window closes is up
        // to the dialog procedure. The next case needs the window still on the screen, too.
        EXPECT_TRUE(WinIsWindowVisible(dlg)) << "the window closed by itself";
        EXPECT_FALSE(FrameWidget(dlg)->isHidden());
    }
}

// Code and user meet the limits differently. With 0 to 23, a value set by message is clamped, so
// 30 becomes 23 and -5 becomes 0, while the user's spinning wraps from 23 up to 0 and from 0 down
// to 23.
TEST_F(DialogTest, SpinButtonStaysInItsLimitsAndOnlySpinsFromTheUser) {
    HWND dlg = Load(ID_TESTDLG);
    HWND spin = Item(dlg, IDT_SPIN);
    auto value = [&] {
        // -1 lies outside the limits, so a query that writes nothing cannot look like a valid
        // value.
        LONG v = -1;
        WinSendMsg(spin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
        return v;
    };
    // The upper limit comes first, the lower one second.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(23), MPFROMLONG(0));
    struct Case {
        const char* name;
        LONG set;
        LONG steps;
        LONG expected;
    };
    // clang-format off
    const Case cases[] = {
        {"inside", 14, 0, 14},      {"above the upper limit", 30, 0, 23}, {"below the lower limit", -5, 0, 0},
        {"spin up", 14, 2, 16},     {"spin down", 14, -3, 11},           {"up past the top wraps", 23, 1, 0},
        {"down past the bottom wraps", 0, -1, 23},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(c.set), 0);
        // Zero steps leave the value as it was set, so the first three cases test clamping alone.
        PmSpin(spin, c.steps);
        EXPECT_EQ(value(), c.expected);
    }
    // Its text cannot be typed into.
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), 0);
    auto* box = Widget<QSpinBox>(dlg, IDT_SPIN);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    PmPressKey(spin, AF_CHAR, '9');
    EXPECT_EQ(value(), 5);
    EXPECT_EQ(Text(dlg, IDT_SPIN), "5");
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStopUnlessInitDlgSetIt) {
    {
        HWND dlg = Load(ID_TESTDLG);
        WinShowWindow(dlg, TRUE);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_ENTRY));
    }
    // Returning TRUE from WM_INITDLG says that the procedure has placed the focus itself. With 0,
    // as in the dialog above, the first tab stop gets it, here the entry field.
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg != WM_INITDLG) return 0;
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, IDT_PUSH));
        return MRFROMLONG(TRUE);
    };
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_PUSH));
    // A box without a tab stop is left out of the tab chain.
    EXPECT_EQ(Widget<QCheckBox>(dlg, IDT_NOTAB)->focusPolicy() & Qt::TabFocus, 0);
    // Only the tab bit is compared, since the focus policy may hold click focus as well.
    EXPECT_EQ(Widget<QCheckBox>(dlg, IDT_CHECK)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(DialogTest, MenuItemsAndAcceleratorsPostTheirCommands) {
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    EXPECT_EQ(WinWindowFromID(dlg, FID_MENU), 0u);
    // A failed load returns 0. Loading a menu that exists also attaches it, so the frame then
    // finds it under FID_MENU without a further call.
    EXPECT_EQ(WinLoadMenu(dlg, 0, 777), 0u);
    HWND menu = WinLoadMenu(dlg, 0, ID_TESTDLG);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(WinWindowFromID(dlg, FID_MENU), menu);
    EXPECT_EQ(PmMenuTexts(dlg), (std::vector<std::string>{"~File", "~Open", "-", "E~xit (Alt + F4)", "~About"}));
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CYMENU), 0);
    EXPECT_EQ(WinLoadAccelTable(0, 0, 777), 0u);
    HACCEL accel = WinLoadAccelTable(0, 0, ID_TESTDLG);
    ASSERT_NE(accel, 0u);
    ASSERT_TRUE(WinSetAccelTable(0, accel, dlg));

    // The command id alone does not tell where it came from, so the expected source is checked
    // too: IDM_TOPEN arrives with CMDSRC_MENU from the menu and with CMDSRC_ACCELERATOR from
    // Ctrl+R.
    auto command = [](USHORT id, USHORT src) {
        return Seq{{0, WM_COMMAND, PMREC_POSTED, TRUE, MPFROMSHORT(id), MPFROM2SHORT(src, 0)}};
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        Seq expected;
    };
    // The table is consulted before the frame's own keys, so Alt+F4 gives IDM_TQUIT and no
    // WM_CLOSE. It also comes before the focused control, so Ctrl+R works from within the entry
    // field.
    const Case cases[] = {
        {"submenu item", [&] { PmSelectMenuItem(dlg, IDM_TOPEN); }, command(IDM_TOPEN, CMDSRC_MENU)},
        {"action bar item", [&] { PmSelectMenuItem(dlg, IDM_TABOUT); }, command(IDM_TABOUT, CMDSRC_MENU)},
        {"Alt+F4 is the table's, not Close", [&] { PmPressKey(dlg, AF_VIRTUALKEY | AF_ALT, VK_F4); },
         command(IDM_TQUIT, CMDSRC_ACCELERATOR)},
        {"Ctrl+R from a control", [&] { PmPressKey(Item(dlg, IDT_ENTRY), AF_CHAR | AF_CONTROL, 'r'); },
         command(IDM_TOPEN, CMDSRC_ACCELERATOR)},
        {"a submenu's own title does nothing", [&] { PmSelectMenuItem(dlg, IDM_TFILE); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmStartRecording();
        c.act();
        PmRunUntilIdle(hab);
        std::string diff = PmCompareSequence(c.expected, PmStopRecording());
        EXPECT_EQ(diff, "") << diff;
    }
}

TEST_F(DialogTest, IconsComeFromPointerResourcesOrTheSystem) {
    HWND dlg = Load(ID_TESTDLG);
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 778), 0u);
    HPOINTER own = WinLoadPointer(HWND_DESKTOP, 0, ID_TESTDLG);
    ASSERT_NE(own, 0u);
    // Asking for the template's own size of 4 by 4 avoids scaling, so each pixel still equals one
    // character of kRows: (1, 0) is 'y' and (0, 0) is 'k'.
    QImage image = PmIconFromHandle(own).pixmap(4, 4).toImage();
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 0));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    HPOINTER sys = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
    ASSERT_NE(sys, 0u);
    EXPECT_FALSE(PmIconFromHandle(sys).isNull());

    HPOINTER shown = 0;
    // A frame starts without an icon although a pointer resource with its id exists; WM_SETICON is
    // what gives it one, for PM and for the Qt window alike.
    EXPECT_FALSE(PmHasIcon(dlg, &shown));
    WinSendMsg(dlg, WM_SETICON, MPFROMLONG(own), 0);
    EXPECT_TRUE(PmHasIcon(dlg, &shown));
    EXPECT_EQ(shown, own);
    EXPECT_FALSE(FrameWidget(dlg)->windowIcon().isNull());
}

TEST_F(DialogTest, HidingATaskListWindowKeepsItReachable) {
    struct Case {
        const char* name;
        int tray;
    };
    const Case cases[] = {{"with a tray", 1}, {"without a tray", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tray setting decides what hiding means, so it has to be made before the window is
        // hidden.
        PmSetSystemTrayAvailable(c.tray);
        HWND dlg = Load(ID_TESTDLG);
        QWidget* w = FrameWidget(dlg);
        WinShowWindow(dlg, TRUE);
        WinShowWindow(dlg, FALSE);
        EXPECT_FALSE(WinIsWindowVisible(dlg));
        if (c.tray) {
            EXPECT_TRUE(w->isHidden());
            EXPECT_TRUE(PmTrayIconVisible(dlg));
            PmActivateTrayIcon(dlg);
        } else {
            // Without a tray, a hidden window would leave the user no way back to it. It is
            // minimized instead, and PM still reports it as invisible.
            EXPECT_FALSE(w->isHidden());
            EXPECT_TRUE(w->isMinimized());
            EXPECT_FALSE(PmTrayIconVisible(dlg));
            WinShowWindow(dlg, TRUE);
        }
        EXPECT_TRUE(WinIsWindowVisible(dlg));
        EXPECT_FALSE(w->isHidden());
        EXPECT_FALSE(w->isMinimized());
        if (c.tray) {
            EXPECT_TRUE(TrayIconGoesAfterTheSecondClick(hab, dlg));
        }
        EXPECT_FALSE(PmTrayIconVisible(dlg));
    }
    // A window owned by another frame is simply hidden.
    PmSetSystemTrayAvailable(0);
    HWND main = Load(ID_TESTDLG);
    // Having an owner makes the difference: with the same tray setting, the ownerless dialog above
    // was minimized, and this one really disappears.
    HWND owned = Load(ID_TESTDLG, main);
    WinShowWindow(owned, TRUE);
    WinShowWindow(owned, FALSE);
    EXPECT_TRUE(FrameWidget(owned)->isHidden());
}

// What the program asked is what it reads back; the widgets follow it, and Qt's
// own inheritance (a control in a minimized frame, in a disabled one) does not
// change the answer.
TEST_F(DialogTest, ControlsAreShownAndEnabledAsAskedAndTheirWidgetsFollow) {
    // Without a tray, WinShowWindow(dlg, FALSE) minimizes the frame, and the minimized part of
    // this test rests on that.
    PmSetSystemTrayAvailable(0);
    HWND dlg = Load(ID_TESTDLG);
    HWND entry = Item(dlg, IDT_ENTRY);
    QWidget* widget = PmFromHwnd(entry)->widget;
    EXPECT_FALSE(WinIsWindowVisible(entry)) << "the frame is not shown yet";
    // isHidden tells whether the widget itself was hidden, whatever its parent's state, so it is
    // false here. WinIsWindowVisible also takes the frame into account and says no.
    EXPECT_FALSE(widget->isHidden());

    WinShowWindow(dlg, TRUE);
    EXPECT_TRUE(WinIsWindowVisible(entry));
    WinShowWindow(entry, FALSE);
    EXPECT_FALSE(WinIsWindowVisible(entry));
    EXPECT_TRUE(widget->isHidden());
    WinShowWindow(entry, TRUE);
    EXPECT_TRUE(WinIsWindowVisible(entry));
    EXPECT_TRUE(widget->isVisible());

    // Minimized, the frame and its controls are not visible though Qt still shows them.
    WinShowWindow(dlg, FALSE);
    ASSERT_TRUE(FrameWidget(dlg)->isMinimized());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    EXPECT_FALSE(WinIsWindowVisible(entry));
    WinShowWindow(dlg, TRUE);

    // A disabled frame disables its controls' widgets, not the controls' own state.
    WinEnableWindow(dlg, FALSE);
    EXPECT_FALSE(WinIsWindowEnabled(dlg));
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_TRUE(WinIsWindowEnabled(entry));
    // Disabling the control while its frame is disabled must be remembered. When the frame is
    // enabled again, the control stays disabled until it is enabled by its own call.
    WinEnableWindow(entry, FALSE);
    WinEnableWindow(dlg, TRUE);
    EXPECT_FALSE(WinIsWindowEnabled(entry));
    EXPECT_FALSE(widget->isEnabled());
    WinEnableWindow(entry, TRUE);
    EXPECT_TRUE(widget->isEnabled());
}

TEST_F(DialogTest, TrayIconShowsOnLeftClicksAndOffersShowAndExitOnItsMenu) {
    PmSetSystemTrayAvailable(1);
    HWND dlg = Load(ID_TESTDLG);
    ASSERT_NE(WinLoadMenu(dlg, 0, ID_TESTDLG), 0u);
    // The tray's Exit depends on this table: its Alt+F4 entry names the command that Exit will
    // deliver.
    ASSERT_TRUE(WinSetAccelTable(0, WinLoadAccelTable(0, 0, ID_TESTDLG), dlg));
    WinShowWindow(dlg, TRUE);
    // Brings each case to the same start. An ASSERT in here leaves only the lambda, not the whole
    // test.
    auto hide = [&] {
        WinShowWindow(dlg, FALSE);
        ASSERT_TRUE(PmTrayIconVisible(dlg));
        ASSERT_TRUE(FrameWidget(dlg)->isHidden());
    };

    struct Click {
        const char* name;
        PMTRAYCLICK click;
        bool shows;
    };
    // A right click's menu is Qt's to open; the click itself, like a middle one, does nothing.
    const Click clicks[] = {{"left", PMTRAY_LEFT, true},
                            {"double", PMTRAY_DOUBLE, true},
                            {"right", PMTRAY_RIGHT, false},
                            {"middle", PMTRAY_MIDDLE, false}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        hide();
        PmStartRecording();
        PmActivateTrayIcon(dlg, c.click);
        PmRunUntilIdle(hab);
        EXPECT_TRUE(PmStopRecording().empty()) << "the click reached the dialog procedure";
        EXPECT_EQ(WinIsWindowVisible(dlg), c.shows ? TRUE : FALSE);
        EXPECT_EQ(FrameWidget(dlg)->isHidden(), !c.shows);
        // Right after any of these clicks the icon is still there: a right or middle click left
        // the window hidden, and a left or double click removes the icon only after a delay.
        EXPECT_TRUE(PmTrayIconVisible(dlg));
        if (c.shows) {
            EXPECT_TRUE(TrayIconGoesAfterTheSecondClick(hab, dlg));
        }
    }

    hide();
    EXPECT_EQ(PmTrayMenuTexts(dlg), (std::vector<std::string>{"~Show", "E~xit"}));
    PmSelectTrayMenuItem(dlg, 0);
    PmRunUntilIdle(hab);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    EXPECT_FALSE(FrameWidget(dlg)->isHidden());

    // Exit delivers exactly what the window's own Exit item delivers.
    PmStartRecording();
    PmSelectMenuItem(dlg, IDM_TQUIT);
    PmRunUntilIdle(hab);
    std::vector<PMDELIVERY> fromMenu = PmStopRecording();
    ASSERT_EQ(fromMenu.size(), 1u);
    hide();
    PmStartRecording();
    PmSelectTrayMenuItem(dlg, 1);
    PmRunUntilIdle(hab);
    const PMDELIVERY& m = fromMenu[0];
    std::string diff = PmCompareSequence(Seq{{dlg, m.msg, m.kind, TRUE, m.mp1, m.mp2}}, PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
    // Two equal deliveries could still both be wrong, so the message and its command id are
    // checked against fixed values as well.
    EXPECT_EQ(m.msg, ULONG(WM_COMMAND));
    EXPECT_EQ(m.mp1, MPFROMSHORT(IDM_TQUIT));

    // Disabled under a modal dialog, the window takes no Exit, but can be shown.
    WinEnableWindow(dlg, FALSE);
    // PmTrayMenuTexts puts a disabled item in parentheses. Exit is off while the window is
    // disabled, Show is not, and the window is still hidden here since Exit did not bring it back.
    EXPECT_EQ(PmTrayMenuTexts(dlg), (std::vector<std::string>{"~Show", "(E~xit)"}));
    PmStartRecording();
    PmSelectTrayMenuItem(dlg, 1);
    PmRunUntilIdle(hab);
    EXPECT_TRUE(PmStopRecording().empty());
    PmSelectTrayMenuItem(dlg, 0);
    PmRunUntilIdle(hab);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    WinEnableWindow(dlg, TRUE);

    // Without a close key in its accelerators, Exit is the system menu's Close.
    HWND bare = Load(ID_TESTDLG);
    WinShowWindow(bare, TRUE);
    WinShowWindow(bare, FALSE);
    PmStartRecording();
    PmSelectTrayMenuItem(bare, 1);
    PmRunUntilIdle(hab);
    diff = PmCompareSequence(Seq{{bare, WM_CLOSE, PMREC_POSTED, FALSE, 0, 0}}, PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
}

TEST_F(DialogTest, BringingAWindowForwardRestoresItHiddenOrMinimized) {
    struct Case {
        const char* name;
        int tray;
        bool minimizeFirst;  // as the window manager's minimize button does
    };
    const Case cases[] = {
        {"hidden to the tray", 1, false},
        {"hidden without a tray", 0, false},
        {"minimized by the user", 0, true},
        {"minimized, then hidden to the tray", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmSetSystemTrayAvailable(c.tray);
        HWND dlg = Load(ID_TESTDLG);
        QWidget* w = FrameWidget(dlg);
        WinShowWindow(dlg, TRUE);
        PmRunUntilIdle(hab);
        // Minimizing through Qt goes round the PM calls, so PM has to notice the state by itself,
        // as it must when the user does it.
        if (c.minimizeFirst) w->showMinimized();
        // Leaves out just one case, the window the user minimized with no tray. The last case does
        // both, so it is minimized and hidden at the same time and has to lose both states.
        if (!c.minimizeFirst || c.tray) WinShowWindow(dlg, FALSE);
        PmRunUntilIdle(hab);
        ASSERT_TRUE(w->isHidden() || w->isMinimized());
        PmBringWindowForward(dlg);
        PmRunUntilIdle(hab);
        EXPECT_TRUE(WinIsWindowVisible(dlg));
        EXPECT_FALSE(w->isHidden());
        EXPECT_FALSE(w->isMinimized());
        // Here the icon goes without the wait seen after a tray click, as there is no second click
        // to catch.
        EXPECT_FALSE(PmTrayIconVisible(dlg));
    }
}

TEST_F(DialogTest, OwnerUnderAModalDialogRefusesTheCloseButton) {
    HWND main = Load(ID_PLAINDLG);
    WinShowWindow(main, TRUE);
    HWND dlg = Load(ID_PLAINDLG, main);
    std::vector<HWND> closed;
    // Handler and hook need both handles, so they are set after both dialogs exist. UM_ONE is the
    // signal by which the modal dialog ends itself.
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == WM_CLOSE) closed.push_back(hwnd);
        if (hwnd == dlg && msg == UM_ONE) WinDismissDlg(dlg, DID_OK);
        return 0;
    };
    // The hook runs inside WinProcessDlg, while the owner is disabled. The close attempt comes
    // before UM_ONE is posted, so a WM_CLOSE wrongly posted to the owner would already be in the
    // queue. Without UM_ONE nothing here would end the modal loop.
    PmSetModalHook([&](HWND) {
        PmCloseWindow(main);
        WinPostMsg(dlg, UM_ONE, 0, 0);
    });
    EXPECT_EQ(WinProcessDlg(dlg), ULONG(DID_OK));
    // Empties the queue so that a WM_CLOSE arriving late would still be caught.
    PmRunUntilIdle(hab);
    EXPECT_TRUE(closed.empty()) << "the disabled owner took the close button";
    EXPECT_TRUE(WinIsWindowVisible(main));
    // Enabled again, it takes it.
    PmCloseWindow(main);
    PmRunUntilIdle(hab);
    EXPECT_EQ(closed, std::vector<HWND>{main});
}

TEST_F(DialogTest, SetWindowPosMovesAndSizesAControlAndTheFrameKeepsItThere) {
    HWND dlg = Load(ID_TESTDLG);
    HWND push = Item(dlg, IDT_PUSH);
    QWidget* w = PmFromHwnd(push)->widget;
    int cxFrame = FrameWidget(dlg)->width(), cyFrame = FrameWidget(dlg)->height();
    struct Step {
        const char* name;
        HWND hwnd;
        LONG x, y, cx, cy;
        ULONG fl;
        QRect expected;  // of the button, from the frame's top-left corner
    };
    // Each step starts from the result of the one before. With a frame 200 high the button's top
    // goes 145, 169, 182, 207. The values 1, 1 and 70, 70 must have no effect, because their flag
    // is missing; sizing alone keeps the lower left corner, so the top edge moves.
    const Step steps[] = {
        {"moved and sized", push, 20, 30, 90, 25, SWP_MOVE | SWP_SIZE, QRect(20, cyFrame - 30 - 25, 90, 25)},
        {"moved only", push, 5, 6, 1, 1, SWP_MOVE, QRect(5, cyFrame - 6 - 25, 90, 25)},
        {"sized only", push, 70, 70, 40, 12, SWP_SIZE, QRect(5, cyFrame - 6 - 12, 40, 12)},
        {"the frame grows: the distance to its bottom stays", dlg, 0, 0, cxFrame, cyFrame + 25, SWP_SIZE,
         QRect(5, cyFrame + 25 - 6 - 12, 40, 12)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(WinSetWindowPos(s.hwnd, 0, s.x, s.y, s.cx, s.cy, s.fl));
        EXPECT_EQ(w->geometry(), s.expected);
    }
    // A window's rectangle is in its own coordinates and starts at 0, so its right and top edges
    // are its width and height.
    RECTL rc;
    ASSERT_TRUE(WinQueryWindowRect(push, &rc));
    EXPECT_EQ(rc.xRight, 40);
    EXPECT_EQ(rc.yTop, 12);
}

TEST(PmCentredIn, LowerLeftCornerOfTheCentredWindow) {
    struct Case {
        const char* name;
        LONG cx, cy;
        RECTL area;
        POINTL expected;
    };
    // Each coordinate is the area's lower edge plus half the space left, rounded down. On the
    // screen (1280 - 478) / 2 is 401 and (1024 - 239) / 2 is 392.5, so 392; over the owner, 100 +
    // (600 - 300) / 2 is 250. Too large a window gives a negative half, here -50.
    const Case cases[] = {
        {"on a screen", 478, 239, {0, 0, 1280, 1024}, {401, 392}},
        {"odd leftovers go right and up", 101, 51, {0, 0, 200, 100}, {49, 24}},
        {"over an owner away from the origin", 300, 200, {100, 50, 700, 450}, {250, 150}},
        {"larger than the area overhangs both sides", 300, 200, {0, 0, 200, 100}, {-50, -50}},
        {"exactly the area", 200, 100, {10, 20, 210, 120}, {10, 20}},
        {"absurd sizes do not overflow", 2147483647, 2147483647, {0, 0, 2147483647, 2147483647}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        POINTL got = PmCentredIn(c.cx, c.cy, c.area);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

TEST_F(DialogTest, TaskSizePosProposesTheWindowBeingPlacedCentred) {
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP seen{};
    g_testHandler = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == WM_INITDLG) {
            // Asked during WM_INITDLG, the call answers for the dialog being loaded although no
            // handle is passed. That is why the proposal is read in the handler, before Load
            // returns.
            EXPECT_TRUE(WinQueryTaskSizePos(0, 0, &seen));
        }
        return 0;
    };
    HWND main = Load(ID_TESTDLG);
    LONG cx = FrameWidget(main)->width(), cy = FrameWidget(main)->height();
    EXPECT_EQ(seen.cx, cx);
    EXPECT_EQ(seen.cy, cy);
    EXPECT_EQ(seen.x, (sw - cx) / 2);
    EXPECT_EQ(seen.y, (sh - cy) / 2);

    // A dialog stands centred over its owner, while the owner is on the screen.
    PmSetSystemTrayAvailable(1);
    WinSetWindowPos(main, 0, 40, 60, 0, 0, SWP_MOVE);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool overOwner;
    };
    const Case cases[] = {
        {"owner shown", [&] { WinShowWindow(main, TRUE); }, true},
        {"owner hidden", [&] { WinShowWindow(main, FALSE); }, false},
        {"owner minimized", [&] { WinShowWindow(main, TRUE), FrameWidget(main)->showMinimized(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        PmRunUntilIdle(hab);
        // Cleared so that the proposal for the previous dialog cannot pass for this one.
        seen = SWP{};
        HWND owned = Load(ID_PLAINDLG, main);
        LONG ocx = FrameWidget(owned)->width(), ocy = FrameWidget(owned)->height();
        EXPECT_EQ(seen.cx, ocx);
        EXPECT_EQ(seen.cy, ocy);
        if (c.overOwner) {
            // Over the owner's own area, whatever frame the platform draws round it.
            QRect g = FrameWidget(main)->geometry();
            ASSERT_EQ(g.size(), QSize(cx, cy));
            ASSERT_NEAR(g.x(), 40, 10);
            EXPECT_EQ(seen.x, g.x() + (cx - ocx) / 2);
            // The owner's lower edge is screen height minus its Qt top minus its height; half the
            // height left over is added. With a screen of 1024, an owner 400 high at Qt y 564 has
            // its lower edge at 60, and a dialog 200 high goes to 160.
            EXPECT_EQ(seen.y, sh - g.y() - cy + (cy - ocy) / 2);
        } else {
            EXPECT_EQ(seen.x, (sw - ocx) / 2);
            EXPECT_EQ(seen.y, (sh - ocy) / 2);
        }
        WinDestroyWindow(owned);
    }
}

TEST_F(DialogTest, PositionsAreCountedFromTheScreensLowerLeftCorner) {
    HWND dlg = Load(ID_PLAINDLG);
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    ASSERT_GT(sw, 0);
    ASSERT_GT(sh, 0);
    SWP swp{};
    ASSERT_TRUE(WinQueryTaskSizePos(0, 0, &swp));
    // Outside WM_INITDLG there is still a centred proposal. Halving the position and the size
    // rounds twice, hence the pixel of tolerance.
    EXPECT_NEAR(swp.x + swp.cx / 2, sw / 2, 1);
    EXPECT_NEAR(swp.y + swp.cy / 2, sh / 2, 1);
    ASSERT_TRUE(WinSetWindowPos(dlg, 0, 30, 40, 300, 200, SWP_SIZE | SWP_MOVE));
    RECTL rc;
    WinQueryWindowRect(dlg, &rc);
    EXPECT_EQ(rc.xRight, 300);
    EXPECT_EQ(rc.yTop, 200);
    // The given point is the lower left corner, Qt wants the upper left one. On a screen 1024
    // high, y = 40 with a height of 200 gives a Qt y of 784.
    EXPECT_EQ(FrameWidget(dlg)->pos(), QPoint(30, sh - 40 - 200));
}

TEST_F(DialogTest, WindowWordsFontsGrabAndBeep) {
    HWND dlg = Load(ID_TESTDLG);
    int block = 0;
    EXPECT_TRUE(WinSetWindowPtr(dlg, QWL_USER, &block));
    EXPECT_EQ(WinQueryWindowPtr(dlg, QWL_USER), &block);
    // The pointer and the number go through the same word, QWL_USER, so a program can use it for
    // one of them at a time.
    EXPECT_TRUE(WinSetWindowULong(dlg, QWL_USER, 0x1234));
    EXPECT_EQ(WinQueryWindowULong(dlg, QWL_USER), 0x1234u);

    // The form is point size, a dot, the face name; the length passed includes the terminator. A
    // name without a size is refused further down.
    char font[] = "10.System Monospaced";
    ASSERT_TRUE(WinSetPresParam(Item(dlg, IDT_LABEL), PP_FONTNAMESIZE, sizeof font, font));
    std::string name = PmFontName(Item(dlg, IDT_LABEL));
    EXPECT_EQ(name.substr(0, 3), "10.");
    // The machine may not have the named face. QFontInfo describes the font Qt really uses, so
    // this checks that the substitute is fixed pitch too, while the name is checked only for its
    // size.
    EXPECT_TRUE(QFontInfo(Widget<QLabel>(dlg, IDT_LABEL)->font()).fixedPitch()) << name;
    char bad[] = "System";
    EXPECT_FALSE(WinSetPresParam(Item(dlg, IDT_LABEL), PP_FONTNAMESIZE, sizeof bad, bad));

    std::string png = std::string(TAVORINE_BINARY_DIR) + "/pm_grab_test.png";
    // A picture left by an earlier run would make the checks below pass without a new one being
    // written.
    std::remove(png.c_str());
    WinShowWindow(dlg, TRUE);
    ASSERT_TRUE(PmGrabWindow(dlg, png.c_str()));
    QImage shot(QString::fromStdString(png));
    EXPECT_EQ(shot.size(), FrameWidget(dlg)->size());

    ULONG beeps = PmBeepCount();
    // Compared with the count taken just before, since earlier beeps may already be in it.
    DosBeep(500, 500);
    EXPECT_EQ(PmBeepCount(), beeps + 1);
}

}  // namespace

namespace {

// Keys go to the frame, which hands them to whatever holds the focus, as the
// window system would.
void Key(HWND dlg, USHORT vk, USHORT fs = 0) {
    // Combining two USHORT values gives an int, hence the cast back.
    PmPressKey(dlg, USHORT(AF_VIRTUALKEY | fs), vk);
}

TEST_F(DialogTest, TabAndShiftTabWalkTheTabStopsInTemplateOrder) {
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_ENTRY));
    // The label, the box without a tab stop and the group box are never reached.
    for (ULONG id : {IDT_CHECK, IDT_PUSH, IDT_SPIN, IDT_ENTRY, IDT_CHECK}) {
        Key(dlg, VK_TAB);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, id)) << "Tab to " << id;
    }
    // Goes on from the check box, so the second step back wraps from the first tab stop to the
    // last.
    for (ULONG id : {IDT_ENTRY, IDT_SPIN, IDT_PUSH}) {
        Key(dlg, VK_BACKTAB, AF_SHIFT);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, id)) << "Shift+Tab to " << id;
    }
    // A disabled tab stop is passed over.
    WinEnableWindow(Item(dlg, IDT_SPIN), FALSE);
    // The focus is on the push button here; the spin button would be next, and skipping it wraps
    // to the entry field.
    Key(dlg, VK_TAB);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_ENTRY));
    // The focused control is marked from the start: the window counts as driven by the keyboard.
    EXPECT_TRUE(FrameWidget(dlg)->testAttribute(Qt::WA_KeyboardFocusChange));
}

TEST_F(DialogTest, ArrowsOnAButtonMoveWithinItsGroup) {
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, Item(dlg, IDT_CHECK));
    // Down and Right go to the next control of the group, Up and Left to the one before, whatever
    // their place on the screen.
    Key(dlg, VK_DOWN);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_PUSH));
    Key(dlg, VK_UP);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_CHECK));
    Key(dlg, VK_LEFT);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_ENTRY));
    // Backwards past the first control the group wraps to the box that has no tab
    // stop, which only the arrows reach.
    WinSetFocus(HWND_DESKTOP, Item(dlg, IDT_CHECK));
    // With the entry field disabled, the check box is the first control the arrows can reach, so
    // one step back has to wrap. Right then goes round the other way and passes over the disabled
    // field again.
    WinEnableWindow(Item(dlg, IDT_ENTRY), FALSE);
    Key(dlg, VK_UP);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_NOTAB));
    Key(dlg, VK_RIGHT);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_CHECK));
    // An entry field keeps its arrows for its cursor.
    WinEnableWindow(Item(dlg, IDT_ENTRY), TRUE);
    WinSetFocus(HWND_DESKTOP, Item(dlg, IDT_ENTRY));
    Key(dlg, VK_RIGHT);
    Key(dlg, VK_DOWN);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDT_ENTRY));
}

TEST_F(DialogTest, KeysUseTheFocusedControlAsAClickWould) {
    HWND dlg = Load(ID_TESTDLG);
    WinShowWindow(dlg, TRUE);
    HWND check = Item(dlg, IDT_CHECK);
    const Seq command = {
        {dlg, WM_COMMAND, PMREC_POSTED, TRUE, MPFROMSHORT(IDT_PUSH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)}};
    const Seq clicked = {{dlg, WM_CONTROL, PMREC_SENT, TRUE, MPFROM2SHORT(IDT_CHECK, BN_CLICKED), 0}};
    struct Case {
        const char* name;
        ULONG focus;
        USHORT vk;
        Seq expected;
        LONG checkAfter;
    };
    // The cases build on each other: the first Space sets the box and the second clears it, so its
    // state must be 0 in all that follow. Space works on both kinds of button, Enter only on the
    // push button.
    const Case cases[] = {
        {"Space checks the box", IDT_CHECK, VK_SPACE, clicked, 1},
        {"Space again clears it", IDT_CHECK, VK_SPACE, clicked, 0},
        {"Enter on a box does nothing", IDT_CHECK, VK_NEWLINE, {}, 0},
        {"Enter pushes the push button", IDT_PUSH, VK_NEWLINE, command, 0},
        {"so does the keypad's Enter", IDT_PUSH, VK_ENTER, command, 0},
        {"and Space", IDT_PUSH, VK_SPACE, command, 0},
        {"Enter in the entry field: no default button", IDT_ENTRY, VK_NEWLINE, {}, 0},
    };
    // Some text in the field before the first case shows at the end whether a key meant for
    // another control, or Enter in the field itself, changed it.
    PmTypeText(Item(dlg, IDT_ENTRY), "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinSetFocus(HWND_DESKTOP, Item(dlg, c.focus));
        PmStartRecording();
        Key(dlg, c.vk);
        PmRunUntilIdle(hab);
        std::string diff = PmCompareSequence(c.expected, PmStopRecording());
        EXPECT_EQ(diff, "") << diff;
        EXPECT_EQ(LONGFROMMR(WinSendMsg(check, BM_QUERYCHECK, 0, 0)), c.checkAfter);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, c.focus));
        EXPECT_TRUE(WinIsWindowVisible(dlg));
    }
    EXPECT_EQ(Text(dlg, IDT_ENTRY), "kept");
}

}  // namespace

// A reader reads a frame as a window by its title, and a field by its label: as
// its name and as the relation between the two.
TEST_F(PmFixture, AReaderGetsFramesAsWindowsAndFieldsByTheirLabels) {
    HWND dlg = Load(ID_TESTDLG);
    ASSERT_NE(dlg, 0u);
    // Qt keeps these interfaces in its own cache, so the test must not delete them. One object
    // gives the same interface again, which is why the pointers can be compared below.
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(PmFromHwnd(dlg)->widget);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name).toStdString(), "Test dialog");

    HWND entry = WinWindowFromID(dlg, IDT_ENTRY), label = WinWindowFromID(dlg, IDT_LABEL);
    HWND spin = WinWindowFromID(dlg, IDT_SPIN);
    // A name comes either from a label window, which also creates the relation, or from a text
    // given directly, which sets the name alone. The spin button takes the second way, so it has
    // no label relation.
    ASSERT_TRUE(PmLabelControl(entry, label, nullptr));
    ASSERT_TRUE(PmLabelControl(spin, 0, "Count, minutes"));
    // A label handle that belongs to no window is refused, and the label set before stays: the
    // checks below still find its name and relation.
    EXPECT_FALSE(PmLabelControl(entry, 0xDEAD, nullptr));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(PmFromHwnd(entry)->widget);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(PmFromHwnd(label)->widget);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name).toStdString(), "Fish & Chips");
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    // The relation is asked for from both ends, since a reader may start at the field or at the
    // label.
    auto labels = field->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first, text);
    auto labelled = text->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled[0].first, field);
    QAccessibleInterface* spinner = QAccessible::queryAccessibleInterface(PmFromHwnd(spin)->widget);
    EXPECT_EQ(spinner->text(QAccessible::Name).toStdString(), "Count, minutes");
    EXPECT_TRUE(spinner->relations(QAccessible::Label).isEmpty());
}

// A closing colon and a mnemonic are no part of the name a label gives.
TEST_F(PmFixture, ALabelNamesWithoutItsColonOrMnemonic) {
    HWND dlg = Load(ID_TESTDLG);
    ASSERT_NE(dlg, 0u);
    HWND entry = WinWindowFromID(dlg, IDT_ENTRY), label = WinWindowFromID(dlg, IDT_LABEL);
    // A blank after the colon goes with it, and the tilde goes as well. A colon inside the text
    // stays, as in 1:2.
    const struct {
        const char* shown;
        const char* name;
    } cases[] = {{"Event Name:", "Event Name"}, {"~Program to run: ", "Program to run"}, {"Ratio 1:2", "Ratio 1:2"}};
    for (const auto& c : cases) {
        WinSetWindowText(label, c.shown);
        // Called again after each change of text, so the name checked is taken from the label as
        // it now stands.
        ASSERT_TRUE(PmLabelControl(entry, label, nullptr));
        EXPECT_EQ(PmFromHwnd(entry)->widget->accessibleName().toStdString(), c.name) << c.shown;
    }
}

namespace {

// The share of the pixels two in from the widget's top edge in its palette's
// highlight: where the focus mark runs.
double MarkedShare(QWidget* w) {
    QImage image = w->grab().toImage();
    QColor mark = w->palette().color(QPalette::Highlight);
    int marked = 0, all = 0;
    // Samples the row y = 1 and leaves out two pixels at either end, where a button's corners may
    // be rounded. A width of 100 gives 96 samples; four or less gives none, and the result is 0.
    // Only exact matches count, so blended edge pixels do not.
    for (int x = 2; x < image.width() - 2; ++x, ++all)
        if (QColor(image.pixel(x, 1)) == mark) ++marked;
    return all ? double(marked) / all : 0;
}

// The highlight differs clearly from the button and window colours, so a pixel in it can be told
// from an unmarked button.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x19, 0x19, 0x19));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

}  // namespace

// The focused push button and check box wear the list's mark of the focus, a line
// in the highlight colour along their edge, in a light and a dark palette; the
// others wear none.
TEST_F(PmFixture, TheFocusedButtonOrCheckBoxIsMarked) {
    HWND dlg = Load(ID_TESTDLG);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    PmRunUntilIdle(hab);
    QWidget* frame = PmFromHwnd(dlg)->widget;
    for (bool dark : {false, true}) {
        // Set on the frame, the palette passes on to its controls, and MarkedShare reads the
        // highlight from the control's own. It is not put back, so the round with the initial
        // palette has to come first.
        if (dark) frame->setPalette(DarkPalette());
        for (ULONG id : {ULONG(IDT_PUSH), ULONG(IDT_CHECK)}) {
            QWidget* w = PmFromHwnd(WinWindowFromID(dlg, id))->widget;
            // Moving the focus to the entry field first gives the unmarked state for comparison,
            // whichever control had the focus before.
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, IDT_ENTRY));
            PmRunUntilIdle(hab);
            EXPECT_LT(MarkedShare(w), 0.5) << "unfocused " << id << (dark ? " dark" : " light");
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
            PmRunUntilIdle(hab);
            // Without the focus, a missing mark would say nothing about the drawing.
            ASSERT_TRUE(w->hasFocus());
            // The limits are wide apart on purpose: a marked edge need not fill the row
            // completely, and an unmarked one may hold a few pixels of the same colour.
            EXPECT_GT(MarkedShare(w), 0.9) << "focused " << id << (dark ? " dark" : " light");
        }
    }
}
