// A word stream into the GPU core's two ports with the software renderer
// drawing. Each 5-byte record is a port selector and a little-endian word:
// selector % 4 is 0 or 1 for GP0, 2 for GP1, 3 for a VBlank and the reads.
// Words that by design end the machine (unknown commands) are skipped.
#include <cstdint>
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace {

void reset_gpu() {
    gr_set_backend(0);
    sw_set_faithful_authority(0);
    sw_wide_configure(0, 0);
    sw_wide_set_view(0, 0, 0, 0);
    sw_renderer_set_scale(1);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    std::memset(gpu_get_vram(), 0, kVramPixels * sizeof(uint16_t));
}

// Only a word that starts a packet is a command; parameters and pixel data
// may hold anything.
bool gp0_ends_machine(uint32_t word) {
    if (g_gpu.gp0_state != kGp0Idle) return false;
    const uint32_t op = word >> 24;
    return op == 0x1F || (op >= 0xF0 && op <= 0xFE);
}

bool gp1_ends_machine(uint32_t word) {
    const uint32_t command = (word >> 24) & 0x3F;
    return !(command <= 0x08 || (command >= 0x10 && command <= 0x1F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_gpu();
    for (size_t i = 0; i + 5 <= size; i += 5) {
        uint32_t word;
        std::memcpy(&word, data + i + 1, 4);
        switch (data[i] % 4) {
            case 0:
            case 1:
                if (!gp0_ends_machine(word)) gpu_write_gp0(word);
                break;
            case 2:
                if (!gp1_ends_machine(word)) gpu_write_gp1(word);
                break;
            default:
                gpu_vblank_tick();
                (void)gpu_read_gpustat();
                (void)gpu_read_gpuread();
                break;
        }
    }
    return 0;
}
