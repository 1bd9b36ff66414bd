// spinvalue.h: what a spin button makes of the digits typed into it, for pm/ and
// its tests.
#pragma once

#include "window.h"

#include <string>
#include <string_view>

enum PMSPINTYPED {
    PMSPIN_VALUE,    // a value within the limits, in *pValue
    PMSPIN_PARTIAL,  // not a value yet, but more digits may make one: kept while typed
    PMSPIN_REFUSED   // never a value within the limits: the key is refused
};

// The text of a spin button with limits lower..upper (0 <= lower <= upper), as
// typed: digits only, no more of them than upper has (leading zeros counted).
PMSPINTYPED PmSpinTyped(std::string_view text, LONG lower, LONG upper, LONG* pValue);

// How the field shows value: padded with zeros to as many digits as upper has
// when fPad, so that 1 of 0..59 reads "01".
std::string PmSpinShown(LONG value, LONG upper, bool fPad);
