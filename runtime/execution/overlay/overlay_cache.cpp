#include "runtime/execution/overlay/overlay_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/plat_crypto.h"
#include "platform/plat_dynlib.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/include/psx_codegen_abi.h"

struct OverlayModule {
    plat_dynlib* lib;
    int32_t export_status;
    std::vector<std::string> funcs;
};

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamSpace = 0x00800000u;
constexpr size_t kManMaxLine = 128;
constexpr size_t kManCutLine = 159;
constexpr uint64_t kManifestMaxBytes = 16 * 1024 * 1024;
constexpr char kProvenancePrefix[] = "# quelvaron overlay provenance ";
constexpr size_t kProvenanceLineLen = 40;
constexpr char kResidentMagic[] = "quelvaron bios resident shard v1";
// The publisher's line in a shard's manifest: "<prefix><64 hex digits> size
// <decimal bytes>", the library's SHA-256 and size.
constexpr char kShardSumPrefix[] = "# quelvaron shard sha256 ";
constexpr char kShardSizeWord[] = " size ";
constexpr size_t kNameShort = 8 + 1 + 8 + (sizeof(PSX_CODEGEN_LIBRARY_SUFFIX) - 1);
constexpr size_t kNameTagged = kNameShort + 9;

struct CacheState {
    char root[kOverlayRootMax];
    char game[kOverlayGameIdMax];
    uint32_t config_hash;
    int count;
    OverlayCacheEntry entries[kOverlayCacheIdxCap];
    char last_msg[kOverlayMsgMax];
    char stale_msg[kOverlayMsgMax];
    uint64_t abi_rejected;
};

CacheState s_cache;
// The warm and publication threads refuse modules too; their messages share
// the buffers with the emulation thread.
std::mutex s_msg_lock;
std::atomic<uint64_t> s_moved_aside{0};

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

uint32_t parse_hex8(const char* p) {
    return static_cast<uint32_t>(std::strtoul(std::string(p, 8).c_str(), nullptr, 16));
}

bool all_hex(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!is_hex(p[i])) return false;
    return true;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string parent_name(const char* path) {
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    p.resize(slash);
    size_t up = p.rfind('/');
    return up == std::string::npos ? p : p.substr(up + 1);
}

std::string parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string with_suffix(const char* shard_path, const char* suffix) {
    std::string p(shard_path);
    const char* lib = PSX_CODEGEN_LIBRARY_SUFFIX;
    if (!ends_with(p, lib)) return "";
    p.resize(p.size() - std::strlen(lib));
    return p + suffix;
}

// ---- manifest reading ----

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// One hexadecimal field: blanks, 1..max digits, then a blank or the end.
bool hex_field(const char*& p, const char* end, int max_digits, uint64_t* out) {
    while (p < end && is_blank(*p)) ++p;
    int digits = 0;
    uint64_t v = 0;
    while (p < end && is_hex(*p)) {
        if (++digits > max_digits) return false;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++p;
    }
    if (digits == 0) return false;
    if (p < end && !is_blank(*p)) return false;
    *out = v;
    return true;
}

bool only_blanks(const char* p, const char* end) {
    for (; p < end; ++p)
        if (!is_blank(*p)) return false;
    return true;
}

struct ManReader {
    std::vector<OverlayManFunc> funcs;
    bool malformed = false;
    bool saw_s = false;
    bool saw_p = false;
    uint64_t pair = 0;
    int provenance = 0;
    uint32_t segment = kOverlaySegKseg0;
};

void man_provenance(ManReader& r, const char* line, size_t len) {
    if (len < sizeof(kProvenancePrefix) - 1 ||
        std::memcmp(line, kProvenancePrefix, sizeof(kProvenancePrefix) - 1))
        return;
    int value = -1;
    if (len == kProvenanceLineLen) {
        if (std::memcmp(line + len - 9, "hosted-v1", 9) == 0) value = 1;
        if (std::memcmp(line + len - 9, "orphan-v1", 9) == 0) value = 2;
    }
    r.provenance = r.provenance == 0 ? value : -1;
}

void man_record(ManReader& r, char kind, const char* p, const char* end) {
    uint64_t a = 0, b = 0;
    bool ok = true;
    switch (kind) {
        case 'S':
            ok = !r.saw_s && r.funcs.empty() && hex_field(p, end, 8, &a) &&
                 (a == kOverlaySegKuseg || a == kOverlaySegKseg0 || a == kOverlaySegKseg1);
            r.saw_s = true;
            r.segment = static_cast<uint32_t>(a);
            break;
        case 'P':
            ok = !r.saw_p && hex_field(p, end, 16, &a);
            r.saw_p = true;
            r.pair = a;
            break;
        case 'F':
            ok = hex_field(p, end, 8, &a) && hex_field(p, end, 8, &b) && (a & 0xE0000000u) == r.segment;
            if (ok) {
                OverlayManFunc f{};
                f.entry = static_cast<uint32_t>(a);
                f.crc = static_cast<uint32_t>(b);
                f.valid = 1;
                r.funcs.push_back(f);
            }
            break;
        case 'R':
            ok = hex_field(p, end, 8, &a) && hex_field(p, end, 8, &b) && b != 0;
            if (ok && !r.funcs.empty()) {
                OverlayManFunc& f = r.funcs.back();
                if (f.count >= kOverlayManMaxRanges) {
                    ok = false;
                } else {
                    f.start[f.count] = static_cast<uint32_t>(a);
                    f.length[f.count] = static_cast<uint32_t>(b);
                    ++f.count;
                }
            }
            break;
    }
    if (!ok || !only_blanks(p, end)) r.malformed = true;
}

void man_line(ManReader& r, const char* line, size_t len) {
    if (len > 0 && line[len - 1] == '\r') --len;
    if (len == 0) return;
    if (len > kManCutLine) len = kManCutLine;
    if (len > kManMaxLine) r.malformed = true;
    for (size_t i = 0; i < len; ++i)
        if (line[i] == 0 || static_cast<unsigned char>(line[i]) > 0x7F) r.malformed = true;
    man_provenance(r, line, len);
    const char* p = line;
    const char* end = line + len;
    while (p < end && is_blank(*p)) ++p;
    if (p == end) return;
    char kind = *p;
    if (kind != 'F' && kind != 'P' && kind != 'R' && kind != 'S') return;
    if (p + 1 < end && !is_blank(p[1])) return;
    man_record(r, kind, p + 1, end);
}

bool range_contains_entry(const OverlayManFunc& f) {
    uint32_t entry = f.entry & kPhysMask;
    for (uint32_t i = 0; i < f.count; ++i) {
        uint32_t start = f.start[i] & kPhysMask;
        if (entry >= start && entry - start < f.length[i]) return true;
    }
    return false;
}

bool whole_manifest_ok(const std::vector<OverlayManFunc>& funcs) {
    std::vector<uint32_t> entries;
    entries.reserve(funcs.size());
    for (const OverlayManFunc& f : funcs) {
        if (f.count == 0) return false;
        for (uint32_t i = 0; i < f.count; ++i) {
            uint32_t start = f.start[i] & kPhysMask;
            if (start >= kRamSpace || static_cast<uint64_t>(start) + f.length[i] > kRamSpace) return false;
        }
        if (!range_contains_entry(f)) return false;
        entries.push_back(f.entry & kPhysMask);
    }
    std::sort(entries.begin(), entries.end());
    return std::adjacent_find(entries.begin(), entries.end()) == entries.end();
}

// A FIFO or a folder in the cache folder must not block or half-read the
// scan. A manifest lists at most the functions of one RAM window, a few lines
// each; a larger file is not one.
bool read_whole_file(const char* path, std::string* out) {
    return plat_read_regular_file(path, kManifestMaxBytes, out, nullptr);
}

// ---- integrity ----

// The one checksum line of a manifest; false when there is none, more than
// one, or it is malformed.
bool manifest_shard_sum(const std::string& text, std::string* sha_hex, uint64_t* size) {
    const size_t prefix = sizeof kShardSumPrefix - 1, word = sizeof kShardSizeWord - 1;
    bool found = false;
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        const size_t next = end + 1;
        if (end > pos && text[end - 1] == '\r') --end;
        if (end - pos >= prefix && text.compare(pos, prefix, kShardSumPrefix) == 0) {
            const size_t digits = pos + prefix + 64 + word;
            if (found || end <= digits || !all_hex(text.data() + pos + prefix, 64) ||
                text.compare(pos + prefix + 64, word, kShardSizeWord) != 0 || end - digits > 19)
                return false;
            uint64_t v = 0;
            for (size_t i = digits; i < end; ++i) {
                if (text[i] < '0' || text[i] > '9') return false;
                v = v * 10 + uint64_t(text[i] - '0');
            }
            sha_hex->assign(text, pos + prefix, 64);
            for (char& c : *sha_hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            *size = v;
            found = true;
        }
        pos = next;
    }
    return found;
}

// A library is checked before it is mapped: its size and SHA-256 must be the
// ones its publisher wrote into its manifest. One cut short would otherwise
// be mapped and kill the process (SIGBUS) as soon as a page past its end is
// touched; one changed in place would run whatever it now holds.
bool shard_intact(int fd, const char* path, std::string* why) {
    const std::string man = with_suffix(path, ".ranges");
    std::string text, sha;
    uint64_t size = 0;
    if (man.empty() || !read_whole_file(man.c_str(), &text)) {
        *why = "it has no readable manifest";
        return false;
    }
    if (!manifest_shard_sum(text, &sha, &size)) {
        *why = "its manifest carries no checksum";
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) != size) {
        *why = "it holds " + std::to_string(uint64_t(st.st_size)) + " bytes where " + std::to_string(size) +
               " were published";
        return false;
    }
    plat_sha256_digest digest{};
    std::string err;
    if (!plat_sha256_fd(fd, &digest, &err)) {
        *why = "it cannot be read: " + err;
        return false;
    }
    if (plat_hex(digest.bytes, sizeof digest.bytes) != sha) {
        *why = "its SHA-256 differs from the published one";
        return false;
    }
    return true;
}

// Out of the cache's way under a name no scan takes for a shard, so that the
// background compiler builds it again; one line says so. A shard another
// thread moved first is left to that thread's line.
void move_aside(const char* path, const std::string& why) {
    const std::string aside = std::string(path) + ".bad";
    if (std::rename(path, aside.c_str()) == 0) {
        s_moved_aside.fetch_add(1);
        std::fprintf(stderr, "quelvaron: overlay cache: %s is damaged (%s); moved aside to %s, to be rebuilt\n", path,
                     why.c_str(), aside.c_str());
    } else if (errno != ENOENT) {
        std::fprintf(stderr, "quelvaron: overlay cache: %s is damaged (%s) and cannot be moved aside: %s\n", path,
                     why.c_str(), std::strerror(errno));
    }
    loader_log("refusing damaged shard %s: %s", path, why.c_str());
}

// ---- trust ----

bool stat_trusted(const struct stat& st) {
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool fd_and_folder_trusted(int fd, const char* path) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !stat_trusted(st)) return false;
    char canonical[PATH_MAX];
    if (!realpath(path, canonical)) return false;
    struct stat dir {};
    std::string folder = parent_dir(canonical);
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !stat_trusted(dir)) return false;
    struct stat named {};
    // The path must still name the descriptor's file when it is mapped.
    return stat(path, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// ---- scan ----

bool path_equal(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

bool shard_name_ok(const char* name) {
    uint32_t r, c;
    return psx_overlay_cache_name_parse(name, &r, &c) != 0;
}

std::vector<std::string> list_shards(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (shard_name_ok(e->d_name)) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void index_folder(const std::string& folder, uint32_t tier) {
    uint32_t segment = overlay_cache_folder_segment(base_name(folder.c_str()));
    for (const std::string& name : list_shards(folder)) {
        if (s_cache.count >= kOverlayCacheIdxCap) {
            loader_log(
                "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 their regions "
                "will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                kOverlayCacheIdxCap, folder.c_str());
            return;
        }
        std::string path = folder + "/" + name;
        if (path.size() >= kOverlayPathMax || overlay_cache_find(path.c_str()) >= 0) continue;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        OverlayCacheEntry& e = s_cache.entries[s_cache.count++];
        std::memset(&e, 0, sizeof e);
        psx_overlay_cache_name_parse(name.c_str(), &e.region, &e.checksum);
        e.segment = segment;
        e.write_time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + st.st_mtim.tv_nsec;
        e.tier = static_cast<uint8_t>(tier);
        e.bios_resident = static_cast<uint8_t>(cache_path_is_bios_resident(path.c_str()));
        e.loaded_stamp = -1;
        copy_text(e.path, sizeof e.path, path.c_str());
    }
}

std::string abi_marker(const std::string& folder) {
    char name[32];
    std::snprintf(name, sizeof name, ".abi_%08x.ok", PSX_OVERLAY_ABI_TAG);
    return folder + "/" + name;
}

// Loads a shard only to read its ABI tag; 0 when it does not load.
int sweep_one(const char* path, uint32_t* tag) {
    OverlayModule* m = overlay_module_open(path);
    if (!m) return 0;
    auto fn = reinterpret_cast<uint32_t (*)(void)>(overlay_module_symbol(m, "overlay_abi"));
    *tag = fn ? fn() : 0;
    overlay_module_close(m);
    return 1;
}

void drop_entry(int index) {
    --s_cache.count;
    if (index != s_cache.count) s_cache.entries[index] = s_cache.entries[s_cache.count];
}

bool entry_in_folder(const OverlayCacheEntry& e, const std::string& folder) {
    size_t n = folder.size();
    return std::strncmp(e.path, folder.c_str(), n) == 0 && e.path[n] == '/' &&
           !std::strchr(e.path + n + 1, '/');
}

void abi_sweep(const std::string& folder) {
    std::string marker = abi_marker(folder);
    if (access(marker.c_str(), F_OK) == 0) return;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return;
    int dropped = 0, accepted = 0;
    for (int i = 0; i < s_cache.count;) {
        OverlayCacheEntry& e = s_cache.entries[i];
        if (!entry_in_folder(e, folder)) {
            ++i;
            continue;
        }
        uint32_t tag = 0;
        int loaded = sweep_one(e.path, &tag);
        if (loaded && tag == PSX_OVERLAY_ABI_TAG) {
            ++accepted;
            ++i;
            continue;
        }
        if (loaded) {
            loader_log(
                "ABI/flavor mismatch: runtime=0x%X dll=0x%X; ABI tag 0x%X only; without pathname deletion: "
                "%s",
                PSX_OVERLAY_ABI_TAG, tag, PSX_OVERLAY_ABI_TAG, e.path);
            overlay_cache_count_abi_rejection();
            overlay_cache_note_stale(overlay_loader_last_msg());
        }
        ++dropped;
        drop_entry(i);
    }
    if (dropped > 0) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", dropped, accepted,
                   folder.c_str());
        return;
    }
    if (FILE* f = plat_fopen_regular_mode(marker, "wb")) std::fclose(f);
}

std::string expected_leaf() {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "cg%u_%08x_gc%08x_f%u", PSX_OVERLAY_CODEGEN_VERSION,
                  PSX_OVERLAY_CODEGEN_HASH, s_cache.config_hash, PSX_OVERLAY_FLAVOR);
    return leaf;
}

const char* tier_name(uint32_t tier) {
    return tier == PSX_CODEGEN_TIER_GCC ? "gcc" : "tcc";
}

void report_stale_trees() {
    const std::string expected = expected_leaf();
    for (uint32_t tier : {PSX_CODEGEN_TIER_GCC, PSX_CODEGEN_TIER_TCC}) {
        std::string arch = std::string(s_cache.root) + "/" + s_cache.game + "/" + tier_name(tier) + "/" +
                           overlay_loader_arch_abi();
        DIR* d = opendir(arch.c_str());
        if (!d) continue;
        std::vector<std::string> found;
        while (dirent* e = readdir(d)) {
            if (std::strncmp(e->d_name, "cg", 2) == 0 && expected != e->d_name) found.push_back(e->d_name);
        }
        closedir(d);
        std::sort(found.begin(), found.end());
        for (const std::string& name : found) {
            if (list_shards(arch + "/" + name).empty()) continue;
            loader_log(
                "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                "overlays "
                "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to "
                "match THIS "
                "build's framework.",
                tier_name(tier), expected.c_str(), tier_name(tier), name.c_str());
            overlay_cache_note_stale(overlay_loader_last_msg());
        }
    }
}

void print_inventory() {
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_cache.count,
                 overlay_loader_arch_abi());
    for (int i = 0; i < s_cache.count; ++i) {
        const OverlayCacheEntry& e = s_cache.entries[i];
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, base_name(e.path), e.region,
                     e.indexed_funcs, e.bios_resident ? ", BIOS-resident" : "");
    }
    std::fflush(stderr);
}

}  // namespace

extern "C" {

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* checksum) {
    if (!name) return 0;
    size_t len = std::strlen(name);
    if (len != kNameShort && len != kNameTagged) return 0;
    if (!all_hex(name, 8) || name[8] != '_' || !all_hex(name + 9, 8)) return 0;
    size_t ext = 17;
    if (len == kNameTagged) {
        if (name[17] != '_' || !all_hex(name + 18, 8)) return 0;
        ext = 26;
    }
    if (std::strcmp(name + ext, PSX_CODEGEN_LIBRARY_SUFFIX) != 0) return 0;
    if (region) *region = parse_hex8(name);
    if (checksum) *checksum = parse_hex8(name + 9);
    return 1;
}

uint32_t overlay_cache_folder_segment(const char* folder_name) {
    if (folder_name && std::strlen(folder_name) == 9) {
        if (strcasecmp(folder_name, "seg-kuseg") == 0) return kOverlaySegKuseg;
        if (strcasecmp(folder_name, "seg-kseg1") == 0) return kOverlaySegKseg1;
    }
    return kOverlaySegKseg0;
}

uint32_t overlay_cache_path_segment(const char* shard_path) {
    return overlay_cache_folder_segment(parent_name(shard_path).c_str());
}

int cache_path_is_bios_resident(const char* shard_path) {
    std::string marker = with_suffix(shard_path ? shard_path : "", ".resident");
    if (marker.empty()) return 0;
    uint64_t size = 0;
    const int fd = plat_open_regular_file(marker, &size, nullptr);
    if (fd < 0) return 0;
    char buf[256] = {};
    const size_t n = static_cast<size_t>(size < 255 ? size : 255);
    const bool read = plat_read_exact(fd, 0, buf, n);
    close(fd);
    return read && memmem(buf, n, kResidentMagic, sizeof(kResidentMagic) - 1) != nullptr;
}

OverlayManFunc* parse_manifest(const char* manifest_path, int* count, uint64_t* pair_id, int* has_pair,
                               int* provenance, uint32_t* segment) {
    std::string text;
    if (!manifest_path || !read_whole_file(manifest_path, &text)) return nullptr;
    ManReader r;
    r.funcs.reserve(1024);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        man_line(r, text.data() + pos, end - pos);
        pos = end + 1;
    }
    if (r.funcs.empty()) return nullptr;
    if (!r.malformed && !man_structurally_valid(&r.funcs.back())) return nullptr;
    if (r.malformed || !whole_manifest_ok(r.funcs)) return nullptr;
    auto* out = static_cast<OverlayManFunc*>(std::malloc(r.funcs.size() * sizeof(OverlayManFunc)));
    if (!out) return nullptr;
    std::memcpy(out, r.funcs.data(), r.funcs.size() * sizeof(OverlayManFunc));
    if (count) *count = static_cast<int>(r.funcs.size());
    if (pair_id) *pair_id = r.pair;
    if (has_pair) *has_pair = r.saw_p ? 1 : 0;
    if (provenance) *provenance = r.provenance;
    if (segment) *segment = r.segment;
    return out;
}

void overlay_manifest_free(OverlayManFunc* functions) {
    std::free(functions);
}

int man_structurally_valid(const OverlayManFunc* f) {
    if (!f || !f->valid || f->count < 1 || f->count > kOverlayManMaxRanges) return 0;
    uint32_t entry = f->entry;
    if ((entry & 3) || (entry & kPhysMask) >= kRamSpace) return 0;
    if ((entry & 0x60000000u) && (entry & 0xE0000000u) != kOverlaySegKseg1) return 0;
    for (uint32_t i = 0; i < f->count; ++i) {
        uint32_t s = f->start[i], n = f->length[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || (n & 3) || n < 4) return 0;
        if (static_cast<uint64_t>(s) + n > 0x80000000ull + kRamSpace) return 0;
        for (uint32_t j = 0; j < i; ++j) {
            if (s < f->start[j] + f->length[j] && f->start[j] < s + n) return 0;
        }
    }
    uint32_t phys = entry & kPhysMask;
    for (uint32_t i = 0; i < f->count; ++i) {
        uint32_t s = f->start[i] & kPhysMask;
        if (phys >= s && phys - s <= f->length[i] - 4) return 1;
    }
    return 0;
}

void overlay_cache_set_location(const char* cache_root, const char* game_id, uint32_t config_hash) {
    copy_text(s_cache.root, sizeof s_cache.root, cache_root);
    copy_text(s_cache.game, sizeof s_cache.game, game_id);
    s_cache.config_hash = config_hash;
    s_cache.count = 0;
}

const char* overlay_cache_root(void) {
    return s_cache.root;
}
const char* overlay_cache_game_id(void) {
    return s_cache.game;
}

int overlay_cache_tier_dir(uint32_t tier, char* out, size_t size) {
    int n = std::snprintf(out, size, "%s/%s/%s/%s/%s", s_cache.root, s_cache.game, tier_name(tier),
                          overlay_loader_arch_abi(), expected_leaf().c_str());
    return n > 0 && static_cast<size_t>(n) < size;
}

void scan_cache_dir(void) {
    for (uint32_t tier : {PSX_CODEGEN_TIER_GCC, PSX_CODEGEN_TIER_TCC}) {
        char dir[kOverlayPathMax];
        if (!overlay_cache_tier_dir(tier, dir, sizeof dir)) continue;
        for (const char* sub : {"", "/seg-kuseg", "/seg-kseg1"}) {
            std::string folder = std::string(dir) + sub;
            index_folder(folder, tier);
            abi_sweep(folder);
        }
    }
    for (int i = 0; i < s_cache.count; ++i) {
        OverlayCacheEntry& e = s_cache.entries[i];
        e.bios_resident = static_cast<uint8_t>(cache_path_is_bios_resident(e.path));
    }
    rebuild_lazy_manifest_index();
    if (s_cache.count == 0) report_stale_trees();
    if (plat_env_flag("PSX_OVERLAY_CACHE_INVENTORY")) print_inventory();
}

int overlay_cache_count(void) {
    return s_cache.count;
}

OverlayCacheEntry* overlay_cache_entry(int index) {
    return index >= 0 && index < s_cache.count ? &s_cache.entries[index] : nullptr;
}

int overlay_cache_find(const char* path) {
    if (!path) return -1;
    for (int i = 0; i < s_cache.count; ++i)
        if (path_equal(s_cache.entries[i].path, path)) return i;
    return -1;
}

void overlay_cache_reset(void) {
    s_cache.count = 0;
    s_cache.last_msg[0] = 0;
    s_cache.stale_msg[0] = 0;
    s_cache.abi_rejected = 0;
}

int overlay_path_canonicalize(const char* path, char* out, size_t size) {
    if (!path || !out || size < 2) return 0;
    char buf[PATH_MAX];
    if (!realpath(path, buf)) return 0;
    size_t n = std::strlen(buf);
    if (n == 0 || n > 1023 || n + 1 > size) return 0;
    std::memcpy(out, buf, n + 1);
    return 1;
}

int overlay_path_canonicalize_handle(int handle, char* out, size_t size) {
    if (handle < 0 || !out || size < 2) return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    return overlay_path_canonicalize(link, out, size);
}

int overlay_path_under_root(const char* path, const char* root) {
    if (!path || !root) return 0;
    size_t n = std::strlen(root);
    while (n > 0 && root[n - 1] == '/') --n;
    if (n == 0) return path[0] == '/';
    // Linux names are case-sensitive: a prefix that matched only without
    // regard to case would be a different folder.
    return std::strncmp(path, root, n) == 0 && path[n] == '/';
}

OverlayModule* overlay_module_open(const char* path) {
    if (!path) return nullptr;
    // Only inspected (fstat), never read: a FIFO must not block the open.
    int fd = plat_open_regular(path, O_RDONLY, 0);
    if (fd < 0) {
        const int why = errno;
        // A folder, FIFO or device where the library belongs never loads:
        // out of the way, it is built again.
        if (why == EISDIR || why == EINVAL) {
            move_aside(path, why == EISDIR ? "a folder stands where the library belongs"
                                           : "it is not a regular file");
            return nullptr;
        }
        loader_log("LoadLibrary(%s) failed: %s", path, std::strerror(why));
        return nullptr;
    }
    OverlayModule* m = overlay_module_open_fd(fd, path);
    close(fd);
    return m;
}

OverlayModule* overlay_module_open_fd(int fd, const char* path) {
    if (fd < 0 || !path) return nullptr;
    if (!fd_and_folder_trusted(fd, path)) {
        loader_log("refusing %s: it or its folder is not owned by the current user or is writable by others",
                   path);
        return nullptr;
    }
    std::string err;
    if (!shard_intact(fd, path, &err)) {
        move_aside(path, err);
        return nullptr;
    }
    plat_dynlib* lib = plat_dynlib_open(path, &err);
    if (!lib) {
        loader_log("LoadLibrary(%s) failed: %s", path, err.c_str());
        return nullptr;
    }
    auto* m = new OverlayModule{lib, PLAT_DYNLIB_OK, {}};
    std::vector<std::string> names;
    m->export_status = plat_dynlib_list_exports(path, "func_", &names, &err);
    m->funcs = std::move(names);
    return m;
}

void* overlay_module_symbol(OverlayModule* module, const char* name) {
    if (!module || !name) return nullptr;
    return plat_dynlib_symbol(module->lib, name, nullptr);
}

int overlay_module_func_count(const OverlayModule* module) {
    if (!module || module->export_status == PLAT_DYNLIB_ERR_NO_EXPORTS) return -1;
    if (module->export_status != PLAT_DYNLIB_OK) return -1;
    return static_cast<int>(module->funcs.size());
}

const char* overlay_module_func_name(const OverlayModule* module, int index) {
    if (!module || index < 0 || index >= static_cast<int>(module->funcs.size())) return nullptr;
    return module->funcs[static_cast<size_t>(index)].c_str();
}

void overlay_module_close(OverlayModule* module) {
    if (!module) return;
    plat_dynlib_close(module->lib);
    delete module;
}

int overlay_cache_file_trusted(const char* path) {
    if (!path) return 0;
    int fd = plat_open_regular(path, O_RDONLY, 0);
    if (fd < 0) return 0;
    bool ok = fd_and_folder_trusted(fd, path);
    close(fd);
    return ok ? 1 : 0;
}

const char* overlay_loader_arch_abi(void) {
    return PSX_CODEGEN_ARCH_ABI;
}
const char* overlay_loader_stale_cache_msg(void) {
    return s_cache.stale_msg;
}
const char* overlay_loader_last_msg(void) {
    return s_cache.last_msg;
}

void loader_log(const char* format, ...) {
    std::lock_guard<std::mutex> guard(s_msg_lock);
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_cache.last_msg, sizeof s_cache.last_msg, format, args);
    va_end(args);
}

void overlay_cache_note_stale(const char* text) {
    std::lock_guard<std::mutex> guard(s_msg_lock);
    if (s_cache.stale_msg[0] == 0) copy_text(s_cache.stale_msg, sizeof s_cache.stale_msg, text);
}

void overlay_cache_move_aside(const char* path, const char* why) {
    if (path) move_aside(path, why ? why : "damaged");
}

uint64_t overlay_cache_moved_aside(void) {
    return s_moved_aside.load();
}

uint64_t overlay_loader_abi_rejected(void) {
    return s_cache.abi_rejected;
}
void overlay_cache_count_abi_rejection(void) {
    ++s_cache.abi_rejected;
}

uint32_t overlay_crc32(const void* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

}  // extern "C"
