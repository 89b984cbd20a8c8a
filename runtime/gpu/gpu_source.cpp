// The reference-timing runtime's dispatch sink: whole commands, triangles of
// polygons and transfer words that the runtime executes at its own pace. Draw
// commands go to the software rasteriser's reference draws, everything else
// through the ordinary executor.
#include <algorithm>
#include <cstring>

#include "runtime/machine/fatal.h"
#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"

namespace {

constexpr int kExecPhaseGpu = 4;
constexpr uint32_t kKindCommand = 1;
constexpr uint32_t kKindFirstTriangle = 2;
constexpr uint32_t kKindSecondTriangle = 3;
constexpr uint32_t kKindWord = 4;
// Both bits must be set: a display mode of 0x24 turns skipping on, 0x04 or 0x20 alone does not.
constexpr uint32_t kInterlaced480 = 0x24;  // display mode bits 2 and 5

[[noreturn]] void halt_not_native() {
    psx_fatal_halt("Source GPU block requires native software rendering without enhancement");
}

// Fetches a new copy for each draw, so clip, offset and texture window come from the runtime's
// command state and not from g_gpu.
SourceGpuCommandState runtime_state() {
    SourceGpuCommandState st{};
    source_gpu_runtime_copy(nullptr, &st);
    return st;
}

int32_t skip_on(const SourceGpuCommandState& st) {
    return (st.display_mode & kInterlaced480) == kInterlaced480 ? 1 : 0;
}

// Handles fill, VRAM copy, and the lines and rectangles of 0x40 to 0x7F. Returns the load count
// that the rasteriser reports.
uint32_t gpu_source_draw_block() {
    const SourceGpuCommandState st = runtime_state();
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint32_t op = w[0] >> 24;
    SourceBlockRequest q{};
    q.words = w;
    q.draw_mode = st.texpage;
    q.texture_window = st.texture_window;
    q.x = gpu_sign_extend11(w[1]) + st.offset_x;
    q.y = gpu_sign_extend11(w[1] >> 16) + st.offset_y;
    q.skip_on = skip_on(st);
    q.left = st.clip_x1;
    q.top = st.clip_y1;
    q.right = st.clip_x2;
    q.bottom = st.clip_y2;
    q.skip_parity = static_cast<int32_t>(st.readout_parity & 1);
    // Tells the texture side about the VRAM write before the copy itself is drawn.
    if (op == 0x80) gr_source_texture_control(kSourceTexVramWritten, 0);
    gr_set_semi_transparency(static_cast<int>((w[0] >> 25) & 1), static_cast<int>((st.texpage >> 5) & 3));
    uint32_t loads = 0;
    if (!gr_draw_source_block(&q, &loads)) halt_not_native();
    return loads;
}

// A textured polygon's texture page attribute becomes the GPU's page.
void take_polygon_page(uint32_t attribute) {
    // For example, 0xF5 gives page x 5, page y 1, semi-transparency 3 and colours 1.
    g_gpu.texpage_x = attribute & 0xF;
    g_gpu.texpage_y = (attribute >> 4) & 1;
    g_gpu.semi_transparency = (attribute >> 5) & 3;
    g_gpu.texpage_colors = (attribute >> 7) & 3;
    gr_source_texture_control(kSourceTexPolygonPage, attribute);
}

uint32_t gpu_source_draw_triangle(bool second) {
    const SourceGpuCommandState st = runtime_state();
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const bool gouraud = (w[0] >> 28) & 1;
    const bool textured = (w[0] >> 26) & 1;
    // Words per vertex: 1 when flat and untextured, 3 with both colour and texture. The second
    // triangle uses vertices 1 to 3; with a stride of 3 their positions are at words 4, 7 and 10.
    const int stride = 1 + (textured ? 1 : 0) + (gouraud ? 1 : 0);
    const int first = second ? 1 : 0;
    int32_t xs[3], ys[3];
    uint32_t colours[3];
    uint32_t uv[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int at = 1 + (first + i) * stride;
        xs[i] = gpu_sign_extend11(w[at]) + st.offset_x;
        ys[i] = gpu_sign_extend11(w[at] >> 16) + st.offset_y;
        // Vertex 0 has no colour word of its own and takes the one in the command word, as does
        // every vertex of a flat polygon. Later gouraud vertices have theirs just before the
        // position.
        colours[i] = (gouraud && first + i > 0 ? w[at - 1] : w[0]) & 0xFFFFFF;
        if (textured) uv[i] = w[at + 1] & 0xFFFF;
    }
    uint32_t semi_mode = (st.texpage >> 5) & 3;
    SourceTextureParams tex{};
    if (textured) {
        // The page attribute is the upper half of the second vertex's texture word: word 4 with a
        // stride of 2, word 5 with a stride of 3. It is read there for either triangle.
        const uint32_t attribute = w[1 + stride + 1] >> 16;
        // Both triangles come from one command, so the page is taken, and the palette load
        // requested, with the first one only.
        if (!second) take_polygon_page(attribute);
        tex.uv0 = uv[0];
        tex.uv1 = uv[1];
        tex.uv2 = uv[2];
        tex.texture_window = st.texture_window;
        tex.texpage = static_cast<uint16_t>(attribute & 0x1FF);
        tex.clut = static_cast<uint16_t>(w[2] >> 16);
        tex.raw = (w[0] >> 24) & 1;
        tex.load_palette = second ? 0 : 1;
        // A textured polygon blends by its own page attribute, which replaces the mode taken from
        // the runtime's texpage.
        semi_mode = (attribute >> 5) & 3;
    }
    gr_set_semi_transparency(static_cast<int>((w[0] >> 25) & 1), static_cast<int>(semi_mode));
    uint32_t loads = 0;
    if (!gr_draw_source_triangle(xs, ys, colours, gouraud ? 1 : 0, static_cast<int>((st.texpage >> 9) & 1),
                                 skip_on(st), static_cast<int>(st.readout_parity & 1), textured ? &tex : nullptr,
                                 &loads)) {
        halt_not_native();
    }
    return loads;
}

void count_reference_command(uint32_t op) {
    ++gp0_opcode_count[op];
    if (op == 0x02)
        ++gp0_fill_count;
    else if (op >= 0x80 && op <= 0x9F)
        ++gp0_copy_count;
    else if (op >= 0x20 && op <= 0x7F)
        ++gp0_draw_count;
}

// Commands the reference draws take are counted here; the executor counts the
// others itself.
uint32_t run_command() {
    const uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    if (op == 0x02 || op == 0x80 || (op >= 0x40 && op <= 0x7F)) {
        count_reference_command(op);
        return gpu_source_draw_block();
    }
    if (op >= 0x20 && op <= 0x3F) {
        count_reference_command(op);
        return gpu_source_draw_triangle(false);
    }
    // The texture side is told of these commands before the executor runs them. They report no
    // loads, so the result is 0.
    if (op == 0x01)
        gr_source_texture_control(kSourceTexFlush, 0);
    else if (op == 0xA0)
        gr_source_texture_control(kSourceTexVramWritten, 0);
    else if (op == 0xE1)
        gr_source_texture_control(kSourceTexDrawMode, g_gpu.gp0_cmd_buf[0]);
    gp0_execute_command();
    return 0;
}

}  // namespace

// A record is a kind, a word count and then the words. Returns the load count of a draw, and 0 for
// other commands, transfer words, empty records and unknown kinds.
extern "C" uint32_t gpu_source_dispatch(const uint32_t* record) {
    const uint32_t kind = record[0];
    // Keeps the copy inside gp0_cmd_buf; words beyond its size are ignored.
    const uint32_t count = std::min<uint32_t>(record[1], kGp0BufWords);
    const int saved_phase = g_exec_phase;
    // The phase is set for the length of the dispatch and put back at the end, so a nested call
    // leaves its caller's phase intact.
    g_exec_phase = kExecPhaseGpu;
    std::memcpy(g_gpu.gp0_cmd_buf, record + 2, count * sizeof(uint32_t));
    g_gpu.gp0_words_collected = static_cast<int>(count);
    g_gpu.gp0_words_needed = static_cast<int>(count);
    uint32_t result = 0;
    // Only the first word is passed on, so transfer data has to arrive as one record per word.
    if (kind == kKindWord && count > 0)
        gpu_write_gp0_body(record[2]);
    else if (kind == kKindCommand && count > 0)
        result = run_command();
    else if (kind == kKindFirstTriangle && count > 0)
        result = gpu_source_draw_triangle(false);
    else if (kind == kKindSecondTriangle && count > 0)
        result = gpu_source_draw_triangle(true);
    g_exec_phase = saved_phase;
    return result;
}
