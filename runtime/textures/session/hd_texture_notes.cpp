// The session's upload tracking: the GPU's VRAM-write notes reach both packs,
// uploads with a numeric-PNG replacement are recorded for restaging, and a
// textured draw is described as a query for matching and dumping.
#include <algorithm>
#include <new>
#include <vector>

#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/session/hd_texture_session_neighbours.h"

using namespace hd_session;

namespace {

// VRAM changes arrive here as uploads, overwrites and copies, are wrapped to VRAM coordinates and
// passed to the packs so that later draws match current contents. When a change cannot be
// described as a tracked rectangle, tracking is reset instead. Uploads are tracked from VRAM after
// the write, while copies are bracketed by a begin and an end call joined by a pending flag in the
// session. Draw observation serves dumping only and returns no image.
constexpr size_t kMaxRecorded = 256;
constexpr uint64_t kMaxRecordedPixels = 524288;

bool fits(int width, int height) {
    return width >= 1 && width <= kVramWidth && height >= 1 && height <= kVramHeight;
}

// Width sits in bits 32 to 47 and height in bits 48 to 63, as record_upload packs them; 64 by 32
// gives 2048.
uint64_t rect_pixels(uint64_t r) {
    return (r >> 32 & 0xFFFF) * (r >> 48 & 0xFFFF);
}

void record_upload(HdTextureSession& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint64_t rect = uint64_t{x} | uint64_t{y} << 16 | uint64_t{w} << 32 | uint64_t{h} << 48;
    // An identical rectangle is stored once and keeps its old place in the queue.
    if (std::find(s.recorded.begin(), s.recorded.end(), rect) == s.recorded.end()) s.recorded.push_back(rect);
    uint64_t total = 0;
    for (uint64_t r : s.recorded) total += rect_pixels(r);
    // Drops the oldest records first. At least one stays, even if it alone exceeds the pixel
    // limit.
    while (s.recorded.size() > 1 && (s.recorded.size() > kMaxRecorded || total > kMaxRecordedPixels)) {
        total -= rect_pixels(s.recorded.front());
        s.recorded.pop_front();
    }
}

void overwrite(int x, int y, int width, int height) {
    HdTextureSession* s = current();
    if (!s || width <= 0 || height <= 0) return;
    if (width > kVramWidth || height > kVramHeight) {
        reset_tracking(*s);
        return;
    }
    // Masking wraps coordinates around VRAM, including negative ones: x = -1 becomes the last
    // column.
    const uint32_t ux = uint32_t(x) & (kVramWidth - 1), uy = uint32_t(y) & (kVramHeight - 1);
    hd_texture_pack_invalidate(s->numeric, uint16_t(ux), uint16_t(uy), uint16_t(width), uint16_t(height));
    hash_texture_pack_invalidate(s->hashed, ux, uy, uint32_t(width), uint32_t(height));
}

}  // namespace


extern "C" int gpu_hd_textures_active(void) {
    const HdTextureSession* s = current();
    return s && (s->replacements || s->dump) ? 1 : 0;
}

extern "C" int gpu_hd_textures_dump_enabled(void) {
    return current() && current()->dump ? 1 : 0;
}

extern "C" void gpu_hd_textures_set_vram(uint16_t* vram) {
    set_vram(vram);
    // Existing records describe the previous memory, so they are discarded once the new pointer is
    // set.
    if (HdTextureSession* s = current()) reset_tracking(*s);
}

// The pixel argument is ignored and the words are read back from VRAM, so this must be called
// after the upload has been written there.
extern "C" void gpu_hd_textures_track_upload(int x, int y, int width, int height, const uint16_t*) {
    HdTextureSession* s = current();
    const uint16_t* v = vram();
    if (!s || !v || !fits(width, height)) return;
    if (width == kVramWidth && height == kVramHeight) {
        reset_tracking(*s);
        return;
    }
    std::vector<uint16_t> words;
    try {
        words.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        // Without the copy the upload cannot be tracked, and keeping the old records would leave
        // them describing overwritten pixels.
        reset_tracking(*s);
        return;
    }
    // Builds a contiguous copy for the numeric pack, wrapping each row and column at the VRAM
    // edge. The hashed pack is given VRAM itself instead.
    for (int i = 0; i < height; ++i) {
        const uint16_t* row = v + size_t(uint32_t(y + i) & (kVramHeight - 1)) * kVramWidth;
        for (int j = 0; j < width; ++j) words[size_t(i) * width + j] = row[uint32_t(x + j) & (kVramWidth - 1)];
    }
    const uint32_t ux = uint32_t(x) & (kVramWidth - 1), uy = uint32_t(y) & (kVramHeight - 1);
    uint32_t key = 0;
    const int tracked = s->numeric ? hd_texture_pack_track_upload(s->numeric, uint16_t(ux), uint16_t(uy),
                                                                  uint16_t(width), uint16_t(height), words.data(),
                                                                  words.size(), &key)
                                   : 0;
    hash_texture_pack_track_upload(s->hashed, ux, uy, uint32_t(width), uint32_t(height), v, kVramWords);
    // The key is used only if tracking succeeded, and only uploads that have a replacement are
    // kept.
    if (tracked && hd_texture_pack_has_texture(s->numeric, key)) record_upload(*s, ux, uy, width, height);
}

extern "C" void gpu_hd_textures_begin_upload(int x, int y, int width, int height) {
    overwrite(x, y, width, height);
}

extern "C" void gpu_hd_textures_invalidate(int x, int y, int width, int height) {
    overwrite(x, y, width, height);
}

extern "C" void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height) {
    HdTextureSession* s = current();
    if (!s || !vram()) return;
    // Cleared before any early return, so a stale flag cannot make a later end call finish a copy
    // that was not accepted.
    s->copy_pending = false;
    if (!fits(width, height)) {
        reset_tracking(*s);
        return;
    }
    const uint32_t mx = kVramWidth - 1, my = kVramHeight - 1;
    const uint32_t ux = uint32_t(dx) & mx, uy = uint32_t(dy) & my;
    hd_texture_pack_invalidate(s->numeric, uint16_t(ux), uint16_t(uy), uint16_t(width), uint16_t(height));
    // A positive result means the hashed pack is following the copy, and the end call must
    // complete it. Otherwise the destination is simply invalidated, as it always is for the
    // numeric pack.
    if (hash_texture_pack_begin_copy(s->hashed, uint32_t(sx) & mx, uint32_t(sy) & my, ux, uy, uint32_t(width),
                                     uint32_t(height), vram(), kVramWords) > 0) {
        s->copy_pending = true;
    } else {
        hash_texture_pack_invalidate(s->hashed, ux, uy, uint32_t(width), uint32_t(height));
    }
}

extern "C" void gpu_hd_textures_end_copy(void) {
    HdTextureSession* s = current();
    if (!s || !s->copy_pending) return;
    s->copy_pending = false;
    // Runs once per accepted copy and passes VRAM again, so it belongs after the pixels have
    // moved.
    hash_texture_pack_end_copy(s->hashed, vram(), kVramWords);
}

extern "C" void gpu_hd_textures_reset_tracking(void) {
    if (HdTextureSession* s = current()) reset_tracking(*s);
}

extern "C" int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* buf, size_t size) {
    // Leaves a valid empty string even when there is no numeric pack to ask.
    if (buf && size) buf[0] = '\0';
    HdTextureSession* s = current();
    if (!s || !s->numeric) return 0;
    return hd_texture_pack_debug_uploads_at(s->numeric, x, y, buf, size);
}

extern "C" void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                             uint32_t window, int semi) {
    HdTextureSession* s = current();
    // Once dumping has failed, draws are no longer described or counted here.
    if (!s || !s->dump || s->dump_failed) return;
    HdTextureDrawQuery query{};
    if (!make_query(texpage, clut_x, clut_y, uv, window, query)) return;
    ++s->stats.draw_queries;
    dump_query(*s, query, semi);
}
