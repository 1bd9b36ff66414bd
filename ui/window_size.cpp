// window_size.cpp: the main window's kept size: its text, read and written, and
// where a restored window opens.
#include "ui/window_size.h"

#include <algorithm>
#include <cstdint>

#define CX_LARGEST 32767

// Takes the next word off the front of *rest; an empty result means only spaces were left. Only a
// space separates, so a tab or carriage return stays in the word and makes Number refuse it.
static std::string_view Word(std::string_view* rest) {
    size_t start = rest->find_first_not_of(' ');
    if (start == std::string_view::npos) {
        *rest = {};
        return {};
    }
    rest->remove_prefix(start);
    size_t end = rest->find(' ');
    std::string_view word = rest->substr(0, end);
    rest->remove_prefix(end == std::string_view::npos ? rest->size() : end);
    return word;
}

static bool Number(std::string_view word, LONG* value) {
    // Five digits at most keep n at or below 99999, so the sum cannot overflow before the range
    // check.
    if (word.empty() || word.size() > 5) return false;
    LONG n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > CX_LARGEST) return false;
    *value = n;
    return true;
}

// *pSize is written only on success. A size line is required, maximized defaults to no, unknown
// keys are skipped, and a repeated known key refuses the whole text.
BOOL ParseWindowSize(std::string_view text, WINDOWSIZE* pSize) {
    WINDOWSIZE found = {0, 0, FALSE};
    bool haveSize = false, haveMaximized = false;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        std::string_view key = Word(&line);
        if (key.empty() || key[0] == '#') continue;
        if (key == "size") {
            if (haveSize || !Number(Word(&line), &found.cx) || !Number(Word(&line), &found.cy)) return FALSE;
            haveSize = true;
        } else if (key == "maximized") {
            std::string_view value = Word(&line);
            if (haveMaximized || (value != "yes" && value != "no")) return FALSE;
            found.fMaximized = value == "yes";
            haveMaximized = true;
        } else {
            continue;
        }
        // Leftover words refuse the text too: "size 800 600 1" fails.
        if (!Word(&line).empty()) return FALSE;
    }
    if (!haveSize) return FALSE;
    *pSize = found;
    return TRUE;
}

// KeepWindowSize compares this text with the last one to skip needless writes, so equal sizes must
// give identical text.
std::string FormatWindowSize(const WINDOWSIZE& size) {
    return "# Tavorine's main window as the user left it\nsize " + std::to_string(size.cx) + " " +
           std::to_string(size.cy) + "\nmaximized " + (size.fMaximized ? "yes" : "no") + "\n";
}

SWP PlaceRestoredWindow(const WINDOWSIZE& size, LONG cxMin, LONG cyMin, const RECTL& workArea) {
    // In 64 bits, so that absurd areas cannot overflow.
    int64_t cxArea = std::max<int64_t>(int64_t(workArea.xRight) - workArea.xLeft, 1);
    int64_t cyArea = std::max<int64_t>(int64_t(workArea.yTop) - workArea.yBottom, 1);
    // The minimum is applied last and wins over the area: kept 1600, area 1024 and minimum 1100
    // give 1100.
    int64_t cx = std::max<int64_t>(std::min<int64_t>(size.cx, cxArea), cxMin);
    int64_t cy = std::max<int64_t>(std::min<int64_t>(size.cy, cyArea), cyMin);
    SWP swp = {};
    swp.fl = SWP_SIZE | SWP_MOVE | (size.fMaximized ? SWP_MAXIMIZE : 0);
    swp.cx = LONG(cx);
    swp.cy = LONG(cy);
    // Centres the window; one wider than the area overhangs both sides, as (1024 - 1100) / 2 =
    // -38.
    swp.x = LONG(workArea.xLeft + (cxArea - cx) / 2);
    swp.y = LONG(workArea.yBottom + (cyArea - cy) / 2);
    return swp;
}
