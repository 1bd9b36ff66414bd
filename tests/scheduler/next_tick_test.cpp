// The real tick over simulated days: what "Next" predicts against what the tick
// then starts, and the catch-up of starts missed while asleep or not running.
#include "tests/scheduler/tick_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Start {
    LONG event;
    LONG tick;      // index of the tick that started it
    LONG absolute;  // day number * 1440 + minute
    bool late;
};

class NextTickTest : public TickFixture {
protected:
    std::vector<Start> starts;
    std::string dir;

    void SetUp() override {
        TickFixture::SetUp();
        char tmpl[] = "/tmp/tavorine-nexttickXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        snprintf(configPath, sizeof(configPath), "%s/TAVORINE.CFG", dir.c_str());
        PmSetSessionStarter([this](const STARTDATA& sd) {
            for (LONG i = 0; i < event_info.eventCount; i++) {
                if (strcmp(event_info.events[i].name, sd.PgmTitle) != 0) continue;
                starts.push_back(Start{i, tickIndex,
                                       DayNumberOf(fakeClock) * 1440 + fakeClock.hour * 60 + fakeClock.minute,
                                       event_status[i].fLateStart != FALSE});
            }
            return APIRET(NO_ERROR);
        });
    }

    void TearDown() override {
        TickFixture::TearDown();
        WinEnableWindow(window, TRUE);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::vector<unsigned char> FileBytes() const {
        std::ifstream in(configPath, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Over eight days of ticks, three a minute, every prediction made after a tick (and
// after a Re~set Events) names the minute of the event's next actual start; "Never"
// is followed by no start at all. The table is signed, so that repeats may end.
TEST_F(NextTickTest, PredictionsAgreeWithTheStartsOverAWeek) {
    event_info.eventCount = 15;
    ClaimReservedBytes(&event_info);
    SetEvent(0, "Daily10", 600, " YYYYYYY");
    SetEvent(1, "TueThuLate", 1437, " NNYNYNN");
    SetEvent(2, "Midnight", 0, " YYYYYYY");
    SetEvent(3, "Weekend", 720, " YNNNNNY");
    SetEvent(4, "NoDay", 600, " NNNNNNN");
    SetEvent(5, "Hourly", 480, " YYYYYYY", 'Y', 60);
    SetEvent(6, "Weekdays45", 0, " NYYYYYN", 'Y', 45);
    SetEvent(7, "Minutely", 1430, " YYYYYYY", 'Y', 1);
    SetEvent(8, "Monday3h", 570, " nYnnnnn", 'y', 180);
    SetEvent(9, "Evening", 1320, " YYYYYYY", 'Y', 720);
    // Repeats that end: 09:00 to 17:00 on weekdays; an end between two starts; an
    // end equal to the start; a first start past the end; a one-shot's end ignored.
    SetEvent(10, "Office30", 540, " NYYYYYN", 'Y', 30);
    SetRepeatEnd(&event_info, &event_info.events[10], 1020);
    SetEvent(11, "Until1000", 480, " YYYYYYY", 'Y', 45);
    SetRepeatEnd(&event_info, &event_info.events[11], 600);
    SetEvent(12, "OnlyAtNoon", 720, " YYYYYYY", 'Y', 15);
    SetRepeatEnd(&event_info, &event_info.events[12], 720);
    SetEvent(13, "EndsTooSoon", 0, " YYYYYYY", 'Y', 30);
    SetRepeatEnd(&event_info, &event_info.events[13], 10);
    SetEvent(14, "OnceAfterEnd", 1200, " YYYYYYY");
    SetRepeatEnd(&event_info, &event_info.events[14], 60);
    const LONG count = event_info.eventCount;

    struct Prediction {
        LONG tick;
        LONG absolute;  // -1: never
        bool afterChange;
    };
    // A change between ticks makes the predictions before it void from then on.
    LONG changeTick = -1;
    bool changed = false;
    std::vector<std::vector<Prediction>> predictions((size_t)count);
    auto predict = [&](const CLOCKREADING& clock) {
        LONG now = clock.hour * 60 + clock.minute;
        for (LONG i = 0; i < count; i++) {
            NEXTRUN next = ComputeNextRun(event_info.events[i], now, clock.weekday,
                                          KnownRepeatEnd(event_info, event_info.events[i]));
            CHAR text[CCH_NEXTRUN];
            FormatNextRunCell(next, clock.weekday, event_info.events[i].startMinute, text);
            ASSERT_STREQ(event_status[i].nextRunText, text) << "event " << i << " the list's text is stale";
            LONG absolute =
                next.dayOffset == NEXTRUN_NEVER ? -1 : (DayNumberOf(clock) + next.dayOffset) * 1440 + next.minute;
            predictions[(size_t)i].push_back(Prediction{tickIndex, absolute, changed});
        }
    };

    const LONG days = 8;
    Startup(ClockOnDay(0, 0));
    for (LONG day = 0; day < days; day++) {
        for (LONG minute = 0; minute < 1440; minute++) {
            for (int k = 0; k < 3; k++) {
                CLOCKREADING clock = ClockOnDay(day, minute);
                Tick(clock);
                ASSERT_NO_FATAL_FAILURE(predict(clock));
                // Wednesday 10:02, inside Daily10's window: a change between ticks.
                if (day == 2 && minute == 602 && k == 0) {
                    ResetEventsOfToday();
                    RefreshNextRuns(window);
                    changeTick = tickIndex;
                    changed = true;
                    ASSERT_NO_FATAL_FAILURE(predict(clock));
                }
            }
        }
    }
    const LONG lastAbsolute = days * 1440 - 1;

    LONG checked = 0;
    for (LONG i = 0; i < count; i++) {
        SCOPED_TRACE(event_info.events[i].name);
        for (const Prediction& p : predictions[(size_t)i]) {
            const Start* next = nullptr;
            for (const Start& s : starts)
                if (s.event == i && s.tick > p.tick) {
                    next = &s;
                    break;
                }
            bool superseded = !p.afterChange && p.tick <= changeTick && (next == nullptr || next->tick > changeTick);
            if (superseded) continue;
            if (p.absolute < 0) {
                ASSERT_EQ(next, nullptr) << "predicted never at tick " << p.tick << ", started at " << next->absolute;
            } else if (next != nullptr) {
                ASSERT_EQ(next->absolute, p.absolute) << "prediction at tick " << p.tick;
                checked++;
            } else {
                ASSERT_GT(p.absolute, lastAbsolute) << "predicted within the week, never started";
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(predictions[4].front().absolute, -1);
    // Wednesday's reset inside the window made Daily10 start a second time.
    LONG daily10OnWednesday = 0;
    for (const Start& s : starts)
        if (s.event == 0 && s.absolute / 1440 == 2) daily10OnWednesday++;
    EXPECT_EQ(daily10OnWednesday, 2);
    for (const Start& s : starts) EXPECT_FALSE(s.late) << "catch-up is off";

    // What the ends made of each day: the minutes of every start on Tuesday (day 1)
    // and Saturday (day 5).
    auto minutesOn = [&](LONG event, LONG day) {
        std::vector<LONG> minutes;
        for (const Start& s : starts)
            if (s.event == event && s.absolute / 1440 == day) minutes.push_back(s.absolute % 1440);
        return minutes;
    };
    std::vector<LONG> office;
    for (LONG m = 540; m <= 1020; m += 30) office.push_back(m);
    EXPECT_EQ(minutesOn(10, 1), office) << "09:00 to 17:00 inclusive";
    EXPECT_TRUE(minutesOn(10, 5).empty()) << "not on Saturday";
    EXPECT_EQ(minutesOn(11, 1), (std::vector<LONG>{480, 525, 570})) << "none at 10:15";
    EXPECT_EQ(minutesOn(12, 1), (std::vector<LONG>{720}));
    EXPECT_EQ(minutesOn(12, 5), (std::vector<LONG>{720}));
    EXPECT_TRUE(minutesOn(13, 1).empty());
    EXPECT_EQ(predictions[13].back().absolute, -1);
    EXPECT_EQ(minutesOn(14, 1), (std::vector<LONG>{1200}));
}

// One scenario step: "S DD HH:MM" a start-up on day DD (0 = Monday 4 March),
// "D DD HH:MM-HH:MM" three ticks in each minute of the range, "R" Re~set Events.
struct CatchUpCase {
    const char* name;
    bool catchUp;
    LONG startMinute;
    const char* dayText;
    char repeatFlag;
    LONG repeatMinutes;
    std::vector<const char*> steps;
    std::vector<std::string> starts;  // "DD HH:MM", " late" for a catch-up
    LONG endMinute = REPEAT_NO_END;   // a repeat's end, in a signed table
};

// clang-format off
const std::vector<CatchUpCase> kCatchUpCases = {
    {"asleep 07:00 to 09:10, one-shot 08:00: once, at the first tick, late", true, 480, " YYYYYYY", 0, 0,
     {"S 0 06:59", "D 0 06:59-07:00", "D 0 09:10-09:20"}, {"0 09:10 late"}},
    {"asleep twice the same day: still once", true, 480, " YYYYYYY", 0, 0,
     {"S 0 06:59", "D 0 06:59-07:00", "D 0 09:10-09:11", "D 0 11:00-11:05"}, {"0 09:10 late"}},
    {"the same, option off: not at all", false, 480, " YYYYYYY", 0, 0,
     {"S 0 06:59", "D 0 06:59-07:00", "D 0 09:10-09:20"}, {}},
    {"started at 09:10 after a one-shot at 08:00", true, 480, " YYYYYYY", 0, 0, {"S 0 09:10", "D 0 09:10-09:20"},
     {"0 09:10 late"}},
    {"started at 09:10, option off", false, 480, " YYYYYYY", 0, 0, {"S 0 09:10", "D 0 09:10-09:20"}, {}},
    {"started again the same day: not twice", true, 480, " YYYYYYY", 0, 0,
     {"S 0 09:10", "D 0 09:10-09:12", "S 0 09:30", "D 0 09:30-09:40"}, {"0 09:10 late"}},
    {"missed across midnight: never for the day gone", true, 1380, " YYYYYYY", 0, 0,
     {"S 0 22:00", "D 0 22:00-22:01", "D 1 07:00-07:10"}, {}},
    {"missed across midnight: today's missed start once", true, 360, " YYYYYYY", 0, 0,
     {"S 0 22:00", "D 0 22:00-22:01", "D 1 07:00-07:10"}, {"0 22:00 late", "1 07:00 late"}},
    {"repeating, started late: once, then by its interval", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 10:30", "D 0 10:30-12:00"}, {"0 10:30 late", "0 11:30"}},
    {"repeating, started late, option off: anchored, no start", false, 480, " YYYYYYY", 'Y', 60,
     {"S 0 10:30", "D 0 10:30-12:00"}, {"0 11:30"}},
    {"repeating, asleep over the night: once, not once an interval", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 21:30", "D 0 21:30-21:31", "D 1 10:30-11:00"}, {"0 21:30 late", "1 10:30 late"}},
    {"repeating, asleep within the day: its own single start", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 07:00", "D 0 07:00-07:05", "D 0 10:30-11:00"}, {"0 10:30"}},
    {"Re~set Events after the window: no catch-up", true, 480, " YYYYYYY", 0, 0,
     {"S 0 07:59", "D 0 07:59-08:10", "R", "D 0 08:10-08:20"}, {"0 08:00"}},
    {"not today's day letter", true, 480, " YNYYYYY", 0, 0, {"S 0 09:10", "D 0 09:10-09:20"}, {}},
    {"restarted inside the window: once", true, 480, " YYYYYYY", 0, 0,
     {"S 0 07:59", "D 0 07:59-08:01", "S 0 08:02", "D 0 08:02-08:10"}, {"0 08:00"}},
    {"turned on after the start, then a restart: not again", false, 480, " YYYYYYY", 0, 0,
     {"S 0 07:59", "D 0 07:59-08:01", "C", "S 0 09:10", "D 0 09:10-09:20"}, {"0 08:00"}},
    {"turned on after a repeating start, then a restart: not again", false, 480, " YYYYYYY", 'Y', 60,
     {"S 0 06:59", "D 0 06:59-08:01", "C", "S 0 10:30", "D 0 10:30-10:40"}, {"0 08:00"}},
    {"clock forward past midnight and back: once", true, 1430, " YYYYYYY", 0, 0,
     {"S 0 23:49", "D 0 23:49-23:50", "D 1 00:01-00:02", "D 0 23:51-23:59"}, {"0 23:50"}},
    {"repeat until 10:00, started at 09:30: once late, then by its interval up to the end", true, 480, " YYYYYYY",
     'Y', 60, {"S 0 09:30", "D 0 09:30-12:00"}, {"0 09:30 late"}, 600},
    {"repeat until 10:00, started at 10:30: not late after its end", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 10:30", "D 0 10:30-12:00"}, {}, 600},
    {"repeat until 10:00, asleep 07:00 to 10:30: nothing, then the next day", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 06:59", "D 0 06:59-07:00", "D 0 10:30-10:40", "D 1 00:01-10:30"}, {"1 08:00", "1 09:00", "1 10:00"},
     600},
    {"repeat until 10:00, asleep 08:30 to 09:50: its own start inside the window", true, 480, " YYYYYYY", 'Y', 60,
     {"S 0 06:59", "D 0 06:59-08:30", "D 0 09:50-11:00"}, {"0 08:00", "0 09:50"}, 600},
};
// clang-format on

TEST_F(NextTickTest, CatchUpScenarios) {
    for (const CatchUpCase& c : kCatchUpCases) {
        SCOPED_TRACE(c.name);
        memset(&event_info, 0, sizeof(event_info));
        starts.clear();
        event_info.eventCount = 1;
        if (c.catchUp) CatchUpOn(&event_info);
        SetEvent(0, "Job", c.startMinute, c.dayText, c.repeatFlag, c.repeatMinutes);
        if (c.endMinute != REPEAT_NO_END) SetRepeatEnd(&event_info, &event_info.events[0], c.endMinute);
        for (const char* step : c.steps) {
            int day, h1, m1, h2, m2;
            if (sscanf(step, "S %d %d:%d", &day, &h1, &m1) == 3) {
                Startup(ClockOnDay(day, h1 * 60 + m1));
            } else if (sscanf(step, "D %d %d:%d-%d:%d", &day, &h1, &m1, &h2, &m2) == 5) {
                for (LONG m = h1 * 60 + m1; m <= h2 * 60 + m2; m++)
                    for (int k = 0; k < 3; k++) Tick(ClockOnDay(day, m));
            } else if (strcmp(step, "R") == 0) {
                ResetEventsOfToday();
            } else if (strcmp(step, "C") == 0) {
                // "~Catch up missed events" turned on, as the command does it.
                ClaimReservedBytes(&event_info);
                event_info.headerReserved[HDR_CATCHUP] = 1;
            } else {
                FAIL() << "bad step " << step;
            }
        }
        std::vector<std::string> got;
        for (const Start& s : starts) {
            char text[32];
            snprintf(text, sizeof(text), "%d %02d:%02d%s", (int)(s.absolute / 1440), (int)(s.absolute % 1440 / 60),
                     (int)(s.absolute % 60), s.late ? " late" : "");
            got.push_back(text);
        }
        EXPECT_EQ(got, c.starts);
    }
}

// The run date reaches the file at the tick that started the event, but not while
// a dialog or a message box runs over the window: the table may then hold a change
// that is not to be written.
TEST_F(NextTickTest, RunDateIsWrittenOutsideModalLoopsOnly) {
    event_info.eventCount = 1;
    CatchUpOn(&event_info);
    SetEvent(0, "Job", 480, " YYYYYYY");
    Startup(ClockOnDay(2, 550));
    const size_t runDate = 524 + REC_RUNDATE + offsetof(EventRecord, recordReserved);

    WinEnableWindow(window, FALSE);
    Tick(ClockOnDay(2, 550));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(configPath)) << "written while the window was disabled";
    EXPECT_EQ(QueryRunDate(event_info.events[0]), 20240306);

    WinEnableWindow(window, TRUE);
    Tick(ClockOnDay(2, 550));
    std::vector<unsigned char> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), sizeof(EventTable));
    LONG stored;
    memcpy(&stored, bytes.data() + runDate, sizeof(stored));
    EXPECT_EQ(stored, 20240306);
    EXPECT_EQ(bytes[12 + HDR_CATCHUP], 1);

    // Nothing new to record: the file is not written again.
    std::filesystem::remove(configPath);
    Tick(ClockOnDay(2, 551));
    EXPECT_FALSE(std::filesystem::exists(configPath));
    EXPECT_EQ(starts.size(), 1u);
}

// With catch-up off a start records its date all the same. In a file another
// program wrote, the first start signs the header and clears our own fields first,
// whatever was there; every other reserved byte is carried.
TEST_F(NextTickTest, WithCatchUpOffTheFirstStartSignsAndRecordsItsDate) {
    event_info.eventCount = 2;
    SetEvent(0, "Job", 480, " YYYYYYY");
    SetEvent(1, "Later", 900, " YYYYYYY");
    for (size_t i = 0; i < sizeof(event_info.headerReserved); i++) event_info.headerReserved[i] = (BYTE)(i * 7 + 3);
    event_info.headerReserved[0] = 1;  // the catch-up byte, but not ours
    memset(event_info.events[0].recordReserved, 0xA5, sizeof(event_info.events[0].recordReserved));
    memset(event_info.events[1].recordReserved, 0x5A, sizeof(event_info.events[1].recordReserved));
    EventTable before = event_info;
    ASSERT_FALSE(IsCatchUpOn());

    Startup(ClockOnDay(2, 400));
    for (LONG m = 400; m <= 470; m++) Tick(ClockOnDay(2, m));
    EXPECT_TRUE(starts.empty()) << "no catch-up without the signature";
    EXPECT_FALSE(std::filesystem::exists(configPath)) << "nothing to write before a start";
    EXPECT_EQ(memcmp(&event_info, &before, sizeof(EventTable)), 0) << "the foreign bytes were changed";

    for (LONG m = 471; m <= 490; m++) Tick(ClockOnDay(2, m));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(HasOwnSignature(event_info));
    EXPECT_FALSE(IsCatchUpOn());
    std::vector<unsigned char> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), sizeof(EventTable));
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 21), std::string("Tvrn\x01"));
    EXPECT_EQ(bytes[12], 0) << "the foreign catch-up byte is cleared, not taken";
    EXPECT_EQ(bytes[13], 0) << "the foreign pause-all byte is cleared, not taken";
    for (size_t i = 0; i < sizeof(event_info.headerReserved); i++) {
        if (i > 1 && (i < 4 || i > 8)) {
            EXPECT_EQ(bytes[12 + i], before.headerReserved[i]) << "header byte " << 12 + i;
        }
    }
    const size_t record = offsetof(EventTable, events), reserved = offsetof(EventRecord, recordReserved);
    LONG stored[2];
    memcpy(&stored[0], bytes.data() + record + reserved, sizeof(LONG));
    memcpy(&stored[1], bytes.data() + record + sizeof(EventRecord) + reserved, sizeof(LONG));
    EXPECT_EQ(stored[0], 20240306);
    EXPECT_EQ(stored[1], 0) << "the other event's foreign date is cleared";
    EXPECT_EQ(bytes[record + reserved + REC_FLAGS], 0) << "the foreign flags are cleared, not taken";
    EXPECT_EQ(bytes[record + sizeof(EventRecord) + reserved + REC_FLAGS], 0);
    for (size_t i = REC_OWN_BYTES; i < sizeof(before.events[0].recordReserved); i++) {
        EXPECT_EQ(bytes[record + reserved + i], 0xA5) << "record byte " << reserved + i;
        EXPECT_EQ(bytes[record + sizeof(EventRecord) + reserved + i], 0x5A) << "record byte " << reserved + i;
    }
}

// The tray's tooltip follows the soonest event, and a text changes only with it.
TEST_F(NextTickTest, TrayToolTipNamesTheSoonestEvent) {
    event_info.eventCount = 3;
    SetEvent(0, "Late", 1200, " YYYYYYY");
    SetEvent(1, "Zürich 日本", 600, " YYYYYYY");
    SetEvent(2, "Never", 600, " NNNNNNN");
    Startup(ClockOnDay(2, 540));
    Tick(ClockOnDay(2, 540));
    EXPECT_EQ(PmTrayToolTip(window), "Next: Zürich 日本, 10:00");
    for (LONG m = 541; m <= 601; m++) Tick(ClockOnDay(2, m));
    EXPECT_EQ(PmTrayToolTip(window), "Next: Late, 20:00");

    ULONG paints = PmCnrPaintCount(WinWindowFromID(window, IDC_CONTAINER));
    Tick(ClockOnDay(2, 602));
    EXPECT_EQ(PmCnrPaintCount(WinWindowFromID(window, IDC_CONTAINER)), paints) << "nothing changed, no repaint";

    memcpy(event_info.events[0].dayText, " NNNNNNN", 9);
    memcpy(event_info.events[1].dayText, " NNNNNNN", 9);
    RefreshNextRuns(window);
    EXPECT_EQ(PmTrayToolTip(window), "No event to run");
    EXPECT_STREQ(event_status[0].nextRunText, "Never");
    EXPECT_GT(PmCnrPaintCount(WinWindowFromID(window, IDC_CONTAINER)), paints);
}

}  // namespace

namespace {

// A paused event keeps its schedule but the tick and the catch-up start nothing of
// it; the flags mean something only under the signature.
TEST_F(NextTickTest, PausedEventsAreNotStartedByTheTickOrTheCatchUp) {
    struct Case {
        const char* row;
        bool fSigned;
        BYTE onceFlags;
        BYTE pauseAll;
        BYTE catchUp;
        LONG startMinute;  // of the program; the ticks run from it to 600
        std::vector<std::string> started;
        const char* onceNext;  // the "Next" cell of Once after the last tick
    } cases[] = {
        {"nothing paused", true, 0, 0, 0, 470, {"Once", "Every30"}, "Thu"},
        {"Once paused", true, REC_PAUSED, 0, 0, 470, {"Every30"}, TEXT_PAUSED},
        {"the quiet flag alone pauses nothing", true, REC_QUIET, 0, 0, 470, {"Once", "Every30"}, "Thu"},
        {"all paused", true, 0, 1, 0, 470, {}, TEXT_PAUSED},
        {"pause-all other than exactly 1 is off", true, 0, 2, 0, 470, {"Once", "Every30"}, "Thu"},
        {"another program's bytes pause nothing", false, REC_PAUSED, 1, 0, 470, {"Once", "Every30"}, "Thu"},
        {"a paused event is not caught up", true, REC_PAUSED, 0, 1, 560, {"Every30"}, TEXT_PAUSED},
        {"caught up when not paused", true, 0, 0, 1, 560, {"Once", "Every30"}, "Thu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        memset(&event_info, 0, sizeof(event_info));
        starts.clear();
        event_info.eventCount = 2;
        SetEvent(0, "Once", 540);
        SetEvent(1, "Every30", 480, " YYYYYYY", 'Y', 30);
        if (c.fSigned) ClaimReservedBytes(&event_info);
        event_info.headerReserved[HDR_CATCHUP] = c.catchUp;
        event_info.headerReserved[HDR_PAUSEALL] = c.pauseAll;
        event_info.events[0].recordReserved[REC_FLAGS] = c.onceFlags;
        Startup(ClockOnDay(2, c.startMinute));
        for (LONG m = c.startMinute; m <= 600; m++) Tick(ClockOnDay(2, m));
        std::vector<std::string> started;
        for (const Start& s : starts) {
            std::string name = event_info.events[s.event].name;
            if (std::find(started.begin(), started.end(), name) == started.end()) started.push_back(name);
        }
        std::sort(started.begin(), started.end());
        std::vector<std::string> expected = c.started;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(started, expected);
        EXPECT_STREQ(event_status[0].nextRunText, c.onceNext);
    }
}

// A repeating event counts its interval from the first tick after it is resumed:
// the starts it missed while paused do not come in a burst.
TEST_F(NextTickTest, AResumedRepeatCountsFromItsResumption) {
    event_info.eventCount = 1;
    SetEvent(0, "Every30", 480, " YYYYYYY", 'Y', 30);
    SetRecordFlag(&event_info, &event_info.events[0], REC_PAUSED, TRUE);
    Startup(ClockOnDay(2, 470));
    for (LONG m = 470; m < 600; m++) Tick(ClockOnDay(2, m));
    EXPECT_TRUE(starts.empty());
    SetRecordFlag(&event_info, &event_info.events[0], REC_PAUSED, FALSE);
    for (LONG m = 600; m <= 700; m++) Tick(ClockOnDay(2, m));
    std::vector<LONG> minutes;
    for (const Start& s : starts) minutes.push_back(s.absolute % 1440);
    EXPECT_EQ(minutes, (std::vector<LONG>{630, 660, 690}));
}

// "Run now" starts the event at once and shows it in Last, and leaves the schedule
// alone: a one-shot event keeps its Ran and run date, and one not yet run still
// starts at its time; a repeating one keeps counting from its own starts.
TEST_F(NextTickTest, RunNowLeavesTheScheduleAsItWas) {
    event_info.eventCount = 2;
    SetEvent(0, "Once", 540);
    SetEvent(1, "Every30", 480, " YYYYYYY", 'Y', 30);
    Startup(ClockOnDay(2, 470));
    for (LONG m = 470; m <= 505; m++) Tick(ClockOnDay(2, m));
    ASSERT_EQ(starts.size(), 1u);  // Every30 at 500
    LONG anchor = event_info.events[1].lastRunMinute;

    RunEventNow(window, 0);
    RunEventNow(window, 1);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_STREQ(event_info.events[0].lastRunText, "08:25");
    EXPECT_STREQ(event_info.events[1].lastRunText, "08:25");
    EXPECT_STREQ(event_info.events[0].ranFlag, "N");
    EXPECT_EQ(QueryRunDate(event_info.events[0]), 0) << "no run date for a start by hand";
    EXPECT_EQ(LONG(event_info.events[1].lastRunMinute), anchor);

    for (LONG m = 506; m <= 560; m++) Tick(ClockOnDay(2, m));
    std::vector<std::string> later;
    for (size_t i = 3; i < starts.size(); i++)
        later.push_back(std::string(event_info.events[starts[i].event].name) + " " +
                        std::to_string(starts[i].absolute % 1440));
    EXPECT_EQ(later, (std::vector<std::string>{"Every30 530", "Once 540", "Every30 560"}));

    // Run again by hand after its start: Ran and the run date stay those of the tick.
    LONG runDate = QueryRunDate(event_info.events[0]);
    RunEventNow(window, 0);
    EXPECT_STREQ(event_info.events[0].ranFlag, "Y");
    EXPECT_EQ(QueryRunDate(event_info.events[0]), runDate);
    EXPECT_STREQ(event_info.events[0].lastRunText, "09:20");
    for (LONG m = 561; m <= 570; m++) Tick(ClockOnDay(2, m));
    EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [](const Start& s) { return s.event == 0; }), 3);
    RunEventNow(window, 2);  // no such event
    RunEventNow(window, -1);
    EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [](const Start& s) { return s.event == 0; }), 3);
}

}  // namespace
