// Scene decision: whether the current picture is widened or shown at native
// 4:3, from gameplay evidence (projected vertices, polygons past the screen
// edges), movie detection and an optional retained-scene hold. Also the
// primitive census and the engine's debug record.
#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "platform/plat_file.h"

extern "C" {
int ws_census_on = 1;
}

// Evidence stamps hold frame numbers, compared by age with the current frame. The two note
// functions further down write the vertex and overhang stamps; world_test reads them when the
// picture is decided.
WsEvidence g_ws_ev = {};

namespace {

// 2 to the power 21, so the modulo that picks a slot from the running sequence number is a plain
// bit mask. At 24 bytes a record this gives the 48 MiB ring.
constexpr uint64_t kCensusRecords = 2097152;
// The ring is far larger than any cache: each record's line would otherwise
// be fetched from memory while the packet waits. Asking for it this many
// records early lets the fetch run under the drawing of the packets between.
constexpr uint64_t kCensusPrefetchAhead = 16;
// Pixels a polygon may reach past either edge before it counts as overhang.
constexpr int kOverhangSlack = 24;
// Compared with "greater than": the fourth overhanging polygon of a frame marks it, the third does
// not.
constexpr int kOverhangThreshold = 3;
constexpr int kWorldScaleVertices = 512;
constexpr int kWorldVertices = 48;
constexpr int kGteGameVertices = 3;
// Frames for which sustained evidence, or the latch after its last support, still counts as a
// world scene.
constexpr uint32_t kSustainFrames = 6;
constexpr unsigned kMovieFrames = 30;
constexpr uint32_t kCameraX = 0x1F800176u;
constexpr uint32_t kCameraY = 0x1F800186u;

// The decision kept for a retained scene. The result uses the sense of gpu_ws_present_native_43: 1
// is native 4:3, 0 is widened. The key has meaning only while armed is set; it is the display
// start the hold was taken for.
struct SceneHold {
    int32_t valid, result, armed;
    uint32_t key;
};
// Memory of world_test between frames: "last" is the frame of its latest latch update, "since" the
// latest frame whose evidence supported a world scene. Keeping them apart lets the latch expire
// although the test runs again and again.
struct SceneLatch {
    uint32_t last, since;
    int32_t initialised, world;
};

struct Census {
    WsCensusRecord* records;
    uint64_t seq;
};

SceneHold s_hold = {0, 1, 0, 0};
SceneLatch s_latch = {0, 0, 0, 0};
// -1 stands for "nothing cached", so the next call to movie_playing asks the display and the
// decoder.
int64_t s_fmv_frame_cache = -1;
int32_t s_fmv_cached = 0;
Census s_census = {nullptr, 0};
uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;

// Dropping the hold also ages both world-scale stamps, so that a backdrop veto can't be overruled
// by vertices counted before the reset. The other evidence is left alone.
void reset_hold() {
    s_hold = SceneHold{0, 1, 0, 0};
    g_ws_ev.world_scale = ws_frame() - kWsStampsAgo;
    g_ws_ev.sust_world_scale = ws_frame() - kWsStampsAgo;
}

// Once per frame: a 24-bit display or recent video decoding.
bool movie_playing() {
    const int64_t frame = static_cast<int64_t>(ws_frame());
    // The first call in a frame settles the answer for that frame. Video decoding that starts
    // later in the same frame shows from the next frame on.
    if (s_fmv_frame_cache != frame) {
        s_fmv_frame_cache = frame;
        s_fmv_cached = (gpu_display_is_depth24() || mdec_recently_active(kMovieFrames)) ? 1 : 0;
    }
    return s_fmv_cached != 0;
}

// The coverage grid confirmed a tiled background at its latest evaluation,
// at most six frames ago.
bool backdrop_confirmed_recently() {
    const WsBackdropGrid* g = gpu_ws_backdrop_grid();
    // Equality with the evaluation frame matters: if the grid was evaluated again later without
    // confirming, the older confirmation no longer counts, even within the six frames.
    return g->confirmed && g->confirmed_frame == g->eval_frame && ws_age(g->confirmed_frame) <= kSustainFrames;
}

bool world_test() {
    // The overrides down to the 2D and game-mode test return before the latch is touched, so its
    // state stays as the last evidence-based call left it.
    if (g_ws.mode == kWsNativeWide && g_ws.world_pred && g_ws.world_pred()) return true;
    if (g_ws.local_viewport_cfg && g_ws.local_viewport_native && ws_split_recent() &&
        ws_gate_passes(g_ws.local_viewport_gate))
        return true;
    if (g_ws.gte_game_mode || g_ws.full_2d || ws_force_2d()) return true;
    const uint32_t frame = ws_frame();
    // A confirmed tiled background vetoes widening, since a 2D scene can also push polygons past
    // the edges. It takes sustained overhang and recent sustained world-scale vertex counts
    // together to overrule it; overhang alone is not enough here.
    if (backdrop_confirmed_recently()) {
        if (ws_age(g_ws_ev.sust_ovh) <= kSustainFrames && ws_age(g_ws_ev.sust_world_scale) <= kWsFreshFrames) {
            s_latch.initialised = 1;
            s_latch.last = s_latch.since = frame;
            s_latch.world = 1;
            return true;
        }
        s_latch.world = 0;
        return false;
    }
    // The signed difference detects a frame counter that went backwards. With last = 100 and frame
    // = 40 it is -60, and the latch is dropped, because "since" would belong to a later point in
    // time.
    if (s_latch.initialised && static_cast<int32_t>(frame - s_latch.last) < 0) s_latch.world = 0;
    s_latch.initialised = 1;
    s_latch.last = frame;
    // Sustained overhang opens the latch. This is the one kind of evidence that can do so without
    // a confirmed backdrop.
    if (ws_age(g_ws_ev.sust_ovh) <= kSustainFrames) {
        s_latch.world = 1;
        s_latch.since = frame;
        return true;
    }
    // Projected vertices alone prolong a world scene but never start one: a menu that draws a 3D
    // model stays at 4:3 unless overhang opened the latch before.
    if (ws_fresh(g_ws_ev.last_world3d)) {
        if (!s_latch.world) return false;
        s_latch.since = frame;
        return true;
    }
    // Bridges short gaps in the evidence. With since = 100 and no new support, frame 106 is still
    // widened; frame 107 falls through and closes the latch.
    if (s_latch.world && frame - s_latch.since <= kSustainFrames) return true;
    s_latch.world = 0;
    return false;
}

// Closes the latch and ages the stamps world_test works from, so that widening has to be earned
// again by new frames. Clearing the overhang count makes the current frame start counting afresh
// too.
void forget_evidence() {
    const uint32_t old = ws_frame() - kWsStampsAgo;
    s_latch.world = 0;
    g_ws_ev.ovh_count = 0;
    g_ws_ev.world_scale = g_ws_ev.sust_world_scale = old;
    g_ws_ev.last_ovh = g_ws_ev.sust_ovh = old;
    g_ws_ev.last_world3d = g_ws_ev.sust_world3d = old;
}

uint32_t display_start_key() {
    // Packs the display origin into one comparable number, x in the low ten bits. For x = 320 and
    // y = 240 it is 240 * 1024 + 320 = 246080.
    return (g_gpu.display_area_y << 10) | g_gpu.display_area_x;
}

// Stores a fresh decision and hands it back. The armed flag and key are untouched; the caller sets
// those according to the predicate's answer.
int settle(int32_t candidate) {
    s_hold.valid = 1;
    s_hold.result = candidate;
    return candidate;
}

// The predicate's answer steers the hold: 1 keeps the decision and arms it for the current display
// start, 2 keeps it while that start is unchanged, and other values release it and settle on the
// present evidence.
int retained_decision() {
    const int r = g_ws.retained_pred();
    const uint32_t key = display_start_key();
    // A hold that showed native 4:3 is ending, either by the predicate's answer or by a new
    // display start. Evidence gathered during it is dropped before world_test runs below, so that
    // the next scene isn't widened on the strength of the retained one.
    if (s_hold.valid && s_hold.result == 1 && s_hold.armed &&
        ((r != 1 && r != 2) || (r == 2 && key != s_hold.key))) {
        forget_evidence();
    }
    // A 24-bit display counts as a movie at once, and world_test is skipped, so the latch is not
    // advanced for that frame.
    bool movie = gpu_display_is_depth24() != 0;
    int32_t candidate = 1;
    if (!movie) {
        if (!ws_game_mode()) {
            s_latch.world = 0;
        } else {
            // Runs even when the held result will be returned below, which keeps the latch up to
            // date for the frame in which the hold ends.
            candidate = world_test() ? 0 : 1;
        }
        movie = movie_playing();
    }
    // A movie forces native 4:3 and disarms the hold, but leaves it valid. If the predicate
    // answers 1 right after the movie, the retained scene therefore takes over the native result.
    if (movie) {
        s_hold.valid = 1;
        s_hold.result = 1;
        s_hold.armed = 0;
        return 1;
    }
    if (r == 1) {
        s_hold.key = key;
        s_hold.armed = 1;
        // A valid hold wins over the candidate, so the scene keeps the decision settled before it
        // was retained. The candidate is used only for the first decision after reset_hold.
        return s_hold.valid ? s_hold.result : settle(candidate);
    }
    if (r == 2 && s_hold.armed && s_hold.key == key) return s_hold.valid ? s_hold.result : settle(candidate);
    s_hold.armed = 0;
    return settle(candidate);
}

// The ring's 48 MiB would take a page fault every 170 records while it is
// first filled; on 2 MiB pages it takes 24. Anonymous memory arrives zeroed.
WsCensusRecord* census_alloc() {
    constexpr size_t kBytes = kCensusRecords * sizeof(WsCensusRecord);
    constexpr size_t kHugePage = size_t{2} << 20;
    // One huge page more than needed is mapped, which guarantees an aligned start inside the
    // mapping. If the mapping begins 1 MiB past a 2 MiB boundary, the first 1 MiB is given back
    // here and the last 1 MiB below; if it is already aligned, the whole spare 2 MiB goes at the
    // end.
    void* base =
        mmap(nullptr, kBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(base, aligned - start);
    const size_t tail = start + kBytes + kHugePage - (aligned + kBytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kBytes), tail);
    void* ring = reinterpret_cast<void*>(aligned);
    madvise(ring, kBytes, MADV_HUGEPAGE);  // a refusal only costs the faults
    return static_cast<WsCensusRecord*>(ring);
}

// Allocates on the first record, so a run without the census costs no memory. On failure the
// census is switched off and the caller drops its record.
bool census_ready() {
    if (s_census.records) return true;
    s_census.records = census_alloc();
    if (!s_census.records) ws_census_on = 0;
    return s_census.records != nullptr;
}

}  // namespace

// Returns 1 for native 4:3 and 0 otherwise. 0 is also the answer when the engine is off, so a
// caller that wants to know whether the picture is widened must check the mode as well.
extern "C" int gpu_ws_present_native_43(void) {
    if (g_ws.mode == kWsOff) return 0;
    if (g_ws.native_pred && g_ws.native_pred()) return 1;
    if (g_ws.retained_pred && g_ws.mode != kWsSqueeze) return retained_decision();
    if (!ws_game_mode()) {
        s_latch.world = 0;
        return 1;
    }
    // The world test comes before the movie test so that the latch keeps following the frames
    // while a movie plays.
    if (!world_test()) return 1;
    return movie_playing() ? 1 : 0;
}

// A new predicate, or none, must not inherit a decision held on behalf of the old one.
extern "C" void psx_mod_set_retained_scene_predicate(int (*fn)(void)) {
    g_ws.retained_pred = fn;
    reset_hold();
}

void ws_scene_reset() {
    reset_hold();
    s_latch = SceneLatch{0, 0, 0, 0};
    s_fmv_frame_cache = -1;
    s_fmv_cached = 0;
}

namespace {

// One slot only: a second save before the restore replaces the first, so passes can't be nested.
// The fields are filled by position in gpu_ws_pass_save and must keep the same order as its list.
struct ScenePass {
    WsEvidence evidence;
    SceneHold hold;
    SceneLatch latch;
    int64_t fmv_frame;
    int32_t fmv_cached;
    int32_t shared_copy;
    uint64_t candidates, transforms;
};
ScenePass s_scene_pass = {};

}  // namespace

// A render pass draws the frame again: the widescreen engine's per-frame
// state is set aside before and put back after, so that the pass widens the
// frame as the main view did.
extern "C" void gpu_ws_pass_save(void) {
    s_scene_pass = ScenePass{g_ws_ev,
                             s_hold,
                             s_latch,
                             s_fmv_frame_cache,
                             s_fmv_cached,
                             ws_shared_ui_copy,
                             ws_auto_ui_candidate_count,
                             ws_auto_ui_transform_count};
    ws_tags_pass_save();
    ws_prepass_pass_save();
}

// Must follow a save. Without one it would write back the slot's zeroed start values, which are
// not the engine's own start values.
extern "C" void gpu_ws_pass_restore(void) {
    g_ws_ev = s_scene_pass.evidence;
    s_hold = s_scene_pass.hold;
    s_latch = s_scene_pass.latch;
    s_fmv_frame_cache = s_scene_pass.fmv_frame;
    s_fmv_cached = s_scene_pass.fmv_cached;
    ws_shared_ui_copy = s_scene_pass.shared_copy;
    ws_auto_ui_candidate_count = s_scene_pass.candidates;
    ws_auto_ui_transform_count = s_scene_pass.transforms;
    ws_tags_pass_restore();
    ws_prepass_pass_restore();
}

extern "C" void gpu_ws_reset_scene_state(void) {
    ws_scene_reset();
}

extern "C" void gpu_ws_reset_bookkeeping(void) {
    const uint32_t old = ws_frame() - kWsStampsAgo;
    // Filled by position: nine stamps set far in the past, then the frame markers and counters. A
    // change to the order of fields in WsEvidence has to be repeated here. The latch and the hold
    // are not part of this reset.
    g_ws_ev = WsEvidence{old, old, old, old, old, old, old, old, old, -1, 0, 0, -1, 0, 0};
    gpu_ws_backdrop_reset();
}

// A 3D scene pushes polygons past the screen edges; a few per frame mark the
// frame as one with off-screen geometry.
extern "C" void gpu_ws_note_polygon_x_range(int x_min, int x_max) {
    if (x_min >= -kOverhangSlack && x_max <= ws_disp_w() + kOverhangSlack) return;
    const uint32_t frame = ws_frame();
    WsEvidence& ev = g_ws_ev;
    // First overhang of a new frame. The old count is published as the previous frame's only if
    // the frames are adjacent; after a gap the previous frame had none, hence 0.
    if (static_cast<int32_t>(frame) != ev.ovh_frame) {
        ev.ovh_prev = (static_cast<int32_t>(frame) == ev.ovh_frame + 1) ? ev.ovh_count : 0;
        ev.ovh_frame = static_cast<int32_t>(frame);
        ev.ovh_count = 1;
        return;
    }
    ++ev.ovh_count;
    if (ev.ovh_count > kOverhangThreshold && ev.last_ovh != frame) {
        // Has to be read before last_ovh is overwritten. Four overhanging polygons in frame 10 and
        // again in frame 11 set the sustained stamp to 11; a single such frame leaves it alone.
        if (ev.last_ovh == frame - 1) ev.sust_ovh = frame;
        ev.last_ovh = frame;
    }
}

extern "C" void gpu_ws_note_gouraud_polygon(void) {
    g_ws_ev.last_3d = ws_frame();
}

extern "C" void psx_ws_note_gte_project(int count) {
    const uint32_t frame = ws_frame();
    WsEvidence& ev = g_ws_ev;
    if (static_cast<int32_t>(frame) != ev.gte_frame) {
        ev.gte_prev_verts = static_cast<int32_t>(frame) == ev.gte_frame + 1 ? ev.gte_count : 0;
        ev.gte_frame = static_cast<int32_t>(frame);
        ev.gte_count = 0;
    }
    ev.gte_count += count;
    // Vertex counts add up over the frame and cross three limits: 3 for game mode, 48 for a 3D
    // world and 512 for world scale. Two batches of 30 mark a 3D world at the second, with 60.
    // Reaching 512 also falls through to the 3D world stamp below.
    if (ev.gte_count < kWorldScaleVertices) {
        if (g_ws.gte_game_mode && ev.gte_count >= kGteGameVertices) ev.last_gte = frame;
        if (ev.gte_count < kWorldVertices) return;
    } else {
        if (ev.world_scale != frame) {
            if (ev.world_scale == frame - 1) ev.sust_world_scale = frame;
            ev.world_scale = frame;
        }
        if (g_ws.gte_game_mode) ev.last_gte = frame;
    }
    if (ev.last_world3d != frame) {
        if (ev.last_world3d == frame - 1) ev.sust_world3d = frame;
        ev.last_world3d = frame;
    }
}

extern "C" void gpu_ws_census_set(int on) {
    ws_census_on = on ? 1 : 0;
}

extern "C" void gpu_ws_census_note(uint32_t op, int x0, int y0, int x_min, int x_max) {
    if (!census_ready()) return;
    // The second argument asks for the line with intent to write.
    __builtin_prefetch(&s_census.records[(s_census.seq + kCensusPrefetchAhead) % kCensusRecords], 1);
    WsCensusRecord& r = s_census.records[s_census.seq % kCensusRecords];
    r.frame = ws_frame();
    // A key of 0 marks a primitive whose packet has no known source address.
    r.key = g_gpu.gp0_cmd_source_addr == kNoSourceAddr ? 0 : psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    r.scratch_176 = psx_read_half(kCameraX);
    r.scratch_186 = psx_read_half(kCameraY);
    r.x0 = static_cast<int16_t>(x0);
    r.y0 = static_cast<int16_t>(y0);
    r.x_min = static_cast<int16_t>(x_min);
    r.x_max = static_cast<int16_t>(x_max);
    r.op = static_cast<uint8_t>(op);
    r.draw_left = static_cast<uint16_t>(g_gpu.draw_area_left);
    r.tagged = static_cast<uint8_t>(psx_ws_prim_is_tagged());
    // Raised once the record is filled, so the sequence number counts finished records. It never
    // wraps to the ring size; readers take the modulo themselves.
    ++s_census.seq;
}

extern "C" uint64_t gpu_ws_census_seq(void) {
    return s_census.seq;
}
extern "C" const WsCensusRecord* gpu_ws_census_records(void) {
    return s_census.records;
}

extern "C" int64_t gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, FILE* f) {
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    // Once the ring has wrapped, the oldest surviving record is one ring length back: at sequence
    // 2097162 the walk starts with record 10. Both frame limits are inclusive, and the header row
    // is not counted in the result.
    const uint64_t start = s_census.seq > kCensusRecords ? s_census.seq - kCensusRecords : 0;
    int64_t rows = 0;
    for (uint64_t i = start; s_census.records && i < s_census.seq; ++i) {
        const WsCensusRecord& r = s_census.records[i % kCensusRecords];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.key,
                     static_cast<int16_t>(r.scratch_176), static_cast<int16_t>(r.scratch_186), r.x0, r.y0,
                     r.x_min, r.x_max, static_cast<int16_t>(r.draw_left), r.op, r.tagged);
        ++rows;
    }
    return rows;
}

// Returns 0 without creating a file if nothing was ever recorded, and -1 if there is no path or it
// can't be opened.
extern "C" int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (!s_census.records) return 0;
    FILE* f = path ? plat_fopen_regular_mode(path, "w") : nullptr;
    if (!f) return -1;
    const int64_t rows = gpu_ws_census_write(first_frame, last_frame, f);
    std::fclose(f);
    return rows;
}

void ws_dbg_note_match(bool tagged) {
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
}

// Publishes the counts gathered since the last snapshot and starts again from zero, so readers of
// the public pair see a finished interval and not a running count.
extern "C" void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = 0;
    s_dbg_match_tagged = 0;
}

extern "C" {
uint32_t g_dbg_match_n = 0;
uint32_t g_dbg_match_tagged = 0;
}

extern "C" void gpu_ws_get_debug(WsDebugRecord* d) {
    if (!d) return;
    std::memset(d, 0, sizeof(*d));
    d->configured = ws_ratio_is_one() ? 0 : 1;
    // This is more than a read: it runs the scene decision, which can move the latch and the hold.
    d->present_native_43 = gpu_ws_present_native_43();
    d->active = d->configured && g_ws.mode != kWsOff && !d->present_native_43;
    d->game_mode = ws_game_mode();
    d->x_margin = psx_ws_x_margin();
    d->activation_margin = d->x_margin > 0 ? psx_ws_activation_margin() : 0;
    d->squash_num = g_ws.xnum;
    d->squash_den = g_ws.xden;
    d->mode = g_ws.mode;
    d->nw_extra = ws_nw_extra();
    WsView v;
    ws_view_current(&v);
    d->view_anchor = ws_view_enabled();
    d->view_left = v.left;
    d->view_right = v.right;
    d->view_shift = v.shift;
    d->view_padding[0] = v.pad_left;
    d->view_padding[1] = v.pad_right;
    d->cur_frame = s_frame_count;
    d->last_tag_frame = g_ws_ev.last_tag;
    d->last_3d_frame = g_ws_ev.last_3d;
    d->gte_verts = g_ws_ev.gte_prev_verts;
    // The record reports the sustained stamps for the 3D world and the overhang, the ones that
    // need two adjacent frames, so a single marked frame doesn't show here. The vertex and
    // overhang counts are likewise those of the previous frame.
    d->last_world3d_frame = g_ws_ev.sust_world3d;
    d->ovh_prims = g_ws_ev.ovh_prev;
    d->last_ovh_frame = g_ws_ev.sust_ovh;
    gpu_ws_auto_ui_debug(&d->auto_ui);
    WsConeCounters c{};
    gpu_ws_cone_counters(&c);
    d->cone_calls = c.calls;
    d->cone_identity_43 = c.identity_43;
    d->cone_vanilla_keep = c.vanilla_keep;
    d->cone_visible_keep = c.visible_keep;
    d->cone_guard_keep = c.guard_keep;
    d->cone_hysteresis_keep = c.hysteresis_keep;
    d->cone_outside_reject = c.outside_reject;
    d->cone_queue_reject = c.queue_reject;
    for (int q = 0; q < 3; ++q) d->cone_queue_highwater[q] = c.queue_highwater[q];
    d->angle_calls = c.angle_calls;
    d->angle_identity_43 = c.angle_identity_43;
    d->angle_max_vanilla = c.angle_max_vanilla;
    d->angle_max_widened = c.angle_max_widened;
    d->bg2d_generations = gpu_ws_bg2d_host_generation();
    const WsBackdropGrid* g = gpu_ws_backdrop_grid();
    // The same test world_test applies. It may be 1 while the picture is widened, since strong
    // evidence overrules the veto.
    d->backdrop_veto = backdrop_confirmed_recently() ? 1 : 0;
    d->backdrop_needs = static_cast<int32_t>(g->needs_backdrop);
    d->backdrop_confirmed = static_cast<int32_t>(g->confirmed);
    d->backdrop_last_positive_frame = g->last_positive_frame;
    d->backdrop_confirmed_frame = g->confirmed_frame;
}
