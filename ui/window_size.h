// window_size.h: the main window's size as the user left it, kept in the user's
// state directory: its file's text and where a restored window stands, free of
// any window.
#pragma once

#include "pm/pm.h"

#include <string>
#include <string_view>

// The file in the user's state directory (PmReadStateFile).
#define WINDOW_SIZE_FILE "main-window"
// No file of ours is longer; a longer one is not ours.
#define CB_WINDOW_SIZE_FILE 256

struct WINDOWSIZE {
    LONG cx, cy;  // the restored size, in pixels
    BOOL fMaximized;
};

// "size CX CY" and "maximized yes|no", a line each, in any order; blank lines and
// lines beginning with "#" are ignored, and so are other words at a line's start,
// for what a later version may add. FALSE, *pSize untouched, for anything else:
// no size, a size not within 1..32767, a word twice, a value not as written here.
BOOL ParseWindowSize(std::string_view text, WINDOWSIZE* pSize);
std::string FormatWindowSize(const WINDOWSIZE& size);

// Where a window restored to size opens: no smaller than cxMin by cyMin (what its
// font and controls need), no larger than the work area (unless the least size is
// larger), centred in the area. fl is SWP_SIZE | SWP_MOVE, and SWP_MAXIMIZE with it.
SWP PlaceRestoredWindow(const WINDOWSIZE& size, LONG cxMin, LONG cyMin, const RECTL& workArea);
