// The runtime menu engine. Pages are not stored: every page query walks the
// item table (menus hold tens of items), so the model allocates only at
// creation.
#include "host/menu/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kStatusFrames = 180;
constexpr uint32_t kSavedFrames = 90;
constexpr size_t kPrefixBytes = 256;
// The longest folder path that fits, without its terminating zero.
constexpr size_t kFolderPathMax = sizeof(DorvikRuntimeUi::folder_path) - 1;
// A row number no walk reaches, so page_walk runs to the end and reports the full count.
constexpr size_t kCountOnly = static_cast<size_t>(-1);

// Items with no path, or an empty one, share a section called "Settings".
const char* effective_path(const DorvikRuntimeUiItem* item) {
    return (item->path && item->path[0]) ? item->path : "Settings";
}

// Accepts "Video/Screen" but not "/Video", "Video/" or "Video//Screen", so each component has at
// least one character. The length test comes first, as p[n - 1] needs a non-empty string.
bool path_valid(const char* p) {
    const size_t n = std::strlen(p);
    return n > 0 && p[0] != '/' && p[n - 1] != '/' && !std::strstr(p, "//");
}

// Cuts the text to fit and terminates it; null counts as empty. Source and destination must not
// overlap.
void copy_cut(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    const char* s = src ? src : "";
    size_t n = std::strlen(s);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, s, n);
    dst[n] = '\0';
}

// Compares the ids, not the addresses; a null id equals an empty one.
bool same_id(const DorvikRuntimeUiItem* a, const DorvikRuntimeUiItem* b) {
    return std::strcmp(a->id ? a->id : "", b->id ? b->id : "") == 0;
}

bool section_valid(const DorvikRuntimeUi* ui) {
    return ui->section < ui->section_count && ui->sections[ui->section];
}

// The result of a page walk: the row asked for (an item, or a folder
// component) and the number of rows seen.
struct Walk {
    // Set for an item row; a folder row has `folder` instead, which points into an item's path and
    // is not terminated there, so folder_len must be used with it.
    const DorvikRuntimeUiItem* item = nullptr;
    const char* folder = nullptr;
    size_t folder_len = 0;
    bool found = false;
    size_t count = 0;
};

// Builds "section" or "section/folder"; false when it does not fit.
bool page_prefix(const DorvikRuntimeUi* ui, char (&out)[kPrefixBytes], size_t* len) {
    const char* name = ui->sections[ui->section];
    const int n = ui->folder_path[0] ? std::snprintf(out, sizeof out, "%s/%s", name, ui->folder_path)
                                     : std::snprintf(out, sizeof out, "%s", name);
    // A cut prefix could match the wrong items, so the page counts as empty instead.
    if (n < 0 || static_cast<size_t>(n) >= sizeof out) return false;
    *len = static_cast<size_t>(n);
    return true;
}

// The part of an item's path after the page prefix, or null when the item
// is not below it.
const char* below_prefix(const DorvikRuntimeUiItem* item, const char* prefix, size_t plen) {
    // An empty rest means the item sits on this page, and a rest starting with '/' means it lies
    // in a folder below. Anything else is a longer name, as "VideoExtra" is for the prefix
    // "Video".
    const char* p = effective_path(item);
    if (!path_valid(p) || std::strncmp(p, prefix, plen) != 0) return nullptr;
    return p + plen;
}

// Rows follow the item table's order. With the paths "Video", "Video/Screen" and
// "Video/Screen/Shape", the page "Video" has two rows: the first item and the folder "Screen".
Walk page_walk(const DorvikRuntimeUi* ui, size_t want) {
    Walk w;
    if (!section_valid(ui)) return w;
    char prefix[kPrefixBytes];
    size_t plen = 0;
    if (!page_prefix(ui, prefix, &plen)) return w;
    const DorvikRuntimeUiItem* items = ui->spec.items;
    for (size_t i = 0; i < ui->spec.item_count; ++i) {
        const char* rest = below_prefix(&items[i], prefix, plen);
        if (!rest) continue;
        const char* comp = nullptr;
        size_t clen = 0;
        if (rest[0] == '/' && rest[1]) {
            comp = rest + 1;
            clen = std::strcspn(comp, "/");
            bool seen = false;
            // A folder gets its row from the first item below it; later items of the same folder
            // add none. Searching back through the table avoids keeping a list of folders seen.
            for (size_t j = 0; j < i && !seen; ++j) {
                const char* r = below_prefix(&items[j], prefix, plen);
                seen = r && r[0] == '/' && std::strcspn(r + 1, "/") == clen && std::memcmp(r + 1, comp, clen) == 0;
            }
            if (seen) continue;
        } else if (rest[0]) {
            continue;  // the prefix ends inside a component
        }
        // Tested before counting, so `want` is zero-based.
        if (w.count == want) {
            w.found = true;
            w.item = comp ? nullptr : &items[i];
            w.folder = comp;
            w.folder_len = clen;
            return w;
        }
        ++w.count;
    }
    return w;
}

// Folders and missing rows count as enabled; is_enabled is asked only about real items.
bool row_enabled_item(const DorvikRuntimeUi* ui, size_t row, bool* is_item) {
    const Walk w = page_walk(ui, row);
    *is_item = w.found && w.item;
    return !*is_item || !ui->spec.is_enabled || ui->spec.is_enabled(ui->spec.user, w.item);
}

// Row 0 stays selected when skipping is off or no row on the page is enabled.
void select_first_row(DorvikRuntimeUi* ui) {
    ui->row = 0;
    if (!(ui->spec.behaviour_flags & kRuntimeUiSkipDisabled) || !ui->spec.is_enabled) return;
    const size_t n = page_walk(ui, kCountOnly).count;
    for (size_t r = 0; r < n; ++r) {
        bool item = false;
        if (row_enabled_item(ui, r, &item)) {
            ui->row = r;
            return;
        }
    }
}

// Each status change goes through here. It drops a pending confirmation, so code that arms one
// must do so after this call, and it raises the serial by which change_value notices a message set
// by a callback.
void set_status_for(DorvikRuntimeUi* ui, const char* text, uint32_t frames) {
    copy_cut(ui->status_text, sizeof ui->status_text, text);
    ui->status_frames = ui->status_text[0] ? frames : 0;
    ui->status_frac = 0.0f;
    ui->pending_confirm = nullptr;
    ++ui->status_serial;
}

void clear_folder(DorvikRuntimeUi* ui) {
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

// The prompts run parallel to the item table, so the item's position gives the index. An item from
// outside the table has no prompt.
const char* confirm_prompt(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item) {
    if (!ui->owned_confirms || item < ui->spec.items || item >= ui->spec.items + ui->spec.item_count) return nullptr;
    return ui->owned_confirms[item - ui->spec.items];
}

// The confirmation lasts only as long as its prompt: once status_frames is 0, the next press asks
// again.
bool confirm_armed(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item) {
    return ui->pending_confirm && same_id(ui->pending_confirm, item) && ui->status_frames != 0;
}

// An item with a prompt needs two presses: the first shows the prompt and arms the item, the
// second disarms it and runs the action.
void run_action(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item) {
    if (const char* prompt = confirm_prompt(ui, item)) {
        if (confirm_armed(ui, item)) {
            ui->pending_confirm = nullptr;
        } else {
            set_status_for(ui, prompt, kStatusFrames);
            // Set after the status call, which would otherwise clear it.
            ui->pending_confirm = item;
            return;
        }
    }
    if (ui->spec.activate(ui->spec.user, item)) set_status_for(ui, "Done", kSavedFrames);
}

// Editing starts from a copy, so the item's own value is unchanged until the text is committed.
void start_text_edit(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item) {
    dorvik_runtime_ui_current_text(ui, item, ui->text_buffer, sizeof ui->text_buffer);
    ui->text_editing = 1;
}

// Toggles flip whatever the direction, choices wrap around and other kinds stop at their limits.
// For three choices numbered from 0, stepping on from 2 gives (2 + 1 + 3) % 3 = 0. False means
// there is no step to take.
bool next_value(const DorvikRuntimeUiItem* item, int delta, int repeat, int32_t value, int32_t* out) {
    const int64_t sign = delta < 0 ? -1 : 1;
    if (item->kind == kRuntimeUiToggle) {
        // A held key would otherwise flip the toggle back and forth.
        if (repeat) return false;
        *out = value == 0 ? 1 : 0;
        return true;
    }
    if (item->kind == kRuntimeUiChoice) {
        // Worked out in 64 bits, as max - min can exceed the 32-bit range.
        const int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                             : static_cast<int64_t>(item->max) - item->min + 1;
        if (n < 1) return false;
        if (item->choice_values) {
            // A value missing from the list is treated as the first entry, so a step forward goes
            // to the second and a step back to the last.
            int64_t i = 0;
            for (int64_t k = 0; k < n; ++k) {
                if (item->choice_values[k] == value) {
                    i = k;
                    break;
                }
            }
            *out = item->choice_values[(i + sign + n) % n];
        } else {
            *out = static_cast<int32_t>(item->min + ((static_cast<int64_t>(value) - item->min + sign + n) % n));
        }
        return true;
    }
    const int64_t s = item->step < 1 ? 1 : item->step;
    // Clamped instead of wrapped: with max 10 and step 4, going up from 8 gives 10, and going down
    // from there gives 6.
    int64_t v = static_cast<int64_t>(value) + sign * s;
    if (v < item->min) v = item->min;
    if (v > item->max) v = item->max;
    *out = static_cast<int32_t>(v);
    return true;
}

void change_value(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, int delta, int repeat) {
    const DorvikRuntimeUiSpec& s = ui->spec;
    if (!s.set_value || !s.get_value) return;
    int32_t value = 0;
    if (!s.get_value(s.user, item, &value)) return;
    int32_t next = 0;
    // At the end of a range nothing is written, and neither "Saved" nor on_changed follows.
    if (!next_value(item, delta, repeat, value, &next) || next == value) return;
    const uint32_t serial = ui->status_serial;
    // Leaving here on a refusal keeps a prompt the callback may just have raised through
    // dorvik_runtime_ui_confirm, still armed for the next press.
    if (!s.set_value(s.user, item, next)) return;
    // An unchanged serial means the callback set no message of its own; if it did, that message
    // stays instead of "Saved".
    if (ui->status_serial == serial) {
        set_status_for(ui, "Saved", kSavedFrames);
    } else {
        ui->pending_confirm = nullptr;
    }
    if (s.on_changed) s.on_changed(s.user);
}

void move_row(DorvikRuntimeUi* ui, int dir) {
    if (!ui->in_section) {
        if (ui->section_count == 0) {
            ui->section = 0;
            return;
        }
        // Adding count - 1 steps back without going below zero in unsigned arithmetic: from
        // section 0 of 3, up gives (0 + 3 + 2) % 3 = 2.
        ui->section = (ui->section + ui->section_count + (dir < 0 ? ui->section_count - 1 : 1)) % ui->section_count;
        return;
    }
    const size_t n = page_walk(ui, kCountOnly).count;
    if (n == 0) return;
    const size_t step = dir < 0 ? n - 1 : 1;
    size_t r = ui->row % n;
    if (!(ui->spec.behaviour_flags & kRuntimeUiSkipDisabled)) {
        ui->row = (r + step) % n;
        return;
    }
    // At most one full round, so a page with every item disabled ends the loop and leaves the
    // selection where it was.
    for (size_t tries = 0; tries < n; ++tries) {
        r = (r + step) % n;
        bool item = false;
        if (row_enabled_item(ui, r, &item)) {
            ui->row = r;
            return;
        }
    }
}

// Goes up one level per press: out of the innermost folder, then to the section list, then out of
// the menu.
void back_key(DorvikRuntimeUi* ui) {
    if (!ui->in_section) {
        dorvik_runtime_ui_close(ui);
    } else if (!dorvik_runtime_ui_leave_folder(ui)) {
        ui->in_section = 0;
        ui->row = 0;
    }
}

// Also used on half-built models: calloc left the unset pointers null and section_count covers
// only names already stored. The caller's item table is not freed.
void free_model(DorvikRuntimeUi* ui) {
    if (ui->sections) {
        for (size_t i = 0; i < ui->section_count; ++i) std::free(ui->sections[i]);
    }
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui->owned_confirms);
    std::free(ui);
}

// True also when the section already exists; false only when memory runs out.
bool add_section(DorvikRuntimeUi* ui, const char* path) {
    const size_t len = std::strcspn(path, "/");
    for (size_t i = 0; i < ui->section_count; ++i) {
        if (std::strlen(ui->sections[i]) == len && std::memcmp(ui->sections[i], path, len) == 0) return true;
    }
    char* name = static_cast<char*>(std::calloc(len + 1, 1));
    if (!name) return false;
    std::memcpy(name, path, len);
    ui->sections[ui->section_count++] = name;
    return true;
}

}  // namespace

extern "C" {

DorvikRuntimeUi* dorvik_runtime_ui_create(const DorvikRuntimeUiSpec* spec) {
    if (!spec || !spec->items || spec->item_count == 0) return nullptr;
    auto* ui = static_cast<DorvikRuntimeUi*>(std::calloc(1, sizeof(DorvikRuntimeUi)));
    if (!ui) return nullptr;
    // A shallow copy: the item table, its strings and the callbacks' user data must outlive the
    // model.
    ui->spec = *spec;
    ui->backdrop_dim = 150.0f / 255.0f;
    ui->backdrop_opacity = 1.0f;
    // One slot per item is enough, since an item adds at most one section.
    ui->sections = static_cast<char**>(std::calloc(spec->item_count, sizeof(char*)));
    if (!ui->sections) {
        free_model(ui);
        return nullptr;
    }
    for (size_t i = 0; i < spec->item_count; ++i) {
        const char* p = effective_path(&spec->items[i]);
        // Sections appear in the order the table first names them. An item with a malformed path
        // is left out of the pages but does not stop creation.
        if (path_valid(p) && !add_section(ui, p)) {
            free_model(ui);
            return nullptr;
        }
    }
    return ui;
}

void dorvik_runtime_ui_destroy(DorvikRuntimeUi* ui) {
    if (!ui) return;
    // Reported while the model still exists, so an owner that paused something on opening hears of
    // the close.
    if (ui->open && ui->spec.on_open_changed) ui->spec.on_open_changed(ui->spec.user, 0);
    free_model(ui);
}

int dorvik_runtime_ui_is_open(const DorvikRuntimeUi* ui) {
    return ui && ui->open ? 1 : 0;
}

// Starts at the section list with the last section still selected. Calling it on an open menu
// returns there without a second callback.
void dorvik_runtime_ui_open(DorvikRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->row = 0;
    clear_folder(ui);
    if (!ui->open) {
        ui->open = 1;
        if (ui->spec.on_open_changed) ui->spec.on_open_changed(ui->spec.user, 1);
    }
}

void dorvik_runtime_ui_close(DorvikRuntimeUi* ui) {
    if (!ui) return;
    // Ends an edit without committing its text.
    ui->text_editing = 0;
    // Takes an unanswered prompt away with its confirmation, so a press after reopening cannot run
    // the action; other messages stay.
    if (ui->pending_confirm) {
        ui->status_text[0] = '\0';
        ui->status_frames = 0;
        ui->status_frac = 0.0f;
        ui->pending_confirm = nullptr;
    }
    if (ui->open) {
        // Cleared before the callback, which therefore sees a closed menu and can call close again
        // without a loop.
        ui->open = 0;
        ui->in_section = 0;
        clear_folder(ui);
        if (ui->spec.on_open_changed) ui->spec.on_open_changed(ui->spec.user, 0);
    }
}

void dorvik_runtime_ui_enter_section(DorvikRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    clear_folder(ui);
    select_first_row(ui);
}

int dorvik_runtime_ui_open_section(DorvikRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (size_t i = 0; i < ui->section_count; ++i) {
        if (std::strcmp(ui->sections[i], name) == 0) {
            // Opening comes first, because it resets the view to the section list.
            dorvik_runtime_ui_open(ui);
            dorvik_runtime_ui_enter_section(ui, i);
            return 1;
        }
    }
    return 0;
}

// Drops the whole folder path at once, unlike dorvik_runtime_ui_leave_folder, which goes up one
// level.
void dorvik_runtime_ui_leave_section(DorvikRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->row = 0;
    clear_folder(ui);
}

int dorvik_runtime_ui_enter_folder(DorvikRuntimeUi* ui, size_t row) {
    if (!ui) return 0;
    const Walk w = page_walk(ui, row);
    if (!w.found || w.item || ui->folder_depth >= kRuntimeUiMaxFolderDepth) return 0;
    const size_t have = std::strlen(ui->folder_path);
    const size_t sep = have ? 1 : 0;
    // All refusals come before the first change, so a failed call leaves the page as it was.
    if (have + sep + w.folder_len > kFolderPathMax) return 0;
    // Remembers the cursor of the page being left; dorvik_runtime_ui_leave_folder takes it back in
    // reverse order.
    ui->folder_rows[ui->folder_depth++] = ui->row;
    if (sep) ui->folder_path[have] = '/';
    std::memcpy(ui->folder_path + have + sep, w.folder, w.folder_len);
    ui->folder_path[have + sep + w.folder_len] = '\0';
    select_first_row(ui);
    return 1;
}

int dorvik_runtime_ui_leave_folder(DorvikRuntimeUi* ui) {
    if (!ui || !ui->folder_path[0]) return 0;
    // "Screen/Shape" becomes "Screen", and a single component becomes the empty path, which is the
    // section's own page.
    char* slash = std::strrchr(ui->folder_path, '/');
    if (slash) {
        *slash = '\0';
    } else {
        ui->folder_path[0] = '\0';
    }
    if (ui->folder_depth > 0) {
        ui->row = ui->folder_rows[--ui->folder_depth];
    } else {
        ui->row = 0;
    }
    return 1;
}

// Section "Video" with folder path "Screen/Shape" reads "Video > Screen > Shape"; a short buffer
// cuts the title.
void dorvik_runtime_ui_page_title(const DorvikRuntimeUi* ui, char* buf, size_t len) {
    if (!buf || len == 0) return;
    buf[0] = '\0';
    if (!ui || !section_valid(ui)) return;
    size_t pos = 0;
    auto put = [&](const char* s) {
        for (; *s; ++s) {
            // Leaves room for a whole separator and the terminating zero, and keeps pos below len,
            // so the subtraction cannot wrap.
            if (len - pos < 5) return false;
            if (*s == '/') {
                std::memcpy(buf + pos, " > ", 3);
                pos += 3;
            } else {
                buf[pos++] = *s;
            }
        }
        return true;
    };
    if (put(ui->sections[ui->section]) && ui->folder_path[0] && put("/")) put(ui->folder_path);
    buf[pos] = '\0';
}

size_t dorvik_runtime_ui_page_entry_count(const DorvikRuntimeUi* ui) {
    return ui ? page_walk(ui, kCountOnly).count : 0;
}

// Null means either a folder or no such row; a folder is told apart by the name written to
// name_buf.
const DorvikRuntimeUiItem* dorvik_runtime_ui_page_entry(const DorvikRuntimeUi* ui, size_t row, char* name_buf,
                                                        size_t len) {
    if (name_buf && len) name_buf[0] = '\0';
    if (!ui || row == kCountOnly) return nullptr;
    const Walk w = page_walk(ui, row);
    if (!w.found) return nullptr;
    if (!w.item && name_buf && len) {
        const size_t n = w.folder_len < len - 1 ? w.folder_len : len - 1;
        std::memcpy(name_buf, w.folder, n);
        name_buf[n] = '\0';
    }
    return w.item;
}

// Counts the items directly on the section's page; those in folders have longer paths and do not
// match.
size_t dorvik_runtime_ui_section_item_count(const DorvikRuntimeUi* ui, size_t section) {
    size_t n = 0;
    if (!ui || section >= ui->section_count) return 0;
    for (size_t i = 0; i < ui->spec.item_count; ++i) {
        if (std::strcmp(effective_path(&ui->spec.items[i]), ui->sections[section]) == 0) ++n;
    }
    return n;
}

const DorvikRuntimeUiItem* dorvik_runtime_ui_section_item(const DorvikRuntimeUi* ui, size_t section, size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->spec.item_count; ++i) {
        // The && order matters: n goes down only for items of this section.
        if (std::strcmp(effective_path(&ui->spec.items[i]), ui->sections[section]) == 0 && n-- == 0) {
            return &ui->spec.items[i];
        }
    }
    return nullptr;
}

int dorvik_runtime_ui_item_enabled(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item) {
    if (!ui || !item) return 0;
    return !ui->spec.is_enabled || ui->spec.is_enabled(ui->spec.user, item) ? 1 : 0;
}

int dorvik_runtime_ui_current_value(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, int32_t* out) {
    if (!ui || !item || !out || !ui->spec.get_value) return 0;
    return ui->spec.get_value(ui->spec.user, item, out) ? 1 : 0;
}

// Accept arrives with delta 1 and activate set, the arrows with activate clear. So actions, text
// items and folders answer only to Accept, while on a value item Accept steps forward like the
// right arrow.
void dorvik_runtime_ui_adjust_current(DorvikRuntimeUi* ui, int delta, int activate, int repeat) {
    if (!ui || !section_valid(ui)) return;
    const Walk w = page_walk(ui, ui->row);
    if (!w.found) return;
    if (!w.item) {
        if (activate && !repeat && ui->folder_depth <= kRuntimeUiMaxFolderDepth - 1) {
            dorvik_runtime_ui_enter_folder(ui, ui->row);
        }
        return;
    }
    const DorvikRuntimeUiItem* item = w.item;
    // Tested at the time of the key press, so an item disabled while selected does nothing.
    if (!dorvik_runtime_ui_item_enabled(ui, item)) return;
    if (item->kind == kRuntimeUiAction) {
        if (activate && !repeat && ui->spec.activate) run_action(ui, item);
        return;
    }
    if (item->kind == kRuntimeUiText) {
        if (activate && !repeat) start_text_edit(ui, item);
        return;
    }
    change_value(ui, item, delta, repeat);
}

void dorvik_runtime_ui_current_text(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, char* buf,
                                    size_t len) {
    if (!buf || len == 0) return;
    buf[0] = '\0';
    if (ui && item && ui->spec.get_text && !ui->spec.get_text(ui->spec.user, item, buf, len)) buf[0] = '\0';
    // Ends the text even if the callback filled the buffer to its last byte.
    buf[len - 1] = '\0';
}

// The item's value changes only if the callback accepts the text; a refusal leaves the status line
// alone. Null text is passed on as empty.
int dorvik_runtime_ui_commit_text(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !ui->spec.commit_text) return 0;
    if (!ui->spec.commit_text(ui->spec.user, item, text ? text : "")) return 0;
    set_status_for(ui, "Saved", kSavedFrames);
    if (ui->spec.on_changed) ui->spec.on_changed(ui->spec.user);
    return 1;
}

int dorvik_runtime_ui_wants_text_input(const DorvikRuntimeUi* ui) {
    return ui && ui->open && ui->text_editing ? 1 : 0;
}

void dorvik_runtime_ui_set_status(DorvikRuntimeUi* ui, const char* text) {
    if (ui) set_status_for(ui, text, kStatusFrames);
}

// For callbacks that need a second press: the first call shows the prompt and returns 0, and a
// call for the same item while the prompt lasts returns 1 and disarms it.
int dorvik_runtime_ui_confirm(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, const char* prompt) {
    if (!ui || !item) return 0;
    if (confirm_armed(ui, item)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    set_status_for(ui, prompt ? prompt : "Press again to confirm", kStatusFrames);
    ui->pending_confirm = item;
    return 0;
}

// Has no frame count of its own; the toast shows until both texts are empty.
void dorvik_runtime_ui_set_toast(DorvikRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_cut(ui->toast_title, sizeof ui->toast_title, title);
    copy_cut(ui->toast_body, sizeof ui->toast_body, body);
}

int dorvik_runtime_ui_toast_visible(const DorvikRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void dorvik_runtime_ui_set_backdrop(DorvikRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    ui->backdrop_dim = clamp01(dim);
    ui->backdrop_opacity = clamp01(opacity);
}

// The result says whether the menu took the key. A closed menu takes only a fresh press of the
// Menu key, which opens it.
int dorvik_runtime_ui_handle_input(DorvikRuntimeUi* ui, int key, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (key != kRuntimeUiKeyMenu || !pressed || repeat) return 0;
        dorvik_runtime_ui_open(ui);
        return 1;
    }
    // While open, releases and unknown keys are reported as taken too, though they do nothing.
    if (!pressed || key < 0 || key > kRuntimeUiKeyAccept) return 1;
    switch (key) {
        case kRuntimeUiKeyMenu:
            if (!repeat) dorvik_runtime_ui_close(ui);
            break;
        case kRuntimeUiKeyBack:
            if (!repeat) back_key(ui);
            break;
        case kRuntimeUiKeyUp:
        case kRuntimeUiKeyDown:
            // Repeats are allowed here, so a held key scrolls, whereas Menu and Back act once per
            // press.
            move_row(ui, key == kRuntimeUiKeyUp ? -1 : 1);
            break;
        case kRuntimeUiKeyLeft:
        case kRuntimeUiKeyRight:
            if (ui->in_section) dorvik_runtime_ui_adjust_current(ui, key == kRuntimeUiKeyLeft ? -1 : 1, 0, repeat);
            break;
        default:
            // Only Accept gets this far. On the section list it enters the selected section, and a
            // held key does not.
            if (ui->in_section) {
                dorvik_runtime_ui_adjust_current(ui, 1, 1, repeat);
            } else if (!repeat) {
                dorvik_runtime_ui_enter_section(ui, ui->section);
            }
            break;
    }
    return 1;
}

size_t dorvik_runtime_ui_view_row_count(const DorvikRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? dorvik_runtime_ui_page_entry_count(ui) : ui->section_count;
}

// The cursor is kept apart for the two views: `section` on the section list, `row` inside a page.
size_t dorvik_runtime_ui_view_selected_row(const DorvikRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

// The result is blanked before the index is checked, so a missing row gives empty text. Section
// and folder rows keep a null item and an empty value.
int dorvik_runtime_ui_view_row(const DorvikRuntimeUi* ui, size_t index, DorvikRuntimeUiRow* out) {
    if (!ui || !out) return 0;
    *out = DorvikRuntimeUiRow{};
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        copy_cut(out->label, sizeof out->label, ui->sections[index]);
        out->enabled = 1;
        return 1;
    }
    const Walk w = page_walk(ui, index);
    if (!w.found) return 0;
    out->enabled = 1;
    if (!w.item) {
        const size_t n = w.folder_len < sizeof out->label - 1 ? w.folder_len : sizeof out->label - 1;
        std::memcpy(out->label, w.folder, n);
        out->label[n] = '\0';
        return 1;
    }
    out->item = w.item;
    copy_cut(out->label, sizeof out->label, w.item->label);
    out->enabled = dorvik_runtime_ui_item_enabled(ui, w.item);
    if (w.item->kind == kRuntimeUiText) {
        dorvik_runtime_ui_current_text(ui, w.item, out->value, sizeof out->value);
    } else {
        dorvik_runtime_ui_value_text(ui, w.item, out->value, sizeof out->value);
    }
    return 1;
}

void dorvik_runtime_ui_value_text(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, char* buf,
                                  size_t len) {
    if (!buf || len == 0) return;
    buf[0] = '\0';
    if (!ui || !item) return;
    if (item->kind == kRuntimeUiAction) {
        copy_cut(buf, len, ">");
        return;
    }
    int32_t v = 0;
    // "?" marks a value that cannot be read, and below also a choice without a matching label.
    if (!dorvik_runtime_ui_current_value(ui, item, &v)) {
        copy_cut(buf, len, "?");
        return;
    }
    if (item->kind == kRuntimeUiToggle) {
        copy_cut(buf, len, v ? "On" : "Off");
        return;
    }
    // Labels are found through choice_values when present, otherwise by the distance from min:
    // with min 1, value 2 takes label 1. A choice without labels falls through and shows its
    // number.
    if (item->kind == kRuntimeUiChoice && item->choice_labels) {
        const char* label = nullptr;
        if (item->choice_values) {
            for (size_t i = 0; i < item->choice_count && !label; ++i) {
                if (item->choice_values[i] == v) label = item->choice_labels[i];
            }
        } else if (v >= item->min && static_cast<int64_t>(v) - item->min < static_cast<int64_t>(item->choice_count)) {
            label = item->choice_labels[v - item->min];
        }
        copy_cut(buf, len, label ? label : "?");
        return;
    }
    std::snprintf(buf, len, "%d", static_cast<int>(v));
}

}  // extern "C"
