/*
 * Fills one RuntimeConfig from a parsed document, table by table. parse_runtime_block owns the
 * record and passes it by reference to one reader per table; a table that is absent leaves the
 * record as it was. The order matters for the language: [localization] is read before [runtime]
 * and both write rc.language, so the [runtime] value wins. Range checks here run on the 64-bit
 * TOML integer before it is narrowed to the field's type. A failed check goes through fail, whose
 * exception unwinds past the local record.
 */
#include "config/runtime_reader.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "config/controller_reader.h"
#include "config/value_readers.h"
#include "config/video_reader.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// The largest int32_t, so an LBA that passes the range check survives the cast to int32_t
// unchanged.
constexpr int64_t kLbaMax = 2147483647;
// Error messages further down spell several of these limits out as digits (1..16, 1..64, 1..4096),
// so a changed constant needs its message changed too.
constexpr size_t kWarmRoutesMax = 16;
constexpr size_t kWarmRouteLbasMax = 64;
constexpr int64_t kInstantMaxPerFrameMax = 4096;
constexpr int32_t kWarmRouteDefaultInstant = 32;
constexpr size_t kGatePredicatesMax = 8;
constexpr int64_t kRondaviOffsetMax = 60;
constexpr int64_t kCycleScaleMax = 64;
constexpr uint32_t kOverlayFloorMin = 0x10000;
constexpr uint32_t kOverlayFloorMax = 0x7FFFFF;
// Address bits 23 to 28. A gate address with one of them set lies outside the first 8 MB of its
// segment and is refused: 0x80010000 passes, 0x1F801000 does not. Bits 29 to 31 are not in the
// mask, so a KSEG0 or KSEG1 prefix is accepted.
constexpr uint32_t kMainRamMirrorBits = 0x1F800000u;
constexpr char kPersistDirName[] = "runtime.overlay_capture_persist_dir";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

void read_localization(const TomlValue& t, RuntimeConfig& rc) {
    read_string(t, "language", rc.language);
    // Read second into the same field, so "default" overrides "language" when the table has both.
    read_string(t, "default", rc.language);
    // A "languages" value that is not an array is passed over here, not reported.
    if (!toml_has(t, "languages") || !toml_is_array(toml_get(t, "languages"))) return;
    for (const TomlValue& entry : toml_array(t, "languages")) {
        if (!toml_has(toml_as_table(entry), "code")) continue;
        RuntimeConfig::LanguageOption option;
        option.code = toml_string(entry, "code");
        // The code doubles as the label when none is given. An entry whose code is empty is
        // dropped.
        option.label = toml_has(entry, "label") ? toml_string(entry, "label") : option.code;
        if (!option.code.empty()) rc.languages.push_back(std::move(option));
    }
}

// ---- [runtime] ----

void read_warm_route(const TomlValue& t, const std::string& label,
                     std::vector<RuntimeConfig::WarmCdRoute>& routes) {
    // The label names the table or the array entry in every message, which lets both spellings of
    // the option share this reader.
    if (!toml_has(t, "arm_lba") || !toml_has(t, "lbas")) fail(label + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = toml_int(t, "arm_lba");
    if (!in_range_unsigned(arm, 0, kLbaMax)) fail(fmt::format("{} arm_lba out of range: {}", label, arm));
    route.arm_lba = static_cast<int32_t>(arm);
    const TomlArray& lbas = toml_array(t, "lbas");
    // Refusing an empty list here is what makes the front() calls in the duplicate check below
    // valid.
    if (lbas.empty() || lbas.size() > kWarmRouteLbasMax) fail(label + " lbas must contain 1..64 entries");
    for (const TomlValue& entry : lbas) {
        const int64_t lba = toml_as_int(entry);
        if (!in_range_unsigned(lba, 0, kLbaMax)) fail(fmt::format("{} LBA out of range: {}", label, lba));
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    // A route without its own value gets 32; the instant_max_per_frame of [runtime] is not
    // consulted.
    route.instant_max_per_frame = kWarmRouteDefaultInstant;
    if (toml_has(t, "instant_max_per_frame")) {
        const int64_t n = toml_int(t, "instant_max_per_frame");
        if (!in_range_unsigned(n, 1, kInstantMaxPerFrameMax)) {
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, n));
        }
        route.instant_max_per_frame = static_cast<int32_t>(n);
    }
    // Two routes clash when both the arm LBA and the first LBA match; later LBAs are not compared.
    // After a route with arm 100 and lbas 200, 201, another with arm 100 and lbas 200, 300 is
    // refused, while arm 100 with lbas 201 is accepted.
    for (const RuntimeConfig::WarmCdRoute& other : routes) {
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba,
                             route.lbas.front()));
        }
    }
    routes.push_back(std::move(route));
}

void read_warm_routes(const TomlValue& t, RuntimeConfig& rc) {
    if (toml_has(t, "warm_cd_route")) {
        std::fputs(
            "quelvaron: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
            stderr);
        // This route enters the same vector before the array is read, so an array entry that
        // repeats it is reported as a duplicate.
        read_warm_route(toml_table(t, "warm_cd_route"), "[runtime.warm_cd_route]", rc.warm_cd_routes);
    }
    if (!toml_has(t, "warm_cd_routes")) return;
    const TomlValue& list = toml_get(t, "warm_cd_routes");
    // The array test has to come first, because the two tests after it treat the value as an
    // array. An empty array is an error, while an absent key is not.
    if (!toml_is_array(list) || toml_as_array(list).empty() || toml_as_array(list).size() > kWarmRoutesMax) {
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    }
    const TomlArray& routes = toml_as_array(list);
    for (size_t i = 0; i < routes.size(); ++i) {
        if (!toml_is_table(routes[i])) fail("[[runtime.warm_cd_routes]] entries must be tables");
        read_warm_route(routes[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc.warm_cd_routes);
    }
}

// The folder is joined under the project by the capture store, so it must
// not be able to name anything outside it.
void check_persist_dir(const std::string& dir) {
    // A TOML string can hold a NUL through an escape, and a C file call would end the path there,
    // so the folder used could differ from the one checked.
    if (dir.find('\0') != std::string::npos)
        fail(fmt::format("{} must not contain a NUL byte", kPersistDirName));
    const bool rooted = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
    // A drive letter is refused even with no slash after it, since C:caps is relative to that
    // drive's current folder and not to the project. The cast keeps isalpha defined for bytes
    // above 0x7F.
    const bool drive = dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
    if (rooted || drive) fail(fmt::format("{} must be project-relative", kPersistDirName));
    // Cuts the path at slashes of either kind and compares each piece whole. In caps/../x the
    // second piece is ".." and fails, while a..b is one piece and passes. An empty string is one
    // empty piece and passes too. After a trailing slash start equals dir.size(), which compare
    // still accepts as a position.
    size_t start = 0;
    while (start <= dir.size()) {
        const size_t end = dir.find_first_of("/\\", start);
        const size_t stop = end == std::string::npos ? dir.size() : end;
        if (dir.compare(start, stop - start, "..") == 0) {
            fail(fmt::format("{} must stay inside the project", kPersistDirName));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Takes a hex string or an integer. The limits apply to the physical part, but the result keeps
// its segment prefix: 0x80010000 is tested as 0x10000, the lowest floor allowed, and comes back as
// 0x80010000.
uint32_t read_overlay_region_floor(const TomlValue& t) {
    const TomlValue& v = toml_get(t, "overlay_region_floor");
    uint32_t floor = 0;
    if (toml_is_string(v)) {
        floor = parse_hex(toml_as_string(v), "runtime.overlay_region_floor");
    } else {
        const int64_t n = toml_as_int(v);
        // Without this test the cast would drop the high bits, and 0x180010000 would be taken for
        // 0x80010000.
        if (!in_range_unsigned(n, 0, 0xFFFFFFFFull)) {
            fail(fmt::format(
                "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                "allowed): {}",
                n));
        }
        floor = static_cast<uint32_t>(n);
    }
    const uint32_t physical = floor & kPhysicalMask;
    if (physical < kOverlayFloorMin || physical > kOverlayFloorMax) {
        fail(fmt::format(
            "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
            "allowed): 0x{:08X}",
            floor));
    }
    return floor;
}

void read_runtime_identity(const TomlValue& t, const fs::path& project_root, RuntimeConfig& rc) {
    read_string(t, "language", rc.language);
    if (toml_has(t, "debug_port")) {
        const int64_t port = toml_int(t, "debug_port");
        if (!in_range_unsigned(port, 0, 65535))
            fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
        rc.debug_port = static_cast<uint16_t>(port);
        rc.has_debug_port = true;
    }
    // The read stands left of the || so that it runs even when the flag is already set; the right
    // side keeps an earlier flag when the key is absent.
    rc.has_window_title = read_string(t, "window_title", rc.window_title) || rc.has_window_title;
    if (toml_has(t, "controller")) {
        // Lower-cased before the comparison, so "DualShock" is accepted and stored as "dualshock".
        rc.controller = lower_ascii(toml_string(t, "controller"));
        if (rc.controller != "digital" && rc.controller != "dualshock") {
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'",
                             rc.controller));
        }
        rc.has_controller = true;
    }
    if (toml_has(t, "memcard_dir")) {
        const std::string dir = toml_string(t, "memcard_dir");
        // An empty string selects the project root itself.
        rc.memcard_dir =
            dir.empty() ? host_resolve(project_root, project_root) : host_resolve(project_root, dir);
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = read_string(t, "disc_speed", rc.disc_speed) || rc.has_disc_speed;
    if (toml_has(t, "instant_max_per_frame")) {
        const int64_t n = toml_int(t, "instant_max_per_frame");
        if (!in_range_unsigned(n, 1, kInstantMaxPerFrameMax)) {
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", n));
        }
        rc.instant_max_per_frame = static_cast<int32_t>(n);
        rc.has_instant_max_per_frame = true;
    }
}

void read_runtime_switches(const TomlValue& t, RuntimeConfig& rc) {
    read_bool(t, "fast_boot", rc.fast_boot);
    read_bool(t, "openbios", rc.openbios);
    read_bool(t, "bios_hle", rc.bios_hle);
    read_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    read_bool(t, "hle_scheduler", rc.hle_scheduler);
    read_bool(t, "overlay_cache", rc.overlay_cache);
    read_bool(t, "overlay_capture_history", rc.overlay_capture_history);
    if (toml_has(t, "overlay_capture_persist_dir")) {
        const std::string dir = toml_string(t, "overlay_capture_persist_dir");
        check_persist_dir(dir);
        rc.overlay_capture_persist_dir = dir;
    }
    // These two also record that the document gave a value. The plain read_bool calls around them
    // discard that result.
    rc.has_turbo_loads = read_bool(t, "turbo_loads", rc.turbo_loads) || rc.has_turbo_loads;
    rc.has_offer_turbo_loads =
        read_bool(t, "offer_turbo_loads", rc.offer_turbo_loads) || rc.has_offer_turbo_loads;
    read_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read_bool(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    read_hex_array(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                   rc.idle_skip_store_counter_sites);
    read_bool(t, "idle_skip", rc.idle_skip);
}

void read_runtime_overlay(const TomlValue& t, RuntimeConfig& rc) {
    // The flag needs a non-empty command, so an empty string does not count as one being
    // configured.
    if (read_string(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd) &&
        !rc.overlay_autocompile_cmd.empty()) {
        rc.has_overlay_autocompile_cmd = true;
    }
    if (read_string(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc) &&
        !rc.overlay_autocompile_cmd_tcc.empty()) {
        rc.has_overlay_autocompile_cmd_tcc = true;
    }
    read_string(t, "overlay_backend", rc.overlay_backend);
    if (toml_has(t, "overlay_region_floor")) {
        rc.overlay_region_floor = read_overlay_region_floor(t);
        rc.has_overlay_region_floor = true;
    }
    read_hex_array(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

void read_runtime(const TomlValue& t, const fs::path& project_root, RuntimeConfig& rc) {
    read_runtime_identity(t, project_root, rc);
    read_warm_routes(t, rc);
    read_runtime_switches(t, rc);
    read_runtime_overlay(t, rc);
}

// ---- [rondavi_timing], [timing] ----

int32_t read_rondavi_offset(const TomlValue& t, const char* key, int32_t current) {
    // An absent key hands back the caller's own value, so the assignment in read_rondavi_timing
    // leaves the field unchanged.
    if (!toml_has(t, key)) return current;
    const int64_t n = toml_int(t, key);
    if (!in_range_unsigned(n, 0, kRondaviOffsetMax))
        fail(fmt::format("[rondavi_timing] {} out of range (0..60): {}", key, n));
    return static_cast<int32_t>(n);
}

void read_rondavi_timing(const TomlValue& t, RuntimeConfig& rc) {
    // Set because the table exists, even if it holds no keys.
    rc.has_rondavi_timing = true;
    if (toml_has(t, "mode")) rc.rondavi_mode = lower_ascii(toml_string(t, "mode"));
    rc.extra_early = read_rondavi_offset(t, "extra_early", rc.extra_early);
    rc.extra_late = read_rondavi_offset(t, "extra_late", rc.extra_late);
}

// addr and value are required: a missing one is the library's key error.
uint32_t read_gate_word(const TomlValue& t, const char* key) {
    const int64_t n = toml_int(t, key);
    if (!in_range_unsigned(n, 0, 0xFFFFFFFFull)) {
        fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    }
    return static_cast<uint32_t>(n);
}

RuntimeConfig::CycleScaleGate read_gate_predicate(const TomlValue& t) {
    RuntimeConfig::CycleScaleGate gate;
    gate.addr = read_gate_word(t, "addr");
    // Without these keys, size and mask keep the defaults of CycleScaleGate.
    if (toml_has(t, "size")) gate.size = read_gate_word(t, "size");
    if (toml_has(t, "mask")) gate.mask = read_gate_word(t, "mask");
    gate.value = read_gate_word(t, "value");
    const bool size_ok = gate.size == 1 || gate.size == 2 || gate.size == 4;
    // The size test must stay first: with size 0 the || stops there and the modulo by zero is not
    // evaluated. Address 0x80010002 with size 4 leaves remainder 2 and is refused; with size 2 it
    // passes.
    if (!size_ok || gate.addr % gate.size != 0 || (gate.addr & kMainRamMirrorBits) != 0) {
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    }
    return gate;
}

void read_timing(const TomlValue& t, RuntimeConfig& rc) {
    if (toml_has(t, "guest_cycle_scale")) {
        const int64_t n = toml_int(t, "guest_cycle_scale");
        if (!in_range_unsigned(n, 1, kCycleScaleMax)) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<uint32_t>(n);
    }
    read_bool(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    read_bool(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    if (!toml_has(t, "guest_cycle_scale_gate")) return;
    const TomlValue& gate = toml_get(t, "guest_cycle_scale_gate");
    // A single table is shorthand for a list of one predicate.
    if (toml_is_table(gate)) {
        rc.guest_cycle_scale_gate.push_back(read_gate_predicate(gate));
        return;
    }
    const TomlArray& list = toml_as_array(gate);
    // An empty array is valid and adds no predicate.
    if (list.size() > kGatePredicatesMax) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const TomlValue& entry : list)
        rc.guest_cycle_scale_gate.push_back(read_gate_predicate(toml_as_table(entry)));
}

}  // namespace

RuntimeConfig parse_runtime_block(const TomlValue& document, const fs::path& project_root) {
    RuntimeConfig rc;
    if (toml_has(document, "localization")) read_localization(toml_table(document, "localization"), rc);
    if (toml_has(document, "runtime")) read_runtime(toml_table(document, "runtime"), project_root, rc);
    if (toml_has(document, "rondavi_timing")) read_rondavi_timing(toml_table(document, "rondavi_timing"), rc);
    if (toml_has(document, "timing")) read_timing(toml_table(document, "timing"), rc);
    if (toml_has(document, "video")) read_video_table(toml_table(document, "video"), project_root, rc);
    if (toml_has(document, "launcher")) read_launcher_table(toml_table(document, "launcher"), rc);
    if (toml_has(document, "audio")) read_audio_table(toml_table(document, "audio"), rc);
    if (toml_has(document, "controller")) read_controller_table(toml_table(document, "controller"), rc);
    return rc;
}

}  // namespace QuelvaronV4
