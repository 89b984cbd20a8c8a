/*
 * Builds a GameConfig from one game.toml. load_game_config settles the absolute path and the
 * project root, parses the document once, then passes it to the table readers in a fixed order,
 * with LoadContext carrying what early steps learn to later ones. The identity step comes first
 * because it fills the [set] flag and the executable text that the recompiler readers receive. A
 * failure leaves by exception, so no half-filled record is returned.
 */
#include "config/game_config.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "config/netplay_reader.h"
#include "config/project_root.h"
#include "config/psx_exe.h"
#include "config/recompiler_reader.h"
#include "config/runtime_reader.h"
#include "config/sites/draw_distance_reader.h"
#include "config/sites/mod_immediate_reader.h"
#include "config/toml_access.h"
#include "config/value_readers.h"
#include "config/widescreen/widescreen_reader.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

constexpr uint32_t kSetLoadAddress = 0x80010000;
// The BIOS's own default for a program that names no stack.
constexpr uint32_t kDefaultStackBase = 0x801FFFF0;
constexpr uint32_t kTextPage = 0x1000;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// What the executable's header tells when game.toml leaves a value out.
struct DetectedHeader {
    // Turns true only once the executable has been parsed. While it is false the zeros below mean
    // nothing was detected, not address 0.
    bool read = false;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
};

// Filled in stages: the paths before parsing, has_set and exe_text while the identity table is
// read.
struct LoadContext {
    fs::path path;          // absolute
    std::string path_text;  // the same, for messages
    fs::path project_root;
    // Whether the document has a [set] table. It relaxes what [game] must give: no executable is
    // required, and load_address and text_size may be left out.
    bool has_set = false;
    std::string exe_text;  // [game] exe or rom as written
};

fs::path make_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path abs = host_absolute(path, ec);
    if (ec) throw fs::filesystem_error("cannot make the game config path absolute", path, ec);
    return abs;
}

TomlValue parse_document(const LoadContext& ctx) {
    // Only the syntax error is caught, to put the file's path in front of it. Anything else thrown
    // by the parser keeps its type.
    try {
        return toml_parse_file(ctx.path);
    } catch (const TomlSyntaxError& e) {
        fail(fmt::format("TOML syntax error in {}: {}", ctx.path_text, e.what()));
    }
}

// [game] wins when both tables are present; [program] is then not read here. The result is a
// reference, so the document has to outlive its use.
const TomlValue& identity_table(const TomlValue& doc, const LoadContext& ctx) {
    if (toml_has(doc, "game")) return toml_table(doc, "game");
    if (toml_has(doc, "program")) return toml_table(doc, "program");
    fail(fmt::format("{}: missing [game] (or [program]) block", ctx.path_text));
}

// [set] title stands in only when [game] has no name and the title is a string. A title of another
// type is passed over, and the last line asks [game] for the name as usual.
std::string read_name(const TomlValue& game, const TomlValue& doc) {
    if (!toml_has(game, "name") && toml_has(doc, "set")) {
        const TomlValue& set = toml_get(doc, "set");
        if (toml_has(set, "title") && toml_is_string(toml_get(set, "title")))
            return toml_string(set, "title");
    }
    return toml_string(game, "name");
}

void read_executable(const TomlValue& game, LoadContext& ctx, GameConfig& cfg) {
    const bool has_exe = toml_has(game, "exe");
    if (!has_exe && !toml_has(game, "rom") && !ctx.has_set) {
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", ctx.path_text));
    }
    // exe is preferred when both keys are given. With a [set] table and neither key, exe_text and
    // cfg.exe stay empty, and header detection is skipped.
    if (has_exe || toml_has(game, "rom")) ctx.exe_text = toml_string(game, has_exe ? "exe" : "rom");
    if (!ctx.exe_text.empty()) cfg.exe = host_resolve(ctx.project_root, ctx.exe_text);
}

// A missing or unreadable executable only means nothing was detected.
DetectedHeader detect_header(const TomlValue& game, const GameConfig& cfg) {
    DetectedHeader d;
    const bool all_given = toml_has(game, "load_address") && toml_has(game, "entry_pc") &&
                           toml_has(game, "text_size") && toml_has(game, "stack_base");
    // The executable is opened only if at least one of the four values is left to find out.
    if (all_given || cfg.exe.empty()) return d;
    std::string error;
    const auto exe = Quelvaron::PS1ExeParser::parse_file(cfg.exe, error);
    if (!exe) return d;
    d.read = true;
    d.load_address = exe->header.load_address();
    d.entry_pc = exe->header.entry_pc();
    // Rounds the size up to a whole 4 KiB page: 0x12345 becomes 0x13000, while 0x13000 stays as it
    // is. The sum is made in 64 bits so that adding 0xFFF cannot wrap.
    d.text_size =
        static_cast<uint32_t>((uint64_t{exe->header.program_size()} + kTextPage - 1) / kTextPage * kTextPage);
    d.stack_base = exe->header.stack_base();
    return d;
}

// Each value is taken from game.toml first, then from the executable's header, then from a
// fallback if there is one. cfg.exe must be set before this runs, as detection reads it.
void read_layout(const TomlValue& game, const LoadContext& ctx, GameConfig& cfg) {
    const DetectedHeader d = detect_header(game, cfg);
    if (toml_has(game, "load_address")) {
        cfg.load_address = parse_hex(toml_string(game, "load_address"), "game.load_address");
    } else if (d.read) {
        cfg.load_address = d.load_address;
    } else if (ctx.has_set) {
        cfg.load_address = kSetLoadAddress;
    } else {
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    }
    if (toml_has(game, "entry_pc")) {
        cfg.entry_pc = parse_hex(toml_string(game, "entry_pc"), "game.entry_pc");
    } else {
        // The load address is the last resort for the entry point, so it has to be settled above
        // first.
        cfg.entry_pc = d.read ? d.entry_pc : cfg.load_address;
    }
    if (toml_has(game, "text_size")) {
        cfg.text_size = parse_hex(toml_string(game, "text_size"), "game.text_size");
    } else if (d.read) {
        cfg.text_size = d.text_size;
    } else if (!ctx.has_set) {
        // With a [set] table there is no error and text_size keeps its default of 0.
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    }
    if (toml_has(game, "stack_base")) {
        cfg.stack_base = parse_hex(toml_string(game, "stack_base"), "game.stack_base");
    } else {
        // A header stack base of 0 counts as not given and takes the default, even though the
        // header was read.
        cfg.stack_base = (d.read && d.stack_base != 0) ? d.stack_base : kDefaultStackBase;
    }
}

void read_discs(const TomlValue& game, const LoadContext& ctx, GameConfig& cfg) {
    // When discs is present, a single disc key is ignored.
    if (toml_has(game, "discs")) {
        for (const TomlValue& disc : toml_array(game, "discs")) {
            cfg.discs.push_back(host_resolve(ctx.project_root, toml_as_string(disc)));
        }
    } else if (toml_has(game, "disc")) {
        cfg.discs.push_back(host_resolve(ctx.project_root, toml_string(game, "disc")));
    }
    read_string_array(game, "disc_serials", cfg.disc_serials);
    if (!toml_has(game, "program_discs")) return;
    // Positions are checked against the list built above, so the discs must be read first. With
    // two discs, [2, 1] is accepted while [3], [0] and [1, 1] throw; with no discs, any entry
    // throws.
    const int64_t disc_count = static_cast<int64_t>(cfg.discs.size());
    for (const TomlValue& entry : toml_array(game, "program_discs")) {
        const int64_t position = toml_as_int(entry);
        bool repeated = false;
        // The comparison is made in 64 bits, before the position is narrowed, so a huge number
        // cannot pass for an earlier small one.
        for (int32_t earlier : cfg.program_discs) repeated = repeated || earlier == position;
        if (position < 1 || position > disc_count || repeated) {
            fail(
                fmt::format("[game] program_discs must list distinct 1-based positions in [game] discs; got "
                            "{} with {} disc(s)",
                            position, disc_count));
        }
        cfg.program_discs.push_back(static_cast<int32_t>(position));
    }
}

void read_digests(const TomlValue& game, GameConfig& cfg) {
    if (toml_has(game, "disc_crc")) {
        cfg.disc_crc = parse_hex(toml_string(game, "disc_crc"), "game.disc_crc");
        // 0 is a possible CRC, so this flag and not the value tells whether one was given.
        cfg.has_disc_crc = true;
    }
    // Upper-case and lower-case spellings of the same digest are stored alike.
    if (toml_has(game, "disc_sha1")) cfg.disc_sha1 = lower_ascii(toml_string(game, "disc_sha1"));
    read_hash_list(game, "required_disc_sha256", cfg.required_disc_sha256);
    read_hash_list(game, "required_disc_fps", cfg.required_disc_fps);
}

void read_identity(const TomlValue& doc, LoadContext& ctx, GameConfig& cfg) {
    const TomlValue& game = identity_table(doc, ctx);
    // Must come before read_executable and read_layout, which both consult it.
    ctx.has_set = toml_has(doc, "set");
    cfg.name = read_name(game, doc);
    read_string(game, "id", cfg.id);
    read_string(game, "region", cfg.region);
    if (toml_has(game, "players")) cfg.players = static_cast<int32_t>(toml_int(game, "players"));
    read_executable(game, ctx, cfg);
    read_layout(game, ctx, cfg);
    read_discs(game, ctx, cfg);
    read_digests(game, cfg);
}

void read_offer_vulkan(const TomlValue& doc, GameConfig& cfg) {
    if (!toml_has(doc, "video")) return;
    read_bool(toml_table(doc, "video"), "offer_vulkan", cfg.offer_vulkan);
}

// Graphics presets were replaced by the title's [video] keys and the look
// mods; a stale table must not be silently ignored.
void reject_quality_tables(const TomlValue& doc, const LoadContext& ctx) {
    if (!toml_has(doc, "quality")) return;
    fail(fmt::format(
        "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
        "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
        "Filtering mods, docs/config_schema.md)",
        ctx.path_text));
}

}  // namespace

GameConfig load_game_config(const fs::path& path) {
    LoadContext ctx;
    ctx.path = make_absolute(path);
    ctx.path_text = ctx.path.string();
    std::error_code ec;
    // With the error_code form a failed lookup also yields false, so a path that cannot be
    // examined is reported as not found.
    if (!fs::exists(ctx.path, ec)) fail(fmt::format("game config not found: {}", ctx.path_text));
    ctx.project_root = find_project_root(ctx.path);
    const TomlValue doc = parse_document(ctx);

    GameConfig cfg;
    cfg.config_path = ctx.path;
    cfg.project_root = ctx.project_root;
    read_identity(doc, ctx, cfg);
    read_netplay_table(doc, cfg);
    // Built only now because has_set and exe_text are filled by read_identity.
    const RecompilerReadContext rctx{ctx.path_text, ctx.project_root, ctx.has_set, ctx.exe_text};
    read_recompiler_head(doc, rctx, cfg);
    read_offer_vulkan(doc, cfg);
    read_recompiler_tail(doc, rctx, cfg);
    read_widescreen_tables(doc, ctx.path_text, cfg);
    cfg.runtime = parse_runtime_block(doc, ctx.project_root);
    cfg.draw_distance_clamps = parse_draw_distance_clamps(doc, ctx.path_text);
    // Runs after most readers, so a file with a stale table and an earlier mistake reports the
    // earlier mistake first.
    reject_quality_tables(doc, ctx);
    cfg.mod_immediate_sites = parse_mod_immediate_sites(doc, ctx.path_text);
    return cfg;
}

}  // namespace QuelvaronV4
