// Translation tables: replacement texts for Shift-JIS strings in guest RAM and
// fixed patches (in-place messages, glyph labels, separators, VRAM
// rectangles), loaded from the "*.toml" files of one folder for one language.
// The engine (text_xlate.cpp) applies them; both share the state below, which
// is guarded by xlate_mutex() unless a member says otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace QuelvaronV4 {

// How a text ends in guest RAM.
enum : int32_t { kXlateTermNone = 0, kXlateTermNul = 1, kXlateTermFfff = 2 };

struct XlateEntry {
    std::string text;  // UTF-8
    int32_t term;      // kXlateTerm*; NUL also keeps the string's own terminator
    uint16_t lead;     // the source's first two bytes, high byte first (0 when shorter)
};

struct MsgInplace {
    uint32_t ram_addr;
    std::vector<uint8_t> src;
    std::string text;
    int32_t term;
    bool patched;
};

struct GlyphLabel {
    uint32_t addr;
    uint32_t width;
    std::vector<uint8_t> src;
    std::string text;
    bool patched;
};

struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> match;  // w * h pixels, row by row
    std::vector<uint16_t> repl;
    uint64_t applied;
};

struct MsgSep {
    uint32_t addr;
    bool done;
};

// A string the engine met that may need a translation.
struct CaptureRecord {
    uint8_t bytes[96];
    uint8_t stored;
    uint16_t len;
    uint32_t addr;
    uint32_t pc;
    uint32_t ra;
    uint64_t count;
    uint32_t term;
    bool xl;  // the table has an entry for it
};

constexpr size_t kXlateCaptureMax = 60000;
constexpr size_t kXlatePrefixWords = 4096;  // 2^18 bits
constexpr uint32_t kXlateScratchSlots = 32;

struct XlateState {
    std::string dir;  // "<base>/translations"; empty until a base folder is given
    std::string lang = "en";
    std::unordered_map<uint64_t, XlateEntry> table;
    size_t entries_loaded = 0;  // stored by the last load, replaced ones counted again
    std::vector<MsgInplace> msg_inplace;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgSep> msg_seps;
    int32_t glyph_pending = 0;
    int32_t msg_inplace_pending = 0;
    int32_t msg_sep_pending = 0;
    int32_t vram_patch_n = 0;
    std::unordered_map<uint64_t, CaptureRecord> inv;
    // Read without the lock by the engine.
    std::atomic<bool> apply_armed{false};
    std::atomic<bool> capture_on{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> hits{0};
    std::atomic<uint32_t> scratch_ring[kXlateScratchSlots] = {};
    std::atomic<uint32_t> scratch_pos{0};
    // The lowest and highest area ever written (the hook's quick test).
    std::atomic<uint32_t> scratch_lo{0xFFFFFFFFu};
    std::atomic<uint32_t> scratch_hi{0};
    // PSX_XLATE_LE and PSX_XLATE_ALLOW_NUL, read once each: -1 until read.
    std::atomic<int32_t> little_endian{-1};
    std::atomic<int32_t> allow_nul{-1};
    std::atomic<uint64_t> table_filter[1024] = {};
    // One bit per pair of first bytes a table source starts with.
    std::atomic<uint64_t> lead_filter[1024] = {};
    // One bit per key of a source's first m bytes, for every prefix mark m
    // (xlate_prefix_mark_next) the source reaches.
    std::atomic<uint64_t> prefix_filter[kXlatePrefixWords] = {};
    std::vector<uint64_t> prefix_staging;  // built by a load, then published
};

XlateState& xlate_state();
// Publishes g_text_xlate_dispatch_armed; called after each change of
// apply_armed or capture_on.
void xlate_note_dispatch_armed();
std::mutex& xlate_mutex();

// 64-bit FNV-1a of a byte string: the key of the table and the capture map.
constexpr uint64_t kXlateHashBasis = 14695981039346656037ull;
constexpr uint64_t kXlateHashPrime = 1099511628211ull;
uint64_t xlate_hash(const uint8_t* bytes, size_t length);

// False when the table surely has no entry for the key: a bit per key's top
// 16 bits, set by every load, read without the lock.
bool xlate_table_may_hold(uint64_t key);
// Whether some table source starts with these two bytes: a string that
// does not can be passed over without reading it.
bool xlate_table_may_start(uint8_t first, uint8_t second);

// The lengths at which a string's prefix is checked against the table's
// sources: 4, 6, 8, 12, 16, 24, 32, ... (each half or a third more than the
// last), so a string no source continues with is given up after reading
// at most half again what it shares with one.
constexpr uint32_t kXlateFirstPrefixMark = 4;
constexpr uint32_t xlate_prefix_mark_next(uint32_t mark) {
    return (mark & (mark - 1)) == 0 ? mark + mark / 2 : mark + mark / 3;
}
// False when no table source begins with the bytes whose key (xlate_hash of
// the first m bytes, m a prefix mark) this is; read without the lock.
inline bool xlate_table_may_continue(const XlateState& st, uint64_t prefix_key) {
    const uint32_t bit = static_cast<uint32_t>(prefix_key >> 46);
    return (st.prefix_filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

// Pairs of hexadecimal digits, the first the high nibble; a trailing unpaired
// digit is ignored; any other character makes the whole value empty.
std::vector<uint8_t> hex_to_bytes(const std::string& text);
// The bytes of hex_to_bytes taken in pairs, low byte first; an odd count
// yields nothing.
std::vector<uint16_t> hex_to_halfwords(const std::string& text);

// Rebuilds the tables from the folder for the current language and prints the
// load line on standard error. The caller holds xlate_mutex().
void load_tables_locked();

// Writes the VRAM patches whose pixels are found, inside the rectangle or,
// with `force`, wherever they lie; returns how many. The caller holds
// xlate_mutex().
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);

// Whether the current language applies patches ("", "jp" and "off" do not).
bool xlate_language_applies(const std::string& lang);

// Back to the state of a fresh process (tests).
void xlate_reset_for_tests();

}  // namespace QuelvaronV4
