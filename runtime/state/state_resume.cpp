/*
 * Picks the guest address a snapshot resumes at and samples the displayed picture into a
 * thumbnail. The resolver lists its candidate addresses in order of preference and returns the
 * first that passes the checks, which refuse an address that cannot be dispatched.
 */
#include "runtime/state/state_resume.h"

#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/state/state_neighbours.h"

extern "C" {

int state_resume_pc_ok(uint32_t pc) {
    if (pc == 0 || (pc & 3) != 0) return 0;
    // The mask clears bit 7, so one comparison catches both 0x80000000 and 0x80000080.
    if ((pc & 0xFFFFFF7Fu) == 0x80000000u || pc == 0xBFC00180u) return 0;
    return psx_is_dispatchable(pc) ? 1 : 0;
}

uint32_t state_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    uint32_t candidates[8];
    int n = 0;
    if (psx_irq_resume_context_snapshot_site()) candidates[n++] = psx_irq_resume_context_snapshot_pc();
    candidates[n++] = hint;
    candidates[n++] = cpu ? cpu->pc : 0;
    candidates[n++] = psx_compiled_irq_resume_pc();
    candidates[n++] = psx_last_irq_check_pc();
    candidates[n++] = psx_netplay_rb_sticky_bb_pc();
    candidates[n++] = cpu ? cpu->gpr[31] : 0;
    for (int i = 0; i < n; i++)
        if (state_resume_pc_ok(candidates[i])) return candidates[i];
    return 0;
}

void state_render_thumbnail(uint32_t* pixels, uint32_t disabled_colour) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.display_disabled) {
        for (int i = 0; i < kStateThumbPixels; i++) pixels[i] = disabled_colour;
        return;
    }
    // A zero size falls back to 320 x 240.
    const int w = info.width ? info.width : 320;
    const int h = info.picture_height ? info.picture_height : 240;
    // Nearest sample by truncating division: at a width of 320, column 127 reads pixel 127 * 320 /
    // 128 = 317.
    for (int r = 0; r < kStateThumbHeight; r++)
        for (int c = 0; c < kStateThumbWidth; c++)
            pixels[r * kStateThumbWidth + c] =
                gpu_display_pixel_argb(&info, c * w / kStateThumbWidth, r * h / kStateThumbHeight) |
                0xFF000000u;
}

}  // extern "C"
