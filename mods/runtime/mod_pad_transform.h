// Mod pad transforms: a mod may rewrite the pad the host is about to
// deliver for a player, including its pad type among the types the
// transform allows. Every result is checked; an invalid one becomes the
// neutral pad, and removing a transform delivers one neutral pad so no
// button stays held. Players 0 and 1. Main thread only.
#pragma once

#include <stdint.h>

#include "mods/mod_input.h"

extern "C" {

// For mods: null removes the player's transform; a record that does not
// check out is refused (0) with a line on standard error and the previous
// transform stays.
int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform* transform);

// For the host: the pad type to present first (-1 without a transform).
int32_t mod_pad_transform_initial_type(int32_t player);
// 1 when `out` was written; 0 when the host delivers its own pad. `base`
// (may be null) is the host's proposal, else one is built from the frame.
int mod_pad_transform_run(int32_t player, const PSXModPadFrame* frame, const PSXModPadOutput* base,
                          PSXModPadOutput* out);
// Session start: removes both transforms; each removed one still delivers
// its neutral pad.
void mod_pad_transform_reset(void);

}  // extern "C"
