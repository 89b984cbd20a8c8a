/*
 * Remembers the video, filter, dynamic-resolution and texture-pack settings given to it and hands
 * them back through the matching getters. Setters differ in how they take bad values: some fall
 * back to 0, some clamp, some keep the old value and some store whatever comes. Diagnostics mix
 * that state with fixed figures. All of it sits in one object that fake_render_reset replaces,
 * which also ends the life of string pointers handed out earlier.
 */
#include "tests/fakes/debug/fake_debug_render.h"

#include "host/diagnostics/debug_status.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/host_look.h"
#include "host/video/internal_resolution.h"
#include "host/video/window_services.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/textures/fmv_hd.h"
#include "runtime/textures/session/hd_texture_session.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct State {
    int dither = 0, filter = 0, blending = 0, lod = 0, aniso = 1, chroma = 0, post_aa = 0, texwin = 0, wide_fast = 0,
        ablate = 0;
    float bloom = 0.0f, bloom_thr = 0.5f;
    int scanlines = 0;
    float scan_strength = 0.3f;
    // Filled by position, so adding or moving a field in PsxHostVideoSettings shifts these values.
    PsxHostVideoSettings video{0, 0, 1, 1, 1, 0, 0, 1000};
    int dynres_on = 0, dynres_ceiling = 0, dynres_level = 1, forced = 0;
    std::string pack_root, post_shader;
    int dump = 0, replacements = 0, configures = 0;
};
State s;
}  // namespace

void fake_render_applied(int32_t* internal_res, int32_t* ss_milli) {
    *internal_res = s.video.internal_res;
    *ss_milli = s.video.ss_milli;
}
void fake_render_set_dynres(int on, int ceiling) {
    // Leaves the current level as it is, even when that lies above the new ceiling.
    s.dynres_on = on;
    s.dynres_ceiling = ceiling;
}
int32_t fake_render_forced_level(void) {
    return s.forced;
}
void fake_render_set_pack_root(const char* root) {
    // The root must not be null. Whether it is empty also decides the active flag and format in
    // the diagnostics.
    s.pack_root = root;
}
int fake_render_configure_calls(void) {
    return s.configures;
}
const char* fake_render_post_shader(void) {
    // The pointer holds until the shader path is next set or the state is reset.
    return s.post_shader.c_str();
}
void fake_render_reset(void) {
    s = State{};
}

extern "C" {
void gl_renderer_set_dithering(int mode) {
    // An unknown mode turns dithering off instead of clamping to the nearest: 3 becomes 0, not 2.
    s.dither = mode >= 0 && mode <= 2 ? mode : 0;
}
int gl_renderer_dithering(void) {
    return s.dither;
}
int gr_set_texture_filter(int filter) {
    s.filter = filter;
    return 1;
}
int gr_texture_filter(void) {
    return s.filter;
}
void gl_renderer_set_accurate_blending(int on) {
    s.blending = on != 0;
}
int gl_renderer_accurate_blending(void) {
    return s.blending;
}
void gl_renderer_set_texture_lod(int on, int anisotropy) {
    s.lod = on;
    // Clamped to 1 to 16: 0 gives 1, 8 stays 8 and 32 gives 16. The on value beside it is stored
    // as passed.
    s.aniso = anisotropy < 1 ? 1 : anisotropy > 16 ? 16 : anisotropy;
}
int gl_renderer_texture_lod(void) {
    return s.lod;
}
int gl_renderer_anisotropy(void) {
    return s.aniso;
}
int gl_renderer_set_fmv_chroma_smoothing(int32_t on) {
    s.chroma = on != 0;
    return 1;
}
int gl_renderer_fmv_chroma_smoothing(void) {
    return s.chroma;
}
uint64_t gl_renderer_fmv_chroma_frames(void) {
    return 9;
}
int gl_renderer_set_post_aa(int32_t mode) {
    s.post_aa = mode >= 0 && mode <= 2 ? mode : 0;
    return 1;
}
int32_t gl_renderer_post_aa(void) {
    return s.post_aa;
}
uint64_t gl_renderer_post_aa_passes(void) {
    return 3;
}
uint64_t gl_renderer_post_aa_gpu_us(void) {
    return 0;
}
void gl_renderer_set_texture_window_batching(int32_t on) {
    s.texwin = on != 0;
}
int32_t gl_renderer_get_texture_window_batching(void) {
    return s.texwin;
}
int32_t gl_renderer_set_wide_fast(int32_t on) {
    s.wide_fast = on != 0;
    return s.wide_fast;
}
int32_t gl_renderer_get_wide_fast(void) {
    return s.wide_fast;
}
void gl_renderer_set_ws_ablate(int32_t mode) {
    // Modes 0 to 3 are kept; 4 or a negative value becomes 0.
    s.ablate = mode >= 0 && mode <= 3 ? mode : 0;
}
int32_t gl_renderer_get_ws_ablate(void) {
    return s.ablate;
}
void gl_renderer_bloom_debug(float strength, float threshold, int32_t, GlBloomDebug* out) {
    // A value out of range leaves the stored one alone, so strength -1 with threshold 0 only
    // reads. Strength 0 is in range and is stored, while threshold 0 is ignored.
    if (strength >= 0.0f && strength <= 2.0f) s.bloom = strength;
    if (threshold > 0.0f) s.bloom_thr = threshold;
    *out = GlBloomDebug{};
    out->strength = s.bloom;
    out->threshold = s.bloom_thr;
    out->runs = 2;
}
void gl_renderer_set_post_shader(const char* path) {
    s.post_shader = path ? path : "";
}
int gl_renderer_post_shader_loaded(void) {
    // Only the exact path "crt" counts as loaded; another path is remembered but reports 0.
    return s.post_shader == "crt" ? 1 : 0;
}
int gl_renderer_post_shader_debug(char* buffer, int32_t size) {
    const std::string out = "\"path\":\"" + s.post_shader + "\",\"uniforms\":{}";
    // The terminator needs room too: path "crt" makes 26 characters and takes a size of at least
    // 27. When it does not fit, the buffer is left untouched.
    if (out.size() + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}
void psx_video_set_scanlines(int32_t on, float strength) {
    s.scanlines = on != 0;
    // The switch above is applied even when the strength is out of range and the old strength
    // stays.
    if (strength >= 0.0f && strength <= 1.0f) s.scan_strength = strength;
}
int32_t psx_video_get_scanlines(float* strength) {
    *strength = s.scan_strength;
    return s.scanlines;
}
void gpu_hd_textures_get_diag(GpuHdTextureDiag* d) {
    *d = GpuHdTextureDiag{};
    // Points into the state's own string, so it holds only until the root is set again or the
    // state is reset.
    d->root = s.pack_root.c_str();
    d->active = !s.pack_root.empty();
    d->replacements = s.replacements;
    d->dump = s.dump;
    d->format = s.pack_root.empty() ? 0 : 2;
    // The quotes inside the text make a JSON writer that forgets to escape produce broken output.
    d->diagnostic = "say \"hi\"";
    // Larger than 32 bits can hold (4294967295), so a narrowed conversion shows up as a wrong
    // number.
    d->decoded_bytes = 5000000000ull;
}
void gpu_hd_textures_set_dump_enabled(int enable) {
    s.dump = enable;
}
int gpu_hd_textures_reload(char* err, size_t err_size) {
    // Fails with this message whether or not a pack root is set.
    std::snprintf(err, err_size, "No texture-pack session is active.");
    return 0;
}
int gpu_hd_textures_configure(const char*, int replacements, int dump, char*, size_t) {
    // Counts each call; the path argument is ignored, so the root changes only through
    // fake_render_set_pack_root.
    ++s.configures;
    s.replacements = replacements;
    s.dump = dump;
    return 1;
}
int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* buf, size_t size) {
    // Only (5, 6) has uploads. The return value is the number of comma-joined objects, which come
    // without array brackets; elsewhere the buffer is not written.
    if (x != 5 || y != 6) return 0;
    std::snprintf(buf, size, "{\"x\":5},{\"x\":4}");
    return 2;
}
void psx_video_current(PsxHostVideoSettings* out) {
    *out = s.video;
}
uint32_t psx_video_apply_live(const PsxHostVideoSettings* want) {
    // Compared before the new settings overwrite the old, or no difference would be found. Going
    // from 1000 to 2000 returns 4; a change to other fields returns 0. Everything is stored either
    // way.
    const uint32_t restart = want->ss_milli != s.video.ss_milli ? 4u : 0u;
    s.video = *want;
    return restart;
}
// Supersampling stays at 1000 whatever was asked for, so after a request for 2000 this differs
// from fake_render_applied.
void psx_video_resolution_applied(int32_t* ir, int32_t* ss, int32_t* live, int32_t* failed) {
    *ir = s.video.internal_res;
    *ss = 1000;
    *live = 1;
    *failed = 0;
}
void psx_video_resolution_info(int32_t* ir, int32_t* ref_lines, int32_t* requested, int32_t* hidpi, int32_t* win_w,
                               int32_t* win_h, int32_t* px_w, int32_t* px_h) {
    *ir = s.video.internal_res;
    *ref_lines = 240;
    *requested = 2;
    *hidpi = 0;
    *win_w = *px_w = 1280;
    *win_h = *px_h = 960;
}
// The floor repeats the on value, so it is 0 while dynamic resolution is off.
void psx_dynres_summary(int32_t* on, int32_t* level, int32_t* floor, int32_t* ceiling) {
    *on = s.dynres_on;
    *level = s.dynres_level;
    *floor = s.dynres_on;
    *ceiling = s.dynres_ceiling;
}
int32_t psx_dynres_force(int32_t level) {
    // Refuses before recording, so fake_render_forced_level keeps its earlier value. When on, a
    // level of 0 or less is recorded but leaves the current level: forcing 3 and then 0 returns 3
    // both times. The ceiling is not checked here.
    if (!s.dynres_on) return -1;
    s.forced = level;
    if (level > 0) s.dynres_level = level;
    return s.dynres_level;
}
void psx_dynres_status_json(char* buf, size_t size) {
    std::snprintf(buf, size, "\"enabled\":%d", s.dynres_on);
}
int32_t psx_display_timing_json(char* buf, size_t size) {
    // Returns the length without the terminator, here 10, even if the buffer was too small and the
    // text was cut.
    return std::snprintf(buf, size, "\"hz\":59.94");
}
int psx_debug_window_size(int32_t w, int32_t h) {
    return w >= 64 && w <= 16384 && h >= 64 && h <= 16384;
}
int psx_debug_display_aspect(uint32_t num, uint32_t den, int) {
    // Tests for 4:3 or wider by cross-multiplying, which avoids rounding: 4:3 passes with 12 >=
    // 12, 5:4 fails with 15 >= 16.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}
void gl_renderer_interpolation_diag(int32_t* enabled, int32_t* suspended, int32_t* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
    *enabled = 1;
    *suspended = 0;
    *valid = 3;
    *host_hz = 144.0;
    *target_hz = 59.94;
    *swaps = 10;
}
void gl_renderer_interpolation_source_diag(int32_t* source, int32_t* cadence, uint64_t* captures,
                                           uint64_t* duplicates) {
    *source = 1;
    *cadence = 2;
    *captures = 5;
    *duplicates = 1;
}
int gl_renderer_batch_site_list(int table, int32_t* sites, uint64_t* counts, int max) {
    int n = 0;
    // Only table 1 has entries: sites 101, 102, 103 with counts 10, 20, 30, cut short by max.
    // Other tables return 0.
    for (; table == 1 && n < max && n < 3; ++n) {
        sites[n] = 101 + n;
        counts[n] = 10 * (n + 1);
    }
    return n;
}
int gl_renderer_fmv_hd_debug_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "\"movies\":0");
}
int gl_renderer_scale_info(GlScaleInfo* out) {
    *out = GlScaleInfo{};
    return 0;
}
int32_t gl_renderer_get_swap_interval(void) {
    return 1;
}
void gl_renderer_dynres_stats(GlDynresStats* out) {
    *out = GlDynresStats{};
    out->level = s.dynres_level;
    out->ceiling = s.dynres_ceiling;
}
int gl_renderer_step_internal_scale_now(int32_t level) {
    // The ceiling starts at 0, so every level is refused until fake_render_set_dynres raises it.
    // Unlike psx_dynres_force, this neither needs dynamic resolution on nor records a forced
    // level.
    if (level < 1 || level > s.dynres_ceiling) return 0;
    s.dynres_level = level;
    return 1;
}
}  // extern "C"
