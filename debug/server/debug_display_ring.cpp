/*
 * Keeps a copy of video memory and its display description for recent frames, and turns them into
 * picture or raw files on request. The fill step runs once per frame, takes the slot given by the
 * frame number modulo 64 and marks it valid as its last act. The commands that read a stored frame
 * first synchronise with the render thread, then check that the slot still belongs to the frame
 * asked for, and decode the stored copy instead of live memory. The presented-image commands use a
 * separate ring through its own functions.
 */
#include "debug/server/debug_display_ring.h"

#include "debug/server/debug_capture_mark.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_picture_cmds.h"
#include "debug/server/debug_server.h"
#include "platform/plat_env.h"
#include "runtime/frame/present_image_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kRingFrames = 64;
constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
// 1024 by 512 is 524288 16-bit words, or 1 MiB a frame and 64 MiB for the whole ring.
constexpr size_t kVramWords = static_cast<size_t>(kVramWidth) * kVramHeight;
constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 512;
constexpr int kDispCaptureEvent = 8;
// This and the height below are just reported to clients by the stats command; nothing here is
// sized by them.
constexpr int kThumbCapacity = 600;
constexpr int kThumbHeight = 120;

// `vram` points into the shared block and is not owned by the entry. `valid` stays 0 for a frame
// that had no picture to store.
struct RingEntry {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    uint16_t* vram;
};

RingEntry s_disp_ring[kRingFrames];
uint16_t* s_disp_ring_px = nullptr;
// -1 means the environment switch has not been read yet, 0 is off and 1 is on.
int s_recording = -1;

bool ring_ready() {
    if (s_disp_ring_px) return true;
    // One block serves all entries. If the allocation fails the pointer stays null, so the next
    // recorded frame tries again.
    s_disp_ring_px = static_cast<uint16_t*>(std::malloc(kVramWords * sizeof(uint16_t) * kRingFrames));
    if (!s_disp_ring_px) return false;
    for (int i = 0; i < kRingFrames; ++i) {
        // Assigning a fresh entry also nulls its pointer, so the pointer is set afterwards. Entry
        // 2 starts at word 1048576.
        s_disp_ring[i] = RingEntry{};
        s_disp_ring[i].vram = s_disp_ring_px + kVramWords * static_cast<size_t>(i);
    }
    return true;
}

// The entry holding `frame`, or the error text.
const RingEntry* find_entry(int frame, const char** error) {
    if (!s_disp_ring_px) {
        *error = "display ring not started";
        return nullptr;
    }
    const RingEntry& e = s_disp_ring[frame % kRingFrames];
    // Frames 100 and 164 share slot 36, so the stored number must match as well. `frame` must not
    // be negative, or the index would be; requested_entry refuses that first.
    if (!e.valid || e.frame != static_cast<uint32_t>(frame)) {
        *error = "frame not in display ring";
        return nullptr;
    }
    return &e;
}

// Takes the render thread, reads the frame and path arguments and finds
// the entry; null after replying with the refusal.
const RingEntry* requested_entry(int id, const char* line, int* frame, char* path, size_t size) {
    gl_renderer_render_thread_sync("display_ring");
    *frame = json_get_int(line, "frame", -1);
    const char* error = nullptr;
    const RingEntry* e = nullptr;
    if (*frame < 0)
        error = "missing frame";
    else if (!json_get_str(line, "path", path, size))
        error = "missing path";
    else
        e = find_entry(*frame, &error);
    // Each branch that leaves `e` null has set `error`, find_entry included, so there is a text to
    // send.
    if (!e) debug_server_send_error(id, error);
    return e;
}

}  // namespace

extern "C" void debug_server_display_ring_fill(void) {
    if (s_recording < 0) s_recording = plat_env_starts_with("PSX_DISPLAY_RING", '0') ? 0 : 1;
    // ring_ready comes last so that the 64 MiB are not allocated while recording is off or frozen.
    if (!s_recording || debug_capture_frozen() || !ring_ready()) return;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    RingEntry& e = s_disp_ring[frame % kRingFrames];
    e.frame = frame;
    // Cleared before the early returns below. Otherwise a frame without a picture would carry the
    // new number over the old frame's pixels and pass find_entry.
    e.valid = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.display_disabled || info.width == 0 || info.picture_height == 0) return;
    // Packs the display origin into one value, y above the low 16 bits: x 320 and y 240 give
    // 0x00F00140.
    gpu_timeline_note(kDispCaptureEvent, 0, info.y * 65536 + info.x);
    e.info = info;
    // With depth24 set, the GPU's own memory is copied directly. Otherwise the renderer is asked
    // first, and the same copy is the fallback when it returns false.
    if (info.depth24 || !gl_renderer_fbo_peek_deferred(0, 0, kVramWidth, kVramHeight, e.vram)) {
        const uint16_t* vram = gpu_get_vram();
        if (!vram) return;
        std::memcpy(e.vram, vram, kVramWords * sizeof(uint16_t));
    }
    e.valid = 1;
}

extern "C" void debug_display_ring_span(uint32_t* oldest, uint32_t* newest) {
    *oldest = 0;
    *newest = 0;
    if (!s_disp_ring_px) return;
    // Needed because 0 is a real frame number: without the flag, the initial 0 in *oldest would
    // win every comparison.
    bool any = false;
    for (const RingEntry& e : s_disp_ring) {
        if (!e.valid) continue;
        if (!any || e.frame < *oldest) *oldest = e.frame;
        if (!any || e.frame > *newest) *newest = e.frame;
        any = true;
    }
}

extern "C" int debug_display_ring_started(void) {
    return s_disp_ring_px ? 1 : 0;
}

extern "C" void handle_display_ring_stats(int id, const char*) {
    gl_renderer_render_thread_sync("display_ring");
    int valid = 0;
    for (const RingEntry& e : s_disp_ring) valid += s_disp_ring_px && e.valid ? 1 : 0;
    uint32_t oldest = 0, newest = 0;
    debug_display_ring_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, kRingFrames, valid, oldest, newest);
}

extern "C" void handle_display_ring_get(int id, const char* line) {
    int frame = 0;
    char path[512];
    const RingEntry* e = requested_entry(id, line, &frame, path, sizeof path);
    if (!e) return;
    // Larger pictures are cropped at the right and bottom, not scaled.
    const int w = e->info.width < kMaxWidth ? e->info.width : kMaxWidth;
    const int h = e->info.picture_height < kMaxHeight ? e->info.picture_height : kMaxHeight;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3));
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Three bytes per pixel, rows packed without padding: row 2, column 5 at width 320
            // starts at byte 1935.
            uint8_t* p = rgb + (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 3;
            // Uses the description saved with the frame, so a later change of display mode does
            // not alter how the old picture is decoded.
            gpu_display_pixel_rgb_in(e->vram, &e->info, col, row, &p[0], &p[1], &p[2]);
        }
    const char* error = debug_picture_save_rgb(path, rgb, w, h);
    std::free(rgb);
    if (error) return debug_server_send_error(id, error);
    // Room for a 511-character path with each character escaped to two, plus the terminator.
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id, frame,
        escaped, static_cast<unsigned>(w), static_cast<unsigned>(h), e->info.depth24 ? 1 : 0);
}

extern "C" void handle_display_ring_aux(int id, const char* line) {
    int frame = 0;
    char path[512];
    const RingEntry* e = requested_entry(id, line, &frame, path, sizeof path);
    if (!e) return;
    const char* why = nullptr;
    const int fd = debug_out_open(path, &why);
    // This compares addresses, not text, so it depends on debug_out_open handing back that very
    // constant. Other reasons are reported as a failure to open.
    if (fd < 0) return debug_server_send_error(id, why == kDebugPathRefused ? kDebugPathRefused : "cannot open file");
    // VRAM is kept little-endian, as the file wants it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(e->vram);
    size_t left = kVramWords * sizeof(uint16_t);
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped. An error
    // or a zero result leaves `left` above 0, which the check after close reports.
    while (left) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    // The descriptor is closed whether or not the writing finished, and the result matters because
    // close can report a late write error.
    const bool closed = ::close(fd) == 0;
    if (left || !closed) return debug_server_send_error(id, "cannot open file");
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, escaped,
                          static_cast<unsigned>(kVramWords));
}

extern "C" void handle_present_image_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    int32_t count = 0, oldest_seq = 0, newest_seq = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&oldest_seq, &newest_seq);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,\"newest_sequence\":%u,"
        "\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
        id, oldest, newest, count, static_cast<unsigned>(oldest_seq), static_cast<unsigned>(newest_seq),
        present_image_ring_frozen(), kThumbCapacity, kThumbHeight);
}

extern "C" void handle_present_image_ring_get(int id, const char* line) {
    gl_renderer_render_thread_sync("present_image_ring");
    int32_t frame = json_get_int(line, "frame", -1);
    const int32_t sequence = json_get_int(line, "sequence", -1);
    char path[512];
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", path, sizeof path))
        return debug_server_send_error(id, "need frame or sequence and path");
    uint8_t* rgb = nullptr;
    int32_t w = 0, h = 0;
    // A sequence number wins when both are given, and its lookup also fills in `frame` for the
    // reply. A lookup by frame leaves `sequence` at -1 in the reply.
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb(sequence, &rgb, &w, &h, &frame)
                                    : present_image_ring_get_rgb(frame, &rgb, &w, &h);
    if (!found || !rgb) {
        // The lookup hands over a malloc'd image that must be freed here on each path; freeing
        // null does nothing.
        std::free(rgb);
        return debug_server_send_error(id, "image not in presented-image ring");
    }
    const char* error = debug_picture_save_rgb(path, rgb, w, h);
    std::free(rgb);
    if (error) return debug_server_send_error(id, error == kDebugPathRefused ? error : "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                          static_cast<unsigned>(frame), sequence, w, h);
}

void debug_display_ring_reset(void) {
    std::free(s_disp_ring_px);
    s_disp_ring_px = nullptr;
    // Also drops the pointers into the block just freed; ring_ready sets them again with the next
    // allocation.
    for (RingEntry& e : s_disp_ring) e = RingEntry{};
    s_recording = -1;
}
