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

void FormatClockText(const CLOCKREADING& clock, CHAR clockText[6]);    // "09:05"
void FormatStartupClockText(const CLOCKREADING& clock, CHAR text[8]);  // "9:05"

BOOL IsEventDue(EventRecord* record, LONG nowMinute, LONG dayIndex);
// TRUE when a repeating event's starts of the day are over at nowMinute: it has an
// end (endMinute, as KnownRepeatEnd gives it) and nowMinute lies after it. A start
// in the end's own minute is still made; a one-shot event has no end.
BOOL IsPastRepeatEnd(const EventRecord& record, LONG nowMinute, LONG endMinute);

// When an event next starts if the clock runs on from nowMinute of a day whose
// weekday is given, by the tick's own rules, a repeat's end included. A pure
// reading of the record: the anchor that the next tick would seed is taken as seeded.
#define NEXTRUN_NEVER (-1)
struct NEXTRUN {
    LONG dayOffset;  // 0 today, 1 tomorrow .. 7 the same weekday next week; NEXTRUN_NEVER
    LONG minute;     // minute of that day, 1..1439
};
NEXTRUN ComputeNextRun(const EventRecord& record, LONG nowMinute, LONG weekday, LONG endMinute = REPEAT_NO_END);
// "14:30", "Tomorrow 07:00", "Fri 09:00" or "Never".
#define CCH_NEXTRUN 16
void FormatNextRunText(const NEXTRUN& next, LONG weekday, CHAR text[CCH_NEXTRUN]);
// The list's "Next" cell, short enough to stand whole beside the other columns of the
// fixed-size pane: a start on a later day at the event's own time (the "Time" column
// beside it) is its weekday alone ("Thu"); any other start as above, tomorrow by its
// weekday ("Thu 00:06").
void FormatNextRunCell(const NEXTRUN& next, LONG weekday, LONG startMinute, CHAR text[CCH_NEXTRUN]);
// The "Next" cell of an event held back from starting (eventHeldBack).
#define TEXT_DAMAGED "Damaged"
// The "Next" cell of a paused event, or of every event while all are paused.
#define TEXT_PAUSED "Paused"
// The tray's line and the clock's tooltip while all events are paused.
#define TEXT_PAUSEDALL "Paused: no events run"
// TRUE when the schedule does not start the event (the tick, catch-up): it is
// paused, or all are. "Run now" still starts it.
BOOL IsEventPaused(const EventTable& table, const EventRecord& record);
// TRUE when the event starts without a terminal ("Run without a window"), by the
// schedule and by hand alike; FALSE in a table that is not signed.
BOOL IsEventQuiet(const EventTable& table, const EventRecord& record);
// The tray's line for the soonest event: "Next: Backup, 14:30"; "No event to run".
#define CCH_NEXTTOOLTIP 80
void FormatNextToolTip(const EventRecord* record, const NEXTRUN& next, LONG weekday, CHAR text[CCH_NEXTTOOLTIP]);

// True when the catch-up of missed events is on: the table is signed and its
// header byte is exactly 1.
BOOL IsCatchUpOn();
// The due test with the date of the event's last start (0 when none is known):
// a one-shot event that started today is never due again today; a repeating event
// keeps its anchor rule and starts nothing past its end. today is YYYYMMDD.
BOOL IsEventDueToday(EventRecord* record, LONG nowMinute, LONG dayIndex, LONG runDate, LONG today,
                     LONG endMinute = REPEAT_NO_END);
// The catch-up rule. previousTickMinute is the minute of the tick before this one
// on the same date; -1 when there was none today (a start-up, a night without a
// tick), 1440 when the clock was set back to an earlier date. today is YYYYMMDD.
// A repeat whose end has passed is not missed: it is not started after its end.
BOOL IsEventMissed(const EventRecord& record, LONG nowMinute, LONG dayIndex, LONG previousTickMinute, LONG today,
                   LONG endMinute = REPEAT_NO_END);
LONG QueryRunDate(const EventRecord& record);
void SetRunDate(EventRecord* record, LONG date);
// The run date of the table's record, 0 when the table is not signed: then the
// bytes are another program's.
LONG KnownRunDate(const EventTable& table, const EventRecord& record);
// Marks each one-shot event that started today, by its run date, as run: after a
// load, a reading again, a reset for a new date.
void NoteStartsOfToday();
// "Re~set Events": every event not yet run, and today's run dates forgotten. TRUE
// when a run date changed, so that the file must be written.
BOOL ResetEventsOfToday();
// The editor saved the event: it starts as a new one, today too.
void ForgetRunDate(EventRecord* record);

// What the list shows of each slot besides the table's own fields, kept beside
// the table so that the list can point into it as it does into the slots.
struct EVENTSTATUS {
    CHAR nextRunText[CCH_NEXTRUN];  // the "Next" column
    BOOL fLateStart;                // the start under way is a catch-up
    // What the text was made from, so that an unchanged start is not formatted anew.
    BOOL fNextKnown;
    NEXTRUN nextRun;
    LONG nextWeekday;
};
extern EVENTSTATUS event_status[MAX_EVENTS];
// Fills every "Next" text and the tray's tooltip from the clock; repaints the list
// when a text changed. The tick does this itself; callers after a change.
void RefreshNextRuns(HWND window);
void ResetRunState();
void ResetRanFlags();
void SchedulerTick(HWND window);
// "Run now": Last shows the start, but the schedule stays as it was: a one-shot
// event keeps its "Ran" and its run date (it still starts at its time), a
// repeating one keeps the anchor its interval counts from.
void NoteStartByHand(EventRecord* record, const CHAR clockText[6]);
// Starts the event at once with NoteStartByHand, logged as started by hand.
void RunEventNow(HWND window, LONG index);
// Sets IDC_CLOCK of window to the start-up form of the clock.
void ShowStartupClock(HWND window);
// Starts ID_TIMER on window; the last step of the main window's initialisation.
void StartSchedulerTimer(HWND window);
