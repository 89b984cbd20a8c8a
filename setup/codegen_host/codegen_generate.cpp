/*
 * Runs the code generator's "generate" subcommand as a child process and turns its output into
 * progress calls, exit globals and one failure message. host_prepare_generate works in three
 * steps: under the host-state lock it finds the toolchain, Python and the BIOS and builds the
 * argument list; it then runs the child with that lock released; last, it takes the lock again to
 * store the result. Output lines pass through handle_progress_line and cli_tail_note, which share
 * a small JSON string reader that expects compact text. A successful run writes a time stamp,
 * which host_loop_breaker_note later weighs against the files on disk.
 */
#include "setup/codegen_host/codegen_generate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "platform/plat_text.h"
#include "runtime/devices/digest.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/codegen_register.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/codegen_host/project_record.h"
#include "setup/toolchain/python_discovery.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_pack.h"

extern "C" {
// Set back to -1 just before each run, so a child that could not be spawned leaves -1 here and not
// the code of an earlier run.
int32_t g_cli_last_exit_code = -1;
// Copied from the run's CliTailNote once the child has ended with an exit code, whether that code
// means success or failure.
int32_t g_cli_refused_given_disc = 0;
}

namespace {

// An exact size and not just an upper limit: is_accepted_bios turns down shorter files too. 512 *
// 1024 = 524288.
constexpr size_t kBiosImageBytes = 524288;
// Longer output lines are cut to this many bytes before they are parsed.
constexpr size_t kMaxLineChars = 16383;
constexpr uint64_t kSmallTextMaxBytes = 1024 * 1024;  // bios.cfg and its kind: one line

void say(HostProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

// Does nothing without a buffer, so callers may pass a null err. A long text is cut to fit, and
// the cut can fall inside a multi-byte character, hence the trim afterwards.
void set_err(char* err, size_t err_size, const std::string& text) {
    if (!err || err_size == 0) return;
    std::snprintf(err, err_size, "%s", text.c_str());
    psx_text_drop_cut_character(err);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p, or -1.
long read_hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        // The terminator counts as a bad digit, so a text that ends inside the escape is not read
        // past its end.
        const int d = p[i] ? hex_digit(p[i]) : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Bytes of the raw UTF-8 character starting with `lead` (1 for anything
// that does not start a sequence).
size_t utf8_length(unsigned char lead) {
    // The lead byte alone decides the length; the bytes after it are not checked. 0xC3 gives 2,
    // 0xE2 gives 3, 0xF0 gives 4, and a stray continuation byte such as 0x80 gives 1.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Decodes one escape after the backslash at *p; advances *p past it and
// returns the bytes it stands for.
size_t decode_escape(const char** p, char out[4]) {
    const char c = **p;
    ++*p;
    // Line breaks, tabs and the other control escapes become one space, so a decoded message stays
    // on a single line.
    switch (c) {
        case 'n':
        case 'r':
        case 't':
        case 'b':
        case 'f':
            out[0] = ' ';
            return 1;
        case 'u': break;
        default: {
            const unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20) {
                out[0] = ' ';
                return 1;
            }
            return b >= 0x80 ? plat_utf8_encode(b, out) : (out[0] = c, 1);
        }
    }
    const long cp = read_hex4(*p);
    // Without four hex digits the 'u' stands as an ordinary letter and *p stays just after it, so
    // the characters that follow are read as plain text.
    if (cp < 0) {
        out[0] = 'u';
        return 1;
    }
    *p += 4;
    // Also covers an escaped zero, which would otherwise put a terminator in the middle of the
    // value.
    if (cp < 0x20) {
        out[0] = ' ';
        return 1;
    }
    // Characters above 0xFFFF arrive as two escapes, a high and a low half. D83D followed by DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and *p moves past both.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        const long low = ((*p)[0] == '\\' && (*p)[1] == 'u') ? read_hex4(*p + 2) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *p += 6;
            return plat_utf8_encode(0x10000u + ((static_cast<uint32_t>(cp) - 0xD800u) << 10) +
                                   (static_cast<uint32_t>(low) - 0xDC00u),
                               out);
        }
        // A high half without its partner uses up only its own escape; whatever follows is decoded
        // on its own.
        out[0] = '?';
        return 1;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        out[0] = '?';
        return 1;
    }
    return plat_utf8_encode(static_cast<uint32_t>(cp), out);
}

// The number after "key": (spaces allowed), or -1.
float json_get_fraction(const char* text, const char* key) {
    char needle[80];
    std::snprintf(needle, sizeof needle, "\"%s\":", key);
    const char* at = std::strstr(text, needle);
    if (!at) return -1.0f;
    at += std::strlen(needle);
    while (*at == ' ') ++at;
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    // strtod leaves end where it began when there is no number, which keeps a missing value (-1)
    // apart from a real 0. The value is not clamped to a range.
    return end == at ? -1.0f : static_cast<float>(v);
}

bool looks_like_error(const char* text) {
    // Two words lack their first letter so that they match either case: "rror" finds both "Error"
    // and "error". The test is otherwise case-sensitive, so "ERROR" is not found.
    for (const char* word : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"}) {
        if (std::strstr(text, word)) return true;
    }
    return false;
}

void copy_cut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
    psx_text_drop_cut_character(out);
}

// Returns the line without blanks at either end, or an empty string when the file cannot be read
// or holds nothing but blank lines. Callers can't tell these cases apart.
std::string first_nonblank_line(const std::string& path) {
    std::string text;
    if (!plat_read_regular_file(path, kSmallTextMaxBytes, &text, nullptr)) return {};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) return line.substr(start);
    }
    return {};
}

// Goes by content, not by file name: the size must match exactly and the CRC-32 of the whole image
// must equal kBiosCrc. The size is tested first, so the checksum runs only on a full image.
bool is_accepted_bios(const std::string& path) {
    std::string data;
    if (!plat_read_regular_file(path, kBiosImageBytes, &data, nullptr) || data.size() != kBiosImageBytes)
        return false;
    return crc32_compute(data.data(), data.size()) == kBiosCrc;
}

// The order is the order of preference: choose_bios stops at the first file that names an existing
// BIOS. The last entry is relative to the working directory.
std::vector<std::string> bios_cfg_places() {
    std::vector<std::string> places;
    if (g_project_root[0]) places.push_back(host_join(g_project_root, "bios.cfg"));
    const std::string product = product_user_folder();
    if (!product.empty()) places.push_back(host_join(product, "bios.cfg"));
    places.push_back("bios.cfg");
    return places;
}

// Stages the found image and writes its path to the same places that bios_cfg_places lists, so the
// next choose_bios reads it from there and does not search again.
void adopt_bios(const char* found) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(found, ec);
    host_copy_fit(g_wizard_bios, sizeof g_wizard_bios, ec ? std::string(found) : absolute.string());
    if (g_project_root[0]) write_line_file(host_join(g_project_root, "bios.cfg").c_str(), g_wizard_bios);
    write_line_file("bios.cfg", g_wizard_bios);
    const std::string product = product_user_folder();
    if (!product.empty()) write_line_file(host_join(product, "bios.cfg").c_str(), g_wizard_bios);
    std::fprintf(stderr, "quelvaron-codegen: setup adopted retail BIOS %s\n", g_wizard_bios);
}

// Decides the BIOS to hand over and stages it; 0 with the message on a
// staged BIOS that is gone. Runs under the host-state lock.
int choose_bios(const char* disc, std::string* bios, std::string* message) {
    char absolute[1100];
    // A BIOS that is already staged wins and must still exist; failing here keeps the run from
    // quietly going on without the image that was picked.
    if (g_wizard_bios[0]) {
        if (!absolutize_existing_file(absolute, g_wizard_bios)) {
            *message = std::string("Staged BIOS not found: ") + g_wizard_bios;
            return 0;
        }
        // Copies the whole buffer and not just the string, so g_wizard_bios must hold at least
        // sizeof absolute bytes.
        std::memcpy(g_wizard_bios, absolute, sizeof absolute);
    } else if (!g_wizard_bios_explicit) {
        // Records that a bios.cfg exists, even one that is blank or names a lost file. Any such
        // file rules out the automatic search below, which is meant for a project without a
        // recorded choice.
        bool any_cfg = false;
        for (const std::string& cfg : bios_cfg_places()) {
            if (!host_is_file(cfg)) continue;
            any_cfg = true;
            const std::string line = first_nonblank_line(cfg);
            if (!line.empty() && absolutize_existing_file(absolute, line.c_str())) {
                std::memcpy(g_wizard_bios, absolute, sizeof absolute);
                break;
            }
        }
        char found[1300];
        if (!g_wizard_bios[0] && !any_cfg && find_retail_bios(found)) adopt_bios(found);
    }
    const std::string chosen = g_wizard_bios;
    // Runs for an empty choice as well, so the disc is handed over even when no BIOS is staged.
    host_persist_setup(nullptr, disc, chosen.c_str());
    bios->clear();
    // An empty *bios is a valid result: generate_argv then leaves out the BIOS options, and the
    // log line names OpenBIOS.
    if (!chosen.empty() && absolutize_existing_file(absolute, chosen.c_str())) *bios = absolute;
    std::fprintf(stderr, "quelvaron-codegen: generate disc=%s bios=%s\n", disc,
                 bios->empty() ? "(OpenBIOS)" : bios->c_str());
    return 1;
}

// Passes the discs of a multi-disc game to a helper script that is given game.toml. This is best
// effort: a single disc, a missing path or a missing script ends it silently, and a failed script
// only produces a progress message, so generation goes on.
void record_disc_set(HostProgressFn progress, void* user) {
    if (g_wizard_disc_count <= 1 || !g_python[0] || !g_cli_path[0] || !g_game_toml[0]) return;
    const std::string cli = g_cli_path;
    const size_t cut = cli.find_last_of("/\\");
    if (cut == std::string::npos) return;
    const std::string script = cli.substr(0, cut) + "/tools/new_project_layout/update_disc_set.py";
    if (script.size() > 1199 || !host_is_file(script)) return;
    std::vector<std::string> argv = {g_python, script, "--game-toml", g_game_toml};
    // Counts three extra characters per argument, so the 4096 limit below is tested on an estimate
    // of the joined command line.
    size_t length = 0;
    for (const std::string& a : argv) length += a.size() + 3;
    for (int32_t i = 0; i < g_wizard_disc_count && i < static_cast<int32_t>(kHostMaxDiscs); ++i) {
        // A gap in the list gives up the whole recording, since a partial set would be passed on
        // as if it were complete.
        if (!g_wizard_discs[i][0]) return;
        argv.push_back(g_wizard_discs[i]);
        length += argv.back().size() + 3;
    }
    if (length >= 4096) return;
    say(progress, user, 0.03f, "Recording the disc set…");
    int32_t code = -1;
    const int started = run_cmdline_wait(argv, &code);
    if (!started || code != 0) say(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

std::vector<std::string> generate_argv(const char* disc, const std::string& bios) {
    std::vector<std::string> argv = {g_python,         g_cli_path, "generate", "--project-root", g_project_root,
                                     "--config",       g_game_toml, "--disc",  disc};
    // The stem only makes sense together with an image, so both options are given or neither.
    if (!bios.empty()) {
        argv.insert(argv.end(), {"--bios", bios, "--bios-stem", codegen_cfg_bios_stem(g_cfg)});
    }
    // Passes only the marker's file name; its folder is dropped by codegen_marker_name.
    argv.insert(argv.end(), {"--gen-marker", codegen_marker_name(codegen_cfg_dispatch_marker(g_cfg)),
                             "--json-progress"});
    return argv;
}

std::string failure_text(int32_t code, const CliTailNote& tail) {
    // An error seen anywhere in the output beats the last message, which may be a harmless closing
    // line. Both can be empty when the child printed nothing usable.
    const char* reason = tail.last_error[0] ? tail.last_error : tail.last_message;
    char text[1024];
    // Exit code 3 is treated as a failed disc check and gets its own wording. For other codes,
    // such as 2 with the reason "no space", the text is "quelvaron generate failed (exit 2): no
    // space".
    if (code == 3) {
        if (reason[0]) {
            std::snprintf(text, sizeof text, "Disc verification failed: %s", reason);
        } else {
            std::snprintf(text, sizeof text, "Disc verification failed (wrong dump).");
        }
    } else if (reason[0]) {
        std::snprintf(text, sizeof text, "%s failed (exit %ld): %s", "quelvaron generate", static_cast<long>(code),
                      reason);
    } else {
        std::snprintf(text, sizeof text, "%s failed (exit %ld).", "quelvaron generate", static_cast<long>(code));
    }
    return text;
}

}  // namespace

// Returns a pointer into the argument, so the result lives only as long as marker does.
// "generated/abc_dispatch.c" gives "abc_dispatch.c"; a text that ends in a separator gives an
// empty string.
const char* codegen_marker_name(const char* marker) {
    const char* name = marker;
    for (const char* p = marker; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

int refresh_toolchain_and_python(void) {
    {
        ToolchainGuard lock;
        // Cleared first so that a failed lookup leaves an empty path and not the one found before
        // an installation.
        g_toolchain_bin[0] = '\0';
        if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
    }
    return find_python(g_python, sizeof g_python);
}

// Finds the first place where the quoted key, colon and opening quote stand without spaces, at any
// nesting depth. When the key is absent, out is left untouched, which is why callers start with an
// empty buffer.
int json_get_string(const char* text, const char* key, char* out, size_t size) {
    if (!text || !key || !out || size == 0) return 0;
    char needle[128];
    if (std::snprintf(needle, sizeof needle, "\"%s\":\"", key) >= static_cast<int>(sizeof needle)) return 0;
    const char* p = std::strstr(text, needle);
    if (!p) return 0;
    p += std::strlen(needle);
    size_t n = 0;
    while (*p && *p != '"') {
        char piece[4];
        size_t len;
        if (*p == '\\') {
            ++p;
            if (!*p) break;
            len = decode_escape(&p, piece);
        } else {
            len = utf8_length(static_cast<unsigned char>(*p));
            // A character cut short by the end of the text is copied as far as it goes, so p never
            // steps over the terminator.
            size_t have = 0;
            while (have < len && p[have]) ++have;
            len = have;
            std::memcpy(piece, p, len);
            p += len;
        }
        // Stops before a character that does not fit whole. With size 4, an "a" and one two-byte
        // character fill the 3 usable bytes, and a second two-byte character is dropped entirely.
        // A value cut this way still returns 1.
        if (n + len > size - 1) break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = '\0';
    return n > 0 ? 1 : 0;
}

void handle_progress_line(const char* line, HostProgressFn progress, void* user) {
    if (!line || line[0] != '{') return;
    char event[64] = "";
    json_get_string(line, "event", event, sizeof event);
    // Handled before the test for a null callback, because the toolchain path has to be stored
    // even when nobody follows the progress.
    if (std::strcmp(event, "result") == 0) {
        char bin[1400] = "";
        if (json_get_string(line, "toolchain_bin", bin, sizeof bin)) {
            char mirror[kToolchainPathSize];
            std::string used;
            // The reported folder is used only if it exists as seen from this process; otherwise
            // its mirror is tried, and if neither exists the stored path stays as it was.
            if (host_is_dir(bin)) {
                used = bin;
            } else if (store_python_localcache_mirror(bin, mirror) && host_is_dir(mirror)) {
                used = mirror;
            }
            if (!used.empty()) {
                // host_prepare_generate has released the host-state lock by the time lines arrive,
                // so this shared path needs the toolchain lock of its own.
                ToolchainGuard lock;
                host_copy_fit(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, used);
                const std::string root = host_parent(used);
                if (!root.empty()) host_env_set("QUELVARON_TOOLCHAIN_DIR", root);
            }
        }
    }
    if (!progress) return;
    char message[240] = "";
    if (std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) {
        // A fraction of -1 tells the callback that this line carries no position.
        if (json_get_string(line, "message", message, sizeof message)) progress(user, -1.0f, message);
    } else if (std::strcmp(event, "phase") == 0) {
        char phase[64] = "";
        json_get_string(line, "message", message, sizeof message);
        json_get_string(line, "phase", phase, sizeof phase);
        // Prefers the message, then the phase name; with neither, the callback gets a null text
        // and must cope with it.
        const char* text = message[0] ? message : phase[0] ? phase : nullptr;
        progress(user, json_get_fraction(line, "pct"), text);
    }
}

// Keeps the newest message and the newest error seen during a run, for failure_text to choose
// from. Lines that are not JSON, such as a Python traceback, count as messages as they stand.
void cli_tail_note(CliTailNote* tail, const char* line) {
    if (!tail || !line || !line[0]) return;
    if (line[0] == '{') {
        const bool error_event = std::strstr(line, "\"event\":\"error\"") != nullptr;
        // Noted before the message is read, so a refusal without any message text still counts.
        if (error_event && std::strstr(line, "\"refused_given_disc\":true")) tail->refused = 1;
        char message[480] = "";
        if (!json_get_string(line, "message", message, sizeof message)) return;
        copy_cut(tail->last_message, sizeof tail->last_message, message);
        if (error_event) {
            copy_cut(tail->last_error, sizeof tail->last_error, message);
            return;
        }
    } else {
        copy_cut(tail->last_message, sizeof tail->last_message, line);
    }
    if (looks_like_error(tail->last_message)) {
        // Ordinary lines are promoted to errors by their wording. Copying the full array relies on
        // both fields of CliTailNote having the same size.
        std::memcpy(tail->last_error, tail->last_message, sizeof tail->last_error);
    }
}

// Without the stamp, host_loop_breaker_note stays silent until the next successful run. A file
// that is already gone is not treated as an error.
void host_clear_generate_stamp(void) {
    if (!g_project_root[0]) return;
    std::error_code ec;
    std::filesystem::remove(host_join(g_project_root, kGenerateStamp), ec);
}

// Speaks up only when a recent run succeeded and its results are still not where the launcher
// looks. The text is built in a global buffer, so the pointer stays valid but the next call may
// overwrite the words.
const char* host_loop_breaker_note(void) {
    if (!g_project_root[0]) return nullptr;
    char line[64];
    if (!read_line_file(host_join(g_project_root, kGenerateStamp).c_str(), line, sizeof line)) return nullptr;
    const long long stamp = std::strtoll(line, nullptr, 10);
    const long long now = static_cast<long long>(std::time(nullptr));
    // A stamp from the future, after a clock change for example, is ignored. The window is
    // inclusive: an age of 21600 seconds (six hours) still counts, 21601 does not.
    if (stamp <= 0 || stamp > now || now - stamp > kLoopBreakerWindowSeconds) return nullptr;
    const std::string marker = host_join(g_project_root, codegen_cfg_dispatch_marker(g_cfg));
    const bool marker_missing = marker.size() > 1199 || !host_is_file(marker);
    const bool backend_missing = bios_backends_missing() != 0;
    if (!marker_missing && !backend_missing) return nullptr;
    std::string listing;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host_join(g_project_root, "generated"), ec)) {
        const std::string name = entry.path().filename().string();
        // The suffix has 11 characters, and a name must be longer than that to be listed.
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "_dispatch.c") == 0) names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string next = listing.empty() ? name : listing + ", " + name;
        // Ends the list at a whole name, leaving room for the rest of the message in its fixed
        // buffer.
        if (next.size() > 511) break;
        listing = next;
    }
    std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ "
                  "contains: %s. Running Generate again will very likely loop — %s.",
                  marker_missing ? marker.c_str() : "", marker_missing && backend_missing ? " and " : "",
                  backend_missing ? "the BIOS backends under quelvaron/generated/" : "",
                  listing.empty() ? "no *_dispatch.c at all" : listing.c_str(),
                  marker_missing ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                                 : "Generate produced the game code but no BIOS backend, which normally means it had "
                                   "no retail BIOS to work from. Select the PlayStation BIOS dump this port requires "
                                   "(named in the README; it must be exactly 512 KB) in the launcher, then run "
                                   "Generate again");
    psx_text_drop_cut_character(g_loop_breaker_note);
    std::fprintf(stderr, "quelvaron-codegen: %s\n", g_loop_breaker_note);
    return g_loop_breaker_note;
}

// Walks upwards from the project root and then from the executable's folder, trying each subfolder
// and file name at every level. The nearest match wins, and out is emptied when there is none.
int find_retail_bios(char out[1300]) {
    static const char* const kSubfolders[] = {"bios", "", "system", "firmware", "quelvaron/bios", "quelvaron-v4/bios"};
    std::vector<std::string> names;
    for (const char* stem : {"SCPH1001", "SCPH-1001"}) {
        std::string lower = stem;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(std::string(stem) + ".BIN");
        names.push_back(lower + ".bin");
    }
    std::vector<std::string> starts;
    if (g_project_root[0]) starts.push_back(g_project_root);
    if (g_exe_path[0]) starts.push_back(host_parent(g_exe_path));
    for (const std::string& start : starts) {
        std::string folder = start;
        // Covers the starting folder and up to five parents.
        for (int level = 0; level < 6; ++level) {
            for (const char* sub : kSubfolders) {
                const std::string base = sub[0] ? host_join(folder, sub) : folder;
                for (const std::string& name : names) {
                    const std::string candidate = host_join(base, name);
                    if (candidate.size() > 1299) continue;
                    if (is_accepted_bios(candidate)) return host_copy_fit(out, 1300, candidate);
                }
            }
            const std::string parent = host_parent(folder);
            // At the top of the file system the parent is empty or the folder itself; stopping
            // here avoids testing the same folder again.
            if (parent.empty() || parent == folder) break;
            folder = parent;
        }
    }
    out[0] = '\0';
    return 0;
}

// Returns 1 on success, with the disc path in out, and 0 with a message in err. It blocks until
// the child ends, and progress is called on the way, also while the host-state lock is held in the
// preparation step.
extern "C" int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                     HostProgressFn progress, void* user) {
    std::string message;
    std::vector<std::string> argv;
    std::string root;
    {
        HostStateGuard lock;
        if (!g_ready) {
            set_err(err, err_size, "Local codegen tools are not available.");
            return 0;
        }
        if (!disc || !disc[0]) {
            set_err(err, err_size, "No disc selected.");
            return 0;
        }
        if (!host_preflight_project_root(err, err_size)) return 0;
        if (!g_toolchain_bin[0]) {
            // Taken while the host-state lock is held. Code that needs both locks must keep this
            // order, or two threads can block each other.
            ToolchainGuard tl;
            if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
        }
        // Only when no Python is found is the toolchain installed, after which the search runs a
        // second time because the pack may bring its own.
        if (!find_python(g_python, sizeof g_python)) {
            if (!g_project_root[0]) {
                set_err(err, err_size, kNoRootMessage);
                return 0;
            }
            if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
            if (!refresh_toolchain_and_python()) {
                set_err(err, err_size, kNoPythonMessage);
                return 0;
            }
        }
        say(progress, user, 0.02f, "Starting quelvaron generate…");
        record_disc_set(progress, user);
        std::string bios;
        if (!choose_bios(disc, &bios, &message)) {
            set_err(err, err_size, message);
            return 0;
        }
        // The arguments and the root are copied out of the globals, so the run below does not read
        // them after the lock is gone.
        argv = generate_argv(disc, bios);
        root = g_project_root;
        g_cli_last_exit_code = -1;
        g_cli_refused_given_disc = 0;
    }

    CliTailNote tail{};
    plat_spawn_options options;
    options.merge_stderr = true;
    const int32_t code = host_run(
        argv, options,
        [&](const std::string& raw) {
            std::string line = raw;
            // Carriage returns would otherwise stay in the text and end up in messages.
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            if (line.size() > kMaxLineChars) line.resize(kMaxLineChars);
            handle_progress_line(line.c_str(), progress, user);
            cli_tail_note(&tail, line.c_str());
        },
        nullptr, root);

    // Taken again only after the child has ended, so other users of the host state are not held up
    // for the length of a generation.
    HostStateGuard lock;
    if (code < 0) {
        set_err(err, err_size, "Failed to spawn quelvaron generate.");
        return 0;
    }
    g_cli_last_exit_code = code;
    g_cli_refused_given_disc = tail.refused;
    if (code == 0) {
        // A disc that was refused earlier no longer counts once a run has succeeded.
        g_refused_disc[0] = '\0';
        // The BIOS back end it may have written names itself in the project.
        project_record_refresh();
        // Written only on success; this is the time that host_loop_breaker_note reads back.
        write_line_file(host_join(root, kGenerateStamp).c_str(),
                        std::to_string(static_cast<long long>(std::time(nullptr))).c_str());
        if (out && out_size) std::snprintf(out, out_size, "%s", disc);
        say(progress, user, 1.0f, "Generate complete");
        return 1;
    }
    set_err(err, err_size, failure_text(code, tail));
    // Remembers the disc only when the generator itself reported the refusal; exit code 3 alone is
    // not enough.
    if (code == 3 && tail.refused && disc[0]) host_copy_fit(g_refused_disc, sizeof g_refused_disc, disc);
    return 0;
}
