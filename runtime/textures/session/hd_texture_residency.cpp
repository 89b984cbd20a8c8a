// The residency record beside a save state ("PHDR", version 2: VRAM CRC-32,
// pack identity, the numeric-PNG pack's tracking blob) and restaging of the
// recorded uploads after a state load.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/textures/session/hd_texture_session_internal.h"

using namespace hd_session;

namespace {

// Saves the numeric pack's upload tracking behind a 16-byte header and accepts it back only when
// format, pack identity and VRAM contents agree. Restaging takes another way: it rereads the
// session's recorded rectangles from VRAM and tracks them again. Both work on the current session
// and the bound VRAM, so VRAM must hold the restored state before a load or a restage.
constexpr uint32_t kMagic = 0x52444850;  // "PHDR"
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 16;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened before its shift; a promoted int would overflow when a byte of 0x80 or more
// moves up 24 bits.
uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

HdTexturePack* numeric_with_vram() {
    HdTextureSession* s = current();
    return s && s->numeric && vram() ? s->numeric : nullptr;
}

}  // namespace

// Both outputs are cleared first, so a refused or failed save leaves null and 0.
extern "C" int gpu_hd_textures_residency_save(uint8_t** record, size_t* length) {
    if (record) *record = nullptr;
    if (length) *length = 0;
    HdTexturePack* pack = numeric_with_vram();
    if (!record || !length || !pack) return 0;
    uint8_t* blob = nullptr;
    size_t blob_size = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &blob, &blob_size) || !blob) {
        std::free(blob);
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(blob_size + kHeaderSize));
    if (!out) {
        std::free(blob);
        return 0;
    }
    // Little-endian order puts the magic in memory as 50 48 44 52, which reads "PHDR".
    put32(out, kMagic);
    put32(out + 4, kVersion);
    put32(out + 8, hd_texture_crc32_words_le(vram(), kVramWords));
    put32(out + 12, hd_texture_pack_identity(pack));
    std::memcpy(out + kHeaderSize, blob, blob_size);
    std::free(blob);
    *record = out;
    *length = blob_size + kHeaderSize;
    return 1;
}

extern "C" int gpu_hd_textures_residency_load(const uint8_t* data, size_t length) {
    if (!data || length < kHeaderSize) return 0;
    HdTexturePack* pack = numeric_with_vram();
    if (!pack) return 0;
    if (get32(data) != kMagic || get32(data + 4) != kVersion) return 0;
    if (get32(data + 12) != hd_texture_pack_identity(pack)) return 0;
    // This test follows the cheap ones because it walks all 524,288 words of VRAM.
    if (get32(data + 8) != hd_texture_crc32_words_le(vram(), kVramWords)) return 0;
    const uint8_t* blob = data + kHeaderSize;
    const size_t blob_size = length - kHeaderSize;
    // A blob that fails this check is refused before the load call can touch the pack's tracking.
    if (!hd_texture_pack_tracking_state_check(blob, blob_size)) return 0;
    return hd_texture_pack_tracking_state_load(pack, blob, blob_size);
}

extern "C" void gpu_hd_textures_restage(void) {
    HdTextureSession* s = current();
    if (!s) return;
    // The reset leaves s->recorded alone, and the loop below depends on that.
    reset_tracking(*s);
    const uint16_t* v = vram();
    if (!s->numeric || !v) return;
    std::vector<uint16_t> words;
    for (uint64_t r : s->recorded) {
        // For example, 0x0010004001000280 unpacks to x 640, y 256, w 64, h 16.
        const uint32_t x = r & 0xFFFF, y = r >> 16 & 0xFFFF, w = r >> 32 & 0xFFFF, h = r >> 48 & 0xFFFF;
        words.resize(size_t{w} * h);
        for (uint32_t i = 0; i < h; ++i) {
            const uint16_t* row = v + size_t((y + i) & (kVramHeight - 1)) * kVramWidth;
            // Columns and rows wrap at the VRAM edges: x 1000 with j 24 reads column 0.
            for (uint32_t j = 0; j < w; ++j) words[size_t{i} * w + j] = row[(x + j) & (kVramWidth - 1)];
        }
        const uint32_t key = hd_texture_crc32_words_le(words.data(), words.size());
        if (!hd_texture_pack_has_texture(s->numeric, key)) continue;
        hd_texture_pack_track_upload(s->numeric, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), words.data(),
                                     words.size(), nullptr);
    }
}
