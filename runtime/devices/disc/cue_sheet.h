// Cue sheet parser and the extension test every image-kind decision uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace QuelvaronV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved on disk
    bool binary = false;
    bool exists = false;  // a regular file is at `path`
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    int32_t index1 = 0;  // sectors from the start of the file
    int32_t index0 = 0;
    bool has_index0 = false;
    int32_t pregap = 0;
    int32_t postgap = 0;
    int32_t sector_size = 0;  // 2352, 2048, 2336 or 0 when the TRACK type declares none
};

// Cue sheets are a few lines of text; anything larger is refused unread.
constexpr uint64_t kCueSheetMaxBytes = 1024 * 1024;

struct CueSheet {
    bool readable = false;
    bool oversized = false;  // refused unread: larger than kCueSheetMaxBytes
    std::string unreadable;  // why a sheet is not readable ("not a regular file", the system's text)
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

// Never fails: a cue that cannot be read gives readable false and empty lists.
CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
// The same grammar over text already in memory; FILE names resolve against `cue_folder`.
CueSheet parse_cue_sheet_text(std::string_view text, const std::filesystem::path& cue_folder);

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder,
                                                const std::string& name);

// Extension (from the last dot of the file name) equals `extension` after ASCII upper-casing.
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension);

// stat() follows links; only regular files count, so a folder never passes as a disc file.
bool path_is_regular_file(const std::filesystem::path& path);

}  // namespace QuelvaronV4
