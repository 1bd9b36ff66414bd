// dlgnav.h: where the keyboard moves the focus in a dialog, decided from the
// template's style bits alone, for pm/ and its tests.
#pragma once

#include "window.h"

#include <functional>

// Whether control i of the template can take the focus now (shown and enabled).
using PmCanFocus = std::function<bool(ULONG i)>;

// Tab (fForward) or Shift+Tab from control `from` (-1: from none): the next (or
// previous) control with WS_TABSTOP that can take the focus, wrapping around the
// template. Static texts and group boxes never take it. -1 when none can.
LONG PmNextTabStop(const DLGTEMPLATE* t, LONG from, BOOL fForward, const PmCanFocus& canFocus);

// An arrow key from control `from`: the next (or previous) control of its group
// that can take the focus, wrapping within the group. A group begins at a control
// with WS_GROUP (or at the first control) and runs up to the next one with
// WS_GROUP. -1 when no other control of the group can take it.
LONG PmNextGroupItem(const DLGTEMPLATE* t, LONG from, BOOL fForward, const PmCanFocus& canFocus);
