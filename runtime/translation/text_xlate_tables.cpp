// Translation tables: the folder scan, the four element readers and the load
// line.
#include "runtime/translation/text_xlate_tables.h"
#include "runtime/translation/text_xlate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/toml_access.h"
#include "runtime/machine/dispatch_watch.h"

namespace QuelvaronV4 {
namespace {

namespace fs = std::filesystem;

// The one state that xlate_state() hands out. The helpers below write its plain members directly,
// so their caller must already hold g_mtx.
XlateState g_state;
std::mutex g_mtx;

// Gives 0 to 15, or -1 for any other character; hex_to_bytes tests for the negative value before
// it combines digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A key holding a string; any other type counts as absent.
bool opt_string(const TomlValue& t, const char* key, std::string& out) {
    // Every false return leaves out as it was, so a caller can preset a default, as read_entry
    // does with "nul".
    if (!toml_has(t, key)) return false;
    const TomlValue& v = toml_get(t, key);
    if (!toml_is_string(v)) return false;
    out = toml_as_string(v);
    return true;
}

// A key holding an integer, through its low 32 bits.
bool opt_u32(const TomlValue& t, const char* key, uint32_t& out) {
    if (!toml_has(t, key)) return false;
    const TomlValue& v = toml_get(t, key);
    if (!toml_is_integer(v)) return false;
    // The cast keeps the low half: a TOML -1 becomes 0xFFFFFFFF, which read_vram_patch turns back
    // into -1 through int32_t.
    out = static_cast<uint32_t>(toml_as_int(v));
    return true;
}

// The language's key when the element has it (a non-string there is empty),
// else the fallback key's string.
std::string text_for_language(const TomlValue& t, const std::string& lang_key, const char* fallback) {
    std::string text;
    if (toml_has(t, lang_key)) {
        opt_string(t, lang_key.c_str(), text);
        // Returned even when empty: an element whose text for the current language is empty is
        // dropped by its reader and does not fall back.
        return text;
    }
    opt_string(t, fallback, text);
    return text;
}

// Any word not listed, a mixed-case "Ffff" included, counts as NUL-terminated.
int32_t term_kind(const std::string& term) {
    if (term == "ffff" || term == "FFFF") return kXlateTermFfff;
    if (term == "none") return kXlateTermNone;
    return kXlateTermNul;
}

// The keys of the source's prefixes at every mark it reaches.
void note_prefixes(const std::vector<uint8_t>& src) {
    // The running hash after m bytes equals xlate_hash of those m bytes, so one pass yields the
    // key for each mark. A 7-byte source sets bits after bytes 4 and 6; one under 4 bytes sets
    // none.
    uint64_t h = kXlateHashBasis;
    uint32_t mark = kXlateFirstPrefixMark;
    for (size_t i = 0; i < src.size(); i++) {
        h = (h ^ src[i]) * kXlateHashPrime;
        if (i + 1 != mark) continue;
        // The top 18 bits of the key choose the bit: 12 select the word and 6 the position in it.
        // xlate_table_may_continue shifts by the same 46, so the two must change together.
        const uint32_t bit = static_cast<uint32_t>(h >> 46);
        g_state.prefix_staging[bit >> 6] |= uint64_t(1) << (bit & 63);
        mark = xlate_prefix_mark_next(mark);
    }
}

// Fills one of two places: an element with a non-zero ram_addr becomes an in-place message, any
// other goes into the hash table. One without source bytes or text is dropped silently.
void read_entry(const TomlValue& e) {
    std::string hex;
    if (!opt_string(e, "src_hex", hex)) return;
    std::vector<uint8_t> src = hex_to_bytes(hex);
    if (src.empty()) return;
    std::string text = text_for_language(e, g_state.lang, "en");
    if (text.empty()) return;
    std::string term = "nul";
    opt_string(e, "term", term);
    uint32_t ram_addr = 0;
    opt_u32(e, "ram_addr", ram_addr);
    if (ram_addr != 0) {
        // In-place messages touch neither the table, the prefix bits nor entries_loaded; the load
        // line counts them separately.
        g_state.msg_inplace.push_back({ram_addr, std::move(src), std::move(text), term_kind(term), false});
        return;
    }
    // Kept with the entry because the table stores only the hash, and build_filter_locked needs
    // these bytes later: 0x82 0xA0 gives 0x82A0.
    const uint16_t lead = src.size() >= 2 ? uint16_t(src[0] << 8 | src[1]) : 0;
    note_prefixes(src);
    // A source seen before is replaced, so the last file in name order wins, while the counter
    // still goes up.
    g_state.table[xlate_hash(src.data(), src.size())] = {std::move(text), term_kind(term), lead};
    g_state.entries_loaded++;
}

void read_glyph_label(const TomlValue& e) {
    uint32_t addr = 0;
    std::string hex;
    if (!opt_u32(e, "addr", addr) || addr == 0 || !opt_string(e, "src_hex", hex)) return;
    std::vector<uint8_t> src = hex_to_bytes(hex);
    if (src.empty()) return;
    std::string text = text_for_language(e, g_state.lang, "en");
    if (text.empty()) return;
    // The source length is the default width; a given width may be larger than the source but not
    // smaller.
    uint32_t width = static_cast<uint32_t>(src.size());
    opt_u32(e, "width", width);
    if (width == 0 || width < src.size()) return;
    g_state.glyph_labels.push_back({addr, width, std::move(src), std::move(text), false});
}

void read_vram_patch(const TomlValue& e) {
    std::string hex;
    if (!opt_string(e, "src_hex", hex)) return;
    // A missing x or y stays 0xFFFFFFFF, which reads as -1 below, and a missing w or h stays 0;
    // the range test refuses either.
    uint32_t ux = 0xFFFFFFFFu, uy = 0xFFFFFFFFu, uw = 0, uh = 0;
    opt_u32(e, "x", ux);
    opt_u32(e, "y", uy);
    opt_u32(e, "w", uw);
    opt_u32(e, "h", uh);
    const int64_t x = static_cast<int32_t>(ux), y = static_cast<int32_t>(uy);
    const int64_t w = static_cast<int32_t>(uw), h = static_cast<int32_t>(uh);
    // The sums are taken in 64 bits, so large values cannot wrap past the test. x = 1000 with w =
    // 32 gives 1032 and is refused; x = 992 just fits.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return;
    std::vector<uint16_t> match = hex_to_halfwords(hex);
    std::vector<uint16_t> repl = hex_to_halfwords(text_for_language(e, g_state.lang + "_hex", "en_hex"));
    const size_t pixels = static_cast<size_t>(w * h);
    // Both pictures need exactly w * h halfwords, four hex digits per pixel: a 2 by 1 patch takes
    // 8 digits in each. Malformed hex comes back empty and fails here too, since pixels is at
    // least 1.
    if (match.size() != pixels || repl.size() != pixels) return;
    g_state.vram_patches.push_back({int32_t(x), int32_t(y), int32_t(w), int32_t(h), std::move(match),
                                    std::move(repl), 0});
}

void read_msg_sep(const TomlValue& e) {
    uint32_t addr = 0;
    if (!opt_u32(e, "addr", addr) || addr == 0) return;
    g_state.msg_seps.push_back({addr, false});
}

// Each element on its own: one that is not a table, or that trips the
// reader, is skipped and the rest of the file still loads.
void read_elements(const TomlValue& root, const char* key, void (*reader)(const TomlValue&)) {
    if (!toml_has(root, key)) return;
    const TomlValue& list = toml_get(root, key);
    if (!toml_is_array(list)) return;
    for (const TomlValue& element : toml_as_array(list)) {
        if (!toml_is_table(element)) continue;
        try {
            reader(element);
        } catch (const std::exception&) {
        }
    }
}

// The table files of the folder in name order, so that which of two files
// defining the same source wins does not depend on the file system. A
// ".toml" entry that is no file (a folder, FIFO or device) is named and
// skipped.
std::vector<fs::path> table_files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms report a listing failure without throwing; the scan stops there and the
    // files found so far are still returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".toml") continue;
        std::error_code type_ec;
        // status follows symbolic links, so a link to a regular file is loaded like the file
        // itself.
        const fs::file_status st = fs::status(it->path(), type_ec);
        if (fs::is_regular_file(st)) {
            files.push_back(it->path());
        } else {
            std::fprintf(stderr, "[xlate] skipped %s: %s\n", it->path().c_str(),
                         type_ec                ? type_ec.message().c_str()
                         : fs::is_directory(st) ? "a folder, not a table file"
                                                : "not a regular file");
        }
    }
    if (ec) std::fprintf(stderr, "[xlate] cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    std::sort(files.begin(), files.end());
    return files;
}

// Leaves the folder, the language, the captured strings and the published filters alone. The
// staging words must be sized and zeroed here because note_prefixes only ORs bits into them.
void clear_tables_locked() {
    g_state.table.clear();
    g_state.entries_loaded = 0;
    g_state.msg_inplace.clear();
    g_state.glyph_labels.clear();
    g_state.vram_patches.clear();
    g_state.msg_seps.clear();
    g_state.prefix_staging.assign(kXlatePrefixWords, 0);
    g_state.glyph_pending = g_state.msg_inplace_pending = g_state.msg_sep_pending = g_state.vram_patch_n = 0;
}

// Collects the table and lead bits locally and then stores whole words, so a reader without the
// lock never meets a half-built word. While the loops run, different words may still belong to
// different loads.
void build_filter_locked() {
    uint64_t words[1024] = {};
    uint64_t leads[1024] = {};
    for (const auto& entry : g_state.table) {
        const uint32_t bit = static_cast<uint32_t>(entry.first >> 48);
        words[bit >> 6] |= uint64_t(1) << (bit & 63);
        leads[entry.second.lead >> 6] |= uint64_t(1) << (entry.second.lead & 63);
    }
    for (size_t i = 0; i < 1024; i++) {
        g_state.table_filter[i].store(words[i], std::memory_order_relaxed);
        g_state.lead_filter[i].store(leads[i], std::memory_order_relaxed);
    }
    for (size_t i = 0; i < kXlatePrefixWords; i++)
        g_state.prefix_filter[i].store(g_state.prefix_staging[i], std::memory_order_relaxed);
}

// Has to run after the table is complete, as it looks up only the keys present at that moment.
void mark_captured_locked() {
    for (auto& [hash, record] : g_state.inv) record.xl = g_state.table.count(hash) != 0;
}

}  // namespace

XlateState& xlate_state() { return g_state; }

void xlate_note_dispatch_armed() {
    // The condition groups as (capture or apply) ? 1 : 0, so capture alone keeps the dispatch
    // watch on when no translation applies.
    g_text_xlate_dispatch_armed = g_state.capture_on.load() || g_state.apply_armed.load() ? 1 : 0;
    psx_dispatch_watch_set(kDispatchWatchXlate, g_text_xlate_dispatch_armed != 0);
}
std::mutex& xlate_mutex() { return g_mtx; }

uint64_t xlate_hash(const uint8_t* bytes, size_t length) {
    uint64_t h = kXlateHashBasis;
    for (size_t i = 0; i < length; i++) h = (h ^ bytes[i]) * kXlateHashPrime;
    return h;
}

bool xlate_table_may_hold(uint64_t key) {
    // A key starting 0x1234 uses bit 4660, which is word 72, bit 52. Keys with equal top 16 bits
    // share a bit, so a true answer still needs a table lookup.
    const uint32_t bit = static_cast<uint32_t>(key >> 48);
    return (g_state.table_filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

bool xlate_table_may_start(uint8_t first, uint8_t second) {
    // Must form the pair as read_entry forms lead: 0x82, 0xA0 gives 0x82A0, which is word 522, bit
    // 32.
    const uint32_t bit = uint32_t(first) << 8 | second;
    return (g_state.lead_filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    // Every character is checked first, an unpaired last one included, so no partial result comes
    // back. "8140F" gives 0x81, 0x40.
    for (size_t i = 0; i < text.size(); i++)
        if (hex_digit(text[i]) < 0) return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hex_digit(text[i]) << 4 | hex_digit(text[i + 1])));
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.size() % 2 != 0) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    // The text "3412" becomes 0x1234.
    for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

bool xlate_language_applies(const std::string& lang) { return !lang.empty() && lang != "jp" && lang != "off"; }

void load_tables_locked() {
    clear_tables_locked();
    // Done before the folder test, whose early return leaves the table empty; no captured string
    // may stay marked then.
    for (auto& entry : g_state.inv) entry.second.xl = false;

    // Publishes empty filters at once, so lock-free readers stop matching old sources while files
    // are parsed, and also after the early return.
    build_filter_locked();
    std::error_code ec;
    if (g_state.dir.empty() || !fs::exists(g_state.dir, ec)) {
        g_state.apply_armed.store(false);
        xlate_note_dispatch_armed();
        return;
    }
    const bool applies = xlate_language_applies(g_state.lang);
    size_t files = 0;
    for (const fs::path& path : table_files(g_state.dir)) {
        TomlValue root;
        try {
            root = toml_parse_file(path);
        } catch (const TomlFileError& e) {
            // One line that names the file and what is wrong with it.
            std::fprintf(stderr, "[xlate] skipped %s\n", e.what());
            continue;
        } catch (const std::exception& e) {
            // Only the first line of the message is printed; without a line break, find gives npos
            // and substr keeps it all.
            const std::string what = e.what();
            std::fprintf(stderr, "[xlate] skipped %s: not valid TOML: %s\n", path.c_str(),
                         what.substr(0, what.find('\n')).c_str());
            continue;
        }
        try {
            read_elements(root, "entry", read_entry);
            // Entries load for every language, and mark_captured_locked uses them even with
            // applying off; the fixed patches load only for a language that applies.
            if (applies) {
                read_elements(root, "glyph_label", read_glyph_label);
                read_elements(root, "vram_patch", read_vram_patch);
                read_elements(root, "msg_sep", read_msg_sep);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[xlate] %s: the rest of the file skipped: %s\n", path.c_str(), e.what());
        }
        // A file whose reading broke off part-way is counted too; one that did not parse is not.
        files++;
    }
    // The pending counts restart at the full list sizes because each element was just loaded with
    // its patched or done flag false.
    g_state.glyph_pending = static_cast<int32_t>(g_state.glyph_labels.size());
    g_state.msg_inplace_pending = static_cast<int32_t>(g_state.msg_inplace.size());
    g_state.msg_sep_pending = static_cast<int32_t>(g_state.msg_seps.size());
    g_state.vram_patch_n = static_cast<int32_t>(g_state.vram_patches.size());
    const bool any = !g_state.table.empty() || !g_state.msg_inplace.empty() || !g_state.glyph_labels.empty() ||
                     !g_state.vram_patches.empty() || !g_state.msg_seps.empty();
    build_filter_locked();
    // Stored after the filters are published and before the dispatch flag, which is derived from
    // this switch.
    g_state.apply_armed.store(applies && any);
    xlate_note_dispatch_armed();
    mark_captured_locked();
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                 "file(s) in %s (lang=%s apply=%s)\n",
                 g_state.entries_loaded, g_state.glyph_labels.size(), g_state.vram_patches.size(),
                 g_state.msg_inplace.size(), files, g_state.dir.c_str(), g_state.lang.c_str(),
                 g_state.apply_armed.load() ? "on" : "off");
}

// Takes the mutex itself, so the caller must not hold it: std::mutex is not recursive.
void xlate_reset_for_tests() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_state.dir.clear();
    g_state.lang = "en";
    clear_tables_locked();
    g_state.inv.clear();
    g_state.apply_armed = false;
    g_state.capture_on = false;
    xlate_note_dispatch_armed();
    g_state.calls = 0;
    g_state.hits = 0;
    for (auto& slot : g_state.scratch_ring) slot = 0;
    g_state.scratch_pos = 0;
    // A low bound above the high one describes an empty range.
    g_state.scratch_lo = 0xFFFFFFFFu;
    g_state.scratch_hi = 0;
    g_state.little_endian = -1;
    g_state.allow_nul = -1;
    for (auto& word : g_state.table_filter) word = 0;
    for (auto& word : g_state.lead_filter) word = 0;
    for (auto& word : g_state.prefix_filter) word = 0;
}

}  // namespace QuelvaronV4
