/*
 * Runs the work due at each vertical blank: it flips the field, closes the frame's statistics,
 * raises the interrupt and presents. Without netplay the tick calls the presentation routine
 * directly; with netplay it marks one present as pending, and gpu_vblank_flush_present runs it
 * later when flush_blocked allows. Draw-offset and split-screen data gather in the _this variables
 * and move to the _last ones at the tick.
 */
#include "runtime/gpu/gpu_vblank.h"

#include <algorithm>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_state.h"

extern "C" {
// The extremes are reversed at the start so that the first offset compared replaces both.
int32_t g_doff_min_this = 0x7FFFFFFF;
int32_t g_doff_max_this = -0x7FFFFFFF;
int32_t g_doff_cnt_this = 0;
int32_t g_doff_min_last = 0;
int32_t g_doff_max_last = 0;
int32_t g_doff_cnt_last = 0;
SplitTrace split_trace_this = {0, 0, 0, 0};
SplitTrace split_trace_last = {0, 0, 0, 0};
uint16_t split_recent_display_w = 0;
uint16_t split_recent_display_h = 0;
uint8_t split_recent_left_age = 255;
uint8_t split_recent_right_age = 255;
}

namespace {

// Also the ceiling for counting: a side unseen for 255 frames looks the same as one that was never
// seen.
constexpr uint8_t kAgeNeverSeen = 255;
// Guest addresses at which a deferred present would interrupt code that the
// game expects to finish within the frame.
constexpr uint32_t kNoFlushPc1 = 0x8006CD54u;
constexpr uint32_t kNoFlushPc2 = 0x800768C8u;

// pending above 0 means a present is owed. flushing is set while the flush loop runs and turns
// away nested flushes.
struct Presentation {
    GpuVblankCallback routine;
    int32_t pending;
    int32_t flushing;
};

Presentation s_present = {nullptr, 0, 0};

void age_side(uint8_t seen, uint8_t& age) {
    if (seen)
        age = 0;
    else if (age != kAgeNeverSeen)
        ++age;
}

// Sightings count for one display size, so a new size forgets both ages before this frame's
// sightings are applied. A frame that recorded no size just ages both sides. t refers to
// split_trace_this, so clearing it has to come last.
void close_split_trace() {
    split_trace_last = split_trace_this;
    const SplitTrace& t = split_trace_this;
    if (t.display_w != 0 &&
        (t.display_w != split_recent_display_w || t.display_h != split_recent_display_h)) {
        split_recent_left_age = kAgeNeverSeen;
        split_recent_right_age = kAgeNeverSeen;
        split_recent_display_w = t.display_w;
        split_recent_display_h = t.display_h;
        if (t.left_seen) split_recent_left_age = 0;
        if (t.right_seen) split_recent_right_age = 0;
    } else {
        age_side(t.left_seen, split_recent_left_age);
        age_side(t.right_seen, split_recent_right_age);
    }
    split_trace_this = {0, 0, 0, 0};
}

void close_draw_offset_stats() {
    // A frame that set no offset leaves the last recorded range in place.
    if (g_doff_cnt_this != 0) {
        g_doff_cnt_last = g_doff_cnt_this;
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    g_doff_cnt_this = 0;
}

uint32_t guest_position() {
    if (uint32_t pc = psx_compiled_irq_resume_pc()) return pc;
    if (uint32_t pc = psx_last_irq_check_pc()) return pc;
    return psx_netplay_rb_sticky_bb_pc();
}

// Also true when nothing is pending. The card and guest address tests apply during netplay only.
bool flush_blocked() {
    if (s_present.flushing || s_present.pending <= 0 || psx_get_in_exception()) return true;
    if (!psx_netplay_active()) return false;
    if (sio_hold_present_for_card()) return true;
    const uint32_t pc = guest_position();
    return pc == kNoFlushPc1 || pc == kNoFlushPc2;
}

}  // namespace

extern "C" void gpu_set_vblank_callback(GpuVblankCallback routine) {
    s_present.routine = routine;
}

extern "C" void gpu_vblank_tick(void) {
    g_gpu.lcf ^= 1;
    gpu_timeline_note(1, static_cast<int32_t>(g_gpu.lcf), 0);
    if (g_gpu.vertical_interlace) g_gpu.interlace_field = g_gpu.lcf ^ 1;
    // The flag is taken before the count drops, so a hold of 2 skips exactly two ticks.
    g_gpu.d24_present_skip = g_gpu.d24_present_hold > 0 ? 1 : 0;
    if (g_gpu.d24_present_hold > 0) --g_gpu.d24_present_hold;
    close_draw_offset_stats();
    close_split_trace();
    g_gpu.gpustat_poll_count = 0;
    mod_runtime_on_vblank();
    psx_irq_raise(0, 0);
    if (!s_present.routine) return;
    if (!psx_netplay_active()) {
        s_present.routine();
    } else if (s_present.pending <= 0) {
        // Ticks do not add up: several before a flush still lead to one present.
        s_present.pending = 1;
    }
}

extern "C" int gpu_vblank_flush_present(void) {
    if (flush_blocked()) return s_present.pending;
    s_present.flushing = 1;
    while (s_present.pending > 0) {
        // Counting down before the call lets a present armed inside the routine survive; the loop
        // then runs it too. The routine is fetched again on each pass because a callback may
        // replace it or set it to null.
        --s_present.pending;
        GpuVblankCallback routine = s_present.routine;
        if (!routine) {
            s_present.pending = 0;
            break;
        }
        routine();
    }
    s_present.flushing = 0;
    return s_present.pending;
}

extern "C" int gpu_vblank_present_pending(void) {
    return s_present.pending > 0 ? 1 : 0;
}

// Returns the count from before the call, so 0 tells the caller that this call armed the present.
extern "C" int gpu_vblank_arm_deferred_present(void) {
    const int32_t old = s_present.pending;
    if (old <= 0) s_present.pending = 1;
    return old;
}

extern "C" void gpu_vblank_clear_deferred_present(void) {
    s_present.pending = 0;
    s_present.flushing = 0;
}

// Leaves pending alone. While flushing stays 1, flush_blocked refuses every flush, so the guard
// must be released if the routine is left without returning to the loop.
extern "C" void gpu_vblank_release_present_flush_guard(void) {
    s_present.flushing = 0;
}

extern "C" void gpu_vblank_reset_split_trace(void) {
    split_recent_display_w = 0;
    split_recent_display_h = 0;
    split_trace_last = {0, 0, 0, 0};
    split_trace_this = {0, 0, 0, 0};
    split_recent_left_age = kAgeNeverSeen;
    split_recent_right_age = kAgeNeverSeen;
}

extern "C" void split_trace_note_draw_area(void) {
    const int w = gpu_display_width();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    int h = info.picture_height;
    const int dx = static_cast<int>(g_gpu.display_area_x);
    const int dy = static_cast<int>(g_gpu.display_area_y);
    if (g_gpu.display_depth || h < 128 || w < 256 || (w & 1) || g_gpu.display_disabled) return;
    if (dx + w > 1024 || dy + std::min(h, 512) > 512) return;
    const int left = g_gpu.draw_area_left;
    const int right = g_gpu.draw_area_right;
    if (left >= right || g_gpu.draw_area_top >= g_gpu.draw_area_bottom) return;
    h = std::min(h, 512);
    const int mid = dx + w / 2;
    // Tolerance for edges near the middle and the borders: 10 pixels at width 320, never under 8.
    const int t = w > 287 ? w / 32 : 8;
    SplitTrace& tr = split_trace_this;
    // A size change within the frame drops the sightings made at the old size.
    if ((tr.display_w != 0 || tr.display_h != 0) && (tr.display_w != w || tr.display_h != h)) {
        tr.left_seen = 0;
        tr.right_seen = 0;
    }
    tr.display_w = static_cast<uint16_t>(w);
    tr.display_h = static_cast<uint16_t>(h);
    // At display x 0 and width 320, an area from at most 10 to between 149 and 169 is a left half,
    // and one from 150 to 170 reaching at least 309 is a right half. A full-width area marks
    // neither.
    if (left <= dx + t && right >= mid - 1 - t && right <= mid - 1 + t) tr.left_seen = 1;
    if (left >= mid - t && left <= mid + t && right >= dx + w - 1 - t) tr.right_seen = 1;
}
