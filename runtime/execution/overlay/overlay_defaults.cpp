#include "runtime/execution/overlay/overlay_defaults.h"

#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"

#define TRANSLATION_DEFAULT __attribute__((weak))

extern "C" {

TRANSLATION_DEFAULT int32_t psx_ws_cull_keep_result(int32_t fallback, int32_t) {
    return fallback;
}
TRANSLATION_DEFAULT int32_t psx_ws_aspect_cone_result(uint32_t, int32_t fallback, uint32_t, int32_t, int32_t,
                                                      int32_t) {
    return fallback;
}
TRANSLATION_DEFAULT int32_t psx_ws_angle_widen(int32_t angle) {
    return angle;
}
TRANSLATION_DEFAULT int psx_ws_masked_reject(uint32_t value, uint32_t) {
    return value != 0;
}
TRANSLATION_DEFAULT int32_t psx_ws_cull_scale(int32_t value, int32_t) {
    return value;
}
TRANSLATION_DEFAULT uint32_t psx_mod_immediate_select(uint32_t) {
    return 0;
}
// Programs without the GPU timing model (the model's own latch replaces it).
TRANSLATION_DEFAULT uint32_t source_gpu_runtime_latch_bltz(uint32_t, uint32_t taken) {
    return taken ? 1u : 0u;
}

// Native dispatch owns the interrupt gate of native code (suppression, rate
// limits, budgets, CD-ROM deferral); without it every check that can deliver
// does.
TRANSLATION_DEFAULT void overlay_dispatch_interrupt_check(CPUState* cpu, int at, uint32_t resume_pc) {
    const uint32_t sr = cpu->cop0[kCop0Sr];
    if (psx_irq_pending_enabled() == 0 || !(sr & 1u) || !(sr & (1u << 10))) return;
    if (!at) {
        psx_check_interrupts(cpu);
        return;
    }
    const uint32_t saved = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = resume_pc;
    cpu->pc = resume_pc;
    psx_check_interrupts_at(cpu, resume_pc);
    g_dirty_safe_resume_pc = saved;
}

// The load/store trace (quelvaron_ls_shadow) for programs that link native
// dispatch without it: no recording starts, so a shadow comparison
// interprets the call and counts it as skipped.
TRANSLATION_DEFAULT int ls_shadow_record_begin(void) {
    return 0;
}
TRANSLATION_DEFAULT int ls_shadow_record_end(int* out_count, int* out_saw_exception) {
    if (out_count) *out_count = 0;
    if (out_saw_exception) *out_saw_exception = 0;
    return 0;
}
TRANSLATION_DEFAULT int ls_shadow_replay_begin(void) {
    return 0;
}
TRANSLATION_DEFAULT int ls_shadow_replay_end(int* out_index, int* out_kind, uint32_t*, uint32_t*, uint32_t*,
                                             uint32_t*) {
    if (out_index) *out_index = 0;
    if (out_kind) *out_kind = 0;
    return 0;
}
TRANSLATION_DEFAULT void ls_shadow_abort(void) {}

}  // extern "C"
