/*
 * Takes the guest's current display once per frame and sends it to the Vulkan, OpenGL or software
 * presenter. A frame first becomes a blank, a plain 4:3 picture or a wide one; it then goes out
 * straight from the renderer's VRAM where possible, or is built in sdl_pixel_buf, cropped,
 * smoothed and handed over as a CPU image. Each present leaves a record in a ring that later steps
 * may correct. The savestate and rollback hooks reset the state shared between frames, so that the
 * next present starts from the loaded machine.
 */
#include "host/frame/present_step.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_pad_input.h"
#include "host/config_layer/host_config_state.h"
#include "host/audio/host_audio.h"
#include "host/frame/frame_neighbours.h"

#include "debug/server/debug_log_cmds.h"
#include "host/diagnostics/post_load_probe.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/host_defaults.h"
#include "host/savestate/savestate_neighbours.h"
#include "host/video/dynamic_resolution.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/frame/projection_replay.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/machine/clock.h"
#include "runtime/state/state_neighbours.h"

extern "C" {
int32_t s_disabled_frame_presented = 0, s_force_present_after_load = 0;
}

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kBlendPixels = 327680;

// Advanced by every state or rollback load, so HD movie matching starts afresh.
uint64_t s_fmv_timeline_epoch = 0;

PresentRingRecord s_pres_ring[kRingSize];
uint64_t s_pres_ring_total = 0;
// The gap flag starts set so that the first movie counts as a new start.
bool s_d24_prev_mdec = false, s_d24_saw_gap = true;
int32_t s_blend_cfg = -1;
uint32_t s_prev_buf[kBlendPixels];
uint32_t s_prev_px = 0;

uint16_t u16(int32_t v) {
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535));
}

// Averages each picture with the unblended one before it, so old frames do not leave a growing
// trail. The first picture, or one with another pixel count, is only stored and shown as it is.
// The environment setting is read once, at the first call.
void frame_blend(uint32_t* px, uint32_t n) {
    if (s_blend_cfg == -1) {
        const char* v = plat_env_cached("PSX_FRAME_BLEND");
        s_blend_cfg = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    if (!s_blend_cfg || n > kBlendPixels) return;
    if (s_prev_px == n) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t cur = px[i];
            px[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((s_prev_buf[i] >> 1) & 0x7F7F7Fu));
            s_prev_buf[i] = cur;
        }
        return;
    }
    std::memcpy(s_prev_buf, px, n * sizeof(uint32_t));
    s_prev_px = n;
}

// The null call makes the smoother forget its stored picture, so nothing from before the blank is
// mixed into what follows.
void present_blank(const GpuDisplayInfo& info) {
    smooth_60_present(nullptr, 0, 0, 0);
    present_ring_commit(0, u16(info.width), u16(info.picture_height), 0);
    // A blank is drawn once and then left on screen, until a real picture clears the flag or a
    // load asks for a new present. The ring still gets a record for every blank frame.
    if (!s_disabled_frame_presented || s_force_present_after_load) {
        if (g_vk_active) {
            vk_renderer_present_blank();
        } else if (g_gl_active) {
            gl_renderer_present_blank();
        } else {
            software_present_blank();
        }
    }
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
}

// The native picture at scale s into sdl_pixel_buf.
void native_image(const GpuDisplayInfo& info, int32_t s, int32_t w, int32_t h) {
    // The row pitch is in bytes: a 320 pixel line at scale 2 is 320 * 2 * 4 = 2560. Below scale 2
    // the pixels are read one by one.
    if (s >= 2) {
        gr_render_display_hires(sdl_pixel_buf, w * s * 4, info.x, info.y, w, info.picture_height);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = sdl_pixel_buf + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) row[x] = gpu_display_pixel_argb(&info, x, y);
    }
}

// A CPU-side picture through the OpenGL presenter, with the movie filter and
// the 24-bit note it asks for first.
void gl_present_cpu(const uint32_t* px, int32_t w, int32_t h, bool plain, bool d24) {
    gl_renderer_set_fmv_filter(g_video_fmv_filter);
    gl_renderer_note_present_depth24(d24 ? 1 : 0);
    gl_renderer_present(px, w, h, d24 ? 1 : g_video_aa, plain ? 1 : 0, 0, psx_get_cycle_count(), s_frame_count,
                        s_fmv_timeline_epoch, cdrom_get_stream_generation(), cdrom_get_stream_start_lba(),
                        cdrom_get_delivered_lba(), static_cast<int32_t>(mdec_get_decode_count()));
}

// A load replaced the CPU copy of VRAM: the GPU copies of the active
// renderer follow it before anything is drawn or presented from them.
void restage_gpu_copies() {
    if (g_gl_active) gl_renderer_restage_vram_after_savestate();
    if (g_vk_active) vk_renderer_restage_vram_after_savestate();
}

}  // namespace

// Packs the kept half to the front of the same buffer, so the caller must treat the width as w / 2
// afterwards. An odd width loses its middle column: for 5, port 0 keeps columns 0 and 1, port 1
// keeps 3 and 4. Going from the top down, a row is written no further than the start of the next
// source row.
void present_keep_local_half(uint32_t* px, int32_t w, int32_t h, int32_t port) {
    if (w < 2 || h < 1) return;
    const int32_t half = w / 2;
    const int32_t from = port == 1 ? w - half : 0;
    for (int32_t y = 0; y < h; ++y) {
        std::memmove(px + static_cast<size_t>(y) * half, px + static_cast<size_t>(y) * w + from,
                     static_cast<size_t>(half) * sizeof(uint32_t));
    }
}

// Packs the rectangle to the front of the buffer with a row length of rw. A rectangle that is
// empty or reaches outside the picture leaves the pixels as they were.
void present_keep_rect(uint32_t* px, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh) {
    if (x < 0 || y < 0 || rw < 1 || rh < 1 || x + rw > w || y + rh > h) return;
    for (int32_t row = 0; row < rh; ++row) {
        std::memmove(px + static_cast<size_t>(row) * rw, px + static_cast<size_t>(y + row) * w + x,
                     static_cast<size_t>(rw) * sizeof(uint32_t));
    }
}

// Sets the cut-over count to 2 when movie decoding begins on a 24-bit display. Leaving 24-bit mode
// clears the count and arms the next start.
void present_depth24_cutover(bool depth24, bool a, bool active30) {
    if (!depth24) {
        s_d24_prev_mdec = false;
        s_d24_saw_gap = true;
        s_d24_cutover_blank = 0;
        return;
    }
    bool start = a;
    if (!active30) {
        s_d24_saw_gap = true;
    } else {
        // A short stall must not count as a new movie. If decoding pauses past the short window
        // but stays within the long one, the gap flag is still clear and resuming starts nothing.
        start = a && s_d24_saw_gap;
    }
    if (start && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = a;
}

void host_present_step_reset(void) {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_d24_prev_mdec = false;
    s_d24_saw_gap = true;
    s_d24_cutover_blank = 0;
}

void present_step_reset_for_tests(void) {
    host_present_step_reset();
    s_pres_ring_total = 0;
    s_blend_cfg = -1;
    s_prev_px = 0;
}

// The order of the exits matters: blank first, then direct presents from VRAM, and last the CPU
// image path, which also catches a wide OpenGL present that failed.
void host_present_frame(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const bool d24 = info.depth24 != 0;
    // Runs before the blank exit so that the movie tracking also advances on frames that show no
    // picture.
    present_depth24_cutover(d24, d24 && mdec_recently_active(3), d24 && mdec_recently_active(30));
    if (info.display_disabled || info.width == 0 || info.picture_height == 0) {
        present_blank(info);
        return;
    }
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const int32_t h = d24 && info.frame_height != 0 ? info.frame_height : info.picture_height;
    const bool plain = !g_ws_engaged || gpu_ws_present_native_43() || d24;
    const int32_t port = psx_netplay_local_port();
    // The rectangle netplay presented for this tick, when it recorded one.
    int32_t vx = 0, vy = 0, vw = 0, vh = 0;
    const bool view = !d24 && psx_netplay_local_view(info.width, h, &vx, &vy, &vw, &vh) && vw > 0 && vh > 0;
    const bool split = !view && g_netplay_local_viewport == 1 && psx_netplay_active() &&
                       gpu_last_frame_vertical_split_screen() && (port == 0 || port == 1);
    // Recorded in the ring: 1 is a plain 4:3 picture, 2 a natively wide one, 3 the rest, such as a
    // netplay view or a wide mode the renderer cannot draw. Blanks use 0.
    uint8_t kind = 3;
    int32_t present_w = info.width;
    if (plain) {
        kind = 1;
    } else if (!view && g_ws_engaged && ws_native_wide_active() && gr_wide_supported()) {
        kind = 2;
        present_w = info.width + ws_nw_extra();
    }
    // Sizes the buffer for the largest scale any path below may use. A 320 x 240 picture at scale
    // 2 needs 320 * 240 * 4 = 307200 pixels.
    int32_t s = std::clamp(std::max(gr_scale(), g_video_scale), 1, 4);
    const size_t need = static_cast<size_t>(std::max(h, info.picture_height)) * present_w * s * s;
    // If the buffer cannot grow, the frame is dropped before a ring record is made, so the ring
    // has no entry for it.
    if (!ensure_sdl_pixel_buf_capacity(need)) return;
    // The pointer goes straight into the ring, which lets the fallbacks below correct the kind and
    // width of this frame's record.
    PresentRingRecord* rec = present_ring_commit(kind, u16(info.width), u16(h), u16(present_w));
    if (g_gl_active && view && g_gl_fbo_present) {
        gl_renderer_present_vram(info.x + vx, info.y + vy, vw, vh, g_video_aa, 1);
        return;
    }
    if (g_gl_active && !split && g_gl_fbo_present) {
        const int32_t fit_4_3 = (g_ws_engaged ? g_ws_native_wide : 0) || plain;
        if (d24) {
            depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
            gl_present_cpu(sdl_pixel_buf, info.width, h, plain, true);
            return;
        }
        if (kind != 2) {
            gl_renderer_present_vram(info.x, info.y, present_w, info.picture_height, g_video_aa, fit_4_3);
            return;
        }
        // When the wide present is refused, the CPU copy is brought up to date and control falls
        // through to the image path, which tries the wide picture again from there.
        if (gl_renderer_present_wide_fbo(info.x, info.y, info.picture_height, g_video_aa)) return;
        gl_renderer_sync_cpu();
    } else if (g_gl_active && !split && !d24) {
        // Presenting from the CPU copy of VRAM (PSX_GL_FORCE_CPU_PRESENT): the
        // machine's VRAM as the software rasteriser drew it.
        gl_renderer_sync_cpu();
    }
    if (g_vk_active && !split) {
        const int wide_flag = g_ws_engaged ? g_ws_native_wide : 0;
        if (d24) {
            depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
            vk_renderer_present_cpu(sdl_pixel_buf, info.width, h, 0, plain);
            return;
        }
        if (kind == 2) {
            if (vk_renderer_present_wide(info.x, info.y, info.picture_height, g_video_aa)) return;
            // No wide surface for this frame buffer: the 4:3 frame instead.
            rec->kind = 3;
            rec->wide_fallback = 1;
            rec->present_width = u16(info.width);
            present_w = info.width;
        }
        vk_renderer_present_vram(info.x, info.y, present_w, info.picture_height, g_video_aa,
                                 wide_flag || plain);
        return;
    }
    // CPU images: native ones at the window's scale (1 below 2), at 1 under a
    // netplay override or for OpenGL; wide ones at the back end's scale.
    int32_t img_s = sw_present_override() || g_gl_active ? 1 : std::max(1, g_video_scale);
    if (kind == 2) img_s = std::max(1, gr_scale());
    if (d24) img_s = 1;
    // Keeps the image within the scale the buffer was sized for, whatever the back end's own scale
    // is.
    img_s = std::min(img_s, s);
    int32_t w = present_w;
    if (d24) {
        depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
    } else if (kind == 2) {
        const int r =
            gr_render_wide_display(sdl_pixel_buf, present_w * img_s * 4, info.x, info.y, info.picture_height);
        // No wide picture could be made, so the 4:3 one replaces it. It is narrower than present_w
        // and therefore fits the buffer; the record is changed to match what is shown.
        if (r <= 0) {
            rec->kind = 3;
            rec->wide_fallback = 1;
            rec->present_width = u16(info.width);
            w = info.width;
            native_image(info, img_s, w, h);
        }
    } else {
        native_image(info, img_s, w, h);
    }
    int32_t iw = w * img_s, ih = h * img_s;
    if (view && !g_vk_active) {
        // The netplay rectangle is in guest pixels, so each side is multiplied by the image scale:
        // x 160 at scale 2 starts at column 320.
        present_keep_rect(sdl_pixel_buf, iw, ih, vx * img_s, vy * img_s, vw * img_s, vh * img_s);
        iw = vw * img_s;
        ih = vh * img_s;
    } else if (split && iw >= 2 && ih >= 1) {
        present_keep_local_half(sdl_pixel_buf, iw, ih, port);
        iw /= 2;
    }
    // Comes after the crop, so the stored picture has the size that is really shown. Plain
    // pictures pass 0 here, which clears the smoother.
    smooth_60_present(sdl_pixel_buf, static_cast<uint32_t>(iw), static_cast<uint32_t>(ih), !plain);
    // Left out while smoothing is switched on, since the two would average the same picture twice.
    if (img_s == 1 && !d24 && !g_smooth_60fps) frame_blend(sdl_pixel_buf, static_cast<uint32_t>(iw * ih));
    if (g_vk_active) {
        vk_renderer_present_cpu(sdl_pixel_buf, iw, ih, 0, plain);
        return;
    }
    if (g_gl_active) {
        gl_present_cpu(sdl_pixel_buf, iw, ih, plain, d24);
        return;
    }
    software_present_image(sdl_pixel_buf, iw, ih, plain, d24, info.x, info.y);
}

extern "C" {

// Clears the slot before filling it, so nothing remains from the record it replaces. The returned
// pointer stays with this frame until 4096 more commits reach the same slot.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t display_width, uint16_t height,
                                       uint16_t present_width) {
    PresentRingRecord* r = &s_pres_ring[s_pres_ring_total % kRingSize];
    *r = PresentRingRecord{};
    r->kind = kind;
    r->display_width = display_width;
    r->height = height;
    r->present_width = present_width;
    // The frame and the widescreen engine's state at this present.
    WsDebugRecord ws{};
    gpu_ws_get_debug(&ws);
    r->ws_diag_word = static_cast<uint32_t>(s_frame_count);
    r->ws_diag_value = static_cast<uint16_t>(std::clamp(ws.nw_extra, 0, 65535));
    r->ws_mode_a = static_cast<uint8_t>(ws.game_mode);
    r->ws_mode_b = static_cast<uint8_t>(ws.present_native_43);
    // Subtracts in 64 bits because the difference may not fit in 32; a result outside that range,
    // in either direction, is stored as INT32_MAX.
    const int64_t since_tag = ws.cur_frame - static_cast<int64_t>(ws.last_tag_frame);
    r->ws_position_delta = since_tag >= INT32_MIN && since_tag <= INT32_MAX ? static_cast<int32_t>(since_tag) : INT32_MAX;
    r->ws_size_a = static_cast<uint16_t>(std::clamp(ws.gte_verts, 0, 65535));
    r->ws_size_b = static_cast<uint16_t>(std::clamp(ws.ovh_prims, 0, 65535));
    r->ws_flag = static_cast<uint8_t>(ws.backdrop_veto != 0);
    ++s_pres_ring_total;
    return r;
}

uint64_t present_ring_total(void) {
    return s_pres_ring_total;
}

// Indices count from the first commit and are not slot numbers. With 5000 commits, 904 to 4999 can
// be read; 903 has been overwritten and 5000 does not exist yet, so both return 0.
int present_ring_get(uint64_t index, PresentRingRecord* out) {
    if (!out || index >= s_pres_ring_total || s_pres_ring_total - index > kRingSize) return 0;
    *out = s_pres_ring[index % kRingSize];
    return 1;
}

// Restarts what depended on the old timeline: pacer, telemetry, audio sync and smoothing. The GPU
// copies are restaged before the cached present is invalidated, so the next picture comes from the
// loaded VRAM.
void psx_frontend_on_savestate_loaded(void) {
    ++s_fmv_timeline_epoch;
    psx_projection_reset_session();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();
    debug_server_note_savestate_loaded();
    s_force_present_after_load = 1;
    s_disabled_frame_presented = 0;
    dynres_note_load_hold(2.0);
    g_smooth_60_state = HostSmooth60State{};
    s_frame_pacer = 0;
    fps_telemetry_restart();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = false;
    // If the state was saved on a 24-bit display, decoding counts as already running, so the movie
    // resumes without a cut-over.
    s_d24_prev_mdec = gpu_display_is_depth24() != 0;
    restage_gpu_copies();
    gl_renderer_invalidate_present();
    post_load_probe_on_state_loaded();
}

// Does less than a full load: the pacer and telemetry carry on across the rollback. The result is
// the one netplay returns.
int psx_frontend_on_rb_snap_loaded(void) {
    ++s_fmv_timeline_epoch;
    const bool d24 = gpu_display_is_depth24() != 0;
    const bool mdec = mdec_recently_active(8) != 0;
    s_d24_cutover_blank = 0;
    // Outside a movie the present flags are left alone, so a rollback during a blank display does
    // not cause the blank to be drawn again.
    if (d24 || mdec || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        // A movie in progress stays on screen without a fresh cut-over.
        s_d24_saw_gap = false;
        s_d24_prev_mdec = d24 || mdec;
        s_disabled_frame_presented = 0;
        s_force_present_after_load = 1;
    }
    g_audio_cycle_resync = 1;
    restage_gpu_copies();
    gl_renderer_invalidate_present();
    return psx_netplay_on_rb_snap_loaded();
}

}  // extern "C"
