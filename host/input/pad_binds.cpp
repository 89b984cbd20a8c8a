/*
 * Keeps gamepad mappings per device in memory, one store for each spec, and mirrors them in an INI
 * file that may hold other sections too. The calls that read or change bindings get their store
 * from loaded_store(), which reads the file again when the path differs from the loaded one.
 * Setters then find or create the pad by GUID, change it and have write_ini() rebuild the whole
 * file. Loading may write as well, to create a missing file, to store repaired directions or to
 * add newer inputs.
 */
#include "host/input/pad_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/input/binding_file.h"
#include "host/input/binding_names.h"

namespace bf = psx::binding_file;

namespace {

constexpr int kMaxInputs = 24;
constexpr int kMaxPads = 16;
constexpr size_t kEntrySize = 48;  // one source name, 47 characters

typedef char Entry[kEntrySize];

// Must stay plain data, because it is cleared with memset. A zero in_use marks a free slot, and an
// empty map entry means the input is unbound.
struct PadMap {
    char guid[40];
    char name[64];
    int32_t name_custom;
    int32_t deadzone;
    Entry map[kMaxInputs];
    int32_t in_use;
};

// A null spec marks a free store. The spec is kept and compared by address, so it has to outlive
// the store and be the same object on each call.
struct PadBindsStore {
    const PadBindsSpec* spec;
    // The [mapping] section laid over the spec's defaults; new pads are copied from it.
    Entry default_map[kMaxInputs];
    PadMap pads[kMaxPads];
    int32_t loaded;
    char path[1024];
};

PadBindsStore s_stores[DUI_PAD_MAX_STORES];

int input_count(const PadBindsSpec* spec) {
    // Caps the spec at the size of the map arrays: a count of 30 would use the first 24 inputs.
    return spec->count < kMaxInputs ? spec->count : kMaxInputs;
}

// Gives an empty string for a missing table or entry, so callers can compare and copy without a
// null check.
const char* spec_default(const PadBindsSpec* spec, int i) {
    return spec->defaults && spec->defaults[i] ? spec->defaults[i] : "";
}

int clamp_percent(long v) {
    return static_cast<int>(v < 0 ? 0 : v > 100 ? 100 : v);
}

const char* file_path(const PadBindsStore* st) {
    // An empty path, which a null one is stored as, means input.ini in the working directory.
    return st->path[0] ? st->path : "input.ini";
}

bool has_text(const char* s) {
    return s && *s;
}

PadMap* find_pad(PadBindsStore* st, std::string_view guid) {
    if (guid.empty()) return nullptr;
    // Cut to the 39 characters a slot can hold, so a longer GUID still matches its stored form.
    // The comparison is case-sensitive, and load_ini() stores GUIDs in lower case.
    guid = guid.substr(0, sizeof(PadMap::guid) - 1);
    for (PadMap& p : st->pads) {
        if (p.in_use && guid == p.guid) return &p;
    }
    return nullptr;
}

// A new pad starts from the descriptor's defaults with the [mapping]
// section's sources laid over them.
PadMap* alloc_map(PadBindsStore* st, std::string_view guid) {
    if (guid.empty()) return nullptr;
    // A known pad comes back unchanged, so a second section for it adds to its map instead of
    // resetting it.
    if (PadMap* found = find_pad(st, guid)) return found;
    for (PadMap& p : st->pads) {
        if (p.in_use) continue;
        std::memset(&p, 0, sizeof p);
        p.in_use = 1;
        p.deadzone = st->spec->default_deadzone;
        bf::copy_cut(p.guid, sizeof p.guid, guid);
        for (int i = 0; i < input_count(st->spec); ++i) {
            // An empty shared entry falls back to the spec's default, the same choice
            // dui_pad_binds_label() makes for an unknown pad.
            bf::copy_cut(p.map[i], kEntrySize,
                         st->default_map[i][0] ? st->default_map[i] : spec_default(st->spec, i));
        }
        return &p;
    }
    // The 16 slots are taken; callers treat null as nothing to do.
    return nullptr;
}

// One source per input: the first of a list, lower case, "none" for nothing.
void parse_mapping_line(const PadBindsSpec* spec, Entry* map, std::string_view key, std::string_view value) {
    // A key that matches no input falls through the loop and is ignored.
    const std::string k = bf::lower_ascii(key.substr(0, 31));
    for (int i = 0; i < input_count(spec); ++i) {
        if (k != spec->key_names[i]) continue;
        value = value.substr(0, kEntrySize - 1);
        // "Y, B" is stored as "y". "none" becomes an empty entry, the reverse of what
        // append_entry() writes.
        std::string v = bf::lower_ascii(bf::trim(value.substr(0, value.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        bf::copy_cut(map[i], kEntrySize, v);
        return;
    }
}

// A pad copies default_map when it is first mentioned, so [mapping] lines further down do not
// reach it. Files from write_ini() don't depend on that order, since they spell out each input of
// each pad.
void load_ini(PadBindsStore* st, const std::string& text) {
    enum { kOther, kMapping, kPad, kGamepads } section = kOther;
    PadMap* pad = nullptr;
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view inner = line.substr(1);
            const std::string name = bf::lower_ascii(inner.substr(0, inner.find(']')).substr(0, 95));
            section = kOther;
            pad = nullptr;
            if (name == "mapping") {
                section = kMapping;
            } else if (name == "gamepads") {
                section = kGamepads;
            } else if (name.compare(0, 8, "mapping.") == 0 && name.size() > 8) {
                section = kPad;
                // Null when the pad table is full; the section's lines are then skipped.
                pad = alloc_map(st, std::string_view(name).substr(8));
            }
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = bf::trim_right(line.substr(0, eq));
        const std::string_view value = bf::trim_left(line.substr(eq + 1));
        if (section == kMapping) {
            parse_mapping_line(st->spec, st->default_map, key, value);
        } else if (section == kPad && pad) {
            const std::string k = bf::lower_ascii(key.substr(0, 31));
            if (k == "deadzone") {
                // Text that is not a number reads as 0, and 250 is cut to 100.
                pad->deadzone = clamp_percent(std::atol(std::string(value).c_str()));
            } else if (k == "name_custom") {
                pad->name_custom = std::atol(std::string(value).c_str()) != 0;
            } else if (k == "name") {
                // The [gamepads] list has the last word on names.
                if (!pad->name[0]) bf::copy_cut(pad->name, sizeof pad->name, value);
            } else {
                parse_mapping_line(st->spec, pad->map, key, value);
            }
        } else if (section == kGamepads) {
            // Lowered and cut like a section's GUID, so both spellings lead to one pad. A listed
            // pad is created even if it has no mapping section. Its name replaces an earlier one.
            PadMap* named = alloc_map(st, bf::lower_ascii(key.substr(0, 39)));
            if (named) bf::copy_cut(named->name, sizeof named->name, value);
        }
    }
}

// Undoes a direction input that took a neighbour's default source while the
// neighbour still has it (two directions on one button). A deliberate swap,
// where the neighbour moved too, stays.
bool heal_cardinals(const PadBindsSpec* spec, Entry* map) {
    // Take two directions with defaults dpup and dpdown. If the first is set to dpdown and the
    // second still has dpdown, the first goes back to dpup. If the second has moved to dpup, no
    // neighbour holds its default and the swap stays.
    const int first = spec->cardinal_first < 0 ? 0 : spec->cardinal_first;
    int end = first + spec->cardinal_count;
    if (end > input_count(spec)) end = input_count(spec);
    bool healed = false;
    for (int i = first; i < end; ++i) {
        const char* def_i = spec_default(spec, i);
        // An unbound direction is left alone, as is one already on its default.
        if (!map[i][0] || std::strcmp(map[i], def_i) == 0) continue;
        for (int j = first; j < end; ++j) {
            const char* def_j = spec_default(spec, j);
            if (j == i || std::strcmp(def_j, map[i]) != 0 || std::strcmp(map[j], def_j) != 0) continue;
            bf::copy_cut(map[i], kEntrySize, def_i);
            healed = true;
            break;
        }
    }
    return healed;
}

// Fills name only when it returns true; the name is lowered, so section matching ignores case.
bool is_header(std::string_view line, std::string* name) {
    line = bf::trim_left(line);
    if (line.empty() || line.front() != '[') return false;
    const std::string_view inner = line.substr(1);
    *name = bf::lower_ascii(inner.substr(0, inner.find(']')));
    return true;
}

// These sections are dropped from the old file and written anew from memory; other sections are
// carried over.
bool owned_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

void append_entry(std::string* out, int width, const char* key, const char* entry) {
    // Pads the key to the common width: at width 9, "up" is followed by seven spaces before " = ".
    char line[160];
    std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, entry[0] ? entry : "none");
    *out += line;
}

// Writes the other sections first, then the pad names, the shared mapping and one section per pad.
// Comments inside the rebuilt sections are not kept.
void write_ini(PadBindsStore* st) {
    const PadBindsSpec* spec = st->spec;
    std::string old;
    // A file that is there but unreadable would lose its other sections.
    if (bf::read_whole(file_path(st), &old) == bf::ReadStatus::kUnreadable) return;
    int width = spec->key_width;
    if (width <= 0) {
        // Starts at the length of "name_custom", the longest fixed key, and grows to the longest
        // input name.
        width = 11;
        for (int i = 0; i < input_count(spec); ++i) {
            const int len = static_cast<int>(std::strlen(spec->key_names[i]));
            if (len > width) width = len;
        }
    }
    std::string out;
    // Starts false so that lines above the first header are kept. The flag then holds until the
    // next header.
    bool owned = false;
    for (const std::string& line : bf::split_lines(old)) {
        std::string name;
        if (is_header(line, &name)) owned = owned_section(name);
        if (owned || bf::trim(line).empty()) continue;
        out += line + "\n";
    }
    // The seed goes in only when nothing of the old file was carried over, which includes a
    // missing file.
    if (out.empty() && spec->seed) out = spec->seed;
    bool any_named = false;
    for (const PadMap& p : st->pads) any_named = any_named || (p.in_use && p.name[0]);
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadMap& p : st->pads) {
            if (p.in_use && p.name[0]) out += std::string(p.guid) + " = " + p.name + "\n";
        }
        out += "\n";
    }
    out += "[mapping]\n";
    for (int i = 0; i < input_count(spec); ++i)
        append_entry(&out, width, spec->key_names[i], st->default_map[i]);
    out += "\n";
    for (const PadMap& p : st->pads) {
        // A deleted pad loses its section here, because its old one was filtered out above.
        if (!p.in_use) continue;
        char line[160];
        out += "[mapping." + std::string(p.guid) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", width, "deadzone",
                      clamp_percent(p.deadzone), width, "name_custom", p.name_custom ? 1 : 0);
        out += line;
        for (int i = 0; i < input_count(spec); ++i) append_entry(&out, width, spec->key_names[i], p.map[i]);
        out += "\n";
    }
    bf::write_whole(file_path(st), out);
}

// One line starting with any of the prefixes is enough to count as up to date. The prefix list
// must end in null, and the caller checks that there is one.
bool lacks_probe_lines(const PadBindsSpec* spec, const std::string& text) {
    for (const std::string& raw : bf::buffered_lines(text, 256)) {
        const std::string_view line = bf::trim_left(raw);
        for (const char* const* probe = spec->legacy_probe; *probe; ++probe) {
            if (line.substr(0, std::strlen(*probe)) == *probe) return false;
        }
    }
    return true;
}

// Rebuilds the store from nothing: the spec's defaults, then the file, then the repair, and a
// write if one is needed.
void load_store(PadBindsStore* st, const char* path) {
    bf::copy_cut(st->path, sizeof st->path, path ? path : "");
    for (int i = 0; i < kMaxInputs; ++i) {
        bf::copy_cut(st->default_map[i], kEntrySize,
                     i < input_count(st->spec) ? spec_default(st->spec, i) : "");
    }
    // Pads from a previously loaded file must not leak into this one.
    std::memset(st->pads, 0, sizeof st->pads);
    std::string text;
    const bf::ReadStatus status = bf::read_whole(file_path(st), &text);
    if (status == bf::ReadStatus::kOk) load_ini(st, text);
    bool healed = heal_cardinals(st->spec, st->default_map);
    for (PadMap& p : st->pads) {
        // The repair stands left of the "or" so that it runs for each pad; the other way round,
        // the first repaired map would stop the rest from being checked.
        if (p.in_use) healed = heal_cardinals(st->spec, p.map) || healed;
    }
    // Only a missing file is created: an existing one that cannot be read
    // keeps the user's bindings on disk.
    if (status == bf::ReadStatus::kMissing || (status == bf::ReadStatus::kOk && healed)) {
        write_ini(st);
    } else if (status == bf::ReadStatus::kOk && st->spec->legacy_probe && lacks_probe_lines(st->spec, text)) {
        // Files from before the stick inputs existed gain them with defaults.
        write_ini(st);
    }
    st->loaded = 1;
}

// Looks through all stores for the spec before taking a free one, so a spec does not end up with
// two.
PadBindsStore* ensure_init(const PadBindsSpec* spec) {
    if (!spec) return nullptr;
    for (PadBindsStore& st : s_stores) {
        if (st.spec == spec) return &st;
    }
    for (PadBindsStore& st : s_stores) {
        if (st.spec) continue;
        std::memset(&st, 0, sizeof st);
        st.spec = spec;
        return &st;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \u2014 raise DUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

PadBindsStore* loaded_store(const PadBindsSpec* spec, const char* path) {
    PadBindsStore* st = ensure_init(spec);
    if (!st) return nullptr;
    // A null or empty path fails this test, so the file is read again on each such call. A reload
    // refills the pad table, so a PadMap pointer must not be kept from one call to the next.
    if (!(st->loaded && has_text(path) && st->path[0] && std::strcmp(st->path, path) == 0))
        load_store(st, path);
    return st;
}

bool valid_input(const PadBindsStore* st, int input) {
    return input >= 0 && input < input_count(st->spec);
}

// The position is the input number used by callers, and kPsxPadDefaults follows the same order:
// input 4 is "triangle" with the default "y".
constexpr const char* kPsxPadKeyName[] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};

constexpr const char* kPsxPadDefaults[] = {
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
    "y",
    "b",
    "a",
    "x",
    "leftshoulder",
    "lefttrigger",
    "rightshoulder",
    "righttrigger",
    "leftstick",
    "rightstick",
    "start",
    "back",
    "lefty-",
    "lefty+",
    "leftx-",
    "leftx+",
    "righty-",
    "righty+",
    "rightx-",
    "rightx+",
};

constexpr const char* kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

// Its [controller] section is not among the rebuilt ones, so later writes carry it over with any
// edits made to it.
constexpr const char* kPsxSeed =
    "; Quelvaron input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

}  // namespace

extern "C" {

// The count of 24 has to match the length of both tables above.
const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9,
                                  kPsxSeed,       kPsxLegacyProbe, 0};

void dui_pad_binds_init(const PadBindsSpec* spec, const char* path) {
    PadBindsStore* st = ensure_init(spec);
    if (!st) return;
    // Reads the file even if this path is already loaded, which picks up changes made on disk; the
    // other calls would keep the copy in memory.
    st->loaded = 0;
    load_store(st, path);
}

void dui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* guid, int input, int kind,
                       int code, int direction) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid) || !valid_input(st, input)) return;
    // Binding an input of an unknown pad creates that pad with a full default map.
    PadMap* pad = alloc_map(st, guid);
    if (!pad) return;
    std::string source;
    // Kind 1 is a button and kind 2 an axis half; any other kind, or a button without a name,
    // leaves the input unbound. An axis named "lefty" with direction -1 gives "lefty-", while 0 or
    // more gives "lefty+".
    if (kind == 1) {
        const char* name = psx_pad_button_name(code);
        source = name ? name : "";
    } else if (kind == 2) {
        const char* name = psx_pad_axis_name(code);
        source = std::string(has_text(name) ? name : "axis") + (direction < 0 ? "-" : "+");
    }
    bf::copy_cut(pad->map[input], kEntrySize, source);
    write_ini(st);
}

void dui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid)) return;
    PadMap* pad = alloc_map(st, guid);
    if (!pad) return;
    // Returns to the spec's defaults rather than the file's [mapping] section. Name and deadzone
    // stay as they are.
    for (int i = 0; i < input_count(spec); ++i) bf::copy_cut(pad->map[i], kEntrySize, spec_default(spec, i));
    write_ini(st);
}

void dui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid)) return;
    PadMap* pad = alloc_map(st, guid);
    if (!pad) return;
    // "Gamepad" is what a pad without a name of its own is called, so it must not replace a real
    // one.
    const bool usable_name = has_text(name) && std::strcmp(name, "Gamepad") != 0;
    // A name the user chose survives reconnecting the pad, unless it is empty.
    if (usable_name && (!pad->name_custom || !pad->name[0])) bf::copy_cut(pad->name, sizeof pad->name, name);
    // A negative deadzone leaves the stored one as it is.
    if (deadzone >= 0) pad->deadzone = deadzone > 100 ? 100 : deadzone;
    write_ini(st);
}

void dui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid)) return;
    PadMap* pad = alloc_map(st, guid);
    if (!pad) return;
    // Unlike dui_pad_binds_remember(), this replaces a custom name too, and a negative deadzone
    // selects the spec's default.
    if (has_text(name)) bf::copy_cut(pad->name, sizeof pad->name, name);
    pad->name_custom = custom ? 1 : 0;
    pad->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
    write_ini(st);
}

void dui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid) || !has_text(name)) return;
    PadMap* pad = alloc_map(st, guid);
    if (!pad) return;
    bf::copy_cut(pad->name, sizeof pad->name, name);
    // Marks the name as chosen, so dui_pad_binds_remember() will not overwrite it.
    pad->name_custom = 1;
    write_ini(st);
}

void dui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid)) return;
    // Only looks the pad up: creating one here would add an entry just to remove it, and an
    // unknown GUID leaves the file unwritten.
    PadMap* pad = find_pad(st, guid);
    if (!pad) return;
    pad->in_use = 0;
    write_ini(st);
}

void dui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int input, char* buf,
                         int size) {
    if (!buf || size <= 0) return;
    PadBindsStore* st = loaded_store(spec, path);
    // Also the answer for an invalid input number or when no store is available.
    const char* text = "(unbound)";
    if (st && valid_input(st, input)) {
        const PadMap* pad = has_text(guid) ? find_pad(st, guid) : nullptr;
        // A known pad's empty entry is an unbound input (the file says
        // "none"); only an unknown pad shows the defaults it would start from.
        if (pad) {
            if (pad->map[input][0]) text = pad->map[input];
        } else if (st->default_map[input][0]) {
            text = st->default_map[input];
        } else if (spec_default(spec, input)[0]) {
            text = spec_default(spec, input);
        }
    }
    bf::copy_cut(buf, static_cast<size_t>(size), text);
}

int dui_pad_binds_known_count(const PadBindsSpec* spec, const char* path) {
    PadBindsStore* st = loaded_store(spec, path);
    int n = 0;
    if (st) {
        for (const PadMap& p : st->pads) n += p.in_use ? 1 : 0;
    }
    return n;
}

int dui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int n, char* guid, int guid_size,
                           char* name, int name_size) {
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || n < 0) return 0;
    for (const PadMap& p : st->pads) {
        // Free slots are skipped without counting. With pads in slots 0 and 2 and n = 1, slot 0
        // lowers n to 0 and slot 2 is returned.
        if (!p.in_use || n-- > 0) continue;
        if (guid && guid_size > 0) bf::copy_cut(guid, static_cast<size_t>(guid_size), p.guid);
        std::string shown = p.name;
        if (shown.empty() || shown == "Gamepad") {
            const size_t len = std::strlen(p.guid);
            // Tells nameless pads apart by the last eight characters of the GUID; a 32-character
            // one is shown from offset 24.
            shown = len >= 8 ? std::string("Controller \u2026") + (p.guid + len - 8) : "Controller";
        }
        if (name && name_size > 0) bf::copy_cut(name, static_cast<size_t>(name_size), shown);
        return 1;
    }
    return 0;
}

void dui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* buf, int size) {
    // Emptied first, so an unknown pad or a missing store leaves an empty string rather than old
    // text.
    if (buf && size > 0) buf[0] = '\0';
    PadBindsStore* st = loaded_store(spec, path);
    if (!st || !has_text(guid) || !buf || size <= 0) return;
    if (const PadMap* pad = find_pad(st, guid)) bf::copy_cut(buf, static_cast<size_t>(size), pad->name);
}

int dui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* st = loaded_store(spec, path);
    const PadMap* pad = st && has_text(guid) ? find_pad(st, guid) : nullptr;
    return pad && pad->name_custom ? 1 : 0;
}

int dui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* st = loaded_store(spec, path);
    const PadMap* pad = st && has_text(guid) ? find_pad(st, guid) : nullptr;
    if (pad) return clamp_percent(pad->deadzone);
    // An unknown pad reports the deadzone it would be created with.
    return spec ? spec->default_deadzone : 0;
}

void dui_pad_binds_sibling_path(const char* base, const char* file, char* buf, int size) {
    if (!buf || size <= 0) return;
    if (!has_text(file)) {
        buf[0] = '\0';
        return;
    }
    std::string out = file;
    if (base) {
        const std::string_view b = base;
        const size_t sep = b.find_last_of("/\\");
        // Keeps the directory of base with its separator: "cfg/game.ini" and "input.ini" give
        // "cfg/input.ini". A base without a separator leaves the file name alone.
        if (sep != std::string_view::npos) out = std::string(b.substr(0, sep + 1)) + file;
    }
    bf::copy_cut(buf, static_cast<size_t>(size), out);
}

// This and the following functions pass kPsxPadSpec to the general calls, so they share one store,
// and using a different path in any of them reloads it.
void dui_psx_pad_binds_init(const char* path) {
    dui_pad_binds_init(&kPsxPadSpec, path);
}

void dui_psx_pad_binds_label(const char* path, const char* guid, int input, char* buf, int size) {
    dui_pad_binds_label(&kPsxPadSpec, path, guid, input, buf, size);
}

void dui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int direction) {
    dui_pad_binds_set(&kPsxPadSpec, path, guid, input, kind, code, direction);
}

void dui_psx_pad_binds_reset(const char* path, const char* guid) {
    dui_pad_binds_reset(&kPsxPadSpec, path, guid);
}

void dui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    dui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}

void dui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone) {
    dui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, custom, deadzone);
}

void dui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    dui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}

void dui_psx_pad_binds_delete(const char* path, const char* guid) {
    dui_pad_binds_delete(&kPsxPadSpec, path, guid);
}

int dui_psx_pad_binds_known_count(const char* path) {
    return dui_pad_binds_known_count(&kPsxPadSpec, path);
}

int dui_psx_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                               int name_size) {
    return dui_pad_binds_known_at(&kPsxPadSpec, path, n, guid, guid_size, name, name_size);
}

void dui_psx_pad_binds_name(const char* path, const char* guid, char* buf, int size) {
    dui_pad_binds_name(&kPsxPadSpec, path, guid, buf, size);
}

int dui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return dui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}

int dui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return dui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}

}  // extern "C"
