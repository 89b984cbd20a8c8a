// Taking over a match another program negotiated, without a window: the
// launch record named by DORVIK_NETPLAY_LAUNCH goes whole to the host's
// netplay callbacks, and the answer lands in "<record>.status". The record
// carries the match's secrets, so only its path, session id and slot are
// ever printed.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

inline constexpr long kNetplayRecordMaxBytes = 4L * 1024 * 1024;

// 0 with the match copied into `settings` (when given) and `media_path` (or
// "") into `out_path`; 1 on failure with `settings` untouched.
int32_t launcher_netplay_handoff(const char* record_path, DorvikLauncherCSettings* settings,
                                 const DorvikLauncherCGameInfo* game_info, const char* media_path, char* out_path,
                                 int32_t out_size);
