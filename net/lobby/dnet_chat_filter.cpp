/*
 * Masks listed words in chat lines and builds the JSON of an abuse report, two paths that share no
 * state. The word list is loaded on first use into s_filter, each word folded by dnet_chat_fold,
 * with an index sorted by first code point. Filtering decodes a line into the buffers of s_filter,
 * folds it the same way, looks for the longest listed word at successive positions and writes the
 * line back with asterisks. The buffers are shared and have no lock, so one call must finish
 * before the next begins. Report pieces go through ReportOut, where one piece that does not fit
 * fails the whole report.
 */
#include "net/lobby/dnet_chat_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat_file.h"
#include "platform/plat_text.h"

#ifndef DNET_CHAT_WORDS_FILE
#define DNET_CHAT_WORDS_FILE "chat_filter_words.txt"
#endif

namespace {

// One list entry in folded form, so its code points compare directly with the folded text. A
// stored entry has len of at least 1, which build_index relies on when it reads cp[0].
struct Word {
    uint32_t cp[DNET_CHAT_MAX_WORD_CODEPOINTS];
    uint8_t len;
    bool substring;
};

// order and first share one index over the first count entries. original, folded and masked share
// another over the code points of the current line, so a position found in the folded text can be
// masked and rewritten without any mapping.
struct FilterState {
    bool loaded = false;
    bool switched_off = false;
    int count = 0;
    Word words[DNET_CHAT_MAX_WORDS];
    // Word indices ordered by first code point (table order within one), and
    // those first code points, so a position only tries the words it can start.
    uint16_t order[DNET_CHAT_MAX_WORDS];
    uint32_t first[DNET_CHAT_MAX_WORDS];
    // The text being filtered, one at a time.
    uint32_t original[DNET_CHAT_MAX_TEXT_CODEPOINTS];
    uint32_t folded[DNET_CHAT_MAX_TEXT_CODEPOINTS];
    bool masked[DNET_CHAT_MAX_TEXT_CODEPOINTS];
};

FilterState s_filter;

// Base letters of U+00C0..U+00FF ('/' marks the two signs left alone).
constexpr char kLatin1[] = "aaaaaaaceeeeiiiidnooooo/ouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
// Base letters of U+0100..U+017F (ten l's: U+0139..U+0142).
constexpr char kLatinExtA[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiijjjjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuu"
    "uuwwyyyzzzzzzs";
// The tables are indexed by code point minus the start of the range, so one letter too few or too
// many would shift every entry after it.
static_assert(sizeof kLatin1 - 1 == 0x40, "one entry per Latin-1 letter");
static_assert(sizeof kLatinExtA - 1 == 0x80, "one entry per Latin Extended-A letter");

uint32_t fold_ascii_symbol(uint32_t c) {
    switch (c) {
        case '|': return 'l';
        case '!':
        case '1': return 'i';
        case '$':
        case '5': return 's';
        case '+':
        case '7': return 't';
        case '0': return 'o';
        case '3': return 'e';
        case '4':
        case '@': return 'a';
        default: return c;
    }
}

// Returns 0 for a code point it does not handle, which dnet_chat_fold takes as a sign to try its
// next rule.
uint32_t fold_greek_tonos(uint32_t c) {
    switch (c) {
        case 0x386: case 0x3AC: return 0x3B1;
        case 0x388: case 0x3AD: return 0x3B5;
        case 0x389: case 0x3AE: return 0x3B7;
        case 0x38A: case 0x3AF: return 0x3B9;
        case 0x38C: case 0x3CC: return 0x3BF;
        case 0x38E: case 0x3CD: return 0x3C5;
        case 0x38F: case 0x3CE: return 0x3C9;
        case 0x3C2: return 0x3C3;
        default: return 0;
    }
}

uint32_t fold_cyrillic_extra(uint32_t c) {
    switch (c) {
        case 0x401: case 0x451: return 0x435;
        case 0x404: return 0x454;
        case 0x406: return 0x456;
        case 0x407: return 0x457;
        case 0x490: return 0x491;
        default: return 0;
    }
}

bool is_separator(uint32_t c) {
    return c <= 96 || (c >= 123 && c <= 127) || c == 0xA0 || c == 0xA1 || c == 0xB7 || c == 0xBF ||
           (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F);
}

bool is_joiner(uint32_t c) {
    return c == ' ' || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' || c == '_' || c == 0xA0 ||
           c == 0x2019;
}

// One code point of strict UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF); its length, or 0 when malformed or truncated.
size_t decode_one(const unsigned char* s, size_t n, uint32_t* out) {
    const unsigned char c = s[0];
    size_t len;
    // min is the smallest value that needs this length, which is how overlong forms are caught: C0
    // 80 decodes to 0, below 0x80, and is refused. A good case is E2 82 AC: 0x2, then 0x82, then
    // 0x20AC, length 3.
    uint32_t cp, min;
    if (c < 0x80) {
        *out = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[len - 1]. The caller has to pass n of at
    // least 1, as s[0] is read unchecked.
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = cp;
    return len;
}

void add_word(const char* line, size_t n) {
    if (s_filter.count >= DNET_CHAT_MAX_WORDS) return;
    Word w{};
    size_t i = 0;
    if (n && line[0] == '~') {
        w.substring = true;
        i = 1;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(line);
    // An entry longer than DNET_CHAT_MAX_WORD_CODEPOINTS is cut to that length and its tail
    // ignored.
    while (i < n && w.len < DNET_CHAT_MAX_WORD_CODEPOINTS) {
        uint32_t cp = 0;
        const size_t k = decode_one(s + i, n - i, &cp);
        if (!k) return;  // a malformed entry is left out
        i += k;
        // Dropping '\r' lets lists with CRLF line ends work. Spaces inside an entry vanish too, so
        // "ab cd" is stored as "abcd".
        if (cp == ' ' || cp == '\r') continue;
        w.cp[w.len++] = dnet_chat_fold(cp);
    }
    // A blank line or a lone '~' leaves len at 0 and takes no slot.
    if (w.len) s_filter.words[s_filter.count++] = w;
}

// With the words zoo, ant, apple the order becomes 1, 2, 0 and first becomes a, a, z. Must run
// again whenever the words change, since best_match does a binary search on first.
void build_index() {
    const int n = s_filter.count;
    for (int i = 0; i < n; ++i) s_filter.order[i] = static_cast<uint16_t>(i);
    std::stable_sort(s_filter.order, s_filter.order + n,
                     [](uint16_t a, uint16_t b) { return s_filter.words[a].cp[0] < s_filter.words[b].cp[0]; });
    for (int i = 0; i < n; ++i) s_filter.first[i] = s_filter.words[s_filter.order[i]].cp[0];
}

void read_switch() {
    const char* v = std::getenv("DNET_CHAT_FILTER");
    // The first character alone decides, so "no" and "False" both switch the filter off. strchr
    // also finds the terminating NUL, hence the extra test that keeps an empty value from
    // counting.
    s_filter.switched_off = v && std::strchr("0nNfF", v[0]) && v[0] != 0;
}

void load_words(const char* list) {
    s_filter.count = 0;
    for (const char* p = list; p && *p;) {
        const char* nl = std::strchr(p, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        add_word(p, n);
        p = nl ? nl + 1 : p + n;
    }
    build_index();
    read_switch();
    // Set even for an empty list, so a missing file is reported once and not looked for again on
    // each chat line.
    s_filter.loaded = true;
}

void load_product_list() {
    std::string dir, err, text;
    const std::string path = plat_executable_dir(&dir, &err) ? dir + "/" + DNET_CHAT_WORDS_FILE : DNET_CHAT_WORDS_FILE;
    if (!plat_read_regular_file(path, 1u << 20, &text, &err)) {
        std::fprintf(stderr, "dnet_chat: no word list at %s; chat lines are shown unfiltered\n", path.c_str());
        text.clear();
    }
    load_words(text.c_str());
}

void ensure_loaded() {
    if (!s_filter.loaded) load_product_list();
}

// Decodes `text` into the working buffers; the code point count, or -1.
int decode_text(const char* text, size_t len) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    for (size_t i = 0; i < len;) {
        // Tested before the write, so n stays inside the three buffers: exactly
        // DNET_CHAT_MAX_TEXT_CODEPOINTS code points fit and one more gives -1.
        if (n == DNET_CHAT_MAX_TEXT_CODEPOINTS) return -1;
        uint32_t cp = 0;
        const size_t k = decode_one(s + i, len - i, &cp);
        if (!k) return -1;
        i += k;
        s_filter.original[n] = cp;
        s_filter.folded[n] = dnet_chat_fold(cp);
        s_filter.masked[n] = false;
        ++n;
    }
    return n;
}

// End (exclusive) of a match of `w` starting at `b`, or 0.
int match_word(const Word& w, int b, int n) {
    const uint32_t* f = s_filter.folded;
    int i = b;
    for (int k = 0; k < w.len; ++k) {
        // Joiners between letters are skipped just for words of four or more code points, so
        // "h.e-l l o" matches hello, while the letters of a shorter word must stand together.
        if (k > 0 && w.len > 3)
            while (i < n && is_joiner(f[i])) ++i;
        if (i >= n || f[i] != w.cp[k]) return 0;
        ++i;
        // Repeats are swallowed unless the word's next letter is the same, because that letter
        // still needs one to match. For hello, the first l takes one l and the second takes the
        // rest, so "helllo" matches and "helo" does not.
        if (k + 1 == w.len || w.cp[k + 1] != w.cp[k])
            while (i < n && f[i] == w.cp[k]) ++i;
    }
    // Looks at the original text because folding turns some punctuation into letters: in "hello!"
    // the '!' folds to 'i', which would otherwise look like a longer word. A match ends past b, so
    // 0 is free to mean none.
    if (!w.substring && i < n && !is_separator(s_filter.original[i])) return 0;
    return i;
}

// End of the longest match starting at `b`, or 0.
int best_match(int b, int n) {
    const uint32_t c = s_filter.folded[b];
    const bool word_start = b == 0 || is_separator(s_filter.original[b - 1]);
    const uint32_t* first = s_filter.first;
    int best = 0;
    // lower_bound lands on the first word that starts with c, and the equal run after it holds all
    // the others.
    for (const uint32_t* it = std::lower_bound(first, first + s_filter.count, c); it != first + s_filter.count && *it == c;
         ++it) {
        const Word& w = s_filter.words[s_filter.order[it - first]];
        if (!w.substring && !word_start) continue;
        const int end = match_word(w, b, n);
        if (end > best) best = end;
    }
    return best;
}

void rewrite(char* text, size_t capacity, int n) {
    size_t out = 0;
    for (int i = 0; i < n; ++i) {
        char enc[4];
        const size_t k = s_filter.masked[i] ? (enc[0] = '*', 1) : plat_utf8_encode(s_filter.original[i], enc);
        // Keeps one byte for the NUL. Writing over the input is possible because the code points
        // were already copied to original.
        if (out + k + 1 > capacity) break;
        std::memcpy(text + out, enc, k);
        out += k;
    }
    text[out] = 0;
}

// Report pieces: appended while they fit (the NUL included), else failed.
struct ReportOut {
    char* p;
    size_t size;
    size_t len = 0;
    bool ok = true;
    void put(const char* s, size_t n) {
        // ok never returns to true, so a short piece cannot be added after a longer one was
        // refused and leave a gap in the JSON.
        if (!ok || len + n + 1 > size) {
            ok = false;
            return;
        }
        std::memcpy(p + len, s, n);
        len += n;
        p[len] = 0;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
};

// JSON string escaping into `out` (at most cap - 1 bytes), stopping before a
// piece that would not fit.
void escape_json(const char* src, size_t src_len, char* out, size_t cap) {
    size_t o = 0;
    for (size_t i = 0; i < src_len; ++i) {
        // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters;
        // UTF-8 sequences pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(src[i]);
        char piece[8];
        size_t k;
        if (c == '"' || c == '\\') {
            piece[0] = '\\', piece[1] = static_cast<char>(c), k = 2;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            piece[0] = '\\', piece[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't', k = 2;
        } else if (c < 0x20) {
            k = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\u%04x", c));
        } else {
            piece[0] = static_cast<char>(c), k = 1;
        }
        if (o + k + 1 > cap) break;
        std::memcpy(out + o, piece, k);
        o += k;
    }
    out[o] = 0;
}

void put_member(ReportOut& r, const char* key, const char* value, size_t max_bytes) {
    const char* v = value ? value : "";
    size_t n = std::strlen(v);
    if (n > max_bytes) n = plat_utf8_uncut_length(v, max_bytes);
    char escaped[1024];
    escape_json(v, n, escaped, sizeof escaped);
    r.put("\"");
    r.put(key);
    r.put("\":\"");
    r.put(escaped);
    // The comma is unconditional, so another member must follow; in dnet_chat_report_build that is
    // "mids".
    r.put("\",");
}

}  // namespace

extern "C" {

uint32_t dnet_chat_fold(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) return c + 32;
    if (c < 0x80) return fold_ascii_symbol(c);
    if (c == 0xFF5C) return 'l';
    if (c == 0x20AC) return 'e';
    // U+00C9 is entry 9 of kLatin1 and gives 'e'.
    if (c >= 0xC0 && c <= 0xFF) {
        const char base = kLatin1[c - 0xC0];
        return base == '/' ? c : static_cast<uint32_t>(base);
    }
    if (c >= 0x100 && c <= 0x17F) return static_cast<uint32_t>(kLatinExtA[c - 0x100]);
    if (uint32_t g = fold_greek_tonos(c)) return g;
    if (uint32_t y = fold_cyrillic_extra(c)) return y;
    if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
    // Full-width forms lie 0xFEE0 above their ASCII twins: U+FF14 becomes '4' and then 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E) return fold_ascii_symbol(c - 0xFEE0);
    return c;
}

void dnet_chat_filter_load_list(const char* list) { load_words(list); }

int dnet_chat_filter_enabled(void) {
    ensure_loaded();
    return !s_filter.switched_off && s_filter.count > 0 ? 1 : 0;
}

int dnet_chat_filter_word_count(void) {
    ensure_loaded();
    return s_filter.count;
}

// Masks matches in place and returns how many there were; with none, the text is not written to.
int dnet_chat_filter_apply(char* text, size_t capacity) {
    if (!text || capacity == 0 || !dnet_chat_filter_enabled()) return 0;
    const size_t len = strnlen(text, capacity);
    if (len == 0) return 0;
    const int n = decode_text(text, len);
    if (n <= 0) return 0;
    int matches = 0;
    for (int b = 0; b < n;) {
        // Tests the folded value, so a '$' or '4' standing for a letter can begin a match, while
        // spaces and dots are passed over.
        if (is_separator(s_filter.folded[b])) {
            ++b;
            continue;
        }
        const int end = best_match(b, n);
        if (!end) {
            ++b;
            continue;
        }
        // The range includes joiners and repeats, so "h.e.l.l.o" becomes nine asterisks.
        for (int i = b; i < end; ++i) s_filter.masked[i] = true;
        ++matches;
        // Goes on behind the match, so matches never overlap.
        b = end;
    }
    if (matches) rewrite(text, capacity, n);
    return matches;
}

int dnet_chat_filter_copy(const char* src, char* dst, size_t capacity) {
    if (!dst || capacity == 0) return 0;
    if (!src) {
        dst[0] = 0;
        return 0;
    }
    const size_t n = strnlen(src, capacity - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return dnet_chat_filter_apply(dst, capacity);
}

size_t dnet_chat_report_build(char* out, size_t size, const char* const* ids, int id_count, const char* reason,
                              const char* note, const DNetChatReportContext* context) {
    if (!out || size < 64 || !ids || id_count <= 0) return 0;
    ReportOut r{out, size};
    r.put("{\"op\":\"chat_report\",\"v\":1,");
    put_member(r, "reason", reason && *reason ? reason : "other", 1023);
    put_member(r, "note", note, 500);
    // Without a context every pointer is null, and put_member writes a null value as an empty
    // string.
    const DNetChatReportContext none{};
    const DNetChatReportContext& c = context ? *context : none;
    const char* const keys[] = {"game", "game_version", "platform", "server", "lobby", "scope"};
    const char* const values[] = {c.game, c.game_version, c.platform, c.server, c.lobby, c.scope};
    for (size_t i = 0; i < 6; ++i) put_member(r, keys[i], values[i], 1023);
    r.put("\"mids\":[");
    int written = 0;
    for (int i = 0; i < id_count && written < DNET_CHAT_REPORT_MAX_IDS; ++i) {
        // Null and empty ids are skipped and do not count towards DNET_CHAT_REPORT_MAX_IDS.
        if (!ids[i] || !ids[i][0]) continue;
        char escaped[96];
        escape_json(ids[i], std::strlen(ids[i]), escaped, sizeof escaped);
        if (written++) r.put(",");
        r.put("\"");
        r.put(escaped);
        r.put("\"");
    }
    r.put("]}");
    // A report that was cut short or names no chat line is dropped whole, leaving an empty string.
    if (!r.ok || written == 0) {
        out[0] = 0;
        return 0;
    }
    return r.len;
}

}  // extern "C"
