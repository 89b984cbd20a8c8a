/*
 * Turns the immediate sites of a TOML document into checked records. parse_mod_immediate_sites
 * reads each entry strictly, narrows its values to 16 bits and passes the record to
 * mod_immediate_site_error before storing it. The first bad entry ends the whole load with a
 * runtime_error naming the file and the address.
 */
#include "config/sites/mod_immediate_reader.h"

#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/instruction_fields.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

using namespace insn;

constexpr uint32_t kMaxGroup = 63;
constexpr size_t kMaxValues = 15;
// The range covers the signed and the unsigned reading of 16 bits, so -1 and 65535 are both
// accepted and both end up stored as 0xFFFF.
constexpr int64_t kMinValue = -32768;
constexpr int64_t kMaxValue = 65535;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The unused opcode lies inside the LB..SW range, so it has to be cut out separately.
bool immediate_form(uint32_t word) {
    const uint32_t o = op(word);
    return (o >= kOpAddi && o <= kOpLui) || (o >= kOpLb && o <= kOpSw && o != kOpUnusedLoad);
}

}  // namespace

std::string mod_immediate_site_error(const ModImmediateSite& site) {
    if (site.address % 4 != 0) return "address is not instruction-aligned";
    // Alignment is settled above, so the mask tests address bits 23..28 only.
    if ((site.address & kMainRamWordMask) != 0 || site.address >= kKseg2Base)
        return "address is not main RAM";
    if (!immediate_form(site.expected)) {
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    }
    if (site.group > kMaxGroup) return "group must be 0..63";
    if (site.values.empty()) return "values must list at least one immediate";
    if (site.values.size() > kMaxValues) return "at most 15 values";
    return {};
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const TomlValue& document, const std::string& path) {
    std::vector<ModImmediateSite> sites;
    if (!toml_has(document, "mod_immediate")) return sites;
    std::set<std::pair<uint32_t, uint32_t>> used;
    for (const TomlValue* t : table_array_entries(toml_table(document, "mod_immediate"), "sites")) {
        ModImmediateSite s;
        s.address = parse_hex(toml_string(*t, "address"), "mod_immediate.sites.address");
        s.expected = parse_hex(toml_string(*t, "expected"), "mod_immediate.sites.expected");
        s.group = static_cast<uint32_t>(toml_int(*t, "group"));
        for (const TomlValue& v : toml_array(*t, "values")) {
            const int64_t value = toml_as_int(v);
            if (value < kMinValue || value > kMaxValue) {
                fail(fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", path,
                                 s.address, value));
            }
            s.values.push_back(static_cast<uint16_t>(value));
        }
        const std::string problem = mod_immediate_site_error(s);
        if (!problem.empty())
            fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", path, s.address, problem));
        // The key is the masked address together with the expected word. Two entries may therefore
        // share an address if they expect different instructions, while addresses that differ only
        // in bits the mask clears count as duplicates.
        if (!used.insert({s.address & kPhysicalMask, s.expected}).second) {
            fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", path, s.address));
        }
        sites.push_back(std::move(s));
    }
    return sites;
}

}  // namespace QuelvaronV4
