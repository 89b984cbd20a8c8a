// Projection capture and replay: every perspective transform (RTPS, RTPT)
// of a normal frame is recorded with its inputs and rotation-translation
// matrix, paired at the frame's end with the most similar record of the
// previous frame, and during a render pass a transform whose inputs match a
// record gets its matrix replaced by a blend between the previous and the
// current frame's. Reaches the geometry coprocessor through its projection
// hook alone. Main thread only.
#pragma once

#include <stdint.h>

extern "C" {

struct ProjectionHistory;

struct ProjectionStats {
    uint32_t captured;   // records captured this frame
    uint32_t paired;     // pairs made at capture end
    uint32_t changed;    // of those, pairs whose matrices differ
    uint32_t unmatched;
    uint32_t rejected;
    uint32_t dropped;    // records over the frame's capacity
    uint32_t replaced;   // transforms replaced during the last replay
};

constexpr uint32_t kProjectionMaxCapacity = 262144;

ProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(ProjectionHistory* history);
void psx_projection_invalidate(ProjectionHistory* history);
void psx_projection_reset_session(void);
void psx_projection_capture_begin(ProjectionHistory* history);
void psx_projection_capture_end(ProjectionHistory* history, uint32_t frame_gap, double max_move);
// fraction: Q16, 0 = the previous frame, 65536 (or more) = the current one.
void psx_projection_replay_begin(ProjectionHistory* history, uint32_t fraction);
void psx_projection_replay_end(ProjectionHistory* history);
void psx_projection_stats(const ProjectionHistory* history, ProjectionStats* out);

}  // extern "C"
