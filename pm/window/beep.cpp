// beep.cpp: the display's bell. Frequency and duration are only hints here.
#include "pmcore.h"

#include <QApplication>

namespace {
ULONG g_beeps = 0;
}

APIRET DosBeep(ULONG, ULONG) {
    ++g_beeps;
    if (PmHaveApp()) QApplication::beep();
    return NO_ERROR;
}

ULONG PmBeepCount() {
    return g_beeps;
}
