/*
 * Turns the live GPU state into a byte image and puts such an image back. capture_registers and
 * commit_registers move values between g_gpu and a RegisterImage, and visit_registers holds the
 * one field order that the writer, the reader and the text dump share. Behind the register block
 * comes a tail whose size follows the live configuration: queue, runtime and texture blocks with
 * the queue model on, then the interrupt block. A load checks the whole image first, then commits
 * the registers, applies the tail and resends drawing state to the renderer. The pass checkpoint
 * and the state hash use the register block without the tail.
 */
#include "runtime/gpu/gpu_snapshot.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_snap_cursor.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

constexpr uint8_t kRegisterMarker[4] = {'G', 'P', 'R', '1'};
constexpr uint8_t kQueueMarker[4] = {'G', 'S', 'Q', '1'};
// Joined to source_gpu_config in the stored configuration word, so that the queue block also
// records whether the runtime was active.
constexpr uint32_t kRuntimeActiveConfig = 0x20;
constexpr uint32_t kHoldWordFixed = 0x200;  // bit 9: skip stored as its own bit
constexpr uint32_t kHoldWordFree = 0x103;   // hold bits 0-1, skip bit 8
// Byte offset of the three helper words: 36 words (144 bytes), the 16-word command buffer (64) and
// the fields up to vram_read_row (68) come first. It is a plain number, so a field added before
// the helpers must move it as well.
constexpr uint32_t kPresentHelpersAt = 276;
constexpr uint32_t kPresentHelpersBytes = 12;
constexpr uint32_t kPassSlotBytes = 512;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;

// The register block as stored: every field in its image width.
struct RegisterImage {
    // Signed state is kept here as two's complement, so a draw offset of -1 is held as 0xFFFFFFFF.
    // The struct is never written out as one piece, because its 16-bit members leave padding
    // between the 32-bit ones. A new field needs a place here, in visit_registers and in
    // exchange_fields, and a new GPU_SNAPSHOT_REGISTER_BYTES; left out of exchange_fields, it
    // would be saved as zero.
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display;
    uint32_t texture_disable, texture_window_value, set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x, draw_offset_y;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag;
    uint32_t dma_direction, lcf, display_area_x, display_area_y, h_display_x1, h_display_x2;
    uint32_t v_display_y1, v_display_y2, gpuread_latch, gp0_state;
    uint32_t gp0_cmd_buf[kGp0BufWords];
    uint32_t gp0_words_collected, gp0_words_needed, gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    uint32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    uint32_t polyline_semi_trans, polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining, vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    uint32_t d24_upload_x1, hold_word, d24_prev_disp_h;
    uint8_t marker[4];
    uint32_t gpuread_data_last;
};

// Visits the fields in image order. The visitor sees each field's name and
// reference; gp0_cmd_buf and the marker have their own calls.
template <class V, class R>
void visit_registers(V& v, R& r) {
    // The order of these calls is the binary format. Swapping two calls of the same width keeps
    // the length and the marker valid, yet loads existing images into the wrong fields. The names
    // do not reach the image; only the text dump uses them.
    v.u32("texpage_x", r.texpage_x);
    v.u32("texpage_y", r.texpage_y);
    v.u32("semi_transparency", r.semi_transparency);
    v.u32("texpage_colors", r.texpage_colors);
    v.u32("dither_enabled", r.dither_enabled);
    v.u32("draw_to_display", r.draw_to_display);
    v.u32("texture_disable", r.texture_disable);
    v.u32("texture_window_value", r.texture_window_value);
    v.u32("set_mask_bit", r.set_mask_bit);
    v.u32("check_mask_bit", r.check_mask_bit);
    v.u32("interlace_field", r.interlace_field);
    v.u32("reverse_flag", r.reverse_flag);
    v.u32("draw_area_left", r.draw_area_left);
    v.u32("draw_area_top", r.draw_area_top);
    v.u32("draw_area_right", r.draw_area_right);
    v.u32("draw_area_bottom", r.draw_area_bottom);
    v.u32("draw_offset_x", r.draw_offset_x);
    v.u32("draw_offset_y", r.draw_offset_y);
    v.u32("hres1", r.hres1);
    v.u32("hres2", r.hres2);
    v.u32("vres", r.vres);
    v.u32("video_mode", r.video_mode);
    v.u32("display_depth", r.display_depth);
    v.u32("vertical_interlace", r.vertical_interlace);
    v.u32("display_disabled", r.display_disabled);
    v.u32("irq1_flag", r.irq1_flag);
    v.u32("dma_direction", r.dma_direction);
    v.u32("lcf", r.lcf);
    v.u32("display_area_x", r.display_area_x);
    v.u32("display_area_y", r.display_area_y);
    v.u32("h_display_x1", r.h_display_x1);
    v.u32("h_display_x2", r.h_display_x2);
    v.u32("v_display_y1", r.v_display_y1);
    v.u32("v_display_y2", r.v_display_y2);
    v.u32("gpuread_latch", r.gpuread_latch);
    v.u32("gp0_state", r.gp0_state);
    v.cmd_buf(r.gp0_cmd_buf);
    v.u32("gp0_words_collected", r.gp0_words_collected);
    v.u32("gp0_words_needed", r.gp0_words_needed);
    v.u32("gp0_next_source_addr", r.gp0_next_source_addr);
    v.u32("gp0_cmd_source_addr", r.gp0_cmd_source_addr);
    v.u16("polyline_color", r.polyline_color);
    v.u32("polyline_prev_x", r.polyline_prev_x);
    v.u32("polyline_prev_y", r.polyline_prev_y);
    v.u16("polyline_prev_c", r.polyline_prev_c);
    v.u32("polyline_semi_trans", r.polyline_semi_trans);
    v.u32("polyline_has_prev", r.polyline_has_prev);
    v.u16("vram_write_x", r.vram_write_x);
    v.u16("vram_write_y", r.vram_write_y);
    v.u16("vram_write_w", r.vram_write_w);
    v.u16("vram_write_h", r.vram_write_h);
    v.u16("vram_write_col", r.vram_write_col);
    v.u16("vram_write_row", r.vram_write_row);
    v.u32("vram_write_remaining", r.vram_write_remaining);
    v.u32("vram_read_active", r.vram_read_active);
    v.u16("vram_read_x", r.vram_read_x);
    v.u16("vram_read_y", r.vram_read_y);
    v.u16("vram_read_w", r.vram_read_w);
    v.u16("vram_read_h", r.vram_read_h);
    v.u16("vram_read_col", r.vram_read_col);
    v.u16("vram_read_row", r.vram_read_row);
    // These three words have their own call so that the text dump can leave them out; the binary
    // visitors treat them as ordinary 32-bit words.
    v.helper("s_d24_upload_x1", r.d24_upload_x1);
    v.helper("s_d24_present_hold", r.hold_word);
    v.helper("s_d24_prev_disp_h", r.d24_prev_disp_h);
    // The marker sits behind 288 bytes of fields, so an image whose earlier fields have a
    // different total size fails the marker test instead of loading shifted values.
    v.marker(r.marker);
    v.u32("gpuread_data_last", r.gpuread_data_last);
}

struct WriteVisitor {
    SnapWriter& w;
    void u32(const char*, uint32_t v) { w.u32(v); }
    void u16(const char*, uint16_t v) { w.u16(v); }
    void helper(const char*, uint32_t v) { w.u32(v); }
    void cmd_buf(const uint32_t* words) {
        for (int i = 0; i < kGp0BufWords; ++i) w.u32(words[i]);
    }
    void marker(const uint8_t* m) { w.bytes(m, 4); }
};

// Takes its fields by reference, which lets the same visit_registers fill a RegisterImage. Read
// errors are not tested field by field; read_registers looks at the reader's failed flag once at
// the end.
struct ReadVisitor {
    SnapReader& r;
    void u32(const char*, uint32_t& v) { r.u32(v); }
    void u16(const char*, uint16_t& v) { r.u16(v); }
    void helper(const char*, uint32_t& v) { r.u32(v); }
    void cmd_buf(uint32_t* words) {
        for (int i = 0; i < kGp0BufWords; ++i) r.u32(words[i]);
    }
    void marker(uint8_t* m) { r.bytes(m, 4); }
};

// Packs the hold count and the skip flag into one word. A hold of 2 with skip set gives 0x302, and
// without skip 0x202.
uint32_t hold_word_of(const GpuCoreState& g) {
    return (static_cast<uint32_t>(g.d24_present_hold) & 0xFF) | (g.d24_present_skip != 0 ? 0x100u : 0u) |
           kHoldWordFixed;
}

// Copies every plain field between the GPU state and its image, in the
// direction given; the command buffer, hold word and marker are handled by the
// callers.
template <bool kToImage>
void exchange_fields(GpuCoreState& g, RegisterImage& r) {
    // The casts carry values between the state's own types and the unsigned image fields: an
    // offset of -1024 becomes 0xFFFFFC00 and turns back into -1024 on the way to a 32-bit signed
    // field. One list serves both directions, so saving and loading cannot cover different fields.
    const auto link = [](auto& state, auto& image) {
        if constexpr (kToImage)
            image = static_cast<std::remove_reference_t<decltype(image)>>(state);
        else
            state = static_cast<std::remove_reference_t<decltype(state)>>(image);
    };
    link(g.texpage_x, r.texpage_x);
    link(g.texpage_y, r.texpage_y);
    link(g.semi_transparency, r.semi_transparency);
    link(g.texpage_colors, r.texpage_colors);
    link(g.dither_enabled, r.dither_enabled);
    link(g.draw_to_display, r.draw_to_display);
    link(g.texture_disable, r.texture_disable);
    link(g.texture_window_value, r.texture_window_value);
    link(g.set_mask_bit, r.set_mask_bit);
    link(g.check_mask_bit, r.check_mask_bit);
    link(g.interlace_field, r.interlace_field);
    link(g.reverse_flag, r.reverse_flag);
    link(g.draw_area_left, r.draw_area_left);
    link(g.draw_area_top, r.draw_area_top);
    link(g.draw_area_right, r.draw_area_right);
    link(g.draw_area_bottom, r.draw_area_bottom);
    link(g.draw_offset_x, r.draw_offset_x);
    link(g.draw_offset_y, r.draw_offset_y);
    link(g.hres1, r.hres1);
    link(g.hres2, r.hres2);
    link(g.vres, r.vres);
    link(g.video_mode, r.video_mode);
    link(g.display_depth, r.display_depth);
    link(g.vertical_interlace, r.vertical_interlace);
    link(g.display_disabled, r.display_disabled);
    link(g.irq1_flag, r.irq1_flag);
    link(g.dma_direction, r.dma_direction);
    link(g.lcf, r.lcf);
    link(g.display_area_x, r.display_area_x);
    link(g.display_area_y, r.display_area_y);
    link(g.h_display_x1, r.h_display_x1);
    link(g.h_display_x2, r.h_display_x2);
    link(g.v_display_y1, r.v_display_y1);
    link(g.v_display_y2, r.v_display_y2);
    link(g.gpuread_latch, r.gpuread_latch);
    link(g.gp0_state, r.gp0_state);
    link(g.gp0_words_collected, r.gp0_words_collected);
    link(g.gp0_words_needed, r.gp0_words_needed);
    link(g.gp0_next_source_addr, r.gp0_next_source_addr);
    link(g.gp0_cmd_source_addr, r.gp0_cmd_source_addr);
    link(g.polyline_color, r.polyline_color);
    link(g.polyline_prev_x, r.polyline_prev_x);
    link(g.polyline_prev_y, r.polyline_prev_y);
    link(g.polyline_prev_c, r.polyline_prev_c);
    link(g.polyline_semi_trans, r.polyline_semi_trans);
    link(g.polyline_has_prev, r.polyline_has_prev);
    link(g.vram_write_x, r.vram_write_x);
    link(g.vram_write_y, r.vram_write_y);
    link(g.vram_write_w, r.vram_write_w);
    link(g.vram_write_h, r.vram_write_h);
    link(g.vram_write_col, r.vram_write_col);
    link(g.vram_write_row, r.vram_write_row);
    link(g.vram_write_remaining, r.vram_write_remaining);
    link(g.vram_read_active, r.vram_read_active);
    link(g.vram_read_x, r.vram_read_x);
    link(g.vram_read_y, r.vram_read_y);
    link(g.vram_read_w, r.vram_read_w);
    link(g.vram_read_h, r.vram_read_h);
    link(g.vram_read_col, r.vram_read_col);
    link(g.vram_read_row, r.vram_read_row);
    link(g.d24_upload_x1, r.d24_upload_x1);
    link(g.d24_prev_disp_h, r.d24_prev_disp_h);
    link(g.gpuread_data_last, r.gpuread_data_last);
}

RegisterImage capture_registers() {
    // Zeroed first, so that a field no later step fills has a fixed value in the image and in the
    // hash.
    RegisterImage r{};
    exchange_fields<true>(g_gpu, r);
    std::memcpy(r.gp0_cmd_buf, g_gpu.gp0_cmd_buf, sizeof(r.gp0_cmd_buf));
    r.hold_word = hold_word_of(g_gpu);
    std::memcpy(r.marker, kRegisterMarker, 4);
    return r;
}

// Overwrites g_gpu without any range test. Callers pass an image that registers_in_range has
// accepted or one that this process captured itself.
void commit_registers(const RegisterImage& image) {
    // exchange_fields takes a mutable image because it serves both directions, hence the local
    // copy.
    RegisterImage r = image;
    exchange_fields<false>(g_gpu, r);
    std::memcpy(g_gpu.gp0_cmd_buf, r.gp0_cmd_buf, sizeof(g_gpu.gp0_cmd_buf));
    g_gpu.d24_present_hold = static_cast<int32_t>(r.hold_word & 0xFF);
    // With bit 9 set, skip is read from bit 8 alone, so 0x202 gives hold 2 and skip 0. With bit 9
    // clear, any set bit among the low nine means skip, so 0x002 gives hold 2 and skip 1.
    g_gpu.d24_present_skip = (r.hold_word & kHoldWordFixed) ? static_cast<int32_t>((r.hold_word >> 8) & 1)
                                                            : ((r.hold_word & 0x1FF) != 0 ? 1 : 0);
}

void write_registers(SnapWriter& w, const RegisterImage& r) {
    WriteVisitor v{w};
    visit_registers(v, r);
}

// Accepts a longer buffer, such as a full image with its tail, and reads only the register block
// from it. On a wrong marker r has already been filled, so callers must not use it after a false
// result.
bool read_registers(const uint8_t* data, uint32_t length, RegisterImage& r) {
    if (length < GPU_SNAPSHOT_REGISTER_BYTES) return false;
    SnapReader reader(data, GPU_SNAPSHOT_REGISTER_BYTES);
    ReadVisitor v{reader};
    visit_registers(v, r);
    return !reader.failed && std::memcmp(r.marker, kRegisterMarker, 4) == 0;
}

// Reads the stored word as signed before comparing, so 0xFFFFFC00 counts as -1024. A plain
// unsigned comparison would refuse every negative value.
bool signed_within(uint32_t value, int32_t lo, int32_t hi) {
    const int32_t s = static_cast<int32_t>(value);
    return s >= lo && s <= hi;
}

// Each of these fields is stored as a whole word but may hold only 0 or 1.
bool flags_ok(const RegisterImage& r) {
    const uint32_t flags[] = {r.dither_enabled,   r.draw_to_display, r.texture_disable,    r.set_mask_bit,
                              r.check_mask_bit,   r.interlace_field, r.reverse_flag,       r.hres2,
                              r.vres,             r.video_mode,      r.display_depth,      r.vertical_interlace,
                              r.display_disabled, r.irq1_flag,       r.lcf};
    for (uint32_t f : flags) {
        if (f > 1) return false;
    }
    return true;
}

// Limits each value by itself and does not test the sums: x = 1000 with w = 100 passes. Zero sizes
// pass too, since an idle transfer may have none.
bool rect_ok(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    return x <= 1023 && y <= 511 && w <= 1024 && h <= 512;
}

// Needed only while a transfer is running: the cursor must lie inside a rectangle that is not
// empty. For w = 16, col may be 0 to 15.
bool position_ok(uint16_t w, uint16_t h, uint16_t col, uint16_t row) {
    return w != 0 && h != 0 && col < w && row < h;
}

// The data model's limits. Every image is tested, so that no restored value
// can index past gp0_cmd_buf, the transfer rectangles or VRAM.
bool registers_in_range(const RegisterImage& r) {
    // These comparisons are unsigned, so a negative value in the image appears as a huge one and
    // fails the upper limit.
    if (r.texpage_x > 15 || r.texpage_y > 1 || r.semi_transparency > 3 || r.texpage_colors > 3 || r.hres1 > 3 ||
        r.dma_direction > 3 || r.texture_window_value > 0xFFFFF)
        return false;
    if (!signed_within(r.draw_offset_x, -1024, 1023) || !signed_within(r.draw_offset_y, -1024, 1023)) return false;
    if (r.display_area_y > 511 || r.h_display_x1 > 0xFFF || r.h_display_x2 > 0xFFF || r.display_area_x > 1023 ||
        r.draw_area_left > 1023 || r.draw_area_top > 1023 || r.draw_area_right > 1023 || r.draw_area_bottom > 1023 ||
        r.v_display_y1 > 1023 || r.v_display_y2 > 1023 || r.d24_prev_disp_h > 1023)
        return false;
    if (r.gp0_state > 4 || r.gp0_words_collected > 16 || r.gp0_words_needed > 16) return false;
    if (r.polyline_semi_trans > 1 || r.polyline_has_prev > 3 || !signed_within(r.polyline_prev_x, -2048, 2047) ||
        !signed_within(r.polyline_prev_y, -2048, 2047))
        return false;
    // 0x40000 words is the largest transfer: 1024 x 512 pixels at two 16-bit pixels per word.
    if (r.vram_write_remaining > 0x40000 || r.vram_read_active > 1 || !flags_ok(r)) return false;
    // Clearing the hold bits 0-1 and the skip bit must leave exactly bit 9. So 0x302 passes, while
    // 0x002 (bit 9 missing) and 0x204 (a hold above 3) are refused.
    if (r.d24_upload_x1 > 1024 || (r.hold_word & ~kHoldWordFree) != kHoldWordFixed) return false;
    // A packet still being collected has at least one word and lacks at least one. With 3 of 4
    // words it passes; 4 of 4 is refused, because nothing would be left to wait for. Together with
    // the limit of 16 this leaves at most 15 words collected, so the next one still fits
    // gp0_cmd_buf.
    if (r.gp0_state == kGp0Packet &&
        (r.gp0_words_collected == 0 || r.gp0_words_needed <= 1 || r.gp0_words_collected >= r.gp0_words_needed))
        return false;
    if (!rect_ok(r.vram_write_x, r.vram_write_y, r.vram_write_w, r.vram_write_h) ||
        !rect_ok(r.vram_read_x, r.vram_read_y, r.vram_read_w, r.vram_read_h))
        return false;
    // Cursor and remaining count matter only in the upload state; outside it, stale or zero values
    // are accepted.
    if (r.gp0_state == kGp0CpuToVram &&
        (!position_ok(r.vram_write_w, r.vram_write_h, r.vram_write_col, r.vram_write_row) ||
         r.vram_write_remaining == 0))
        return false;
    if (r.vram_read_active == 1 && !position_ok(r.vram_read_w, r.vram_read_h, r.vram_read_col, r.vram_read_row))
        return false;
    return true;
}

// ---- the tail: queue block, runtime and texture blocks, interrupt block ----

bool runtime_active() {
    return source_gpu_runtime_active() != 0;
}

// Asked of the live runtime at each call, so the tail layout follows the current configuration and
// not anything stored in the image.
uint32_t runtime_block_bytes() {
    return g_gpu.source_gpu_queue_enabled ? source_gpu_runtime_snapshot_bytes() : 0;
}

// Needs the runtime to be active as well as the queue model on; the runtime block needs only the
// latter.
uint32_t texture_block_bytes() {
    return g_gpu.source_gpu_queue_enabled && runtime_active() ? sw_source_texture_snapshot_bytes() : 0;
}

// Must add up the same blocks, under the same conditions, that gpu_snapshot_write emits, since
// both the writer's limit and the length test on loading come from it.
uint32_t tail_bytes() {
    const uint32_t queue = g_gpu.source_gpu_queue_enabled ? GPU_SNAPSHOT_QUEUE_BYTES : 0;
    return queue + runtime_block_bytes() + texture_block_bytes() + interrupts_source_snapshot_bytes();
}

uint32_t queue_config_word() {
    return static_cast<uint32_t>(g_gpu.source_gpu_config) | (runtime_active() ? kRuntimeActiveConfig : 0);
}

struct QueueBlock {
    GpuQueueImage queue;
    uint32_t ll_polyline_vertices;
    uint32_t ll_incomplete_terminator;
};

// Writes the marker, the configuration word, the three queue arrays and then the single values.
// read_queue_block reads in the same sequence, so the two have to change together, along with
// GPU_SNAPSHOT_QUEUE_BYTES.
void write_queue_block(SnapWriter& w) {
    GpuQueueImage q;
    gpu_queue_save(&q);
    w.bytes(kQueueMarker, 4);
    w.u32(queue_config_word());
    for (uint32_t word : q.words) w.u32(word);
    for (uint32_t source : q.sources) w.u32(source);
    for (uint32_t rank : q.ranks) w.u32(rank);
    w.u32(q.count);
    w.u32(static_cast<uint32_t>(q.credit));
    w.u64(q.last_cycle);
    w.u32(q.walk_quad_pending);
    w.u32(static_cast<uint32_t>(q.walk_quad_floor));
    w.u32(static_cast<uint32_t>(q.quad_second));
    w.u32(static_cast<uint32_t>(g_gpu.source_ll_polyline_vertices));
    w.u32(static_cast<uint32_t>(g_gpu.source_ll_incomplete_terminator));
}

// Fills b and checks it without touching the live queue, so it can serve a validation that applies
// nothing.
bool read_queue_block(const uint8_t* data, QueueBlock& b) {
    SnapReader r(data, GPU_SNAPSHOT_QUEUE_BYTES);
    uint8_t marker[4];
    uint32_t config = 0;
    r.bytes(marker, 4);
    r.u32(config);
    GpuQueueImage& q = b.queue;
    for (uint32_t& word : q.words) r.u32(word);
    for (uint32_t& source : q.sources) r.u32(source);
    for (uint32_t& rank : q.ranks) r.u32(rank);
    r.u32(q.count);
    r.i32(q.credit);
    r.u64(q.last_cycle);
    r.u32(q.walk_quad_pending);
    r.i32(q.walk_quad_floor);
    r.i32(q.quad_second);
    r.u32(b.ll_polyline_vertices);
    r.u32(b.ll_incomplete_terminator);
    // The configuration word must equal the one this session would write now. An image taken under
    // another source_gpu_config is refused even if its size happens to match.
    if (r.failed || std::memcmp(marker, kQueueMarker, 4) != 0 || config != queue_config_word()) return false;
    for (uint32_t rank : q.ranks) {
        if (rank > 0xFFFF) return false;
    }
    // credit has only an upper limit, so negative values are accepted.
    return q.count <= 16 && q.credit <= 256 && q.walk_quad_pending <= 1 && q.quad_second >= 0 &&
           b.ll_polyline_vertices <= 2 && b.ll_incomplete_terminator <= 1;
}

// Expects a block that read_queue_block has accepted; nothing is checked again here.
void apply_queue_block(const QueueBlock& b) {
    gpu_queue_restore(b.queue);
    g_gpu.source_ll_polyline_vertices = static_cast<int>(b.ll_polyline_vertices);
    g_gpu.source_ll_incomplete_terminator = static_cast<int>(b.ll_incomplete_terminator);
}

// ---- applying ----

void resend_drawing_state(bool queue_model) {
    // The renderer is given these values by calls, so a restored g_gpu does not reach it until
    // they are sent. All of them are read from g_gpu, which must therefore be committed first.
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(static_cast<int>(g_gpu.dither_enabled));
    if (queue_model) {
        gr_set_mask_bits(static_cast<int>(g_gpu.set_mask_bit), static_cast<int>(g_gpu.check_mask_bit));
        gr_set_texture_window(g_gpu.texture_window_value);
        gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
        gr_set_semi_transparency(0, static_cast<int>(g_gpu.semi_transparency));
    }
    // An image can be taken in the middle of a CPU-to-VRAM transfer, so the renderer's upload
    // state has to follow the restored gp0_state in both directions, open and closed.
    gr_vram_upload_set_open(g_gpu.gp0_state == kGp0CpuToVram ? 1 : 0);
    ws_nw_sync_target();
}

// ---- render-pass checkpoint ----

struct PassCheckpoint {
    // True between a save and the restore that uses it up; the other members mean nothing while it
    // is false.
    bool held;
    uint32_t length;
    uint32_t gpustat_poll_count;
    int32_t doff_min, doff_max, doff_cnt;
    SplitTrace split;
};

// Holds the serialised register block of the checkpoint, in the same format as the start of a
// snapshot.
uint8_t s_pass_regs[kPassSlotBytes];
PassCheckpoint s_pass;

// Xors the item in and then multiplies, modulo 2^64, so the result depends on the order of the
// items as well as on their values.
uint64_t fnv_step(uint64_t hash, uint64_t item) {
    return (hash ^ item) * kHashPrime;
}

// ---- co-simulation dump ----

struct CosimItem {
    // Null marks a word of the command buffer, which the dump numbers by itself.
    const char* name;
    uint32_t value;
};

// With a 16-word command buffer the visit yields 77 items. Beyond 96, add drops items silently, so
// the limit has to grow with the register list.
constexpr int kCosimItems = 96;

struct CosimVisitor {
    CosimItem items[kCosimItems];
    int n = 0;
    // Must be set before the visit, because it is printed at gpuread_latch, long before
    // visit_registers arrives at the field itself.
    uint32_t data_last = 0;
    void add(const char* name, uint32_t value) {
        if (n < kCosimItems) items[n++] = {name, value};
    }
    void u32(const char* name, uint32_t v) {
        // Moves gpuread_data_last from the end of the image order to the place right after
        // gpuread_latch: its own visit is ignored and the value kept in data_last is added there.
        if (std::strcmp(name, "gpuread_data_last") == 0) return;
        add(name, v);
        if (std::strcmp(name, "gpuread_latch") == 0) add("gpuread_data_last", data_last);
    }
    void u16(const char* name, uint16_t v) { add(name, v); }
    void helper(const char*, uint32_t) {}
    void cmd_buf(const uint32_t* words) {
        for (int i = 0; i < kGp0BufWords; ++i) add(nullptr, words[i]);
    }
    void marker(const uint8_t*) {}
};

}  // namespace

// The result can change when the queue model or the runtime is switched, so ask for it again
// before each use instead of keeping it.
extern "C" uint32_t gpu_snapshot_bytes(void) {
    return GPU_SNAPSHOT_REGISTER_BYTES + tail_bytes();
}

// The buffer must have room for gpu_snapshot_bytes() bytes, and the configuration must not change
// between that call and this one.
extern "C" uint8_t* gpu_snapshot_write(uint8_t* buffer) {
    const uint32_t length = gpu_snapshot_bytes();
    SnapWriter w(buffer, length);
    write_registers(w, capture_registers());
    // The writer advances by itself for the register and queue blocks, while the other blocks take
    // a raw pointer. pos follows the layout for them: with the queue on, the runtime block starts
    // at 296 + 236 = 532.
    uint8_t* pos = buffer + GPU_SNAPSHOT_REGISTER_BYTES;
    if (g_gpu.source_gpu_queue_enabled) {
        write_queue_block(w);
        pos += GPU_SNAPSHOT_QUEUE_BYTES;
        const uint32_t runtime = runtime_block_bytes();
        if (runtime > 0) source_gpu_runtime_snapshot_write(pos);
        pos += runtime;
        if (texture_block_bytes() > 0) sw_source_texture_snapshot_write(pos);
        pos += texture_block_bytes();
    }
    return interrupts_source_snapshot_write(pos);
}

// Works in two passes: every block is checked first, and only then is anything applied, so a bad
// block late in the tail cannot leave the earlier ones half restored. Returns 1 on success and 0
// on refusal.
extern "C" int gpu_source_tail_read(const uint8_t* tail, uint32_t length, int apply) {
    if (length != tail_bytes()) return 0;
    // An empty tail is valid when the configuration has no blocks, and the pointer may then be
    // null.
    if (length == 0) return 1;
    if (tail == nullptr) return 0;
    const uint32_t irq = interrupts_source_snapshot_bytes();
    // The interrupt block is located from the end, which holds whether or not the queue, runtime
    // and texture blocks stand before it.
    if (!interrupts_source_snapshot_read(tail + length - irq, irq, 0)) return 0;
    QueueBlock queue{};
    // These two positions are used only with the queue model on.
    const uint8_t* runtime = tail + GPU_SNAPSHOT_QUEUE_BYTES;
    const uint32_t runtime_bytes = runtime_block_bytes();
    const uint8_t* texture = runtime + runtime_bytes;
    if (g_gpu.source_gpu_queue_enabled) {
        if (!read_queue_block(tail, queue)) return 0;
        if (runtime_bytes > 0 &&
            !source_gpu_runtime_snapshot_read(runtime, static_cast<int32_t>(runtime_bytes), 0))
            return 0;
        if (texture_block_bytes() > 0 && !sw_source_texture_snapshot_read(texture, texture_block_bytes(), 0))
            return 0;
    }
    if (!apply) return 1;
    interrupts_source_snapshot_read(tail + length - irq, irq, 1);
    if (g_gpu.source_gpu_queue_enabled) {
        apply_queue_block(queue);
        if (runtime_bytes > 0) source_gpu_runtime_snapshot_read(runtime, static_cast<int32_t>(runtime_bytes), 1);
        if (texture_block_bytes() > 0) sw_source_texture_snapshot_read(texture, texture_block_bytes(), 1);
    }
    return 1;
}

extern "C" int gpu_snapshot_validate(const uint8_t* image, uint32_t length) {
    // The length must match the present configuration exactly, so an image taken with the queue
    // model on is refused when it is off.
    if (image == nullptr || length != gpu_snapshot_bytes()) return 0;
    if (!gpu_source_tail_read(image + GPU_SNAPSHOT_REGISTER_BYTES, length - GPU_SNAPSHOT_REGISTER_BYTES, 0))
        return 0;
    RegisterImage r;
    return read_registers(image, length, r) && registers_in_range(r) ? 1 : 0;
}

// A refused image returns 0 before commit_registers, so g_gpu keeps its values.
extern "C" int gpu_snapshot_read(const uint8_t* image, uint32_t length) {
    if (!gpu_snapshot_validate(image, length)) return 0;
    RegisterImage r;
    read_registers(image, length, r);
    commit_registers(r);
    // The result is not tested because gpu_snapshot_validate has just accepted the same tail.
    gpu_source_tail_read(image + GPU_SNAPSHOT_REGISTER_BYTES, length - GPU_SNAPSHOT_REGISTER_BYTES, 1);
    // The calls from here on come after the registers and the tail, so that they work on restored
    // state; the video timing, for one, takes the restored video_mode.
    gpu_queue_restart_draw_timing();
    psx_video_timing_set_pal(static_cast<int>(g_gpu.video_mode));
    gpu_ws_reset_bookkeeping();
    gpu_ws_clear_tags();
    gpu_ws_reset_scene_state();
    resend_drawing_state(g_gpu.source_gpu_queue_enabled != 0);
    return 1;
}

extern "C" void gpu_snapshot_mask_present_helpers(uint8_t* image, uint32_t length) {
    if (image == nullptr || length < GPU_SNAPSHOT_REGISTER_BYTES) return;
    // Clears the hold word too, and with it bit 9, so a masked image no longer passes
    // gpu_snapshot_validate. Mask a copy meant for comparison, not the image to be loaded.
    std::memset(image + kPresentHelpersAt, 0, kPresentHelpersBytes);
}

extern "C" uint32_t gpu_cosim_snapshot_bytes(void) {
    return gpu_snapshot_bytes();
}

extern "C" uint8_t* gpu_cosim_snapshot_write(uint8_t* buffer) {
    return gpu_snapshot_write(buffer);
}

// Writes one line of name and hexadecimal value pairs. The text ends with a newline only if
// everything fitted; a null buffer or a zero size writes nothing.
extern "C" void gpu_cosim_dump(char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    text[0] = '\0';
    const RegisterImage r = capture_registers();
    CosimVisitor v;
    v.data_last = r.gpuread_data_last;
    visit_registers(v, r);
    size_t used = 0;
    int cmd_index = 0;
    for (int i = 0; i < v.n && used < size; ++i) {
        int n;
        if (v.items[i].name == nullptr)
            n = std::snprintf(text + used, size - used, " gp0_cmd_buf%d %08x", cmd_index++, v.items[i].value);
        else
            n = std::snprintf(text + used, size - used, " %s %llx", v.items[i].name,
                              static_cast<unsigned long long>(v.items[i].value));
        if (n < 0) {
            text[0] = '\0';
            return;
        }
        // snprintf returns the length it wanted, so after a cut-off item used reaches or passes
        // size. That ends the loop and also keeps size - used from wrapping around.
        used += static_cast<size_t>(n);
    }
    if (used < size) std::snprintf(text + used, size - used, "\n");
}

extern "C" int32_t gpu_pass_checkpoint_save(void) {
    // Compares the size of the whole snapshot, although only the register block is stored. With
    // the queue model on this is at least 296 + 236 = 532 bytes, over the 512 of the slot, so no
    // checkpoint is taken. An earlier one stays as it was.
    if (gpu_snapshot_bytes() > kPassSlotBytes) return 0;
    SnapWriter w(s_pass_regs, kPassSlotBytes);
    write_registers(w, capture_registers());
    s_pass.length = w.count;
    // The poll count, the draw-offset statistics and the split trace are not part of the register
    // image, so they are kept beside it.
    s_pass.gpustat_poll_count = g_gpu.gpustat_poll_count;
    s_pass.doff_min = g_doff_min_this;
    s_pass.doff_max = g_doff_max_this;
    s_pass.doff_cnt = g_doff_cnt_this;
    s_pass.split = split_trace_this;
    gpu_ws_pass_save();
    s_pass.held = true;
    return 1;
}

extern "C" void gpu_pass_checkpoint_restore(void) {
    // Without a held checkpoint this does nothing, so a restore after a refused save is harmless
    // to g_gpu unless an older checkpoint is still held.
    if (!s_pass.held) return;
    RegisterImage r;
    if (read_registers(s_pass_regs, s_pass.length, r)) commit_registers(r);
    g_gpu.gpustat_poll_count = s_pass.gpustat_poll_count;
    g_doff_min_this = s_pass.doff_min;
    g_doff_max_this = s_pass.doff_max;
    g_doff_cnt_this = s_pass.doff_cnt;
    split_trace_this = s_pass.split;
    gpu_ws_pass_restore();
    // Sent after commit_registers because the renderer needs the restored values, not those the
    // pass left behind.
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(static_cast<int>(g_gpu.set_mask_bit), static_cast<int>(g_gpu.check_mask_bit));
    gr_set_dither(static_cast<int>(g_gpu.dither_enabled));
    ws_nw_sync_target();
    // A checkpoint serves one restore; a second call returns at the top until the next save.
    s_pass.held = false;
}

// Returns 0 in place of a hash when the snapshot is larger than the pass slot, which includes
// every case with the queue model on.
extern "C" uint64_t gpu_pass_state_hash(void) {
    if (gpu_snapshot_bytes() > kPassSlotBytes) return 0;
    uint8_t block[GPU_SNAPSHOT_REGISTER_BYTES];
    SnapWriter w(block, sizeof(block));
    write_registers(w, capture_registers());
    uint64_t hash = kHashBasis;
    for (uint8_t byte : block) hash = fnv_step(hash, byte);
    // The poll count is mixed in as one item, not byte by byte. It is outside the register image,
    // so two states that differ only in it would otherwise hash alike.
    return fnv_step(hash, g_gpu.gpustat_poll_count);
}
