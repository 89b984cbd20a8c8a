// The runtime menu engine: a renderer-independent in-game settings menu.
// A caller describes its items in a static table plus callbacks; the model
// groups items into sections and folders by their slash-separated paths,
// keeps the navigation state, turns key presses into moves and value
// changes, and keeps the status line, toast and text being edited. Values
// live with the caller and are only read and written through callbacks.
// Not thread-safe: callers serialise every call. Every function accepts a
// null model and then does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct DorvikRuntimeUiItem {
    const char* id;
    const char* path;  // "Section", "Section/Folder/..."; null or empty: "Settings"
    const char* label;
    const char* help;
    int32_t kind;  // kRuntimeUiToggle .. kRuntimeUiText
    int32_t min;
    int32_t max;
    int32_t step;
    const char* const* choice_labels;
    size_t choice_count;
    const int32_t* choice_values;
};

constexpr int32_t kRuntimeUiToggle = 0;
constexpr int32_t kRuntimeUiRange = 1;
constexpr int32_t kRuntimeUiChoice = 2;
constexpr int32_t kRuntimeUiAction = 3;
constexpr int32_t kRuntimeUiText = 4;

// Keys of dorvik_runtime_ui_handle_input.
constexpr int kRuntimeUiKeyMenu = 0;
constexpr int kRuntimeUiKeyBack = 1;
constexpr int kRuntimeUiKeyUp = 2;
constexpr int kRuntimeUiKeyDown = 3;
constexpr int kRuntimeUiKeyLeft = 4;
constexpr int kRuntimeUiKeyRight = 5;
constexpr int kRuntimeUiKeyAccept = 6;

constexpr uint32_t kRuntimeUiLayoutTouch = 1u;
constexpr uint32_t kRuntimeUiSkipDisabled = 1u;

struct DorvikRuntimeUiSpec {
    const char* title;
    const char* subtitle;
    const DorvikRuntimeUiItem* items;
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const DorvikRuntimeUiItem* item, int32_t* out);
    int (*set_value)(void* user, const DorvikRuntimeUiItem* item, int32_t value);
    int (*activate)(void* user, const DorvikRuntimeUiItem* item);
    int (*is_enabled)(void* user, const DorvikRuntimeUiItem* item);
    void (*on_changed)(void* user);
    void (*on_open_changed)(void* user, int open);
    int (*get_text)(void* user, const DorvikRuntimeUiItem* item, char* buf, size_t len);
    int (*commit_text)(void* user, const DorvikRuntimeUiItem* item, const char* text);
    const char* theme;
    const char* accept_hint;
    const char* back_hint;
    uint32_t layout_flags;
    uint32_t behaviour_flags;
};

constexpr size_t kRuntimeUiMaxFolderDepth = 8;

struct DorvikRuntimeUi {
    DorvikRuntimeUiSpec spec;
    char** sections;
    size_t section_count;
    size_t section;
    size_t row;
    uint32_t open;
    uint32_t in_section;
    char folder_path[192];
    size_t folder_depth;
    size_t folder_rows[kRuntimeUiMaxFolderDepth];
    uint32_t status_frames;
    float status_frac;
    char status_text[48];
    DorvikRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    const char** owned_confirms;
    const DorvikRuntimeUiItem* pending_confirm;
    uint32_t text_editing;
    char text_buffer[128];
    float backdrop_dim;
    float backdrop_opacity;
    char toast_title[96];
    char toast_body[320];
    uint32_t status_serial;  // bumped by every status change, so a save can tell a callback set one
};

struct DorvikRuntimeUiRow {
    const DorvikRuntimeUiItem* item;
    char label[96];
    char value[96];
    int32_t enabled;
};

DorvikRuntimeUi* dorvik_runtime_ui_create(const DorvikRuntimeUiSpec* spec);
void dorvik_runtime_ui_destroy(DorvikRuntimeUi* ui);
int dorvik_runtime_ui_is_open(const DorvikRuntimeUi* ui);
void dorvik_runtime_ui_open(DorvikRuntimeUi* ui);
void dorvik_runtime_ui_close(DorvikRuntimeUi* ui);
void dorvik_runtime_ui_enter_section(DorvikRuntimeUi* ui, size_t index);
int dorvik_runtime_ui_open_section(DorvikRuntimeUi* ui, const char* name);
void dorvik_runtime_ui_leave_section(DorvikRuntimeUi* ui);
int dorvik_runtime_ui_enter_folder(DorvikRuntimeUi* ui, size_t row);
int dorvik_runtime_ui_leave_folder(DorvikRuntimeUi* ui);

void dorvik_runtime_ui_page_title(const DorvikRuntimeUi* ui, char* buf, size_t len);
size_t dorvik_runtime_ui_page_entry_count(const DorvikRuntimeUi* ui);
const DorvikRuntimeUiItem* dorvik_runtime_ui_page_entry(const DorvikRuntimeUi* ui, size_t row, char* name_buf,
                                                        size_t len);
size_t dorvik_runtime_ui_section_item_count(const DorvikRuntimeUi* ui, size_t section);
const DorvikRuntimeUiItem* dorvik_runtime_ui_section_item(const DorvikRuntimeUi* ui, size_t section, size_t n);
int dorvik_runtime_ui_item_enabled(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item);

int dorvik_runtime_ui_current_value(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, int32_t* out);
void dorvik_runtime_ui_adjust_current(DorvikRuntimeUi* ui, int delta, int activate, int repeat);
void dorvik_runtime_ui_current_text(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, char* buf,
                                    size_t len);
int dorvik_runtime_ui_commit_text(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, const char* text);
int dorvik_runtime_ui_wants_text_input(const DorvikRuntimeUi* ui);

void dorvik_runtime_ui_set_status(DorvikRuntimeUi* ui, const char* text);
int dorvik_runtime_ui_confirm(DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, const char* prompt);
void dorvik_runtime_ui_set_toast(DorvikRuntimeUi* ui, const char* title, const char* body);
int dorvik_runtime_ui_toast_visible(const DorvikRuntimeUi* ui);
void dorvik_runtime_ui_set_backdrop(DorvikRuntimeUi* ui, float dim, float opacity);

int dorvik_runtime_ui_handle_input(DorvikRuntimeUi* ui, int key, int pressed, int repeat);

size_t dorvik_runtime_ui_view_row_count(const DorvikRuntimeUi* ui);
size_t dorvik_runtime_ui_view_selected_row(const DorvikRuntimeUi* ui);
int dorvik_runtime_ui_view_row(const DorvikRuntimeUi* ui, size_t index, DorvikRuntimeUiRow* out);

// The value text of an item as the rows show it: ">" for actions, "?" when
// unreadable, "On"/"Off", a choice label, or the number.
void dorvik_runtime_ui_value_text(const DorvikRuntimeUi* ui, const DorvikRuntimeUiItem* item, char* buf,
                                  size_t len);

}  // extern "C"
