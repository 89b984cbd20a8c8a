// Frame commits and the divergence check: after each frame a peer digests
// its console, keeps the component digests in a ring, sends the core digest
// to its peers and feeds the hash confirmation; the first tick on which the
// peers' digests differ is reported once. Also the publication of a tick's
// pads to the emulated ports and the conversions between wire pads and
// input-history frames.
#pragma once

#include <cstdint>

#include "net/rollback/dnet_input_history.h"
#include "netplay/session/netplay_config.h"

struct DNetInputEntry;

// One ring entry: the seven core words and, on sampled ticks, the device
// digests.
struct NetplayPartEntry {
    uint32_t tick;
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
    uint32_t av, cd, spu, mdec;
    uint32_t aux;
    uint8_t valid;
};

// A received input record as a normalised pad: the released analog pad
// unless the record is present with more than 7 payload bytes.
PsxNetPad np_pad_from_entry(const DNetInputEntry* entry);
DNetInputFrame np_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int invented);
PsxNetPad np_frame_to_pad(const DNetInputFrame* frame);
// The ring entry of `tick`, or null when it holds another tick.
const NetplayPartEntry* np_part_entry(uint32_t tick);

extern "C" {

void np_emit_frame_commit(uint32_t tick);
void np_drain_peer_frame_commits(void);
void np_check_core_diverge(void);
void np_publish_hist_sio(uint32_t tick);
void np_rb_apply_frame_slot(int seat, const DNetInputFrame* frame);
void np_rb_produce_local_tip_for_sim(uint32_t tick);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
uint32_t psx_netplay_resolved_through(void);
int psx_netplay_hash_confirm_through(uint32_t tick);

}  // extern "C"
