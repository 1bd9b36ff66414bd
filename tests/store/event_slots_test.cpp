// Appending and deleting events in the table's slots, and the backup's path.
#include "store_fixture.h"

using namespace storetest;

namespace {

// The stored count bounds the loop and is not clamped here, so the table's count must fit its
// slots. A count of 0 gives an empty list.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (LONG i = 0; i < event_info.eventCount; i++) names.push_back(event_info.events[i].name);
    return names;
}

// Whole records are compared, so a byte left in a reserved field shows too. After a deletion from
// five events the check starts at slot 4, which the last record has just left.
void ExpectFreeSlotsZero() {
    static const EventRecord zero{};
    for (LONG i = event_info.eventCount; i < MAX_EVENTS; i++)
        EXPECT_EQ(std::memcmp(&event_info.events[i], &zero, sizeof(zero)), 0) << "free slot " << i;
}

TEST(DeleteEvent, MiddleOfFiveKeepsOrderRunStateAndReservedBytes) {
    // The 1 and the 7 land in startMinimized and executeOnSelection; being nonzero, they show a
    // deletion that clears the header.
    Image before = BuildImage(FiveEvents(), 1, 7);
    // Junk in a slot that was free already: after a deletion every free slot is zero.
    std::memset(&TableOf(before)->events[100], 0x77, sizeof(EventRecord));
    SetTable(before);
    DeleteEvent(2);

    const EventTable* old = TableOf(before);
    EXPECT_EQ(+event_info.eventCount, 4);
    // The count is the one header field that changes, so the compare begins at the field behind it
    // and takes four bytes off the length.
    EXPECT_EQ(std::memcmp(&event_info.startMinimized, &old->startMinimized, offsetof(EventTable, events) - 4), 0)
        << "header changed";
    EXPECT_EQ(std::memcmp(&event_info.events[0], &old->events[0], 2 * sizeof(EventRecord)), 0);
    for (int moved = 0; moved < 2; moved++) {
        // Old slots 3 and 4 must arrive in slots 2 and 3. Only the id may differ: it is the
        // position plus one, so it becomes 3 and then 4.
        EventRecord expected = old->events[3 + moved];
        expected.id = 3 + moved;
        EXPECT_EQ(std::memcmp(&event_info.events[2 + moved], &expected, sizeof(expected)), 0) << "slot " << 2 + moved;
    }
    // These literal values prove that the fixture holds run state and reserved bytes that had to
    // move along; slots 2 and 3 are now Delta and Echo.
    EXPECT_STREQ(event_info.events[2].ranFlag, "Y");
    EXPECT_EQ(+event_info.events[2].lastRunMinute, 245);
    EXPECT_EQ(event_info.events[3].recordReserved[0], 0xE5);
    ExpectFreeSlotsZero();
}

TEST(DeleteEvent, PositionsAtTheEdges) {
    struct Case {
        const char* row;
        size_t count;
        LONG position;
        std::vector<std::string> names;
    } cases[] = {
        {"first of five", 5, 0, {"Bravo", "Charlie", "Delta", "Echo"}},
        {"last of five", 5, 4, {"Alpha", "Bravo", "Charlie", "Delta"}},
        {"the only event", 1, 0, {}},
        {"position below zero", 5, -1, {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}},
        {"position at the count", 3, 3, {"Alpha", "Bravo", "Charlie"}},
        {"position far beyond the table", 5, 1000, {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<EventDesc> events = FiveEvents();
        events.resize(c.count);
        Image before = BuildImage(events, 2, 1);
        SetTable(before);
        DeleteEvent(c.position);
        EXPECT_EQ(Names(), c.names);
        for (LONG i = 0; i < event_info.eventCount; i++) EXPECT_EQ(+event_info.events[i].id, i + 1);
        EXPECT_EQ(std::memcmp(&event_info.headerReserved, TableOf(before)->headerReserved, 512), 0);
        EXPECT_EQ(+event_info.startMinimized, 2);
        EXPECT_EQ(+event_info.executeOnSelection, 1);
        // A shorter list of expected names marks a row that deletes. Position 3 of three events
        // leaves all three names, so there the whole table must equal the image.
        if (c.names.size() != c.count) {
            ExpectFreeSlotsZero();
        } else {
            EXPECT_EQ(TableBytes(), before) << "a position outside the events must change nothing";
        }
    }
}

TEST(AppendEvent, NumbersTheNewSlotAndRefusesThe251st) {
    Image before = BuildImage(FiveEvents());
    std::strcpy(TableOf(before)->events[5].name, "kept");
    SetTable(before);
    EXPECT_EQ(AppendEvent(), 5);
    EXPECT_EQ(+event_info.eventCount, 6);
    EXPECT_EQ(+event_info.events[5].id, 6);
    EXPECT_STREQ(event_info.events[5].name, "kept") << "the caller fills the slot, not AppendEvent";

    event_info.eventCount = MAX_EVENTS - 1;
    EXPECT_EQ(AppendEvent(), MAX_EVENTS - 1);
    EXPECT_EQ(+event_info.events[MAX_EVENTS - 1].id, MAX_EVENTS);
    // The image is taken with the table full. The second refused call shows that the first one did
    // not move the count.
    Image full = TableBytes();
    EXPECT_EQ(AppendEvent(), -1);
    EXPECT_EQ(AppendEvent(), -1);
    EXPECT_EQ(TableBytes(), full);
}

TEST(EventsInUse, CountHeldInsideTheSlots) {
    // clang-format off
    static const struct {
        const char* label;
        LONG stored;
        LONG inUse;
    } cases[] = {
        {"empty", 0, 0},           {"some", 3, 3},          {"full", MAX_EVENTS, MAX_EVENTS},
        {"one past full", MAX_EVENTS + 1, MAX_EVENTS}, {"far past full", 100000, MAX_EVENTS},
        {"negative", -1, 0},       {"most negative", INT32_MIN, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        event_info.eventCount = c.stored;
        EXPECT_EQ(EventsInUse(), c.inUse);
        EventTable other{};
        other.eventCount = c.stored;
        EXPECT_EQ(EventsInUse(other), c.inUse);
    }
    // The last row leaves INT32_MIN in the shared table, which must not reach a test that runs
    // later in the same process.
    event_info.eventCount = 0;
}

TEST(BuildBackupPath, SameDirectoryAsTheConfiguration) {
    struct Case {
        const char* config;
        const char* backup;
    } cases[] = {
        {"/opt/t/TAVORINE.CFG", "/opt/t/TAVORINE.BAK"},
        {"/TAVORINE.CFG", "/TAVORINE.BAK"},
        {"/a.b/c d/TAVORINE.CFG", "/a.b/c d/TAVORINE.BAK"},
    };
    for (const Case& c : cases) {
        std::strcpy(configPath, c.config);
        BuildBackupPath();
        EXPECT_STREQ(backupPath, c.backup) << c.config;
    }
    // The longest configuration path there can be still has room for its backup.
    std::string dir(CCHMAXPATH - sizeof("TAVORINE.CFG") - 2, 'd');
    // One slash, CCHMAXPATH - 15 letters and the 13 characters of "/TAVORINE.CFG" add up to
    // CCHMAXPATH - 1, which leaves one byte for the terminator.
    std::string longest = "/" + dir + "/TAVORINE.CFG";
    ASSERT_EQ(longest.size(), (size_t)CCHMAXPATH - 1);
    std::strcpy(configPath, longest.c_str());
    BuildBackupPath();
    EXPECT_EQ(std::string(backupPath), "/" + dir + "/TAVORINE.BAK");
}

}  // namespace
