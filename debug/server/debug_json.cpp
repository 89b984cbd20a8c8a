#include "debug/server/debug_json.h"

#include "debug/server/debug_server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The first "key" in double quotes anywhere in the line, and the value
// start after the blanks and colons that follow; null when absent.
const char* find_value(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    char pattern[128];
    const int n = std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof pattern) return nullptr;
    const char* at = std::strstr(line, pattern);
    if (!at) return nullptr;
    at += n;
    while (*at == ' ' || *at == ':') ++at;
    return at;
}

void append_v(char* buffer, size_t size, size_t* position, const char* format, va_list ap) {
    if (*position + 1 >= size) return;
    const int n = std::vsnprintf(buffer + *position, size - *position, format, ap);
    if (n > 0) *position = std::min(size - 1, *position + static_cast<size_t>(n));
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

extern "C" {

int json_get_int(const char* line, const char* key, int fallback) {
    const char* v = find_value(line, key);
    if (!v) return fallback;
    if (*v == '"') ++v;
    if (!((*v >= '0' && *v <= '9') || *v == '-')) return fallback;
    // The 32-bit long of the original platform: wrap like it.
    return static_cast<int>(static_cast<int32_t>(std::strtoll(v, nullptr, 0)));
}

char* json_get_str(const char* line, const char* key, char* out, size_t size) {
    if (!out || size == 0) return nullptr;
    const char* v = find_value(line, key);
    if (!v) return nullptr;
    size_t n = 0;
    if (*v == '"') {
        for (++v; *v && *v != '"' && n + 1 < size; ++v) out[n++] = *v;
        out[n] = 0;
        return out;
    }
    for (; *v && *v != '}' && *v != ' ' && *v != ',' && n + 1 < size; ++v) out[n++] = *v;
    out[n] = 0;
    if (all_digits(out)) {
        const unsigned long long value = std::strtoull(out, nullptr, 10);
        std::snprintf(out, size, "0x%llX", value);
    }
    return out;
}

int json_get_hex(const char* line, const char* key, uint32_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    *out = static_cast<uint32_t>(std::strtoull(text, nullptr, 16));
    return 1;
}

int json_get_cnum(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    *out = std::strtoull(text, nullptr, 0);
    return 1;
}

int json_get_hex_n(const char* line, const char* key, size_t max_chars, uint32_t* value) {
    char text[64];
    if (!json_get_str(line, key, text, max_chars + 1 < sizeof text ? max_chars + 1 : sizeof text)) return 0;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *value = static_cast<uint32_t>(std::strtoull(p, nullptr, 16));
    return 1;
}

void json_escape_string(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t n = 0;
    out[0] = 0;
    if (!text) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char esc[8];
        size_t len = 0;
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(*p);
            len = 2;
        } else if (*p < 0x20) {
            std::snprintf(esc, sizeof esc, "\\u%04X", *p);
            len = 6;
        } else {
            esc[0] = static_cast<char>(*p);
            len = 1;
        }
        if (n + len + 1 > size) break;
        std::memcpy(out + n, esc, len);
        n += len;
    }
    out[n] = 0;
}

void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words, int count) {
    if (!buffer || !position || size < 18 || *position + 2 >= size) return;
    size_t pos = *position;
    buffer[pos++] = '[';
    for (int i = 0; i < count && pos + 16 < size; ++i) {
        const int n = std::snprintf(buffer + pos, size - pos, "%s\"0x%08X\"", i ? "," : "", words[i]);
        if (n < 0 || pos + static_cast<size_t>(n) >= size - 1) break;
        pos += static_cast<size_t>(n);
    }
    buffer[pos++] = ']';
    buffer[pos] = 0;
    *position = pos;
}

void json_appendf(char* buffer, size_t size, size_t* position, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    append_v(buffer, size, position, format, ap);
    va_end(ap);
}

}  // extern "C"

DebugReply::DebugReply(int id, size_t bytes) : text(new (std::nothrow) char[bytes]), size(bytes) {
    if (text)
        text[0] = 0;
    else
        debug_server_send_error(id, "oom");
}

void DebugReply::add(const char* format, ...) {
    if (!text) return;
    va_list ap;
    va_start(ap, format);
    append_v(text.get(), size, &pos, format, ap);
    va_end(ap);
}

void DebugReply::send() const {
    if (text) debug_server_send_line(text.get());
}
