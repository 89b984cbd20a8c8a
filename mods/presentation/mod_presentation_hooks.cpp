/*
 * Lets mods steer the HD texture session, the widescreen engine and the display query through
 * plain C calls. The texture calls check their input or the pack's state and reduce the outcome to
 * a return code; opening and reloading also print the reason for a failure. The tagging and
 * anchoring calls hand over their arguments and results untouched. No state is kept here, so what
 * one call leaves for the next lives in the services behind it.
 */
#include "mods/presentation/mod_presentation_hooks.h"

#include <cstdio>

#include "mods/runtime/mod_live_options.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/textures/session/hd_texture_session.h"

namespace {

// Queried afresh on each call, so a width and a height fetched by two calls may come from either
// side of a display change.
GpuDisplayInfo display() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info;
}

}  // namespace

extern "C" {

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump) {
    char path[4096];
    // A null name or one that does not resolve stops here, before the texture session is asked to
    // change anything.
    if (!resource || !psx_mod_current_resource_path(resource, path, sizeof path)) {
        std::fprintf(stderr, "quelvaron: HD textures require a selected pack folder\n");
        return 0;
    }
    // Starts empty so that the message below has a terminated string even if nothing is written to
    // it.
    char error[512] = "";
    if (!gpu_hd_textures_configure(path, replacements, dump, error, sizeof error)) {
        std::fprintf(stderr, "quelvaron: HD textures: %s\n", error);
        return 0;
    }
    std::printf("quelvaron: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dump ? "on" : "off");
    std::fflush(stdout);
    return 1;
}

int psx_mod_set_hd_texture_dump(int on) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // An open pack is recognised by its root: null and the empty string both mean none, and the
    // dump switch is then left alone.
    if (!diag.root || !*diag.root) return 0;
    gpu_hd_textures_set_dump_enabled(on);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char error[512] = "";
    const int result = gpu_hd_textures_reload(error, sizeof error);
    if (result) return result;
    std::fprintf(stderr, "quelvaron: HD textures: %s\n", error);
    return 0;
}

int psx_mod_widescreen_x_margin(void) {
    return psx_ws_x_margin();
}
int psx_mod_widescreen_view_x_margin(void) {
    return gpu_ws_configured_x_reveal();
}
void psx_mod_set_widescreen_view_anchor(int32_t on, int32_t x) {
    gpu_ws_set_manual_view_anchor(on, x);
}
int psx_mod_tag_hud_primitive(uint32_t address, int32_t role) {
    return gpu_ws_tag_hud_primitive(address, role);
}
int psx_mod_anchor_hud_primitive(uint32_t header, int32_t side) {
    return gpu_ws_tag_hud_prim(header, side);
}
int psx_mod_anchor_hud_primitive_projected(uint32_t header, int32_t side) {
    return gpu_ws_tag_hud_prim_projected(header, side);
}
int32_t psx_mod_set_gte_sxy_tracking(int32_t on) {
    return gpu_ws_set_gte_sxy_tracking(on);
}
int psx_mod_gte_sxy_recent(int x, int y) {
    return gpu_ws_gte_sxy_recent(x, y);
}
int psx_mod_tag_screen_mask_quad(uint32_t header) {
    return gpu_ws_tag_screen_mask_quad(header);
}
int psx_mod_tag_radial_screen_mask_quad(uint32_t header, float radius) {
    return gpu_ws_tag_radial_screen_mask_quad(header, radius);
}
int psx_mod_tag_world_primitive(uint32_t address, int32_t role) {
    return gpu_ws_tag_world_primitive(address, role);
}
int psx_mod_tag_feedback_rect(uint32_t header) {
    return gpu_ws_tag_feedback_rect(header);
}
int32_t psx_mod_display_width(void) {
    return display().width;
}
int32_t psx_mod_display_height(void) {
    return display().picture_height;
}

}  // extern "C"
