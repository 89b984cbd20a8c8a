/*
 * Turns arrays of TOML tables into typed site records, refusing entries whose instruction word
 * does not fit the family. One template does the shared work of reading address and expected word,
 * spotting duplicates and limiting the count, while each public reader supplies a lambda for its
 * own keys and checks. The first bad entry throws std::runtime_error, so a caller gets a complete
 * list or none. The duplicate set lives for one call, which is why separate families do not see
 * each other's addresses.
 */
#include "config/widescreen/cull_site_reader.h"

#include <cstdint>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/instruction_fields.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

using namespace insn;

// The engine keeps these two families in fixed tables.
constexpr size_t kMaxMaskedRejectSites = 256;
constexpr size_t kMaxPackedXSites = 256;
constexpr int32_t kMaxHalfExtent = 1024;
// Q12 angle constants below a quarter turn (1024).
constexpr uint32_t kMaxAngleImmediate = 1023;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The label handed to parse_hex is the dotted key path, for example widescreen.cull.keep.address.
uint32_t read_hex_key(const TomlValue& t, const char* key, const std::string& prefix) {
    return parse_hex(toml_string(t, key), prefix + "." + key);
}

// One array of site tables in file order: each entry's address and expected
// word under `label`, then `read` reads the family's other keys and checks
// them; a physical address seen before in the array then goes to
// `duplicate`, which throws.
template <class Site, class Read, class Duplicate>
std::vector<Site> read_family(const TomlValue& parent, const char* key, const std::string& label, Read read,
                              Duplicate duplicate, size_t max_sites = SIZE_MAX, const char* too_many = "") {
    std::vector<Site> sites;
    std::set<uint32_t> used;
    for (const TomlValue* t : table_array_entries(parent, key)) {
        Site s;
        s.address = read_hex_key(*t, "address", label);
        s.expected = read_hex_key(*t, "expected", label);
        // The family check runs before the duplicate test, so a repeated address with an unfit
        // word is reported for the word, not for the repeat.
        read(*t, s);
        // Masking first makes two addresses that differ only in the dropped bits count as one
        // location. The callback has to throw: if it returned, the repeated site would be stored
        // by the next line.
        if (!used.insert(s.address & kPhysicalMask).second) duplicate(s.address);
        sites.push_back(s);
        // Tested after the push, so with a limit of 256 the 256th entry passes and the 257th
        // throws. Families without a limit keep SIZE_MAX and never use the empty message.
        if (sites.size() > max_sites) fail(too_many);
    }
    return sites;
}

// Compares only the opcode and function fields; the registers and the shift amount are left
// untested.
bool is_slt_or_sltu(uint32_t w) {
    return op(w) == kOpSpecial && (funct(w) == kFnSlt || funct(w) == kFnSltu);
}

// Accepts a word that loads a constant edge. For example 0x24020140, ADDIU $2,$zero,320, has rs 0,
// rt 2 and immediate 320, and passes every test.
void check_signed_x_bound(uint32_t w, const std::string& path) {
    // A LUI has no source register, so it is accepted at once and none of the tests below apply to
    // it.
    if (op(w) == kOpLui) return;
    if (op(w) != kOpAddiu && op(w) != kOpOri) {
        fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path));
    }
    // With any other source register the result would depend on run-time data instead of being the
    // constant in the word.
    if (rs(w) != 0) {
        fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", path));
    }
    // Writes to $zero are discarded by the CPU, so such an instruction would load no bound at all.
    if (rt(w) == 0) {
        fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", path));
    }
    if (imm(w) == 0) {
        fail(fmt::format(
            "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge",
            path));
    }
}

}  // namespace

std::vector<WidescreenSignedBoundSite> read_signed_x_bound_sites(const TomlValue& widescreen,
                                                                 const std::string& path) {
    return read_family<WidescreenSignedBoundSite>(
        widescreen, "signed_x_bound", "widescreen.signed_x_bound",
        [&](const TomlValue&, WidescreenSignedBoundSite& s) { check_signed_x_bound(s.expected, path); },
        [&](uint32_t a) {
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path, a));
        });
}

std::vector<WidescreenMaskedRejectSite> read_masked_reject_sites(const TomlValue& cull) {
    return read_family<WidescreenMaskedRejectSite>(
        cull, "masked_reject", "widescreen.cull.masked_reject",
        [](const TomlValue& t, WidescreenMaskedRejectSite& s) {
            s.reject_mask = read_hex_key(t, "reject_mask", "widescreen.cull.masked_reject");
            // BNE rs,$zero or BLTZ rs (REGIMM with rt 0) on a real register.
            const bool branch = (op(s.expected) == kOpBne || op(s.expected) == kOpRegimm) &&
                                rt(s.expected) == 0 && rs(s.expected) != 0;
            // In REGIMM the rt field selects the branch: 0x04400005 has rt 0 and is BLTZ $2, while
            // 0x04410005 has rt 1, is BGEZ and is refused. For BNE, rt 0 means a comparison with
            // $zero.
            if (!branch || s.address % 4 != 0 || s.reject_mask == 0) {
                fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
            }
        },
        [](uint32_t) { fail("duplicate masked_reject address"); }, kMaxMaskedRejectSites,
        "masked_reject supports at most 256 sites");
}

std::vector<WidescreenPackedXSite> read_packed_x_sites(const TomlValue& cull) {
    return read_family<WidescreenPackedXSite>(
        cull, "packed_x", "widescreen.cull.packed_x",
        [](const TomlValue&, WidescreenPackedXSite& s) {
            const uint32_t w = s.expected;
            // A $zero operand would fix one side of the comparison at 0, and a $zero destination
            // would throw the result away, so all three registers must be real.
            if (s.address % 4 != 0 || !special_plain(w, kFnSltu) || rs(w) == 0 || rt(w) == 0 || rd(w) == 0) {
                fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
            }
        },
        [](uint32_t) { fail("duplicate packed_x address"); }, kMaxPackedXSites,
        "packed_x supports at most 256 sites");
}

std::vector<WidescreenCullKeepSite> read_cull_keep_sites(const TomlValue& cull, const std::string& path) {
    return read_family<WidescreenCullKeepSite>(
        cull, "keep", "widescreen.cull.keep",
        [&](const TomlValue& t, WidescreenCullKeepSite& s) {
            s.result = toml_int32(t, "result");
            const uint32_t o = op(s.expected);
            // The four accepted instructions all write a 0 or 1 result, which is why the
            // replacement value below is held to the same two values.
            if (o != kOpSlti && o != kOpSltiu && !is_slt_or_sltu(s.expected)) {
                fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path));
            }
            // The cast makes negative numbers huge, so -1 is refused by the same comparison that
            // refuses 2.
            if (static_cast<uint32_t>(s.result) > 1u) {
                fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path));
            }
        },
        [&](uint32_t a) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, a));
        });
}

std::vector<WidescreenCullScaleSite> read_cull_scale_sites(const TomlValue& cull, const std::string& path) {
    return read_family<WidescreenCullScaleSite>(
        cull, "scale", "widescreen.cull.scale",
        [&](const TomlValue& t, WidescreenCullScaleSite& s) {
            const std::string operand = toml_string(t, "operand");
            s.half_extent = toml_int32(t, "half_extent");
            if (operand != "rs" && operand != "rt") {
                fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path));
            }
            // The operand is stored as an index, 0 for rs and 1 for rt; the test above has already
            // ruled out other strings.
            s.operand = operand == "rt" ? 1u : 0u;
            if (s.half_extent < 1 || s.half_extent > kMaxHalfExtent) {
                fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path));
            }
            // The immediate forms are refused here because their rt field is the destination, not
            // a second value to compare.
            if (!is_slt_or_sltu(s.expected)) {
                fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path));
            }
        },
        [&](uint32_t a) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path, a));
        });
}

std::vector<WidescreenAngleSite> read_cull_angle_sites(const TomlValue& cull, const std::string& path) {
    return read_family<WidescreenAngleSite>(
        cull, "angle", "widescreen.cull.angle",
        [&](const TomlValue&, WidescreenAngleSite& s) {
            const uint32_t w = s.expected;
            // With rs 0 the instruction simply loads its immediate. 0x24040200, ADDIU
            // $4,$zero,512, passes; an immediate field of 0xFFFF, meaning -1, is refused.
            if ((op(w) != kOpAddi && op(w) != kOpAddiu) || rs(w) != 0 || imm(w) < 1 ||
                imm(w) > kMaxAngleImmediate) {
                fail(
                    fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with "
                                "imm in [1, 1023]",
                                path));
            }
            if (s.address % 4 != 0) {
                fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path,
                                 s.address));
            }
        },
        [&](uint32_t a) { fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path, a)); });
}

}  // namespace QuelvaronV4
