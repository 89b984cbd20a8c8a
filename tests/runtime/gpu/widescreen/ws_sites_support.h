// Fixture of the site-registry and evaluator suites: the widescreen fixture
// with every site list empty and the margin controls at their defaults.
#pragma once

#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_test_support.h"

// The site lists are engine state that outlives a test, so they are emptied on both sides: before,
// against what other suites left, and after, so that nothing passes on.
class WsSitesTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        clear_sites();
    }
    void TearDown() override {
        clear_sites();
        WsTest::TearDown();
    }

    static void clear_sites() {
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
        gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
        gpu_ws_set_negsub_cull_sites(nullptr, 0);
        gpu_ws_set_vxrange_cull_sites(nullptr, 0);
        gpu_ws_set_depth_cull_sites(nullptr, 0);
        gpu_ws_set_plane_nx_sites(nullptr, 0);
        gpu_ws_set_xclip_load_sites(nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        // The trailing width of 0 also puts the clip edge width back to its default of 320.
        gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
        gpu_ws_set_local_viewport_width_sites(nullptr, 0);
        gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
        gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
        gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                               nullptr);
        // Passing null here would keep the earlier immediates instead of clearing them, so a
        // one-entry list replaces both; its value is no width or height that the suites use.
        const uint32_t none[1] = {0xFFFFFFFFu};
        gpu_ws_set_cull_imms(none, 1, none, 1);
        gpu_ws_set_auto_hooks(0, 0);
        // -1 means no override, so the margin follows the configured aspect again; 0 would itself
        // be an override, forcing a margin of 0.
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_precise_nclip(0);
        // Null is accepted here only because the count is 0; with a count of 1 the same call stops
        // the process.
        psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
        psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
        gpu_ws_set_local_view_only(0);
        gpu_ws_set_local_view_scope(0);
    }

    // Mode 1 at 16:9 on the 320-wide display: a culling margin of 53.
    static void squeeze_16_9() { widen(16, 9, 1); }
};
