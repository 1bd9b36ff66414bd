// event_table.cpp: the table itself and the operations that change its slots.
#include "store/event_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

EventTable event_info;
CHAR configPath[CCHMAXPATH];
CHAR backupPath[CCHMAXPATH];
BOOL eventHeldBack[MAX_EVENTS];

static const BYTE kSignature[4] = {'T', 'v', 'r', 'n'};

BOOL HasOwnSignature(const EventTable& table) {
    return std::memcmp(table.headerReserved + HDR_SIGNATURE, kSignature, sizeof(kSignature)) == 0 &&
                   table.headerReserved[HDR_VERSION] == RESERVED_VERSION
               ? TRUE
               : FALSE;
}

void ClaimReservedBytes(EventTable* table) {
    if (HasOwnSignature(*table)) return;
    std::memcpy(table->headerReserved + HDR_SIGNATURE, kSignature, sizeof(kSignature));
    table->headerReserved[HDR_VERSION] = RESERVED_VERSION;
    table->headerReserved[HDR_CATCHUP] = 0;
    table->headerReserved[HDR_PAUSEALL] = 0;
    // Free slots are left as they are: the editor clears the fields of an event it adds.
    LONG count = EventsInUse(*table);
    for (LONG i = 0; i < count; i++) std::memset(table->events[i].recordReserved, 0, REC_OWN_BYTES);
}

void ClearOwnRecordFields(const EventTable& table, EventRecord* record) {
    if (HasOwnSignature(table)) std::memset(record->recordReserved, 0, REC_OWN_BYTES);
}

BYTE KnownRecordFlags(const EventTable& table, const EventRecord& record) {
    return HasOwnSignature(table) ? record.recordReserved[REC_FLAGS] : 0;
}

void SetRecordFlag(EventTable* table, EventRecord* record, BYTE flag, BOOL fOn) {
    ClaimReservedBytes(table);
    BYTE& flags = record->recordReserved[REC_FLAGS];
    flags = fOn ? (BYTE)(flags | flag) : (BYTE)(flags & ~flag);
}

// The stored value, 0 for none, else the end minute plus one.
static LONG StoredRepeatEnd(const EventRecord& record) {
    return (LONG)record.recordReserved[REC_UNTIL] | (LONG)record.recordReserved[REC_UNTIL + 1] << 8;
}

LONG KnownRepeatEnd(const EventTable& table, const EventRecord& record) {
    if (!HasOwnSignature(table)) return REPEAT_NO_END;
    LONG stored = StoredRepeatEnd(record);
    return stored >= 1 && stored <= 1440 ? stored - 1 : REPEAT_NO_END;
}

void SetRepeatEnd(EventTable* table, EventRecord* record, LONG endMinute) {
    ClaimReservedBytes(table);
    LONG stored = endMinute >= 0 && endMinute <= 1439 ? endMinute + 1 : 0;
    record->recordReserved[REC_UNTIL] = (BYTE)(stored & 0xFF);
    record->recordReserved[REC_UNTIL + 1] = (BYTE)(stored >> 8);
}

BOOL IsRepeatEndStorable(const EventTable& table, const EventRecord& record) {
    if (!HasOwnSignature(table)) return TRUE;
    LONG stored = StoredRepeatEnd(record);
    if (stored == 0) return TRUE;
    if (stored > 1440) return FALSE;
    // A one-shot event keeps the end the editor shows greyed; it decides nothing there.
    bool repeating = record.repeatFlag == 'Y' || record.repeatFlag == 'y';
    return !repeating || stored - 1 >= record.startMinute ? TRUE : FALSE;
}

BOOL IsPauseAllOn(const EventTable& table) {
    return HasOwnSignature(table) && table.headerReserved[HDR_PAUSEALL] == 1 ? TRUE : FALSE;
}

static bool IsCommandText(const CHAR* text) {
    for (const CHAR* p = text; *p != '\0'; p++) {
        BYTE b = (BYTE)*p;
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

BOOL IsRecordStorable(const EventRecord& record) {
    if (record.startMinute < 0 || record.startMinute > 1439) return FALSE;
    // Room for any int, though the minute is in range: no truncation to reason about.
    CHAR text[24];
    std::snprintf(text, sizeof(text), "%02d:%02d", (int)(record.startMinute / 60), (int)(record.startMinute % 60));
    if (std::strncmp(record.startText, text, sizeof(record.startText)) != 0) return FALSE;
    // The editor stores its interval for a one-shot event too, but there it decides
    // nothing: a one-shot event with any interval starts as written.
    bool repeating = record.repeatFlag == 'Y' || record.repeatFlag == 'y';
    if (repeating && (record.repeatMinutes < 1 || record.repeatMinutes > 720)) return FALSE;
    return IsCommandText(record.program) && IsCommandText(record.parameters) ? TRUE : FALSE;
}

LONG HeldBackCount() {
    LONG held = 0;
    for (LONG i = 0; i < EventsInUse(); i++)
        if (eventHeldBack[i]) held++;
    return held;
}

LONG EventsInUse(const EventTable& table) {
    if (table.eventCount < 0) return 0;
    if (table.eventCount > MAX_EVENTS) return MAX_EVENTS;
    return table.eventCount;
}

LONG EventsInUse() {
    return EventsInUse(event_info);
}

LONG AppendEvent() {
    // A count below zero can only come from a damaged table; it holds no events.
    if (event_info.eventCount < 0) event_info.eventCount = 0;
    if (event_info.eventCount >= MAX_EVENTS) return -1;
    event_info.eventCount++;
    event_info.events[event_info.eventCount - 1].id = event_info.eventCount;
    eventHeldBack[event_info.eventCount - 1] = FALSE;
    return event_info.eventCount - 1;
}

// The same result as the copying form, without memory: every later slot moves down
// one place and the slots behind the last event are cleared.
static void DeleteEventInPlace(LONG position, LONG count) {
    std::memmove(&event_info.events[position], &event_info.events[position + 1],
                 sizeof(EventRecord) * (size_t)(count - 1 - position));
    event_info.eventCount = count - 1;
    std::memset(&event_info.events[count - 1], 0, sizeof(EventRecord) * (size_t)(MAX_EVENTS - (count - 1)));
    for (LONG l = 0; l < event_info.eventCount; l++) event_info.events[l].id = l + 1;
}

// The held-back marks move with their events, as the slots do.
static void DeleteHeldBackMark(LONG position, LONG count) {
    std::memmove(&eventHeldBack[position], &eventHeldBack[position + 1], sizeof(BOOL) * (size_t)(count - 1 - position));
    for (LONG l = count - 1; l < MAX_EVENTS; l++) eventHeldBack[l] = FALSE;
}

void DeleteEvent(LONG position) {
    LONG count = EventsInUse();
    if (position < 0 || position >= count) return;
    DeleteHeldBackMark(position, count);

    EventTable* copy = (EventTable*)std::malloc(sizeof(EventTable));
    if (copy == nullptr) {
        DeleteEventInPlace(position, count);
        return;
    }
    std::memcpy(copy, &event_info, sizeof(EventTable));
    std::memset(event_info.events, 0, sizeof(event_info.events));
    event_info.eventCount = count - 1;
    LONG l = 0;
    for (LONG k = 0; k < count; k++) {
        if (k == position) continue;
        std::memcpy(&event_info.events[l], &copy->events[k], sizeof(EventRecord));
        event_info.events[l].id = l + 1;
        l++;
    }
    std::free(copy);
}

void BuildBackupPath() {
    static const char kName[] = "TAVORINE.BAK";
    size_t len = strnlen(configPath, sizeof(configPath));
    if (len == sizeof(configPath)) {
        backupPath[0] = '\0';
        return;
    }
    const char* slash = std::strrchr(configPath, '/');
    size_t dirLen = slash ? (size_t)(slash - configPath) + 1 : 0;
    if (dirLen + sizeof(kName) > sizeof(backupPath)) {
        backupPath[0] = '\0';
        return;
    }
    std::memcpy(backupPath, configPath, dirLen);
    std::memcpy(backupPath + dirLen, kName, sizeof(kName));
}
