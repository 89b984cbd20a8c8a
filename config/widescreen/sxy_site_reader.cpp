/*
 * Reads and verifies descriptions of a run of AND instructions followed by a branch on their
 * result. Each entry is parsed whole, then its list sizes, registers, addresses, AND words and
 * branch word are checked in that order, since later checks index lists and rely on facts the
 * earlier ones proved. A set of physical addresses is shared across the entries of one read, so no
 * two can claim the same instruction. Any failure throws an error carrying the config path.
 */
#include "config/widescreen/sxy_site_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/instruction_fields.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

using namespace insn;

// Distances below are in bytes at 4 per instruction: the 16th instruction starts 60 bytes after
// the first, and 16 bytes reach the fourth one after the last AND.
constexpr size_t kMaxSxySites = 64;
// The fold covers at most 16 instructions and the branch follows the last
// AND within four.
constexpr uint32_t kMaxFoldSpan = 60;
constexpr uint32_t kMaxConsumerDistance = 16;
constexpr uint32_t kSegmentBits = 0xE0000000u;

// A short-lived bundle of references to the caller's path and address set, so both must outlive
// it. Its const methods can still add to the set, because const does not reach through a reference
// member.
struct SxyReader {
    const std::string& path;
    std::set<uint32_t>& used;

    [[noreturn]] void fail(const std::string& detail) const { throw sxy_site_error(path, detail); }

    std::vector<uint32_t> hex_list(const TomlValue& t, const char* key) const {
        const std::string label = fmt::format("widescreen.cull.sxy.{}", key);
        std::vector<uint32_t> out;
        for (const TomlValue& v : toml_array(t, key)) out.push_back(parse_hex(toml_as_string(v), label));
        return out;
    }

    std::vector<uint32_t> vertex_regs(const TomlValue& t) const {
        std::vector<uint32_t> regs;
        for (const TomlValue& v : toml_array(t, "vertex_regs")) {
            const int64_t reg = toml_as_int(v);
            // Register 0 is excluded because it always reads as zero and cannot hold a vertex. The
            // test is on the 64-bit value, before narrowing could bring a large number into range.
            if (reg < 1 || reg > 31) fail(fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
            regs.push_back(static_cast<uint32_t>(reg));
        }
        return regs;
    }

    // Needs a non-empty fold list, which parse ensures by its size check. With a first AND at
    // 0x80010000, the last may be at 0x8001003C at most, and the branch then at 0x8001004C at
    // most.
    void check_addresses(const WidescreenSxyCullSite& s) const {
        std::vector<uint32_t> addresses = s.fold_addresses;
        addresses.push_back(s.consumer_address);
        // The top three bits must match throughout, so 0x80010000 followed by 0xA0010004 is
        // refused even though the second is higher.
        const uint32_t segment = addresses.front() & kSegmentBits;
        for (size_t i = 0; i < addresses.size(); ++i) {
            const uint32_t a = addresses[i];
            if (a % 4 != 0 || (a & kSegmentBits) != segment) {
                fail(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
            }
            // Strictly rising order also keeps the unsigned subtractions below from wrapping.
            if (i > 0 && a <= addresses[i - 1]) {
                fail(fmt::format("0x{:08X} must follow 0x{:08X}", a, addresses[i - 1]));
            }
            // Addresses are recorded one by one as they pass, the branch included, so a later
            // entry may not reuse a branch either.
            if (!used.insert(a & kPhysicalMask).second) {
                fail(fmt::format("address 0x{:08X} is already used by another sxy site", a));
            }
        }
        if (s.fold_addresses.back() - s.fold_addresses.front() > kMaxFoldSpan) {
            fail("the AND fold spans more than 16 instructions");
        }
        if (s.consumer_address - s.fold_addresses.back() > kMaxConsumerDistance) {
            fail("consumer_address must be within 4 instructions of the last AND");
        }
    }

    // AND M, V0, mask; AND M, Vj, M (either operand order) for the others.
    void check_fold(const WidescreenSxyCullSite& s, uint32_t m) const {
        // The words must follow the order of vertex_regs. With vertices 8, 9, 10, mask register 11
        // and fold register 2, the accepted run is AND 2,8,11 then AND 2,9,2 then AND 2,2,10; the
        // last shows the swapped operand order.
        const std::vector<uint32_t>& regs = s.vertex_regs;
        for (size_t j = 0; j < s.vertex_count; ++j) {
            const uint32_t l = s.fold_expected[j];
            const uint32_t v = regs[j];
            if (!special_plain(l, kFnAnd) || rd(l) != m) {
                fail(fmt::format(
                    "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND",
                    l));
            }
            // A fold that wrote into a vertex register would destroy that vertex's word.
            if (v == m) fail(fmt::format("vertex register {} is the fold register", v));
            uint32_t other = 0;
            if (rs(l) == v) {
                other = rt(l);
            } else if (rt(l) == v) {
                other = rs(l);
            } else {
                fail(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", l, v));
            }
            if (j == 0) {
                const bool is_vertex = std::find(regs.begin(), regs.end(), other) != regs.end();
                // The other operand of the first AND has to be the mask, so $zero, the fold
                // register's old value and another vertex are refused. AND 2,8,8 fails here as
                // well, since its second operand is vertex 8 again.
                if (other == 0 || other == m || is_vertex) {
                    fail(fmt::format(
                        "first AND 0x{:08X} must combine vertex register {} with a separate mask register", l,
                        v));
                }
            } else if (other != m) {
                fail(fmt::format(
                    "fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", l, v,
                    m));
            }
        }
    }

    void check_consumer(uint32_t w, uint32_t m) const {
        const bool branch = op(w) == kOpBeq || op(w) == kOpBne;
        // BEQ and BNE compare symmetrically, so $zero may stand on either side. The caller has
        // already refused a fold register of 0, for which a branch comparing $zero with itself
        // would match.
        const bool against_zero = (rs(w) == m && rt(w) == 0) || (rs(w) == 0 && rt(w) == m);
        if (!branch || !against_zero) {
            fail(fmt::format(
                "consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", w, m));
        }
    }

    WidescreenSxyCullSite parse(const TomlValue& t) const {
        WidescreenSxyCullSite s;
        const std::string kind = toml_string(t, "kind");
        if (kind != "tri" && kind != "quad") fail("kind must be \"tri\" or \"quad\"");
        s.vertex_count = kind == "tri" ? 3 : 4;
        s.vertex_regs = vertex_regs(t);
        s.fold_addresses = hex_list(t, "fold_addresses");
        s.fold_expected = hex_list(t, "fold_expected");
        s.consumer_address =
            parse_hex(toml_string(t, "consumer_address"), "widescreen.cull.sxy.consumer_address");
        s.consumer_expected =
            parse_hex(toml_string(t, "consumer_expected"), "widescreen.cull.sxy.consumer_expected");
        const size_t n = s.vertex_count;
        // Must come before the checks below, which read fold_expected[0] and index all three lists
        // up to the vertex count.
        if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n) {
            fail(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
        }
        // Sorting a copy brings equal registers together while the original keeps the order that
        // check_fold depends on.
        std::vector<uint32_t> sorted = s.vertex_regs;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            fail("vertex_regs must be distinct");
        check_addresses(s);
        // The destination of the first AND defines the fold register that every later AND and the
        // branch are compared against.
        const uint32_t m = rd(s.fold_expected[0]);
        if (m == 0) fail("the AND fold must not write $zero");
        check_fold(s, m);
        check_consumer(s.consumer_expected, m);
        return s;
    }
};

}  // namespace

std::runtime_error sxy_site_error(const std::string& config_path, const std::string& detail) {
    return std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] {}", config_path, detail));
}

WidescreenSxyCullSite parse_sxy_cull_site(const TomlValue& entry, const std::string& config_path,
                                          std::set<uint32_t>& used) {
    return SxyReader{config_path, used}.parse(entry);
}

std::vector<WidescreenSxyCullSite> read_sxy_cull_sites(const TomlValue& cull,
                                                       const std::string& config_path) {
    std::vector<WidescreenSxyCullSite> sites;
    std::set<uint32_t> used;
    for (const TomlValue* t : table_array_entries(cull, "sxy")) {
        sites.push_back(parse_sxy_cull_site(*t, config_path, used));
        // The 65th entry is parsed before the count is tested, so a mistake inside it is reported
        // ahead of the limit.
        if (sites.size() > kMaxSxySites) {
            throw sxy_site_error(config_path, "supports at most 64 sites");
        }
    }
    return sites;
}

}  // namespace QuelvaronV4
