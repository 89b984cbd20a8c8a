// The OpenXR bridge's statistics as a test scripts them; all zero (no
// bridge) until a test fills them.
#pragma once

#include "host/frame/frame_neighbours.h"

PsxOpenxrStats& fake_openxr_stats();
