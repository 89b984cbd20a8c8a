// The per-tick contract between the host's frame loop and the session:
// stage the local pad, ask whether the tick may run, finish it at the next
// VBlank. Also the pump between frames, delay-sync starvation and catch-up,
// the liveness questions and the local player's view rectangle.
#pragma once

#include <cstdint>

#include "netplay/session/netplay_config.h"

struct DNetInputEntry;

extern "C" {

void psx_netplay_pump(void);
void psx_netplay_stage_local(const PsxNetPad* pad);
int psx_netplay_needs_local_sample(void);
int psx_netplay_live_pad_buttons(uint16_t* out);
// The session's local-sample callback: the staged pad as the tick's input.
void host_sample_local(uint32_t tick, DNetInputEntry* entry, void* user);
int psx_netplay_poll_admit(void);
int np_try_admit_gameplay(void);
int np_try_admit_rollback(void);
int psx_netplay_live_realign_admit(void);
void psx_netplay_finish_frame(void);
int psx_netplay_catchup_budget(void);
int psx_netplay_catchup_consume_frame(void);
int psx_netplay_wait_recv(int ms);
void psx_netplay_touch_peer_liveness(void);
int psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);
int psx_netplay_remote_lead(void);
int psx_netplay_input_delay(void);
uint32_t psx_netplay_present_local_view(int32_t x, int32_t y, int32_t width, int32_t height);
int psx_netplay_local_view(int32_t max_width, int32_t max_height, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height);
void psx_netplay_local_view_clear(void);
int psx_netplay_sim_pad(int seat, PsxNetPad* out);
int psx_netplay_local_view_shed(void);

// Publication of a tick's pads to the emulated ports (frame commits file).
void host_publish(uint32_t tick, const DNetInputEntry* entries, int count, void* user);
// Remembers the pad a seat was given for a tick.
void np_sim_pad_cache_store(int seat, const PsxNetPad* pad, uint32_t tick);

}  // extern "C"
