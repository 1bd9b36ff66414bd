// The main window's commands, run through the real window as the user runs them.
#include "ui_fixture.h"

#include "scheduler/run_log.h"
#include "ui/run_log_window.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// clang-format off
const std::vector<EventDesc> kFiveEvents = {
    {"One", "echo 1", "", "01:00", " YYYYYYY", "Y"},
    {"Two", "echo 2", "", "02:00", " YYYYYYY", "N"},
    {"Three", "echo 3", "", "03:00", " NYNYNYN", "Y"},
    {"Four", "echo 4", "", "04:00", " YNNNNNY", "N"},
    {"Five", "echo 5", "", "05:00", " NNNNNNN", "Y"},
};
// clang-format on

class CommandsTest : public UiFixture {
protected:
    // CN_ENTER as the container sends it for a double-click or Enter.
    void OpenSelected() { WinPostMsg(hwndMain, WM_CONTROL, MPFROM2SHORT(IDC_CONTAINER, CN_ENTER), MPVOID); }

    // Replaces the starter of sessions with one that only notes each request and reports 0, so no
    // program runs. A request becomes its inputs, " | " and its title, a null pointer counting as
    // empty text: event Five gives " /C echo 5 | Five". The lambda keeps this, so it must not be
    // called after the test object is gone.
    void CaptureSessions() {
        PmSetSessionStarter([this](const STARTDATA& sd) {
            started.push_back(std::string(sd.PgmInputs ? sd.PgmInputs : "") + " | " + (sd.PgmTitle ? sd.PgmTitle : ""));
            return (APIRET)0;
        });
    }

    // Grows by one entry per start and is not emptied between steps, so a later check counts from
    // the start of the test.
    std::vector<std::string> started;
};

// All four cases share one window and one file, so a trace left by an earlier case would also show
// in the later ones. Open is tried with both settings because it leads either to the editor or to
// a program start.
TEST_F(CommandsTest, EditDeleteAndOpenOnAnEmptyListDoNothingAndAskNothing) {
    OpenMainWindow({});
    CaptureSessions();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    static const struct {
        const char* label;
        LONG executeOnSelection;
        int action;  // 0 Edit, 1 Delete, 2 Open
    } cases[] = {{"edit", 0, 0}, {"delete", 0, 1}, {"open, editor", 0, 2}, {"open, execute", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set straight in the table in memory, as a click on the check box would save the file and
        // spoil the comparison with fileBefore.
        event_info.executeOnSelection = c.executeOnSelection;
        Act([&] {
            if (c.action == 0) {
                Click(IDC_EDIT);
            } else if (c.action == 1) {
                Click(IDC_DELETE);
            } else {
                OpenSelected();
            }
        });
        EXPECT_EQ(editorOpened, 0);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
        EXPECT_FALSE(std::filesystem::exists(bakPath));
    }
}

TEST_F(CommandsTest, EditWithNoneSelectedSaysSoAndOpensNothing) {
    OpenMainWindow(kFiveEvents);
    // Row -1 takes the selection away; rows count from 0.
    PmSelectRecord(hwndCnr, -1);
    Act([&] { Click(IDC_EDIT); });
    EXPECT_EQ(editorOpened, 0);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], "You must select an event to edit!", "Selection ERROR!", 16448u, hwndMain);
}

TEST_F(CommandsTest, AddSetsEditIndexAndAFullTableOpensNoEditor) {
    OpenMainWindow(kFiveEvents);
    // A selected row makes the -1 below meaningful: opening row 1 sets editIndex to 2, so an Add
    // that took up the selection would give 4 here, not -1.
    PmSelectRecord(hwndCnr, 3);
    Act([&] { Click(IDC_ADD); });
    EXPECT_EQ(editorOpened, 1);
    EXPECT_EQ(editIndex, -1);

    // Only the count is raised, the slots after the fifth stay unused: the count alone decides
    // that the table is full. The copy is taken after this change, so it shows just what the
    // refused Add does.
    event_info.eventCount = MAX_EVENTS;
    std::vector<BYTE> tableBefore = TableBytes();
    Act([&] { Click(IDC_ADD); });
    // The first Add left 1 here, so the 0 shows that the count covers one Act and not the whole
    // test.
    EXPECT_EQ(editorOpened, 0);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], "The event list is full! Delete an event before adding a new one.", "ERROR!", 16448u, hwndMain);
    EXPECT_EQ(TableBytes(), tableBefore);
}

TEST_F(CommandsTest, DeleteOfTheThirdOfFiveRenumbersListFileAndKeepsABackup) {
    OpenMainWindow(kFiveEvents);
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    // Row 2 is the third event, "Three".
    PmSelectRecord(hwndCnr, 2);
    PmStartRecording();
    Act([&] { Click(IDC_DELETE); });
    std::vector<PMDELIVERY> recorded = CommandTraffic(PmStopRecording());

    // The order matters: the box comes before any work on the list, and the reload is sent before
    // the list is filled, so the list is built from the table after the deletion.
    static const std::vector<STEP> want = {
        {ON_MAIN, WM_COMMAND, PMREC_POSTED, FALSE, 0, 0},
        {ON_ANY, 0, PMREC_MSGBOX, FALSE, 0, 0},
        {ON_MAIN, UM_RELOAD, PMREC_SENT, TRUE, 0, 0},
        {ON_MAIN, UM_FILLALL, PMREC_SENT, TRUE, 0, 0},
    };
    EXPECT_EQ(PmCompareSequence(Resolve(want), recorded), "");
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], "Are you sure you want to delete the selected event?", "Confirmation", 16420u, hwndMain);

    // The gap is closed and the ids stay equal to the position plus one: "Four" moves from slot 3
    // with id 4 to slot 2 with id 3, and "Five" follows it.
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"One", "Two", "Four", "Five"}));
    EXPECT_EQ(ListIds(), (std::vector<ULONG>{1, 2, 3, 4}));
    std::vector<BYTE> file = ReadBytes(cfgPath);
    // An assertion, because the cast below reads a whole EventTable from these bytes and would run
    // past the end of a shorter file.
    ASSERT_EQ(file.size(), sizeof(EventTable));
    const EventTable* saved = reinterpret_cast<const EventTable*>(file.data());
    EXPECT_EQ(LONG(saved->eventCount), 4);
    EXPECT_STREQ(saved->events[2].name, "Four");
    EXPECT_EQ(LONG(saved->events[2].id), 3);
    EXPECT_STREQ(saved->events[3].name, "Five");
    EXPECT_EQ(LONG(saved->events[3].id), 4);
    // The backup holds all five events, so it has to be made before the shortened table is saved.
    EXPECT_EQ(ReadBytes(bakPath), fileBefore);
}

TEST_F(CommandsTest, DeleteAnsweredNoChangesNothing) {
    OpenMainWindow(kFiveEvents);
    std::vector<BYTE> tableBefore = TableBytes();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    PmSelectRecord(hwndCnr, 2);
    // Answers the confirmation with No; with no answer set, the test above sees the deletion go
    // ahead.
    answers = {MBID_NO};
    Act([&] { Click(IDC_DELETE); });
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    // No backup either, so the copy is made after the answer and not before the question.
    EXPECT_FALSE(std::filesystem::exists(bakPath));
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
}

// The program told to quit while the confirmation is open (a signal's WM_QUIT): the
// real box's loop ends unanswered, nothing is deleted and the quit still ends the
// main loop.
TEST_F(CommandsTest, DeleteConfirmationEndedByAQuitDeletesNothing) {
    OpenMainWindow(kFiveEvents);
    std::vector<BYTE> tableBefore = TableBytes();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    PmSelectRecord(hwndCnr, 2);
    // An empty answerer takes away the scripted replies, so the box really opens and runs its own
    // message loop.
    PmSetMessageBoxAnswerer({});
    Click(IDC_DELETE);
    // The click only posts its command, so this quit lies behind it in the queue and is met by the
    // loop of the box, not by the main loop.
    WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
    // FALSE means that the run ended on WM_QUIT. A box that swallowed the message would leave the
    // main loop going and give TRUE.
    EXPECT_FALSE(PmRunUntilIdle(hab)) << "the quit was lost";
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    EXPECT_FALSE(std::filesystem::exists(bakPath));
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
}

TEST_F(CommandsTest, DeleteOfTheOnlyEventEmptiesListAndFile) {
    OpenMainWindow({{"Only", "true"}});
    PmSelectRecord(hwndCnr, 0);
    Act([&] { Click(IDC_DELETE); });
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
    std::vector<BYTE> file = ReadBytes(cfgPath);
    ASSERT_EQ(file.size(), sizeof(EventTable));
    // The file keeps its full size with no events left; only the count falls to 0.
    EXPECT_EQ(LONG(reinterpret_cast<const EventTable*>(file.data())->eventCount), 0);
}

TEST_F(CommandsTest, DeleteWithNoneSelectedSaysSoBeforeAskingAndDeletesNothing) {
    OpenMainWindow(kFiveEvents);
    std::vector<BYTE> tableBefore = TableBytes();
    PmSelectRecord(hwndCnr, -1);
    Act([&] { Click(IDC_DELETE); });
    // Exactly one box: the missing selection is found before the confirmation, which would
    // otherwise be the first of two.
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], "You must select an event to delete!", "Selection ERROR!", 16448u, hwndMain);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 5);
}

// Without a backup the deletion is not made: the file, the table and the list stay as
// they were, the box says so, and the program goes on.
TEST_F(CommandsTest, FailedBackupDuringDeleteDeletesNothingAndGoesOn) {
    OpenMainWindow(kFiveEvents);
    ASSERT_EQ(mkdir(bakPath.c_str(), 0700), 0);  // a directory cannot be replaced by a copy
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    std::vector<BYTE> tableBefore = TableBytes();
    // The text of one cell is kept as well as the row count, since a list filled again with other
    // rows could still have five.
    std::string thirdBefore = PmCnrCellText(hwndCnr, 2, 1);
    PmSelectRecord(hwndCnr, 2);
    PmStartRecording();
    Click(IDC_DELETE);
    // Run by hand, as the result is needed: TRUE says that the queue ran empty without a WM_QUIT.
    BOOL idle = PmRunUntilIdle(hab);
    std::vector<PMDELIVERY> recorded = CommandTraffic(PmStopRecording());

    EXPECT_TRUE(idle) << "WM_QUIT is waiting: the program ends";
    // The first box is the confirmation and the second the failure, so the backup is tried only
    // once the user has agreed.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "ERROR COPYING .CFG FILE");
    EXPECT_NE(boxes[1].text.find("your change was not made"), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find(bakPath + "\nIt is a directory, not a regular file"), std::string::npos)
        << boxes[1].text;
    for (const PMDELIVERY& d : recorded) EXPECT_NE(d.msg, (ULONG)WM_CLOSE) << "the main window was closed";
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 5);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, 1), thirdBefore);
    QMSG qmsg;
    // Looks for WM_QUIT alone and leaves the queue as it is, in case one was posted after the loop
    // had gone idle.
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(CommandsTest, OpenWithExecuteOnSelectionStartsTheProgramAndLeavesRunState) {
    OpenMainWindow(kFiveEvents, 0, 1);
    CaptureSessions();
    std::vector<BYTE> tableBefore = TableBytes();
    // Five is due on no day and has not run.
    Act([&] { PmOpenRecord(hwndCnr, 4); });
    EXPECT_EQ(editorOpened, 0);
    EXPECT_EQ(started, (std::vector<std::string>{" /C echo 5 | Five"}));
    // The whole table is compared, which covers the ran flag and the last run time: a start by
    // hand does not count as the event's scheduled run.
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 4, 6), "N");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 4, 8), "00:00");

    // Enter with nothing selected has no event to start.
    PmSelectRecord(hwndCnr, -1);
    Act([&] { OpenSelected(); });
    // Still the one start from above, not a second.
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(editorOpened, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandsTest, ExecuteOnSelectionOfTwoCountsAsOffAndTheFirstClickStoresOne) {
    OpenMainWindow(kFiveEvents, 0, 2);
    CaptureSessions();
    HWND box = WinWindowFromID(hwndMain, IDC_EXECSEL);
    // Only a stored 1 counts as on, so 2 shows as unchecked.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(box, BM_QUERYCHECK, MPVOID, MPVOID)), 0u);

    Act([&] { PmOpenRecord(hwndCnr, 1); },
        [&](HWND dlg) {
            // The editor gets the one-based number of the event, 2 for row 1. These checks run
            // while the editor is open, and closing it here lets the step end.
            EXPECT_EQ(editIndex, 2);
            EXPECT_EQ(Text(dlg, IDE_NAME), "Two");
            PmCloseWindow(dlg);
        });
    EXPECT_EQ(editorOpened, 1);
    EXPECT_TRUE(started.empty());

    Act([&] { PmClick(box); });
    // The click turns "off" into 1. Flipping the stored number between zero and nonzero would have
    // made 0 of the 2.
    EXPECT_EQ(LONG(event_info.executeOnSelection), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(box, BM_QUERYCHECK, MPVOID, MPVOID)), 1u);
    std::vector<BYTE> file = ReadBytes(cfgPath);
    ASSERT_EQ(file.size(), sizeof(EventTable));
    EXPECT_EQ(LONG(reinterpret_cast<const EventTable*>(file.data())->executeOnSelection), 1);
    EXPECT_FALSE(std::filesystem::exists(bakPath));  // the toggles save without a backup

    // The same row as before now starts its program, so the new setting works at once, without
    // opening the window again.
    Act([&] { PmOpenRecord(hwndCnr, 1); });
    EXPECT_EQ(started, (std::vector<std::string>{" /C echo 2 | Two"}));
}

TEST_F(CommandsTest, StartMinimizedToggleWritesAtOnceAndKeepsTheWindowVisible) {
    // Any stored value but 1 counts as off and toggles to 1, so 2 and -7 go the same way as 0.
    static const struct {
        LONG stored;
        LONG toggled;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {-7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        OpenMainWindow({{"One", "true"}}, c.stored, 0);
        PmRunUntilIdle(hab);
        HWND box = WinWindowFromID(hwndMain, MINIMIZED);
        Act([&] { PmClick(box); });
        EXPECT_EQ(LONG(event_info.startMinimized), c.toggled);
        EXPECT_EQ((LONG)LONGFROMMR(WinSendMsg(box, BM_QUERYCHECK, MPVOID, MPVOID)), c.toggled);
        std::vector<BYTE> file = ReadBytes(cfgPath);
        ASSERT_EQ(file.size(), sizeof(EventTable));
        EXPECT_EQ(LONG(reinterpret_cast<const EventTable*>(file.data())->startMinimized), c.toggled);
        // Visibility follows the value the window was opened with, not the new one: with 1 stored
        // it stays hidden even though the click has just made it 0.
        EXPECT_EQ(WinIsWindowVisible(hwndMain) != FALSE, c.stored != 1);
        // Each case needs a window opened with its own stored value. The handle is cleared because
        // it no longer names a window, and the messages left over are worked off before the next
        // one opens.
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        PmRunUntilIdle(hab);
    }
}

TEST_F(CommandsTest, ExitClosesTheMainWindowWhichQuits) {
    OpenMainWindow(kFiveEvents);
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    PmSelectMenuItem(hwndMain, IDM_EXIT);
    // FALSE, as the close has to end in a WM_QUIT.
    EXPECT_FALSE(PmRunUntilIdle(hab));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
}

TEST_F(CommandsTest, ResetEventsClearsTheRanMarksAndRepaintsTheList) {
    OpenMainWindow(kFiveEvents);
    for (LONG i = 0; i < 5; i++) {
        // Two bytes, the letter and its terminator. All five are marked here, after opening, so
        // that each one has something to reset.
        memcpy(event_info.events[i].ranFlag, "Y", 2);
    }
    ULONG paintsBefore = PmCnrPaintCount(hwndCnr);
    PmSelectMenuItem(hwndMain, IDM_RESET);
    PmRunUntilIdle(hab);
    for (LONG i = 0; i < 5; i++) {
        EXPECT_STREQ(event_info.events[i].ranFlag, "N") << i;
        EXPECT_EQ(PmCnrCellText(hwndCnr, i, 6), "N") << i;
    }
    // The cell texts alone would not prove that the screen was drawn again, so the paint count has
    // to rise too.
    EXPECT_GT(PmCnrPaintCount(hwndCnr), paintsBefore);
    EXPECT_TRUE(boxes.empty());
}

// "Run log" opens one window of its own, owned by the main window and not modal; a
// second choice shows the entries as they are now in the same window; Escape and
// the close button close it.
TEST_F(CommandsTest, RunLogOpensOneWindowWithTheLatestEntries) {
    OpenMainWindow(kFiveEvents);
    std::string log = dir + "/TAVORINE.LOG";
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    // A log line has its fields parted by tabs, and the window shows two spaces for each, as the
    // next lambda builds it. The name holds a two-byte UTF-8 letter, which must come through
    // unchanged.
    auto entry = [](int i) { return "2026-12-22 10:00:00\tZ\xC3\xBCrich\tstarted in xterm\tcmd " + std::to_string(i); };
    auto shown = [](int i) { return "2026-12-22 10:00:00  Z\xC3\xBCrich  started in xterm  cmd " + std::to_string(i); };
    auto windowText = [](HWND hwnd) {
        // One more than the text length leaves room for the terminator; the resize then cuts the
        // string to the characters copied.
        std::string text(size_t(WinQueryDlgItemTextLength(hwnd, IDL_ENTRIES)) + 1, '\0');
        text.resize(WinQueryDlgItemText(hwnd, IDL_ENTRIES, LONG(text.size()), text.data()));
        return text;
    };

    ASSERT_EQ(hwndRunLog, NULLHANDLE);
    PmSelectMenuItem(hwndMain, IDM_RUNLOG);
    PmRunUntilIdle(hab);
    HWND first = hwndRunLog;
    ASSERT_NE(first, NULLHANDLE);
    EXPECT_EQ(WinQueryWindow(first, QW_OWNER), hwndMain);
    EXPECT_TRUE(WinIsWindowVisible(first));
    // A modal window would have disabled its owner.
    EXPECT_TRUE(WinIsWindowEnabled(hwndMain)) << "the run log window is not modal";
    EXPECT_EQ(windowText(first), "No program has been started yet.");

    // More entries than are shown: the latest, oldest first, in the same window.
    for (int i = 0; i < int(CRUNLOG_SHOWN) + 25; i++) ASSERT_TRUE(AppendRunLogLine(log.c_str(), entry(i)));
    PmSelectMenuItem(hwndMain, IDM_RUNLOG);
    PmRunUntilIdle(hab);
    EXPECT_EQ(hwndRunLog, first) << "a second window opened";
    std::string text = windowText(first);
    // Entries 0 to CRUNLOG_SHOWN + 24 were written and the last CRUNLOG_SHOWN are shown, so the
    // first line is entry 25. Searching backwards from position 0 matches only at the very start.
    EXPECT_EQ(text.rfind(shown(25) + "\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(text.size() - text.rfind('\n') - 1, shown(int(CRUNLOG_SHOWN) + 24).size());
    // One newline fewer than there are lines, so none follows the last entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(CRUNLOG_SHOWN) - 1);

    // Escape closes it; the next choice opens a new one, which the close button closes.
    PmPressKey(first, AF_VIRTUALKEY, VK_ESC);
    PmRunUntilIdle(hab);
    EXPECT_EQ(hwndRunLog, NULLHANDLE);
    // A destroyed window has no owner to report, while one that was merely hidden would still name
    // the main window.
    EXPECT_EQ(WinQueryWindow(first, QW_OWNER), NULLHANDLE) << "the window stayed";
    PmSelectMenuItem(hwndMain, IDM_RUNLOG);
    PmRunUntilIdle(hab);
    HWND second = hwndRunLog;
    ASSERT_NE(second, NULLHANDLE);
    PmCloseWindow(second);
    PmRunUntilIdle(hab);
    EXPECT_EQ(hwndRunLog, NULLHANDLE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
}

// A log in the place of which there is a FIFO is not read and never waited on: the
// window says why.
TEST_F(CommandsTest, RunLogWindowSaysWhyALogIsNotRead) {
    OpenMainWindow(kFiveEvents);
    std::string log = dir + "/TAVORINE.LOG";
    // An ordinary open of a FIFO for reading waits for a writer, and none comes here, so a program
    // that read the log that way would hang in this test.
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    PmSelectMenuItem(hwndMain, IDM_RUNLOG);
    PmRunUntilIdle(hab);
    ASSERT_NE(hwndRunLog, NULLHANDLE);
    CHAR text[1024] = "";
    WinQueryDlgItemText(hwndRunLog, IDL_ENTRIES, sizeof text, text);
    EXPECT_EQ(std::string(text), "The run log is not shown:\n\n" + log +
                                     ": It is a FIFO, not a regular file.\n\nTavorine leaves it as it is.");
    EXPECT_TRUE(boxes.empty());
}

}  // namespace

namespace {

// The icon each list record shows, in list order.
std::vector<HPOINTER> RecordIcons(HWND hwndMain) {
    // Starts at the first record and asks for the one after each until there is none, so an empty
    // list gives an empty vector. Item order makes the positions match the row numbers.
    std::vector<HPOINTER> icons;
    RECORDCORE* record = static_cast<RECORDCORE*>(PVOIDFROMMR(
        WinSendDlgItemMsg(hwndMain, IDC_CONTAINER, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    for (; record;
         record = static_cast<RECORDCORE*>(PVOIDFROMMR(WinSendDlgItemMsg(
             hwndMain, IDC_CONTAINER, CM_QUERYRECORD, MPFROMP(record), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
        icons.push_back(record->hptrIcon);
    return icons;
}

// Pausing one event greys its icon and its Next, saved with a backup; "Pause all"
// greys them all and says so in the tray's and the clock's tooltips.
TEST_F(CommandsTest, PauseAndPauseAllShowInTheListTheTooltipsAndTheFile) {
    OpenMainWindow(kFiveEvents);
    HPOINTER normal = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_EVENTICON);
    HPOINTER grey = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_PAUSEDICON);
    // With equal handles the icon comparisons below would hold whatever the list shows.
    ASSERT_NE(normal, grey);
    HWND clock = WinWindowFromID(hwndMain, IDC_CLOCK);
    EXPECT_EQ(PmWindowToolTip(clock), "");

    PmSelectRecord(hwndCnr, 1);
    Act([&] { PmSelectMenuItem(hwndMain, IDM_PAUSE); });
    EXPECT_EQ(RecordIcons(hwndMain), (std::vector<HPOINTER>{normal, grey, normal, normal, normal}));
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, 9), "Paused");
    std::vector<BYTE> file = ReadBytes(cfgPath);
    ASSERT_EQ(file.size(), sizeof(EventTable));
    // Byte 1363 of the file: past the 524 bytes before the events and the 442 of the first event,
    // then byte 397 of the second one.
    EXPECT_EQ(file[524 + 442 + 397], REC_PAUSED);
    EXPECT_TRUE(std::filesystem::exists(bakPath));
    // One paused event must not be announced as all of them.
    EXPECT_NE(PmTrayToolTip(hwndMain), TEXT_PAUSEDALL);

    Act([&] { PmSelectMenuItem(hwndMain, IDM_PAUSEALL); });
    EXPECT_EQ(RecordIcons(hwndMain), std::vector<HPOINTER>(5, grey));
    EXPECT_EQ(PmTrayToolTip(hwndMain), TEXT_PAUSEDALL);
    EXPECT_EQ(PmWindowToolTip(clock), TEXT_PAUSEDALL);
    // The reserved header bytes begin at image offset 12, so this is headerReserved[1], next to
    // the catch-up byte.
    EXPECT_EQ(ReadBytes(cfgPath)[13], 1);

    // The two pauses are kept apart and taken back one by one: this ends the pause of all, while
    // the second event keeps its own mark until the next line.
    Act([&] { PmSelectMenuItem(hwndMain, IDM_PAUSEALL); });
    Act([&] { PmSelectMenuItem(hwndMain, IDM_PAUSE); });  // the selection is still the second
    EXPECT_EQ(RecordIcons(hwndMain), std::vector<HPOINTER>(5, normal));
    EXPECT_EQ(PmWindowToolTip(clock), "");
    EXPECT_NE(PmCnrCellText(hwndCnr, 1, 9), "Paused");
    // Read again, as the earlier copy still holds the paused state.
    file = ReadBytes(cfgPath);
    EXPECT_EQ(file[13], 0);
    EXPECT_EQ(file[524 + 442 + 397], 0);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
