// icons.cpp: the clock-face icons: pointers 256 and 257 (the windows, one picture)
// and pointer 3 (every event in the list).
#include "pm/pm.h"
#include "res/ids.h"

static const POINTERCOLOR clockPalette[] = {
    {'B', 0x00000080},  // dark-blue rim and hour marks
    {'Y', 0x00FFFF00},  // yellow face
    {'K', 0x00000000},  // black hands
    {'R', 0x00FF0000},  // red second hand
};

// 32 x 32, the clock at ten past ten.
// clang-format off
static const PCSZ windowIconRows[32] = {
    "              BBBB              ",
    "          BBBBBBBBBBBB          ",
    "        BBBBBBYYYYBBBBBB        ",
    "       BBBBYYYYYBYYYYBBBB       ",
    "     BBBBYYYYYYYBYYYYYYBBBB     ",
    "    BBBYYBYYYYYYBYYYYYBYYBBB    ",
    "    BBYYYYYYYYYYYYYYYYYYYYBB    ",
    "   BBYYYYYYYYYYYYYYYYYYYYYYBB   ",
    "  BBBYYYYYYYYYYYYYYYYYYYYYYBBB  ",
    "  BBYBYYYYYYYYYYYYYYYYYYYYBYBB  ",
    " BBBYYYYYYYYYYYYYYYYYYYYKKYYBBB ",
    " BBYYYYYYYYYYYYYYYYYYYYKKYYYYBB ",
    " BBYYYYYYKKKKYYYYYYYYKKYYYYYYBB ",
    " BBYYYYYYKKKKKYYYYYKKYYYYYYYYBB ",
    "BBYYYYYYYYYKKKKKYKKKYYYYYYYYYYBB",
    "BBYYYYYYYYYYYKKKKKYYYYYYYYYYYYBB",
    "BBYBBBYYYYYYYYKKRYYYYYYYYYBBBYBB",
    "BBYYYYYYYYYYYYYYRYYYYYYYYYYYYYBB",
    " BBYYYYYYYYYYYYYRYYYYYYYYYYYYBB ",
    " BBYYYYYYYYYYYYYRYYYYYYYYYYYYBB ",
    " BBYYYYYYYYYYYYYRYYYYYYYYYYYYBB ",
    " BBBYYYYYYYYYYYYRYYYYYYYYYYYBBB ",
    "  BBYBYYYYYYYYYYRYYYYYYYYYBYBB  ",
    "  BBBYYYYYYYYYYYRYYYYYYYYYYBBB  ",
    "   BBYYYYYYYYYYYRYYYYYYYYYYBB   ",
    "    BBYYYYYYYYYYRYYYYYYYYYBB    ",
    "    BBBYYBYYYYYYRYYYYYBYYBBB    ",
    "     BBBBYYYYYYYBYYYYYYBBBB     ",
    "       BBBBYYYYYBYYYYBBBB       ",
    "        BBBBBBYYYYBBBBBB        ",
    "          BBBBBBBBBBBB          ",
    "              BBBB              ",
};
// clang-format on

// 16 x 16: too small for marks, so a face, a rim and two hands at three o'clock.
// clang-format off
static const PCSZ eventIconRows[16] = {
    "      BBBB      ",
    "    BBBBBBBB    ",
    "  BBBYYYYYYBBB  ",
    "  BBYYYYKYYYBB  ",
    " BBYYYYYKYYYYBB ",
    " BYYYYYYKYYYYYB ",
    "BBYYYYYYKYYYYYBB",
    "BBYYYYYYKYYYYYBB",
    "BBYYYYYYKKKKYYBB",
    "BBYYYYYYYYYYYYBB",
    " BYYYYYYYYYYYYB ",
    " BBYYYYYYYYYYBB ",
    "  BBYYYYYYYYBB  ",
    "  BBBYYYYYYBBB  ",
    "    BBBBBBBB    ",
    "      BBBB      ",
};
// clang-format on

#define PALETTE_COLOURS (sizeof(clockPalette) / sizeof(clockPalette[0]))

// The event icon in greys, for an event that is paused.
static const POINTERCOLOR pausedPalette[] = {
    {'B', 0x00707070},
    {'Y', 0x00D0D0D0},
    {'K', 0x00505050},
    {'R', 0x00909090},
};
static_assert(sizeof(pausedPalette) == sizeof(clockPalette));

// Not static: the resource tests check the pictures themselves.
extern const POINTERTEMPLATE windowIcon256 = {ID_MAINDLG, 32, 32, clockPalette, PALETTE_COLOURS, windowIconRows};
extern const POINTERTEMPLATE windowIcon257 = {ID_EVENTDLG, 32, 32, clockPalette, PALETTE_COLOURS, windowIconRows};
extern const POINTERTEMPLATE eventIcon = {ID_EVENTICON, 16, 16, clockPalette, PALETTE_COLOURS, eventIconRows};
extern const POINTERTEMPLATE pausedIcon = {ID_PAUSEDICON, 16, 16, pausedPalette, PALETTE_COLOURS, eventIconRows};

static const bool registered256 = PmRegisterPointer(&windowIcon256);
static const bool registered257 = PmRegisterPointer(&windowIcon257);
static const bool registeredEvent = PmRegisterPointer(&eventIcon);
static const bool registeredPaused = PmRegisterPointer(&pausedIcon);
