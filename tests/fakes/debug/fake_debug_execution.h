// Stand-ins for the guest-code execution services the debug server's
// execution diagnostics read, with scripted values.
#pragma once

#include <cstdint>

// Appends `n` context records (alternating save and restore).
void fake_thread_ctx_add(uint32_t n);
