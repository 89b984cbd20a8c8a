// The translation engine's diagnostic query: statistics, reload, VRAM
// patches, glyph labels and captured strings as JSON.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/translation/text_xlate.h"
#include "runtime/translation/text_xlate_tables.h"

using namespace QuelvaronV4;

namespace {

// Bounded writer: `len` is the length of the whole text, which may run past
// the buffer; the buffer always ends in a terminator.
struct JsonOut {
    char* buf;
    int size;
    int len = 0;

    // Counts the terminator's byte, so a result of 1 means no more text fits. Once a text has been
    // cut, len is at least size and this stays 0, so later appends only count.
    int remaining() const { return len < size ? size - len : 0; }
    void append(const std::string& text) {
        const int room = remaining();
        // One byte is held back for the terminator. With size 8 and len 0, a 10-byte text stores 7
        // bytes and the terminator, and len becomes 10.
        if (room > 1) {
            const int n = static_cast<int>(text.size()) < room - 1 ? static_cast<int>(text.size()) : room - 1;
            std::memcpy(buf + len, text.data(), static_cast<size_t>(n));
            buf[len + n] = '\0';
        }
        len += static_cast<int>(text.size());
    }
    // A list item goes in whole or not at all, leaving room for the closing
    // brackets, so a cut list is still a valid document.
    bool append_item(const std::string& item, int closer) {
        // Strictly less, because remaining() includes the terminator: with 10 bytes left and a
        // closer of 2, the longest item accepted is 7 bytes.
        if (static_cast<int>(item.size()) + closer >= remaining()) return false;
        append(item);
        return true;
    }
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char small[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, so 511 still fits here and 512 takes the
    // second pass. A negative result, an encoding error, gives an empty string.
    if (n < static_cast<int>(sizeof small)) return std::string(small, n > 0 ? static_cast<size_t>(n) : 0);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again. The extra byte
    // in big takes the terminator and is dropped by the resize.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Quotes, backslashes and control bytes escaped; other bytes as they are.
std::string json_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += format("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* yes_no(bool v) { return v ? "true" : "false"; }

// The object goes out in a single append, not item by item, so a short buffer cuts it in mid-JSON;
// the caller can tell from the returned length.
void write_stats(JsonOut& out) {
    const XlateState& st = xlate_state();
    size_t glyph_patched = 0, msg_patched = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel& g : st.glyph_labels) glyph_patched += g.patched;
    for (const MsgInplace& m : st.msg_inplace) msg_patched += m.patched;
    for (const VramPatch& v : st.vram_patches) vram_applied += v.applied;
    out.append(format("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
                      "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
                      "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
                      "\"msg_inplace_pending\":%d}",
                      json_escape(st.lang).c_str(), yes_no(st.apply_armed.load()), yes_no(st.capture_on.load()),
                      st.table.size(), st.inv.size(), static_cast<unsigned long long>(st.calls.load()),
                      static_cast<unsigned long long>(st.hits.load()), st.glyph_labels.size(), glyph_patched,
                      st.glyph_pending, st.vram_patches.size(), vram_applied, st.msg_inplace.size(), msg_patched,
                      st.msg_inplace_pending));
}

void write_vpatch(JsonOut& out) {
    XlateState& st = xlate_state();
    // This query can change state: with apply armed it runs a patch pass before listing. The list
    // is built afterwards, so its counters are read after that pass.
    const int now = st.apply_armed.load() ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    out.append(format("{\"applied_now\":%d,\"patches\":[", now));
    bool first = true;
    for (const VramPatch& p : st.vram_patches) {
        // A cheap early stop before formatting; append_item makes the exact check, with 2 for the
        // closing "]}".
        if (out.remaining() < 160) break;
        const std::string item = format("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",",
                                        p.x, p.y, p.w, p.h, static_cast<unsigned long long>(p.applied));
        if (!out.append_item(item, 2)) break;
        first = false;
    }
    out.append("]}");
}

void write_glyphs(JsonOut& out) {
    out.append("[");
    bool first = true;
    for (const GlyphLabel& g : xlate_state().glyph_labels) {
        if (out.remaining() < 256) break;
        const std::string item = format("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}",
                                        first ? "" : ",", g.addr, g.width, yes_no(g.patched),
                                        json_escape(g.text).c_str());
        // The label text has no fixed length, so an item may outgrow the 256 bytes tested above.
        // The comma is part of the item, so a refused one leaves no trailing comma.
        if (!out.append_item(item, 1)) break;
        first = false;
    }
    out.append("]");
}

void write_captured(JsonOut& out, bool todo_only) {
    out.append("[");
    bool first = true;
    for (const auto& [hash, r] : xlate_state().inv) {
        // Skipped before the room test, so translated records neither use space nor end the list.
        if (todo_only && r.xl) continue;
        if (out.remaining() < 512) break;
        std::string item = format("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                                  "\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                                  first ? "" : ",", static_cast<unsigned long long>(hash), r.addr, r.pc, r.ra,
                                  unsigned(r.len), static_cast<unsigned long long>(r.count),
                                  r.term == kXlateTermFfff ? "ffff" : "nul", yes_no(r.xl));
        // Two hex digits for each stored byte, which need no escaping whatever the encoding. They
        // can take the item past 512 bytes, so append_item still decides.
        for (uint8_t i = 0; i < r.stored; i++) item += format("%02x", r.bytes[i]);
        item += "\"}";
        if (!out.append_item(item, 1)) break;
        first = false;
    }
    out.append("]");
}

}  // namespace

extern "C" int text_xlate_debug_json(const char* query, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // Terminates the buffer up front, since append writes nothing when size is 1.
    buf[0] = '\0';
    JsonOut out{buf, size};
    const std::string q = query ? query : "stats";
    // Held until the return, covering the reload and the writers, which read the shared state
    // without locking. The mutex is not recursive, so none of them may take it again.
    std::lock_guard<std::mutex> lock(xlate_mutex());
    if (q == "reload") {
        // Reloads even when the language is unchanged, unlike text_xlate_set_language. The entry
        // count is read afterwards and so describes the new table.
        load_tables_locked();
        out.append(format("{\"reloaded\":true,\"entries\":%zu}", xlate_state().table.size()));
    } else if (q == "stats") {
        write_stats(out);
    } else if (q == "vpatch") {
        write_vpatch(out);
    } else if (q == "glyph") {
        write_glyphs(out);
    } else {
        write_captured(out, q == "todo");
    }
    return out.len;
}
