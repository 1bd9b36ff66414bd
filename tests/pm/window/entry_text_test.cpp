// An entry field's text: UTF-8 within a byte limit, one line without control
// characters however it comes in, and bytes that are not UTF-8 given back as
// they were set until the user changes the field. The test dialog's entry field
// has a limit of 8 bytes.
#include "pm_fixture.h"
#include "pm/window/internal.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace {

class EntryTextTest : public PmFixture {
protected:
    void SetUp() override {
        PmFixture::SetUp();
        dlg = Load(ID_TESTDLG);
        entry = WinWindowFromID(dlg, IDT_ENTRY);
        edit = qobject_cast<QLineEdit*>(PmFromHwnd(entry)->widget);
        ASSERT_NE(edit, nullptr);
    }
    std::string Text() {
        char buf[64];
        WinQueryDlgItemText(dlg, IDT_ENTRY, sizeof buf, buf);
        return buf;
    }
    void CommitFromInputMethod(const char* utf8) {
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(edit, &event);
    }

    HWND dlg = 0, entry = 0;
    QLineEdit* edit = nullptr;
};

TEST_F(EntryTextTest, TypingStopsAtTheByteLimitWithoutCuttingACharacter) {
    struct Case {
        const char* name;
        const char* typed;
        const char* kept;
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII", "abcdefghij", "abcdefgh"},
        {"two-byte characters fill it exactly", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
         "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"},
        {"a three-byte character past the edge is refused", "abcdef\xE6\x97\xA5", "abcdef"},
        {"a smaller one after a refused one still fits", "abcdef\xE6\x97\xA5x", "abcdefx"},
        {"four-byte characters", "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
        {"mixed, just fitting", "Z\xC3\xBC\xE6\x97\xA5" "ab", "Z\xC3\xBC\xE6\x97\xA5" "ab"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmTypeText(entry, c.typed);
        EXPECT_EQ(Text(), c.kept);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.kept));
    }
}

TEST_F(EntryTextTest, PasteTakesTheFirstLineWithoutControlCharactersWithinTheLimit) {
    struct Case {
        const char* name;
        const char* before;  // typed first; the paste goes in at the end
        const char* pasted;
        const char* kept;
    };
    // clang-format off
    const Case cases[] = {
        {"second command behind a line feed", "", "true\nrm x", "true"},
        {"tab and escape dropped", "", "a\tb\x1B" "c", "abc"},
        {"line break first: nothing", "ab", "\nrm x", "ab"},
        {"cut at the limit between characters", "ab", "\xC3\xBC\xE6\x97\xA5\xE6\x97\xA5", "ab\xC3\xBC\xE6\x97\xA5"},
        {"no room at all", "abcdefgh", "x", "abcdefgh"},
        {"CRLF from another desktop", "", "\xE6\x97\xA5\r\nx", "\xE6\x97\xA5"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmTypeText(entry, c.before);
        PmPasteText(entry, c.pasted);
        EXPECT_EQ(Text(), c.kept);
    }

    // Into the middle, replacing a selection: only the new part is filtered and
    // counted, and the cursor stands behind it.
    PmTypeText(entry, "a--z");
    edit->setSelection(1, 2);
    PmPasteText(entry, "\xC3\xBC\tb\nc");
    EXPECT_EQ(Text(), "a\xC3\xBC"
                      "bz");
    EXPECT_EQ(edit->cursorPosition(), 3);
    // A refused paste leaves the selection's text where it was.
    PmTypeText(entry, "abcdefgh");
    edit->setSelection(0, 1);
    PmPasteText(entry, "\xE6\x97\xA5");
    EXPECT_EQ(Text(), "abcdefgh");
    PmPasteText(entry, "\n");
    EXPECT_EQ(Text(), "abcdefgh");
}

TEST_F(EntryTextTest, InputMethodCommitsObeyTheSameRules) {
    PmTypeText(entry, "ab");
    CommitFromInputMethod("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // three characters, nine bytes
    EXPECT_EQ(Text(), "ab\xE6\x97\xA5\xE6\x9C\xAC");
    PmTypeText(entry, "");
    CommitFromInputMethod("x\ny");
    EXPECT_EQ(Text(), "x");
}

TEST_F(EntryTextTest, BytesThatAreNotUtf8AreShownLegiblyAndKeptUntilTheFieldChanges) {
    const char latin1[] = "Z\xFCrich";
    ASSERT_TRUE(WinSetDlgItemText(dlg, IDT_ENTRY, latin1));
    EXPECT_EQ(edit->text(), QString::fromUtf8("Z\xC3\xBCrich"));
    EXPECT_EQ(Text(), latin1);
    EXPECT_EQ(WinQueryDlgItemTextLength(dlg, IDT_ENTRY), 6);

    // A change the user takes back is no change.
    edit->end(false);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(Text(), "Z\xC3\xBCrichx");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Text(), latin1);

    // Deleting a character changes it: what the field shows, now as UTF-8.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Text(), "Z\xC3\xBCric");

    // Code's text is taken whole, past the limit and with control characters;
    // the user can shorten it but not lengthen it.
    const char stored[] = "a\tb 456789";
    ASSERT_TRUE(WinSetDlgItemText(dlg, IDT_ENTRY, stored));
    EXPECT_EQ(Text(), stored);
    edit->end(false);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(Text(), stored);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Text(), "a\tb 45678");
}

TEST_F(EntryTextTest, AShortBufferGetsWholeCharactersOnly) {
    struct Case {
        const char* name;
        LONG cch;
        const char* expected;
        ULONG copied;
    };
    PmTypeText(entry, "a\xE6\x97\xA5\xC3\xBC");
    const Case cases[] = {
        {"all", 16, "a\xE6\x97\xA5\xC3\xBC", 6},
        {"the two-byte one does not fit", 6, "a\xE6\x97\xA5", 4},
        {"the three-byte one does not fit", 4, "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        EXPECT_EQ(WinQueryDlgItemText(dlg, IDT_ENTRY, c.cch, buf), c.copied);
        EXPECT_STREQ(buf, c.expected);
    }
}

}  // namespace
