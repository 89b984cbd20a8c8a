// Start-up worker: prepares, before any guest code runs, everything guest
// code execution needs from the disk: the overlay capture store, the shard
// loader, the compiler tool chain, the background compile command and the
// code provider. The host runs `overlay_startup_run` on a thread of its own
// and joins it before the launcher window opens; an exception leaving it
// refuses the start.
//
// Folders (E = the executable's folder, T = E/overlay_toolchain):
//   shard cache E/cache, interpreter T/python/bin/python3, generator script
//   T/compile_overlays.py, code generator T/quelvaron-game, runtime headers
//   T/include, tcc T/tcc/tcc, compiler pointer T/compiler.txt, shared
//   compiler digest T/compiler-store.sha256, default capture file
//   E/overlay_captures.json.
// Environment (read once): PSX_OVERLAY_CAPTURES, PSX_OVERLAY_CAPTURE_ROOT
// (both also from R/.quelvaron.env, R/.env, E/.quelvaron.env and that name in
// up to 7 parent folders of E), PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN,
// PSX_OVERLAY_AUTOCOMPILE_CMD, PSX_OVERLAY_AUTOCOMPILE_OFF,
// PSX_OVERLAY_AUTOCOMPILE_CWD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the host hands the worker; read-only for it.
struct OverlayStartupInputs {
    std::string exe_dir;       // E
    // The player's folders (empty: E): the shard cache goes to
    // <cache_dir>/cache, the capture store by default to <data_dir>.
    std::string cache_dir;
    std::string data_dir;
    std::string project_root;  // R
    std::string game_id;
    bool history = false;                // [runtime] overlay_capture_history
    std::string persist_dir;             // [runtime] overlay_capture_persist_dir (project-relative)
    uint32_t config_hash = 0;            // overlay_codegen_config_hash of the game configuration
    std::vector<uint32_t> native_block;  // [runtime] overlay_native_block
    std::string backend_request;         // [runtime] overlay_backend ("" = none)
    std::string game_toml;               // --game, "" = none
    bool has_gcc_cmd = false;
    std::string gcc_cmd;  // [runtime] overlay_autocompile_cmd
    bool has_tcc_cmd = false;
    std::string tcc_cmd;  // [runtime] overlay_autocompile_cmd_tcc
};

// The worker body. Throws std::runtime_error when the start cannot proceed
// (capture path over the limit, missing bundled compiler, corrupt shared
// compiler); the steps after the throw have not run.
void overlay_startup_run(const OverlayStartupInputs& in);

// The built-in compile command for tier "gcc" or "tcc" as an argv array.
// `compiler` is the resolved compiler path (gcc tier, may be empty).
// `cache_root` is where the shards go (empty: <exe_dir>/cache).
std::vector<std::string> overlay_startup_builtin_argv(const std::string& exe_dir, const std::string& captures,
                                                      const std::string& game_toml, const std::string& tier,
                                                      const std::string& compiler,
                                                      const std::string& cache_root = std::string());

// Compiler named by the first line of T/compiler.txt: checked against the
// shared compiler store when T/compiler-store.sha256 exists (throws
// std::runtime_error "shared overlay compiler unavailable or corrupt: ..."),
// otherwise resolved against T; "" when it cannot be used.
std::string resolve_overlay_compiler_path(const std::string& toolchain_dir, const std::string& line);

// One environment file's capture keys (PSX_OVERLAY_CAPTURES,
// PSX_OVERLAY_CAPTURE_ROOT); false when the file provides neither.
struct OverlayEnvFileValues {
    std::string captures;
    std::string capture_root;
};
bool overlay_startup_read_env_file(const std::string& path, OverlayEnvFileValues* out);
