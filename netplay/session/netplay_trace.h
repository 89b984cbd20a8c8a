// Trace families on standard error, each behind its own switch
// (netplay_diag.h): pad edges and pad traces with Start-button verdicts, the
// Start-button bisect and the Start consumer timeline, and the CD-ROM bisect
// crumbs. A trace reads state and prints; nothing here changes what is
// emulated, sent or applied. Lines are flushed as they are written. Main
// thread only.
#pragma once

#include <cstdint>

extern "C" {

// The edge line of a pad word change (only while the pad log or trace is
// on); with the trace, the local slot's Start presses and releases feed the
// Start-gesture verdicts. Sources: "local", "invent", "sio".
void np_pad_log_edge(const char* source, uint32_t slot, uint32_t tick, uint16_t prev, uint16_t now);
// A Start press: a verdict when it follows a release closely.
void np_pad_trace_start_down(const char* source, uint32_t tick);
// A device sample of the admission barrier: the local player whose device
// was read, whether another device or the idle pad stood in, whether the
// host reports Start held, and the captured word.
void psx_netplay_pad_trace_dev(int32_t player, int32_t fallback, int32_t host_start_held, uint16_t buttons);

// One start-bisect line while PSX_START_BISECT is on; sdl, cap, deb and sio
// are -1 where not observed.
void psx_start_bisect_log(const char* path, uint32_t tick, int32_t sdl, int32_t cap, int32_t deb, int32_t sio,
                          int32_t latch, int32_t tip_hold, int32_t resim);
// With PSX_START_CONSUMER on: the next offline frame number; else 0.
uint32_t psx_start_consumer_offline_frame(void);
// One line per pad slot (0..2) and tick with the game-visible Start bit.
void psx_start_consumer_note(uint32_t slot, uint32_t tick, uint16_t buttons);

// CD-ROM bisect: reads PSX_RB_CD_BISECT and PSX_RB_CD_BISECT_ARM once.
void np_cd_bisect_init(void);
void np_cd_bisect_tick(uint32_t tick);
// Arms the window from `tick` for `span` ticks (0: the configured length).
void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span);
// Whether the CD-ROM's command log writes its crumbs now.
int psx_netplay_cd_bisect_active(void);

}  // extern "C"

// The trace points of the session's steps.
// Staging of the first local sample of a tick: the "local" edge, the stage
// line and the "stage" bisect sample.
void np_trace_stage(uint32_t tick, uint16_t staged);
// A local sample that arrived after the tick's sample was latched.
void np_trace_live_only(uint32_t tick, uint16_t word);
// A remote input invented by holding the last one (seats 0 and 1).
void np_trace_invent(int32_t seat, uint32_t tick, uint16_t word);
// A seat's pad applied to its port: edges, repeats, the Start consumer and
// the "sio" bisect sample of the local slot.
void np_trace_sio(int32_t slot, uint32_t tick, uint16_t word);
// The local tip produced for replay or frame finish.
void np_trace_tip_produce(uint32_t tick, uint32_t wire, uint16_t word, int32_t live_start, int32_t staged_start);
// The crumb of a finished frame when the tick lies in the window or the
// armed span and was not logged last.
void np_cd_bisect_frame_finish(uint32_t tick);

// The cold reset: pad trackers, the Start gesture and the CD bisect ticks.
void np_trace_cold_reset(void);
// Everything, including what lives for the run, for tests.
void np_trace_reset_for_tests(void);
