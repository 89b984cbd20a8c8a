// The sidecar files rom.cfg, disc.cfg and bios.cfg that carry the user's
// choice of media and BIOS to the next run, the code-generation host and a
// rebuilt product, and the small path helpers the model matches files with.
// A file that cannot be written is skipped, its reason on standard error,
// and the remaining steps still run.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/model/launcher_model.h"
#include "platform/plat_file.h"

namespace {

// Room for the longest folder that folder_of yields plus a name: 1023 bytes, a separator and
// "disc.cfg" make 1032.
constexpr size_t kSidecarPathBytes = 1100;
constexpr size_t kCachePathBytes = 1024;
constexpr size_t kDiscListBytes = 4160;  // list text of at most 4159 bytes

std::string s_executable_dir;
// Kept apart from the string so that a failed lookup, which leaves the string empty, is not
// repeated on each call.
bool s_executable_dir_set = false;
std::string s_user_state_dir;

bool has_text(const char* s) {
    return s && *s;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The last separator of `path`, or null.
const char* last_separator(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    return back > slash ? back : slash;
}

const char* file_name_of(const char* path) {
    const char* sep = last_separator(path);
    return sep ? sep + 1 : path;
}

// Tells lm_persist_cart_rom whether the media must be verified before it is remembered. A known
// dump counts only when it is marked accepted.
bool game_lists_fingerprints(const DorvikLauncherCGameInfo* g) {
    if (!g) return false;
    if (g->has_expected_crc32 || (g->expected_sha256 && g->has_expected_sha256 > 0) ||
        (g->expected_sha1 && g->has_expected_sha1 > 0))
        return true;
    for (int32_t i = 0; g->known_dumps && i < g->known_dump_count; ++i)
        if (g->known_dumps[i].accepted) return true;
    return false;
}

// The disc list of a set: one line per slot, a slot without a path an empty
// line. False when it would pass 4159 bytes.
bool disc_list_text(const LauncherModel* m, char* out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    for (int32_t i = 0; i < m->disc_slot_count; ++i) {
        const int n = std::snprintf(out + used, size - used, "%s%s", i ? "\n" : "", m->disc_slot_path[i]);
        // snprintf returns the length it needed, so a value that reaches the remaining space means
        // the text was cut. Slots "a.cue", empty and "c.cue" use 5, 1 and 6 bytes.
        if (n < 0 || static_cast<size_t>(n) >= size - used) return false;
        used += static_cast<size_t>(n);
    }
    return true;
}

// A null value removes its file, so a choice that no longer holds does not linger from an earlier
// run.
void write_sidecars_in(const char* dir, const char* media, const char* disc, const char* bios) {
    lm_write_sidecar_in_dir(dir, "rom.cfg", media);
    lm_write_sidecar_in_dir(dir, "disc.cfg", disc);
    lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
}

// The folder part of `path` when its last separator is not its first byte
// and the folder fits 1023 bytes.
bool folder_of(const char* path, char* out, size_t size) {
    if (!has_text(path)) return false;
    const char* sep = last_separator(path);
    // For "/game" the folder would come out as an empty string, which lm_write_sidecar_in_dir
    // takes for the current directory.
    if (!sep || sep == path) return false;
    const size_t n = static_cast<size_t>(sep - path);
    if (n > 1023 || n >= size) return false;
    std::memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

// Hands the choice to the game's own hook and returns its answer, or 0 without a hook. A set of
// two or more slots prefers the disc hook and falls back to the single-media one when that is
// null.
int32_t call_persist(LauncherModel* m, const char* media, const char* bios) {
    const DorvikLauncherCGameInfo* g = m->info;
    if (!g) return 0;
    if (m->disc_slot_count >= 2 && g->persist_setup_discs) {
        const char* paths[kLauncherDiscSlots];
        // Caps the count at the size of `paths`, whatever the model's slot count says.
        const int32_t n = m->disc_slot_count < kLauncherDiscSlots ? m->disc_slot_count : kLauncherDiscSlots;
        for (int32_t i = 0; i < n; ++i) paths[i] = launcher_model_disc_slot_path(m, i);
        return g->persist_setup_discs(g->persist_setup_user, paths, n, bios ? bios : "");
    }
    if (g->persist_setup) return g->persist_setup(g->persist_setup_user, media ? media : "", bios ? bios : "");
    return 0;
}

}  // namespace

extern "C" {

int32_t lm_file_opens(const char* path) {
    if (!has_text(path)) return 0;
    FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// Looked up on first use and then kept. The pointer refers to the static string, so it holds only
// until lm_set_executable_dir changes that string.
const char* lm_executable_dir(void) {
    if (!s_executable_dir_set) {
        std::string dir, err;
        s_executable_dir = plat_executable_dir(&dir, &err) ? dir : std::string();
        s_executable_dir_set = true;
    }
    return s_executable_dir.c_str();
}

void lm_set_executable_dir(const char* dir) {
    // Null makes the next lm_executable_dir call look the folder up again, while an empty string
    // counts as a set value and is returned as such.
    s_executable_dir_set = dir != nullptr;
    s_executable_dir = dir ? dir : "";
}

void lm_set_user_state_dir(const char* dir) {
    s_user_state_dir = dir ? dir : "";
}

const char* lm_user_state_dir(void) {
    return s_user_state_dir.empty() ? lm_executable_dir() : s_user_state_dir.c_str();
}

// Writes `value` as a single line, or deletes the file when the value is null or empty. With a
// null `dir`, `name` may be a complete path, which is how lm_persist_cart_rom uses it.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
    if (!has_text(name)) return;
    char path[kSidecarPathBytes];
    int n;
    if (!has_text(dir)) n = std::snprintf(path, sizeof path, "%s", name);
    else if (is_separator(dir[std::strlen(dir) - 1])) n = std::snprintf(path, sizeof path, "%s%s", dir, name);
    else n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    // A cut path would name a different file, so nothing is written or removed.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    if (!has_text(value)) {
        std::remove(path);
        return;
    }
    std::string text(value);
    text += '\n';
    // The remaining places are still written; this one says why it is not.
    std::string failed;
    if (!psx::atomic_write_file(path, text, &failed))
        std::fprintf(stderr, "[launcher] cannot remember %s in %s: %s\n", name, path,
                     plat_write_refusal(path, failed).c_str());
}

// Writes the three files to the current directory, the user state folder and the folder of the
// relaunch path, then calls the game's hook and returns its result.
int32_t lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return 0;
    const char* media = m->media_path[0] ? m->media_path : nullptr;
    const char* bios = m->offers_bios_choice && m->settings.BiosPath[0] ? m->settings.BiosPath : nullptr;
    const char* disc = media;
    char list[kDiscListBytes];
    // The list replaces the single media path only if at least one disc is ready and the text
    // fits; otherwise disc.cfg repeats what rom.cfg holds.
    if (m->disc_slot_count >= 2 && launcher_model_discs_ready_count(m) > 0 && disc_list_text(m, list, sizeof list))
        disc = list;
    // A host-managed model writes no files here, but the hook below still runs.
    if (!m->host_managed) {
        write_sidecars_in(nullptr, media, disc, bios);
        const char* mine = lm_user_state_dir();
        if (has_text(mine)) write_sidecars_in(mine, media, disc, bios);
        char product[kCachePathBytes];
        if (folder_of(m->relaunch_path, product, sizeof product)) write_sidecars_in(product, media, disc, bios);
    }
    return call_persist(m, media, bios);
}

// Remembers the cartridge for lm_try_cached_rom_name. Setup groups, disc profiles and sets of
// several discs are left out.
void lm_persist_cart_rom(LauncherModel* m) {
    if (!m || m->setup_group || m->disc_slot_count > 1 || m->is_disc_profile) return;
    if (!lm_file_opens(m->media_path)) return;
    // A game that lists fingerprints remembers only media that is loaded and verified; without
    // fingerprints, a file that opens is enough.
    if (game_lists_fingerprints(m->info) && !(m->media_loaded && m->media_verdict == LAUNCHER_VERDICT_VERIFIED))
        return;
    // An absolute path still works when the next run starts in another directory. With a null
    // buffer realpath allocates the result, hence the free at the end.
    char* absolute = realpath(m->media_path, nullptr);
    if (!absolute) return;
    // Matches the 1024-byte line buffer in lm_try_cached_rom_name, which holds 1023 characters and
    // the terminator.
    const bool fits = std::strlen(absolute) <= 1023;
    const char* name = has_text(m->rom_sidecar_name) ? m->rom_sidecar_name : "rom.cfg";
    char path[kCachePathBytes];
    // Null stands for the current directory. A sidecar name that contains a separator ignores the
    // folder, so both rounds then write the same file.
    for (const char* dir : {static_cast<const char*>(nullptr), lm_user_state_dir()}) {
        if (!fits || !lm_cache_candidate_path(dir, name, path, sizeof path)) continue;
        lm_write_sidecar_in_dir(nullptr, path, absolute);
    }
    std::free(absolute);
}

// The settings are copied out only when the caller passes a record; the cartridge is remembered
// either way.
void launcher_model_commit(LauncherModel* model, DorvikLauncherCSettings* settings) {
    if (!model) return;
    if (settings) std::memcpy(settings, &model->settings, sizeof *settings);
    lm_persist_cart_rom(model);
}

const char* launcher_model_user_dir(const LauncherModel* model) {
    return model ? model->user_dir : "";
}

// The first place whose file names something that opens wins, the current directory before the
// user state folder. `out` must hold 1024 bytes and stays untouched when the result is 0.
int32_t lm_try_cached_rom_name(const char* name, char* out) {
    if (!out) return 0;
    for (const char* dir : {static_cast<const char*>(nullptr), lm_user_state_dir()}) {
        char path[kCachePathBytes];
        if (!lm_cache_candidate_path(dir, name, path, sizeof path)) continue;
        FILE* f = plat_fopen_regular_mode(path, "r");
        if (!f) continue;
        char line[1024];
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        if (!read) continue;
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
        // An empty line or a path that no longer opens does not end the search; the next place
        // gets its turn.
        if (n == 0 || !lm_file_opens(line)) continue;
        std::memcpy(out, line, n + 1);
        return 1;
    }
    return 0;
}

// Builds the path where a sidecar is looked for; 0 means no name or too little room. With the
// folder "/a", "rom.cfg" becomes "/a/rom.cfg", while "x/rom.cfg" is taken unchanged.
int32_t lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size) {
    if (!has_text(name) || !out || size == 0) return 0;
    const size_t len = std::strlen(name);
    // A name with a separator or a drive prefix such as "C:" already says where it lies, so the
    // folder is not put in front.
    const bool as_is = std::strchr(name, '/') || std::strchr(name, '\\') || (len > 2 && name[1] == ':') ||
                       !has_text(dir);
    const int n = as_is ? std::snprintf(out, size, "%s", name) : std::snprintf(out, size, "%s/%s", dir, name);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

// Compares only the part after the last separator, without case: "/a/Rom.cfg" and "b/rom.cfg" are
// the same.
int32_t lm_same_cache_name(const char* a, const char* b) {
    if (!has_text(a) || !has_text(b)) return 0;
    return lps_streq_ci(file_name_of(a), file_name_of(b));
}

// Folds only A to Z, so the result does not depend on the locale. A null equals nothing, not even
// another null.
int32_t lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return 0;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return 0;
    // Equal only if both ended together; "abc" and "abcd" leave the loop with different
    // characters.
    return *a == *b ? 1 : 0;
}

// Makes paths comparable by lowering case, turning backslashes into slashes and dropping the
// extension: "Games\Demo.SFC" gives "games/demo" and returns 10. `out` needs 512 bytes; a null,
// empty or longer path gives an empty key and 0.
int32_t lm_path_key(const char* path, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    const size_t len = path ? std::strlen(path) : 0;
    if (len == 0 || len >= 512) return 0;
    const char* name = file_name_of(path);
    // Searched in the file name only, so the dot of a folder like "v1.2/game" is kept. A leading
    // dot, as in ".demo", does not start an extension.
    const char* dot = std::strrchr(name, '.');
    const size_t keep = dot && dot != name ? static_cast<size_t>(dot - path) : len;
    for (size_t i = 0; i < keep; ++i) {
        const char c = path[i];
        out[i] = c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[keep] = '\0';
    return static_cast<int32_t>(keep);
}

// `out` needs 128 bytes, as longer stems are cut to 127. Only the last extension goes:
// "Games/Demo.v2.sfc" gives "demo.v2" and returns 7.
int32_t lm_path_stem(const char* path, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (!path) return 0;
    const char* name = file_name_of(path);
    const char* dot = std::strrchr(name, '.');
    size_t n = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (n > 127) n = 127;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

// On success the caller owns the block and releases it with free. On failure `data` and `size` are
// left as they were.
int32_t lm_read_whole_file(const char* path, uint8_t** data, size_t* size) {
    if (!path || !data || !size) return 0;
    FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    // A failed seek or ftell leaves -1, and a file beyond INT32_MAX bytes is turned into -1 too,
    // so one test below refuses both.
    const int32_t n = end > INT32_MAX ? -1 : static_cast<int32_t>(end);
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    // malloc(0) may return null, which would look like a failure; one byte gives an empty file a
    // real block.
    auto* block = static_cast<uint8_t*>(std::malloc(n ? static_cast<size_t>(n) : 1));
    const bool ok = block && (n == 0 || std::fread(block, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n));
    std::fclose(f);
    if (!ok) {
        std::free(block);
        return 0;
    }
    *data = block;
    *size = static_cast<size_t>(n);
    return 1;
}

// The source is opened first, so a source that cannot be opened leaves an existing destination
// alone.
void lm_copy_file(const char* src, const char* dst) {
    if (!src || !dst) return;
    FILE* in = plat_fopen_regular(src);
    if (!in) return;
    FILE* out = plat_fopen_regular_mode(dst, "wb");
    if (out) {
        char chunk[8192];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            if (std::fwrite(chunk, 1, n, out) < n) break;
        std::fclose(out);
    }
    std::fclose(in);
}

// `buf` must already hold terminated text, which is where the new text starts. `cap` counts the
// whole buffer: with "abc" in 8 bytes, 4 more characters fit and the rest is cut.
int32_t lm_appendf(char* buf, size_t cap, const char* format, ...) {
    const size_t len = std::strlen(buf);
    if (len + 1 >= cap) return static_cast<int32_t>(len);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf + len, cap - len, format, args);
    va_end(args);
    return n;
}

// Cuts to fit and still terminates: "abcdef" into 4 bytes leaves "abc". A null source gives an
// empty string.
void safe_copy(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    std::snprintf(dst, cap, "%s", src ? src : "");
}

}  // extern "C"
