// PS-X EXE boot programs: a 2048-byte header followed by the image the
// console copies to main RAM. Failures are reported as one English sentence
// in the caller's text; nothing throws except allocation failure.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quelvaron {

constexpr uint32_t kPsxExeHeaderSize = 2048;
// A header plus at least one instruction word.
constexpr uint32_t kPsxExeMinimumSize = kPsxExeHeaderSize + 4;

// Header offsets (all words little-endian).
constexpr uint32_t kExeMagicOffset = 0x000;
constexpr uint32_t kExeEntryOffset = 0x010;
constexpr uint32_t kExeGpOffset = 0x014;
constexpr uint32_t kExeLoadOffset = 0x018;
constexpr uint32_t kExeSizeOffset = 0x01C;
constexpr uint32_t kExeBssStartOffset = 0x028;
constexpr uint32_t kExeBssSizeOffset = 0x02C;
constexpr uint32_t kExeStackOffset = 0x038;
// Analysis guard: the last `length` bytes of the image are data that static
// analysis must not decode as instructions.
constexpr uint32_t kExeGuardMarkerOffset = 0x7E0;
constexpr uint32_t kExeGuardLengthOffset = 0x7E8;
constexpr char kExeGuardMarker[] = "QVLNGRD1";
constexpr uint32_t kExeGuardMaxBytes = 4096;

// Main RAM is 2 MiB mirrored through the first 8 MiB of each segment.
constexpr uint32_t kMainRamWindow = 0x800000;

struct PS1ExeHeader {
    std::array<uint8_t, kPsxExeHeaderSize> bytes{};

    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value);

    uint32_t entry_pc() const { return word(kExeEntryOffset); }
    uint32_t load_address() const { return word(kExeLoadOffset); }
    uint32_t program_size() const { return word(kExeSizeOffset); }
    uint32_t bss_start() const { return word(kExeBssStartOffset); }
    uint32_t bss_size() const { return word(kExeBssSizeOffset); }
    uint32_t stack_base() const { return word(kExeStackOffset); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> image;  // exactly the declared program size
    uint32_t analysis_guard_bytes = 0;

    // The header checks, then the image length and the BSS placement. The
    // "entry point outside the loaded range" warning leaves `error` set on
    // success.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
  public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes, std::string& error);
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t image_size);

// Narrows the program to game.toml's text_size for static analysis; may cut
// the image.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string& error);

}  // namespace Quelvaron
