/*
 * Stands in for the renderer behind the VR commands, with a few switches and otherwise fixed
 * numbers. Arming calls store their folder and count for the test to read back, while test setters
 * script the failure and capture results the diagnostics return. The OpenXR calls keep no state
 * here and go straight on to the bridge. The scripted values stay until they are set again.
 */
#include "tests/fakes/debug/fake_debug_vr.h"

#include "mods/runtime/mod_controller_source.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/frame/render_pass.h"
#include "runtime/frame/vr_bridge.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_stereo.h"

#include <string>

namespace {
int32_t s_refusing, s_pass_count, s_stereo_count, s_captures;
std::string s_pass_folder, s_stereo_folder, s_failure;
}  // namespace

int32_t fake_vr_refusing(void) {
    return s_refusing;
}
const char* fake_vr_pass_dump(int32_t* count) {
    *count = s_pass_count;
    // The pointer refers to the stored string and holds only until the next arming call changes
    // it.
    return s_pass_folder.c_str();
}
const char* fake_vr_stereo_dump(int32_t* count) {
    *count = s_stereo_count;
    return s_stereo_folder.c_str();
}
void fake_vr_set_captures(int32_t n) {
    s_captures = n;
}
void fake_vr_set_failure(const char* stage) {
    // The text is copied, so the caller's buffer may go away. An empty string turns the scripted
    // refusal off again; null is not accepted.
    s_failure = stage;
}

extern "C" {
int32_t psx_mod_openxr_enable(int32_t on) {
    return psx_openxr_enable(on);
}
uint64_t psx_mod_openxr_recenter(void) {
    return psx_openxr_recenter();
}
int mod_controller_source_present(int32_t) {
    return 0;
}
void render_pass_get_stats(RenderPassStats* out) {
    *out = RenderPassStats{};
    // Without a scripted failure the statistics stay entirely at their defaults, refusal counts
    // included.
    if (s_failure.empty()) return;
    // The stage pointer leads into the stored string, so statistics already fetched must not be
    // read after fake_vr_set_failure is called again.
    out->last_refusal.stage = s_failure.c_str();
    out->last_refusal.attempt_serial = 3;
    out->last_refusal.rect[2] = 320;
    out->last_refusal.begin.sub_step = "fbo";
    out->refused_status = 2;
    out->refused_renderer = 1;
}
void render_stereo_get_stats(StereoPassStats* out) {
    *out = StereoPassStats{};
    // Only the second eye gets a hash, so output that swaps the eyes differs.
    out->eye_hash[1] = 0xABCDEFull;
}
int32_t psx_mod_render_pass_status(void) {
    // The status follows the switch set by gl_renderer_pass_force_refuse: any non-zero flag gives
    // 3, while fake_vr_refusing returns the flag as it came.
    return s_refusing ? 3 : 0;
}
int32_t psx_mod_render_stereo_status(void) {
    return 0;
}
int32_t psx_mod_render_local_view_status(void) {
    return 0;
}
void gl_renderer_pass_force_refuse(int32_t flag) {
    s_refusing = flag;
}
void gl_renderer_pass_dump_arm(const char* folder, int32_t count) {
    s_pass_folder = folder;
    s_pass_count = count;
}
void gl_renderer_pass_diag(uint64_t out[10]) {
    // Each slot holds its own index, 0 to 9, so a value reported under the wrong position can be
    // seen.
    for (int i = 0; i < 10; ++i) out[i] = static_cast<uint64_t>(i);
}
void gl_renderer_pass_plan_diag(PassPlanDiag* out) {
    *out = PassPlanDiag{};
    out->budget_ms = 4.5;
}
uint64_t gl_renderer_pass_journaled(void) {
    return 11;
}
uint64_t gl_renderer_pass_backups_reused(void) {
    return 12;
}
uint64_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    *bytes = 4096;
    return 2;
}
void gl_renderer_stereo_diag(GlStereoDiag* out) {
    *out = GlStereoDiag{};
}
void gl_renderer_stereo_dump_arm(const char* folder, int32_t count) {
    s_stereo_folder = folder;
    s_stereo_count = count;
}
int32_t gl_renderer_stereo_capture_records(GlStereoCapture* dst, int32_t max) {
    int32_t n = 0;
    // Both the scripted number and the caller's room limit the loop: 5 scripted with room for 3
    // writes serials 100, 101 and 102 and returns 3. A zero or negative limit writes nothing.
    for (; n < s_captures && n < max; ++n) {
        // The record is cleared first, so fields not set below do not keep what the caller's array
        // held.
        dst[n] = GlStereoCapture{};
        dst[n].serial = 100 + static_cast<uint64_t>(n);
        dst[n].w = 320;
        dst[n].h = 240;
        dst[n].views[1][0] = -64;
    }
    return n;
}
void dirty_ram_span_last_failure(DirtySpanFailure* out) {
    *out = DirtySpanFailure{};
}
}  // extern "C"
