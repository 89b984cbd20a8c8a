// The host's work for every guest frame, called by the GPU at each VBlank:
// diagnostics ticks, disc requests, hotkey claims, the event pump and menus,
// controller input, fast-forward, pacing and the present.
#pragma once

#include <cstdint>

struct VblankOutcome {
    uint32_t netplay;  // netplay was active at the input step
    uint32_t held;     // no new picture by design this VBlank
    int32_t override_word;
};

extern "C" {
// Host frame counter: VBlanks of the running session.
extern uint64_t s_frame_count;
extern uint32_t g_p1_claim_latched, g_p1_claimed_buttons;
extern uint32_t g_direct_shortcut_allowed;  // bit per pad hotkey

void sdl_vblank_present(void);
VblankOutcome sdl_vblank_present_body(VblankOutcome* outcome);

typedef void (*ModFrameHook)(void);
void mod_register_frame_hook(ModFrameHook hook);
}

// The overlay capture tick and the code provider's poll, as the body runs
// them once per frame (a harness with its own VBlank callback calls it too).
void overlay_frame_work(void);
// Hotkey claims: the buttons the pad hotkeys take from player 1 this frame,
// given the held set. Claimed buttons stay hidden until released.
uint32_t hotkey_claims_update(uint32_t held, uint32_t claimed);
// The button a pad hotkey word names (1000 + 2^b), or -1.
int32_t pad_hotkey_button(uint32_t word);
// PSX_NET_FMV_PRESENT_DIV as read: 1..8, anything else 2.
int32_t netplay_fmv_present_div_parse(const char* text);
// Runtime-menu chord edge: opens the menu on the first frame of back + left
// stick, with focus, and with neither the save-state menu nor rewind open.
bool runtime_menu_chord(bool back, bool left_stick, bool focus);
// Player 1's held gamepad buttons (bit = SDL button number); 0 without a pad.
uint32_t host_p1_held_buttons(void);
// Controller recovery over both player slots at time `now_ms`.
void recover_disconnected_controllers(uint64_t now_ms);

// While the rollback driver re-simulates: whether this frame is shown. A
// tick beyond the highest one presented is shown (unless media plays); a
// tick already shown is held, but for a catch-up frame at most every 150 ms
// while more than 24 confirmed ticks remain.
bool netplay_replay_catchup_should_live_present(void);
void vblank_routine_reset_for_tests(void);
