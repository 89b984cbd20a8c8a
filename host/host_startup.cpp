/*
 * Drives the process from its first line to the game session. host_main runs the phases in a fixed
 * order and passes one HostStartupOptions through them, each phase filling in or reading what
 * earlier ones left there. A phase that returns a code other than -1 ends the process with it. The
 * regional start-up, the self-check and the plug-in audit can finish before any options are read,
 * while the launcher is an optional stage in front of the session.
 */
#include "host/host_startup.h"

#include <cstring>

#include "host/game_mode.h"
#include "host/host_defaults.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/self_check.h"
#include "host/start_refusal.h"
#include "host/startup_worker.h"
#include "setup/setup_neighbours.h"
#include "platform/plat_env.h"

const char kHostBuildIdentity[65] = "5b0e9c2d71a4f3e8c6d2b9a0f1e7d4c3a8b5e2f9d0c6a3b7e4f1d8c5a2b9e6f3";

namespace {

// The buffers have static storage because the streams keep using them after host_startup_console
// returns, up to process exit.
constexpr size_t kConsoleBufferBytes = 512;
char s_stdout_buffer[kConsoleBufferBytes];
char s_stderr_buffer[kConsoleBufferBytes];
bool s_console_buffered = false;

bool has_argument(int argc, char** argv, const char* name) {
    // Starts at 1 to skip the program name. The match is exact, so "--self-check=1" does not count
    // as "--self-check".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

}  // namespace

int host_startup_regional(int argc, char** argv) {
    return QuelvaronV4::regional::startup(argc, argv);
}

void host_startup_console(void) {
    // setvbuf is only defined before a stream's first use; a second run of
    // the start-up in one process (tests) keeps the first buffers.
    if (!s_console_buffered) {
        s_console_buffered = true;
        setvbuf(stdout, s_stdout_buffer, _IOLBF, kConsoleBufferBytes);
        setvbuf(stderr, s_stderr_buffer, _IOLBF, kConsoleBufferBytes);
    }
    std::fprintf(stderr, "quelvaron: main() entered\n");
}

void host_startup_identity(void) {
    // Linux has no process code page: file names are bytes, so the UTF-8
    // code page warning has nothing to check here.
    std::fprintf(stderr, "quelvaron: execution=%s identity=%s\n", "ENHANCED", kHostBuildIdentity);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
}

std::vector<std::string> host_plugin_audit_paths(int argc, char** argv, int index) {
    std::vector<std::string> paths;
    for (int i = index + 1; i < argc; ++i) {
        // Only a double dash ends the list: "a.toml -b --x c.toml" after the option gives the two
        // paths "a.toml" and "-b". An empty argument is kept as a path, since its first character
        // is already the terminator.
        if (argv[i][0] == '-' && argv[i][1] == '-') break;
        paths.emplace_back(argv[i]);
    }
    return paths;
}

int host_plugin_audit_report(const QuelvaronV4::ModPluginAudit& audit, size_t registered_ids,
                             size_t path_count, FILE* out) {
    // The registered count is printed for information only; the verdict below rests on the path
    // count, the manifest errors and the undeclared ids.
    std::fprintf(out, "mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                 static_cast<size_t>(audit.manifest_count), audit.declared_ids.size(), registered_ids);
    for (const std::string& e : audit.manifest_errors) std::fprintf(out, "  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared_ids) {
        std::fprintf(out, "  UNDECLARED (can never run): %s\n", id.c_str());
    }
    // No path at all proves nothing, so it cannot pass.
    const bool pass = path_count > 0 && audit.manifest_errors.empty() && audit.undeclared_ids.empty();
    std::fprintf(out, "mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(out);
    return pass ? 0 : 1;
}

int host_startup_plugin_audit(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--audit-mod-plugins") != 0) continue;
        const std::vector<std::string> paths = host_plugin_audit_paths(argc, argv, i);
        const QuelvaronV4::ModPluginAudit audit = QuelvaronV4::mod_audit_registered_plugins(paths);
        const size_t registered = QuelvaronV4::mod_registered_plugin_ids().size();
        // The first occurrence of the option decides the result, so a repeated one is never looked
        // at. Without the option the loop runs out and -1 lets the start go on.
        return host_plugin_audit_report(audit, registered, paths.size(), stdout);
    }
    return -1;
}

void host_startup_crash_handlers(void) {
    psx_crash_trace_install_handlers();
    bios_phase_report_install();
    native_share_report_install();
    launcher_boot_timing_mark("host:crash_handlers");
}

void host_startup_command_line(int argc, char** argv, HostStartupOptions* options) {
    // Goes from weakest to strongest source: the defaults are laid down first and the environment
    // is applied over them, before the command line is read into the same options. Moving the
    // defaults later would wipe what the others had set.
    psx_netplay_config_defaults(&options->netplay);
    psx_netplay_apply_env(&options->netplay);
    host_command_line_read(argc, argv, options);
    host_env_switches_apply(options);
    // The settings file has not been read yet, so its launcher switch is passed as false. This
    // early answer serves refusals raised while the configuration loads.
    host_set_start_interactive(
        start_is_interactive(options->launcher_requested, options->no_launcher, false));
    const std::string& regional_disc = QuelvaronV4::regional::selected_disc;
    // A disc named on the command line wins; the regional choice only fills a gap.
    if (!options->disc_path && !regional_disc.empty()) {
        // disc_path is a bare pointer, so the string is first copied into the options and the
        // pointer aimed at that copy. The stored element must not move or change while disc_path
        // is in use.
        options->arg_strings.push_back(regional_disc);
        options->disc_path = options->arg_strings.back().c_str();
        options->disc_from_regional = true;
    }
}

int host_startup_configuration(HostStartupOptions* options) {
    // If either loader returns something other than -1, the function ends there and the
    // interactive decision made from the command line stays in force.
    const int config = host_game_config_load(options);
    if (config != -1) return config;
    launcher_boot_timing_mark("host:game_config_done");
    const int settings = host_user_settings_load(options);
    if (settings != -1) return settings;
    // settings.toml may switch the launcher off, which decides again whether
    // a refusal can show a box.
    host_set_start_interactive(start_is_interactive(options->launcher_requested, options->no_launcher,
                                                    options->skip_launcher_setting));
    return -1;
}

int host_startup_worker(HostStartupOptions* options) {
    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (options->overlay_cache) host_startup_worker_start(options);
    if (!options->disc_check_mode) return -1;
    // The join comes before the disc check so that the worker is not left running beside it. It is
    // called even when overlay_cache is off and no worker was started here.
    host_startup_worker_join_quietly();
    return host_launcher_disc_check(options);
}

void host_startup_game_mode(HostStartupOptions* options) {
    PsxGameModeEnv env;
    host_game_mode_fill_env(&env, options->game_mode_request);
    const char* label = nullptr;
    const int verdict = psx_game_mode_detect(&env, &label);
    host_game_mode_apply(options, verdict, label);
}

bool host_startup_launcher_skipped(const HostStartupOptions& options) {
    // An explicit request outranks the environment variable, the option and the saved setting.
    // Hidden and headless runs are not considered here.
    if (options.launcher_requested) return false;
    // Presence is what counts: PSX_NO_LAUNCHER=0 still means no launcher.
    return plat_env_cached("PSX_NO_LAUNCHER") != nullptr || options.no_launcher ||
           options.skip_launcher_setting;
}

bool host_startup_sdl(HostStartupOptions* options) {
    launcher_boot_timing_mark("host:before_sdl_init");
    options->sdl_started = host_sdl_start();
    // A failure does not end the process: host_main passes over the launcher and goes on to the
    // session, with sdl_started left false.
    if (!options->sdl_started) return false;
    launcher_boot_timing_mark("host:after_sdl_init");
    // The session reuses the launcher's SDL, so its window must not take SDL
    // down with it.
    dorvik_launcher_set_preserve_sdl(1);
    return true;
}

void host_startup_setup_checks(HostStartupOptions* options) {
    host_launcher_prepare(options);
    launcher_boot_timing_mark("host:setup_checks_done");
}

int host_main(int argc, char** argv) {
    host_defaults_register_exit();
    psx_disc_warning_set("");
    g_main_argc = argc;
    g_main_argv = argv;
    // Runs ahead of the console set-up, so a code returned here ends the process before "main()
    // entered" is printed.
    int rc = host_startup_regional(argc, argv);
    if (rc != -1) return rc;
    host_startup_console();
    // A build check, not a start: it bypasses the whole start-up.
    if (has_argument(argc, argv, "--self-check")) return host_self_check_run() ? 0 : 1;
    host_startup_identity();
    rc = host_startup_plugin_audit(argc, argv);
    if (rc != -1) return rc;
    psx_game_codegen_forward_if_built(argc, argv);
    host_startup_crash_handlers();

    HostStartupOptions options;
    // The regional phase must already have run, because this step reads the disc it selected.
    host_startup_command_line(argc, argv, &options);
    if ((rc = host_startup_configuration(&options)) != -1) return rc;
    if ((rc = host_startup_worker(&options)) != -1) return rc;
    if (!options.disc_check_mode) host_startup_game_mode(&options);
    host_player_settings_handoff(&options);
    // The order of the two tests matters: SDL is started here only when the launcher is wanted, so
    // a skipped launcher reaches the session with SDL not yet started by this phase.
    if (!host_startup_launcher_skipped(options) && host_startup_sdl(&options)) {
        host_startup_setup_checks(&options);
        // -1 from the launcher means play, and control falls through to the session; another value
        // becomes the exit code.
        if ((rc = host_launcher_handoff(&options)) != -1) return rc;
    }
    return host_game_session(&options);
}
