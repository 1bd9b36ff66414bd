// store_fixture.h: small configuration images, temporary directories and a box recorder.
// Tests compare packed integer fields as +field: a copy, since a reference to an unaligned
// field (as EXPECT_EQ takes) is undefined.
#pragma once

#include "pm/pmtest.h"
#include "store/event_table.h"
#include "tests/fixture_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace storetest {

struct EventDesc {
    const char* name;
    const char* program;
    const char* parameters;
    LONG startMinute;
    const char* dayText;
    const char* ranFlag;
    LONG lastRunMinute;
    BYTE reservedFill;  // every recordReserved byte
};

using Image = std::vector<BYTE>;

inline EventTable* TableOf(Image& image) { return reinterpret_cast<EventTable*>(image.data()); }
inline const EventTable* TableOf(const Image& image) { return reinterpret_cast<const EventTable*>(image.data()); }

inline void FillSlot(EventRecord* e, LONG id, const EventDesc& d) {
    e->id = id;
    std::strncpy(e->name, d.name, sizeof(e->name) - 1);
    std::strncpy(e->program, d.program, sizeof(e->program) - 1);
    std::strncpy(e->parameters, d.parameters, sizeof(e->parameters) - 1);
    e->startMinute = d.startMinute;
    std::snprintf(e->startText, sizeof(e->startText), "%02u:%02u", (unsigned)d.startMinute / 60u % 24u,
                  (unsigned)d.startMinute % 60u);
    e->dayMask = 0x7F;
    std::strncpy(e->dayText, d.dayText, sizeof(e->dayText) - 1);
    std::strncpy(e->ranFlag, d.ranFlag, sizeof(e->ranFlag) - 1);
    e->repeatFlag = 'Y';
    e->repeatMinutes = 15;
    e->lastRunMinute = d.lastRunMinute;
    std::snprintf(e->lastRunText, sizeof(e->lastRunText), "%02u:%02u", (unsigned)d.lastRunMinute / 60u % 24u,
                  (unsigned)d.lastRunMinute % 60u);
    std::memset(e->recordReserved, d.reservedFill, sizeof(e->recordReserved));
}

// A whole 111024-byte image holding the given events in order, and a header whose
// reserved bytes carry a pattern so that a lost or shifted byte shows.
inline Image BuildImage(const std::vector<EventDesc>& events, LONG startMinimized = 0, LONG executeOnSelection = 0) {
    Image image(sizeof(EventTable), 0);
    EventTable* t = TableOf(image);
    t->eventCount = (LONG)events.size();
    t->startMinimized = startMinimized;
    t->executeOnSelection = executeOnSelection;
    for (size_t i = 0; i < sizeof(t->headerReserved); i++) t->headerReserved[i] = (BYTE)(i * 7 + 3);
    for (size_t i = 0; i < events.size() && i < MAX_EVENTS; i++) FillSlot(&t->events[i], (LONG)i + 1, events[i]);
    return image;
}

// Five distinct events, each with run state and its own reserved fill.
inline std::vector<EventDesc> FiveEvents() {
    return {
        {"Alpha", "/bin/alpha", "-a", 60, " YYYYYYY", "Y", 61, 0xA1},
        {"Bravo", "/bin/bravo", "", 120, " NYYYYYN", "N", 0, 0xB2},
        {"Charlie", "/bin/charlie", "-c 3", 180, " YNNNNNY", "Y", 181, 0xC3},
        {"Delta", "/bin/delta", "x y", 240, " NYNYNYN", "Y", 245, 0xD4},
        {"Echo", "/bin/echo", "hello", 300, " YYYYYYY", "N", 0, 0xE5},
    };
}

inline void SetTable(const Image& image) {
    ASSERT_EQ(image.size(), sizeof(EventTable));
    std::memcpy(&event_info, image.data(), sizeof(EventTable));
}

// Names of the directory's entries, sorted, so a left-over temporary file shows.
inline std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/tavorine-store-XXXXXX";
        char* made = mkdtemp(tmpl);
        if (made != nullptr) path = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path Cfg() const { return path / "TAVORINE.CFG"; }
    std::filesystem::path Bak() const { return path / "TAVORINE.BAK"; }
};

inline void UseConfigIn(const std::filesystem::path& dir) {
    std::string p = (dir / "TAVORINE.CFG").string();
    ASSERT_LT(p.size(), sizeof(configPath));
    std::memcpy(configPath, p.c_str(), p.size() + 1);
}

// Records every message box instead of showing it.
struct BoxRecorder {
    std::vector<PMMSGBOXCALL> calls;
    BoxRecorder() {
        PmSetMessageBoxAnswerer([this](const PMMSGBOXCALL& call) {
            calls.push_back(call);
            return (ULONG)MBID_OK;
        });
    }
    ~BoxRecorder() { PmSetMessageBoxAnswerer({}); }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.caption);
        return out;
    }
};

static constexpr HWND kOwner = (HWND)0x5151;

inline const char* kMissingText =
    ".CFG file containing events is missing or not valid. If you have no events configured, this is normal, "
    "otherwise shutdown and make sure the .CFG file is in same directory as .EXE file.";
inline const char* kReadText =
    "An error was encountered while reading the .CFG file. Unpredictable results may occur! You should "
    "carefully examine ALL events!";
inline const char* kWriteText =
    "An error was encountered while writing the .CFG file. Changes may have been lost! You should carefully "
    "examine ALL events!";
inline const char* kOpenText = "An error occurred while trying to update the .CFG file!";
inline const char* kCopyText = "An error occurred while trying backup the .CFG file! So changes will be aborted!";

// Every box of the store: parent the desktop, the operation's owner, id 256, an error with OK.
inline void ExpectStoreBox(const PMMSGBOXCALL& call, HWND owner, const char* caption, const char* text) {
    EXPECT_EQ(call.caption, caption);
    EXPECT_EQ(call.text, text);
    EXPECT_EQ(call.hwndParent, HWND_DESKTOP);
    EXPECT_EQ(call.hwndOwner, owner);
    EXPECT_EQ(call.idWindow, 256u);
    EXPECT_EQ(call.flStyle, 16448u);
}

}  // namespace storetest
