// Disc fixture kit: writes small raw .bin, cooked .iso, .car, multi-FILE .cue and CHD v5
// images with a real ISO9660 file system into a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_fixtures {

namespace fs = std::filesystem;

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kCooked = 2048;

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

constexpr uint32_t kForm2Body = 2336;  // a Mode 2 sector after its sync and header

struct IsoFile {
    std::string directory;  // "" for the root, else a folder directly in the root
    std::string name;       // recorded as NAME;1
    std::vector<uint8_t> data;
    // Whole Mode 2 sector bodies (subheader twice, 2,324 data bytes, EDC) of an XA file, one
    // raw sector each and recorded as 2,048 bytes a sector; their cooked sectors stay zero.
    bool form2 = false;
};

struct IsoLayout {
    std::string volume_id = "QUELVARON TEST";
    std::vector<IsoFile> files;
    uint32_t min_sectors = 0;  // pad the image to at least this many sectors
};

// The standard game disc: SYSTEM.CNF booting SLUS_123.45, DATA.BIN (5,000 bytes),
// MOVIE/INTRO.STR, padded to 64 sectors.
IsoLayout standard_iso_layout();

// 2048-byte user-data sectors of an ISO9660 image.
std::vector<uint8_t> build_iso_user_data(const IsoLayout& layout);

// The raw Mode 2 image of a layout: Form 1 data sectors with data subheaders, and each Form 2
// file's sectors as its bodies give them.
std::vector<uint8_t> build_raw_image(const IsoLayout& layout);

// "<stem>.bin" with "<stem>.cue" in `folder`: the raw image of `layout` as track 1 and, when
// `audio` (44,100 Hz 16-bit stereo PCM) is not empty, an audio track 2 of it, padded to whole
// sectors, after the usual two-second pregap (not stored). Answers the .cue's path.
fs::path write_bin_cue(const fs::path& folder, const std::string& stem, const IsoLayout& layout,
                       std::vector<uint8_t> audio);

// Mode 2 Form 1 (or Mode 1 when `mode1`) raw sectors around cooked user data.
std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t>& cooked, uint32_t first_lba,
                                     bool mode1 = false);
// Stamps the subheader of a Mode 2 data sector (file 0, channel 0, `submode`, coding 0), both
// copies, into every sector of a raw image; raw_from_cooked leaves them zero.
void stamp_data_subheaders(std::vector<uint8_t>& raw, uint8_t submode = 0x08);
// Recognisable little-endian CD audio: sample pairs derived from the sector number.
std::vector<uint8_t> audio_sectors(uint32_t first, uint32_t count);

constexpr uint32_t kXaAdpcmBytes = 18 * 128;
// Submode of a real-time XA audio sector (Form 2, real-time, audio); add 0x80 for its file end.
constexpr uint8_t kXaAudioSubmode = 0x64;
// Raw Mode 2 Form 2 sector at `lba`: sync, header, the subheader twice, then the 2,304 bytes
// of `adpcm` (18 sound groups; shorter input is padded with zeros) and zeros to the end.
std::vector<uint8_t> xa_form2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode,
                                     uint8_t coding, const std::vector<uint8_t>& adpcm);
std::vector<uint8_t> file_bytes(const fs::path& path);
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes);
void write_text(const fs::path& path, const std::string& text);
uint8_t cooked_pattern_byte(uint32_t lba, uint32_t index);
// Cooked sectors whose bytes are cooked_pattern_byte(lba, i).
std::vector<uint8_t> patterned_cooked(uint32_t count);

struct TrackImage {
    bool audio = false;
    std::vector<uint8_t> raw;  // whole 2352-byte sectors
};

struct MultiFileDisc {
    fs::path cue;
    std::vector<fs::path> bins;
};

// "<stem> (Track N).bin" per track and "<stem>.cue" listing them (MODE2/2352 or AUDIO).
MultiFileDisc write_multi_file_cue(const fs::path& folder, const std::string& stem,
                                   const std::vector<TrackImage>& tracks);

// The standard data track (raw, 64 sectors) plus one audio track of `audio_count` sectors.
std::vector<TrackImage> standard_tracks(uint32_t audio_count);

}  // namespace disc_fixtures
