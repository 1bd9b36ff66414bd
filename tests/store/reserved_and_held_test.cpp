// The reserved bytes' signature, the test of what the editor can store, and the
// marks of the records held back from starting, through loads, deletions, additions
// and readings again.
#include "store_fixture.h"

#include <random>

using namespace storetest;

namespace {

// The signature is five bytes at reserved offsets 4 to 8, four of magic and one of version. Each
// row writes its header through a captureless lambda, and the refusing rows differ from the
// accepted bytes in one respect, so a check that skipped the version, the position or the letter
// case would fail on its own row.
TEST(Signature, OnlyOurMagicAndVersionMakeTheBytesOurs) {
    struct Case {
        const char* row;
        void (*header)(BYTE* reserved);
        bool ours;
    } cases[] = {
        {"all zero, as another program leaves them", [](BYTE*) {}, false},
        {"the catch-up byte alone", [](BYTE* r) { r[0] = 1; }, false},
        {"ours", [](BYTE* r) { std::memcpy(r + 4, "Tvrn\x01", 5); }, true},
        {"ours, with catch-up and other bytes",
         [](BYTE* r) {
             // The fill covers all 512 reserved header bytes before the signature goes in, so the
             // order matters: filling afterwards would wipe the signature. The row shows that the
             // bytes around it have no say.
             std::memset(r, 0xEE, 512);
             std::memcpy(r + 4, "Tvrn\x01", 5);
         },
         true},
        {"another version", [](BYTE* r) { std::memcpy(r + 4, "Tvrn\x02", 5); }, false},
        {"magic one byte off", [](BYTE* r) { std::memcpy(r + 5, "Tvrn\x01", 5); }, false},
        {"magic in another case", [](BYTE* r) { std::memcpy(r + 4, "TVRN\x01", 5); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh zeroed table for each row keeps the bytes of one row from helping the next one
        // pass.
        EventTable table{};
        c.header(table.headerReserved);
        // Comparing with FALSE turns the BOOL into a bool, so that a nonzero result other than 1
        // would still equal true.
        EXPECT_EQ(HasOwnSignature(table) != FALSE, c.ours);
    }
}

// Claiming writes the signature, clears catch-up, pause-all and the run dates,
// flags and repeat ends of the slots in use, and leaves every other byte of another program as it was.
TEST(Signature, ClaimClearsOnlyOurFields) {
    Image image = BuildTableImage({{"One", "/bin/one"}, {"Two", "/bin/two"}}, {.fHeaderPattern = true});
    EventTable* t = TableOf(image);
    // Both header flags must be nonzero beforehand, or the test could not tell clearing them from
    // leaving them alone.
    t->headerReserved[0] = 1;
    t->headerReserved[1] = 1;
    // 49 bytes are the whole reserved tail of a record: it starts at record offset 393, and 393 +
    // 49 = 442, the record's size. Each slot gets its own filler, so bytes moved between slots
    // would show up.
    std::memset(t->events[0].recordReserved, 0xA1, 49);
    std::memset(t->events[1].recordReserved, 0xB2, 49);
    std::memset(t->events[2].recordReserved, 0xC3, 49);  // a free slot
    Image before = image;
    ClaimReservedBytes(t);

    ASSERT_TRUE(HasOwnSignature(*t));
    Image expected = before;
    // The expected image is built from plain file offsets instead of the struct's members, so a
    // shift in the layout fails here too. The reserved header starts at 12, so the signature at
    // reserved offset 4 lies at 16, and catch-up and pause-all lie at 12 and 13.
    std::memcpy(expected.data() + 16, "Tvrn\x01", 5);
    expected[12] = 0;
    expected[13] = 0;
    // Seven bytes are cleared per slot: four of run date, one of flags, two of repeat end. Slot 0
    // gives 524 + 393 = 917 to 923, slot 1 gives 1359 to 1365. The loop stops before slot 2, whose
    // 0xC3 bytes must survive because the slot is not in use.
    for (size_t slot = 0; slot < 2; slot++) std::memset(expected.data() + 524 + 442 * slot + 393, 0, 7);
    EXPECT_EQ(image, expected);

    // Signed already: nothing changes, our own fields included.
    t->headerReserved[0] = 1;
    // Only the run date is set, to values that a second clearing would visibly destroy. Claiming
    // has to be repeatable, since the setters below also claim and must not lose what was stored
    // earlier.
    std::memcpy(t->events[0].recordReserved, "\x01\x02\x03\x04", 4);
    Image signedImage = image;
    ClaimReservedBytes(t);
    EXPECT_EQ(image, signedImage);
}

// Pause and the quiet flag are read only under the signature; setting one signs
// the table and leaves the other flag and the run date as they were.
TEST(Signature, RecordFlagsAndPauseAllOnlyWhenSigned) {
    Image image = BuildTableImage({{"One", "/bin/one"}, {"Two", "/bin/two"}});
    EventTable* t = TableOf(image);
    t->headerReserved[1] = 1;
    // Byte 4 of a record's reserved bytes holds the flags, right behind the four of the run date.
    // Both flags are set here while the table is still unsigned.
    t->events[0].recordReserved[4] = REC_PAUSED | REC_QUIET;
    EXPECT_EQ(KnownRecordFlags(*t, t->events[0]), 0) << "another program's byte";
    EXPECT_FALSE(IsPauseAllOn(*t)) << "another program's byte";

    // Setting a flag on one event claims the whole table first. The claim therefore also wipes the
    // flags planted in event 0, which would otherwise become valid the moment the signature
    // appears.
    SetRecordFlag(t, &t->events[1], REC_PAUSED, TRUE);
    ASSERT_TRUE(HasOwnSignature(*t));
    EXPECT_EQ(KnownRecordFlags(*t, t->events[0]), 0) << "the claim cleared the foreign flags";
    EXPECT_EQ(KnownRecordFlags(*t, t->events[1]), REC_PAUSED);
    EXPECT_FALSE(IsPauseAllOn(*t));

    // The run date is written directly, after the claim, because the claim would have cleared it.
    // The two calls that follow then change neighbouring bits in the byte behind it.
    std::memcpy(t->events[1].recordReserved, "\x11\x22\x33\x44", 4);
    SetRecordFlag(t, &t->events[1], REC_QUIET, TRUE);
    SetRecordFlag(t, &t->events[1], REC_PAUSED, FALSE);
    EXPECT_EQ(KnownRecordFlags(*t, t->events[1]), REC_QUIET);
    EXPECT_EQ(std::memcmp(t->events[1].recordReserved, "\x11\x22\x33\x44", 4), 0) << "the run date stays";
    t->headerReserved[1] = 1;
    EXPECT_TRUE(IsPauseAllOn(*t));
    t->headerReserved[1] = 2;
    EXPECT_FALSE(IsPauseAllOn(*t)) << "only exactly 1 is on";

    // The table is passed along with the record, and this table is signed by now. Flags and run
    // date both go back to zero.
    ClearOwnRecordFields(*t, &t->events[1]);
    EXPECT_EQ(KnownRecordFlags(*t, t->events[1]), 0);
    EXPECT_EQ(std::memcmp(t->events[1].recordReserved, "\0\0\0\0", 4), 0);
}

// The repeat's end: two bytes at record offset 398, the minute plus one, so that
// zero bytes are no end; read only under the signature, set only after signing.
TEST(Signature, RepeatEndOnlyWhenSignedAndZeroIsNone) {
    Image image = BuildTableImage({{"One", "/bin/one"}, {"Two", "/bin/two"}});
    EventTable* t = TableOf(image);
    t->events[0].recordReserved[REC_UNTIL] = 0x3D;  // 17:00 + 1 = 1021 = 0x03FD
    t->events[0].recordReserved[REC_UNTIL + 1] = 0x03;
    EXPECT_EQ(KnownRepeatEnd(*t, t->events[0]), REPEAT_NO_END) << "another program's bytes";
    // Without the signature the two bytes count as no end, so there is nothing to refuse, whatever
    // they hold.
    EXPECT_TRUE(IsRepeatEndStorable(*t, t->events[0]));

    // 17:00 is minute 1020, stored as 1021 = 0x03FD with the low byte first, hence 0xFD at offset
    // 398 and 0x03 at 399 below.
    SetRepeatEnd(t, &t->events[1], 17 * 60);
    ASSERT_TRUE(HasOwnSignature(*t));
    EXPECT_EQ(KnownRepeatEnd(*t, t->events[0]), REPEAT_NO_END) << "the claim cleared the foreign end";
    EXPECT_EQ(KnownRepeatEnd(*t, t->events[1]), 17 * 60);
    // Reading through a byte pointer to the record's start checks the position in the file itself,
    // independent of REC_UNTIL. The pointer stays valid for the loop below, since the image is not
    // resized.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&t->events[1]);
    EXPECT_EQ(bytes[398], 0xFD);
    EXPECT_EQ(bytes[399], 0x03);

    // The rows run on the same record one after another. 23:59 is minute 1439, stored as 1440 =
    // 0x05A0. The row for none comes right after it, so it must really overwrite nonzero bytes
    // with zeros.
    struct Case {
        const char* name;
        LONG set;
        LONG read;
        BYTE low, high;
    } cases[] = {
        {"00:00 is an end, not none", 0, 0, 1, 0},
        {"23:59, the last minute", 1439, 1439, 0xA0, 0x05},
        {"none", REPEAT_NO_END, REPEAT_NO_END, 0, 0},
        {"beyond the day is stored as none", 1440, REPEAT_NO_END, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRepeatEnd(t, &t->events[1], c.set);
        EXPECT_EQ(KnownRepeatEnd(*t, t->events[1]), c.read);
        EXPECT_EQ(bytes[398], c.low);
        EXPECT_EQ(bytes[399], c.high);
        EXPECT_EQ(KnownRecordFlags(*t, t->events[1]), 0) << "the flags beside it stay";
    }
    // The last row left no end behind, so a real one is stored first; otherwise the clearing would
    // have nothing to clear.
    SetRepeatEnd(t, &t->events[1], 600);
    ClearOwnRecordFields(*t, &t->events[1]);
    EXPECT_EQ(KnownRepeatEnd(*t, t->events[1]), REPEAT_NO_END);
}

// A signed file's end the editor never stores holds its event back; a one-shot
// event's end decides nothing and may lie anywhere in the day.
TEST(Signature, RepeatEndsTheEditorCanStore) {
    // The stored value is the minute plus one, so for a start at 600 the value 601 is an end equal
    // to the start and 600 is the minute before it. A one-shot event is spared the comparison with
    // its start, but not the limit of 1440.
    struct Case {
        const char* name;
        char repeatFlag;
        LONG startMinute;
        int stored;  // the two bytes' value
        bool storable;
    } cases[] = {
        {"no end", 'Y', 600, 0, true},
        {"after the start", 'Y', 600, 1021, true},
        {"equal to the start", 'Y', 600, 601, true},
        {"a minute before the start", 'Y', 600, 600, false},
        {"23:59", 'Y', 600, 1440, true},
        {"beyond the day", 'Y', 600, 1441, false},
        {"the largest value", 'Y', 600, 0xFFFF, false},
        {"a one-shot's end before its start", 0, 600, 10, true},
        {"a one-shot's end beyond the day", 0, 600, 1441, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = BuildTableImage({{"One", "/bin/one"}});
        EventTable* t = TableOf(image);
        // Claiming must come before the end bytes are written: it clears them, and without the
        // signature every row would read as having no end.
        ClaimReservedBytes(t);
        t->events[0].repeatFlag = c.repeatFlag;
        t->events[0].startMinute = c.startMinute;
        // The value is split low byte first, as the file keeps it: 1021 becomes 0xFD and 0x03.
        t->events[0].recordReserved[REC_UNTIL] = (BYTE)(c.stored & 0xFF);
        t->events[0].recordReserved[REC_UNTIL + 1] = (BYTE)(c.stored >> 8);
        EXPECT_EQ(IsRepeatEndStorable(*t, t->events[0]) != FALSE, c.storable);
        if (!c.storable) {
            // Two kinds of refusal read differently. Above 1440 the known end is none although the
            // bytes are refused, so storability cannot be judged from KnownRepeatEnd alone; the
            // value 600 is still reported, as minute 599.
            EXPECT_EQ(KnownRepeatEnd(*t, t->events[0]) == REPEAT_NO_END, c.stored > 1440);
        }
    }
}

// Each row changes a sound record in one respect, so a refusal can only come from that change. The
// start text must be exactly the minute's two-digit form, and a repeating event's interval must
// lie in 1 to 720. Control bytes are refused in program and parameters but not in the name, and
// bytes from 0x80 up pass without having to be valid UTF-8.
TEST(IsRecordStorable, WhatTheEditorCanStore) {
    struct Case {
        const char* row;
        void (*change)(EventRecord* e);
        bool storable;
    } cases[] = {
        {"as the editor stores it", [](EventRecord*) {}, true},
        {"00:00", [](EventRecord* e) { e->startMinute = 0, std::strcpy(e->startText, "00:00"); }, true},
        {"23:59", [](EventRecord* e) { e->startMinute = 1439, std::strcpy(e->startText, "23:59"); }, true},
        {"minute 1440", [](EventRecord* e) { e->startMinute = 1440, std::strcpy(e->startText, "24:00"); }, false},
        {"minute -1", [](EventRecord* e) { e->startMinute = -1; }, false},
        {"text of another minute", [](EventRecord* e) { std::strcpy(e->startText, "08:01"); }, false},
        {"text without its leading zero", [](EventRecord* e) { std::strcpy(e->startText, "8:00"); }, false},
        {"empty text", [](EventRecord* e) { e->startText[0] = '\0'; }, false},
        {"repeating, interval 1", [](EventRecord* e) { e->repeatFlag = 'Y', e->repeatMinutes = 1; }, true},
        {"repeating, interval 720", [](EventRecord* e) { e->repeatFlag = 'y', e->repeatMinutes = 720; }, true},
        {"repeating, interval 0", [](EventRecord* e) { e->repeatFlag = 'Y', e->repeatMinutes = 0; }, false},
        {"repeating, interval -5", [](EventRecord* e) { e->repeatFlag = 'Y', e->repeatMinutes = -5; }, false},
        {"repeating, interval 721", [](EventRecord* e) { e->repeatFlag = 'Y', e->repeatMinutes = 721; }, false},
        {"one-shot, interval 0: it decides nothing", [](EventRecord* e) { e->repeatMinutes = 0; }, true},
        {"newline in the program", [](EventRecord* e) { std::strcpy(e->program, "true\nrm -rf x"); }, false},
        {"tab in the parameters", [](EventRecord* e) { std::strcpy(e->parameters, "a\tb"); }, false},
        {"escape in the program", [](EventRecord* e) { std::strcpy(e->program, "\x1b]0;x"); }, false},
        {"DEL in the parameters", [](EventRecord* e) { std::strcpy(e->parameters, "a\x7f"); }, false},
        {"UTF-8 in both", [](EventRecord* e) { std::strcpy(e->program, "Zürich"), std::strcpy(e->parameters, "日本"); },
         true},
        {"bytes of another encoding", [](EventRecord* e) { std::strcpy(e->program, "\x81\x9f\xa0\xff"); }, true},
        {"control byte in the name only", [](EventRecord* e) { std::strcpy(e->name, "a\tb"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EventRecord record;
        FillEvent(&record, 1, {"Job", "/bin/job", "-x", "08:00"});
        // The change runs after the fill, which would overwrite it otherwise.
        c.change(&record);
        EXPECT_EQ(IsRecordStorable(record) != FALSE, c.storable);
    }
}

// The table and the marks are globals shared by the tests, so each test loads its own file before
// it looks at them. The fixture gives it a directory of its own and records the message boxes.
class HeldBack : public ::testing::Test {
protected:
    TempDir dir;
    BoxRecorder boxes;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        UseConfigIn(dir.path);
    }
    // Three sound events around two damaged ones: B (interval 0) and D (a newline).
    Image Mixed() {
        // B repeats with interval 0 and D has a line break in its program, so both kinds of
        // damage, in a number and in a text, appear between records that must stay unmarked.
        Image image = BuildImage({{"A", "/bin/a"},
                                  {"B", "/bin/b", "", "08:00", " YYYYYYY", "N", 'Y', 0},
                                  {"C", "/bin/c"},
                                  {"D", "/bin/d\nx"},
                                  {"E", "/bin/e"}});
        return image;
    }
    // Only slots in use are returned, so the vector's length checks the event count as well. A
    // mark left behind the last event does not show here and has to be looked up directly.
    std::vector<bool> Marks() const {
        std::vector<bool> marks;
        for (LONG i = 0; i < EventsInUse(); i++) marks.push_back(eventHeldBack[i] != FALSE);
        return marks;
    }
};

TEST_F(HeldBack, MarksFollowTheirEventsThroughDeleteAddAndReadingAgain) {
    WriteBytes(dir.Cfg(), Mixed());
    LoadEventTable(kOwner);
    ASSERT_EQ(boxes.calls.size(), 1u);
    ExpectStoreBox(boxes.calls[0], kOwner, ".CFG FILE ERROR", ReadTextHolding(2).c_str());
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false, true, false}));

    // Removing A leaves B, C, D, E. The marks must shift together with the records, or C would be
    // held back in place of B.
    DeleteEvent(0);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false, true, false})) << "B and D moved up one slot";
    // Slot 2 is now D, so a marked event goes away here, leaving B, C, E and slot 3 free.
    DeleteEvent(2);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(eventHeldBack[3]) << "the freed slot keeps no mark";
    // The stale mark is planted by hand because the deletion has just cleared it. AppendEvent
    // reuses this slot and must reset the mark itself.
    eventHeldBack[3] = TRUE;  // as left behind by an earlier table
    EXPECT_EQ(AppendEvent(), 3);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false, false})) << "an added event starts unmarked";
    EXPECT_EQ(HeldBackCount(), 1);

    // Read again from a file another program wrote: the marks are the new file's.
    boxes.calls.clear();
    // Y's start of 25:00 lies beyond the day. The file has fewer events than the table in memory,
    // and the marked slot changes from 0 to 1, so marks kept from the old table would be noticed.
    Image other = BuildImage({{"X", "/bin/x"}, {"Y", "/bin/y", "", "25:00"}});
    WriteBytes(dir.Cfg(), other);
    ASSERT_TRUE(ReloadEventTable(kOwner));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true}));
    EXPECT_EQ(boxes.Captions(), std::vector<std::string>{".CFG FILE ERROR"});
    ExpectStoreBox(boxes.calls[0], kOwner, ".CFG FILE ERROR", ReadTextHolding(1).c_str());

    // A sound file clears every mark, and shows no box.
    boxes.calls.clear();
    WriteBytes(dir.Cfg(), BuildImage({{"X", "/bin/x"}, {"Y", "/bin/y"}, {"Z", "/bin/z"}}));
    ASSERT_TRUE(ReloadEventTable(kOwner));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(boxes.calls.empty());
}

// A file of random bytes: every counted record is held back, whatever it holds,
// unless it happens to be one the editor could store.
TEST_F(HeldBack, RandomFilesHoldBackEveryRecordThatIsNotStorable) {
    // The fixed seed makes the 30 files the same in each run, so a reported file and slot number
    // can be reproduced.
    std::mt19937 random(20);
    for (int n = 0; n < 30; n++) {
        Image image(sizeof(EventTable));
        for (BYTE& b : image) b = (BYTE)random();
        // The count is put back into 1 to MAX_EVENTS after the fill, so that each file has records
        // to judge.
        TableOf(image)->eventCount = 1 + (LONG)(random() % MAX_EVENTS);
        WriteBytes(dir.Cfg(), image);
        boxes.calls.clear();
        LoadEventTable(kOwner);
        for (LONG i = 0; i < EventsInUse(); i++) {
            if (!eventHeldBack[i]) {
                EXPECT_TRUE(IsRecordStorable(event_info.events[i])) << "file " << n << " slot " << i;
            }
        }
        // This asks for more than the loop above: not one record may come out storable with this
        // seed. That is a fair demand, since a record passes only if its minute lies within the
        // day and its text spells that same minute.
        EXPECT_EQ(HeldBackCount(), EventsInUse()) << "file " << n;
        EXPECT_EQ(boxes.calls.size(), 1u);
    }
}

}  // namespace
