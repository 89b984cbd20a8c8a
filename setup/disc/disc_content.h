// Exact-dump checks: the content digest of a disc image and its test against the lists of
// accepted digests and layout fingerprints that game.toml may give.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QuelvaronV4 {

// Accepted content digests and layout fingerprints, copied from game.toml at start-up.
// Both empty: any image is accepted.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

// 64 lower-case hex digits: a .chd's raw 2,352-byte sectors in order, otherwise the bytes of
// the file holding the disc's data. An empty path gives true and an empty digest.
bool disc_content_sha256(const std::filesystem::path& image, std::string& digest,
                         std::string* error = nullptr);
// The layout check (TOC and sector 16 only) runs first; the digest only when digests are
// listed. False with the player's sentence in `error` when given.
bool required_disc_content_matches(const std::filesystem::path& image,
                                   const std::vector<std::string>& digests, std::string* error,
                                   const std::vector<std::string>& fingerprints);
bool required_original_disc_matches(const std::filesystem::path& image, std::string* error);

}  // namespace QuelvaronV4
