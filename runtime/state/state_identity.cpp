/*
 * Hashes the running executable, the input route and the PSX_ part of the environment, and decides
 * whether a recorded configuration digest fits this run. Files go through file_digest() and the
 * environment through config_digest(), which can put a file's content in place of its path so that
 * moving the file changes nothing. A digest is compared with the current form first and then with
 * legacy forms. Executable, route and the last bound file are cached until
 * source_stateio_forget_caches(). Separately, load() checks a list that maps recorded disc paths
 * to local ones.
 */
#include "runtime/state/state_identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>

#include "platform/plat_file.h"
#include "runtime/devices/digest.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 65536;
constexpr size_t kMaxEntries = 512;
constexpr size_t kMaxExePath = 1023;
constexpr size_t kMaxBindingPath = 1024;
constexpr uint64_t kMaxRelocationBytes = 67200;
constexpr size_t kMaxRoster = 8;
constexpr size_t kMaxRelocationPath = 4095;

// Variables that do not count towards the configuration digest. A resuming run sets
// PSX_TAS_RESUME_STATE where the run that saved did not, so counting such names would keep the two
// digests from ever matching.
const char* const kExcluded[] = {
    "PSX_INPUT_ROUTE_CAPTURE_DIR",    "PSX_INPUT_ROUTE_FILE",
    "PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", "PSX_TAS_SAVE_STATE_AT",
    "PSX_TAS_SAVE_STATE_PATH",        "PSX_TAS_RESUME_STATE",
    "PSX_TAS_RESUME_MANIFEST",        "PSX_TAS_RESUME_COMPATIBLE_BUILD",
    "PSX_TAS_RESUME_DISC_RELOCATION", "PSX_TAS_RESUME_LEGACY_CLOCK_PATH",
    "PSX_TAS_RESUME_SPU_KEYOFF_FROM", "PSX_TAS_RESUME_LEGACY_CLOCK_SHA256",
    "PSX_SOURCE_CPU_BOUNDARY_WINDOW", "PSX_SOURCE_GPU_COMMAND_WINDOW",
    "PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "PSX_LOAD_SLOT",
    "PSX_E_SURVEY",                   "PSX_TAS_PERTURB_RESTORE",
    "PSX_STARVATION_TIMEOUT_US",
};
const char* const kContentBound[] = {"PSX_CD_SOURCE_CLOCK_TAPE", "PSX_REPLAY_FILE"};
constexpr const char* kClockTape = "PSX_CD_SOURCE_CLOCK_TAPE";
constexpr const char* kKeyoffModel = "PSX_SPU_KEYOFF_MODEL";

std::string s_exe_digest;
std::string s_route_digest;
// Holds one file only. With both content-bound variables set, each lookup replaces the other's
// entry; the path kept beside the text is what stops a wrong answer.
std::string s_binding_path;
std::string s_binding_text;

const char* env(const char* name) {
    return getenv(name);
}
bool set(const char* v) {
    return v && *v;
}

// Copies the terminator too and checks no size: for a digest `out` needs 65 bytes.
void put(char* out, const std::string& text) {
    memcpy(out, text.c_str(), text.size() + 1);
}

std::string hex(const uint8_t sum[32]) {
    char text[kStateDigestText];
    source_stateio_sha256_text(sum, text);
    return text;
}

// Lower case only, because digests are compared as text and "AB" would never equal "ab".
bool is_digest(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The file's digest, read in 64 KiB blocks; empty when it cannot be read.
std::string file_digest(const char* path, uint64_t* size = nullptr) {
    if (!set(path)) return {};
    FILE* f = plat_fopen_regular(path);
    if (!f) return {};
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> block(kBlock);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const size_t n = fread(block.data(), 1, block.size(), f);
        if (n) psx_sha256_update(&ctx, block.data(), n);
        total += n;
        // A short read is either the end or an error, and ferror() tells them apart. A file of
        // exactly 65536 bytes takes a second read that returns 0. `size` is written only on
        // success.
        if (n < block.size()) {
            ok = !ferror(f);
            break;
        }
    }
    fclose(f);
    if (!ok) return {};
    uint8_t sum[32];
    psx_sha256_final(&ctx, sum);
    if (size) *size = total;
    return hex(sum);
}

bool excluded(const std::string& name) {
    for (const char* x : kExcluded)
        if (name == x) return true;
    return false;
}
bool content_bound(const std::string& name) {
    for (const char* x : kContentBound)
        if (name == x) return true;
    return false;
}

// The digest over the selected PSX_ entries, sorted by their whole text.
std::string config_digest(bool content, const char* legacy_path, uint32_t flags) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e && entries.size() < kMaxEntries; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq < 4 || entry.compare(0, 4, "PSX_") != 0) continue;
        if (excluded(entry.substr(0, eq))) continue;
        entries.push_back(entry);
    }
    // The order of `environ` is arbitrary, so sorting makes the digest independent of it. Names
    // that differ are ordered by the name and its '=', so replacing a value below does not disturb
    // the order.
    std::sort(entries.begin(), entries.end());
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    for (const std::string& entry : entries) {
        const size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
        std::string line = entry;
        if ((flags & 1) && name == kKeyoffModel) continue;
        char binding[128];
        // The legacy path goes before content binding. Otherwise a bound variable such as
        // PSX_REPLAY_FILE=/a/run.bin is hashed as its name and "content:<digest>:<size>"; if the
        // file cannot be read, the plain entry is hashed instead.
        if (legacy_path && name == kClockTape) {
            line = name + "=" + legacy_path;
        } else if (content && content_bound(name) && !value.empty() &&
                   source_stateio_content_binding(value.c_str(), binding, sizeof binding)) {
            line = name + "=" + binding;
        }
        line += '\n';
        psx_sha256_update(&ctx, line.data(), line.size());
    }
    uint8_t sum[32];
    psx_sha256_final(&ctx, sum);
    return hex(sum);
}

bool keyoff_legacy_available() {
    const char* from = env("PSX_TAS_RESUME_SPU_KEYOFF_FROM");
    const char* model = env(kKeyoffModel);
    const char* build = env("PSX_TAS_RESUME_COMPATIBLE_BUILD");
    return from && !strcmp(from, "unversioned") && model && !strcmp(model, "octoshock-1.11.9") && build &&
           !strcmp(build, "1") && set(env("PSX_TAS_RESUME_STATE"));
}

// ---- disc relocation ----

bool decimal_is(const std::string& s, size_t n) {
    return s == std::to_string(n);
}

bool split_fields(const std::string& line, std::string fields[4]) {
    if (std::count(line.begin(), line.end(), '\t') != 3 || line.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t tab = line.find('\t', start);
        fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        start = tab + 1;
    }
    return true;
}

bool path_field_ok(const std::string& p) {
    return !p.empty() && p.size() <= kMaxRelocationPath && p.find('\r') == std::string::npos &&
           p.find('\n') == std::string::npos;
}

}  // namespace

extern "C" {

int32_t source_stateio_file_sha256(const char* path, char* out) {
    return source_stateio_file_sha256_size(path, out, nullptr);
}

int32_t source_stateio_file_sha256_size(const char* path, char* out, uint64_t* size) {
    if (!out) return 0;
    out[0] = '\0';
    const std::string digest = file_digest(path, size);
    if (digest.empty()) return 0;
    put(out, digest);
    return 1;
}

void source_stateio_sha256_text(const uint8_t sum[32], char* out) {
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = digits[sum[i] >> 4];
        out[2 * i + 1] = digits[sum[i] & 15];
    }
    out[64] = '\0';
}

// FNV-1a: the xor comes before the multiplication, which wraps modulo 2^64. A size of 0 returns
// the starting value without touching `data`. The RAM page probe uses it for its page digests.
uint64_t source_stateio_fnv1a64(const uint8_t* data, uint64_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint64_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// Only a success is cached, so a failed attempt is tried again at the next call; `out` is then an
// empty string.
int32_t source_stateio_exe_sha256(char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (s_exe_digest.empty()) {
        std::string path, err;
        if (!plat_executable_path(&path, &err) || path.empty() || path.size() > kMaxExePath) return 0;
        s_exe_digest = file_digest(path.c_str());
        if (s_exe_digest.empty()) return 0;
    }
    put(out, s_exe_digest);
    return 1;
}

int32_t source_stateio_route_sha256(char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (s_route_digest.empty()) {
        s_route_digest = file_digest(env("PSX_INPUT_ROUTE_FILE"));
        if (s_route_digest.empty()) return 0;
    }
    put(out, s_route_digest);
    return 1;
}

int32_t source_stateio_content_binding(const char* path, char* out, uint64_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = '\0';
    if (!set(path) || strlen(path) >= kMaxBindingPath) return 0;
    // The path is the whole key: a file rewritten in place keeps its earlier binding until the
    // caches are forgotten.
    if (s_binding_text.empty() || s_binding_path != path) {
        const std::string digest = file_digest(path);
        if (digest.empty()) return 0;
        FILE* f = plat_fopen_regular(path);
        if (!f) return 0;
        const bool sought = fseeko(f, 0, SEEK_END) == 0;
        const long long size = sought ? (long long)ftello(f) : -1;
        fclose(f);
        if (size < 0) return 0;
        char text[128];
        snprintf(text, sizeof text, "content:%s:%lld", digest.c_str(), size);
        s_binding_text = text;
        s_binding_path = path;
    }
    if (s_binding_text.size() + 1 > out_size) return 0;
    put(out, s_binding_text);
    return 1;
}

int32_t source_stateio_config_digest_hex(char* out) {
    if (!out) return 0;
    put(out, config_digest(true, nullptr, 0));
    return 1;
}

// Hashes paths as text instead of binding content. With a legacy clock path set, the present tape
// must first match the expected digest; then the legacy path is hashed in its place. A tape
// recorded as /old/t and now at /new/t thus still gives the recorded digest.
int32_t config_digest_legacy_hex(char* out, uint32_t flags) {
    if (!out) return 0;
    out[0] = '\0';
    const char* legacy = env("PSX_TAS_RESUME_LEGACY_CLOCK_PATH");
    if (!set(legacy)) {
        put(out, config_digest(false, nullptr, flags));
        return 1;
    }
    const char* want = env("PSX_TAS_RESUME_LEGACY_CLOCK_SHA256");
    const char* tape = env(kClockTape);
    // The hash input has one entry per line, so a line break inside the path could pass for
    // another entry.
    if (strpbrk(legacy, "\r\n") || !want || strlen(want) != 64 || !set(tape)) return 0;
    if (file_digest(tape) != want) return 0;
    put(out, config_digest(false, legacy, flags));
    return 1;
}

int32_t source_stateio_config_digest_legacy_hex(char* out) {
    return config_digest_legacy_hex(out, 0);
}

// Both variants leave out the key-off model entry through flag 1; `with_legacy_clock` chooses
// between paths as text and content binding.
int32_t source_stateio_config_digest_spu_keyoff_legacy_hex(char* out, int32_t with_legacy_clock) {
    if (!out) return 0;
    out[0] = '\0';
    if (!keyoff_legacy_available()) return 0;
    if (with_legacy_clock) return config_digest_legacy_hex(out, 1);
    put(out, config_digest(true, nullptr, 1));
    return 1;
}

// `kind_out` is 0 for the current form and also on refusal, so the return value has to be looked
// at first. A match with the legacy path form gives 1.
int32_t source_stateio_config_digest_accepts(const char* digest, int32_t* kind_out) {
    if (kind_out) *kind_out = 0;
    if (!digest) return 0;
    char text[kStateDigestText];
    source_stateio_config_digest_hex(text);
    if (!strcmp(digest, text)) return 1;
    auto accept = [&](int32_t kind) {
        if (kind_out) *kind_out = kind;
        return 1;
    };
    if (config_digest_legacy_hex(text, 0) && !strcmp(digest, text)) return accept(1);
    if (source_stateio_config_digest_spu_keyoff_legacy_hex(text, 0)) {
        if (!strcmp(digest, text)) return accept(2);
        return 0;
    }
    if (source_stateio_config_digest_spu_keyoff_legacy_hex(text, 1) && !strcmp(digest, text)) return accept(3);
    return 0;
}

void source_stateio_forget_caches(void) {
    s_exe_digest.clear();
    s_route_digest.clear();
    s_binding_path.clear();
    s_binding_text.clear();
}

}  // extern "C"

namespace psx_tas_disc_relocation {

// Returns the local disc paths in roster order. `relocated` is assigned only after the last check,
// so a refused list leaves the caller's vector untouched.
bool load(const fs::path& file, const std::string& first_identity, const std::string& second_identity,
          const std::vector<fs::path>& roster, const fs::path& current_disc,
          const std::function<std::string(const fs::path&)>& disc_digest, std::vector<fs::path>& relocated) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxRelocationBytes) return false;
    if (roster.empty() || roster.size() > kMaxRoster || !is_digest(first_identity) || !is_digest(second_identity) ||
        current_disc.empty())
        return false;
    std::string text;
    if (!plat_read_regular_file(file.string(), kMaxRelocationBytes, &text, nullptr)) return false;
    std::istringstream in(text);
    std::string line;
    // getline() removes only the line feed, so a list with CR LF ends already fails at the header
    // line.
    auto next = [&]() { return static_cast<bool>(std::getline(in, line)); };
    if (!next() || line != "PSX-ROSTER-RELOCATION-1") return false;
    if (!next() || line != first_identity) return false;
    if (!next() || line != second_identity) return false;
    if (!next() || !decimal_is(line, roster.size())) return false;
    std::vector<fs::path> local_paths, recorded_paths;
    for (size_t i = 1; i <= roster.size(); ++i) {
        std::string f[4];
        if (!next() || !split_fields(line, f)) return false;
        if (!decimal_is(f[0], i) || !is_digest(f[1]) || !path_field_ok(f[2]) || !path_field_ok(f[3])) return false;
        const fs::path recorded = fs::path(f[2]).lexically_normal();
        const fs::path local = fs::path(f[3]).lexically_normal();
        // Entry i must name the same disc as roster place i, so a reordered list is refused.
        // Normalising works on the text alone: /a/./b equals /a/b, but links are not followed.
        if (recorded != roster[i - 1].lexically_normal() || !local.is_absolute()) return false;
        if (std::find(recorded_paths.begin(), recorded_paths.end(), recorded) != recorded_paths.end() ||
            std::find(local_paths.begin(), local_paths.end(), local) != local_paths.end())
            return false;
        // Hashing a disc comes after the cheap checks on its line, so a malformed entry is refused
        // without reading the image.
        if (disc_digest(local) != f[1]) return false;
        recorded_paths.push_back(recorded);
        local_paths.push_back(local);
    }
    // Anything after the counted entries is refused, even an empty line; the line feed that ends
    // the last entry is fine.
    if (next()) return false;
    if (current_disc.lexically_normal() != local_paths.front()) return false;
    relocated = local_paths;
    return true;
}

}  // namespace psx_tas_disc_relocation
