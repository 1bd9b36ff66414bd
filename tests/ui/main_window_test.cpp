// The main window: its initialisation, its list, its views and its private messages.
#include "ui_fixture.h"

#include "store/event_table.h"

#include <cstring>

namespace {

// Each day string is a space followed by Sunday to Saturday, so Wednesday is the character at
// index 4. At the fixture's Wednesday 09:02 Backup is due, Report is still to come at 15:30, and
// Cleanup has N and waits for Saturday.
const std::vector<EventDesc> threeEvents = {
    {"Backup", "/usr/local/bin/backup", "--all", "09:00", " YYYYYYY"},
    {"Report", "/usr/bin/report", "", "15:30", " NYYYYYN"},
    {"Cleanup", "/usr/bin/cleanup", "-v", "23:45", " YNNNNNY"},
};

// ---- Initialisation ---------------------------------------------------------------

// What initialisation delivers, before and after the loop's first messages.
const std::vector<ULONG> initMessages = {
    WM_INITDLG, WM_SETICON, CM_ALLOCDETAILFIELDINFO, CM_INSERTDETAILFIELDINFO, CM_SETCNRINFO, BM_SETCHECK,
    UM_HIDE,    UM_FILLALL, CM_ALLOCRECORD,          CM_INSERTRECORD,          WM_TIMER};

// clang-format off
#define INIT_FRAME                                                        \
    {ON_MAIN, WM_INITDLG, PMREC_SENT, FALSE, 0, 0},                       \
    {ON_MAIN, WM_SETICON, PMREC_SENT, FALSE, 0, 0},                       \
    {IDC_CONTAINER, CM_ALLOCDETAILFIELDINFO, PMREC_SENT, TRUE, 10, 0},    \
    {IDC_CONTAINER, CM_INSERTDETAILFIELDINFO, PMREC_SENT, FALSE, 0, 0},   \
    {IDC_CONTAINER, CM_SETCNRINFO, PMREC_SENT, FALSE, 0, 0},              \
    {IDC_CONTAINER, CM_SETCNRINFO, PMREC_SENT, FALSE, 0, 0}
// One allocate and insert pair stands for one event, so three events need three pairs in a
// sequence; inserting all records in one call would not match.
#define ONE_RECORD                                                        \
    {IDC_CONTAINER, CM_ALLOCRECORD, PMREC_SENT, FALSE, 0, 0},             \
    {IDC_CONTAINER, CM_INSERTRECORD, PMREC_SENT, FALSE, 0, 0}
// clang-format on

const std::vector<STEP> initMinimizedBothOptions = {
    INIT_FRAME,
    {MINIMIZED, BM_SETCHECK, PMREC_SENT, TRUE, 1, 0},
    {IDC_EXECSEL, BM_SETCHECK, PMREC_SENT, TRUE, 1, 0},
    {ON_MAIN, UM_HIDE, PMREC_POSTED, TRUE, 0, 0},
    {ON_MAIN, UM_FILLALL, PMREC_POSTED, TRUE, 0, 0},
    ONE_RECORD,
    ONE_RECORD,
    ONE_RECORD,
};
// An option of 2 counts as off: no check mark is set and no UM_HIDE is posted, and only the fill
// remains.
const std::vector<STEP> initOptionsTwo = {
    INIT_FRAME, {ON_MAIN, UM_FILLALL, PMREC_POSTED, TRUE, 0, 0}, ONE_RECORD, ONE_RECORD, ONE_RECORD,
};
// Without events UM_FILLALL is not posted at all. executeOnSelection is 0 here, so its box gets no
// BM_SETCHECK either.
const std::vector<STEP> initMinimizedNoEvents = {
    INIT_FRAME,
    {MINIMIZED, BM_SETCHECK, PMREC_SENT, TRUE, 1, 0},
    {ON_MAIN, UM_HIDE, PMREC_POSTED, TRUE, 0, 0},
};
// The box of the missing file comes after the columns and before anything else.
const std::vector<STEP> initNoFile = {
    INIT_FRAME,
    {ON_MAIN, WM_NULL, PMREC_MSGBOX, TRUE, MB_OK | MB_ERROR | MB_MOVEABLE, 256},
};

// One start-up and what it must lead to. visibleAfterLoop is kept apart from the sequence because
// the window is visible at first in each case, and a posted UM_HIDE takes effect only in the loop.
struct InitCase {
    const char* name;
    bool writeFile;
    LONG startMinimized;
    LONG executeOnSelection;
    bool withEvents;
    const std::vector<STEP>* sequence;
    bool visibleAfterLoop;
};

TEST_F(MainWindowFixture, InitialisationPostsHideAndFillOnlyWhenAsked) {
    const InitCase cases[] = {
        {"startMinimized 1, executeOnSelection 1, events", true, 1, 1, true, &initMinimizedBothOptions, false},
        {"both options 2, events", true, 2, 2, true, &initOptionsTwo, true},
        {"startMinimized 1, no events", true, 1, 0, false, &initMinimizedNoEvents, false},
        {"options 0 and no file", false, 0, 0, false, &initNoFile, true},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // event_info is global and still holds the last case's table. The file is removed as well,
        // so that the case with writeFile false really finds none.
        memset(&event_info, 0, sizeof event_info);
        std::filesystem::remove(cfgPath);
        if (c.writeFile)
            WriteConfig(cfgPath, c.withEvents ? threeEvents : std::vector<EventDesc>{}, c.startMinimized,
                        c.executeOnSelection);
        boxes.clear();

        // Recording starts before the window exists, or WM_INITDLG and the column messages would
        // be missed.
        PmStartRecording();
        Open(false);
        // The loader shows the window; posted messages wait for the loop.
        EXPECT_TRUE(WinIsWindowVisible(hwndMain));
        // UM_FILLALL is still in the queue, so the list is empty even with events in the table.
        EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
        ASSERT_TRUE(PmRunUntilIdle(hab));
        // WM_TIMER is among initMessages though no sequence expects it, so a tick during start-up
        // fails the comparison. Messages not in that list are ignored.
        std::vector<PMDELIVERY> got = Only(PmStopRecording(), initMessages);

        EXPECT_EQ(PmCompareSequence(Resolve(*c.sequence), got), "");
        EXPECT_EQ(bool(WinIsWindowVisible(hwndMain)), c.visibleAfterLoop);
        EXPECT_EQ(Checked(MINIMIZED), c.startMinimized == 1 ? 1u : 0u);
        EXPECT_EQ(Checked(IDC_EXECSEL), c.executeOnSelection == 1 ? 1u : 0u);
        char title[64] = "";
        WinQueryWindowText(hwndMain, sizeof title, title);
        EXPECT_STREQ(title, MAIN_TITLE);
        EXPECT_EQ(PmCnrView(hwndCnr), CV_DETAIL);
        EXPECT_EQ(PmCnrRowCount(hwndCnr), c.withEvents ? 3 : 0);
        EXPECT_EQ(boxes.size(), c.writeFile ? 0u : 1u);
        // Destroyed only after Resolve and the checks have used its handles. The handle is then
        // cleared so that the clean-up after the test does not destroy the window again.
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
    }
}

TEST_F(MainWindowFixture, TimerRunsTheTickOnTheWindow) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    std::string startupClock = ClockText();
    EXPECT_NE(startupClock, "");
    PmStartRecording();
    PmFireTimers(hwndMain);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    static const std::vector<STEP> tick = {{ON_MAIN, WM_TIMER, PMREC_POSTED, FALSE, 0, 0}};
    EXPECT_EQ(PmCompareSequence(Resolve(tick), OnlyTick(PmStopRecording(), {WM_TIMER})), "");
    EXPECT_EQ(ClockText(), "09:02");
    // Backup's 09:00 start is still open at 09:02; Report's time has not come and Cleanup does not
    // run on Wednesdays, so exactly one program starts.
    EXPECT_EQ(launched, std::vector<std::string>{"Backup"});
}

// A box would block in a real modal loop; the answerer stands in for that loop
// and dispatches what is waiting, as the loop would.
TEST_F(MainWindowFixture, TickRunsWhileAMessageBoxIsOpen) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    PmSelectRecord(hwndCnr, 2);
    std::string clockInsideBox;
    size_t launchesInsideBox = 0;
    // Runs inside the WinSendMsg below, while the command handler waits for its answer. The clock
    // text and launch count are taken here, since after the send they would not show whether the
    // tick ran during the box or later.
    answer = [&](const PMMSGBOXCALL&) {
        PmFireTimers(hwndMain);
        PmRunUntilIdle(hab);
        clockInsideBox = ClockText();
        launchesInsideBox = launched.size();
        return ULONG(MBID_NO);
    };
    PmStartRecording();
    WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDC_DELETE), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    std::vector<PMDELIVERY> got = OnlyTick(PmStopRecording(), {WM_COMMAND, WM_TIMER});

    static const std::vector<STEP> sequence = {
        {ON_MAIN, WM_COMMAND, PMREC_SENT, FALSE, 0, 0},
        {ON_MAIN, WM_NULL, PMREC_MSGBOX, TRUE, MB_YESNO | MB_WARNING | MB_MOVEABLE, 256},
        {ON_MAIN, WM_TIMER, PMREC_POSTED, FALSE, 0, 0},
    };
    EXPECT_EQ(PmCompareSequence(Resolve(sequence), got), "");
    EXPECT_EQ(clockInsideBox, "09:02");
    EXPECT_EQ(launchesInsideBox, 1u);
    EXPECT_EQ(event_info.eventCount, 3);
}

// ---- The list -------------------------------------------------------------------

TEST_F(MainWindowFixture, ListHoldsOneRecordPerEventInSlotOrder) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    ExpectRecordsMatchTable();
    std::vector<EventCnrRecord*> records = Records();
    ASSERT_EQ(records.size(), 3u);
    // One icon for every record.
    for (EventCnrRecord* r : records) EXPECT_EQ(r->core.hptrIcon, records[0]->core.hptrIcon);

    // Rows and columns count from 0. An event that has not run shows N and 00:00, and its Next
    // cell shows a time for today or a weekday for a later day.
    struct CellCase {
        LONG row, column;
        const char* text;
    };
    // clang-format off
    static const CellCase cells[] = {
        {0, COL_NAME, "Backup"}, {0, COL_PROGRAM, "/usr/local/bin/backup"}, {0, COL_PARAMETERS, "--all"},
        {1, COL_DAYS, " NYYYYYN"}, {1, COL_TIME, "15:30"}, {2, COL_RAN, "N"}, {2, COL_LAST, "00:00"},
        // Wednesday 09:02: Backup's window is still open, Cleanup runs on weekends only.
        {0, COL_NEXT, "09:02"}, {1, COL_NEXT, "15:30"}, {2, COL_NEXT, "Sat"},
    };
    // clang-format on
    for (const CellCase& c : cells) EXPECT_EQ(Cell(c.row, c.column), c.text) << c.row << "," << c.column;
}

// A slot whose name fills its field has no terminator; the record's copy has one,
// and shows no byte of the program behind it.
TEST_F(MainWindowFixture, RecordNameIsATerminatedCopyOfAFullNameField) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    // The 32 bytes are 25 letters and seven X's without the literal's terminator, so the field is
    // full to its end.
    memcpy(event_info.events[1].name, "NameOfThirtyTwoCharactersXXXXXXX", 32);
    // The name is copied into the record, so a change in the slot needs the records rebuilt before
    // it shows. WinSendMsg returns when the reload is done, so the loop need not run.
    WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
    std::vector<EventCnrRecord*> records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[1]->szName, "NameOfThirtyTwoCharactersXXXXXXX");
    EXPECT_EQ(Cell(1, COL_NAME), "NameOfThirtyTwoCharactersXXXXXXX");
}

// The run cells point into the table, so a tick needs a repaint and not new records. The test
// holds this from three sides: no record message is seen, the paint count rises, and the record
// pointers stay the same.
TEST_F(MainWindowFixture, RunStateShowsAtTheNextRepaintWithoutRebuild) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    std::vector<EventCnrRecord*> before = Records();
    ASSERT_EQ(Cell(0, COL_RAN), "N");
    ASSERT_EQ(Cell(0, COL_LAST), "00:00");
    ULONG paints = PmCnrPaintCount(hwndCnr);

    PmStartRecording();
    PmFireTimers(hwndMain);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    std::vector<PMDELIVERY> rebuilt =
        Only(PmStopRecording(), {CM_ALLOCRECORD, CM_INSERTRECORD, CM_REMOVERECORD, UM_RELOAD, UM_FILLALL});

    EXPECT_EQ(launched, std::vector<std::string>{"Backup"});
    EXPECT_TRUE(rebuilt.empty()) << PmCompareSequence({}, rebuilt);
    EXPECT_GT(PmCnrPaintCount(hwndCnr), paints);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(Cell(0, COL_RAN), "Y");
    EXPECT_EQ(Cell(0, COL_LAST), "09:02");
    // Backup has run today, so its next start moves from 09:02 to Thursday; Report's row must stay
    // as it was.
    EXPECT_EQ(Cell(0, COL_NEXT), "Thu");
    EXPECT_EQ(Cell(1, COL_RAN), "N");
    EXPECT_EQ(Cell(1, COL_LAST), "00:00");
    EXPECT_EQ(Cell(1, COL_NEXT), "15:30");
}

TEST_F(MainWindowFixture, ReloadAfterDeletionMatchesTheTable) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    ULONG beeps = PmBeepCount();
    // Report and Cleanup move down to slots 0 and 1. The reload gives them ids 1 and 2, which
    // ExpectRecordsMatchTable checks along with the pointers.
    DeleteEvent(0);
    WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
    EXPECT_EQ(PmBeepCount(), beeps);
    ExpectRecordsMatchTable();
    EXPECT_EQ(Cell(0, COL_NAME), "Report");
    EXPECT_EQ(Cell(1, COL_NAME), "Cleanup");

    // The higher slot goes first: after DeleteEvent(0) the last event would sit in slot 0, and
    // slot 1 would no longer be in use.
    DeleteEvent(1);
    DeleteEvent(0);
    WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
    // The list still held two records when this reload began, so it does not beep, though the
    // table is empty by then.
    EXPECT_EQ(PmBeepCount(), beeps);
}

TEST_F(MainWindowFixture, ReloadOfAnEmptyListBeepsThenFills) {
    WriteConfig(cfgPath, {}, 0, 0);
    Open();
    // Events that reached the table while the list was empty.
    for (LONG i = 0; i < 2; ++i) FillEvent(&event_info.events[i], i + 1, threeEvents[size_t(i)]);
    // The table is changed with no message to the window, so the list is still empty when the
    // reload starts.
    event_info.eventCount = 2;
    ULONG beeps = PmBeepCount();

    PmStartRecording();
    WinSendMsg(hwndMain, UM_RELOAD, MPVOID, MPVOID);
    // Recording stops before ExpectRecordsMatchTable, whose walk over the list sends
    // CM_QUERYRECORD too.
    std::vector<PMDELIVERY> got = Only(
        PmStopRecording(), {UM_RELOAD, CM_QUERYRECORD, CM_REMOVERECORD, UM_FILLALL, CM_ALLOCRECORD, CM_INSERTRECORD});
    // CMA_FIRST | (CMA_ITEMORDER << 16) is what MPFROM2SHORT packs, with the first value in the
    // low word. UM_FILLALL is sent here, while start-up posts it, so the list is full when the
    // reload returns.
    static const std::vector<STEP> sequence = {
        {ON_MAIN, UM_RELOAD, PMREC_SENT, TRUE, 0, 0},
        {IDC_CONTAINER, CM_QUERYRECORD, PMREC_SENT, TRUE, 0, CMA_FIRST | (CMA_ITEMORDER << 16)},
        {IDC_CONTAINER, CM_REMOVERECORD, PMREC_SENT, FALSE, 0, 0},
        {ON_MAIN, UM_FILLALL, PMREC_SENT, TRUE, 0, 0},
        ONE_RECORD,
        ONE_RECORD,
    };
    EXPECT_EQ(PmCompareSequence(Resolve(sequence), got), "");
    EXPECT_EQ(PmBeepCount(), beeps + 1);
    ExpectRecordsMatchTable();
}

TEST_F(MainWindowFixture, PrivateMessagesChangeWhatTheyName) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();

    WinSendMsg(hwndMain, UM_HIDE, MPVOID, MPVOID);
    EXPECT_FALSE(WinIsWindowVisible(hwndMain));
    WinSendMsg(hwndMain, UM_SHOW, MPVOID, MPVOID);
    EXPECT_TRUE(WinIsWindowVisible(hwndMain));

    ULONG paints = PmCnrPaintCount(hwndCnr);
    WinPostMsg(hwndMain, UM_REFRESH, MPVOID, MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    EXPECT_GT(PmCnrPaintCount(hwndCnr), paints);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 3);

    LONG slot = AppendEvent();
    ASSERT_EQ(slot, 3);
    // The slot is filled before UM_ADDNEWEST is posted, because the new record takes its copy of
    // the name when it is made. Slot 3 gets id 4.
    FillEvent(&event_info.events[slot], slot + 1, {"Newest", "/bin/echo", "hi", "10:00", " YYYYYYY"});
    WinPostMsg(hwndMain, UM_ADDNEWEST, MPVOID, MPVOID);
    ASSERT_TRUE(PmRunUntilIdle(hab));
    ExpectRecordsMatchTable();
    EXPECT_EQ(Cell(3, COL_NAME), "Newest");
}

TEST_F(MainWindowFixture, AddNewestWithAnEmptyTableAddsNothing) {
    WriteConfig(cfgPath, {}, 0, 0);
    Open();
    // With a count of 0 there is no last slot to add; neither message may make a record from the
    // zeroed table.
    WinSendMsg(hwndMain, UM_ADDNEWEST, MPVOID, MPVOID);
    WinSendMsg(hwndMain, UM_FILLALL, MPVOID, MPVOID);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
}

// ---- Views ----------------------------------------------------------------------

TEST_F(MainWindowFixture, SwitchingViewsKeepsColumnsAndSplitBar) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    const std::vector<std::string> left = {"Icon", "Name"};
    const std::vector<std::string> right = {"Program", "Parameters", "SMTWTFS", "Time", "Ran", "Last", "Next"};
    ASSERT_EQ(PmCnrView(hwndCnr), CV_DETAIL);
    // Part 0 is left of the split bar and part 1 right of it. The titles add up to nine of the ten
    // columns; the id column shows in neither.
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), left);
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1), right);
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), 160);

    struct Step {
        USHORT item;
        ULONG view;
    };
    static const Step steps[] = {{IDM_ICON, CV_ICON}, {IDM_DETAILS, CV_DETAIL}, {IDM_DETAILS, CV_DETAIL}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        PmSelectMenuItem(hwndMain, s.item);
        ASSERT_TRUE(PmRunUntilIdle(hab));
        EXPECT_EQ(PmCnrView(hwndCnr), s.view);
        EXPECT_EQ(PmCnrRowCount(hwndCnr), 3);
    }
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), left);
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1), right);
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), 160);
    EXPECT_EQ(PmFontName(hwndCnr).rfind("10.", 0), 0u) << PmFontName(hwndCnr);
}

// ---- Routing -------------------------------------------------------------------------

TEST_F(MainWindowFixture, UnknownCommandsAndEscDoNothing) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    static const USHORT ids[] = {DID_CANCEL, DID_OK, IDM_VIEW, IDM_EVENTS, IDC_CLOCK, IDC_LABEL, 0, 0xFFFF};
    for (USHORT id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_OTHER, FALSE)), MRFROMLONG(0));
    }
    // Esc becomes a DID_CANCEL command in a dialog, and the default dialog procedure would dismiss
    // the window on it.
    PmPressKey(hwndMain, AF_VIRTUALKEY, VK_ESC);
    EXPECT_TRUE(PmRunUntilIdle(hab));  // no WM_QUIT
    EXPECT_TRUE(WinIsWindowVisible(hwndMain));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(event_info.eventCount, 3);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 3);
}

TEST_F(MainWindowFixture, NotificationsReachOnlyTheirCommand) {
    WriteConfig(cfgPath, threeEvents, 0, 1);
    Open();
    // Selects Report. The first case expects no launch, so selecting alone starts nothing even
    // with executeOnSelection at 1.
    PmSelectRecord(hwndCnr, 1);
    // The options and launches carry over: nothing is reset between rows, so a row moved or added
    // changes what the later ones must expect.
    struct Case {
        const char* name;
        USHORT id;
        USHORT code;
        LONG startMinimized;  // afterwards
        LONG executeOnSelection;
        size_t launches;
    };
    // Applied in order, so each row states the options after it.
    static const Case cases[] = {
        {"other code from the minimized box", MINIMIZED, 2, 0, 1, 0},
        {"click on the minimized box", MINIMIZED, BN_CLICKED, 1, 1, 0},
        {"enter on the list runs the selected event", IDC_CONTAINER, CN_ENTER, 1, 1, 1},
        {"click code from the list", IDC_CONTAINER, BN_CLICKED, 1, 1, 1},
        {"enter code from a button", IDC_ADD, CN_ENTER, 1, 1, 1},
        {"other code from the execute box", IDC_EXECSEL, 2, 1, 1, 1},
        {"click on the execute box", IDC_EXECSEL, BN_CLICKED, 1, 0, 1},
        {"click from the clock", IDC_CLOCK, BN_CLICKED, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id goes in the low word and the code in the high word. Both must fit together: a
        // click code from the list or an enter code from a button changes nothing.
        EXPECT_EQ(WinSendMsg(hwndMain, WM_CONTROL, MPFROM2SHORT(c.id, c.code), MPVOID), MRFROMLONG(0));
        ASSERT_TRUE(PmRunUntilIdle(hab));
        EXPECT_EQ(event_info.startMinimized, c.startMinimized);
        EXPECT_EQ(event_info.executeOnSelection, c.executeOnSelection);
        EXPECT_EQ(launched.size(), c.launches);
    }
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], "Report");
}

TEST_F(MainWindowFixture, CloseAndAltF4EndTheLoopButLeaveTheWindow) {
    WriteConfig(cfgPath, threeEvents, 0, 0);
    Open();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the window manager's close button", [&] { PmCloseWindow(hwndMain); }},
        {"Alt+F4", [&] { PmPressKey(hwndMain, AF_VIRTUALKEY | AF_ALT, VK_F4); }},
        {"E~xit in the menu", [&] { PmSelectMenuItem(hwndMain, IDM_EXIT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_FALSE(PmRunUntilIdle(hab));  // WM_QUIT reached
        QMSG qmsg;
        // PmRunUntilIdle leaves the WM_QUIT in the queue. It is taken out here, or the next case
        // would stop at it before its own action was handled.
        ASSERT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
        EXPECT_EQ(qmsg.msg, ULONG(WM_QUIT));
        EXPECT_TRUE(WinIsWindowVisible(hwndMain));
        EXPECT_EQ(WinQueryWindowUShort(hwndMain, QWS_ID), ID_MAINDLG);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowFixture, WindowHasItsMenuAndItsOwnIcon) {
    Open();
    // Items follow the title of the submenu they belong to, "-" is a separator and the tilde marks
    // the mnemonic letter.
    const std::vector<std::string> menu = {"~View",
                                           "~Icon",
                                           "~Details",
                                           "-",
                                           "E~xit (Alt + F4)",
                                           "E~vents",
                                           "Re~set Events",
                                           "~Catch up missed events",
                                           "Run ~log",
                                           "-",
                                           "~Run now",
                                           "~Pause",
                                           "Pause ~all events"};
    EXPECT_EQ(PmMenuTexts(hwndMain), menu);
    HPOINTER icon = NULLHANDLE;
    ASSERT_TRUE(PmHasIcon(hwndMain, &icon));
    EXPECT_NE(icon, NULLHANDLE);
    // Having an icon is not enough: the system's default application icon would also pass the
    // check above.
    EXPECT_NE(icon, WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
}

}  // namespace
