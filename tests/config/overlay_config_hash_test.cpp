/*
 * Tests the hash that names the overlay cache for a game configuration, from two directions.
 * Fixture files are loaded and hashed in this process and compared with the output of the Python
 * generator script, run as a child process, so the two implementations can't drift apart. Other
 * tests compare pairs of configurations, from files or built in memory, to fix which differences
 * change the hash and which don't. Tests that need the interpreter are skipped when python3 is not
 * on PATH.
 */
#include "config/overlay_config_hash.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/game_config.h"
#include "platform/plat_process.h"
#include "support/test_paths.h"

using namespace QuelvaronV4;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(test_paths::source_dir) / "tests/data/overlay_config_hash";
const fs::path kGeneratorHash = fs::path(test_paths::source_dir) / "tools/codegen/cfghash.py";

// Goes through the real loader, so whatever the loader normalises is part of the result. The
// record tests further down skip the loader and show what the hash does by itself.
uint32_t hash_of_file(const std::string& name) {
    return overlay_codegen_config_hash(load_game_config(kFixtures / name));
}

// The exit code starts at -1, and a failed spawn reports that value too, with the reason in text.
struct ChildRun {
    int32_t code = -1;
    std::string text;  // lines joined without their ends
};

// Output is read to its end before the wait, because a child blocked on a full pipe would never
// exit. Standard input is null so that the child can't sit waiting for input. With with_stderr
// set, error output lands in the same text as standard output.
ChildRun run_child(const std::vector<std::string>& argv, bool with_stderr) {
    plat_spawn_options options;
    options.stdin_null = true;
    options.merge_stderr = with_stderr;
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, nullptr, "", options, &proc, &err)) return {-1, "spawn failed: " + err};
    ChildRun run;
    std::string line;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) run.text += line;
    plat_process_wait(&proc, &run.code, &err);
    plat_process_close(&proc);
    return run;
}

// Standard output of one child, or an error text.
std::string output_of(const std::vector<std::string>& argv) {
    // A failure becomes text such as "exit 1", which can't equal eight hex digits, so a comparison
    // with a hash fails and shows the code.
    const ChildRun run = run_child(argv, false);
    return run.code == 0 ? run.text : "exit " + std::to_string(run.code);
}

// The generator's interpreter, resolved once: a version-manager launcher
// costs more than the script. Empty when python3 is not on PATH.
std::string python_path() {
    // The static is filled on the first call and reused for the rest of the process. If the
    // launcher is found but fails, the path holds "exit N" rather than being empty, which is why
    // the first test also asserts that the file exists.
    static const std::string path = [] {
        const std::string launcher = plat_find_in_path("python3");
        return launcher.empty() ? launcher : output_of({launcher, "-c", "import sys; print(sys.executable)"});
    }();
    return path;
}

// The iterator doesn't descend into subfolders, so listing the fixture folder leaves out the
// tables under "refused". Directory order is unspecified; sorting keeps the order of the traces
// stable.
std::vector<fs::path> toml_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".toml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string hex8(uint32_t v) {
    // Eight digits and the terminator. The padding and lower case matter because the result is
    // compared as text with what the script prints.
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

}  // namespace

TEST(OverlayConfigHash, GeneratorComputesTheSameValueForEveryFixture) {
    const std::string python = python_path();
    if (python.empty()) GTEST_SKIP() << "python3 is not on PATH";
    ASSERT_TRUE(fs::exists(python)) << python;
    const std::vector<fs::path> files = toml_files(kFixtures);
    // A lower bound on the count keeps the loop from passing on an empty or half-filled folder.
    ASSERT_GE(files.size(), 19u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(output_of({python, kGeneratorHash.string(), file.string()}),
                  hex8(overlay_codegen_config_hash(load_game_config(file))));
    }
}

// A table the runtime refuses is refused by the generator too, with the same
// message and no hash: shards must never land under a hash the runtime
// cannot compute.
TEST(OverlayConfigHash, GeneratorRefusesWhatTheRuntimeRefuses) {
    const std::string python = python_path();
    if (python.empty()) GTEST_SKIP() << "python3 is not on PATH";
    const std::vector<fs::path> files = toml_files(kFixtures / "refused");
    ASSERT_GE(files.size(), 15u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Stays in place if the runtime accepts the file, so the comparison below fails with a
        // readable "<loaded>" instead of matching an empty message.
        std::string message = "<loaded>";
        try {
            load_game_config(file);
        } catch (const std::exception& e) {
            message = e.what();
        }
        // Both streams are captured, so the equality below also shows that no hash was printed
        // next to the message.
        const ChildRun run = run_child({python, kGeneratorHash.string(), file.string()}, true);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.text, "cfghash: " + message);
    }
}

// Fixed values catch a change made in the same way to the runtime and the generator, which
// comparing the two can't.
TEST(OverlayConfigHash, EarlierFixturesKeepTheirValues) {
    // Written before the widescreen and site tables were read: their cache
    // folder names must not move.
    const std::pair<const char*, uint32_t> known[] = {
        {"batch_empty.toml", 0x12984221},
        {"batch_from_hot.toml", 0x3d61ecc3},
        {"batch_repeat_dropped.toml", 0x82b93fa9},
        {"empty_lists.toml", 0xb536e300},
        {"minimal.toml", 0xb536e300},
        {"mod_site_kseg0.toml", 0x57c2bc38},
        {"mod_site_kuseg.toml", 0x0022a1b8},
        {"patch_kseg0.toml", 0xa797134d},
        {"patch_kuseg.toml", 0xa797134d},
        {"sites_order_a.toml", 0xdd04cac1},
        {"sites_order_b.toml", 0xdd04cac1},
        {"viewport_sites.toml", 0x4d9eb52d},
        {"viewport_sites_kuseg.toml", 0x91b1c94d},
    };
    for (const auto& [name, value] : known) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hash_of_file(name), value);
    }
}

// Compares pairs for equal or different hashes, so these rules stay checkable even when the hash
// values themselves change.
TEST(OverlayConfigHash, OrderSegmentAndRepeatRulesOnGameToml) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        // Sites, lists and patches in another order (ids and notes differ too).
        {"sites_order_a.toml", "sites_order_b.toml", true},
        // Repeats vanish from word lists but count in load_charge_batch_funcs.
        {"sites_order_a.toml", "batch_repeat_dropped.toml", false},
        // Patches are hashed by physical address; word lists as written.
        {"patch_kseg0.toml", "patch_kuseg.toml", true},
        {"mod_site_kseg0.toml", "mod_site_kuseg.toml", false},
        {"viewport_sites.toml", "viewport_sites_kuseg.toml", false},
        // Empty "if any" lists hash like missing ones; the batch flag counts alone.
        {"minimal.toml", "empty_lists.toml", true},
        {"minimal.toml", "batch_empty.toml", false},
        // The same rules on every widescreen and site table read from game.toml.
        {"widescreen_tables_a.toml", "widescreen_tables_b.toml", true},
        {"widescreen_kseg0.toml", "widescreen_kuseg.toml", false},
        {"widescreen_defaults_implicit.toml", "widescreen_defaults_explicit.toml", true},
        {"minimal.toml", "widescreen_tables_a.toml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Comparing the result with c.equal covers both directions: an expected difference fails
        // if the two hashes meet.
        EXPECT_EQ(hash_of_file(c.a) == hash_of_file(c.b), c.equal);
    }
}

// The expected record is filled by hand with the batch flag and two function addresses. The file
// must hash the same, which shows that the hot functions took the place of the unnamed batch list.
TEST(OverlayConfigHash, BatchFunctionsComeFromHotFunctionsWhenNoneAreNamed) {
    GameConfig expected;
    expected.load_charge_batch = true;
    expected.load_charge_batch_funcs = {0x80017000, 0x80018000};
    EXPECT_EQ(hash_of_file("batch_from_hot.toml"), overlay_codegen_config_hash(expected));
}

// Each case applies two edits to default records and compares the hashes. No loader runs, so any
// sorting or address folding seen here is done by the hash.
TEST(OverlayConfigHash, RecordSectionRules) {
    using Edit = std::function<void(GameConfig&)>;
    struct Case {
        const char* what;
        Edit a;
        Edit b;
        bool equal;
    };
    const Case cases[] = {
        {"packed-x sites by physical address, in any order",
         [](GameConfig& c) {
             // 0x80020000 and 0xA0020000 both reduce to physical 0x00020000, so the two lists hold
             // the same pairs in opposite order.
             c.cull_packed_x_sites = {{0x80020000, 1}, {0x80010000, 2}};
         },
         [](GameConfig& c) {
             c.cull_packed_x_sites = {{0x00010000, 2}, {0xA0020000, 1}};
         },
         true},
        {"cull-keep sites hashed as written",
         [](GameConfig& c) {
             // The same physical word through two segments, as in the case above, but here the
             // segment bits count and the hashes must differ.
             c.cull_keep_sites = {{0x80010000, 1, 0}};
         },
         [](GameConfig& c) {
             c.cull_keep_sites = {{0x00010000, 1, 0}};
         },
         false},
        {"clip edge width 0 takes the first screen-width immediate",
         [](GameConfig& c) {
             // This side leaves the width at its default and the other sets 320, the first entry
             // of the list; 321 must play no part in the choice.
             c.cull_clip_edge_x_load_sites = {0x80010000};
             c.cull_screen_w_imms = {320, 321};
         },
         [](GameConfig& c) {
             c.cull_clip_edge_x_load_sites = {0x80010000};
             c.cull_screen_w_imms = {320, 321};
             c.cull_clip_edge_width = 320;
         },
         true},
        {"clip edge width without screen immediates defaults to 320",
         [](GameConfig& c) {
             // Clearing the list on both sides removes the first immediate as a source, so the
             // width setting is the one difference left.
             c.cull_clip_edge_x_load_sites = {0x80010000};
             c.cull_screen_w_imms.clear();
         },
         [](GameConfig& c) {
             c.cull_clip_edge_x_load_sites = {0x80010000};
             c.cull_screen_w_imms.clear();
             c.cull_clip_edge_width = 321;
         },
         false},
        {"non-default forward offsets are marked", [](GameConfig&) {},
         [](GameConfig& c) {
             // The other edit does nothing, so this list is compared with the offsets of a default
             // record.
             c.aspect_cone_forward_offsets = {0, 4, 2};
         },
         false},
        {"sxy sites sorted by their first fold address",
         [](GameConfig& c) {
             c.cull_sxy_sites = {{3, {0x80030000, 4, 8}, {1, 2, 3}, {4, 5, 6}, 0x80030010, 7},
                                 {3, {0x80020000, 4, 8}, {1, 2, 3}, {4, 5, 6}, 0x80020010, 7}};
         },
         [](GameConfig& c) {
             c.cull_sxy_sites = {{3, {0x80020000, 4, 8}, {1, 2, 3}, {4, 5, 6}, 0x80020010, 7},
                                 {3, {0x80030000, 4, 8}, {1, 2, 3}, {4, 5, 6}, 0x80030010, 7}};
         },
         true},
        {"immediate sites by physical address",
         [](GameConfig& c) {
             // 0x80010000 - 4 is 0x8000FFFC, physical 0x0000FFFC, and sorts before 0x00010000.
             // Each site must keep its own values when the list is sorted, or {7} and {5, 6} would
             // change places.
             c.mod_immediate_sites = {{0x80010000, 1, 2, {5, 6}}, {0x80010000 - 4, 1, 2, {7}}};
         },
         [](GameConfig& c) {
             c.mod_immediate_sites = {{0x0000FFFC, 1, 2, {7}}, {0xA0010000, 1, 2, {5, 6}}};
         },
         true},
        {"immediate values are counted, not padded",
         [](GameConfig& c) {
             // The second list just adds a 0. If short lists were padded with zeros, the two would
             // hash alike.
             c.mod_immediate_sites = {{0x80010000, 1, 2, {5, 6}}};
         },
         [](GameConfig& c) {
             c.mod_immediate_sites = {{0x80010000, 1, 2, {5, 6, 0}}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameConfig a, b;
        c.a(a);
        c.b(b);
        EXPECT_EQ(overlay_codegen_config_hash(a) == overlay_codegen_config_hash(b), c.equal);
    }
}

// The hash doesn't depend on list order, so it has to sort somewhere; this shows it never sorts
// the caller's lists.
TEST(OverlayConfigHash, SortsCopiesAndLeavesTheRecordAsItWas) {
    GameConfig cfg;
    // Out of order and with a repeat, so that sorting or removing duplicates in place would show
    // in the comparison below.
    cfg.mod_function_entry_funcs = {0x80030000, 0x80010000, 0x80030000};
    cfg.patches = {{"b", 0x80016010, 1, 2, ""}, {"a", 0x80016000, 3, 4, ""}};
    const uint32_t first = overlay_codegen_config_hash(cfg);
    EXPECT_EQ(overlay_codegen_config_hash(cfg), first);
    EXPECT_EQ(cfg.mod_function_entry_funcs, (std::vector<uint32_t>{0x80030000, 0x80010000, 0x80030000}));
    EXPECT_EQ(cfg.patches.front().id, "b");
}
