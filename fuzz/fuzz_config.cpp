// fuzz_config.cpp: arbitrary bytes as the configuration file, through everything the
// program does with a loaded table.
//
// Each input is written as TAVORINE.CFG and loaded with the real loader; then the
// run state is reset, every list cell is read the way the main window's records read
// it, ticks run at a spread of clock readings (starts are captured, nothing runs),
// every launch request is built, every event goes through the editor's form and back,
// one event is deleted, and the table is saved and loaded again. Every step checks
// what must hold for any input; a broken rule aborts, so libFuzzer keeps the input.
#include "pm/pmtest.h"
#include "scheduler/launch.h"
#include "scheduler/scheduler.h"
#include "store/event_table.h"
#include "ui/event_form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define CHECK(cond)                                                                                    \
    do {                                                                                               \
        if (!(cond)) {                                                                                 \
            std::fprintf(stderr, "fuzz_config: %s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

static std::string g_dir;
static std::string g_bak;
static std::vector<std::string> g_captions;
struct Started {
    std::string title, name, inputs;
};
static std::vector<Started> g_started;
static CLOCKREADING g_clock;

static CLOCKREADING FuzzClock() {
    return g_clock;
}

static bool Terminated(const CHAR* field, size_t width) {
    return std::memchr(field, '\0', width) != nullptr;
}

static std::vector<BYTE> ReadWholeFile(const std::string& path, bool* exists) {
    std::vector<BYTE> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    *exists = f != nullptr;
    if (f == nullptr) return bytes;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

static void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    CHECK(f != nullptr);
    if (size > 0) CHECK(std::fwrite(data, 1, size, f) == size);
    CHECK(std::fclose(f) == 0);
}

// What every reader of the table relies on after a load, whatever the file held.
static void CheckTableSound() {
    CHECK(event_info.eventCount >= 0 && event_info.eventCount <= MAX_EVENTS);
    for (LONG i = 0; i < event_info.eventCount; i++) {
        const EventRecord& e = event_info.events[i];
        CHECK(e.id == i + 1);
        CHECK(Terminated(e.name, sizeof(e.name)));
        CHECK(Terminated(e.program, sizeof(e.program)));
        CHECK(Terminated(e.parameters, sizeof(e.parameters)));
        CHECK(Terminated(e.startText, sizeof(e.startText)));
        CHECK(Terminated(e.dayText, sizeof(e.dayText)));
        CHECK(Terminated(e.ranFlag, sizeof(e.ranFlag)));
        CHECK(Terminated(e.lastRunText, sizeof(e.lastRunText)));
    }
}

// The cells of one list record, read through the same fields the record points at.
static size_t ReadCells(LONG i) {
    const EventRecord& e = event_info.events[i];
    CHAR szName[442];
    std::memset(szName, 0x7F, sizeof(szName));
    std::strcpy(szName, e.name);
    const CHAR* cells[] = {szName, e.program, e.parameters, e.dayText, e.startText, e.ranFlag, e.lastRunText};
    size_t total = 0;
    for (const CHAR* c : cells) total += std::strlen(c);
    return total;
}

static void Tick(LONG weekday, LONG hour, LONG minute) {
    g_clock = CLOCKREADING{hour, minute, weekday, 2024, 3, 31};
    g_started.clear();
    SchedulerTick(NULLHANDLE);
    LONG now = hour * 60 + minute;
    for (LONG i = 0; i < event_info.eventCount; i++) {
        const EventRecord& e = event_info.events[i];
        if (now == 0) {
            CHECK(e.lastRunMinute == 0);
            CHECK(std::strcmp(e.ranFlag, "N") == 0);
            CHECK(std::strcmp(e.lastRunText, "00:00") == 0);
        }
    }
    if (now == 0) CHECK(g_started.empty());
    // Each start names its event; the events started this tick are marked as run now.
    for (const Started& s : g_started) {
        CHECK(s.name == "CMD.EXE");
        CHECK(s.inputs.compare(0, 4, " /C ") == 0);
        CHECK(s.inputs.size() < CCH_INPUTS);
        CHECK(s.title.size() < CCH_TITLE);
    }
    CHAR clockText[6];
    FormatClockText(g_clock, clockText);
    size_t fired = 0;
    for (LONG i = 0; i < event_info.eventCount; i++) {
        const EventRecord& e = event_info.events[i];
        if (e.lastRunMinute == now && std::strcmp(e.lastRunText, clockText) == 0 && std::strcmp(e.ranFlag, "Y") == 0)
            fired++;
    }
    CHECK(fired >= g_started.size() || now == 0);
    CheckTableSound();
}

static void RoundTripForm(LONG i) {
    EventRecord* rec = &event_info.events[i];
    EventRecord before = *rec;
    EventForm form = EventFormFromRecord(rec);
    CHECK(rec->repeatMinutes >= 0 && rec->repeatMinutes <= 720);
    CHECK(Terminated(form.name, sizeof(form.name)));
    CHECK(Terminated(form.program, sizeof(form.program)));
    CHECK(Terminated(form.parameters, sizeof(form.parameters)));
    StoreEventForm(form, rec);
    CHECK(rec->id == before.id);
    CHECK(std::memcmp(rec->recordReserved, before.recordReserved, sizeof(before.recordReserved)) == 0);
    CHECK(std::strcmp(rec->name, before.name) == 0);
    CHECK(std::strcmp(rec->program, before.program) == 0);
    CHECK(std::strcmp(rec->parameters, before.parameters) == 0);
    CHECK(rec->startMinute == form.hour * 60 + form.minute);
    CHECK(std::strcmp(rec->ranFlag, "N") == 0 && rec->lastRunMinute == 0);
    CHECK(std::strcmp(rec->lastRunText, "00:00") == 0);
    CHECK(Terminated(rec->startText, sizeof(rec->startText)) && std::strlen(rec->startText) == 5);
    CHECK(Terminated(rec->dayText, sizeof(rec->dayText)) && std::strlen(rec->dayText) == 8);
    // Stored and opened again, the event shows the same form.
    EventForm again = EventFormFromRecord(rec);
    CHECK(std::strcmp(again.name, form.name) == 0);
    CHECK(std::strcmp(again.program, form.program) == 0);
    CHECK(std::strcmp(again.parameters, form.parameters) == 0);
    CHECK(again.hour == form.hour && again.minute == form.minute);
    CHECK(again.repeat == form.repeat && again.repeatMinutes == form.repeatMinutes);
    // Seven single days store the same letters as "Every Day", and read back as it.
    bool allDays = true;
    for (int d = 0; d < 7; d++) allDays = allDays && form.days[d];
    if (!form.everyDay && allDays) {
        CHECK(again.everyDay);
        for (int d = 0; d < 7; d++) CHECK(!again.days[d]);
    } else {
        CHECK(again.everyDay == form.everyDay);
        for (int d = 0; d < 7; d++) CHECK(again.days[d] == form.days[d]);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* base = std::getenv("TAVORINE_FUZZ_DIR");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/tavorine-fuzz-XXXXXX";
    CHECK(mkdtemp(templ.data()) != nullptr);
    g_dir = templ;
    std::string cfg = g_dir + "/TAVORINE.CFG";
    CHECK(cfg.size() < sizeof(configPath));
    std::strcpy(configPath, cfg.c_str());
    g_bak = g_dir + "/TAVORINE.BAK";
    std::atexit([] {
        unlink(configPath);
        unlink(g_bak.c_str());
        rmdir(g_dir.c_str());
    });
    PmSetMessageBoxAnswerer([](const PMMSGBOXCALL& call) -> ULONG {
        g_captions.push_back(call.caption);
        return MBID_YES;
    });
    PmSetSessionStarter([](const STARTDATA& sd) -> APIRET {
        Started s;
        s.title = sd.PgmTitle ? sd.PgmTitle : "";
        s.name = sd.PgmName ? sd.PgmName : "";
        s.inputs = sd.PgmInputs ? sd.PgmInputs : "";
        g_started.push_back(s);
        return 0;
    });
    pfnReadClock = FuzzClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string cfg = configPath;
    unlink(g_bak.c_str());
    WriteWholeFile(cfg, data, size);
    g_captions.clear();

    LoadEventTable(NULLHANDLE);
    CheckTableSound();
    // A short file is reported; a whole one that needed no repair is not.
    if (size < sizeof(EventTable)) CHECK(!g_captions.empty());
    for (const std::string& c : g_captions) CHECK(c == ".CFG FILE ERROR");
    ResetRunState();
    for (LONG i = 0; i < event_info.eventCount; i++) {
        const EventRecord& e = event_info.events[i];
        CHECK(std::strcmp(e.ranFlag, "N") == 0 && e.lastRunMinute == 0 && std::strcmp(e.lastRunText, "00:00") == 0);
        ReadCells(i);
    }

    // Clock readings: fixed corners of the day, and a few taken from the input.
    static const LONG kFixed[][3] = {{0, 0, 0}, {1, 0, 1}, {2, 8, 0}, {3, 23, 59}, {4, 12, 0}, {6, 0, 5}};
    for (const auto& r : kFixed) Tick(r[0], r[1], r[2]);
    for (size_t k = 0; k < 4 && k * 3 + 2 < size; k++) {
        size_t at = size - 1 - k * 3;
        Tick(data[at] % 7, data[at - 1] % 24, data[at - 2] % 60);
    }
    // A second tick in the same minute starts no one-shot event again.
    Tick(2, 10, 3);
    Tick(2, 10, 3);
    for (const Started& s : g_started) {
        bool fromRepeating = false;
        for (LONG i = 0; i < event_info.eventCount && !fromRepeating; i++) {
            const EventRecord& e = event_info.events[i];
            fromRepeating = (e.repeatFlag == 'Y' || e.repeatFlag == 'y') && e.repeatMinutes <= 0 &&
                            s.title == std::string(e.name, strnlen(e.name, CCH_TITLE - 1));
        }
        CHECK(fromRepeating);
    }

    for (LONG i = 0; i < event_info.eventCount; i++) {
        LaunchRequest request;
        std::memset(&request, 0x5A, sizeof(request));
        BuildLaunchRequest(event_info.events[i], &request);
        const EventRecord& e = event_info.events[i];
        std::string expected = std::string(" /C ") + e.program;
        if (e.parameters[0] != '\0') expected += std::string(" ") + e.parameters;
        CHECK(Terminated(request.szInputs, sizeof(request.szInputs)));
        CHECK(expected == request.szInputs);
        CHECK(std::strcmp(request.szProgramName, "CMD.EXE") == 0);
        CHECK(Terminated(request.szTitle, sizeof(request.szTitle)));
        CHECK(request.sd.PgmInputs == request.szInputs);
    }

    for (LONG i = 0; i < event_info.eventCount; i++) RoundTripForm(i);
    CheckTableSound();

    if (event_info.eventCount > 0) {
        LONG count = event_info.eventCount;
        LONG position = size > 0 ? data[0] % count : 0;
        EventRecord last = event_info.events[count - 1];
        DeleteEvent(position);
        CHECK(event_info.eventCount == count - 1);
        if (position != count - 1) {
            last.id = count - 1;
            CHECK(std::memcmp(&event_info.events[count - 2], &last, sizeof(last)) == 0);
        }
        static const EventRecord kZero{};
        for (LONG i = event_info.eventCount; i < MAX_EVENTS; i++)
            CHECK(std::memcmp(&event_info.events[i], &kZero, sizeof(kZero)) == 0);
        CheckTableSound();
    }

    g_captions.clear();
    CHECK(SaveEventTableWithBackup(NULLHANDLE));
    CHECK(g_captions.empty());
    bool exists = false;
    std::vector<BYTE> bak = ReadWholeFile(g_bak, &exists);
    // The backup is the file as it was, byte for byte, when it held a whole image;
    // else none is made (a short file never becomes the backup).
    if (size >= sizeof(EventTable))
        CHECK(exists && bak.size() == size && std::memcmp(bak.data(), data, size) == 0);
    else
        CHECK(!exists);
    std::vector<BYTE> saved = ReadWholeFile(cfg, &exists);
    CHECK(exists && saved.size() == sizeof(EventTable));
    CHECK(std::memcmp(saved.data(), &event_info, sizeof(EventTable)) == 0);

    LoadEventTable(NULLHANDLE);
    // What was saved reads back as it is; only records whose fields the editor
    // cannot store are reported again, as held back.
    if (HeldBackCount() == 0) {
        CHECK(g_captions.empty());
    } else {
        CHECK(g_captions.size() == 1 && g_captions[0] == ".CFG FILE ERROR");
    }
    for (LONG i = 0; i < event_info.eventCount; i++)
        CHECK(eventHeldBack[i] ==
              !(IsRecordStorable(event_info.events[i]) && IsRepeatEndStorable(event_info, event_info.events[i])));
    CHECK(std::memcmp(saved.data(), &event_info, sizeof(EventTable)) == 0);
    return 0;
}
