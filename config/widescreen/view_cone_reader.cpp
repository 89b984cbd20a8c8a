/*
 * Loads the settings for a cone-shaped view test: where the forward vector is read, which
 * registers hold the object and its coordinates, three queues and the instruction sites. The main
 * reader stores and checks the cone-wide values first, because the queue check needs the reserve
 * and each site is given the cone-wide registers. Optional integers fall back quietly when missing
 * or of the wrong type, while range errors throw. Fields are written into cfg along the way, so a
 * throw can leave it partly filled.
 */
#include "config/widescreen/view_cone_reader.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/instruction_fields.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

using namespace insn;

constexpr uint32_t kMaxObjectTypeOffset = 65535;
constexpr uint32_t kMaxPixels = 256;  // hysteresis and queue reserve
constexpr uint32_t kMaxQueueCapacity = 32767;
constexpr int32_t kMaxCosine = 1023;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

[[noreturn]] void fail_table(const std::string& path, const std::string& detail) {
    fail(fmt::format("{}: [widescreen.cull.aspect_cone] {}", path, detail));
}

// Returns a reference to the array inside the parsed table, so it is valid only as long as that
// table. The size check is what lets callers index 0 to 2 freely.
const TomlArray& triple(const TomlValue& cone, const std::string& key, const std::string& path) {
    const TomlArray& list = toml_array(cone, key);
    if (list.size() != 3) fail_table(path, key + " must contain exactly three values");
    return list;
}

// Keys whose value of another TOML type counts as absent.
int32_t lenient_int32(const TomlValue& t, const char* key, int32_t fallback) {
    if (!toml_has(t, key) || !toml_is_integer(toml_get(t, key))) return fallback;
    return toml_int32(t, key);
}

std::string label_of(const std::string& key) {
    return "widescreen.cull.aspect_cone." + key;
}

// Relies on aspect_cone_queue_reserve being set already, since every capacity is compared with it.
void read_queues(const TomlValue& cone, const std::string& path, GameConfig& cfg) {
    cfg.aspect_cone_queue_count_addrs = read_hex_triple(cone, "queue_count_addrs", path);
    cfg.aspect_cone_queue_capacities = read_int_triple(cone, "queue_capacities", path);
    cfg.aspect_cone_queue_type_masks = read_hex_triple(cone, "queue_type_masks", path);
    const auto& masks = cfg.aspect_cone_queue_type_masks;
    for (size_t q = 0; q < 3; ++q) {
        const uint32_t capacity = cfg.aspect_cone_queue_capacities[q];
        if (cfg.aspect_cone_queue_count_addrs[q] % 2 != 0) {
            fail_table(path, "queue_count_addrs values must be halfword-aligned");
        }
        if (capacity < 1 || capacity > kMaxQueueCapacity) {
            fail_table(path, "queue_capacities values must be in [1, 32767]");
        }
        // Equality is refused too: a capacity of 16 with a reserve of 16 would leave no free slot,
        // while 17 leaves one.
        if (cfg.aspect_cone_queue_reserve >= capacity) {
            fail_table(path, "queue_reserve must be smaller than every queue capacity");
        }
        // Collects the bits of the queues before this one, so each pair is compared once. Masks
        // 0x3, 0xC and 0x8 fail at the third queue: the earlier bits are 0xF, and 0xF & 0x8 is not
        // 0.
        const uint32_t earlier = q == 0 ? 0u : q == 1 ? masks[0] : (masks[0] | masks[1]);
        if ((masks[q] & earlier) != 0) fail_table(path, "queue_type_masks must not overlap");
    }
}

WidescreenAspectConeSite read_site(const TomlValue& t, const std::string& path, const GameConfig& cfg) {
    WidescreenAspectConeSite s;
    s.address = parse_hex(toml_string(t, "address"), "widescreen.cull.aspect_cone.sites.address");
    s.expected = parse_hex(toml_string(t, "expected"), "widescreen.cull.aspect_cone.sites.expected");
    // The mask keeps the opcode, shift amount and function fields and drops the three registers.
    // 0x0043102A, SLT $2,$2,$3, reduces to 0x2A and matches; SLTU reduces to 0x2B and does not.
    const bool slt = (s.expected & 0xFC0007FFu) == kFnSlt;
    if (!slt && op(s.expected) != kOpSlti) {
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT",
                         path));
    }
    // Only an SLTI carries its threshold in the word; an SLT site without one
    // falls to 0, which the range check refuses.
    const int32_t fallback = slt ? 0 : static_cast<int32_t>(imm(s.expected));
    // For 0x28420300, an SLTI with immediate 0x300, the threshold is 768 unless the entry gives
    // its own. An immediate above 1023 can still be used if the entry overrides it with a value in
    // range.
    s.cosine_threshold = lenient_int32(t, "cosine_threshold", fallback);
    if (s.cosine_threshold < 1 || s.cosine_threshold > kMaxCosine) {
        fail(
            fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] "
                        "(and is required "
                        "for SLT)",
                        path));
    }
    // The cone-wide registers are passed along with each key, which is why read_aspect_cone must
    // have stored and checked them before any site is read.
    s.object_reg = read_register_index(t, "object_reg", cfg.aspect_cone_object_reg, path);
    s.x_reg = read_register_index(t, "x_reg", cfg.aspect_cone_x_reg, path);
    s.z_reg = read_register_index(t, "z_reg", cfg.aspect_cone_z_reg, path);
    s.y_reg = read_register_index(t, "y_reg", cfg.aspect_cone_y_reg, path);
    s.queue_guard = true;
    // A value that is not a boolean is ignored and the guard stays on; only an explicit false
    // turns it off.
    if (toml_has(t, "queue_guard") && toml_is_boolean(toml_get(t, "queue_guard"))) {
        s.queue_guard = toml_bool(t, "queue_guard");
    }
    if (s.address % 4 != 0) {
        fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, s.address));
    }
    return s;
}

void read_sites(const TomlValue& cone, const std::string& path, GameConfig& cfg) {
    const std::vector<const TomlValue*> entries = table_array_entries(cone, "sites");
    // A cone without sites is an error, unlike the other cull families, where an empty array is
    // accepted.
    if (entries.empty()) fail_table(path, "requires at least one [[...sites]] entry");
    std::set<uint32_t> used;
    for (const TomlValue* t : entries) {
        const WidescreenAspectConeSite s = read_site(*t, path, cfg);
        // Compared by physical address, so two spellings of one location count as a repeat. The
        // set covers this call only, and accepted sites are appended to the list in file order.
        if (!used.insert(s.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path, s.address));
        }
        cfg.aspect_cone_sites.push_back(s);
    }
}

}  // namespace

std::array<uint32_t, 3> read_hex_triple(const TomlValue& cone, const std::string& key,
                                        const std::string& path) {
    std::array<uint32_t, 3> out{};
    const TomlArray& list = triple(cone, key, path);
    // The fixed bound of 3 matches both the output array and the length that triple has just
    // verified.
    for (size_t i = 0; i < 3; ++i) out[i] = parse_hex(toml_as_string(list[i]), label_of(key));
    return out;
}

std::array<uint32_t, 3> read_int_triple(const TomlValue& cone, const std::string& key,
                                        const std::string& path) {
    std::array<uint32_t, 3> out{};
    const TomlArray& list = triple(cone, key, path);
    for (size_t i = 0; i < 3; ++i) {
        const int32_t v = static_cast<int32_t>(toml_as_int(list[i]));
        if (v < 0) fail_table(path, key + " values must be non-negative");
        out[i] = static_cast<uint32_t>(v);
    }
    return out;
}

// Call once per config with the aspect_cone table; the plain toml_* reads below are for keys
// without a fallback.
void read_aspect_cone(const TomlValue& cone, const std::string& path, GameConfig& cfg) {
    cfg.aspect_cone_forward_addr = parse_hex(toml_string(cone, "forward_addr"), label_of("forward_addr"));
    const int32_t type_offset = toml_int32(cone, "object_type_offset");
    cfg.aspect_cone_object_reg = toml_int32(cone, "object_reg");
    cfg.aspect_cone_x_reg = toml_int32(cone, "x_reg");
    cfg.aspect_cone_z_reg = toml_int32(cone, "z_reg");
    cfg.aspect_cone_y_reg = toml_int32(cone, "y_reg");
    const int32_t hysteresis = lenient_int32(cone, "hysteresis_pixels", 0);
    const int32_t reserve = lenient_int32(cone, "queue_reserve", 0);
    // The unsigned cast turns a negative offset into a huge number, so one comparison covers both
    // ends of the range. The register and pixel checks below work the same way.
    if (static_cast<uint32_t>(type_offset) > kMaxObjectTypeOffset) {
        fail_table(path, "object_type_offset must be in [0, 65535]");
    }
    for (int32_t reg :
         {cfg.aspect_cone_object_reg, cfg.aspect_cone_x_reg, cfg.aspect_cone_z_reg, cfg.aspect_cone_y_reg}) {
        if (static_cast<uint32_t>(reg) > 31u) fail_table(path, "register indices must be in [0, 31]");
    }
    if (static_cast<uint32_t>(hysteresis) > kMaxPixels || static_cast<uint32_t>(reserve) > kMaxPixels) {
        fail_table(path, "hysteresis_pixels and queue_reserve must be in [0, 256]");
    }
    // The vector's components are 2 bytes apart, as the offsets 0, 2 and 4 show, so its address
    // has to be even.
    if (cfg.aspect_cone_forward_addr % 2 != 0) fail_table(path, "forward_addr must be halfword-aligned");
    // These three are converted to unsigned only after their checks, so a negative value never
    // reaches cfg.
    cfg.aspect_cone_object_type_offset = static_cast<uint32_t>(type_offset);
    cfg.aspect_cone_hysteresis_pixels = static_cast<uint32_t>(hysteresis);
    cfg.aspect_cone_queue_reserve = static_cast<uint32_t>(reserve);
    if (toml_has(cone, "forward_offsets")) {
        const std::array<uint32_t, 3> offsets = read_int_triple(cone, "forward_offsets", path);
        std::array<uint32_t, 3> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        // Comparing a sorted copy accepts each order of the three offsets and nothing else: 4, 0,
        // 2 passes, while 0, 2, 2 is refused for the repeat.
        if (sorted != std::array<uint32_t, 3>{0, 2, 4}) {
            fail_table(
                path, "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
        }
        // Stores the order as written, not the sorted one, because the position tells which axis
        // an offset belongs to. Without the key the field keeps its earlier value.
        cfg.aspect_cone_forward_offsets = offsets;
    }
    // Both calls must stay after the assignments above: the queues are checked against the
    // reserve, and the sites take the cone-wide registers.
    read_queues(cone, path, cfg);
    read_sites(cone, path, cfg);
}

}  // namespace QuelvaronV4
