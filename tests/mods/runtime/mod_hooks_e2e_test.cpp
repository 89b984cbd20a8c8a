// Mod hooks on real guest code: the mod hooks program (guest/mod_hooks),
// loaded like an overlay, runs on the interpreter with a plug-in's filter
// that skips one routine and another plug-in's hook that counts one
// instruction; then the build's own generator compiles its capture in the
// background, and the same run through the shard gives the same counts and
// the same results: where game.toml names both hooked places, the routines
// holding them stay interpreted while the rest runs natively; where it names
// none, every routine is translated and the shard's code asks the hooks on
// entry (the routine holding the hooked instruction runs on the interpreter
// while the hook is installed).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/overlay/overlay_startup.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;

// guest/mod_hooks/program.S as linked at 0x80110000.
constexpr uint32_t kStart = 0x80110000u;
constexpr uint32_t kSkipped = 0x80110100u;
constexpr uint32_t kCounted = 0x80110200u;
constexpr uint32_t kSite = kCounted + 8;
constexpr uint32_t kSiteWord = 0x24420003u;  // addiu v0, v0, 3
constexpr uint32_t kPlain = 0x80110300u;
constexpr uint32_t kResult = 0x80121000u;
constexpr uint32_t kStack = 0x801FFF00u;
constexpr uint32_t kReturnPc = 0x80170000u;  // never executed: every run stops on reaching it
constexpr int kMaxDispatches = 100000;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr const char* kGameId = "MODHOOKS";

const char* const kClearedEnv[] = {"PSX_OVERLAY_CAPTURES",       "PSX_OVERLAY_CAPTURE_ROOT",
                                   "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF",
                                   "PSX_OVERLAY_AUTOCOMPILE_CWD", "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN",
                                   "PSX_OVERLAY_NATIVE_OFF",      "PSX_NATIVE_BLOCK",
                                   "PSX_OVERLAY_DIFF",            "PSX_OVERLAY_DIFF_ADDR",
                                   "PSX_OVERLAY_FP_LOG",          "PSX_OVERLAY_UNIT_DEFER"};

int g_filtered = 0;
int g_counted = 0;

struct Outcome {
    uint32_t block[3];
    int filtered;
    int counted;
    bool operator==(const Outcome& o) const {
        return memcmp(block, o.block, sizeof block) == 0 && filtered == o.filtered && counted == o.counted;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "block " << o.block[0] << " " << o.block[1] << " " << o.block[2] << ", filtered " << o.filtered
              << ", counted " << o.counted;
}

uint64_t native_dispatches() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return n;
}

nlohmann::json autocompile_status() {
    static char text[16384];
    autocompile_status_json(text, sizeof text);
    return nlohmann::json::parse(text);
}

class ModHooksEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kClearedEnv) unsetenv(name);
        setenv("PSX_ICACHE", "0", 1);  // translated code does not model the instruction cache
        plat_env_reset_cache();
        std::string pattern = (fs::temp_directory_path() / "qv-modhooks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        exe_dir_ = pattern;
        fs::create_directory_symlink(fs::path(test_paths::binary_dir) / "overlay_toolchain",
                                     exe_dir_ / "overlay_toolchain");
        psx_icache_forget_switch();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        bios_fake::boot_machine(&cpu_, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        g_overlay_region_floor = 0x98000;
        g_text_image_lo = 0x10000;
        g_unsupported_seen = 0;
        fntrace_restore_game_started(1);
        mod_clear_plugins();
        RuntimeMods& s = state();
        s.plan = ModResolution();
        s.plan.ok = true;
        s.initialized = true;
        s.netplay_view_mode = false;
    }

    void TearDown() override {
        clear_function_entry_hooks();
        mod_clear_plugins();
        state().plan = ModResolution();
        state().initialized = false;
        autocompile_shutdown();
        autocompile_reset_for_tests();
        overlay_capture_reset_for_tests();
        overlay_loader_shutdown();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        overlay_backend_reset();
        unsetenv("PSX_ICACHE");
        plat_env_reset_cache();
        std::error_code ec;
        fs::remove_all(exe_dir_, ec);
    }

    // The host's start-up worker; named_sites: game.toml names the hooked
    // function and instruction for the generator.
    void start_up(bool named_sites) {
        const fs::path toml = exe_dir_ / "game.toml";
        std::ofstream(toml) << "[game]\nname = \"Mod hooks\"\nid = \"" << kGameId
                            << "\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
                               "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFF00\"\n"
                               "[recompiler]\nseeds = \"seeds.txt\"\n"
                            << (named_sites ? "mod_function_entry_funcs = [\"0x80110100\"]\n"
                                              "mod_instruction_sites = [\"0x80110208\"]\n"
                                            : "");
        OverlayStartupInputs in;
        in.exe_dir = exe_dir_.string();
        in.project_root = exe_dir_.string();
        in.game_id = kGameId;
        in.game_toml = toml.string();
        in.config_hash = overlay_codegen_config_hash(load_game_config(toml));
        overlay_startup_run(in);
        ASSERT_EQ(autocompile_configured(), 1) << autocompile_degraded_reason();
    }

    // Arrives as a load brings an overlay: the outgoing bytes preserved,
    // RAM written and the load recorded.
    void load_program() {
        const std::vector<uint8_t> program = testing_guest::load_program("mod_hooks");
        ASSERT_GT(program.size(), kPlain - kStart);
        const uint32_t length = static_cast<uint32_t>(program.size());
        overlay_capture_before_dma(kStart & kPhysMask, length);
        bios_fake::load_ram(kStart, program.data(), length);
        overlay_capture_on_dma(kStart & kPhysMask, length, memory_get_ram_ptr() + (kStart & kPhysMask));
    }

    // The two plug-ins as activation leaves them: registered, bound by the
    // plan, their hooks in the active tables.
    static void activate_plugins() {
        ASSERT_TRUE(mod_register_function_filter_plugin("hooks.skip", kSkipped, [](CPUState*, uint32_t) -> int32_t {
            ++g_filtered;
            return 1;
        }));
        ASSERT_TRUE(mod_register_instruction_plugin("hooks.count", kSite, kSiteWord,
                                                    [](CPUState*, uint32_t) { ++g_counted; }));
        state().plan.plugins.push_back({"hooks.skip", "hooks", "skip", false, false, false, false});
        state().plan.plugins.push_back({"hooks.count", "hooks", "count", false, false, false, false});
        build_function_entry_hooks();
        ASSERT_EQ(g_psx_mod_function_entry_hooks, 1u);
        ASSERT_EQ(g_psx_mod_instruction_hooks, 1u);
    }

    Outcome run_program() {
        g_filtered = g_counted = 0;
        for (uint32_t i = 0; i < 3; ++i) psx_write_word(kResult + 4 * i, 0);
        memset(cpu_.gpr, 0, sizeof cpu_.gpr);
        cpu_.gpr[4] = kResult;
        cpu_.gpr[29] = kStack;
        cpu_.gpr[31] = kReturnPc;
        cpu_.pc = kStart;
        int n = 0;
        for (; n < kMaxDispatches && cpu_.pc != kReturnPc; ++n)
            if (!dirty_ram_dispatch(&cpu_, cpu_.pc, kReturnPc)) break;
        EXPECT_EQ(cpu_.pc, kReturnPc) << "the run stopped early after " << n << " dispatches";
        Outcome o{};
        for (uint32_t i = 0; i < 3; ++i) o.block[i] = psx_read_word(kResult + 4 * i);
        o.filtered = g_filtered;
        o.counted = g_counted;
        return o;
    }

    // Drives the per-frame host work until the background run is over; the
    // bound only keeps a broken child from hanging the suite.
    void compile_in_background() {
        overlay_capture_write_json();
        ASSERT_GE(overlay_capture_count(), 1u);
        ASSERT_EQ(autocompile_request(), 1) << autocompile_status().dump();
        int frames = 0;
        while (autocompile_busy() && frames < 600000) {
            autocompile_poll_main();
            ++frames;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(autocompile_busy(), 0)
            << "the generator did not finish within " << frames << " frames: " << autocompile_status().dump();
    }

    // The run interpreted without and with the plug-ins, then compiled: the
    // shard's run gives the hooked outcome. Whether the hooked routines were
    // translated is the caller's to check.
    Outcome hooked_runs_the_same_through_the_shard(bool named_sites) {
        start_up(named_sites);
        load_program();
        EXPECT_EQ(run_program(), (Outcome{{4, 96, 54}, 0, 0})) << "unhooked";

        activate_plugins();
        const Outcome hooked = run_program();
        EXPECT_EQ(hooked, (Outcome{{0, 96, 54}, 4, 32})) << "the filter skips every call, the hook sees every pass";
        EXPECT_EQ(native_dispatches(), 0u);

        compile_in_background();
        EXPECT_EQ(autocompile_status()["shard_ok"], 1) << autocompile_status().dump();
        EXPECT_EQ(overlay_loader_dll_count(), 1);
        EXPECT_GE(overlay_loader_exact_first(kStart & kPhysMask), 0);
        EXPECT_GE(overlay_loader_exact_first(kPlain & kPhysMask), 0);

        const uint64_t before = native_dispatches();
        const Outcome through_shard = run_program();
        EXPECT_GT(native_dispatches(), before) << "the program ran through the shard";
        return through_shard;
    }

    fs::path exe_dir_;
    CPUState cpu_{};
};

TEST_F(ModHooksEndToEnd, FilterAndInstructionHookCountTheSameInterpretedAndThroughAGeneratedShard) {
    EXPECT_EQ(hooked_runs_the_same_through_the_shard(true), (Outcome{{0, 96, 54}, 4, 32}));
    EXPECT_LT(overlay_loader_exact_first(kSkipped & kPhysMask), 0) << "a hooked function stays interpreted";
    EXPECT_LT(overlay_loader_exact_first(kCounted & kPhysMask), 0) << "so does the one with a hooked instruction";
}

// Nothing in game.toml: the hooked routines are translated too, and the
// translated code still skips the filtered one and counts every pass of
// the hooked instruction; with the plug-ins gone the shard runs the
// unhooked program again, the routine with the hooked instruction natively.
TEST_F(ModHooksEndToEnd, TranslatedRoutinesAskTheHooksGameTomlDoesNotName) {
    EXPECT_EQ(hooked_runs_the_same_through_the_shard(false), (Outcome{{0, 96, 54}, 4, 32}));
    EXPECT_GE(overlay_loader_exact_first(kSkipped & kPhysMask), 0) << "the filtered routine is translated";
    EXPECT_GE(overlay_loader_exact_first(kCounted & kPhysMask), 0) << "so is the one with the hooked instruction";

    clear_function_entry_hooks();
    ASSERT_EQ(g_psx_mod_instruction_hooks, 0u);
    const uint64_t interpreted = g_dirty_ram_insns_run;
    EXPECT_EQ(run_program(), (Outcome{{4, 96, 54}, 0, 0})) << "unhooked through the shard";
    EXPECT_LT(g_dirty_ram_insns_run - interpreted, 16u) << "the whole program ran natively";
}


}  // namespace
