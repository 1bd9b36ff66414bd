// store_fixture.h: small configuration images, temporary directories and a box recorder.
// Tests compare packed integer fields as +field: a copy, since a reference to an unaligned
// field (as EXPECT_EQ takes) is undefined.
#pragma once

#include "pm/pmtest.h"
#include "store/event_table.h"
#include "tests/fixture_bytes.h"
#include "tests/table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace storetest {

using Image = std::vector<BYTE>;

inline EventTable* TableOf(Image& image) {
    return reinterpret_cast<EventTable*>(image.data());
}
inline const EventTable* TableOf(const Image& image) {
    return reinterpret_cast<const EventTable*>(image.data());
}

// A whole image holding the given events in order, its header reserved bytes in a pattern.
inline Image BuildImage(const std::vector<EventDesc>& events, LONG startMinimized = 0, LONG executeOnSelection = 0) {
    return BuildTableImage(
        events, {.startMinimized = startMinimized, .executeOnSelection = executeOnSelection, .fHeaderPattern = true});
}

// Five distinct events, each with run state and its own reserved fill.
inline std::vector<EventDesc> FiveEvents() {
    return {
        {"Alpha", "/bin/alpha", "-a", "01:00", " YYYYYYY", "Y", 'Y', 15, 61, 0xA1},
        {"Bravo", "/bin/bravo", "", "02:00", " NYYYYYN", "N", 'Y', 15, 0, 0xB2},
        {"Charlie", "/bin/charlie", "-c 3", "03:00", " YNNNNNY", "Y", 'Y', 15, 181, 0xC3},
        {"Delta", "/bin/delta", "x y", "04:00", " NYNYNYN", "Y", 'Y', 15, 245, 0xD4},
        {"Echo", "/bin/echo", "hello", "05:00", " YYYYYYY", "N", 'Y', 15, 0, 0xE5},
    };
}

// A full table, signed, as the tick's saves find it.
inline Image SignedTable() {
    std::vector<EventDesc> events;
    std::vector<std::string> names;
    for (int i = 0; i < MAX_EVENTS; i++) names.push_back("Event " + std::to_string(i + 1));
    for (int i = 0; i < MAX_EVENTS; i++) events.push_back({names[i].c_str(), "/bin/true", "", "08:00"});
    Image image = BuildImage(events);
    ClaimReservedBytes(TableOf(image));
    return image;
}

// What a start changes in a record: Ran, the last start and its text, and the run date.
inline void MarkStarted(EventTable* t, LONG slot, LONG minute, LONG date) {
    EventRecord* e = &t->events[slot];
    std::memcpy(e->ranFlag, "Y", sizeof(e->ranFlag));
    e->lastRunMinute = minute;
    std::memcpy(e->lastRunText, MinuteText(minute).text, sizeof(e->lastRunText));
    std::memcpy(e->recordReserved + REC_RUNDATE, &date, sizeof(date));
}

// The first slot whose run state begins in one page of the file and ends in the next.
inline LONG SlotAcrossAPage() {
    for (LONG i = 0; i < MAX_EVENTS; i++) {
        size_t from = offsetof(EventTable, events) + (size_t)i * sizeof(EventRecord);
        if ((from + offsetof(EventRecord, ranFlag)) / 4096 !=
            (from + offsetof(EventRecord, recordReserved) + REC_RUNDATE + 3) / 4096)
            return i;
    }
    return -1;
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
// The load's box when held events are damaged and held back.
inline std::string ReadTextHolding(int held) {
    if (held == 0) return kReadText;
    if (held == 1)
        return std::string(kReadText) +
               "\n\n1 event is damaged and held back: it does not start until you open it with \"Edit Event\" and "
               "save it.";
    return std::string(kReadText) + "\n\n" + std::to_string(held) +
           " events are damaged and held back: they do not start until you open each one with \"Edit Event\" and "
           "save it.";
}
inline const char* kWriteText =
    "An error was encountered while writing the .CFG file. Changes may have been lost! You should carefully "
    "examine ALL events!";
inline const char* kOpenText = "An error occurred while trying to update the .CFG file!";
inline const char* kCopyText =
    "An error occurred while trying to back up the .CFG file, so your change was not made: the file and its "
    "events are as they were, and Tavorine goes on starting them.";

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
