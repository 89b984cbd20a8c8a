// The disc set of a multi-disc game and the rules over it: which set position an image is,
// which serial a disc must carry, how serials are keyed and listed, which discs this build's
// program boots, and which region label a serial implies. Path arithmetic only, no file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Filled once by start-up from game.toml before any disc is resolved; read-only afterwards.
// The whole set in disc order (empty for a single-disc game without a list).
extern std::vector<std::filesystem::path> g_disc_metadata_roster;
// Serial of each set position; entries may be empty, the list may be shorter or longer.
extern std::vector<std::string> g_route_disc_serials;
// 1-based set positions this build boots; empty means every disc of the set.
extern std::vector<int32_t> g_program_discs;

namespace QuelvaronV4 {

// 0-based set position of the image: same path key first, else the one entry with its
// stem; -1 when none or when several entries share the stem.
int32_t disc_roster_index(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& image);
// Four letters, "-", five digits when the serial has that shape; else the serial upper-cased.
std::string disc_roster_serial_key(const std::string& serial);
// The non-empty serials joined by ", ", each keyed when it has the canonical shape.
std::string disc_roster_serial_list(const std::vector<std::string>& serials);
// The roster entries at the 1-based positions (others skipped); the whole roster when empty.
std::vector<std::filesystem::path> disc_roster_program_subset(
    const std::vector<std::filesystem::path>& roster, const std::vector<int32_t>& positions);
// The serial the image must carry, or empty when the whole serial list judges it.
std::string disc_roster_expected_serial(const std::vector<std::filesystem::path>& roster,
                                        const std::vector<std::string>& serials,
                                        const std::vector<int32_t>& program,
                                        const std::filesystem::path& image,
                                        const std::string& default_serial);

}  // namespace QuelvaronV4

// 0-based position of the first roster entry with the image's stem, or -1.
int32_t roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                              const std::filesystem::path& disc);
// The image to mount for a 1-based disc number; the player's own copy of that disc is kept.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int32_t number,
                                            const std::filesystem::path& current);
// "(USA)", "(Europe)", "(Japan)" or empty.
std::string region_label_from_serial(const std::string& serial);
