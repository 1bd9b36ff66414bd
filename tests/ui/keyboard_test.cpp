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
