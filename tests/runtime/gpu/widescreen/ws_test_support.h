// Fixture of the widescreen suites: the GPU fixture with the engine's
// configuration back at its defaults and a 320 x 240 15-bit display shown
// from VRAM x 0.
#pragma once

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_test_support.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/include/cpu_state.h"

class WsTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        reset_engine();
        show_display(1);
        g_backend_calls.clear();
    }
    void TearDown() override { reset_engine(); }

    static void reset_engine() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        gpu_ws_set_auto_ui_proportional(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_native_wide(0);
        psx_mod_set_world_scene_predicate(nullptr);
        psx_mod_set_retained_scene_predicate(nullptr);
        gpu_ws_set_native_scene_predicate(nullptr);
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_reset_bookkeeping();
        gpu_ws_clear_tags();
        gpu_ws_reset_scene_state();
        split_recent_left_age = 255;
        split_recent_right_age = 255;
    }

    // GP1 08h mode bits: 1 = 320 wide, 2 = 512, 3 = 640; 0x40 = 368.
    static void show_display(uint32_t mode) {
        gpu_write_gp1(0x08000000u | mode);
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);
    }

    // Squeeze or native-wide at an aspect, with every scene counting as a
    // widened gameplay scene.
    static void widen(int num, int den, int mode) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(num, den, 0, 0, mode);
    }

    // Writes a packet after a node header at header (guest RAM) and returns
    // the address of its first command word.
    static uint32_t put_packet(uint32_t header, std::initializer_list<uint32_t> words) {
        guest_write_word(header, (static_cast<uint32_t>(words.size()) << 24) | 0xFFFFFFu);
        uint32_t a = header + 4;
        for (uint32_t w : words) {
            guest_write_word(a, w);
            a += 4;
        }
        return header + 4;
    }

    // Executes a packet as if the DMA had read it from source.
    static void run_from(uint32_t source, std::initializer_list<uint32_t> words) {
        bool first = true;
        uint32_t a = source;
        for (uint32_t w : words) {
            gpu_set_gp0_source(first ? source : a);
            gpu_write_gp0(w);
            first = false;
            a += 4;
        }
    }
};
