// Test stand-ins for the GPU's neighbours and a recording renderer table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/include/gpu_backend.h"

struct FakeCall {
    std::string op;
    std::vector<int64_t> args;
};

struct GpuFakes {
    uint64_t cycle = 0;
    std::vector<std::pair<int, uint32_t>> irqs;
    std::vector<std::string> events;  // order of IRQs, VBlank routines, mod hooks
    int pal_switches = 0;
    int cycles_since_vblank = 0;
    int mdec_active = 0;
    int netplay_active = 0;
    int card_hold = 0;
    int in_exception = 0;
    uint32_t irq_resume_pc = 0;
    uint32_t last_check_pc = 0;
    uint32_t sticky_pc = 0;
    const GpuRenderBackend* gl_table = nullptr;
    const GpuRenderBackend* vk_table = nullptr;
    int hd_active = 0;
    int hd_dump = 0;
    std::vector<FakeCall> hd_calls;
    std::vector<FakeCall> text_uploads;
    std::vector<FakeCall> event_ring;
    // Precision tracking: depth per vertex key (absent = no precise data).
    int geometry_correction = 0;
    std::map<uint32_t, uint16_t> precise_depth;
    float unclamped_depth = 0.0f;
    std::vector<int> rect_bypass;
    // Stored precise x and y words per vertex key (16.16; y in the upper
    // half) for native-wide recovery.
    std::map<uint32_t, std::pair<int32_t, int32_t>> precise_xy;
    // Precise vertices per key: 16.16 position and 16-bit depth.
    struct PreciseVertex {
        int32_t x, y;
        uint16_t depth;
    };
    std::map<uint32_t, PreciseVertex> pgxp_vertices;
    std::vector<uint8_t> last_triangle_detail;
    std::vector<int> pgxp_triangles;
    int pgxp_enabled = 0;
    int projection_tracking = 0;
    int scope_begin_ok = 1;
    int scopes_opened = 0;
    int scopes_closed = 0;
    std::map<int32_t, int> nclip_signs;
    int nclip_zero_positive = 0;
    int gl_projective = 0;
    // Projected triangles handed to the OpenGL renderer: their three
    // vertices (8 values each) and texture page.
    std::vector<std::array<double, 24>> gl_projected;
    std::vector<uint16_t> gl_projected_tpage;
    // PGXP projections of vertex words by guest address.
    std::map<uint32_t, std::array<float, 4>> projections;
    int gl_pgxp_wanted = 0;
    // Guest memory: words by 29-bit physical address (absent words read 0).
    std::map<uint32_t, uint32_t> guest_words;
    // Mod texture banks.
    int mod_bank = 0;
    int bank_select_ok = 1;
    std::vector<int> bank_selects;
    int mod_precision = 0;
    float mod_weights[3] = {1.0f, 1.0f, 1.0f};
    float mod_positions[6] = {0, 0, 0, 0, 0, 0};
    // Reference-timing runtime: switch, GPUSTAT bits, linked-list answer, the
    // GP0 words it took, the drawing state it hands out and its own block
    // (552 bytes while active; a block whose first byte is not 'S' fails its
    // check). Writes fill the block with block_fill.
    int runtime_active = 0;
    uint32_t runtime_status = 0;
    int runtime_ready = -2;
    std::vector<uint32_t> runtime_gp0;
    std::vector<uint32_t> runtime_gp1;
    SourceGpuCommandState runtime_state = {};
    uint8_t runtime_block_fill = 'S';
    std::vector<std::vector<uint8_t>> runtime_blocks_applied;
    GpuSourceDispatchSink runtime_sink = nullptr;
    // Input-route raster block at the end of the GPU image: 0 or 92 bytes,
    // checked the same way with 'I'.
    uint32_t irq_block_bytes = 0;
    uint8_t irq_block_fill = 'I';
    std::vector<std::vector<uint8_t>> irq_blocks_applied;
};

extern GpuFakes g_fakes;

constexpr uint32_t kFakeRuntimeBlockBytes = 552;
constexpr uint32_t kFakeIrqBlockBytes = 92;

// Guest memory helpers of the fakes.
void guest_write_word(uint32_t address, uint32_t value);
void guest_write_half(uint32_t address, uint16_t value);

// Resets every fake to its idle answer and empties the recordings.
void gpu_fakes_reset();

// A renderer table that records every call and keeps its own view of VRAM
// on the array handed to init. Its name is "recorder"; every slot is filled
// until a test clears one.
extern GpuRenderBackend g_recording_backend;
extern std::vector<FakeCall> g_backend_calls;
void recording_backend_reset();
std::vector<FakeCall> backend_calls_named(const std::string& op);

// A table whose operations do nothing (benchmarks).
extern const GpuRenderBackend g_null_backend;
