/*
 * Schedules rebuilds that can only run once this process has ended, and performs the hand-over.
 * host_rebuild_game and host_pgo_optimize check their conditions, prepare the toolchain and write
 * a shell script, but build nothing themselves. They set g_relaunch_is_helper and return the
 * script's path, and quelvaron_codegen_host_relaunch_or_exit later saves the disc and BIOS
 * choices, starts either that script or the product, and ends the process. The script waits for
 * the recorded process id to vanish before it builds, so the exit is a necessary part of the
 * sequence.
 */
#include "setup/codegen_host/codegen_rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/user_settings.h"
#include "host/host_paths.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/codegen_generate.h"
#include "setup/codegen_host/codegen_register.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/codegen_host/rebuild_watch.h"
#include "setup/toolchain/toolchain_pack.h"

extern "C" int dorvik_launcher_relaunch_exe(char* buffer, size_t size);

namespace {

constexpr char kNoBuildEnv[] = "CMake build environment is not available.";

void say(HostProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

// Returns 0 in every case, so a caller can store the message and leave in one statement.
int fail(char* err, size_t err_size, const std::string& text) {
    if (err && err_size) {
        std::snprintf(err, err_size, "%s", text.c_str());
        psx_text_drop_cut_character(err);
    }
    return 0;
}

// PGO takes precedence: with both flags set, the name is that of the ordinary helper.
const char* helper_name(int diagnostic, int pgo) {
    return diagnostic && !pgo ? "dorvik_diagnostic_rebuild.sh" : "dorvik_deferred_rebuild.sh";
}

// Toolchain ensure, resolution and Python, shared by rebuild and PGO.
int prepare_toolchain(char* err, size_t err_size, HostProgressFn progress, void* user) {
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
    if (!refresh_toolchain_and_python()) return fail(err, err_size, kNoPythonMessage);
    return 1;
}

// The flag is raised only here, after the script has been written, so a failed attempt can't make
// the relaunch take some other path for a script.
int finish_schedule(char* out, size_t out_size, HostProgressFn progress, void* user, const char* done) {
    g_relaunch_is_helper = 1;
    if (out && out_size) std::snprintf(out, out_size, "%s", g_helper_path);
    say(progress, user, 1.0f, done);
    return 1;
}

void line(std::string* s, const std::string& text) {
    *s += text;
    *s += '\n';
}

// Quoting the value here keeps spaces, dollar signs and quotes in paths from being interpreted
// when the script assigns them.
void variable(std::string* s, const char* name, const std::string& value) {
    line(s, std::string(name) + "=" + shell_single_quote(value));
}

// The block after a failed build step.
void failure_block(std::string* s, bool diagnostic) {
    if (diagnostic) {
        line(s, "  echo");
        line(s, "  echo 'The diagnostic build failed; see the errors above.'");
        line(s, "  echo 'Starting the normal build instead.'");
        line(s, "  pause");
        // Emptying SELF makes the end of the script start the normal executable instead of the
        // diagnostic one, which is how a failed diagnostic build falls back.
        line(s, "  SELF=");
    } else {
        line(s, "  echo");
        line(
            s,
            "  echo 'Build failed. Fix the errors above, then choose Rebuild on the System page of the setup "
            "program (quelvaron-setup --setup in the project folder).'");
        line(s, "  pause");
        line(s, "  exit 1");
    }
    line(s, "fi");
}

// Clears the recorded choice in every folder where one may lie; a single file left behind could
// bring the old BIOS back at the next start. Errors, such as a file that does not exist, are
// ignored.
void delete_bios_cfg_everywhere(const std::string& product) {
    std::error_code ec;
    for (const std::string& folder : {user_folder_of_product(product.c_str()), std::string("."),
                                      std::string(g_project_root), std::string(g_build_dir)}) {
        if (folder.empty()) continue;
        std::filesystem::remove(host_join(folder, "bios.cfg"), ec);
    }
}

}  // namespace

// Zero or a negative setting means automatic: one job fewer than there are processors, but at
// least one. 8 processors give 7 jobs, 1 processor gives 1, and a setting of 12 is taken as it is.
int32_t rebuild_jobs_for(int32_t setting, int32_t processors) {
    if (setting > 0) return setting;
    return processors > 1 ? processors - 1 : 1;
}

int32_t rebuild_jobs(void) {
    const QuelvaronV4::UserSettings s =
        QuelvaronV4::load_user_settings(host_user_file(HostUserKind::Config, "settings.toml"));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when the count is unknown, which is treated as a single processor.
    return rebuild_jobs_for(s.has_build_jobs ? s.build_jobs : 0,
                            online > 0 ? static_cast<int32_t>(online) : 1);
}

std::string host_self_exe_path(void) {
    char buf[1100];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink neither adds a terminator nor reports a cut path. A result that fills the space
    // offered may be incomplete, so it counts as a failure and gives an empty string.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf - 1)) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// _Exit skips destructors and exit handlers and does not flush the C streams, so pending output
// has to be flushed by hand first.
void host_exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Nothing is special inside single quotes except the quote itself, so each one closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_single_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Builds the whole script as text without touching the disk. The first part assigns values as
// quoted variables, and the commands after it refer only to those variables, so no path is pasted
// into a command.
std::string deferred_rebuild_helper_text(int pgo, int diagnostic, const char* disc) {
    const char* suffix = pgo ? "PGO optimize" : diagnostic ? "building the diagnostic product" : "rebuilding";
    const std::string name = helper_name(diagnostic, pgo);
    const std::string scratch = host_join(g_project_root, "_scratch");
    std::string s;
    line(&s, "#!/bin/sh");
    line(&s, std::string("# ") + g_display + " - " + suffix);
    // The id of the process that writes the script, so this same process must be the one that
    // exits; otherwise the wait loop below would not end.
    variable(&s, "PARENT_PID", std::to_string(static_cast<long>(getpid())));
    variable(&s, "PYTHON", g_python);
    variable(&s, "CLI", g_cli_path);
    variable(&s, "ROOT", g_project_root);
    variable(&s, "CONFIG", g_game_toml);
    variable(&s, "BUILD_DIR", g_build_dir);
    variable(&s, "TARGET", g_cmake_target);
    variable(&s, "EXE_BASE", g_exe_basename);
    variable(&s, "EXE", g_exe_path);
    variable(&s, "GAME_NAME", g_display);
    if (diagnostic) {
        variable(&s, "DIAG_DIR", host_join(g_project_root, "build-diagnostic"));
        const std::string self = host_self_exe_path();
        // SELF is set only for a diagnostic build, and its presence decides at the end of the
        // script which program is started.
        if (!self.empty()) variable(&s, "SELF", self);
    }
    const std::string marker = host_join(g_project_root, codegen_cfg_dispatch_marker(g_cfg));
    // A marker path that is too long is left out, and the script then skips its check for the
    // generated code.
    if (marker.size() <= 1199) variable(&s, "GEN_MARKER", marker);
    if (pgo && disc && disc[0]) variable(&s, "DISC", disc);
    variable(&s, "JOBS", std::to_string(rebuild_jobs()));
    // Drops the three characters of ".sh": dorvik_deferred_rebuild.sh logs to
    // dorvik_deferred_rebuild.log.
    variable(&s, "LOG", host_join(scratch, name.substr(0, name.size() - 3) + ".log"));
    // From here on all output of the script and its children is appended to the log.
    line(&s, "exec >>\"$LOG\" 2>&1");
    // Waits for a key only when standard input is a terminal; without one, the script would have
    // nobody to answer it.
    line(&s, "pause() { if [ -t 0 ]; then printf 'Press Enter to continue...'; read _; fi; }");
    line(&s, "echo \"Waiting for $GAME_NAME to exit...\"");
    // Signal 0 delivers nothing and only tests whether the process still exists.
    line(&s, "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done");
    line(&s, "echo 'Ensuring toolchain...'");
    line(&s, "cd \"$ROOT\" || exit 1");
    line(&s, "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then");
    line(&s, "  echo");
    line(&s, "  echo 'Toolchain missing: install cmake and a C and C++ compiler (Debian: apt install cmake'");
    line(&s,
         "  echo 'build-essential) or set MORWEND_TOOLCHAIN_DIR to a toolchain pack, then rebuild again.'");
    line(&s, "  pause");
    line(&s, "  exit 1");
    line(&s, "fi");
    const std::string rebuild =
        "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir "
        "\"$BUILD_DIR\" --target \"$TARGET\" --exe-basename \"$EXE_BASE\" --jobs \"$JOBS\"";
    // The three kinds differ in their options to the same rebuild command. PGO is tested first and
    // needs DISC, which is set above only for a disc that is not empty.
    if (pgo) {
        line(&s, "echo 'PGO optimize (instrument + train + rebuild)...'");
        line(&s, "if ! " + rebuild + " --disc \"$DISC\" --force-pgo --pgo-video; then");
        failure_block(&s, diagnostic != 0);
    } else if (diagnostic) {
        line(&s, "echo 'Building the diagnostic product (first request)...'");
        line(&s, "if ! " + rebuild + " --diagnostic-only --diagnostic-dir \"$DIAG_DIR\"; then");
        failure_block(&s, true);
    } else {
        line(&s, "echo 'Building...'");
        line(&s, "if ! " + rebuild + " --no-pgo --prune-after build-intermediates; then");
        failure_block(&s, false);
    }
    // The build may publish the product under another name. If the name file holds "game-2" and
    // that file exists in BUILD_DIR, it replaces EXE; in any other case the configured path
    // stands.
    line(&s, "EXE_FINAL=\"$EXE\"");
    line(&s, "PUBLISHED=");
    line(&s, "NAME_FILE=\"$BUILD_DIR/quelvaron_exe_name-$TARGET.txt\"");
    line(&s, "if [ -f \"$NAME_FILE\" ]; then IFS= read -r PUBLISHED <\"$NAME_FILE\"; fi");
    line(&s, "if [ -n \"$PUBLISHED\" ] && [ -f \"$BUILD_DIR/$PUBLISHED\" ]; then EXE_FINAL=\"$BUILD_DIR/$PUBLISHED\"; fi");
    // A build can succeed without the generated code. Starting such a product would lead straight
    // back into setup, so the script stops with an explanation.
    line(&s, "if [ -n \"${GEN_MARKER:-}\" ] && [ ! -f \"$GEN_MARKER\" ]; then");
    line(&s, "  echo");
    line(&s, "  echo 'Build finished but the generated game code is missing:'");
    line(&s, "  echo \"  $GEN_MARKER\"");
    line(&s, "  echo 'Launching now would reopen setup in a loop. Please report'");
    line(&s, "  echo 'this to the port maintainer: the boot-EXE name in'");
    line(&s, "  echo 'game.toml disagrees with GEN_MARKER in CMakeLists.txt.'");
    line(&s, "  pause");
    line(&s, "  exit 1");
    line(&s, "fi");
    line(&s, "if [ ! -f \"$EXE_FINAL\" ]; then");
    line(&s, "  echo");
    line(&s, "  echo 'Build finished but the game executable is missing:'");
    line(&s, "  echo \"  $EXE_FINAL\"");
    line(&s, "  pause");
    line(&s, "  exit 1");
    line(&s, "fi");
    line(&s, "echo \"Starting $GAME_NAME...\"");
    line(&s, "if [ -n \"${SELF:-}\" ]; then");
    // setsid puts the program in a session of its own, so it does not end with the script.
    line(&s, "  setsid \"$SELF\" --diagnostic --launcher &");
    line(&s, "  exit 0");
    line(&s, "fi");
    line(&s, "setsid \"$EXE_FINAL\" --launcher &");
    line(&s, "exit 0");
    return s;
}

// Writes the script for start_deferred_rebuild_helper to run and leaves its path in g_helper_path.
// An existing script of the same name is overwritten.
int write_deferred_rebuild_helper(int pgo, int diagnostic, const char* disc, char* err, size_t err_size) {
    const std::string diag_dir = host_join(g_project_root, "build-diagnostic");
    const std::string scratch = host_join(g_project_root, "_scratch");
    // Tested before anything is created: the script and its log must not lie inside a folder that
    // the build itself works on.
    if (g_project_root[0] && ((g_build_dir[0] && path_is_under_dir(scratch.c_str(), g_build_dir)) ||
                              path_is_under_dir(scratch.c_str(), diag_dir.c_str()))) {
        return fail(err, err_size,
                    "The build directory overlaps the rebuild helper directory. Choose a build directory outside "
                    "_scratch.");
    }
    if (!g_project_root[0] || !host_copy_fit(g_helper_path, sizeof g_helper_path,
                                             host_join(scratch, helper_name(diagnostic, pgo)))) {
        return fail(err, err_size, "Failed to form helper path.");
    }
    if (!mkdir_p(scratch.c_str())) return fail(err, err_size, "Failed to create helper dir: " + scratch);
    const std::string text = deferred_rebuild_helper_text(pgo, diagnostic, disc);
    std::FILE* file = plat_fopen_regular_mode(g_helper_path, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is part of the check because buffered data may only reach the disk then. It comes
    // before the test of written, so the file is closed after a short write as well.
    if (!file || std::fclose(file) != 0 || !written)
        return fail(err, err_size, std::string("Failed to write rebuild helper: ") + g_helper_path);
    return 1;
}

// Starts the script from g_helper_path and does not wait for it. The caller has to exit soon
// afterwards, since the script does nothing until this process is gone.
int start_deferred_rebuild_helper(void) {
    std::fprintf(stderr, "quelvaron-codegen: starting deferred rebuild helper\n");
    plat_spawn_options options;
    // A session of its own keeps the helper running when this process and its terminal session
    // end.
    options.new_session = true;
    options.stdin_null = true;
    // The helper's own lines go to the script's log, not to whoever waits
    // for this process's output to end.
    const int log = plat_open_regular(rebuild_watch_log_path(g_helper_path), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        options.stdout_fd = log;
        options.merge_stderr = true;
    } else {
        // With no log to write to, the helper keeps this process's output.
        options.keep_output = true;
    }
    const std::vector<std::string> env = host_child_environment();
    // This executable runs the script in a window that follows it; the
    // script alone when this one's path cannot be read.
    const std::string self = host_self_exe_path();
    const std::vector<std::string> argv = self.empty() ? std::vector<std::string>{"/bin/sh", g_helper_path}
                                                       : std::vector<std::string>{self, kHelperOption, g_helper_path};
    plat_process proc;
    std::string why;
    const bool started = plat_spawn(argv, &env, g_project_root, options, &proc, &why);
    // The child holds its own copy of the descriptor, so this one is closed whether or not the
    // start worked.
    if (log >= 0) ::close(log);
    return started ? 1 : 0;
}

// The disc argument is ignored, because an ordinary rebuild works from code that has already been
// generated.
extern "C" int host_rebuild_game(const char*, char* out, size_t out_size, char* err, size_t err_size,
                                 HostProgressFn progress, void* user) {
    HostStateGuard lock;
    // Lowered first, so any early return below leaves no helper pending from an earlier call.
    g_relaunch_is_helper = 0;
    if (!g_ready || !g_build_dir[0]) return fail(err, err_size, kNoBuildEnv);
    if (!g_project_root[0]) return fail(err, err_size, kNoRootMessage);
    if (!prepare_toolchain(err, err_size, progress, user)) return 0;
    say(progress, user, 0.4f, "Scheduling the rebuild for when this window closes…");
    if (!write_deferred_rebuild_helper(0, 0, nullptr, err, err_size)) return 0;
    return finish_schedule(out, out_size, progress, user, "Closing so the rebuild can run; a window follows it…");
}

extern "C" int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                 HostProgressFn progress, void* user) {
    HostStateGuard lock;
    g_relaunch_is_helper = 0;
    if (!g_ready || !g_build_dir[0]) return fail(err, err_size, kNoBuildEnv);
    // Training needs a product with its generated code. The test is skipped when there is no
    // configuration or no project root can be found; the missing root is then reported further
    // down.
    if (g_cfg && (g_project_root[0] || discover_project_root()) && codegen_sources_missing()) {
        return fail(err, err_size,
                    "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    }
    // Checked now, while the user can still pick another disc; the script only runs after the
    // window has closed.
    if (!disc || !disc[0] || !host_is_file(disc)) {
        return fail(err, err_size, "Select a playable disc image before optimizing FMV.");
    }
    if (!g_project_root[0]) return fail(err, err_size, kNoRootMessage);
    if (!prepare_toolchain(err, err_size, progress, user)) return 0;
    say(progress, user, 0.4f, "Scheduling the PGO training and rebuild for when this window closes…");
    if (!write_deferred_rebuild_helper(1, 0, disc, err, err_size)) return 0;
    return finish_schedule(out, out_size, progress, user,
                           "Closing so the PGO training and rebuild can run; a window follows them…");
}

// Does not return: each path ends in host_exit_now, with 0 once the next program has started and 1
// otherwise. The choices are saved before the start, so the new process finds them.
extern "C" void quelvaron_codegen_host_relaunch_or_exit(const char* disc) {
    char relaunch[512] = "";
    if (!dorvik_launcher_relaunch_exe(relaunch, sizeof relaunch) || !relaunch[0]) {
        std::fprintf(stderr, "quelvaron-codegen: relaunch requested but no path\n");
        host_exit_now(1);
    }
    HostStateGuard lock;
    // The choices belong beside the product even when the next program is a script, so the
    // configured path comes before the relaunch path.
    const std::string product = g_exe_path[0] ? g_exe_path : relaunch;
    // A first build has no product folder yet; the choices must still land
    // beside the product it will hold.
    mkdir_p(host_parent(product).c_str());
    const std::string product_folder = user_folder_of_product(product.c_str());
    if (disc && disc[0]) {
        // The same disc goes to the product, the working directory and the project, so that the
        // copies agree wherever the next start looks.
        if (!product_folder.empty()) write_line_file(host_join(product_folder, "disc.cfg").c_str(), disc);
        write_line_file("disc.cfg", disc);
        if (g_project_root[0]) write_line_file(host_join(g_project_root, "disc.cfg").c_str(), disc);
    } else {
        sync_project_disc_cfg_to_product(product.c_str());
    }
    sync_project_settings_to_product(product.c_str());
    char bios[1100] = "";
    // Three cases follow. A staged BIOS that exists is used; an explicit choice that yields no
    // file removes every recorded bios.cfg; otherwise the first bios.cfg that names an existing
    // file is taken.
    if (!(g_wizard_bios[0] && absolutize_existing_file(bios, g_wizard_bios))) {
        bios[0] = '\0';
        if (g_wizard_bios_explicit) {
            delete_bios_cfg_everywhere(product);
        } else {
            char line[1100];
            for (const std::string& cfg : {std::string("bios.cfg"), host_join(g_project_root, "bios.cfg")}) {
                if (read_line_file(cfg.c_str(), line, sizeof line) && absolutize_existing_file(bios, line)) break;
                // Discards whatever a failed lookup left in the buffer, as the text in bios
                // decides below whether anything is written.
                bios[0] = '\0';
            }
        }
    }
    if (bios[0]) {
        std::memcpy(g_wizard_bios, bios, sizeof bios);
        if (!product_folder.empty()) write_line_file(host_join(product_folder, "bios.cfg").c_str(), bios);
        write_line_file("bios.cfg", bios);
        if (g_project_root[0]) write_line_file(host_join(g_project_root, "bios.cfg").c_str(), bios);
    }
    bool started;
    // The flag tells what the relaunch path stands for: a script for the helper, or an executable
    // that is started directly with --launcher.
    if (g_relaunch_is_helper) {
        host_copy_fit(g_helper_path, sizeof g_helper_path, relaunch);
        started = start_deferred_rebuild_helper() != 0;
    } else {
        std::fprintf(stderr, "quelvaron-codegen: relaunching %s\n", relaunch);
        plat_spawn_options options;
        options.keep_output = true;
        const std::vector<std::string> env = host_child_environment();
        plat_process proc;
        std::string why;
        started = plat_spawn({relaunch, "--launcher"}, &env, g_project_root, options, &proc, &why);
    }
    // Reached with the host-state lock still held, which does no harm because the process ends
    // here.
    if (started) host_exit_now(0);
    std::fprintf(stderr, "quelvaron-codegen: failed to start %s\n", relaunch);
    host_exit_now(1);
}
