// The save-state slot store: twelve numbered slots (0 to 11) and the quick
// slot (12) per game, each a console state file with an optional thumbnail
// and HD texture residency record, in one folder per BIOS under a root,
// named by entry PC, disc and mod content.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kSavestateQuickSlot = 12,
    kSavestateMaxSlotBytes = 16 * 1024 * 1024,
    kSavestateThumbMagic = 0x48545350u,  // "PSTH"
};

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

void savestate_set_disc_scope(int disc_number);
int savestate_disc_scope(void);
void savestate_note_disc_mounted(int disc_number);
void savestate_set_disc_roster(const int* numbers, int count);
int savestate_set_content_scope(const char* digest);
void savestate_set_title_blocked(int flag);
int savestate_title_blocked(void);

int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_slot_file_path(int slot, int disc, const char* extension, char* buffer, size_t size);
int savestate_slot_disc(int slot);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out_time);
int savestate_read_slot(int slot, uint8_t** out_blob, size_t* out_size);
int savestate_write_slot(int slot, const uint8_t* blob, size_t size);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
void savestate_render_thumb(uint32_t* pixels);

// Whether the store may touch files now (configured, valid content scope).
int savestate_store_usable(void);
int savestate_configured(void);
void savestate_store_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
