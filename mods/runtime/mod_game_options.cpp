/*
 * Loads saved values for a set of guest variables from a key=value text file, hands them back in
 * place of the values the game stores, and writes the variables' current contents out again.
 * Configuring fills parallel arrays, indexed by field, and then parses the file; the store
 * functions find a field by address and substitute its loaded value. Saving reads guest memory,
 * not the loaded values, so changes made during play are kept.
 */
#include "mods/runtime/mod_game_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat_file.h"
#include "runtime/include/psx_memory.h"

namespace {

constexpr int kMaxFields = 32;
constexpr int kFormatVersion = 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

char g_path[1024];
int g_count;
char g_name[kMaxFields][32];
uint32_t g_addr[kMaxFields];
uint8_t g_size[kMaxFields];
int32_t g_vmin[kMaxFields];
int32_t g_vmax[kMaxFields];
// Meaningful only where g_loaded_valid is 1 at the same index; a refused file clears those flags
// and leaves the numbers behind.
uint32_t g_loaded[kMaxFields];
uint8_t g_loaded_valid[kMaxFields];
// Set when at least one value was accepted. Without it no store is substituted, and an all-zero
// save is skipped.
int g_have_file;
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;
uint32_t g_store_site[kMaxFields];

void copy_text(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text);
}

int field_named(const char* key) {
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_name[i], key) == 0) return i;
    return -1;
}

// One line of the file: the key before the first "=", the value after it
// read as a C integer with automatic base. False when the file is refused.
bool read_line(char* line, int* accepted) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') return true;
    char* eq = std::strchr(line, '=');
    if (!eq) return true;
    *eq = '\0';
    // Base 0 reads 0x10 as 16 and 010 as 8. Text that is not a number gives 0, which then faces
    // the range check like any other value.
    const long long value = std::strtoll(eq + 1, nullptr, 0);
    // A higher version returns false, which makes load_file drop even the values taken from
    // earlier lines; an equal or lower number passes.
    if (std::strcmp(line, "format_version") == 0) return value <= kFormatVersion;
    // The key must match exactly, blanks included: "name =3" counts as unknown and is skipped.
    const int i = field_named(line);
    if (i < 0) return true;
    if (value < g_vmin[i] || value > g_vmax[i]) {
        ++g_dbg_rejected;
        return true;
    }
    // For a repeated key the last value in range wins.
    g_loaded[i] = static_cast<uint32_t>(value);
    g_loaded_valid[i] = 1;
    ++*accepted;
    return true;
}

void load_file() {
    std::FILE* f = plat_fopen_regular_mode(g_path, "r");
    if (!f) return;
    g_dbg_fopen = 1;
    char line[256];
    int accepted = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (!read_line(line, &accepted)) {
            g_dbg_ver_bad = 1;
            std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);
            std::fclose(f);
            return;
        }
    }
    std::fclose(f);
    g_dbg_matched = accepted;
    g_have_file = accepted > 0 ? 1 : 0;
}

uint32_t current_value(int i) {
    uint32_t v = 0;
    // Joins the bytes low first: a two-byte field holding 0x34 then 0x12 gives 0x1234.
    for (int b = 0; b < g_size[i]; ++b) v |= uint32_t(psx_read_byte(g_addr[i] + uint32_t(b))) << (8 * b);
    return v;
}

// `text` as the inside of a JSON string.
void append_json_text(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
}

}  // namespace

extern "C" {

void game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                            const char* const* names, const int32_t* minimums, const int32_t* maximums,
                            int32_t count) {
    // With no fields, a call refused below leaves the store lookup nothing to match and the save
    // nothing to write.
    g_count = 0;
    if (!path || count <= 0 || !addresses) return;
    copy_text(g_path, sizeof g_path, path);
    const int n = count < kMaxFields ? count : kMaxFields;
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addresses[i];
        g_size[i] = sizes && sizes[i] == 2 ? 2 : 1;
        copy_text(g_name[i], sizeof g_name[i], names && names[i] ? names[i] : "f");
        g_vmin[i] = minimums ? minimums[i] : INT32_MIN;
        g_vmax[i] = maximums ? maximums[i] : INT32_MAX;
    }
    // Must come before load_file: field_named searches just the first g_count names, so with 0
    // each key would be unknown.
    g_count = n;
    g_have_file = 0;
    g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    std::memset(g_loaded, 0, sizeof g_loaded);
    std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);
    load_file();
}

uint32_t g_psx_game_option_sites = 0;

void game_options_set_store_sites(const uint32_t* pcs, int32_t count) {
    g_psx_game_option_sites = 0;
    if (!pcs || count <= 0) return;
    const int n = count < kMaxFields ? count : kMaxFields;
    for (int i = 0; i < n; ++i) g_store_site[i] = pcs[i] & kPhysicalMask;
    g_psx_game_option_sites = uint32_t(n);
}

uint32_t psx_game_option_store_at(uint32_t pc, uint32_t address, uint32_t value) {
    // Both sides are compared without their segment bits, so a site given as 0x80012340 also
    // matches 0xA0012340.
    for (uint32_t i = 0; i < g_psx_game_option_sites; ++i)
        if (g_store_site[i] == (pc & kPhysicalMask)) return psx_game_option_store(address, value);
    return value;
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        if ((g_addr[i] & kPhysicalMask) != (address & kPhysicalMask)) continue;
        // The first field with this address decides, even when it has no loaded value and the
        // game's own passes through.
        return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count == 0) return;
    uint32_t values[kMaxFields];
    bool all_zero = true;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        all_zero = all_zero && values[i] == 0;
    }
    // Zeros throughout with no accepted file can mean the game never set its options, so no file
    // of zeros is written.
    if (all_zero && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(kFormatVersion) + "\n";
    for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
    // A crash or kill during the write leaves the previous file whole.
    plat_atomic_replace(g_path, text.data(), text.size(), 0644, nullptr);
}

int32_t game_options_debug_json(char* buffer, int32_t size) {
    std::string path = g_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                  "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, kFormatVersion);
    std::string doc = head;
    append_json_text(doc, path.c_str());
    doc += "\",\"fields\":[";
    const size_t room = size > 0 ? size_t(size) : 0;
    for (int i = 0; i < g_count; ++i) {
        std::string field = i ? ",{\"name\":\"" : "{\"name\":\"";
        append_json_text(field, g_name[i]);
        char rest[192];
        std::snprintf(rest, sizeof rest,
                      "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i], current_value(i));
        field += rest;
        if (doc.size() + field.size() + 2 >= room) break;  // the fields stop where the buffer is full
        doc += field;
    }
    // Counts the two closing characters added next but not the terminator. A result of size or
    // more means even the header did not fit, and the copied text is cut.
    const int32_t length = int32_t(doc.size()) + 2;
    doc += "]}";
    if (buffer && size > 0) copy_text(buffer, room, doc.c_str());
    return length;
}

}  // extern "C"
