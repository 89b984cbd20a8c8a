// A launcher window for end-to-end runs of the setup executable: instead of
// a window it reads the steps named by QUELVARON_TEST_LAUNCHER_SCRIPT, one
// per line with tab-separated fields, and plays them on the real launcher
// model as the setup wizard's buttons would. The slow steps run as the
// model's preparation job on its worker, polled frame by frame until the
// model took the result:
//   persist <disc> <bios>    pick the disc and the BIOS (empty: the bundled one)
//   toolchain <mode> [zip]   the toolchain step: 1 may download, 0 only uses an
//                            installed pack or the zip
//   generate <disc>          Generate (a rebuild it chains runs too)
//   rebuild <disc>           Rebuild
//   pgo <disc>               Optimize FMV Playback, confirmed
//   result <code>            the window's result
// A job that asks to relaunch ends the window as the frame loop would
// (result 3, the relaunch path from the model). Sidecars the model writes
// beside "the executable" go to the working folder, not the shared build
// folder. The host's game information does not offer the BIOS choice yet
// (its filler is a stand-in), so the window offers it for the persist step.
// Each step's outcome goes to standard error as "scripted-launcher: ...".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"
#include "launcher/model/launcher_model.h"

namespace {

std::string s_relaunch;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

// Polls the model once a frame until its job, and any job its result
// started, has ended; reports progress texts as they change.
void run_frames(LauncherModel* m) {
    std::string shown;
    while (launcher_model_job_running(m)) {
        usleep(16 * 1000);
        launcher_model_poll_prepare_disc(m);
        if (m->job_text[0] && shown != m->job_text) {
            shown = m->job_text;
            std::fprintf(stderr, "scripted-launcher: progress %.2f %s\n", m->job_progress, m->job_text);
        }
    }
}

// Runs the step `name` that `start` begins; 1 when it ended without an
// error on the status line. The line shows the error, else the job's last
// text.
int step(LauncherModel* m, const char* name, void (*start)(LauncherModel*, const std::string&),
         const std::string& arg) {
    m->status_line[0] = '\0';
    start(m, arg);
    run_frames(m);
    const int ok = m->status_line[0] ? 0 : 1;
    std::fprintf(stderr, "scripted-launcher: %s -> %d %s\n", name, ok, ok ? m->job_text : m->status_line);
    return ok;
}

void pick(LauncherModel* m, const std::string& disc) {
    if (!disc.empty() && disc != launcher_model_rom_path(m)) launcher_model_set_rom(m, disc.c_str());
}

void start_generate(LauncherModel* m, const std::string& disc) {
    launcher_model_start_prepare_disc(m, disc.c_str());
}

void start_rebuild(LauncherModel* m, const std::string& disc) {
    pick(m, disc);
    launcher_model_start_rebuild(m);
}

// The System page's "Optimize FMV Playback" and its confirmation.
void start_pgo(LauncherModel* m, const std::string& disc) {
    pick(m, disc);
    launcher_model_request_pgo_optimize(m);
    launcher_model_pgo_confirm_accept(m);
}

void start_toolchain(LauncherModel* m, const std::string&) {
    launcher_model_start_ensure_toolchain(m);
}

void persist(LauncherModel* m, const std::string& disc, const std::string& bios) {
    pick(m, disc);
    launcher_model_set_bios_path(m, bios.c_str());  // stages both through the host's persist callback
}

std::string working_folder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// The frame loop's exits: 0 play, 1 close, 3 relaunch.
int32_t window_result(const LauncherModel* m) {
    return m->exit_request == 3 ? 3 : m->exit_request == 1 ? 0 : 1;
}

}  // namespace

extern "C" {

int32_t __wrap_dorvik_launcher_run_window(const char*, DorvikLauncherCSettings* settings,
                                          const DorvikLauncherCGameInfo* info, const void*, const char* media_path,
                                          char* path_out, int32_t path_out_size) {
    const char* script = std::getenv("QUELVARON_TEST_LAUNCHER_SCRIPT");
    if (!script || !info) return 2;
    std::ifstream in(script);
    const std::string folder = working_folder();
    lm_set_executable_dir(folder.c_str());
    DorvikLauncherCGameInfo offered = *info;
    offered.offers_bios_choice = 1;
    std::unique_ptr<LauncherModel> model(new LauncherModel());
    LauncherModel* m = model.get();
    launcher_model_init(m, settings, &offered, media_path);
    if (!m->setup_group) std::fprintf(stderr, "scripted-launcher: no setup steps offered\n");
    s_relaunch.clear();
    if (path_out && path_out_size > 0) path_out[0] = '\0';
    int32_t result = 1;
    std::string line;
    while (m->exit_request == 0 && std::getline(in, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.empty()) continue;
        const std::string arg = f.size() > 1 ? f[1] : "";
        if (f[0] == "persist") {
            persist(m, arg, f.size() > 2 ? f[2] : "");
        } else if (f[0] == "toolchain") {
            m->toolchain_download = std::atoi(arg.c_str()) != 0;
            safe_copy(m->toolchain_zip, sizeof m->toolchain_zip, f.size() > 2 ? f[2].c_str() : "");
            step(m, "toolchain", start_toolchain, arg);
        } else if (f[0] == "generate") {
            if (!step(m, "generate", start_generate, arg)) break;
        } else if (f[0] == "rebuild") {
            if (!step(m, "rebuild", start_rebuild, arg)) break;
        } else if (f[0] == "pgo") {
            if (!step(m, "pgo", start_pgo, arg)) break;
        } else if (f[0] == "result") {
            result = std::atoi(arg.c_str());
            break;
        }
    }
    launcher_model_finish_job(m);
    if (m->exit_request) result = window_result(m);
    if (result == 3) {
        s_relaunch = m->relaunch_path;
        std::fprintf(stderr, "scripted-launcher: relaunch %s\n", m->relaunch_path);
    }
    launcher_model_commit(m, settings);
    if ((result == 0 || result == 3) && path_out && path_out_size > 0)
        std::snprintf(path_out, static_cast<size_t>(path_out_size), "%s", launcher_model_effective_rom_path(m));
    return result;
}

int32_t __wrap_dorvik_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || s_relaunch.empty()) return 0;
    std::snprintf(buffer, size < 512 ? size : 512, "%s", s_relaunch.c_str());
    return 1;
}

}  // extern "C"
