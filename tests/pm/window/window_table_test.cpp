// The window table on its own: handles, ids, relations, window words and the
// shown and enabled state the program asked for. No Qt application is made here;
// the table must answer without one.
#include "pm/window/pmcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The table only tells a window with a widget from one without; this stands for
// a widget and must never be looked into.
int g_placeholder;
QWidget* const kWidget = reinterpret_cast<QWidget*>(&g_placeholder);

class WindowTable : public ::testing::Test {
protected:
    PmWindow* Make(PCSZ cls, USHORT id, HWND parent, HWND owner, bool withWidget = true) {
        PmWindow* w = PmNewWindow(cls, id, 0, parent, owner);
        if (withWidget) w->widget = kWidget;
        made.push_back(w->hwnd);
        return w;
    }
    void TearDown() override {
        for (HWND hwnd : made) PmFreeWindow(hwnd);
    }
    std::vector<HWND> made;
};

TEST_F(WindowTable, HandlesAreNeverReusedAndAFreedOneFindsNothing) {
    PmWindow* frame = Make(WC_FRAME, 1, HWND_DESKTOP, 0);
    PmWindow* a = Make(WC_BUTTON, 10, frame->hwnd, frame->hwnd);
    HWND gone = a->hwnd;
    ASSERT_TRUE(WinSetWindowPtr(gone, QWL_USER, &g_placeholder));
    PmFreeWindow(gone);

    PmWindow* b = Make(WC_BUTTON, 10, frame->hwnd, frame->hwnd);
    EXPECT_NE(b->hwnd, gone);
    EXPECT_GT(b->hwnd, HWND_DESKTOP);
    EXPECT_EQ(PmFromHwnd(gone), nullptr);
    EXPECT_EQ(PmFromHwnd(b->hwnd), b);
    EXPECT_EQ(WinWindowFromID(frame->hwnd, 10), b->hwnd);
    EXPECT_EQ(WinQueryWindow(gone, QW_PARENT), 0u);
    EXPECT_EQ(WinQueryWindowPtr(gone, QWL_USER), nullptr);
    EXPECT_FALSE(WinSetWindowPtr(gone, QWL_USER, &g_placeholder));
    EXPECT_FALSE(WinIsWindowVisible(gone));
    EXPECT_FALSE(WinIsWindowEnabled(gone));
    // The new window starts with empty words, not the freed one's.
    EXPECT_EQ(WinQueryWindowPtr(b->hwnd, QWL_USER), nullptr);
}

int g_freed;
PmWindow* g_freedWindow;

TEST_F(WindowTable, FreeingReleasesTheControlTheQueueAndTheTimers) {
    PmWindow* frame = Make(WC_FRAME, 1, HWND_DESKTOP, 0);
    PmWindow* c = Make(WC_BUTTON, 10, frame->hwnd, frame->hwnd);
    HWND hwnd = c->hwnd;
    g_freed = 0;
    g_freedWindow = nullptr;
    c->pfnFreeControl = [](PmWindow* self) {
        ++g_freed;
        g_freedWindow = self;
    };
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(WinPostMsg(frame->hwnd, WM_USER + 1, 0, 0));
    ASSERT_NE(WinStartTimer(0, hwnd, 7, 1000), 0u);

    PmFreeWindow(hwnd);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(g_freedWindow, c);  // called with the record still whole
    QMSG q;
    EXPECT_FALSE(WinPeekMsg(0, &q, hwnd, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(WinStopTimer(0, hwnd, 7));
    // The other window's message stays.
    ASSERT_TRUE(WinPeekMsg(0, &q, frame->hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, ULONG(WM_USER + 1));

    // Freed again, or never made: nothing happens.
    PmFreeWindow(hwnd);
    PmFreeWindow(hwnd + 1000);
    EXPECT_EQ(g_freed, 1);
}

TEST_F(WindowTable, IdsAreLookedUpAmongOneParentsChildren) {
    HWND a = Make(WC_FRAME, 1, HWND_DESKTOP, 0)->hwnd;
    HWND b = Make(WC_FRAME, 2, HWND_DESKTOP, 0)->hwnd;
    HWND a10 = Make(WC_BUTTON, 10, a, a)->hwnd;
    HWND a11 = Make(WC_ENTRYFIELD, 11, a, a)->hwnd;
    HWND b10 = Make(WC_BUTTON, 10, b, b)->hwnd;
    // Owned by a but a child of b: the parent decides.
    HWND b12 = Make(WC_BUTTON, 12, b, a)->hwnd;
    // A grandchild of a is not among a's children.
    HWND a11x = Make(WC_STATIC, 13, a11, a)->hwnd;

    static const struct {
        const char* name;
        int parent;  // 0: a, 1: b, 2: a11
        ULONG id;
        int expected;  // index into the handles below, -1 for none
    } kCases[] = {
        {"a's 10", 0, 10, 0},
        {"a's 11", 0, 11, 1},
        {"b's 10, the same id as a's", 1, 10, 2},
        {"b's child owned by a", 1, 12, 3},
        {"not a's child", 0, 12, -1},
        {"a's grandchild", 0, 13, -1},
        {"the grandchild among its parent's", 2, 13, 4},
        {"no such id", 0, 99, -1},
        {"a frame among the desktop's", 3, 2, 5},
    };
    const HWND parents[] = {a, b, a11, HWND_DESKTOP};
    const HWND found[] = {a10, a11, b10, b12, a11x, b};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WinWindowFromID(parents[c.parent], c.id), c.expected < 0 ? 0 : found[c.expected]);
    }

    PmFreeWindow(a10);
    EXPECT_EQ(WinWindowFromID(a, 10), 0u);
    EXPECT_EQ(WinWindowFromID(b, 10), b10);
}

TEST_F(WindowTable, ParentOwnerAndIdAreAnsweredApart) {
    HWND frame = Make(WC_FRAME, 1, HWND_DESKTOP, 0)->hwnd;
    HWND other = Make(WC_FRAME, 2, HWND_DESKTOP, 0)->hwnd;
    HWND c = Make(WC_BUTTON, 0x1234, frame, other)->hwnd;

    EXPECT_EQ(WinQueryWindow(c, QW_PARENT), frame);
    EXPECT_EQ(WinQueryWindow(c, QW_OWNER), other);
    EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), HWND_DESKTOP);
    EXPECT_EQ(WinQueryWindow(frame, QW_OWNER), 0u);
    EXPECT_EQ(WinQueryWindow(c, 0), 0u);  // no other relation is kept
    EXPECT_EQ(WinQueryWindow(0, QW_PARENT), 0u);

    EXPECT_EQ(WinQueryWindowUShort(c, QWS_ID), 0x1234);
    EXPECT_EQ(WinQueryWindowUShort(c, QWL_USER), 0);
    EXPECT_EQ(WinQueryWindowUShort(0, QWS_ID), 0);
}

TEST_F(WindowTable, EachWindowHasOneUserWordForPointersAndLongs) {
    HWND a = Make(WC_FRAME, 1, HWND_DESKTOP, 0)->hwnd;
    HWND b = Make(WC_FRAME, 2, HWND_DESKTOP, 0)->hwnd;
    int value = 0;

    EXPECT_TRUE(WinSetWindowPtr(a, QWL_USER, &value));
    EXPECT_TRUE(WinSetWindowULong(b, QWL_USER, 0xDEADBEEFu));
    EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &value);
    EXPECT_EQ(WinQueryWindowULong(b, QWL_USER), 0xDEADBEEFu);
    // The same word, whichever way it is set or read.
    EXPECT_EQ(WinQueryWindowPtr(b, QWL_USER), reinterpret_cast<PVOID>(uintptr_t(0xDEADBEEFu)));

    // Only QWL_USER is a word: another index is refused and leaves it as it was.
    EXPECT_FALSE(WinSetWindowPtr(a, QWS_ID, nullptr));
    EXPECT_FALSE(WinSetWindowULong(a, 4, 1));
    EXPECT_EQ(WinQueryWindowPtr(a, 4), nullptr);
    EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &value);

    EXPECT_FALSE(WinSetWindowPtr(0, QWL_USER, &value));
    EXPECT_EQ(WinQueryWindowULong(0, QWL_USER), 0u);
}

TEST_F(WindowTable, ShownAndEnabledAreWhatWasAskedAlongTheFrame) {
    static const struct {
        const char* name;
        bool frameShown, controlShown;
        bool visible;  // WinIsWindowVisible of the control
    } kVisible[] = {
        {"both shown", true, true, true},
        {"in a hidden or minimized frame", false, true, false},
        {"hidden in a shown frame", true, false, false},
        {"both hidden", false, false, false},
    };
    for (const auto& c : kVisible) {
        SCOPED_TRACE(c.name);
        PmWindow* frame = Make(WC_FRAME, 1, HWND_DESKTOP, 0);
        PmWindow* control = Make(WC_ENTRYFIELD, 2, frame->hwnd, frame->hwnd);
        frame->fShown = c.frameShown;
        control->fShown = c.controlShown;
        EXPECT_EQ(WinIsWindowVisible(control->hwnd), c.visible ? TRUE : FALSE);
        // A frame answers for itself alone.
        EXPECT_EQ(WinIsWindowVisible(frame->hwnd), c.frameShown ? TRUE : FALSE);
    }

    // Without a frame above it, a shown control is visible.
    PmWindow* loose = Make(WC_BUTTON, 4, HWND_DESKTOP, 0);
    loose->fShown = true;
    EXPECT_TRUE(WinIsWindowVisible(loose->hwnd));
    // New windows start hidden and enabled.
    PmWindow* fresh = Make(WC_FRAME, 5, HWND_DESKTOP, 0);
    EXPECT_FALSE(WinIsWindowVisible(fresh->hwnd));
    EXPECT_TRUE(WinIsWindowEnabled(fresh->hwnd));

    // Enabled is the window's own state: a disabled frame leaves its control enabled.
    PmWindow* frame = Make(WC_FRAME, 6, HWND_DESKTOP, 0);
    PmWindow* control = Make(WC_BUTTON, 7, frame->hwnd, frame->hwnd);
    frame->fEnabled = false;
    EXPECT_FALSE(WinIsWindowEnabled(frame->hwnd));
    EXPECT_TRUE(WinIsWindowEnabled(control->hwnd));
    control->fEnabled = false;
    EXPECT_FALSE(WinIsWindowEnabled(control->hwnd));

    // A window without a widget shows nothing and takes nothing, whatever was asked.
    PmWindow* bare = Make(WC_BUTTON, 8, frame->hwnd, frame->hwnd, false);
    frame->fShown = true;
    bare->fShown = true;
    EXPECT_FALSE(WinIsWindowVisible(bare->hwnd));
    EXPECT_FALSE(WinIsWindowEnabled(bare->hwnd));
}

TEST_F(WindowTable, AWalkSkipsWindowsFreedOrMadeDuringIt) {
    std::vector<HWND> ours;
    for (USHORT id = 1; id <= 3; ++id) ours.push_back(Make(WC_FRAME, id, HWND_DESKTOP, 0)->hwnd);
    HWND late = 0;
    std::vector<HWND> visited;
    PmForEachWindow([&](PmWindow* w) {
        if (std::find(ours.begin(), ours.end(), w->hwnd) == ours.end() && w->hwnd != late) return;
        visited.push_back(w->hwnd);
        if (w->hwnd == ours[0]) {
            PmFreeWindow(ours[2]);
            late = Make(WC_FRAME, 4, HWND_DESKTOP, 0)->hwnd;
        }
    });
    EXPECT_EQ(visited, (std::vector<HWND>{ours[0], ours[1]}));
}

struct Sent {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};
std::vector<Sent> g_sent;

MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    g_sent.push_back(Sent{hwnd, msg, mp1, mp2});
    return MRFROMLONG(42);
}

TEST_F(WindowTable, ControlsTellTheirOwnerNotTheirParent) {
    PmWindow* parent = Make(WC_FRAME, 1, HWND_DESKTOP, 0);
    PmWindow* owner = Make(WC_FRAME, 2, HWND_DESKTOP, 0);
    parent->pfnProc = RecordingProc;
    owner->pfnProc = RecordingProc;
    PmWindow* c = Make(WC_BUTTON, 0x77, parent->hwnd, owner->hwnd);
    g_sent.clear();

    MPARAM extra = MPFROMLONG(5);
    EXPECT_EQ(PmNotifyOwner(c, 3, extra), MRFROMLONG(42));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].hwnd, owner->hwnd);
    EXPECT_EQ(g_sent[0].msg, ULONG(WM_CONTROL));
    EXPECT_EQ(g_sent[0].mp1, MPFROM2SHORT(0x77, 3));
    EXPECT_EQ(g_sent[0].mp2, extra);
    EXPECT_EQ(PmNotifyOwner(nullptr, 3, extra), MRESULT(0));
    EXPECT_EQ(g_sent.size(), 1u);

    // A command is posted, not sent.
    PmPostCommand(c, 0x99, CMDSRC_PUSHBUTTON);
    PmPostCommand(nullptr, 0x98, CMDSRC_PUSHBUTTON);
    EXPECT_EQ(g_sent.size(), 1u);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(0, &q, owner->hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, ULONG(WM_COMMAND));
    EXPECT_EQ(q.mp1, MPFROMSHORT(0x99));
    EXPECT_EQ(q.mp2, MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_FALSE(WinPeekMsg(0, &q, 0, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
}

}  // namespace
