/*
 * Checks how the [recompiler] part of a game configuration is read, by loading small TOML texts
 * and comparing either the resulting GameConfig or the error text. The documents are built by
 * string concatenation on top of kMinimalGame and kMinimalRecompiler, so the order of the pieces
 * decides which table a key lands in. Plain [recompiler] keys have to come before the first patch
 * or other table header. GameDir does the loading and supplies the folder that relative paths
 * resolve against.
 */
#include "config/recompiler_reader.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::GameDir;
using config_test::kMinimalGame;
using config_test::kMinimalRecompiler;

namespace {

// The header this text opens ends the [recompiler] table, so a key appended after it belongs to
// the patch. PatchesAndSiteLists uses that to give patch 'a' its note.
std::string patch(const char* id, const char* address) {
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"0\"\nreplacement = \"1\"\n";
}

}  // namespace

TEST(RecompilerTable, DefaultsAndResolvedPaths) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The extra key joins [recompiler] because kMinimalRecompiler leaves that table open. Being
    // absolute, its path has to come back unchanged, while the relative seeds path is joined to
    // the test folder.
    const GameConfig cfg =
        dir.load(std::string(kMinimalGame) + kMinimalRecompiler + "bios_thunks = \"/abs/thunks.json\"\n");
    EXPECT_EQ(cfg.seeds, std::filesystem::path(dir.file("seeds.txt")));
    EXPECT_EQ(cfg.bios_thunks, std::filesystem::path("/abs/thunks.json"));
    EXPECT_TRUE(cfg.bios_config.empty());
    EXPECT_EQ(cfg.out_dir, std::filesystem::path(dir.file("generated")));
    EXPECT_TRUE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "whole-image");
    EXPECT_EQ(cfg.out_stem, "GAME");

    // The default out_stem is the file name of the executable with its folder dropped and its
    // extension kept: "disc/SLUS_123.45" gives "SLUS_123.45", not "SLUS_123". An explicit out_stem
    // replaces it.
    const std::string sub_exe =
        "[game]\nname = \"T\"\nexe = \"disc/SLUS_123.45\"\nload_address = \"80010000\"\n"
        "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n";
    EXPECT_EQ(dir.load(sub_exe + kMinimalRecompiler).out_stem, "SLUS_123.45");
    EXPECT_EQ(
        dir.load(sub_exe + kMinimalRecompiler + "out_stem = \"main\"\ndiscovery = \"reachable\"\n").out_stem,
        "main");
}

TEST(RecompilerTable, MessagesInCheckingOrder) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path();
    const std::string base = std::string(kMinimalGame) + kMinimalRecompiler;
    // Whole messages are compared, including whether the folder prefix p is present, since some
    // errors carry it and others do not. KSEG0 and KSEG1 addresses name the same memory:
    // 0x80010000 and 0xA0010000 both reduce to physical 0x00010000, so two patches there collide
    // even though their texts differ. For mod sites, 80800000 is the first address past the
    // accepted 8 MB, 80010002 is not a multiple of four, and C0000000 has to be refused by its
    // segment, as its low 29 bits are zero.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {kMinimalGame, p + ": missing [recompiler] block"},
        {std::string(kMinimalGame) + "[recompiler]\n", p + ": [recompiler] missing 'seeds' field"},
        {base + "discovery = \"Reachable\"\n",
         p + ": [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {base + patch("", "80010000"), "recompiler.patch.id must not be empty"},
        {base + patch("a", "80010000") + patch("b", "80010002"),
         p + ": recompiler patch 'b' address 0x80010002 is not instruction-aligned"},
        {base + patch("a", "80010000") + patch("a", "80010004"),
         p + ": duplicate [[recompiler.patch]] id 'a'"},
        {base + patch("a", "80010000") + patch("b", "A0010000"),
         p + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one "
             "site)"},
        {base + patch("a", "80010000") + patch("b", "00010000"),
         p + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one "
             "site)"},
        {base + patch("a", "zz"),
         "config field 'recompiler.patch.address': expected hex string, got 'zz' (stoul)"},
        {base + "mod_instruction_sites = [\"80800000\"]\n", "mod instruction site must be aligned main RAM"},
        {base + "mod_instruction_sites = [\"C0000000\"]\n", "mod instruction site must be aligned main RAM"},
        {base + "mod_instruction_sites = [\"80010002\"]\n", "mod instruction site must be aligned main RAM"},
        {base + "[data_shards]\nfuncs = [\"x\"]\n",
         "config field 'data_shards.funcs': expected hex string, got 'x' (stoul)"},
        {base + "[load_accel.vsync_query]\nfunc = \"80010000\"\n",
         p + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr "
             "must be set together"},
    };
    for (const auto& c : cases) EXPECT_EQ(dir.error(c.text), c.error) << c.text;
    // A missing required patch key is the library's error.
    EXPECT_NE(dir.error(base + "[[recompiler.patch]]\nid = \"a\"\n").find("address"), std::string::npos);
}

TEST(RecompilerTable, PatchesAndSiteLists) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The concatenation order matters here: strict, the site lists and the batch keys must precede
    // the first patch, the note must directly follow patch 'a', and [data_shards] closes the
    // document.
    const GameConfig cfg = dir.load(std::string(kMinimalGame) + kMinimalRecompiler + "strict = false\n" +
                                    "mod_instruction_sites = [\"A07FFFFC\", \"00000000\"]\n"
                                    "hot_funcs = [\"80010000\", \"80010000\"]\nload_charge_batch = true\n"
                                    "load_charge_batch_funcs = []\n" +
                                    patch("a", "80010000") + "note = \"why\"\n" + patch("b", "80010004") +
                                    "[data_shards]\nfuncs = [\"80020000\"]\n");
    EXPECT_FALSE(cfg.strict);
    ASSERT_EQ(cfg.patches.size(), 2u);
    EXPECT_EQ(cfg.patches[0].note, "why");
    EXPECT_EQ(cfg.patches[1].address, 0x80010004u);
    EXPECT_EQ(cfg.patches[1].replacement, 1u);
    // Sites are stored as written, with the KSEG1 prefix kept and the order unchanged. 0xA07FFFFC
    // is the last aligned word below the 8 MB limit, and address zero is a valid site, not a
    // marker for "unset".
    EXPECT_EQ(cfg.mod_instruction_sites, (std::vector<uint32_t>{0xA07FFFFCu, 0}));
    // A repeated address is kept twice; unlike patches, this list is not checked for duplicates.
    EXPECT_EQ(cfg.hot_funcs.size(), 2u);
    // With batching on, an empty load_charge_batch_funcs falls back to the hot_funcs list.
    EXPECT_EQ(cfg.load_charge_batch_funcs, cfg.hot_funcs);
    EXPECT_EQ(cfg.data_shards_funcs, std::vector<uint32_t>{0x80020000u});

    // A list that is not empty wins over hot_funcs, so only address 2 remains.
    const GameConfig own =
        dir.load(std::string(kMinimalGame) + kMinimalRecompiler +
                 "hot_funcs = [\"1\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"2\"]\n");
    EXPECT_EQ(own.load_charge_batch_funcs, std::vector<uint32_t>{2});
    // Without load_charge_batch the fallback does not happen, even though hot_funcs has an entry.
    const GameConfig off = dir.load(std::string(kMinimalGame) + kMinimalRecompiler + "hot_funcs = [\"1\"]\n");
    EXPECT_TRUE(off.load_charge_batch_funcs.empty());
}

TEST(RecompilerTable, VsyncQueryAllOrNothing) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string base = std::string(kMinimalGame) + kMinimalRecompiler;
    // When none of the five address keys is given, the event horizon keys are dropped without an
    // error. Giving only some of the five is an error, which MessagesInCheckingOrder covers with a
    // lone func.
    const GameConfig ignored = dir.load(
        base + "[load_accel.vsync_query]\nevent_horizon_any = true\nevent_horizon_sites = [\"1\"]\n");
    EXPECT_EQ(ignored.vsync_query.func, 0u);
    EXPECT_FALSE(ignored.event_horizon_any);
    EXPECT_TRUE(ignored.event_horizon_sites.empty());

    // All five addresses are present, so the block takes effect and the event horizon keys beside
    // them are read too.
    const GameConfig full =
        dir.load(base +
                 "[load_accel.vsync_query]\nfunc = \"80011000\"\ncounter_addr = \"80012000\"\n"
                 "gpustat_ptr_addr = \"80012004\"\ntimer1_ptr_addr = \"80012008\"\n"
                 "timer1_cache_addr = \"8001200C\"\nevent_horizon_any = true\n"
                 "event_horizon_extra_sites = [\"80013000\"]\n");
    EXPECT_EQ(full.vsync_query.func, 0x80011000u);
    EXPECT_EQ(full.vsync_query.timer1_cache_addr, 0x8001200Cu);
    EXPECT_TRUE(full.event_horizon_any);
    EXPECT_EQ(full.event_horizon_extra_sites, std::vector<uint32_t>{0x80013000u});
}
