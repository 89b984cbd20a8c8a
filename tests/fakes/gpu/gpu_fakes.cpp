#include "fakes/gpu/gpu_fakes.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/gte/gte_correction.h"

GpuFakes g_fakes;
// rec() appends here in call order. The list lies outside g_fakes, so recording_backend_reset()
// can empty it without losing a test's presets.
std::vector<FakeCall> g_backend_calls;

extern "C" {
// No menu lies over the renderers' frames (weak: a suite may show one).
__attribute__((weak)) int psx_host_menu_overlay_image(const uint32_t**, int32_t*, int32_t*) {
    return 0;
}
// gpu_fakes_reset() puts back s_frame_count but not this value, g_exec_phase, g_psx_ram_size or
// the other plain globals here, so a test that changes one has to restore it.
uint32_t g_psx_vblank_cycles = 564480;
void psx_service_at_next_charge(void) {}
int g_exec_phase = 0;
uint64_t s_frame_count = 0;

uint64_t psx_get_cycle_count(void) {
    return g_fakes.cycle;
}
void psx_irq_raise(int line, uint32_t argument) {
    g_fakes.irqs.emplace_back(line, argument);
    g_fakes.events.push_back("irq" + std::to_string(line));
}
int psx_video_timing_set_pal(int) {
    ++g_fakes.pal_switches;
    return 1;
}
uint32_t interrupts_get_cycles_since_vblank(void) {
    return g_fakes.cycles_since_vblank;
}
void interrupts_raster_gp1(uint32_t) {}
int interrupts_raster_gpu_status(uint32_t*) {
    return 0;
}
int psx_get_in_exception(void) {
    return g_fakes.in_exception;
}
uint32_t psx_compiled_irq_resume_pc(void) {
    return g_fakes.irq_resume_pc;
}
uint32_t psx_last_irq_check_pc(void) {
    return g_fakes.last_check_pc;
}
uint32_t psx_gpu_packet_key(uint32_t address) {
    // Drops the top three bits and the low two, so 0x80012346 and 0xA0012344 both give 0x00012344.
    // The guest words are keyed by the same mask.
    return address & 0x1FFFFFFCu;
}
uint32_t psx_read_word(uint32_t address) {
    const auto it = g_fakes.guest_words.find(address & 0x1FFFFFFCu);
    // A word nobody wrote reads as 0. Using find() rather than operator[] keeps a read from adding
    // an entry.
    return it == g_fakes.guest_words.end() ? 0 : it->second;
}
uint16_t psx_read_half(uint32_t address) {
    // Bit 1 of the address picks the half, low half first: with 0x11223344 at 0x100, a read at
    // 0x102 shifts by 16 and gives 0x1122. Bit 0 is ignored.
    return static_cast<uint16_t>(psx_read_word(address) >> (8 * (address & 2)));
}
uint8_t psx_read_byte(uint32_t address) {
    // The low two bits pick the byte, lowest first: with 0x11223344 at 0x100, a read at 0x101
    // shifts by 8 and gives 0x33.
    return static_cast<uint8_t>(psx_read_word(address) >> (8 * (address & 3)));
}
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_render_pass_active = 0;
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) {
    return 0;
}
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    // Keeps bits 2 to 20, so addresses wrap within 2 MiB: 0x80200010 becomes 0x10. The mask is
    // fixed and doesn't follow g_psx_ram_size.
    return address & 0x1FFFFCu;
}
int g_ws_bd_from_interp = 0;
void psx_host_write_half(uint32_t address, uint16_t value) {
    // Goes into the map that the psx_read_ functions use, so later guest reads see the write.
    guest_write_half(address, value);
}
// Code generation and the GTE's precise native-wide NCLIP answers.
uint32_t g_dirty_ram_code_gen = 0;
int gte_nclip_native_wide_sign(int32_t mac0, int* sign) {
    const auto it = g_fakes.nclip_signs.find(mac0);
    // Only values a test has listed have an answer. Otherwise *sign keeps what the caller had in
    // it, so the result has to be checked before the sign is used.
    if (it == g_fakes.nclip_signs.end()) return 0;
    *sign = it->second;
    return 1;
}
int gte_nclip_native_wide_previous_sign(int32_t mac0, int* sign) {
    return gte_nclip_native_wide_sign(mac0, sign);
}
int gte_nclip_zero_positive(int32_t, uint32_t) {
    return g_fakes.nclip_zero_positive;
}

int mdec_recently_active(unsigned) {
    return g_fakes.mdec_active;
}
int sio_hold_present_for_card(void) {
    return g_fakes.card_hold;
}

__attribute__((weak)) const GpuRenderBackend* gl_backend_get(void) {
    // Holds the recording table after gpu_fakes_reset(). A test that wants another table, or none,
    // sets gl_table after the reset and before the GPU code asks.
    return g_fakes.gl_table;
}
// Suites that link the real Vulkan renderer take its table instead.
#ifndef QUELVARON_FAKES_REAL_VULKAN
const GpuRenderBackend* vk_backend_get(void) {
    return g_fakes.vk_table;
}
#endif
__attribute__((weak)) int gl_renderer_projective_supported(void) {
    return g_fakes.gl_projective;
}
__attribute__((weak)) void gl_renderer_draw_projected_triangle(const double* vertices, uint16_t tpage,
                                                               uint16_t, uint16_t, int, int, int) {
    // The caller must pass 24 doubles. They are copied because its array need not outlive the
    // call, and tpage goes into a second list where the same index belongs to the same triangle.
    std::array<double, 24> v;
    std::copy(vertices, vertices + 24, v.begin());
    g_fakes.gl_projected.push_back(v);
    g_fakes.gl_projected_tpage.push_back(tpage);
}
__attribute__((weak)) int gl_renderer_pgxp_render_wanted(void) {
    return g_fakes.gl_pgxp_wanted;
}
__attribute__((weak)) int32_t gl_renderer_frame_generation(void) {
    return 0;
}
__attribute__((weak)) void gl_renderer_fg_source(const uint32_t*, const int32_t*, const int32_t*, const int32_t*,
                                                 const int32_t*) {}
__attribute__((weak)) void gl_renderer_note_wide_triangle_recovery(int32_t) {}
__attribute__((weak)) int gl_renderer_texture_banks_supported(void) {
    return 0;
}
__attribute__((weak)) int gl_renderer_select_texture_bank(uint16_t bank) {
    // The bank is logged before the answer is given, so refused selections are in the list too.
    g_fakes.bank_selects.push_back(bank);
    return g_fakes.bank_select_ok;
}

int gte_geometry_correction_enabled(void) {
    return g_fakes.geometry_correction;
}
__attribute__((weak)) void gte_fg_source_set(int) {}
__attribute__((weak)) int gte_fg_source_enabled(void) {
    return 0;
}
__attribute__((weak)) int gte_fg_source_lookup(uint32_t, GteFgSource*) {
    return 0;
}
int gte_precision_load_word(uint32_t key, uint32_t, int* x, int* y, uint16_t* z) {
    // The depth table alone decides whether a word is known: a key with only an x/y entry fails,
    // while one with only a depth succeeds at position 0, 0.
    const auto it = g_fakes.precise_depth.find(key);
    if (it == g_fakes.precise_depth.end()) return 0;
    const auto xy = g_fakes.precise_xy.find(key);
    *x = xy == g_fakes.precise_xy.end() ? 0 : xy->second.first;
    *y = xy == g_fakes.precise_xy.end() ? 0 : xy->second.second;
    *z = it->second;
    return 1;
}
int pgxp_get_precise_vertex(uint32_t key, uint32_t, int, int, int32_t* px, int32_t* py, uint16_t* depth) {
    // Only the key is compared. The other inputs are ignored, and on a miss the three outputs stay
    // untouched.
    const auto it = g_fakes.pgxp_vertices.find(key);
    if (it == g_fakes.pgxp_vertices.end()) return 0;
    *px = it->second.x;
    *py = it->second.y;
    *depth = it->second.depth;
    return 1;
}
void pgxp_note_triangle(int precise_vertices) {
    g_fakes.pgxp_triangles.push_back(precise_vertices);
}
void pgxp_note_triangle_detail(const void* detail, uint32_t bytes) {
    const auto* b = static_cast<const uint8_t*>(detail);
    // Keeps a byte copy of the latest block only; each call replaces the one before.
    g_fakes.last_triangle_detail.assign(b, b + bytes);
}
void pgxp_set_enabled(int on) {
    g_fakes.pgxp_enabled = on;
}
int pgxp_projection_tracking(void) {
    return g_fakes.projection_tracking;
}
void pgxp_set_projection_tracking(int on) {
    g_fakes.projection_tracking = on;
}
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    // A refused begin leaves the scope as it was and counts nothing. The opened and closed counts
    // therefore match when each successful begin has had exactly one end.
    if (!g_fakes.scope_begin_ok) return 0;
    scope->open = 1;
    ++g_fakes.scopes_opened;
    return 1;
}
void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    scope->open = 0;
    ++g_fakes.scopes_closed;
}
int pgxp_load_projection(uint32_t address, uint32_t, float projection[4]) {
    // The address is looked up exactly as passed, without the mask used for guest words, so a test
    // must enter it in the form its caller uses.
    const auto it = g_fakes.projections.find(address);
    if (it == g_fakes.projections.end()) return 0;
    std::copy(it->second.begin(), it->second.end(), projection);
    return 1;
}
float pgxp_get_unclamped_depth(uint32_t, uint32_t) {
    return g_fakes.unclamped_depth;
}
int pgxp_probe_precise_vertex(uint32_t key, uint32_t) {
    // Asks the same table as gte_precision_load_word(), so a key that probes as 2 also loads
    // there.
    return g_fakes.precise_depth.count(key) ? 2 : 0;
}
void pgxp_note_rect_bypass(int drawn_as_triangles) {
    g_fakes.rect_bypass.push_back(drawn_as_triangles);
}

void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) {
    return g_fakes.hd_active;
}
int gpu_hd_textures_dump_enabled(void) {
    return g_fakes.hd_dump;
}
// The texture calls from here on share one list, which lets a test check that an invalidation
// falls between, say, a begin_copy and its end_copy.
void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    g_fakes.hd_calls.push_back({"invalidate", {x, y, w, h}});
}
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    g_fakes.hd_calls.push_back({"begin_copy", {sx, sy, dx, dy, w, h}});
}
void gpu_hd_textures_end_copy(void) {
    g_fakes.hd_calls.push_back({"end_copy", {}});
}
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
    g_fakes.hd_calls.push_back({"begin_upload", {x, y, w, h}});
}
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t*) {
    g_fakes.hd_calls.push_back({"track_upload", {x, y, w, h}});
}
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int rect[4],
                                  uint32_t window, int semi) {
    g_fakes.hd_calls.push_back(
        {"observe", {texpage, clut_x, clut_y, rect[0], rect[1], rect[2], rect[3], window, semi}});
}

int source_gpu_runtime_active(void) {
    return g_fakes.runtime_active;
}
void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink sink) {
    g_fakes.runtime_sink = sink;
}
void source_gpu_runtime_gp0(uint32_t word) {
    g_fakes.runtime_gp0.push_back(word);
}
void source_gpu_runtime_gp1(uint32_t word) {
    // Words arriving while the runtime is inactive are dropped here, whereas
    // source_gpu_runtime_gp0() logs them in either state.
    if (g_fakes.runtime_active) g_fakes.runtime_gp1.push_back(word);
}
void source_gpu_runtime_read(void) {}
int source_gpu_runtime_ready(void) {
    // An inactive runtime answers -2 whatever runtime_ready holds, so a test has to set
    // runtime_active for its preset to count.
    return g_fakes.runtime_active ? g_fakes.runtime_ready : -2;
}
uint32_t source_gpu_runtime_status_bits(void) {
    return g_fakes.runtime_status;
}
void source_gpu_runtime_copy(void*, SourceGpuCommandState* command) {
    // Only the command state is filled. The first pointer goes unused, so a buffer passed there
    // keeps its old contents.
    if (command) *command = g_fakes.runtime_state;
}
uint32_t source_gpu_runtime_snapshot_bytes(void) {
    return g_fakes.runtime_active ? kFakeRuntimeBlockBytes : 0;
}
void source_gpu_runtime_snapshot_write(uint8_t* out) {
    if (g_fakes.runtime_active) std::memset(out, g_fakes.runtime_block_fill, kFakeRuntimeBlockBytes);
}
int source_gpu_runtime_snapshot_read(const uint8_t* block, int32_t size, int32_t apply) {
    // The size must be what the present state would write: a block saved while active is refused
    // once the runtime is inactive, when only size 0 fits. A block with content must begin with
    // 'S', so a test gets a rejected one by choosing another fill byte.
    if (size != static_cast<int32_t>(source_gpu_runtime_snapshot_bytes()) || (size > 0 && block[0] != 'S'))
        return 0;
    // With apply 0 the block is only checked, and nothing is logged.
    if (apply) g_fakes.runtime_blocks_applied.emplace_back(block, block + size);
    return 1;
}

uint32_t interrupts_source_snapshot_bytes(void) {
    return g_fakes.irq_block_bytes;
}
uint8_t* interrupts_source_snapshot_write(uint8_t* out) {
    std::memset(out, g_fakes.irq_block_fill, g_fakes.irq_block_bytes);
    // Returns the position after the block, so the caller can append the next one there: 12 bytes
    // give out + 12.
    return out + g_fakes.irq_block_bytes;
}
int interrupts_source_snapshot_read(const uint8_t* in, uint32_t len, int apply) {
    // The length is compared first and an empty block passes without in[0] being read. Otherwise
    // the first byte must be 'I', which irq_block_fill supplies when a test sets it so.
    if (len != g_fakes.irq_block_bytes || (len > 0 && in[0] != 'I')) return 0;
    if (apply) g_fakes.irq_blocks_applied.emplace_back(in, in + len);
    return 1;
}

void mod_runtime_on_vblank(void) {
    g_fakes.events.push_back("mod");
}
int mod_texture_packet_bank(uint32_t, const uint32_t*, int) {
    return g_fakes.mod_bank;
}
// The renderer's questions about bank pixels: none here (a suite's own
// answer replaces this one).
__attribute__((weak)) const uint16_t* mod_texture_bank_pixels(int, int*, int*) {
    return nullptr;
}
int mod_texture_packet_precision(uint32_t, float w[3], float p[6]) {
    // Without mod_precision both arrays keep the caller's values, so they mean something only when
    // the result is 1.
    if (!g_fakes.mod_precision) return 0;
    for (int i = 0; i < 3; ++i) w[i] = g_fakes.mod_weights[i];
    for (int i = 0; i < 6; ++i) p[i] = g_fakes.mod_positions[i];
    return 1;
}
int psx_netplay_active(void) {
    return g_fakes.netplay_active;
}
uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return g_fakes.sticky_pc;
}
int event_ring_record_aux(int kind, int a, int b) {
    g_fakes.event_ring.push_back({"aux", {kind, a, b}});
    return 0;
}
void text_xlate_vram_upload(int x, int y, int w, int h) {
    g_fakes.text_uploads.push_back({"upload", {x, y, w, h}});
}
}

void guest_write_word(uint32_t address, uint32_t value) {
    g_fakes.guest_words[address & 0x1FFFFFFCu] = value;
}
void guest_write_half(uint32_t address, uint16_t value) {
    const uint32_t shift = 8 * (address & 2);
    uint32_t& w = g_fakes.guest_words[address & 0x1FFFFFFCu];
    // Only the addressed half changes: 0xABCD written at 0x102 over 0x11223344 leaves 0xABCD3344.
    // If the word didn't exist, operator[] has just added it as 0, so the other half reads 0.
    w = (w & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

void gpu_fakes_reset() {
    const GpuFakes fresh;
    g_fakes = fresh;
    // Has to follow the assignment above, which would otherwise overwrite it.
    g_fakes.gl_table = &g_recording_backend;
    s_frame_count = 0;
    recording_backend_reset();
}

// ---- recording back end ----

namespace {

// Borrowed from the caller of r_init() and null until then, so px() and the functions built on it
// need that call first. recording_backend_reset() changes neither this pointer nor the draw area.
uint16_t* s_rec_vram = nullptr;
int s_rec_area[4] = {0, 0, 1023, 511};

// Arguments are widened to 64 bits, so a uint32_t with its top bit set, such as a colour or window
// value, is recorded as it is and not as a negative number.
void rec(const char* op, std::vector<int64_t> args = {}) {
    g_backend_calls.push_back({op, std::move(args)});
}
uint16_t& px(int x, int y) {
    // Both axes wrap at the edges of a 1024 by 512 VRAM: x 1030 lands in column 6 of the same row,
    // x -1 in column 1023 and y 515 in row 3.
    return s_rec_vram[(y & 511) * 1024 + (x & 1023)];
}

int r_init(uint16_t* vram) {
    s_rec_vram = vram;
    rec("init");
    return 1;
}
int r_set_scale(int f) {
    // The factor is recorded and accepted, but r_scale() goes on answering 1.
    rec("set_scale", {f});
    return 1;
}
int r_scale() {
    return 1;
}
int r_set_texture_filter(int f) {
    rec("set_texture_filter", {f});
    return 1;
}
int r_texture_filter() {
    return 0;
}
void r_set_semi(int e, int m) {
    rec("set_semi_transparency", {e, m});
}
void r_set_mask(int s, int c) {
    rec("set_mask_bits", {s, c});
}
void r_set_window(uint32_t v) {
    rec("set_texture_window", {v});
}
void r_set_mod(int r, int g, int b, int raw) {
    rec("set_color_modulation", {r, g, b, raw});
}
int r_precise(int e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    rec("set_precise_triangle", {e, x0, y0, x1, y1, x2, y2});
    return 1;
}
// Weights are recorded in millionths.
int r_persp(int e, float w0, float w1, float w2) {
    // Adding 0.5 before the cast rounds a weight of 0 or more to the nearest whole step, so 0.25
    // becomes 250000 and a test can compare integers.
    auto micro = [](float w) { return static_cast<int64_t>(w * 1e6f + 0.5f); };
    rec("set_perspective_triangle", {e, micro(w0), micro(w1), micro(w2)});
    return 1;
}
int r_dither(int e) {
    rec("set_dither", {e});
    return 1;
}
void r_skip(int p) {
    rec("set_skip_field", {p});
}
void r_fill(int x, int y, int w, int h, uint16_t c) {
    rec("fill_rect", {x, y, w, h, c});
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) px(x + col, y + r) = c;
}
// Recorded only. Copies, like the triangles, rectangles and lines below, move no pixels, so a test
// can't look for their result in VRAM.
void r_copy(int sx, int sy, int dx, int dy, int w, int h) {
    rec("copy_rect", {sx, sy, dx, dy, w, h});
}
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    rec("draw_flat_triangle", {x0, y0, x1, y1, x2, y2, c});
}
void r_gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    rec("draw_gouraud_triangle", {x0, y0, c0, x1, y1, c1, x2, y2, c2});
}
void r_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
               uint16_t cx, uint16_t cy, uint16_t tp) {
    rec("draw_textured_triangle", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp});
}
void r_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy,
                      uint16_t tp, int raw) {
    rec("draw_shaded_textured_triangle",
        {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw});
}
void r_flat_rect(int x, int y, int w, int h, uint16_t c) {
    rec("draw_flat_rect", {x, y, w, h, c});
}
void r_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    rec("draw_textured_rect", {x, y, w, h, u, v, cx, cy, tp});
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                       uint16_t tp) {
    rec("draw_textured_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, tp});
}
void r_line(int x0, int y0, int x1, int y1, uint16_t c) {
    rec("draw_line", {x0, y0, x1, y1, c});
}
void r_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    rec("draw_shaded_line", {x0, y0, c0, x1, y1, c1});
}
int r_render(uint32_t*, int, int, int, int w, int h) {
    // Answers the pixel count, 76800 for 320 by 240, without touching the buffer or leaving a
    // record.
    return w * h;
}
void r_vram_write(int x, int y, uint16_t v) {
    rec("vram_write", {x, y, v});
    px(x, y) = v;
}
uint16_t r_vram_read(int x, int y) {
    return px(x, y);
}
void r_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    // The first pixel stands for the data in the record, so src must hold at least one even when w
    // or h is 0.
    rec("vram_transfer_in", {x, y, w, h, src[0]});
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) px(x + c, y + r) = src[r * w + c];
}
// Reads leave no record, so a test may fetch pixels without disturbing the list it is about to
// compare.
void r_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) dst[r * w + c] = px(x + c, y + r);
}
void r_set_area(int l, int t, int r, int b) {
    rec("set_draw_area", {l, t, r, b});
    // Kept besides being recorded, because r_get_area() answers with the last area set.
    s_rec_area[0] = l;
    s_rec_area[1] = t;
    s_rec_area[2] = r;
    s_rec_area[3] = b;
}
void r_get_area(int* l, int* t, int* r, int* b) {
    *l = s_rec_area[0];
    *t = s_rec_area[1];
    *r = s_rec_area[2];
    *b = s_rec_area[3];
}
void r_set_offset(int x, int y) {
    rec("set_draw_offset", {x, y});
}
void r_wide_configure(int w, int m) {
    rec("wide_configure", {w, m});
}
int r_wide_view(int e, int s, int l, int r) {
    rec("wide_set_view", {e, s, l, r});
    return s;
}
int r_wide_target(int k) {
    rec("wide_set_target", {k});
    return 1;
}
void r_wide_disable() {
    rec("wide_disable_target");
}
int r_wide_clear(int k, int f, int n, uint16_t c) {
    rec("wide_clear", {k, f, n, c});
    return 1;
}
void r_wide_margins(int k, int f, int n, uint16_t c, int s) {
    rec("wide_clear_margins", {k, f, n, c, s});
}
int r_render_wide(uint32_t*, int, int k, int, int) {
    rec("render_wide_display", {k});
    return 1;
}
int r_wide_dump(uint32_t*, int, int*, int*, int k) {
    rec("wide_dump_full", {k});
    return 1;
}
int r_depth(int e, float z0, float z1, float z2) {
    // The casts drop the fraction, so 1.75 is recorded as 1 and depths that differ only after the
    // point look alike.
    rec("set_depth_triangle", {e, int64_t(z0), int64_t(z1), int64_t(z2)});
    return 1;
}
void r_hd_note(int kind, int x, int y, int w, int h, int a, int b) {
    rec("hd_texture_note", {kind, x, y, w, h, a, b});
}
void r_upload_open(int o) {
    rec("vram_upload_open", {o});
}
void r_feedback(int k, int, int, int, int, int, int, int, int, int, int, int) {
    rec("wide_feedback_rect", {k});
}
void r_mode_changed() {
    rec("display_mode_changed");
}

// The entries are matched by position, so they must follow the member order of GpuRenderBackend.
// Swapping two of one signature, such as r_set_scale and r_set_texture_filter, would still compile
// and send calls to the wrong place.
const GpuRenderBackend kRecorderTemplate = {
    "recorder",       r_init,         r_set_scale,       r_scale,      r_set_texture_filter,
    r_texture_filter, r_set_semi,     r_set_mask,        r_set_window, r_set_mod,
    r_precise,        r_persp,        r_dither,          r_skip,       r_fill,
    r_copy,           r_flat_tri,     r_gouraud_tri,     r_tex_tri,    r_shaded_tex_tri,
    r_flat_rect,      r_tex_rect,     r_tex_rect_scaled, r_line,       r_shaded_line,
    r_render,         r_render,       r_vram_write,      r_vram_read,  r_transfer_in,
    r_transfer_out,   r_set_area,     r_get_area,        r_set_offset, r_wide_configure,
    r_wide_view,      r_wide_target,  r_wide_disable,    r_wide_clear, r_wide_margins,
    r_render_wide,    r_wide_dump,    r_depth,           r_hd_note,    r_upload_open,
    r_feedback,       r_mode_changed,
};

// ---- null back end ----
uint16_t* s_null_vram = nullptr;
// The pointer is kept for n_vread() alone, which needs this call first; nothing in the null back
// end writes through it.
int n_init(uint16_t* v) {
    s_null_vram = v;
    return 1;
}
int n_int() {
    return 1;
}
int n_int1(int) {
    return 1;
}
void n_v2(int, int) {}
void n_u32(uint32_t) {}
void n_v4(int, int, int, int) {}
// Answers 0 where r_precise() answers 1, and n_f3() differs from r_persp() in the same way, so the
// two tables show a caller both results.
int n_precise(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
int n_f3(int, float, float, float) {
    return 0;
}
void n_fill(int, int, int, int, uint16_t) {}
void n_copy(int, int, int, int, int, int) {}
void n_tri(int, int, int, int, int, int, uint16_t) {}
void n_gtri(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void n_ttri(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_sttri(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int, uint32_t,
             uint16_t, uint16_t, uint16_t, int) {}
void n_rect(int, int, int, int, uint16_t) {}
void n_trect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_trects(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_line(int, int, int, int, uint16_t) {}
void n_sline(int, int, uint16_t, int, int, uint16_t) {}
int n_render(uint32_t*, int, int, int, int, int) {
    return 0;
}
void n_vwrite(int, int, uint16_t) {}
uint16_t n_vread(int x, int y) {
    return s_null_vram[(y & 511) * 1024 + (x & 1023)];
}
void n_tin(int, int, int, int, const uint16_t*) {}
// Writes nothing, so the destination keeps its old contents; n_vread() is the way to get pixels
// from this back end.
void n_tout(int, int, int, int, uint16_t*) {}
void n_get_area(int* l, int* t, int* r, int* b) {
    *l = *t = *r = *b = 0;
}
int n_view(int, int, int, int) {
    return 0;
}
void n_void() {}
int n_wclear(int, int, int, uint16_t) {
    return 0;
}
void n_wmargins(int, int, int, uint16_t, int) {}
int n_rwide(uint32_t*, int, int, int, int) {
    return 0;
}

}  // namespace

// A writable copy of the template, so a test can replace single entries or set them to null, for
// instance to act as a renderer without that feature.
GpuRenderBackend g_recording_backend = kRecorderTemplate;

void recording_backend_reset() {
    // Restores the entries in place, so a table pointer already handed out by gl_backend_get()
    // stays valid.
    g_recording_backend = kRecorderTemplate;
    g_backend_calls.clear();
}

// Returns copies in call order, which outlive a later reset. The name must match in full:
// "draw_line" doesn't find "draw_shaded_line".
std::vector<FakeCall> backend_calls_named(const std::string& op) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : g_backend_calls) {
        if (c.op == op) out.push_back(c);
    }
    return out;
}

// The null entries are set_dither, set_skip_field and the last six, from the wide dump onwards.
// Code run on this table has to test those pointers before calling them.
const GpuRenderBackend g_null_backend = {
    "null",    n_init,  n_int1,     n_int,   n_int1,  n_int,    n_v2,     n_v2,     n_u32,    n_v4,
    n_precise, n_f3,    nullptr,    nullptr, n_fill,  n_copy,   n_tri,    n_gtri,   n_ttri,   n_sttri,
    n_rect,    n_trect, n_trects,   n_line,  n_sline, n_render, n_render, n_vwrite, n_vread,  n_tin,
    n_tout,    n_v4,    n_get_area, n_v2,    n_v2,    n_view,   n_int1,   n_void,   n_wclear, n_wmargins,
    n_rwide,   nullptr, nullptr,    nullptr, nullptr, nullptr,  nullptr,
};

// The renderer's batching question has C++ linkage: no bank draw batches.
int mod_texture_bank_batchable(int, int, int) {
    return 0;
}
