// The launcher's gamepad binding store: its in-memory copy of a console
// profile's gamepad mapping file (input.ini for the PlayStation) with one
// source per input, remembered pads with names and deadzones, and every
// change written back at once. A profile describes its inputs with a
// PadBindsSpec; the store for each descriptor is taken on first use.
#pragma once

#include <cstdint>

struct PadBindsSpec {
    const char* const* key_names;     // `count` input names as written in the file
    const char* const* defaults;      // default source per input; null entries are empty
    int32_t count;                    // at most 24 are used
    int32_t cardinal_count;           // direction inputs that healing looks at
    int32_t default_deadzone;         // percent, for new and unknown pads
    int32_t key_width;                // key column; 0 or less: longest key, at least 11
    const char* seed;                 // head of a file the store creates (may be null)
    const char* const* legacy_probe;  // null-terminated line prefixes, or null
    int32_t cardinal_first;
};

#define DUI_PAD_MAX_STORES 4

extern "C" {

extern const PadBindsSpec kPsxPadSpec;

// `path` null stands for "input.ini" in the current folder (and always
// rereads it). A null or empty GUID makes per-pad calls do nothing.
void dui_pad_binds_init(const PadBindsSpec* spec, const char* path);
// kind 1: gamepad button `code`; kind 2: gamepad axis `code`, negative when
// `direction` < 0; anything else empties the input.
void dui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* guid, int input, int kind,
                       int code, int direction);
void dui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid);
void dui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone);
void dui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone);
void dui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name);
void dui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* guid);
void dui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int input, char* buf,
                         int size);
int dui_pad_binds_known_count(const PadBindsSpec* spec, const char* path);
int dui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int n, char* guid, int guid_size,
                           char* name, int name_size);
void dui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* buf, int size);
int dui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid);
int dui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid);
// `file` beside `base` (after its last slash or backslash).
void dui_pad_binds_sibling_path(const char* base, const char* file, char* buf, int size);

// The PlayStation profile's store (kPsxPadSpec).
void dui_psx_pad_binds_init(const char* path);
void dui_psx_pad_binds_label(const char* path, const char* guid, int input, char* buf, int size);
void dui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int direction);
void dui_psx_pad_binds_reset(const char* path, const char* guid);
void dui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void dui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone);
void dui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void dui_psx_pad_binds_delete(const char* path, const char* guid);
int dui_psx_pad_binds_known_count(const char* path);
int dui_psx_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name, int name_size);
void dui_psx_pad_binds_name(const char* path, const char* guid, char* buf, int size);
int dui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int dui_psx_pad_binds_deadzone(const char* path, const char* guid);

}  // extern "C"
