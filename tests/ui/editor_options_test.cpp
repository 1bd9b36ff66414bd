// The editor's last row: "Until" and "Run without a window", shown from the event's
// own bytes and saved into them, a file of another program signed only when it must be.
#include "ui_fixture.h"

#include "ui/event_editor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

class EditorOptionsTest : public UiFixture {
protected:
    // Opens the main window over image, edits the second event, clicks the box
    // when toggle is set and saves. Returns whether the box showed checked.
    bool EditSecondEvent(const std::vector<BYTE>& image, bool toggle) {
        if (hwndMain != NULLHANDLE) {
            WinDestroyWindow(hwndMain);
            hwndMain = NULLHANDLE;
            PmRunUntilIdle(hab);
        }
        unlink(bakPath.c_str());
        WriteBytes(cfgPath, image);
        Open();
        boxes.clear();
        PmSelectRecord(hwndCnr, 1);
        bool shown = false;
        Act([&] { Click(IDC_EDIT); },
            [&](HWND dlg) {
                shown = Checked(dlg, IDE_QUIET);
                if (toggle) PmClick(Item(dlg, IDE_QUIET));
                PmClick(Item(dlg, IDE_SAVE));
            });
        return shown;
    }
};

const std::vector<EventDesc> kEvents = {
    {.name = "Mail", .program = "fetchmail", .reservedFill = 0xC3},
    {.name = "Tick", .program = "true", .reservedFill = 0xC3},
};

const size_t kFlagsAt = offsetof(EventTable, events) + offsetof(EventRecord, recordReserved) + REC_FLAGS;
const size_t kSecondFlagsAt = kFlagsAt + sizeof(EventRecord);

std::vector<BYTE> Signed(std::vector<BYTE> image, BYTE secondFlags) {
    EventTable* t = reinterpret_cast<EventTable*>(image.data());
    SignTable(t);
    for (LONG i = 0; i < t->eventCount; i++) std::memset(t->events[i].recordReserved, 0, REC_OWN_BYTES);
    t->events[1].recordReserved[REC_FLAGS] = secondFlags;
    return image;
}

TEST_F(EditorOptionsTest, QuietBoxShowsAndSavesTheFlagSigningAForeignFileOnlyWhenOn) {
    const std::vector<BYTE> foreign = BuildTableImage(kEvents);
    struct Case {
        const char* name;
        std::vector<BYTE> image;
        bool toggle;
        bool shown;
        bool signedAfter;
        BYTE firstFlags;   // the first event's flags byte after the save
        BYTE secondFlags;  // the edited event's
    };
    const Case cases[] = {
        // Another program's bytes, 0xC3 in every reserved byte, carried as they are.
        {"foreign file, left off", foreign, false, false, false, 0xC3, 0xC3},
        {"foreign file, turned on: signed, the others' own bytes cleared", foreign, true, false, true, 0, REC_QUIET},
        {"signed, on: shown, kept", Signed(foreign, REC_QUIET), false, true, true, 0, REC_QUIET},
        {"signed, turned off: the pause stays", Signed(foreign, REC_QUIET | REC_PAUSED), true, true, true, 0,
         REC_PAUSED},
        {"signed, turned on beside the pause", Signed(foreign, REC_PAUSED), true, false, true, 0,
         REC_QUIET | REC_PAUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditSecondEvent(c.image, c.toggle), c.shown);
        EXPECT_TRUE(boxes.empty());
        std::vector<BYTE> file = ReadBytes(cfgPath);
        ASSERT_EQ(file.size(), sizeof(EventTable));
        EXPECT_EQ(std::memcmp(file.data() + 16, "Tvrn", 4) == 0, c.signedAfter);
        EXPECT_EQ(file[kFlagsAt], c.firstFlags);
        EXPECT_EQ(file[kSecondFlagsAt], c.secondFlags);
        EXPECT_EQ(file, TableBytes());
        // What the tick and Run now read: another program's bit means nothing.
        EXPECT_EQ(IsEventQuiet(event_info, event_info.events[1]) != FALSE,
                  c.signedAfter && (c.secondFlags & REC_QUIET) != 0);
        // Bytes past ours stay another program's.
        EXPECT_EQ(file[kSecondFlagsAt - REC_FLAGS + REC_OWN_BYTES], 0xC3);
    }
}

TEST_F(EditorOptionsTest, FailedBackupLeavesAForeignFileUnsignedInTheTableToo) {
    const std::vector<BYTE> foreign = BuildTableImage(kEvents);
    WriteBytes(cfgPath, foreign);
    Open();
    ASSERT_EQ(mkdir(bakPath.c_str(), 0700), 0);  // a directory cannot be replaced by a copy
    std::vector<BYTE> before = TableBytes();
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmClick(Item(dlg, IDE_QUIET));
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR COPYING .CFG FILE");
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(ReadBytes(cfgPath), foreign);
}

}  // namespace

namespace {

const size_t kUntilAt = offsetof(EventTable, events) + offsetof(EventRecord, recordReserved) + REC_UNTIL;

LONG StoredEnd(const std::vector<BYTE>& file, LONG slot) {
    return file[kUntilAt + sizeof(EventRecord) * (size_t)slot] | file[kUntilAt + sizeof(EventRecord) * (size_t)slot + 1]
                                                                     << 8;
}

// Clears the field's text with Backspace, then types keys.
void TypeInto(HWND spin, const char* keys) {
    WinSetFocus(HWND_DESKTOP, spin);
    CHAR text[16] = "";
    WinQueryWindowText(spin, sizeof text, text);
    for (size_t i = strlen(text); i > 0; i--) PmPressKey(spin, AF_VIRTUALKEY, VK_BACKSPACE);
    for (const char* k = keys; *k; k++) PmPressKey(spin, AF_CHAR, USHORT(*k));
}

const std::vector<EventDesc> kRepeating = {
    {.name = "Mail", .program = "fetchmail", .reservedFill = 0xC3},
    {"Office", "true", "", "09:00", " NYYYYYN", "N", 'Y', 30, 0, 0xC3},
};

// The end is greyed while the event does not repeat, and its time while the box
// is clear; greyed, both keep their state.
TEST_F(EditorOptionsTest, UntilIsGreyedWithoutARepeatAndItsTimeWithoutTheBox) {
    WriteBytes(cfgPath, BuildTableImage(kRepeating));
    Open();
    auto enabled = [](HWND dlg) {
        std::string state;
        for (ULONG id : {IDE_UNTIL, IDE_UNTILHOUR, IDE_UNTILCOLON, IDE_UNTILMINUTE})
            state += WinIsWindowEnabled(Item(dlg, id)) ? 'E' : '-';
        return state;
    };
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            EXPECT_EQ(enabled(dlg), "----");
            EXPECT_FALSE(Checked(dlg, IDE_UNTIL));
            EXPECT_EQ(Text(dlg, IDE_UNTILHOUR), "23");
            EXPECT_EQ(Text(dlg, IDE_UNTILMINUTE), "59");
            PmClick(Item(dlg, IDE_REPEAT));
            EXPECT_EQ(enabled(dlg), "E---");
            PmClick(Item(dlg, IDE_UNTIL));
            EXPECT_EQ(enabled(dlg), "EEEE");
            PmClick(Item(dlg, IDE_REPEAT));
            EXPECT_EQ(enabled(dlg), "----");
            EXPECT_TRUE(Checked(dlg, IDE_UNTIL)) << "greyed, it keeps its state";
            PmClick(Item(dlg, IDE_REPEAT));
            PmClick(Item(dlg, IDE_UNTIL));
            EXPECT_EQ(enabled(dlg), "E---");
            PmCloseWindow(dlg);
        });
    // A stored end opens checked with its time, and enabled on a repeating event.
    ClaimReservedBytes(&event_info);
    SetRepeatEnd(&event_info, &event_info.events[1], 17 * 60 + 5);
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, IDE_UNTIL));
            EXPECT_EQ(Text(dlg, IDE_UNTILHOUR), "17");
            EXPECT_EQ(Text(dlg, IDE_UNTILMINUTE), "05");
            EXPECT_EQ(enabled(dlg), "EEEE");
            PmCloseWindow(dlg);
        });
}

// The end's fields take digits as the time fields do: out of range is refused with
// a beep, the minute shows two digits.
TEST_F(EditorOptionsTest, UntilTakesTypedDigitsLikeTheTime) {
    WriteBytes(cfgPath, BuildTableImage(kRepeating));
    Open();
    struct Case {
        const char* name;
        ULONG id;
        const char* keys;
        const char* shown;
        ULONG beeps;
    } cases[] = {
        {"an hour", IDE_UNTILHOUR, "17", "17", 0},
        {"past the highest hour", IDE_UNTILHOUR, "25", "2", 1},
        {"a minute with its zero", IDE_UNTILMINUTE, "07", "07", 0},
        {"past the highest minute", IDE_UNTILMINUTE, "60", "6", 1},
        {"a letter", IDE_UNTILMINUTE, "5x", "5", 1},
    };
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmClick(Item(dlg, IDE_UNTIL));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                ULONG beeps = PmBeepCount();
                TypeInto(Item(dlg, c.id), c.keys);
                EXPECT_EQ(Text(dlg, c.id), c.shown);
                EXPECT_EQ(PmBeepCount() - beeps, c.beeps);
            }
            PmCloseWindow(dlg);
        });
}

// Typed and saved: the end goes to the record's own bytes, with a backup, a file
// of another program signed for it; an end before the start is refused with a box
// and nothing is saved until it is mended; cleared, the end is none again.
TEST_F(EditorOptionsTest, UntilIsSavedRefusedBeforeTheStartAndCleared) {
    const std::vector<BYTE> foreign = BuildTableImage(kRepeating);
    WriteBytes(cfgPath, foreign);
    Open();
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmClick(Item(dlg, IDE_UNTIL));
            TypeInto(Item(dlg, IDE_UNTILHOUR), "8");
            TypeInto(Item(dlg, IDE_UNTILMINUTE), "59");
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            ASSERT_EQ(boxes.size(), 1u);
            ExpectBox(boxes[0], "The repeat ends before it starts! Set \"Until\" to the time to run or later.",
                      "ERROR!", MSGBOX_ERROR, dlg);
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(dlg, IDE_UNTILHOUR));
            EXPECT_EQ(ReadBytes(cfgPath), foreign);
            // Equal to the start is one start a day, and is taken.
            TypeInto(Item(dlg, IDE_UNTILHOUR), "9");
            TypeInto(Item(dlg, IDE_UNTILMINUTE), "00");
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_EQ(boxes.size(), 1u);
    std::vector<BYTE> file = ReadBytes(cfgPath);
    ASSERT_EQ(file.size(), sizeof(EventTable));
    EXPECT_EQ(std::memcmp(file.data() + 16, "Tvrn", 4), 0);
    EXPECT_EQ(StoredEnd(file, 1), 9 * 60 + 1);
    EXPECT_EQ(StoredEnd(file, 0), 0) << "the claim cleared the other event's bytes";
    EXPECT_EQ(ReadBytes(bakPath), foreign);
    EXPECT_EQ(KnownRepeatEnd(event_info, event_info.events[1]), 9 * 60);

    // A one-shot event's end is greyed and decides nothing: kept, and not refused.
    boxes.clear();
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            TypeInto(Item(dlg, IDE_HOUR), "10");
            PmClick(Item(dlg, IDE_REPEAT));
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredEnd(ReadBytes(cfgPath), 1), 9 * 60 + 1);
    EXPECT_EQ(event_info.events[1].repeatFlag, '\0');

    // The box cleared: no end.
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, IDE_UNTIL));
            PmClick(Item(dlg, IDE_REPEAT));
            TypeInto(Item(dlg, IDE_HOUR), "8");
            PmClick(Item(dlg, IDE_UNTIL));
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredEnd(ReadBytes(cfgPath), 1), 0);
    EXPECT_EQ(KnownRepeatEnd(event_info, event_info.events[1]), REPEAT_NO_END);
}

}  // namespace
