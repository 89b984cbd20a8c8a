// Opening a numeric-PNG pack: find the folder of PNGs (the root itself, or
// the one "*-texture-replacements" folder beside a Hashes.ini), index the
// PNGs by their keys and attach the Hashes.ini names. No image is opened.
#include "runtime/textures/hd_texture_pack.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "runtime/devices/checksum.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// "index" and "ffffffff" give the same CLUT key, so two files that differ only in that way are
// duplicates.
constexpr uint32_t kIndexClut = 0xFFFFFFFFu;
constexpr size_t kVramWords = 1024 * 512;
constexpr uint64_t kHashesIniMaxBytes = 64u << 20;

std::string lower_ascii(std::string text) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text made only of white space comes back empty, which hashes_line relies on to skip blank lines
// and empty values.
std::string trim_space(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// Takes 1 to 8 hex digits in either case, so the shift never loses a digit: "1F" goes 0, 1, 31. On
// a bad digit, value is left holding the digits read so far.
bool parse_hex32(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        // OR with 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
        const int d = std::isxdigit(static_cast<unsigned char>(c)) ? (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) : -1;
        if (d < 0) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// The packs' keys are CRC-32s of the words' little-endian bytes: the words as
// they lie in memory here.
static_assert(std::endian::native == std::endian::little);

bool numeric_png(const fs::directory_entry& entry) {
    std::error_code ec;
    uint32_t t = 0, c = 0;
    return entry.is_regular_file(ec) && parse_png_filename(entry.path(), t, c);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Layout A: the root holds numeric PNGs itself.
bool root_holds_pngs(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (numeric_png(*it)) return true;
    }
    return false;
}

// Succeeds only with exactly one match, because with two there is no rule for choosing. dir may
// have been written even on failure, so use it only after true.
bool find_replacement_dir(const fs::path& root, fs::path& dir, std::string& error) {
    const std::string suffix = "-texture-replacements";
    std::error_code ec;
    size_t matches = 0;
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, since the loop stops on ec: an entry whose type cannot be read is
        // skipped without ending the scan.
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        const std::string name = lower_ascii(it->path().filename().string());
        // The name is already in lower case, so "Game-Texture-Replacements" matches as well.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            ++matches;
            dir = it->path();
        }
    }
    if (matches != 1) {
        error = "pack root must contain exactly one *-texture-replacements directory";
        return false;
    }
    return true;
}

// Hashes the keys alone, so paths and names do not affect the identity, while keys marked
// duplicate do. Sorting is needed because an unordered_map has no fixed order.
uint32_t pack_identity(const std::unordered_map<uint64_t, EntryRecord>& entries) {
    std::vector<uint64_t> keys;
    keys.reserve(entries.size());
    for (const auto& [key, record] : entries) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    uint32_t hash = 2166136261u;
    for (uint64_t key : keys) {
        for (int b = 0; b < 8; ++b) {
            // Each key is fed in byte by byte, lowest byte first, with the xor before the
            // multiplication as in FNV-1a.
            hash ^= static_cast<uint8_t>(key >> (8 * b));
            hash *= 16777619u;
        }
    }
    // hd_texture_pack_identity returns 0 for a null pack, so a real pack never uses that value.
    return hash == 0 ? 1 : hash;
}

void write_error(char* err, size_t err_size, const std::string& message) {
    // The message goes through "%s" so that a percent sign in it is not read as a format. A text
    // too long for the buffer is cut and still terminated.
    if (err && err_size != 0) std::snprintf(err, err_size, "%s", message.c_str());
}

// Failures are thrown as runtime_error, which hd_texture_pack_create turns into its error text.
void index_pngs(HdTexturePack& pack, const fs::path& dir, const std::unordered_map<uint64_t, std::string>& names) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (numeric_png(*it)) {
            files.push_back(it->path());
            continue;
        }
        // A folder, FIFO or device under a replacement's name is named, not
        // passed over in silence.
        uint32_t t = 0, c = 0;
        std::error_code type_ec;
        if (parse_png_filename(it->path(), t, c))
            std::fprintf(stderr, "quelvaron: texture pack: %s skipped: %s\n", it->path().c_str(),
                         it->is_directory(type_ec) ? "a folder, not an image" : "not a regular file");
    }
    if (ec) throw std::runtime_error("failed to scan replacement directory");
    if (files.empty()) throw std::runtime_error("replacement directory has no numeric PNGs");
    // Directory order is unspecified; sorting fixes which of several files with one key is kept in
    // the record.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        uint32_t texture = 0, clut = 0;
        parse_png_filename(path, texture, clut);
        // Counts files, whereas duplicate_count counts keys: three files with one key add 3 here
        // and 1 there. "1-2.png" and "00000001-00000002.png" are such a pair.
        ++pack.png_count;
        const uint64_t key = uint64_t{texture} << 32 | clut;
        const auto known = pack.entries.find(key);
        if (known != pack.entries.end()) {
            if (!known->second.duplicate) ++pack.duplicate_count;
            // The first file's record stays in the map but is marked, so that lookup can answer 2
            // instead of picking one of the files.
            known->second.duplicate = true;
            continue;
        }
        const auto name = names.find(key);
        pack.entries.emplace(key, EntryRecord{texture, clut, path.lexically_normal().string(),
                                              name == names.end() ? std::string() : name->second, false});
        pack.texture_keys.insert(texture);
    }
}

}  // namespace

// Needs exactly one dash, so "1-2-3" is refused. The outputs may be changed even when the result
// is false, because the CLUT part is parsed before the texture part.
bool parse_key_text(const std::string& text, uint32_t& texture_key, uint32_t& clut_key) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    const std::string suffix = text.substr(dash + 1);
    if (lower_ascii(suffix) == "index") {
        clut_key = kIndexClut;
    } else if (!parse_hex32(suffix, clut_key)) {
        return false;
    }
    return parse_hex32(text.substr(0, dash), texture_key);
}

// "1a2b-INDEX.PNG" gives texture key 0x1A2B and CLUT key 0xFFFFFFFF.
bool parse_png_filename(const fs::path& path, uint32_t& texture_key, uint32_t& clut_key) {
    if (lower_ascii(path.extension().string()) != ".png") return false;
    return parse_key_text(path.stem().string(), texture_key, clut_key);
}

namespace {

// Comments, section headers and lines without a valid key are skipped silently. "1a-2b = wall =
// old" names key 1a-2b "wall = old", since only the first equals sign splits.
void hashes_line(std::string line, std::unordered_map<uint64_t, std::string>& values) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim_space(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    uint32_t texture = 0, clut = 0;
    if (!parse_key_text(trim_space(line.substr(0, eq)), texture, clut)) return;
    std::string value = trim_space(line.substr(eq + 1));
    // The last non-empty value for a key wins; an empty one leaves an earlier name in place.
    if (!value.empty()) values[uint64_t{texture} << 32 | clut] = std::move(value);
}

}  // namespace

void parse_hashes_ini_text(const std::string& text, std::unordered_map<uint64_t, std::string>& values) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        hashes_line(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos), values);
        // A last line without a newline is still read, and moving pos to the end then stops the
        // loop.
        pos = end == std::string::npos ? text.size() : end + 1;
    }
}

// Hashes.ini is a list of names, a few lines per image; a larger file (or
// a FIFO, which is not read) names nothing.
void parse_hashes_ini(const fs::path& path, std::unordered_map<uint64_t, std::string>& values) {
    std::string text;
    if (plat_read_regular_file(path.string(), kHashesIniMaxBytes, &text, nullptr)) parse_hashes_ini_text(text, values);
}

// The worker uses the cache through a raw pointer, so it must be joined before the members go.
// Destruction may wait for an image being decoded.
HdTexturePack::~HdTexturePack() {
    {
        std::lock_guard<std::mutex> lock(decode.lock);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        decode.stop = true;
    }
    decode.wake.notify_all();
    if (decode.worker_started && decode.worker.joinable()) decode.worker.join();
}

// Returns 1 and hands the pack to the caller, who frees it with hd_texture_pack_destroy; on 0 the
// reason is in err. A null or empty root falls back to the environment variable.
extern "C" int hd_texture_pack_create(const char* root, HdTexturePack** out, char* err, size_t err_size) {
    if (!out) {
        write_error(err, err_size, "out_pack is null");
        return 0;
    }
    *out = nullptr;
    write_error(err, err_size, "");
    std::string root_text = root ? root : "";
    if (root_text.empty()) {
        const char* env = std::getenv("QUELVARON_HD_TEXTURE_ROOT");
        if (env) root_text = env;
    }
    if (root_text.empty()) {
        write_error(err, err_size, "HD asset root is unset (QUELVARON_HD_TEXTURE_ROOT)");
        return 0;
    }
    try {
        std::error_code ec;
        fs::path dir = fs::absolute(fs::path(root_text), ec);
        if (ec || !fs::is_directory(dir = dir.lexically_normal(), ec)) {
            write_error(err, err_size, "HD asset root is not a directory");
            return 0;
        }
        fs::path hashes_ini = dir / "Hashes.ini";
        fs::path replacements = dir;
        if (root_holds_pngs(dir)) {
            // The names file among the PNGs comes first, and the parent path is tried only without
            // one. If neither exists, the pack opens with empty aliases.
            if (!is_regular(hashes_ini)) hashes_ini = dir.parent_path() / "Hashes.ini";
        } else if (is_regular(hashes_ini)) {
            std::string error;
            if (!find_replacement_dir(dir, replacements, error)) {
                write_error(err, err_size, error);
                return 0;
            }
        } else {
            write_error(err, err_size, "no numeric PNGs or Hashes.ini + replacement directory found");
            return 0;
        }
        // Held by a unique_ptr until the end, so a throw from index_pngs frees the half-built pack
        // and leaves the caller's pointer null.
        auto pack = std::make_unique<HdTexturePack>();
        pack->root = dir.string();
        pack->replacement_dir = replacements.lexically_normal().string();
        std::unordered_map<uint64_t, std::string> names;
        parse_hashes_ini(hashes_ini, names);
        // Counts distinct keys named in the file, including those that have no PNG.
        pack->alias_count = names.size();
        index_pngs(*pack, replacements, names);
        pack->identity = pack_identity(pack->entries);
        *out = pack.release();
        return 1;
    } catch (const std::exception& e) {
        write_error(err, err_size, e.what());
        return 0;
    }
}

extern "C" void hd_texture_pack_destroy(HdTexturePack* pack) {
    delete pack;
}

// No words give 0, the same as a null pointer.
extern "C" uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (!words || count == 0) return 0;
    return crc32_compute(words, count * sizeof(uint16_t));
}

// Mode 0 hashes 16 palette words and mode 1 hashes 256; other modes, a null pointer or a short
// VRAM give 0. Coordinates are masked to 1024 x 512.
extern "C" uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                                         uint8_t mode) {
    if (!vram || vram_words < kVramWords || (mode != 0 && mode != 1)) return 0;
    const size_t count = mode == 0 ? 16 : 256;
    const uint16_t* row = vram + size_t{clut_y & 511u} * 1024;
    const size_t x = clut_x & 1023u;
    // A palette running past the row's end wraps to its start.
    const size_t first = std::min(count, 1024 - x);
    // In mode 1 at x = 1008 the first step takes 16 words and the next takes 240 from the row's
    // start. Without a wrap the second length is 0.
    uint32_t crc = crc32_update(0xFFFFFFFFu, row + x, first * sizeof(uint16_t));
    crc = crc32_update(crc, row, (count - first) * sizeof(uint16_t));
    return ~crc;
}

// The strings point into the pack and are valid only while it lives.
extern "C" void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
    if (!out) return;
    *out = HdTexturePackInfo{};
    if (!pack) return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_files = pack->png_count;
    // The map holds one record per key, duplicates included, so subtracting the duplicated keys
    // leaves those that lookup can return.
    out->usable_keys = pack->entries.size() - pack->duplicate_count;
    out->duplicate_keys = pack->duplicate_count;
    out->hashes_ini_entries = pack->alias_count;
}

extern "C" uint32_t hd_texture_pack_identity(const HdTexturePack* pack) {
    return pack ? pack->identity : 0;
}

extern "C" int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key,
                                      HdTextureEntryInfo* out) {
    if (out) *out = HdTextureEntryInfo{};
    if (!pack) return -1;
    const auto it = pack->entries.find(uint64_t{texture_key} << 32 | clut_key);
    if (it == pack->entries.end()) return 0;
    if (it->second.duplicate) return 2;
    // The path and alias belong to the pack's record, so they must not be used after the pack is
    // destroyed. A key without a name gets an empty alias, not null.
    if (out) *out = HdTextureEntryInfo{it->second.key, it->second.clut, it->second.path.c_str(),
                                       it->second.alias.c_str()};
    return 1;
}

// Tells whether some PNG carries this texture key with any palette. It can be 1 although lookup
// answers 2, because duplicated keys are in the set too.
extern "C" int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_key) {
    return pack && pack->texture_keys.count(texture_key) ? 1 : 0;
}
