/*
 * Finds the bin folder of a usable cmake pack by walking candidate folders in a fixed order and
 * taking the first one that holds cmake and is not on the rejected list. Every candidate ends in
 * toolchain_bin_has_cmake, so recording a folder with toolchain_reject_bin makes the next resolve
 * move on to another pack. The parent of the chosen bin folder is the pack root, from which the
 * version text is read and compared with the minimum. The rejected list and the active paths are
 * process-wide globals, and the functions that use them do not lock, so a caller holds the
 * toolchain lock around a whole sequence of calls.
 */
#include "setup/toolchain/toolchain_pack.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/plat_constants.h"
#include "platform/plat_file.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"

namespace fs = std::filesystem;

extern "C" {
// Row i here and row i of the reasons form one entry; rows at or past g_tc_rejected_n may hold
// stale text and must not be read.
char g_tc_rejected[kToolchainMaxRejected][kToolchainPathSize];
char g_tc_rejected_step[kToolchainMaxRejected][128];
int32_t g_tc_rejected_n = 0;
char g_tc_check_step[128];
char g_tc_repair_note[320];
}

namespace {

constexpr char kFamilyDir[] = "toolchains/cmake-clang-v1";
constexpr char kStampName[] = ".quelvaron-bin";

// Recursive, so a thread that already holds the lock can enter another locking operation without
// deadlocking. Each lock needs its own unlock on the same thread.
std::recursive_mutex& toolchain_mutex() {
    static std::recursive_mutex m;
    return m;
}

const char* skip_v(const char* p) {
    // The letter is dropped only before a digit: "v1.2" becomes "1.2", while "version" stays as it
    // is and yields no component.
    if ((*p == 'v' || *p == 'V') && std::isdigit(static_cast<unsigned char>(p[1]))) return p + 1;
    return p;
}

// The next decimal component of a version text, saturating; false when the
// text has none left.
bool next_component(const char** p, uint64_t* value) {
    if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
    uint64_t v = 0;
    // Once the value passes UINT64_MAX / 20, further digits are consumed but no longer added, so
    // the multiplication cannot wrap and the pointer still ends after the whole number.
    for (; std::isdigit(static_cast<unsigned char>(**p)); ++*p)
        v = v > UINT64_MAX / 20 ? v : v * 10 + (**p - '0');
    // The dot is stepped over only when a digit follows, so "1.2." and "1.2-rc1" both end after
    // the 2.
    if (**p == '.' && std::isdigit(static_cast<unsigned char>((*p)[1]))) ++*p;
    *value = v;
    return true;
}

// Sub-folders in name order, hidden ones left out.
std::vector<std::string> visible_subfolders(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the names gathered
    // so far are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && host_is_dir(it->path().string())) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. Names compare as
    // text, not as versions: "1.0.14" comes before "1.0.9".
    std::sort(names.begin(), names.end());
    return names;
}

void add_base(std::vector<std::string>* bases, const std::string& base) {
    // An overlong base is dropped rather than cut, since a shortened path would name a different
    // folder.
    if (base.empty() || base.size() >= kToolchainPathSize) return;
    if (std::find(bases->begin(), bases->end(), base) == bases->end()) bases->push_back(base);
}

void add_base_under(std::vector<std::string>* bases, const char* variable, const char* rel) {
    const std::string value = host_env_text(variable);
    // An empty value must be skipped, or the relative part alone would be searched under the
    // current directory.
    if (!value.empty()) add_base(bases, host_join(value, rel));
}

bool fits(const std::string& text, size_t size) {
    return text.size() + 1 <= size;
}

int copy_out(char* out, size_t size, const std::string& text) {
    return out && size ? host_copy_fit(out, size, text) : 0;
}

}  // namespace

void toolchain_lock(void) {
    toolchain_mutex().lock();
}

void toolchain_unlock(void) {
    toolchain_mutex().unlock();
}

std::string toolchain_exe(const char* base) {
    return std::string(base) + PLAT_EXE_SUFFIX;
}

// Compares number by number, so "1.0.14" is newer than "1.0.9" because 14 > 9. When one text runs
// out first it is the older: "1.0" is older than "1.0.0". Text after the last number is ignored,
// and two texts without numbers are equal.
int version_cmp(const char* a, const char* b) {
    const char* l = skip_v(a ? a : "");
    const char* r = skip_v(b ? b : "");
    for (;;) {
        uint64_t lv = 0, rv = 0;
        const bool lh = next_component(&l, &lv);
        const bool rh = next_component(&r, &rv);
        if (lh && rh) {
            if (lv != rv) return lv < rv ? -1 : 1;
            continue;
        }
        if (lh) return 1;
        if (rh) return -1;
        return 0;
    }
}

std::string read_version_field(const std::string& pack_root, size_t limit, bool need_closing_quote) {
    if (pack_root.empty()) return "";
    std::string text;
    std::FILE* f = plat_fopen_regular(host_join(pack_root, kToolchainVersionFile));
    if (!f) return "";
    text.resize(limit);
    // The second resize trims the buffer to the bytes really read, so a short file leaves no zero
    // bytes in the result.
    text.resize(std::fread(text.data(), 1, limit, f));
    std::fclose(f);
    const size_t key = text.find("\"version\"");
    // 9 is the length of "version" with both its quotes, so the search starts after the key and
    // finds the quote that opens the value.
    const size_t open = key == std::string::npos ? key : text.find('"', key + 9);
    if (open == std::string::npos) return "";
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos && need_closing_quote) return "";
    // A value cut off by `limit` is returned as far as it was read, unless the caller asked for
    // the closing quote.
    return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

int read_pack_version(const char* pack_root, char out[64]) {
    std::string version = read_version_field(pack_root ? pack_root : "", 4095, false);
    if (version.size() > 63) version.resize(63);
    std::snprintf(out, 64, "%s", version.c_str());
    return !version.empty();
}

int toolchain_min_version_off(void) {
    const std::string v = host_env_text("MORWEND_TOOLCHAIN_MIN_VERSION");
    return v == "0" || strcasecmp(v.c_str(), "off") == 0 || strcasecmp(v.c_str(), "none") == 0;
}

int active_toolchain_meets_min(void) {
    // Resolving here also fills g_toolchain_bin for later callers. It comes before the switch-off
    // test, so a toolchain must exist even when no minimum applies.
    if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    if (toolchain_min_version_off()) return 1;
    std::string minimum = host_env_text("MORWEND_TOOLCHAIN_MIN_VERSION");
    if (minimum.empty()) minimum = kToolchainMinVersion;
    char version[64];
    // A pack whose version cannot be read fails the minimum.
    return read_pack_version(host_parent(g_toolchain_bin).c_str(), version) &&
           version_cmp(version, minimum.c_str()) != -1;
}

int pack_root_has_cmake_direct(const char* dir) {
    return dir && dir[0] && host_is_file(host_join(host_join(dir, "bin"), toolchain_exe("cmake")));
}

int toolchain_bin_has_cmake(const char* bin, char* out, size_t size) {
    // The rejected test is an exact text match, so the path must be spelled as it was when
    // rejected.
    if (!bin || !bin[0] || toolchain_bin_rejected(bin)) return 0;
    if (!host_is_file(host_join(bin, toolchain_exe("cmake")))) return 0;
    return copy_out(out, size, bin);
}

int resolve_toolchain_bin_under(const char* dir, char* out, size_t size) {
    if (!dir || !host_is_dir(dir)) return 0;
    const std::string bin = host_join(dir, "bin");
    // A pack directly at `dir` wins over packs in its sub-folders; a path too long for the shared
    // buffers is passed over.
    if (fits(bin, kToolchainPathSize) && toolchain_bin_has_cmake(bin.c_str(), out, size)) return 1;
    for (const std::string& name : visible_subfolders(dir)) {
        const std::string sub_bin = host_join(host_join(dir, name), "bin");
        if (fits(sub_bin, kToolchainPathSize) && toolchain_bin_has_cmake(sub_bin.c_str(), out, size))
            return 1;
    }
    return 0;
}

int unwrap_toolchain_pack_root(const char* dir, char out_root[kToolchainPathSize]) {
    out_root[0] = '\0';
    char bin[kToolchainPathSize];
    if (!resolve_toolchain_bin_under(dir, bin, sizeof bin)) return 0;
    const std::string root = host_parent(bin);
    return pack_root_has_cmake_direct(root.c_str()) && host_copy_fit(out_root, kToolchainPathSize, root);
}

std::string toolchain_pack_root_at(const std::string& dir) {
    // This direct test does not consult the rejected list, while the search below skips rejected
    // bin folders.
    if (pack_root_has_cmake_direct(dir.c_str())) return dir;
    char root[kToolchainPathSize];
    return unwrap_toolchain_pack_root(dir.c_str(), root) ? std::string(root) : std::string();
}

int store_python_localcache_mirror(const char*, char out[kToolchainPathSize]) {
    out[0] = '\0';
    return 0;
}

int python_path_is_store(const char* path) {
    if (!path) return 0;
    std::string lower(path, std::min<size_t>(std::strlen(path), 1099));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("windowsapps") != std::string::npos ||
           lower.find("pythonsoftwarefoundation") != std::string::npos;
}

int python_exe_under_py_root(const char* dir, char* out, size_t size) {
    if (!dir || !dir[0]) return 0;
    for (const char* name : {"python", "python3"}) {
        const std::string p = host_join(dir, toolchain_exe(name));
        // Store paths are refused here, and the search goes on to the next name.
        if (host_is_file(p) && !python_path_is_store(p.c_str())) return copy_out(out, size, p);
    }
    for (const char* rel : {"bin/python3", "bin/python"}) {
        const std::string p = host_join(dir, rel);
        if (host_is_file(p)) return copy_out(out, size, p);
    }
    return 0;
}

// The order is the search priority: the explicit cache folder, then the data homes. Variables that
// lead to the same folder give one entry, at its first position. At most eight bases are added,
// which is below the cap of twelve.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    add_base(&bases, host_env_text("MORWEND_TOOLCHAIN_CACHE"));
    add_base_under(&bases, "MORWEND_DATA_HOME", kFamilyDir);
    add_base_under(&bases, "LOCALAPPDATA", "morwend/toolchains/cmake-clang-v1");
    add_base_under(&bases, "LOCALAPPDATA", "quelvaron/toolchains/cmake-clang-v1");
    add_base_under(&bases, "XDG_DATA_HOME", "morwend/toolchains/cmake-clang-v1");
    add_base_under(&bases, "XDG_DATA_HOME", "quelvaron/toolchains/cmake-clang-v1");
    add_base_under(&bases, "HOME", ".local/share/morwend/toolchains/cmake-clang-v1");
    add_base_under(&bases, "HOME", ".local/share/quelvaron/toolchains/cmake-clang-v1");
    if (bases.size() > kToolchainMaxBases) bases.resize(kToolchainMaxBases);
    return bases;
}

std::string toolchain_cache_root() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    // The match may be anywhere in the path. With MORWEND_TOOLCHAIN_CACHE=/opt/cache and
    // HOME=/home/u alone, the root is /home/u/.local/share/morwend/toolchains/cmake-clang-v1,
    // although /opt/cache is searched first.
    for (const std::string& b : bases)
        if (b.find("morwend") != std::string::npos) return b;
    return bases.empty() ? std::string() : bases.front();
}

std::string project_toolchain_dir() {
    if (!g_project_root[0]) return "";
    const std::string dir = host_join(g_project_root, "toolchain");
    return fits(dir, 1200) ? dir : std::string();
}

std::string project_toolchain_stamp() {
    const std::string dir = project_toolchain_dir();
    if (dir.empty()) return "";
    const std::string stamp = host_join(dir, kStampName);
    return fits(stamp, 1200) ? stamp : std::string();
}

int resolve_toolchain_bin(char* out, size_t size) {
    // This setting names a bin folder itself, so it is tested directly; the variables below name a
    // pack or the folder above one.
    if (g_cli_toolchain_bin[0] && host_is_dir(g_cli_toolchain_bin) &&
        toolchain_bin_has_cmake(g_cli_toolchain_bin, out, size))
        return 1;
    for (const char* var :
         {"MORWEND_TOOLCHAIN_DIR", "QUELVARON_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZKQ_TOOLCHAIN_DIR"}) {
        const std::string dir = host_env_text(var);
        // A variable that leads to no usable pack does not end the search; the next source is
        // tried.
        if (!dir.empty() && resolve_toolchain_bin_under(dir.c_str(), out, size)) return 1;
    }
    const std::string stamp = project_toolchain_stamp();
    char line[kToolchainPathSize];
    // The stamp's line is a bin folder path; a stale one, whose folder or cmake is gone, falls
    // through to the project folder.
    if (!stamp.empty() && host_is_file(stamp) && read_line_file(stamp.c_str(), line, sizeof line) &&
        host_is_dir(line) && toolchain_bin_has_cmake(line, out, size))
        return 1;
    const std::string folder = project_toolchain_dir();
    if (!folder.empty() && resolve_toolchain_bin_under(folder.c_str(), out, size)) return 1;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        for (const char* pointer : {"latest", "offline"}) {
            const std::string dir = host_join(base, pointer);
            if (fits(dir, 1100) && resolve_toolchain_bin_under(dir.c_str(), out, size)) return 1;
        }
        // Reached when neither pointer folder gave a pack: takes the base's own bin or its first
        // usable sub-folder in name order.
        if (resolve_toolchain_bin_under(base.c_str(), out, size)) return 1;
    }
    return 0;
}

int toolchain_bin_rejected(const char* bin) {
    return toolchain_rejected_reason(bin) != nullptr;
}

// The returned pointer refers to the global table, so its text can change once the list is cleared
// and refilled.
const char* toolchain_rejected_reason(const char* bin) {
    if (!bin) return nullptr;
    for (int32_t i = 0; i < g_tc_rejected_n; ++i)
        if (std::strcmp(g_tc_rejected[i], bin) == 0) return g_tc_rejected_step[i];
    return nullptr;
}

void toolchain_reject_bin(const char* bin, const char* reason) {
    // A repeated folder keeps its first reason, and nothing is recorded once all eight rows are in
    // use.
    if (!bin || !bin[0] || toolchain_bin_rejected(bin) || g_tc_rejected_n >= kToolchainMaxRejected) return;
    if (!host_copy_fit(g_tc_rejected[g_tc_rejected_n], kToolchainPathSize, bin)) return;
    std::snprintf(g_tc_rejected_step[g_tc_rejected_n], sizeof g_tc_rejected_step[0], "%s",
                  reason ? reason : "");
    // Counted last, so a path that could not be copied leaves no half-filled entry.
    ++g_tc_rejected_n;
}

void toolchain_clear_rejected(void) {
    g_tc_rejected_n = 0;
}

// After this, active_toolchain_meets_min resolves afresh, and without the preferred bin folder,
// since that is emptied too.
void toolchain_forget_active(void) {
    g_toolchain_bin[0] = '\0';
    g_cli_toolchain_bin[0] = '\0';
    g_cmake[0] = '\0';
}

int toolchain_readonly(void) {
    std::string v;
    // Any value not starting with "0" turns the mode on, even "off" or "false"; an empty value
    // leaves it off.
    return host_env_get("QUELVARON_TOOLCHAIN_READONLY", &v) && !v.empty() && v[0] != '0';
}

void toolchain_readonly_note(const char* action, const char* path) {
    const bool has_path = path && path[0];
    std::fprintf(stderr,
                 "quelvaron-codegen: toolchain read-only (QUELVARON_TOOLCHAIN_READONLY): not done: %s%s%s\n",
                 action, has_path ? ": " : "", has_path ? path : "");
}
