// --list's table: screen columns of UTF-8 texts, and the aligned lines.
#include "app/event_list.h"
#include "tests/table_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the text table that FormatEventList makes of an EventTable, and the TextColumns measure
// that alignment of UTF-8 names depends on. The table tests zero an EventTable, fill slots with
// FillEvent, set flag bytes directly and compare the formatted text, whole or cut into lines by
// Lines. The clock is passed in as a minute of the day and a weekday, so the results do not depend
// on when the tests run. The bytes in the reserved areas count only when the header holds the
// signature, which is why several tests run the same table with and without it.
TEST(TextColumns, WhatATerminalShows) {
    // clang-format off
    struct Case {
        const char* row;
        std::string text;
        // Columns on the screen, not bytes or characters: the mixed row is 6 for the first word, 1
        // for the blank and 2 for each of the two wide characters, 11 in all. A byte that forms no
        // valid character takes one column, so "ab" with two bytes of an unfinished character
        // gives 4.
        int columns;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "Nightly", 7},
        {"two-byte letters", "Z\xC3\xBCrich", 6},               // Zürich
        {"wide CJK characters", "\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本
        {"mixed", "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", 11},
        {"a four-byte emoji is wide", "\xF0\x9F\x98\x80", 2},
        {"a combining accent takes no column", "e\xCC\x81", 1},
        {"a lone continuation byte", "a\x80z", 3},
        {"a Latin-1 byte from elsewhere", "caf\xE9", 4},
        {"a character cut short at the end", "ab\xE6\x97", 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(TextColumns(c.text), c.columns);
    }
}

// getline drops the newline, and a newline at the very end starts no further line, so the size of
// the result is the number of lines in the table, its header included.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FormatEventList, AlignedColumnsWithTheBytesAsTheyAre) {
    auto table = std::make_unique<EventTable>();
    std::memset(table.get(), 0, sizeof(EventTable));
    table->eventCount = 3;
    // The day string starts with a blank and then has one letter a day from Sunday on. The repeat
    // flag is 0 here, so the interval of 60 is not shown and Repeat reads "-".
    FillEvent(&table->events[0], 1,
              {"Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", "echo", "a b", "07:05", " YYYYYYY", "N", 0, 60});
    FillEvent(&table->events[1], 2, {"Nightly", "backup", "", "23:00", " NYYYYYN", "Y", 'Y', 15});
    // Last shows this text as it stands, while Next still comes out as 23:00.
    std::memcpy(table->events[1].lastRunText, "23:15", sizeof table->events[1].lastRunText);  // the text alone
    // A lower-case 'y' turns the repeat on just as 'Y' does. The name ends in a byte that is not
    // valid UTF-8: it has to come out unchanged and count as one column, or the rest of the row
    // would shift.
    FillEvent(&table->events[2], 3, {"caf\xE9", "true", "", "00:00", " YNNNNNN", "N", 'y', 5});
    // Beyond the count: never listed.
    FillEvent(&table->events[3], 4, {"Hidden", "false", "", "01:00", " YYYYYYY", "N", 0, 0});

    // Monday 07:00: the one-shot is still to come today, the nightly repeat waits for
    // its time, the Sunday repeat for its first interval after the 00:01 anchor.
    EXPECT_EQ(FormatEventList(*table, 7 * 60, 1, false),
              "Name         SMTWTFS  Time   Repeat  Until  Ran  Last   Next       Quiet  Program\n"
              "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC  YYYYYYY  07:05  -       -      N    00:00  07:05      N      "
              "echo a b\n"
              "Nightly      NYYYYYN  23:00  15 min  -      Y    23:15  23:00      N      backup\n"
              "caf\xE9         YNNNNNN  00:00  5 min   -      N    00:00  Sun 00:06  N      true\n");
    // As the file holds them: the run state's titles marked, and a last line says so.
    EXPECT_EQ(FormatEventList(*table, 7 * 60, 1),
              "Name         SMTWTFS  Time   Repeat  Until  Ran*  Last*  Next       Quiet  Program\n"
              "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC  YYYYYYY  07:05  -       -      N     00:00  07:05      N      "
              "echo a b\n"
              "Nightly      NYYYYYN  23:00  15 min  -      Y     23:15  23:00      N      backup\n"
              "caf\xE9         YNNNNNN  00:00  5 min   -      N     00:00  Sun 00:06  N      true\n"
              "* Ran and Last as TAVORINE.CFG holds them; a running Tavorine keeps its own.\n");
}

TEST(FormatEventList, DamagedTablesStayInsideTheirFields) {
    auto table = std::make_unique<EventTable>();
    std::memset(table.get(), 0, sizeof(EventTable));
    // A count beyond the slots, a name without its terminator, and escape
    // sequences that must not reach the terminal.
    table->eventCount = 100000;
    EventRecord& e = table->events[0];
    // Filling the whole field leaves no terminator, so a formatter that read the name as a C
    // string would run on into the fields behind it. The program field is filled the same way.
    std::memset(e.name, 'n', sizeof(e.name));
    std::memset(e.program, 'p', sizeof(e.program));
    // C1 controls too: CSI as a lone byte and OSC as UTF-8.
    std::memcpy(e.parameters,
                "\x1b]0;owned\x07\nx\x9b"
                "2J\xC2\x9D",
                18);
    // The 18 bytes copied above are 17 of text and the terminator. Their literal is split after
    // \x9b because the hex escape would otherwise take in the "2" that follows.
    std::vector<std::string> lines = Lines(FormatEventList(*table, 7 * 60, 1, false));
    // The count is cut to MAX_EVENTS, and the header makes one line more. A raw newline let
    // through from the parameters would also show here, as an extra line.
    ASSERT_EQ(lines.size(), size_t(MAX_EVENTS + 1));
    EXPECT_EQ(lines[1].substr(0, sizeof(e.name)), std::string(sizeof(e.name), 'n'));
    // Each control byte becomes visible text, the newline as \n and the others as \x and two hex
    // digits. The control written as two UTF-8 bytes is escaped byte by byte, as \xC2\x9D.
    EXPECT_NE(lines[1].find(std::string(sizeof(e.program), 'p') + " \\x1B]0;owned\\x07\\nx\\x9B2J\\xC2\\x9D"),
              std::string::npos)
        << lines[1];
    for (char c : {'\x1b', '\x07', '\x9b', '\x9d'}) EXPECT_EQ(lines[1].find(c), std::string::npos);

    // A negative count lists nothing, so only the header is left.
    table->eventCount = -5;
    EXPECT_EQ(Lines(FormatEventList(*table, 7 * 60, 1, false)).size(), 1u);
}

}  // namespace

namespace {

// A paused event's Next says so, as the list does; "Pause all" pauses every one and
// is said below the table; without the signature the bytes are another program's.
TEST(FormatEventList, PausedEventsAndPauseAll) {
    auto table = std::make_unique<EventTable>();
    std::memset(table.get(), 0, sizeof(EventTable));
    table->eventCount = 2;
    FillEvent(&table->events[0], 1, {"Paused", "a", "", "08:00", " YYYYYYY", "N", 0, 60});
    FillEvent(&table->events[1], 2, {"Going", "b", "", "09:00", " YYYYYYY", "N", 0, 60});
    table->events[0].recordReserved[REC_FLAGS] = REC_PAUSED;
    table->headerReserved[HDR_PAUSEALL] = 1;
    struct Case {
        const char* row;
        bool fSigned;
        BYTE pauseAll;
        const char* firstNext;
        const char* secondNext;
        bool fNote;
    } cases[] = {
        {"another program's bytes", false, 1, "08:00", "09:00", false},
        {"one paused", true, 0, "Paused", "09:00", false},
        {"all paused", true, 1, "Paused", "Paused", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The signature is not cleared between rows, so the unsigned row has to stay first. Only
        // its five bytes are copied, without the literal's terminator.
        if (c.fSigned) std::memcpy(table->headerReserved + HDR_SIGNATURE, "Tvrn\x01", 5);
        table->headerReserved[HDR_PAUSEALL] = c.pauseAll;
        std::vector<std::string> lines = Lines(FormatEventList(*table, 7 * 60, 1, false));
        ASSERT_GE(lines.size(), 3u);
        // The header gives the place where the column starts. A byte offset is enough because
        // every name in this table is ASCII; with a name such as those in the alignment test,
        // bytes and columns would differ.
        size_t next = lines[0].find("Next");
        ASSERT_NE(next, std::string::npos);
        EXPECT_EQ(lines[1].substr(next, strlen(c.firstNext)), c.firstNext);
        EXPECT_EQ(lines[2].substr(next, strlen(c.secondNext)), c.secondNext);
        EXPECT_EQ(lines.size(), c.fNote ? 4u : 3u);
        if (c.fNote) {
            EXPECT_EQ(lines[3], "Paused: no events run (\"Pause all events\").");
        }
    }
}

}  // namespace

namespace {

// The Quiet column follows the flag only under the signature: another program's
// byte with every bit set says nothing.
TEST(FormatEventList, QuietColumnOnlyUnderTheSignature) {
    auto table = std::make_unique<EventTable>();
    std::memset(table.get(), 0, sizeof(EventTable));
    table->eventCount = 2;
    FillEvent(&table->events[0], 1, {"Quiet", "a", "", "08:00", " YYYYYYY", "N", 'Y', 1});
    FillEvent(&table->events[1], 2, {"Loud", "b", "", "09:00", " YYYYYYY", "N", 0, 60});
    table->events[0].recordReserved[REC_FLAGS] = REC_QUIET;
    // Every bit except the quiet one is set, so a formatter that took any nonzero byte for quiet
    // would wrongly show "Y" for this event.
    table->events[1].recordReserved[REC_FLAGS] = 0xFF & ~REC_QUIET;
    struct Case {
        const char* row;
        bool fSigned;
        BYTE firstFlags;
        const char* first;
        const char* second;
    } cases[] = {
        {"another program's bytes", false, 0xFF, "N", "N"},
        {"quiet", true, REC_QUIET, "Y", "N"},
        {"quiet and paused", true, REC_QUIET | REC_PAUSED, "Y", "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Wiping the header first makes each row independent of the one before, whatever their
        // order.
        std::memset(table->headerReserved, 0, sizeof table->headerReserved);
        if (c.fSigned) std::memcpy(table->headerReserved + HDR_SIGNATURE, "Tvrn\x01", 5);
        table->events[0].recordReserved[REC_FLAGS] = c.firstFlags;
        std::vector<std::string> lines = Lines(FormatEventList(*table, 7 * 60, 1, false));
        ASSERT_EQ(lines.size(), 3u);
        // Searching for both titles together also fixes that Quiet stands directly before Program,
        // two blanks apart.
        size_t quiet = lines[0].find("Quiet  Program");
        ASSERT_NE(quiet, std::string::npos) << lines[0];
        // The blank after the letter is compared too, so a longer text that merely begins with the
        // letter fails.
        EXPECT_EQ(lines[1].substr(quiet, 2), std::string(c.first) + " ");
        EXPECT_EQ(lines[2].substr(quiet, 2), std::string(c.second) + " ");
    }
}

}  // namespace

namespace {

// The Until column: a repeat's end under the signature, nothing for a one-shot
// event or in another program's file; Next follows the end.
TEST(FormatEventList, UntilColumnAndNextFollowTheEnd) {
    auto table = std::make_unique<EventTable>();
    std::memset(table.get(), 0, sizeof(EventTable));
    table->eventCount = 2;
    FillEvent(&table->events[0], 1, {"Office", "a", "", "09:00", " YYYYYYY", "N", 'Y', 30});
    FillEvent(&table->events[1], 2, {"Once", "b", "", "09:00", " YYYYYYY", "N", 0, 60});
    struct Case {
        const char* row;
        bool fSigned;
        LONG nowMinute;
        const char* officeUntil;
        const char* officeNext;
    } cases[] = {
        {"another program's bytes", false, 17 * 60 + 10, "-    ", "17:20         "},
        {"before the end", true, 16 * 60 + 40, "17:00", "16:50         "},
        {"past the end: tomorrow", true, 17 * 60 + 10, "17:00", "Tomorrow 09:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::memset(table->headerReserved, 0, sizeof table->headerReserved);
        std::memset(table->events[0].recordReserved, 0, sizeof table->events[0].recordReserved);
        std::memset(table->events[1].recordReserved, 0, sizeof table->events[1].recordReserved);
        // 17:00 for both; the one-shot's decides nothing.
        for (LONG i = 0; i < 2; i++) {
            // Low byte first, the two bytes make 0x03FD, which is 1021: one more than 17 * 60 =
            // 1020, the minute shown as 17:00. The field thus holds the minute plus one.
            table->events[i].recordReserved[REC_UNTIL] = 0xFD;
            table->events[i].recordReserved[REC_UNTIL + 1] = 0x03;
        }
        if (c.fSigned) std::memcpy(table->headerReserved + HDR_SIGNATURE, "Tvrn\x01", 5);
        // With the interval of 30 the next run falls 10 minutes from now. At 17:10 the anchor is
        // 16:50 and the run 17:20, which stands without the signature but lies past the 17:00 end
        // with it, so Next moves to tomorrow's 09:00. At 16:40 the run is 16:50, still before the
        // end.
        table->events[0].lastRunMinute = c.nowMinute - 20;  // as the tick leaves a repeat's anchor
        std::vector<std::string> lines = Lines(FormatEventList(*table, c.nowMinute, 1, false));
        ASSERT_EQ(lines.size(), 3u);
        size_t until = lines[0].find("Until  "), next = lines[0].find("Next  ");
        ASSERT_NE(until, std::string::npos) << lines[0];
        ASSERT_NE(next, std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].substr(until, 5), c.officeUntil) << lines[1];
        // "Tomorrow 09:00" is 14 characters long and the second event shows it in every row, so
        // the column is at least that wide and the shorter times are padded with blanks.
        EXPECT_EQ(lines[1].substr(next, 14), c.officeNext) << lines[1];
        EXPECT_EQ(lines[2].substr(until, 5), "-    ") << lines[2];
        EXPECT_EQ(lines[2].substr(next, 14), "Tomorrow 09:00") << lines[2];
    }
}

}  // namespace
