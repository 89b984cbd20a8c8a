/*
 * Holds sets of rendered pictures in three slots and shows them at the times their phases stand
 * for. A filled slot waits until pass_gen_note_capture matches it with a captured guest picture,
 * pass_gen_interval_start then puts it on display with a time window, and pass_gen_present picks
 * pictures from it until that window has run out. The planner sits beside this path: it closes a
 * measurement interval, turns the idle time into a budget and writes the phases that fit. The
 * slots, their texture pools and the running tick totals are file-level state shared by all of
 * these, so the steps must keep this order.
 */
#include "runtime/render_gl/passes/gl_pass_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/frame/vr_bridge.h"
#include "platform/plat_file.h"

// A slot with valid set and promoted clear waits for its guest picture; with both set it is on
// display. Dropping a slot clears valid alone, so its textures stay in the pool for the next
// filling.
PassGeneration s_pgen[kPassGenSlots] = {};
GLuint s_pgen_tex[kPassGenSlots][kPassGenTextures] = {};
// s_pgen_cur is the slot on display. s_pgen_promote is the slot to display from the next interval
// on, or -1 when none is marked.
int32_t s_pgen_cur = 0, s_pgen_write = 1, s_pgen_promote = -1;
uint64_t s_pgen_order = 0;
int32_t s_pass_flip_shown = 0;
uint64_t s_pass_allocs = 0;
const char* s_pgen_reason = "";

// A pool never holds more names than its array: a request past it fails as
// "generation_slot_cap" instead of writing past the end.
static_assert(sizeof(s_pgen_tex[0]) / sizeof(s_pgen_tex[0][0]) == kPassGenTextures,
              "the pool limit is the pool array's size");

namespace {

// The textures of one pool share one size, and s_alloc_n is both their number and the index of the
// next free entry in s_pgen_tex.
int32_t s_alloc_w[kPassGenSlots] = {}, s_alloc_h[kPassGenSlots] = {}, s_alloc_n[kPassGenSlots] = {};
GLuint s_copy_fbo = 0;

// Planner state (ticks of the blend schedule's clock).
uint64_t s_intervals_since_plan = 0;
// Running totals as they stood at the last plan; the next plan subtracts them to get the time of
// one interval.
uint64_t s_idle_total0 = 0, s_present_total0 = 0;
// s_pass_acc grows with each noted pass, and the _last values belong to the interval closed most
// recently.
uint64_t s_pass_acc = 0, s_pass_last = 0, s_idle_last = 0, s_present_last = 0;
// The estimate holds for pictures of s_pass_cost_w x s_pass_cost_h and is thrown away when the
// blend's picture size changes.
RenderPassCost s_pass_cost = {};
int32_t s_pass_cost_w = 0, s_pass_cost_h = 0;
uint64_t s_cost_rewarms = 0;
// -1 means the environment has not been read yet.
int32_t s_budget_pct = -1;
PassPlanDiag s_plan_diag = {};
uint64_t s_frames = 0;

uint64_t s_promotions = 0, s_presents = 0, s_blends = 0, s_expired = 0, s_unmatched = 0, s_early = 0, s_late = 0;
// The headset state seen at the last present, so that a change of it triggers one reset and not
// one per present.
int32_t s_vr_gated = 0;

char s_dump_dir[400] = {};
int32_t s_dump_left = 0;
uint64_t s_dump_gen = 0;

void sync(const char* tag) {
    if (s_rth_on && !rt_on_render_thread()) gl_renderer_render_thread_sync(tag);
}

// A clock without a frequency gives 0 instead of a division by zero. With 1000000 ticks per
// second, 5000 ticks are 5 ms.
double to_ms(double ticks) {
    const uint64_t f = gl_interp_frequency();
    return f ? ticks * 1000.0 / static_cast<double>(f) : 0.0;
}

// Reads the percentage once and keeps it. The text must be a whole number from 5 to 100: "50"
// gives 50, while "50%" leaves a rest behind the number and "4" is too small, so both keep 80.
int32_t budget_percent() {
    if (s_budget_pct >= 0) return s_budget_pct;
    s_budget_pct = 80;
    const char* v = std::getenv("PSX_RENDER_PASS_BUDGET");
    if (v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (!*end && n >= 5 && n <= 100) s_budget_pct = static_cast<int32_t>(n);
    }
    return s_budget_pct;
}

// The blend's textures and a slot's share a size; copies go through one
// framebuffer with the source attached.
void copy_texture(GLuint from, GLuint to, int32_t w, int32_t h) {
    if (!s_copy_fbo) p_glGenFramebuffers(1, &s_copy_fbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_copy_fbo);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
    glBindTexture(GL_TEXTURE_2D, to);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Detaching the source keeps this long-lived framebuffer from holding on to a texture that its
    // pool deletes later.
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void delete_pool(int32_t pool) {
    // Without a context the names cannot be deleted, but they are still forgotten below, so none
    // is used with a later context.
    if (s_ctx && s_alloc_n[pool]) glDeleteTextures(s_alloc_n[pool], s_pgen_tex[pool]);
    std::memset(s_pgen_tex[pool], 0, sizeof(s_pgen_tex[pool]));
    s_alloc_n[pool] = 0;
}

bool plain_passes_available() {
    return gl_renderer_pass_unavailable() == 0;
}

// The measurement interval closes at every plan.
void close_interval() {
    uint64_t idle = 0, present = 0;
    double cost = 0.0;
    gl_interp_tick_totals(&idle, &present, &cost);
    s_idle_last = idle - s_idle_total0;
    s_present_last = present - s_present_total0;
    s_idle_total0 = idle;
    s_present_total0 = present;
    // The pass time moves over together with the idle and present times, so the three values
    // describe the same interval.
    s_pass_last = s_pass_acc;
    s_pass_acc = 0;
}

}  // namespace

// The 12 is 4 bytes per RGBA8 pixel times three slots. At 1280 x 960 the budget would hold 18
// pictures per slot, cut to 16; at 2560 x 1920 it holds 4. A size that is not known yet gives the
// full 16.
int32_t pass_gen_pool_limit(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return kPassGenTextures;
    const int64_t n = static_cast<int64_t>(kPassGenBudgetBytes) / (w * h * 12);
    return static_cast<int32_t>(std::min<int64_t>(n, kPassGenTextures));
}

// Makes the pool hold at least count textures. With an unchanged size it keeps what is there and
// adds the difference, and it does not shrink; a new size empties the pool first, because the pool
// has one size for all its textures.
int pass_gen_reserve(int32_t pool, int32_t count, int32_t w, int32_t h) {
    if (pool < 0 || pool >= kPassGenSlots || w <= 0 || h <= 0) return 0;
    if (pass_gen_pool_limit(w, h) < count) {
        s_pgen_reason = "generation_slot_cap";
        return 0;
    }
    if (s_alloc_w[pool] == w && s_alloc_h[pool] == h) {
        if (s_alloc_n[pool] >= count) return 1;
    } else {
        delete_pool(pool);
        s_alloc_w[pool] = w;
        s_alloc_h[pool] = h;
    }
    while (s_alloc_n[pool] < count) {
        // Written before the attempt and not cleared on success, so the text says nothing about a
        // call that returned 1.
        s_pgen_reason = "generation_texture";
        GLuint tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        // Textures made before the failure stay counted in s_alloc_n, so a later call goes on from
        // there and nothing leaks.
        if (!tex) return 0;
        s_pgen_tex[pool][s_alloc_n[pool]++] = tex;
        ++s_pass_allocs;
    }
    return 1;
}

// Copies to the origin of tex, which must be at least as large as the scaled source, or GL raises
// an error and copies nothing. Source 0 is scaled by s_hr_scale: x 320 at scale 4 reads from
// column 1280.
void pass_capture_into(GLuint tex, int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) {
    hiw_drain();
    GLuint fbo = s_hr_fbo;
    int32_t sx = x * s_hr_scale, sy = y * s_hr_scale, sw = w * s_hr_scale, sh = h * s_hr_scale;
    if (source == 1) {
        const int slot = wide_slot_of_base(x);
        // Without a wide surface for this base the texture keeps its old contents, and the caller
        // gets no sign of it.
        if (glw::g_wide_w <= 0 || slot < 0) return;
        const int32_t S = glw::s_wide_as[slot] > 0 ? glw::s_wide_as[slot] : std::max(1, s_out_scale);
        fbo = glw::s_wide_fbo[slot];
        // In the fast mode the centre of the wide surface is copied from
        // the internal-resolution surface, not drawn: bring the captured
        // rows up to date first.
        wide_blit_center_rows(fbo, x, y, h);
        // The wide surface is read from its first column over its full width, so x chooses the
        // slot and w plays no part here.
        sx = 0;
        sy = y * S;
        sw = glw::g_wide_w * S;
        sh = h * S;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, sw, sh);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void pass_dump_generation(int32_t slot) {
    if (slot < 0 || slot >= kPassGenSlots || s_dump_left <= 0 || !s_dump_dir[0]) return;
    const PassGeneration& g = s_pgen[slot];
    std::vector<uint8_t> rgb(static_cast<size_t>(g.cap_w) * static_cast<size_t>(g.cap_h) * 3u);
    // A slot without a capture size has nothing to write and does not use up one of the armed
    // dumps.
    if (rgb.empty()) return;
    if (!s_copy_fbo) p_glGenFramebuffers(1, &s_copy_fbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_copy_fbo);
    // The buffer holds rows without padding. With an alignment of 4, a picture 321 wide would be
    // written with 964 bytes per row instead of 963 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < g.count && i < static_cast<uint32_t>(kPassGenTextures); ++i) {
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pgen_tex[slot][i], 0);
        glReadPixels(0, 0, g.cap_w, g.cap_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        char name[512];
        std::snprintf(name, sizeof(name), "%s/g%03llu_%02u_a%05u.png", s_dump_dir,
                      static_cast<unsigned long long>(s_dump_gen), i, g.phases[i]);
        if (std::FILE* f = plat_fopen_regular_mode(name, "wb")) {
            png_write_channels(f, rgb.data(), g.cap_w, g.cap_h, 3);
            std::fclose(f);
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ++s_dump_gen;
    --s_dump_left;
}

// Stamps are filled in for invalid slots too, so they mean something only together with the mask.
// Slots 0 and 2 valid give mask 5.
uint32_t pass_gen_valid_mask(uint64_t stamps[kPassGenSlots]) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < kPassGenSlots; ++i) {
        if (s_pgen[i].valid) mask |= 1u << i;
        stamps[i] = s_pgen[i].order;
    }
    return mask;
}

void pass_gen_invalidate(void) {
    for (PassGeneration& g : s_pgen) g.valid = 0;
    s_pgen_promote = -1;
}

// The generations are invalidated as well, since their pictures are gone. Zeroed sizes make the
// next reserve start from an empty pool.
void pass_gen_delete(void) {
    for (int32_t i = 0; i < kPassGenSlots; ++i) {
        delete_pool(i);
        s_alloc_w[i] = s_alloc_h[i] = 0;
    }
    if (s_copy_fbo && s_ctx) p_glDeleteFramebuffers(1, &s_copy_fbo);
    s_copy_fbo = 0;
    pass_gen_invalidate();
}

// The oldest filled generation waits for the guest picture it was made
// for; one that does not match the picture just captured is dropped.
void pass_gen_note_capture(int32_t x, int32_t y, int32_t w, int32_t h, int32_t source_path) {
    ++s_frames;
    uint32_t mask = 0;
    uint64_t stamps[kPassGenSlots];
    pass_gen_valid_mask(stamps);
    // The slot on display and the one already marked are left out, so a second capture before the
    // next interval looks at the following generation.
    for (int32_t i = 0; i < kPassGenSlots; ++i)
        if (s_pgen[i].valid && !s_pgen[i].promoted && i != s_pgen_promote) mask |= 1u << i;
    const int32_t oldest = render_pass_generation_oldest(mask, stamps, kPassGenSlots);
    if (oldest < 0) return;
    const PassGeneration& g = s_pgen[oldest];
    const int32_t a[5] = {g.src_x, g.src_y, g.src_w, g.src_h, g.source_path};
    const int32_t b[5] = {x, y, w, h, source_path};
    if (render_pass_gen_flip_matches(g.flip_shown, a, b)) {
        s_pgen_promote = oldest;
    } else {
        // One capture drops at most one generation; a younger one gets its turn at the next
        // capture.
        ++s_unmatched;
        s_pgen[oldest].valid = 0;
    }
}

void pass_gen_interval_start(void) {
    // Counted even when nothing is promoted, because the planner refuses to plan when no interval
    // has started since its last call.
    ++s_intervals_since_plan;
    if (s_pgen_promote < 0) return;
    const int32_t slot = s_pgen_promote;
    // The mark is used up before the slot is checked, so a slot invalidated in the meantime is not
    // tried again.
    s_pgen_promote = -1;
    if (!s_pgen[slot].valid) return;
    // The old slot leaves the display here. The test keeps a slot that is promoted in place from
    // invalidating itself.
    if (slot != s_pgen_cur) s_pgen[s_pgen_cur].valid = 0;
    s_pgen_cur = slot;
    PassGeneration& g = s_pgen[slot];
    g.promoted = 1;
    const FrameInterpolationSchedule& s = s_interp_schedule;
    g.display_start = s.window_start;
    // The window of one interval is stretched over the whole period: a window from 1000 to 1200
    // with period 2 gives a start of 1000 and a length of 400 ticks.
    g.display_period = static_cast<double>(g.period) * (s.window_end - s.window_start);
    // Here the blend's current guest picture replaces picture 0 of the slot. The sizes must agree,
    // since the copy does not scale.
    if (!g.flip_shown && s_interp_valid > 0 && s_interp_w == g.cap_w && s_interp_h == g.cap_h)
        copy_texture(s_interp_tex[s_interp_cur], s_pgen_tex[slot][0], g.cap_w, g.cap_h);
    ++s_promotions;
    if (s_dump_left > 0) pass_dump_generation(slot);
}

// Returns 1 when a generated picture was presented and 0 when the caller has to do without one. A
// slot made for another source path or picture size is passed over but stays valid.
int pass_gen_present(uint64_t tick) {
    PassGeneration& g = s_pgen[s_pgen_cur];
    if (!g.valid || !g.promoted || g.display_period <= 0.0 || g.source_path != s_interp_source_path ||
        g.cap_w != s_interp_w || g.cap_h != s_interp_h)
        return 0;
    // Position in the slot's time window: with start 1000 and length 400, tick 1100 gives 0.25.
    const double t = (static_cast<double>(tick) - g.display_start) / g.display_period;
    uint32_t lo = 0, hi = 0;
    float blend = 0.0f;
    // No picture for this time means the slot has run out; it is dropped, so later ticks stop at
    // the first test.
    if (!render_pass_gen_select_mode(g.phases, g.count, t, s_interp_hold, &lo, &hi, &blend)) {
        ++s_expired;
        g.valid = 0;
        return 0;
    }
    if (!s_ctx || !s_interp_enabled) return 0;
    const int32_t gated = psx_openxr_session_active() ? 1 : 0;
    // When a headset session starts or ends, the blend history and the generations are both
    // dropped, so no picture from before the change is shown after it.
    if (gated != s_vr_gated) {
        s_vr_gated = gated;
        interp_reset();
        pass_gen_invalidate();
        return 0;
    }
    if (gated || s_interp_suspended || s_interp_valid <= 0) return 0;
    interp_present_pair(s_pgen_tex[s_pgen_cur][lo], s_pgen_tex[s_pgen_cur][hi], blend, 0);
    ++s_presents;
    if (lo != hi) ++s_blends;
    // A picture counts as late once it is more than 1/64 of the window past the end, for example
    // over 6.25 ticks in a window of 400.
    if (t > 1.015625) ++s_late;
    return 1;
}

extern "C" {

uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity,
                               uint32_t* requested) {
    sync("pass_plan");
    // Closed before any refusal below, so a call that plans nothing still starts a fresh
    // measurement.
    close_interval();
    const uint64_t intervals = s_intervals_since_plan;
    s_intervals_since_plan = 0;
    if (requested) *requested = 0;
    const FrameInterpolationSchedule& s = s_interp_schedule;
    if (!plain_passes_available() || !intervals || !phases || !capacity || s.host_period <= 0.0 ||
        s.anchor_end <= 0.0 || s_interp_source_hz <= 0.0)
        return 0;
    const double share = budget_percent() / 100.0;
    const int64_t cw = s_interp_w, ch = s_interp_h;
    int32_t limit = kPassGenTextures;
    if (cw > 0 && ch > 0) {
        const int64_t fit = std::min<int64_t>(static_cast<int64_t>(kPassGenBudgetBytes) / (cw * ch * 4 * 3),
                                              kPassGenTextures);
        // One texture belongs to the displayed picture, so a pool that fits fewer than two has no
        // room for an in-between one. The same texture is taken off the limit below, which leaves
        // at most 15 passes.
        if (fit < 2) return 0;
        limit = static_cast<int32_t>(fit);
    }
    limit -= 1;
    // Ticks per source frame; offset and period count in these. At 1000000 ticks per second and 50
    // Hz it is 20000, so offset 1 and period 2 start 20000 after the anchor and span 40000.
    const double tpf = static_cast<double>(gl_interp_frequency()) / s_interp_source_hz;
    uint64_t idle_total = 0, present_total = 0;
    double present_cost = 0.0;
    gl_interp_tick_totals(&idle_total, &present_total, &present_cost);
    const bool cost_current = s_pass_cost_w == cw && s_pass_cost_h == ch;
    RenderPassPlan plan{};
    plan.next_display = s.next_present;
    plan.display_interval = s.host_period;
    plan.source_start = s.anchor_end + offset * tpf;
    plan.source_span = period * tpf;
    plan.cost_per_pass = cost_current ? render_pass_cost_estimate(&s_pass_cost) : 0.0;
    // Time spent on presents counts as available, less two presents at their estimated cost. Idle
    // 9000, presents 3000 and a cost of 2000 give 8000; a negative result becomes 0.
    const double idle = std::max(0.0, static_cast<double>(s_idle_last) + static_cast<double>(s_present_last) -
                                          2.0 * present_cost);
    plan.budget = render_pass_budget(idle, static_cast<double>(s_pass_last), plan.source_span, share);
    plan.max_passes = std::min<uint32_t>(capacity, static_cast<uint32_t>(limit));
    uint32_t wanted = 0;
    uint32_t n = render_pass_plan_phases(&plan, phases, &wanted);
    // When the cost record asks for a re-warm, the plan is made again with cost 0, and the second
    // run overwrites both the phases and the wanted count.
    if (wanted && cost_current && render_pass_cost_note_plan(&s_pass_cost)) {
        ++s_cost_rewarms;
        plan.cost_per_pass = 0.0;
        n = render_pass_plan_phases(&plan, phases, &wanted);
    }
    if (requested) *requested = wanted;
    ++s_plan_diag.plans;
    s_plan_diag.frame_at_plan = s_frames;
    s_plan_diag.idle_ms = to_ms(static_cast<double>(s_idle_last));
    s_plan_diag.present_ms = to_ms(static_cast<double>(s_present_last));
    s_plan_diag.pass_ms = to_ms(static_cast<double>(s_pass_last));
    s_plan_diag.present_cost2_ms = to_ms(2.0 * present_cost);
    s_plan_diag.idle_for_passes_ms = to_ms(idle);
    s_plan_diag.period_ms = to_ms(plan.source_span);
    s_plan_diag.cost_ms = to_ms(plan.cost_per_pass);
    s_plan_diag.budget_ms = to_ms(plan.budget);
    s_plan_diag.requested = static_cast<int32_t>(wanted);
    s_plan_diag.planned = static_cast<int32_t>(n);
    // Starved means that passes were wanted and none was planned because the budget was empty, not
    // because of the texture limit.
    if (!n && wanted && plan.budget <= 0.0) ++s_plan_diag.starved;
    return n;
}

void gl_renderer_pass_plan_diag(PassPlanDiag* out) {
    if (out) *out = s_plan_diag;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    sync("pass_note_cost");
    if (s_pass_cost_w != s_interp_w || s_pass_cost_h != s_interp_h) {
        s_pass_cost = RenderPassCost{};
        s_pass_cost_w = s_interp_w;
        s_pass_cost_h = s_interp_h;
    }
    // The transaction times with the renderer's performance counter; the
    // planner works in the blend schedule's ticks.
    const uint64_t pf = gl_renderer_perf_frequency(), f = gl_interp_frequency();
    // With 10000000 counts per second on one clock and 1000000 on the other, 50000 counts become
    // 5000 ticks.
    const double scaled = pf ? static_cast<double>(ticks) * static_cast<double>(f) / static_cast<double>(pf)
                             : static_cast<double>(ticks);
    render_pass_cost_add(&s_pass_cost, scaled, pass_last_was_cold());
    // Cold passes are added too: they used time of this interval even if they are not typical.
    s_pass_acc += static_cast<uint64_t>(scaled);
}

// Shows generated pictures that fall due while the caller is busy with other work. Nothing is
// presented during a pass, when the renderer's surfaces hold the pass's drawing.
void gl_renderer_pass_service_presents(void) {
    sync("pass_service_presents");
    if (!plain_passes_available() || s_pass_active) return;
    const FrameInterpolationSchedule& s = s_interp_schedule;
    // Reaches one source frame past the window; the lower bound of 1 Hz avoids a division by zero.
    const double limit = s.window_end + static_cast<double>(gl_interp_frequency()) / std::max(1.0, s_interp_source_hz);
    uint64_t tick = 0;
    while (frame_interpolation_schedule_due(&s_interp_schedule, gl_interp_now(), limit, &tick)) {
        latency_ring_mark(2);
        const int shown = pass_gen_present(tick);
        latency_ring_mark(3);
        // A tick that could not be served is not consumed, so it stays in the schedule.
        if (!shown) break;
        frame_interpolation_schedule_consume(&s_interp_schedule);
        ++s_early;
    }
}

void gl_renderer_pass_diag(uint64_t out[10]) {
    sync("pass_diag");
    if (!out) return;
    const uint64_t f = gl_interp_frequency();
    const double cost = render_pass_cost_estimate(&s_pass_cost);
    out[0] = s_promotions;
    out[1] = s_presents;
    out[2] = s_blends;
    out[3] = s_expired;
    out[4] = s_unmatched;
    out[5] = s_early;
    out[6] = f ? static_cast<uint64_t>(cost * 1e6 / static_cast<double>(f)) : 0;
    out[7] = s_pgen[s_pgen_cur].valid ? s_pgen[s_pgen_cur].count : 0;
    out[8] = s_late;
    out[9] = s_cost_rewarms;
}

uint64_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    sync("pass_image_textures");
    uint64_t n = 0, b = 0;
    for (int32_t i = 0; i < kPassGenSlots; ++i) {
        n += static_cast<uint64_t>(s_alloc_n[i]);
        b += static_cast<uint64_t>(s_alloc_n[i]) * static_cast<uint64_t>(s_alloc_w[i]) *
             static_cast<uint64_t>(s_alloc_h[i]) * 4u;
    }
    if (bytes) *bytes = b;
    return n;
}

void gl_renderer_pass_set_flip_shown(int32_t flag) {
    sync("pass_set_flip_shown");
    s_pass_flip_shown = flag ? 1 : 0;
}

// A count of zero or less, or an empty folder, disarms the dump.
void gl_renderer_pass_dump_arm(const char* folder, int32_t count) {
    sync("pass_dump_arm");
    if (count <= 0 || !folder || !folder[0]) {
        s_dump_left = 0;
        s_dump_dir[0] = '\0';
        return;
    }
    std::snprintf(s_dump_dir, sizeof(s_dump_dir), "%s", folder);
    s_dump_left = count;
}

}  // extern "C"
