// Rewind: a short in-memory history of whole-machine snapshots taken every
// few frames at safe points, each with a thumbnail; loading one restores the
// machine to it and drops the newer ones. Settings come from the launcher
// and PSX_REWIND, PSX_REWIND_INTERVAL, PSX_REWIND_FMV_INTERVAL and
// PSX_REWIND_DEPTH.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kRewindThumbRecordBytes = 4 + 128 * 96 * 4 };

typedef struct RewindThumb {
    int32_t tick;
    uint32_t pixels[128 * 96];
} RewindThumb;

void psx_rewind_set_enabled(int flag);
void psx_rewind_set_depth(uint32_t count);
void psx_rewind_set_interval(uint32_t frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_discard_history(void);
int psx_rewind_enabled(void);
int psx_rewind_snap_count(void);
int psx_rewind_title_blocked(void);
int psx_rewind_set_title_blocked(int flag);
void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);

// The rewind history of the session for the run report: whether it ran,
// the snapshots held (at its end once shut down), those taken since it was
// configured, and its depth and interval.
typedef struct RewindReport {
    int32_t ran;
    int32_t held;
    uint64_t taken;
    uint32_t depth, interval;
} RewindReport;
void psx_rewind_report(RewindReport* out);

// What the rewind panel shares with the history: its open state, slide
// animation (direction +1 in, -1 out, 0 none; start tick, 0 not started;
// position 0..1) and selection, the held frame numbers and thumbnails, and
// the load request it makes for the snapshot of a frame number. Closing sets
// open 0 and starts a slide out.
typedef struct RewindPanelLink {
    int open;
    int anim_dir;
    uint32_t anim_t0;
    float slide;
    int dirty;
    int sel;
    int load_pending;
    int32_t load_tick;
} RewindPanelLink;
RewindPanelLink* psx_rewind_panel_link(void);
const int32_t* psx_rewind_ticks(void);
const RewindThumb* psx_rewind_thumbs(void);
// Resolved settings (after the first resolution).
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
uint32_t psx_rewind_depth(void);
// Shuts down and forgets settings and preferences, as at process start.
void psx_rewind_reset_for_tests(void);
struct RbeSnapRing* psx_rewind_ring_for_tests(void);
// Frames counted since configure.
int32_t psx_rewind_frame_for_tests(void);

#ifdef __cplusplus
}
#endif
