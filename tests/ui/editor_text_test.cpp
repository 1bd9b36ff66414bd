// The editor's texts are UTF-8: what the user types or pastes is stored as its
// bytes within the record's sizes, and a field the user leaves alone keeps its
// bytes even when they are not UTF-8.
#include "ui_fixture.h"

#include "pm/system/text.h"

namespace {

class EditorTextTest : public UiFixture {};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

TEST_F(EditorTextTest, TypedAndPastedTextIsStoredAsUtf8WithinTheFieldSizes) {
    OpenMainWindow({{"Mail", "fetchmail"}});
    const std::string cjk = "\xE6\x97\xA5";        // three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
    // 14 bytes, then five more three-byte characters fit (29) and a sixth would
    // pass 31; the two ASCII letters behind it fill the field.
    const std::string name = "Z\xC3\xBCrich " + cjk + "\xE6\x9C\xAC";
    const std::string program = "printf %s '\xC3\xBC' > /tmp/z\xC3\xBC.txt";
    Act([&] { Click(IDC_ADD); },
        [&](HWND dlg) {
            PmTypeText(Item(dlg, IDE_NAME), (name + Repeat(cjk, 6) + "ab").c_str());
            PmPasteText(Item(dlg, IDE_PROGRAM), (program + "\n rm -rf ~\n").c_str());
            PmTypeText(Item(dlg, IDE_PARAMS), ("\t" + Repeat(emoji, 16)).c_str());
            PmClick(Item(dlg, IDE_SAVE));
        });
    ASSERT_EQ(LONG(event_info.eventCount), 2);
    const EventRecord& added = event_info.events[1];
    EXPECT_EQ(std::string(added.name), name + Repeat(cjk, 5) + "ab");
    EXPECT_EQ(strlen(added.name), 31u);
    EXPECT_EQ(std::string(added.program), program);
    EXPECT_EQ(std::string(added.parameters), Repeat(emoji, 15));
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Mail", name + Repeat(cjk, 5) + "ab"}));
    EXPECT_EQ(ReadBytes(cfgPath), TableBytes());
}

TEST_F(EditorTextTest, EditingOnlyTheParametersKeepsOtherFieldsBytesThatAreNotUtf8) {
    // Written with Latin-1 elsewhere: u umlaut and e acute as single bytes.
    const char name[] = "Z\xFCrich";
    const char program[] = "echo caf\xE9 > /tmp/caf\xE9.txt";
    OpenMainWindow({{name, program, "", "06:30"}});
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"Z\xC3\xBCrich"})) << "the list shows it legibly";
    PmSelectRecord(hwndCnr, 0);

    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            EXPECT_EQ(Text(dlg, IDE_NAME), name);
            EXPECT_EQ(Text(dlg, IDE_PROGRAM), program);
            PmTypeText(Item(dlg, IDE_PARAMS), "--stadt=Z\xC3\xBCrich");
            PmClick(Item(dlg, IDE_SAVE));
        });
    const EventRecord& saved = event_info.events[0];
    EXPECT_STREQ(saved.name, name);
    EXPECT_STREQ(saved.program, program);
    EXPECT_STREQ(saved.parameters, "--stadt=Z\xC3\xBCrich");
    EXPECT_EQ(ReadBytes(cfgPath), TableBytes());

    // Once the user changes the program, it is what the field shows, in UTF-8.
    PmSelectRecord(hwndCnr, 0);
    Act([&] { Click(IDC_EDIT); },
        [&](HWND dlg) {
            PmPasteText(Item(dlg, IDE_PROGRAM), " #");
            PmClick(Item(dlg, IDE_SAVE));
        });
    EXPECT_STREQ(event_info.events[0].name, name);
    EXPECT_STREQ(event_info.events[0].program, "echo caf\xC3\xA9 > /tmp/caf\xC3\xA9.txt #");
    EXPECT_TRUE(PmIsUtf8(event_info.events[0].program));
}

}  // namespace
