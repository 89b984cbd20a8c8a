// The dispatcher's seam to automatch, whose queue and offers live beside the
// lobby client (lobby_automatch_defaults.cpp stands in until they exist).
#pragma once

#include <cstdint>

// True when `op` was an automatch message and has been handled.
bool lobby_automatch_handle(const char* op, const char* text);
// True when an automatch was under way and the error `code` ended it.
bool lobby_automatch_error(const char* code, int32_t retry_secs);
// Drops the automatch state and its offers (leaving a room, a new welcome).
void lobby_automatch_reset(void);
