// pm.h: the platform layer Tavorine's windows, files and sessions run on.
//
// Everything outside pm/ sees the platform only through this header (and
// pmtest.h in tests). Qt stays behind it. It brings both halves, each with the
// list of the calls it implements:
//   pm/system/system.h   files, sessions, the instance lock, the end signals,
//                        faults, notifications; free of Qt
//   pm/window/window.h   messages and their loop, windows, frames, controls, the
//                        container, menus, the tray, message boxes, timers,
//                        resources, input; the only Qt
#pragma once

#include "pm/system/system.h"
#include "pm/window/window.h"
