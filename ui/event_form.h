// event_form.h: the editor's form and its encoding into an event, free of any window.
#pragma once

#include "pm/pm.h"
#include "store/event_table.h"

#include <string>

struct EventForm {
    CHAR name[32];
    CHAR program[256];
    CHAR parameters[64];
    LONG hour;    // 0..23
    LONG minute;  // 0..59
    BOOL repeat;
    LONG repeatMinutes;  // 1..720 as the user can set it
    BOOL everyDay;
    BOOL days[7];  // Sunday first
    BOOL quiet;    // "Run without a window": kept in the table's own bytes, not by StoreEventForm
    // "Until": the repeat's end, kept in the table's own bytes as quiet is. Read and
    // stored whether or not the event repeats, as the interval is.
    BOOL until;
    LONG untilHour;    // 0..23
    LONG untilMinute;  // 0..59
};

// What the editor's spin buttons allow; a stored interval outside 0..REPEAT_MAX is damage.
#define HOUR_MAX 23
#define MINUTE_MAX 59
#define REPEAT_MIN 1
#define REPEAT_MAX 720

EventForm DefaultEventForm(LONG hour, LONG minute);
// May correct the record's repeatMinutes (outside 0..720 becomes 0). The form has
// no end: that is in the table's own bytes (SetFormRepeatEnd).
EventForm EventFormFromRecord(EventRecord* record);
// The form's end from a stored one (KnownRepeatEnd): without one the box is off
// and the fields show 23:59, the day's last minute, which ends nothing.
void SetFormRepeatEnd(EventForm* form, LONG endMinute);
// The end to store: a minute of the day, or REPEAT_NO_END.
LONG FormRepeatEnd(const EventForm& form);
// TRUE when a repeating form ends before its start, which the editor refuses.
BOOL RepeatEndsBeforeStart(const EventForm& form);
// IDE_NAME, IDE_PROGRAM or 0.
ULONG FirstEmptyRequiredField(const EventForm& form);
void StoreEventForm(const EventForm& form, EventRecord* record);

// The days a record's day text stands for, as a screen reader says them, the week
// from Monday: "every day", "never", "Monday to Friday", "Monday, Wednesday and
// Friday". A day is on as the scheduler reads it: any letter but N.
std::string SpokenDays(const CHAR dayText[9]);
// The same for a cell of the list, which shows the day text.
void SpokenDaysCell(PCSZ pszShown, PSZ pszSpoken, ULONG cbSpoken);
