// What mods may do with the picture through one flat interface: open, reload
// and dump an HD texture pack named by a resource of the running plug-in's
// feature, and reach the widescreen engine's HUD, world and geometry tags
// and the displayed area (each of those forwards to the GPU unchanged;
// psx_mod_set_adaptive_backdrop_preload lives beside its target in
// runtime/gpu/widescreen/ws_backdrop.cpp). Main thread only.
#pragma once

#include <stdint.h>

extern "C" {

// 1 when the running feature's resource `resource` opened as the pack.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump);
// 0 while no pack is open; else switches dumping and returns 1.
int psx_mod_set_hd_texture_dump(int on);
// The reload's non-zero result, or 0 after printing why it failed.
int psx_mod_reload_hd_texture_pack(void);

int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int32_t on, int32_t x);
int psx_mod_tag_hud_primitive(uint32_t address, int32_t role);
int psx_mod_anchor_hud_primitive(uint32_t header, int32_t side);
int psx_mod_anchor_hud_primitive_projected(uint32_t header, int32_t side);
int32_t psx_mod_set_gte_sxy_tracking(int32_t on);
int psx_mod_gte_sxy_recent(int x, int y);
int psx_mod_tag_screen_mask_quad(uint32_t header);
int psx_mod_tag_radial_screen_mask_quad(uint32_t header, float radius);
int psx_mod_tag_world_primitive(uint32_t address, int32_t role);
int psx_mod_tag_feedback_rect(uint32_t header);
// Visible width in pixels and picture height in lines of the displayed area.
int32_t psx_mod_display_width(void);
int32_t psx_mod_display_height(void);

}  // extern "C"
