/*
 * Finds the game project on disk, derives the build folder and product executable from it, and
 * keeps the results in the globals of host_state.h. Order matters: resolve_build_paths joins onto
 * the root that discover_project_root stored, and the product's player folder is known once
 * g_exe_path is set. The two persist callbacks stage the player's BIOS and discs and write them to
 * small cache files in several folders. The sync functions carry settings and disc choice from the
 * project to a product without overriding what it already has. The persist callbacks take the
 * state lock themselves; the other functions do not.
 */
#include "setup/codegen_host/project_paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "platform/plat_constants.h"
#include "platform/plat_file.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/codegen_host/project_record.h"

namespace fs = std::filesystem;

namespace {

// Counts the starting folder too: 10 means the start and at most nine folders above it.
constexpr size_t kWalkUpLevels = 10;
constexpr size_t kReleasesLevels = 8;
// Bounds both directions: host_persist_setup_discs does not write a longer disc list, and
// sync_project_disc_cfg_to_product reads no more than this.
constexpr size_t kDiscCfgLimit = 8239;
constexpr size_t kTomlLineLimit = 1599;

// A path that does not fit empties g_project_root, so callers test the length first to keep an
// earlier root intact.
bool set_root(const std::string& dir) {
    return host_copy_fit(g_project_root, sizeof g_project_root, dir) != 0;
}

bool equals_ignoring_case(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The length test is strict to leave room for the terminator: 1,023 characters pass, 1,024 do not.
// The root changes after all checks have passed, so a failed candidate leaves it alone.
bool try_root(const std::string& candidate) {
    return candidate.size() < sizeof g_project_root && looks_like_project_root(candidate.c_str()) &&
           set_root(candidate);
}

std::string current_folder() {
    char buf[1024];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string executable_folder() {
    std::string dir, err;
    if (!plat_executable_dir(&dir, &err) || dir.size() >= 1100) return "";
    return dir;
}

// The base name from the exe-name publication file of `folder`, when it
// names one.
std::string published_base_name(const std::string& folder, const std::string& fallback) {
    // The publication file is named after the cmake target: target "quelvaron" gives
    // quelvaron_exe_name-quelvaron.txt. Without a target there is no file to look for, and a
    // missing, blank or overlong line also yields the fallback.
    if (!g_cmake_target[0]) return fallback;
    const std::string file = host_join(folder, std::string("quelvaron_exe_name-") + g_cmake_target + ".txt");
    char line[256];
    return read_line_file(file.c_str(), line, sizeof line) ? std::string(line) : fallback;
}

// Root, current folder, the product's player folder: where the runtime and
// the launcher may look for the caches.
std::vector<std::string> cache_folders() {
    std::vector<std::string> out;
    if (g_project_root[0]) out.emplace_back(g_project_root);
    // The empty entry stands for the current folder; write_cache_everywhere then uses the bare
    // file name.
    out.emplace_back("");
    // This call creates the player folder when needed, and gives an empty text while g_exe_path is
    // unset.
    const std::string product = product_user_folder();
    if (!product.empty()) out.push_back(product);
    return out;
}

// An empty text deletes the file in each of these folders, which is how a cleared BIOS choice is
// forgotten. If two entries name one folder, the same text is simply written twice.
void write_cache_everywhere(const char* name, const char* text) {
    for (const std::string& folder : cache_folders()) {
        const std::string file = folder.empty() ? std::string(name) : host_join(folder, name);
        if (file.size() < 1200) write_line_file(file.c_str(), text);
    }
}

bool is_relative_entry(const std::string& path) {
    return path.empty() || !plat_path_is_absolute(path);
}

// Strings of a game.toml discs value that runs from `p` to the end of the
// line. Returns true when the value's closing bracket was reached.
bool scan_disc_strings(const char* p, std::vector<std::string>* found) {
    // Blanks, commas and the opening bracket are passed over. For ["a.cue", "b.cue"] both names
    // are stored and the closing bracket returns true; false tells the caller to go on with the
    // next line. Backslashes have no special meaning, so a string ends at the next quote.
    for (; *p; ++p) {
        if (*p == ']') return true;
        if (*p == '#') return false;
        if (*p != '"') continue;
        const char* close = std::strchr(p + 1, '"');
        if (!close) return false;  // not closed on its line: dropped
        const size_t len = static_cast<size_t>(close - (p + 1));
        // Names beyond the eighth or of 1,024 characters and more are dropped, but scanning goes
        // on so that the closing bracket is still found.
        if (found->size() < kHostMaxDiscs && len < kHostDiscPathSize) found->emplace_back(p + 1, len);
        // Resuming at the closing quote keeps brackets and "#" inside a name from ending the list,
        // as in "Game [Disc 1].cue".
        p = close;
    }
    return false;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Reads just enough TOML for one key: discs in the [game] table. The list may span lines; once
// in_list is set, each line goes straight to scan_disc_strings until the bracket is met.
std::vector<std::string> read_discs_value(std::FILE* f) {
    std::vector<std::string> found;
    bool in_game = false, in_list = false;
    std::string line;
    int c = 0;
    while (c != EOF) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            // Surplus characters are still consumed but not stored, so the next read starts at a
            // real line start.
            if (line.size() < kTomlLineLimit && c != '\r') line.push_back(static_cast<char>(c));
        }
        // A last line without a line feed is still handled; the outer loop ends after it.
        if (c == EOF && line.empty()) break;
        const char* p = skip_blanks(line.c_str());
        if (!in_list) {
            if (*p == '\0' || *p == '#') continue;
            if (*p == '[') {
                // Every table header decides anew, so a later table switches the search off again.
                // [game.extra] does not match, because the sixth character must be the bracket.
                in_game = std::strncmp(p, "[game]", 6) == 0;
                continue;
            }
            if (!in_game || std::strncmp(p, "discs", 5) != 0) continue;
            const char* q = skip_blanks(p + 5);
            // Requiring "=" here rejects longer keys that merely begin with discs.
            if (*q != '=') continue;
            in_list = true;
            p = q + 1;
        }
        if (scan_disc_strings(p, &found)) break;
    }
    return found;
}

// Reads at most limit bytes and shrinks the text to what arrived. An empty file is a success with
// an empty text, while one that cannot be opened returns false.
bool read_binary_prefix(const std::string& path, size_t limit, std::string* out) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    out->assign(limit, '\0');
    out->resize(std::fread(out->data(), 1, limit, f));
    std::fclose(f);
    return true;
}

bool copy_through_unique_temp(std::FILE* src, const std::string& dst) {
    // A private name per copy: a temporary left by an interrupted copy
    // cannot block this one.
    std::string tmpl = dst + ".XXXXXX";
    // mkstemp writes the chosen name back into tmpl, which the move and the clean-up below rely
    // on. The temporary sits beside dst, so moving it does not cross file systems.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    // mkstemp creates the file for its owner alone; this makes it readable by others like an
    // ordinary settings file.
    fchmod(fd, 0644);
    bool ok = true;
    char chunk[16384];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, src)) > 0) {
        for (size_t done = 0; ok && done < n;) {
            // write may accept fewer bytes than asked, so the loop continues from done until the
            // chunk is out.
            const ssize_t w = write(fd, chunk + done, n - done);
            ok = w > 0;
            if (ok) done += static_cast<size_t>(w);
        }
    }
    // fread returns 0 both at the end and on an error; without this test a half-read source would
    // pass for a full copy.
    ok = ok && !std::ferror(src);
    // close stands first so that the descriptor is released even after a failure, and its own
    // error still counts.
    ok = (close(fd) == 0) && ok;
    std::string err;
    // The move refuses an existing dst, so a file that appeared after the caller's check survives
    // and the temporary is removed.
    ok = ok && plat_move_noreplace(tmpl, dst, &err) == PLAT_MOVE_OK;
    if (!ok) unlink(tmpl.c_str());
    return ok;
}

}  // namespace

int resolve_cli_path(const char* root, char out[1100]) {
    out[0] = '\0';
    if (!root || !root[0]) return 0;
    // The standard place is tried second, so a record that names another script still accepts a
    // project with the usual layout.
    for (const char* rel : {codegen_cfg_cli_relpath(g_cfg), "quelvaron/quelvaron_cli.py"}) {
        const std::string candidate = host_join(root, rel);
        if (candidate.size() < 1100 && host_is_file(candidate)) return host_copy_fit(out, 1100, candidate);
    }
    return 0;
}

// Both the marker file and the generator script must exist; a stray game.toml alone does not make
// a folder the root. The resolved script path is discarded here.
int looks_like_project_root(const char* dir) {
    if (!dir || !dir[0]) return 0;
    char cli[1100];
    return host_is_file(host_join(dir, codegen_cfg_root_marker(g_cfg))) && resolve_cli_path(dir, cli);
}

int walk_up_for_project_root(const char* start) {
    if (!start || !start[0]) return 0;
    std::string dir = start;
    for (size_t level = 0; level < kWalkUpLevels; ++level) {
        if (try_root(dir)) return 1;
        const std::string parent = host_parent(dir);
        // host_parent answers "." when nothing is left, and the parent of "." is "." again, so
        // equality marks the top of the climb.
        if (parent.size() >= 1024 || parent == dir) break;
        dir = parent;
    }
    return 0;
}

// Finds the src/current folder that sits beside a releases folder. From /x/Releases/v2 the
// parent's name matches, so /x/src/current is tried; starting in /x/releases itself, the first
// test does the same. Deeper starts get there by climbing.
int try_morwend_src_current(const char* start) {
    if (!start || !start[0]) return 0;
    std::string dir = start;
    for (size_t level = 0; level < kReleasesLevels; ++level) {
        const std::string parent = host_parent(dir);
        if (equals_ignoring_case(host_last_name(dir), "releases") &&
            try_root(host_join(parent, "src/current")))
            return 1;
        if (equals_ignoring_case(host_last_name(parent), "releases") &&
            try_root(host_join(host_parent(parent), "src/current")))
            return 1;
        if (parent == dir) break;
        dir = parent;
    }
    return 0;
}

namespace {

// The environment variable wins, then the current folder, then the executable's. The named folder
// must itself be a root, with no climbing; a value that fails is ignored and the search goes on.
bool find_project_root() {
    const char* named = std::getenv(codegen_cfg_project_root_env(g_cfg));
    if (named && named[0] && std::strlen(named) < sizeof g_project_root && looks_like_project_root(named))
        return set_root(named);
    const std::string cwd = current_folder();
    if (!cwd.empty() && (walk_up_for_project_root(cwd.c_str()) || try_morwend_src_current(cwd.c_str())))
        return true;
    const std::string exe_dir = executable_folder();
    return !exe_dir.empty() &&
           (walk_up_for_project_root(exe_dir.c_str()) || try_morwend_src_current(exe_dir.c_str()));
}

}  // namespace

const char* codegen_no_project_title(void) {
    return "No game project found";
}

const char* codegen_no_project_text(const CodegenHostConfig* cfg) {
    // The returned pointer refers to this shared text and holds until the next call rebuilds it.
    static std::string s_text;
    s_text = std::string(
                 "This is Quelvaron's setup program. It builds a game's native product from your own disc, "
                 "inside the game's project: the folder that holds its game.toml, the code generator in "
                 "quelvaron/ and its CMakeLists.txt. No project was found in the folder it was started from, "
                 "in the folders above it, or beside this program.\n\n"
                 "To open a project, start this program from inside the project's folder, or set ") +
             codegen_cfg_project_root_env(cfg) +
             " to that folder.\n\n"
             "To make one, copy CMakeLists.txt, quelvaron/, toolchain/ and recompiler/seeds/ from the demo's "
             "project (demo/project in a Quelvaron build folder) next to your game's game.toml and seeds file, "
             "then start this program there, as the README's set-up section describes.";
    return s_text.c_str();
}

int discover_project_root(void) {
    if (!find_project_root()) return 0;
    // Must follow the search, because the project's record belongs to the root just stored; the
    // BIOS and dispatch marker accessors draw on it.
    project_record_refresh();
    return 1;
}

// Expects g_project_root to be set. err is written only when the result is 0.
int host_preflight_project_root(char* err, size_t err_size) {
    const std::string root = g_project_root;
    std::error_code ec;
    std::string temp = fs::temp_directory_path(ec).string();
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    // If the temporary folder cannot be determined or its path is longer than 259 characters, this
    // test is skipped and the write probe alone decides.
    if (!ec && !temp.empty() && temp.size() <= 259 && path_is_under_dir(root.c_str(), temp.c_str())) {
        std::snprintf(
            err, err_size,
            "This game is running from a temporary folder (%s), usually because the downloaded ZIP was "
            "opened without extracting it. Extract the whole ZIP to a normal folder, then run the game "
            "from there.",
            root.c_str());
        return 0;
    }
    // Creating a real file also detects a read-only mount, which permission bits would not show.
    // The probe is removed straight away.
    const std::string probe = host_join(root, ".quelvaron_write_probe");
    std::FILE* f = plat_fopen_regular_mode(probe, "wb");
    if (!f) {
        std::snprintf(
            err, err_size,
            "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
            "user folder) or fix its permissions, then retry.",
            root.c_str());
        return 0;
    }
    std::fclose(f);
    unlink(probe.c_str());
    return 1;
}

int resolve_build_paths(void) {
    const std::string root = g_project_root;
    const char* named = std::getenv(codegen_cfg_build_dir_env(g_cfg));
    const char* record_name = codegen_cfg_build_dir_name(g_cfg);
    std::string build;
    if (named && named[0]) {
        // Taken as given: neither joined with the root nor required to exist.
        build = named;
    } else {
        // Without a name of the record's own, "build-release" comes before
        // "build".
        for (const char* name : {record_name, "build-release", "build", "build-ci"}) {
            if (!name) continue;
            const std::string candidate = host_join(root, name);
            if (candidate.size() < sizeof g_build_dir && host_is_dir(candidate)) {
                build = candidate;
                break;
            }
        }
        // No candidate exists before the first build, so the folder that is expected to be created
        // is named instead.
        if (build.empty()) build = host_join(root, record_name ? record_name : "build-release");
    }
    if (!host_copy_fit(g_build_dir, sizeof g_build_dir, build)) return 0;
    // The name published in the build folder takes precedence over the record's, so a product
    // built under another name is still found.
    const std::string base = published_base_name(build, g_exe_basename);
    return host_copy_fit(g_exe_path, sizeof g_exe_path, host_join(build, base + PLAT_EXE_SUFFIX));
}

// Same naming rule as resolve_build_paths, but for the fixed build-diagnostic folder, and
// g_exe_path stays untouched.
int resolve_diagnostic_exe_path(char out[1300]) {
    out[0] = '\0';
    if (!g_project_root[0]) return 0;
    const std::string folder = host_join(g_project_root, "build-diagnostic");
    const std::string base = published_base_name(folder, g_exe_basename);
    return host_copy_fit(out, 1300, host_join(folder, base + PLAT_EXE_SUFFIX));
}

extern "C" int host_persist_setup(void* user, const char* disc, const char* bios) {
    (void)user;
    HostStateGuard lock;
    // Null means no change to the BIOS, whereas an empty text is a deliberate choice of none: it
    // sets the explicit flag, clears the staged path and deletes bios.cfg. A path that names no
    // existing file is treated the same way.
    if (bios) {
        g_wizard_bios_explicit = 1;
        char absolute[1100];
        if (bios[0] && absolutize_existing_file(absolute, bios)) {
            std::memcpy(g_wizard_bios, absolute, sizeof absolute);
        } else {
            g_wizard_bios[0] = '\0';
        }
        write_cache_everywhere("bios.cfg", g_wizard_bios);
    }
    // An empty disc leaves the cached choice in place, unlike an empty BIOS.
    if (disc && disc[0]) write_cache_everywhere("disc.cfg", disc);
    return 0;
}

extern "C" int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios) {
    HostStateGuard lock;
    // Null is passed for the disc so that disc.cfg is written once, below, with the whole list.
    // The nested call takes the lock again, which the recursive mutex allows.
    host_persist_setup(user, nullptr, bios);
    if (!discs || count <= 0) return 0;
    const int taken = count < static_cast<int>(kHostMaxDiscs) ? count : static_cast<int>(kHostMaxDiscs);
    std::string text;
    bool fits = true, any = false;
    g_wizard_disc_count = 0;
    for (int i = 0; i < taken; ++i) {
        const char* entry = discs[i] ? discs[i] : "";
        host_copy_fit(g_wizard_discs[i], kHostDiscPathSize, entry);
        if (entry[0]) {
            any = true;
            // Gaps keep their position: "a", "", "c" gives a count of 3 and the text "a", an empty
            // line, "c".
            g_wizard_disc_count = i + 1;
        }
        if (text.size() + std::strlen(entry) + 2 > kDiscCfgLimit) fits = false;
        if (i > 0) text += '\n';
        text += entry;
    }
    // Clears slots left from an earlier, longer list.
    for (int i = taken; i < static_cast<int>(kHostMaxDiscs); ++i) g_wizard_discs[i][0] = '\0';
    // A list that is too long or entirely empty leaves the old disc.cfg standing; the staged slots
    // have been updated all the same.
    if (fits && any) write_cache_everywhere("disc.cfg", text.c_str());
    return 0;
}

// The count is zeroed first and set last, so an early return means no roster. Fewer than two discs
// also give none.
void load_game_toml_disc_roster(void) {
    g_num_discs = 0;
    if (!g_game_toml[0]) return;
    std::FILE* f = plat_fopen_regular(g_game_toml);
    if (!f) return;
    std::vector<std::string> found = read_discs_value(f);
    std::fclose(f);
    if (found.size() < 2) return;
    for (size_t i = 0; i < found.size(); ++i) {
        std::string path = found[i];
        if (is_relative_entry(path) && g_project_root[0]) {
            const std::string anchored = host_join(g_project_root, path);
            // When the anchored path would not fit, the entry stays relative instead of being
            // lost.
            if (anchored.size() <= 1023) path = anchored;
        }
        host_copy_fit(g_disc_paths[i], kHostDiscPathSize, path);
        // Disc numbers start at 1. The roster borrows the pointer into g_disc_paths, so rewriting
        // that array changes the roster as well.
        g_disc_roster[i] = DorvikLauncherCDisc{static_cast<int32_t>(i + 1), nullptr, g_disc_paths[i]};
    }
    g_num_discs = static_cast<int32_t>(found.size());
}

// Creates the folder as a side effect. An empty result means there is no usable folder, and
// callers then skip their work.
std::string user_folder_of_product(const char* exe) {
    if (!exe || !exe[0]) return {};
    const std::string folder = host_user_dir_for(host_parent(exe), HostUserKind::Config).string();
    std::string why;
    if (plat_mkdirs(folder, &why)) return folder;
    std::fprintf(stderr, "quelvaron-codegen: cannot create %s: %s\n", folder.c_str(), why.c_str());
    return {};
}

std::string product_user_folder(void) {
    return g_exe_path[0] ? user_folder_of_product(g_exe_path) : std::string();
}

void sync_project_settings_to_product(const char* exe) {
    if (!g_project_root[0] || !exe || !exe[0]) return;
    const std::string folder = user_folder_of_product(exe);
    if (folder.empty()) return;
    const std::string src = host_join(g_project_root, "settings.toml");
    const std::string dst = host_join(folder, "settings.toml");
    // Project and product can share one folder; there is then nothing to copy.
    if (host_paths_same_file(src.c_str(), dst.c_str())) return;
    std::FILE* in = plat_fopen_regular(src);
    if (!in) return;
    // The product's own settings are never replaced.
    if (host_exists(dst)) {
        std::fclose(in);
        return;
    }
    copy_through_unique_temp(in, dst);
    std::fclose(in);
}

void sync_project_disc_cfg_to_product(const char* exe) {
    if (!exe || !exe[0] || !g_project_root[0]) return;
    const std::string folder = user_folder_of_product(exe);
    if (folder.empty()) return;
    const std::string src = host_join(g_project_root, "disc.cfg");
    const std::string dst = host_join(folder, "disc.cfg");
    if (host_paths_same_file(src.c_str(), dst.c_str())) return;
    std::string head;
    // A first byte that is not a line end means the product already has a first disc, and its file
    // is kept. A missing or empty file, or one whose first line is blank, is filled from the
    // project.
    if (read_binary_prefix(dst, 1, &head) && !head.empty() && head[0] != '\n' && head[0] != '\r') return;
    std::string text;
    if (!read_binary_prefix(src, kDiscCfgLimit, &text)) return;
    while (!text.empty() && std::strchr("\t\n\r ", text.back())) text.pop_back();
    // write_line_file would delete the product's file for an empty text, so a blank source stops
    // here. Only the end was trimmed: leading blank lines hold disc positions and must stay.
    if (text.empty()) return;
    write_line_file(dst.c_str(), text.c_str());
}
