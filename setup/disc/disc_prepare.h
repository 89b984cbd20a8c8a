// The launcher's disc preparation: converts a 2,448-byte-per-sector dump into a MODE2/2352
// .bin/.cue pair with tools/prepare_disc.py and hands back the image to mount.
#pragma once

#include <stddef.h>

#include <string>

// The file name (without extension) the conversion writes; empty (the default) takes the
// dump's own name. The script gets it through its environment, so both sides use this one
// value.
extern std::string s_prepared_disc_stem;

extern "C" {
// 1 with the image's path in `out` (in "discs" of the player's data folder); 0 with the
// reason in `err` when it is given: the script's own line. Texts are cut to their buffers.
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size);
}
