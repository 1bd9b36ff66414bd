// table_builder.h: events and whole 111024-byte configuration images from a few
// event descriptions, the one way every test builds them, so that a test shows
// only the fields that matter to it.
#pragma once

#include "store/event_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// One event: what a test does not name takes the value of an ordinary, not yet
// run, once-a-day event.
struct EventDesc {
    const char* name;
    const char* program = "";
    const char* parameters = "";
    const char* startText = "08:00";   // "HH:MM"; startMinute follows from it
    const char* dayText = " YYYYYYY";  // " " and seven letters, Sunday first; dayMask follows
    const char* ranFlag = "N";
    char repeatFlag = 'N';
    LONG repeatMinutes = 60;
    LONG lastRunMinute = 0;  // lastRunText follows; 0 is "00:00", not yet today
    BYTE reservedFill = 0;   // every recordReserved byte
};

// "HH:MM" of a minute of the day.
struct MinuteText {
    char text[6];
    explicit MinuteText(LONG minute) {
        std::snprintf(text, sizeof text, "%02u:%02u", (unsigned)minute / 60u % 24u, (unsigned)minute % 60u);
    }
    operator const char*() const { return text; }
};

// Writes the event into record as the editor would have stored it, with id.
inline void FillEvent(EventRecord* record, LONG id, const EventDesc& e) {
    std::memset(record, 0, sizeof *record);
    record->id = id;
    // A 32-character name is stored without its terminator, as a full field is.
    std::memcpy(record->name, e.name, strnlen(e.name, sizeof record->name));
    std::snprintf(record->program, sizeof record->program, "%s", e.program);
    std::snprintf(record->parameters, sizeof record->parameters, "%s", e.parameters);
    std::snprintf(record->startText, sizeof record->startText, "%s", e.startText);
    record->startMinute = std::atoi(e.startText) * 60 + std::atoi(e.startText + 3);
    std::snprintf(record->dayText, sizeof record->dayText, "%s", e.dayText);
    for (int d = 0; d < 7 && e.dayText[0] != '\0' && e.dayText[1 + d] != '\0'; ++d)
        if (e.dayText[1 + d] != 'N' && e.dayText[1 + d] != 'n') record->dayMask |= BYTE(1u << d);
    if (record->dayMask == 0x7F) record->dayMask |= 0x80;
    std::snprintf(record->ranFlag, sizeof record->ranFlag, "%s", e.ranFlag);
    record->repeatFlag = e.repeatFlag;
    record->repeatMinutes = e.repeatMinutes;
    record->lastRunMinute = e.lastRunMinute;
    std::memcpy(record->lastRunText, MinuteText(e.lastRunMinute).text, sizeof record->lastRunText);
    std::memset(record->recordReserved, e.reservedFill, sizeof record->recordReserved);
}

// Our signature in the header's reserved bytes, at the offsets the file format
// gives (image offsets 16 to 20), so that they are ours: "Tvrn" and version 1.
inline void SignTable(EventTable* t) {
    std::memcpy(t->headerReserved + 4, "Tvrn", 4);
    t->headerReserved[8] = 1;
}
// Catch-up on, as Tavorine stores it: the signature and header byte 12.
inline void CatchUpOn(EventTable* t) {
    SignTable(t);
    t->headerReserved[0] = 1;
}

// The header and the bytes around the events.
struct ImageDesc {
    LONG startMinimized = 0;
    LONG executeOnSelection = 0;
    // Every byte of every free slot, so a test sees whether a free slot was written.
    BYTE freeSlotFill = 0;
    // A pattern in headerReserved (byte i is i * 7 + 3), so a lost or shifted byte shows.
    bool fHeaderPattern = false;
};

inline std::vector<BYTE> BuildTableImage(const std::vector<EventDesc>& events, const ImageDesc& desc = {}) {
    std::vector<BYTE> image(sizeof(EventTable), 0);
    EventTable* t = reinterpret_cast<EventTable*>(image.data());
    std::memset(t->events, desc.freeSlotFill, sizeof t->events);
    t->eventCount = (LONG)events.size();
    t->startMinimized = desc.startMinimized;
    t->executeOnSelection = desc.executeOnSelection;
    if (desc.fHeaderPattern)
        for (size_t i = 0; i < sizeof t->headerReserved; i++) t->headerReserved[i] = (BYTE)(i * 7 + 3);
    for (size_t i = 0; i < events.size() && i < MAX_EVENTS; i++) FillEvent(&t->events[i], (LONG)i + 1, events[i]);
    return image;
}
