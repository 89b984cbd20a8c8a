// Small value readers shared by every game.toml table. Every guest address,
// instruction word and CRC in game.toml is a hexadecimal string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/toml_access.h"

namespace QuelvaronV4 {

// Physical address: the segment bits (KUSEG/KSEG0/KSEG1) cleared, so the
// aliases of one word compare equal.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Bits that must be clear for a word-aligned address inside the first 8 MiB
// of a segment (main RAM and its mirrors).
constexpr uint32_t kMainRamWordMask = 0x1F800003u;
// KSEG2 and above never map RAM.
constexpr uint32_t kKseg2Base = 0xC0000000u;

// Leading white space, an optional sign and "0x" are accepted; conversion
// stops at the first non-digit. A minus sign negates modulo 2^32. No digit,
// or a magnitude above 32 bits: "config field '<label>': expected hex
// string, got '<text>' (stoul)".
uint32_t parse_hex(const std::string& text, const std::string& label);

// Per byte, ASCII only.
std::string lower_ascii(std::string text);

// Inclusive range test on the 64-bit value taken as unsigned, so a negative
// value fails like one that is too large.
inline bool in_range_unsigned(int64_t value, uint64_t lo, uint64_t hi) {
    const uint64_t u = static_cast<uint64_t>(value);
    return u >= lo && u <= hi;
}

// Optional typed keys: an absent key leaves `field` as it is; the return
// value says whether the key was read.
bool read_bool(const TomlValue& table, const std::string& key, bool& field);
bool read_string(const TomlValue& table, const std::string& key, std::string& field);

// A list of hexadecimal strings appended to `out` in file order; an absent
// key leaves `out` as it is.
void read_hex_array(const TomlValue& table, const std::string& key, const std::string& label,
                    std::vector<uint32_t>& out);
// A list of strings; an absent key leaves `out` as it is.
void read_string_array(const TomlValue& table, const std::string& key, std::vector<std::string>& out);

// Digest lists of the identity table: non-empty, 64 hexadecimal characters
// per entry, stored lower-cased. Messages say "game." also for [program].
void read_hash_list(const TomlValue& table, const std::string& key, std::vector<std::string>& out);
// [[widescreen.cull.aspect_cone.sites]] register numbers, 0..31.
int32_t read_register_index(const TomlValue& table, const std::string& key, int32_t fallback,
                            const std::string& config_path);
// [widescreen.bg2d] counts, 1..0xFFFFFFFF.
uint32_t read_positive_u32(const TomlValue& table, const std::string& key, uint32_t fallback);
// [widescreen.bg2d] addresses; 0 when absent.
uint32_t read_optional_hex(const TomlValue& table, const std::string& key);
// [widescreen.cull] address lists.
void read_hex_list(const TomlValue& table, const std::string& key, std::vector<uint32_t>& out);

// An integer read as signed 32-bit: the low 32 bits of the 64-bit value, as
// the range checks of the widescreen tables expect.
int32_t toml_int32(const TomlValue& table, const std::string& key);
// The entries of an array of tables in file order; none when the key is
// absent. An entry that is not a table raises the library's type error.
std::vector<const TomlValue*> table_array_entries(const TomlValue& table, const std::string& key);

}  // namespace QuelvaronV4
