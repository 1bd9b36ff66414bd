// The editor's form logic: reading an event into the form and storing it back.
#include "res/ids.h"
#include "ui/event_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A record whose every byte is 0xAB, so a test sees which bytes a call wrote.
EventRecord FilledRecord() {
    EventRecord record;
    memset(&record, 0xAB, sizeof record);
    return record;
}

// A record as the editor would have stored it, then adjusted by the case.
EventRecord StoredRecord(const char* dayText, const char* startText, char repeatFlag, LONG repeatMinutes) {
    EventRecord record;
    // The zeroed bytes end each text copied in below. The two memcpy calls stop at the size of
    // their field, so a six-character start text fills startText completely and is left without a
    // terminator, which one time case relies on.
    memset(&record, 0, sizeof record);
    record.id = 3;
    strcpy(record.name, "Backup");
    strcpy(record.program, "/usr/bin/backup");
    strcpy(record.parameters, "--all");
    // 999 is 16:39, a time no start text in these tests gives. A form that took its hour and
    // minute from startMinute instead of startText would therefore fail every time case.
    record.startMinute = 999;
    memcpy(record.startText, startText, strnlen(startText, sizeof record.startText));
    memcpy(record.dayText, dayText, strnlen(dayText, sizeof record.dayText));
    record.repeatFlag = repeatFlag;
    record.repeatMinutes = repeatMinutes;
    return record;
}

// Turns the seven flags into one string, Sunday first, so a failed comparison shows the whole week
// at once. Any nonzero flag counts as set.
std::string DaysOf(const EventForm& form) {
    std::string days;
    for (BOOL day : form.days) {
        days += day ? 'Y' : '-';
    }
    return days;
}

TEST(EventFormTest, DefaultFormIsEmptyAtTheGivenTime) {
    EventForm form = DefaultEventForm(14, 7);
    EXPECT_STREQ(form.name, "");
    EXPECT_STREQ(form.program, "");
    EXPECT_STREQ(form.parameters, "");
    EXPECT_EQ(form.hour, 14);
    EXPECT_EQ(form.minute, 7);
    EXPECT_FALSE(form.repeat);
    EXPECT_EQ(form.repeatMinutes, 60);
    EXPECT_FALSE(form.everyDay);
    EXPECT_EQ(DaysOf(form), "-------");
    // The repeat end is off, yet its hour and minute already hold 23:59. The fields have a usable
    // value before the end is switched on.
    EXPECT_FALSE(form.until);
    EXPECT_EQ(form.untilHour, 23);
    EXPECT_EQ(form.untilMinute, 59);
}

// The repeat's end in the form: read from a stored end, given back as one, and the
// end before the start that the editor refuses, only where the event repeats.
TEST(EventFormTest, RepeatEndReadStoredAndRefusedBeforeTheStart) {
    struct Case {
        const char* name;
        LONG stored;  // as KnownRepeatEnd gives it
        bool until;
        LONG hour, minute;
    } reads[] = {
        {"none", REPEAT_NO_END, false, 23, 59},
        {"17:00", 1020, true, 17, 0},
        {"00:00", 0, true, 0, 0},
        {"23:59", 1439, true, 23, 59},
        {"out of the day reads as none", 1440, false, 23, 59},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.name);
        EventForm form = DefaultEventForm(9, 0);
        // The stored end is a minute of the day: 1020 is 17 * 60 and gives 17 and 0. 0 is a real
        // end at midnight, so it must not be taken for "no end". 1440 is one past the last minute,
        // 1439, and leaves the end off at 23:59.
        SetFormRepeatEnd(&form, c.stored);
        EXPECT_EQ(form.until != FALSE, c.until);
        EXPECT_EQ(form.untilHour, c.hour);
        EXPECT_EQ(form.untilMinute, c.minute);
        // Going back, a form without an end gives REPEAT_NO_END whatever its hour and minute say.
        // The rejected 1440 therefore comes back as no end, not as 1440 and not as 1439 from the
        // 23:59 shown.
        EXPECT_EQ(FormRepeatEnd(form), c.until ? c.stored : REPEAT_NO_END);
    }

    struct RefuseCase {
        const char* name;
        BOOL repeat, until;
        LONG untilHour, untilMinute;
        bool refused;
    } refusals[] = {
        {"a minute before the start", TRUE, TRUE, 9, 29, true},
        {"equal to the start", TRUE, TRUE, 9, 30, false},
        {"after the start", TRUE, TRUE, 17, 0, false},
        {"an hour before, minutes after", TRUE, TRUE, 8, 45, true},
        {"before, but no end set", TRUE, FALSE, 8, 0, false},
        {"before, but no repeat: it decides nothing", FALSE, TRUE, 8, 0, false},
    };
    for (const RefuseCase& c : refusals) {
        SCOPED_TRACE(c.name);
        // The start is 9:30, minute 570. An end at 9:29 is 569 and refused, while 570 itself is
        // accepted. 8:45 is 525 and refused although 45 is more than 30, so hour and minute have
        // to be compared as one time.
        EventForm form = DefaultEventForm(9, 30);
        form.repeat = c.repeat;
        form.until = c.until;
        form.untilHour = c.untilHour;
        form.untilMinute = c.untilMinute;
        EXPECT_EQ(RepeatEndsBeforeStart(form) != FALSE, c.refused);
    }
}

// One day text and the form it should give. The text has eight characters: a blank, then one for
// each day from Sunday to Saturday, so the day at index i of the form stands at index i + 1 of the
// text.
struct DayTextCase {
    const char* label;
    const char* dayText;
    bool everyDay;
    const char* days;  // Sunday first, Y = set
};

// N in either case and a blank switch a day off, and the other characters tried here switch it on.
// Seven letters Y in either case set everyDay and leave the single days clear. With one N among
// them, everyDay stays off and the other six days are set one by one.
TEST(EventFormTest, DaysComeFromDayTextOnly) {
    static const DayTextCase cases[] = {
        {"every day", " YYYYYYY", true, "-------"},
        {"every day, lower-case y", " yyyyyyy", true, "-------"},
        {"every day, mixed case", " yYyYyYy", true, "-------"},
        {"Sunday and Saturday", " YNNNNNY", false, "Y-----Y"},
        {"a blank in Monday's place", " N NNNNN", false, "-Y-----"},
        {"lower-case n excludes", " nnnnnnn", false, "-------"},
        {"any other letter includes", " xNNNNN?", false, "Y-----Y"},
        {"six days are not every day", " YYYYYYN", false, "YYYYYY-"},
    };
    for (const DayTextCase& c : cases) {
        SCOPED_TRACE(c.label);
        EventRecord record = StoredRecord(c.dayText, "01:00", 0, 60);
        record.dayMask = 0x7F;  // never read: the text decides
        EventForm form = EventFormFromRecord(&record);
        EXPECT_EQ(form.everyDay != FALSE, c.everyDay);
        EXPECT_EQ(DaysOf(form), c.days);
    }
}

// One start text and the hour and minute read from it. The expected values follow from fixed
// character positions, not from where the colon stands.
struct StartTextCase {
    const char* label;
    const char* startText;  // up to 6 bytes; a 6-character text has no terminator
    LONG hour;
    LONG minute;
};

// The hour comes from characters 0 and 1, the minute from characters 3 and 4. "7:45" therefore
// gives 7 and 5, since only the "5" stands at index 3, and "123456" gives 12 and 45. Text without
// digits gives 0, and a sign is taken as part of the number, so the hour can come out as -1.
TEST(EventFormTest, TimeComesFromStartTextCharacterPairs) {
    static const StartTextCase cases[] = {
        {"07:45 whatever startMinute says", "07:45", 7, 45},
        {"last minute of the day", "23:59", 23, 59},
        {"one-digit hour", "7:45", 7, 5},
        {"leading blank", " 9:05", 9, 5},
        {"empty text", "", 0, 0},
        {"no digits", "ab:cd", 0, 0},
        {"sign", "-1:+2", -1, 2},
        {"no terminator in the field", "123456", 12, 45},
    };
    for (const StartTextCase& c : cases) {
        SCOPED_TRACE(c.label);
        EventRecord record = StoredRecord(" NNNNNNN", c.startText, 0, 60);
        EventForm form = EventFormFromRecord(&record);
        EXPECT_EQ(form.hour, c.hour);
        EXPECT_EQ(form.minute, c.minute);
    }
}

TEST(EventFormTest, OutOfRangeRepeatMinutesIsCorrectedInTheRecord) {
    // 0 to 720 are kept as they are. Anything outside becomes 0 and is not moved to the nearest
    // limit: 721 gives 0, not 720.
    static const struct {
        LONG stored;
        LONG expected;
    } cases[] = {{1000, 0}, {-5, 0}, {721, 0}, {-1, 0}, {0, 0}, {720, 720}, {1, 1}, {45, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EventRecord record = StoredRecord(" NNNNNNN", "01:00", 'Y', c.stored);
        EventForm form = EventFormFromRecord(&record);
        EXPECT_EQ(form.repeatMinutes, c.expected);
        // Reading the form also changes the record it reads from, so a caller that passes a record
        // of the live table gets the corrected value there too.
        EXPECT_EQ(LONG(record.repeatMinutes), c.expected);
    }
}

// This is stricter than the day letters, where an unknown character means on: here only Y or y
// repeats, and '1' does not. The zero byte is what StoreEventForm writes when the repeat is off.
TEST(EventFormTest, RepeatIsOnOnlyForTheLetterY) {
    static const struct {
        char flag;
        bool repeat;
    } cases[] = {{'Y', true}, {'y', true}, {'N', false}, {'\0', false}, {'1', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        EventRecord record = StoredRecord(" NNNNNNN", "01:00", c.flag, 60);
        EXPECT_EQ(EventFormFromRecord(&record).repeat != FALSE, c.repeat);
    }
}

TEST(EventFormTest, TextsAreCopiedAndBoundedToTheirFields) {
    EventRecord record = StoredRecord(" NNNNNNN", "01:00", 0, 60);
    EventForm form = EventFormFromRecord(&record);
    EXPECT_STREQ(form.name, "Backup");
    EXPECT_STREQ(form.program, "/usr/bin/backup");
    EXPECT_STREQ(form.parameters, "--all");

    // A damaged file: no terminator anywhere in the three text fields.
    memset(record.name, 'N', sizeof record.name);
    memset(record.program, 'P', sizeof record.program);
    memset(record.parameters, 'Q', sizeof record.parameters);
    form = EventFormFromRecord(&record);
    // The copies must stop by length, because no terminator would end them. At most 31, 255 and 63
    // characters arrive, each followed by a terminator that the record did not have.
    EXPECT_EQ(std::string(form.name), std::string(31, 'N'));
    EXPECT_EQ(std::string(form.program), std::string(255, 'P'));
    EXPECT_EQ(std::string(form.parameters), std::string(63, 'Q'));
}

// The result is the id of the first empty field in the order name, program, or 0 when both are
// filled. Parameters stay empty in every case here and are never asked for. Blanks count as text,
// so "   " passes as a program.
TEST(EventFormTest, NameIsRequiredBeforeProgram) {
    static const struct {
        const char* label;
        const char* name;
        const char* program;
        ULONG expected;
    } cases[] = {
        {"both empty: the name first", "", "", IDE_NAME},
        {"no name", "", "ls", IDE_NAME},
        {"no program", "List", "", IDE_PROGRAM},
        {"both given", "List", "ls", 0},
        {"a program of blanks is not empty", "List", "   ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EventForm form = DefaultEventForm(0, 0);
        strcpy(form.name, c.name);
        strcpy(form.program, c.program);
        EXPECT_EQ(FirstEmptyRequiredField(form), c.expected);
    }
}

// The members up to days are put into the form. Those from startMinute on are what the record must
// hold after storing, with the same time and days each encoded in two ways.
struct StoreCase {
    const char* label;
    LONG hour, minute;
    bool repeat;
    LONG repeatMinutes;
    bool everyDay;
    const char* days;  // Sunday first, Y = set
    LONG startMinute;
    const char* startText;
    BYTE dayMask;
    const char* dayText;
    char repeatFlag;
};

// startMinute is hour * 60 + minute, so 2:30 gives 150. In dayMask bit 0 is Sunday and bit 6
// Saturday: Monday to Friday is 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3E. Every day adds 0x80 and
// keeps the single days, so with Monday it is 0x82, while dayText then shows Y for the whole week
// and no longer tells that Monday was set.
TEST(EventFormTest, StoreEncodesTimeDaysAndRepeat) {
    static const StoreCase cases[] = {
        {"weekdays at 02:30", 2, 30, false, 60, false, "-YYYYY-", 150, "02:30", 0x3E, " NYYYYYN", '\0'},
        {"Monday, Wednesday and Friday", 9, 0, false, 60, false, "-Y-Y-Y-", 540, "09:00", 0x2A, " NYNYNYN", '\0'},
        {"every day after Monday", 9, 0, false, 60, true, "-Y-----", 540, "09:00", 0x82, " YYYYYYY", '\0'},
        {"every day alone", 9, 0, false, 60, true, "-------", 540, "09:00", 0x80, " YYYYYYY", '\0'},
        {"no day", 9, 0, false, 60, false, "-------", 540, "09:00", 0x00, " NNNNNNN", '\0'},
        {"23:59", 23, 59, false, 60, false, "Y------", 1439, "23:59", 0x01, " YNNNNNN", '\0'},
        {"0:05", 0, 5, false, 60, false, "------Y", 5, "00:05", 0x40, " NNNNNNY", '\0'},
        {"repeat off keeps the interval", 8, 0, false, 60, false, "Y------", 480, "08:00", 0x01, " YNNNNNN", '\0'},
        {"repeat every 15", 8, 0, true, 15, false, "Y------", 480, "08:00", 0x01, " YNNNNNN", 'Y'},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.label);
        EventForm form = DefaultEventForm(c.hour, c.minute);
        strcpy(form.name, "Backup");
        strcpy(form.program, "/usr/bin/backup");
        form.repeat = c.repeat ? TRUE : FALSE;
        form.repeatMinutes = c.repeatMinutes;
        form.everyDay = c.everyDay ? TRUE : FALSE;
        for (int i = 0; i < 7; i++) {
            form.days[i] = c.days[i] == 'Y' ? TRUE : FALSE;
        }

        // Starting from 0xAB bytes proves that each checked field is really written. A repeatFlag
        // left alone would not be '\0', and a text stored without its terminator would not compare
        // equal.
        EventRecord record = FilledRecord();
        StoreEventForm(form, &record);
        EXPECT_EQ(LONG(record.startMinute), c.startMinute);
        EXPECT_STREQ(record.startText, c.startText);
        EXPECT_EQ(record.dayMask, c.dayMask);
        EXPECT_STREQ(record.dayText, c.dayText);
        EXPECT_EQ(record.repeatFlag, c.repeatFlag);
        EXPECT_EQ(LONG(record.repeatMinutes), c.repeatMinutes);
    }
}

TEST(EventFormTest, StoreResetsRunStateAndLeavesIdAndReservedAlone) {
    EventForm form = DefaultEventForm(12, 0);
    strcpy(form.name, "Backup");
    strcpy(form.program, "/usr/bin/backup");
    EventRecord record = FilledRecord();
    StoreEventForm(form, &record);

    EXPECT_STREQ(record.ranFlag, "N");
    EXPECT_EQ(LONG(record.lastRunMinute), 0);
    EXPECT_STREQ(record.lastRunText, "00:00");
    // Storing does not touch the id, so the record keeps whatever id it had. Code that fills a new
    // record has to give it one separately.
    EXPECT_EQ(LONG(record.id), (LONG)0xABABABAB);
    for (BYTE b : record.recordReserved) {
        ASSERT_EQ(b, 0xAB);
    }
    EXPECT_STREQ(record.name, "Backup");
    EXPECT_STREQ(record.program, "/usr/bin/backup");
    EXPECT_STREQ(record.parameters, "");
    // Bytes behind a text's new terminator keep what they held.
    EXPECT_EQ((BYTE)record.name[7], 0xAB);
}

TEST(EventFormTest, StoreNeverWritesPastATextField) {
    EventForm form = DefaultEventForm(25, 99);
    // With no terminator in the form either, storing must limit how far it reads as well as how
    // far it writes.
    memset(form.name, 'N', sizeof form.name);  // no terminator at all
    memset(form.program, 'P', sizeof form.program);
    memset(form.parameters, 'Q', sizeof form.parameters);
    form.hour = 12345;  // the spin buttons never give this; the field must hold anyway
    EventRecord record = FilledRecord();
    StoreEventForm(form, &record);

    EXPECT_EQ(std::string(record.name), std::string(31, 'N'));
    EXPECT_EQ(std::string(record.program), std::string(255, 'P'));
    EXPECT_EQ(std::string(record.parameters), std::string(63, 'Q'));
    // A length of 5 means the terminator still lies inside the field, even for an hour of five
    // digits. Which characters are kept is left open.
    EXPECT_EQ(strnlen(record.startText, sizeof record.startText), 5u);
}

TEST(EventFormTest, StoredEventReadsBackAsTheSameForm) {
    EventForm form = DefaultEventForm(6, 40);
    strcpy(form.name, std::string(31, 'n').c_str());
    strcpy(form.program, std::string(254, 'p').c_str());
    strcpy(form.parameters, std::string(63, 'q').c_str());
    form.repeat = TRUE;
    // 720 is the largest interval that reading accepts, so it must come back unchanged and not as
    // 0.
    form.repeatMinutes = 720;
    form.days[0] = form.days[3] = TRUE;
    EventRecord record = FilledRecord();
    StoreEventForm(form, &record);

    EventForm back = EventFormFromRecord(&record);
    EXPECT_STREQ(back.name, form.name);
    EXPECT_STREQ(back.program, form.program);
    EXPECT_STREQ(back.parameters, form.parameters);
    EXPECT_EQ(back.hour, 6);
    EXPECT_EQ(back.minute, 40);
    EXPECT_TRUE(back.repeat);
    EXPECT_EQ(LONG(back.repeatMinutes), 720);
    EXPECT_FALSE(back.everyDay);
    EXPECT_EQ(DaysOf(back), "Y--Y---");

    // Clearing the repeat box stores a zero byte, and the event no longer repeats.
    back.repeat = FALSE;
    StoreEventForm(back, &record);
    EXPECT_EQ(record.repeatFlag, '\0');
    EXPECT_FALSE(EventFormFromRecord(&record).repeat);
}

// The days as a reader says them, from the day text the list shows (Sunday first).
TEST(SpokenDaysTest, SaysTheDaysTheTextStandsFor) {
    // The week is spoken from Monday, with Sunday last, although the text starts with Sunday.
    // Three or more days in a row become "to", while two are named singly: Friday and Saturday
    // stay two names. A run does not pass from Sunday on to Monday, so " YYNNYYY" is "Monday and
    // Thursday to Sunday".
    struct Case {
        const char* dayText;
        const char* spoken;
    };
    const Case cases[] = {
        {" YYYYYYY", "every day"},
        {" yyyyyyy", "every day"},
        {" NNNNNNN", "never"},
        {" nnnnnnn", "never"},
        {" NYYYYYN", "Monday to Friday"},
        {" NYNYNYN", "Monday, Wednesday and Friday"},
        {" YNNNNNY", "Saturday and Sunday"},
        {" YNNNNNN", "Sunday"},
        {" NNNNNNY", "Saturday"},
        {" NYYNNNN", "Monday and Tuesday"},
        {" YYYYYYN", "Monday to Friday and Sunday"},
        {" NYNYYYY", "Monday and Wednesday to Saturday"},
        {" YYNNYYY", "Monday and Thursday to Sunday"},
        {" NYNYNYY", "Monday, Wednesday, Friday and Saturday"},
        // Any letter but N is a day on, as the scheduler runs it.
        {" NxNNNNN", "Monday"},
    };
    for (const Case& c : cases) {
        CHAR dayText[9] = {};
        memcpy(dayText, c.dayText, 8);
        EXPECT_EQ(SpokenDays(dayText), c.spoken) << c.dayText;
    }
}

TEST(SpokenDaysTest, CellTextIsCutToItsBuffer) {
    // Twelve bytes hold 11 characters and the terminator, so "Monday to Friday" ends after its F.
    // The second call reuses the buffer and must end its shorter text itself, or the rest of the
    // first would show.
    CHAR spoken[12];
    SpokenDaysCell(" NYYYYYN", spoken, sizeof spoken);
    EXPECT_STREQ(spoken, "Monday to F");
    SpokenDaysCell(" YYYYYYY", spoken, sizeof spoken);
    EXPECT_STREQ(spoken, "every day");
}

}  // namespace
