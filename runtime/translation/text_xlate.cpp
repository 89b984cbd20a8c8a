// Text translation engine: string arguments redirected at function entry,
// fixed patches written where their source bytes appear, VRAM rectangles
// patched after uploads, and the diagnostic query.
#include "runtime/translation/text_xlate.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_renderer.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/translation/text_xlate_tables.h"

using namespace QuelvaronV4;

namespace {

constexpr uint32_t kRecordMax = 512;
constexpr uint32_t kScanEvery = 512;
constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kScratchStride = 0x210;  // one area per argument register
constexpr uint32_t kScratchSpan = 0x203;    // a text of 512 bytes and its terminator
constexpr uint32_t kLowestStack = 0x80001000u;
constexpr uint16_t kFullWidthSpace = 0x8140;

// ---- guest RAM ----

bool in_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0; }
bool range_in_ram(uint32_t addr, uint32_t length) {
    return length == 0 || (in_ram(addr) && in_ram(addr + length - 1) && addr + length - 1 >= addr);
}
uint32_t ram_offset(uint32_t addr) { return addr & g_psx_ram_mask & 0x1FFFFFFFu; }
uint8_t ram_read(const uint8_t* ram, uint32_t addr) { return ram[ram_offset(addr)]; }
void ram_write(uint8_t* ram, uint32_t addr, uint8_t value) {
    ram[ram_offset(addr)] = value;
    psx_kernel_bless_note_range(ram_offset(addr), 1);
}
bool ram_holds(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
    if (!range_in_ram(addr, static_cast<uint32_t>(bytes.size()))) return false;
    for (size_t i = 0; i < bytes.size(); i++)
        if (ram_read(ram, addr + static_cast<uint32_t>(i)) != bytes[i]) return false;
    return true;
}
// Writes the bytes that land in RAM and reports them to the text guard as
// they now stand.
void write_text(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes, uint32_t report_length) {
    for (size_t i = 0; i < bytes.size(); i++) {
        const uint32_t a = addr + static_cast<uint32_t>(i);
        if (in_ram(a)) ram_write(ram, a, bytes[i]);
    }
    std::vector<uint8_t> now(report_length);
    for (uint32_t i = 0; i < report_length; i++) now[i] = in_ram(addr + i) ? ram_read(ram, addr + i) : 0;
    dirty_ram_text_bless(ram_offset(addr), now.data(), report_length);
}

// ---- Shift-JIS ----

bool is_ascii_printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool is_halfwidth_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

struct Term {
    int32_t kind;
};

bool sj_first_byte_textish(uint8_t b) { return is_ascii_printable(b) || is_lead(b) || is_halfwidth_kana(b); }

// Guest bytes by position from a string's start: -1 outside RAM.
struct CheckedRam {
    const uint8_t* ram;
    uint32_t addr;
    int operator()(uint32_t i) const { return in_ram(addr + i) ? ram_read(ram, addr + i) : -1; }
};
// The same where the whole window lies in RAM without wrapping.
struct DirectRam {
    const uint8_t* p;
    int operator()(uint32_t i) const { return p[i]; }
};

// The record: the bytes up to the terminator (each byte of the string as it
// stands, so the key is their plain hash), kept only when asked. With
// kPrefix the string is given up (false) as soon as a prefix mark shows that
// no table source begins with what was read.
template <bool kKeep, bool kPrefix, class Fetch>
bool read_record(Fetch at, uint8_t* out, uint32_t* len, Term* term, uint64_t* hash) {
    uint32_t n = 0, chars = 0, doubles = 0;
    uint64_t h = kXlateHashBasis;
    for (;;) {
        if (n >= kRecordMax) return false;
        const int b = at(n);
        if (b <= 0) {  // outside RAM or NUL
            term->kind = kXlateTermNul;
            break;
        }
        const int next = at(n + 1);
        if (b == 0xFF && next == 0xFF) {
            term->kind = kXlateTermFfff;
            break;
        }
        if (is_lead(uint8_t(b)) && next >= 0 && is_trail(uint8_t(next))) {
            if (n + 2 > kRecordMax) return false;
            if (kKeep) out[n] = uint8_t(b), out[n + 1] = uint8_t(next);
            h = ((h ^ uint8_t(b)) * kXlateHashPrime ^ uint8_t(next)) * kXlateHashPrime;
            n += 2;
            chars++;
            doubles++;
        } else {
            if (kKeep) out[n] = uint8_t(b);
            h = (h ^ uint8_t(b)) * kXlateHashPrime;
            n++;
            if (is_ascii_printable(uint8_t(b)) || is_halfwidth_kana(uint8_t(b))) chars++;
        }
        if (doubles > 1 || chars > 2) break;
    }
    // Once the string is known to be text only its end is left to find. Byte
    // pairs do not matter for that: neither a NUL nor 0xFF can end a pair.
    if (doubles > 1 || chars > 2) {
        uint32_t mark = kPrefix ? kXlateFirstPrefixMark : kRecordMax;
        while (mark < n) mark = xlate_prefix_mark_next(mark);
        const XlateState& st = xlate_state();
        for (;; n++) {
            if (n >= kRecordMax) return false;
            if (kPrefix && n == mark) {
                if (!xlate_table_may_continue(st, h)) return false;
                mark = xlate_prefix_mark_next(mark);
            }
            const int b = at(n);
            if (b <= 0) {
                term->kind = kXlateTermNul;
                break;
            }
            if (b == 0xFF && at(n + 1) == 0xFF) {
                term->kind = kXlateTermFfff;
                break;
            }
            if (kKeep) out[n] = uint8_t(b);
            h = (h ^ uint8_t(b)) * kXlateHashPrime;
        }
    }
    *len = n;
    *hash = h;
    return doubles > 1 || chars > 2;
}

// Where the string's whole window lies in RAM without wrapping, its bytes
// can be read in place; null otherwise.
const uint8_t* direct_window(const uint8_t* ram, uint32_t addr) {
    const uint32_t off = ram_offset(addr);
    return in_ram(addr + kRecordMax) && off + kRecordMax <= g_psx_ram_mask ? ram + off : nullptr;
}

template <bool kKeep, bool kPrefix>
bool sj_read_record(const uint8_t* ram, uint32_t addr, uint8_t* out, uint32_t* len, Term* term, uint64_t* hash) {
    if (!in_ram(addr) || !sj_first_byte_textish(ram_read(ram, addr))) return false;
    if (const uint8_t* p = direct_window(ram, addr))
        return read_record<kKeep, kPrefix>(DirectRam{p}, out, len, term, hash);
    return read_record<kKeep, kPrefix>(CheckedRam{ram, addr}, out, len, term, hash);
}

bool sj_capture_worthy(const uint8_t* bytes, uint32_t len) {
    if (len <= 3) return false;
    uint32_t d = 0, c = 0, k = 0;
    for (uint32_t i = 0; i < len;) {
        const uint8_t b = bytes[i];
        if (i + 1 < len && is_lead(b) && is_trail(bytes[i + 1])) {
            const uint8_t t = bytes[i + 1];
            d++;
            if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) c++;
            if (b == 0x83 || (b == 0x82 && t > 0x4E)) k++;
            i += 2;
        } else {
            i++;
        }
    }
    return k >= 2 && d >= 1 && 5 * c >= 4 * d && 4 * c >= len;
}

// The full-width code of one code point, or a single control byte (0x0A,
// 0x0C, 0x0D) returned as itself.
uint16_t fullwidth_code(uint32_t cp) {
    if (cp == 0x0A || cp == 0x0C || cp == 0x0D) return static_cast<uint16_t>(cp);
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp >= 'A' && cp <= 'Z') return static_cast<uint16_t>(0x8260 + (cp - 'A'));
    if (cp >= 'a' && cp <= 'z') return static_cast<uint16_t>(0x8281 + (cp - 'a'));
    if (cp >= '0' && cp <= '9') return static_cast<uint16_t>(0x824F + (cp - '0'));
    static const uint16_t kPunct[][2] = {
        {0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8140}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195},
        {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B}, {0x2C, 0x8143},
        {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183},
        {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5C, 0x8140},
        {0x5D, 0x816E}, {0x5E, 0x8140}, {0x5F, 0x8151},
    };
    for (const auto& p : kPunct)
        if (p[0] == cp) return p[1];
    return kFullWidthSpace;
}

// Code points of a UTF-8 text, leniently: continuation bytes are not
// checked; a truncated sequence or a stray byte gives the full-width space.
template <typename Fn>
void for_each_code_point(const std::string& text, Fn fn) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            fn(uint32_t(b), false);
            i++;
        } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
            fn(uint32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F), false);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
            fn(uint32_t(b & 0x0F) << 12 | uint32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), false);
            i += 3;
        } else {
            fn(0, true);
            i++;
        }
    }
}

bool read_switch(std::atomic<int32_t>& cached, const char* name) {
    int32_t v = cached.load(std::memory_order_relaxed);
    if (v < 0) {
        const char* e = std::getenv(name);
        v = (e && e[0] == '1') ? 1 : 0;
        cached.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// Full-width Shift-JIS, two bytes per character (high byte first unless
// PSX_XLATE_LE), control bytes 0x0A, 0x0C, 0x0D passed as single bytes.
void sj_transcode(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    const bool le = read_switch(xlate_state().little_endian, "PSX_XLATE_LE");
    for_each_code_point(text, [&](uint32_t cp, bool bad) {
        const uint16_t code = bad ? kFullWidthSpace : fullwidth_code(cp);
        if (code < 0x100) {
            out.push_back(static_cast<uint8_t>(code));
        } else if (le) {
            out.push_back(static_cast<uint8_t>(code));
            out.push_back(static_cast<uint8_t>(code >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(code >> 8));
            out.push_back(static_cast<uint8_t>(code));
        }
    });
}

// In-place messages and glyph labels: always low byte first; control codes
// become the game's two-byte marks in messages and spaces in labels.
void message_encode(const std::string& text, bool label, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    for_each_code_point(text, [&](uint32_t cp, bool bad) {
        if (out.size() + 2 > limit) return;
        uint16_t code = bad ? kFullWidthSpace : fullwidth_code(cp);
        if (code < 0x100) {
            if (label) code = kFullWidthSpace;
            else if (code == 0x0A) code = 0xFFFE;  // bytes FE FF
            else if (code == 0x0C) code = 0xFC30;
            else code = 0xFC10;
        }
        out.push_back(static_cast<uint8_t>(code));
        out.push_back(static_cast<uint8_t>(code >> 8));
    });
}

void pad_with_spaces(std::vector<uint8_t>& bytes, size_t limit) {
    while (bytes.size() + 2 <= limit) {
        bytes.push_back(0x40);
        bytes.push_back(0x81);
    }
}

void scan_glyph_labels_locked(uint8_t* ram) {
    XlateState& st = xlate_state();
    int32_t pending = 0;
    std::vector<uint8_t> bytes;
    for (GlyphLabel& label : st.glyph_labels) {
        if (label.patched || label.text.empty() || label.width == 0) continue;
        if (!range_in_ram(label.addr, label.width) || !ram_holds(ram, label.addr, label.src)) {
            pending++;
            continue;
        }
        const size_t limit = label.width & ~1u;
        message_encode(label.text, true, bytes, limit);
        pad_with_spaces(bytes, limit);
        if (bytes.empty()) {
            pending++;
            continue;
        }
        write_text(ram, label.addr, bytes, static_cast<uint32_t>(bytes.size()));
        label.patched = true;
    }
    st.glyph_pending = pending;
}

void scan_msg_inplace_locked(uint8_t* ram) {
    XlateState& st = xlate_state();
    int32_t pending = 0;
    std::vector<uint8_t> bytes;
    for (MsgInplace& msg : st.msg_inplace) {
        if (msg.patched || msg.text.empty() || msg.src.empty()) continue;
        if (!ram_holds(ram, msg.ram_addr, msg.src)) {
            pending++;
            continue;
        }
        const size_t n = msg.src.size();
        message_encode(msg.text, false, bytes, SIZE_MAX);
        while (bytes.size() > n) bytes.resize(bytes.size() - 2);
        if (bytes.empty()) {
            msg.patched = true;
            continue;
        }
        if (msg.term != kXlateTermNone) pad_with_spaces(bytes, n);
        const size_t length = bytes.size();
        if (msg.term == kXlateTermFfff) {
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
        } else if (msg.term == kXlateTermNul) {
            bytes.push_back(0x00);
        }
        write_text(ram, msg.ram_addr, bytes, static_cast<uint32_t>(length + 2));
        msg.patched = true;
    }
    st.msg_inplace_pending = pending;
}

void scan_msg_seps_locked(uint8_t* ram) {
    XlateState& st = xlate_state();
    int32_t pending = 0;
    static const std::vector<uint8_t> kSpace = {0x40, 0x81};
    for (MsgSep& sep : st.msg_seps) {
        if (sep.done) continue;
        if (!ram_holds(ram, sep.addr, kSpace)) {
            pending++;
            continue;
        }
        write_text(ram, sep.addr, {0xFF, 0xFF}, 2);
        sep.done = true;
    }
    st.msg_sep_pending = pending;
}

void run_scans(uint8_t* ram) {
    XlateState& st = xlate_state();
    std::lock_guard<std::mutex> lock(xlate_mutex());
    if (st.glyph_pending > 0) scan_glyph_labels_locked(ram);
    if (st.msg_inplace_pending > 0) scan_msg_inplace_locked(ram);
    if (st.msg_sep_pending > 0) scan_msg_seps_locked(ram);
}

bool in_recent_scratch(uint32_t p) {
    const XlateState& st = xlate_state();
    // Every area ever written lies in [lo, hi]: most strings are far away.
    const uint32_t lo = st.scratch_lo.load(std::memory_order_relaxed);
    const uint32_t hi = st.scratch_hi.load(std::memory_order_relaxed);
    if (p < lo || p > hi + kScratchSpan) return false;
    for (const auto& slot : st.scratch_ring) {
        const uint32_t s = slot.load(std::memory_order_relaxed);
        if (s != 0 && p >= s && p - s <= kScratchSpan) return true;
    }
    return false;
}

void capture_locked(uint32_t p, unsigned func, uint32_t ra, const uint8_t* bytes, uint32_t len, int32_t term,
                    uint64_t hash) {
    XlateState& st = xlate_state();
    auto it = st.inv.find(hash);
    if (it != st.inv.end()) {
        it->second.count++;
        it->second.addr = p;
        it->second.pc = func;
        it->second.ra = ra;
        return;
    }
    if (st.inv.size() >= kXlateCaptureMax) return;
    CaptureRecord r{};
    r.stored = static_cast<uint8_t>(len < sizeof r.bytes ? len : sizeof r.bytes);
    std::memcpy(r.bytes, bytes, r.stored);
    r.len = static_cast<uint16_t>(len);
    r.addr = p;
    r.pc = func;
    r.ra = ra;
    r.count = 1;
    r.term = static_cast<uint32_t>(term);
    r.xl = st.table.count(hash) != 0;
    st.inv.emplace(hash, r);
}

bool capture_boundary(const uint8_t* ram, uint32_t p) {
    if (!in_ram(p - 1)) return true;
    const uint8_t before = ram_read(ram, p - 1);
    if (before == 0x00) return true;
    return before == 0xFF && in_ram(p - 2) && ram_read(ram, p - 2) == 0xFF;
}

// Control bytes a NUL-terminated string may not carry to be replaced.
bool has_vetoing_control(const uint8_t* bytes, uint32_t len) {
    for (uint32_t i = 0; i < len;) {
        if (i + 1 < len && is_lead(bytes[i]) && is_trail(bytes[i + 1])) {
            i += 2;
            continue;
        }
        if (bytes[i] < 0x20 && bytes[i] != 0x0A && bytes[i] != 0x10) return true;
        i++;
    }
    return false;
}

void rewrite_controls(std::vector<uint8_t>& bytes, int32_t term) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + 8);
    for (uint8_t b : bytes) {
        if (b == 0x0A) {
            if (term == kXlateTermFfff) out.insert(out.end(), {0xFE, 0xFF});
        } else if (b == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else if (b == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else {
            out.push_back(b);
        }
    }
    bytes.swap(out);
}

// One argument register's string, read before the lock is taken.
struct Candidate {
    uint32_t addr;
    uint32_t len;
    Term term;
    uint64_t hash;
    bool capture;  // worth recording
    bool maybe;    // the table's filter lets it through
    bool kept;     // `bytes` holds the string, else it is read at `in_place`
    const uint8_t* in_place;
    uint8_t bytes[kRecordMax];
};

// Without capture only a string that may be in the table is worth reading:
// its first two bytes must begin some table source.
bool worth_reading(const uint8_t* ram, uint32_t p, bool capture) {
    if (!in_ram(p)) return false;
    const uint8_t first = ram_read(ram, p);
    if (!sj_first_byte_textish(first)) return false;
    if (!capture && (!in_ram(p + 1) || !xlate_table_may_start(first, ram_read(ram, p + 1)))) return false;
    return !in_recent_scratch(p);
}

// A capturing hook keeps every string's bytes; otherwise they are read in
// place until the table is found to hold the string (or copied where the
// window is not plain RAM).
bool read_candidate(const uint8_t* ram, uint32_t p, bool capture, Candidate& c) {
    if (!worth_reading(ram, p, capture)) return false;
    c.addr = p;
    c.term = Term{kXlateTermNul};
    if (capture) {
        c.in_place = nullptr;
        c.kept = true;
        return sj_read_record<true, false>(ram, p, c.bytes, &c.len, &c.term, &c.hash);
    }
    // Only the table's strings matter: one no source begins with is given up.
    c.in_place = direct_window(ram, p);
    c.kept = c.in_place == nullptr;
    return c.kept ? sj_read_record<true, true>(ram, p, c.bytes, &c.len, &c.term, &c.hash)
                  : sj_read_record<false, true>(ram, p, c.bytes, &c.len, &c.term, &c.hash);
}

void keep_candidate_bytes(Candidate& c) {
    if (c.kept) return;
    std::memcpy(c.bytes, c.in_place, c.len);
    c.kept = true;
}

// Writes the translation of one string into argument k's own scratch area
// and points the register at it; leaves everything alone when it cannot.
void apply_candidate(CPUState* cpu, uint8_t* ram, uint32_t k, const Candidate& c, const XlateEntry& entry) {
    XlateState& st = xlate_state();
    // An earlier argument of this call may have written its area over it.
    if (in_recent_scratch(c.addr)) return;
    if (c.term.kind == kXlateTermNul && !read_switch(st.allow_nul, "PSX_XLATE_ALLOW_NUL") &&
        has_vetoing_control(c.bytes, c.len))
        return;
    std::vector<uint8_t> bytes;
    sj_transcode(entry.text, bytes);
    if (bytes.empty()) return;
    const int32_t out_term = entry.term != kXlateTermNul ? entry.term : c.term.kind;
    rewrite_controls(bytes, out_term);
    const uint32_t sp = cpu->gpr[29];
    if (bytes.empty() || bytes.size() > kRecordMax || sp < kLowestStack) return;
    const uint32_t s = (sp - kScratchBelowSp - k * kScratchStride) & ~7u;
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!in_ram(s) || !in_ram(s + length + 2)) return;
    for (uint32_t i = 0; i < length; i++) ram_write(ram, s + i, bytes[i]);
    if (out_term == kXlateTermFfff) {
        ram_write(ram, s + length, 0xFF);
        ram_write(ram, s + length + 1, 0xFF);
    } else {
        ram_write(ram, s + length, 0x00);
    }
    const uint32_t slot = st.scratch_pos.fetch_add(1) % kXlateScratchSlots;
    st.scratch_ring[slot].store(s, std::memory_order_relaxed);
    if (s < st.scratch_lo.load(std::memory_order_relaxed)) st.scratch_lo.store(s, std::memory_order_relaxed);
    if (s > st.scratch_hi.load(std::memory_order_relaxed)) st.scratch_hi.store(s, std::memory_order_relaxed);
    cpu->gpr[4 + k] = s;
    st.hits.fetch_add(1);
}

// The four argument registers: strings read first, then one pass under the
// lock for capture and look-up, then the translations written without it.
void translate_arguments(CPUState* cpu, uint8_t* ram, unsigned func, bool capture, bool apply) {
    Candidate c[4];
    bool have[4];
    for (uint32_t k = 0; k < 4; k++) have[k] = read_candidate(ram, cpu->gpr[4 + k], capture, c[k]);
    bool need_lock = false;
    for (uint32_t k = 0; k < 4; k++) {
        if (!have[k]) continue;
        c[k].capture = capture && capture_boundary(ram, c[k].addr) && sj_capture_worthy(c[k].bytes, c[k].len);
        c[k].maybe = apply && xlate_table_may_hold(c[k].hash);
        need_lock |= c[k].capture || c[k].maybe;
    }
    if (!need_lock) return;
    std::optional<XlateEntry> found[4];
    bool hits = false;
    {
        XlateState& st = xlate_state();
        std::lock_guard<std::mutex> lock(xlate_mutex());
        for (uint32_t k = 0; k < 4; k++) {
            if (!have[k]) continue;
            if (c[k].capture)
                capture_locked(c[k].addr, func, cpu->gpr[31], c[k].bytes, c[k].len, c[k].term.kind, c[k].hash);
            if (!c[k].maybe) continue;
            auto it = st.table.find(c[k].hash);
            if (it == st.table.end()) continue;
            found[k] = it->second;
            hits = true;
        }
    }
    if (!hits) return;
    // Every string as the call passed it, before any area is written.
    for (uint32_t k = 0; k < 4; k++)
        if (found[k]) keep_candidate_bytes(c[k]);
    for (uint32_t k = 0; k < 4; k++)
        if (found[k]) apply_candidate(cpu, ram, k, c[k], *found[k]);
}

}  // namespace

int QuelvaronV4::vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int written = 0;
    for (VramPatch& patch : xlate_state().vram_patches) {
        if (!force && (patch.x < x || patch.y < y || patch.x + patch.w > x + w || patch.y + patch.h > y + h))
            continue;
        bool same = true;
        for (int32_t row = 0; row < patch.h && same; row++)
            for (int32_t col = 0; col < patch.w && same; col++)
                same = gr_vram_read(patch.x + col, patch.y + row) == patch.match[size_t(row * patch.w + col)];
        if (!same) continue;
        for (int32_t row = 0; row < patch.h; row++)
            for (int32_t col = 0; col < patch.w; col++)
                gr_vram_write(patch.x + col, patch.y + row, patch.repl[size_t(row * patch.w + col)]);
        patch.applied++;
        written++;
    }
    return written;
}

namespace {
// The state every dispatch reads, found once.
XlateState& s_dispatch_state = xlate_state();

[[gnu::noinline]] void dispatch_translate(CPUState* cpu, unsigned func, XlateState& st, bool capture, bool apply) {
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return;
    // Only the emulation thread dispatches: no locked increment needed.
    const uint64_t n = st.calls.load(std::memory_order_relaxed);
    st.calls.store(n + 1, std::memory_order_relaxed);
    if (apply && n % kScanEvery == 0) run_scans(ram);
    translate_arguments(cpu, ram, func, capture, apply);
}
}  // namespace

extern "C" {

int g_text_xlate_dispatch_armed = 0;

// Called at every guest function dispatch: while neither capture nor apply
// is on, two tests and no stack frame (callers test g_text_xlate_dispatch_armed
// first).
void text_xlate_on_dispatch(CPUState* cpu, unsigned func) {
    XlateState& st = s_dispatch_state;
    const bool capture = st.capture_on.load(std::memory_order_relaxed);
    const bool apply = st.apply_armed.load(std::memory_order_relaxed);
    if (!capture && !apply) return;
    dispatch_translate(cpu, func, st, capture, apply);
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
    XlateState& st = xlate_state();
    if (!st.apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(xlate_mutex());
    if (st.vram_patch_n > 0) vram_patches_apply_locked(x, y, w, h, false);
}

}  // extern "C"
