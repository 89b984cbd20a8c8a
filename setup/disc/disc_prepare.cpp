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

// Empty: the converted disc takes the dump's own name.
std::string s_prepared_disc_stem;

namespace {

constexpr char kScript[] = "tools/prepare_disc.py";
// In the player's data folder.
constexpr char kOutputFolder[] = "discs";
constexpr char kStemVariable[] = "QUELVARON_PREPARED_DISC_NAME";
constexpr char kScriptSays[] = "prepare_disc: ";
constexpr size_t kPythonChars = 512;

// The name the converted .bin/.cue take: the one set for the game, else the
// dump's own file name without its extension.
std::string output_stem(const fs::path& source) {
    if (!s_prepared_disc_stem.empty()) return s_prepared_disc_stem;
    const std::string stem = source.stem().string();
    return stem.empty() ? std::string("disc") : stem;
}

void put(char* buffer, size_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, size, "%s", text.c_str());
}

std::string python_interpreter() {
    char found[kPythonChars] = {};
    return find_python(found, sizeof found) ? std::string(found) : std::string("python3");
}

// Our environment with the output name set for the script.
std::vector<std::string> script_environment(const std::string& stem) {
    std::vector<std::string> env;
    const std::string prefix = std::string(kStemVariable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
    env.push_back(prefix + stem);
    return env;
}

// Runs the script without a shell, so a picked path reaches it exactly as chosen. The
// script's output is passed on to ours; its last line of its own ("prepare_disc: ...")
// goes to `said`. The exit status, or -1 when it did not start.
int32_t run_script(const fs::path& script, const fs::path& source, const fs::path& out_dir,
                   const std::string& stem, std::string* said) {
    const std::vector<std::string> argv = {python_interpreter(), script.string(), source.string(),
                                           "--out-dir", out_dir.string()};
    const std::vector<std::string> env = script_environment(stem);
    plat_spawn_options options;
    options.stdin_null = true;
    options.merge_stderr = true;
    options.end_with_this_process = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, &env, "", options, &proc, &err)) {
        std::fprintf(stderr, "quelvaron: cannot start %s: %s\n", argv[0].c_str(), err.c_str());
        return -1;
    }
    std::string line;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) {
        std::printf("%s\n", line.c_str());
        if (line.rfind(kScriptSays, 0) == 0) *said = line.substr(sizeof kScriptSays - 1);
    }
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
    const fs::path out_dir = host_user_dir(HostUserKind::Data) / kOutputFolder;
    const std::string stem = output_stem(source);
    std::string said;
    const int32_t status = run_script(root / kScript, source, out_dir, stem, &said);
    if (status != 0) {
        // The script's own reason; a dump of the wrong size is the one case
        // the player can mend by choosing another.
        std::string text =
            said.empty() ? "prepare_disc.py failed (exit " + std::to_string(status) + ")." : said;
        if (status == 2)
            text += std::string(text.back() == '.' ? "" : ".") + " Check the dump is 2448 bytes/sector.";
        put(err, err_size, text);
        return 0;
    }
    fs::path chosen = out_dir / (stem + ".cue");
    if (!fs::exists(chosen, ec)) chosen = out_dir / (stem + ".bin");
    if (!fs::exists(chosen, ec)) {
        put(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put(out, out_size, normalize_disc_path_for_launch(chosen).string());
    return 1;
}
