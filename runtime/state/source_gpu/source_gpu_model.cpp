/*
 * Keeps the GPU's command queue, drawing-time budget and raster position in step with the guest
 * cycle counter. Incoming command words go through accept_gp0 into a FIFO; process_one starts at
 * most one command at a time, charges its cost and records a dispatch, which send_dispatch hands
 * to the sink. source_gpu_service_to replays the deadlines due up to a given cycle, with a
 * shortcut for idle stretches, and the clock raster raises frame requests as its lines change.
 * State lives in the live records, apart from the sink, the enable flag and the cached horizon.
 * Initialization must come at cycle 0, and control writes are applied only after the model has
 * been served to the present.
 */
#include "runtime/state/source_gpu/source_gpu_model.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/machine/fatal.h"
#include "platform/plat_env.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/neighbours.h"
#include "runtime/state/source_gpu/source_gpu_boundary.h"
#include "runtime/state/source_gpu/source_gpu_costs.h"
#include "runtime/state/source_gpu/source_gpu_model_internal.h"
#include "runtime/state/source_gpu/source_probes.h"

extern "C" {
// Entry points such as the GP0 and GP1 writes return at once while this is 0;
// source_gpu_runtime_init sets it.
int32_t g_source_gpu_runtime_enabled = 0;
}

namespace {

constexpr const char* kBoundedQuadModel = "octoshock-2.2.2-bounded-quad";
constexpr uint64_t kServiceAhead = 128;
constexpr uint32_t kFifoWords = 32;
constexpr uint32_t kFifoLimit = 15;  // more queued words than this overflow
// Equals what 128 cycles earn at 2 units each, so idle time cannot be saved up beyond one service
// interval.
constexpr int32_t kBudgetCeiling = 256;
constexpr uint32_t kClocksPerCycleQ16 = kRasterGpuClocksPerCycleQ16;
constexpr uint32_t kTailClocks = kRasterShortPhase;
constexpr uint32_t kLineMask = 0x1FF;
constexpr uint32_t kModeInterlaced = 1u << 5;
constexpr uint32_t kModeInterlaced480 = (1u << 2) | (1u << 5);
constexpr uint32_t kModePal = 1u << 3;
constexpr uint32_t kShaded = 1u << 28;
constexpr uint32_t kQuad = 1u << 27;
constexpr uint32_t kTextured = 1u << 26;
constexpr uint32_t kTexpageDrawToDisplay = 1u << 10;

// Any phase but kIdle claims the incoming words as operands or data. kIdle has to stay 0, because
// reset_fifo_state clears the phase by assigning 0.
enum Phase : uint32_t { kIdle = 0, kQuadHalf = 2, kUpload = 4, kReadback = 8 };
enum Kind : uint32_t { kNone = 0, kWhole = 1, kFirstTriangle = 2, kWholeQuad = 3, kDataWord = 4 };
// An error sticks: once it is set, the next GP0 word or command step ends the program.
enum Error : uint32_t { kUnsupported = 1, kOverflow = 2, kReversed = 3 };

GpuSourceDispatchSink s_sink = nullptr;

SourceGpuModelRecords& rec() {
    return *source_gpu_records_live();
}
SourceGpuCommandState& cmd() {
    return rec().command;
}
SourceGpuClock& clk() {
    return rec().clock;
}

uint64_t now() {
    return psx_get_cycle_count();
}

uint32_t opcode(uint32_t word) {
    return word >> 24;
}

bool immediate_opcode(uint32_t op) {
    return op == 0x00 || (op >= 0x03 && op <= 0x1E);
}
bool corner_opcode(uint32_t op) {
    return op >= 0xE3 && op <= 0xE5;
}
// Only the top four bits of each halfword are compared, so 0x55555555 and 0x5FFF5000 both end a
// polyline.
bool is_terminator(uint32_t word) {
    return (word & 0xF000F000u) == 0x50005000u;
}

int32_t sext11(uint32_t v) {
    return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400;
}

// ---- raster clocks ----

uint64_t phase_end_cycles(const PsxRasterState& r) {
    // The first whole cycle count at which the phase's remaining clocks have passed, with the
    // fraction already earned taken off. Rounding up matters: rounding down could stop a step just
    // short of the phase end.
    return ((uint64_t)r.phase_left * 65536 - r.fraction + (kClocksPerCycleQ16 - 1)) / kClocksPerCycleQ16;
}

uint32_t readout_line(const PsxRasterState& r, uint32_t o) {
    if ((r.display_mode & kModeInterlaced480) == kModeInterlaced480)
        return (r.display_y + r.odd_line + 2 * o) & kLineMask;
    return (r.display_y + o) & kLineMask;
}

void begin_display_line(PsxRasterState& r) {
    r.in_vblank = 0;
    // Uses display_line before it is advanced, so the first displayed line reads offset 0.
    r.vram_line = readout_line(r, r.display_line);
    r.display_line = (r.display_line + 1) & kLineMask;
}

// A line starts, `elapsed` GPU clocks after the step's first position.
void line_start(PsxRasterState& r, uint64_t elapsed, uint64_t old_cycle, uint32_t old_fraction) {
    r.line_parity ^= 1;
    r.line += 1;
    // The field is chosen one line before the wrap because the wrap derives the new field's length
    // from it: 263 lines for field 0, 262 for field 1.
    if (r.line == r.lines_in_field - 1) r.field = (r.display_mode & kModeInterlaced) ? r.field ^ 1 : 0;
    if (r.line >= r.lines_in_field) {
        r.line = 0;
        r.lines_in_field = 263 - r.field;
    }
    // Default for lines that are not displayed; begin_display_line overwrites it for the others.
    r.vram_line = r.display_y;
    const uint32_t start = r.vblank_end_line, end = r.vblank_start_line;
    if (r.line == end) {
        if (!r.in_vblank) {
            // The parity is latched as blanking begins, so it holds for all the displayed lines
            // that follow.
            r.odd_line = (r.display_mode & kModeInterlaced480) == kModeInterlaced480 ? r.field ^ 1 : 0;
            r.display_line = 0;
            // Equal start and end lines leave no blanking interval, so control falls through and
            // the line is displayed.
            if (start != end) {
                r.rises += 1;
                // Dates the edge from the start of the step plus the clocks elapsed up to this
                // line, rounded up to a whole cycle. A long step thus reports the same edge cycle
                // as several short ones.
                r.edge_cycle = old_cycle + (elapsed * 65536 + (kClocksPerCycleQ16 - 1) - old_fraction) /
                                               kClocksPerCycleQ16;
                r.in_vblank = 1;
                return;
            }
        } else if (start != end) {
            return;
        }
        begin_display_line(r);
    } else if (r.line == start || !r.in_vblank) {
        begin_display_line(r);
    }
}

// A line (not line 0) that a frame request follows once the field has wrapped.
bool request_line(const PsxRasterState& r, uint32_t blank_before) {
    return (!blank_before && r.in_vblank && r.line > 231) || r.line == 256 || r.line == r.lines_in_field - 1;
}

// Frame requests follow the clock raster's line changes.
void note_frame_request(uint32_t line_before, uint32_t blank_before) {
    SourceGpuClock& c = clk();
    const PsxRasterState& r = c.raster;
    // Only the line before and the line after the step are compared. A step across several lines
    // would hide those between, which is why the clock raster is served at each phase end.
    if (r.line == line_before) return;
    if (r.line == 0) {
        c.frame_wrapped = 1;
        return;
    }
    if (request_line(r, blank_before) && c.frame_wrapped && !c.frame_pending) {
        c.frame_pending = 1;
        c.frame_request = r.cycle;
    }
}

void clock_raster_to(uint64_t t) {
    PsxRasterState& r = clk().raster;
    // Taken before the step, since note_frame_request has to see both sides of it.
    const uint32_t line = r.line, blank = r.in_vblank;
    source_gpu_raster_step(&r, t);
    note_frame_request(line, blank);
    clk().service_cycle = t;
}

// ---- dispatch ----

void dispatch(Kind kind, const uint32_t* words, uint32_t count) {
    // Only records the command; send_dispatch passes it on. `count` must be at most 12, and the
    // unused words are zeroed so that none from an earlier command remain.
    SourceGpuCommandState& k = cmd();
    memmove(k.dispatch_words, words, count * sizeof(uint32_t));
    memset(k.dispatch_words + count, 0, (12 - count) * sizeof(uint32_t));
    k.dispatch_count = count;
    k.dispatch_kind = kind;
}

void send_dispatch() {
    SourceGpuCommandState& k = cmd();
    if (k.dispatch_kind == kNone || !s_sink) return;
    // The sink gets the address of dispatch_kind and returns a further cost. With no sink set,
    // nothing is sent and nothing more is charged.
    const int32_t cost = (int32_t)s_sink(&k.dispatch_kind);
    // Subtracting in 64 bits and then truncating avoids signed overflow in the budget.
    k.budget = (int32_t)(uint32_t)((int64_t)k.budget - cost);
}

// ---- the FIFO ----

void take(uint32_t n, uint32_t* out) {
    // The oldest word stays at index 0, so removal shifts the rest down and zeroes the freed tail.
    // `n` must not exceed `queued`, or the unsigned count would wrap.
    SourceGpuCommandState& k = cmd();
    if (out) memcpy(out, k.fifo, n * sizeof(uint32_t));
    memmove(k.fifo, k.fifo + n, (kFifoWords - n) * sizeof(uint32_t));
    memset(k.fifo + kFifoWords - n, 0, n * sizeof(uint32_t));
    k.queued -= n;
}

void clear_fifo() {
    SourceGpuCommandState& k = cmd();
    memset(k.fifo, 0, sizeof k.fifo);
    k.queued = 0;
}

uint32_t polygon_words(uint32_t word) {  // the first triangle's words
    // Flat untextured needs 1 command word and 3 vertices. Shading adds only 2 words because the
    // first colour sits in the command word, so a shaded, textured triangle takes 4 + 2 + 3 = 9.
    return 4 + ((word & kShaded) ? 2 : 0) + ((word & kTextured) ? 3 : 0);
}
uint32_t vertex_stride(uint32_t word) {
    return 1 + ((word & kShaded) ? 1 : 0) + ((word & kTextured) ? 1 : 0);
}

// Length of the queued command at `pos`; false while it is not complete.
bool command_length(uint32_t pos, uint32_t* len) {
    const SourceGpuCommandState& k = cmd();
    const uint32_t word = k.fifo[pos], op = opcode(word);
    const uint32_t avail = k.queued - pos;
    uint32_t n = 1;
    if (op >= 0x20 && op <= 0x3F) {
        // `v` is the number of words per vertex. A flat textured quadrilateral has v = 2, so 3 * 2
        // + 1 + 2 = 9 words. When shaded, the command word already counts as the first colour.
        const uint32_t v = ((word & kShaded) ? 2 : 1) + ((word & kTextured) ? 1 : 0);
        n = 3 * v + ((word & kShaded) ? 0 : 1) + ((word & kQuad) ? v : 0);
    } else if (op >= 0x40 && op <= 0x5F) {
        n = (word & kShaded) ? 4 : 3;
        if (word & kQuad) {
            const uint32_t step = (word & kShaded) ? 2 : 1;
            // Looks for a terminator only where a new vertex group would begin. A shaded polyline
            // steps by two, so a vertex word is not taken for a terminator.
            for (uint32_t i = n; i < avail; i += step) {
                if (is_terminator(k.fifo[pos + i])) {
                    *len = i + 1;
                    return true;
                }
            }
            return false;
        }
    } else if (op >= 0x60 && op <= 0x7F) {
        n = 2 + ((word & kTextured) ? 1 : 0) + (((word >> 27) & 3) == 0 ? 1 : 0);
    } else if (op == 0x80) {
        n = 4;
    } else if (op == 0x02 || op == 0xC0) {
        n = 3;
    } else if (op == 0xA0) {
        // The length depends on the size word, so nothing can be said before the third word is
        // queued. A 3 by 3 upload holds 9 pixels, two to a word, giving 3 + 5 = 8 words.
        if (avail < 3) return false;
        const uint32_t size = k.fifo[pos + 2];
        const uint32_t w = ((size - 1) & 0x3FF) + 1, h = (((size >> 16) - 1) & 0x1FF) + 1;
        n = 3 + (w * h + 1) / 2;
    }
    *len = n;
    return n <= avail;
}

// Clip corners are unsigned 10-bit fields, while the offset is a pair of signed 11-bit fields.
// Both take effect at once for commands priced later. The default case is 0xE5, since callers
// check corner_opcode first.
void apply_corner(uint32_t word) {
    SourceGpuCommandState& k = cmd();
    switch (opcode(word)) {
        case 0xE3:
            k.clip_x1 = (int32_t)(word & 0x3FF);
            k.clip_y1 = (int32_t)((word >> 10) & 0x3FF);
            break;
        case 0xE4:
            k.clip_x2 = (int32_t)(word & 0x3FF);
            k.clip_y2 = (int32_t)((word >> 10) & 0x3FF);
            break;
        default:
            k.offset_x = sext11(word);
            k.offset_y = sext11(word >> 11);
            break;
    }
}

bool interlaced_480(const SourceGpuCommandState& k) {
    return (k.display_mode & kModeInterlaced480) == kModeInterlaced480;
}

// Words an idle command needs before it can start (polylines their first
// segment, quadrilaterals their first three vertices).
uint32_t start_words(uint32_t word) {
    // Unlike command_length, this counts only what the first step consumes: a flat textured
    // quadrilateral starts with 7 of its 9 words, and an upload starts with 3, before its pixel
    // data.
    const uint32_t op = opcode(word);
    if (op >= 0x20 && op <= 0x3F) return polygon_words(word);
    if (op >= 0x40 && op <= 0x5F) return (word & kShaded) ? 4 : 3;
    if (op >= 0x60 && op <= 0x7F) return 2 + ((word & kTextured) ? 1 : 0) + (((word >> 27) & 3) == 0 ? 1 : 0);
    if (op == 0x80) return 4;
    if (op == 0x02 || op == 0xA0 || op == 0xC0) return 3;
    return 1;
}

void start_polygon(uint32_t n) {
    SourceGpuCommandState& k = cmd();
    const uint32_t word = k.command_words[0];
    // Clip rows beyond 511 stop the model, as do polygons under the interlace line skip unless
    // interlace_polygons_allowed is set, which initialization does.
    if (k.clip_y1 > 511 || k.clip_y2 > 511 ||
        (interlaced_480(k) && !(k.texpage & kTexpageDrawToDisplay) && !k.interlace_polygons_allowed)) {
        k.error = kUnsupported;
        return;
    }
    if (word & kTextured) {
        // The page sits in the upper half of the second vertex's texture word: index 4 when flat,
        // 5 when shaded. Only bits 0 to 8 and 11 are replaced; the others, among them the
        // draw-to-display bit, keep what 0xE1 set.
        const uint32_t page = k.command_words[2 + vertex_stride(word)] >> 16;
        k.texpage = (k.texpage & ~0x9FFu) | (page & 0x9FF);
    }
    const int32_t cost = source_gpu_triangle_cost(&k, 1);
    if (cost < 0) {
        k.error = kUnsupported;
        return;
    }
    k.budget -= cost;
    k.polygon_count += 1;
    // Half of a quadrilateral is charged and dispatched now. The phase then holds the queue until
    // the fourth vertex arrives and the budget is out of debt.
    if (word & kQuad) {
        k.phase = kQuadHalf;
        dispatch(kFirstTriangle, k.command_words, n);
    } else {
        dispatch(kWhole, k.command_words, n);
    }
}

void start_line(uint32_t n) {
    SourceGpuCommandState& k = cmd();
    const uint32_t word = k.command_words[0];
    const bool shaded = word & kShaded;
    const uint32_t v1 = k.command_words[shaded ? 3 : 2];
    k.budget -= source_gpu_line_cost(18, k.command_words[1], v1);
    // A polyline keeps its last vertex and colour, because each later segment brings only its new
    // end point.
    if (word & kQuad) {
        k.polyline_active = 1;
        k.polyline_command = opcode(word);
        k.polyline_vertex = v1;
        k.polyline_color = (shaded ? k.command_words[2] : word) & 0xFFFFFF;
    }
    dispatch(kWhole, k.command_words, n);
}

void start_command() {
    SourceGpuCommandState& k = cmd();
    const uint32_t word = k.fifo[0], op = opcode(word);
    const uint32_t n = start_words(word);
    // A command may start on any budget that is not negative, even if its cost exceeds it. The
    // debt is what delays the next one: starting at 100 with a cost of 4128 leaves -4028, which
    // takes 2014 cycles to earn back.
    if (k.budget < 0 || k.queued < n) return;
    // Cleared so that a short command leaves no operands of a longer one behind it.
    memset(k.command_words, 0, sizeof k.command_words);
    take(n, k.command_words);
    k.last_command = op;
    if (op >= 0x20 && op <= 0x3F) return start_polygon(n);
    if (op >= 0x40 && op <= 0x5F) return start_line(n);
    int32_t cost = 2;
    if (op >= 0x60 && op <= 0x7F) {
        cost = source_gpu_rect_cost(&k, k.command_words);
    } else if (op == 0x80) {
        cost = source_gpu_copy_cost(k.command_words);
    } else if (op == 0x02) {
        cost = source_gpu_fill_cost(&k, k.command_words);
    } else if (op == 0xA0 || op == 0xC0) {
        const uint32_t size = k.command_words[2];
        const uint32_t w = ((size - 1) & 0x3FF) + 1, h = (((size >> 16) - 1) & 0x1FF) + 1;
        // Two pixels fit in a word, and an odd pixel count rounds up. The count goes down by one
        // for each uploaded or read word, and the phase ends at zero.
        k.transfer_words = (w * h + 1) / 2;
        k.phase = op == 0xA0 ? kUpload : kReadback;
    } else if (op == 0xE1) {
        k.texpage = word & 0x3FFF;
    } else if (op == 0xE2) {
        k.texture_window = word & 0xFFFFF;
    } else if (op == 0xE6) {
        k.mask = word & 3;
    }
    k.budget -= cost;
    dispatch(kWhole, k.command_words, n);
}

void finish_quad() {
    SourceGpuCommandState& k = cmd();
    const uint32_t word = k.command_words[0];
    const uint32_t stride = vertex_stride(word), first = polygon_words(word);
    if (k.queued < stride) return;
    // The fourth vertex is placed right behind the first triangle's words, where
    // source_gpu_triangle_cost looks for it when asked for the second triangle.
    take(stride, k.command_words + first);
    const int32_t cost = source_gpu_triangle_cost(&k, 0);
    if (cost < 0) {
        k.error = kUnsupported;
        return;
    }
    k.quad_count += 1;
    k.budget -= cost;
    k.phase = kIdle;
    // The second dispatch carries the complete command, not just the vertex that was added.
    dispatch(kWholeQuad, k.command_words, first + stride);
}

void polyline_segment() {
    SourceGpuCommandState& k = cmd();
    // Checked before the word count, since a terminator is a single word even in a shaded
    // polyline. It empties the whole queue, not only its own slot.
    if (is_terminator(k.fifo[0])) {
        clear_fifo();
        k.polyline_active = 0;
        return;
    }
    const bool shaded = (k.polyline_command << 24) & kShaded;
    const uint32_t need = shaded ? 2 : 1;
    if (k.queued < need) return;
    uint32_t in[2] = {};
    take(need, in);
    uint32_t segment[4];
    uint32_t n = 0;
    // Rebuilds the segment as a command of its own: the saved colour and vertex first, then the
    // new end point. Only afterwards are the saved values moved on to the new end.
    segment[n++] = (k.polyline_command << 24) | k.polyline_color;
    segment[n++] = k.polyline_vertex;
    if (shaded) segment[n++] = in[0];
    const uint32_t vertex = in[need - 1];
    segment[n++] = vertex;
    if (shaded) k.polyline_color = in[0] & 0xFFFFFF;
    k.budget -= source_gpu_line_cost(16, k.polyline_vertex, vertex);
    k.polyline_vertex = vertex;
    dispatch(kWhole, segment, n);
}

// Runs at most one command from the FIFO.
void process_one() {
    SourceGpuCommandState& k = cmd();
    // The order of the tests decides who owns the head word. Transfers, half-drawn quadrilaterals
    // and polylines come first, as their data may look like any opcode.
    if (k.queued == 0 || k.phase == kReadback) return;
    if (k.phase == kUpload) {
        if (k.budget < 0) return;
        uint32_t word = 0;
        take(1, &word);
        dispatch(kDataWord, &word, 1);
        if (--k.transfer_words == 0) k.phase = kIdle;
        return;
    }
    if (k.phase == kQuadHalf) {
        if (k.budget >= 0) finish_quad();
        return;
    }
    if (k.polyline_active) {
        if (k.budget >= 0) polyline_segment();
        return;
    }
    const uint32_t op = opcode(k.fifo[0]);
    // These run whatever the budget is, though they still wait behind the commands queued before
    // them.
    if (immediate_opcode(op) || corner_opcode(op)) {
        uint32_t word = 0;
        take(1, &word);
        if (corner_opcode(op)) apply_corner(word);
        dispatch(kWhole, &word, 1);
        return;
    }
    start_command();
}

// ---- accepting GP0 words ----

[[noreturn]] void reject(uint32_t word, const char* message) {
    fprintf(stderr, "[source-gpu-service] rejected incoming GP0=%08X error=%u\n", word, cmd().error);
    source_gpu_fatal(message);
}

bool overflows() {
    const SourceGpuCommandState& k = cmd();
    uint32_t count = k.queued;
    // While the budget is in debt, some head commands have words discounted from the fill level.
    // With a fill command at the head, 17 queued words count as 15 and one more is accepted; with
    // a polygon there, nothing is taken off.
    if (k.budget < 0 && count > 0) {
        const uint32_t head = k.fifo[0], op = opcode(head);
        uint32_t in_flight = 1;
        if (op >= 0x20 && op <= 0x5F)
            in_flight = 0;
        else if ((op >= 0x60 && op <= 0x7F && (((head >> 27) & 3) == 0 || (head & kTextured))) || op == 0x02)
            in_flight = 2;
        count -= std::min(in_flight, count);
    }
    return count > kFifoLimit;
}

void append(uint32_t word, bool checked) {
    SourceGpuCommandState& k = cmd();
    // The limit is tested before the word is stored. Words that continue a running command are
    // held to the raw count, others to the discounted one.
    if (checked ? overflows() : k.queued > kFifoLimit) {
        k.error = kOverflow;
        reject(word, "unsupported GP0 word");
    }
    k.fifo[k.queued++] = word;
    process_one();
    if (k.error) reject(word, "unsupported GP0 word");
    send_dispatch();
}

// Walks the queue command by command. When the walk ends exactly at the tail, the next word is a
// new opcode; otherwise it is an operand, which accept_gp0 must not judge as an opcode.
bool queued_commands_complete() {
    const SourceGpuCommandState& k = cmd();
    uint32_t pos = 0;
    while (pos < k.queued) {
        uint32_t len = 0;
        if (!command_length(pos, &len)) return false;
        pos += len;
    }
    return true;
}

bool queueable_opcode(uint32_t op, bool fifo_empty) {
    if (op >= 0x20 && op <= 0x80) return true;
    if (op == 0xA0 || op == 0xC0) return true;
    // With an empty queue the immediate and corner opcodes have already been executed by the
    // caller, so the accepted set is narrower here than behind waiting commands.
    if (fifo_empty) return op == 0x01 || op == 0x02 || op == 0xE1 || op == 0xE2 || op == 0xE6;
    return op <= 0x1E || (op >= 0xE1 && op <= 0xE6);
}

void accept_gp0(uint32_t word) {
    SourceGpuCommandState& k = cmd();
    if (k.error) reject(word, "unsupported GP0 word");
    k.dispatch_kind = kNone;
    if (k.polyline_active || k.phase != kIdle) return append(word, false);
    const uint32_t op = opcode(word);
    if (k.queued == 0) {
        // With nothing ahead of it, such a word skips the queue and runs at once, even while the
        // budget is in debt.
        if (immediate_opcode(op) || corner_opcode(op)) {
            if (corner_opcode(op)) apply_corner(word);
            dispatch(kWhole, &word, 1);
            return send_dispatch();
        }
    } else if (!queued_commands_complete()) {
        return append(word, true);
    }
    if (!queueable_opcode(op, k.queued == 0)) {
        k.error = kUnsupported;
        reject(word, "unsupported GP0 word");
    }
    append(word, true);
}

// ---- GP1 ----

void reset_display(PsxRasterState& r) {
    r.display_mode = 0;
    r.vblank_end_line = 16;
    r.vblank_start_line = 256;
    r.display_y = 0;
}

void reset_fifo_state(SourceGpuCommandState& k) {
    // A reset cancels drawing debt but keeps a positive budget. The error code is not cleared.
    k.budget = std::max(k.budget, 0);
    k.queued = k.phase = k.last_command = k.polyline_active = k.transfer_words = k.dispatch_kind = 0;
    memset(k.fifo, 0, sizeof k.fifo);
}

void apply_gp1(uint32_t word) {
    SourceGpuModelRecords& m = rec();
    SourceGpuCommandState& k = m.command;
    // Both rasters carry their own copy of the display registers, as they are served at different
    // cycles. A change to only one would let their line timing drift apart.
    PsxRasterState* rasters[2] = {&m.clock.raster, &m.draw_raster};
    // Only six opcode bits are decoded, so 0x40 acts like 0x00. Opcodes without a case change no
    // register, but the refresh below still runs.
    switch ((word >> 24) & 0x3F) {
        case 0x00:
            reset_fifo_state(k);
            k.offset_x = k.offset_y = 0;
            k.dma_direction = 0;
            k.clip_x1 = k.clip_y1 = k.clip_x2 = k.clip_y2 = 0;
            k.texpage = k.texture_window = k.mask = k.display_mode = 0;
            for (PsxRasterState* r : rasters) reset_display(*r);
            break;
        case 0x01:
            reset_fifo_state(k);
            break;
        case 0x04:
            k.dma_direction = word & 3;
            break;
        case 0x05:
            for (PsxRasterState* r : rasters) r->display_y = (word >> 10) & kLineMask;
            break;
        case 0x07:
            for (PsxRasterState* r : rasters) {
                r->vblank_end_line = word & 0x3FF;
                r->vblank_start_line = (word >> 10) & 0x3FF;
            }
            break;
        case 0x08:
            k.display_mode = word & 0xFF;
            if (word & kModePal) source_gpu_fatal("unsupported GP1 control");
            for (PsxRasterState* r : rasters) r->display_mode = word & 0xFF;
            break;
        default:
            break;
    }
    // Derived from the new display line, so later costs skip the right lines without waiting for a
    // command step.
    k.readout_parity = (m.draw_raster.display_y + m.draw_raster.odd_line) & 1;
    // A display change can move the next frame request line, so the cached horizon no longer
    // holds. The two lines below bring the next service forward for the same reason.
    source_gpu_horizon_forget();
    psx_service_at_next_charge();
    g_psx_cycle_fast_limit = 0;
}

// ---- status ----

constexpr uint32_t kStatusDmaBlock = 1u << 28;
constexpr uint32_t kStatusCommand = 1u << 26;
constexpr uint32_t kStatusSendVram = 1u << 27;

uint32_t ready_bits(const SourceGpuCommandState& k) {
    // During a transfer the queue has to drain before another DMA block is welcome; a readback
    // also reports that VRAM data can be sent.
    if (k.phase == kUpload || k.phase == kReadback)
        return (k.queued == 0 ? kStatusDmaBlock : 0) | (k.phase == kReadback ? kStatusSendVram : 0);
    if (k.phase == kQuadHalf) return 0;
    if (k.queued == 0) return (k.budget >= 0 ? kStatusCommand : 0) | (k.polyline_active ? 0 : kStatusDmaBlock);
    if (k.polyline_active) return 0;
    const uint32_t head = k.fifo[0], op = opcode(head);
    // Stays 0 for polygons, lines and the remaining opcodes, so no block is accepted while one of
    // them heads the queue. A textured rectangle has a limit of 3 and reports ready with 1 or 2
    // words queued.
    uint32_t limit = 0;
    if (op == 0x80 || op == 0xA0 || op == 0xC0 || op == 0x01 || op == 0xE1 || op == 0xE2 || op == 0xE6)
        limit = 2;
    else if (op >= 0x60 && op <= 0x7F)
        limit = 2 + (((head & kTextured) || ((head >> 27) & 3) == 0) ? 1 : 0);
    else if (op == 0x02)
        limit = 3;
    return k.queued < limit ? kStatusDmaBlock : 0;
}

// Serves the model to the current cycle, which must not lie before what it
// has been served already (else the caller's fatal `message`).
uint64_t serve_to_now(const char* message) {
    const uint64_t t = now();
    if (t < clk().service_cycle) source_gpu_fatal(message);
    source_gpu_service_to(t);
    return t;
}

// ---- idle steps ----
// Nothing queued or in flight and no DMA row or MDEC running: a command step
// then only gains budget, brings the draw raster and the readout parity up
// and serves the idle DMA rows, and a run of such steps leaves what its last
// one does alone (the budget's gain and its ceiling add up, each raster
// step adds up, a DMA row is served to the latest point).
bool steps_idle() {
    const SourceGpuCommandState& k = cmd();
    return k.queued == 0 && k.phase == kIdle && !k.polyline_active && k.error == 0 && !dma_source_transfer_active() &&
           !mdec_source_active();
}

// The last of the deadlines `first`, `first` + 128, ... that lies at or
// before `t` (`first` <= `t`).
uint64_t last_due_by(uint64_t first, uint64_t t) {
    // For first 100 and t 400, two whole intervals fit and the result is 356. With `first` after
    // `t` the unsigned difference would wrap.
    return first + (t - first) / kServiceAhead * kServiceAhead;
}

// The cycle the clock raster's current line phase ends at.
uint64_t phase_end_at(const PsxRasterState& r) {
    return r.cycle + phase_end_cycles(r);
}

// source_gpu_service_to's loop with every command step idle. The DMA steps
// come every 128 cycles on their own; the command steps every 128 cycles
// within a line phase and on its end, where alone the clock raster's line
// can change (and with it a frame request). So the clock raster is served
// at each phase end and at `t`, and the command and DMA steps once at the
// last of theirs. That needs the next command step within the phase, as
// the steps put it (a record may put it past): else the full loop runs.
bool idle_phases_hold() {
    const SourceGpuClock& c = clk();
    return steps_idle() && c.gpu_due <= phase_end_at(c.raster);
}

void idle_service_to(uint64_t t) {
    SourceGpuClock& c = clk();
    uint64_t last = 0, last_dma = 0;
    const bool dma = c.dma_due <= t;
    if (dma) {
        // The missed DMA deadlines collapse into the latest one, and the next stays on the same
        // 128-cycle grid.
        last = last_dma = last_due_by(c.dma_due, t);
        c.dma_due = last_dma + kServiceAhead;
    }
    while (c.gpu_due <= t) {
        const uint64_t end = phase_end_at(c.raster);
        if (end <= t) {
            clock_raster_to(end);
            last = std::max(last, end);
            c.gpu_due = end + std::min(kServiceAhead, phase_end_cycles(c.raster));
        } else {
            // The phase outlasts `t`, so the steps inside it collapse too: with gpu_due 128, t 300
            // and a phase end at 1000, the step is 256 and the next deadline 384.
            const uint64_t step = last_due_by(c.gpu_due, t);
            last = std::max(last, step);
            c.gpu_due = step + std::min(kServiceAhead, end - step);
        }
    }
    // One step stands for all the skipped ones. The caller makes sure that a deadline was due, so
    // `last` has been set by now.
    source_gpu_command_step(last, kSourceGpuStepPlain);
    // The plain step above leaves the DMA rows alone, and their latest deadline may be earlier
    // than `last`, so they are served separately.
    if (dma) dma_source_gpu_service_at(last_dma);
    clock_raster_to(t);
}

// ---- the quiet horizon ----
// While the model is quiet (nothing queued or in flight, budget not in debt,
// no DMA row, MDEC or probe that a step feeds), a service step changes only
// what time alone decides: the budget's gain, the draw raster, the DMA rows'
// served point, the next deadlines. Served later, the steps are taken at
// their own cycles with the same results. What must not come later is the
// serve that raises a frame request, since the CPU boundary after it takes
// the frame return. So the clock is asked to come back at the last service
// step before the clock raster's next request line (the horizon), and from
// there on at every step as it comes.
constexpr uint32_t kHorizonPhases = 2048;  // more than a field's line phases

// An absolute cycle, worked out again only after something has called source_gpu_horizon_forget.
uint64_t s_horizon = 0;

bool model_quiet() {
    const SourceGpuCommandState& k = cmd();
    return k.queued == 0 && k.phase == kIdle && !k.polyline_active && k.error == 0 && k.budget >= 0 &&
           !dma_source_transfer_active() && dma_channels_busy_mask() == 0 && !mdec_source_active() &&
           source_cpu_boundary_probe_idle();
}

// The service steps ahead, as source_gpu_service_to takes them, on copies,
// a line phase at a time: the last step before the clock raster's next
// frame request line. Deadlines that do not follow the phase give no
// horizon.
uint64_t quiet_horizon() {
    const SourceGpuClock& c = clk();
    // A copy, so looking ahead leaves the live raster where it is.
    PsxRasterState r = c.raster;
    uint64_t gpu = c.gpu_due, dma = c.dma_due, last = c.service_cycle;
    uint32_t wrapped = c.frame_wrapped;
    for (uint32_t i = 0; i < kHorizonPhases; i++) {
        const uint64_t end = phase_end_at(r);
        // Returning the cycle already served makes the caller fall back to the ordinary next
        // event.
        if (gpu > end) return c.service_cycle;
        // Only steps strictly before the phase end count at this point, because the step on the
        // end itself may raise the request.
        if (gpu < end) last = std::max(last, last_due_by(gpu, end - 1));
        if (dma < end) last = std::max(last, last_due_by(dma, end - 1));
        const uint32_t line = r.line, blank = r.in_vblank;
        source_gpu_raster_step(&r, end);
        if (r.line != line) {
            if (r.line == 0)
                wrapped = 1;
            else if (wrapped && request_line(r, blank))
                return last;
        }
        if (dma <= end) dma = last_due_by(dma, end) + kServiceAhead;
        gpu = end + std::min(kServiceAhead, phase_end_cycles(r));
        last = end;
    }
    return last;
}

}  // namespace

extern "C" {

uint32_t source_gpu_runtime_cycles_to_service(void) {
    const uint32_t next = source_gpu_runtime_cycles_to_event();
    g_psx_service_point_lazy = 0;
    // A busy model leaves here before the forgotten mark is consumed, so the horizon is still
    // recomputed once the model is quiet.
    if (next <= 1 || !model_quiet()) return next;
    if (source_gpu_horizon_take_forgotten()) s_horizon = quiet_horizon();
    const uint64_t t = now();
    // When the horizon is no later than the ordinary deadline, waiting for it gains nothing, and
    // the service point is not marked lazy.
    if (s_horizon <= t + next) return next;
    g_psx_service_point_lazy = 1;
    return (uint32_t)std::min<uint64_t>(s_horizon - t, 0xFFFFFFFFu);
}

void source_gpu_fatal(const char* message) {
    fprintf(stderr, "[source-gpu-service] %s at %llu\n", message, (unsigned long long)now());
    fflush(stderr);
    exit(2);
}

uint64_t source_gpu_phase_end_cycles(void) {
    return phase_end_cycles(clk().raster);
}

void source_gpu_raster_step(PsxRasterState* rp, uint64_t t) {
    PsxRasterState& r = *rp;
    const uint64_t old_cycle = r.cycle;
    const uint32_t old_fraction = r.fraction;
    // Q16 arithmetic: the whole clocks sit above bit 16 and the remainder is carried in
    // `fraction`, so many small steps add up to the same as one large one. The cycle difference is
    // cut to 32 bits, which callers have to respect.
    const uint64_t q = (uint64_t)(uint32_t)(t - r.cycle) * kClocksPerCycleQ16 + r.fraction;
    uint64_t clocks = q >> 16;
    r.fraction = (uint32_t)(q & 0xFFFF);
    r.cycle = t;
    if (clocks < r.phase_left) {
        r.phase_left -= (uint32_t)clocks;
        return;
    }
    clocks -= r.phase_left;
    uint64_t elapsed = r.phase_left;
    // Each line is a long phase followed by a short tail. If the long one just ended, its tail
    // must be used up before the next line can start.
    if (r.short_phase == 0) {
        if (clocks < kTailClocks) {
            r.short_phase = 1;
            r.phase_left = kTailClocks - (uint32_t)clocks;
            return;
        }
        clocks -= kTailClocks;
        elapsed += kTailClocks;
    }
    for (;;) {
        line_start(r, elapsed, old_cycle, old_fraction);
        // Read after line_start has flipped the parity, so successive lines differ in length by
        // one clock.
        const uint32_t len0 = kRasterLongPhase - r.line_parity;
        if (clocks < len0) {
            r.short_phase = 0;
            r.phase_left = len0 - (uint32_t)clocks;
            return;
        }
        clocks -= len0;
        elapsed += len0;
        if (clocks < kTailClocks) {
            r.short_phase = 1;
            r.phase_left = kTailClocks - (uint32_t)clocks;
            return;
        }
        clocks -= kTailClocks;
        elapsed += kTailClocks;
    }
}

void source_gpu_command_step(uint64_t t, int mode) {
    SourceGpuModelRecords& m = rec();
    SourceGpuCommandState& k = m.command;
    if (k.error) source_gpu_fatal("unsupported command service");
    if (t < k.command_cycle) {
        k.error = kReversed;
        source_gpu_fatal("unsupported command service");
    }
    k.dispatch_kind = kNone;
    // A second step at the same cycle earns no budget and starts no command; only the raster and
    // DMA parts below run. source_gpu_service_to relies on this when both deadlines fall together.
    if (t > k.command_cycle) {
        // Two units per cycle, capped at 256: -1000 after 128 cycles becomes -744. A budget
        // already above the ceiling is kept, not cut down.
        const int64_t gained = (int64_t)k.budget + 2 * (int64_t)(t - k.command_cycle);
        k.budget = gained <= kBudgetCeiling ? (int32_t)gained : std::max(k.budget, kBudgetCeiling);
        k.command_cycle = t;
        process_one();
        if (k.error) source_gpu_fatal("unsupported command service");
        send_dispatch();
    }
    PsxRasterState& draw = m.draw_raster;
    if (t < draw.cycle || t - draw.cycle > 0xFFFFFFFFull) source_gpu_fatal("invalid draw raster time");
    source_gpu_raster_step(&draw, t);
    // Updated after process_one, so a command started in this step was priced with the parity of
    // the step before.
    k.readout_parity = (draw.odd_line + draw.display_y) & 1;
    if (mode == kSourceGpuStepDma || mode == kSourceGpuStepDmaWrite) dma_source_gpu_service_at(t);
}

void source_gpu_service_to(uint64_t t) {
    SourceGpuClock& c = clk();
    uint64_t e = std::min(c.gpu_due, c.dma_due);
    // The shortcut is taken only when a step is really due, which idle_service_to needs for its
    // single command step.
    if (t >= e && idle_phases_hold()) return idle_service_to(t);
    while (t >= e) {
        clock_raster_to(e);
        // On a tie the command step goes first and the DMA step follows in the same round, at the
        // same cycle.
        if (c.dma_due < c.gpu_due) {
            source_gpu_command_step(e, kSourceGpuStepDma);
            c.dma_due = e + kServiceAhead;
        } else {
            source_gpu_command_step(e, kSourceGpuStepPlain);
            // Measured after the clock raster has reached `e`, so the next deadline lands on the
            // line phase's end if that is nearer than 128 cycles. Frame requests depend on no
            // phase end being stepped over.
            c.gpu_due = c.service_cycle + std::min(kServiceAhead, source_gpu_phase_end_cycles());
            if (e >= c.dma_due) {
                source_gpu_command_step(e, kSourceGpuStepDma);
                c.dma_due = e + kServiceAhead;
            }
        }
        e = std::min(c.gpu_due, c.dma_due);
    }
    // Brings only the clock raster up to `t`; commands and the draw raster stay at their last
    // deadline.
    clock_raster_to(t);
}

void source_gpu_runtime_init(void) {
    // Refuses to start twice, after the clock has moved, or when another owner holds the step
    // callback, since the records begin at cycle 0.
    if (g_source_gpu_runtime_enabled || now() != 0 || g_psx_cpu_step_boundary_callback)
        source_gpu_fatal("cold initialization/CPU owner required");
    source_gpu_records_reset();
    SourceGpuModelRecords& m = rec();
    m.clock.gpu_due = m.clock.dma_due = kServiceAhead;
    m.command.interlace_polygons_allowed = 1;
    source_gpu_boundary_reset();
    g_psx_cpu_step_boundary_callback = source_gpu_cpu_boundary;
    g_psx_cpu_step_boundary_idle = source_gpu_cpu_boundary_idle;
    g_psx_cpu_step_boundary_idle_for = source_gpu_cpu_boundary;
    g_source_gpu_runtime_enabled = 1;
    source_gpu_runtime_rederive_returns();
    psx_service_at_next_charge();
    g_psx_cycle_fast_limit = 0;
}

void source_gpu_runtime_start_from_env(void) {
    const char* model = plat_env_cached("PSX_GPU_DMA_MODEL");
    // An unset variable or another model name leaves the model off without complaint; only the
    // matching name goes on to require the raster selector.
    if (!model || strcmp(model, kBoundedQuadModel) != 0) return;
    if (!source_model_raster_named()) psx_fatal_halt("source GPU model requires the source NTSC raster selector");
    source_gpu_runtime_init();
}

int source_gpu_runtime_active(void) {
    return g_source_gpu_runtime_enabled;
}

void source_gpu_runtime_set_dispatch_sink(GpuSourceDispatchSink sink) {
    s_sink = sink;
}

void source_gpu_runtime_gp0(uint32_t word) {
    if (!g_source_gpu_runtime_enabled) return;
    // Noted before the word is accepted, so the line below is printed only when the polygon count
    // leaves zero.
    const bool no_polygon_yet = cmd().polygon_count == 0;
    accept_gp0(word);
    const SourceGpuCommandState& k = cmd();
    if (no_polygon_yet && k.polygon_count != 0) {
        fprintf(stderr,
                "[source-gpu-service] first quad at %llu; budget=%d phase=%u queued=%u clip=%d,%d..%d,%d "
                "offset=%d,%d mode=%02X mask=%u\n",
                (unsigned long long)now(), k.budget, k.phase, k.queued, k.clip_x1, k.clip_y1, k.clip_x2,
                k.clip_y2, k.offset_x, k.offset_y, k.display_mode, k.mask);
    }
}

void source_gpu_runtime_gp1(uint32_t word) {
    if (!g_source_gpu_runtime_enabled) return;
    // Time up to now has to be played under the old display registers before the write changes
    // them.
    serve_to_now("reversed device time");
    apply_gp1(word);
}

void source_gpu_runtime_dma_write(void) {
    if (!g_source_gpu_runtime_enabled) return;
    // After catching up, one more step is taken at the present cycle, whether or not a deadline
    // falls on it.
    source_gpu_command_step(serve_to_now("invalid DMA write time"), kSourceGpuStepDmaWrite);
}

void source_gpu_runtime_read(void) {
    if (!g_source_gpu_runtime_enabled) return;
    SourceGpuCommandState& k = cmd();
    if (k.phase != kReadback) return;
    // Each read uses up one word of the readback, and the last one returns the phase to idle so
    // that queued commands can go on.
    if (k.transfer_words != 0) k.transfer_words -= 1;
    if (k.transfer_words == 0) k.phase = kIdle;
}

void source_gpu_runtime_advance(void) {
    if (g_source_gpu_runtime_enabled) serve_to_now("reversed device time");
}

uint32_t source_gpu_runtime_status_bits(void) {
    if (!g_source_gpu_runtime_enabled) return 0;
    const SourceGpuCommandState& k = cmd();
    return ((k.dma_direction & 2) ? 1u << 25 : 0) | ready_bits(k);
}

int source_gpu_runtime_ready(void) {
    // -2 tells callers that the model is off, which is different from 0, not ready.
    if (!g_source_gpu_runtime_enabled) return -2;
    return (ready_bits(cmd()) & kStatusDmaBlock) ? 1 : 0;
}

uint32_t source_gpu_runtime_cycles_to_event(void) {
    if (!g_source_gpu_runtime_enabled) return 0xFFFFFFFFu;
    const SourceGpuClock& c = clk();
    // Zero means a frame request is already waiting. An overdue deadline reports 1 instead, so the
    // two cases stay apart.
    if (c.frame_pending) return 0;
    const uint64_t due = std::min(c.gpu_due, c.dma_due), t = now();
    if (due <= t) return 1;
    return (uint32_t)std::min<uint64_t>(due - t, 0xFFFFFFFFu);
}

int source_gpu_service_queue_empty(void) {
    return cmd().queued == 0 ? 1 : 0;
}

int source_gpu_service_perturb(const char* key) {
    if (!g_source_gpu_runtime_enabled || !key || !*key) return 0;
    SourceGpuClock& c = clk();
    SourceGpuCommandState& k = cmd();
    // Done before the key is looked at, because a shifted clock or budget can make the cached
    // horizon wrong.
    source_gpu_horizon_forget();
    if (!strcmp(key, "service_cycle")) {
        c.service_cycle += 1;
    } else if (!strcmp(key, "service_frame_returns")) {
        c.frame_returns += 1;
    } else if (!strcmp(key, "service_budget")) {
        if (k.budget == INT32_MAX) return 0;
        k.budget += 1;
    } else if (!strcmp(key, "service_budget_debt")) {
        // The bound is the lowest 32-bit value plus 1000000, so the subtraction below cannot
        // overflow.
        if (k.budget < -2146483648LL) return 0;
        k.budget -= 1000000;
    } else {
        return 0;
    }
    return 1;
}

int source_gpu_runtime_set_frame_returns(uint32_t n) {
    if (!g_source_gpu_runtime_enabled) return 0;
    SourceGpuModelRecords& m = rec();
    m.clock.frame_returns = n;
    // The whole clock is copied, so the saved return state carries the new count along with the
    // present clock.
    m.return_clock = m.clock;
    return 1;
}

void source_gpu_runtime_copy_return(void* clock, SourceGpuCommandState* command) {
    const SourceGpuModelRecords& m = rec();
    // Either destination may be null and is then skipped. `clock` must have room for a whole clock
    // record.
    if (clock) memcpy(clock, &m.return_clock, sizeof m.return_clock);
    if (command) *command = m.return_command;
}

void source_gpu_runtime_cpu_boundary(void) {}

}  // extern "C"
