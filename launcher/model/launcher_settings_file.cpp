// The SNES profile's config.ini: one constant table of keys, a tolerant
// line reader and a writer of changed keys only.
#include "launcher/model/launcher_settings_file.h"

#include <strings.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input/launcher_ini.h"
#include "platform/plat_file.h"

namespace {

using Settings = DorvikLauncherCSettings;
using GameInfo = DorvikLauncherCGameInfo;

// Tells convert and write_row how a value is spelled in the file. Their two switches have to
// agree, so that a saved value loads back as the same number.
enum class Kind { Integer, Switch, Output, Aspect, Vsync, Text };

// Ties one key of the file to one field of the settings record. Loading and saving walk the same
// rows, so a new row of an existing kind is both read and written.
struct Row {
    const char* section;
    const char* key;
    size_t offset;  // of the field in the settings record
    size_t size;    // text rows: the field's size
    Kind kind;
    // Both ends belong to the range, and load and save alike ignore a number outside it: with 1
    // and 600, neither 0 nor 601 passes. Text rows carry 0, 0, which is not looked at.
    int32_t lo, hi;
    int32_t GameInfo::*offer;  // null: always
};

// Also the step from the first to the second element of a per-player array, as in the SourceP2 and
// DeadzoneP2 rows.
constexpr size_t kInt = sizeof(int32_t);

#define FIELD(name) offsetof(Settings, name)

const Row kRows[] = {
    {"Graphics", "WindowScale", FIELD(WindowScale), kInt, Kind::Integer, 1, 8, nullptr},
    {"Graphics", "Fullscreen", FIELD(Fullscreen), kInt, Kind::Integer, 0, 2, nullptr},
    {"Graphics", "IgnoreAspectRatio", FIELD(IgnoreAspectRatio), kInt, Kind::Switch, 0, 1, nullptr},
    {"Graphics", "LinearFiltering", FIELD(LinearFiltering), kInt, Kind::Switch, 0, 1, nullptr},
    {"Graphics", "OutputMethod", FIELD(OutputMethod), kInt, Kind::Output, 0, 2, nullptr},
    {"Graphics", "Shader", FIELD(Shader), sizeof(Settings::Shader), Kind::Text, 0, 0, &GameInfo::offers_shader},
    {"Graphics", "DisplayAspect", FIELD(DisplayAspect), kInt, Kind::Aspect, 0, 2, &GameInfo::offers_display_aspect},
    {"Graphics", "FrameBlend", FIELD(FrameBlend), kInt, Kind::Switch, 0, 1, &GameInfo::offers_frame_blend},
    {"Graphics", "VSync", FIELD(VSync), kInt, Kind::Vsync, 1, 3, &GameInfo::offers_vsync},
    {"Graphics", "Renderer", FIELD(Renderer), sizeof(Settings::Renderer), Kind::Text, 0, 0, &GameInfo::offers_renderer},
    {"Sound", "EnableAudio", FIELD(EnableAudio), kInt, Kind::Switch, 0, 1, nullptr},
    {"Sound", "AudioFreq", FIELD(AudioFreq), kInt, Kind::Integer, 8000, 96000, nullptr},
    {"Sound", "Volume", FIELD(Volume), kInt, Kind::Integer, 0, 100, nullptr},
    {"Sound", "Msu1Enabled", FIELD(Msu1Enabled), kInt, Kind::Switch, 0, 1, &GameInfo::offers_msu1},
    {"Sound", "Msu1Dir", FIELD(Msu1Dir), sizeof(Settings::Msu1Dir), Kind::Text, 0, 0, &GameInfo::offers_msu1},
    {"General", "SkipLauncher", FIELD(SkipLauncher), kInt, Kind::Switch, 0, 1, nullptr},
    {"General", "RunAhead", FIELD(RunAhead), kInt, Kind::Integer, 0, 4, &GameInfo::offers_run_ahead},
    {"Rewind", "Enabled", FIELD(RewindEnabled), kInt, Kind::Switch, 0, 1, &GameInfo::offers_rewind},
    {"Rewind", "Depth", FIELD(RewindDepth), kInt, Kind::Integer, 1, 600, &GameInfo::offers_rewind},
    {"Rewind", "Interval", FIELD(RewindInterval), kInt, Kind::Integer, 1, 60, &GameInfo::offers_rewind},
    {"Controller", "SourceP1", FIELD(SourceP), kInt, Kind::Integer, 0, 2, nullptr},
    {"Controller", "SourceP2", FIELD(SourceP) + kInt, kInt, Kind::Integer, 0, 2, nullptr},
    {"GamepadMap", "Deadzone", FIELD(Deadzone), kInt, Kind::Integer, 0, 100, nullptr},
    {"GamepadMap", "DeadzoneP2", FIELD(Deadzone) + kInt, kInt, Kind::Integer, 0, 100, nullptr},
    {"Controller", "GuidP1", FIELD(GuidP), sizeof(Settings::GuidP[0]), Kind::Text, 0, 0, nullptr},
    {"Controller", "GuidP2", FIELD(GuidP) + sizeof(Settings::GuidP[0]), sizeof(Settings::GuidP[0]), Kind::Text, 0,
     0, nullptr},
};

#undef FIELD

// Counts the terminator: 2046 characters and their newline just fit, and one more before the
// newline makes read_line report the line as too long.
constexpr size_t kLineBytes = 2048;
constexpr size_t kSectionBytes = 64;

bool equal(const char* text, const char* other) {
    return strcasecmp(text, other) == 0;
}

// A row with an offer reads `g`, which load and save have already checked for null. A key the game
// does not offer is neither loaded nor saved.
bool applies(const Row& row, const GameInfo* g) {
    return !row.offer || g->*row.offer != 0;
}

int32_t& int_field(Settings* s, const Row& row) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + row.offset);
}

// Copies the bytes out, so write_row may call it before it looks at the kind; for a text row the
// number means nothing and goes unused.
int32_t int_field(const Settings* s, const Row& row) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + row.offset, sizeof v);
    return v;
}

const char* text_field(const Settings* s, const Row& row) {
    return reinterpret_cast<const char*>(s) + row.offset;
}

// The fallback is a bare name, so it resolves against the current directory.
const char* path_of(const GameInfo* g) {
    return g->settings_file_path && *g->settings_file_path ? g->settings_file_path : "config.ini";
}

// Trims blanks at both ends in place; the start of the text.
char* trim(char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v') ++text;
    // Text of blanks alone has been skipped up to its terminator by now, so the length is 0 and
    // the result is an empty string.
    size_t n = std::strlen(text);
    while (n > 0 && std::strchr(" \t\r\n\f\v", text[n - 1])) text[--n] = '\0';
    return text;
}

bool parse_integer(const char* text, int32_t* out) {
    // strtol takes nothing from an empty text and leaves `end` on the terminator, which the check
    // below would accept as a valid 0.
    if (!*text) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // spoil a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // `*end` refuses trailing characters, as in "12x". The INT32 bounds matter where long is wider
    // than 32 bits, ERANGE where the number exceeds long itself.
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Ignores case and yields `base` plus the position found: "opengl" among the output names with
// base 0 gives 2.
bool parse_named(const char* text, const char* const* names, int32_t count, int32_t base, int32_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        if (equal(text, names[i])) {
            *out = base + i;
            return true;
        }
    }
    return false;
}

// Does not check the row's range; apply_line does that afterwards. A switch value of "2" therefore
// converts here and is dropped there.
bool convert(const Row& row, const char* text, int32_t* out) {
    static const char* const kOutputs[3] = {"SDL", "SDL-Software", "OpenGL"};
    switch (row.kind) {
        case Kind::Integer: return parse_integer(text, out);
        case Kind::Switch:
            if (equal(text, "true")) return *out = 1, true;
            if (equal(text, "false")) return *out = 0, true;
            return parse_integer(text, out);
        case Kind::Output: return parse_named(text, kOutputs, 3, 0, out);
        case Kind::Aspect: {
            static const char* const kAspects[3][3] = {
                {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
            // The position that parse_named stores is overwritten by the row number, so "8:7",
            // "SquarePixels" and "1" all give 1.
            for (int32_t v = 0; v < 3; ++v)
                if (parse_named(text, kAspects[v], 3, 0, out)) return *out = v, true;
            return false;
        }
        // The record's numbers differ from the file's: "0" loads as 2 and "adaptive" as 3, while a
        // plain "2" or "3" in the file is not recognised.
        case Kind::Vsync:
            if (equal(text, "1") || equal(text, "true")) return *out = 1, true;
            if (equal(text, "0") || equal(text, "false")) return *out = 2, true;
            if (equal(text, "adaptive")) return *out = 3, true;
            return false;
        case Kind::Text: return false;
    }
    return false;
}

// Cuts `line` up in place at its first '=', so a value may hold further ones. An unknown key, a
// row not offered or a bad value leaves the record as it was.
void apply_line(Settings* s, const GameInfo* g, const char* section, char* line) {
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    const char* key = trim(line);
    char* value = trim(eq + 1);
    for (const Row& row : kRows) {
        if (!equal(row.section, section) || !equal(row.key, key) || !applies(row, g)) continue;
        if (row.kind == Kind::Text) {
            // Strictly less leaves room for the terminator, and longer text is dropped whole, not
            // cut. A '#' or ';' stays part of a text value, because the comment cut below is for
            // the other kinds.
            if (std::strlen(value) < row.size) std::memcpy(reinterpret_cast<char*>(s) + row.offset, value, std::strlen(value) + 1);
            return;
        }
        // Drops a trailing comment: "50 ; loud" becomes "50 " here and "50" after the trim.
        value[std::strcspn(value, "#;")] = '\0';
        int32_t v = 0;
        if (convert(row, trim(value), &v) && v >= row.lo && v <= row.hi) int_field(s, row) = v;
        return;
    }
}

// Reads one line into `buf`; false at the end of the file. A line longer
// than the buffer is read to its end and reported as `too_long`.
bool read_line(std::FILE* f, char* buf, bool* too_long) {
    if (!std::fgets(buf, kLineBytes, f)) return false;
    *too_long = false;
    if (std::strchr(buf, '\n')) return true;
    // Without a newline this is either the file's last line or one that overflows the buffer; one
    // character of lookahead tells them apart.
    const int next = std::fgetc(f);
    if (next == EOF) return true;
    *too_long = true;
    // The rest has to be consumed, or the next call would return the tail as a line of its own.
    for (int c = next; c != EOF && c != '\n'; c = std::fgetc(f)) {
    }
    return true;
}

// The caller has checked numeric values against the row's range, and the name tables rely on it:
// they are indexed with `v` directly, and 0 to 2 matches their three entries.
void write_row(const char* path, const Row& row, const Settings* s) {
    char value[32];
    const int32_t v = int_field(s, row);
    switch (row.kind) {
        case Kind::Output: {
            static const char* const kNames[3] = {"SDL", "SDL-Software", "OpenGL"};
            launcher_ini_kv_write(path, row.section, row.key, kNames[v]);
            return;
        }
        case Kind::Aspect: {
            static const char* const kNames[3] = {"4:3", "8:7", "1:1"};
            launcher_ini_kv_write(path, row.section, row.key, kNames[v]);
            return;
        }
        case Kind::Vsync:
            // The reverse of convert: 2 is written as "0", 3 as "adaptive" and 1 as "1".
            launcher_ini_kv_write(path, row.section, row.key, v == 2 ? "0" : v == 3 ? "adaptive" : "1");
            return;
        case Kind::Text: launcher_ini_kv_write(path, row.section, row.key, text_field(s, row)); return;
        case Kind::Integer:
        case Kind::Switch: std::snprintf(value, sizeof value, "%d", v); break;
    }
    launcher_ini_kv_write(path, row.section, row.key, value);
}

bool text_changed(const Row& row, const Settings* current, const Settings* snapshot) {
    const char* a = text_field(current, row);
    const char* b = text_field(snapshot, row);
    // strcmp and strpbrk below run to a terminator, so both fields must hold one within their
    // size.
    if (!std::memchr(a, '\0', row.size) || !std::memchr(b, '\0', row.size)) return false;
    // A line break inside the value would spread it over two lines of the file, so such text
    // counts as unchanged and is not written.
    return std::strcmp(a, b) != 0 && !std::strpbrk(a, "\r\n");
}

}  // namespace

extern "C" {

// The gate of both operations. A null `g` or system name gives 0, so load and save can use `g`
// unchecked after it.
int32_t launcher_settings_supported(const DorvikLauncherCGameInfo* g) {
    return g && g->system_name && equal(g->system_name, "SUPER NINTENDO") ? 1 : 0;
}

// Fields without a usable line keep what the caller put there, so defaults have to be set
// beforehand. When a key appears twice the last usable value wins: Volume=40 followed by Volume=70
// gives 70.
void launcher_settings_load(DorvikLauncherCSettings* s, const DorvikLauncherCGameInfo* g) {
    if (!s || !launcher_settings_supported(g)) return;
    std::FILE* f = plat_fopen_regular(path_of(g));
    if (!f) return;
    char buf[kLineBytes];
    char section[kSectionBytes] = "";
    bool too_long = false;
    while (read_line(f, buf, &too_long)) {
        if (too_long) continue;
        char* line = trim(buf);
        if (!*line || *line == '#' || *line == ';') continue;
        if (*line == '[') {
            char* close = std::strchr(line, ']');
            // Cleared before the bracket is checked, so keys after a broken header belong to no
            // section and do not land in the previous one.
            section[0] = '\0';
            if (!close) continue;
            *close = '\0';
            std::snprintf(section, sizeof section, "%s", trim(line + 1));
            continue;
        }
        if (section[0]) apply_line(s, g, section, line);
    }
    std::fclose(f);
}

void launcher_settings_save(const DorvikLauncherCSettings* current, const DorvikLauncherCSettings* snapshot,
                            const DorvikLauncherCGameInfo* g) {
    if (!current || !snapshot || !launcher_settings_supported(g)) return;
    const char* path = path_of(g);
    for (const Row& row : kRows) {
        if (!applies(row, g)) continue;
        if (row.kind == Kind::Text) {
            if (text_changed(row, current, snapshot)) write_row(path, row, current);
            continue;
        }
        const int32_t v = int_field(current, row);
        // The range check also keeps write_row's name tables within bounds.
        if (v != int_field(snapshot, row) && v >= row.lo && v <= row.hi) write_row(path, row, current);
    }
    // These two keys have no row in the table, so load does not read them. They follow from the
    // source: 2 writes "true", and any other changed value writes "false".
    for (int p = 0; p < 2; ++p) {
        if (current->SourceP[p] == snapshot->SourceP[p]) continue;
        launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                              current->SourceP[p] == 2 ? "true" : "false");
    }
}

}  // extern "C"
