// Texture banks: images of 16-bit PS1 pixels that mods define outside VRAM
// (banks 1..65535, at most 1024 x 512 each, 256 MiB in all) and draw with
// shaded textured triangles whose packets lie in reserved guest arenas; the
// bank number rides in the top bytes of the packet's second and third
// colour words, and an optional precision block ("1PTH") may follow the
// packet. The GPU asks for the bank and the block of each such packet, the
// OpenGL renderer for the pixels. Every refusal is silent (0 or null) and
// changes nothing. Main thread only.
#pragma once

#include <stdint.h>

extern "C" {

// Called for a bank with no pixels when the renderer needs it; expected to
// define it. Arguments: first and last bank, then height and width out.
typedef void (*PsxModTextureBankResolver)(uint32_t first, uint32_t last, int32_t* height, int32_t* width);

// 1 when defined, or already defined with the same size and pixels.
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void* pixels);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
void psx_mod_set_texture_bank_batching(int on);
// Reserves a guest block for bank draw packets; its address, or 0.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

// reset 0: nothing to do (1); else mod_texture_banks_reset_session.
int mod_texture_banks_begin_session(int reset);
// Drops every bank and arena, the resolver and batching; 0 while the
// resolver runs or a render pass is active.
int mod_texture_banks_reset_session(void);
const uint16_t* mod_texture_bank_pixels(int bank, int* width, int* height);
// The bank of a 9-word shaded textured packet in an arena, else 0.
int mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count);
// 1 with the packet's precision block (per-vertex perspective, then x, y of
// each vertex relative to the drawing offset), else 0.
int mod_texture_packet_precision(uint32_t address, float perspective[3], float coordinates[6]);

}  // extern "C"

// The OpenGL renderer's batching question (its own declaration carries no
// C linkage).
int mod_texture_bank_batchable(int bank_draw, int mask_check, int mode);
