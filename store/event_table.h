// event_table.h: the event table, which is also the configuration file's image.
#pragma once

#include "pm/pm.h"

#include <bit>
#include <cstddef>

#define MAX_EVENTS 250
// Paths are as long as Linux allows; start-up refuses a longer program directory.
#define CCHMAXPATH 4096
// The longest name made beside TAVORINE.CFG: a save's or a backup's temporary file.
#define CCH_LONGEST_NAME_BESIDE sizeof("TAVORINE.BAK.XXXXXX")
// The longest file a backup copies whole; a longer one is not backed up or replaced.
#define CB_BACKUP_MAX (1024 * 1024)

#pragma pack(push, 1)
struct EventRecord {
    LONG id;  // 1-based position: slot i holds id i + 1
    CHAR name[32];
    CHAR program[256];
    CHAR parameters[64];
    LONG startMinute;   // hour * 60 + minute
    CHAR startText[6];  // "HH:MM"
    BYTE dayMask;       // bit 0 Sunday .. bit 6 Saturday, bit 7 every day
    CHAR dayText[9];    // " " then one letter per day, Sunday first
    CHAR ranFlag[2];    // "Y" or "N"
    CHAR repeatFlag;    // 'Y' repeats; anything else runs once a day
    LONG repeatMinutes;
    LONG lastRunMinute;   // 0 = not yet today
    CHAR lastRunText[6];  // "00:00" = not yet today
    BYTE recordReserved[49];
};

struct EventTable {
    LONG eventCount;
    LONG startMinimized;
    LONG executeOnSelection;
    BYTE headerReserved[512];
    EventRecord events[MAX_EVENTS];
};
#pragma pack(pop)

// Settings added since live in the reserved bytes, and only in a file that carries
// our signature there: a file from another program may hold anything in them, so
// without it no reserved byte means anything and every one is carried unchanged.
// headerReserved[HDR_SIGNATURE] to [HDR_SIGNATURE + 3], image offsets 16 to 19:
// the magic "Tvrn"; headerReserved[HDR_VERSION], image offset 20: RESERVED_VERSION.
#define HDR_SIGNATURE 4
#define HDR_VERSION 8
#define RESERVED_VERSION 1
// Ours only when signed:
// headerReserved[HDR_CATCHUP], image offset 12: exactly 1 = catch up missed events.
#define HDR_CATCHUP 0
// headerReserved[HDR_PAUSEALL], image offset 13: exactly 1 = no event starts by the
// schedule ("Pause all events").
#define HDR_PAUSEALL 1
// recordReserved[REC_RUNDATE] to [REC_RUNDATE + 3], record offset 393: the local
// date (YYYYMMDD, signed 32-bit) of the event's last start by the tick, so that a
// one-shot event never starts twice in a day, whatever happens between.
#define REC_RUNDATE 0
// recordReserved[REC_FLAGS], record offset 397: REC_PAUSED, the event keeps its
// place and schedule but is not started by the schedule; REC_QUIET, it starts
// without a terminal. The other bits are 0.
#define REC_FLAGS 4
#define REC_PAUSED 0x01
#define REC_QUIET 0x02
// recordReserved[REC_UNTIL] to [REC_UNTIL + 1], record offsets 398 and 399: the
// minute of the day after which a repeating event no longer starts that day, plus
// one (unsigned 16-bit, 1 to 1440), so that 0, as zeroed bytes read, is no end.
#define REC_UNTIL 5
// The record's bytes that are ours, from its first reserved byte on.
#define REC_OWN_BYTES 7

static_assert(std::endian::native == std::endian::little, "the file image is little-endian");
static_assert(sizeof(EventRecord) == 442);
static_assert(offsetof(EventRecord, id) == 0);
static_assert(offsetof(EventRecord, name) == 4);
static_assert(offsetof(EventRecord, program) == 36);
static_assert(offsetof(EventRecord, parameters) == 292);
static_assert(offsetof(EventRecord, startMinute) == 356);
static_assert(offsetof(EventRecord, startText) == 360);
static_assert(offsetof(EventRecord, dayMask) == 366);
static_assert(offsetof(EventRecord, dayText) == 367);
static_assert(offsetof(EventRecord, ranFlag) == 376);
static_assert(offsetof(EventRecord, repeatFlag) == 378);
static_assert(offsetof(EventRecord, repeatMinutes) == 379);
static_assert(offsetof(EventRecord, lastRunMinute) == 383);
static_assert(offsetof(EventRecord, lastRunText) == 387);
static_assert(offsetof(EventRecord, recordReserved) == 393);
static_assert(sizeof(EventTable) == 111024);
static_assert(offsetof(EventTable, eventCount) == 0);
static_assert(offsetof(EventTable, startMinimized) == 4);
static_assert(offsetof(EventTable, executeOnSelection) == 8);
static_assert(offsetof(EventTable, headerReserved) == 12);
static_assert(offsetof(EventTable, events) == 524);

// The one table. It never moves: the main window's list points into its slots.
extern EventTable event_info;
// The configuration file: the program's directory and "TAVORINE.CFG". Set once at start-up.
extern CHAR configPath[CCHMAXPATH];
// The backup file beside it, built afresh by every save with backup.
extern CHAR backupPath[CCHMAXPATH];

// TRUE when the header carries our signature, so that the fields above are ours.
BOOL HasOwnSignature(const EventTable& table);
// Makes the reserved fields ours before the first one is stored: writes the
// signature and clears our fields (catch-up and pause-all off; every run date,
// flag and repeat end 0), whatever another program left there, in the slots in
// use. Nothing changes in a table that is signed already.
void ClaimReservedBytes(EventTable* table);

// Clears the record's own fields (run date, flags, repeat end) in a signed table; a slot the
// editor fills with a new event starts with none of what the slot held before.
void ClearOwnRecordFields(const EventTable& table, EventRecord* record);
// The record's flags (REC_PAUSED, REC_QUIET), 0 when the table is not signed.
BYTE KnownRecordFlags(const EventTable& table, const EventRecord& record);
// Sets or clears flag in the record, signing the table first.
void SetRecordFlag(EventTable* table, EventRecord* record, BYTE flag, BOOL fOn);
// A repeat's end: the last minute of the day at which it may start, or none.
#define REPEAT_NO_END (-1)
// The record's end (0 to 1439), REPEAT_NO_END when it has none or the table is not
// signed; a value out of range reads as none (the load holds such an event back).
LONG KnownRepeatEnd(const EventTable& table, const EventRecord& record);
// Stores endMinute (0 to 1439, or REPEAT_NO_END) in the record, signing the table first.
void SetRepeatEnd(EventTable* table, EventRecord* record, LONG endMinute);
// FALSE when the table is signed and the record's end is not one the editor
// stores: out of range, or before the start of a repeating event.
BOOL IsRepeatEndStorable(const EventTable& table, const EventRecord& record);
// TRUE when the table is signed and its "Pause all events" byte is exactly 1.
BOOL IsPauseAllOn(const EventTable& table);

// TRUE when the record holds only what the editor can store: a start minute inside
// the day written as its "HH:MM", a repeating event's interval of 1 to 720, and a
// program and parameters without control bytes (C0 or DEL; bytes from 0x80 up are
// text). Its texts must end inside their fields, as the load leaves them.
BOOL IsRecordStorable(const EventRecord& record);
// Slots whose event never starts until the user saves it in the editor: the load
// had to repair it, or it is not storable. Moves with its slot.
extern BOOL eventHeldBack[MAX_EVENTS];
LONG HeldBackCount();

// The slots in use: eventCount held inside 0..MAX_EVENTS, whatever a damaged
// table says. Every loop over the events counts with it.
LONG EventsInUse(const EventTable& table);
LONG EventsInUse();  // of event_info

// Reads configPath into event_info, reporting a missing, short or damaged file
// with a message box owned by owner.
void LoadEventTable(HWND owner);
// Writes the whole image over configPath; failures are reported, never returned.
void SaveEventTable(HWND owner);
// Writes the whole image as SaveEventTable does, but shows nothing: for the tick,
// which has no one to ask. FALSE when the file was not written.
BOOL SaveEventTableQuietly();
// Copies the file to backupPath first, byte for byte. FALSE only when that copy
// failed (or the file is too long to copy): then nothing was written, a box owned by
// owner said that the change was not made, and the caller puts the table back.
BOOL SaveEventTableWithBackup(HWND owner);
// Why the file exists but could not be read at the last load, or nullptr.
PCSZ ConfigUnreadReason();
// Zero-based index of the new slot, or -1 when the table already holds MAX_EVENTS.
LONG AppendEvent();
// Removes the event at position, moving later ones down and renumbering them.
void DeleteEvent(LONG position);
// backupPath from configPath.
void BuildBackupPath();

// Counts the times the table was read again from a changed file; a dialog that
// holds a slot number compares it to know that the slot may hold another event now.
extern ULONG ulTableGeneration;
// Counts the times the file's bytes were read, at a load or to compare them.
extern ULONG ulConfigReads;
// TRUE when the file is no longer what was last read or written: one stat (and a
// read when only its times, mode or owner changed). fForTick keeps that stat for
// the trust test of the tick that follows at once.
BOOL ConfigChangedOnDisk(BOOL fForTick = FALSE);
// Reads the changed file again with the load's boxes. TRUE when the table now holds
// the file's events (each event found in both keeps its run state of today); FALSE
// when the table was kept: the file was removed or cannot be read (each with a box).
BOOL ReloadEventTable(HWND owner);
// Tells the user that the file was read again.
void ShowConfigReadAgain(HWND owner);
// FALSE while someone other than the user could change the file or replace it in its
// directory: then no event may start. The user is told once, and again only after
// it was fixed and broke again (or every time with fTellAgain).
BOOL ConfigMayRunEvents(HWND owner, BOOL fTellAgain = FALSE);
// Removes temporary files that a killed save left beside configPath (only our own
// names, only regular files of the user's). Returns how many were removed. Only for
// a directory that no other Tavorine uses at the time.
int RemoveStaleTempFiles();
