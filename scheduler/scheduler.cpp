// scheduler.cpp: the 20-second tick, the due test and the run state of the events.
#include "scheduler/scheduler.h"

#include "res/ids.h"
#include "scheduler/launch.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

PFNREADCLOCK pfnReadClock = ReadLocalClock;

EVENTSTATUS event_status[MAX_EVENTS];

// The previous tick, for the catch-up: a start-up forgets it, so the first tick
// after it finds every start of the day before it missed.
static BOOL fTickedBefore = FALSE;
static LONG previousTickDate = 0;
static LONG previousTickMinute = 0;
// Run dates recorded but not yet written: the write waits while a dialog or a
// message box runs, since the table may then hold a change not meant for the file.
static BOOL fRunDatesUnsaved = FALSE;

// The local date of the previous clock reading (start-up or tick). A tick on a
// different date resets run state even when no tick fell in the minute 00:00, so
// a suspended or busy night does not make the next day skip its events.
static BOOL fPreviousDateKnown = FALSE;
static LONG previousYear = 0;
static LONG previousMonth = 0;
static LONG previousDay = 0;

// Records the reading's date; TRUE when it differs from the one recorded before.
static BOOL NoteClockDate(const CLOCKREADING& clock) {
    BOOL fChanged =
        fPreviousDateKnown && (clock.year != previousYear || clock.month != previousMonth || clock.day != previousDay);
    fPreviousDateKnown = TRUE;
    previousYear = clock.year;
    previousMonth = clock.month;
    previousDay = clock.day;
    return fChanged;
}

static CLOCKREADING ReadClock() {
    return pfnReadClock ? pfnReadClock() : ReadLocalClock();
}

static void RepaintContainer(HWND window) {
    WinInvalidateRect(WinWindowFromID(window, IDC_CONTAINER), nullptr, TRUE);
}

CLOCKREADING ReadLocalClock() {
    CLOCKREADING clock = {};
    time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local) == nullptr) return clock;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.weekday = local.tm_wday;
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    return clock;
}

void FormatClockText(const CLOCKREADING& clock, CHAR clockText[6]) {
    snprintf(clockText, 6, "%02d:%02d", (int)clock.hour, (int)clock.minute);
}

void FormatStartupClockText(const CLOCKREADING& clock, CHAR text[8]) {
    snprintf(text, 8, "%d:%s%d", (int)clock.hour, clock.minute < 10 ? "0" : "", (int)clock.minute);
}

static BOOL IsDayAllowed(const EventRecord* record, LONG dayIndex) {
    if (dayIndex < 0 || dayIndex >= (LONG)sizeof(record->dayText)) return FALSE;
    CHAR letter = record->dayText[dayIndex];
    return letter != 'N' && letter != 'n';
}

static BOOL IsRepeating(const EventRecord& record) {
    return record.repeatFlag == 'Y' || record.repeatFlag == 'y';
}

static BOOL HasRunToday(const EventRecord& record) {
    return (record.ranFlag[0] == 'Y' || record.ranFlag[0] == 'y') && record.ranFlag[1] == '\0';
}

BOOL IsEventDue(EventRecord* record, LONG nowMinute, LONG dayIndex) {
    // Sums are taken in 64 bits: a damaged file may hold any 32-bit value, and an
    // overflow must neither be undefined nor turn a far-off minute into a due one.
    const int64_t now = nowMinute;
    const int64_t start = record->startMinute;
    if (record->repeatFlag == 'Y' || record->repeatFlag == 'y') {
        if (record->lastRunMinute == 0) record->lastRunMinute = nowMinute;
        return start <= now && now >= (int64_t)record->lastRunMinute + record->repeatMinutes &&
               IsDayAllowed(record, dayIndex);
    }
    BOOL fRan = (record->ranFlag[0] == 'Y' || record->ranFlag[0] == 'y') && record->ranFlag[1] == '\0';
    return start <= now && now <= start + 5 && IsDayAllowed(record, dayIndex) && !fRan;
}

BOOL IsPastRepeatEnd(const EventRecord& record, LONG nowMinute, LONG endMinute) {
    return IsRepeating(record) && endMinute != REPEAT_NO_END && nowMinute > endMinute ? TRUE : FALSE;
}

// The first minute of the day, at or after from, at which a tick would start the
// event, or -1: a one-shot event inside its six minutes, a repeating one once its
// anchor plus its interval has passed and not after its end. No start ever falls
// at minute 0.
static int64_t FirstStartFrom(const EventRecord& record, int64_t from, int64_t anchor, LONG endMinute) {
    const int64_t start = record.startMinute;
    int64_t first = from < 1 ? 1 : from;
    if (first < start) first = start;
    if (IsRepeating(record)) {
        if (first < anchor + record.repeatMinutes) first = anchor + record.repeatMinutes;
        if (IsPastRepeatEnd(record, LONG(first), endMinute)) return -1;
    } else if (first > start + 5) {
        return -1;
    }
    return first <= 1439 ? first : -1;
}

NEXTRUN ComputeNextRun(const EventRecord& record, LONG nowMinute, LONG weekday, LONG endMinute) {
    NEXTRUN next = {NEXTRUN_NEVER, 0};
    LONG today = ((weekday % 7) + 7) % 7;
    if (IsDayAllowed(&record, today + 1) && (IsRepeating(record) || !HasRunToday(record))) {
        // The next tick seeds a missing anchor with its own minute, never with 0.
        int64_t anchor = record.lastRunMinute != 0 ? record.lastRunMinute : (nowMinute < 1 ? 1 : nowMinute);
        int64_t first = FirstStartFrom(record, nowMinute, anchor, endMinute);
        if (first >= 0) {
            next.dayOffset = 0;
            next.minute = (LONG)first;
            return next;
        }
    }
    // Later days start from the midnight reset; the tick at 00:01 seeds the anchor.
    for (LONG offset = 1; offset <= 7; offset++) {
        if (!IsDayAllowed(&record, (today + offset) % 7 + 1)) continue;
        int64_t first = FirstStartFrom(record, 1, 1, endMinute);
        if (first >= 0) {
            next.dayOffset = offset;
            next.minute = (LONG)first;
        }
        break;
    }
    return next;
}

void FormatNextRunText(const NEXTRUN& next, LONG weekday, CHAR text[CCH_NEXTRUN]) {
    static const char* const dayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (next.dayOffset < 0 || next.dayOffset > 7 || next.minute < 0 || next.minute > 1439) {
        snprintf(text, CCH_NEXTRUN, "Never");
        return;
    }
    // Digit by digit: the minute is in range, and "HH:MM" is five characters.
    const char clock[6] = {char('0' + next.minute / 600),     char('0' + next.minute / 60 % 10), ':',
                           char('0' + next.minute % 60 / 10), char('0' + next.minute % 10),      '\0'};
    if (next.dayOffset == 0)
        snprintf(text, CCH_NEXTRUN, "%s", clock);
    else if (next.dayOffset == 1)
        snprintf(text, CCH_NEXTRUN, "Tomorrow %s", clock);
    else
        snprintf(text, CCH_NEXTRUN, "%s %s", dayNames[(((weekday + next.dayOffset) % 7) + 7) % 7], clock);
}

void FormatNextRunCell(const NEXTRUN& next, LONG weekday, LONG startMinute, CHAR text[CCH_NEXTRUN]) {
    static const char* const dayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (next.dayOffset < 1 || next.dayOffset > 7 || next.minute != startMinute) {
        FormatNextRunText(next, weekday, text);
        if (next.dayOffset == 1 && strncmp(text, "Tomorrow", 8) == 0)
            snprintf(text, CCH_NEXTRUN, "%s %02d:%02d", dayNames[(((weekday + 1) % 7) + 7) % 7],
                     (int)(next.minute / 60), (int)(next.minute % 60));
        return;
    }
    snprintf(text, CCH_NEXTRUN, "%s", dayNames[(((weekday + next.dayOffset) % 7) + 7) % 7]);
}

void FormatNextToolTip(const EventRecord* record, const NEXTRUN& next, LONG weekday, CHAR text[CCH_NEXTTOOLTIP]) {
    if (record == nullptr || next.dayOffset == NEXTRUN_NEVER) {
        snprintf(text, CCH_NEXTTOOLTIP, "No event to run");
        return;
    }
    CHAR when[CCH_NEXTRUN];
    FormatNextRunText(next, weekday, when);
    // A full name field has no terminator of its own.
    snprintf(text, CCH_NEXTTOOLTIP, "Next: %.*s, %s", (int)strnlen(record->name, sizeof(record->name)), record->name,
             when);
}

BOOL IsEventPaused(const EventTable& table, const EventRecord& record) {
    return IsPauseAllOn(table) || (KnownRecordFlags(table, record) & REC_PAUSED) ? TRUE : FALSE;
}

BOOL IsEventQuiet(const EventTable& table, const EventRecord& record) {
    return (KnownRecordFlags(table, record) & REC_QUIET) ? TRUE : FALSE;
}

BOOL IsCatchUpOn() {
    return HasOwnSignature(event_info) && event_info.headerReserved[HDR_CATCHUP] == 1 ? TRUE : FALSE;
}

BOOL IsEventDueToday(EventRecord* record, LONG nowMinute, LONG dayIndex, LONG runDate, LONG today, LONG endMinute) {
    if (!IsRepeating(*record) && runDate != 0 && runDate == today) return FALSE;
    // The due test runs past the end too: it seeds the anchor as it always has.
    return IsEventDue(record, nowMinute, dayIndex) && !IsPastRepeatEnd(*record, nowMinute, endMinute) ? TRUE : FALSE;
}

LONG KnownRunDate(const EventTable& table, const EventRecord& record) {
    return HasOwnSignature(table) ? QueryRunDate(record) : 0;
}

LONG QueryRunDate(const EventRecord& record) {
    LONG date;
    memcpy(&date, record.recordReserved + REC_RUNDATE, sizeof(date));
    return date;
}

void SetRunDate(EventRecord* record, LONG date) {
    memcpy(record->recordReserved + REC_RUNDATE, &date, sizeof(date));
}

static LONG DateOf(const CLOCKREADING& clock) {
    return clock.year * 10000 + clock.month * 100 + clock.day;
}

BOOL IsEventMissed(const EventRecord& record, LONG nowMinute, LONG dayIndex, LONG previousTickMinute, LONG today,
                   LONG endMinute) {
    if (!IsDayAllowed(&record, dayIndex) || QueryRunDate(record) == today) return FALSE;
    if (IsPastRepeatEnd(record, nowMinute, endMinute)) return FALSE;
    const int64_t start = record.startMinute;
    int64_t due;  // the minute of the day's first start, had every tick come
    if (IsRepeating(record)) {
        // Anchored means it started, or a tick came, since the load or the reset:
        // its own rules then start it once after a gap.
        if (record.lastRunMinute != 0) return FALSE;
        due = FirstStartFrom(record, 1, 1, endMinute);
        if (due < 0 || due > nowMinute) return FALSE;
    } else {
        if (HasRunToday(record) || start + 5 >= nowMinute || start + 5 < 1 || start > 1439) return FALSE;
        due = start < 1 ? 1 : start;
    }
    // Missed only when no tick came between the previous one and now.
    return previousTickMinute < due;
}

void NoteStartsOfToday() {
    LONG today = DateOf(ReadClock());
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++) {
        EventRecord* record = &event_info.events[i];
        if (!IsRepeating(*record) && KnownRunDate(event_info, *record) == today)
            memcpy(record->ranFlag, "Y", sizeof(record->ranFlag));
    }
}

BOOL ResetEventsOfToday() {
    ResetRanFlags();
    if (!HasOwnSignature(event_info)) return FALSE;
    LONG today = DateOf(ReadClock());
    BOOL fChanged = FALSE;
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++) {
        if (QueryRunDate(event_info.events[i]) != today) continue;
        SetRunDate(&event_info.events[i], 0);
        fChanged = TRUE;
    }
    return fChanged;
}

void ForgetRunDate(EventRecord* record) {
    if (HasOwnSignature(event_info)) SetRunDate(record, 0);
}

// Fills the texts; TRUE when one of them changed.
static BOOL UpdateNextRuns(HWND window, const CLOCKREADING& clock) {
    LONG nowMinute = clock.hour * 60 + clock.minute;
    BOOL fChanged = FALSE;
    LONG count = EventsInUse();
    LONG soonest = -1;
    NEXTRUN soonestRun = {NEXTRUN_NEVER, 0};
    for (LONG i = 0; i < count; i++) {
        EVENTSTATUS* status = &event_status[i];
        if (eventHeldBack[i]) {
            if (strcmp(status->nextRunText, TEXT_DAMAGED) != 0) {
                snprintf(status->nextRunText, sizeof(status->nextRunText), "%s", TEXT_DAMAGED);
                fChanged = TRUE;
            }
            status->fNextKnown = FALSE;
            continue;
        }
        if (IsEventPaused(event_info, event_info.events[i])) {
            if (strcmp(status->nextRunText, TEXT_PAUSED) != 0) {
                snprintf(status->nextRunText, sizeof(status->nextRunText), "%s", TEXT_PAUSED);
                fChanged = TRUE;
            }
            status->fNextKnown = FALSE;
            continue;
        }
        NEXTRUN next = ComputeNextRun(event_info.events[i], nowMinute, clock.weekday,
                                      KnownRepeatEnd(event_info, event_info.events[i]));
        if (!status->fNextKnown || status->nextRun.dayOffset != next.dayOffset ||
            status->nextRun.minute != next.minute || status->nextWeekday != clock.weekday) {
            CHAR text[CCH_NEXTRUN];
            FormatNextRunCell(next, clock.weekday, event_info.events[i].startMinute, text);
            if (strcmp(text, status->nextRunText) != 0) {
                memcpy(status->nextRunText, text, sizeof(text));
                fChanged = TRUE;
            }
            status->fNextKnown = TRUE;
            status->nextRun = next;
            status->nextWeekday = clock.weekday;
        }
        if (next.dayOffset != NEXTRUN_NEVER &&
            (soonest < 0 || next.dayOffset < soonestRun.dayOffset ||
             (next.dayOffset == soonestRun.dayOffset && next.minute < soonestRun.minute))) {
            soonest = i;
            soonestRun = next;
        }
    }
    CHAR toolTip[CCH_NEXTTOOLTIP];
    FormatNextToolTip(soonest >= 0 ? &event_info.events[soonest] : nullptr, soonestRun, clock.weekday, toolTip);
    BOOL fPausedAll = IsPauseAllOn(event_info);
    if (fPausedAll) snprintf(toolTip, sizeof(toolTip), "%s", TEXT_PAUSEDALL);
    // The platform keeps the texts and ignores an unchanged one.
    PmSetTrayToolTip(window, toolTip);
    PmSetWindowToolTip(WinWindowFromID(window, IDC_CLOCK), fPausedAll ? TEXT_PAUSEDALL : "");
    return fChanged;
}

void RefreshNextRuns(HWND window) {
    if (UpdateNextRuns(window, ReadClock())) RepaintContainer(window);
}

void ResetRunState() {
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++) {
        EventRecord* record = &event_info.events[i];
        memcpy(record->ranFlag, "N", sizeof(record->ranFlag));
        memcpy(record->lastRunText, "00:00", sizeof(record->lastRunText));
        record->lastRunMinute = 0;
    }
}

void ResetRanFlags() {
    LONG count = EventsInUse();
    for (LONG i = 0; i < count; i++) memcpy(event_info.events[i].ranFlag, "N", sizeof(event_info.events[i].ranFlag));
}

// The run is recorded before the start, and the list asked to repaint.
static void FireEvent(HWND window, LONG i, LONG nowMinute, const CHAR clockText[6], LONG today, BOOL fLate) {
    EventRecord* record = &event_info.events[i];
    record->lastRunMinute = nowMinute;
    memcpy(record->lastRunText, clockText, sizeof(record->lastRunText));
    memcpy(record->ranFlag, "Y", sizeof(record->ranFlag));
    // Recorded whether or not catch-up is on: it is what keeps a one-shot event
    // from starting twice in a day across restarts. The first date signs the file.
    if (KnownRunDate(event_info, *record) != today) {
        ClaimReservedBytes(&event_info);
        SetRunDate(record, today);
        fRunDatesUnsaved = TRUE;
    }
    event_status[i].fLateStart = fLate;
    RepaintContainer(window);
    LaunchEventInTurn(window, i, fLate);
    event_status[i].fLateStart = FALSE;
}

void NoteStartByHand(EventRecord* record, const CHAR clockText[6]) {
    memcpy(record->lastRunText, clockText, sizeof(record->lastRunText));
}

void RunEventNow(HWND window, LONG index) {
    if (index < 0 || index >= EventsInUse()) return;
    CHAR clockText[6];
    FormatClockText(ReadClock(), clockText);
    NoteStartByHand(&event_info.events[index], clockText);
    RepaintContainer(window);
    LaunchEventByHand(index);
}

void SchedulerTick(HWND window) {
    CLOCKREADING clock = ReadClock();
    CHAR clockText[6];
    FormatClockText(clock, clockText);
    WinSetDlgItemText(window, IDC_CLOCK, clockText);

    LONG nowMinute = clock.hour * 60 + clock.minute;
    LONG dayIndex = clock.weekday + 1;
    BOOL fNewDate = NoteClockDate(clock);
    LONG today = DateOf(clock);
    LONG gapFrom = -1;
    if (fTickedBefore && previousTickDate == today)
        gapFrom = previousTickMinute;
    else if (fTickedBefore && previousTickDate > today)
        gapFrom = 1440;  // set back to an earlier date: that day's starts are not missed
    fTickedBefore = TRUE;
    previousTickDate = today;
    previousTickMinute = nowMinute;

    if (nowMinute == 0 || fNewDate) {
        ResetRunState();
        UpdateNextRuns(window, clock);
        RepaintContainer(window);
        if (nowMinute == 0) return;
        // What started on this date in an earlier run, or before the clock moved, has run.
        NoteStartsOfToday();
    }

    BOOL fCatchUp = IsCatchUpOn();
    BOOL fFired = FALSE;
    // A file that others can change starts nothing, and counts nothing as run, so
    // that a due event still starts once it is fixed.
    LONG count = ConfigMayRunEvents(window) ? EventsInUse() : 0;
    BeginLaunchSlice();
    for (LONG i = 0; i < count; i++) {
        EventRecord* record = &event_info.events[i];
        // A damaged record runs nothing until the user has saved it; a paused one
        // is not even tested, so that a repeating one counts from its resumption.
        if (eventHeldBack[i] || IsEventPaused(event_info, *record)) continue;
        // Tested first: the due test seeds the anchor that tells a repeating
        // event's first start of the day is still to come.
        LONG endMinute = KnownRepeatEnd(event_info, *record);
        BOOL fLate = fCatchUp && IsEventMissed(*record, nowMinute, dayIndex, gapFrom, today, endMinute);
        if (fLate ||
            IsEventDueToday(record, nowMinute, dayIndex, KnownRunDate(event_info, *record), today, endMinute)) {
            FireEvent(window, i, nowMinute, clockText, today, fLate);
            fFired = TRUE;
        }
    }

    // A repaint asked for by a start reads the texts after the tick, so one more
    // is needed only when nothing started.
    if (UpdateNextRuns(window, clock) && !fFired) RepaintContainer(window);

    if (fRunDatesUnsaved && WinIsWindowEnabled(window) && SaveEventTableQuietly()) fRunDatesUnsaved = FALSE;
}

void ShowStartupClock(HWND window) {
    CLOCKREADING clock = ReadClock();
    NoteClockDate(clock);
    fTickedBefore = FALSE;
    fRunDatesUnsaved = FALSE;
    CHAR text[8];
    FormatStartupClockText(clock, text);
    WinSetDlgItemText(window, IDC_CLOCK, text);
}

void StartSchedulerTimer(HWND window) {
    WinStartTimer(0, window, ID_TIMER, TIMER_INTERVAL);
}
