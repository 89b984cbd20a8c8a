// Argument readers and reply appenders shared by every debug-server command.
// The readers never fail: a missing or malformed value gives the default.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The value of "key" as an int: an opening quote is skipped, then a C
// integer (decimal, 0x hex, leading-0 octal); anything else gives `fallback`.
int json_get_int(const char* line, const char* key, int fallback);
// The value of "key" as text in `out` (size bytes). Quoted values are copied
// raw; a bare all-digit value is rewritten as "0x%llX". Null when absent.
char* json_get_str(const char* line, const char* key, char* out, size_t size);
// A hexadecimal argument (the 32-byte reader, optional "0x"); 0 when absent.
int json_get_hex(const char* line, const char* key, uint32_t* out);
// A number argument in C syntax (the 32-byte reader: decimal, "0x" hex,
// leading-0 octal); 0 when absent.
int json_get_cnum(const char* line, const char* key, uint64_t* out);
// The value of "key" read as hexadecimal (at most max_chars characters, an
// optional 0x or 0X skipped; bare digits arrive as hex text from
// json_get_str) into *value; 0 when absent.
int json_get_hex_n(const char* line, const char* key, size_t max_chars, uint32_t* value);
// `text` escaped for a JSON string; cut before an escape that does not fit.
void json_escape_string(char* out, size_t size, const char* text);
// Appends formatted text at *pos; text that does not fit is cut and *pos
// stays inside the buffer.
void json_appendf(char* buffer, size_t size, size_t* position, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A JSON array of "0x%08X" words; cut short (but closed) near the end.
void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words, int count);

}  // extern "C"

#include <memory>

// A reply built in one heap block of `size` bytes; "oom" goes out at once
// when it cannot be had (then `ok()` is false and nothing else is sent).
struct DebugReply {
    std::unique_ptr<char[]> text;
    size_t size;
    size_t pos = 0;
    DebugReply(int id, size_t bytes);
    bool ok() const { return text != nullptr; }
    // Appends like json_appendf.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends the text as the reply's line.
    void send() const;
};
