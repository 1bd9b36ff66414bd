// A tick with many due events: the starts keep table order, each run recorded
// first, while the loop goes on dispatching between slices of starts.
#include "tests/scheduler/tick_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define UM_PROBE (WM_USER + 77)

struct Start {
    std::string title;
    std::string ranFlag;  // of the slot named by the title, as the start began
    USHORT pgmControl = SSF_CONTROL_VISIBLE;
};

std::vector<Start> starts;
long startsWhenProbed = -1;

// What the main window does with its timers, and a probe message that tells when
// the loop got to dispatch it.
MRESULT BurstDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_TIMER) {
        if (SHORT1FROMMP(mp1) == ID_LAUNCHTIMER)
            LaunchWaitingSlice(hwnd);
        else
            SchedulerTick(hwnd);
        return nullptr;
    }
    if (msg == UM_PROBE) {
        startsWhenProbed = (long)starts.size();
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

CLOCKREADING ReadTenOClock() {
    return CLOCKREADING{10, 0, 1, 2024, 3, 4};
}

void FillDueEvents(LONG count) {
    memset(&event_info, 0, sizeof(event_info));
    event_info.eventCount = count;
    for (LONG i = 0; i < count; i++) {
        EventRecord& r = event_info.events[i];
        r.id = i + 1;
        snprintf(r.name, sizeof(r.name), "Event %d", (int)i + 1);
        snprintf(r.program, sizeof(r.program), "true");
        r.startMinute = 10 * 60;
        memcpy(r.startText, "10:00", 6);
        memcpy(r.dayText, " YYYYYYY", 9);
        memcpy(r.ranFlag, "N", 2);
        memcpy(r.lastRunText, "00:00", 6);
    }
}

class BurstTest : public ::testing::Test {
protected:
    static HAB hab;
    static HWND window;

    static void SetUpTestSuite() {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        PmRegisterDialog(&kTickTemplate);
        window = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, BurstDlgProc, 0, ID_TICKTESTDLG, nullptr);
        ASSERT_NE(window, 0u);
    }

    static void TearDownTestSuite() {
        WinDestroyWindow(window);
        PmRunUntilIdle(hab);
    }

    void SetUp() override {
        starts.clear();
        startsWhenProbed = -1;
        pfnReadClock = ReadTenOClock;
        // Each start costs about what a real spawn does, so a burst of 250 runs far
        // beyond one slice.
        PmSetSessionStarter([](const STARTDATA& sd) {
            Start s;
            s.title = sd.PgmTitle ? sd.PgmTitle : "";
            s.pgmControl = sd.PgmControl;
            for (LONG i = 0; i < event_info.eventCount; i++)
                if (s.title == std::string("Event ") + std::to_string(i + 1)) s.ranFlag = event_info.events[i].ranFlag;
            starts.push_back(s);
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            while (std::chrono::steady_clock::now() < until) {
            }
            return (APIRET)NO_ERROR;
        });
    }

    void TearDown() override {
        LaunchAllWaiting();
        PmSetSessionStarter(nullptr);
        pfnReadClock = ReadLocalClock;
    }

    // Runs the program's loop until no start waits, or 30 s have passed.
    static void RunUntilStarted() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QMSG qmsg;
        while (WaitingLaunchCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) break;
            WinDispatchMsg(hab, &qmsg);
        }
    }

    static void ExpectAllInTableOrder(LONG count) {
        ASSERT_EQ((LONG)starts.size(), count);
        for (LONG i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(starts[size_t(i)].title, std::string("Event ") + std::to_string(i + 1));
        }
    }
};

HAB BurstTest::hab = 0;
HWND BurstTest::window = 0;

TEST_F(BurstTest, LoopDispatchesBetweenSlicesAndStartsKeepTableOrder) {
    FillDueEvents(MAX_EVENTS);
    ShowStartupClock(window);
    SchedulerTick(window);

    ASSERT_LT(starts.size(), (size_t)MAX_EVENTS) << "the tick held the loop for the whole burst";
    EXPECT_GT(WaitingLaunchCount(), 0);
    for (LONG i = 0; i < MAX_EVENTS; i++)
        ASSERT_STREQ(event_info.events[i].ranFlag, "Y") << "every run is recorded at the tick, before its start";
    // Waiting starts were built at the tick: what the slots hold later does not matter.
    for (LONG i = 0; i < MAX_EVENTS; i++)
        snprintf(event_info.events[i].name, sizeof(event_info.events[i].name), "Changed");

    WinPostMsg(window, UM_PROBE, 0, 0);
    RunUntilStarted();

    EXPECT_EQ(WaitingLaunchCount(), 0);
    ExpectAllInTableOrder(MAX_EVENTS);
    EXPECT_GE(startsWhenProbed, 0) << "the probe was never dispatched";
    EXPECT_LT(startsWhenProbed, (long)MAX_EVENTS) << "the loop dispatched nothing until the burst was over";
}

TEST_F(BurstTest, WhatWaitsStartsAtOnceWhenAskedOrWithoutAWindow) {
    struct Case {
        const char* name;
        bool window;
    } cases[] = {{"ending program", true}, {"no window", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        FillDueEvents(MAX_EVENTS);
        ShowStartupClock(c.window ? window : 0);
        SchedulerTick(c.window ? window : 0);
        if (c.window) {
            ASSERT_GT(WaitingLaunchCount(), 0);
            LaunchAllWaiting();
        }
        EXPECT_EQ(WaitingLaunchCount(), 0);
        ExpectAllInTableOrder(MAX_EVENTS);
        for (const Start& s : starts) EXPECT_EQ(s.ranFlag, "Y");
    }
    // The timer finds nothing left and stops.
    PmRunUntilIdle(hab);
}

TEST_F(BurstTest, WaitingStartsKeepTheirEventsQuietFlag) {
    FillDueEvents(MAX_EVENTS);
    ClaimReservedBytes(&event_info);
    // Quiet on every third event.
    for (LONG i = 0; i < MAX_EVENTS; i++) {
        if (i % 3 == 0) event_info.events[i].recordReserved[REC_FLAGS] |= REC_QUIET;
    }
    ShowStartupClock(window);
    SchedulerTick(window);
    ASSERT_GT(WaitingLaunchCount(), 0) << "the burst never reached the waiting starts";
    // The flag was read at the tick: clearing it now changes no waiting start.
    for (LONG i = 0; i < MAX_EVENTS; i++) event_info.events[i].recordReserved[REC_FLAGS] = 0;
    RunUntilStarted();
    ExpectAllInTableOrder(MAX_EVENTS);
    for (LONG i = 0; i < MAX_EVENTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[size_t(i)].pgmControl, i % 3 == 0 ? SSF_CONTROL_INVISIBLE : SSF_CONTROL_VISIBLE);
    }
}

}  // namespace
