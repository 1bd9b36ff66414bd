// The main window's "Next" column, its tray tooltip and the "~Catch up missed
// events" item, through the real window over a fixture file.
#include "ui_fixture.h"

#include "ui/commands.h"

#include <fstream>
#include <iterator>

namespace {

// Wednesday 15 May 2024; tests move the minute.
LONG clockMinute = 9 * 60 + 2;
CLOCKREADING MovableClock() {
    return CLOCKREADING{clockMinute / 60, clockMinute % 60, 3, 2024, 5, 15};
}

const std::vector<EventDesc> kEvents = {
    {"Early", "/bin/true", "", "08:00", " YYYYYYY"},
    {"Backup", "/usr/local/bin/backup", "--all", "09:00", " YYYYYYY"},
    {"Zürich 日本", "/usr/bin/report", "", "15:30", " NYYYYYN"},
    {"Cleanup", "/usr/bin/cleanup", "-v", "23:45", " YNNNNNY"},
};

class NextWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        clockMinute = 9 * 60 + 2;
        pfnReadClock = MovableClock;
    }

    void Tick() {
        PmFireTimers(hwndMain);
        ASSERT_TRUE(PmRunUntilIdle(hab));
    }

    ULONG CatchUpChecked() const {
        return LONGFROMMR(WinSendDlgItemMsg(hwndMain, FID_MENU, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_CATCHUP, TRUE),
                                            MPFROMSHORT(MIA_CHECKED)));
    }

    std::vector<unsigned char> FileBytes() const {
        std::ifstream in(cfgPath, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The catch-up byte as given, under our signature when fSigned.
    void WriteWithCatchUp(const std::vector<EventDesc>& events, BYTE flag, bool fSigned = true) {
        WriteConfig(cfgPath, events, 0, 0);
        std::fstream f(cfgPath, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12 + HDR_CATCHUP);
        f.put(char(flag));
        if (fSigned) {
            f.seekp(16);
            f.write("Tvrn\x01", 5);
        }
    }

    void Reopen() {
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        PmRunUntilIdle(hab);
        Open();
    }
};

TEST_F(NextWindowTest, NextColumnFollowsTicksAndChanges) {
    WriteConfig(cfgPath, kEvents, 0, 0);
    Open();
    EXPECT_EQ(Cell(0, COL_NEXT), "Thu") << "its window closed before the start";
    EXPECT_EQ(Cell(1, COL_NEXT), "09:02") << "its window is open: the next tick";
    EXPECT_EQ(Cell(2, COL_NEXT), "15:30");
    EXPECT_EQ(Cell(3, COL_NEXT), "Sat");

    Tick();
    ASSERT_EQ(launched, std::vector<std::string>{"Backup"});
    EXPECT_EQ(Cell(1, COL_NEXT), "Thu");

    // Re~set Events inside the window: it starts again at the next tick.
    PmSelectMenuItem(hwndMain, IDM_RESET);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(Cell(1, COL_NEXT), "09:02");

    // An edit the editor saved: the list learns of it through UM_REFRESH.
    memcpy(event_info.events[2].dayText, " NNNNNNN", 9);
    WinPostMsg(hwndMain, UM_REFRESH, MPVOID, MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(Cell(2, COL_NEXT), "Never");

    // A deletion moves the events down; their texts move with them.
    DeleteEvent(0);
    WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
    ExpectRecordsMatchTable();
    EXPECT_EQ(Cell(0, COL_NEXT), "09:02");
    EXPECT_EQ(Cell(1, COL_NEXT), "Never");
    EXPECT_EQ(Cell(2, COL_NEXT), "Sat");

    // The clock runs on to the evening.
    clockMinute = 23 * 60 + 50;
    Tick();
    EXPECT_EQ(Cell(2, COL_NEXT), "Sat");
    EXPECT_EQ(Cell(0, COL_NEXT), "Thu");
}

TEST_F(NextWindowTest, TrayToolTipNamesTheNextEventAndItsTime) {
    WriteConfig(cfgPath, kEvents, 0, 0);
    Open();
    EXPECT_EQ(PmTrayToolTip(hwndMain), "Next: Backup, 09:02");
    Tick();
    EXPECT_EQ(PmTrayToolTip(hwndMain), "Next: Zürich 日本, 15:30");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_NAME), "Early");

    PmSetSystemTrayAvailable(1);
    WinSendMsg(hwndMain, UM_HIDE, MPVOID, MPVOID);
    ASSERT_TRUE(PmTrayIconVisible(hwndMain));
    EXPECT_EQ(PmTrayToolTip(hwndMain), "Next: Zürich 日本, 15:30") << "the icon shown with the text kept for it";
    clockMinute = 15 * 60 + 30;
    Tick();
    EXPECT_EQ(PmTrayToolTip(hwndMain), "Next: Early, Tomorrow 08:00");
    // The title stays the program's.
    char title[64] = "";
    WinQueryWindowText(hwndMain, sizeof title, title);
    EXPECT_STREQ(title, MAIN_TITLE);
    WinSendMsg(hwndMain, UM_SHOW, MPVOID, MPVOID);
    PmSetSystemTrayAvailable(-1);
}

// Toggled like the option boxes: exactly 1 becomes 0, anything else 1; the check
// mark shows it and the file holds it in the header byte at offset 12.
TEST_F(NextWindowTest, CatchUpItemTogglesTheHeaderByteAndItsMark) {
    struct ToggleCase {
        const char* name;
        BYTE inFile;
        bool fSigned;
        ULONG checkedAtStart;
        BYTE afterFirst;
    };
    const ToggleCase cases[] = {
        {"a file from before: off", 0, false, 0, 1},
        {"on", 1, true, MIA_CHECKED, 0},
        {"2 counts as off", 2, true, 0, 1},
        {"1 without our signature: another program's byte, off", 1, false, 0, 1},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWithCatchUp({kEvents[2]}, c.inFile, c.fSigned);
        std::vector<unsigned char> before = FileBytes();
        if (hwndMain)
            Reopen();
        else
            Open();
        EXPECT_EQ(CatchUpChecked(), c.checkedAtStart);

        PmSelectMenuItem(hwndMain, IDM_CATCHUP);
        ASSERT_TRUE(PmRunUntilIdle(hab));
        std::vector<unsigned char> after = FileBytes();
        ASSERT_EQ(after.size(), sizeof(EventTable));
        EXPECT_EQ(after[12], c.afterFirst);
        EXPECT_EQ(CatchUpChecked(), c.afterFirst == 1 ? MIA_CHECKED : 0u);
        EXPECT_EQ(std::string(after.begin() + 16, after.begin() + 21), std::string("Tvrn\x01"))
            << "the option signs the file";
        after[12] = before[12];
        std::copy(before.begin() + 16, before.begin() + 21, after.begin() + 16);
        EXPECT_EQ(after, before) << "only the option's byte and the signature changed";

        PmSelectMenuItem(hwndMain, IDM_CATCHUP);
        ASSERT_TRUE(PmRunUntilIdle(hab));
        EXPECT_EQ(FileBytes()[12], c.afterFirst == 1 ? 0 : 1);
        EXPECT_EQ(CatchUpChecked(), c.afterFirst == 1 ? 0u : MIA_CHECKED);
    }
    EXPECT_TRUE(boxes.empty());
}

// Across a restart of the program: what ran before stays run, what was missed
// while the program was not running starts once at the first tick.
TEST_F(NextWindowTest, LateStartCatchesUpOnlyWhatDidNotRunToday) {
    WriteConfig(cfgPath, kEvents, 0, 0);
    Open();
    Tick();
    ASSERT_EQ(launched, std::vector<std::string>{"Backup"});
    PmSelectMenuItem(hwndMain, IDM_CATCHUP);  // on after Backup ran: Backup counts as run today
    ASSERT_TRUE(PmRunUntilIdle(hab));
    ASSERT_EQ(FileBytes()[12], 1);

    launched.clear();
    clockMinute = 9 * 60 + 40;
    Reopen();
    EXPECT_EQ(CatchUpChecked(), MIA_CHECKED);
    Tick();
    EXPECT_EQ(launched, std::vector<std::string>{"Early"}) << "Early was missed; Backup ran before the restart";
    Tick();
    EXPECT_EQ(launched.size(), 1u);

    launched.clear();
    clockMinute = 9 * 60 + 50;
    Reopen();
    Tick();
    EXPECT_TRUE(launched.empty()) << "Early's catch-up reached the file";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NextWindowTest, LateStartWithCatchUpOffStartsNothingMissed) {
    WriteConfig(cfgPath, kEvents, 0, 0);
    clockMinute = 9 * 60 + 40;
    Open();
    Tick();
    EXPECT_TRUE(launched.empty());
    std::vector<unsigned char> bytes = FileBytes();
    EventTable table;
    memcpy(&table, bytes.data(), sizeof table);
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(QueryRunDate(table.events[i]), 0) << i;
}

}  // namespace
