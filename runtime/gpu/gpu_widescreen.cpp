/*
 * Answers the widescreen questions of the drawing code for a plain 4:3 picture and records
 * statistics about the primitives drawn. The mode, tag and transform functions return fixed values
 * or leave coordinates alone, so callers carry on along their ordinary path. The census writes one
 * record per noted primitive into a large ring that is allocated on first use. A separate counter
 * tracks frames whose polygons reach beyond the screen, using s_frame_count as its clock.
 */
#include "runtime/gpu/gpu_widescreen.h"

#include <sys/mman.h>

#include <cstdint>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_state.h"

extern "C" {
int ws_census_on = 1;
}

namespace {

constexpr uint64_t kCensusRecords = 2097152;
// The ring is far larger than any cache: each record's line would otherwise
// be fetched from memory while the packet waits. Asking for it this many
// records early lets the fetch run under the drawing of the packets between.
constexpr uint64_t kCensusPrefetchAhead = 16;
constexpr int kOffscreenSlack = 24;
constexpr int kOffscreenFrameThreshold = 3;
constexpr uint32_t kScratchCensusA = 0x1F800176u;
constexpr uint32_t kScratchCensusB = 0x1F800186u;

// seq counts all records written and is not wrapped; the slot is seq modulo kCensusRecords.
struct Census {
    WsCensusRecord* records;
    uint64_t seq;
};

// count belongs to frame and prev to the frame directly before it. last_stamp is the latest frame
// over the threshold, sust_stamp the latest whose predecessor was over it as well.
struct OffscreenStats {
    int32_t frame;
    int32_t count;
    int32_t prev;
    uint32_t last_stamp;
    uint32_t sust_stamp;
};

Census s_census = {nullptr, 0};
OffscreenStats s_ovh = {-1, 0, 0, 0, 0};

uint32_t frame_now() {
    return static_cast<uint32_t>(s_frame_count);
}

// The ring's 48 MiB would take a page fault every 170 records while it is
// first filled; on 2 MiB pages it takes 24. Anonymous memory arrives zeroed.
WsCensusRecord* census_alloc() {
    constexpr size_t kBytes = kCensusRecords * sizeof(WsCensusRecord);
    constexpr size_t kHugePage = size_t{2} << 20;
    void* base =
        mmap(nullptr, kBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    // mmap promises only small-page alignment, so one extra huge page is mapped and the surplus
    // cut off. A start at 5 MiB rounds up to 6 MiB, leaving 1 MiB to unmap in front and 1 MiB
    // behind. Zero lengths are skipped because munmap rejects them.
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(base, aligned - start);
    const size_t tail = start + kBytes + kHugePage - (aligned + kBytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kBytes), tail);
    void* ring = reinterpret_cast<void*>(aligned);
    madvise(ring, kBytes, MADV_HUGEPAGE);  // a refusal only costs the faults
    return static_cast<WsCensusRecord*>(ring);
}

// A failed allocation clears ws_census_on and returns false, so the record is dropped and drawing
// goes on.
bool census_ready() {
    if (s_census.records) return true;
    s_census.records = census_alloc();
    if (!s_census.records) ws_census_on = 0;
    return s_census.records != nullptr;
}

}  // namespace

extern "C" int gpu_ws_mode(void) {
    return 0;
}
extern "C" int gpu_ws_clear_reveal(void) {
    return 0;
}
extern "C" int gpu_ws_present_native_43(void) {
    return 1;
}
extern "C" int psx_ws_prim_is_tagged(void) {
    return 0;
}

extern "C" int ws_disp_w(void) {
    return gpu_display_width();
}
extern "C" int ws_nw_configured_offset(void) {
    return 0;
}
extern "C" void ws_nw_sync_target(void) {}
extern "C" int ws_local_viewport_divider(int, int, int, int, uint16_t, int) {
    return 0;
}
extern "C" void ws_nw_hud_shift_vertices(int*, int) {}

extern "C" int psx_ws_prim_in_backdrop(void) {
    return 0;
}
// 0 means nothing was drawn, so gp0_exec_textured_quad goes on to decode the packet itself.
extern "C" int native_wide_projective_draw(void) {
    return 0;
}
extern "C" void ws_auto_ui_transform_part(int*, int*) {}
extern "C" int ws_nw_radial_mask_transform(int*, int*) {
    return 0;
}
extern "C" void ws_screen_transform_quad(int*, int*) {}
extern "C" void ws_auto_ui_transform_quad(int*, int*) {}
extern "C" void ws_nw_backdrop_stretch_quad(int*, int*) {}
extern "C" int ws_sprt_fixed_transform(int*, int*, int, int*) {
    return 0;
}
extern "C" int ws_nw_hud_shift(int, int) {
    return 0;
}
// 0 tells squeeze_textured_rect that no transform was applied.
extern "C" int ws_auto_ui_transform_rect(int*, int*, int*, int*) {
    return 0;
}

// Four vertices that take exactly two x and two y values, one vertex at each
// corner, form an axis-aligned rectangle whatever their order.
extern "C" int ws_axis_aligned_quad(const int* xs, const int* ys) {
    const int xa = xs[0], ya = ys[0];
    int xb = xa, yb = ya;
    // Picks one other value per axis; a third value is caught by the next loop.
    for (int i = 1; i < 4; ++i) {
        if (xs[i] != xa) xb = xs[i];
        if (ys[i] != ya) yb = ys[i];
    }
    if (xb == xa || yb == ya) return 0;
    int corners = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != xa && xs[i] != xb) || (ys[i] != ya && ys[i] != yb)) return 0;
        // Each corner sets its own bit. The points (0,0), (10,0), (0,5) and (10,5) set 1, 2, 4 and
        // 8, making 15; two vertices on one corner leave a bit unset and fail.
        corners |= 1 << ((xs[i] == xb ? 1 : 0) + (ys[i] == yb ? 2 : 0));
    }
    return corners == 15 ? 1 : 0;
}

extern "C" void gpu_ws_reset_bookkeeping(void) {
    s_ovh.frame = -1;
    s_ovh.count = 0;
    s_ovh.prev = 0;
    // Puts both stamps 1000 frames in the past. Unsigned wrap keeps the difference at 1000 even at
    // frame 0.
    s_ovh.last_stamp = frame_now() - 1000;
    s_ovh.sust_stamp = frame_now() - 1000;
}

extern "C" void gpu_ws_clear_tags(void) {}
extern "C" void gpu_ws_reset_scene_state(void) {}

extern "C" int gpu_ws_view_active(void) {
    return 0;
}
extern "C" void gpu_ws_exec_view_setup(uint32_t) {}
extern "C" int gpu_ws_packet_wide_x(void) {
    return 0;
}
extern "C" int gpu_ws_host_x_bounds(int*, int*) {
    return 0;
}
extern "C" int gpu_ws_shared_ui_copy_wanted(uint32_t) {
    return 0;
}
extern "C" int gpu_ws_fill_clears_wide(int) {
    return 0;
}

extern "C" void gpu_ws_census_note(uint32_t op, int x0, int y0, int x_min, int x_max) {
    if (!census_ready()) return;
    // The 1 asks for the line with intent to write. The index wraps like the real one, so the
    // prefetch stays inside the ring.
    __builtin_prefetch(&s_census.records[(s_census.seq + kCensusPrefetchAhead) % kCensusRecords], 1);
    WsCensusRecord& r = s_census.records[s_census.seq % kCensusRecords];
    r.frame = frame_now();
    // Key 0 stands for a packet without a source address.
    r.key = g_gpu.gp0_cmd_source_addr == kNoSourceAddr ? 0 : psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    r.scratch_176 = psx_read_half(kScratchCensusA);
    r.scratch_186 = psx_read_half(kScratchCensusB);
    r.x0 = static_cast<int16_t>(x0);
    r.y0 = static_cast<int16_t>(y0);
    r.x_min = static_cast<int16_t>(x_min);
    r.x_max = static_cast<int16_t>(x_max);
    r.op = static_cast<uint8_t>(op);
    r.draw_left = static_cast<uint16_t>(g_gpu.draw_area_left);
    r.tagged = static_cast<uint8_t>(psx_ws_prim_is_tagged());
    ++s_census.seq;
}

// The newest record is at (seq - 1) modulo the ring size once seq is above 0. After the ring has
// filled, the slot at seq modulo the size holds the oldest.
extern "C" uint64_t gpu_ws_census_seq(void) {
    return s_census.seq;
}
// Null until the first note has allocated the ring.
extern "C" const WsCensusRecord* gpu_ws_census_records(void) {
    return s_census.records;
}

// A 3D scene pushes polygons past the screen edges; a few per frame mark the
// frame as one with off-screen geometry.
extern "C" void gpu_ws_note_polygon_x_range(int x_min, int x_max) {
    // At width 320 a polygon from -24 to 344 still counts as on screen; one reaching 345 does not.
    if (x_min >= -kOffscreenSlack && x_max <= ws_disp_w() + kOffscreenSlack) return;
    const int32_t frame = static_cast<int32_t>(frame_now());
    if (frame != s_ovh.frame) {
        // Must run before s_ovh.frame is overwritten. A gap of a frame or more makes prev 0, since
        // the old count is no longer the neighbour's.
        s_ovh.prev = (frame == s_ovh.frame + 1) ? s_ovh.count : 0;
        s_ovh.frame = frame;
        s_ovh.count = 1;
    } else {
        ++s_ovh.count;
    }
    // Passes once per frame, at the fourth off-screen polygon. If frames 10 and 11 both get there,
    // frame 11 finds last_stamp at 10 and sets sust_stamp to 11, so this comparison has to precede
    // the update of last_stamp.
    if (s_ovh.count > kOffscreenFrameThreshold && s_ovh.last_stamp != static_cast<uint32_t>(frame)) {
        if (s_ovh.last_stamp == static_cast<uint32_t>(frame) - 1)
            s_ovh.sust_stamp = static_cast<uint32_t>(frame);
        s_ovh.last_stamp = static_cast<uint32_t>(frame);
    }
}
