/*
 * Activation turns an option's text into a rate and sets presentation up for passes; the per-frame
 * entry then runs one pass for each planned phase. The two share s_crossfade, which activation
 * clears and the per-frame entry updates, so that the blend mode is set again only when the status
 * changes sides. The rate is set last, once the source, flip and blend calls have all succeeded.
 */
#include "runtime/frame/render_pass_frame.h"

#include "runtime/frame/frame_neighbours.h"

namespace {

// Whether presentation was last switched to crossfading because passes
// were refused.
int32_t s_crossfade = 0;

}  // namespace

extern "C" {

uint32_t render_pass_rate_from_option(const char* value) {
    if (!value || !value[0]) return 0;
    uint32_t rate = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        const uint32_t next = rate * 10u + static_cast<uint32_t>(*p - '0');
        // Unsigned wrap shows as a quotient that no longer matches: the last digit of 4294967296
        // gives next = 0 while rate is 429496729, so the result is 0.
        if (next / 10u != rate) return 0;
        rate = next;
    }
    return rate;
}

void psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                       int32_t flip_shown) {
    uint32_t rate = 0;
    if (package && feature && option) {
        char value[16] = {};
        if (psx_mod_option_value(package, feature, option, value, sizeof(value))) {
            value[sizeof(value) - 1] = '\0';
            rate = render_pass_rate_from_option(value);
        }
    }
    s_crossfade = 0;
    // A refused step ends activation, and the settings made before it stay in place.
    if (!psx_mod_set_frame_interpolation_source(1)) return;
    if (!psx_mod_set_render_pass_flip(flip_shown)) return;
    if (!psx_mod_set_frame_interpolation_blend(2)) return;
    psx_mod_set_frame_interpolation(rate);
}

int32_t psx_mod_render_pass_frame(CPUState* cpu, const PSXModRenderPassFrame* frame, PSXModRenderPassSpan span,
                                  void* user) {
    const int32_t status = psx_mod_render_pass_status();
    // This runs before the argument checks, so a call with an unusable frame still updates the
    // blend mode.
    const int32_t crossfade = status == 2 || status == 3;
    if (crossfade != s_crossfade) {
        s_crossfade = crossfade;
        psx_mod_set_frame_interpolation_blend(crossfade ? 1 : 2);
    }
    if (!cpu || !frame || !span || frame->struct_size < 20 || !frame->period || !frame->width || !frame->height)
        return 0;
    uint32_t phases[16];
    const uint32_t n = psx_mod_render_pass_plan(frame->period, frame->phase_offset, phases, 16);
    int32_t done = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const PSXModRenderPassRequest request{16, phases[i], frame->x, frame->y, frame->width, frame->height};
        if (psx_mod_render_pass(cpu, &request, span, user)) ++done;
    }
    return done;
}

void render_pass_frame_reset(void) {
    s_crossfade = 0;
}

}  // extern "C"
