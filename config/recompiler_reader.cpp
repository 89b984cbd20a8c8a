/*
 * Copies the code generator's settings out of a parsed game.toml into a GameConfig and rejects
 * values that break its rules. The work is split into a head and a tail pass, which look up the
 * [recompiler] table separately and fill different fields of the same GameConfig. Bad values found
 * here go to fail(), which throws std::runtime_error, so the passes return nothing and the caller
 * sees an exception. Fields and patches written before a throw stay in cfg, because nothing is
 * rolled back.
 */
#include "config/recompiler_reader.h"

#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/project_root.h"
#include "config/value_readers.h"
#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// With has_set, a missing block reads as an empty table, so the key lookups that follow find
// nothing and need no special case. Without it, a missing block throws.
const TomlValue& recompiler_table(const TomlValue& document, const RecompilerReadContext& ctx) {
    if (toml_has(document, "recompiler")) return toml_table(document, "recompiler");
    if (!ctx.has_set) fail(fmt::format("{}: missing [recompiler] block", ctx.config_path));
    return toml_empty_table();
}

// An absent key gives an empty path and skips host_resolve, so "not set" stays distinct from a
// path under the project root.
std::filesystem::path read_resolved(const TomlValue& t, const char* key, const RecompilerReadContext& ctx) {
    if (!toml_has(t, key)) return {};
    return host_resolve(ctx.project_root, toml_string(t, key));
}

RecompilerPatch read_patch(const TomlValue& t) {
    RecompilerPatch patch;
    patch.id = toml_string(t, "id");
    patch.address = parse_hex(toml_string(t, "address"), "recompiler.patch.address");
    patch.expected = parse_hex(toml_string(t, "expected"), "recompiler.patch.expected");
    patch.replacement = parse_hex(toml_string(t, "replacement"), "recompiler.patch.replacement");
    read_string(t, "note", patch.note);
    return patch;
}

// Patches name guest words by physical address: a KSEG0 and a KSEG1 or KUSEG
// spelling of one word are the same site and must not be patched twice.
void read_patches(const TomlValue& t, const RecompilerReadContext& ctx, GameConfig& cfg) {
    if (!toml_has(t, "patch")) return;
    // Both sets live for one call, so duplicates are caught within this document's patch array and
    // not against patches already in cfg.
    std::set<std::string> ids;
    std::set<uint32_t> physical;
    for (const TomlValue& entry : toml_array(t, "patch")) {
        RecompilerPatch patch = read_patch(toml_as_table(entry));
        if (patch.id.empty()) fail("recompiler.patch.id must not be empty");
        // MIPS instructions are four-byte words: 0x80010004 passes, while 0x80010002 leaves
        // remainder 2 and throws.
        if (patch.address % 4 != 0) {
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                             ctx.config_path, patch.id, patch.address));
        }
        if (!ids.insert(patch.id).second) {
            fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", ctx.config_path, patch.id));
        }
        // 0x80010000 and 0xA0010000 name the same physical word, so the second insert fails. The
        // patch keeps its address as written; the masked form serves the comparison and the
        // message.
        const uint32_t phys = patch.address & kPhysicalMask;
        if (!physical.insert(phys).second) {
            fail(
                fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG "
                            "aliases are one site)",
                            ctx.config_path, phys));
        }
        // The move has to come last, since the messages above still read patch.id.
        cfg.patches.push_back(std::move(patch));
    }
}

// Mod instruction sites must be main RAM as seen through KUSEG, KSEG0 or
// KSEG1.
void read_mod_instruction_sites(const TomlValue& t, GameConfig& cfg) {
    read_hex_array(t, "mod_instruction_sites", "recompiler.mod_instruction_sites", cfg.mod_instruction_sites);
    // The loop checks sites without normalising them, so each one keeps the segment spelling it
    // was read with.
    for (uint32_t site : cfg.mod_instruction_sites) {
        if (site >= kKseg2Base || (site & kMainRamWordMask) != 0)
            fail("mod instruction site must be aligned main RAM");
    }
}

void read_vsync_query(const TomlValue& document, const RecompilerReadContext& ctx, GameConfig& cfg) {
    if (!toml_has(document, "load_accel")) return;
    const TomlValue& accel = toml_table(document, "load_accel");
    if (!toml_has(accel, "vsync_query")) return;
    const TomlValue& q = toml_table(accel, "vsync_query");
    static const char* const kKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                        "timer1_cache_addr"};
    // The five addresses are all or nothing. With none set, the function returns before the
    // event_horizon keys are looked at, so those have no effect on their own; with one to four
    // set, it throws.
    int present = 0;
    for (const char* key : kKeys) present += toml_has(q, key) ? 1 : 0;
    if (present == 0) return;
    if (present != 5) {
        fail(fmt::format(
            "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
            "timer1_cache_addr must be set together",
            ctx.config_path));
    }
    // Paired with kKeys by index, so adding or moving an entry means changing both lists in step,
    // along with the literal 5 in the count check and in the loop.
    uint32_t* fields[] = {&cfg.vsync_query.func, &cfg.vsync_query.counter_addr,
                          &cfg.vsync_query.gpustat_ptr_addr, &cfg.vsync_query.timer1_ptr_addr,
                          &cfg.vsync_query.timer1_cache_addr};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = parse_hex(toml_string(q, kKeys[i]), fmt::format("load_accel.vsync_query.{}", kKeys[i]));
    }
    read_hex_array(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                   cfg.event_horizon_sites);
    read_hex_array(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                   cfg.event_horizon_extra_sites);
    read_bool(q, "event_horizon_any", cfg.event_horizon_any);
}

}  // namespace

void read_recompiler_head(const TomlValue& document, const RecompilerReadContext& ctx, GameConfig& cfg) {
    const TomlValue& t = recompiler_table(document, ctx);
    // A member of a set may have the block but no seeds; cfg.seeds then becomes an empty path.
    if (!toml_has(t, "seeds") && !ctx.has_set)
        fail(fmt::format("{}: [recompiler] missing 'seeds' field", ctx.config_path));
    cfg.seeds = read_resolved(t, "seeds", ctx);
    cfg.bios_thunks = read_resolved(t, "bios_thunks", ctx);
    cfg.bios_config = read_resolved(t, "bios_config", ctx);
    cfg.out_dir =
        host_resolve(ctx.project_root, toml_has(t, "out_dir") ? toml_string(t, "out_dir") : "generated");
    read_bool(t, "strict", cfg.strict);
    read_string(t, "discovery", cfg.discovery);
    // Tests the field after the read and not the TOML text, so a default left in cfg must be one
    // of these two words as well. The comparison is case-sensitive.
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable") {
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", ctx.config_path));
    }
    // Directories are dropped before the stem is derived: disc/GAME.EXE hands GAME.EXE to
    // derive_out_stem.
    if (!read_string(t, "out_stem", cfg.out_stem)) {
        cfg.out_stem = derive_out_stem(std::filesystem::path(ctx.exe_text).filename().string());
    }
    read_patches(t, ctx, cfg);
}

void read_recompiler_tail(const TomlValue& document, const RecompilerReadContext& ctx, GameConfig& cfg) {
    if (toml_has(document, "data_shards")) {
        read_hex_array(toml_table(document, "data_shards"), "funcs", "data_shards.funcs",
                       cfg.data_shards_funcs);
    }
    const TomlValue& t = recompiler_table(document, ctx);
    read_mod_instruction_sites(t, cfg);
    read_hex_array(t, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                   cfg.mod_function_entry_funcs);
    read_hex_array(t, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    read_bool(t, "load_charge_batch", cfg.load_charge_batch);
    read_hex_array(t, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                   cfg.load_charge_batch_funcs);
    // Must run after hot_funcs is read. Batching switched on without a list of its own takes over
    // the hot functions; with batching off, an empty list stays empty.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
        cfg.load_charge_batch_funcs = cfg.hot_funcs;
    read_vsync_query(document, ctx, cfg);
}

}  // namespace QuelvaronV4
