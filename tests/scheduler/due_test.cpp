// The due test and the clock texts, as tables of cases.
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The record is zeroed before its fields are set, so no case depends on stale stack bytes. The
// texts go in by memcpy, and dayText without its terminator, so a caller has to pass one that fits
// the field.
EventRecord MakeRecord(LONG startMinute, const char* dayText, char repeatFlag, LONG repeatMinutes, const char* ranFlag,
                       LONG lastRunMinute) {
    EventRecord r;
    memset(&r, 0, sizeof(r));
    r.startMinute = startMinute;
    memcpy(r.dayText, dayText, strlen(dayText));
    r.repeatFlag = repeatFlag;
    r.repeatMinutes = repeatMinutes;
    // Copies at most two bytes: "N" goes in as the letter and a terminator, "" as the terminator
    // alone, and "YY" as two letters with no terminator behind them.
    memcpy(r.ranFlag, ranFlag, strlen(ranFlag) < 2 ? strlen(ranFlag) + 1 : 2);
    r.lastRunMinute = lastRunMinute;
    return r;
}

struct OneShotCase {
    const char* name;
    LONG startMinute;
    LONG nowMinute;
    const char* dayText;  // blank, then Sunday..Saturday
    // Position in dayText, 1 for Sunday to 7 for Saturday. In " YNYYYYY" index 2 is Monday's N, so
    // the day is excluded.
    LONG dayIndex;
    const char* ranFlag;
    bool due;
};

// The window is the start minute and the five after it: 600 is due through 605 and not at 606. It
// ends with the day, so 1437 is due at 1439 but not at minute 1 of the next day. The INT_MAX row
// guards the arithmetic, since start + 5 has no 32-bit signed value there.
const OneShotCase kOneShotCases[] = {
    {"at the start minute", 600, 600, " YYYYYYY", 2, "N", true},
    {"start + 5 is the last minute", 600, 605, " YYYYYYY", 2, "N", true},
    {"start + 6 is too late", 600, 606, " YYYYYYY", 2, "N", false},
    {"a minute early", 600, 599, " YYYYYYY", 2, "N", false},
    {"23:57 still due at 23:59", 1437, 1439, " YYYYYYY", 2, "N", true},
    {"23:57 not due at 00:01 of the next day", 1437, 1, " YYYYYYY", 3, "N", false},
    {"00:00 due at 00:01", 0, 1, " YYYYYYY", 2, "N", true},
    {"00:00 due at 00:05", 0, 5, " YYYYYYY", 2, "N", true},
    {"00:00 not due at 00:06", 0, 6, " YYYYYYY", 2, "N", false},
    {"today's letter N", 600, 601, " YNYYYYY", 2, "N", false},
    {"today's letter n", 600, 601, " YnYYYYY", 2, "N", false},
    {"today's letter blank", 600, 601, " Y YYYYY", 2, "N", true},
    {"today's letter y", 600, 601, " NyNNNNN", 2, "N", true},
    {"any other letter allows the day", 600, 601, " NxNNNNN", 2, "N", true},
    {"N on every other day only", 600, 601, " NYNNNNN", 2, "N", true},
    {"Saturday is the last letter", 600, 601, " YYYYYYN", 7, "N", false},
    {"ran flag Y", 600, 601, " YYYYYYY", 2, "Y", false},
    {"ran flag y", 600, 601, " YYYYYYY", 2, "y", false},
    {"ran flag n", 600, 601, " YYYYYYY", 2, "n", true},
    {"empty ran flag", 600, 601, " YYYYYYY", 2, "", true},
    {"ran flag YY is not the text Y", 600, 601, " YYYYYYY", 2, "YY", true},
    {"start near the 32-bit limit", INT_MAX, 601, " YYYYYYY", 2, "N", false},
};

TEST(IsEventDue, OneShotEvents) {
    for (const OneShotCase& c : kOneShotCases) {
        SCOPED_TRACE(c.name);
        EventRecord r = MakeRecord(c.startMinute, c.dayText, 'N', 0, c.ranFlag, 0);
        EXPECT_EQ(IsEventDue(&r, c.nowMinute, c.dayIndex) != FALSE, c.due);
        EXPECT_EQ((LONG)r.lastRunMinute, 0) << "a one-shot test must not seed an anchor";
    }
}

// Here lastRunMinute is the anchor the interval is counted from, and 0 in it means no anchor yet.
// A start is due once anchor plus interval is reached, the start minute has come and the day's
// letter allows it.
struct RepeatCase {
    const char* name;
    char repeatFlag;
    LONG startMinute;
    LONG repeatMinutes;
    LONG lastRunMinute;
    LONG nowMinute;
    const char* dayText;
    const char* ranFlag;
    bool due;
    // The anchor expected after the call. It changes just in the three rows that seed it; a due
    // answer leaves it as it was, so the due test does not move the anchor on for the next start.
    LONG lastRunAfter;
};

// With anchor 450 and interval 60 the start falls at 510, so 480 is too early although the start
// minute has come; with anchor 420 it falls at 480. The INT_MAX interval added to anchor 100 would
// overflow 32 bits, and that row expects not due.
const RepeatCase kRepeatCases[] = {
    {"no anchor: seeded, not due", 'Y', 480, 60, 0, 420, " YYYYYYY", "N", false, 420},
    {"no anchor after the start minute: seeded, not due", 'Y', 480, 60, 0, 570, " YYYYYYY", "N", false, 570},
    {"seeded even on an excluded day", 'Y', 480, 60, 0, 500, " YNYYYYY", "N", false, 500},
    {"loaded 07:00: due at 08:00", 'Y', 480, 60, 420, 480, " YYYYYYY", "N", true, 420},
    {"loaded 07:30: not yet at 08:00", 'Y', 480, 60, 450, 480, " YYYYYYY", "N", false, 450},
    {"loaded 07:30: due at 08:30", 'Y', 480, 60, 450, 510, " YYYYYYY", "N", true, 450},
    {"interval passed but before start", 'Y', 600, 60, 420, 590, " YYYYYYY", "N", false, 420},
    {"excluded day", 'Y', 480, 60, 420, 480, " YNYYYYY", "N", false, 420},
    {"ran flag not consulted", 'Y', 480, 60, 420, 480, " YYYYYYY", "Y", true, 420},
    {"lower-case y repeats", 'y', 480, 60, 420, 480, " YYYYYYY", "Y", true, 420},
    {"interval 1, same minute", 'Y', 600, 1, 600, 600, " YYYYYYY", "N", false, 600},
    {"interval 1, next minute", 'Y', 600, 1, 600, 601, " YYYYYYY", "N", true, 600},
    {"interval near the 32-bit limit", 'Y', 0, INT_MAX, 100, 1000, " YYYYYYY", "N", false, 100},
    {"other repeat flag is one-shot", 'X', 480, 60, 0, 482, " YYYYYYY", "N", true, 0},
};

TEST(IsEventDue, RepeatingEvents) {
    for (const RepeatCase& c : kRepeatCases) {
        SCOPED_TRACE(c.name);
        EventRecord r = MakeRecord(c.startMinute, c.dayText, c.repeatFlag, c.repeatMinutes, c.ranFlag, c.lastRunMinute);
        EXPECT_EQ(IsEventDue(&r, c.nowMinute, 2) != FALSE, c.due);
        EXPECT_EQ((LONG)r.lastRunMinute, c.lastRunAfter);
    }
}

// A repeat's end, through the due test of the day: from its start to its end
// inclusive, nothing after; no end is the whole day; a one-shot has none.
TEST(IsEventDueToday, ARepeatStartsOnlyUntilItsEnd) {
    struct Case {
        const char* name;
        char repeatFlag;
        LONG startMinute;
        LONG repeatMinutes;
        LONG lastRunMinute;
        // The last minute a start may fall on. 0 is a real end at midnight, so a repeat without an
        // end needs REPEAT_NO_END instead.
        LONG endMinute;
        LONG nowMinute;
        bool pastEnd;
        bool due;
        LONG lastRunAfter;
    };
    const LONG T9 = 540, T17 = 1020;
    // clang-format off
    const Case cases[] = {
        {"inside the window", 'Y', T9, 30, 960, T17, 990, false, true, 960},
        {"exactly on the end", 'Y', T9, 30, 990, T17, T17, false, true, 990},
        {"a minute after the end", 'Y', T9, 30, 991, T17, T17 + 1, true, false, 991},
        {"late in the day after the end", 'Y', T9, 30, 990, T17, 1439, true, false, 990},
        {"no end: the day's last minute", 'Y', T9, 30, 1400, REPEAT_NO_END, 1439, false, true, 1400},
        {"end equal to the start: its one start", 'Y', T9, 30, 1, T9, T9, false, true, 1},
        {"end equal to the start, a minute on", 'Y', T9, 1, T9, T9, T9 + 1, true, false, T9},
        {"before the start, the end to come", 'Y', T9, 30, 420, T17, 500, false, false, 420},
        {"past the end, no anchor: seeded, not due", 'Y', T9, 30, 0, T17, 1100, true, false, 1100},
        {"end 00:00: nothing after midnight", 'Y', 0, 1, 1, 0, 2, true, false, 1},
        {"a one-shot event has no end", 'N', 1100, 30, 0, T17, 1101, false, true, 0},
        {"lower-case y repeats and ends", 'y', T9, 30, 990, T17, 1050, true, false, 990},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecord r = MakeRecord(c.startMinute, " YYYYYYY", c.repeatFlag, c.repeatMinutes, "N", c.lastRunMinute);
        EXPECT_EQ(IsPastRepeatEnd(r, c.nowMinute, c.endMinute) != FALSE, c.pastEnd);
        // In the row without an anchor, minute 1100 lies past the end 1020, yet the call still
        // writes 1100 as the anchor while answering not due.
        EXPECT_EQ(IsEventDueToday(&r, c.nowMinute, 2, 0, 20240306, c.endMinute) != FALSE, c.due);
        EXPECT_EQ((LONG)r.lastRunMinute, c.lastRunAfter) << "the anchor is seeded past the end as before";
    }
}

TEST(IsEventDue, DayIndexOutsideDayTextIsNeverDue) {
    // Day letters, time and ran flag would all allow this start, so the index alone can make it
    // not due.
    EventRecord r = MakeRecord(600, " YYYYYYY", 'N', 0, "N", 0);
    for (LONG dayIndex : {-1, 9, 100, INT_MIN}) {
        SCOPED_TRACE(dayIndex);
        EXPECT_FALSE(IsEventDue(&r, 600, dayIndex));
    }
}

struct ClockTextCase {
    LONG hour;
    LONG minute;
    const char* clockText;
    const char* startupText;
};

// clang-format off
const ClockTextCase kClockTextCases[] = {
    {9, 5, "09:05", "9:05"},
    {0, 0, "00:00", "0:00"},
    {14, 30, "14:30", "14:30"},
    {23, 7, "23:07", "23:07"},
    {10, 10, "10:10", "10:10"},
    {0, 59, "00:59", "0:59"},
};
// clang-format on

TEST(ClockText, BothForms) {
    for (const ClockTextCase& c : kClockTextCases) {
        SCOPED_TRACE(c.clockText);
        CLOCKREADING clock = {c.hour, c.minute, 1, 2024, 3, 4};
        CHAR clockText[6];
        // The fill leaves no zero byte in the buffer, so the terminator EXPECT_STREQ needs has to
        // come from the formatter.
        memset(clockText, '#', sizeof(clockText));
        FormatClockText(clock, clockText);
        EXPECT_STREQ(clockText, c.clockText);
        CHAR startupText[8];
        memset(startupText, '#', sizeof(startupText));
        FormatStartupClockText(clock, startupText);
        EXPECT_STREQ(startupText, c.startupText);
    }
}

TEST(ClockText, LocalClockMatchesLocaltime) {
    // The clock is read between two time() calls, so its minute is that of one of them as long as
    // no more than one minute boundary passes.
    time_t before = time(nullptr);
    CLOCKREADING clock = ReadLocalClock();
    time_t after = time(nullptr);
    // Compare against both ends so a minute boundary between the calls cannot fail it.
    bool matched = false;
    for (time_t t : {before, after}) {
        struct tm local;
        localtime_r(&t, &local);
        // struct tm counts years from 1900 and months from 0, hence the + 1900 and + 1. The
        // weekday compares directly, with 0 for Sunday, unlike the day index of the due test,
        // which starts at 1.
        matched = matched ||
                  (clock.hour == local.tm_hour && clock.minute == local.tm_min && clock.weekday == local.tm_wday &&
                   clock.year == local.tm_year + 1900 && clock.month == local.tm_mon + 1 && clock.day == local.tm_mday);
    }
    EXPECT_TRUE(matched) << clock.year << "-" << clock.month << "-" << clock.day << " " << clock.hour << ":"
                         << clock.minute << " wd " << clock.weekday;
}

}  // namespace
