// The disc of one start: its path resolved, its cue sheet parsed and its image opened once, then
// lent to every consumer of the start (validation, identity, the text guard, the drive).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_path.h"

namespace PS1 {
class ISOReader;
}

namespace QuelvaronV4 {

// From begin to end the functions below keep what they resolve and open, one record per path;
// outside that span each call does its work afresh. End closes what no drive took.
void disc_session_begin();
void disc_session_end();

// resolve_disc_path, done once per path within a start.
DiscPathResolution disc_session_resolve(const std::filesystem::path& path);

// The image at `path` opened as the drive opens it (ISOReader::Open), once per start; null
// outside a start or when it cannot be opened. It stays valid until the start ends.
PS1::ISOReader* disc_session_reader(const std::string& path);
// The start's open image at `path`, else `own` opened at it (a reader outside a start, or
// one the start could not open); null when neither is open.
PS1::ISOReader* disc_session_reader_or_open(const std::string& path, PS1::ISOReader& own);

// The drive's mount: the start's open image at `path` when no drive holds it yet (the drive
// then keeps it past the end of the start), else null. `disc_session_give_back` takes back a
// reader lent this way while the start lasts (true) so it is not closed.
PS1::ISOReader* disc_session_lend(const std::string& path);
bool disc_session_give_back(PS1::ISOReader* reader);

// A file of the start's disc for a reader that outlives the start (the replay digest): the
// image's open descriptor duplicated (the taker closes it), or a cue sheet's text as it was read.
struct DiscFileCopy {
    std::string key;  // disc_session_path_key of its path
    int fd = -1;
    bool has_text = false;
    std::string text;
};
std::vector<DiscFileCopy> disc_session_file_copies();
// One text per path however it is written: absolute and lexically normal.
std::string disc_session_path_key(const std::filesystem::path& path);

// identify_disc through the start's resolution and open image.
DiscIdentity disc_session_identify(const std::filesystem::path& image, const std::string& expected_serial,
                                   uint32_t expected_crc, bool check_crc, bool compute_crc,
                                   const NetplayDiscExpect* expect);

}  // namespace QuelvaronV4
