// event_form.cpp: the editor's form, read from an event and written into one.
#include "ui/event_form.h"

#include "res/ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// Copies at most cbDst - 1 bytes of src and a terminator. A damaged file can
// hold a text with no terminator inside its field, so the source is bounded too;
// bytes of dst behind the new terminator stay as they were.
static void CopyBounded(CHAR* dst, size_t cbDst, const CHAR* src, size_t cbSrc) {
    size_t cch = strnlen(src, cbSrc);
    if (cch > cbDst - 1) {
        cch = cbDst - 1;
    }
    memcpy(dst, src, cch);
    dst[cch] = '\0';
}

// The decimal value of up to two characters of text starting at first, never
// reading past the field's end or the text's terminator.
static LONG PairValue(const CHAR* text, size_t cbText, size_t first) {
    CHAR pair[3] = {0, 0, 0};
    size_t cch = strnlen(text, cbText);
    for (size_t i = 0; i < 2 && first + i < cch; i++) {
        pair[i] = text[first + i];
    }
    return atoi(pair);
}

EventForm DefaultEventForm(LONG hour, LONG minute) {
    EventForm form;
    memset(&form, 0, sizeof form);
    form.hour = hour;
    form.minute = minute;
    form.repeat = FALSE;
    form.repeatMinutes = 60;
    form.everyDay = FALSE;
    SetFormRepeatEnd(&form, REPEAT_NO_END);
    return form;
}

void SetFormRepeatEnd(EventForm* form, LONG endMinute) {
    bool known = endMinute >= 0 && endMinute <= 1439;
    form->until = known ? TRUE : FALSE;
    form->untilHour = known ? endMinute / 60 : HOUR_MAX;
    form->untilMinute = known ? endMinute % 60 : MINUTE_MAX;
}

LONG FormRepeatEnd(const EventForm& form) {
    return form.until ? form.untilHour * 60 + form.untilMinute : REPEAT_NO_END;
}

BOOL RepeatEndsBeforeStart(const EventForm& form) {
    return form.repeat && form.until && FormRepeatEnd(form) < form.hour * 60 + form.minute ? TRUE : FALSE;
}

EventForm EventFormFromRecord(EventRecord* record) {
    EventForm form;
    memset(&form, 0, sizeof form);
    CopyBounded(form.name, sizeof form.name, record->name, sizeof record->name);
    CopyBounded(form.program, sizeof form.program, record->program, sizeof record->program);
    CopyBounded(form.parameters, sizeof form.parameters, record->parameters, sizeof record->parameters);

    form.hour = PairValue(record->startText, sizeof record->startText, 0);
    form.minute = PairValue(record->startText, sizeof record->startText, 3);

    // The correction is written into the table itself and outlives a cancelled edit.
    if (record->repeatMinutes < 0 || record->repeatMinutes > REPEAT_MAX) {
        record->repeatMinutes = 0;
    }
    form.repeatMinutes = record->repeatMinutes;
    form.repeat = (record->repeatFlag == 'Y' || record->repeatFlag == 'y') ? TRUE : FALSE;

    SetFormRepeatEnd(&form, REPEAT_NO_END);
    form.everyDay = strncasecmp(record->dayText + 1, "YYYYYYY", 7) == 0 ? TRUE : FALSE;
    for (int i = 0; i < 7; i++) {
        CHAR letter = record->dayText[1 + i];
        form.days[i] = (!form.everyDay && letter != 'N' && letter != 'n') ? TRUE : FALSE;
    }
    return form;
}

ULONG FirstEmptyRequiredField(const EventForm& form) {
    if (form.name[0] == '\0') {
        return IDE_NAME;
    }
    if (form.program[0] == '\0') {
        return IDE_PROGRAM;
    }
    return 0;
}

void StoreEventForm(const EventForm& form, EventRecord* record) {
    CopyBounded(record->name, sizeof record->name, form.name, sizeof form.name);
    CopyBounded(record->program, sizeof record->program, form.program, sizeof form.program);
    CopyBounded(record->parameters, sizeof record->parameters, form.parameters, sizeof form.parameters);

    record->startMinute = form.hour * 60 + form.minute;
    // Formatted apart and cut to the field, so an hour outside 0..23 cannot overflow it.
    CHAR time[32];
    snprintf(time, sizeof time, "%02d:%02d", (int)form.hour, (int)form.minute);
    CopyBounded(record->startText, sizeof record->startText, time, sizeof time);

    record->repeatFlag = form.repeat ? 'Y' : '\0';
    record->repeatMinutes = form.repeatMinutes;

    BYTE mask = 0;
    for (int i = 0; i < 7; i++) {
        if (form.days[i]) {
            mask |= (BYTE)(1u << i);
        }
    }
    if (form.everyDay) {
        mask |= 0x80;
    }
    record->dayMask = mask;

    if (mask & 0x80) {
        memcpy(record->dayText, " YYYYYYY", 9);
    } else {
        memcpy(record->dayText, " NNNNNNN", 9);
        for (int i = 0; i < 7; i++) {
            if (mask & (1u << i)) {
                record->dayText[1 + i] = 'Y';
            }
        }
    }

    memcpy(record->ranFlag, "N", 2);
    record->lastRunMinute = 0;
    memcpy(record->lastRunText, "00:00", 6);
}

std::string SpokenDays(const CHAR dayText[9]) {
    static const char* const kNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    bool on[7];
    int count = 0;
    for (int i = 0; i < 7; i++) {
        // dayText is Sunday first; the spoken week starts on Monday.
        CHAR letter = dayText[1 + (i + 1) % 7];
        on[i] = letter != 'N' && letter != 'n';
        count += on[i] ? 1 : 0;
    }
    if (count == 7) return "every day";
    if (count == 0) return "never";
    // Runs of three days or more are said as a span, shorter ones day by day.
    std::vector<std::string> parts;
    for (int i = 0; i < 7;) {
        if (!on[i]) {
            i++;
            continue;
        }
        int end = i;
        while (end + 1 < 7 && on[end + 1]) end++;
        if (end - i >= 2) {
            parts.push_back(std::string(kNames[i]) + " to " + kNames[end]);
        } else {
            for (int d = i; d <= end; d++) parts.push_back(kNames[d]);
        }
        i = end + 1;
    }
    std::string spoken = parts[0];
    for (size_t k = 1; k < parts.size(); k++) spoken += (k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return spoken;
}

void SpokenDaysCell(PCSZ pszShown, PSZ pszSpoken, ULONG cbSpoken) {
    if (!pszSpoken || cbSpoken == 0) return;
    // The cell points at a record's whole day text.
    std::string spoken = pszShown ? SpokenDays(pszShown) : std::string();
    snprintf(pszSpoken, cbSpoken, "%s", spoken.c_str());
}
