// The GPU core calls these around every VRAM write while a pack is active
// (runtime/gpu/gpu_renderer.cpp). Positions arrive unmasked; sizes that do
// not fit VRAM forget all tracking rather than guess.
#include "runtime/textures/hash_texture_gpu_notes.h"

#include "runtime/gpu/gpu_neighbours.h"

namespace {

// Turns the GPU's write notes into tracking calls on the attached pack; one static record holds
// the pack, the VRAM pointer and whether a copy is under way. Positions wrap by masking, as 1024
// and 512 are powers of two: x 1030 becomes 6 and -1 becomes 1023. An upload is noted twice, first
// to invalidate what it covers and then to track it, while a copy is a begin and end pair joined
// by the copy flag.
constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr size_t kVramWords = size_t{kVramWidth} * kVramHeight;

struct Notes {
    HashTexturePack* pack = nullptr;
    uint16_t* vram = nullptr;
    bool copy_begun = false;
};

Notes s_notes;

bool fits(int width, int height) {
    return width >= 1 && width <= kVramWidth && height >= 1 && height <= kVramHeight;
}

}  // namespace

extern "C" void hash_texture_gpu_notes_attach(HashTexturePack* pack) {
    s_notes.pack = pack;
    // A copy begun on the previous pack must not be ended on this one.
    s_notes.copy_begun = false;
}

extern "C" HashTexturePack* hash_texture_gpu_notes_pack(void) {
    return s_notes.pack;
}

extern "C" void gpu_hd_textures_set_vram(uint16_t* vram) {
    s_notes.vram = vram;
    hash_texture_pack_reset_tracking(s_notes.pack);
}

extern "C" int gpu_hd_textures_active(void) {
    return s_notes.pack && s_notes.vram ? 1 : 0;
}

extern "C" void gpu_hd_textures_invalidate(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (width > kVramWidth || height > kVramHeight) {
        hash_texture_pack_reset_tracking(s_notes.pack);
        return;
    }
    // Just the position is masked, so x 1000 with width 100 is passed on as a rectangle running
    // past the right edge.
    hash_texture_pack_invalidate(s_notes.pack, static_cast<uint32_t>(x & (kVramWidth - 1)),
                                 static_cast<uint32_t>(y & (kVramHeight - 1)), static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height));
}

extern "C" void gpu_hd_textures_begin_upload(int x, int y, int width, int height) {
    gpu_hd_textures_invalidate(x, y, width, height);
}

extern "C" void gpu_hd_textures_track_upload(int x, int y, int width, int height, const uint16_t*) {
    if (!fits(width, height)) return;
    if (width == kVramWidth && height == kVramHeight) {
        hash_texture_pack_reset_tracking(s_notes.pack);
        return;
    }
    // The pack is given VRAM itself, not the unnamed pixel argument, so the uploaded words must be
    // in place before this call.
    hash_texture_pack_track_upload(s_notes.pack, static_cast<uint32_t>(x & (kVramWidth - 1)),
                                   static_cast<uint32_t>(y & (kVramHeight - 1)), static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), s_notes.vram, kVramWords);
}

extern "C" void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height) {
    s_notes.copy_begun = false;
    if (!fits(width, height)) {
        hash_texture_pack_reset_tracking(s_notes.pack);
        return;
    }
    const uint32_t mx = kVramWidth - 1, my = kVramHeight - 1;
    s_notes.copy_begun = hash_texture_pack_begin_copy(s_notes.pack, static_cast<uint32_t>(sx) & mx,
                                                      static_cast<uint32_t>(sy) & my, static_cast<uint32_t>(dx) & mx,
                                                      static_cast<uint32_t>(dy) & my, static_cast<uint32_t>(width),
                                                      static_cast<uint32_t>(height), s_notes.vram, kVramWords) == 1;
    // A copy the pack did not begin counts as a plain write to its destination, and the false flag
    // makes the end call skip the pack.
    if (!s_notes.copy_begun) gpu_hd_textures_invalidate(dx, dy, width, height);
}

extern "C" void gpu_hd_textures_end_copy(void) {
    if (s_notes.copy_begun) hash_texture_pack_end_copy(s_notes.pack, s_notes.vram, kVramWords);
    s_notes.copy_begun = false;
}
