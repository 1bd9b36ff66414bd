// spinvalue.cpp: a spin button's typed text, checked against its limits.
#include "spinvalue.h"

namespace {

size_t DigitsOf(LONG value) {
    size_t n = 1;
    for (; value >= 10; value /= 10) ++n;
    return n;
}

}  // namespace

PMSPINTYPED PmSpinTyped(std::string_view text, LONG lower, LONG upper, LONG* pValue) {
    if (lower < 0 || upper < lower) return PMSPIN_REFUSED;
    size_t most = DigitsOf(upper);
    if (text.size() > most) return PMSPIN_REFUSED;
    if (text.empty()) return PMSPIN_PARTIAL;  // cleared, to type another value
    long long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return PMSPIN_REFUSED;
        value = value * 10 + (ch - '0');
    }
    if (value > upper) return PMSPIN_REFUSED;
    // Below the lower limit: another digit may still lift it there ("0", then "5").
    if (value < lower) return text.size() < most ? PMSPIN_PARTIAL : PMSPIN_REFUSED;
    if (pValue) *pValue = LONG(value);
    return PMSPIN_VALUE;
}

std::string PmSpinShown(LONG value, LONG upper, bool fPad) {
    std::string text = std::to_string(value);
    if (fPad && value >= 0 && upper >= 0 && text.size() < DigitsOf(upper))
        text.insert(0, DigitsOf(upper) - text.size(), '0');
    return text;
}
