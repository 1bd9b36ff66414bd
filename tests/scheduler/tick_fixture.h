// What the tick tests share: a frame with the list and the clock label the tick
// writes to, a clock the test sets, and events described in a line each.
#pragma once

#include "pm/pmtest.h"
#include "res/ids.h"
#include "scheduler/launch.h"
#include "scheduler/scheduler.h"
#include "tests/table_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#define ID_TICKTESTDLG 3901

inline const DLGTCONTROL kTickControls[] = {
    {WC_CONTAINER, IDC_CONTAINER, WS_VISIBLE | CCS_SINGLESEL | CCS_READONLY | CCS_MINIRECORDCORE, 4, 40, 200, 100,
     nullptr, FALSE, 0, 0},
    {WC_STATIC, IDC_CLOCK, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, 80, 10, 49, 13, "00:00", FALSE, 0, 0},
};
// clang-format off
inline const DLGTEMPLATE kTickTemplate = {ID_TICKTESTDLG, "Tick test", WS_VISIBLE, FCF_TITLEBAR, 10, 10, 210, 150,
                                          kTickControls, 2};
// clang-format on

inline CLOCKREADING fakeClock;
inline CLOCKREADING ReadFakeClock() {
    return fakeClock;
}

// A reading on 2024-month-day; the weekday follows from the date.
inline CLOCKREADING ClockAt(LONG month, LONG day, LONG hour, LONG minute) {
    using namespace std::chrono;
    year_month_day date{year{2024}, std::chrono::month{(unsigned)month}, std::chrono::day{(unsigned)day}};
    LONG weekday = (LONG)std::chrono::weekday{sys_days{date}}.c_encoding();
    return CLOCKREADING{hour, minute, weekday, 2024, month, day};
}

// Days counted from Monday 4 March 2024 (day 0), for runs over many days.
inline CLOCKREADING ClockOnDay(LONG dayNumber, LONG minute) {
    using namespace std::chrono;
    sys_days date = sys_days{year{2024} / March / 4} + days{dayNumber};
    year_month_day ymd{date};
    return CLOCKREADING{minute / 60,
                        minute % 60,
                        (LONG)weekday{date}.c_encoding(),
                        (LONG)(int)ymd.year(),
                        (LONG)(unsigned)ymd.month(),
                        (LONG)(unsigned)ymd.day()};
}

inline LONG DayNumberOf(const CLOCKREADING& c) {
    using namespace std::chrono;
    sys_days date{year{(int)c.year} / month{(unsigned)c.month} / day{(unsigned)c.day}};
    return (LONG)(date - sys_days{year{2024} / March / 4}).count();
}

// Slot i as event id i + 1 running "run-<name>".
inline void SetEvent(LONG i, const char* name, LONG startMinute, const char* dayText = " YYYYYYY",
                     char repeatFlag = 'N', LONG repeatMinutes = 0) {
    std::string program = std::string("run-") + name;
    MinuteText start(startMinute);
    EventDesc desc{name, program.c_str(), "", start, dayText};
    desc.repeatFlag = repeatFlag;
    desc.repeatMinutes = repeatMinutes;
    FillEvent(&event_info.events[i], i + 1, desc);
}

// The frame stays open for the whole suite; each test starts from an empty table
// and the fake clock, and gets the real clock back at its end.
class TickFixture : public ::testing::Test {
protected:
    inline static HAB hab = 0;
    inline static HMQ hmq = 0;
    inline static HWND window = 0;
    inline static std::vector<ULONG> timerIds;  // WM_TIMER ids the frame received

    static MRESULT TickDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        if (msg == WM_TIMER) {
            timerIds.push_back(SHORT1FROMMP(mp1));
            return nullptr;
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }

    static void SetUpTestSuite() {
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        PmRegisterDialog(&kTickTemplate);
        window = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TickDlgProc, 0, ID_TICKTESTDLG, nullptr);
        ASSERT_NE(window, 0u);
    }

    static void TearDownTestSuite() {
        WinDestroyWindow(window);
        window = 0;
        PmRunUntilIdle(hab);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    LONG tickIndex = 0;  // ticks run by this test

    void SetUp() override {
        memset(&event_info, 0, sizeof(event_info));
        memset(eventHeldBack, 0, sizeof(eventHeldBack));
        timerIds.clear();
        pfnReadClock = ReadFakeClock;
    }

    void TearDown() override {
        PmSetSessionStarter(nullptr);
        pfnReadClock = ReadLocalClock;
    }

    // What the main window does after the load: the run state reset, then the
    // one-shot events whose run date is today marked as run.
    static void Startup(const CLOCKREADING& clock) {
        ResetRunState();
        fakeClock = clock;
        NoteStartsOfToday();
        ShowStartupClock(window);
    }

    void Tick(const CLOCKREADING& clock) {
        fakeClock = clock;
        tickIndex++;
        SchedulerTick(window);
        // A loaded machine can spend a tick's slice of time before its last start;
        // the rest wait for the launch timer, which no loop runs here: they start
        // now, at the same tick, as the timer would start them a moment later.
        LaunchAllWaiting();
    }
};
