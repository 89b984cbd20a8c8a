#include "runtime/machine/dma/dma_walker.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/neighbours.h"

namespace {

// The walk reaches its caller through one of two kinds of operations: a
// caller's table (every entry but read may be null) or the channel's own,
// called directly so that a step of the channel's walk makes no indirect
// calls. Both walk the same steps.
struct TableOps {
    const DmaGpuLlOps* ops;
    void* ctx;
    uint32_t resolve(uint32_t address) const {
        return ops->resolve_address ? ops->resolve_address(ctx, address) : address;
    }
    bool resolves() const { return ops->resolve_address != nullptr; }
    uint32_t read(uint32_t address) const { return ops->read_word(ctx, address); }
    void observe(uint32_t address, uint32_t header) const {
        if (ops->observe_header) ops->observe_header(ctx, address, header);
    }
    int begin(uint32_t address, uint32_t words) const {
        return ops->begin_node ? ops->begin_node(ctx, address, words) : 1;
    }
    void emit(uint32_t address, uint32_t word) const {
        if (ops->emit_word) ops->emit_word(ctx, address, word);
    }
    void complete(int error) const {
        if (ops->complete) ops->complete(ctx, error);
    }
};

struct ChannelOps {
    uint32_t resolve(uint32_t address) const;
    bool resolves() const { return true; }
    uint32_t read(uint32_t address) const;
    void observe(uint32_t address, uint32_t header) const;
    int begin(uint32_t address, uint32_t words) const;
    void emit(uint32_t address, uint32_t word) const;
    void complete(int error) const;
};

// The channel's operations towards an untimed GPU (gpu_queue_untimed): a
// word goes to the collector in one call, and a word of RAM (a resolved
// address below the GPU-DMA arena) is read as psx_read_word's plain path
// reads it, without the call, unless a replay shadow, data-shard recording
// or read watch has to see the read.
struct UntimedChannelOps : ChannelOps {
    uint32_t read(uint32_t address) const {
        if (__builtin_expect((address >= kGpuDmaArenaPhys) | !psx_ram_reads_unobserved(), 0))
            return ChannelOps::read(address);
        return psx_le_load(g_psx_ram + (address & g_psx_ram_mask), 4);
    }
    void emit(uint32_t address, uint32_t word) const { gpu_write_gp0_untimed(address, word); }
    // The widescreen validations return at once without prepass items: a
    // node's header and start cost one call (the node's rank), not three.
    void observe(uint32_t address, uint32_t header) const {
        if (*gpu_ws_prepass_items != 0) gpu_ws_validate_linked_list_header(address, header);
    }
    int begin(uint32_t address, uint32_t words) const {
        if (*gpu_ws_prepass_items != 0) gpu_ws_validate_linked_list_node(address, words);
        gpu_set_gp0_linked_list_node(address, words);
        return 1;
    }
};

template <typename Ops>
void end_walk(DmaGpuLinkedList* ll, const Ops& ops, int error) {
    ll->wait = 0;
    ll->active = 0;
    ll->stage = 0;
    ops.complete(error);
}

// The controller ends a list on bit 23 of the next address. The used part of
// the mod GPU-DMA arena (physical 0x800000 up) carries that bit as well: a
// link there was made on purpose and the resolve entry keeps it.
template <typename Ops>
bool list_ends_at(const DmaGpuLinkedList* ll, const Ops& ops) {
    if (ll->next == kDmaLlEnd) return true;
    if (!(ll->next & kDmaLlEndBit)) return false;
    return !ops.resolves() || !(ops.resolve(ll->next) & kDmaLlEndBit);
}

// One step; false once the walk has ended.
template <typename Ops>
bool step_begin(DmaGpuLinkedList* ll, const Ops& ops) {
    ll->emit = ops.begin(ll->node, ll->words) != 0;
    ll->stage = kDmaLlStagePayload;
    return true;
}

template <typename Ops>
bool step_header(DmaGpuLinkedList* ll, const Ops& ops) {
    ll->node = ops.resolve(ll->node);
    uint32_t header = ops.read(ll->node);
    ops.observe(ll->node, header);
    ll->nodes++;
    ll->steps++;
    ll->words = header >> 24;
    ll->done = 0;
    ll->next = header & kDmaLlEnd;
    if (ll->words > 0) {
        ll->stage = kDmaLlStageBegin;
        ll->emit = 1;
        return step_begin(ll, ops);
    }
    // An empty node is an ordering-table slot: its index keys widescreen data.
    ll->rank = ll->rank == -1 ? 0 : ll->rank + 1;
    ll->emit = ops.begin(ll->node, 0) != 0;
    if (list_ends_at(ll, ops)) {
        end_walk(ll, ops, 0);
        return false;
    }
    ll->node = ops.resolve(ll->next);
    return true;
}

// A node's last word has gone: the list ends, or the next node's header is
// the next step.
template <typename Ops>
bool node_sent(DmaGpuLinkedList* ll, const Ops& ops) {
    if (list_ends_at(ll, ops)) {
        end_walk(ll, ops, 0);
        return false;
    }
    ll->stage = kDmaLlStageHeader;
    ll->node = ops.resolve(ll->next);
    return true;
}

// Inline: the held walk's word loop takes one a cycle.
template <typename Ops>
__attribute__((always_inline)) inline bool step_payload(DmaGpuLinkedList* ll, const Ops& ops) {
    uint32_t address = ops.resolve(ll->node + 4 + 4 * ll->done);
    if (ll->emit) {
        uint32_t word = ops.read(address);
        ops.emit(address, word);
    }
    ll->steps++;
    ll->done++;
    if (ll->done < ll->words) return true;
    return node_sent(ll, ops);
}

template <typename Ops>
bool step(DmaGpuLinkedList* ll, const Ops& ops) {
    switch (ll->stage) {
        case kDmaLlStageHeader:
            return step_header(ll, ops);
        case kDmaLlStageBegin:
            return step_begin(ll, ops);
        case kDmaLlStagePayload:
            return step_payload(ll, ops);
        default:
            ll->error = 1;
            end_walk(ll, ops, 1);
            return false;
    }
}

template <typename Ops>
void advance(DmaGpuLinkedList* ll, uint32_t cycles, const Ops& ops) {
    if (!ll->active || cycles == 0) return;
    if (cycles < ll->wait) {
        ll->wait -= cycles;
        return;
    }
    cycles -= ll->wait;
    ll->wait = 0;
    for (;;) {
        if (!step(ll, ops)) return;
        if (cycles == 0) {
            ll->wait = 1;  // the next step's cycle is still owed
            return;
        }
        cycles--;
    }
}

// ---- the channel's operations ----
uint32_t op_resolve(void*, uint32_t address) {
    // Below the GPU-DMA arena an address is always RAM: the resolve entry's
    // answer without the call, for the walk's every word.
    const uint32_t a = address & 0xFFFFFCu;
    if (a < kGpuDmaArenaPhys) return a & g_psx_ram_mask;
    return psx_mod_gpu_dma_resolve_address(address);
}
uint32_t op_read(void*, uint32_t address) {
    return psx_read_word(address);
}
void op_observe(void*, uint32_t address, uint32_t header) {
    gpu_ws_validate_linked_list_header(address, header);
}
int op_begin(void*, uint32_t address, uint32_t words) {
    gpu_ws_validate_linked_list_node(address, words);
    gpu_set_gp0_linked_list_node(address, words);
    return 1;
}
void op_emit(void*, uint32_t address, uint32_t word) {
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}
void op_complete(void*, int error);

uint32_t ChannelOps::resolve(uint32_t address) const {
    return op_resolve(nullptr, address);
}
uint32_t ChannelOps::read(uint32_t address) const {
    return op_read(nullptr, address);
}
void ChannelOps::observe(uint32_t address, uint32_t header) const {
    op_observe(nullptr, address, header);
}
int ChannelOps::begin(uint32_t address, uint32_t words) const {
    return op_begin(nullptr, address, words);
}
void ChannelOps::emit(uint32_t address, uint32_t word) const {
    op_emit(nullptr, address, word);
}
void ChannelOps::complete(int error) const {
    op_complete(nullptr, error);
}

uint64_t host_us_now() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

extern "C" {

const DmaGpuLlOps gpu_ll_ops = {op_resolve, op_read, op_observe, op_begin, op_emit, op_complete};

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t address, uint32_t node_limit) {
    memset(ll, 0, sizeof *ll);
    ll->active = 1;
    ll->stage = kDmaLlStageHeader;
    ll->start = address;
    ll->node = address;
    ll->wait = 1;
    ll->node_limit = node_limit;
    ll->rank = -1;
}

void dma_gpu_ll_cancel(DmaGpuLinkedList* ll) {
    memset(ll, 0, sizeof *ll);
}

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll) {
    if (!ll->active) return 0xFFFFFFFFu;
    return ll->wait ? ll->wait : 1;
}

void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t cycles, const DmaGpuLlOps* ops, void* ctx) {
    if (!ll || !ops || !ops->read_word) return;
    advance(ll, cycles, TableOps{ops, ctx});
}

}  // extern "C"

namespace {

void op_complete(void*, int error) {
    using namespace qdma;
    DmaGpuLinkedList& ll = g_core.walker;
    ot_close_walk(false, ll, psx_get_cycle_count());
    gpu_timeline_note(5, (int32_t)ll.nodes, (int32_t)ll.steps);
    g_core.ch[kChGpu].madr = error ? (ll.node & kMadrMask) : (uint32_t)kDmaLlEnd;
    gpu_ws_end_linked_list();
    complete_transfer(kChGpu);
}

}  // namespace

namespace qdma {

namespace {
bool s_walker_holds = false;  // walker_hold_cpu holds the CPU
// ... towards a GPU that keeps no time (gpu_queue_untimed at the hold's
// start: nothing the walk sends gives the GPU a queue or draw timing).
bool s_hold_untimed = false;
// The hold lets the CPU go once the walk has taken more nodes than this.
constexpr uint32_t kHeldNodeLimit = 0x7FFFF;
}  // namespace

// Guest time moves through the ordinary catch-up, so every device (and the
// transfer inside dma_advance) sees the held cycles.
void hold_advance(uint32_t cycles) {
    psx_cycles_fold_pending_inline();
    psx_advance_cycles_inline(cycles);
    if (psx_devices_synced_cycle() < psx_cycle_count) psx_devices_service_to_now();
}

bool hold_possible() {
    return !psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen;
}

HoldStart hold_begin() {
    return HoldStart{psx_get_cycle_count(), host_us_now()};
}

void hold_end(const HoldStart& at, uint8_t kind, uint32_t steps, uint32_t iterations) {
    uint64_t held = psx_get_cycle_count() - at.cycle;
    hold_record(kind, at.cycle, held > kNone ? kNone : (uint32_t)held, steps, iterations,
                host_us_now() - at.host_us);
}

bool walker_runs() {
    return g_core.walker.active && (g_core.ch[kChGpu].chcr & kChcrStart) && dpcr_enabled(kChGpu);
}

void walker_start_channel() {
    uint32_t address = psx_mod_gpu_dma_resolve_address(g_core.ch[kChGpu].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(address);
    dma_gpu_ll_start(&g_core.walker, address, kDmaLlNodeLimit);
    gpu_timeline_note(4, (int32_t)address, 0);
    event_ring_record_aux(8, kChGpu, (int)g_core.ch[kChGpu].chcr);
    ot_note_walk_start(psx_get_cycle_count());
}

bool walker_waits_for_queue() {
    return g_core.walker.stage == kDmaLlStagePayload && !gpu_queue_has_space();
}

namespace {

// The walk is the only transfer in flight and no source model steps with it.
bool walker_moves_alone() {
    const uint32_t others = g_core.gpu_block.active | g_core.mdec[0].active | g_core.mdec[1].active |
                            g_core.cdrom.active;
    return others == 0 && !dsm_models_selected() && !dsm_any_running() && !mdec_source_active();
}

// The held walk's event goes on past the header that ends its usual span
// (the rest of a node's payload and the next node's header, or a header
// alone) over whole further nodes, read ahead from RAM: `steps` so far,
// whose last step is the header of the node at `node`, `headers` headers
// among them. It stops at the header before which it cannot tell the list
// goes on, or at the list's last step.
//
// Each step of it reaches only the GPU, which keeps no time, and the walk's
// own state, as a node's payload words already do in one event: a header
// step reads RAM, keeps the walker's counts and rank, and tells the GPU's
// widescreen checks and source keys of the node. So leaving out the device
// service between two nodes changes nothing the other devices or the walk
// see, device by device:
// - the walk: walker_drive gives each step its own cycle whatever span it is
//   handed, and the event's last step stays the one that ends the list;
// - RAM (the headers read ahead): the CPU is held, the walk moves alone (no
//   block, MDEC or CD-ROM transfer, no source model), and a delayed
//   completion writes none; only plain reads are made ahead (no replay
//   shadow, data-shard recording or read watch);
// - the serial port, the CD-ROM drive, the timers, the interrupt
//   controller's raster and vertical blank, the sound's sample event, the
//   GPU queue and the source GPU runtime: the catch-up still steps each to
//   its own events (they are in every scan), and between two events a device
//   step of n cycles leaves what steps of a and n - a leave, which every
//   catch-up already relies on when another device's event splits a span;
// - a GPU command's reaction (an interrupt 1 raise, the queue's cycle): it
//   reads the time the walk set for its step, not a device's progress;
// - the service itself: its interrupt service at the start finds nothing
//   the previous step's end left, its scans and service point are taken
//   again at the event's end, the maintenance tick asks the interrupt checks
//   seen, which a held CPU does not move, and the periodic work that depends
//   on the service's cycle (psx_devices_periodic_due) ends the event at the
//   first header at or after its cycle, where a service came before;
// - the hold's own limit on nodes: the event ends at the header that
//   reaches it.
// The stopping points are fixed cycles of the walk, so a scan made part way
// through an event finds the same end.
uint32_t held_steps_beyond(const DmaGpuLinkedList& ll, uint32_t steps, uint32_t node, uint32_t headers) {
    if (!psx_ram_reads_unobserved()) return steps;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t due = psx_devices_periodic_due();
    for (;;) {
        if (now + steps >= due || ll.nodes + headers >= kHeldNodeLimit + 1 || node >= kGpuDmaArenaPhys)
            return steps;
        const uint32_t header = psx_read_word(op_resolve(nullptr, node));
        const uint32_t words = header >> 24;
        const uint32_t link = header & kDmaLlEnd;
        if (link == kDmaLlEnd) return steps + words;
        // A link with the end bit set may still be followed (the mod arena):
        // its node's last step may end the list.
        if (link & kDmaLlEndBit) return steps;
        steps += words + 1;
        headers++;
        node = link;
    }
}

// Cycles to the walk's next event. While it holds the CPU, alone, towards a
// GPU that keeps no time, the steps up to the next one that can end it reach
// nothing but the GPU, each word at its own cycle (see walker_drive): they
// make one event, whose last step ends it on its cycle.
uint32_t walker_steps_ahead() {
    const DmaGpuLinkedList& ll = g_core.walker;
    const uint32_t next = dma_gpu_ll_cycles_to_event(&ll);
    if (!s_walker_holds || next != 1 || !walker_moves_alone() || !s_hold_untimed) return next;
    if (ll.stage == kDmaLlStageHeader) return held_steps_beyond(ll, 1, ll.node, 1);
    if (ll.stage != kDmaLlStagePayload || ll.done >= ll.words) return next;
    const uint32_t payload = ll.words - ll.done;
    if (list_ends_at(&ll, ChannelOps{})) return payload;
    return held_steps_beyond(ll, payload + 1, op_resolve(nullptr, ll.next), 1);
}

// The payload words [done, done + n) of the node in flight, as n payload
// steps send them, the first on `cycle` and each on its own: the address
// step_payload resolves and the word it reads. The node lies below the
// GPU-DMA arena, where resolving an address is taking it in RAM's mirror.
void send_ram_words(DmaGpuLinkedList& ll, uint64_t cycle, uint32_t n) {
    const uint32_t first = ll.node + 4 + 4 * ll.done;
    const uint32_t mask = g_psx_ram_mask;
    for (uint32_t k = 0; k < n; ++k) {
        psx_cycle_count = cycle + k;
        const uint32_t address = (first + 4 * k) & mask;
        gpu_write_gp0_untimed(address, psx_le_load(g_psx_ram + address, 4));
    }
    ll.done += n;
    ll.steps += n;
}

// Steps of the held walk towards an untimed GPU, from the one on `cycle`, at
// most `cycles`, while the nodes lie in RAM below the GPU-DMA arena whose
// reads no one watches: the steps step() takes, a node's payload words in
// one run. Only the GPU sees a word go and it reads nothing of the walk, so
// the walk's counts move once a run. Returns the steps taken (0: step()
// takes the next one), and in *more whether the walk goes on.
uint32_t held_ram_steps(DmaGpuLinkedList& ll, uint64_t cycle, uint32_t cycles, bool* more) {
    *more = true;
    if (!ll.emit || !psx_ram_reads_unobserved()) return 0;
    uint32_t taken = 0;
    while (taken < cycles) {
        if (ll.node >= kGpuDmaArenaPhys) break;
        g_dma_cur_madr = ll.node;
        if (ll.stage == kDmaLlStageHeader) {
            psx_cycle_count = cycle + taken;
            taken++;
            *more = step_header(&ll, UntimedChannelOps{});
            if (!*more) break;
            continue;
        }
        if (ll.stage != kDmaLlStagePayload || !ll.emit || ll.done >= ll.words ||
            ll.node + 4 * ll.words >= kGpuDmaArenaPhys)
            break;
        const uint32_t n = std::min(ll.words - ll.done, cycles - taken);
        send_ram_words(ll, cycle + taken, n);
        taken += n;
        if (ll.done < ll.words) break;
        *more = node_sent(&ll, UntimedChannelOps{});
        if (!*more) break;
    }
    return taken;
}

}  // namespace

void walker_drive(uint32_t cycles) {
    DmaGpuLinkedList& ll = g_core.walker;
    Context saved = context_enter(kChGpu, ll.node, g_core.ch[kChGpu].bcr);
    // The clock already stands at the end of the step; a held walk towards
    // an untimed GPU (the only one that takes steps of many words) sends
    // each word at its own cycle.
    const uint64_t end = psx_cycle_count;
    // An untimed GPU always has room, and nothing the walk sends to it
    // gives it a queue or draw timing: only a timed one is asked.
    const bool own_cycles = s_walker_holds && s_hold_untimed;
    while (cycles && ll.active) {
        if (own_cycles && ll.wait == 1) {
            // Each step (a word, or a node's header) on its own cycle, as
            // advance takes a piece of one cycle with that cycle owed.
            do {
                g_dma_cur_madr = ll.node;
                ll.wait = 0;
                bool more;
                uint32_t taken = held_ram_steps(ll, end - (cycles - 1), cycles, &more);
                if (taken == 0) {
                    psx_cycle_count = end - (cycles - 1);
                    more = ll.stage == kDmaLlStagePayload ? step_payload(&ll, UntimedChannelOps{})
                                                          : step(&ll, UntimedChannelOps{});
                    taken = 1;
                }
                cycles -= taken;
                if (!more) break;
                ll.wait = 1;
            } while (cycles && ll.active);
            continue;
        }
        if (!own_cycles && walker_waits_for_queue()) break;
        uint32_t piece = dma_gpu_ll_cycles_to_event(&ll);
        if (piece > cycles) piece = cycles;
        g_dma_cur_madr = ll.node;
        if (own_cycles) psx_cycle_count = end - (cycles - piece);
        advance(&ll, piece, ChannelOps{});
        cycles -= piece;
    }
    psx_cycle_count = end;
    context_leave(saved);
}

uint32_t walker_channel_cycles_to_event() {
    if (!walker_runs()) return kNone;
    if (walker_waits_for_queue()) return gpu_queue_cycles_to_event();
    return walker_steps_ahead();
}

void walker_cancel_channel() {
    DmaGpuLinkedList& ll = g_core.walker;
    if (!ll.active) return;
    ot_close_walk(true, ll, psx_get_cycle_count());
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&ll);
}

void walker_hold_cpu() {
    DmaGpuLinkedList& ll = g_core.walker;
    if (g_psx_render_pass_active) {
        Context saved = context_enter(kChGpu, ll.node, g_core.ch[kChGpu].bcr);
        while (ll.active && g_psx_render_pass_active) advance(&ll, 0xFFFFFFFFu, ChannelOps{});
        context_leave(saved);
        return;
    }
    if (!hold_possible()) return;
    HoldStart at = hold_begin();
    uint32_t steps_before = ll.steps;
    uint32_t iterations = 0;
    s_walker_holds = true;
    s_hold_untimed = gpu_queue_untimed() != 0;
    while (walker_runs() && ll.nodes <= kHeldNodeLimit) {
        // An untimed GPU always has room.
        if (!s_hold_untimed && walker_waits_for_queue()) break;
        uint32_t before = ll.steps;
        hold_advance(walker_steps_ahead());
        iterations++;
        if (!ll.active || ll.steps == before) break;
    }
    s_walker_holds = false;
    s_hold_untimed = false;
    // A walk the CPU goes on beside steps one cycle at a time again: the
    // service point set from a held answer of many steps is not kept.
    if (ll.active && gpu_queue_untimed()) {
        psx_devices_rescan_needed();
        psx_service_at_next_charge();
    }
    hold_end(at, kDmaHoldLinkedList, ll.steps - steps_before, iterations);
}

void walker_pause_write(uint32_t merged) {
    DmaGpuLinkedList& ll = g_core.walker;
    Regs& r = g_core.ch[kChGpu];
    uint32_t node = ll.node;
    // The CPU waits until the node in flight has gone out, as the bus would
    // not grant it the store before then.
    while (hold_possible() && ll.active && ll.stage == kDmaLlStagePayload && ll.node == node) {
        uint32_t cycles = 1;
        if (!gpu_queue_has_space()) {
            cycles = gpu_queue_cycles_to_event();
            if (cycles == kNone) {
                r.chcr = merged;
                r.madr = ll.node & kMadrMask;
                psx_service_at_next_charge();
                return;
            }
            if (cycles == 0) cycles = 1;
        }
        hold_advance(cycles);
    }
    if (ll.active && ll.stage == kDmaLlStageHeader) r.madr = ll.node & kMadrMask;
    r.chcr = merged;
    cancel_async_transfer(kChGpu);
}

}  // namespace qdma
