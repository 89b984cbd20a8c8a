// Derived discs: a package's VCDIFF delta decoded against the stock image by
// the trusted xdelta3 into a private cache below the mods root, verified
// before and after, and mounted instead of the stock image, which is only
// ever read. Also the stock-image helpers plan installation verifies
// overlays with, and the timed disc digest the commits resolve against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/runtime/mod_session.h"

namespace QuelvaronV4 {

// True with `out` empty when the plan has no derived disc, or with `out` the
// disc to mount once the cached image is found or built and verified: for a
// stock cue sheet a cue sheet beside the image ("<fingerprint>.cue") with the
// stock disc's track layout, else the image itself; false with `error`.
bool materialize_derived_disc(const RuntimeMods& session, const ModResolution& plan, std::filesystem::path& out,
                              std::string* error);
// Removes the cached images (and their cue sheets) decoded from `package` at
// `version` below mods_root/cache; the number of files removed.
int forget_derived_discs(const std::filesystem::path& mods_root, const std::string& package,
                         const std::string& version);
// The image file of a cue sheet's first FILE line, or `disc` itself for any
// other file; empty with `error` on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string* error);
// SHA-256 (64 lower-case hex digits) of a byte range of the stock image in
// the target's byte space; `digest` is left alone on failure.
bool sha256_disc_range(const std::filesystem::path& stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string* error);
// The disc's content digest, recorded as one disc_hash timing record.
bool measured_disc_digest(const std::filesystem::path& disc, std::string& digest, std::string* error);
// One argument quoted for a Windows command line (kept for the decoder's
// documented command line; spawning here passes argv).
std::u16string quote_windows_argument(const std::u16string& argument);

}  // namespace QuelvaronV4
