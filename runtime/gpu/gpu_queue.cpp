/*
 * Models how long GP0 commands take, using a credit that grows by two per cycle and is spent by
 * each command. In the queue model, pushed words wait in s_queue and consume feeds them to the GP0
 * decoder while the credit is not negative. In the draw-timing model commands run at once, and
 * gpu_draw_timing_charge moves the cycle at which DMA may resume. The query functions turn either
 * state into answers for the scheduler and the DMA walk. Both models get their costs from
 * gpu_queue_command_cost, which also writes s_queue.quad_second.
 */
#include "runtime/gpu/gpu_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_cost.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/machine/fatal.h"

namespace {

constexpr int kQueueWords = kGpuQueueWords;
// Idle time saves up no more than this, which is 128 cycles' worth of growth.
constexpr int32_t kCreditCap = 256;
constexpr int kExecPhaseGpu = 4;

// The three arrays run in parallel with the oldest word at index 0. A negative credit means the
// GPU is still busy with work already charged.
struct CommandQueue {
    uint32_t words[kQueueWords];
    uint32_t sources[kQueueWords];
    uint32_t ranks[kQueueWords];
    int count;
    int32_t credit;
    uint64_t last_cycle;
    int32_t quad_second;
    int walk_quad_pending;
    int32_t walk_quad_floor;
};

struct DrawTiming {
    int on;
    int32_t credit;
    uint64_t cycle;
    uint64_t dma_resume_at;
};

CommandQueue s_queue;
DrawTiming s_draw;

bool runtime_active() {
    return source_gpu_runtime_active() != 0;
}

// Brings the credit up to the current cycle: -100 grows to -40 after 30 cycles, and stops at 256
// after a long pause. The sum is 64-bit so that a long pause cannot overflow it. A credit already
// above the cap is left as it is.
void accrue_credit() {
    const uint64_t now = psx_get_cycle_count();
    if (now < s_queue.last_cycle) psx_fatal_halt("GPU queue clock moved backwards");
    const int64_t grown = int64_t{s_queue.credit} + 2 * static_cast<int64_t>(now - s_queue.last_cycle);
    if (grown <= kCreditCap)
        s_queue.credit = static_cast<int32_t>(grown);
    else if (s_queue.credit <= kCreditCap)
        s_queue.credit = kCreditCap;
    s_queue.last_cycle = now;
}

// The longer axis decides: dx 10 and dy -30 cost 2 * 30 + 16 = 76. A segment beyond the size
// limits costs just the base of 16.
int32_t segment_cost(int dx, int dy) {
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    if (adx > 1023 || ady > 511) return 16;
    return 2 * std::max(adx, ady) + 16;
}

// The cost call also sets quad_second, which lets the DMA walk go on before the whole cost is
// worked off. With credit 100, cost 300 and quad_second 120, the credit drops to -200 and the
// floor is -20, reached 90 cycles later.
void charge_command() {
    const int32_t before = s_queue.credit;
    const int32_t cost = gpu_queue_command_cost();
    s_queue.credit = before - cost;
    if (s_queue.quad_second > 0 && s_queue.quad_second < cost) {
        s_queue.walk_quad_pending = 1;
        s_queue.walk_quad_floor = before - s_queue.quad_second;
    } else {
        s_queue.walk_quad_pending = 0;
    }
}

void pop_front(uint32_t& word, uint32_t& source, uint32_t& rank) {
    word = s_queue.words[0];
    source = s_queue.sources[0];
    rank = s_queue.ranks[0];
    --s_queue.count;
    std::memmove(s_queue.words, s_queue.words + 1, s_queue.count * sizeof(uint32_t));
    std::memmove(s_queue.sources, s_queue.sources + 1, s_queue.count * sizeof(uint32_t));
    std::memmove(s_queue.ranks, s_queue.ranks + 1, s_queue.count * sizeof(uint32_t));
}

// A command may start at any credit from 0 up and push it far below zero; the next word then
// waits. Words that complete neither a command nor a polyline segment cost nothing. An active VRAM
// read holds the queue back.
void consume() {
    while (s_queue.count > 0 && s_queue.credit >= 0 && !g_gpu.vram_read_active) {
        uint32_t word, source, rank;
        pop_front(word, source, rank);
        // The decoder must see the address and rank the word was pushed with. The current values
        // belong to whatever is being sent now, so they are put back afterwards.
        const uint32_t saved_source = g_gpu.gp0_next_source_addr;
        const uint16_t saved_rank = g_gpu.gp0_ot_rank;
        g_gpu.gp0_next_source_addr = source;
        g_gpu.gp0_ot_rank = static_cast<uint16_t>(rank);
        const int saved_phase = g_exec_phase;
        g_exec_phase = kExecPhaseGpu;
        Gp0WordResult result = gpu_write_gp0_body(word);
        g_exec_phase = saved_phase;
        g_gpu.gp0_next_source_addr = saved_source;
        g_gpu.gp0_ot_rank = saved_rank;
        if (result.kind == kGp0CommandDone)
            charge_command();
        else if (result.kind == kGp0PolylineSegment)
            s_queue.credit -= segment_cost(result.dx, result.dy);
    }
}

}  // namespace

extern "C" void gpu_queue_reset_timing(void) {
    const uint64_t now = psx_get_cycle_count();
    s_queue.count = 0;
    s_queue.credit = 0;
    // The clock restarts at the current cycle, so the next accrual neither earns credit for
    // earlier time nor finds the clock running backwards.
    s_queue.last_cycle = now;
    s_queue.quad_second = 0;
    s_queue.walk_quad_pending = 0;
    s_draw.credit = 0;
    s_draw.cycle = now;
    s_draw.dma_resume_at = now;
}

extern "C" void gpu_queue_on_command_buffer_reset(void) {
    if (g_gpu.source_gpu_queue_enabled)
        gpu_queue_reset_timing();
    else
        gpu_queue_restart_draw_timing();
}

extern "C" int gpu_queue_count(void) {
    return s_queue.count;
}
extern "C" int32_t gpu_queue_credit(void) {
    return s_queue.credit;
}

// Draining first makes room and keeps the order; draining again lets the new word run at once if
// the credit allows. A queue that is still full halts, so callers have to ask gpu_queue_has_space
// beforehand.
extern "C" void gpu_queue_push_word(uint32_t word) {
    accrue_credit();
    consume();
    if (s_queue.count >= kQueueWords) psx_fatal_halt("source GPU FIFO overflow");
    s_queue.words[s_queue.count] = word;
    s_queue.sources[s_queue.count] = g_gpu.gp0_next_source_addr;
    s_queue.ranks[s_queue.count] = g_gpu.gp0_ot_rank;
    ++s_queue.count;
    consume();
    psx_service_at_next_charge();
}

extern "C" void gpu_queue_service(void) {
    if (!g_gpu.source_gpu_queue_enabled || runtime_active()) return;
    accrue_credit();
    consume();
}

extern "C" uint32_t gpu_queue_cycles_to_event(void) {
    if (g_gpu.source_gpu_queue_enabled || runtime_active()) {
        if ((s_queue.count > 0 || s_queue.credit < 0) && !runtime_active() && !g_gpu.vram_read_active) {
            // Cycles until the credit is no longer negative, rounded up: -5 needs 3 and -4 needs
            // 2.
            return s_queue.credit < 0 ? static_cast<uint32_t>((1 - int64_t{s_queue.credit}) / 2) : 1;
        }
        return 0xFFFFFFFFu;
    }
    if (s_draw.on) {
        const uint64_t now = psx_get_cycle_count();
        // The wait is limited to a value below FFFFFFFFh, which stands for no event.
        if (now < s_draw.dma_resume_at)
            return static_cast<uint32_t>(std::min<uint64_t>(s_draw.dma_resume_at - now, 0xFFFFFFF0u));
    }
    return 0xFFFFFFFFu;
}

extern "C" int gpu_queue_has_space(void) {
    if (g_gpu.source_gpu_queue_enabled || runtime_active()) return s_queue.count < kQueueWords ? 1 : 0;
    if (s_draw.on) return psx_get_cycle_count() >= s_draw.dma_resume_at ? 1 : 0;
    return 1;
}

extern "C" int gpu_queue_untimed(void) {
    return !g_gpu.source_gpu_queue_enabled && !runtime_active() && !s_draw.on;
}

// The walk goes on only with an empty queue and a decoder that is idle or taking VRAM data. After
// a quadrilateral it also waits for the credit floor, which applies once and is then dropped.
extern "C" int gpu_dma_walk_ready(void) {
    if (runtime_active()) return 1;
    if (g_gpu.source_gpu_queue_enabled) accrue_credit();
    if ((g_gpu.gp0_state != kGp0Idle && g_gpu.gp0_state != kGp0CpuToVram) || s_queue.count > 0) return 0;
    if (!s_queue.walk_quad_pending) return 1;
    if (s_queue.credit < s_queue.walk_quad_floor) return 0;
    s_queue.walk_quad_pending = 0;
    return 1;
}

extern "C" int32_t gpu_queue_command_cost(void) {
    return gpu_command_cost(g_gpu.gp0_cmd_buf, gpu_cost_context(), &s_queue.quad_second);
}

extern "C" uint64_t gpu_dma_resume_at(void) {
    return s_draw.dma_resume_at;
}

extern "C" void gpu_queue_restart_draw_timing(void) {
    s_draw.credit = 0;
    s_draw.cycle = psx_get_cycle_count();
    s_draw.dma_resume_at = s_draw.cycle;
}

void gpu_queue_save(GpuQueueImage* out) {
    std::memcpy(out->words, s_queue.words, sizeof(out->words));
    std::memcpy(out->sources, s_queue.sources, sizeof(out->sources));
    std::memcpy(out->ranks, s_queue.ranks, sizeof(out->ranks));
    out->count = static_cast<uint32_t>(s_queue.count);
    out->credit = s_queue.credit;
    out->last_cycle = s_queue.last_cycle;
    out->walk_quad_pending = static_cast<uint32_t>(s_queue.walk_quad_pending);
    out->walk_quad_floor = s_queue.walk_quad_floor;
    out->quad_second = s_queue.quad_second;
}

// last_cycle comes back unchanged, so the cycle counter must not be behind it at the next accrual.
// The draw-timing state is not part of the image.
void gpu_queue_restore(const GpuQueueImage& in) {
    std::memcpy(s_queue.words, in.words, sizeof(in.words));
    std::memcpy(s_queue.sources, in.sources, sizeof(in.sources));
    std::memcpy(s_queue.ranks, in.ranks, sizeof(in.ranks));
    s_queue.count = static_cast<int>(in.count);
    s_queue.credit = in.credit;
    s_queue.last_cycle = in.last_cycle;
    s_queue.walk_quad_pending = static_cast<int>(in.walk_quad_pending);
    s_queue.walk_quad_floor = in.walk_quad_floor;
    s_queue.quad_second = in.quad_second;
}

extern "C" void gpu_set_draw_timing(int on) {
    s_draw.on = on ? 1 : 0;
}
extern "C" int gpu_draw_timing(void) {
    return s_draw.on;
}

extern "C" void gpu_draw_timing_charge(void) {
    const int32_t cost = gpu_queue_command_cost();
    // The cost call has just set this for the queue's walk floor, which draw timing does not use.
    s_queue.quad_second = 0;
    const uint64_t now = psx_get_cycle_count();
    // The previous command's start may lie in the future, so time is counted from the later of the
    // two.
    const uint64_t t = std::max(now, s_draw.cycle);
    const int64_t k = int64_t{s_draw.credit} + 2 * static_cast<int64_t>(t - s_draw.cycle);
    int64_t credit;
    uint64_t start = t;
    if (k > kCreditCap) {
        credit = s_draw.credit > kCreditCap ? s_draw.credit : kCreditCap;
    } else if (k < 0) {
        // The command waits until the credit is paid back: k = -5 starts it 3 cycles later with a
        // credit of 1, two for each cycle waited.
        start = t + static_cast<uint64_t>((1 - k) / 2);
        credit = std::min<int64_t>(k + ((1 - k) & ~int64_t{1}), kCreditCap);
    } else {
        credit = k;
    }
    s_draw.credit = static_cast<int32_t>(credit - cost);
    s_draw.cycle = start;
    // DMA resumes when this command starts, not when it ends. Its cost stays behind as lower
    // credit and delays the next command.
    s_draw.dma_resume_at = start;
}
