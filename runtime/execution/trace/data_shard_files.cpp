// ".dss" files: one per shard, "<folder>/<KEY>_<READ CRC>.dss", little-endian.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "platform/plat_file.h"
#include "runtime/execution/trace/data_shards_internal.h"

namespace data_shards {
namespace {

constexpr size_t kGameIdMax = 63;
constexpr uint32_t kRangeCountMax = kDsSpaceBytes;
// The largest shard the writer can make: every byte of the space read and
// written, in ranges of one byte with a gap between them (a range record is
// 8 bytes). A larger file is not one of ours and is not read.
constexpr uint64_t kShardFileMaxBytes = kDsHeaderBytes + 2 * (8ull * (kDsSpaceBytes / 2 + 1) + kDsSpaceBytes);

// Built from single bytes, so neither the host's byte order nor the pointer's alignment matters.
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

// A range lies wholly in RAM or wholly in the scratchpad.
bool range_ok(const Range& r) {
    // Summed in 64 bits: address 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    const uint64_t end = (uint64_t)r.address + r.length;
    if (r.address < kDsScratchBase) return end <= kDsScratchBase;
    return end <= kDsSpaceBytes;
}

// Reads `count` ranges at *at whose lengths must add up to `total`.
bool read_ranges(const uint8_t* data, size_t* at, uint32_t count, uint32_t total, std::vector<Range>* out) {
    // There is no bounds test on data here: the caller must have checked that `count` records fit.
    // The 64-bit sum keeps huge lengths from wrapping round to `total`.
    uint64_t sum = 0;
    out->resize(count);
    for (uint32_t i = 0; i < count; i++) {
        Range& r = (*out)[i];
        r.address = get32(data + *at);
        r.length = get32(data + *at + 4);
        *at += 8;
        if (!range_ok(r)) return false;
        sum += r.length;
    }
    return sum == total;
}

// Game ids name a folder: the same refusals as the shard cache's.
bool game_id_ok(const char* id) {
    if (!id) return false;
    const size_t n = strlen(id);
    if (n == 0 || n > kGameIdMax || !strcmp(id, ".") || !strcmp(id, "..")) return false;
    return strpbrk(id, "/\\") == nullptr;
}

bool make_dir_0700(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // EEXIST is accepted because another process may create the folder after the first stat; the
    // second stat confirms that it is a directory. Mode 0700 applies to new folders, while an
    // existing one keeps its own.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every prefix that ends before a separator (longer than two characters),
// then the whole path.
bool make_dirs(const std::string& path) {
    // The search starts at 1 to pass over a leading slash. For "/home/u/c" it makes "/home", then
    // "/home/u", and the last line makes the whole path.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (at > 2 && !make_dir_0700(path.substr(0, at))) return false;
    return make_dir_0700(path);
}

std::string canonical(const std::string& path) {
    char out[PATH_MAX];
    // realpath fails on a path that does not exist, so folders must be made first; failure comes
    // back as an empty string.
    return realpath(path.c_str(), out) ? std::string(out) : std::string();
}

}  // namespace

uint32_t bucket_of(uint32_t key) {
    // The mask needs a power-of-two bucket count. Different keys can share a bucket, so a search
    // must still compare the whole key.
    return (key >> 2) & (kDsBuckets - 1);
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
    return (uint32_t)crc32(0L, bytes.data(), (uInt)bytes.size());
}

// Returns a new shard that the caller owns, or null when the data does not fit the format or the
// key. After the fixed header come the read ranges, the read bytes, the write ranges and the write
// bytes.
Shard* shard_from_file(const std::vector<uint8_t>& data, uint32_t key) {
    if (data.size() < kDsHeaderBytes) return nullptr;
    const uint8_t* d = data.data();
    if (get32(d) != kDsMagic || get32(d + 4) != key) return nullptr;
    const uint32_t nr = get32(d + 16), nw = get32(d + 20), lr = get32(d + 24), lw = get32(d + 28);
    if (nr > kRangeCountMax || nw > kRangeCountMax) return nullptr;
    // The size must match exactly: one read range of 4 bytes and one write range of 2 make the
    // header plus 8 + 4 + 8 + 2 = 22 bytes. This test is what lets the code below index the data
    // without further bounds checks.
    const uint64_t expect = (uint64_t)kDsHeaderBytes + 8ull * nr + lr + 8ull * nw + lw;
    if (expect != data.size()) return nullptr;
    Shard* s = new Shard{};
    s->key = key;
    s->cycles = (uint64_t)get32(d + 8) | (uint64_t)get32(d + 12) << 32;
    for (int i = 0; i < 4; i++) s->args[i] = get32(d + 32 + 4 * i);
    for (int i = 0; i < kDsRegisters; i++) s->regs[i] = get32(d + 48 + 4 * i);
    size_t at = kDsHeaderBytes;
    bool ok = read_ranges(d, &at, nr, lr, &s->reads);
    if (ok) {
        s->read_bytes.assign(d + at, d + at + lr);
        at += lr;
        ok = read_ranges(d, &at, nw, lw, &s->writes);
    }
    if (!ok) {
        delete s;
        return nullptr;
    }
    s->write_bytes.assign(d + at, d + at + lw);
    // Computed from the bytes; the CRC in the file name is not compared with it.
    s->read_crc = crc_of(s->read_bytes);
    return s;
}

// Mirrors shard_from_file field by field, so a change to the order or width here needs the same
// change there.
std::vector<uint8_t> shard_to_file(const Shard& s) {
    std::vector<uint8_t> out;
    out.reserve(kDsHeaderBytes + 8 * (s.reads.size() + s.writes.size()) + s.read_bytes.size() +
                s.write_bytes.size());
    put32(&out, kDsMagic);
    put32(&out, s.key);
    put32(&out, (uint32_t)s.cycles);
    put32(&out, (uint32_t)(s.cycles >> 32));
    put32(&out, (uint32_t)s.reads.size());
    put32(&out, (uint32_t)s.writes.size());
    put32(&out, (uint32_t)s.read_bytes.size());
    put32(&out, (uint32_t)s.write_bytes.size());
    for (uint32_t a : s.args) put32(&out, a);
    for (uint32_t r : s.regs) put32(&out, r);
    for (const Range& r : s.reads) {
        put32(&out, r.address);
        put32(&out, r.length);
    }
    out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
    for (const Range& r : s.writes) {
        put32(&out, r.address);
        put32(&out, r.length);
    }
    out.insert(out.end(), s.write_bytes.begin(), s.write_bytes.end());
    return out;
}

std::vector<Shard*> load_key_files(const std::string& dir, uint32_t key) {
    std::vector<Shard*> out;
    if (dir.empty()) return out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X_", key);
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        const size_t n = strlen(e->d_name);
        // Nine characters of prefix and four of suffix make 13, so a name must have at least one
        // more between them.
        if (n > 13 && !strncmp(e->d_name, prefix, 9) && !strcmp(e->d_name + n - 4, ".dss"))
            names.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes the load order the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        // A file that cannot be read or parsed is skipped and the rest still load.
        if (!plat_read_regular_file(dir + "/" + name, kShardFileMaxBytes, &text, nullptr)) continue;
        const std::vector<uint8_t> data(text.begin(), text.end());
        if (Shard* s = shard_from_file(data, key)) out.push_back(s);
    }
    return out;
}

void write_shard_file(const std::string& dir, const Shard& s) {
    if (dir.empty()) return;
    char name[32];
    // Shards with the same key and read CRC share a name, so the later one replaces the earlier
    // file.
    snprintf(name, sizeof name, "/%08X_%08X.dss", s.key, s.read_crc);
    const std::vector<uint8_t> data = shard_to_file(s);
    // The result is ignored: when the write fails, the shard still serves from memory.
    plat_atomic_replace(dir + name, data.data(), data.size(), 0600, nullptr);
}

// Returns the resolved shard folder, or an empty string, which load_key_files and write_shard_file
// take as no disk storage.
std::string make_shard_dir(const char* cache_dir, const char* game_id) {
    if (!cache_dir || !*cache_dir || !game_id_ok(game_id)) return std::string();
    std::string root = cache_dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The root must exist before canonical can resolve it.
    if (!make_dirs(root)) return std::string();
    root = canonical(root);
    if (root.empty()) return std::string();
    const std::string dir = root + "/" + game_id + "/datashards";
    if (!make_dir_0700(root + "/" + game_id) || !make_dir_0700(dir)) return std::string();
    const std::string real = canonical(dir);
    // The resolved folder must still lie below the root, so a symbolic link leading elsewhere
    // gives an empty result. The added slash matters: with root "/c/x", a folder under "/c/xy"
    // does not pass.
    if (real.compare(0, root.size() + 1, root + "/") != 0) return std::string();
    return real;
}

}  // namespace data_shards
