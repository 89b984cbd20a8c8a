// Shared helpers of the host tests: argv vectors, environment settings that
// undo themselves, and a clean slate of the host's process-wide flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "platform/plat_env.h"
#include "platform/plat_process.h"

// argv as main receives it: "quelvaron" first, then the given elements.
class Argv {
  public:
    explicit Argv(std::vector<std::string> args) : strings_(std::move(args)) {
        strings_.insert(strings_.begin(), "quelvaron");
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Sets (or with nullopt unsets) variables for one test and restores them.
class ScopedEnv {
  public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
        plat_env_reset_cache();
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) apply(name.c_str(), value);
        plat_env_reset_cache();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every variable the start-up reads, unset, so the developer's own shell
// cannot change a verdict.
inline ScopedEnv clean_startup_env() {
    return ScopedEnv{{"PSX_HEADLESS", std::nullopt},        {"PSX_HIDDEN_WINDOW", std::nullopt},
                     {"PSX_NO_LAUNCHER", std::nullopt},     {"PSX_GAME_MODE", std::nullopt},
                     {"XDG_CURRENT_DESKTOP", std::nullopt}, {"GAMESCOPE_WAYLAND_DISPLAY", std::nullopt},
                     {"SteamGamepadUI", std::nullopt},      {"DORVIK_LAUNCHER_PREGAME", std::nullopt}};
}

inline void reset_host_flags() {
    g_headless = 0;
    g_headless_opengl = 0;
    g_hidden_window = 0;
    g_replay_cli_path = nullptr;
    g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = false;
    host_set_start_interactive(false);
    psx_start_refusal_reset();
    psx_disc_warning_set("");
}

// A child process run to its end: exit code and its output lines, standard
// error merged in.
struct ChildRun {
    int32_t code = -1;
    std::vector<std::string> lines;
};

inline ChildRun run_child(const std::vector<std::string>& argv, const std::vector<std::string>* env,
                          int timeout_ms = 20000) {
    plat_spawn_options opts;
    opts.merge_stderr = true;
    opts.stdin_null = true;
    plat_process proc;
    std::string err;
    ChildRun run;
    EXPECT_TRUE(plat_spawn(argv, env, "", opts, &proc, &err)) << err;
    std::string line;
    while (plat_process_read_line(&proc, &line, timeout_ms) == PLAT_READ_LINE) run.lines.push_back(line);
    EXPECT_TRUE(plat_process_wait(&proc, &run.code, &err)) << err;
    plat_process_close(&proc);
    return run;
}
