// Message semantics: posted FIFO against sent-at-once, WM_QUIT, the modal loops,
// timers, message boxes and the recorder's dump.
#include "pm_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace {

using Seq = std::vector<PMEXPECT>;

// The FALSE leaves mp1 and mp2 out of the comparison, so the two zeros are filler, not expected
// values. A test that cares about the parameters writes out a PMEXPECT with TRUE instead.
PMEXPECT Sent(HWND hwnd, ULONG msg) {
    return PMEXPECT{hwnd, msg, PMREC_SENT, FALSE, 0, 0};
}
PMEXPECT Posted(HWND hwnd, ULONG msg) {
    return PMEXPECT{hwnd, msg, PMREC_POSTED, FALSE, 0, 0};
}

class MessageTest : public PmFixture {};

// One send to a sets off everything: its handler posts UM_TWO to b and UM_THREE to a, then sends
// UM_FOUR to b. The posts come first in the code, yet UM_FOUR has to be delivered before either of
// them.
TEST_F(MessageTest, PostedMessagesWaitInOrderWhileSentOnesRunAtOnce) {
    HWND a = Load(ID_PLAINDLG);
    HWND b = Load(ID_PLAINDLG);
    ASSERT_TRUE(a && b);
    std::vector<ULONG> seenDuringSend;
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (hwnd == a && msg == UM_ONE) {
            WinPostMsg(b, UM_TWO, 0, 0);
            WinPostMsg(a, UM_THREE, 0, 0);
            // Handled before the send returns, ahead of both posted messages.
            MRESULT r = WinSendMsg(b, UM_FOUR, 0, 0);
            EXPECT_EQ(LONGFROMMR(r), 44u);
            return MRFROMLONG(11);
        }
        if (msg == UM_FOUR) return MRFROMLONG(44);
        return 0;
    };
    PmStartRecording();
    // The 11 is the handler's own return value, handed straight back by the send. Both posted
    // messages are still queued here and only go out in PmRunUntilIdle.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(a, UM_ONE, 0, 0)), 11u);
    EXPECT_TRUE(PmRunUntilIdle(hab));
    // UM_ONE is listed before UM_FOUR although UM_FOUR finishes first, because a delivery is
    // recorded when it starts. The two posts follow in posting order, even though they go to
    // different windows.
    std::string diff = PmCompareSequence(Seq{Sent(a, UM_ONE), Sent(b, UM_FOUR), Posted(b, UM_TWO), Posted(a, UM_THREE)},
                                         PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
}

// WM_QUIT is placed between two ordinary messages to show that it keeps its turn. The call that
// meets it returns FALSE but still fills q and removes it, so the next call reaches UM_TWO.
TEST_F(MessageTest, GetMsgIsFalseExactlyForWmQuitAndTakesItOut) {
    HWND a = Load(ID_PLAINDLG);
    ASSERT_TRUE(a);
    WinPostMsg(a, UM_ONE, MPFROMLONG(1), 0);
    WinPostMsg(a, WM_QUIT, 0, 0);
    WinPostMsg(a, UM_TWO, MPFROMLONG(2), 0);
    QMSG q{};
    EXPECT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(UM_ONE));
    EXPECT_EQ(q.hwnd, a);
    EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(WM_QUIT));
    EXPECT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(UM_TWO));
    EXPECT_EQ(LONGFROMMP(q.mp1), 2u);
}

TEST_F(MessageTest, PeekLooksWithoutTakingUnlessAskedAndHonoursFilters) {
    HWND a = Load(ID_PLAINDLG);
    HWND b = Load(ID_PLAINDLG);
    WinPostMsg(a, UM_ONE, 0, 0);
    WinPostMsg(b, UM_TWO, 0, 0);
    QMSG q{};
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, ULONG(UM_ONE));
    // The window filter passes over UM_ONE at the head of the queue and takes b's message from
    // behind it. The repeated call then finds nothing for b, which proves the removal.
    ASSERT_TRUE(WinPeekMsg(hab, &q, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, ULONG(UM_TWO));
    EXPECT_FALSE(WinPeekMsg(hab, &q, b, 0, 0, PM_REMOVE));
    // Only UM_ONE is left, and it lies just below the range UM_TWO..UM_FOUR. The next call gives
    // the same message as both ends of the range, which selects exactly that one, while 0, 0 means
    // no message filter.
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, UM_TWO, UM_FOUR, PM_REMOVE));
    EXPECT_TRUE(WinPeekMsg(hab, &q, 0, UM_ONE, UM_ONE, PM_REMOVE));
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(MessageTest, PostingToAnUnknownWindowFails) {
    EXPECT_FALSE(WinPostMsg(987654, UM_ONE, 0, 0));
    EXPECT_EQ(WinSendMsg(987654, UM_ONE, 0, 0), nullptr);
    QMSG q{};
    // The refused post must leave nothing behind in the queue.
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(MessageTest, ModalLoopDispatchesOtherWindowsAndTimersAndDisablesTheOwner) {
    HWND main = Load(ID_PLAINDLG);
    ASSERT_TRUE(main);
    WinShowWindow(main, TRUE);
    // A minute is far longer than the test runs, so the tick comes from PmFireTimers in the hook
    // and not from the clock.
    ASSERT_NE(WinStartTimer(hab, main, 100, 60000), 0u);
    HWND dlg = Load(ID_PLAINDLG, main);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), main);
    // Starts as true so that the test also fails if UM_ONE never reaches the handler.
    bool ownerEnabledInLoop = true;
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (hwnd == main && msg == UM_ONE) ownerEnabledInLoop = WinIsWindowEnabled(main);
        // The tick arrives while the dialog is still modal; it ends the dialog.
        if (hwnd == main && msg == WM_TIMER) WinDismissDlg(dlg, DID_CANCEL);
        return 0;
    };
    // The hook queues the work for the loop to dispatch. UM_ONE goes in ahead of the tick, so the
    // owner's state is sampled before the tick dismisses the dialog.
    PmSetModalHook([&](HWND h) {
        EXPECT_EQ(h, dlg);
        WinPostMsg(main, UM_ONE, 0, 0);
        PmFireTimers(main);
    });
    PmStartRecording();
    // The 2 is the DID_CANCEL given to WinDismissDlg, which becomes the result of the loop.
    EXPECT_EQ(WinProcessDlg(dlg), 2u);
    // The tick is compared with its parameters: mp1 carries the timer id, 100.
    std::string diff = PmCompareSequence(
        Seq{Posted(main, UM_ONE), PMEXPECT{main, WM_TIMER, PMREC_POSTED, TRUE, MPFROMLONG(100), 0}}, PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
    EXPECT_FALSE(ownerEnabledInLoop);
    EXPECT_TRUE(WinIsWindowEnabled(main));
    // Dismissing hides the dialog but does not destroy it; TearDown does that through the
    // remembered handle.
    EXPECT_FALSE(WinIsWindowVisible(dlg));
}

// UM_TWO is queued behind the quit, so it would set the flag if the loop went on past WM_QUIT.
TEST_F(MessageTest, WmQuitEndsAModalLoopAndStaysQueued) {
    HWND dlg = Load(ID_PLAINDLG);
    ASSERT_TRUE(dlg);
    bool after = false;
    g_testHandler = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == UM_TWO) after = true;
        return 0;
    };
    PmSetModalHook([&](HWND) {
        WinPostMsg(dlg, WM_QUIT, 0, 0);
        WinPostMsg(dlg, UM_TWO, 0, 0);
    });
    WinProcessDlg(dlg);
    EXPECT_FALSE(after);
    QMSG q{};
    // The first message taken after the loop is the quit, still ahead of UM_TWO. An outer loop
    // therefore sees it and can end as well.
    EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(WM_QUIT));
}

// The window disappears while WinProcessDlg is still running on it. The loop must notice this,
// return the result set just before the destruction, and deliver WM_DESTROY once.
TEST_F(MessageTest, DestroyingTheDialogInsideItsLoopEndsTheLoop) {
    HWND dlg = Load(ID_PLAINDLG);
    ASSERT_TRUE(dlg);
    int destroyed = 0;
    g_testHandler = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // What the dialog framework does on WM_CLOSE.
        if (msg == WM_CLOSE) {
            // The result has to be set while the window still exists, so the dismissal comes
            // before the destruction.
            WinDismissDlg(hwnd, DID_CANCEL);
            WinDestroyWindow(hwnd);
        }
        if (msg == WM_DESTROY) ++destroyed;
        return 0;
    };
    PmSetModalHook([&](HWND h) { PmCloseWindow(h); });
    EXPECT_EQ(WinProcessDlg(dlg), 2u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(WinPostMsg(dlg, UM_ONE, 0, 0));
    // The dialog is already destroyed, so its handle is dropped and TearDown has nothing left to
    // destroy.
    windows.clear();
}

TEST_F(MessageTest, GuardEndsAModalLoopThatWouldHang) {
    HWND dlg = Load(ID_PLAINDLG);
    ASSERT_TRUE(dlg);
    bool fired = false;
    // Replaces the fixture's ten second guard, whose callback would report a failure. Nothing here
    // dismisses the dialog, so only this 50 ms guard can end the loop.
    PmSetModalTimeout(50, [&] { fired = true; });
    WinProcessDlg(dlg);
    EXPECT_TRUE(fired);
}

// At most one WM_TIMER may wait for each window and id. Timer 7 has time for about sixteen ticks
// in 80 ms, plus two forced ones, and leaves one. Timer 8 gets only the two forced ticks and also
// leaves one.
TEST_F(MessageTest, TimerTicksAreCoalescedPerWindowAndId) {
    HWND a = Load(ID_PLAINDLG);
    ASSERT_TRUE(a);
    WinStartTimer(hab, a, 7, 5);
    WinStartTimer(hab, a, 8, 60000);
    // Let the fast timer fire many times without dispatching anything.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 80) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    PmFireTimers(a);
    PmFireTimers(a);
    int ticks7 = 0, ticks8 = 0;
    QMSG q{};
    // Ticks are removed without being dispatched, so the loop counts what was waiting in the
    // queue.
    while (WinPeekMsg(hab, &q, a, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        if (LONGFROMMP(q.mp1) == 7) ++ticks7;
        if (LONGFROMMP(q.mp1) == 8) ++ticks8;
    }
    EXPECT_EQ(ticks7, 1);
    EXPECT_EQ(ticks8, 1);
}

TEST_F(MessageTest, DestroyingAWindowStopsItsTimersAndDropsItsMessages) {
    HWND a = Load(ID_PLAINDLG);
    HWND b = Load(ID_PLAINDLG);
    WinStartTimer(hab, a, 1, 5);
    WinPostMsg(a, UM_ONE, 0, 0);
    WinPostMsg(b, UM_TWO, 0, 0);
    EXPECT_TRUE(WinDestroyWindow(a));
    // A destroyed handle is unknown from then on, so a second destruction reports failure.
    EXPECT_FALSE(WinDestroyWindow(a));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The wait covers about eight periods of the 5 ms timer, and this call tries to force one more
    // tick. Neither may queue anything for a, so b's message is the only one found below.
    PmFireTimers(a);
    QMSG q{};
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.hwnd, b);
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, AnswererRecordsTheBoxAndGivesItsAnswer) {
    HWND owner = Load(ID_PLAINDLG);
    std::vector<PMMSGBOXCALL> calls;
    // With an answerer set, its return value is what WinMessageBox gives back, so the test needs
    // no click.
    PmSetMessageBoxAnswerer([&](const PMMSGBOXCALL& c) {
        calls.push_back(c);
        return ULONG(MBID_NO);
    });
    PmStartRecording();
    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, owner, "Are you sure?", "Confirmation", 256, MB_YESNO | MB_WARNING | MB_MOVEABLE),
        ULONG(MBID_NO));
    // A box is recorded under its owner as WM_NULL, with the style in mp1 and the window id in
    // mp2. 16420 is the three style flags of the call combined.
    std::string diff = PmCompareSequence(
        Seq{PMEXPECT{owner, WM_NULL, PMREC_MSGBOX, TRUE, MPFROMLONG(16420), MPFROMLONG(256)}}, PmStopRecording());
    EXPECT_EQ(diff, "") << diff;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(calls[0].hwndOwner, owner);
    EXPECT_EQ(calls[0].text, "Are you sure?");
    EXPECT_EQ(calls[0].caption, "Confirmation");
    EXPECT_EQ(calls[0].idWindow, 256u);
    EXPECT_EQ(calls[0].flStyle, 16420u);
}

// A real box, answered by clicking one of its buttons from a timer; meanwhile
// posted messages keep being dispatched.
TEST_F(MessageTest, RealMessageBoxRunsOurLoopAndReturnsTheClickedButton) {
    struct Case {
        const char* name;
        ULONG style;
        QMessageBox::StandardButton click;
        ULONG expected;
    };
    const Case cases[] = {
        {"yes/no answered no", MB_YESNO | MB_WARNING | MB_MOVEABLE, QMessageBox::No, MBID_NO},
        {"yes/no answered yes", MB_YESNO | MB_WARNING | MB_MOVEABLE, QMessageBox::Yes, MBID_YES},
        {"error box", MB_OK | MB_ERROR | MB_MOVEABLE, QMessageBox::Ok, MBID_OK},
    };
    HWND owner = Load(ID_PLAINDLG);
    WinShowWindow(owner, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool dispatched = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        g_testHandler = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
            if (msg == UM_ONE) dispatched = true;
            return 0;
        };
        // Posted before the box opens and clicked only after it is dispatched, so the box's own
        // loop must deliver it.
        WinPostMsg(owner, UM_ONE, 0, 0);
        auto* clicker = new QTimer;
        QObject::connect(clicker, &QTimer::timeout, clicker, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick that comes too early does nothing, and the timer tries again 10 ms later.
            if (!box || !dispatched) return;
            // Icon and text are read before the click, because the click ends the box.
            icon = box->icon();
            text = box->text();
            if (QAbstractButton* b = box->button(c.click)) b->click();
        });
        clicker->start(10);
        // The byte \xe9 is é in Latin-1, so the text must be converted from a single-byte encoding
        // and not read as UTF-8.
        ULONG r = WinMessageBox(HWND_DESKTOP, owner, "Caf\xe9 closed", "Title", 256, c.style);
        delete clicker;
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(dispatched);
        EXPECT_EQ(text, QString::fromUtf8("Café closed"));
        EXPECT_EQ(icon, (c.style & MB_ERROR) ? QMessageBox::Critical : QMessageBox::Warning);
    }
}

// The program quitting under an open box (a signal's WM_QUIT) is no answer, and no
// caller may take it for a yes; the quit stays queued for the main loop.
TEST_F(MessageTest, RealMessageBoxEndedByAQuitGivesItsRefusal) {
    struct Case {
        const char* name;
        ULONG style;
        ULONG expected;
    };
    // Each set of buttons has its own refusal: No, Cancel, or MBID_ERROR where OK is the only
    // button and there is nothing to refuse with.
    const Case cases[] = {
        {"yes/no", MB_YESNO | MB_WARNING | MB_MOVEABLE, MBID_NO},
        {"ok/cancel", MB_OKCANCEL | MB_MOVEABLE, MBID_CANCEL},
        {"error box", MB_OK | MB_ERROR | MB_MOVEABLE, MBID_ERROR},
    };
    HWND owner = Load(ID_PLAINDLG);
    WinShowWindow(owner, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool boxShown = false;
        auto* quitter = new QTimer;
        QObject::connect(quitter, &QTimer::timeout, quitter, [&] {
            // Posts the quit once only. A second one would outlast the WinGetMsg below and end the
            // next case's box too early.
            if (boxShown || !qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return;
            boxShown = true;
            WinPostMsg(0, WM_QUIT, 0, 0);
        });
        quitter->start(10);
        ULONG r = WinMessageBox(HWND_DESKTOP, owner, "Delete?", "Confirmation", 256, c.style);
        delete quitter;
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(r, c.expected);
        QMSG q{};
        // This also takes the quit out, so the next case starts without it.
        EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0)) << "the quit did not stay queued";
        EXPECT_EQ(q.msg, ULONG(WM_QUIT));
    }
}

TEST_F(MessageTest, CompareSequenceIsEmptyOnMatchAndNamesMessagesOnMismatch) {
    // Registers the name so that the dump can show UM_ONE as text, which the searches below rely
    // on.
    PmNameMessage(UM_ONE, "UM_ONE");
    std::vector<PMDELIVERY> actual = {
        {5, WM_TIMER, PMREC_POSTED, MPFROMLONG(100), 0},
        {5, UM_ONE, PMREC_SENT, 0, 0},
    };
    // hwnd 0 matches any window; unchecked parameters are not compared.
    EXPECT_EQ(
        PmCompareSequence({{0, WM_TIMER, PMREC_POSTED, FALSE, 0, 0}, {5, UM_ONE, PMREC_SENT, TRUE, 0, 0}}, actual), "");
    struct Case {
        const char* name;
        Seq expected;
    };
    // clang-format off
    const Case mismatches[] = {
        {"wrong kind", {{5, WM_TIMER, PMREC_SENT, FALSE, 0, 0}, {5, UM_ONE, PMREC_SENT, FALSE, 0, 0}}},
        {"wrong window", {{6, WM_TIMER, PMREC_POSTED, FALSE, 0, 0}, {5, UM_ONE, PMREC_SENT, FALSE, 0, 0}}},
        {"wrong parameter", {{5, WM_TIMER, PMREC_POSTED, TRUE, MPFROMLONG(101), 0}, {5, UM_ONE, PMREC_SENT, FALSE, 0, 0}}},
        {"one missing", {{5, WM_TIMER, PMREC_POSTED, FALSE, 0, 0}}},
    };
    // clang-format on
    for (const Case& c : mismatches) {
        SCOPED_TRACE(c.name);
        // Every dump must name both messages. In the "one missing" case UM_ONE appears only in the
        // actual list, so the dump has to include deliveries that nobody expected.
        std::string dump = PmCompareSequence(c.expected, actual);
        EXPECT_NE(dump.find("WM_TIMER"), std::string::npos) << dump;
        EXPECT_NE(dump.find("UM_ONE"), std::string::npos) << dump;
        EXPECT_NE(dump.find("! "), std::string::npos) << dump;
    }
    // A number without a name is shown in hexadecimal.
    EXPECT_STREQ(PmMessageName(0x1234), "0x1234");
    EXPECT_STREQ(PmMessageName(WM_INITDLG), "WM_INITDLG");
}

}  // namespace
