// The gamepad binding stores of the family's SNES and N64 profiles: their
// descriptors over the shared store of input.ini files, thin wrappers, and
// the SNES row order and older SNES tokens.
#pragma once

#include "host/input/pad_binds.h"

extern "C" {

extern const PadBindsSpec kSnesPadSpec;
extern const PadBindsSpec kN64PadSpec;

void dui_snes_pad_binds_init(const char* path);
void dui_snes_pad_binds_label(const char* path, const char* guid, int input, char* buf, int size);
void dui_snes_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int direction);
void dui_snes_pad_binds_reset(const char* path, const char* guid);
void dui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void dui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                     int deadzone);
void dui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
void dui_snes_pad_binds_delete(const char* path, const char* guid);
int dui_snes_pad_binds_known_count(const char* path);
int dui_snes_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                                int name_size);
void dui_snes_pad_binds_name(const char* path, const char* guid, char* buf, int size);
int dui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int dui_snes_pad_binds_deadzone(const char* path, const char* guid);

void dui_n64_pad_binds_init(const char* path);
void dui_n64_pad_binds_source(const char* path, const char* guid, int input, char* buf, int size);
void dui_n64_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int direction);
void dui_n64_pad_binds_reset(const char* path, const char* guid);
void dui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void dui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone);
void dui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void dui_n64_pad_binds_delete(const char* path, const char* guid);
int dui_n64_pad_binds_known_count(const char* path);
int dui_n64_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name, int name_size);
void dui_n64_pad_binds_name(const char* path, const char* guid, char* buf, int size);
int dui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int dui_n64_pad_binds_deadzone(const char* path, const char* guid);
// input.ini beside input.cfg.
void dui_n64_pad_binds_path(const char* base, char* buf, int size);

// The SNES store input shown on launcher row 0..11, -1 for other rows.
int dui_snes_pad_binds_index_from_ui(int row);
// The store's source name for an older SNES token, or null.
const char* dui_snes_pad_binds_legacy_token(const char* token);

}  // extern "C"
