// Which disc an image holds: boot serial, region, label, CRC-32, TOC fingerprint, netplay verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/devices/disc/disc_path.h"

namespace PS1 {
class ISOReader;
}

namespace QuelvaronV4 {

struct DiscIdentity {
    bool opened = false;
    bool has_iso9660 = false;
    std::string volume_label;
    std::string serial;
    std::string region;
    bool expected_serial_given = false;
    bool expected_serial_found = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_expected_given = false;
    bool crc_matches = false;
    bool via_cue = false;
    bool is_chd = false;
    bool cue_fallback = false;
    bool redirected_to_cue = false;
    bool toc_mounted = false;
    uint32_t track_count = 0;
    uint32_t lead_out = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0;
    bool check_lead_out = false;
    uint32_t lead_out = 0;
    std::string_view toc_fingerprint;
};

DiscIdentity identify_disc(const std::filesystem::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);
// The same for a path already resolved. `reader`, when not null, is the image at
// `resolved.mount_path` already open: it is read in place of opening the image again.
DiscIdentity identify_resolved_disc(const DiscPathResolution& resolved, PS1::ISOReader* reader,
                                    const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                                    bool compute_crc, const NetplayDiscExpect* expect);
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);
std::string disc_toc_fingerprint(const PS1::ISOReader& reader);
// The text the fingerprint digests, one line per entry.
std::string disc_toc_fingerprint_text(const PS1::ISOReader& reader);

std::string scan_boot_serial(std::string_view bytes);
// Four letters, "-", five digits when the letters and digits of `text` start with four or five
// letters and five digits (a fifth letter is dropped); otherwise `text` upper-cased as it is.
std::string disc_serial_key(std::string_view text);
std::string region_from_serial(std::string_view serial);
// The licence string a drive reports for a region ("SCEE" for "PAL", "SCEI" for "NTSC-J",
// "SCEA" for "NTSC-U"), or null for any other.
const char* licence_of_region(std::string_view region);

}  // namespace QuelvaronV4
