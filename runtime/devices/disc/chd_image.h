// CHD compressed CD images read through libchdr with a one-hunk cache.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct _chd_file;

namespace PS1 {

struct CDTrack;

enum class CHDTrackMode : uint32_t {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

constexpr uint32_t kChdFrameBytes = 2448;  // 2352-byte sector + 96 subcode bytes (unused)
// Refused before allocating: a CD hunk holds a handful of frames, never megabytes.
constexpr uint32_t kMaxChdHunkBytes = 1u << 20;
constexpr int kMaxChdTracks = 99;

struct CHDSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false;  // false: a pregap not stored in the CHD, read as zeros
};

struct CHDState {
    _chd_file* handle = nullptr;
    std::FILE* file = nullptr;  // the image, opened without blocking; the library reads it
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;

    CHDState() = default;
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;
    ~CHDState();
};

struct CHDTrackMetadata {
    int track = 0;
    std::string type;
    int frames = 0;
    int pregap = 0;
    std::string pgtype;
};

// Parses one CHT2 (`cht2` true) or CHTR metadata text; false when too few items convert.
bool chd_parse_track_metadata(const char* text, bool cht2, CHDTrackMetadata* out);
bool chd_mode_from_type(const std::string& type, CHDTrackMode* mode);

// Opens `path`, filling `tracks`; null on any failure (the handle is closed again).
std::unique_ptr<CHDState> chd_image_open(const std::string& path, std::vector<CDTrack>* tracks);

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* buffer, CHDTrackMode* out_mode);
// The 2048 user-data bytes: from byte 16 for Mode 1 tracks, byte 24 otherwise.
bool read_chd_cooked(CHDState& state, uint32_t lba, uint8_t* buffer);

}  // namespace PS1
