#include "host/start_refusal.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/plat_text.h"

namespace {

struct StartRefusalState {
    char kind[48];
    char title[96];
    char message[1024];
    char row_bios[320];
    char row_disc[320];
    char disc_warning[1024];
};

StartRefusalState s_refusal;

// Bounded output that always leaves room for the NUL. A cut never ends in the
// middle of a UTF-8 character: half a character would turn the report's text
// into an invalid byte.
struct BoundedText {
    char* dst;
    size_t capacity;
    size_t len = 0;
    bool cut = false;

    bool put(char c) {
        if (cut || len + 1 >= capacity) {
            cut = true;
            return false;
        }
        dst[len++] = c;
        return true;
    }
    void put_range(const char* begin, const char* end) {
        for (const char* p = begin; p < end && put(*p); ++p) {
        }
    }
    void finish() {
        if (cut) drop_partial_character();
        dst[len] = '\0';
    }
    void drop_partial_character() { len = plat_utf8_uncut_length(dst, len); }
};

bool is_slash(char c) {
    return c == '/' || c == '\\';
}

bool alnum_at(const char* p) {
    return std::isalnum(static_cast<unsigned char>(*p)) != 0;
}

bool drive_path_at(const char* line, const char* p, const char* end) {
    if (!std::isalpha(static_cast<unsigned char>(*p))) return false;
    if (end - p < 3 || p[1] != ':' || !is_slash(p[2])) return false;
    return p == line || !alnum_at(p - 1);
}

bool network_path_at(const char* line, const char* p, const char* end) {
    if (end - p < 2 || p[0] != '\\' || p[1] != '\\') return false;
    return p == line || p[-1] != '\\';
}

bool rooted_path_at(const char* line, const char* p, const char* end) {
    if (*p != '/' || p + 1 >= end) return false;
    if (p != line && !std::strchr("\t \"'(=", p[-1])) return false;
    if (p[1] == ' ' || p[1] == '/') return false;
    for (const char* q = p + 2; q < end; ++q) {
        if (*q == '/') return true;
    }
    return false;
}

const char* find_path_start(const char* line, const char* end) {
    for (const char* p = line; p < end; ++p) {
        if (drive_path_at(line, p, end) || network_path_at(line, p, end) || rooted_path_at(line, p, end))
            return p;
    }
    return nullptr;
}

void copy_line_without_folders(BoundedText* out, const char* line, const char* end) {
    const char* start = find_path_start(line, end);
    if (!start) {
        out->put_range(line, end);
        return;
    }
    out->put_range(line, start);
    const char* last_slash = start;
    for (const char* p = start; p < end; ++p) {
        if (is_slash(*p)) last_slash = p;
    }
    out->put_range(last_slash + 1, end);
}

void store_without_folders(char* dst, size_t capacity, const char* text) {
    if (!text) {
        dst[0] = '\0';
        return;
    }
    psx_start_refusal_without_folders(dst, capacity, text);
}

// --- JSON ---------------------------------------------------------------

bool in_range(const uint8_t* p, uint8_t lo, uint8_t hi) {
    return *p >= lo && *p <= hi;
}

// Length of the well-formed UTF-8 sequence at p, or 0.
size_t utf8_sequence_length(const uint8_t* p) {
    const uint8_t c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return in_range(p + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const uint8_t hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        return in_range(p + 1, lo, hi) && in_range(p + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const uint8_t lo = c == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return in_range(p + 1, lo, hi) && in_range(p + 2, 0x80, 0xBF) && in_range(p + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

struct JsonOut {
    char* dst;
    size_t size;
    size_t* pos;

    bool append(const char* bytes, size_t n) {
        if (*pos + n + 1 > size) return false;
        std::memcpy(dst + *pos, bytes, n);
        *pos += n;
        dst[*pos] = '\0';
        return true;
    }
    bool append(const char* text) { return append(text, std::strlen(text)); }
};

bool put_json_byte(JsonOut* out, const uint8_t* p, size_t* consumed) {
    *consumed = 1;
    const uint8_t c = *p;
    if (c == '\r') return true;
    if (c == '"') return out->append("\\\"");
    if (c == '\\') return out->append("\\\\");
    if (c == '\n') return out->append("\\n");
    if (c < 0x20) return out->append(" ");
    if (c < 0x80) return out->append(reinterpret_cast<const char*>(p), 1);
    if (const size_t n = utf8_sequence_length(p)) {
        *consumed = n;
        return out->append(reinterpret_cast<const char*>(p), n);
    }
    static const char kHex[] = "0123456789abcdef";
    const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    return out->append(escaped, 6);
}

size_t write_empty_or_null(char* buf, size_t size) {
    if (size < 5) {
        buf[0] = '\0';
        return 0;
    }
    std::memcpy(buf, "null", 5);
    return 4;
}

struct JsonMember {
    const char* name;
    const char* value;
};

// {"a": "x", "b": "y"}, or null when it does not fit.
size_t write_object(char* buf, size_t size, const JsonMember* members, size_t count) {
    if (size < 10) return write_empty_or_null(buf, size);
    size_t pos = 0;
    buf[0] = '\0';
    JsonOut out{buf, size, &pos};
    bool ok = out.append("{");
    for (size_t i = 0; ok && i < count; ++i) {
        ok = (i == 0 || out.append(", ")) && put_json_string(buf, size, &pos, members[i].name) &&
             out.append(": ") && put_json_string(buf, size, &pos, members[i].value);
    }
    ok = ok && out.append("}");
    return ok ? pos : write_empty_or_null(buf, size);
}

}  // namespace

extern "C" {

void psx_start_refusal_without_folders(char* dst, size_t capacity, const char* text) {
    if (!dst || capacity == 0) return;
    BoundedText out{dst, capacity};
    const char* line = text ? text : "";
    while (*line && !out.cut) {
        const char* end = std::strchr(line, '\n');
        const char* line_end = end ? end : line + std::strlen(line);
        copy_line_without_folders(&out, line, line_end);
        if (!end) break;
        out.put('\n');
        line = end + 1;
    }
    out.finish();
}

void psx_start_refusal_set(const char* kind, const char* title, const char* text) {
    if (!kind || !*kind || s_refusal.kind[0] != '\0') return;
    BoundedText k{s_refusal.kind, sizeof s_refusal.kind};
    k.put_range(kind, kind + std::strlen(kind));
    k.finish();
    store_without_folders(s_refusal.title, sizeof s_refusal.title, title);
    store_without_folders(s_refusal.message, sizeof s_refusal.message, text);
}

const char* psx_start_refusal_kind(void) {
    return s_refusal.kind[0] ? s_refusal.kind : nullptr;
}

void psx_start_note_launcher(const char* row, const char* text) {
    if (!row) return;
    char* dst = nullptr;
    if (std::strcmp(row, "bios") == 0)
        dst = s_refusal.row_bios;
    else if (std::strcmp(row, "disc") == 0)
        dst = s_refusal.row_disc;
    else
        return;
    store_without_folders(dst, sizeof s_refusal.row_bios, text);
}

void psx_start_refusal_reset(void) {
    s_refusal.kind[0] = '\0';
    s_refusal.title[0] = '\0';
    s_refusal.message[0] = '\0';
    s_refusal.row_bios[0] = '\0';
    s_refusal.row_disc[0] = '\0';
}

void psx_disc_warning_set(const char* text) {
    store_without_folders(s_refusal.disc_warning, sizeof s_refusal.disc_warning, text);
}

int put_json_string(char* dst, size_t size, size_t* pos, const char* text) {
    if (!dst || !pos) return 0;
    JsonOut out{dst, size, pos};
    if (!out.append("\"")) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p) {
        size_t consumed = 1;
        if (!put_json_byte(&out, p, &consumed)) return 0;
        p += consumed;
    }
    return out.append("\"") ? 1 : 0;
}

size_t psx_start_refusal_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (s_refusal.kind[0] == '\0') return write_empty_or_null(buf, size);
    const JsonMember members[] = {
        {"kind", s_refusal.kind}, {"title", s_refusal.title}, {"message", s_refusal.message}};
    return write_object(buf, size, members, 3);
}

size_t psx_start_launcher_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (s_refusal.row_bios[0] == '\0' && s_refusal.row_disc[0] == '\0') return write_empty_or_null(buf, size);
    const JsonMember members[] = {{"bios", s_refusal.row_bios}, {"disc", s_refusal.row_disc}};
    return write_object(buf, size, members, 2);
}

size_t psx_disc_warning_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (s_refusal.disc_warning[0] == '\0' || size < 5) return write_empty_or_null(buf, size);
    size_t pos = 0;
    return put_json_string(buf, size, &pos, s_refusal.disc_warning) ? pos : write_empty_or_null(buf, size);
}

}  // extern "C"
