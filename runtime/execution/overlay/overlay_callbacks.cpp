#include "runtime/execution/overlay/overlay_callbacks.h"

#include <stddef.h>
#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_defaults.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/patched_code.h"
#include "runtime/machine/timed_loads.h"

namespace {

constexpr uint8_t kNoLoadTimingTarget = 32;  // no load's timing left to retire
constexpr int kPhaseNativeCall = 3;  // execution phase: a call leaving compiled code
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

struct BadEntry {
    int flag;
    uint32_t owner;
    uint32_t pc;
    uint64_t count;
};

struct TranslationState {
    void* table[kOverlayCallbackSlots];
    bool filled;
    BadEntry bad;
};

TranslationState s_translation;

// ---- polling loops ----
// A loop that only polls (generated code vouches: loads and ALU words, no
// register carried over) repeats an iteration exactly when it starts from the
// same CPU record and reads the same values. Between two back edges of one
// run of the loop with no device catch-up, service or non-deferred device
// access (the device epoch unchanged), every value it read held since the
// last device scan and holds until the next event, and no interrupt was
// taken (the check settled inline): each further iteration up to the next
// service would repeat the last one, cycles and counters alike. A loop may
// also store the same value to the same I/O register each iteration (an
// access that changed a device would have moved the epoch) and count in one
// register, by one each iteration, that only its back edge tests against
// zero: the skip moves the counter as the iterations would and stops before
// the one whose test would end the loop.
struct PollMark {
    uint32_t pc;
    uint32_t edge;  // the back edge's number in this run of the loop (0: no mark)
    uint64_t cycle;
    uint64_t epoch;
    uint64_t mmio, shadow, ci_inline, ci_masked, stores;
    uint8_t record[offsetof(CPUState, read_word)];
    uint8_t timing[sizeof(CPUState) - offsetof(CPUState, muldiv_ready)];
};

PollMark s_poll;

void poll_mark(PollMark& m, const CPUState* cpu, uint32_t edge) {
    m.pc = cpu->pc;
    m.edge = edge;
    m.cycle = psx_get_cycle_count_inline();
    m.epoch = g_psx_device_epoch;
    m.mmio = g_mmio_access_count;
    m.shadow = g_shadow_mmio_hits;
    m.ci_inline = g_overlay_ci_inline_skips;
    m.ci_masked = g_overlay_ci_masked_skips;
    m.stores = g_guest_store_count;
    memcpy(m.record, cpu, sizeof m.record);
    memcpy(m.timing, reinterpret_cast<const uint8_t*>(cpu) + offsetof(CPUState, muldiv_ready), sizeof m.timing);
}

// Nothing but the clock and the counters below sees an iteration: no trace,
// capture, watch, step hook or histogram, no precise slicing, replay or
// netplay, and the interpreter's idle skip (which keeps its own rules) off.
bool poll_unobserved() {
    const PsxCgIcacheHit* ic = psx_icache_cg_hit();
    return (g_overlay_ci_gate | g_psx_precise_slice | g_ls_mode | g_ls_replay_active | g_shadow_mmio_watch) == 0 &&
           (g_ds_recording | g_ram_read_watch_active | *ic->histogram) == 0 && *ic->step_hook == nullptr &&
           !psx_netplay_active() && !psx_idle_skip_is_enabled();
}

// The iterations a counter moving by step (1 or -1 as a word) from `at` may
// skip: none of them may test it as zero, whether a test reads it before or
// after the step, so it stays non-zero from `at` to the last one's value.
uint32_t counter_room(uint32_t at, uint32_t step) {
    const uint64_t steps_to_zero = step == 1u ? (1ull << 32) - at : at;
    return steps_to_zero == 0 ? 0 : (uint32_t)(steps_to_zero - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFull : steps_to_zero - 1);
}

void poll_skip(CPUState* cpu, uint32_t arg) {
    // A loop something observes is never skipped: it keeps no mark (the
    // first iteration after the watch ends measures afresh).
    if (!poll_unobserved()) {
        s_poll.edge = 0;
        return;
    }
    const uint32_t edge = arg & 0x00FFFFFFu, counter = (arg >> 24) & 0x1Fu;
    PollMark now;
    poll_mark(now, cpu, edge);
    PollMark last = s_poll;
    s_poll = now;
    // The counter's step, and the last record with it moved as a step would.
    const uint32_t step = cpu->gpr[counter] - reinterpret_cast<const CPUState*>(last.record)->gpr[counter];
    memcpy(last.record + offsetof(CPUState, gpr) + counter * sizeof(uint32_t), &cpu->gpr[counter], sizeof(uint32_t));
    if (last.edge == 0 || edge != ((last.edge + 1) & 0x00FFFFFFu) || now.pc != last.pc || now.epoch != last.epoch ||
        now.cycle <= last.cycle || now.cycle - last.cycle > 0xFFFFFFFFull ||
        (counter != 0 && step != 1u && step != 0xFFFFFFFFu) ||
        memcmp(now.record, last.record, sizeof now.record) != 0 ||
        memcmp(now.timing, last.timing, sizeof now.timing) != 0)
        return;
    const uint32_t room = counter ? counter_room(cpu->gpr[counter], step) : 0xFFFFFFFFu;
    const uint64_t skipped = psx_cycles_skip_iterations((uint32_t)(now.cycle - last.cycle), room);
    if (skipped == 0) return;
    if (counter) cpu->gpr[counter] += (uint32_t)skipped * step;
    g_guest_store_count += skipped * (now.stores - last.stores);
    g_mmio_access_count += skipped * (now.mmio - last.mmio);
    g_shadow_mmio_hits += skipped * (now.shadow - last.shadow);
    g_overlay_ci_inline_skips += skipped * (now.ci_inline - last.ci_inline);
    g_overlay_ci_masked_skips += skipped * (now.ci_masked - last.ci_masked);
    s_poll.edge = 0;  // the clock moved without the loop: measure afresh
}

// Slot 63: the RAM and the switches that route a read through the public load.
const PsxCgRamRead s_ram_read = {g_psx_ram, &g_psx_ram_mask, &g_ls_mode, &g_ds_recording,
                                 &g_ram_read_watch_active, &g_dma_cpu_read_wait};

// Slot 64: the clock's batch, for charges that fit it.
const PsxCgClock s_clock = {&g_psx_cyc_batch,        &g_psx_cyc_batch_limit,     &g_psx_gcs_recip_q16,
                            &g_ls_replay_active,     &g_event_step_conservative, &psx_in_device_service,
                            &g_psx_cyc_local_acc,    &psx_cycle_count,           &g_psx_clock_odd};
static_assert(PSX_CG_SCALE_UNITY == kPsxGcsUnity, "generated code's unscaled clock");
static_assert(kOverlayCallbackSlots == PSX_CALLBACK_SLOT_COUNT, "one slot count");

// PGXP hooks in the order native code indexes them.
void* const s_pgxp_hooks[5] = {(void*)&psx_pgxp_load, (void*)&psx_pgxp_store, (void*)&psx_pgxp_alu,
                               (void*)&psx_pgxp_muldiv, (void*)&psx_pgxp_cop2};

template <typename Fn>
void* fn_slot(Fn f) {
    return reinterpret_cast<void*>(f);
}

void fill_table(void** t) {
    t[PSX_SLOT_DISPATCH_CALL] = fn_slot(&overlay_dispatch_call_probed);
    t[PSX_SLOT_CI] = fn_slot(&overlay_ci_wrapper);
    t[PSX_SLOT_CI_AT] = fn_slot(&overlay_ci_at_wrapper);
    t[PSX_SLOT_CPU_CHARGE] = fn_slot(&overlay_cpu_charge);
    t[PSX_SLOT_GTE_EXECUTE] = fn_slot(&gte_execute);
    t[PSX_SLOT_SYSCALL] = fn_slot(&psx_syscall);
    t[PSX_SLOT_UNKNOWN_DISPATCH] = fn_slot(&psx_unknown_dispatch);
    t[PSX_SLOT_RESERVED_NULL] = nullptr;
    t[PSX_SLOT_RESTORE_STATE_ESCAPE] = fn_slot(&psx_restore_state_escape);
    t[PSX_SLOT_CALL_BAIL] = &g_psx_call_bail;
    t[PSX_SLOT_BAIL_FIRST] = &g_psx_bail_first;
    t[PSX_SLOT_BAIL_RESOLVED] = &g_psx_bail_resolved;
    t[PSX_SLOT_WS_BACKDROP_X] = fn_slot(&psx_ws_backdrop_x);
    t[PSX_SLOT_WS_X_MARGIN] = fn_slot(&psx_ws_x_margin);
    t[PSX_SLOT_WS_SPRITE_TAG] = fn_slot(&psx_ws_sprite_tag);
    t[PSX_SLOT_WS_BACKDROP_VALUE] = fn_slot(&psx_ws_backdrop_value);
    t[PSX_SLOT_NATIVE_BAD_ENTRY] = fn_slot(&psx_native_bad_entry);
    t[PSX_SLOT_LOAD_WORD_SLOW] = fn_slot(&psx_cyc_load_word_slow);
    t[PSX_SLOT_LOAD_HALF_SLOW] = fn_slot(&psx_cyc_load_half_slow);
    t[PSX_SLOT_LOAD_BYTE] = fn_slot(&psx_cyc_load_byte);
    t[PSX_SLOT_LWC2_READ] = fn_slot(&psx_cyc_lwc2_read);
    t[PSX_SLOT_ICACHE_FETCH] = fn_slot(&psx_icache_fetch);
    t[PSX_SLOT_MULDIV_SET] = fn_slot(&psx_muldiv_set);
    t[PSX_SLOT_MULDIV_STALL] = fn_slot(&psx_muldiv_stall);
    t[PSX_SLOT_MULT_LATENCY_S] = fn_slot(&psx_mult_latency_s);
    t[PSX_SLOT_MULT_LATENCY_U] = fn_slot(&psx_mult_latency_u);
    t[PSX_SLOT_GTE_STALL] = fn_slot(&psx_gte_stall);
    t[PSX_SLOT_GTE_READ] = fn_slot(&psx_gte_read);
    t[PSX_SLOT_SLICE_BLOCK] = fn_slot(&psx_slice_block_impl);
    t[PSX_SLOT_GTE_READ_DATA] = fn_slot(&gte_read_data);
    t[PSX_SLOT_GTE_READ_CTRL] = fn_slot(&gte_read_ctrl);
    t[PSX_SLOT_GTE_WRITE_DATA] = fn_slot(&gte_write_data);
    t[PSX_SLOT_GTE_WRITE_CTRL] = fn_slot(&gte_write_ctrl);
    t[PSX_SLOT_RFE_MARK_ESCAPE] = fn_slot(&psx_rfe_mark_escape);
    t[PSX_SLOT_WS_PLAYER_X_BOUND] = fn_slot(&psx_ws_player_x_bound);
    t[PSX_SLOT_GTE_PRECISION_STORE_WORD] = fn_slot(&gte_precision_store_word);
    t[PSX_SLOT_WS_DEPTH_BOUND] = fn_slot(&psx_ws_depth_bound);
    t[PSX_SLOT_WS_PLANE_NX] = fn_slot(&psx_ws_plane_nx);
    t[PSX_SLOT_WS_XCLIP_BOUND] = fn_slot(&psx_ws_xclip_bound);
    t[PSX_SLOT_WS_CULL_KEEP_RESULT] = fn_slot(&psx_ws_cull_keep_result);
    t[PSX_SLOT_WS_ASPECT_CONE_RESULT] = fn_slot(&psx_ws_aspect_cone_result);
    t[PSX_SLOT_WS_ANGLE_WIDEN] = fn_slot(&psx_ws_angle_widen);
    t[PSX_SLOT_GAME_TEXT_NATIVE_OK] = fn_slot(&overlay_game_text_native_ok_slot);
    t[PSX_SLOT_PGXP_HOOKS] = const_cast<void**>(s_pgxp_hooks);
    t[PSX_SLOT_WS_SCREEN_X_BOUND] = fn_slot(&psx_ws_screen_x_bound);
    t[PSX_SLOT_MOD_FUNCTION_ENTRY] = fn_slot(&psx_mod_function_entry);
    t[PSX_SLOT_LAST_STORE_PC] = &g_debug_last_store_pc;
    t[PSX_SLOT_WS_MASKED_REJECT] = fn_slot(&psx_ws_masked_reject);
    t[PSX_SLOT_WS_NCLIP_BRANCH] = fn_slot(&psx_ws_nclip_branch);
    t[PSX_SLOT_WS_CULL_SCALE] = fn_slot(&psx_ws_cull_scale);
    t[PSX_SLOT_GTE_NCLIP_EXACT_SIGN] = fn_slot(&gte_nclip_exact_sign);
    t[PSX_SLOT_MOD_INSTRUCTION] = fn_slot(&psx_mod_instruction);
    t[PSX_SLOT_MOD_MEMORY_ADDRESS] = fn_slot(&psx_mod_memory_address);
    t[PSX_SLOT_MOD_IMMEDIATE_SELECT] = fn_slot(&psx_mod_immediate_select);
    t[PSX_SLOT_MOD_TRY_FUNCTION_REPLACEMENT] = fn_slot(&psx_mod_try_function_replacement);
    t[PSX_SLOT_STEP_BOUNDARY_ENABLED] = fn_slot(&psx_cpu_step_boundary_enabled);
    t[PSX_SLOT_STEP_BOUNDARY_FN] = fn_slot(&psx_cpu_step_boundary_fn);
    t[PSX_SLOT_GAME_BREAK] = fn_slot(&psx_game_break);
    t[PSX_SLOT_GPU_LATCH_BLTZ] = fn_slot(&source_gpu_runtime_latch_bltz);
    t[PSX_SLOT_IRQ_STAT] = &i_stat;
    t[PSX_SLOT_IRQ_MASK] = &i_mask;
    t[PSX_SLOT_CI_GATE] = &g_overlay_ci_gate;
    t[PSX_SLOT_CI_INLINE_SKIPS] = &g_overlay_ci_inline_skips;
    t[PSX_SLOT_RAM_READ] = const_cast<PsxCgRamRead*>(&s_ram_read);
    t[PSX_SLOT_CLOCK] = const_cast<PsxCgClock*>(&s_clock);
    t[PSX_SLOT_RAM_STORE] = const_cast<PsxCgRamStore*>(memory_cg_ram_store());
    t[PSX_SLOT_BYTE_LOAD] = const_cast<PsxCgByteLoad*>(psx_cyc_cg_byte_load());
    t[PSX_SLOT_CI_SR_MASKED_SKIPS] = &g_overlay_ci_masked_skips;
    t[PSX_SLOT_SPIN_SKIP] = fn_slot(&overlay_spin_skip);
    t[PSX_SLOT_ICACHE_HIT] = const_cast<PsxCgIcacheHit*>(psx_icache_cg_hit());
    t[PSX_SLOT_SLICE_ON] = &g_psx_precise_slice;
    t[PSX_SLOT_DRAW_DISTANCE_LIVE] = &g_psx_draw_distance_clamp_live;
    t[PSX_SLOT_DRAW_DISTANCE_FIND] = fn_slot(&psx_draw_distance_clamp_find);
    t[PSX_SLOT_BG2D_COLS] = fn_slot(&psx_ws_bg2d_cols);
    t[PSX_SLOT_BG2D_STARTCOL] = fn_slot(&psx_ws_bg2d_startcol);
    t[PSX_SLOT_BG2D_STARTX] = fn_slot(&psx_ws_bg2d_startx);
    t[PSX_SLOT_BG2D_STREAM_LEFT] = fn_slot(&psx_ws_bg2d_stream_left);
    t[PSX_SLOT_BG2D_STREAM_RIGHT] = fn_slot(&psx_ws_bg2d_stream_right);
    t[PSX_SLOT_BG2D_UNDERCAP] = fn_slot(&psx_ws_bg2d_undercap);
    t[PSX_SLOT_MOD_ENTRY_HOOKS] = &g_psx_mod_function_entry_hooks;
    t[PSX_SLOT_MOD_INSTRUCTION_HOOKS] = &g_psx_native_entry_checks;
    t[PSX_SLOT_MOD_HOOKED_RUN] = fn_slot(&overlay_mod_hooked_run);
    t[PSX_SLOT_DISPATCH_HOOK] = fn_slot(&fntrace_dispatched);
    t[PSX_SLOT_PGXP_LIVE] = &g_psx_pgxp_active;
    t[PSX_SLOT_ICACHE_FILL] = fn_slot(&psx_icache_fill);
}

}  // namespace

extern "C" {

// Native dispatch raises the word until it has read its settings.
uint32_t g_overlay_ci_gate = 0;
uint64_t g_overlay_ci_inline_skips = 0;
uint64_t g_overlay_ci_masked_skips = 0;

void* const* overlay_loader_callbacks(void) {
    if (!s_translation.filled) {
        fill_table(s_translation.table);
        s_translation.filled = true;
    }
    return s_translation.table;
}

// A translated function entered (or resumed) while entries are checked: in
// the interpreter when an instruction hook lies in its extent, or a mod
// patched bytes there that its translation does not hold.
int overlay_mod_hooked_run(CPUState* cpu, uint32_t lo, uint32_t hi) {
    if (!cpu || !(psx_mod_instruction_hooks_in(lo, hi) || psx_code_patched_in(lo, hi))) return 0;
    const uint32_t at = cpu->pc, return_pc = cpu->gpr[31];
    if (dirty_ram_interpret_call(cpu, at, return_pc)) return 1;
    // Clean game text, which the interpreter declines: marked as code it
    // must run, as a function the generator left out is.
    dirty_ram_mark_executable_range(lo & kPhysMask, hi - lo);
    cpu->pc = at;
    return dirty_ram_interpret_call(cpu, at, return_pc);
}

uint32_t overlay_loader_abi_tag(void) {
    return PSX_OVERLAY_ABI_TAG;
}
uint32_t overlay_loader_codegen_ver(void) {
    return PSX_OVERLAY_CODEGEN_VERSION;
}
uint32_t overlay_loader_codegen_hash(void) {
    return PSX_OVERLAY_CODEGEN_HASH;
}

void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address) {
    dirty_ram_xprobe_call_note(cpu, target, return_address - 8, 0);
    const int saved_phase = g_exec_phase;
    g_exec_phase = kPhaseNativeCall;
    psx_dispatch_call(cpu, target, return_address);
    g_exec_phase = saved_phase;
    dirty_ram_xprobe_call_note(cpu, target, return_address - 8, 1);
}

// Suppression, rate limits, budgets and CD-ROM deferral live with native
// dispatch, which owns the switches and their counters.
void overlay_ci_wrapper(CPUState* cpu) {
    overlay_dispatch_interrupt_check(cpu, 0, 0);
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc) {
    overlay_dispatch_interrupt_check(cpu, 1, resume_pc);
}

uint64_t overlay_cpu_charge(uint32_t cycles) {
    uint64_t before = psx_get_cycle_count_inline();
    // Same charger as the interpreter's instruction cycles: the guest cycle
    // scale, batching and device service apply identically.
    psx_cyc_charge_inline(cycles);
    return before;
}

void overlay_spin_skip(CPUState* cpu, uint32_t period) {
    if (period & PSX_CG_POLL_LOOP) return poll_skip(cpu, period & ~PSX_CG_POLL_LOOP);
    // Every skipped iteration must cost exactly `period`: no load timing left
    // to retire, and the selected load-latency slot empty and not the one a
    // retire rewrites (32), so no step is absorbed. The interpreter's idle
    // skip, when on, keeps its own rules; netplay peers keep theirs.
    const uint32_t selected = cpu->read_absorb_which & 0x3Fu;
    if (g_overlay_ci_gate || cpu->load_timing_target != kNoLoadTimingTarget || selected >= kNoLoadTimingTarget ||
        cpu->read_absorb[selected] != 0 || psx_netplay_active() || psx_idle_skip_is_enabled())
        return;
    const uint32_t skipped = psx_cycles_skip_iterations(period, 0xFFFFFFFFu);
    // Each skipped iteration's check would have settled inline the same way.
    if (i_stat & i_mask)
        g_overlay_ci_masked_skips += skipped;
    else
        g_overlay_ci_inline_skips += skipped;
}

void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
    s_translation.bad.flag = 1;
    s_translation.bad.owner = owner;
    s_translation.bad.pc = pc;
    s_translation.bad.count++;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s_translation.bad.owner;
    if (pc) *pc = s_translation.bad.pc;
    if (count) *count = s_translation.bad.count;
}

void overlay_loader_restore_bad_entry(void) {
    s_translation.bad.flag = 1;
}

int overlay_loader_take_bad_entry(void) {
    int flag = s_translation.bad.flag;
    s_translation.bad.flag = 0;
    return flag;
}

uint32_t overlay_game_text_native_ok_slot(void) {
    return 0;
}

}  // extern "C"
