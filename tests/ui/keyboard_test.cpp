// Both windows driven by the keyboard alone: where the focus starts, where Tab and
// the arrows take it, and what Space and Enter do there.
#include "ui_fixture.h"

namespace {

const std::vector<EventDesc> kTwoEvents = {
    {"Mail", "fetchmail", "", "06:30", " NYYYYYN"},
    {"Tea", "notify-send tea", "", "16:00", " YYYYYYY"},
};

class KeyboardTest : public UiFixture {
protected:
    static void Key(HWND frame, USHORT vk, USHORT fs = 0) { PmPressKey(frame, USHORT(AF_VIRTUALKEY | fs), vk); }
    static HWND Focus() { return WinQueryFocus(HWND_DESKTOP); }
};

TEST_F(KeyboardTest, MainWindowStartsInTheListWhichIsOneTabStop) {
    OpenMainWindow(kTwoEvents);
    EXPECT_EQ(Focus(), hwndCnr);
    // The arrows move in the list; Tab then leaves it instead of walking its cells.
    Key(hwndMain, VK_DOWN);
    EXPECT_EQ(Focus(), hwndCnr);
    Key(hwndMain, VK_TAB);
    EXPECT_EQ(Focus(), Item(hwndMain, IDC_ADD));
    Key(hwndMain, VK_RIGHT);
    EXPECT_EQ(Focus(), Item(hwndMain, IDC_EDIT));
    Key(hwndMain, VK_BACKTAB, AF_SHIFT);
    EXPECT_EQ(Focus(), Item(hwndMain, IDC_ADD));
    Key(hwndMain, VK_BACKTAB, AF_SHIFT);
    EXPECT_EQ(Focus(), hwndCnr);
    Key(hwndMain, VK_BACKTAB, AF_SHIFT);
    EXPECT_EQ(Focus(), Item(hwndMain, IDC_EXECSEL));
    // Space on the option is a click: it is written at once.
    Key(hwndMain, VK_SPACE);
    PmRunUntilIdle(hab);
    EXPECT_EQ(event_info.executeOnSelection, 1);
    Key(hwndMain, VK_TAB);
    EXPECT_EQ(Focus(), hwndCnr);
    // The icon view is the same one tab stop.
    PmSelectMenuItem(hwndMain, IDM_ICON);
    PmRunUntilIdle(hab);
    ASSERT_EQ(PmCnrView(hwndCnr), ULONG(CV_ICON));
    EXPECT_EQ(Focus(), hwndCnr);
    Key(hwndMain, VK_TAB);
    EXPECT_EQ(Focus(), Item(hwndMain, IDC_ADD));
    Key(hwndMain, VK_BACKTAB, AF_SHIFT);
    EXPECT_EQ(Focus(), hwndCnr);
}

TEST_F(KeyboardTest, EditorDaysAreReachedByArrowsAndSavedByEnter) {
    OpenMainWindow(kTwoEvents);
    Key(hwndMain, VK_TAB);
    ASSERT_EQ(Focus(), Item(hwndMain, IDC_ADD));
    Act([&] { Key(hwndMain, VK_NEWLINE); },
        [&](HWND dlg) {
            EXPECT_EQ(Focus(), Item(dlg, IDE_NAME));
            PmTypeText(Item(dlg, IDE_NAME), "Keys");
            Key(dlg, VK_NEWLINE);  // no default button: nothing happens, the text stays
            Key(dlg, VK_TAB);
            EXPECT_EQ(Focus(), Item(dlg, IDE_PROGRAM));
            PmTypeText(Item(dlg, IDE_PROGRAM), "true");
            for (ULONG id : {IDE_PARAMS, IDE_HOUR, IDE_MINUTE, IDE_EVERYDAY}) {
                Key(dlg, VK_TAB);
                EXPECT_EQ(Focus(), Item(dlg, id)) << "Tab to " << id;
            }
            // Down through the day boxes, none of which is a tab stop; Space checks
            // Monday, Wednesday and Saturday.
            const struct {
                ULONG id;
                bool check;
            } walk[] = {{IDE_SUN, false}, {IDE_MON, true},  {IDE_TUE, false}, {IDE_WED, true},
                        {IDE_THU, false}, {IDE_FRI, false}, {IDE_SAT, true},  {IDE_SAVE, false}};
            for (const auto& step : walk) {
                Key(dlg, VK_DOWN);
                EXPECT_EQ(Focus(), Item(dlg, step.id)) << "Down to " << step.id;
                if (step.check) Key(dlg, VK_SPACE);
            }
            EXPECT_TRUE(Checked(dlg, IDE_MON));
            EXPECT_FALSE(Checked(dlg, IDE_TUE));
            // Shift+Tab from Saturday goes back to the group's tab stop.
            Key(dlg, VK_UP);
            EXPECT_EQ(Focus(), Item(dlg, IDE_SAT));
            Key(dlg, VK_BACKTAB, AF_SHIFT);
            EXPECT_EQ(Focus(), Item(dlg, IDE_EVERYDAY));
            // Space on "Every Day" is its click: the day boxes are disabled, so Down
            // passes over them; a second Space gives them back.
            Key(dlg, VK_SPACE);
            EXPECT_TRUE(Checked(dlg, IDE_EVERYDAY));
            EXPECT_FALSE(WinIsWindowEnabled(Item(dlg, IDE_SUN)));
            Key(dlg, VK_DOWN);
            EXPECT_EQ(Focus(), Item(dlg, IDE_SAVE));
            Key(dlg, VK_UP);
            EXPECT_EQ(Focus(), Item(dlg, IDE_EVERYDAY));
            Key(dlg, VK_SPACE);
            EXPECT_TRUE(WinIsWindowEnabled(Item(dlg, IDE_SUN)));
            Key(dlg, VK_TAB);
            EXPECT_EQ(Focus(), Item(dlg, IDE_SAVE));
            Key(dlg, VK_NEWLINE);
        });
    EXPECT_EQ(editorOpened, 1);
    ASSERT_EQ(LONG(event_info.eventCount), 3);
    EXPECT_STREQ(event_info.events[2].name, "Keys");
    EXPECT_STREQ(event_info.events[2].program, "true");
    EXPECT_STREQ(event_info.events[2].dayText, " NYNYNNY");
    EXPECT_EQ(event_info.events[2].dayMask, 0x4A);
}

}  // namespace

// The list's keys and clicks, in the details and the icon view: each key moves the
// cursor and selects that one record, which is what the buttons and Enter act on.
class ListKeysTest : public KeyboardTest {
protected:
    // The id of the selected record and of the cursored one, 0 for none.
    ULONG Emphasized(USHORT fs) const {
        auto* r = static_cast<const EventCnrRecord*>(
            PVOIDFROMMR(WinSendMsg(hwndCnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(fs))));
        return r ? r->ulId : 0;
    }
    std::vector<ULONG> Selected() const {
        std::vector<ULONG> ids;
        for (const EventCnrRecord* r : Records())
            if (r->core.flRecordAttr & CRA_SELECTED) ids.push_back(r->ulId);
        return ids;
    }
};

std::vector<EventDesc> Events(int n) {
    static std::vector<std::string> names;
    while (int(names.size()) < n) names.push_back("E" + std::to_string(names.size() + 1));
    std::vector<EventDesc> events;
    for (int i = 0; i < n; ++i) events.push_back({names[size_t(i)].c_str(), "true", "", "06:30", " NYYYYYN"});
    return events;
}

TEST_F(ListKeysTest, EveryMovingKeySelectsTheOneRecordItReaches) {
    struct Case {
        const char* name;
        std::vector<USHORT> keys;
        // The record id reached in each view, 1 for the first; 0: past the
        // second and short of the last (a page on, or a line of icons on).
        ULONG details, icons;
    };
    // Forty records: more than a page in either view.
    const Case cases[] = {
        {"Down from none", {VK_DOWN}, 1, 1},
        {"Down twice", {VK_DOWN, VK_DOWN}, 2, 0},
        {"Up after Down thrice", {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}, 2, 0},
        {"Up at the top stays", {VK_DOWN, VK_UP}, 1, 1},
        {"End from none", {VK_END}, 40, 40},
        {"Home after End", {VK_END, VK_HOME}, 1, 1},
        {"Down at the bottom stays", {VK_END, VK_DOWN}, 40, 40},
        {"Home from none", {VK_HOME}, 1, 1},
        {"Page Down goes a page on", {VK_HOME, VK_PAGEDOWN}, 0, 0},
        {"Page Up goes back to the top", {VK_HOME, VK_PAGEDOWN, VK_PAGEDOWN, VK_PAGEUP, VK_PAGEUP, VK_PAGEUP}, 1, 1},
    };
    OpenMainWindow(Events(40));
    for (ULONG view : {ULONG(CV_DETAIL), ULONG(CV_ICON)}) {
        PmSelectMenuItem(hwndMain, view == CV_ICON ? IDM_ICON : IDM_DETAILS);
        PmRunUntilIdle(hab);
        ASSERT_EQ(PmCnrView(hwndCnr), view);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (view == CV_ICON ? " (icon view)" : " (details view)"));
            // From no cursor and no selection, as the list is when it is filled.
            WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
            PmRunUntilIdle(hab);
            ASSERT_EQ(Emphasized(CRA_SELECTED), 0u);
            ASSERT_EQ(Focus(), hwndCnr);
            for (USHORT vk : c.keys) Key(hwndMain, vk);
            PmRunUntilIdle(hab);
            ULONG cursored = Emphasized(CRA_CURSORED);
            EXPECT_EQ(Selected(), std::vector<ULONG>{cursored}) << "one record selected, the cursored one";
            ULONG expected = view == CV_ICON ? c.icons : c.details;
            if (expected != 0) {
                EXPECT_EQ(cursored, expected);
            } else {
                EXPECT_GT(cursored, 2u);
                EXPECT_LT(cursored, 40u);
            }
        }
    }
}

TEST_F(ListKeysTest, TheCursorKeepsItsRecordFromOneViewToTheOther) {
    OpenMainWindow(Events(40));
    for (USHORT vk : {VK_DOWN, VK_DOWN, VK_DOWN}) Key(hwndMain, vk);
    ULONG before = Emphasized(CRA_SELECTED);
    ASSERT_NE(before, 0u);
    for (USHORT view : {IDM_ICON, IDM_DETAILS, IDM_ICON}) {
        SCOPED_TRACE(view == IDM_ICON ? "icon view" : "details view");
        PmSelectMenuItem(hwndMain, view);
        PmRunUntilIdle(hab);
        EXPECT_EQ(Emphasized(CRA_CURSORED), before);
        EXPECT_EQ(Selected(), std::vector<ULONG>{before});
        Key(hwndMain, VK_END);
        EXPECT_EQ(Selected(), std::vector<ULONG>{40});
        Key(hwndMain, VK_HOME);
        EXPECT_EQ(Selected(), std::vector<ULONG>{1});
        for (USHORT vk : {VK_END, VK_HOME, VK_DOWN}) Key(hwndMain, vk);
        before = Emphasized(CRA_SELECTED);
    }
}

TEST_F(ListKeysTest, EnterStartsTheRecordTheKeysSelected) {
    OpenMainWindow(Events(3), 0, 1);
    for (auto [vk, name] : {std::pair{VK_END, "E3"}, {VK_HOME, "E1"}, {VK_DOWN, "E2"}}) {
        launched.clear();
        Key(hwndMain, vk);
        Act([&] { Key(hwndMain, VK_NEWLINE); });
        EXPECT_EQ(launched, std::vector<std::string>{name});
        EXPECT_EQ(editorOpened, 0);
    }
}

TEST_F(ListKeysTest, AClickPastTheCellsOfEitherPaneSelectsTheRow) {
    OpenMainWindow(Events(3));
    for (LONG pane : {0, 1}) {
        SCOPED_TRACE(pane == 0 ? "left pane" : "right pane");
        PmSelectRecord(hwndCnr, -1);
        PmRunUntilIdle(hab);
        ASSERT_TRUE(Selected().empty());
        // The left pane is wider than its icon and name; the right one may fill up.
        BOOL clicked = PmClickRowPastCells(hwndCnr, pane, 1);
        if (pane == 0) {
            ASSERT_TRUE(clicked) << "the left pane shows no room past its name";
        }
        if (!clicked) continue;
        PmRunUntilIdle(hab);
        EXPECT_EQ(Selected(), std::vector<ULONG>{2});
        // What the buttons act on: Delete asks, instead of saying nothing is selected.
        answers.push_back(MBID_NO);
        Act([&] { Click(IDC_DELETE); });
        ASSERT_FALSE(boxes.empty());
        EXPECT_STREQ(boxes.back().caption.c_str(), "Confirmation");
        boxes.clear();
    }
}
