/*
 * Reads the draw_distance.clamp entries of a document into site records and throws at the first
 * bad one. parse_draw_distance_clamps checks address, register and limit, then asks
 * draw_distance_clamp_reads whether the expected instruction word takes that register as a source.
 */
#include "config/sites/draw_distance_reader.h"

#include <limits>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/instruction_fields.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

using namespace insn;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The range test relies on the function codes from ADD to NOR being contiguous.
bool reads_through_rs_or_rt(uint32_t fn) {
    return fn == kFnSllv || fn == kFnSrlv || fn == kFnSrav || (fn >= kFnAdd && fn <= kFnNor) ||
           fn == kFnSlt || fn == kFnSltu;
}

}  // namespace

bool draw_distance_clamp_reads(uint32_t word, uint32_t reg) {
    // Register 0 is hard-wired to zero on MIPS, so there is no value to clamp.
    if (reg < 1 || reg > 31) return false;
    const uint32_t o = op(word);
    // Here rt is the destination, so rs alone counts. 0x28620100 has rs 3 and rt 2: register 3
    // matches, register 2 does not. LUI lies just past the range and reads no register.
    if (o >= kOpAddi && o <= kOpXori) return rs(word) == reg;
    if (o != kOpSpecial) return false;
    const uint32_t fn = funct(word);
    // Constant shifts take their source in rt; rs is unused.
    if (fn == kFnSll || fn == kFnSrl || fn == kFnSra) return rt(word) == reg;
    if (reads_through_rs_or_rt(fn)) return rs(word) == reg || rt(word) == reg;
    return false;
}

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const TomlValue& document,
                                                              const std::string& path) {
    std::vector<DrawDistanceClampSite> sites;
    if (!toml_has(document, "draw_distance")) return sites;
    std::set<uint32_t> used;
    for (const TomlValue* t : table_array_entries(toml_table(document, "draw_distance"), "clamp")) {
        DrawDistanceClampSite s;
        s.address = parse_hex(toml_string(*t, "address"), "draw_distance.clamp.address");
        s.expected = parse_hex(toml_string(*t, "expected"), "draw_distance.clamp.expected");
        const int64_t reg = toml_int(*t, "reg");
        const int64_t max = toml_int(*t, "max");
        if (s.address % 4 != 0) {
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path,
                             s.address));
        }
        // Compared by physical address, so 0x80012340 and 0xA0012340 count as duplicates.
        if (!used.insert(s.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, s.address));
        }
        if (!in_range_unsigned(reg, 1, 31)) {
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, s.address));
        }
        // Checked while still 64-bit: -1 is accepted, 4294967295 is not.
        if (max < std::numeric_limits<int32_t>::min() || max > std::numeric_limits<int32_t>::max()) {
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path,
                             s.address));
        }
        s.reg = static_cast<uint32_t>(reg);
        s.max = static_cast<int32_t>(max);
        if (!draw_distance_clamp_reads(s.expected, s.reg)) {
            fail(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU "
                            "instruction that reads reg {}",
                            path, s.address, s.expected, s.reg));
        }
        sites.push_back(s);
    }
    return sites;
}

}  // namespace QuelvaronV4
