// The "Event Info" editor, opened from the real main window and driven as a user would.
#include "ui_fixture.h"

#include "ui/event_editor.h"
#include "ui/event_form.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace {

// Drives the editor through the real main window. Apart from the template check, a test fills the
// table with OpenMainWindow and, in the usual case, presses Add or Edit through Act, whose second
// function works on the dialog while it is open. What Save or Cancel did is then read from several
// places that must agree: the records in event_info, the file at cfgPath, the backup at bakPath,
// the list, and the boxes raised. Order matters: a row is selected before Edit is pressed, and
// answers is filled before the box that needs it can appear.
const ULONG kDayBoxes[7] = {IDE_SUN, IDE_MON, IDE_TUE, IDE_WED, IDE_THU, IDE_FRI, IDE_SAT};

// These take slots 0 and 1 with ids 1 and 2, so an event added by a test is expected in events[2]
// with id 3. The day text is a blank followed by seven letters, Sunday first: " NYYYYYN" is Monday
// to Friday.
const std::vector<EventDesc> kTwoEvents = {
    {"Mail", "fetchmail", "", "06:30", " NYYYYYN"},
    {"Tea", "notify-send tea", "", "16:00", " YYYYYYY"},
};

class EditorTest : public UiFixture {};

// Reads the template itself and opens no window, so a control missing from it is reported by its
// id here and not as an odd failure in a test that uses the dialog. The three text limits are the
// ones the test with overlong texts relies on.
TEST_F(EditorTest, TemplateHoldsEveryControlTheProcedureUsesWithItsLimits) {
    const DLGTEMPLATE* tmpl = PmQueryDialogTemplate(ID_EVENTDLG);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_STREQ(tmpl->pszTitle, "Event Info");
    EXPECT_EQ(tmpl->cx, 287);
    EXPECT_EQ(tmpl->cy, 195);
    EXPECT_EQ(tmpl->flCreateFlags & (FCF_MENU | FCF_ACCELTABLE | FCF_MAXBUTTON | FCF_SIZEBORDER), 0u);
    // The frame starts hidden while its controls, checked in the loop below, carry WS_VISIBLE:
    // they come into view together with the dialog once it is shown.
    EXPECT_EQ(tmpl->flStyle & WS_VISIBLE, 0u);

    // clang-format off
    static const struct {
        ULONG id;
        PCSZ cls;
        // Compared for every row, so the 0 given for buttons and spin buttons is checked too: only
        // the three entry fields carry a limit in the template.
        USHORT limit;
    } used[] = {
        {IDE_NAME, WC_ENTRYFIELD, 31},     {IDE_PROGRAM, WC_ENTRYFIELD, 254}, {IDE_PARAMS, WC_ENTRYFIELD, 63},
        {IDE_HOUR, WC_SPINBUTTON, 0},      {IDE_MINUTE, WC_SPINBUTTON, 0},    {IDE_REPEATMIN, WC_SPINBUTTON, 0},
        {IDE_REPEAT, WC_BUTTON, 0},        {IDE_EVERYDAY, WC_BUTTON, 0},      {IDE_SUN, WC_BUTTON, 0},
        {IDE_MON, WC_BUTTON, 0},           {IDE_TUE, WC_BUTTON, 0},           {IDE_WED, WC_BUTTON, 0},
        {IDE_THU, WC_BUTTON, 0},           {IDE_FRI, WC_BUTTON, 0},           {IDE_SAT, WC_BUTTON, 0},
        {IDE_SAVE, WC_BUTTON, 0},          {IDE_CANCEL, WC_BUTTON, 0},        {IDE_QUIET, WC_BUTTON, 0},
        {IDE_UNTIL, WC_BUTTON, 0},         {IDE_UNTILHOUR, WC_SPINBUTTON, 0}, {IDE_UNTILMINUTE, WC_SPINBUTTON, 0},
    };
    // clang-format on
    for (const auto& u : used) {
        SCOPED_TRACE(u.id);
        const DLGTCONTROL* found = nullptr;
        // Searches by id, not by position, so controls may be reordered in the template without
        // breaking this check. The exception is the first control, which is tested after the loop.
        for (ULONG i = 0; i < tmpl->cControls; i++) {
            if (tmpl->pControls[i].id == u.id) {
                found = &tmpl->pControls[i];
            }
        }
        // Has to be an ASSERT, since the lines below dereference the pointer. It ends the whole
        // test, so the controls after a missing one are not looked at in that run.
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->pszClass, u.cls);
        EXPECT_EQ(found->cchTextLimit, u.limit);
        EXPECT_NE(found->flStyle & WS_VISIBLE, 0u);
    }
    // The first control is the name field: it is the first tab stop, where the focus starts.
    EXPECT_EQ(tmpl->pControls[0].id, IDE_NAME);
}

TEST_F(EditorTest, AddOpensEmptyAtTheCurrentTimeEvenWithAnEventSelected) {
    OpenMainWindow(kTwoEvents);
    // Row 1 is selected so that a mix-up between Add and Edit would show: the fields would then
    // hold the values of "Tea" and not be empty.
    PmSelectRecord(hwndCnr, 1);
    // The clock is read before the dialog opens and again inside it, as the minute can change in
    // between. If it opens as 10:59 turns into 11:00, both 659 and 660 are accepted; around
    // midnight both 1439 and 0 are.
    time_t before = time(nullptr);
    struct tm t0;
    localtime_r(&before, &t0);

    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            // -1 stands for a new event. For an edit, editIndex is the row plus one, as the Edit
            // test shows with 2 for row 1.
            EXPECT_EQ(editIndex, -1);
            EXPECT_EQ(Text(dlg, IDE_NAME), "");
            EXPECT_EQ(Text(dlg, IDE_PROGRAM), "");
            EXPECT_EQ(Text(dlg, IDE_PARAMS), "");
            EXPECT_FALSE(PmIsReadOnly(Item(dlg, IDE_NAME)));
            time_t after = time(nullptr);
            struct tm t1;
            localtime_r(&after, &t1);
            LONG shown = SpinValue(dlg, IDE_HOUR) * 60 + SpinValue(dlg, IDE_MINUTE);
            EXPECT_TRUE(shown == t0.tm_hour * 60 + t0.tm_min || shown == t1.tm_hour * 60 + t1.tm_min) << shown;
            // The interval starts at 60 even though Repeat is not ticked; other tests count from
            // this value when they spin or delete digits.
            EXPECT_EQ(SpinValue(dlg, IDE_REPEATMIN), 60);
            EXPECT_FALSE(Checked(dlg, IDE_REPEAT));
            EXPECT_FALSE(Checked(dlg, IDE_EVERYDAY));
            for (ULONG id : kDayBoxes) {
                EXPECT_FALSE(Checked(dlg, id)) << id;
                EXPECT_TRUE(WinIsWindowEnabled(Item(dlg, id))) << id;
            }
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_NAME));
            PmCloseWindow(dlg);
        });
    EXPECT_EQ(editorOpened, 1);
    // Closing by the window's close button asks nothing, so no box is expected, and the count
    // below shows that no slot was taken.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LONG(event_info.eventCount), 2);
}

// The limits come from the form's constants, so the spin buttons and the form cannot drift apart
// unnoticed.
TEST_F(EditorTest, SpinButtonsTurnInsideTheFormsLimits) {
    OpenMainWindow(kTwoEvents);
    static const struct {
        ULONG id;
        LONG lower;
        LONG upper;
        bool wraps;  // the time wraps round; the repeat interval stops at its ends
    } spins[] = {
        {IDE_HOUR, 0, HOUR_MAX, true},
        {IDE_MINUTE, 0, MINUTE_MAX, true},
        {IDE_REPEATMIN, REPEAT_MIN, REPEAT_MAX, false},
    };
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            // A whole turn and one step more, each way: every value seen lies inside
            // the limits and both limits are reached, or, where it stops, the one
            // it runs to is reached and kept.
            for (const auto& s : spins) {
                SCOPED_TRACE(s.id);
                for (LONG direction : {1, -1}) {
                    // The value is not reset between the two directions: the downward run starts
                    // where the upward one ended. For the interval that is its upper end, so the
                    // second run has to cross the whole range.
                    LONG lowest = SpinValue(dlg, s.id), highest = lowest;
                    // The bound is inclusive, so this makes upper - lower + 2 turns. With limits 0
                    // and 23 that is 25 turns, one more than the 24 values, which carries the
                    // field past its end whatever value it started from.
                    for (LONG step = 0; step <= s.upper - s.lower + 1; step++) {
                        PmSpin(Item(dlg, s.id), direction);
                        lowest = std::min(lowest, SpinValue(dlg, s.id));
                        highest = std::max(highest, SpinValue(dlg, s.id));
                    }
                    if (s.wraps) {
                        EXPECT_EQ(lowest, s.lower) << direction;
                        EXPECT_EQ(highest, s.upper) << direction;
                    } else {
                        // After more turns than there are values, a field that stops must stand at
                        // the end it was turned towards. If it wrapped even once, it would stand
                        // somewhere else.
                        EXPECT_EQ(SpinValue(dlg, s.id), direction > 0 ? s.upper : s.lower);
                        EXPECT_GE(lowest, s.lower);
                        EXPECT_LE(highest, s.upper);
                    }
                }
            }
            PmCloseWindow(dlg);
        });
    EXPECT_EQ(editorOpened, 1);
}

// Digits typed into the time and repeat fields, key by key: what the field then
// shows, the value it holds, and whether the key was refused with a beep.
TEST_F(EditorTest, TimeAndRepeatTakeTypedDigitsAndRefuseWhatLiesOutsideTheirRange) {
    // All cases share one open dialog, but each sets its own start value, so their order does not
    // matter and a new one can be put anywhere.
    OpenMainWindow(kTwoEvents);
    struct Case {
        const char* name;
        ULONG id;
        LONG start;
        const char* keys;  // '\b' is Backspace
        const char* shown;
        // Kept apart from the shown text because the two can differ: a minute shown as "01" has
        // the value 1, and a field showing "0" for the interval still has the value 60.
        LONG value;
        ULONG beeps;
    };
    // A refused key leaves the earlier ones standing. For "\b\b25" the field goes from "10" to
    // empty, takes the 2, and refuses the 5 because 25 is past the last hour: "2" is shown, the
    // value is 2 and there was one beep. In "a third digit" nothing is deleted first, so the 1 is
    // refused and "10" stays.
    const Case cases[] = {
        {"an hour typed anew", IDE_HOUR, 10, "\b\b7", "7", 7, 0},
        {"a second digit", IDE_HOUR, 10, "\b5", "15", 15, 0},
        {"the highest hour", IDE_HOUR, 10, "\b\b23", "23", 23, 0},
        {"past the highest hour", IDE_HOUR, 10, "\b\b25", "2", 2, 1},
        {"a third digit", IDE_HOUR, 10, "1", "10", 10, 1},
        {"a letter", IDE_HOUR, 10, "\bx", "1", 1, 1},
        {"a minute shown padded", IDE_MINUTE, 1, "", "01", 1, 0},
        {"a minute typed", IDE_MINUTE, 30, "\b\b59", "59", 59, 0},
        {"a padded minute typed", IDE_MINUTE, 30, "\b\b07", "07", 7, 0},
        {"past the highest minute", IDE_MINUTE, 30, "\b\b60", "6", 6, 1},
        {"the longest interval", IDE_REPEATMIN, 60, "\b\b\b720", "720", 720, 0},
        {"past the longest interval", IDE_REPEATMIN, 60, "\b\b\b721", "72", 72, 1},
        {"a fourth digit", IDE_REPEATMIN, 600, "5", "600", 600, 1},
        // Not a value yet: kept while typed, the value stays the one from before.
        {"an interval of 0 so far", IDE_REPEATMIN, 60, "\b\b0", "0", 60, 0},
    };
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                HWND spin = Item(dlg, c.id);
                WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(c.start), MPVOID);
                WinSetFocus(HWND_DESKTOP, spin);
                // The beep counter runs on through all the cases, so only the difference from this
                // reading belongs to the current one.
                ULONG beeps = PmBeepCount();
                for (const char* k = c.keys; *k; k++) {
                    if (*k == '\b') {
                        PmPressKey(spin, AF_VIRTUALKEY, VK_BACKSPACE);
                    } else {
                        PmPressKey(spin, AF_CHAR, USHORT(*k));
                    }
                }
                EXPECT_EQ(Text(dlg, c.id), c.shown);
                // -1 lies outside the range of all three fields, so a query that stored nothing
                // would fail the comparison. SPBQ_DONOTUPDATE keeps the query from changing the
                // spin button, so what is measured is the effect of the keys alone.
                LONG value = -1;
                WinSendMsg(spin, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
                EXPECT_EQ(value, c.value);
                EXPECT_EQ(PmBeepCount() - beeps, c.beeps);
            }
            PmCloseWindow(dlg);
        });
}

// Goes through the refusal and the successful save in one dialog, to show that a refused Save
// leaves the other entries in place: the hour and minute typed before it are the ones stored at
// the end.
TEST_F(EditorTest, TypedTimeIsSavedAndAnIntervalShortOfAValueIsNever) {
    OpenMainWindow(kTwoEvents);
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Typed");
            PmTypeText(Item(dlg, IDE_PROGRAM), "true");
            PmClick(Item(dlg, IDE_EVERYDAY));
            PmClick(Item(dlg, IDE_REPEAT));
            // IDE_REPEATMIN has to come last: the focus stays in the field handled last, and the
            // check after the refused Save expects it there.
            for (auto [id, keys] : {std::pair{IDE_HOUR, "7"}, {IDE_MINUTE, "5"}, {IDE_REPEATMIN, "0"}}) {
                WinSetFocus(HWND_DESKTOP, Item(dlg, id));
                // Three presses are enough to empty these fields, which show two digits here; the
                // press left over finds nothing to delete. The single key typed next is then the
                // whole content: 7, 5 and 0.
                for (int i = 0; i < 3; i++) PmPressKey(Item(dlg, id), AF_VIRTUALKEY, VK_BACKSPACE);
                PmPressKey(Item(dlg, id), AF_CHAR, USHORT(keys[0]));
            }
            // "0" minutes is no interval: Save, pushed with the focus staying in the
            // field as its mnemonic does, refuses with a beep, shows the interval
            // from before again and leaves the focus there.
            ULONG beeps = PmBeepCount();
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(IDE_SAVE), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
            PmRunUntilIdle(hab);
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            EXPECT_GT(PmBeepCount(), beeps);
            EXPECT_EQ(Text(dlg, IDE_REPEATMIN), "60");
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_REPEATMIN));
            // The refusal must come before anything is written: neither the file nor the event
            // count may have moved.
            EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
            EXPECT_EQ(LONG(event_info.eventCount), 2);
            // Typed anew: 45, then Save.
            PmPressKey(Item(dlg, IDE_REPEATMIN), AF_VIRTUALKEY, VK_BACKSPACE);
            // Two presses suffice, as the refused Save put the two digits of "60" back in place of
            // the "0".
            PmPressKey(Item(dlg, IDE_REPEATMIN), AF_VIRTUALKEY, VK_BACKSPACE);
            PmPressKey(Item(dlg, IDE_REPEATMIN), AF_CHAR, '4');
            PmPressKey(Item(dlg, IDE_REPEATMIN), AF_CHAR, '5');
            PmClick(Item(dlg, IDE_SAVE));
        });
    ASSERT_EQ(LONG(event_info.eventCount), 3);
    const EventRecord& added = event_info.events[2];
    // The typed 7 and 5 are padded in the stored text, while the minute of the day is computed
    // from them: 7 * 60 + 5 = 425.
    EXPECT_STREQ(added.startText, "07:05");
    EXPECT_EQ(LONG(added.startMinute), 7 * 60 + 5);
    EXPECT_EQ(LONG(added.repeatMinutes), 45);
    EXPECT_EQ(added.repeatFlag, 'Y');
}

// Checks both the order of the messages and the stored record. UM_ADDNEWEST must reach the main
// window ahead of UM_REFRESH, and both are posted after the dialog has been destroyed.
TEST_F(EditorTest, SaveAppendsTheEventAndTellsTheListToAddItThenRefresh) {
    OpenMainWindow(kTwoEvents);
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    std::vector<PMDELIVERY> recorded;

    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Backup");
            PmTypeText(Item(dlg, IDE_PROGRAM), "/usr/local/bin/backup.sh");
            PmTypeText(Item(dlg, IDE_PARAMS), "--quiet");
            for (ULONG id : {IDE_MON, IDE_TUE, IDE_WED, IDE_THU, IDE_FRI}) {
                PmClick(Item(dlg, id));
            }
            PmClick(Item(dlg, IDE_REPEAT));
            // Fifteen steps down from the 60 the dialog opens with give the 45 expected in the
            // record.
            PmSpin(Item(dlg, IDE_REPEATMIN), -15);
            // The queue is emptied before recording starts, so that messages from the clicks and
            // the spinning above do not end up in the sequence compared below.
            PmRunUntilIdle(hab);
            PmStartRecording();
            PmClick(Item(dlg, IDE_SAVE));
        });
    recorded = CommandTraffic(PmStopRecording());

    // clang-format off
    static const std::vector<STEP> want = {
        {ON_ANY, WM_COMMAND, PMREC_POSTED, FALSE, 0, 0},
        {ON_ANY, WM_CLOSE, PMREC_SENT, TRUE, 0, 0},
        {ON_ANY, WM_DESTROY, PMREC_SENT, FALSE, 0, 0},
        {ON_MAIN, UM_ADDNEWEST, PMREC_POSTED, TRUE, 0, 0},
        {ON_MAIN, UM_REFRESH, PMREC_POSTED, TRUE, 0, 0},
    };
    // clang-format on
    EXPECT_EQ(PmCompareSequence(Resolve(want), recorded), "");

    ASSERT_EQ(LONG(event_info.eventCount), 3);
    const EventRecord& added = event_info.events[2];
    // The id follows the slot, counted from 1: slot 2 gets id 3.
    EXPECT_EQ(LONG(added.id), 3);
    EXPECT_STREQ(added.name, "Backup");
    EXPECT_STREQ(added.program, "/usr/local/bin/backup.sh");
    EXPECT_STREQ(added.parameters, "--quiet");
    // Bit 0 is Sunday, so Monday to Friday are bits 1 to 5: 2 + 4 + 8 + 16 + 32 = 62, which is
    // 0x3E. The text in the next line must say the same.
    EXPECT_EQ(added.dayMask, 0x3E);
    EXPECT_STREQ(added.dayText, " NYYYYYN");
    EXPECT_EQ(added.repeatFlag, 'Y');
    EXPECT_EQ(LONG(added.repeatMinutes), 45);
    EXPECT_STREQ(added.ranFlag, "N");
    EXPECT_STREQ(added.lastRunText, "00:00");
    // The slot was a free one full of 0x5A; its reserved bytes are carried, not cleared.
    EXPECT_EQ(added.recordReserved[0], 0x5A);

    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Mail", "Tea", "Backup"}));
    EXPECT_EQ(ListIds(), (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(ReadBytes(cfgPath), TableBytes());
    // The backup holds the file as it was before this Save, and the file itself holds the new
    // table; swapping the two steps would leave two copies of the new one.
    EXPECT_EQ(ReadBytes(bakPath), fileBefore);
    EXPECT_TRUE(boxes.empty());
}

// Save stops at the first empty field, names the trouble in a box and moves the focus to that
// field. The name is asked for before the program, so with both empty the first box belongs to the
// name.
TEST_F(EditorTest, SaveAsksForTheNameFirstThenTheProgramAndAcceptsBlanks) {
    OpenMainWindow(kTwoEvents);
    std::vector<BYTE> tableBefore = TableBytes();

    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            // An ASSERT inside this function leaves only the function, not the test, but that is
            // enough to keep boxes[0] from being read when no box came up.
            ASSERT_EQ(boxes.size(), 1u);
            ExpectBox(boxes[0], "A required field is empty!", "ERROR!", 16448u, dlg);
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_NAME));
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            EXPECT_EQ(TableBytes(), tableBefore);

            PmTypeText(Item(dlg, IDE_NAME), "Blank");
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            ASSERT_EQ(boxes.size(), 2u);
            ExpectBox(boxes[1], "A required field is empty!", "ERROR!", 16448u, dlg);
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_PROGRAM));
            EXPECT_EQ(TableBytes(), tableBefore);

            // Required means not empty, and nothing more: three blanks pass and are stored
            // untrimmed. The box count of 2 after closing shows that this third Save raised no
            // further box.
            PmTypeText(Item(dlg, IDE_PROGRAM), "   ");
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_EQ(boxes.size(), 2u);
    ASSERT_EQ(LONG(event_info.eventCount), 3);
    EXPECT_STREQ(event_info.events[2].program, "   ");
    EXPECT_STREQ(event_info.events[2].parameters, "");
    // No day set is accepted too: the event is due on no day.
    EXPECT_EQ(event_info.events[2].dayMask, 0);
    EXPECT_STREQ(event_info.events[2].dayText, " NNNNNNN");
}

// The slot is first filled with values that contradict its texts, so the test can tell which of
// them the editor goes by and which ones Save computes anew.
TEST_F(EditorTest, EditShowsTheEventAndSaveRefreshesOnlyAndResetsRunState) {
    OpenMainWindow({{"Mail", "fetchmail", "", "06:30", " NYYYYYN"},
                    {"Tea", "notify-send", "", "07:45", " yyyyyyy", "N", 'Y', 30},
                    {"Late", "true", "", "23:00", " NNNNNNN"}});
    // What a tick and a stale mask would have left in the slot.
    event_info.events[1].startMinute = 1;
    // The seven day bits without 0x80, although the day text says y for all days. The dialog must
    // still tick Every day, and Save must replace the mask.
    event_info.events[1].dayMask = 0x7F;
    memcpy(event_info.events[1].ranFlag, "Y", 2);
    // 465 is 7 * 60 + 45, the same time as the text set below. The copies made here with 2 and 6
    // bytes include the terminating zero.
    event_info.events[1].lastRunMinute = 465;
    memcpy(event_info.events[1].lastRunText, "07:45", 6);
    PmSelectRecord(hwndCnr, 1);
    std::vector<PMDELIVERY> recorded;

    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            EXPECT_EQ(editIndex, 2);
            EXPECT_TRUE(PmIsReadOnly(Item(dlg, IDE_NAME)));
            EXPECT_EQ(Text(dlg, IDE_NAME), "Tea");
            EXPECT_EQ(Text(dlg, IDE_PROGRAM), "notify-send");
            // The hour and minute come from the start text "07:45"; going by the startMinute of 1
            // set above, the dialog would show 0:01.
            EXPECT_EQ(SpinValue(dlg, IDE_HOUR), 7);
            EXPECT_EQ(SpinValue(dlg, IDE_MINUTE), 45);
            EXPECT_EQ(SpinValue(dlg, IDE_REPEATMIN), 30);
            EXPECT_TRUE(Checked(dlg, IDE_REPEAT));
            EXPECT_TRUE(Checked(dlg, IDE_EVERYDAY));
            for (ULONG id : kDayBoxes) {
                // With Every day ticked, the day boxes are both unticked and disabled: the seven
                // letters y appear as the one tick and not as seven.
                EXPECT_FALSE(Checked(dlg, id)) << id;
                EXPECT_FALSE(WinIsWindowEnabled(Item(dlg, id))) << id;
            }
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_NAME));
            PmTypeText(Item(dlg, IDE_NAME), "Renamed");  // read-only: must not stick
            PmStartRecording();
            PmClick(Item(dlg, IDE_SAVE));
        });
    recorded = CommandTraffic(PmStopRecording());

    static const std::vector<STEP> want = {
        {ON_ANY, WM_COMMAND, PMREC_POSTED, FALSE, 0, 0},
        {ON_ANY, WM_CLOSE, PMREC_SENT, TRUE, 0, 0},
        {ON_ANY, WM_DESTROY, PMREC_SENT, FALSE, 0, 0},
        {ON_MAIN, UM_REFRESH, PMREC_POSTED, TRUE, 0, 0},
    };
    // Unlike an added event, an edited one posts no UM_ADDNEWEST, since its row is in the list
    // already; a second row would otherwise appear for it.
    EXPECT_EQ(PmCompareSequence(Resolve(want), recorded), "");

    EXPECT_EQ(LONG(event_info.eventCount), 3);
    const EventRecord& saved = event_info.events[1];
    EXPECT_EQ(LONG(saved.id), 2);
    EXPECT_STREQ(saved.name, "Tea");
    EXPECT_EQ(LONG(saved.startMinute), 465);
    // 0x80 alone marks every day, with no single day's bit beside it because none of those boxes
    // was ticked. The day text comes back in capitals.
    EXPECT_EQ(saved.dayMask, 0x80);
    EXPECT_STREQ(saved.dayText, " YYYYYYY");
    // Saving an edit clears the whole run state, even when no time was changed: the "Y", the 465
    // and the "07:45" set above must all be gone.
    EXPECT_STREQ(saved.ranFlag, "N");
    EXPECT_EQ(LONG(saved.lastRunMinute), 0);
    EXPECT_STREQ(saved.lastRunText, "00:00");
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Mail", "Tea", "Late"}));
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, 6), "N");
    EXPECT_EQ(ReadBytes(cfgPath), TableBytes());
}

// Every day is switched on, off and on again. Disabling the day boxes must not clear them, so that
// Monday's tick is still there when they are enabled again.
TEST_F(EditorTest, EveryDayDisablesTheDayBoxesWhichAreStillSaved) {
    OpenMainWindow(kTwoEvents);
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Daily");
            PmTypeText(Item(dlg, IDE_PROGRAM), "date");
            PmClick(Item(dlg, IDE_MON));
            PmClick(Item(dlg, IDE_EVERYDAY));
            EXPECT_FALSE(WinIsWindowEnabled(Item(dlg, IDE_SUN)));
            EXPECT_FALSE(WinIsWindowEnabled(Item(dlg, IDE_SAT)));
            PmClick(Item(dlg, IDE_EVERYDAY));
            EXPECT_TRUE(WinIsWindowEnabled(Item(dlg, IDE_SUN)));
            EXPECT_TRUE(Checked(dlg, IDE_MON));
            PmClick(Item(dlg, IDE_EVERYDAY));
            EXPECT_FALSE(WinIsWindowEnabled(Item(dlg, IDE_MON)));
            PmClick(Item(dlg, IDE_SAVE));
        });
    ASSERT_EQ(LONG(event_info.eventCount), 3);
    // 0x80 for every day plus 0x02 for the Monday ticked earlier. The mask keeps both, while the
    // day text shows only the wider choice, with seven times Y.
    EXPECT_EQ(event_info.events[2].dayMask, 0x82);
    EXPECT_STREQ(event_info.events[2].dayText, " YYYYYYY");
}

TEST_F(EditorTest, CancelAnsweredNoKeepsTheEntriesAndYesClosesWithoutSaving) {
    OpenMainWindow(kTwoEvents);
    std::vector<BYTE> tableBefore = TableBytes();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    // Used up in order: the first Cancel gets No and the dialog stays, the second gets Yes and
    // closes it.
    answers = {MBID_NO, MBID_YES};

    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Half typed");
            PmClick(Item(dlg, IDE_CANCEL));
            PmRunUntilIdle(hab);
            ASSERT_EQ(boxes.size(), 1u);
            ExpectBox(boxes[0], "Are you sure you want to abort?", "Confirmation", 16420u, dlg);
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            EXPECT_EQ(Text(dlg, IDE_NAME), "Half typed");
            PmClick(Item(dlg, IDE_CANCEL));
        });
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    // A backup is made only on the way to writing the file, so after a cancelled Add there must be
    // none.
    EXPECT_FALSE(std::filesystem::exists(bakPath));
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 2);
}

// Esc has to be without effect, as it would otherwise throw away typed entries without asking.
// Both required fields are filled, so a Save set off by mistake would go through and show up in
// the count and the file.
TEST_F(EditorTest, EscDoesNothingAndTheCloseButtonClosesWithoutAQuestion) {
    OpenMainWindow(kTwoEvents);
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Never");
            PmTypeText(Item(dlg, IDE_PROGRAM), "saved");
            PmPressKey(dlg, AF_VIRTUALKEY, VK_ESC);
            PmRunUntilIdle(hab);
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            PmCloseWindow(dlg);
        });
    EXPECT_EQ(editorOpened, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LONG(event_info.eventCount), 2);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
}

// Without a backup the change is not made: the box says so, the editor stays open
// with what was typed, and the table, the file and the list are as they were.
TEST_F(EditorTest, FailedBackupDuringAddLeavesCountSlotFileAndList) {
    OpenMainWindow(kTwoEvents);
    ASSERT_EQ(mkdir(bakPath.c_str(), 0700), 0);  // a directory cannot be replaced by a copy
    std::vector<BYTE> tableBefore = TableBytes();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);

    std::vector<PMDELIVERY> recorded;
    BOOL stayedOpen = FALSE;
    // Table and visibility are noted while the dialog is still open, since closing it could hide a
    // slot that was only put right on the way out.
    std::vector<BYTE> tableWhileOpen;
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), "Doomed");
            PmTypeText(Item(dlg, IDE_PROGRAM), "true");
            PmStartRecording();
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            recorded = CommandTraffic(PmStopRecording());
            stayedOpen = WinIsWindowVisible(dlg);
            tableWhileOpen = TableBytes();
            // The failed Save leaves the dialog open, so it has to be closed here for Act to
            // return. WM_CLOSE asks no question, and the box count below stays at 1.
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        });

    // The box takes the place of the closing messages, and nothing is posted to the main window: a
    // refresh or an added row would mean the change had been announced although it was not made.
    static const std::vector<STEP> want = {
        {ON_ANY, WM_COMMAND, PMREC_POSTED, FALSE, 0, 0},
        {ON_ANY, 0, PMREC_MSGBOX, FALSE, 0, 0},
    };
    EXPECT_EQ(PmCompareSequence(Resolve(want), recorded), "");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR COPYING .CFG FILE");
    EXPECT_NE(boxes[0].text.find("your change was not made"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(tableWhileOpen, tableBefore);  // slot 2 holds its 0x5A bytes again, id included
    EXPECT_EQ(LONG(event_info.eventCount), 2);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 2);
}

// The field cannot show 0, as its lowest value is 1, so the record and the dialog differ until
// Save. In all three cases the record holds 0 after opening and 1 after a Save in which nothing
// was touched.
TEST_F(EditorTest, RepeatSpinShowsItsLowerLimitForAStoredOrCorrectedZero) {
    static const struct {
        const char* label;
        LONG stored;
    } cases[] = {{"stored 0", 0}, {"stored 1000, corrected to 0", 1000}, {"stored -5, corrected to 0", -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OpenMainWindow({{"Rep", "true", "", "10:00", " YYYYYYY", "N", 'Y', c.stored}});
        PmSelectRecord(hwndCnr, 0);

        answers = {MBID_YES};  // the cancel question
        Act([&] { Click(IDC_EDIT); },
            [&](HWND dlg) {
                EXPECT_EQ(SpinValue(dlg, IDE_REPEATMIN), 1);
                PmClick(Item(dlg, IDE_CANCEL));
            });
        // The correction made at opening stays although the edit was cancelled.
        EXPECT_EQ(LONG(event_info.events[0].repeatMinutes), 0);

        // The row is still selected from before, so Edit can be pressed again at once. This Save
        // raises no question and needs no answer.
        Act([&] { Click(IDC_EDIT); }, [&](HWND dlg) { PmClick(Item(dlg, IDE_SAVE)); });
        EXPECT_EQ(LONG(event_info.events[0].repeatMinutes), 1);

        // Each case needs a main window of its own, because the table is read when it opens. The
        // handle is cleared after destruction so that it is not used again, and the boxes are
        // emptied so that they do not run on into the next case.
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        PmRunUntilIdle(hab);
        boxes.clear();
    }
}

TEST_F(EditorTest, TextsLongerThanTheFieldsAreCutByTheEntryLimits) {
    OpenMainWindow(kTwoEvents);
    std::string longText(400, 'x');
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), longText.c_str());
            PmTypeText(Item(dlg, IDE_PROGRAM), longText.c_str());
            PmTypeText(Item(dlg, IDE_PARAMS), longText.c_str());
            PmClick(Item(dlg, IDE_SAVE));
        });
    ASSERT_EQ(LONG(event_info.eventCount), 3);
    // 400 letters are typed into each field and cut to 31, 254 and 63, the limits set in the
    // template. The comparison as whole strings also shows that each text ends there.
    EXPECT_EQ(std::string(event_info.events[2].name), std::string(31, 'x'));
    EXPECT_EQ(std::string(event_info.events[2].program), std::string(254, 'x'));
    EXPECT_EQ(std::string(event_info.events[2].parameters), std::string(63, 'x'));
}

TEST_F(EditorTest, SaveWithAFullTableKeepsTheDialogOpenAndChangesNothing) {
    std::vector<EventDesc> full(MAX_EVENTS, EventDesc{"Full", "true"});
    OpenMainWindow(full);
    std::vector<BYTE> tableBefore = TableBytes();
    std::vector<BYTE> fileBefore = ReadBytes(cfgPath);

    // The Add command refuses a full table; the editor has its own guard.
    editIndex = -1;
    // The editor is loaded directly, with editIndex set by hand as Add would leave it, because the
    // way through the Add command ends before the dialog appears.
    HWND dlg = LoadEventEditor(hwndMain);
    ASSERT_NE(dlg, NULLHANDLE);
    // The hook has to be in place before WinProcessDlg, which does not return until the dialog is
    // closed. It is taken out again afterwards, as it must not run for a later dialog.
    PmSetModalHook([&](HWND d) {
        PmTypeText(Item(d, IDE_NAME), "One too many");
        PmTypeText(Item(d, IDE_PROGRAM), "true");
        PmClick(Item(d, IDE_SAVE));
        PmRunUntilIdle(hab);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], "The event list is full! Delete an event before adding a new one.", "ERROR!", 16448u, d);
        EXPECT_TRUE(WinIsWindowVisible(d));
        PmCloseWindow(d);
    });
    EXPECT_EQ(WinProcessDlg(dlg), 2u);
    PmSetModalHook({});
    PmRunUntilIdle(hab);
    EXPECT_EQ(TableBytes(), tableBefore);
    EXPECT_EQ(ReadBytes(cfgPath), fileBefore);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), MAX_EVENTS);
}

TEST_F(EditorTest, Screenshot) {
    OpenMainWindow({{"Backup", "/usr/local/bin/backup.sh", "", "02:30", " NYYYYYN", "N", 'Y', 90}});
    // The end is given in minutes of the day, 6 * 60 = 360 for 06:00. It is set after the window
    // has opened and before Edit, so that the dialog shows it in the picture.
    SetRepeatEnd(&event_info, &event_info.events[0], 6 * 60);
    PmSelectRecord(hwndCnr, 0);
    // TAVORINE_WRITE_DOCS=1 refreshes the picture in docs/; otherwise it goes to the build tree.
    std::string target = getenv("TAVORINE_WRITE_DOCS") ? std::string(TAVORINE_SOURCE_DIR) + "/docs/event-editor.png"
                                                       : std::string(TAVORINE_BINARY_DIR) + "/event-editor.png";
    answers = {MBID_YES};
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_PARAMS), "--quiet --target /mnt/backup");
            // Lets the outstanding paint messages run first, so that the picture includes the text
            // just typed.
            PmRunUntilIdle(hab);
            EXPECT_TRUE(PmGrabWindow(dlg, target.c_str()));
            PmClick(Item(dlg, IDE_CANCEL));
        });
    std::vector<BYTE> png = ReadBytes(target);
    // The comparison below reads eight bytes, so a missing or shorter file must stop the test
    // here. Those eight bytes are the signature every PNG file starts with.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
}

}  // namespace
