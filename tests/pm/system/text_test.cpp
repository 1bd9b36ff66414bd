// The rules for the user's text: UTF-8 sequences, the cut at a byte limit, the
// legible form of bytes that are not UTF-8 and the single-line filter.
#include "pm/system/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of byte strings through the text functions and compares the results byte for byte.
// One idea joins the rules: a valid UTF-8 sequence is a unit that stays together, and a byte that
// belongs to none is a unit of its own. The first test fixes what counts as valid; the cut, the
// legible form and the single-line filter are then tested with both kinds of input. The tests
// share no state, and each row's name goes into the trace of a failed check.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

TEST(TextTest, SequenceLengthsFollowTheUtf8Table) {
    // Some literals below are split after an escape, as in "\xE6" "a\xA5", because a hex escape
    // takes in every hex digit that follows and the letter a is one.
    struct Case {
        const char* name;
        // A std::string knows its length, so the NUL row really holds one byte; as a C string it
        // would be empty.
        std::string bytes;
        // Bytes in the sequence at the start of the text; 0 means the text is empty or does not
        // begin with a valid sequence.
        size_t length;
    };
    // clang-format off
    const Case cases[] = {
        {"empty", "", 0},
        {"ASCII", "a", 1},
        {"NUL counts as ASCII", std::string(1, '\0'), 1},
        {"two bytes, u umlaut", "\xC3\xBC", 2},
        {"three bytes, CJK", "\xE6\x97\xA5", 3},
        {"four bytes, emoji", "\xF0\x9F\x98\x80", 4},
        {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
        {"stray continuation byte", "\xBC", 0},
        {"Latin-1 u umlaut before ASCII", "\xFCrich", 0},
        {"overlong two-byte slash", "\xC0\xAF", 0},
        {"overlong three-byte", "\xE0\x80\xAF", 0},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 0},
        {"surrogate U+D800", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 never begins one", "\xF5\x80\x80\x80", 0},
        {"three-byte cut short", "\xE6\x97", 0},
        {"second byte not a continuation", "\xE6" "a\xA5", 0},
        {"third byte not a continuation", "\xE6\x97" "a", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PmUtf8SequenceLength(c.bytes), c.length);
    }
    EXPECT_TRUE(PmIsUtf8("Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_TRUE(PmIsUtf8(""));
    EXPECT_FALSE(PmIsUtf8("Z\xFCrich"));
    // A good beginning does not help: E6 97 lacks its third byte, so the whole text fails.
    EXPECT_FALSE(PmIsUtf8("ok \xE6\x97"));
}

TEST(TextTest, CutAtALimitKeepsWholeCharactersOnly) {
    struct Case {
        const char* name;
        std::string text;
        size_t cbMax;
        // Counted in bytes, not characters. "ab" and a two-byte character at limit 3 keep 2, since
        // the third byte would be half a character.
        size_t kept;
    };
    // The cut steps back only for a valid sequence. FC E6 97 A5 at limit 3 keeps 1: FC stands
    // alone, and the character behind it would end at byte 4. E6 97 alone is no character, so it
    // may be cut between its bytes.
    const Case cases[] = {
        {"fits", "abc", 10, 3},
        {"exactly", "abc", 3, 3},
        {"ASCII at the edge", "abcd", 3, 3},
        {"limit zero", "abc", 0, 0},
        {"two-byte at the edge", "ab\xC3\xBC", 3, 2},
        {"two-byte just fits", "ab\xC3\xBC", 4, 4},
        {"three-byte at the edge, one byte left", "ab\xE6\x97\xA5", 3, 2},
        {"three-byte at the edge, two bytes left", "ab\xE6\x97\xA5", 4, 2},
        {"three-byte just fits", "ab\xE6\x97\xA5", 5, 5},
        {"four-byte at the edge, three bytes left", "a\xF0\x9F\x98\x80", 4, 1},
        {"four-byte just fits", "a\xF0\x9F\x98\x80", 5, 5},
        {"invalid bytes are one unit each", "a\xFC\xFC", 2, 2},
        {"a sequence cut short is bytes, cut anywhere", "a\xE6\x97", 2, 2},
        {"a valid sequence after invalid bytes stays whole", "\xFC\xE6\x97\xA5", 3, 1},
        // 31 bytes hold ten three-byte characters, never ten and a third.
        {"name field of three-byte characters", Repeat("\xE6\x97\xA5", 11), 31, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PmUtf8Cut(c.text, c.cbMax), c.kept);
    }
}

TEST(TextTest, BytesThatAreNotUtf8AreShownLegiblyAsValidUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        // A byte outside a valid sequence is taken as Latin-1, so FC becomes U+00FC, written C3
        // BC. Bytes 80 to 9F would be control characters there and become U+FFFD, written EF BF
        // BD. The cut sequence E6 97 shows both: C3 A6, then EF BF BD.
        std::string shown;
    };
    // clang-format off
    const Case cases[] = {
        {"UTF-8 stays", "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC"},
        {"Latin-1 letter shows as that letter", "Z\xFCrich", "Z\xC3\xBCrich"},
        {"Latin-1 NBSP and y diaeresis", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"C1 range shows as replacement", "a\x80\x9F" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"a sequence cut short shows byte by byte", "\xE6\x97", "\xC3\xA6\xEF\xBF\xBD"},
        {"surrogate bytes", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xEF\xBF\xBD"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown = PmLegibleUtf8(c.bytes);
        EXPECT_EQ(shown, c.shown);
        // Checked apart from the comparison, since a slip in the table's expected bytes could
        // agree with a wrong result.
        EXPECT_TRUE(PmIsUtf8(shown));
    }
}

TEST(TextTest, SingleLineKeepsTheFirstLineWithoutControlCharacters) {
    struct Case {
        const char* name;
        std::string pasted;
        // A line break ends the text, while other controls are only left out. Dropping the line
        // feed in "true\nrm -rf ~" would join two commands into one line.
        std::string taken;
    };
    // clang-format off
    const Case cases[] = {
        {"plain text", "ls -l", "ls -l"},
        {"UTF-8 kept", "printf %s '\xC3\xBC\xE6\x97\xA5'", "printf %s '\xC3\xBC\xE6\x97\xA5'"},
        {"second command behind a line feed", "true\nrm -rf ~", "true"},
        {"carriage return ends the line", "true\r\nrm -rf ~", "true"},
        {"line break first leaves nothing", "\nrm -rf ~", ""},
        {"vertical tab and form feed end the line", "a\x0B" "b\x0C" "c", "a"},
        {"NEL U+0085 ends the line", "a\xC2\x85" "b", "a"},
        {"line separator U+2028 ends the line", "a\xE2\x80\xA8" "b", "a"},
        {"paragraph separator U+2029 ends the line", "a\xE2\x80\xA9" "b", "a"},
        {"tab dropped", "a\tb", "ab"},
        {"escape sequence's ESC dropped", "a\x1B[2Jb", "a[2Jb"},
        {"NUL dropped", std::string("a\0b", 3), "ab"},
        {"DEL dropped", "a\x7F" "b", "ab"},
        {"C1 controls dropped", "a\xC2\x80\xC2\x9B" "b", "ab"},
        {"NBSP U+00A0 is not a control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"everything at once", "\tZ\xC3\xBCrich\x1B \xE6\x97\xA5\n\xE6\x9C\xAC", "Z\xC3\xBCrich \xE6\x97\xA5"},
        {"bytes that are not UTF-8 stay", "a\xFC" "b", "a\xFC" "b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter removes and does not convert: a lone FC stays FC here, where PmLegibleUtf8
        // would turn it into C3 BC.
        EXPECT_EQ(PmSingleLine(c.pasted), c.taken);
    }
}

}  // namespace
