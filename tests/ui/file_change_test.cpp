// The main window when another program changes TAVORINE.CFG: read again at the
// tick or right after a command whose save found it changed, the list and the
// option boxes rebuilt from it, and the user told.
#include "ui_fixture.h"

#include "store/event_table.h"
#include "tests/fixture_bytes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

const std::vector<EventDesc> mine = {
    {"Backup", "/usr/local/bin/backup", "--all", "09:00", " YYYYYYY"},
    {"Report", "/usr/bin/report", "", "15:30", " NYYYYYN"},
};
// The count and all names differ from the first list, so a check on either tells which table is
// loaded. The names are not in alphabetical order, so the cell checks also show that the list
// keeps the file's order.
const std::vector<EventDesc> theirs = {
    {"Zurich", "/usr/bin/zurich", "", "07:00", " YYYYYYY"},
    {"Tokyo", "/usr/bin/tokyo", "", "08:00", " YYYYYYY"},
    {"Lima", "/usr/bin/lima", "", "10:00", " YYYYYYY"},
};

class FileChange : public MainWindowFixture {
protected:
    // Written beside and renamed over the file, as another program would.
    void ReplaceByHand(const std::vector<EventDesc>& events, LONG startMinimized, LONG executeOnSelection) {
        // The new file is complete before rename puts it in place, so the window never finds a
        // half-written one. The temporary name is in the same directory, which keeps the rename
        // within one file system.
        std::string temp = cfgPath + ".by-hand";
        WriteConfig(temp, events, startMinimized, executeOnSelection);
        ASSERT_EQ(rename(temp.c_str(), cfgPath.c_str()), 0);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const PMMSGBOXCALL& b : boxes) out.push_back(b.caption);
        return out;
    }
    std::vector<BYTE> FileBytes() const { return ReadBytes(cfgPath); }
};

// The change is noticed only when the timer fires. Comparing the full list of captions also proves
// that exactly one box was shown.
TEST_F(FileChange, TickReadsTheChangedFileRebuildsTheListAndTells) {
    WriteConfig(cfgPath, mine, 0, 0);
    Open();
    ASSERT_TRUE(boxes.empty());
    ReplaceByHand(theirs, 0, 1);
    PmFireTimers(hwndMain);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(Captions(), std::vector<std::string>{".CFG FILE READ AGAIN"});
    ASSERT_EQ(event_info.eventCount, 3);
    ExpectRecordsMatchTable();
    EXPECT_EQ(Cell(0, COL_NAME), "Zurich");
    EXPECT_EQ(Cell(2, COL_NAME), "Lima");
    EXPECT_EQ(Checked(IDC_EXECSEL), 1u);
    EXPECT_EQ(Checked(MINIMIZED), 0u);

    // Read once: the next tick has nothing to tell.
    PmFireTimers(hwndMain);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(FileChange, ToggleOverAChangedFileIsNotSavedAndTheFileIsReadAtOnce) {
    WriteConfig(cfgPath, mine, 0, 0);
    Open();
    ReplaceByHand(theirs, 0, 0);
    std::vector<BYTE> before = FileBytes();
    // No timer is fired here, so the reading that follows comes from the command itself. The
    // refused save comes first and the new reading second, and the toggled option falls back to
    // the file's 0.
    WinSendMsg(hwndMain, WM_CONTROL, MPFROM2SHORT(MINIMIZED, BN_CLICKED), MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(Captions(), (std::vector<std::string>{".CFG FILE CHANGED", ".CFG FILE READ AGAIN"}));
    EXPECT_EQ(FileBytes(), before) << "the other program's file was written over";
    EXPECT_EQ(event_info.startMinimized, 0);
    EXPECT_EQ(Checked(MINIMIZED), 0u);
    ExpectRecordsMatchTable();
    EXPECT_EQ(Cell(1, COL_NAME), "Tokyo");

    // Now the toggle is saved over the file that was read.
    boxes.clear();
    // The same click now succeeds, because the file is the one last read. The option shows as 1 at
    // byte 4, and the size shows that a whole table was written.
    WinSendMsg(hwndMain, WM_CONTROL, MPFROM2SHORT(MINIMIZED, BN_CLICKED), MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadBytes(cfgPath)[4], 1);
    EXPECT_EQ(ReadBytes(cfgPath).size(), sizeof(EventTable));
}

TEST_F(FileChange, DeleteOverAChangedFileIsNotSavedAndTheListShowsTheFile) {
    WriteConfig(cfgPath, mine, 0, 0);
    Open();
    ReplaceByHand(theirs, 0, 0);
    std::vector<BYTE> before = FileBytes();
    // Yes is the answer to every box, so the deletion is confirmed and gets as far as its save,
    // which is where the changed file is noticed.
    answer = [](const PMMSGBOXCALL&) { return ULONG(MBID_YES); };
    PmSelectRecord(hwndCnr, 0);
    WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDC_DELETE), MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Confirmation", ".CFG FILE CHANGED", ".CFG FILE READ AGAIN"}));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_FALSE(std::filesystem::exists(dir + "/TAVORINE.BAK"));
    // Three events are the file's own. The old table would have 2, or 1 after the deletion, and a
    // deletion applied to the new table would leave 2.
    ASSERT_EQ(event_info.eventCount, 3);
    ExpectRecordsMatchTable();
}

}  // namespace
