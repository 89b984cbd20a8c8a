// The picture services for mods: the HD texture pack switches, and the
// forwarders to the widescreen engine and the display, whose targets are
// link-time wraps here that record their arguments and answer a value of
// their own.
#include "mods/presentation/mod_presentation_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/include/gpu_backend.h"
#include "runtime/textures/session/hd_texture_session.h"

namespace {

// Holds the name and arguments of the latest recorded call, separated by spaces.
std::string s_call;
const char* s_pack_root = nullptr;
// -1 means the setter was never reached, which 0 could not tell apart from switching dumping off.
int s_dump = -1;
int s_reload_result = 0;

template <typename... Args>
void note(const char* name, Args... args) {
    // Assigning the name drops the previous record, then the fold appends the arguments in order.
    // std::to_string prints unsigned values in decimal and floats with six digits, so 0x28000000
    // and 96.5 become "671088640 96.500000".
    s_call = name;
    ((s_call += " " + std::to_string(args)), ...);
}

}  // namespace

extern "C" {
// The linker redirects calls by the exact symbol name, so these functions need C linkage and must
// keep the __wrap_ prefix. The answers differ from 41 to 51, so a forwarder that reaches the wrong
// target is noticed by its result as well.
int __wrap_psx_ws_x_margin(void) {
    note("margin");
    return 41;
}
int __wrap_gpu_ws_configured_x_reveal(void) {
    note("reveal");
    return 42;
}
void __wrap_gpu_ws_set_manual_view_anchor(int32_t on, int32_t x) {
    note("anchor", on, x);
}
int __wrap_gpu_ws_tag_hud_primitive(uint32_t address, int32_t role) {
    note("hud", address, role);
    return 43;
}
int __wrap_gpu_ws_tag_hud_prim(uint32_t header, int32_t side) {
    note("hud_prim", header, side);
    return 44;
}
int __wrap_gpu_ws_tag_hud_prim_projected(uint32_t header, int32_t side) {
    note("hud_prim_projected", header, side);
    return 45;
}
int32_t __wrap_gpu_ws_set_gte_sxy_tracking(int32_t on) {
    note("sxy_tracking", on);
    return 46;
}
int __wrap_gpu_ws_gte_sxy_recent(int x, int y) {
    note("sxy_recent", x, y);
    return 47;
}
int __wrap_gpu_ws_tag_screen_mask_quad(uint32_t header) {
    note("mask", header);
    return 48;
}
int __wrap_gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float radius) {
    note("radial", header, radius);
    return 49;
}
int __wrap_gpu_ws_tag_world_primitive(uint32_t address, int32_t role) {
    note("world", address, role);
    return 50;
}
int __wrap_gpu_ws_tag_feedback_rect(uint32_t header) {
    note("feedback", header);
    return 51;
}
void __wrap_gpu_get_display_info(GpuDisplayInfo* info) {
    note("display");
    *info = GpuDisplayInfo{};
    // The three sizes differ on purpose: the height forwarder has to return the picture height of
    // 240, not the frame height of 263.
    info->width = 368;
    info->picture_height = 240;
    info->frame_height = 263;
}
void __wrap_gpu_hd_textures_get_diag(GpuHdTextureDiag* diag) {
    *diag = GpuHdTextureDiag{};
    // A null root stands for no open pack; the tests set it through s_pack_root.
    diag->root = s_pack_root;
}
void __wrap_gpu_hd_textures_set_dump_enabled(int on) {
    s_dump = on;
}
int __wrap_gpu_hd_textures_reload(char* error, size_t size) {
    // The message is written only when the result is 0, the value that means failure here.
    if (!s_reload_result) std::snprintf(error, size, "pack folder is gone");
    return s_reload_result;
}
}

namespace {

TEST(ModPresentationHooks, ForwardersPassArgumentsAndResultsUnchanged) {
    struct Case {
        std::function<int()> call;
        const char* recorded;
        int result;
    };
    // Each row holds the call, the text it must record and the result it must return. The view
    // anchor returns nothing, so a comma expression supplies 0 for it. Addresses appear in
    // decimal: 0x80012340 is 2147558208.
    const Case cases[] = {
        {[] { return psx_mod_widescreen_x_margin(); }, "margin", 41},
        {[] { return psx_mod_widescreen_view_x_margin(); }, "reveal", 42},
        {[] { return psx_mod_set_widescreen_view_anchor(1, -24), 0; }, "anchor 1 -24", 0},
        {[] { return psx_mod_tag_hud_primitive(0x80012340u, 3); }, "hud 2147558208 3", 43},
        {[] { return psx_mod_anchor_hud_primitive(0x2C808080u, -1); }, "hud_prim 746619008 -1", 44},
        {[] { return psx_mod_anchor_hud_primitive_projected(0x2C808080u, 1); }, "hud_prim_projected 746619008 1", 45},
        {[] { return psx_mod_set_gte_sxy_tracking(1); }, "sxy_tracking 1", 46},
        {[] { return psx_mod_gte_sxy_recent(-5, 200); }, "sxy_recent -5 200", 47},
        {[] { return psx_mod_tag_screen_mask_quad(0x28000000u); }, "mask 671088640", 48},
        {[] { return psx_mod_tag_radial_screen_mask_quad(0x28000000u, 96.5f); }, "radial 671088640 96.500000", 49},
        {[] { return psx_mod_tag_world_primitive(0x80100000u, 2); }, "world 2148532224 2", 50},
        {[] { return psx_mod_tag_feedback_rect(0x64000000u); }, "feedback 1677721600", 51},
        {[] { return psx_mod_display_width(); }, "display", 368},
        {[] { return psx_mod_display_height(); }, "display", 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        // Without this, a forwarder that called nothing could pass on the record left by the row
        // before.
        s_call.clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(s_call, c.recorded);
    }
}

TEST(ModPresentationHooks, DumpingAndReloadNeedAnOpenPack) {
    s_pack_root = nullptr;
    s_dump = -1;
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);
    // Without a pack the request is refused before it reaches the texture code, so the marker
    // value is untouched.
    EXPECT_EQ(s_dump, -1);
    s_pack_root = "/packs/a";
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
    EXPECT_EQ(s_dump, 1);

    s_reload_result = 0;
    testing::internal::CaptureStderr();
    // A failed reload returns 0 and prints the reason it was given, with a prefix and a newline
    // added.
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quelvaron: HD textures: pack folder is gone\n");
    s_reload_result = 2;
    // The result is passed on as it is, not reduced to 0 or 1.
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 2);
}

}  // namespace
