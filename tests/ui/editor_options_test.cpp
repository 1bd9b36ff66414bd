// The editor's last row: "Run without a window", shown from the event's own bytes
// and saved into them, a file of another program signed only when it must be.
#include "ui_fixture.h"

#include "ui/event_editor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

class EditorOptionsTest : public UiFixture {
protected:
    // Opens the main window over image, edits the second event, clicks the box
    // when toggle is set and saves. Returns whether the box showed checked.
    bool EditSecondEvent(const std::vector<BYTE>& image, bool toggle) {
        if (hwndMain != NULLHANDLE) {
            WinDestroyWindow(hwndMain);
            hwndMain = NULLHANDLE;
            PmRunUntilIdle(hab);
        }
        unlink(bakPath.c_str());
        WriteBytes(cfgPath, image);
        Open();
        boxes.clear();
        PmSelectRecord(hwndCnr, 1);
        bool shown = false;
        Act([&] { Click(IDC_EDIT); },
            [&](HWND dlg) {
                shown = Checked(dlg, IDE_QUIET);
                if (toggle) PmClick(Item(dlg, IDE_QUIET));
                PmClick(Item(dlg, IDE_SAVE));
            });
        return shown;
    }
};

const std::vector<EventDesc> kEvents = {
    {.name = "Mail", .program = "fetchmail", .reservedFill = 0xC3},
    {.name = "Tick", .program = "true", .reservedFill = 0xC3},
};

const size_t kFlagsAt = offsetof(EventTable, events) + offsetof(EventRecord, recordReserved) + REC_FLAGS;
const size_t kSecondFlagsAt = kFlagsAt + sizeof(EventRecord);

std::vector<BYTE> Signed(std::vector<BYTE> image, BYTE secondFlags) {
    EventTable* t = reinterpret_cast<EventTable*>(image.data());
    SignTable(t);
    for (LONG i = 0; i < t->eventCount; i++) std::memset(t->events[i].recordReserved, 0, REC_OWN_BYTES);
    t->events[1].recordReserved[REC_FLAGS] = secondFlags;
    return image;
}

TEST_F(EditorOptionsTest, QuietBoxShowsAndSavesTheFlagSigningAForeignFileOnlyWhenOn) {
    const std::vector<BYTE> foreign = BuildTableImage(kEvents);
    struct Case {
        const char* name;
        std::vector<BYTE> image;
        bool toggle;
        bool shown;
        bool signedAfter;
        BYTE firstFlags;   // the first event's flags byte after the save
        BYTE secondFlags;  // the edited event's
    };
    const Case cases[] = {
        // Another program's bytes, 0xC3 in every reserved byte, carried as they are.
        {"foreign file, left off", foreign, false, false, false, 0xC3, 0xC3},
        {"foreign file, turned on: signed, the others' own bytes cleared", foreign, true, false, true, 0, REC_QUIET},
        {"signed, on: shown, kept", Signed(foreign, REC_QUIET), false, true, true, 0, REC_QUIET},
        {"signed, turned off: the pause stays", Signed(foreign, REC_QUIET | REC_PAUSED), true, true, true, 0,
         REC_PAUSED},
        {"signed, turned on beside the pause", Signed(foreign, REC_PAUSED), true, false, true, 0,
         REC_QUIET | REC_PAUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditSecondEvent(c.image, c.toggle), c.shown);
        EXPECT_TRUE(boxes.empty());
        std::vector<BYTE> file = ReadBytes(cfgPath);
        ASSERT_EQ(file.size(), sizeof(EventTable));
        EXPECT_EQ(std::memcmp(file.data() + 16, "Tvrn", 4) == 0, c.signedAfter);
        EXPECT_EQ(file[kFlagsAt], c.firstFlags);
        EXPECT_EQ(file[kSecondFlagsAt], c.secondFlags);
        EXPECT_EQ(file, TableBytes());
        // What the tick and Run now read: another program's bit means nothing.
        EXPECT_EQ(IsEventQuiet(event_info, event_info.events[1]) != FALSE,
                  c.signedAfter && (c.secondFlags & REC_QUIET) != 0);
        // Bytes past ours stay another program's.
        EXPECT_EQ(file[kSecondFlagsAt - REC_FLAGS + REC_OWN_BYTES], 0xC3);
    }
}

TEST_F(EditorOptionsTest, FailedBackupLeavesAForeignFileUnsignedInTheTableToo) {
    const std::vector<BYTE> foreign = BuildTableImage(kEvents);
    WriteBytes(cfgPath, foreign);
    Open();
    ASSERT_EQ(mkdir(bakPath.c_str(), 0700), 0);  // a directory cannot be replaced by a copy
    std::vector<BYTE> before = TableBytes();
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmClick(Item(dlg, IDE_QUIET));
            PmClick(Item(dlg, IDE_SAVE));
            PmRunUntilIdle(hab);
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR COPYING .CFG FILE");
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(ReadBytes(cfgPath), foreign);
}

}  // namespace
