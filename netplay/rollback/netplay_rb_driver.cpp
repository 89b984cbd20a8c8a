// The rollback driver's state, binding, snapshots at safe resume PCs, host
// hooks, admission and the close of a re-simulated tick.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_save.h"
#include "runtime/state/snap_ring.h"

// Connects the rollback core to the running console: it holds the core, the snapshot ring and the
// pending save, load and resume requests that the episode code also works on. Binding comes first,
// then start, which builds the ring before the core. A save is requested for a tick and taken at a
// poll that finds an accepted resume PC; a load is queued by the core's hook and done later by
// rb_perform_pending_load. During an episode psx_netplay_rb_try_admit lets a re-simulated tick
// run, and psx_netplay_rb_finish_frame snapshots it, moves the session on and arms the next tick.
PsxNetplayRbBinding g_b;
int32_t g_bound;
DNetRollback* g_rb;
RbeSnapRing* g_snaps;
uint32_t g_epoch;
uint32_t g_episode_count;
uint64_t g_stat_replay_ticks;
uint64_t g_stat_replay_ticks_total;
// Pending requests carry a separate valid flag because tick 0 is a real tick, so a zero tick
// cannot mean "none". There is a single slot: a newer save request replaces an older one that was
// not taken yet.
int32_t g_pending_save_valid;
uint32_t g_pending_save_tick;
int32_t g_pending_load_valid;
uint32_t g_pending_load_tick;
int32_t g_pending_resume_valid;
uint32_t g_pending_resume_pc;
// Set when a replay tick is armed and cleared when that tick finishes; while it is set, admission
// lets the tick run without arming it a second time.
int32_t g_needs_advance;
int32_t g_live_realign_pending;
// Raised to the highest tick saved during re-simulation. Outside the baseline-to-verify phases,
// requests at or below it are refused so that a corrected snapshot is not overwritten; 0 means no
// such tick.
uint32_t g_auth_snap_through;
int32_t g_episode_snap_applied;
int32_t g_empty_span_verify_pending;
uint32_t g_last_good_bb_pc;
uint64_t g_replay_progress_ms;
uint64_t g_seal_wait_ms;
uint64_t g_verify_wait_ms;
uint32_t g_rb_rtt_ema_ms;
uint32_t g_rewind_cooldown_until;
int32_t g_promote_sweep;
int32_t g_last_begin_mismatch = -1;

namespace {

constexpr uint32_t kRomLo = 0xBFC00000u;
constexpr uint32_t kRomHi = 0xBFCFFFFFu;
// Lowest physical RAM address accepted as a resume PC; addresses below it hold the exception
// vectors and the kernel's own low memory.
constexpr uint32_t kRamFloor = 0x1000u;
constexpr uint32_t kNotDispatchable = 0x80000048u;
// Bounds the walk in psx_netplay_rb_confirmed_frontier: from start 100 the last tick examined is
// 227.
constexpr uint32_t kFrontierWalk = 128;

// PCs inside a block whose resume must restart at a neighbouring PC.
struct PcRemap {
    uint32_t from, to;
};
// Matched on the exact PC, first row wins, and a PC without a row passes unchanged. The target is
// not tested again after the lookup, so a new row must name an aligned, dispatchable address.
constexpr PcRemap kPcRemap[] = {
    {0x8006CD54u, 0x8006CDA0u},
    {0x8006CDA0u, 0x8006CDA0u},
    {0x80076880u, 0x80076880u},
    {0x800768C8u, 0x80076880u},
};

// Once-printed snapshot messages and their re-arm points.
struct SnapLog {
    int32_t drop_logged;
    int32_t deferred_logged;
    int32_t failed_logged;
    int32_t ok_logged;
    int32_t stall_logged;
};
SnapLog s_log;

struct Tuning {
    int32_t read;
    uint32_t interval;
    uint32_t dense;
};
Tuning s_tuning;

// The environment is read at the first use and kept for the life of the process; a later change of
// the variables has no effect.
void read_tuning() {
    if (s_tuning.read) return;
    s_tuning.interval = netplay_rb_parse_setting(std::getenv("PSX_NET_SNAP_INTERVAL"), 1, 32, 16);
    // Unlike the interval, 0 is in range here and turns dense snapshots off.
    s_tuning.dense = netplay_rb_parse_setting(std::getenv("PSX_NET_SNAP_DENSE"), 0, 24, 8);
    s_tuning.read = 1;
}

bool has_integrity() {
    return rb_has_integrity() != 0;
}

uint32_t remap_pc(uint32_t pc) {
    return rb_remap_pc(pc);
}

bool in_rom(uint32_t pc) {
    return pc >= kRomLo && pc <= kRomHi;
}

bool media_playing() {
    return rb_media_playing() != 0;
}

void note_good_bb_pc(uint32_t pc) {
    const uint32_t safe = netplay_rb_safe_resume_pc(pc, 0);
    if (safe) g_last_good_bb_pc = safe;
}

// The -1 leaves the choice between BIOS-only and RAM resume to rb_pick_resume_pc, which decides it
// from the tick.
uint32_t pick_snap_resume_pc(const CPUState* cpu, uint32_t hint) {
    return rb_pick_resume_pc(cpu, hint, -1);
}

void want_snap(uint32_t sim) {
    g_pending_save_tick = sim;
    g_pending_save_valid = 1;
}

void record_media_crc(uint32_t tick);

// Saves the CPU copy with its PC set to `pc` into the ring.
bool save_snapshot(uint32_t tick, const CPUState* cpu, uint32_t pc) {
    // Works on a copy so that the running CPU keeps its own PC; the ring stores the PC chosen for
    // resuming. Callers test has_integrity() first, since both integrity pointers are dereferenced
    // here.
    CPUState copy = *cpu;
    copy.pc = pc;
    // Must come before the save, so that the tick-0 snapshot contains the canonical pad state.
    if (tick == 0) sio_netplay_canonicalize_session_pads();
    if (!netplay_snap_ring_save(g_snaps, tick, &copy, *g_b.integrity_bios, *g_b.integrity_entry)) return false;
    note_good_bb_pc(pc);
    if (psx_netplay_rb_is_resimulating() && tick > g_auth_snap_through) g_auth_snap_through = tick;
    if (tick != 0 && media_playing()) record_media_crc(tick);
    return true;
}

void poll_take_snapshot(CPUState* cpu, uint32_t hint) {
    const uint32_t tick = g_pending_save_tick;
    // A request can outlive its tick while no PC is accepted. If tick 16 was wanted and the
    // session already stands at 17, the machine no longer holds tick 16's state, and saving it
    // under that number would corrupt a later rewind.
    if (rb_session() && tick < rb_sim_tick()) {
        g_pending_save_valid = 0;
        if (!s_log.drop_logged)
            std::printf("quelvaron: rb snap save DROP tick=%u — sim advanced to %u before a dispatchable PC "
                        "(stale defer)\n",
                        tick, rb_sim_tick());
        s_log.drop_logged = 1;
        return;
    }
    // Without a PC the request stays pending and the next poll tries again; a failed ring save
    // below is retried the same way.
    const uint32_t pc = pick_snap_resume_pc(cpu, hint);
    if (!pc) {
        if (!s_log.deferred_logged)
            std::printf("quelvaron: rb snap save DEFERRED tick=%u — no dispatchable PC (hint=0x%08x cpu=0x%08x "
                        "irq=0x%08x check=0x%08x)\n",
                        tick, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc());
        s_log.deferred_logged = 1;
        return;
    }
    if (!save_snapshot(tick, cpu, pc)) {
        if (!s_log.failed_logged)
            std::printf("quelvaron: rb snap save FAILED tick=%u (ring stays empty until saves succeed)\n", tick);
        s_log.failed_logged = 1;
        return;
    }
    // Success re-arms the deferred and failed messages, so a new run of trouble is printed again.
    // The drop and ok messages stay quiet until reset_episode_state.
    g_pending_save_valid = 0;
    s_log.failed_logged = 0;
    s_log.deferred_logged = 0;
    if (!s_log.ok_logged)
        std::printf("quelvaron: rb snap save ok tick=%u pc=0x%08x interval=%u (count=%u)\n", tick, pc,
                    psx_netplay_rb_snap_interval(), rbe_snap_ring_count(g_snaps));
    s_log.ok_logged = 1;
}

// ---- Media CRC ring: the checksums of snapshots taken while media plays ----
struct MediaCrc {
    uint32_t tick, size, crc;
};
// Capacity of a circular buffer whose head is the next slot to write; the newest record sits just
// before the head.
constexpr uint32_t kMediaCrcSlots = 32;
MediaCrc g_media_crc[kMediaCrcSlots];
uint32_t g_media_crc_head;
uint32_t g_media_crc_n;

// Checksums the blob as stored in the ring, not the live machine, so it must run after the save
// succeeded. A tick the ring does not hold is skipped.
void record_media_crc(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(g_snaps, tick, &size);
    if (!blob) return;
    rb_media_crc_note(tick, static_cast<uint32_t>(size), dnet_checksum(blob, static_cast<size_t>(size)));
}

}  // namespace

int rb_media_crc_holds(uint32_t tick) {
    // Walks from newest to oldest. Adding the slot count first keeps the unsigned index from going
    // below zero: with head 0 and i 0 the result is slot 31.
    for (uint32_t i = 0; i < g_media_crc_n; ++i)
        if (g_media_crc[(g_media_crc_head + kMediaCrcSlots - 1 - i) % kMediaCrcSlots].tick == tick) return 1;
    return 0;
}

void rb_media_crc_note(uint32_t tick, uint32_t size, uint32_t crc) {
    const MediaCrc rec{tick, size, crc};
    // A tick that is saved again, as re-simulation does, replaces its record in place. Each tick
    // therefore has one record and a lookup cannot return the outdated checksum.
    for (uint32_t i = 0; i < g_media_crc_n; ++i) {
        MediaCrc& e = g_media_crc[(g_media_crc_head + kMediaCrcSlots - 1 - i) % kMediaCrcSlots];
        if (e.tick == tick) {
            e = rec;
            return;
        }
    }
    // Once the buffer is full the head points at the oldest record, which is overwritten here.
    g_media_crc[g_media_crc_head] = rec;
    g_media_crc_head = (g_media_crc_head + 1) % kMediaCrcSlots;
    if (g_media_crc_n < kMediaCrcSlots) ++g_media_crc_n;
}

namespace {

// ---- Host hooks the core calls ----
int host_save_state(void*, uint32_t tick) {
    // Saves at once instead of queueing and answers 0 for success and -1 for failure;
    // rb_save_ring_from_cpu does the same work with 1 and 0.
    CPUState* cpu = rb_cpu();
    if (!g_bound || !cpu || !g_snaps || !has_integrity()) return -1;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (!pc) return -1;
    return save_snapshot(tick, cpu, pc) ? 0 : -1;
}

int host_load_state(void*, uint32_t tick) {
    // Only queues the load. The machine state is replaced later by rb_perform_pending_load, so
    // success here says nothing about whether the ring holds the tick.
    g_pending_load_valid = 1;
    g_pending_load_tick = tick;
    return 0;
}

// Does nothing because psx_netplay_rb_finish_frame advances the session itself when a re-simulated
// tick ends.
int host_advance_sim(void*) {
    return 0;
}

uint32_t host_state_digest(void*) {
    CPUState* cpu = rb_cpu();
    return g_bound && cpu ? netplay_core_digest(cpu) : 0;
}

int host_hash_confirm_through(void*, uint32_t tick) {
    return g_b.hash_confirm ? dnet_hc_confirm_through(g_b.hash_confirm, tick) : 0;
}

// Promotes the wire record of (seat, tick) into the history; 1 with `out`
// set when one was stored.
bool promote_from_wire(int seat, uint32_t tick, DNetInputFrame* out) {
    DNetSession* s = rb_session();
    if (!s || seat < 0) return false;
    // The session stores inputs under wire ticks, which the scheduler derives from sim ticks;
    // history rows are stored under the sim tick.
    const uint32_t wire = np_sched_wire_for_sim(tick);
    DNetInputEntry e{};
    const int present = seat == rb_local_slot() ? dnet_session_peek_input(s, seat, wire, &e)
                                                : dnet_session_peek_remote_input(s, seat, wire, &e);
    if (!present || !e.valid || e.length < 8) return false;
    PsxNetPad pad{};
    std::memcpy(&pad, e.payload, sizeof pad);
    // The pad type comes from the peer's payload, so values outside 0 to 3 are turned into 0
    // before they reach the history.
    if (pad.pad_type >= 4) pad.pad_type = 0;
    pad.valid = 1;
    DNetInputFrame f{};
    netplay_ih_pad_to_frame(&pad, tick, false, &f);
    if (!dnet_ih_promote(g_b.input_history, seat, &f)) return false;
    *out = f;
    return true;
}

// This peer's own row for a tick it has not produced yet (a peer's episode
// reaching past the local tip) is committed now from the current pad and
// sent like any other input; an idle invention sealed here would later
// differ from the input this peer sends for that tick, and the peers would
// re-simulate different rows.
bool produce_local_row(int seat, uint32_t tick) {
    DNetSession* s = rb_session();
    return s && seat == rb_local_slot() && dnet_session_fill_local_through(s, np_sched_wire_for_sim(tick)) != 0;
}

// Sources are tried from strongest to weakest: the wire record, a local row committed now and read
// back from the wire, the stored history row, and last an invented idle row. Asking the history
// first could seal a guess although the real input had arrived.
int host_get_input_row(void*, int seat, uint32_t tick, DNetInputFrame* out) {
    if (!g_b.input_history || !out) return 0;
    DNetInputFrame f{};
    if (promote_from_wire(seat, tick, &f) || (produce_local_row(seat, tick) && promote_from_wire(seat, tick, &f))) {
        *out = f;
        return 1;
    }
    if (dnet_ih_get(g_b.input_history, seat, tick, out)) return 1;
    return dnet_ih_invent_idle(g_b.input_history, seat, tick, out);
}

// Also run by shutdown, when no core exists; rb_clear_episode_wire_state then uses epoch 0. The
// sticky PC and the media checksums are not touched here.
void reset_episode_state() {
    g_epoch = 0;
    g_episode_count = 0;
    g_pending_save_valid = g_pending_load_valid = g_pending_resume_valid = 0;
    g_pending_save_tick = g_pending_load_tick = g_pending_resume_pc = 0;
    g_needs_advance = 0;
    g_live_realign_pending = 0;
    g_auth_snap_through = 0;
    g_episode_snap_applied = g_empty_span_verify_pending = 0;
    g_last_begin_mismatch = -1;
    rb_agreed_reset();
    rb_clear_episode_wire_state();
    s_log = SnapLog{};
}

bool create_core() {
    // Unset pointers fall back to slot 0, delay 2 and two seats. A negative delay becomes 0 and
    // the seat count is held to 2..8, so 1 gives 2 and 10 gives 8.
    const int32_t slot = g_b.local_slot ? *g_b.local_slot : 0;
    const int32_t delay = g_b.input_delay ? (*g_b.input_delay < 0 ? 0 : *g_b.input_delay) : 2;
    const int32_t seats = g_b.seat_count && *g_b.seat_count >= 2 ? (*g_b.seat_count > 8 ? 8 : *g_b.seat_count) : 2;
    DNetRbConfig cfg{};
    cfg.local_seat = static_cast<uint32_t>(slot);
    cfg.spare = static_cast<uint32_t>(delay);
    cfg.window = 0;
    cfg.seat_count = static_cast<uint32_t>(seats);
    cfg.tip_runway = 24;
    cfg.tip_seal_slack = 0;
    cfg.light_tip_max_depth = 24;
    cfg.peer_mask = 0;
    DNetRbHostOps ops{};
    ops.save_state = host_save_state;
    ops.load_state = host_load_state;
    ops.advance_sim = host_advance_sim;
    ops.state_digest = host_state_digest;
    ops.confirm_through = host_hash_confirm_through;
    ops.get_input_row = host_get_input_row;
    // The library's record has no promotion slot: its stick hooks stay null.
    g_rb = dnet_rb_create(&cfg, &ops);
    return g_rb != nullptr;
}

}  // namespace

void rb_prefresh_seal_range(int seat, uint32_t first, uint32_t last) {
    if (!g_bound || seat < 0 || !g_b.input_history) return;
    // Refreshes the history with wire inputs that arrived since the rows were first guessed. A
    // tick without a wire record keeps its present row.
    for (uint32_t t = first; t <= last; ++t) {
        DNetInputFrame f{};
        promote_from_wire(seat, t, &f);
        // With last at 0xFFFFFFFF the loop condition can never fail, since t would wrap to 0; this
        // break ends it.
        if (t == 0xFFFFFFFFu) break;
    }
}

int rb_save_ring_from_cpu(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!g_bound || !cpu || !g_snaps || !has_integrity()) return 0;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    return pc && save_snapshot(tick, cpu, pc) ? 1 : 0;
}

// ---- Accessors over the binding ----
DNetSession* rb_session(void) {
    // The binding holds the address of the owner's session pointer, so a session that is replaced
    // or cleared is seen without binding again.
    return g_bound && g_b.session ? *g_b.session : nullptr;
}

CPUState* rb_cpu(void) {
    return g_bound && g_b.cpu ? *g_b.cpu : nullptr;
}

int rb_seat_count(void) {
    return g_b.seat_count && *g_b.seat_count > 0 ? *g_b.seat_count : 2;
}

int rb_local_slot(void) {
    return g_b.local_slot ? *g_b.local_slot : 0;
}

uint32_t rb_sim_tick(void) {
    DNetSession* s = rb_session();
    return s ? dnet_session_sim_tick(s) : 0;
}

uint64_t rb_now_ms(void) {
    return psx_host_mono_ms();
}

int rb_has_integrity(void) {
    return g_b.integrity_bios && g_b.integrity_entry ? 1 : 0;
}

uint32_t rb_remap_pc(uint32_t pc) {
    for (const PcRemap& r : kPcRemap)
        if (r.from == pc) return r.to;
    return pc;
}

// Counts as playing when the display is in 24-bit colour, the MDEC was recently active or an XA
// stream runs; one of them is enough.
int rb_media_playing(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0 || mdec_recently_active(8) != 0 || cdrom_xa_stream_active() != 0 ? 1 : 0;
}

uint32_t rb_peer_mask(void) {
    const uint32_t mask = psx_netplay_peer_seats();
    return mask ? mask : g_rb ? dnet_rb_expected_peer_mask(g_rb) : 0;
}

uint32_t rb_pick_resume_pc(const CPUState* cpu, uint32_t hint, int rom_only) {
    // Order is preference: the last interrupt-check PC, the last good PC, the compiled IRQ resume
    // PC, the return address register, the caller's hint and finally the CPU's PC. The first
    // accepted one wins, already remapped.
    const uint32_t candidates[] = {psx_last_irq_check_pc(), g_last_good_bb_pc, psx_compiled_irq_resume_pc(),
                                   cpu ? cpu->gpr[31] : 0u, hint, cpu ? cpu->pc : 0u};
    // Before the first tick, and for the tick-0 snapshot every peer must
    // resume in the BIOS: a game PC in RAM is not yet common to both.
    if (rom_only < 0)
        rom_only = !rb_session() || rb_sim_tick() == 0 || (g_pending_save_valid && g_pending_save_tick == 0);
    for (uint32_t pc : candidates) {
        const uint32_t safe = netplay_rb_safe_resume_pc(pc, rom_only ? 1 : 0);
        if (safe) return safe;
    }
    return 0;
}

void rb_note_sticky_pc(uint32_t pc) {
    // Dropping the top three bits maps the cached and uncached views to one physical address:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!psx_is_dispatchable(pc)) return;
    if (in_rom(pc) || (phys >= kRamFloor && phys < g_psx_ram_size)) g_last_good_bb_pc = pc;
}

extern "C" {

uint32_t netplay_rb_parse_setting(const char* text, uint32_t lo, uint32_t hi, uint32_t fallback) {
    // strtoul would accept leading blanks and a minus sign, and "-1" would wrap to a huge number;
    // demanding a digit first rules both out.
    if (!text || text[0] < '0' || text[0] > '9') return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // Text after the number or a value out of range gives the fallback, not the nearest bound: for
    // 1..32 with fallback 16, both "40" and "8x" yield 16.
    if (*end != 0 || v < lo || v > hi) return fallback;
    return static_cast<uint32_t>(v);
}

uint32_t psx_netplay_rb_snap_interval(void) {
    read_tuning();
    return s_tuning.interval;
}

uint32_t psx_netplay_rb_snap_dense(void) {
    read_tuning();
    return s_tuning.dense;
}

// Returns the remapped PC, or 0 when the address cannot be used, so callers must continue with the
// returned value and not with their argument.
uint32_t netplay_rb_safe_resume_pc(uint32_t pc, int rom_only) {
    if ((pc & 3u) != 0 || !psx_is_dispatchable(pc)) return 0;
    // These are exception vectors, where resuming would enter a handler without an exception. The
    // test must precede the ROM test, which would accept 0xBFC00180.
    if (pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return 0;
    if (in_rom(pc)) return pc;
    if (rom_only) return 0;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < kRamFloor || phys >= g_psx_ram_size) return 0;
    return remap_pc(pc);
}

void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, bool invented, DNetInputFrame* out) {
    if (!out) return;
    // Zeroes everything past the first four bytes, so that fields not written below hold no
    // leftovers on the early return either.
    std::memset(reinterpret_cast<uint8_t*>(out) + 4, 0, sizeof *out - 4);
    out->tick = tick;
    out->valid = 1;
    out->invented = invented ? 1 : 0;
    if (!pad) {
        out->buttons = 0xFFFF;
        return;
    }
    PsxNetPad p = *pad;
    psx_netplay_normalize_pad(&p);
    out->buttons = p.buttons;
    // Left sticks change from unsigned with centre 0x80 to signed with centre 0: 0x80 becomes 0,
    // 0xFF becomes 127 and 0x00 becomes -128. The right sticks stay unsigned.
    out->stick_x = static_cast<int8_t>(static_cast<uint8_t>(p.sticks[0] + 0x80));
    out->stick_y = static_cast<int8_t>(static_cast<uint8_t>(p.sticks[1] + 0x80));
    out->pad_type = p.pad_type;
    out->right_x = p.sticks[2];
    out->right_y = p.sticks[3];
}

void netplay_ih_frame_to_pad(const DNetInputFrame* frame, PsxNetPad* out) {
    if (!out) return;
    PsxNetPad p{};
    // Buttons are active low, so 0xFFFF is nothing pressed. A null or invalid frame yields this
    // neutral pad with centred sticks.
    p.buttons = 0xFFFF;
    p.sticks[0] = p.sticks[1] = p.sticks[2] = p.sticks[3] = 0x80;
    p.valid = 1;
    if (frame && frame->valid) {
        p.buttons = frame->buttons;
        // Undoes the conversion of netplay_ih_pad_to_frame: 0 returns to 0x80 and -128 to 0x00.
        p.sticks[0] = static_cast<uint8_t>(static_cast<uint8_t>(frame->stick_x) + 0x80);
        p.sticks[1] = static_cast<uint8_t>(static_cast<uint8_t>(frame->stick_y) + 0x80);
        p.sticks[2] = frame->right_x;
        p.sticks[3] = frame->right_y;
        p.pad_type = frame->pad_type >= 4 ? 0 : frame->pad_type;
        psx_netplay_normalize_pad(&p);
    }
    *out = p;
}

// ---- Lifecycle ----
void psx_netplay_rb_bind(const PsxNetplayRbBinding* binding) {
    // Copies the binding but not what its pointers refer to; those objects must live until the
    // next bind. Null unbinds.
    g_b = binding ? *binding : PsxNetplayRbBinding{};
    g_bound = binding ? 1 : 0;
}

void psx_netplay_rb_start(void) {
    if (!g_bound || !rb_session()) {
        psx_netplay_rb_shutdown();
        return;
    }
    // Starting over a running driver first frees the old core and ring, so neither leaks.
    psx_netplay_rb_shutdown();
    psx_irq_clear_resume_latches();
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    g_snaps = rbe_snap_ring_create(kRbRingDepth);
    rb_tip_dense_clear();
    if (!g_snaps) {
        std::fprintf(stderr, "quelvaron: rb snap ring create FAILED — rewind disabled\n");
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        return;
    }
    if (!create_core()) {
        std::printf("quelvaron: rb session create FAILED\n");
        rbe_snap_ring_destroy(g_snaps);
        g_snaps = nullptr;
        return;
    }
    // Repeated after the shutdown's reset because the quorums must now carry the new core's epoch.
    reset_episode_state();
    std::printf("quelvaron: rb snap ring ready depth=%u snap_interval=%u tip_dense=%u\n", kRbRingDepth,
                psx_netplay_rb_snap_interval(), psx_netplay_rb_snap_dense());
    std::fflush(stdout);
}

void psx_netplay_rb_shutdown(void) {
    // The core goes first because its save hook writes into the ring. Both pointers are cleared,
    // so a second shutdown is harmless.
    if (g_rb) dnet_rb_destroy(g_rb);
    g_rb = nullptr;
    if (g_snaps) rbe_snap_ring_destroy(g_snaps);
    g_snaps = nullptr;
    psx_irq_clear_resume_latches();
    psx_netplay_rb_cold_reset();
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
    reset_episode_state();
    g_rewind_cooldown_until = 0;
    g_promote_sweep = 0;
    std::memset(g_media_crc, 0, sizeof g_media_crc);
    g_media_crc_head = g_media_crc_n = 0;
    g_rb_rtt_ema_ms = 0;
    g_replay_progress_ms = g_seal_wait_ms = g_verify_wait_ms = 0;
}

// Leaves the core and the ring in place but drops pending requests, counters and the remembered
// PC, which could otherwise be offered as a resume point after a cold start.
void psx_netplay_rb_cold_reset(void) {
    rb_tip_dense_clear();
    rb_clear_episode_wire_state();
    rb_cold_reset_episode_files();
    rb_pump_cold_reset();
    g_stat_replay_ticks = g_stat_replay_ticks_total = 0;
    g_pending_save_valid = g_pending_load_valid = g_pending_resume_valid = 0;
    g_live_realign_pending = 0;
    g_last_good_bb_pc = 0;
}

// ---- Queries ----
int psx_netplay_rb_active(void) {
    return g_rb && dnet_rb_is_active(g_rb) ? 1 : 0;
}

int psx_netplay_rb_is_resimulating(void) {
    return g_rb && dnet_rb_is_resimulating(g_rb) ? 1 : 0;
}

int psx_netplay_rb_phase(void) {
    return g_rb ? static_cast<int>(dnet_rb_get_phase(g_rb)) : 0;
}

int psx_netplay_rb_tip_holding(void) {
    return g_rb && dnet_rb_is_tip_holding(g_rb) ? 1 : 0;
}

uint32_t psx_netplay_rb_episode_target(void) {
    return psx_netplay_rb_active() ? dnet_rb_get_target_tick(g_rb) : 0;
}

uint32_t psx_netplay_rb_tip_runway(void) {
    return g_rb ? dnet_rb_get_tip_runway(g_rb) : 0;
}

uint32_t psx_netplay_rb_snap_count(void) {
    return g_snaps ? rbe_snap_ring_count(g_snaps) : 0;
}

uint32_t psx_netplay_rb_episode_count(void) {
    return g_episode_count;
}

uint64_t psx_netplay_rb_take_replay_ticks(void) {
    // Reading clears this counter, so each call reports the ticks since the previous one; the
    // total keeps running.
    const uint64_t n = g_stat_replay_ticks;
    g_stat_replay_ticks = 0;
    return n;
}

uint64_t psx_netplay_rb_replay_ticks_total(void) {
    return g_stat_replay_ticks_total;
}

uint32_t psx_netplay_rb_rtt_estimate_ms(void) {
    return g_rb_rtt_ema_ms;
}

int psx_netplay_rb_load_pending(void) {
    return g_pending_load_valid || g_pending_resume_valid || g_live_realign_pending ? 1 : 0;
}

int psx_netplay_rb_rewind_suppressed(void) {
    // With a cooldown until 500, tick 499 is suppressed and tick 500 is not. Without a session
    // there is no tick to compare, so a nonzero limit suppresses.
    if (rb_session()) return rb_sim_tick() < g_rewind_cooldown_until ? 1 : 0;
    return g_rewind_cooldown_until != 0 ? 1 : 0;
}

int psx_netplay_rb_take_promote_sweep(void) {
    const int v = g_promote_sweep;
    g_promote_sweep = 0;
    return v;
}

void psx_netplay_rb_poll_replay_stall(void) {
    // A zero stamp means no replay progress is being timed. Arming, finishing a tick and flushing
    // the resume each renew it.
    if (psx_netplay_rb_phase() != DNET_RB_REPLAY || !g_replay_progress_ms) return;
    if (rb_now_ms() - g_replay_progress_ms > kRbReplayStallMs)
        rb_abort_episode("replay stall (no finish_frame after resume)");
}

uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return g_last_good_bb_pc;
}

int psx_netplay_rb_top_level_resume_active(void) {
    return psx_scheduler_top_level_resume_active();
}

void psx_netplay_rb_cpu_for_present_digest(void* dst, const CPUState* cpu) {
    if (!dst || !cpu) return;
    std::memcpy(dst, cpu, sizeof *cpu);
    // Clears the PC so that the digest does not depend on where in the code the CPU stopped.
    static_cast<CPUState*>(dst)->pc = 0;
}

uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start) {
    uint32_t result = start ? start - 1 : 0;
    if (!g_b.input_history) return result;
    const int seats = rb_seat_count();
    // A tick counts only when each seat has a real, non-invented row. If 101 and 102 are complete
    // and 103 lacks one seat, start 101 returns 102; if 101 itself is incomplete, it returns 100.
    for (uint32_t t = start; t < start + kFrontierWalk; ++t) {
        for (int seat = 0; seat < seats; ++seat) {
            DNetInputFrame f{};
            if (promote_from_wire(seat, t, &f)) continue;
            if (!dnet_ih_get(g_b.input_history, seat, t, &f) || !f.valid || f.invented) return result;
        }
        result = t;
    }
    return result;
}

uint32_t psx_netplay_rb_confirmed_remaining(void) {
    if (!g_bound || !rb_session() || !psx_netplay_rb_active()) return 0;
    uint32_t s = rb_sim_tick();
    // Without this the s + 1 below would wrap to 0.
    if (s == 0xFFFFFFFFu) s = 0;
    const uint32_t target = dnet_rb_get_target_tick(g_rb);
    if (s >= target) return 0;
    // Confirmed ticks past the sim tick, capped by the distance to the target. At sim 100 and
    // target 110, a frontier of 104 gives 4 and one of 115 gives 10.
    const uint32_t f = psx_netplay_rb_confirmed_frontier(s + 1);
    const uint32_t r = f > s ? f - s : 0;
    return target - s < r ? target - s : r;
}

int psx_netplay_rb_lockstep_no_invent(void) {
    const uint32_t live = rb_sim_tick();
    rb_fmv_tick_settle(live);
    if (media_playing() || rb_fmv_desync_hold()) return 1;
    if (const int sticky = rb_heal_sticky_invent_hold(live)) return sticky;
    return rb_fmv_lockstep_window(live);
}

int psx_netplay_rb_fmv_media_active(void) {
    return media_playing() ? 1 : 0;
}

// ---- Snapshot requests and the poll ----
void psx_netplay_rb_request_snap(uint32_t sim) {
    dirty_ram_irq_ambient_resync_after_restore();
    if (!g_snaps) return;
    const uint32_t interval = psx_netplay_rb_snap_interval();
    const uint32_t dense = psx_netplay_rb_snap_dense();
    if (g_rb) {
        const uint32_t phase = dnet_rb_get_phase(g_rb);
        // The snapshot the episode loads from must survive it, so its tick is not saved again.
        if (phase != DNET_RB_LIVE && sim == dnet_rb_get_load_tick(g_rb)) return;
        // From baseline to verify every requested tick is saved, whatever the interval, because
        // these states replace mispredicted ones.
        if (phase >= DNET_RB_BASELINE && phase <= DNET_RB_VERIFY) {
            want_snap(sim);
            return;
        }
        if (g_auth_snap_through && g_auth_snap_through >= sim) return;
        if (phase == DNET_RB_TIP_HOLD && dense) {
            rb_tip_dense_push(sim);
            want_snap(sim);
            return;
        }
    } else if (g_auth_snap_through && g_auth_snap_through >= sim) {
        return;
    }
    if (media_playing()) {
        const uint32_t media_iv = rb_media_snap_interval();
        if (media_iv > 1 && sim % media_iv != 0) return;
    } else if (!rb_post_media_window(rb_sim_tick())) {
        // With interval 16, tick 32 is saved as usual. Tick 33 is skipped when dense is 0;
        // otherwise it is noted as a dense tick and saved too.
        if (interval > 1 && sim % interval != 0) {
            if (!dense) return;
            rb_tip_dense_push(sim);
        }
        want_snap(sim);
        return;
    }
    rb_fmv_note_dense_snap(sim);
    want_snap(sim);
}

void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint_pc) {
    if (!g_snaps || !cpu) return;
    // The save comes before the load, which would replace the state to be saved. Only a live
    // realign loads here; an episode's load waits for admission.
    if (g_pending_save_valid && has_integrity()) poll_take_snapshot(cpu, hint_pc);
    if (g_pending_load_valid && g_live_realign_pending) rb_perform_pending_load();
}

// ---- Admission and the close of a re-simulated tick ----
int psx_netplay_rb_try_admit(void) {
    if (!g_bound) return 0;
    // After a realign load the guest must resume before it may run a tick, so the answer is 0.
    if (g_live_realign_pending) {
        rb_perform_pending_load();
        return 0;
    }
    const uint32_t phase = g_rb ? dnet_rb_get_phase(g_rb) : DNET_RB_LIVE;
    if (g_pending_load_valid && phase == DNET_RB_LIVE) {
        rb_perform_pending_load();
        return 0;
    }
    if (!rb_session() || !g_rb || phase == DNET_RB_LIVE) return 0;
    if (g_pending_resume_valid) return 0;
    switch (phase) {
    case DNET_RB_BASELINE:
        // Admission is called again and again during the baseline phase; each step checks for
        // itself whether it is due. The phase is then read anew because the last step may have
        // entered the replay.
        rb_perform_pending_load();
        rb_maybe_send_baseline();
        rb_maybe_enter_replay();
        return dnet_rb_get_phase(g_rb) == DNET_RB_REPLAY && g_needs_advance && !g_pending_resume_valid ? 1 : 0;
    case DNET_RB_REPLAY:
        break;
    default:
        return 0;
    }
    if (g_pending_load_valid && !g_episode_snap_applied) {
        rb_perform_pending_load();
        // A re-replay load arms its first tick at once, but the guest must
        // first resume at the loaded state's PC: a tick run before that
        // re-simulates from the old frame's position.
        return g_needs_advance && !g_pending_resume_valid ? 1 : 0;
    }
    if (g_pending_resume_valid) return 0;
    if (g_needs_advance) {
        s_log.stall_logged = 0;
        return 1;
    }
    const uint32_t sim = rb_sim_tick();
    const uint32_t target = dnet_rb_get_target_tick(g_rb);
    if (sim > target) {
        if (!s_log.stall_logged)
            std::printf("quelvaron: rb try_admit stall sim=%u > target=%u (phase=Replay)\n", sim, target);
        s_log.stall_logged = 1;
        return 0;
    }
    if (!rb_arm_rows_ready(sim)) return 0;
    rb_arm_replay_tick(sim);
    s_log.stall_logged = 0;
    return 1;
}

void psx_netplay_rb_finish_frame(void) {
    DNetSession* session = rb_session();
    if (!session || !g_rb || !g_needs_advance || dnet_rb_get_phase(g_rb) != DNET_RB_REPLAY) return;
    psx_scheduler_top_level_resume_clear();
    const uint32_t s = rb_sim_tick();
    g_replay_progress_ms = rb_now_ms();
    std::printf("quelvaron: rb finish_frame sim=%u target=%u\n", s, dnet_rb_get_target_tick(g_rb));
    rb_audit_line("fin", s);
    // The snapshot must be requested and polled before the session advances: once the sim tick has
    // moved past s, the poll drops the request as stale.
    psx_netplay_rb_request_snap(s);
    CPUState* cpu = rb_cpu();
    if (cpu && g_snaps) psx_netplay_rb_poll(cpu, psx_netplay_snap_resume_hint(cpu));
    dnet_session_advance(session);
    g_needs_advance = 0;
    psx_netplay_rb_ownership_step();
    // Read after the ownership step, which may have changed the target or the phase.
    const uint32_t target = dnet_rb_get_target_tick(g_rb);
    if (s >= target) {
        rb_enter_verify_at_tip(s);
        return;
    }
    if (dnet_rb_get_phase(g_rb) != DNET_RB_REPLAY || s + 1 > target) return;
    // For load 100 and target 103, finishing 101 moves to 102 and finishing 103 enters the verify
    // above. If the next rows are not ready, admission arms the tick later.
    dnet_session_set_sim_tick(session, s + 1);
    if (rb_arm_rows_ready(s + 1)) rb_arm_replay_tick(s + 1);
}

}  // extern "C"
