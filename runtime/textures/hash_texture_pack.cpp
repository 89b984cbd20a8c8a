// Opening a hash-named pack folder: the root and its replacements folder,
// the scan and index of replacement images, config.yaml with its aliases,
// and the pack's report. A bad file or line is a note; only an unusable
// root, a scan error, a hard limit or exhausted memory fails the pack.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/plat_file.h"
#include "runtime/textures/hash_texture_internal.h"

namespace fs = std::filesystem;

namespace hash_texture {

namespace {

constexpr size_t kMaxNotesText = 2048;
// The limits on entries, candidates, nesting and config size are also spelled out in messages
// below, so change number and text together.
constexpr size_t kMaxEntries = 262144;
constexpr size_t kMaxCandidates = 262144;
constexpr uint64_t kMaxScanItems = 1048576;
constexpr int kMaxDepth = 16;
constexpr size_t kMaxConfigLine = 4096;
constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr uint64_t kMaxHashCacheEntries = 4096;

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Four 16-bit fields fill the 64 bits without overlap, so two regions never share a value: x 1, y
// 2, width 3, height 4 gives 0x0001000200030004. Mode and texture size are left out; add_entry
// keeps a map per mode, and valid_key fixes the size of a page for its mode.
uint64_t packed_region(const HashTextureKey& key) {
    return (uint64_t{key.offset_x} << 48) | (uint64_t{key.offset_y} << 32) | (uint64_t{key.region_width} << 16) |
           key.region_height;
}

// Resolves the root and where replacements, dumps and config.yaml lie.
bool place_pack(HashTexturePack& pack, const std::string& root_text) {
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec);
    if (ec) return false;
    root = root.lexically_normal();
    const fs::file_status status = fs::status(root, ec);
    // A root that does not exist passes and ends up as an empty pack; an existing path that is not
    // a folder is refused.
    if (fs::exists(status) && !fs::is_directory(status)) return false;
    // The caller may name the replacements folder itself: "/p/a/Replacements" keeps that folder
    // for images and moves the root up to "/p/a", where dumps and config.yaml are looked for.
    if (lower_ascii(root.filename().string()) == "replacements") {
        pack.replacements_dir = root;
        root = root.parent_path();
    } else {
        pack.replacements_dir = root / "replacements";
    }
    pack.root = root.string();
    pack.dumps_dir = root / "dumps";
    return true;
}

// vram-write names are let through although the parser knows just texupload and texpage. They then
// fail in index_replacements and leave a note, where an unrelated file name is skipped without
// one.
bool replacement_prefix(const std::string& name) {
    return starts_with(name, "texupload-") || starts_with(name, "texpage-") || starts_with(name, "vram-write-");
}

std::vector<fs::path> scan_replacements(HashTexturePack& pack) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(pack.replacements_dir, fs::directory_options::skip_permission_denied, ec);
    uint64_t items = 0;
    // A failed increment also moves the iterator to the end, so ec is what tells a broken scan
    // from a finished one; it is checked again after the loop. Queries on single items use
    // item_ec, so their failure does not stop the scan.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++items > kMaxScanItems) throw std::runtime_error("texture replacement directory scan limit exceeded");
        const fs::directory_entry& entry = *it;
        std::error_code item_ec;
        if (it.depth() >= kMaxDepth) {
            note(pack, "replacement nesting exceeds 16 levels");
            if (entry.is_directory(item_ec)) it.disable_recursion_pending();
        }
        const fs::path& path = entry.path();
        if (!entry.is_regular_file(item_ec)) {
            // A folder, FIFO or device under a replacement's name is named,
            // not passed over in silence.
            // (Links are the installer's to refuse by name.)
            if (replacement_prefix(path.filename().string()) && image_extension(path) &&
                !entry.is_symlink(item_ec))
                note(pack,
                     path.filename().string() + (entry.is_directory(item_ec) ? " is a folder, not an image"
                                                                             : " is not a regular file"));
            continue;
        }
        if (!replacement_prefix(path.filename().string())) continue;
        if (!image_extension(path)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (found.size() >= kMaxCandidates) throw std::runtime_error("texture replacement file limit (262144) exceeded");
        found.push_back(path);
    }
    if (ec) throw std::runtime_error("cannot scan replacement directory: " + ec.message());
    return found;
}

void index_replacements(HashTexturePack& pack) {
    std::error_code ec;
    const fs::file_status status = fs::status(pack.replacements_dir, ec);
    if (status.type() == fs::file_type::not_found) return;
    if (ec) throw std::runtime_error("cannot inspect replacement directory: " + ec.message());
    if (!fs::is_directory(status)) return;
    std::vector<fs::path> files = scan_replacements(pack);
    // Directory order is unspecified. Sorting makes the result repeatable, because add_entry keeps
    // the path of the first file for a key.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        HashTextureKey key{};
        if (hash_texture_parse_name(path.filename().string().c_str(), &key)) {
            add_entry(pack, key, path);
        } else {
            note(pack, "invalid or unsupported replacement filename");
        }
    }
}

// A downloaded pack must not show files from outside its own replacements
// folder, also not through a link inside it.
bool inside_replacements(const HashTexturePack& pack, const fs::path& target) {
    std::error_code ec;
    const fs::path base = fs::canonical(pack.replacements_dir, ec);
    if (ec) return false;
    const fs::path real = fs::canonical(target, ec);
    if (ec) return false;
    auto b = base.begin();
    auto r = real.begin();
    // Compares whole path components, not text: "/p/replacements-old/a.png" begins with the
    // characters of "/p/replacements" but differs in that component. The final test refuses the
    // folder itself.
    for (; b != base.end(); ++b, ++r) {
        if (r == real.end() || *r != *b) return false;
    }
    return r != real.end();
}

// Judges the text alone, before the disk is touched. A ".." part is refused even in "en/../x.png",
// which would stay inside. The root name test covers Windows paths such as "C:x.png", which are
// not absolute.
bool alias_path_allowed(const fs::path& path) {
    if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path) {
        if (part == "..") return false;
    }
    return image_extension(path);
}

bool is_block_indicator(const std::string& value) {
    return value == "|" || value == "|-" || value == ">" || value == ">-";
}

bool block_line_indented(const std::string& line) {
    size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t')) ++blanks;
    return blanks >= 4 || blanks == line.size();
}

// A cursor shared by read_config_text and read_alias, so the line an alias block takes is not read
// again as an option. It refers to the text without copying it, so the text must outlive it.
struct ConfigLines {
    const std::string& text;
    size_t pos = 0;

    bool next(std::string& line) {
        if (pos >= text.size()) return false;
        const size_t end = text.find('\n', pos);
        const size_t stop = end == std::string::npos ? text.size() : end;
        line.assign(text, pos, stop - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        return true;
    }
};

void read_alias(HashTexturePack& pack, const std::string& key, std::string value, ConfigLines& lines) {
    HashTextureKey alias{};
    if (!hash_texture_parse_name(key.c_str(), &alias)) {
        note(pack, "invalid alias key");
        return;
    }
    if (is_block_indicator(value)) {
        std::string block;
        if (!lines.next(block) || !block_line_indented(block)) {
            note(pack, "unsupported alias block");
            return;
        }
        value = trim(block);
    }
    const fs::path relative = fs::path(value);
    if (!alias_path_allowed(relative)) {
        note(pack, "unsupported alias path");
        return;
    }
    const fs::path target = pack.replacements_dir / relative;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec) || !inside_replacements(pack, target)) {
        note(pack, "alias target missing");
        return;
    }
    // A file or earlier alias with this name wins quietly. Passing the duplicate to add_entry
    // would mark the existing entry ambiguous instead.
    if (pack.name_index.count(stem(alias)) != 0) return;
    add_entry(pack, alias, target);
}

bool read_bool(const std::string& value, bool& out) {
    const std::string v = lower_ascii(value);
    if (v == "true" || v == "1" || v == "yes" || v == "on") {
        out = true;
    } else if (v == "false" || v == "0" || v == "no" || v == "off") {
        out = false;
    } else {
        return false;
    }
    return true;
}

struct U16Option {
    const char* key;
    uint16_t HashTexturePackConfig::*field;
};
struct BoolOption {
    const char* key;
    bool HashTexturePackConfig::*field;
};

constexpr U16Option kU16Options[] = {
    {"MaxVRAMWriteSplits", &HashTexturePackConfig::MaxVRAMWriteSplits},
    {"MaxVRAMWriteCoalesceWidth", &HashTexturePackConfig::MaxVRAMWriteCoalesceWidth},
    {"MaxVRAMWriteCoalesceHeight", &HashTexturePackConfig::MaxVRAMWriteCoalesceHeight},
    {"DumpTextureWidthThreshold", &HashTexturePackConfig::DumpTextureWidthThreshold},
    {"DumpTextureHeightThreshold", &HashTexturePackConfig::DumpTextureHeightThreshold},
    {"DumpVRAMWriteWidthThreshold", &HashTexturePackConfig::DumpVRAMWriteWidthThreshold},
    {"DumpVRAMWriteHeightThreshold", &HashTexturePackConfig::DumpVRAMWriteHeightThreshold},
};
constexpr BoolOption kBoolOptions[] = {
    {"DumpTexturePages", &HashTexturePackConfig::DumpTexturePages},
    {"DumpFullTexturePages", &HashTexturePackConfig::DumpFullTexturePages},
    {"DumpTextureForceAlphaChannel", &HashTexturePackConfig::DumpTextureForceAlphaChannel},
    {"DumpVRAMWriteForceAlphaChannel", &HashTexturePackConfig::DumpVRAMWriteForceAlphaChannel},
    {"DumpC16Textures", &HashTexturePackConfig::DumpC16Textures},
    {"ReducePaletteRange", &HashTexturePackConfig::ReducePaletteRange},
    {"ConvertCopiesToWrites", &HashTexturePackConfig::ConvertCopiesToWrites},
    {"ReplacementScaleLinearFilter", &HashTexturePackConfig::ReplacementScaleLinearFilter},
};

// Returns whether the key is known, not whether the value was good, so read_option does not report
// a bad number a second time as an unsupported option.
bool read_cache_option(HashTexturePack& pack, const std::string& key, const std::string& value) {
    uint64_t* target = nullptr;
    uint64_t scale = kMiB;
    uint64_t limit = 64 * kMiB;
    if (key == "MaxHashCacheEntries") {
        target = &pack.hash_cache_capacity;
        scale = 1;
        limit = kMaxHashCacheEntries;
    } else if (key == "MaxHashCacheVRAMUsageMB") {
        target = &pack.snapshot_budget;
    } else if (key == "MaxReplacementCacheVRAMUsage") {
        target = &pack.worker.decode_budget;
    } else {
        return false;
    }
    // The number is widened to 64 bits before scaling, so the product cannot wrap, and is then
    // held to the limit: MaxHashCacheEntries 10000 becomes 4096, and 100 for
    // MaxHashCacheVRAMUsageMB becomes 64 * kMiB. Zero is accepted.
    uint32_t n = 0;
    if (number<uint32_t>(value, n, 10)) {
        *target = std::min<uint64_t>(uint64_t{n} * scale, limit);
    } else {
        note(pack, "invalid config.yaml cache limit: " + key);
    }
    return true;
}

void read_option(HashTexturePack& pack, const std::string& key, const std::string& value) {
    for (const U16Option& o : kU16Options) {
        if (key != o.key) continue;
        uint16_t n = 0;
        if (number<uint16_t>(value, n, 10)) {
            pack.config.*o.field = n;
        } else {
            note(pack, "invalid config.yaml integer: " + key);
        }
        return;
    }
    for (const BoolOption& o : kBoolOptions) {
        if (key != o.key) continue;
        bool b = false;
        if (read_bool(value, b)) {
            pack.config.*o.field = b;
        } else {
            note(pack, "invalid config.yaml boolean: " + key);
        }
        return;
    }
    if (!read_cache_option(pack, key, value)) note(pack, "unsupported config.yaml option: " + key);
}

void read_config(HashTexturePack& pack) {
    const fs::path path = fs::path(pack.root) / "config.yaml";
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxConfigBytes) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::string text, err;
    // The limit is passed again because the file can grow after file_size. errno is read right
    // after the call, before other work can change it.
    if (!plat_read_regular_file(path.string(), kMaxConfigBytes, &text, &err)) {
        if (errno == EFBIG) note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    read_config_text(pack, text);
}

}  // namespace

void copy_message(char* buffer, size_t size, const std::string& message) {
    // The fixed "%s" keeps percent signs in a message, such as from a path, from being read as
    // format directives. Longer messages are cut and still terminated.
    if (buffer && size != 0) std::snprintf(buffer, size, "%s", message.c_str());
}

void note(HashTexturePack& pack, const std::string& message) {
    // Counted even when the text is full, so note_count can exceed the messages kept. The length
    // is tested before appending, so the text can pass the limit by one message and its separator.
    ++pack.note_count;
    if (pack.notes.size() >= kMaxNotesText) return;
    if (!pack.notes.empty()) pack.notes += "; ";
    pack.notes += message;
}

void add_entry(HashTexturePack& pack, const HashTextureKey& key, const fs::path& path) {
    std::string name = stem(key);
    const auto known = pack.name_index.find(name);
    if (known != pack.name_index.end()) {
        // The first path stays and the entry is marked, not replaced. The count rises once per
        // key: three files for one key add 1 to ambiguous_count.
        Entry& first = pack.entries[known->second];
        if (!first.ambiguous) ++pack.ambiguous_count;
        first.ambiguous = true;
        return;
    }
    if (pack.entries.size() >= kMaxEntries) throw std::runtime_error("texture replacement entry limit (262144) exceeded");
    // The indexes store positions in entries, so entries must never be removed or reordered. The
    // position is recorded before the entry is appended; if an allocation throws between the two,
    // hash_texture_pack_create discards the whole pack.
    const uint32_t index = static_cast<uint32_t>(pack.entries.size());
    pack.name_index.emplace(std::move(name), index);
    if (key.texpage) {
        PageRegion& region = pack.page_index[key.mode][packed_region(key)];
        // operator[] has just created the region if it was new, and an empty by_hash shows that.
        // Keys that share a packed region share these four values, so they are set once.
        if (region.by_hash.empty()) {
            region.x = key.offset_x;
            region.y = key.offset_y;
            region.width = key.region_width;
            region.height = key.region_height;
        }
        region.by_hash[key.texture_hash].push_back(index);
    } else {
        pack.upload_index[key.mode][key.texture_hash].push_back(index);
    }
    pack.entries.push_back(Entry{key, path.string(), false});
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string unquote(std::string text) {
    text = trim(text);
    // Quotes are checked before comments, so a quoted 'a #b.png' keeps its " #". Outside quotes a
    // comment needs a blank before the hash: "on # note" gives "on", while "a#1.png" is untouched.
    // Escapes are not interpreted.
    if (text.size() >= 2 && text.front() == text.back() && (text.front() == '\'' || text.front() == '"')) {
        return text.substr(1, text.size() - 2);
    }
    const size_t comment = text.find(" #");
    return comment == std::string::npos ? text : trim(text.substr(0, comment));
}

void read_config_text(HashTexturePack& pack, const std::string& text) {
    ConfigLines lines{text};
    std::string raw;
    bool in_aliases = false;
    while (lines.next(raw)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > kMaxConfigLine) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(line.substr(0, colon));
        const std::string value = unquote(line.substr(colon + 1));
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (in_aliases) {
                read_alias(pack, key, value, lines);
            } else {
                note(pack, "unsupported nested config.yaml option: " + key);
            }
            continue;
        }
        // Another unindented key ends the alias list; blank lines and comments do not, as they are
        // skipped before this point.
        in_aliases = key == "Aliases";
        if (!in_aliases) read_option(pack, key, value);
    }
}

}  // namespace hash_texture

using namespace hash_texture;

// The body runs before the members are destroyed, so the worker is stopped while what it uses
// still exists. This also runs for a pack whose creation failed halfway.
HashTexturePack::~HashTexturePack() {
    stop_worker(worker);
}

// On failure a given out is left null and the reason goes into error. Exceptions from the setup
// steps stop here, short of the C caller, and the unique_ptr frees a half-built pack on the early
// returns.
extern "C" int hash_texture_pack_create(const char* root, HashTexturePack** out, char* error, size_t error_size) {
    if (out) *out = nullptr;
    if (!out || !root || !*root) {
        copy_message(error, error_size, "texture pack root is unset");
        return 0;
    }
    std::unique_ptr<HashTexturePack> pack;
    try {
        pack = std::make_unique<HashTexturePack>();
        if (!place_pack(*pack, root)) {
            copy_message(error, error_size, "texture pack root is not a directory");
            return 0;
        }
        // Files are indexed before config.yaml is read, since read_alias gives way to names
        // already in the index.
        index_replacements(*pack);
        read_config(*pack);
    } catch (const std::exception& e) {
        copy_message(error, error_size, e.what());
        return 0;
    } catch (...) {
        copy_message(error, error_size, "texture pack allocation failed");
        return 0;
    }
    *out = pack.release();
    return 1;
}

extern "C" void hash_texture_pack_destroy(HashTexturePack* pack) {
    if (!pack) return;
    hash_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

// root and info in the result point into the pack. The info text is rebuilt here, so its pointer
// lasts until the next call or until the pack is destroyed.
extern "C" void hash_texture_pack_get_info(HashTexturePack* pack, HashTexturePackInfo* out) {
    if (!out) return;
    *out = HashTexturePackInfo{};
    if (!pack) return;
    pack->info = pack->notes;
    if (!pack->dump_error.empty()) pack->info += "; " + pack->dump_error;
    {
        // The worker's counters and error text are shared with its thread, so they are copied
        // under its mutex; the fields below are read without it.
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        out->decode_count = pack->worker.decode_count;
        out->eviction_count = pack->worker.eviction_count;
        out->cached_bytes = pack->worker.cached_bytes;
        if (!pack->worker.worker_error.empty()) pack->info += "; " + pack->worker.worker_error;
    }
    out->root = pack->root.c_str();
    out->info = pack->info.c_str();
    out->entry_count = pack->entries.size();
    out->ambiguous_count = pack->ambiguous_count;
    out->note_count = pack->note_count;
    out->dumps_queued = pack->dumps_queued;
    out->snapshot_bytes = pack->snapshot_bytes;
    for (const std::shared_ptr<Source>& source : pack->sources) {
        // A source counts as pending when this pack owns it, unwritten is set and it has records;
        // one owned by another pack is left out.
        if (source->owner != pack || !source->unwritten || source->records.empty()) continue;
        ++out->pending_sources;
        out->pending_records += source->records.size();
    }
}

extern "C" void hash_texture_pack_get_config(const HashTexturePack* pack, HashTexturePackConfig* out) {
    if (!out) return;
    *out = pack ? pack->config : HashTexturePackConfig{};
}

extern "C" int hash_texture_pack_linear_filter(const HashTexturePack* pack) {
    return pack && pack->config.ReplacementScaleLinearFilter ? 1 : 0;
}

extern "C" uint64_t hash_texture_pack_revision(const HashTexturePack* pack) {
    return pack ? pack->revision : 0;
}

extern "C" void hash_texture_pack_reset_dump(HashTexturePack* pack) {
    if (!pack) return;
    // Flushing comes first, while the old history is still in place, and an error it leaves is
    // cleared below. The history is replaced, not emptied, so another holder of the shared pointer
    // keeps the old one.
    hash_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->dump_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.worker_error.clear();
}
