/*
 * Keeps a small table of muted and blocked players in memory, keyed by account id, and mirrors it
 * in moderation.ini. dorvik_moderation_load has to run first: it sets the path and fills the
 * table, and until then lookups find nobody and saving fails. Each change made through
 * dorvik_moderation_set rewrites the whole file at once. Level 1 stands for ignored and 2 for
 * blocked, and absence from the table is level 0. The table is a plain global without a lock, so
 * calls must not overlap.
 */
#include "launcher/netplay/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_file.h"

namespace {

struct ModerationEntry {
    char id[kModerationIdBytes];
    char label[kModerationLabelBytes];
    int32_t level;
};

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// The 1 taken off is the terminating zero. Any edit of the text above stops the build until this
// count is adjusted.
static_assert(sizeof kHeader - 1 == 561, "the file's header is 561 bytes");

constexpr size_t kLinePiece = 511;

ModerationEntry g_entries[kModerationMaxEntries];
int32_t g_count;
char g_path[1024];
bool g_loaded;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims blanks at both ends in place; returns the start.
char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    // The end is trimmed of carriage returns and newlines as well, which removes the line ending
    // that fgets leaves in place.
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = '\0';
    return s;
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// An id the file can hold as a key and read back as the same id.
bool id_storable(const char* id) {
    const size_t n = std::strlen(id);
    if (n == 0 || n >= kModerationIdBytes) return false;
    // read_line would take such a line for a section or a comment, so the entry would be gone
    // after the next load.
    if (id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
    if (is_blank(id[0]) || is_blank(id[n - 1])) return false;
    for (const char* c = id; *c; ++c) {
        // An equals sign would end the key early, a line break would split the entry, and the
        // semicolon separates ids in dorvik_moderation_blocked_list.
        if (*c == ';' || *c == '=' || is_control(static_cast<unsigned char>(*c))) return false;
    }
    return true;
}

// The label without control characters, cut to what the entry holds.
void copy_label(char* out, const char* label) {
    size_t used = 0;
    for (const char* c = label; *c && used + 1 < kModerationLabelBytes; ++c) {
        // The cast keeps bytes above 0x7F, as in UTF-8 names, from turning negative and being
        // taken for control characters.
        if (!is_control(static_cast<unsigned char>(*c))) out[used++] = *c;
    }
    out[used] = '\0';
}

int32_t find(const char* id) {
    if (!id || !*id) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        if (std::strcmp(g_entries[i].id, id) == 0) return i;
    }
    return -1;
}

// Appends without checking for room, so callers must test g_count against kModerationMaxEntries
// first.
void add(const char* id, const char* label, int32_t level) {
    ModerationEntry& e = g_entries[g_count++];
    std::snprintf(e.id, sizeof e.id, "%s", id);
    copy_label(e.label, label);
    e.level = level;
}

// One line of the file: a section switch or an entry of the current section.
void read_line(char* raw, int32_t* section) {
    char* line = trim(raw);
    if (!*line || *line == '#' || *line == ';') return;
    if (*line == '[') {
        *section = std::strcmp(line, "[ignored]") == 0 ? 1 : std::strcmp(line, "[blocked]") == 0 ? 2 : 0;
        return;
    }
    // Entries before the first header or under an unknown one are skipped, as both leave the
    // section at 0.
    if (*section == 0 || g_count >= kModerationMaxEntries) return;
    // The cut is at the first equals sign, so a label may contain more of them: "ab = x=y" gives
    // id "ab" and label "x=y".
    char* eq = std::strchr(line, '=');
    const char* label = "";
    if (eq) {
        *eq = '\0';
        label = trim(eq + 1);
    }
    const char* id = trim(line);
    if (!*id || std::strlen(id) >= kModerationIdBytes) return;
    add(id, label, *section);
}

std::string file_text() {
    std::string text(kHeader);
    static const char* const kSections[2] = {"[ignored]", "[blocked]"};
    for (int32_t level = 1; level <= 2; ++level) {
        bool any = false;
        for (int32_t i = 0; i < g_count; ++i) any = any || g_entries[i].level == level;
        // A level without entries gets no section header.
        if (!any) continue;
        text += "\n";
        text += kSections[level - 1];
        text += "\n";
        for (int32_t i = 0; i < g_count; ++i) {
            if (g_entries[i].level != level) continue;
            text += g_entries[i].id;
            text += " = ";
            text += g_entries[i].label;
            text += "\n";
        }
    }
    return text;
}

}  // namespace

extern "C" {

int32_t dorvik_moderation_load(const char* folder) {
    g_count = 0;
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && *folder ? folder : ".");
    // Set before the file is opened: a missing file is a normal empty list, and the next save can
    // create it.
    g_loaded = true;
    FILE* f = plat_fopen_regular(g_path);
    if (!f) return 0;
    char piece[kLinePiece + 1];
    int32_t section = 0;
    while (g_count < kModerationMaxEntries && std::fgets(piece, sizeof piece, f)) read_line(piece, &section);
    std::fclose(f);
    return 1;
}

int32_t dorvik_moderation_save(void) {
    if (!g_loaded) return -1;
    const std::string text = file_text();
    return plat_atomic_replace(g_path, text.data(), text.size(), 0644, nullptr) ? 0 : -1;
}

int32_t dorvik_moderation_level(const char* id) {
    const int32_t i = g_loaded ? find(id) : -1;
    return i < 0 ? 0 : g_entries[i].level;
}

int32_t dorvik_moderation_is_ignored(const char* id) {
    // Blocked players count as ignored too, since level 2 is above 0.
    return dorvik_moderation_level(id) > 0 ? 1 : 0;
}

int32_t dorvik_moderation_is_blocked(const char* id) {
    return dorvik_moderation_level(id) == 2 ? 1 : 0;
}

void dorvik_moderation_set(const char* id, const char* label, int32_t level) {
    if (!id || !*id) return;
    const int32_t i = find(id);
    if (i >= 0) {
        if (level == 0) {
            // The last entry fills the gap, so removal changes the order, and an index used with
            // dorvik_moderation_get may then name another player.
            g_entries[i] = g_entries[--g_count];
        } else {
            // An empty or null label keeps the stored name and changes just the level.
            if (label && *label) copy_label(g_entries[i].label, label);
            g_entries[i].level = level;
        }
        dorvik_moderation_save();
        return;
    }
    // Removing someone who is not listed, a full table and an id the file could not hold all end
    // here without a save.
    if (level == 0 || g_count >= kModerationMaxEntries || !id_storable(id)) return;
    add(id, label ? label : "", level);
    dorvik_moderation_save();
}

int32_t dorvik_moderation_count(void) {
    return g_loaded ? g_count : 0;
}

int32_t dorvik_moderation_get(int32_t index, char* id, size_t id_size, char* label, size_t label_size,
                              int32_t* level) {
    if (index < 0 || index >= dorvik_moderation_count()) return 0;
    const ModerationEntry& e = g_entries[index];
    if (id && id_size) std::snprintf(id, id_size, "%s", e.id);
    if (label && label_size) std::snprintf(label, label_size, "%s", e.label);
    if (level) *level = e.level;
    return 1;
}

size_t dorvik_moderation_blocked_list(char* buffer, size_t size) {
    const bool write = buffer && size;
    if (write) buffer[0] = '\0';
    if (!g_loaded) return 0;
    size_t need = 0;
    size_t used = 0;
    bool fits = true;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2) continue;
        // need keeps counting after the buffer is full, so the result is the full length without
        // the terminating zero. Ids "ab" and "cde" return 6 and need a buffer of 7.
        const size_t sep = need ? 1 : 0;
        const size_t n = std::strlen(g_entries[i].id);
        need += sep + n;
        if (!write || !fits) continue;
        // Ids are written whole or not at all, and nothing more is added after the first that does
        // not fit. With 6 bytes, "ab" and "cde" leave "ab" in the buffer.
        if (used + sep + n + 1 > size) {
            fits = false;
            continue;
        }
        if (sep) buffer[used++] = ';';
        // The extra byte copies the terminating zero, so the buffer is a complete string after
        // each id, and the next separator overwrites that zero.
        std::memcpy(buffer + used, g_entries[i].id, n + 1);
        used += n;
    }
    return need;
}

}  // extern "C"
