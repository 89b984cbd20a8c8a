/*
 * Loads whole game.toml files through load_game_config and checks the resulting paths, defaults,
 * header values and disc identity. Refused files are checked mostly by their exact message, which
 * also shows which check ran first. A GameDir supplies the folder; its load replaces only
 * game.toml, so a GAME.EXE written earlier in a test still counts for later loads and the order of
 * steps within a test matters.
 */
#include "config/game_config.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using config_test::ExeSpec;
using config_test::GameDir;
using config_test::kMinimalGame;
using config_test::kMinimalRecompiler;

namespace {

// Leaves out load_address, entry_pc, text_size and stack_base, so the reader has to get them from
// the executable or from its defaults. `keys` stands before the [recompiler] header and therefore
// lands in [game].
std::string game_with(const std::string& keys) {
    return "[game]\nname = \"Test\"\nexe = \"GAME.EXE\"\n" + keys + "\n" + kMinimalRecompiler;
}

}  // namespace

TEST(GameConfigFrame, PathsAndFrameMessages) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path();

    EXPECT_EQ(config_test::error_of([&] { load_game_config(dir.file("none.toml")); }),
              "game config not found: " + dir.file("none.toml"));
    // The working directory belongs to the whole process, so it is saved here and put back as soon
    // as the relative load is done.
    const fs::path old = fs::current_path();
    fs::current_path(dir.root());
    // A bare file name is reported with its full path.
    EXPECT_EQ(config_test::error_of([] { load_game_config("none.toml"); }),
              "game config not found: " + dir.file("none.toml"));
    config_test::write_file(p, std::string(kMinimalGame) + kMinimalRecompiler);
    const GameConfig relative = load_game_config("game.toml");
    fs::current_path(old);
    // A relative argument still gives absolute paths, which stay valid after the working directory
    // has changed back.
    EXPECT_EQ(relative.config_path, fs::path(p));
    EXPECT_EQ(relative.project_root, fs::path(dir.root()));
    EXPECT_EQ(relative.exe, fs::path(dir.file("GAME.EXE")));

    const std::string syntax = dir.error("[game\n");
    // rfind with position 0 tests for a prefix. Only the start and the quoted source line are
    // compared, not the library's whole message.
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + p + ": ", 0), 0u) << syntax;
    EXPECT_NE(syntax.find(" 1 | [game"), std::string::npos) << syntax;
    EXPECT_EQ(dir.error(std::string("[other]\n") + kMinimalRecompiler),
              p + ": missing [game] (or [program]) block");
    // This file has no [recompiler] either, but the gap in [game] is the one reported.
    EXPECT_EQ(dir.error("[game]\nname = \"x\"\n"), p + ": [game] missing 'exe' or 'rom' field");
    EXPECT_NE(dir.error("[game]\nexe = \"a\"\n").find("\"name\""), std::string::npos);  // library's key error
}

TEST(GameConfigFrame, ProgramTableReadsLikeGame) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The six characters replaced are "[game]"; the keys below it stay the same.
    std::string program = std::string(kMinimalGame).replace(0, 6, "[program]") + kMinimalRecompiler;
    const GameConfig cfg = dir.load(program);
    EXPECT_EQ(cfg.name, "Test");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    // [game] wins when both tables are present.
    EXPECT_EQ(dir.load(std::string(kMinimalGame) + "[program]\nname = \"Other\"\n" + kMinimalRecompiler).name,
              "Test");
    // The message says "game." even though the key was written under [program].
    const std::string digests = std::string(kMinimalGame).replace(0, 6, "[program]") +
                                "required_disc_fps = []\n" + kMinimalRecompiler;
    EXPECT_EQ(dir.error(digests), "game.required_disc_fps must not be empty");
}

TEST(GameConfigFrame, SetMemberUsesTheSetDefaults) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // With a [set] table, an empty [game] and a missing [recompiler] are both accepted. The name
    // comes from the set's title, and the header values are fixed defaults, since no executable
    // exists in this folder.
    const GameConfig cfg = dir.load("[set]\ntitle = \"The Set\"\n[game]\n");
    EXPECT_EQ(cfg.name, "The Set");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80010000u);
    EXPECT_EQ(cfg.text_size, 0u);
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    EXPECT_TRUE(cfg.exe.empty());
    EXPECT_TRUE(cfg.seeds.empty());
    // A default path is also resolved against the project folder.
    EXPECT_EQ(cfg.out_dir, fs::path(dir.file("generated")));
    EXPECT_EQ(cfg.discovery, "whole-image");
    EXPECT_TRUE(cfg.out_stem.empty());
    EXPECT_EQ(cfg.players, 1);
    EXPECT_TRUE(cfg.ws_native_wide);
    EXPECT_TRUE(cfg.ws_offer);
    EXPECT_EQ(cfg.cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(cfg.cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(cfg.bg2d_packet_cap, 1000u);
    EXPECT_EQ(cfg.runtime.language, "en");
}

TEST(GameConfigHeader, DetectedFromTheExecutable) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The size 0x1801 is uneven on purpose: text_size is expected to be rounded up to 0x2000. A
    // stack of 0 in the header means "not given" and yields the default 0x801FFFF0.
    config_test::write_bytes(
        dir.file("GAME.EXE"),
        config_test::make_exe({.load = 0x80010000, .entry = 0x80010800, .size = 0x1801, .stack = 0}));
    const GameConfig detected = dir.load(game_with(""));
    EXPECT_EQ(detected.load_address, 0x80010000u);
    EXPECT_EQ(detected.entry_pc, 0x80010800u);  // the header's entry, not the load address
    EXPECT_EQ(detected.text_size, 0x2000u);
    EXPECT_EQ(detected.stack_base, 0x801FFFF0u);

    // Here the size is already round and must stay 0x2000, and a nonzero stack must replace the
    // default.
    config_test::write_bytes(
        dir.file("GAME.EXE"),
        config_test::make_exe(
            {.load = 0x80010000, .entry = 0x80010000, .size = 0x2000, .stack = 0x801FF000}));
    // Keys and header are combined value by value. Only load_address comes from the file; entry_pc
    // stays at the header's 0x80010000 and does not move with it.
    const GameConfig given = dir.load(game_with("load_address = \"80020000\""));
    EXPECT_EQ(given.load_address, 0x80020000u);
    EXPECT_EQ(given.entry_pc, 0x80010000u);
    EXPECT_EQ(given.text_size, 0x2000u);
    EXPECT_EQ(given.stack_base, 0x801FF000u);

    // With all four keys given the executable is not read at all.
    fs::remove(dir.file("GAME.EXE"));
    // Removing the executable first shows that it is not needed. The text "1000" is read as
    // hexadecimal, hence 0x1000.
    EXPECT_EQ(dir.load(std::string(kMinimalGame) + kMinimalRecompiler).text_size, 0x1000u);
    EXPECT_EQ(dir.error(game_with("")),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    // Once load_address is given, the next value that cannot be filled in is reported.
    EXPECT_EQ(dir.error(game_with("load_address = \"80010000\"")),
              "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    // These two keys are enough without an executable: entry_pc falls back to the load address and
    // stack_base to its default.
    const GameConfig no_entry = dir.load(game_with("load_address = \"80030000\"\ntext_size = \"800\""));
    EXPECT_EQ(no_entry.entry_pc, 0x80030000u);
    EXPECT_EQ(no_entry.stack_base, 0x801FFFF0u);

    // A file without a valid header gives the same message as a missing one.
    config_test::write_file(dir.file("GAME.EXE"), "not an executable");
    EXPECT_EQ(dir.error(game_with("")),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    // The error names text_size, so "80010000zz" got through: parsing stops at the first character
    // that is not a hex digit. 180010000 has nine digits and does not fit in 32 bits.
    EXPECT_EQ(dir.error(game_with("load_address = \"80010000zz\"\ntext_size = \"180010000\"")),
              "config field 'game.text_size': expected hex string, got '180010000' (stoul)");
}

TEST(GameConfigIdentity, DiscsAndDigests) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // Given in capitals and expected back in lower case, as is disc_sha1 below.
    const std::string sha(64, 'A');
    const GameConfig cfg = dir.load(std::string(kMinimalGame) +
                                    "id = \"SLUS-00001\"\nregion = \"NTSC-U\"\nplayers = 2\n"
                                    "discs = [\"d1.cue\", \"/abs/d2.cue\"]\ndisc_serials = [\"S1\", \"\"]\n"
                                    "program_discs = [2, 1]\ndisc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABC\"\n"
                                    "required_disc_sha256 = [\"" +
                                    sha + "\"]\n" + kMinimalRecompiler);
    EXPECT_EQ(cfg.id, "SLUS-00001");
    EXPECT_EQ(cfg.players, 2);
    // Relative discs are joined to the project folder, while an absolute path is kept as written.
    EXPECT_EQ(cfg.discs, (std::vector<fs::path>{dir.file("d1.cue"), "/abs/d2.cue"}));
    // An empty serial keeps its place in the list instead of being dropped.
    EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"S1", ""}));
    EXPECT_EQ(cfg.program_discs, (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(cfg.disc_sha1, "abc");
    EXPECT_EQ(cfg.required_disc_sha256, std::vector<std::string>{std::string(64, 'a')});

    // The single `disc` key fills the same list, with one entry.
    EXPECT_EQ(dir.load(std::string(kMinimalGame) + "disc = \"one.bin\"\n" + kMinimalRecompiler).discs,
              std::vector<fs::path>{dir.file("one.bin")});
    // An empty program_discs is allowed, unlike an empty required_disc_sha256, which is refused
    // below.
    EXPECT_TRUE(dir.load(std::string(kMinimalGame) + "program_discs = []\n" + kMinimalRecompiler)
                    .program_discs.empty());

    // With two discs the valid positions are 1 and 2, so the rows try a repeat, one below the
    // range and one above it.
    const std::string two = "discs = [\"a.cue\", \"b.cue\"]\n";
    // The digest rows cover length and content separately: 63 characters are too few, while 63
    // plus a "g" has the right length but a character that is not hexadecimal.
    const struct {
        std::string keys;
        std::string error;
    } cases[] = {
        {two + "program_discs = [2, 2]",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 2 with 2 disc(s)"},
        {two + "program_discs = [0]",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 0 with 2 disc(s)"},
        {two + "program_discs = [3]",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 3 with 2 disc(s)"},
        {"required_disc_sha256 = [\"" + std::string(63, 'a') + "\"]",
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"required_disc_sha256 = [\"" + std::string(63, 'a') + "g\"]",
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"required_disc_sha256 = []", "game.required_disc_sha256 must not be empty"},
        {"disc_crc = \"-\"", "config field 'game.disc_crc': expected hex string, got '-' (stoul)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dir.error(std::string(kMinimalGame) + c.keys + "\n" + kMinimalRecompiler), c.error)
            << c.keys;
    }
}

TEST(GameConfigFrame, TablesAreReadInOrderAndTheFirstFailureWins) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // Each broken table has its own message, so putting two faults in one file shows which table
    // is read first.
    const std::string bad_netplay = "[netplay]\nlocal_viewport = \"x\"\n";
    const std::string bad_runtime = "[runtime]\ndebug_port = -1\n";
    // [game] before [netplay] before [recompiler] before the runtime block.
    EXPECT_EQ(dir.error(std::string(kMinimalGame) + "disc_crc = \"zz\"\n" + bad_netplay),
              "config field 'game.disc_crc': expected hex string, got 'zz' (stoul)");
    EXPECT_EQ(dir.error(std::string(kMinimalGame) + bad_netplay),
              "[netplay] local_viewport must be \"vertical_split\", got 'x'");
    // [recompiler] is missing as well as the port being wrong, and the missing table is reported.
    EXPECT_EQ(dir.error(std::string(kMinimalGame) + bad_runtime),
              dir.path() + ": missing [recompiler] block");
    // mod_instruction_sites follows kMinimalRecompiler directly and so belongs to [recompiler];
    // its error comes before the one for [runtime].
    EXPECT_EQ(dir.error(std::string(kMinimalGame) + kMinimalRecompiler + "mod_instruction_sites = [\"1\"]\n" +
                        bad_runtime),
              "mod instruction site must be aligned main RAM");
    EXPECT_EQ(dir.error(std::string(kMinimalGame) + kMinimalRecompiler + bad_runtime),
              "[runtime] debug_port out of range (0..65535): -1");

    // offer_vulkan is written once, under [video], and must show up both in the game config and in
    // its runtime part.
    const GameConfig cfg =
        dir.load(std::string(kMinimalGame) + kMinimalRecompiler +
                 "[video]\noffer_vulkan = true\nrenderer = \"software\"\n[runtime]\nfast_boot = true\n");
    EXPECT_TRUE(cfg.offer_vulkan);
    EXPECT_TRUE(cfg.runtime.offer_vulkan);
    EXPECT_EQ(cfg.runtime.renderer, 0);
    EXPECT_TRUE(cfg.runtime.fast_boot);
}

TEST(GameConfigFrame, RetiredQualityTablesAreRefused) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The mere presence of the table is refused, even with no keys in it.
    EXPECT_EQ(
        dir.error(std::string(kMinimalGame) + kMinimalRecompiler + "[quality]\n"),
        dir.path() +
            ": [quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
            "title's [video] keys are its only look, and players adjust it through the built-in CRT Filter "
            "and Image Filtering mods, docs/config_schema.md)");
}
