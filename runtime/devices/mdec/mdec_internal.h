// State and helpers shared by the MDEC's files; only runtime/devices/mdec/*.cpp and their
// tests include this.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
extern uint64_t psx_cycle_count;
extern uint32_t g_mdec_decode_count;
// Guest cycle at which the last colour decode ended; kMdecNeverDecoded before the first.
extern int64_t mdec_last_color_decode_cycle;
}

namespace qmdec {

constexpr int64_t kMdecNeverDecoded = -1000;

constexpr uint32_t kMdecData = 0;  // address bits 2..0 of the data port
constexpr uint16_t kEndOfBlock = 0xFE00;

enum Command : uint32_t { kCmdDecode = 1, kCmdQuant = 2, kCmdScale = 3 };
enum Depth : uint8_t { kDepth4 = 0, kDepth8 = 1, kDepth24 = 2, kDepth15 = 3 };

constexpr uint32_t kStatusEmpty = 1u << 31;
constexpr uint32_t kStatusPending = 1u << 30;
constexpr uint32_t kStatusBusy = 1u << 29;
constexpr uint32_t kStatusInRequest = 1u << 28;
constexpr uint32_t kStatusOutRequest = 1u << 27;
constexpr uint32_t kControlReset = 1u << 31;
constexpr uint32_t kControlDmaIn = 1u << 30;
constexpr uint32_t kControlDmaOut = 1u << 29;
constexpr uint32_t kCommandColour = 1u << 28;  // depths 2 and 3

inline uint32_t command_of(uint32_t word) {
    return word >> 29;
}
inline uint8_t depth_of(uint32_t word) {
    return uint8_t((word >> 27) & 3);
}

// The default model's register file, buffers and counters, in snapshot order.
struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t* in_halfwords;
    uint32_t in_capacity;
    uint8_t* out_bytes;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t out_capacity;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64];
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
};

extern MdecState mdec;

// Clears every field but the two buffers with their capacities and the tables.
void reset_registers();

// ---- Decoding ----
void execute_decode();
// In-place IDCT of a block of coefficients in the transposed layout the RLE decoder
// writes; the matrix is the one the last decode command (or self-test) prepared.
void idct_block_sse2(int16_t* block);
void idct_block_dc_only(int16_t* block);
// Loads the current `scale` into the IDCT's working form.
void idct_prepare();
// Output depth and flags of a decode command.
struct PixelFormat {
    uint8_t depth;
    uint8_t is_signed;
    uint8_t bit15;
};
PixelFormat format_of_command(uint32_t command);
// One pixel in the given format: 2 bytes at depth 3, else 3 bytes; answers the end.
uint8_t* emit_pixel(uint8_t* out, int32_t y, int32_t cr, int32_t cb, PixelFormat format);
// The same in the format of the default model's last command word.
uint8_t* emit_rgb_pixel(uint8_t* out, int32_t y, int32_t cr, int32_t cb);
void mdec_encode_row24_sse2(const int16_t* y_row, const int16_t* cb_row, const int16_t* cr_row,
                            uint8_t sign_mask, uint8_t* out);
// One mono block of samples: 32 bytes at depth 0, 64 at depth 1; answers the byte count.
uint32_t emit_mono_block(uint8_t* out, const int16_t* samples, PixelFormat format);
// Dequantised, clamped coefficient of a DC word (q = table entry 0) or an AC word
// (q = table entry x q-scale).
int16_t dc_coefficient(uint16_t word, uint32_t q);
int16_t ac_coefficient(uint16_t word, uint32_t q);
// The zig-zag orders: transposed for the default decoder, plain for the reference model.
extern const uint8_t kZigzagToLinear[64];
extern const uint8_t kCleanCoefficientOrder[64];
// Aborts the process when a fast path disagrees with plain arithmetic.
void run_self_test();

// Buffer growth through the allocation seam; false leaves the buffer as it was.
bool grow_input(uint32_t halfwords);
bool grow_output_to(uint64_t bytes);
// Room for `bytes` more after the output already produced.
bool grow_output(uint32_t bytes);

// ---- Reference timing model ----
struct SourceMdec {
    uint32_t in_fifo[32];
    uint32_t out_fifo[32];
    uint32_t block_out[48];
    uint32_t in_read;
    uint32_t in_count;
    uint32_t out_read;
    uint32_t out_count;
    uint32_t cur_command;
    uint32_t control;
    int32_t clock;
    uint16_t param_count;
    uint16_t block_words[64];
    uint32_t run_state;
    uint32_t in_command;
    uint32_t coeff_index;
    uint32_t block_word_count;
    uint32_t block_index;
    uint32_t block_out_count;
    uint32_t block_out_read;
    uint32_t quant_write_index;
    uint32_t scale_write_index;
    uint8_t ram_row;
    uint8_t ram_countdown;
    uint8_t ram_row_words;
    uint32_t fatal;
    uint32_t block_cost;
};

extern SourceMdec source_mdec;
extern int16_t source_cr[64];
extern int16_t source_cb[64];
extern bool source_mdec_enabled;

// Clears the model and switches it off, then reads PSX_MDEC_SOURCE_MODEL; true when a
// model was selected and set up.
bool source_select_from_env();
uint32_t source_read(uint32_t address);
void source_write(uint32_t address, uint32_t value);
void source_push(uint32_t word);
uint32_t source_push_words(const uint32_t* words, uint32_t count);
int source_write_ready();
int source_read_ready();
uint32_t source_read_words(uint32_t* out, uint32_t count);
uint32_t source_decode_block(uint32_t command, uint32_t block_index, const uint16_t* words, uint32_t count,
                             uint32_t* out);
void source_table_word(uint32_t kind, uint32_t index, uint32_t word);

// ---- Test seams ----
using ReallocFn = void* (*)(void* pointer, size_t bytes);
// Null restores the C library's realloc.
void mdec_test_set_realloc(ReallocFn fn);

struct MdecKernels {
    void (*idct_full)(int16_t* block);
    void (*idct_dc)(int16_t* block);
    void (*row24)(const int16_t* y_row, const int16_t* cb_row, const int16_t* cr_row, uint8_t sign_mask,
                  uint8_t* out);
};
// The fast paths that decoding and the self-test run; null restores the production ones.
void mdec_test_set_kernels(const MdecKernels* kernels);

}  // namespace qmdec
