// The post-load probe: with PSX_POST_LOAD_PROBE=1, every completed state
// load arms a 300-VBlank watch that prints machine, renderer, CD-ROM and
// dispatcher counters per VBlank to standard error, recognises stalls
// (VBlanks without GP0 traffic), counts the program counters seen in them
// and summarises when a stall ends and when the probe finishes.
#pragma once

#include <cstdint>

#include "host/frame/frame_neighbours.h"

inline constexpr int32_t kPostLoadProbeVblanks = 300;

extern "C" {
// After every completed state load: arms the probe when the switch is on
// (read once per process), otherwise keeps it disarmed.
void post_load_probe_on_state_loaded(void);
// At the end of every VBlank body; nothing unless armed.
void post_load_probe_on_vblank(int turbo, int reached);
}

// The CD-ROM readings of one probe VBlank (post_load_probe_cdrom.cpp: the
// drive's headers and the machine's do not mix in one file).
struct PostLoadProbeCdrom {
    HostProbeCdrom ctl;
    int32_t xa, wait, boost;
};
PostLoadProbeCdrom post_load_probe_read_cdrom(void);

// Forgets the switch and every reading (tests run several sessions).
void post_load_probe_reset_for_tests(void);
