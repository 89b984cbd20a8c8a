// Render-pass transaction. A pass saves everything the span can disturb,
// freezes guest time under a cycle watchdog, lets the renderer redirect the
// span's drawing, runs the span and restores the checkpoint.
//
// Aborts (a device read the checkpoint cannot undo, the watchdog) are
// cooperative: the gate and the watchdog raise the call-bail word, which
// native code and the interpreter check and leave guest code on, the
// refused read answers 0, and the transaction takes the abort path when
// the span returns. The checkpoint puts the bail word back. No jump crosses
// C++ frames.
#include "runtime/frame/render_pass.h"

#include "runtime/frame/render_pass_checkpoint.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/frame_trace.h"
#include "runtime/frame/stereo_shed.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"

extern "C" {
extern uint32_t g_debug_last_store_pc;
extern int32_t g_psx_dispatch_depth;
extern uint32_t g_precise_mode;
}

namespace {

// Eye codes: the two negative ones are single passes; 0 and 1 are the eyes of a stereo pair, 2 and
// 3 those of a local pair, so eye & 1 gives the side for both kinds.
enum : int32_t { kEyePlain = -1, kEyeLocalView = -2 };
enum : int32_t { kTypePlain = 0, kTypeStereo = 1, kTypeLocalView = 2, kTypeLocalPair = 3 };
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint64_t kGuestSpanBudget = 1000000;
constexpr uint32_t kScratchpadBytes = 1024;

RenderPassStats s_stats;
RenderPassAttempt s_attempt;
// Set from a finished checkpoint until its restore. While it is set no second transaction can
// begin, device reads are gated and the view setters and guest spans work.
int32_t s_open = 0;
int32_t s_local_scope = 0;
int32_t s_device_fault = 0;
int32_t s_abort = 0;
// Set just around the span callback, so abort_span raises the bail word only while there is a span
// to leave.
int32_t s_armed = 0;
CPUState* s_cpu = nullptr;
// Goes up with each non-empty plan, each pair that gets as far as drawing and each RGBA pair
// capture. Renderer reuse is offered only between passes with the same serial.
uint64_t s_plan_serial = 0;
uint32_t s_plan_period = 2;
// 1 from a non-empty plan until the first pass the renderer accepts, so that just that pass opens
// the plan's generation.
int32_t s_open_generation = 0;
int32_t s_netplay_allowed = 0;
int32_t s_verify = -1;
// Eye passes and the pairs they belong to (the pair layer sets the
// capture and busy flags).
StereoPassStats s_stereo = [] {
    StereoPassStats s{};
    s.current_eye = -1;
    return s;
}();
int32_t s_baseline_ready = 0;
int32_t s_baseline_enabled = -1;
int32_t s_capture_only = 0, s_capture_pair = 0, s_pair_busy = 0;
int32_t s_defer_at_freeze = 0;
// The open eye started from the previous eye's checkpoint.
int32_t s_on_baseline = 0;
int32_t s_watchdog_env_read = 0;
uint64_t s_watchdog_limit = kRenderPassWatchdogCycles;
PsxCycleFreezeRecord s_freeze;
uint64_t s_printed_faults = 0;
uint64_t s_printed_device = 0;
uint64_t s_printed_watchdog = 0;

// The pair layer: the shedding policy, the pair geometry the budget was
// set for, the mods' budget, the environment's (negative until read) and
// the start of the previous traced pair.
StereoShedPolicy s_shed;
// What the shedding costs were measured for: after a change of period or size the old ones no
// longer apply, so pair_budget resets the policy.
struct PairGeometry {
    int32_t valid;
    uint32_t period;
    uint16_t width, height;
} s_pair_geometry;
double s_mod_pair_budget = 0.0;
double s_env_pair_budget = -1.0;
// Sub-stages a mod times inside the traced eye (-1: none traced): which are
// open and their start ticks.
constexpr uint32_t kTraceStages = 29;
int32_t s_traced_eye = -1;
bool s_stage_open[kTraceStages] = {};
uint64_t s_stage_tick[kTraceStages] = {};
int32_t s_prev_traced_valid = 0;
uint64_t s_prev_traced_ms = 0;
// The eye callback of the running pair.
struct EyeCall {
    PSXModStereoEye fn;
    void* user;
} s_eye_call;

// Where the machine stood after the last rollback. An equal cycle and store count later is taken
// to mean that no guest work ran in between.
struct LastRestore {
    int32_t valid;
    uint64_t plan_serial, cycle, stores;
} s_restore;

// 25000 ticks at 10 MHz give 2.5 ms. With a frequency of 0 the raw tick count comes back, which
// avoids a division by zero.
double ms(uint64_t ticks) {
    const uint64_t f = gl_renderer_perf_frequency();
    return f ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(f) : static_cast<double>(ticks);
}

// Weighs a new sample at a tenth: 10 followed by 20 gives 11. A field at 0 counts as empty and
// takes the sample whole.
void smooth(double* field, double sample) {
    *field = *field > 0.0 ? 0.9 * *field + 0.1 * sample : sample;
}

// Off when unset, empty or starting with 0, so "01" is off too, while "yes" is on.
int32_t env_flag_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0' ? 1 : 0;
}

// Reads the environment once and keeps the answer. The whole string must be a decimal number from
// 1000 to 7999999; "5000x" or "999" leaves the default.
uint64_t watchdog_limit() {
    if (s_watchdog_env_read) return s_watchdog_limit;
    s_watchdog_env_read = 1;
    s_watchdog_limit = kRenderPassWatchdogCycles;
    const char* v = std::getenv("PSX_RENDER_PASS_WATCHDOG");
    if (!v || !*v) return s_watchdog_limit;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*end || n < 1000 || n > 7999999) return s_watchdog_limit;
    s_watchdog_limit = n;
    std::fprintf(stderr, "quelvaron: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                 n);
    return s_watchdog_limit;
}

// Running hash that depends on the order of its items; its results are compared only with each
// other.
struct Hasher {
    uint64_t h = kHashBasis;
    void item(uint64_t v) { h = (h ^ v) * kHashPrime; }
    void bytes(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            item(w);
        }
        for (; i < n; ++i) item(p[i]);
    }
    template <typename T>
    void value(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        for (size_t i = 0; i < sizeof(T); ++i) item(p[i]);
    }
    void words32(const uint32_t* w, size_t n) {
        for (size_t i = 0; i + 1 < n; i += 2) item(static_cast<uint64_t>(w[i]) | static_cast<uint64_t>(w[i + 1]) << 32);
    }
};

template <typename Write>
void hash_device(Hasher* h, uint32_t size, Write write) {
    if (!size) return;
    std::vector<uint8_t> buf(size);
    write(buf.data());
    h->bytes(buf.data(), buf.size());
}

// Returns 0 when a pass of this type may start. 3 means disabled by faults, 4 a session mode that
// forbids it, 5 fast-forward and 6 a machine or transaction in the middle of something; other
// values come from the renderer. The first match wins, so a disabled session answers 3 whatever
// else holds.
int32_t transaction_status(int32_t type) {
    if (s_stats.disabled) return 3;
    const int net = psx_netplay_active();
    // A local view requires netplay and a local pair requires its absence; plain and stereo passes
    // need the mod's permission under netplay.
    if (type == kTypeLocalView && !net) return 4;
    if (type == kTypeLocalPair && net) return 4;
    if ((type == kTypePlain || type == kTypeStereo) && net && !s_netplay_allowed) return 4;
    if (psx_selfcheck_resim_active() || psx_rewind_is_open() || g_ls_replay_active) return 4;
    if (psx_presentation_fast_forward()) return 5;
    int32_t r = 0;
    switch (type) {
        case kTypeStereo: r = gl_renderer_stereo_unavailable(); break;
        case kTypeLocalView: r = gl_renderer_local_view_unavailable(); break;
        case kTypeLocalPair: r = gl_renderer_local_pair_unavailable(); break;
        default: r = gl_renderer_pass_unavailable(); break;
    }
    if (r) return r;
    if (s_open || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return 6;
    return 0;
}

void refuse(const char* stage, int32_t status, uint64_t* counter) {
    s_attempt.stage = stage;
    s_attempt.status = status;
    if (counter) ++*counter;
    s_stats.last_refusal = s_attempt;
}

// The mod entry context: an entry count, an owner, a completion context and
// a last word.
int32_t mod_entries(const PsxModEntryContext& c) {
    return static_cast<int32_t>(c.words[0]);
}
uint64_t mod_word64(const PsxModEntryContext& c, int i) {
    return static_cast<uint64_t>(c.words[i]) | static_cast<uint64_t>(c.words[i + 1]) << 32;
}

// The host counters an abort left unbalanced, for the fault message.
void build_abort_detail() {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const RenderPassNesting n = render_pass_nesting_now();
    const RenderPassCheckpoint& s_ck = render_pass_checkpoint();
    char out[192] = {};
    auto add = [&out](const char* text) {
        const size_t used = std::strlen(out);
        std::snprintf(out + used, sizeof(out) - used, "%s%s", used ? ", " : "", text);
    };
    char item[64];
    // Zero differences add nothing, so a balanced abort leaves the text empty. Two open call units
    // and one shard read "call unit +2, shard stack +1".
    auto add_delta = [&](const char* format, int64_t delta) {
        if (!delta) return;
        std::snprintf(item, sizeof(item), format, static_cast<int>(delta));
        add(item);
    };
    add_delta("cycle deferral %+d", static_cast<int64_t>(g_psx_cyc_bb_defer) - s_defer_at_freeze);
    add_delta("call unit %+d", static_cast<int64_t>(n.call_unit_depth) - s_ck.call_unit_depth);
    add_delta("shard stack %+d", static_cast<int64_t>(n.shard_depth) - s_ck.shard_depth);
    if (n.flush_hook != s_ck.flush_hook) add("shard cycle hook");
    add_delta("DMA depth %+d", static_cast<int64_t>(n.dma_exec_depth) - s_ck.dma_exec_depth);
    add_delta("host store depth %+d", static_cast<int64_t>(n.host_store_depth) - s_ck.host_store_depth);
    if (n.interp_active != s_ck.interp_active) add("interpreter flag");
    if (n.precise_mode != s_ck.precise_mode) add("precise flag");
    if (n.exec_phase != s_ck.exec_phase) {
        std::snprintf(item, sizeof(item), "exec phase %d->%d", n.exec_phase, s_ck.exec_phase);
        add(item);
    }
    if (n.ld_pending && !s_ck.ld_delay[3]) add("pending load");
    add_delta("mod entries %+d", static_cast<int64_t>(mod_entries(n.mod_entry)) - mod_entries(s_ck.mod_entry));
    if (mod_word64(n.mod_entry, 2) != mod_word64(s_ck.mod_entry, 2)) add("mod owner");
    if (mod_word64(n.mod_entry, 4) != mod_word64(s_ck.mod_entry, 4)) add("mod completion context");
    if (n.host_call_depth != s_ck.host_call_depth) {
        std::snprintf(item, sizeof(item), "host adapter depth %u->%u", s_ck.host_call_depth, n.host_call_depth);
        add(item);
    }
    if (n.span_lo != s_ck.span_lo || n.span_hi != s_ck.span_hi) add("guest span");
    if (out[0]) ++s_stats.aborts_with_skipped_exits;
    std::memcpy(s_stats.abort_detail, out, sizeof(out));
}

// Compares what a span that returned normally must have unwound. It has to run before the restore,
// which would make both sides equal.
int host_nesting_balanced() {
    const RenderPassNesting n = render_pass_nesting_now();
    const RenderPassCheckpoint& s_ck = render_pass_checkpoint();
    return n.call_unit_depth == s_ck.call_unit_depth && n.dma_exec_depth == s_ck.dma_exec_depth &&
           n.host_store_depth == s_ck.host_store_depth && n.interp_active == s_ck.interp_active &&
           n.exec_phase == s_ck.exec_phase && n.precise_mode == s_ck.precise_mode &&
           n.shard_depth == s_ck.shard_depth && n.flush_hook == s_ck.flush_hook && n.span_lo == s_ck.span_lo &&
           n.span_hi == s_ck.span_hi && !std::memcmp(&n.mod_entry, &s_ck.mod_entry, sizeof(n.mod_entry)) &&
           n.host_call_depth == s_ck.host_call_depth && g_psx_dispatch_depth == s_ck.dispatch_depth;
}

// Counts and prints a rollback, four messages at most per session, then clears the abort detail so
// it can't end up in a later message.
void note_fault(const char* reason) {
    ++s_stats.faults;
    if (s_printed_faults++ < 4) {
        const bool detail = s_stats.abort_detail[0] != '\0';
        std::fprintf(stderr, "quelvaron: render pass rolled back (%s%s%s)\n", reason,
                     detail ? "; restored skipped exits: " : "", detail ? s_stats.abort_detail : "");
    }
    s_stats.abort_detail[0] = '\0';
    // vram_leaks grows by the number of leaks, not of passes, so one pass with many of them can
    // reach the limit alone. Disabling lasts until render_pass_reset_session clears the stats.
    const uint64_t counted = s_stats.watchdog_overruns + s_stats.vram_leaks + s_stats.device_read_faults;
    if (counted >= kRenderPassFaultLimit && !s_stats.disabled) {
        s_stats.disabled = 1;
        std::fprintf(stderr, "quelvaron: render passes disabled for this session after %u faults\n",
                     static_cast<unsigned>(kRenderPassFaultLimit));
    }
}

uint32_t cpu_pc() {
    return s_cpu ? s_cpu->pc : 0;
}
uint32_t cpu_ra() {
    return s_cpu ? s_cpu->gpr[31] : 0;
}

// Only asks the span to stop: guest code leaves at its next check of the bail word, so callers
// must still give a usable answer after this returns.
void abort_span() {
    if (!s_armed) return;
    s_abort = 1;
    g_psx_call_bail = 1;
}

void watchdog_overrun() {
    s_stats.watchdog_fired = 1;
    ++s_stats.watchdog_overruns;
    if (s_cpu && s_printed_watchdog++ < 4) {
        std::fprintf(stderr, "quelvaron: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     cpu_pc(), cpu_pc(), cpu_ra(), g_debug_last_store_pc);
    }
    abort_span();
}

bool is_eye(int32_t eye) {
    return eye >= 0;
}

int32_t type_of(int32_t eye) {
    if (eye == kEyeLocalView) return kTypeLocalView;
    if (eye == kEyePlain) return kTypePlain;
    return eye >= 2 ? kTypeLocalPair : kTypeStereo;
}

int32_t begin_renderer(const PSXModRenderPassRequest* r, int32_t eye) {
    if (eye == kEyeLocalView) return gl_renderer_local_view_begin(r->x, r->y, r->width, r->height);
    // Reuse holds when the last rollback belonged to the same plan and neither the cycle nor the
    // store count has moved since. A rollback at cycle 500000 with 1200 stores no longer counts
    // once either number differs.
    const int32_t reuse = s_restore.valid && s_restore.plan_serial == s_plan_serial &&
                          s_restore.cycle == psx_get_cycle_count() && s_restore.stores == g_guest_store_count;
    if (eye == kEyePlain)
        return gl_renderer_pass_begin(r->x, r->y, r->width, r->height, s_open_generation, s_plan_period, reuse);
    if (eye >= 2) return gl_renderer_local_pair_begin(r->x, r->y, r->width, r->height, reuse);
    return gl_renderer_stereo_begin(r->x, r->y, r->width, r->height, reuse);
}

// Ends the renderer's side of a pass; 0 when a local view or an eye could
// not keep what it drew.
int32_t end_renderer(int32_t eye, uint32_t phase, int32_t success) {
    if (eye == kEyeLocalView) return gl_renderer_local_view_end(success);
    if (eye == kEyePlain) {
        gl_renderer_pass_end(success ? phase : 0, success);
        return 1;
    }
    return gl_renderer_stereo_end(eye & 1, success);
}

int32_t baseline_allowed() {
    if (s_baseline_enabled < 0) {
        const char* v = std::getenv("PSX_STEREO_BASELINE");
        s_baseline_enabled = v && v[0] == '0' ? 0 : 1;
    }
    return s_baseline_enabled;
}

// The second eye of a pair starts from the state the first eye was rolled
// back to, which the checkpoint still holds: only the GPU registers (whose
// checkpoint the first eye's rollback consumed) are saved again.
bool baseline_usable() {
    return render_pass_checkpoint_reusable();
}

// Takes the checkpoint for an eye or a plain pass; 0 or the stage index of
// the failure (1 RAM, 2 DMA, 3 GPU).
int take_checkpoint_for(CPUState* cpu, int32_t eye) {
    if (!is_eye(eye)) return render_pass_checkpoint_take(cpu);
    // The machine must not have moved since the previous eye's rollback.
    const bool unmoved = s_restore.cycle == psx_get_cycle_count() && s_restore.stores == g_guest_store_count;
    // Capture-only eyes may share a baseline just within their own pair, where s_capture_pair is
    // set.
    const bool baseline =
        s_baseline_ready && unmoved && baseline_allowed() && (!s_capture_only || s_capture_pair);
    if (!baseline) {
        ++s_stereo.eye_checkpoints_full;
        s_stereo.checkpoint_bytes += g_psx_ram_size;
        return render_pass_checkpoint_take(cpu);
    }
    ++s_stereo.eye_baseline_reused;
    if (!baseline_usable()) return render_pass_checkpoint_take(cpu);
    if (!gpu_pass_checkpoint_save()) return 3;
    gte_precision_checkpoint_begin();
    // Read after the span by the trace and by the verify step, which turns reuse off if this eye
    // fails to restore.
    s_on_baseline = 1;
    return 0;
}

uint32_t micros(uint64_t ticks) {
    const double us = ms(ticks) * 1000.0;
    // Saturates, since converting a double beyond the range of uint32_t is undefined; the limit is
    // a little over 71 minutes.
    return us >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

uint32_t clamp32(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The renderer's counters a traced eye records the growth of.
struct EyeCounters {
    uint64_t prims, tex_prims, uploaded_pixels;
};

EyeCounters eye_counters() {
    EyeCounters c{};
    gl_renderer_scene_prim_counts(&c.prims, &c.tex_prims);
    gl_renderer_runtime_diag(nullptr, nullptr, &c.uploaded_pixels, nullptr, nullptr, nullptr);
    return c;
}

// A traced eye's four phases (begin, guest span, renderer end, restore),
// what it drew and uploaded (two bytes per pixel) with its leaks, its guest
// cycles and whether it started from the baseline.
void trace_eye(int32_t eye, const uint64_t t[5], const EyeCounters& before, uint64_t leaks) {
    const uint32_t first = eye == 0 ? 2 : 6;
    for (uint32_t i = 0; i < 4; ++i) psx_frame_trace_add(first + i, micros(t[i + 1] - t[i]));
    const EyeCounters after = eye_counters();
    psx_frame_trace_draw(eye & 1, clamp32(after.prims - before.prims), clamp32(after.tex_prims - before.tex_prims));
    psx_frame_trace_eye_cycles(eye & 1, clamp32(s_stats.last_span_cycles));
    psx_frame_trace_gpu(2 * (after.uploaded_pixels - before.uploaded_pixels), clamp32(leaks));
    if (s_on_baseline) psx_frame_trace_flag(kTraceBaselineReused);
}

// Run before and after each span: a stage the mod left open is dropped rather than timed into the
// next eye.
void trace_stages_clear() {
    s_traced_eye = -1;
    for (bool& open : s_stage_open) open = false;
}

void fail_eye(const char* reason) {
    // The first reason stays; later ones don't replace it.
    if (!s_stereo.reason) s_stereo.reason = reason;
}

// Runs one pass from start to end: checks, renderer begin, checkpoint, freeze, span, renderer end,
// restore, unfreeze, verification. The machine returns to the checkpoint on success too, so what
// lasts is the picture the renderer keeps. Returns 1 for a kept pass and 0 for a refused or
// discarded one; s_attempt and the counters tell which.
int32_t render_transaction(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                           void* user, int32_t eye) {
    const int32_t type = type_of(eye);
    trace_stages_clear();
    s_attempt = RenderPassAttempt{};
    s_attempt.attempt_serial = ++s_stats.attempted;
    s_attempt.plan_serial = s_plan_serial;
    s_attempt.start_cycle = psx_get_cycle_count();
    if (request) {
        s_attempt.phase = request->phase;
        s_attempt.struct_size = request->struct_size;
        s_attempt.rect[0] = request->x;
        s_attempt.rect[1] = request->y;
        s_attempt.rect[2] = request->width;
        s_attempt.rect[3] = request->height;
    }
    // The request must claim at least 16 bytes. Only a plain pass needs a phase, from 1 to 65535;
    // for the other kinds the field is not tested.
    if (!request || request->struct_size < 16 || !cpu || !span || !request->width || !request->height ||
        (eye == kEyePlain && (request->phase < 1 || request->phase > 65535))) {
        // The recorded status is that of the session, so it can be 0 although the arguments were
        // refused.
        refuse("arguments", transaction_status(type), &s_stats.refused_arguments);
        return 0;
    }
    const int32_t status = transaction_status(type);
    if (status) {
        refuse("status", status, &s_stats.refused_status);
        return 0;
    }
    // Settles pending cycles before begin_renderer compares the cycle count with the last restore
    // and before cycle0 is read.
    psx_cycles_fold_pending();
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t t0 = gl_renderer_perf_ticks();
    if (!begin_renderer(request, eye)) {
        gl_renderer_pass_begin_diag(&s_attempt.begin);
        refuse(s_attempt.begin.stage && s_attempt.begin.stage[0] ? s_attempt.begin.stage : "gl_begin",
               s_attempt.begin.status, &s_stats.refused_renderer);
        return 0;
    }
    // Used up once the renderer has begun; a refused begin above leaves it for the next try.
    s_open_generation = 0;
    const uint64_t leaks_before = gl_renderer_pass_leaks();

    s_on_baseline = 0;
    const int ck = take_checkpoint_for(cpu, eye);
    if (ck) {
        // The renderer has begun by now, so a failed checkpoint must still end it, as a failure
        // with phase 0.
        end_renderer(eye, 0, 0);
        static const char* const kStages[] = {"checkpoint", "checkpoint_ram", "checkpoint_dma", "checkpoint_gpu"};
        refuse(kStages[ck], transaction_status(type), &s_stats.refused_checkpoint);
        // The failed attempt may have overwritten part of the held state, so no later eye may
        // start from it.
        s_baseline_ready = 0;
        return 0;
    }
    // Eyes draw with the projective render pose (capture-only eyes are
    // plain pictures).
    const bool projective = is_eye(eye) && !s_capture_only;
    // From here a failure has two things to undo: the renderer's pass and the checkpoint, in the
    // same order as on the normal path below.
    if (projective && !gpu_render_projective_begin()) {
        end_renderer(eye, 0, 0);
        render_pass_checkpoint_restore(cpu);
        refuse("projective_pgxp", transaction_status(type), &s_stats.refused_checkpoint);
        s_baseline_ready = 0;
        return 0;
    }
    const int32_t verify = render_pass_verification_enabled();
    // Taken after the checkpoint and compared with the hash after the restore. It walks all of
    // RAM, so it runs only with verification on; otherwise eye_hash stays 0 for both eyes.
    const uint64_t before = verify ? render_pass_state_hash(cpu) : 0;
    const bool traced = is_eye(eye) && !s_capture_only && psx_frame_trace_enabled();
    const EyeCounters counters_before = traced ? eye_counters() : EyeCounters{};
    if (traced) s_traced_eye = eye;

    s_open = 1;
    s_device_fault = 0;
    s_abort = 0;
    const uint64_t t1 = gl_renderer_perf_ticks();
    const uint64_t cycle0 = psx_get_cycle_count();
    if (is_eye(eye)) {
        s_stereo.eye_start_cycle[eye & 1] = cycle0;
        s_stereo.eye_hash[eye & 1] = before;
    }
    s_defer_at_freeze = g_psx_cyc_bb_defer;
    // Nothing between this call and psx_cycle_freeze_end may return early, or guest time would
    // stay frozen.
    psx_cycle_freeze_begin(&s_freeze, watchdog_limit(), watchdog_overrun);
    // Local views, local pairs and plain passes under permitted netplay draw in the local scope; a
    // stereo eye does not, not even under netplay.
    const int local =
        eye == kEyeLocalView || type == kTypeLocalPair || (eye == kEyePlain && psx_netplay_active() && s_netplay_allowed);
    if (local) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }
    s_armed = 1;
    s_cpu = cpu;
    // Whatever non-zero value the span returns becomes 1. Only a plain pass is told its phase;
    // other spans get 0.
    int32_t success = span(cpu, user, eye == kEyePlain ? request->phase : 0) != 0;
    s_armed = 0;
    const bool aborted = s_abort != 0;
    // A span that gave up by itself is not a fault, so it gets a counter of its own.
    if (!success && !aborted) ++s_stats.span_zero;
    if (aborted) {
        // An aborted span may still return non-zero, having run on with refused reads answered by
        // 0, so its result is discarded. The detail must be built before the restore puts the
        // counters back.
        success = 0;
        build_abort_detail();
    } else if (verify && !host_nesting_balanced()) {
        // For a plain pass an imbalance is counted and printed but the picture is kept; an eye is
        // discarded.
        ++s_stats.verify_mismatches;
        std::fprintf(stderr, "quelvaron: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
        if (is_eye(eye)) success = 0;
    }
    trace_stages_clear();
    // Read before the restore and the end of the freeze, while the count still includes the span.
    s_stats.last_span_cycles = psx_get_cycle_count() - cycle0;
    if (is_eye(eye)) gte_render_view_get(s_stereo.eye_view[eye & 1]);
    const uint64_t t2 = gl_renderer_perf_ticks();
    s_cpu = nullptr;
    const uint64_t leaks = gl_renderer_pass_leaks() - leaks_before;
    // A span can return non-zero after a refused read or a write outside its rect; either one
    // still discards the pass.
    if (s_device_fault || leaks) success = 0;
    s_stats.vram_leaks += leaks;

    // The order of the operands matters: the renderer is ended in any case, and its answer counts
    // only if the pass had succeeded so far.
    if (!end_renderer(eye, request->phase, success) && success) {
        success = 0;
        if (is_eye(eye)) fail_eye("eye_capture");
    }
    const uint64_t t3 = gl_renderer_perf_ticks();

    s_local_scope = 0;
    if (local) gpu_ws_set_local_view_scope(0);
    if (projective) gpu_render_projective_end();
    render_pass_checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_freeze);
    s_open = 0;
    // A committed local view leaves no reusable position, so the next pass begins without reuse.
    s_restore.valid = !(success && eye == kEyeLocalView);
    s_restore.plan_serial = s_plan_serial;
    // Sampled after the freeze ends, because later passes compare with the count as it reads then.
    s_restore.cycle = psx_get_cycle_count();
    s_restore.stores = g_guest_store_count;
    const uint64_t t4 = gl_renderer_perf_ticks();
    smooth(&s_stats.checkpoint_ms, ms(t1 - t0));
    smooth(&s_stats.span_ms, ms(t2 - t1));
    smooth(&s_stats.renderer_end_ms, ms(t3 - t2));
    smooth(&s_stats.restore_ms, ms(t4 - t3));
    if (traced) {
        const uint64_t t[5] = {t0, t1, t2, t3, t4};
        trace_eye(eye, t, counters_before, leaks);
    }

    bool verified = true;
    if (verify) {
        const uint64_t after = render_pass_state_hash(cpu);
        ++s_stats.verifications;
        if (after != before || !gl_renderer_pass_verify_vram()) {
            verified = false;
            // A mismatch discards an eye, but a plain pass or local view keeps its result and is
            // only counted.
            if (is_eye(eye)) {
                success = 0;
                fail_eye("restore_verify");
                if (s_on_baseline && s_baseline_enabled) {
                    s_baseline_enabled = 0;
                    std::fprintf(stderr, "quelvaron: pair baseline reuse disabled after a restore-verify mismatch\n");
                }
            }
            if (++s_stats.verify_mismatches <= kRenderPassFaultLimit) {
                std::fprintf(stderr, "quelvaron: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
            }
        }
    }
    // The next eye may start from this checkpoint only when this eye drew,
    // was rolled back exactly and nothing else ran.
    s_baseline_ready = is_eye(eye) && success && verified && (!s_capture_only || s_capture_pair) ? 1 : 0;
    const uint64_t t5 = gl_renderer_perf_ticks();
    s_stats.last_ms = ms(t5 - t0);
    smooth(&s_stats.smoothed_ms, s_stats.last_ms);

    if (eye == kEyePlain) gl_renderer_pass_note_cost(t5 - t0);
    // One fault per pass at most, leaks before watchdog before device. A pass that failed because
    // its span returned 0 or the renderer could not keep the picture reaches none of these
    // branches and doesn't count toward disabling.
    if (success) {
        if (eye == kEyeLocalView) {
            ++s_stats.local_views_committed;
            psx_netplay_local_view_clear();
        } else {
            ++s_stats.committed;
        }
    } else if (leaks) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_stats.watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_fault) {
        note_fault("read from an uncheckpointed device");
    }
    if (eye == kEyePlain) gl_renderer_pass_service_presents();
    s_stats.watchdog_fired = 0;
    return success;
}

// Takes physical addresses, with the segment bits already removed. In the console's memory map
// these are the controller and serial ports, the CD-ROM, the MDEC and the sound unit's registers.
bool is_uncheckpointed_device(uint32_t a) {
    return (a >= 0x1F801040u && a <= 0x1F80105Fu) || (a >= 0x1F801800u && a <= 0x1F801803u) ||
           (a >= 0x1F801820u && a <= 0x1F801827u) || (a >= 0x1F801C00u && a <= 0x1F801FFFu);
}

bool within(int32_t v, int32_t limit) {
    return v >= -limit && v <= limit;
}

bool finite_within(double v, double limit) {
    return std::isfinite(v) && std::fabs(v) <= limit;
}

// A view is taken whole or not at all. 4096 stands for 1.0 in the GTE's rotation format, so 4096
// passes and 4097 does not.
bool view_valid(const PSXModRenderView* v) {
    if (!v || v->struct_size < sizeof(PSXModRenderView)) return false;
    for (int32_t r : v->rotation)
        if (!within(r, 4096)) return false;
    for (int32_t o : v->view)
        if (!within(o, 65536)) return false;
    if (v->projective > 1 || v->h_divisor >= 65536 || v->float_pose > 1) return false;
    if (v->projective && (v->focal_x <= 0 || v->focal_y <= 0)) return false;
    // The floating-point fields are examined only when the view says it carries them.
    if (!v->float_pose) return true;
    for (double r : v->rotation_f)
        if (!finite_within(r, 1.001)) return false;
    for (double t : v->translation_f)
        if (!finite_within(t, 65536.0)) return false;
    return true;
}

// Fits the mod's eye callback to the span signature render_transaction calls. The side comes from
// current_eye, which render_pair sets before each eye, and the phase argument goes unused.
int32_t stereo_eye_draw(CPUState* cpu, void* user, uint32_t) {
    const auto* call = static_cast<const EyeCall*>(user);
    return call->fn(cpu, call->user, s_stereo.current_eye & 1);
}

// The rect must lie inside the 1024 by 512 VRAM: x 640 with width 384 ends exactly at the edge and
// passes, x 641 does not. render_transaction itself only rules out empty rects.
bool pair_request_valid(const CPUState* cpu, const PSXModRenderPassRequest* r, const void* callback) {
    return r && callback && cpu && r->struct_size >= 16 && r->width && r->height && r->x + r->width <= 1024 &&
           r->y + r->height <= 512;
}

// The pair budget and its source: the environment's (2), the mods' (1) or
// 80 % of the pair's period in guest time (0). A new geometry restarts the
// policy.
void pair_budget(uint32_t period, const PSXModRenderPassRequest& r) {
    // Read once and kept, 0 meaning that nothing usable was set; render_pass_pair_env_reset makes
    // it read again. Values of 1000 ms and more are ignored.
    if (s_env_pair_budget < 0.0) {
        const char* v = std::getenv("PSX_STEREO_SHED_BUDGET_MS");
        const double b = v && v[0] ? std::strtod(v, nullptr) : 0.0;
        s_env_pair_budget = b > 0.0 && b < 1000.0 ? b : 0.0;
    }
    double budget = 0.0;
    uint32_t source = 0;
    if (s_env_pair_budget > 0.0) {
        budget = s_env_pair_budget;
        source = 2;
    } else if (s_mod_pair_budget > 0.0) {
        budget = s_mod_pair_budget;
        source = 1;
    } else {
        // 33868.8 is the CPU's cycles per millisecond. With 564480 cycles to a vblank and a period
        // of 2, the pair has 33.3 ms, of which 26.7 ms is the budget.
        budget = period * static_cast<double>(g_psx_vblank_cycles) / 33868.8 * 0.8;
    }
    s_stereo.pair_budget_ms = budget;
    s_stereo.budget_source = source;
    const PairGeometry& g = s_pair_geometry;
    if (!g.valid || g.period != period || g.width != r.width || g.height != r.height) {
        if (g.valid) ++s_stereo.budget_resets;
        s_pair_geometry = PairGeometry{1, period, r.width, r.height};
        stereo_shed_policy_reset(&s_shed);
    }
    stereo_shed_policy_set_budget(&s_shed, budget);
}

// A stereo pair the policy skips: counted as shed and not published.
int32_t shed_pair(uint64_t serial, uint64_t now) {
    ++s_stereo.pairs_shed;
    ++s_stereo.pairs_not_published;
    s_stereo.shed_streak = static_cast<uint64_t>(stereo_shed_policy_streak_sheds(&s_shed));
    if (s_stereo.shed_streak > s_stereo.longest_shed_streak) s_stereo.longest_shed_streak = s_stereo.shed_streak;
    s_stereo.streak_ms = stereo_shed_policy_streak_ms(&s_shed, now);
    s_stereo.shedding_active = 1;
    if (psx_frame_trace_enabled()) {
        psx_frame_trace_attempt(serial, static_cast<uint32_t>(s_stereo.shed_streak), s_stereo.streak_ms);
        psx_frame_trace_flag(kTraceStale | kTraceShed);
        psx_frame_trace_commit();
    }
    return 0;
}

// Feeds the policy after failed pairs as well as published ones, and after local pairs, although
// those are never shed themselves.
void note_pair_cost(double pair_ms, uint64_t now, int32_t published) {
    stereo_shed_policy_note_pair(&s_shed, pair_ms, now, published);
    s_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    s_stereo.published_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now);
    s_stereo.shedding_active = static_cast<uint32_t>(s_shed.shedding);
}

void trace_pair_end(double pair_ms, int32_t ok, uint64_t serial, int32_t eye, const char* reason) {
    if (!psx_frame_trace_enabled()) return;
    const double us = pair_ms * 1000.0;
    psx_frame_trace_add(1, us >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(us < 0.0 ? 0.0 : us));
    psx_frame_trace_result(ok, serial, eye, reason);
    psx_frame_trace_commit();
}

// Two eye transactions of one guest frame; kind 0 stereo, 1 local pair.
int32_t render_pair(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModStereoEye eye_fn, void* user,
                    int32_t kind) {
    // Counted before the checks, so refused pairs use up serials and published ones can have gaps
    // between them.
    const uint64_t serial = ++s_stereo.pairs_attempted;
    s_stereo.current_eye = -1;
    // For a pair the phase field carries the period, from 1 to 8 vblanks.
    const uint32_t period = request ? request->phase : 0;
    if (!pair_request_valid(cpu, request, reinterpret_cast<const void*>(eye_fn)) || period < 1 || period > 8) {
        ++s_stereo.pairs_refused;
        s_stereo.reason = "arguments";
        return 0;
    }
    if (transaction_status(kind ? kTypeLocalPair : kTypeStereo)) {
        ++s_stereo.pairs_refused;
        s_stereo.reason = "status";
        return 0;
    }
    const uint64_t now = psx_host_mono_ms();
    if (psx_frame_trace_enabled() && psx_frame_trace_open()) {
        // Skipped when the clock reads earlier than last time, since the unsigned difference would
        // wrap.
        if (s_prev_traced_valid && now >= s_prev_traced_ms) {
            const uint64_t us = (now - s_prev_traced_ms) * 1000;
            psx_frame_trace_add(0, us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(us));
        }
        s_prev_traced_valid = 1;
        s_prev_traced_ms = now;
        psx_frame_trace_attempt(serial, 0, 0);
    }
    pair_budget(period, *request);
    // Read before should_shed can change it, so the end of a streak is noticed on the first pair
    // that runs again.
    const int32_t was_shedding = kind == 0 ? s_shed.shedding : 0;
    if (kind == 0 && stereo_shed_policy_should_shed(&s_shed, now)) return shed_pair(serial, now);
    if (was_shedding) {
        std::printf("quelvaron: stereo shed streak ended after %llu skipped, %u ms\n",
                    static_cast<unsigned long long>(s_stereo.shed_streak), s_stereo.streak_ms);
        std::fflush(stdout);
    }
    s_stereo.shedding_active = static_cast<uint32_t>(s_shed.shedding);

    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // Both eyes must begin at this cycle and store count, or the two pictures would show different
    // moments.
    const uint64_t start_cycle = psx_get_cycle_count();
    const uint64_t faults = s_stats.faults;
    const uint64_t stores = g_guest_store_count;
    for (int i = 0; i < 2; ++i) {
        s_stereo.eye_start_cycle[i] = 0;
        s_stereo.eye_hash[i] = 0;
    }
    s_stereo.reason = nullptr;
    gl_renderer_stereo_stage_reset();
    // A new serial keeps the first eye from reusing an earlier pass's renderer state, while the
    // second can still reuse the first's.
    ++s_plan_serial;
    // Turns away a second pair requested from inside an eye callback.
    s_pair_busy = 1;
    // Makes the first eye take a full checkpoint.
    s_baseline_ready = 0;
    const uint64_t t0 = gl_renderer_perf_ticks();

    s_eye_call = EyeCall{eye_fn, user};
    const PSXModRenderPassRequest eye_request = {16, 0, request->x, request->y, request->width, request->height};
    const char* reason = nullptr;
    for (int32_t eye = 0; eye < 2 && !reason; ++eye) {
        s_stereo.current_eye = eye;
        // Tested before each eye, so a first eye whose rollback left the machine elsewhere stops
        // the pair before the second draws.
        if (psx_get_cycle_count() != start_cycle || g_guest_store_count != stores) {
            reason = "checkpoint_changed";
            break;
        }
        if (!render_pass_eye(cpu, &eye_request, stereo_eye_draw, &s_eye_call, eye + 2 * kind)) {
            // Reports the most specific cause: the eye's own reason, then a fault counted since
            // the pair began, then the general case.
            reason = s_stereo.reason ? s_stereo.reason
                                     : s_stats.faults != faults ? "eye_abort" : "eye_refused_or_discarded";
        }
    }
    if (!reason && (s_stereo.eye_start_cycle[0] != s_stereo.eye_start_cycle[1] ||
                    (render_pass_verification_enabled() && s_stereo.eye_hash[0] != s_stereo.eye_hash[1])))
        reason = "eye_checkpoint_mismatch";
    const double pair_ms = ms(gl_renderer_perf_ticks() - t0);
    s_stereo.last_pair_ms = pair_ms;
    // Reached with both eyes drawn or not at all: one good eye is not published alone.
    if (!reason && !gl_renderer_stereo_publish(serial, start_cycle, &s_stereo.eye_view[0][0])) reason = "pair_publish";
    s_stereo.reason = reason;
    if (!reason) {
        ++s_stereo.pairs_published;
        s_stereo.last_published_serial = serial;
        s_stereo.last_published_cycle = start_cycle;
        note_pair_cost(pair_ms, now, 1);
        trace_pair_end(pair_ms, 1, serial, -1, nullptr);
        s_pair_busy = 0;
        return 1;
    }
    ++s_stereo.pairs_failed;
    s_stereo.failed_serial = serial;
    s_stereo.failed_published_serial = s_stereo.last_published_serial;
    s_stereo.failed_eye = s_stereo.current_eye;
    s_stereo.failed_reason = reason;
    gl_renderer_stereo_stage_reset();
    note_pair_cost(pair_ms, now, 0);
    ++s_stereo.pairs_not_published;
    trace_pair_end(pair_ms, 0, 0, s_stereo.current_eye, reason);
    s_pair_busy = 0;
    return 0;
}

uint32_t micros_since(uint64_t start, double us_per_tick) {
    const double us = static_cast<double>(gl_renderer_perf_ticks() - start) * us_per_tick;
    return us >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

// Computed once and kept. An unknown frequency gives 1, which treats ticks as microseconds.
double micros_per_tick() {
    static double us = 0.0;
    if (us == 0.0) {
        const uint64_t f = gl_renderer_perf_frequency();
        us = f > 0 ? 1000000.0 / static_cast<double>(f) : 1.0;
    }
    return us;
}

}  // namespace

// psx_mod_render_view copies the bytes across, so the two types must also keep the same field
// order, which a size check can't see.
static_assert(sizeof(PSXModRenderView) == 176 && sizeof(PSXModRenderView) == sizeof(GteRenderPose),
              "a render view is handed whole to the render pose");

extern "C" {

// Gate for device reads: 1 lets the read through, 0 refuses it and aborts the span. Outside a pass
// all reads are allowed.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t size) {
    if (!s_open) return 1;
    const uint32_t a = address & 0x1FFFFFFFu;
    if (!is_uncheckpointed_device(a)) return 1;
    ++s_stats.device_read_faults;
    s_stats.device_fault_address = address;
    s_stats.device_fault_size = size;
    // Set in addition to the abort, so the pass is discarded whatever the span returns.
    s_device_fault = 1;
    if (s_printed_device++ < 4) {
        std::fprintf(stderr,
                     "quelvaron: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X "
                     "last_store=0x%08X\n",
                     address, cpu_pc(), cpu_pc(), cpu_ra(), g_debug_last_store_pc);
    }
    s_attempt.stage = "device_read";
    s_stats.last_refusal = s_attempt;
    abort_span();
    return 0;
}

int32_t psx_mod_render_pass(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                            void* user) {
    return render_transaction(cpu, request, span, user, kEyePlain);
}

int32_t psx_mod_render_local_view(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span,
                                  void* user) {
    ++s_stats.local_view_requests;
    if (!request || request->struct_size < 16 || request->x + request->width > 1024 ||
        request->y + request->height > 512) {
        // Nothing has filled s_attempt for this call yet; without the reset the refusal would show
        // an earlier pass's rect.
        s_attempt = RenderPassAttempt{};
        refuse("arguments", transaction_status(kTypeLocalView), &s_stats.refused_arguments);
        return 0;
    }
    PSXModRenderPassRequest copy = *request;
    copy.phase = 0;
    return render_transaction(cpu, &copy, span, user, kEyeLocalView);
}

int32_t psx_mod_render_stereo(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModStereoEye eye,
                              void* user) {
    return s_pair_busy ? 0 : render_pair(cpu, request, eye, user, 0);
}

int32_t psx_mod_render_local_pair(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModStereoEye eye,
                                  void* user) {
    return s_pair_busy ? 0 : render_pair(cpu, request, eye, user, 1);
}

// Draws two eyes with the same span and different user pointers, then reads both pictures back
// into out. Nothing is published, and unlike render_pair it neither sheds nor counts a pair.
int32_t psx_mod_render_capture_rgba_pair(CPUState* cpu, const PSXModRenderPassRequest* request,
                                         PSXModRenderPassSpan span, void* user_left, void* user_right, uint8_t* out,
                                         uint32_t out_bytes) {
    if (s_pair_busy || !pair_request_valid(cpu, request, reinterpret_cast<const void*>(span)) || !user_left ||
        !user_right || !out)
        return 0;
    // Two pictures of 4 bytes per pixel: 320 by 240 needs 614400 bytes. The product is formed in
    // 64 bits so it can't wrap.
    if (out_bytes < static_cast<uint64_t>(request->width) * request->height * 8 || transaction_status(kTypeStereo))
        return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const double us_per_tick = micros_per_tick();
    const uint64_t t0 = gl_renderer_perf_ticks();
    ++s_plan_serial;
    s_pair_busy = 1;
    gl_renderer_stereo_stage_reset();
    const uint64_t cycle = psx_get_cycle_count(), stores = g_guest_store_count;
    // Makes the eyes plain pictures without the projective pose or eye tracing; s_capture_pair
    // lets the second still start from the first one's checkpoint.
    s_capture_only = 1;
    s_capture_pair = 1;
    s_baseline_ready = 0;
    PSXModRenderPassRequest eye_request = *request;
    eye_request.phase = 0;
    int32_t ok = render_pass_eye(cpu, &eye_request, span, user_left, 0);
    // Where render_pair would give up, this just makes the second eye take a full checkpoint.
    if (psx_get_cycle_count() != cycle || g_guest_store_count != stores) s_baseline_ready = 0;
    if (ok) ok = render_pass_eye(cpu, &eye_request, span, user_right, 1);
    s_capture_only = s_capture_pair = s_baseline_ready = 0;
    psx_frame_trace_add(19, micros_since(t0, us_per_tick));
    const uint64_t t1 = gl_renderer_perf_ticks();
    const int32_t result = ok ? gl_renderer_stereo_stage_readback_pair(request->width, request->height, out) : 0;
    psx_frame_trace_add(20, micros_since(t1, us_per_tick));
    gl_renderer_stereo_stage_reset();
    s_pair_busy = 0;
    psx_frame_trace_add(18, micros_since(t0, us_per_tick));
    return result;
}

int32_t psx_mod_set_stereo_presentation(uint32_t mode) {
    return mode <= 1 ? gl_renderer_stereo_set_presentation(static_cast<int32_t>(mode)) : 0;
}

int32_t psx_mod_set_local_pair_presentation(uint32_t mode) {
    return gl_renderer_local_pair_set_presentation(mode ? 1 : 0);
}

// Zero, negative, NaN and values from 1000 up withdraw the mod's budget. A budget from the
// environment goes before it.
void psx_mod_stereo_set_budget_ms(double ms) {
    s_mod_pair_budget = ms > 0.0 && ms < 1000.0 ? ms : 0.0;
}

// Invalidates the geometry too, so the next pair resets the policy again without adding a second
// count.
void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(&s_shed);
    ++s_stereo.budget_resets;
    s_pair_geometry = PairGeometry{};
    s_mod_pair_budget = 0.0;
}

int32_t psx_mod_render_pass_status(void) {
    return transaction_status(kTypePlain);
}

int32_t psx_mod_render_stereo_status(void) {
    return s_pair_busy ? 6 : transaction_status(kTypeStereo);
}

int32_t psx_mod_render_local_view_status(void) {
    return transaction_status(kTypeLocalView);
}

// Asks the renderer which phases to draw for a period of 1 to 8 and returns how many it planned, 0
// if none. Passes run afterwards belong to this plan until the serial goes up again.
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity) {
    // Cleared before the checks, so a refused plan can't leave an older generation open.
    s_open_generation = 0;
    if (!phases || !capacity || period < 1 || period > 8 || offset > 8 || transaction_status(kTypePlain)) return 0;
    uint32_t requested = 0;
    const uint32_t n = gl_renderer_pass_plan(period, offset, phases, capacity, &requested);
    s_stats.phases_requested += requested;
    if (n) {
        ++s_plan_serial;
        s_plan_period = period;
        s_open_generation = 1;
        ++s_stats.plans;
        s_stats.passes_planned += n;
    } else if (requested) {
        ++s_stats.plans_empty;
    }
    return n;
}

// Runs guest code from inside a span callback. After an abort it returns 0 at once, so a mod that
// ignores the first failure can't start more guest work.
int32_t psx_mod_run_guest_span(CPUState* cpu, uint32_t start_pc, uint32_t end_pc) {
    if (!s_open || !cpu || s_abort) return 0;
    const int ok = dirty_ram_run_span(cpu, start_pc, end_pc, kGuestSpanBudget) && !s_abort;
    ++(ok ? s_stats.guest_spans_run : s_stats.guest_spans_failed);
    return ok ? 1 : 0;
}

// Works only within an open pass; a refused view leaves the current pose unchanged.
int32_t psx_mod_render_view(const PSXModRenderView* view) {
    if (!s_open || !view_valid(view)) return 0;
    GteRenderPose pose;
    std::memcpy(&pose, view, sizeof(pose));
    gte_render_pose_set(&pose);
    return 1;
}

int32_t psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!s_open) return 0;
    const int32_t view[3] = {x, y, z};
    gte_render_view_set(view);
    return 1;
}

// Affects plain and stereo passes; the status checks for local views and local pairs don't look at
// it. render_pass_reset_session withdraws it.
int32_t psx_mod_set_render_pass_netplay(int32_t flag) {
    s_netplay_allowed = flag ? 1 : 0;
    return 1;
}

int32_t psx_mod_set_render_pass_flip(int32_t flip) {
    if (flip != 0 && flip != 1) return 0;
    gl_renderer_pass_set_flip_shown(flip);
    return 1;
}

int32_t psx_mod_local_view_scope(void) {
    return s_local_scope;
}

// Does nothing unless a traced eye's span is running. Beginning an open stage again restarts its
// time.
void psx_mod_frame_trace_stage_begin(int32_t stage) {
    if (s_traced_eye < 0 || stage < 0 || stage >= static_cast<int32_t>(kTraceStages)) return;
    s_stage_open[stage] = true;
    s_stage_tick[stage] = gl_renderer_perf_ticks();
}

void psx_mod_frame_trace_stage_end(int32_t stage) {
    if (s_traced_eye < 0 || stage < 0 || stage >= static_cast<int32_t>(kTraceStages) || !s_stage_open[stage])
        return;
    psx_frame_trace_add(static_cast<uint32_t>(stage), micros(gl_renderer_perf_ticks() - s_stage_tick[stage]));
    s_stage_open[stage] = false;
}

void psx_mod_frame_trace_note(const char* text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(kTraceScene);
}

int32_t render_pass_netplay_enabled(void) {
    return s_netplay_allowed;
}

// Cached after the first call; render_pass_reset_session doesn't make it read the environment
// again.
int32_t render_pass_verification_enabled(void) {
    if (s_verify < 0) s_verify = env_flag_on("PSX_RENDER_PASS_VERIFY");
    return s_verify;
}

void render_stereo_get_stats(StereoPassStats* out) {
    if (out) *out = s_stereo;
}

void render_pass_get_stats(RenderPassStats* out) {
    if (!out) return;
    *out = s_stats;
    for (int i = 0; i < 6; ++i) out->dropped_stores[i] = g_render_pass_dropped_writes[i];
}

// Starts a new session: faults are forgotten, so disabled passes work again, and the mod's netplay
// permission ends. The watchdog limit, the verify flag and the environment's pair budget stay as
// first read.
void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    s_netplay_allowed = 0;
    s_stats = RenderPassStats{};
    for (uint64_t& d : g_render_pass_dropped_writes) d = 0;
    s_open_generation = 0;
    s_device_fault = 0;
    // Without this, a new session whose cycle and store counts happened to match the last rollback
    // could be taken for the old position.
    s_restore = LastRestore{};
    s_attempt = RenderPassAttempt{};
    s_printed_faults = s_printed_device = s_printed_watchdog = 0;
    s_stereo = StereoPassStats{};
    s_stereo.current_eye = -1;
    s_pair_busy = 0;
    s_baseline_ready = 0;
    // Reads the environment again and so undoes a shutdown caused by a verify mismatch.
    s_baseline_enabled = -1;
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
    s_pair_geometry = PairGeometry{};
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    gl_renderer_stereo_reset();
    gl_renderer_pass_set_flip_shown(0);
}

// Covers the state a pass must leave as it found it. render_transaction compares it across one
// pass, and render_pair compares the starting hashes of the two eyes. A null cpu leaves the
// registers out.
uint64_t render_pass_state_hash(const CPUState* cpu) {
    Hasher h;
    if (cpu) {
        h.words32(cpu->gpr, 32);
        h.value(cpu->hi);
        h.value(cpu->lo);
        h.words32(cpu->cop0, 32);
        h.words32(cpu->gte_data, 32);
        h.words32(cpu->gte_ctrl, 32);
    }
    h.bytes(g_psx_ram, g_psx_ram_size);
    h.bytes(g_psx_scratchpad, kScratchpadBytes);
    h.item(render_pass_mod_arenas_hash());
    h.words32(g_psx_icache_tv, kIcacheWords);
    h.value(i_stat);
    h.value(i_mask);
    h.value(interrupts_get_cycles_since_vblank());
    h.item(psx_get_cycle_count());
    h.item(g_psx_gcs_recip_q16);
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    for (int i = 0; i < 3; ++i) {
        h.item(count[i]);
        h.item(mode[i]);
        h.item(target[i]);
        h.item(toggle[i]);
        h.item(frac[i]);
    }
    if (render_pass_checkpoint_dma_held()) hash_device(&h, dma_snapshot_bytes(), [](uint8_t* b) { dma_snapshot_write(b); });
    h.item(gpu_pass_state_hash());
    // A pass that moves one of the four devices from here on shows up as a verify mismatch.
    hash_device(&h, spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
    hash_device(&h, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
    hash_device(&h, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
    hash_device(&h, sio_snapshot_bytes(), [](uint8_t* b) { sio_snapshot_write(b); });
    return h.h;
}

}  // extern "C"

int32_t render_pass_eye(CPUState* cpu, const PSXModRenderPassRequest* request, PSXModRenderPassSpan span, void* user,
                        int32_t eye_code) {
    // Negative codes are turned away too, so plain passes and local views can't come in this way.
    if (eye_code < 0 || eye_code > 3) return 0;
    s_stereo.reason = nullptr;
    return render_transaction(cpu, request, span, user, eye_code);
}

void render_pass_pair_env_reset(void) {
    s_env_pair_budget = -1.0;
}
