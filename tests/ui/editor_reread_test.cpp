// The editor while another program's change to TAVORINE.CFG is read at a tick: the
// slot it edits may hold another event then, so its Save writes nothing; an added
// event goes into the table as it was read.
#include "ui_fixture.h"

#include "ui/event_editor.h"

#include <filesystem>

namespace {

class EditorReread : public UiFixture {
protected:
    std::vector<BYTE> theirs =
        BuildImage({{"Theirs", "true", "", "05:00", " YYYYYYY"}, {"Other", "true", "", "06:00", " YYYYYYY"}});
    // Another program replaces the file, then a tick comes while the editor is open.
    void ReplaceAndTick() {
        WriteBytes(cfgPath + ".by-hand", theirs);
        std::filesystem::rename(cfgPath + ".by-hand", cfgPath);
        PmFireTimers(hwndMain);
        PmRunUntilIdle(hab);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const PMMSGBOXCALL& b : boxes) out.push_back(b.caption);
        return out;
    }
};

TEST_F(EditorReread, EditOfAnEventWhoseFileWasReadAgainIsNotSaved) {
    OpenMainWindow({{"Mail", "fetchmail", "", "06:30", " NYYYYYN"}, {"Tea", "notify-send", "", "07:45", " YYYYYYY"}});
    PmSelectRecord(hwndCnr, 1);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            ReplaceAndTick();
            PmTypeText(Item(dlg, IDE_PROGRAM), " --loud");
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_EQ(editorOpened, 1);
    ASSERT_EQ(Captions(), (std::vector<std::string>{".CFG FILE READ AGAIN", "ERROR!"}));
    EXPECT_NE(boxes[1].text.find("not saved"), std::string::npos) << boxes[1].text;
    EXPECT_EQ(ReadBytes(cfgPath), theirs);
    EXPECT_FALSE(std::filesystem::exists(bakPath));
    EXPECT_STREQ(event_info.events[1].name, "Other");
    EXPECT_STREQ(event_info.events[1].program, "true");
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Theirs", "Other"}));
}

TEST_F(EditorReread, AddAfterTheFileWasReadAgainGoesIntoTheTableAsRead) {
    OpenMainWindow({{"Mail", "fetchmail", "", "06:30", " NYYYYYN"}});
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            ReplaceAndTick();
            PmTypeText(Item(dlg, IDE_NAME), "Added");
            PmTypeText(Item(dlg, IDE_PROGRAM), "true");
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_EQ(Captions(), std::vector<std::string>{".CFG FILE READ AGAIN"});
    ASSERT_EQ(event_info.eventCount, 3);
    EXPECT_STREQ(event_info.events[2].name, "Added");
    EXPECT_EQ(ReadBytes(bakPath), theirs);
    EXPECT_EQ(ReadBytes(cfgPath), TableBytes());
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Theirs", "Other", "Added"}));
}

}  // namespace
