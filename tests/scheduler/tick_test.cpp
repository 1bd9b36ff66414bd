// Tick sequences over simulated days: the clock is injected, launches are captured.
#include "tests/scheduler/tick_fixture.h"

#include "no_session_bus.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <cstdio>

namespace {

// Drives the scheduler through simulated days and checks what it starts, when, and what it
// records. A test fills event_info, calls Startup for the load and the start-up clock, then Tick
// or TickMinutes; each sets the fake clock before the scheduler reads it. A starter set in SetUp
// takes the place of the real one and appends a Launch for each request, which the tests compare
// with the expected starts. The event table, the held-back flags, the clock and the window are
// shared by all tests, so SetUp resets the table and the flags, and tests look at differences in
// the repaint count.
std::string ClockName(const CLOCKREADING& c) {
    char text[32];
    snprintf(text, sizeof(text), "%02d-%02d %02d:%02d", (int)c.month, (int)c.day, (int)c.hour, (int)c.minute);
    return text;
}

// A copy of the event's state at the moment of its start. The table goes on changing with later
// ticks, so reading it at the end of a test could not show what was recorded before the start.
struct Launch {
    std::string title;
    std::string inputs;
    std::string when;
    std::string ranFlag;  // of the event, as the launch began
    std::string lastRunText;
    // Stays -1 when no event in the table has the title of the launch.
    LONG lastRunMinute;
    ULONG paints;  // container repaints so far, as the launch began
};

class TickTest : public TickFixture {
protected:
    std::vector<Launch> launches;
    // As a member it hides the bus from before SetUp until after TearDown, when the test object is
    // destroyed, and so covers every start in between.
    NoSessionBus noSessionBus;  // a failed start notifies
    // The answer given to every captured start; a test that wants failing starts sets it before
    // its first tick.
    APIRET starterResult = NO_ERROR;

    void SetUp() override {
        TickFixture::SetUp();
        // The callback holds this, so it must not outlive the test object: the TearDown of the
        // fixture takes it away before the object is destroyed.
        PmSetSessionStarter([this](const STARTDATA& sd) {
            Launch l;
            l.title = sd.PgmTitle ? sd.PgmTitle : "";
            l.inputs = sd.PgmInputs ? sd.PgmInputs : "";
            l.when = ClockName(fakeClock);
            l.lastRunMinute = -1;
            for (LONG i = 0; i < MAX_EVENTS; i++) {
                const EventRecord& r = event_info.events[i];
                // The launch carries only a title, so the event is found by name and the first
                // match wins. Tests that look at the recorded run fields need a different name for
                // each event.
                if (strncmp(r.name, l.title.c_str(), sizeof(r.name)) == 0) {
                    // The field has a fixed size, and strnlen stops at its end even if no closing
                    // zero is found.
                    l.ranFlag = std::string(r.ranFlag, strnlen(r.ranFlag, sizeof(r.ranFlag)));
                    l.lastRunText = std::string(r.lastRunText, strnlen(r.lastRunText, sizeof(r.lastRunText)));
                    l.lastRunMinute = r.lastRunMinute;
                    break;
                }
            }
            l.paints = Paints();
            // Recorded whatever starterResult says, so the list holds attempts to start, not
            // successes.
            launches.push_back(l);
            return starterResult;
        });
    }

    // The window stays open for the whole suite and its count goes on from test to test, so only
    // the difference between two readings means anything.
    static ULONG Paints() { return PmCnrPaintCount(WinWindowFromID(window, IDC_CONTAINER)); }

    static std::string Label() {
        CHAR text[32] = "";
        WinQueryDlgItemText(window, IDC_CLOCK, sizeof(text), text);
        return text;
    }

    // Three ticks in every minute from first to last, inclusive, on one date.
    void TickMinutes(LONG month, LONG day, LONG firstMinute, LONG lastMinute) {
        // Minutes count from midnight, up to 1439 for 23:59. A range cannot run past that, as hour
        // 24 would come out; the next day needs a call of its own.
        for (LONG m = firstMinute; m <= lastMinute; m++)
            for (int k = 0; k < 3; k++) Tick(ClockAt(month, day, m / 60, m % 60));
    }

    std::vector<std::string> StartTimes() const {
        std::vector<std::string> times;
        for (const Launch& l : launches) times.push_back(l.when);
        return times;
    }
};

// One scenario step: "S MM-DD HH:MM" start-up (load reset and start-up clock),
// "T MM-DD HH:MM" one tick, "D MM-DD HH:MM-HH:MM" three ticks in each minute of
// the range, "R" Re~set Events, "Y" the event's ran flag left at "Y" (as by an
// earlier run).
struct ClockCase {
    const char* name;
    // As a minute of the day. A one-shot event may start in this minute and the five after it: for
    // 10:00, a start-up at 10:05 still starts it and one at 10:06 does not. The window ends with
    // the day, so 23:57 does not reach into the next one.
    LONG startMinute;
    // A blank, then one flag for each weekday from Sunday on: " NNYNNNN" is Tuesday only. 4 March
    // 2024, the date in most rows, is a Monday.
    const char* dayText;
    char repeatFlag;
    // Used with the repeat flag 'Y'. The first start comes a whole interval after the load, but
    // not before startMinute: loaded at 07:30 with 60 it is 08:30, even for an 08:00 event; loaded
    // at 09:58 with 1, a 10:00 event waits until 10:00.
    LONG repeatMinutes;
    std::vector<const char*> steps;
    std::vector<std::string> starts;
};

const LONG T10 = 600;

// clang-format off
const std::vector<ClockCase> kClockCases = {
    {"on time, three ticks a minute, one start", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:58", "D 03-04 09:58-23:59"}, {"03-04 10:00"}},
    {"started at 10:03: first tick", T10, " YYYYYYY", 'N', 0, {"S 03-04 10:03", "T 03-04 10:03"}, {"03-04 10:03"}},
    {"started at 10:05: last minute of the window", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 10:05", "D 03-04 10:05-10:10"}, {"03-04 10:05"}},
    {"started at 10:06: not that day", T10, " YYYYYYY", 'N', 0, {"S 03-04 10:06", "D 03-04 10:06-23:59"}, {}},
    {"two days with midnight ticks", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:00", "D 03-04 09:00-23:59", "D 03-05 00:00-11:00"}, {"03-04 10:00", "03-05 10:00"}},
    {"missed midnight: suspended 23:50 to 10:01", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:00", "D 03-04 09:00-23:50", "D 03-05 10:01-11:00"}, {"03-04 10:00", "03-05 10:01"}},
    {"missed midnight: suspended 23:50 to 08:00, repeating", 480, " YYYYYYY", 'Y', 60,
     {"S 03-04 21:30", "D 03-04 21:30-23:50", "D 03-05 08:00-10:00"},
     {"03-04 22:30", "03-04 23:30", "03-05 09:00", "03-05 10:00"}},
    {"first tick on the start-up date keeps run state", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 10:00", "Y", "D 03-04 10:00-10:05"}, {}},
    {"first tick on the date after start-up resets", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 23:59", "Y", "D 03-05 10:02-10:05"}, {"03-05 10:02"}},
    {"wall clock set back across midnight", T10, " YYYYYYY", 'N', 0,
     {"S 03-05 09:59", "D 03-05 09:59-10:01", "D 03-04 10:02-10:05"}, {"03-05 10:00", "03-04 10:02"}},
    {"wall clock set back within the day", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 10:00", "T 03-04 10:00", "D 03-04 09:58-10:05"}, {"03-04 10:00"}},
    {"daylight saving forward skips the window", 150, " YYYYYYY", 'N', 0,
     {"S 03-31 01:50", "D 03-31 01:50-01:59", "D 03-31 03:00-04:00"}, {}},
    {"daylight saving back: the hour again, one start", 150, " YYYYYYY", 'N', 0,
     {"S 10-27 01:50", "D 10-27 01:50-02:59", "D 10-27 02:00-03:30"}, {"10-27 02:30"}},
    {"Re~set Events inside the window starts again", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:00", "R", "D 03-04 10:01-10:20"}, {"03-04 10:00", "03-04 10:01"}},
    {"Re~set Events after the window", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:06", "R", "D 03-04 10:06-10:20"}, {"03-04 10:00"}},
    // The run date keeps a one-shot event to one start a day, whatever happens between.
    {"restarted inside the window: once", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:01", "S 03-04 10:02", "D 03-04 10:02-10:10"}, {"03-04 10:00"}},
    {"restarted with the clock set back within the day: once", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 10:00", "T 03-04 10:00", "S 03-04 09:58", "D 03-04 09:58-10:05"}, {"03-04 10:00"}},
    {"clock forward past midnight and back: once", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:01", "D 03-05 00:01-00:02", "D 03-04 10:02-10:05"}, {"03-04 10:00"}},
    {"restarted the next day: that day's start", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:00", "S 03-05 10:01", "D 03-05 10:01-10:03"},
     {"03-04 10:00", "03-05 10:01"}},
    {"Re~set Events, then a restart inside the window: starts again", T10, " YYYYYYY", 'N', 0,
     {"S 03-04 09:59", "D 03-04 09:59-10:00", "R", "S 03-04 10:01", "D 03-04 10:01-10:03"},
     {"03-04 10:00", "03-04 10:01"}},
    {"repeating, restarted: anchored anew, as at any load", 480, " YYYYYYY", 'Y', 60,
     {"S 03-04 07:00", "D 03-04 07:00-08:10", "S 03-04 08:20", "D 03-04 08:20-09:30"},
     {"03-04 08:00", "03-04 09:20"}},
    {"Tuesday-only event", T10, " NNYNNNN", 'N', 0,
     {"S 03-04 09:00", "D 03-04 09:00-10:10", "D 03-05 00:00-10:10"}, {"03-05 10:00"}},
    {"23:57 window does not reach past midnight", 1437, " YYYYYYY", 'N', 0,
     {"S 03-04 23:50", "D 03-04 23:50-23:59", "D 03-05 00:00-00:10"}, {"03-04 23:57"}},
    {"event at 00:00 starts at 00:01", 0, " YYYYYYY", 'N', 0,
     {"S 03-04 23:59", "D 03-04 23:59-23:59", "D 03-05 00:00-00:10"}, {"03-05 00:01"}},
    {"repeating, loaded 07:00", 480, " YYYYYYY", 'Y', 60, {"S 03-04 07:00", "D 03-04 07:00-11:59"},
     {"03-04 08:00", "03-04 09:00", "03-04 10:00", "03-04 11:00"}},
    {"repeating, loaded 07:30", 480, " YYYYYYY", 'Y', 60, {"S 03-04 07:30", "D 03-04 07:30-11:59"},
     {"03-04 08:30", "03-04 09:30", "03-04 10:30", "03-04 11:30"}},
    {"repeating, loaded 09:30", 480, " YYYYYYY", 'Y', 60, {"S 03-04 09:30", "D 03-04 09:30-11:59"},
     {"03-04 10:30", "03-04 11:30"}},
    {"repeating, next day anchored at 00:01", 480, " YYYYYYY", 'Y', 60,
     {"S 03-04 23:00", "D 03-04 23:00-23:59", "D 03-05 00:00-10:00"},
     {"03-05 08:00", "03-05 09:00", "03-05 10:00"}},
    {"repeating, interval 1", T10, " YYYYYYY", 'Y', 1, {"S 03-04 09:58", "D 03-04 09:58-10:03"},
     {"03-04 10:00", "03-04 10:01", "03-04 10:02", "03-04 10:03"}},
    {"missed midnight, repeating: anchored anew by the first tick of the day", 480, " YYYYYYY", 'Y', 600,
     {"S 03-04 07:00", "D 03-04 07:00-23:50", "D 03-05 00:01-12:00"}, {"03-04 17:00", "03-05 10:01"}},
};
// clang-format on

TEST_F(TickTest, ClockScenarios) {
    for (const ClockCase& c : kClockCases) {
        SCOPED_TRACE(c.name);
        // Clears the run date too. Left from the row before, it would count a one-shot event as
        // already run on that day and hold back the start this row expects.
        memset(&event_info, 0, sizeof(event_info));
        launches.clear();
        event_info.eventCount = 1;
        SetEvent(0, "Job", c.startMinute, c.dayText, c.repeatFlag, c.repeatMinutes);
        for (const char* step : c.steps) {
            int month, day, h1, m1, h2, m2;
            // The letter in the format and the number of values read together pick the kind of
            // step: "T 03-04 10:03" fails at the S and gives 0 here. %d reads "08" and "09" as
            // decimal, where %i would take the leading zero for octal. A step that fits nothing
            // ends the test, so a mistyped row cannot pass unseen.
            if (sscanf(step, "S %d-%d %d:%d", &month, &day, &h1, &m1) == 4)
                Startup(ClockAt(month, day, h1, m1));
            else if (sscanf(step, "T %d-%d %d:%d", &month, &day, &h1, &m1) == 4)
                Tick(ClockAt(month, day, h1, m1));
            else if (sscanf(step, "D %d-%d %d:%d-%d:%d", &month, &day, &h1, &m1, &h2, &m2) == 6)
                TickMinutes(month, day, h1 * 60 + m1, h2 * 60 + m2);
            else if (strcmp(step, "R") == 0)
                ResetEventsOfToday();
            else if (strcmp(step, "Y") == 0)
                memcpy(event_info.events[0].ranFlag, "Y", 2);
            else
                FAIL() << "bad step " << step;
        }
        // The whole list is compared, so a start too many fails the row just as a missing one
        // does.
        EXPECT_EQ(StartTimes(), c.starts);
    }
}

TEST_F(TickTest, IntervalOneStartsAtTheFirstTickOfEachMinute) {
    event_info.eventCount = 1;
    SetEvent(0, "Minutely", T10, " YYYYYYY", 'Y', 1);
    Startup(ClockAt(3, 4, 9, 59));
    for (LONG m = T10 - 1; m <= T10 + 3; m++) {
        for (int k = 0; k < 3; k++) {
            size_t before = launches.size();
            Tick(ClockAt(3, 4, m / 60, m % 60));
            // The count is taken around a single tick, which a total for the minute could not
            // show: none at 09:59, then from 10:00 on exactly one at the first of the three ticks.
            EXPECT_EQ(launches.size() - before, (m >= T10 && k == 0) ? 1u : 0u) << "minute " << m << " tick " << k;
        }
    }
}

TEST_F(TickTest, DueEventsStartInTableOrderEachRecordedFirst) {
    event_info.eventCount = 5;
    SetEvent(0, "First", T10);
    SetEvent(1, "Off today", T10, " YNYYYYY");
    // Set for 09:58 and still within its window at 10:02, as 09:58 + 5 is 10:03. It is the
    // earliest event but must start after "First": the place in the table decides, not the time.
    SetEvent(2, "Second", T10 - 2);
    SetEvent(3, "Too early", T10 + 5);
    SetEvent(4, "Third", T10 + 2);
    Startup(ClockAt(3, 4, 10, 2));
    ULONG paintsBefore = Paints();
    Tick(ClockAt(3, 4, 10, 2));

    // Fatal when it fails, because the loop below reads three entries by index.
    ASSERT_EQ(launches.size(), 3u);
    const char* order[] = {"First", "Second", "Third"};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(launches[i].title, order[i]);
        EXPECT_EQ(launches[i].inputs, std::string(" /C run-") + order[i]);
        EXPECT_EQ(launches[i].ranFlag, "Y") << "the run is recorded before the start";
        EXPECT_EQ(launches[i].lastRunText, "10:02");
        EXPECT_EQ(launches[i].lastRunMinute, T10 + 2);
        // Each event's repaint is asked for as its run is recorded, before its start;
        // on a busy machine the later starts wait for the launch timer, after every
        // repaint of the tick was asked for.
        EXPECT_GE(launches[i].paints, paintsBefore + i + 1) << "the list is repainted before each start";
    }
    // The events that were not due keep their untouched state: "N" for the one off on Mondays,
    // "00:00" for the one whose time is three minutes away.
    EXPECT_STREQ(event_info.events[1].ranFlag, "N");
    EXPECT_STREQ(event_info.events[3].lastRunText, "00:00");
    EXPECT_EQ(Label(), "10:02");
}

// A file that others can change starts nothing and marks nothing as run; the
// user is told once; once fixed, the due event starts at the next tick.
TEST_F(TickTest, FileOthersCanChangeStartsNothingUntilFixed) {
    char tmpl[] = "/tmp/tavorine-tick-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, cfg = dir + "/TAVORINE.CFG";
    // The directory may be written by its owner alone, so the refusal below can only come from the
    // mode of the file.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::ofstream(cfg, std::ios::binary).write("x", 1);
    CHAR savedPath[CCHMAXPATH];
    // configPath is shared by the whole program; the old value is put back at the end so that
    // later tests do not look for a file that is gone.
    memcpy(savedPath, configPath, sizeof(savedPath));
    snprintf(configPath, sizeof(configPath), "%s", cfg.c_str());
    std::vector<std::string> captions;
    // Notes each message box by its caption and answers it with OK, so no tick needs a user.
    PmSetMessageBoxAnswerer([&](const PMMSGBOXCALL& call) {
        captions.push_back(call.caption);
        return (ULONG)MBID_OK;
    });

    event_info.eventCount = 1;
    SetEvent(0, "Guarded", T10);
    Startup(ClockAt(3, 4, 10, 0));
    // Opened to others only after the start-up, so it is the tick that has to notice the change.
    ASSERT_EQ(chmod(cfg.c_str(), 0666), 0);
    Tick(ClockAt(3, 4, 10, 0));
    Tick(ClockAt(3, 4, 10, 1));
    EXPECT_TRUE(launches.empty());
    // Still "N": a refused start that counted as run would keep the event from starting once the
    // file is fixed.
    EXPECT_STREQ(event_info.events[0].ranFlag, "N");
    EXPECT_EQ(captions, std::vector<std::string>{"EVENTS NOT STARTED"});
    EXPECT_EQ(Label(), "10:01") << "the clock goes on";

    ASSERT_EQ(chmod(cfg.c_str(), 0644), 0);
    // 10:02 is still inside the window that began at 10:00, so the event is late but not lost for
    // the day.
    Tick(ClockAt(3, 4, 10, 2));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].title, "Guarded");
    EXPECT_EQ(captions.size(), 1u);

    // The answerer refers to the local captions and must be gone before they are.
    PmSetMessageBoxAnswerer({});
    memcpy(configPath, savedPath, sizeof(configPath));
    std::filesystem::remove_all(dir);
}

TEST_F(TickTest, MidnightTickShowsClockResetsAndStartsNothing) {
    event_info.eventCount = 3;
    SetEvent(0, "Ran", 1430);
    SetEvent(1, "At midnight", 0);
    SetEvent(2, "Repeats", 0, " YYYYYYY", 'Y', 1);
    Startup(ClockAt(3, 4, 23, 50));
    TickMinutes(3, 4, 1430, 1439);
    // This check and the next make sure there is something to reset; otherwise the checks after
    // midnight would pass on a table that never changed.
    ASSERT_STREQ(event_info.events[0].ranFlag, "Y");
    ASSERT_NE((LONG)event_info.events[2].lastRunMinute, 0);
    launches.clear();

    ULONG paintsBefore = Paints();
    Tick(ClockAt(3, 5, 0, 0));
    EXPECT_EQ(Label(), "00:00");
    // Two events are set for minute 0, yet the midnight tick only resets; the clock scenarios show
    // such an event starting at 00:01.
    EXPECT_TRUE(launches.empty());
    // A single repaint stands for all three events that were reset, not one for each.
    EXPECT_EQ(Paints(), paintsBefore + 1) << "one repaint";
    for (LONG i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(event_info.events[i].ranFlag, "N");
        EXPECT_STREQ(event_info.events[i].lastRunText, "00:00");
        EXPECT_EQ((LONG)event_info.events[i].lastRunMinute, 0);
    }
}

TEST_F(TickTest, LabelShowsStartupFormThenTickForm) {
    Startup(ClockAt(3, 4, 9, 5));
    // The start-up label leaves the hour without a leading zero and the tick's label adds it. Both
    // come from the same reading, so only the form differs.
    EXPECT_EQ(Label(), "9:05");
    Tick(ClockAt(3, 4, 9, 5));
    EXPECT_EQ(Label(), "09:05");
}

TEST_F(TickTest, WithoutEventsATickOnlySetsTheLabel) {
    Startup(ClockAt(3, 4, 14, 29));
    ULONG paintsBefore = Paints();
    Tick(ClockAt(3, 4, 14, 30));
    EXPECT_EQ(Label(), "14:30");
    // With no event in the table there is no row to redraw, so the tick leaves the list alone.
    EXPECT_EQ(Paints(), paintsBefore);
    EXPECT_TRUE(launches.empty());
}

TEST_F(TickTest, FailedStartStillCountsAsRun) {
    starterResult = ERROR_FILE_NOT_FOUND;
    event_info.eventCount = 2;
    SetEvent(0, "Once", T10);
    SetEvent(1, "Hourly", T10, " YYYYYYY", 'Y', 60);
    Startup(ClockAt(3, 4, 9, 0));
    // The ticks run through the rest of the window and up to 10:59. One start each shows that a
    // failure is not tried again: the one-shot event is done for the day, and the hourly one is
    // next due at 11:00.
    TickMinutes(3, 4, 9 * 60, 10 * 60 + 59);
    EXPECT_EQ(StartTimes(), (std::vector<std::string>{"03-04 10:00", "03-04 10:00"}));
    EXPECT_STREQ(event_info.events[0].ranFlag, "Y");
    EXPECT_EQ((LONG)event_info.events[1].lastRunMinute, T10);
    EXPECT_STREQ(event_info.events[1].lastRunText, "10:00");
}

TEST_F(TickTest, ResetRanFlagsKeepsTheRepeatSchedule) {
    event_info.eventCount = 1;
    SetEvent(0, "Hourly", T10, " YYYYYYY", 'Y', 60);
    Startup(ClockAt(3, 4, 9, 0));
    TickMinutes(3, 4, 9 * 60, 10 * 60 + 30);
    ASSERT_EQ(launches.size(), 1u);
    // Clears the ran flag alone. The last run stays at 10:00, and the repeat counts from it, so
    // the next start is still 11:00.
    ResetRanFlags();
    EXPECT_STREQ(event_info.events[0].ranFlag, "N");
    EXPECT_EQ((LONG)event_info.events[0].lastRunMinute, T10);
    EXPECT_STREQ(event_info.events[0].lastRunText, "10:00");
    TickMinutes(3, 4, 10 * 60 + 31, 10 * 60 + 59);
    EXPECT_EQ(launches.size(), 1u) << "no early start after the reset";
}

// Slots from eventCount on are left as they are by every reset, for any count.
TEST_F(TickTest, ResetsNeverTouchSlotsBeyondEventCount) {
    struct CountCase {
        const char* name;
        LONG eventCount;
        // The count brought into the range of the table: -5 becomes 0 and 300 becomes 250. These
        // are the slots a reset may write to.
        LONG inUse;
    };
    // clang-format off
    const CountCase cases[] = {
        {"three in use", 3, 3}, {"none", 0, 0}, {"negative count", -5, 0}, {"count above the table", 300, 250},
        {"full table", 250, 250},
    };
    // clang-format on
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        memset(&event_info, 0, sizeof(event_info));
        // Every byte gets a value that is not zero, so a stray write of zeros or of a default text
        // shows up; over an empty table it could go unnoticed.
        memset(event_info.events, 0x5A, sizeof(event_info.events));
        // Odd slots repeat and even ones are one-shot, so the resets meet both kinds.
        for (LONG i = 0; i < c.inUse; i++) SetEvent(i, "Slot", 1430, " YYYYYYY", (i % 2) ? 'Y' : 'N', 1);
        event_info.eventCount = c.eventCount;
        EventTable before = event_info;

        Startup(ClockAt(3, 4, 23, 55));
        TickMinutes(3, 4, 1435, 1439);
        Tick(ClockAt(3, 5, 0, 0));
        // Two changes of date: the tick before this one falls on midnight itself, while this one
        // finds a new day without having seen 00:00.
        Tick(ClockAt(3, 6, 0, 3));
        ResetRanFlags();

        for (LONG i = 0; i < MAX_EVENTS; i++) {
            const EventRecord& r = event_info.events[i];
            if (i < c.inUse) {
                ASSERT_STREQ(r.ranFlag, "N") << "slot " << i;
                ASSERT_EQ(memcmp(r.name, before.events[i].name, sizeof(r.name)), 0) << "slot " << i;
            } else {
                ASSERT_EQ(memcmp(&r, &before.events[i], sizeof(r)), 0) << "slot " << i << " was touched";
            }
        }
        // A count outside the range is only read with care, not corrected: -5 and 300 are still
        // there at the end.
        EXPECT_EQ((LONG)event_info.eventCount, c.eventCount);
    }
}

TEST_F(TickTest, StartSchedulerTimerStartsTimer100) {
    timerIds.clear();
    StartSchedulerTimer(window);
    // The timer message reaches the fixture's dialog procedure once the queue is run; it only
    // notes the id, so no scheduler tick happens here. The exact list also shows that no second
    // timer was started.
    PmFireTimers(window);
    PmRunUntilIdle(hab);
    EXPECT_EQ(timerIds, std::vector<ULONG>{ID_TIMER});
}

}  // namespace

// A slot held back by the load shows "Damaged" and starts neither at its time nor
// by a catch-up; the others around it run as ever.
TEST_F(TickTest, HeldBackSlotShowsDamagedAndNeverStarts) {
    event_info.eventCount = 3;
    CatchUpOn(&event_info);
    SetEvent(0, "Before", T10);
    // Due every minute from 09:00 on, so each tick of the range below would be an occasion to
    // start it if the flag were ignored.
    SetEvent(1, "Held", T10 - 60, " YYYYYYY", 'Y', 1);
    SetEvent(2, "After", T10);
    eventHeldBack[1] = TRUE;
    Startup(ClockAt(3, 4, 10, 0));
    TickMinutes(3, 4, T10, T10 + 10);
    std::vector<std::string> titles;
    for (const auto& l : launches) titles.push_back(l.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Before", "After"}));
    EXPECT_STREQ(event_status[1].nextRunText, TEXT_DAMAGED);
    EXPECT_STRNE(event_status[0].nextRunText, TEXT_DAMAGED);

    eventHeldBack[1] = FALSE;  // saved in the editor
    // No new start-up is needed: once the flag is cleared, the ordinary ticks take the event up
    // again.
    TickMinutes(3, 4, T10 + 11, T10 + 12);
    ASSERT_FALSE(launches.empty());
    // The other two had their one start of the day earlier, so the newest launch must be the
    // released event.
    EXPECT_EQ(launches.back().title, "Held");
    EXPECT_STRNE(event_status[1].nextRunText, TEXT_DAMAGED);
}
