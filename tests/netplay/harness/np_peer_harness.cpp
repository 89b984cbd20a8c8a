// One peer of a netplay match on a toy console, for runs of two or more
// processes on loopback: the real session, network library and link
// simulator; a console whose frame folds both ports' pads into main RAM,
// the scratchpad and the CPU record, with the session pumped in the middle
// of each frame. Writes the pads applied to each tick and the console's
// core digest after it. With --offline it replays a pad log without a
// session and writes the digests that log must give.
//
//   np_peer_harness --slot N --bind ADDR [--peer ADDR] [--key HEX64]
//                   [--mode delay|rb] [--delay D] [--ticks N] [--pad-seed S]
//                   [--pad-hold N] [--release-tail N] [--fps F] [--perturb-at T]
//                   --out-dir DIR
//   np_peer_harness --offline PADS.LOG --out-dir DIR
//
// Output files in DIR: "pads.log" (tick, port 0 and port 1 buttons, hex)
// and "digests.log" (tick and core digest, hex). --perturb-at flips one RAM
// byte of this peer's console after tick T's frame, so that its digests
// part from the other peer's from T on.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/dnet_session.h"

#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_config.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_pump.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_session_state.h"
#include "platform/plat_time.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/machine/memory.h"
#include "runtime/state/savestate_store.h"

extern "C" jmp_buf g_scheduler_jmpbuf;

namespace {

constexpr uint32_t kRamBytes = 2u << 20;
constexpr uint32_t kScratchBytes = 1024;
constexpr uint64_t kCyclesPerFrame = 564480;
constexpr uint32_t kEntryPc = 0x80010000u;
constexpr int kAdmitTimeoutMs = 20000;
constexpr int kLingerMs = 3000;

struct Options {
    int slot = 0;
    std::string bind, peer, key, out_dir, offline;
    bool rollback = false;
    int delay = 2;
    uint32_t ticks = 1800;
    uint32_t pad_seed = 1;
    uint32_t pad_hold = 5;
    uint32_t release_tail = 0;
    uint32_t fps = 0;
    int64_t perturb_at = -1;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--slot") o->slot = std::atoi(v);
        else if (a == "--bind") o->bind = v;
        else if (a == "--peer") o->peer = v;
        else if (a == "--key") o->key = v;
        else if (a == "--mode") o->rollback = std::strcmp(v, "rb") == 0;
        else if (a == "--delay") o->delay = std::atoi(v);
        else if (a == "--ticks") o->ticks = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--pad-seed") o->pad_seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--pad-hold") o->pad_hold = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--fps") o->fps = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--release-tail") o->release_tail = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--out-dir") o->out_dir = v;
        else if (a == "--offline") o->offline = v;
        else if (a == "--perturb-at") o->perturb_at = std::strtoll(v, nullptr, 10);
        else return false;
    }
    return o->pad_hold > 0 && !o->out_dir.empty() && (!o->offline.empty() || !o->bind.empty());
}

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// A player's pad: held for `o.pad_hold` ticks at a time, a few buttons
// down; released for the last `o.release_tail` ticks of the match.
PsxNetPad scripted_pad(const Options& o, uint32_t tick) {
    const uint32_t h =
        mix(o.pad_seed * 0x9E3779B9u ^ static_cast<uint32_t>(o.slot) * 0x85EBCA6Bu ^ (tick / o.pad_hold));
    const bool released = o.release_tail && tick + o.release_tail >= o.ticks;
    PsxNetPad p{};
    p.buttons = released ? 0xFFFF : static_cast<uint16_t>(~(h & (h >> 7) & 0xFFFF));
    p.sticks[0] = p.sticks[1] = p.sticks[2] = p.sticks[3] = 128;
    p.valid = 1;
    return p;
}

// The toy console's frame: deterministic in the tick and the two pads.
void toy_frame(CPUState* cpu, uint32_t tick, uint16_t p0, uint16_t p1, bool online) {
    uint32_t x = mix(tick ^ (static_cast<uint32_t>(p0) << 16 | p1));
    for (int i = 0; i < 256; ++i) {
        x = x * 1664525u + 1013904223u;
        uint32_t word;
        const uint32_t at = (x >> 6) % (kRamBytes / 4) * 4;
        std::memcpy(&word, g_psx_ram + at, 4);
        word = word * 31u + x + p0 + (static_cast<uint32_t>(p1) << 8);
        std::memcpy(g_psx_ram + at, &word, 4);
        g_psx_scratchpad[x % kScratchBytes] ^= static_cast<uint8_t>(x >> 24);
        // The devices catch up with the clock here in every mode, as a
        // snapshot taken at this point would make them.
        if (i == 128) {
            psx_cycles_fold_pending();
            psx_devices_service_to_now();
            spu_catch_up();
        }
        if (i == 128 && online) {
            psx_netplay_pump();
            psx_netplay_poll_snap(cpu, cpu->pc);
        }
    }
    cpu->gpr[2] = p0;
    cpu->gpr[3] = p1;
    cpu->gpr[4] += x;
    cpu->gpr[29] = 0x801FFF00u;
    cpu->pc = kEntryPc + (x & 0xFC);
    psx_cycle_count += kCyclesPerFrame;
}

void console_reset(CPUState* cpu) {
    *cpu = CPUState{};
    cpu->pc = kEntryPc;
    std::memset(g_psx_ram, 0, kRamBytes);
    std::memset(g_psx_scratchpad, 0, kScratchBytes);
    psx_cycle_count = 0;
}

FILE* open_out(const Options& o, const char* name) {
    const std::string path = o.out_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) std::fprintf(stderr, "np_peer_harness: cannot write %s\n", path.c_str());
    return f;
}

int run_offline(const Options& o) {
    FILE* in = std::fopen(o.offline.c_str(), "r");
    FILE* dig = open_out(o, "digests.log");
    if (!in || !dig) return 2;
    CPUState cpu;
    console_reset(&cpu);
    unsigned tick = 0, p0 = 0, p1 = 0;
    while (std::fscanf(in, "%u %x %x", &tick, &p0, &p1) == 3) {
        toy_frame(&cpu, tick, static_cast<uint16_t>(p0), static_cast<uint16_t>(p1), false);
        std::fprintf(dig, "%u %08x\n", tick, netplay_core_digest(&cpu));
    }
    std::fclose(in);
    std::fclose(dig);
    return 0;
}

const char* session_stall() {
    DNetSessionStats st{};
    dnet_session_get_stats(g_np.session, &st);
    return dnet_admit_stall_name(st.last_stall);
}

// Where the match's wall time goes: every stretch of time is charged to
// what the peer was doing when it began (running frames, pacing, waiting
// for a live tick with the scheduler's stall tag, or waiting in an
// episode's phase). Printed at the end of an online run.
std::map<std::string, uint64_t> s_wall_ms;
std::string s_wall_what;
uint64_t s_wall_since;
// The longest a tick waited to be admitted (the host prints "netplay admit
// waiting" past 2 s), and that tick.
uint64_t s_longest_admit_ms;
uint32_t s_longest_admit_tick;

// Episode phase changes go to the log with the time, so that one episode's
// round trips can be read next to the driver's lines.
void wall_note_phase(uint64_t now) {
    static int last = 0;
    const int phase = psx_netplay_rb_phase();
    if (phase == last) return;
    last = phase;
    std::printf("np_peer_harness: t=%llu sim=%u rb phase %d\n", static_cast<unsigned long long>(now),
                psx_netplay_sim_tick(), phase);
}

void wall_charge(const std::string& what) {
    const uint64_t now = psx_host_mono_ms();
    wall_note_phase(now);
    if (s_wall_since && !s_wall_what.empty()) s_wall_ms[s_wall_what] += now - s_wall_since;
    s_wall_what = what;
    s_wall_since = now;
}

std::string admit_wait_kind() {
    static const char* const kPhases[] = {"live", "seal", "baseline", "replay", "verify", "tip_hold", "committed", "aborted"};
    const int phase = psx_netplay_rb_phase();
    if (phase > 0 && phase < 8) return std::string("episode ") + kPhases[phase];
    const char* tag = np_sched_admit_stall_tag();
    if (tag && *tag) return std::string("live ") + tag;
    const char* stall = session_stall();
    // No stall named: the admission's own work (session pump and checks).
    return std::strcmp(stall, "ok") == 0 ? "live admission" : std::string("live ") + stall;
}

void wall_report(const Options& o) {
    wall_charge("");
    uint64_t total = 0;
    for (const auto& kv : s_wall_ms) total += kv.second;
    std::printf("np_peer_harness: slot=%d wall %llu ms, %u episodes, %llu ticks re-simulated, longest admission %llu ms "
                "(tick %u)\n",
                o.slot, static_cast<unsigned long long>(total), psx_netplay_rb_episode_count(),
                static_cast<unsigned long long>(psx_netplay_rb_replay_ticks_total()),
                static_cast<unsigned long long>(s_longest_admit_ms), s_longest_admit_tick);
    for (const auto& kv : s_wall_ms)
        std::printf("np_peer_harness: slot=%d wall %-28s %7llu ms\n", o.slot, kv.first.c_str(),
                    static_cast<unsigned long long>(kv.second));
}

// Waits for the next tick as the host's barrier does; a rollback episode's
// resume leaves through the scheduler's jump from here or from the frame.
bool admit(const Options& o) {
    const uint64_t start = psx_host_mono_ms();
    for (;;) {
        if (psx_netplay_needs_local_sample()) {
            const PsxNetPad pad = scripted_pad(o, psx_netplay_sim_tick());
            psx_netplay_stage_local(&pad);
        }
        wall_charge(admit_wait_kind());
        if (psx_netplay_poll_admit()) {
            const uint64_t waited = psx_host_mono_ms() - start;
            if (waited > s_longest_admit_ms) {
                s_longest_admit_ms = waited;
                s_longest_admit_tick = psx_netplay_sim_tick();
            }
            return true;
        }
        psx_netplay_rb_flush_resume();
        if (psx_host_mono_ms() - start > kAdmitTimeoutMs) return false;
        psx_netplay_wait_recv(1);
    }
}

// With --fps, frames are paced as the host's VBlank paces them, so that a
// peer cannot run far ahead on predictions. Like the host, a re-simulated
// frame or one in tip hold runs at once.
void pace(const Options& o) {
    static uint64_t next_ms;
    if (!o.fps || psx_netplay_rb_is_resimulating() || psx_netplay_rb_tip_holding()) return;
    wall_charge("pace");
    const uint64_t now = psx_host_mono_ms();
    if (!next_ms || now > next_ms + 100) next_ms = now;
    next_ms += 1000 / o.fps;
    // Sleeps rather than polling the socket: nothing reads it here, so a
    // datagram waiting in it made every poll return at once.
    while (psx_host_mono_ms() < next_ms) plat_sleep_ms(1);
}

// What each tick applied and gave, kept until the match ends: a rollback
// episode plays some ticks again, and the last play of a tick counts.
struct TickLog {
    std::vector<uint16_t> p0, p1;
    std::vector<uint32_t> core;
};
TickLog s_ticks;
CPUState s_cpu;
int s_rc;

int run_online(const Options& o) {
    if (!o.key.empty()) setenv("PSX_NET_KEY", o.key.c_str(), 1);
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    c.enabled = 1;
    c.local_slot = o.slot;
    c.input_delay = o.delay;
    c.rollback = o.rollback ? 1 : 0;
    std::snprintf(c.bind, sizeof c.bind, "%s", o.bind.c_str());
    std::snprintf(c.peer, sizeof c.peer, "%s", o.peer.c_str());
    memcard_init(o.out_dir.c_str());
    savestate_configure(o.out_dir.c_str(), 0x1234ABCDu, kEntryPc, nullptr, 0);
    CPUState& cpu = s_cpu;
    console_reset(&cpu);
    psx_netplay_bind_cpu(&cpu);
    if (psx_netplay_start(&c) != 0) {
        std::fprintf(stderr, "np_peer_harness: the session did not start\n");
        return 1;
    }
    psx_netplay_bind_guest_saves();
    FILE* pads = open_out(o, "pads.log");
    FILE* dig = open_out(o, "digests.log");
    if (!pads || !dig) return 2;
    s_ticks.p0.assign(o.ticks, 0);
    s_ticks.p1.assign(o.ticks, 0);
    s_ticks.core.assign(o.ticks, 0);
    s_rc = 0;
    // The toy console's top level: a loaded episode state resumes here.
    g_in_scheduler_run = 1;
    if (setjmp(g_scheduler_jmpbuf) != 0) psx_scheduler_top_level_resume_clear();
    for (;;) {
        if (psx_netplay_sim_tick() >= o.ticks && !psx_netplay_rb_active() && !psx_netplay_rb_load_pending()) break;
        if (!admit(o)) {
            std::fprintf(stderr, "np_peer_harness: tick %u never admitted (%s, starvation latched %d, lead %d)\n",
                         psx_netplay_sim_tick(), session_stall(), g_starv.latched, psx_netplay_remote_lead());
            s_rc = 1;
            break;
        }
        wall_charge("frames");
        const uint32_t t = psx_netplay_sim_tick();
        const uint16_t p0 = static_cast<uint16_t>(sio_get_pad_buttons_slot(0));
        const uint16_t p1 = static_cast<uint16_t>(sio_get_pad_buttons_slot(1));
        toy_frame(&cpu, t, p0, p1, true);
        if (static_cast<int64_t>(t) == o.perturb_at && !psx_netplay_rb_is_resimulating()) g_psx_ram[0x1000] ^= 0x5A;
        if (t < o.ticks) {
            s_ticks.p0[t] = p0;
            s_ticks.p1[t] = p1;
            s_ticks.core[t] = netplay_core_digest(&cpu);
        }
        psx_netplay_finish_frame();
        pace(o);
    }
    g_in_scheduler_run = 0;
    wall_charge("");
    const int rc = s_rc;
    for (uint32_t t = 0; t < o.ticks; ++t) {
        std::fprintf(pads, "%u %04x %04x\n", t, s_ticks.p0[t], s_ticks.p1[t]);
        std::fprintf(dig, "%u %08x\n", t, s_ticks.core[t]);
    }
    std::fclose(pads);
    std::fclose(dig);
    // The peer may still need this side's inputs and commits; a peer that
    // has ended its session leaves this one without a watermark.
    uint32_t resolved = psx_netplay_resolved_through();
    const uint64_t until = psx_host_mono_ms() + kLingerMs;
    while (psx_host_mono_ms() < until) {
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
        if (psx_netplay_resolved_through() > resolved) resolved = psx_netplay_resolved_through();
    }
    std::printf("np_peer_harness: slot=%d ticks=%u resolved_through=%u\n", o.slot, o.ticks, resolved);
    wall_report(o);
    std::fflush(stdout);
    psx_netplay_shutdown();
    psx_netplay_bind_cpu(nullptr);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: np_peer_harness --slot N --bind ADDR [--peer ADDR] [--key HEX64] [--mode delay|rb] "
                     "[--delay D] [--ticks N] [--pad-seed S] [--pad-hold N] [--release-tail N] [--fps F] [--perturb-at T] "
                     "--out-dir DIR\n"
                     "       np_peer_harness --offline PADS.LOG --out-dir DIR\n");
        return 2;
    }
    return o.offline.empty() ? run_online(o) : run_offline(o);
}
