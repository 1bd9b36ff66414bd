// A spin button's typed text: what is kept, what is a value, what is refused.
#include "pm/window/spinvalue.h"

#include <gtest/gtest.h>

namespace {

// Typed text is partial while more digits could still make it a value. Within 1..720, "0" can
// become "05", but "000" already fills the three digits of 720 and is refused.
TEST(SpinTyped, DigitsWithinTheLimitsAreValuesAndNothingElseIs) {
    struct Case {
        const char* text;
        LONG lower, upper;
        PMSPINTYPED expected;
        LONG value;  // when a value
    };
    // Length is judged apart from value: "005" is worth 5 but has one digit more than 59, so it is
    // refused.
    const Case cases[] = {
        {"7", 0, 23, PMSPIN_VALUE, 7},
        {"23", 0, 23, PMSPIN_VALUE, 23},
        {"0", 0, 23, PMSPIN_VALUE, 0},
        {"07", 0, 59, PMSPIN_VALUE, 7},  // as a padded field shows it
        {"24", 0, 23, PMSPIN_REFUSED, 0},
        {"99", 0, 59, PMSPIN_REFUSED, 0},
        {"123", 0, 59, PMSPIN_REFUSED, 0},  // more digits than 59 has
        {"005", 0, 59, PMSPIN_REFUSED, 0},
        {"", 0, 23, PMSPIN_PARTIAL, 0},  // cleared by Backspace, to type anew
        {"-1", 0, 23, PMSPIN_REFUSED, 0},
        {"1a", 0, 23, PMSPIN_REFUSED, 0},
        {" 1", 0, 23, PMSPIN_REFUSED, 0},
        // The repeat interval, 1..720.
        {"1", 1, 720, PMSPIN_VALUE, 1},
        {"720", 1, 720, PMSPIN_VALUE, 720},
        {"721", 1, 720, PMSPIN_REFUSED, 0},
        {"999", 1, 720, PMSPIN_REFUSED, 0},
        {"0", 1, 720, PMSPIN_PARTIAL, 0},  // "05" is 5
        {"00", 1, 720, PMSPIN_PARTIAL, 0},
        {"000", 1, 720, PMSPIN_REFUSED, 0},
        {"1000", 1, 720, PMSPIN_REFUSED, 0},
        // Limits no field has.
        {"5", 10, 5, PMSPIN_REFUSED, 0},
        {"5", -10, 5, PMSPIN_REFUSED, 0},
        {"9", 0, 2147483647, PMSPIN_VALUE, 9},
        {"99999999999", 0, 2147483647, PMSPIN_REFUSED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in " + std::to_string(c.lower) + ".." + std::to_string(c.upper));
        // No row expects -1, so a call that reports a value without storing one fails.
        LONG value = -1;
        EXPECT_EQ(PmSpinTyped(c.text, c.lower, c.upper, &value), c.expected);
        // In the other rows the value is only filler and is not compared.
        if (c.expected == PMSPIN_VALUE) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// The width is the digit count of the upper limit, so 5 of 720 becomes "005". A negative value
// gets no zeros: -3 of 59 stays "-3".
TEST(SpinShown, PaddedToTheDigitsOfTheUpperLimit) {
    struct Case {
        LONG value, upper;
        bool pad;
        const char* expected;
    };
    const Case cases[] = {
        {1, 59, true, "01"},   {0, 59, true, "00"}, {12, 59, true, "12"}, {1, 59, false, "1"},
        {5, 720, true, "005"}, {9, 9, true, "9"},   {-3, 59, true, "-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PmSpinShown(c.value, c.upper, c.pad), c.expected) << c.value << " of " << c.upper;
}

}  // namespace
