#include "setup/disc/disc_prepare.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/host_paths.h"
#include "platform/plat_process.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/setup_neighbours.h"
#include "setup/toolchain/python_discovery.h"

extern char** environ;

namespace fs = std::filesystem;

std::string s_prepared_disc_stem = "Velk (USA)";

namespace {

constexpr char kScript[] = "tools/prepare_disc.py";
constexpr char kOutputFolder[] = "velk";
constexpr char kStemVariable[] = "QUELVARON_PREPARED_DISC_NAME";
constexpr size_t kPythonChars = 512;

void put(char* buffer, size_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, size, "%s", text.c_str());
}

std::string python_interpreter() {
    char found[kPythonChars] = {};
    return find_python(found, sizeof found) ? std::string(found) : std::string("python3");
}

// Our environment with the output name set for the script.
std::vector<std::string> script_environment() {
    std::vector<std::string> env;
    const std::string prefix = std::string(kStemVariable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
    env.push_back(prefix + s_prepared_disc_stem);
    return env;
}

// Runs the script without a shell, so a picked path reaches it exactly as chosen. The
// script's output is passed on to ours. The exit status, or -1 when it did not start.
int32_t run_script(const fs::path& script, const fs::path& source, const fs::path& out_dir) {
    const std::vector<std::string> argv = {python_interpreter(), script.string(), source.string(),
                                           "--out-dir", out_dir.string()};
    const std::vector<std::string> env = script_environment();
    plat_spawn_options options;
    options.stdin_null = true;
    options.end_with_this_process = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, &env, "", options, &proc, &err)) {
        std::fprintf(stderr, "quelvaron: cannot start %s: %s\n", argv[0].c_str(), err.c_str());
        return -1;
    }
    std::string line;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) std::printf("%s\n", line.c_str());
    int32_t status = -1;
    plat_process_wait(&proc, &status, &err);
    plat_process_close(&proc);
    return status;
}

}  // namespace

extern "C" int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size) {
    if (!source || !*source || !out || out_size == 0) return 0;
    out[0] = '\0';
    if (err && err_size) err[0] = '\0';
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        put(err, err_size, "Source dump not found.");
        return 0;
    }
    const fs::path root = find_upward(exe_dir_from_argv(g_lnch_argv0 ? g_lnch_argv0 : ""), kScript);
    if (root.empty()) {
        put(err, err_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path out_dir = root / kOutputFolder;
    fs::create_directories(out_dir, ec);
    const int32_t status = run_script(root / kScript, source, out_dir);
    if (status != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", int(status));
        put(err, err_size, text);
        return 0;
    }
    fs::path chosen = out_dir / (s_prepared_disc_stem + ".cue");
    if (!fs::exists(chosen, ec)) chosen = out_dir / (s_prepared_disc_stem + ".bin");
    if (!fs::exists(chosen, ec)) {
        put(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put(out, out_size, normalize_disc_path_for_launch(chosen).string());
    return 1;
}
