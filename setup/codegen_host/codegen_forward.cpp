/*
 * Runs at the setup host's start-up and decides whether this process goes on as the setup host or
 * hands over to the built product. Helper, self-check and diagnostics options are served first,
 * and each of them ends the process. Otherwise the project and build paths are resolved into
 * shared globals under HostStateGuard, a diagnostic product may replace the normal one, and the
 * product is spawned. When quelvaron_codegen_host_forward_if_built returns, nothing was handed
 * over and setup continues.
 */
#include "setup/codegen_host/codegen_forward.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "config/toml_access.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/codegen_generate.h"
#include "setup/codegen_host/codegen_rebuild.h"
#include "setup/codegen_host/codegen_register.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/codegen_host/rebuild_watch.h"
#include "setup/toolchain/python_discovery.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_install.h"
#include "setup/toolchain/toolchain_pack.h"

namespace {

constexpr char kDiagnosticMarker[] = "diagnostic-mode.txt";
constexpr char kDiagnosticDir[] = "build-diagnostic";

bool switched_on(const char* name) {
    return plat_env_text_is_on(std::getenv(name)) != 0;
}

// Starts after the program name and stops at a null entry. A null argv is allowed, which the
// self-check uses when it has no command line to pass.
bool has_arg(int argc, char** argv, const char* option) {
    if (!argv) return false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// Both the target and the executable name must be non-empty.
bool record_complete(const CodegenHostConfig* cfg) {
    return cfg && cfg->cmake_target && cfg->cmake_target[0] && cfg->exe_basename && cfg->exe_basename[0];
}

// Any one of the option, the variable or a marker file is enough. The marker is looked for only
// once the project root is known.
bool diagnostic_requested(int argc, char** argv) {
    return has_arg(argc, argv, "--diagnostic") || switched_on("QUELVARON_DIAGNOSTIC") ||
           (g_project_root[0] && host_is_file(host_join(g_project_root, kDiagnosticMarker)));
}

const char* truth(bool v) {
    return v ? "true" : "false";
}

// Exit codes for scripts: 0 when the sources are present, 2 when the document was printed but
// sources are missing, 1 when no document could be made.
[[noreturn]] void run_selfcheck(const CodegenHostConfig* cfg) {
    bool missing = false;
    std::string error;
    const std::string doc = setup_selfcheck_document(cfg, &missing, &error);
    if (doc.empty()) {
        // The error goes in without escaping, which holds while setup_selfcheck_document sets only
        // plain fixed texts. A text with quotes would need selfcheck_quote.
        std::printf("{\"error\": \"%s\"}\n", error.c_str());
        host_exit_now(1);
    }
    std::fputs(doc.c_str(), stdout);
    host_exit_now(missing ? 2 : 0);
}

// The steps depend on each other: g_cfg and the project root are set before the toolchain and
// Python are looked up, and the script path is joined from that root.
[[noreturn]] void run_diagnostics(const CodegenHostConfig* cfg) {
    if (!record_complete(cfg)) {
        std::fprintf(stderr, "quelvaron-codegen: no codegen host config linked\n");
        host_exit_now(1);
    }
    g_cfg = cfg;
    if (!g_project_root[0] && !discover_project_root()) {
        std::fprintf(stderr, "quelvaron-codegen: project root not found\n");
        host_exit_now(1);
    }
    if (!refresh_toolchain_and_python()) {
        std::fprintf(stderr,
                     "quelvaron-codegen: no usable Python; install Python 3 or the portable toolchain, then rerun "
                     "--collect-diagnostics\n");
        host_exit_now(1);
    }
    const std::string script = host_join(g_project_root, codegen_cfg_cli_relpath(cfg));
    if (script.size() > 1199) {
        std::fprintf(stderr, "quelvaron-codegen: CLI path too long\n");
        host_exit_now(1);
    }
    int32_t code = 1;
    // code starts at 1, and exit 0 needs both a started child and its own 0. Any other child code
    // is reported as 1.
    const int started = run_cmdline_wait({g_python, script, "diagnostics", "--project-root", g_project_root}, &code);
    host_exit_now(started && code == 0 ? 0 : 1);
}

// Schedules the diagnostic product's first build; returns only on failure,
// with the reason.
std::string start_diagnostic_build() {
    char reason[512] = "";
    const std::string root = g_project_root;
    // Paths found earlier are kept, and only empty ones are looked up.
    if (!g_cli_path[0] && !resolve_cli_path(g_project_root, g_cli_path)) {
        return "quelvaron_cli.py not found under " + root;
    }
    if (!g_game_toml[0]) {
        const std::string toml = host_join(root, codegen_cfg_config_relpath(g_cfg));
        if (toml.size() > 1099 || !host_is_file(toml)) return "game.toml not found under " + root;
        host_copy_fit(g_game_toml, sizeof g_game_toml, toml);
    }
    g_ready = 1;
    // Cleared first and set again only once the helper is written, so that a failure in between
    // does not leave the flag pointing at a helper that was never made.
    g_relaunch_is_helper = 0;
    if (!g_build_dir[0]) return "CMake build environment is not available.";
    if (!g_project_root[0]) return kNoRootMessage;
    // The toolchain comes before the Python lookup, because the refresh that follows has to see
    // what this step put in place.
    if (!host_ensure_toolchain_with_progress(1, nullptr, reason, sizeof reason, nullptr, nullptr)) return reason;
    if (!refresh_toolchain_and_python()) return kNoPythonMessage;
    if (!write_deferred_rebuild_helper(0, 1, nullptr, reason, sizeof reason)) return reason;
    g_relaunch_is_helper = 1;
    if (start_deferred_rebuild_helper()) host_exit_now(0);
    std::fprintf(stderr, "quelvaron-codegen: failed to start the rebuild helper\n");
    host_exit_now(1);
}

// Points g_exe_path at the diagnostic product if it exists. If its build cannot be prepared,
// g_exe_path is left alone and the caller goes on with the normal product.
void choose_diagnostic_product() {
    char diag[1300];
    if (resolve_diagnostic_exe_path(diag) && host_is_file(diag)) {
        host_copy_fit(g_exe_path, sizeof g_exe_path, diag);
        std::fprintf(stderr,
                     "quelvaron-codegen: diagnostic mode requested (%s / --diagnostic / %s):\n  reports land under %s\n",
                     kDiagnosticMarker, "QUELVARON_DIAGNOSTIC", kDiagnosticDir);
        return;
    }
    std::fprintf(stderr,
                 "quelvaron-codegen: diagnostic mode requested but %s/ has no product yet; building it now (the "
                 "diagnostic product is built on first request, not at setup).\n",
                 kDiagnosticDir);
    const std::string reason = start_diagnostic_build();
    std::fprintf(stderr,
                 "quelvaron-codegen: diagnostic build failed (%s); starting the normal build. Run the CLI rebuild "
                 "with --diagnostic-only --diagnostic-dir to create it by hand.\n",
                 reason.empty() ? "unknown error" : reason.c_str());
}

}  // namespace

std::string selfcheck_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the
        // control-character test, so the comparison uses the unsigned value.
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Scans game.toml line by line for the key instead of parsing it, without regard to tables. An
// unreadable file counts as off.
bool overlay_cache_configured(void) {
    std::string text;
    if (!plat_read_regular_file(host_join(g_project_root, "game.toml"), QuelvaronV4::kTomlFileMaxBytes, &text,
                                nullptr))
        return false;
    std::istringstream in(text);
    bool on = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 511) line.resize(511);
        size_t p = line.find_first_not_of(" \t");
        // 13 is the length of the key. A line commented out with # fails here, because its first
        // non-blank character differs.
        if (p == std::string::npos || line.compare(p, 13, "overlay_cache") != 0) continue;
        p += 13;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // Rejects longer keys that share the prefix: in "overlay_cache_dir = x" the next character
        // is an underscore, not an equals sign.
        if (p >= line.size() || line[p] != '=') continue;
        ++p;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // Only the first four characters of the value count, so a trailing remark after true does
        // no harm. A later matching line overrides an earlier one.
        on = line.compare(p, 4, "true") == 0;
    }
    return on;
}

// An empty result means failure with *error set, and *missing is written only once the project
// root is known. Both pointers must be valid.
std::string setup_selfcheck_document(const CodegenHostConfig* cfg, bool* missing, std::string* error) {
    if (!record_complete(cfg)) {
        *error = "no codegen host config linked";
        return {};
    }
    // Held to the end, because the function sets g_cfg and reads the shared project paths
    // throughout.
    HostStateGuard lock;
    g_cfg = cfg;
    if (!g_project_root[0] && !discover_project_root()) {
        *error = "project root not found";
        return {};
    }
    *missing = codegen_sources_missing() != 0;
    const std::string marker = codegen_cfg_dispatch_marker(cfg);
    const std::string marker_path = host_join(g_project_root, marker);
    char diag[1300];
    const bool diag_present = resolve_diagnostic_exe_path(diag) && host_is_file(diag);
    bool ready;
    std::string note;
    {
        // The note and the toolchain folder are cleared first, so the answer reflects this check
        // and not an earlier one. The note is copied while the guard is still held.
        ToolchainGuard tl;
        g_tc_repair_note[0] = '\0';
        g_toolchain_bin[0] = '\0';
        if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
        ready = host_portable_cmake_ready() != 0;
        note = g_tc_repair_note;
    }
    char crc[16];
    // Padded to eight digits: 0x1A prints as 0x0000001A, 10 characters plus the terminator.
    std::snprintf(crc, sizeof crc, "0x%08X", codegen_cfg_bios_crc32(cfg));
    // Each value is already JSON text: strings go through selfcheck_quote and booleans through
    // truth. A new row must do the same. Diagnostic mode is asked without arguments, so only the
    // variable and the marker file count.
    const std::pair<const char*, std::string> rows[] = {
        {"display_name", selfcheck_quote(codegen_cfg_display_name(cfg))},
        {"project_root", selfcheck_quote(g_project_root)},
        {"expected_bios_stem", selfcheck_quote(codegen_cfg_bios_stem(cfg))},
        {"expected_bios_id", selfcheck_quote(codegen_cfg_bios_id(cfg))},
        {"expected_bios_crc32", selfcheck_quote(crc)},
        {"game_dispatch", selfcheck_quote(marker)},
        {"game_dispatch_present", truth(marker_path.size() <= 1199 && host_is_file(marker_path))},
        {"bios_backends_present", truth(!bios_backends_missing())},
        {"sources_missing", truth(*missing)},
        {"diagnostic_dir", selfcheck_quote(kDiagnosticDir)},
        {"diagnostic_build_present", truth(diag_present)},
        {"diagnostic_marker", selfcheck_quote(kDiagnosticMarker)},
        {"diagnostic_mode_requested", truth(diagnostic_requested(0, nullptr))},
        {"overlay_cache_configured", truth(overlay_cache_configured())},
        {"toolchain_ready", truth(ready)},
        {"toolchain_note", selfcheck_quote(note)},
    };
    std::string doc = "{\n";
    bool first = true;
    for (const auto& row : rows) {
        // The comma goes before every row but the first, because JSON allows none after the last.
        if (!first) doc += ",\n";
        first = false;
        doc += std::string("  \"") + row.first + "\": " + row.second;
    }
    return doc + "\n}\n";
}

// Replaces argv[0] with the product and adds --launcher unless the start is meant to be quiet. For
// example "host --diagnostic game.cue" becomes "product game.cue --launcher".
std::vector<std::string> forward_argv(const std::string& product, int argc, char** argv) {
    std::vector<std::string> out = {product};
    // PSX_NO_LAUNCHER works by being present, whatever its value, while PSX_HEADLESS must hold a
    // text that reads as on.
    bool quiet = std::getenv("PSX_NO_LAUNCHER") != nullptr || switched_on("PSX_HEADLESS");
    for (int i = 1; argv && i < argc && argv[i]; ++i) {
        const std::string arg = argv[i];
        if (arg == "--launcher" || arg == "--no-launcher" || arg == "--headless") quiet = true;
        // --replay silences the launcher only when a value follows it. The option itself is passed
        // on either way.
        if (arg == "--replay" && i + 1 < argc && argv[i + 1]) quiet = true;
        // --diagnostic has done its work by choosing which product to start, so it is not passed
        // on.
        if (arg != "--diagnostic") out.push_back(arg);
    }
    if (!quiet) out.push_back("--launcher");
    return out;
}

extern "C" void quelvaron_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    // The deferred rebuild helper this host started as it closed.
    for (int i = 1; argv && i + 1 < argc && argv[i]; ++i) {
        // Tested before the config record, so the helper runs even without a complete one. The
        // option counts only when an argument follows it.
        if (std::strcmp(argv[i], kHelperOption) == 0) host_exit_now(quelvaron_codegen_host_run_helper(argv[i + 1]));
    }
    // Comes before the record_complete test below, so an incomplete record is reported as an error
    // instead of quietly continuing into setup.
    if (has_arg(argc, argv, "--setup-selfcheck")) run_selfcheck(cfg);
    if (has_arg(argc, argv, "--collect-diagnostics")) run_diagnostics(cfg);
    // The setup program asked for by name (its rebuild and optimisation):
    // the player's own start never goes to the product then.
    if (!record_complete(cfg) || switched_on("QUELVARON_NO_FORWARD") || has_arg(argc, argv, kSetupOption))
        return;
    // Taken only after the option handlers, because setup_selfcheck_document takes this guard
    // itself.
    HostStateGuard lock;
    host_state_adopt_config(cfg);
    if (codegen_setup_forced(cfg)) return;
    // A project whose generated sources are missing has to stay in setup, even if an older product
    // is still on disk.
    if ((g_project_root[0] || discover_project_root()) && codegen_sources_missing()) return;
    if (!discover_project_root() || !resolve_build_paths()) return;
    // May replace g_exe_path, so it has to run before the checks and syncs that use it.
    if (diagnostic_requested(argc, argv)) choose_diagnostic_product();
    const std::string self = host_self_exe_path();
    if (!g_exe_path[0] || !host_is_file(g_exe_path) || self.empty()) return;
    // A link to this executable is this executable too: forwarding to it
    // would start this host again, and again.
    std::error_code ec;
    // Two tests for the same file: equivalent also follows symbolic and hard links. With the
    // error_code overload a failed comparison gives false instead of throwing.
    if (host_paths_same_file(g_exe_path, self.c_str()) || std::filesystem::equivalent(g_exe_path, self, ec)) return;
    std::fprintf(stderr, "quelvaron-codegen: setup host forwarding to product build:\n  %s\n", g_exe_path);
    // Both syncs run before the spawn, so the product does not start while they are still under
    // way.
    sync_project_disc_cfg_to_product(g_exe_path);
    sync_project_settings_to_product(g_exe_path);
    plat_spawn_options options;
    options.keep_output = true;
    // The product inherits the host's settings, such as a changed PATH, not just this process's
    // variables.
    const std::vector<std::string> env = host_child_environment();
    plat_process proc;
    std::string why;
    // Success ends this process at once. On failure the function reports and returns, and the
    // player lands in the setup host.
    if (plat_spawn(forward_argv(g_exe_path, argc, argv), &env, g_project_root, options, &proc, &why)) host_exit_now(0);
    // access sets errno when the file cannot be executed, and that is the code shown. If the file
    // is executable, the cause lies elsewhere and the general EIO stands in.
    const unsigned long code = access(g_exe_path, X_OK) == 0 ? static_cast<unsigned long>(EIO)
                                                              : static_cast<unsigned long>(errno);
    std::fprintf(stderr, "quelvaron-codegen: failed to start product exe (error %lu)\n", code);
}
