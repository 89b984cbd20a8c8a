/*
 * Turns the stream of GP0 words into commands, with g_gpu.gp0_state deciding what the next word
 * means. Idle takes a command word, whose opcode gives the packet length; further words gather in
 * gp0_cmd_buf until the packet is complete and gp0_execute_command runs it. Polylines and
 * CPU-to-VRAM pixels have no packet of their own length and are consumed word by word until a
 * terminator or a full rectangle returns the state to idle. gpu_write_gp0 first chooses who
 * handles a word: the source runtime, the queue or this collector.
 */
#include "runtime/gpu/gpu_gp0.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/machine/fatal.h"

extern "C" {
// Counts words taken in by this collector. A word sent to the source runtime or the queue is not
// counted at that moment.
uint64_t gp0_write_count = 0;
// Counts commands, not words; a polyline counts once however many segments it has.
uint32_t gp0_opcode_count[256] = {};
uint64_t gp0_draw_count = 0;
uint64_t gp0_fill_count = 0;
uint64_t gp0_nop_count = 0;
uint64_t gp0_env_count = 0;
uint64_t gp0_copy_count = 0;
}

namespace {

constexpr int kExecPhaseGpu = 4;
// Only the top four bits of each half are compared, so 0x55555555 ends a polyline just as
// 0x50005000 does.
constexpr uint32_t kPolylineEndMask = 0xF000F000u;
constexpr uint32_t kPolylineEnd = 0x50005000u;
constexpr int kHaltTextBytes = 96;

// Packet length in words by opcode: 0 = not a command, -1 = polyline.
constexpr int length_of(uint32_t op) {
    if (op <= 0x01) return 1;
    if (op == 0x02) return 3;
    if (op <= 0x1F) return 1;
    if (op <= 0x23) return 4;
    if (op <= 0x27) return 7;
    if (op <= 0x2B) return 5;
    if (op <= 0x2F) return 9;
    if (op <= 0x33) return 6;
    if (op <= 0x37) return 9;
    if (op <= 0x3B) return 8;
    if (op <= 0x3F) return 12;
    if (op <= 0x47) return 3;
    if (op <= 0x4F) return -1;
    if (op <= 0x57) return 4;
    if (op <= 0x5F) return -1;
    if (op <= 0x63) return 3;
    if (op <= 0x67) return 4;
    if (op <= 0x6B) return 2;
    if (op <= 0x6F) return 3;
    if (op <= 0x73) return 2;
    if (op <= 0x77) return 3;
    if (op <= 0x7B) return 2;
    if (op <= 0x7F) return 3;
    if (op <= 0x9F) return 4;
    if (op <= 0xDF) return 3;
    if (op <= 0xEF) return 1;
    if (op <= 0xFE) return 0;
    return 1;
}

struct LengthTable {
    int8_t n[256];
    constexpr LengthTable() : n() {
        for (uint32_t op = 0; op < 256; ++op) n[op] = static_cast<int8_t>(length_of(op));
    }
};
constexpr LengthTable kLengths;

// Holds one finished upload as tightly packed rows. It is shared by all uploads and overwritten by
// the next, so its contents matter only during commit_cpu_to_vram.
uint16_t s_write_pixels[kVramPixels];

[[noreturn, gnu::noinline, gnu::cold]] void halt_unknown(uint32_t op, uint32_t word) {
    char text[kHaltTextBytes];
    std::snprintf(text, sizeof(text), "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
    psx_fatal_halt(text);
}

// Both points already include the draw offset, which cancels in the difference. Exactly 1023
// columns and 511 rows are still drawn.
bool segment_in_range(int x, int y) {
    return std::abs(x - g_gpu.polyline_prev_x) <= 1023 && std::abs(y - g_gpu.polyline_prev_y) <= 511;
}

void offset_vertex(uint32_t word, int& x, int& y) {
    parse_vertex(word, &x, &y);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
}

Gp0WordResult start_packet(uint32_t word) {
    const uint32_t op = word >> 24;
    const int n = kLengths.n[op];
    if (n == 0) halt_unknown(op, word);
    // Polylines bypass gp0_execute_command, so they are counted here. Semi-transparency is set
    // once for the whole chain, since no other command can come between its words.
    if (n < 0) {
        g_gpu.polyline_has_prev = 0;
        g_gpu.polyline_color = gpu_colour15(word);
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_semi_trans = static_cast<int>((word >> 25) & 1);
        gr_set_semi_transparency(g_gpu.polyline_semi_trans, static_cast<int>(g_gpu.semi_transparency));
        ++gp0_draw_count;
        ++gp0_opcode_count[op];
        // Opcode bit 4 tells the two apart: 0x48 is flat, 0x58 shaded.
        g_gpu.gp0_state = (op & 0x10) ? kGp0ShadedPolyline : kGp0MonoPolyline;
        return {kGp0Nothing, 0, 0};
    }
    g_gpu.gp0_cmd_buf[0] = word;
    // Latched with the first word, because the next-word address may move on before the packet
    // completes.
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    // A one-word command runs at once and the state stays idle.
    if (n == 1) {
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 1;
        gp0_execute_command();
        return {kGp0CommandDone, 0, 0};
    }
    g_gpu.gp0_state = kGp0Packet;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
    return {kGp0Nothing, 0, 0};
}

Gp0WordResult collect_packet_word(uint32_t word) {
    g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++] = word;
    if (g_gpu.gp0_words_collected < g_gpu.gp0_words_needed) return {kGp0Nothing, 0, 0};
    // Idle must be set before the command runs. A CPU-to-VRAM header switches the state to
    // kGp0CpuToVram during execution, and setting idle afterwards would make its pixels be read as
    // commands.
    g_gpu.gp0_state = kGp0Idle;
    gp0_execute_command();
    return {kGp0CommandDone, 0, 0};
}

// The terminator is only looked for once a segment exists: the first two
// vertices of a polyline are always taken as vertices.
Gp0WordResult mono_polyline_word(uint32_t word) {
    if (g_gpu.polyline_has_prev >= 2 && (word & kPolylineEndMask) == kPolylineEnd) {
        g_gpu.gp0_state = kGp0Idle;
        return {kGp0Nothing, 0, 0};
    }
    int x, y;
    offset_vertex(word, x, y);
    Gp0WordResult result = {kGp0Nothing, 0, 0};
    if (g_gpu.polyline_has_prev >= 1) {
        // The extent is reported even for a segment too long to draw.
        result = {kGp0PolylineSegment, x - g_gpu.polyline_prev_x, y - g_gpu.polyline_prev_y};
        if (segment_in_range(x, y)) {
            gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
        }
    }
    // The end point moves on even when the segment was skipped. With x at -600, 600 and 700, the
    // first segment spans 1200 and is dropped, and the second is drawn from 600 to 700.
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    if (g_gpu.polyline_has_prev < 2) ++g_gpu.polyline_has_prev;
    return result;
}

// Here polyline_has_prev is a step number: 0 awaits the first vertex, 1 the second colour, 2 a
// vertex, 3 a colour or the terminator. The steps run 0, 1, 2, 3, 2, 3 and so on. The terminator
// is recognised only at step 3, so a vertex that happens to match the pattern is still drawn.
Gp0WordResult shaded_polyline_word(uint32_t word) {
    switch (g_gpu.polyline_has_prev) {
        case 0:
            offset_vertex(word, g_gpu.polyline_prev_x, g_gpu.polyline_prev_y);
            g_gpu.polyline_prev_c = g_gpu.polyline_color;
            g_gpu.polyline_has_prev = 1;
            return {kGp0Nothing, 0, 0};
        case 1:
        case 3:
            if (g_gpu.polyline_has_prev == 3 && (word & kPolylineEndMask) == kPolylineEnd) {
                g_gpu.gp0_state = kGp0Idle;
                return {kGp0Nothing, 0, 0};
            }
            g_gpu.polyline_color = gpu_colour15(word);
            g_gpu.polyline_has_prev = 2;
            return {kGp0Nothing, 0, 0};
        default: {
            int x, y;
            offset_vertex(word, x, y);
            const Gp0WordResult result = {kGp0PolylineSegment, x - g_gpu.polyline_prev_x,
                                          y - g_gpu.polyline_prev_y};
            if (segment_in_range(x, y)) {
                gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c, x, y,
                                    g_gpu.polyline_color);
            }
            g_gpu.polyline_prev_x = x;
            g_gpu.polyline_prev_y = y;
            // The colour just used becomes the start colour of the next segment, which keeps the
            // shading continuous.
            g_gpu.polyline_prev_c = g_gpu.polyline_color;
            g_gpu.polyline_has_prev = 3;
            return result;
        }
    }
}

// Reads the rectangle back from VRAM instead of keeping the incoming words, so pixels protected by
// the mask bit reach the renderer with the values they kept. Rows wrap at 512 and columns at 1024,
// as they did when written.
void commit_cpu_to_vram() {
    const int x = g_gpu.vram_write_x;
    const int y = g_gpu.vram_write_y;
    const int w = g_gpu.vram_write_w;
    const int h = g_gpu.vram_write_h;
    for (int row = 0; row < h; ++row) {
        const uint16_t* src = g_gpu.vram + ((y + row) & 511) * kVramWidth;
        uint16_t* dst = s_write_pixels + row * w;
        for (int col = 0; col < w; ++col) dst[col] = src[(x + col) & 1023];
    }
    gr_vram_upload_commit(x, y, w, h, s_write_pixels);
    // Movie frames in 24-bit mode are staged for scan-out, so the display code has to know which
    // area has arrived.
    if (g_gpu.display_depth) gpu_depth24_note_upload(x, y, w, h);
    g_gpu.gp0_state = kGp0Idle;
    g_gpu.vram_write_remaining = 0;
    text_xlate_vram_upload(x, y, w, h);
}

// Wraps at the VRAM edges: x 1020 with column 6 lands in column 2. A protected pixel is skipped,
// but the caller still moves on, so the following pixels keep their places.
void write_transfer_pixel(uint16_t pixel) {
    const int x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 0x3FF;
    const int y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 0x1FF;
    if (g_gpu.check_mask_bit && (gr_vram_read(x, y) & 0x8000)) return;
    g_gpu.vram[y * kVramWidth + x] = g_gpu.set_mask_bit ? static_cast<uint16_t>(pixel | 0x8000) : pixel;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

// Returns true when the rectangle is complete.
bool advance_write_position() {
    if (++g_gpu.vram_write_col < g_gpu.vram_write_w) return false;
    g_gpu.vram_write_col = 0;
    return ++g_gpu.vram_write_row >= g_gpu.vram_write_h;
}

Gp0WordResult cpu_to_vram_word(uint32_t word) {
    gpu_diag_a0_note_word(word);
    for (int half = 0; half < 2; ++half) {
        // The low half of the word is the left pixel.
        write_transfer_pixel(static_cast<uint16_t>(word >> (16 * half)));
        if (advance_write_position()) {
            // An odd pixel count leaves a high halfword that is dropped.
            commit_cpu_to_vram();
            // Leaves before the decrement below, which would otherwise take the count off the zero
            // that the commit has just stored. For a 3 by 1 upload this happens at the low half of
            // the second word.
            return {kGp0Nothing, 0, 0};
        }
    }
    if (--g_gpu.vram_write_remaining == 0) commit_cpu_to_vram();
    return {kGp0Nothing, 0, 0};
}

// Position wraps into 1024 by 512, and a size of zero stands for the full width or height, so the
// decoded size is at least 1.
void decode_rect(uint32_t w1, uint32_t w2, uint16_t& x, uint16_t& y, uint16_t& w, uint16_t& h) {
    x = static_cast<uint16_t>(w1 & 0x3FF);
    y = static_cast<uint16_t>((w1 >> 16) & 0x1FF);
    w = static_cast<uint16_t>(w2 & 0x3FF);
    h = static_cast<uint16_t>((w2 >> 16) & 0x1FF);
    if (w == 0) w = 1024;
    if (h == 0) h = 512;
}

// The transfer and polyline words, apart from a packet's: they need a
// frame of their own that a packet's first and last word do without.
[[gnu::noinline]] Gp0WordResult write_stream_word(uint32_t word) {
    switch (g_gpu.gp0_state) {
        case kGp0CpuToVram:
            return cpu_to_vram_word(word);
        case kGp0MonoPolyline:
            return mono_polyline_word(word);
        case kGp0ShadedPolyline:
            return shaded_polyline_word(word);
        default:
            return {kGp0Nothing, 0, 0};
    }
}

// Inlined into both callers, so that the path returning a result and the one discarding it each
// get their own compact copy.
[[gnu::always_inline]] inline Gp0WordResult word_step(uint32_t word) {
    switch (g_gpu.gp0_state) {
        case kGp0Idle:
            return start_packet(word);
        case kGp0Packet:
            return collect_packet_word(word);
        default:
            return write_stream_word(word);
    }
}

[[gnu::noinline]] Gp0WordResult write_word(uint32_t word) {
    return word_step(word);
}

// A word of the untimed writer, in the GPU's phase: no result is built for
// it (a packet's first and last word, most of them).
[[gnu::noinline]] void put_untimed_word(uint32_t word) {
    // Saved and restored, not cleared, so the caller's phase survives.
    const int saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    (void)word_step(word);
    g_exec_phase = saved_phase;
}

}  // namespace

namespace {
// A packet's words before its last only join the buffer: no frame, no
// calls.
inline bool joins_packet(uint32_t word) {
    // The last word is held back because it has to run the command. In a 3-word packet, the second
    // word joins here (2 is below 3) and the third goes on to collect_packet_word.
    if (g_gpu.gp0_state != kGp0Packet || g_gpu.gp0_words_collected + 1 >= g_gpu.gp0_words_needed) return false;
    g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++] = word;
    return true;
}
}  // namespace

Gp0WordResult gpu_write_gp0_body(uint32_t word) {
    ++gp0_write_count;
    if (joins_packet(word)) return {kGp0Nothing, 0, 0};
    return write_word(word);
}

// Drops a half-collected packet and returns to idle. The statistics counters keep their values.
void gpu_gp0_reset_collector() {
    g_gpu.gp0_state = kGp0Idle;
    g_gpu.gp0_words_collected = 0;
    g_gpu.gp0_words_needed = 0;
    g_gpu.gp0_next_source_addr = kNoSourceAddr;
    g_gpu.gp0_cmd_source_addr = kNoSourceAddr;
    std::memset(g_gpu.gp0_cmd_buf, 0, sizeof(g_gpu.gp0_cmd_buf));
}

// Clears the polyline and both VRAM transfers but leaves gp0_state alone; abandoning a stream in
// progress also takes gpu_gp0_reset_collector.
void gpu_gp0_reset_transfers() {
    g_gpu.polyline_has_prev = 0;
    g_gpu.polyline_prev_x = g_gpu.polyline_prev_y = 0;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = 0;
    g_gpu.polyline_semi_trans = 0;
    g_gpu.vram_write_x = g_gpu.vram_write_y = g_gpu.vram_write_w = g_gpu.vram_write_h = 0;
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    g_gpu.vram_write_remaining = 0;
    g_gpu.vram_read_x = g_gpu.vram_read_y = g_gpu.vram_read_w = g_gpu.vram_read_h = 0;
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 0;
}

void gpu_gp0_start_cpu_to_vram(uint32_t w1, uint32_t w2) {
    decode_rect(w1, w2, g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
    gr_vram_upload_begin(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
    gpu_diag_a0_open(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
    g_gpu.vram_write_col = 0;
    g_gpu.vram_write_row = 0;
    // Two pixels to a word, rounded up: 3 by 1 needs 2 words and a full 1024 by 512 needs 262144.
    g_gpu.vram_write_remaining = (uint32_t{g_gpu.vram_write_w} * g_gpu.vram_write_h + 1) / 2;
    g_gpu.gp0_state = kGp0CpuToVram;
}

// gp0_state is not changed, unlike for an upload: the data flows the other way, so the next GP0
// word is still a command. The open read is marked by vram_read_active.
void gpu_gp0_start_vram_to_cpu(uint32_t w1, uint32_t w2) {
    decode_rect(w1, w2, g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h);
    gpu_diag_c0_open(g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h);
    g_gpu.vram_read_active = 1;
    g_gpu.vram_read_col = 0;
    g_gpu.vram_read_row = 0;
}

// The source runtime comes first, then the queue, then timed execution, then plain execution.
// Exactly one of them receives the word.
extern "C" void gpu_write_gp0(uint32_t word) {
    const int saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    if (source_gpu_runtime_active()) {
        source_gpu_runtime_gp0(word);
    } else if (g_gpu.source_gpu_queue_enabled) {
        gpu_queue_push_word(word);
    } else if (gpu_draw_timing()) {
        const int before = g_gpu.gp0_state;
        gpu_write_gp0_body(word);
        const int after = g_gpu.gp0_state;
        // Charges time when a packet completes, including one that opens an upload. Words inside a
        // packet, upload pixels and all words of a polyline, its terminator included, are not
        // charged here.
        if ((before == kGp0Idle || before == kGp0Packet) && (after == kGp0Idle || after == kGp0CpuToVram)) {
            gpu_draw_timing_charge();
        }
    } else {
        gpu_write_gp0_body(word);
    }
    g_exec_phase = saved_phase;
}

// The address stays in effect for later words until it is set again.
extern "C" void gpu_set_gp0_source(uint32_t addr) {
    g_gpu.gp0_next_source_addr = addr;
}

// Untimed: no source-GPU runtime, no source queue and no draw timing, so
// gpu_write_gp0 would take its last branch.
extern "C" void gpu_write_gp0_untimed(uint32_t addr, uint32_t word) {
    g_gpu.gp0_next_source_addr = addr;
    ++gp0_write_count;
    if (joins_packet(word)) return;  // runs nothing that reads the phase
    put_untimed_word(word);
}

extern "C" uint32_t gpu_dma_vram_upload_words(void) {
    return g_gpu.vram_write_remaining;
}

// A runtime answer of -2 hands the decision to the collector's own state. Then 1 means idle
// between commands, 0 a flat polyline that already has two vertices, and -1 anything else,
// including an open VRAM read or a shaded polyline.
extern "C" int gpu_dma_source_ll_ready(void) {
    const int runtime = source_gpu_runtime_ready();
    if (runtime != -2) return runtime;
    if (g_gpu.source_ll_incomplete_terminator || g_gpu.vram_read_active) return -1;
    if (g_gpu.gp0_state == kGp0Idle) return 1;
    if (g_gpu.gp0_state == kGp0MonoPolyline) return g_gpu.polyline_has_prev >= 2 ? 0 : -1;
    return -1;
}

// Passes on the table's special values too: 0 for an opcode that is not a command and -1 for a
// polyline, so the result cannot be used as a length unchecked.
extern "C" int gpu_gp0_command_word_count(uint32_t opcode) {
    return kLengths.n[opcode & 0xFF];
}

extern "C" uint32_t gpu_get_opcode_count(uint32_t op) {
    return gp0_opcode_count[op & 0xFF];
}
extern "C" uint64_t gpu_get_gp0_count(void) {
    return gp0_write_count;
}

// Each output is optional; a null pointer skips that counter.
extern "C" void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                                  uint64_t* copy) {
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

extern "C" void gpu_gp0_ring_set_frozen(int) {}
extern "C" int gpu_gp0_ring_total(void) {
    return 0;
}
extern "C" int gpu_gp0_ring_capacity(void) {
    return 0;
}
extern "C" int gpu_gp0_ring_dump_frame(void*, int) {
    return 0;
}
// Matches the longest packet in the length table, the shaded textured quad.
extern "C" int gpu_gp0_ring_max_words(void) {
    return 12;
}

extern "C" void gpu_gp0_ring_frame_span(int* first, int* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}
