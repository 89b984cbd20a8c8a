// The dispatch tail and the stack-domain ring under the names the debug
// server's readers use; the function-entry trace owns and fills both.
#pragma once

#include "debug/traces/fntrace.h"

using DispTailEntry = DispTailRecord;
using SpdomEntry = SpDomRecord;
inline constexpr uint32_t kSpdomEntries = kSpDomEntries;
