// The PlayStation host's Assist Tools offer in a game info: its four host
// shortcuts and the fast-forward range 1.0x to 5.0x in tenths.
#pragma once

#include "launcher/dorvik_launcher.h"

inline void fake_psx_assist_info(DorvikLauncherCGameInfo& info) {
    static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    info.offers_assist_tools = 1;
    info.assist_shortcut_labels = kShortcuts;
    info.assist_shortcut_count = 4;
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.fast_forward_scale = 10;
}
