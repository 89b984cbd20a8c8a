// Shared by the configuration-step tests: a program folder of its own for
// each test (the executable stands in a temporary folder, so settings.toml,
// game.toml and "mods" beside it are the test's files), the start-up's
// configuration phase run with its output captured, and clean state.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/host/fake_config_neighbours.h"
#include "fakes/host/fake_host_neighbours.h"
#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/user_settings_apply.h"
#include "host/host_paths.h"
#include "host/host_startup.h"
#include "host/process_state/process_state.h"
#include "host/test_support.h"
#include "platform/temp_dir.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/idle_skip.h"

namespace config_layer_test {

namespace fs = std::filesystem;

// A [game] table with the header values given, so no executable is read.
inline std::string game_toml(const std::string& game_extra = "", const std::string& tables = "") {
    return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\nload_address = "
           "\"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n" +
           game_extra + "[recompiler]\nseeds = \"seeds.txt\"\n" + tables;
}

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct StepResult {
    int rc = -1;
    std::string out;
    std::string err;
};

// Every variable the configuration steps read, unset.
inline ScopedEnv clean_config_env() {
    return ScopedEnv{{"PSX_IDLE_SKIP", std::nullopt},
                     {"PSX_IDLE_SKIP_EXT", std::nullopt},
                     {"PSX_GCS_BATCH", std::nullopt},
                     {"PSX_GUEST_CYCLE_SCALE", std::nullopt},
                     {"PSX_OVERLAY_REGION_FLOOR", std::nullopt},
                     {"PSX_GL_FORCE_CPU_PRESENT", std::nullopt},
                     {"PSX_TAS_RESUME_DISC_RELOCATION", std::nullopt},
                     {"PSX_TAS_RESUME_STATE", std::nullopt},
                     {"PSX_TAS_RESUME_COMPATIBLE_BUILD", std::nullopt},
                     {"PSX_GTE_FOV_SCALE", std::nullopt},
                     {"PSX_LOW_LATENCY_INPUT", std::nullopt},
                     {"PSX_VSYNC", std::nullopt},
                     {"PSX_SMOOTH_60FPS", std::nullopt},
                     {"PSX_FRAME_INTERPOLATION", std::nullopt},
                     {"PSX_FRAME_INTERPOLATION_FPS", std::nullopt},
                     {"PSX_PRECISE_SLICE", std::nullopt},
                     {"PSX_HLE_SCHEDULER", std::nullopt}};
}

class ConfigStep : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        exe_dir_ = fs::path(dir_.path()) / "bin";
        fs::create_directories(exe_dir_);
        // A portable program folder: the player's files beside the executable.
        std::ofstream(exe_dir_ / kHostPortableMarker).flush();
        host_paths_set_executable(exe_dir_ / "quelvaron");
        reset_state();
        fake_message_boxes_install();
    }
    void TearDown() override {
        host_paths_set_executable({});
        host_set_message_box(nullptr);
        host_config_set_dump_hook(nullptr);
        reset_host_flags();
    }

    // Everything the steps write, back to the program's starting values.
    void reset_state() {
        reset_host_flags();
        fake_host_neighbours_reset();
        fake_config_neighbours_reset();
        fake_message_boxes().clear();
        host_config_state_reset();
        g_idle_skip_enabled = -1;
        g_idle_skip_ext = -1;
        g_overlay_region_floor = 0x00098000;
        g_text_image_lo = 0x00010000;
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set_gated(0);
        psx_guest_cycle_scale_set(1);
        g_fullscreen = 0;
        g_active_config_path = nullptr;
        s_picker_game_name.clear();
        host_user_dirs_set_game("");
        options_ = HostStartupOptions{};
    }

    // The options as the command line leaves them; the strings are copied
    // into the options' own list.
    void set_game(const fs::path& path) { options_.game_config_path = keep(path.string()); }
    void set_bios(const std::string& path) {
        options_.bios_path = keep(path);
        options_.bios_chosen = true;
    }
    const char* keep(const std::string& text) {
        options_.arg_strings.push_back(text);
        return options_.arg_strings.back().c_str();
    }

    // game.toml steps through to the game options and mods, as start-up runs
    // them.
    StepResult run() {
        StepResult r;
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.rc = host_startup_configuration(&options_);
        std::fflush(stdout);
        std::fflush(stderr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }

    // A game.toml in a project folder of its own, used through --game.
    StepResult run_game(const std::string& text) {
        const fs::path path = fs::path(dir_.path()) / "project" / "game.toml";
        write_file(path, text);
        set_game(path);
        return run();
    }

    void write_settings(const std::string& text) { write_file(exe_dir_ / "settings.toml", text); }

    TempDir dir_;
    fs::path exe_dir_;
    HostStartupOptions options_;
    ScopedEnv env_ = clean_config_env();
    ScopedEnv startup_env_ = clean_startup_env();
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace config_layer_test
