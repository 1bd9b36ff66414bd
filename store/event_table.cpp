// event_table.cpp: the table itself and the operations that change its slots.
#include "store/event_table.h"

#include <cstdlib>
#include <cstring>

EventTable event_info;
CHAR configPath[CCHMAXPATH];
CHAR backupPath[CCHMAXPATH];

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

void DeleteEvent(LONG position) {
    LONG count = EventsInUse();
    if (position < 0 || position >= count) return;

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
