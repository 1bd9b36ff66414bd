// pmtest.h: what tests (and benchmarks) need of the platform layer beyond the
// platform operations themselves, from both halves.
#pragma once

#include "pm/pm.h"
#include "pm/system/systemtest.h"
#include "pm/window/windowtest.h"
