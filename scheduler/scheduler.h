// scheduler.h: the tick that decides which events are due, and their run state.
#pragma once

#include "pm/pm.h"
#include "store/event_table.h"

#define ID_TIMER 100
#define TIMER_INTERVAL 20000

// One reading of the local wall clock.
struct CLOCKREADING {
    LONG hour;     // 0..23
    LONG minute;   // 0..59
    LONG weekday;  // 0..6, 0 = Sunday
    LONG year;     // with month and day: tells one day from the next
    LONG month;    // 1..12
    LONG day;      // 1..31
};

// The clock the scheduler reads; tests replace it. The default reads localtime_r.
typedef CLOCKREADING (*PFNREADCLOCK)();
extern PFNREADCLOCK pfnReadClock;
CLOCKREADING ReadLocalClock();

void FormatClockText(const CLOCKREADING& clock, CHAR clockText[6]);         // "09:05"
void FormatStartupClockText(const CLOCKREADING& clock, CHAR text[8]);       // "9:05"

BOOL IsEventDue(EventRecord* record, LONG nowMinute, LONG dayIndex);
void ResetRunState();
void ResetRanFlags();
void SchedulerTick(HWND window);
// Sets IDC_CLOCK of window to the start-up form of the clock.
void ShowStartupClock(HWND window);
// Starts ID_TIMER on window; the last step of the main window's initialisation.
void StartSchedulerTimer(HWND window);
