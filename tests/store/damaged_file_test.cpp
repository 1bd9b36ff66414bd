// Damaged configuration files: whatever the bytes, loading and then using the table
// stays inside the 250 slots and inside every text field (run this under ASan/UBSan too).
#include "store_fixture.h"

#include <climits>
#include <random>

using namespace storetest;

namespace {

// Walks the table the way the list and the scheduler do: up to eventCount, reading
// every text up to its terminator.
void UseTable() {
    // These two checks must come before the loop, which indexes events[] up to eventCount. A
    // failing ASSERT returns only from UseTable, so the calling test still goes on.
    ASSERT_GE(event_info.eventCount, 0);
    ASSERT_LE(event_info.eventCount, MAX_EVENTS);
    for (LONG i = 0; i < event_info.eventCount; i++) {
        const EventRecord& e = event_info.events[i];
        // Ids count from 1: slot 0 holds id 1 and slot 249 holds id 250. The unary plus passes the
        // macro a copied value rather than a reference to the field.
        EXPECT_EQ(+e.id, i + 1);
        // strnlen returns the field's size when it finds no terminator, so a strictly smaller
        // result proves that the text ends inside its own field.
        EXPECT_LT(strnlen(e.name, sizeof(e.name)), sizeof(e.name));
        EXPECT_LT(strnlen(e.program, sizeof(e.program)), sizeof(e.program));
        EXPECT_LT(strnlen(e.parameters, sizeof(e.parameters)), sizeof(e.parameters));
        EXPECT_LT(strnlen(e.startText, sizeof(e.startText)), sizeof(e.startText));
        EXPECT_LT(strnlen(e.dayText, sizeof(e.dayText)), sizeof(e.dayText));
        EXPECT_LT(strnlen(e.ranFlag, sizeof(e.ranFlag)), sizeof(e.ranFlag));
        EXPECT_LT(strnlen(e.lastRunText, sizeof(e.lastRunText)), sizeof(e.lastRunText));
    }
    LONG count = event_info.eventCount;
    // The new event takes the index of the old count: 5 events give index 5, while a table of 250
    // answers -1.
    LONG added = AppendEvent();
    EXPECT_EQ(added, count < MAX_EVENTS ? count : -1);
    DeleteEvent(0);
    DeleteEvent(event_info.eventCount - 1);
}

class DamagedFile : public ::testing::Test {
protected:
    TempDir dir;
    BoxRecorder boxes;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        UseConfigIn(dir.path);
    }
};

TEST_F(DamagedFile, IsRepairedReportedOnceAndStaysInBounds) {
    struct Case {
        const char* row;
        void (*damage)(EventTable* t);
        LONG count;  // eventCount after the load
        // Repair and holding back are separate results: a repair changes bytes of the loaded
        // table, while a held event may be loaded exactly as it was. Counts of 251 and INT_MAX are
        // cut to 250, which takes in the 245 zero slots behind the five events, and all of those
        // are held.
        bool repaired;
        LONG held;  // events held back from starting
    } cases[] = {
        {"sound file", [](EventTable*) {}, 5, false, 0},
        {"count -1", [](EventTable* t) { t->eventCount = -1; }, 0, true, 0},
        {"count INT_MIN", [](EventTable* t) { t->eventCount = INT_MIN; }, 0, true, 0},
        {"count 251: the zero slots counted in", [](EventTable* t) { t->eventCount = 251; }, 250, true, 245},
        {"count 2^31-1", [](EventTable* t) { t->eventCount = INT_MAX; }, 250, true, 245},
        {"count 250, every slot junk",
         [](EventTable* t) {
             t->eventCount = 250;
             std::memset(t->events, 0xFF, sizeof(t->events));
         },
         250, true, 250},
        {"wrong id", [](EventTable* t) { t->events[3].id = 77; }, 5, true, 1},
        {"name without terminator", [](EventTable* t) { std::memset(t->events[0].name, 'N', 32); }, 5, true, 1},
        {"every text of the last slot unterminated",
         [](EventTable* t) {
             EventRecord& e = t->events[4];
             std::memset(e.name, 'a', sizeof(e.name));
             std::memset(e.program, 'b', sizeof(e.program));
             std::memset(e.parameters, 'c', sizeof(e.parameters));
             std::memset(e.startText, 'd', sizeof(e.startText));
             std::memset(e.dayText, 'e', sizeof(e.dayText));
             std::memset(e.ranFlag, 'f', sizeof(e.ranFlag));
             std::memset(e.lastRunText, 'g', sizeof(e.lastRunText));
         },
         5, true, 1},
        // A free slot is never read as an event, so its junk is no damage and stays.
        {"free slot junk", [](EventTable* t) { std::memset(&t->events[5], 'z', sizeof(EventRecord)); }, 5, false, 0},
        // Sound texts, but not what the editor stores: held back and reported too.
        {"repeat interval 0", [](EventTable* t) { t->events[2].repeatMinutes = 0; }, 5, false, 1},
        {"control byte in a program", [](EventTable* t) { t->events[1].program[3] = '\n'; }, 5, false, 1},
        // A repeat's end under the signature that the editor never stores; unsigned, another program's bytes.
        {"repeat end beyond the day, signed",
         [](EventTable* t) {
             // The claim is the only difference from the next row: the same byte holds the event
             // back here and has no effect there.
             ClaimReservedBytes(t);
             t->events[2].recordReserved[REC_UNTIL + 1] = 0x06;
         },
         5, false, 1},
        {"the same bytes, unsigned", [](EventTable* t) { t->events[2].recordReserved[REC_UNTIL + 1] = 0x06; }, 5, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        boxes.calls.clear();
        Image image = BuildImage(FiveEvents());
        c.damage(TableOf(image));
        WriteBytes(dir.Cfg(), image);
        LoadEventTable(kOwner);
        EXPECT_EQ(+event_info.eventCount, c.count);
        EXPECT_EQ(HeldBackCount(), c.held);
        if (c.repaired || c.held > 0) {
            ASSERT_EQ(boxes.calls.size(), 1u);
            ExpectStoreBox(boxes.calls[0], kOwner, ".CFG FILE ERROR", ReadTextHolding(c.held).c_str());
        } else {
            EXPECT_TRUE(boxes.calls.empty());
        }
        // Holding back does not touch the image: a repeat interval of 0 is still 0 after the load.
        if (!c.repaired) {
            EXPECT_EQ(TableBytes(), image) << "a table that needed no repair loads as it is";
        }
        // This comes last because it appends and deletes, after which the table no longer equals
        // the image.
        UseTable();
    }
}

TEST_F(DamagedFile, RepairKeepsTheTextThatFits) {
    Image image = BuildImage(FiveEvents());
    // 256 bytes fill the field to its end. The repair gives up only the last one for the
    // terminator, so 255 remain, and neither this event's name nor the next record changes.
    std::memset(TableOf(image)->events[1].program, 'p', 256);
    WriteBytes(dir.Cfg(), image);
    LoadEventTable(kOwner);
    EXPECT_EQ(std::string(event_info.events[1].program), std::string(255, 'p'));
    EXPECT_STREQ(event_info.events[1].name, "Bravo");
    EXPECT_STREQ(event_info.events[2].program, "/bin/charlie");
}

TEST_F(DamagedFile, ShortAndDamagedIsReportedOnce) {
    Image image = BuildImage(FiveEvents());
    TableOf(image)->eventCount = 100000;
    // The cut lies behind the count, so one file is both short and wrong in its count, and the two
    // findings must share one box.
    WriteBytes(dir.Cfg(), Image(image.begin(), image.begin() + 3000));
    LoadEventTable(kOwner);
    EXPECT_EQ(boxes.Captions(), std::vector<std::string>{".CFG FILE ERROR"});
    EXPECT_EQ(+event_info.eventCount, 250);
    UseTable();
}

// Random bytes of lengths around the image's boundaries never crash or leave the table.
TEST_F(DamagedFile, RandomBytesOfAnyLength) {
    // A fixed seed gives the same bytes on each run, so a failing length and round can be
    // repeated.
    std::mt19937 rng(20240611);
    // A record takes 442 bytes, so the boundaries are 524 for the header, 966 with slot 0 and 524
    // + 250 * 442 = 111024 for the whole table.
    const size_t lengths[] = {0, 1, 3, 4, 523, 524, 525, 966, 111023, 111024, 111025, 250000};
    for (size_t length : lengths) {
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(testing::Message() << "length " << length << " round " << round);
            boxes.calls.clear();
            Image bytes(length);
            for (BYTE& b : bytes) b = (BYTE)rng();
            WriteBytes(dir.Cfg(), bytes);
            LoadEventTable(kOwner);
            EXPECT_LE(boxes.calls.size(), 1u);
            // A short file is reported whatever it holds. For the others the box depends on the
            // bytes, so only the upper limit above applies.
            if (length < sizeof(EventTable)) {
                EXPECT_EQ(boxes.calls.size(), 1u);
            }
            UseTable();
            SaveEventTable(kOwner);
        }
    }
}

}  // namespace
