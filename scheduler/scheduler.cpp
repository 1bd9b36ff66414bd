// scheduler.cpp: the 20-second tick, the due test and the run state of the events.
#include "scheduler/scheduler.h"

#include "res/ids.h"
#include "scheduler/launch.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

PFNREADCLOCK pfnReadClock = ReadLocalClock;

// The local date of the previous clock reading (start-up or tick). A tick on a
// different date resets run state even when no tick fell in the minute 00:00, so
// a suspended or busy night does not make the next day skip its events.
static BOOL fPreviousDateKnown = FALSE;
static LONG previousYear = 0;
static LONG previousMonth = 0;
static LONG previousDay = 0;

// Records the reading's date; TRUE when it differs from the one recorded before.
static BOOL NoteClockDate(const CLOCKREADING& clock)
{
    BOOL fChanged = fPreviousDateKnown &&
                    (clock.year != previousYear || clock.month != previousMonth || clock.day != previousDay);
    fPreviousDateKnown = TRUE;
    previousYear = clock.year;
    previousMonth = clock.month;
    previousDay = clock.day;
    return fChanged;
}

// Positions in use, never more than the table holds whatever eventCount says.
static LONG EventsInUse()
{
    LONG count = event_info.eventCount;
    if (count < 0)
        return 0;
    if (count > MAX_EVENTS)
        return MAX_EVENTS;
    return count;
}

static CLOCKREADING ReadClock()
{
    return pfnReadClock ? pfnReadClock() : ReadLocalClock();
}

static void RepaintContainer(HWND window)
{
    WinInvalidateRect(WinWindowFromID(window, IDC_CONTAINER), nullptr, TRUE);
}

CLOCKREADING ReadLocalClock()
{
    CLOCKREADING clock = {};
    time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local) == nullptr)
        return clock;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.weekday = local.tm_wday;
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    return clock;
}

void FormatClockText(const CLOCKREADING& clock, CHAR clockText[6])
{
    snprintf(clockText, 6, "%02d:%02d", (int)clock.hour, (int)clock.minute);
}

void FormatStartupClockText(const CLOCKREADING& clock, CHAR text[8])
{
    snprintf(text, 8, "%d:%s%d", (int)clock.hour, clock.minute < 10 ? "0" : "", (int)clock.minute);
}

static BOOL IsDayAllowed(const EventRecord* record, LONG dayIndex)
{
    if (dayIndex < 0 || dayIndex >= (LONG)sizeof(record->dayText))
        return FALSE;
    CHAR letter = record->dayText[dayIndex];
    return letter != 'N' && letter != 'n';
}

BOOL IsEventDue(EventRecord* record, LONG nowMinute, LONG dayIndex)
{
    // Sums are taken in 64 bits: a damaged file may hold any 32-bit value, and an
    // overflow must neither be undefined nor turn a far-off minute into a due one.
    const int64_t now = nowMinute;
    const int64_t start = record->startMinute;
    if (record->repeatFlag == 'Y' || record->repeatFlag == 'y') {
        if (record->lastRunMinute == 0)
            record->lastRunMinute = nowMinute;
        return start <= now && now >= (int64_t)record->lastRunMinute + record->repeatMinutes &&
               IsDayAllowed(record, dayIndex);
    }
    BOOL fRan = (record->ranFlag[0] == 'Y' || record->ranFlag[0] == 'y') && record->ranFlag[1] == '\0';
    return start <= now && now <= start + 5 && IsDayAllowed(record, dayIndex) && !fRan;
}

void ResetRunState()
{
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++) {
        EventRecord* record = &event_info.events[i];
        memcpy(record->ranFlag, "N", sizeof(record->ranFlag));
        memcpy(record->lastRunText, "00:00", sizeof(record->lastRunText));
        record->lastRunMinute = 0;
    }
}

void ResetRanFlags()
{
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++)
        memcpy(event_info.events[i].ranFlag, "N", sizeof(event_info.events[i].ranFlag));
}

void SchedulerTick(HWND window)
{
    CLOCKREADING clock = ReadClock();
    CHAR clockText[6];
    FormatClockText(clock, clockText);
    WinSetDlgItemText(window, IDC_CLOCK, clockText);

    LONG nowMinute = clock.hour * 60 + clock.minute;
    LONG dayIndex = clock.weekday + 1;
    BOOL fNewDate = NoteClockDate(clock);

    if (nowMinute == 0 || fNewDate) {
        ResetRunState();
        RepaintContainer(window);
        if (nowMinute == 0)
            return;
    }

    LONG count = EventsInUse();
    BeginLaunchSlice();
    for (LONG i = 0; i < count; i++) {
        EventRecord* record = &event_info.events[i];
        if (!IsEventDue(record, nowMinute, dayIndex))
            continue;
        record->lastRunMinute = nowMinute;
        memcpy(record->lastRunText, clockText, sizeof(record->lastRunText));
        memcpy(record->ranFlag, "Y", sizeof(record->ranFlag));
        RepaintContainer(window);
        LaunchEventInTurn(window, i);
    }
}

void ShowStartupClock(HWND window)
{
    CLOCKREADING clock = ReadClock();
    NoteClockDate(clock);
    CHAR text[8];
    FormatStartupClockText(clock, text);
    WinSetDlgItemText(window, IDC_CLOCK, text);
}

void StartSchedulerTimer(HWND window)
{
    WinStartTimer(0, window, ID_TIMER, TIMER_INTERVAL);
}
