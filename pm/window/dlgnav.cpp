// dlgnav.cpp: tab stops and groups of a dialog template.
#include "dlgnav.h"

#include <cstring>

namespace {

bool Focusable(const DLGTEMPLATE* t, LONG i, const PmCanFocus& canFocus) {
    const DLGTCONTROL& c = t->pControls[i];
    if (c.pszClass && std::strcmp(c.pszClass, WC_STATIC) == 0) return false;
    // An empty canFocus lets through every control that is not a static.
    return !canFocus || canFocus(ULONG(i));
}

// The first control after (or before) `from` in [first, last], wrapping, that
// passes test; `from` itself comes last. -1 when none does.
template <typename Test>
LONG Cycle(LONG first, LONG last, LONG from, bool forward, Test test) {
    LONG n = last - first + 1;
    if (n <= 0) return -1;
    // A start outside the range is placed so that the first step lands on the first control going
    // forward, or the last going back: from -1 in 0 to 4, forward, start is 4 and step 1 gives 0.
    LONG start = (from < first || from > last) ? (forward ? last : first) : from;
    for (LONG step = 1; step <= n; ++step) {
        // Adding n keeps the remainder from going negative: in 2 to 5, one step back from 2 gives
        // (-1 + 4) % 4 = 3, so control 5.
        LONG i = first + ((start - first + (forward ? step : -step)) % n + n) % n;
        if (test(i)) return i;
    }
    return -1;
}

}  // namespace

LONG PmNextTabStop(const DLGTEMPLATE* t, LONG from, BOOL fForward, const PmCanFocus& canFocus) {
    if (!t || !t->pControls || t->cControls == 0) return -1;
    return Cycle(0, LONG(t->cControls) - 1, from, fForward != FALSE,
                 [&](LONG i) { return (t->pControls[i].flStyle & WS_TABSTOP) && Focusable(t, i, canFocus); });
}

LONG PmNextGroupItem(const DLGTEMPLATE* t, LONG from, BOOL fForward, const PmCanFocus& canFocus) {
    if (!t || !t->pControls || from < 0 || from >= LONG(t->cControls)) return -1;
    LONG first = from;
    while (first > 0 && !(t->pControls[first].flStyle & WS_GROUP)) --first;
    LONG last = from;
    while (last + 1 < LONG(t->cControls) && !(t->pControls[last + 1].flStyle & WS_GROUP)) ++last;
    // Leaving out the control itself gives -1 when it is alone, whereas Tab may come back to it.
    return Cycle(first, last, from, fForward != FALSE, [&](LONG i) { return i != from && Focusable(t, i, canFocus); });
}
