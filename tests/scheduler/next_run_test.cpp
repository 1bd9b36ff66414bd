// When an event next starts, its texts, and which starts the catch-up counts as
// missed, as tables of cases on plain records.
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// The defaults give an event that does not repeat, has not run and has no anchor (lastRunMinute
// 0), so a row names just what it changes. dayText goes in without its terminator and has to fit
// its field.
EventRecord MakeRecord(LONG startMinute, const char* dayText, char repeatFlag = 0, LONG repeatMinutes = 60,
                       const char* ranFlag = "N", LONG lastRunMinute = 0) {
    EventRecord r;
    memset(&r, 0, sizeof(r));
    snprintf(r.name, sizeof(r.name), "Job");
    r.startMinute = startMinute;
    memcpy(r.dayText, dayText, strlen(dayText));
    r.repeatFlag = repeatFlag;
    r.repeatMinutes = repeatMinutes;
    memcpy(r.ranFlag, ranFlag, strlen(ranFlag) + 1);
    r.lastRunMinute = lastRunMinute;
    return r;
}

// Weekdays count from 0 for Sunday, while dayText has a blank in front, so the letter for weekday
// 3 is dayText[4]: in " YYYnYYY" that is the n.
const LONG WED = 3;

struct NextCase {
    const char* name;
    EventRecord record;
    LONG nowMinute;
    LONG weekday;
    // 0 is today, 1 tomorrow, and 7 the same weekday a week on, for an event whose one allowed day
    // is today and whose window is over. NEXTRUN_NEVER means no start at all.
    LONG dayOffset;
    LONG minute;
    const char* text;
};

// A one-shot gives its start minute beforehand, the current minute inside its window, and the next
// allowed day after that or once it ran. A start at 0 is reported as minute 1. A repeat takes the
// latest of anchor plus interval, start and now: anchor 450 + 60 gives 510. Without an anchor it
// counts from now, 570 + 60 = 630. On a later day it counts from minute 1, so interval 30 with
// start 0 gives 31; a sum past the day's end gives no start.
TEST(ComputeNextRun, OneShotAndRepeatingEvents) {
    // clang-format off
    const NextCase cases[] = {
        {"later today", MakeRecord(870, " YYYYYYY"), 600, WED, 0, 870, "14:30"},
        {"its window still open: the next tick", MakeRecord(600, " YYYYYYY"), 603, WED, 0, 603, "10:03"},
        {"last minute of the window", MakeRecord(600, " YYYYYYY"), 605, WED, 0, 605, "10:05"},
        {"window over: tomorrow", MakeRecord(600, " YYYYYYY"), 606, WED, 1, 600, "Tomorrow 10:00"},
        {"ran today: tomorrow", MakeRecord(600, " YYYYYYY", 0, 60, "Y"), 601, WED, 1, 600, "Tomorrow 10:00"},
        {"ran flag y counts too", MakeRecord(600, " YYYYYYY", 0, 60, "y"), 601, WED, 1, 600, "Tomorrow 10:00"},
        {"Friday only, seen on Wednesday", MakeRecord(540, " NNNNNYN"), 600, WED, 2, 540, "Fri 09:00"},
        {"Wednesday only, after its time: next week", MakeRecord(540, " NNNYNNN"), 600, WED, 7, 540,
         "Wed 09:00"},
        {"today's letter n", MakeRecord(900, " YYYnYYY"), 600, WED, 1, 900, "Tomorrow 15:00"},
        {"no day at all", MakeRecord(600, " NNNNNNN"), 600, WED, NEXTRUN_NEVER, 0, "Never"},
        {"no day, lower case", MakeRecord(600, " nnnnnnn"), 600, WED, NEXTRUN_NEVER, 0, "Never"},
        {"blank letters allow every day", MakeRecord(600, "        "), 700, WED, 1, 600, "Tomorrow 10:00"},
        {"00:00 starts at 00:01", MakeRecord(0, " YYYYYYY"), 700, WED, 1, 1, "Tomorrow 00:01"},
        {"at the midnight tick, 00:00 starts at 00:01", MakeRecord(0, " YYYYYYY"), 0, WED, 0, 1, "00:01"},
        {"23:57 today", MakeRecord(1437, " YYYYYYY"), 1439, WED, 0, 1439, "23:59"},
        {"Saturday to Sunday wraps the week", MakeRecord(600, " YNNNNNN"), 700, 6, 1, 600, "Tomorrow 10:00"},
        {"start beyond the day", MakeRecord(1500, " YYYYYYY"), 600, WED, NEXTRUN_NEVER, 0, "Never"},
        {"start near the 32-bit limit", MakeRecord(INT_MAX, " YYYYYYY"), 600, WED, NEXTRUN_NEVER, 0, "Never"},
        {"start far below 0", MakeRecord(INT_MIN, " YYYYYYY"), 600, WED, NEXTRUN_NEVER, 0, "Never"},

        {"repeating, anchored at load 07:00", MakeRecord(480, " YYYYYYY", 'Y', 60, "N", 420), 421, WED, 0, 480,
         "08:00"},
        {"repeating, anchored 07:30", MakeRecord(480, " YYYYYYY", 'Y', 60, "N", 450), 451, WED, 0, 510, "08:30"},
        {"repeating, not anchored yet: the next tick seeds", MakeRecord(480, " YYYYYYY", 'Y', 60), 570, WED, 0,
         630, "10:30"},
        {"repeating, last run 10:00", MakeRecord(480, " YYYYYYY", 'Y', 60, "Y", 600), 600, WED, 0, 660, "11:00"},
        {"repeating, ran flag is not read", MakeRecord(480, " YYYYYYY", 'y', 60, "Y", 600), 601, WED, 0, 660,
         "11:00"},
        {"repeating, no room left today", MakeRecord(480, " YYYYYYY", 'Y', 60, "Y", 1400), 1400, WED, 1, 480,
         "Tomorrow 08:00"},
        {"repeating, tomorrow anchored at 00:01", MakeRecord(0, " YYYYYYY", 'Y', 30, "Y", 1430), 1430, WED, 1, 31,
         "Tomorrow 00:31"},
        {"repeating, interval passes the day", MakeRecord(480, " YYYYYYY", 'Y', 2000, "Y", 500), 500, WED,
         NEXTRUN_NEVER, 0, "Never"},
        {"repeating, interval near the 32-bit limit", MakeRecord(480, " YYYYYYY", 'Y', INT_MAX, "Y", 500), 500, WED,
         NEXTRUN_NEVER, 0, "Never"},
        {"repeating, today's letter N", MakeRecord(480, " YYYNYYY", 'Y', 60, "N", 420), 421, WED, 1, 480,
         "Tomorrow 08:00"},
        {"repeating, Monday only, seen on Wednesday", MakeRecord(480, " NYNNNNN", 'Y', 60, "N", 420), 421, WED, 5,
         480, "Mon 08:00"},
    };
    // clang-format on
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.name);
        NEXTRUN next = ComputeNextRun(c.record, c.nowMinute, c.weekday);
        EXPECT_EQ(next.dayOffset, c.dayOffset);
        if (c.dayOffset != NEXTRUN_NEVER) {
            EXPECT_EQ(next.minute, c.minute);
        }
        CHAR text[CCH_NEXTRUN];
        memset(text, 'x', sizeof(text));
        FormatNextRunText(next, c.weekday, text);
        EXPECT_STREQ(text, c.text);
        // The list's cell: a later day at the event's own time is its weekday alone,
        // another minute keeps the time, tomorrow is named by its weekday.
        static const char* const dayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        std::string cell = c.text;
        // "Tomorrow" has eight letters, so substr(8) keeps the blank and the time: on Wednesday
        // "Tomorrow 00:01" becomes "Thu 00:01". The remainder takes Saturday, 6, on to Sunday, 0.
        if (cell.rfind("Tomorrow ", 0) == 0) cell = dayNames[(c.weekday + 1) % 7] + cell.substr(8);
        // Comes second because it relies on the three-letter day name being in front by then: "Thu
        // 10:00" becomes "Thu" when 600 is the event's start minute. For start 0 and minute 1 the
        // time stays.
        if (next.dayOffset >= 1 && next.minute == c.record.startMinute) cell = cell.substr(0, 3);
        FormatNextRunCell(next, c.weekday, c.record.startMinute, text);
        EXPECT_EQ(std::string(text), cell);
    }
}

// Next with a repeat's end: the next start inside today's window, else the first of
// the next allowed day; never when the day's first start already lies past the end.
TEST(ComputeNextRun, ARepeatWithAnEnd) {
    // The end is inclusive: anchor 990 + 30 lands on 1020 and counts, while 1000 + 30 passes it
    // and moves to tomorrow. With start 0, interval 30 and end 10, a new day's first start is 1 +
    // 30 = 31, past the end on any day, so the answer is never.
    struct Case {
        const char* name;
        EventRecord record;
        LONG endMinute;
        LONG nowMinute;
        LONG dayOffset;
        LONG minute;
    };
    // clang-format off
    const Case cases[] = {
        {"inside the window", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 960), 1020, 961, 0, 990},
        {"the next start on the end", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 990), 1020, 991, 0, 1020},
        {"the next start past the end: tomorrow", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 1000), 1020, 1001, 1,
         540},
        {"after the end: tomorrow", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 1020), 1020, 1100, 1, 540},
        {"no end: later today", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 1020), REPEAT_NO_END, 1100, 0, 1100},
        {"after the end, weekdays only, on Friday", MakeRecord(540, " NYYYYYN", 'Y', 30, "N", 1020), 1020, 1100, 3,
         540},
        {"end equal to the start, before it", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 420), 540, 421, 0, 540},
        {"end equal to the start, anchored too late", MakeRecord(540, " YYYYYYY", 'Y', 30, "N", 530), 540, 531, 1,
         540},
        {"the day's first start past the end: never", MakeRecord(0, " YYYYYYY", 'Y', 30, "N", 1), 10, 2,
         NEXTRUN_NEVER, 0},
        {"a one-shot event ignores an end", MakeRecord(1100, " YYYYYYY"), 1020, 1000, 0, 1100},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The weekday of "on Friday" is Friday; the rest are Wednesdays.
        LONG weekday = strstr(c.name, "Friday") ? 5 : WED;
        // The weekday was taken from the row's name, so renaming the Friday row would change what
        // is tested. From Friday, 5, the weekend letters are N and the next start is Monday, three
        // days on.
        NEXTRUN next = ComputeNextRun(c.record, c.nowMinute, weekday, c.endMinute);
        EXPECT_EQ(next.dayOffset, c.dayOffset);
        if (c.dayOffset != NEXTRUN_NEVER) {
            EXPECT_EQ(next.minute, c.minute);
        }
    }
}

TEST(ComputeNextRun, ReadsTheRecordWithoutChangingIt) {
    // A repeating event without an anchor is the case where the due test would write one, so a
    // stray write would show here.
    EventRecord record = MakeRecord(480, " YYYYYYY", 'Y', 60);
    EventRecord before = record;
    ComputeNextRun(record, 600, WED);
    EXPECT_EQ(memcmp(&record, &before, sizeof(record)), 0) << "the anchor is the tick's to seed";
}

TEST(FormatNextToolTip, NamesTheEventAndItsTime) {
    EventRecord record = MakeRecord(600, " YYYYYYY");
    CHAR text[CCH_NEXTTOOLTIP];
    FormatNextToolTip(&record, NEXTRUN{1, 420}, WED, text);
    EXPECT_STREQ(text, "Next: Job, Tomorrow 07:00");
    // A name that fills its field has no terminator; nothing behind it is shown.
    memcpy(record.name, "Zürich 日本 and a long tail ..", 32);
    FormatNextToolTip(&record, NEXTRUN{0, 870}, WED, text);
    EXPECT_EQ(std::string(text), "Next: " + std::string(record.name, 32) + ", 14:30");
    // A null record is accepted together with NEXTRUN_NEVER, whose text needs no name.
    FormatNextToolTip(nullptr, NEXTRUN{NEXTRUN_NEVER, 0}, WED, text);
    EXPECT_STREQ(text, "No event to run");
}

// The date is one decimal number of year, month and day, so a later date is a larger number. TODAY
// - 1 is the day before because this day is not the first of a month.
const LONG TODAY = 20240515;

struct MissedCase {
    const char* name;
    EventRecord record;
    LONG nowMinute;
    // Here the day is already the position in dayText, so Wednesday is 4 and not 3.
    LONG dayIndex;
    // The minute of the previous tick, or -1 when none has come today. The 1440 of the row with
    // the clock set back lies above every minute of the day, so no start counts as missed.
    LONG previousTickMinute;
    // The date of the event's last start, 0 for none. When it equals today, the event is not made
    // up again.
    LONG runDate;
    bool missed;
};

// A one-shot at 480 is missed from 486 on, when its window is over, provided the previous tick
// came before 480: 479 counts, 482 does not. A start at 0 begins at minute 1, so a tick at 0 does
// not cover it. A repeat is missed when it has no anchor and its first start has come: with start
// 0 and interval 600 that is 1 + 600 = 601, so 590 is too soon.
TEST(IsEventMissed, OnlyStartsNoTickCameFor) {
    const LONG T8 = 480;
    const MissedCase cases[] = {
        {"asleep 07:00 to 09:10, one-shot 08:00", MakeRecord(T8, " YYYYYYY"), 550, 4, 420, 0, true},
        {"first tick after a start-up at 09:10", MakeRecord(T8, " YYYYYYY"), 550, 4, -1, 0, true},
        {"a tick came in its window", MakeRecord(T8, " YYYYYYY"), 550, 4, 482, 0, false},
        {"the previous tick one minute before its start", MakeRecord(T8, " YYYYYYY"), 550, 4, 479, 0, true},
        {"its window still open: the due test's", MakeRecord(T8, " YYYYYYY"), 485, 4, 420, 0, false},
        {"one minute after the window", MakeRecord(T8, " YYYYYYY"), 486, 4, 420, 0, true},
        {"ran today", MakeRecord(T8, " YYYYYYY", 0, 60, "Y"), 550, 4, -1, 0, false},
        {"started today by an earlier run of the program", MakeRecord(T8, " YYYYYYY"), 550, 4, -1, TODAY, false},
        {"started on an earlier day", MakeRecord(T8, " YYYYYYY"), 550, 4, -1, TODAY - 1, true},
        {"today's letter N", MakeRecord(T8, " YYYNYYY"), 550, 4, -1, 0, false},
        {"still to come today", MakeRecord(700, " YYYYYYY"), 550, 4, -1, 0, false},
        {"clock set back to an earlier date", MakeRecord(T8, " YYYYYYY"), 550, 4, 1440, 0, false},
        {"00:00, asleep 23:00 to 00:30", MakeRecord(0, " YYYYYYY"), 30, 4, -1, 0, true},
        {"00:00 with the midnight tick before", MakeRecord(0, " YYYYYYY"), 30, 4, 0, 0, true},
        {"start below the day", MakeRecord(-10, " YYYYYYY"), 550, 4, -1, 0, false},
        {"start beyond the day", MakeRecord(1500, " YYYYYYY"), 1439, 4, -1, 0, false},
        {"start near the 32-bit limit", MakeRecord(INT_MAX, " YYYYYYY"), 1439, 4, -1, 0, false},

        {"repeating, started late: once", MakeRecord(T8, " YYYYYYY", 'Y', 60), 630, 4, -1, 0, true},
        {"repeating, its first start exactly now", MakeRecord(T8, " YYYYYYY", 'Y', 60), T8, 4, -1, 0, true},
        {"repeating, first start still to come", MakeRecord(T8, " YYYYYYY", 'Y', 60), 470, 4, -1, 0, false},
        {"repeating, first start after 00:01 + interval", MakeRecord(0, " YYYYYYY", 'Y', 600), 590, 4, -1, 0, false},
        {"repeating, anchored: its own rules", MakeRecord(T8, " YYYYYYY", 'Y', 60, "N", 420), 630, 4, 420, 0, false},
        {"repeating, started today before", MakeRecord(T8, " YYYYYYY", 'Y', 60), 630, 4, -1, TODAY, false},
        {"repeating, saved by the editor since the last tick", MakeRecord(T8, " YYYYYYY", 'Y', 60), 630, 4, 630, 0,
         false},
    };
    for (const MissedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecord record = c.record;
        SetRunDate(&record, c.runDate);
        EXPECT_EQ(QueryRunDate(record), c.runDate);
        EXPECT_EQ(IsEventMissed(record, c.nowMinute, c.dayIndex, c.previousTickMinute, TODAY) != FALSE, c.missed);
    }
}

// Catch-up of a repeat with an end: a missed first start is made late only while
// the window is still open, never after its end.
TEST(IsEventMissed, NotAfterTheRepeatsEnd) {
    // The day's first start is 540 here, since 1 + 30 is earlier. It may be made late through
    // minute 1020 and not at 1021. With end 500 it lies past the end itself, so there is nothing
    // to make up.
    struct Case {
        const char* name;
        LONG endMinute;
        LONG nowMinute;
        bool missed;
    } cases[] = {
        {"no end", REPEAT_NO_END, 1100, true},
        {"inside the window", 1020, 630, true},
        {"on the end", 1020, 1020, true},
        {"after the end", 1020, 1021, false},
        {"the first start past the end", 500, 520, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecord record = MakeRecord(540, " YYYYYYY", 'Y', 30);
        EXPECT_EQ(IsEventMissed(record, c.nowMinute, 4, -1, TODAY, c.endMinute) != FALSE, c.missed);
    }
    // A one-shot event has no end to pass.
    EXPECT_TRUE(IsEventMissed(MakeRecord(480, " YYYYYYY"), 550, 4, -1, TODAY, 300));
}

TEST(IsEventMissed, RunDateLivesInTheFirstReservedBytes) {
    EventRecord record = MakeRecord(480, " YYYYYYY");
    SetRunDate(&record, TODAY);
    // The date is checked in raw bytes, so moving the fields of EventRecord or storing the number
    // in another byte order breaks this test.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
    // 20240515 = 0x0134D883, little-endian at record offset 393.
    const BYTE expected[4] = {0x83, 0xD8, 0x34, 0x01};
    EXPECT_EQ(memcmp(bytes + 393, expected, 4), 0);
    // MakeRecord zeroed these bytes, so a nonzero one would mean that SetRunDate wrote past its
    // four.
    for (size_t i = 397; i < sizeof(record); i++) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
