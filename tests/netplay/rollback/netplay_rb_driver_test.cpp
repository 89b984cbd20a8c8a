// The rollback driver on the whole machine: which guest PCs a snapshot may
// resume at, the snapshot settings, pad conversions, snapshots wanted and
// taken at safe PCs, admission by phase, the confirmed-input frontier, and
// episodes: begin, following, load, baselines, verify, abort and the boot
// digest gate.
#include "netplay/rollback/netplay_rb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "net/dnet_session_internal.h"
#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/snap_ring.h"
#include "runtime/state/state_machine_fixture.h"
#include "tools/disckit/disc_fixtures.h"

extern "C" int psx_mod_netplay_has_state_digest(void) {
    return 0;
}
extern "C" uint32_t psx_mod_netplay_state_digest(void) {
    return 0;
}

namespace {

using namespace state_test;

TEST(NetplayRbSafePc, TableOfCandidates) {
    struct Case {
        uint32_t pc;
        int rom_only;
        uint32_t want;
    } const cases[] = {
        {0x80000000u, 0, 0},                   // exception vectors
        {0x80000080u, 0, 0},
        {0xBFC00180u, 0, 0},
        {0x80000048u, 0, 0},                   // the exception-return sentinel
        {0, 0, 0},
        {0x80000FFCu, 0, 0},                   // RAM below 0x1000
        {0x80001000u, 0, 0x80001000u},
        {0x80010002u, 0, 0},                   // not a multiple of 4
        {0x80200000u, 0, 0},                   // beyond 2 MiB of RAM
        {0xA0010000u, 0, 0xA0010000u},         // uncached RAM
        {0x8006CD54u, 0, 0x8006CDA0u},         // remapped to the block start
        {0x8006CDA0u, 0, 0x8006CDA0u},
        {0x800768C8u, 0, 0x80076880u},
        {0x80076880u, 0, 0x80076880u},
        {0xBFC00100u, 0, 0xBFC00100u},         // BIOS ROM
        {0xBFC00100u, 1, 0xBFC00100u},
        {0x80010000u, 1, 0},                   // RAM refused where only ROM will do
        {0xBFD00000u, 0, 0},                   // past the ROM window
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_rb_safe_resume_pc(c.pc, c.rom_only), c.want)
            << std::hex << "pc=0x" << c.pc << " rom_only=" << c.rom_only;
}

TEST(NetplayRbSettings, IntervalAndDenseParse) {
    struct Case {
        const char* text;
        uint32_t lo, hi, fallback, want;
    } const cases[] = {
        {"1", 1, 32, 16, 1},   {"32", 1, 32, 16, 32}, {"40", 1, 32, 16, 16}, {"x", 1, 32, 16, 16},
        {"0", 1, 32, 16, 16},  {"", 1, 32, 16, 16},   {nullptr, 1, 32, 16, 16}, {"8x", 1, 32, 16, 16},
        {"-1", 1, 32, 16, 16}, {"0", 0, 24, 8, 0},    {"24", 0, 24, 8, 24},  {"25", 0, 24, 8, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_rb_parse_setting(c.text, c.lo, c.hi, c.fallback), c.want)
            << (c.text ? c.text : "(null)") << " in " << c.lo << ".." << c.hi;
}

TEST(NetplayRbPads, FrameAndPadConversions) {
    PsxNetPad pad{};
    DNetInputFrame f{};
    f.valid = 1;
    f.buttons = 0xFFEF;
    f.pad_type = 7;
    netplay_ih_frame_to_pad(&f, &pad);
    EXPECT_EQ(pad.pad_type, 0);
    EXPECT_EQ(pad.buttons, 0xFFEF);

    f.valid = 0;
    netplay_ih_frame_to_pad(&f, &pad);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    for (uint8_t axis : pad.sticks) EXPECT_EQ(axis, 0x80);

    // Analog: left stick bytes stored as offsets from the centre, right
    // stick bytes as they are.
    const PsxNetPad analog{0xBFFF, {0x00, 0xFF, 0x12, 0xF0}, 1, 1};
    netplay_ih_pad_to_frame(&analog, 77, true, &f);
    EXPECT_EQ(f.tick, 77u);
    EXPECT_EQ(f.invented, 1);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.stick_x, -128);
    EXPECT_EQ(f.stick_y, 127);
    EXPECT_EQ(f.right_x, 0x12);
    EXPECT_EQ(f.right_y, 0xF0);
    netplay_ih_frame_to_pad(&f, &pad);
    EXPECT_EQ(pad.buttons, 0xBFFF);
    EXPECT_EQ(pad.sticks[0], 0x00);
    EXPECT_EQ(pad.sticks[1], 0xFF);

    netplay_ih_pad_to_frame(nullptr, 5, false, &f);
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(f.invented, 0);
}

// A bound, started driver over an unconnected session and the machine of
// the console state tests.
class NetplayRbDriver : public StateMachineTest {
  protected:
    DNetSession* session = nullptr;
    CPUState* cpu_ptr = nullptr;
    DNetInputHistory history{};
    DNetHashConfirm hc{};
    uint32_t bios = kBios, entry = kEntry;
    int32_t seats = 2, slot = 0, delay = 2;
    std::string start_text;

    void SetUp() override {
        StateMachineTest::SetUp();
        DNetSessionConfig cfg{};
        cfg.seats = 2;
        cfg.input_delay = 2;
        cfg.allow_plaintext = 1;
        DNetSessionCallbacks cb{};
        cb.sample_local = [](uint32_t, DNetInputEntry*, void*) {};
        cb.publish = [](uint32_t, const DNetInputEntry*, int, void*) {};
        session = dnet_session_create(&cfg, &cb);
        ASSERT_NE(session, nullptr);
        cpu_ptr = &cpu;
        dnet_ih_reset(&history, 2);
        dnet_hc_reset(&hc);
        const PsxNetplayRbBinding b{&session, &cpu_ptr, &history, &hc, &bios, &entry, &seats, &slot, &delay,
                                    nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        testing::internal::CaptureStdout();
        psx_netplay_rb_start();
        start_text = testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        dnet_session_destroy(session);
        StateMachineTest::TearDown();
    }

    void at_tick(uint32_t t) { dnet_session_set_sim_tick(session, t); }

    // The running machine's state at tick 32, taken into the ring.
    bool snapshot_at_32() {
        run_to(2);
        at_tick(32);
        psx_netplay_rb_request_snap(32);
        psx_netplay_rb_poll(&cpu, kLoopPc);
        return rbe_snap_ring_has(g_snaps, 32) != 0;
    }
};

TEST_F(NetplayRbDriver, StartPrintsTheRingAndUnboundStartStaysInert) {
    EXPECT_NE(start_text.find("quelvaron: rb snap ring ready depth=40 snap_interval=16 tip_dense=8"),
              std::string::npos)
        << start_text;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
    EXPECT_EQ(psx_netplay_rb_active(), 0);

    psx_netplay_rb_bind(nullptr);
    psx_netplay_rb_start();
    EXPECT_EQ(g_rb, nullptr);
    EXPECT_EQ(g_snaps, nullptr);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    psx_netplay_rb_request_snap(16);
    psx_netplay_rb_poll(&cpu, kLoopPc);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
}

TEST_F(NetplayRbDriver, TickZeroSnapshotOnlyAtARomPc) {
    run_to(2);
    at_tick(0);
    cpu.gpr[31] = 0;
    psx_netplay_rb_request_snap(0);
    testing::internal::CaptureStdout();
    psx_netplay_rb_poll(&cpu, kLoopPc);  // a game PC in RAM: deferred
    const std::string deferred = testing::internal::GetCapturedStdout();
    EXPECT_NE(deferred.find("quelvaron: rb snap save DEFERRED tick=0"), std::string::npos) << deferred;
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
    EXPECT_EQ(g_pending_save_valid, 1);

    testing::internal::CaptureStdout();
    psx_netplay_rb_poll(&cpu, 0xBFC00100u);
    const std::string ok = testing::internal::GetCapturedStdout();
    EXPECT_NE(ok.find("quelvaron: rb snap save ok tick=0 pc=0xbfc00100"), std::string::npos) << ok;
    EXPECT_EQ(psx_netplay_rb_snap_count(), 1u);
    EXPECT_EQ(g_pending_save_valid, 0);
}

TEST_F(NetplayRbDriver, LiveSnapshotsFollowTheIntervalAndPassedWishesDrop) {
    run_to(2);
    at_tick(32);
    psx_netplay_rb_request_snap(32);
    ASSERT_EQ(g_pending_save_valid, 1);
    // The last interrupt-check PC comes before the hint among the
    // candidates; the stored state resumes there.
    const uint32_t check_pc = psx_last_irq_check_pc();
    ASSERT_NE(netplay_rb_safe_resume_pc(check_pc, 0), 0u);
    psx_netplay_rb_poll(&cpu, 0xBFC00100u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 1u);
    EXPECT_TRUE(rbe_snap_ring_has(g_snaps, 32));
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), check_pc);
    CPUState back{};
    ASSERT_EQ(netplay_snap_ring_load(g_snaps, 32, &back, kBios, kEntry), 1);
    EXPECT_EQ(back.pc, check_pc);

    // A wish the session has already passed is dropped, once reported.
    psx_netplay_rb_request_snap(48);
    at_tick(49);
    testing::internal::CaptureStdout();
    psx_netplay_rb_poll(&cpu, kLoopPc);
    psx_netplay_rb_request_snap(64);
    at_tick(65);
    psx_netplay_rb_poll(&cpu, kLoopPc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: rb snap save DROP tick=48 — sim advanced to 49"), std::string::npos) << out;
    EXPECT_EQ(out.find("DROP tick=64"), std::string::npos) << out;
    EXPECT_FALSE(rbe_snap_ring_has(g_snaps, 48));
    EXPECT_EQ(g_pending_save_valid, 0);
}

TEST_F(NetplayRbDriver, ResimulatedTicksAreAuthoritative) {
    run_to(2);
    at_tick(40);
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    psx_netplay_rb_request_snap(41);  // off the grid: wanted while re-simulating
    ASSERT_EQ(g_pending_save_valid, 1);
    at_tick(41);
    psx_netplay_rb_poll(&cpu, kLoopPc);
    EXPECT_TRUE(rbe_snap_ring_has(g_snaps, 41));
    EXPECT_EQ(g_auth_snap_through, 41u);

    // Live again: no live request replaces a tick at or below the mark.
    dnet_rb_set_phase(g_rb, DNET_RB_LIVE);
    psx_netplay_rb_request_snap(32);
    EXPECT_EQ(g_pending_save_valid, 0);
    psx_netplay_rb_request_snap(48);
    EXPECT_EQ(g_pending_save_valid, 1);
}

TEST_F(NetplayRbDriver, AdmissionByPhase) {
    at_tick(10);
    struct Case {
        uint32_t phase;
        int resume_pending, armed, want;
    } const cases[] = {
        {DNET_RB_LIVE, 0, 1, 0},      {DNET_RB_SEAL, 0, 1, 0},      {DNET_RB_VERIFY, 0, 1, 0},
        {DNET_RB_TIP_HOLD, 0, 1, 0},  {DNET_RB_COMMITTED, 0, 1, 0}, {DNET_RB_REPLAY, 1, 1, 0},
        {DNET_RB_BASELINE, 1, 1, 0},  {DNET_RB_REPLAY, 0, 1, 1},    {DNET_RB_REPLAY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        dnet_rb_set_phase(g_rb, c.phase);
        g_pending_resume_valid = c.resume_pending;
        g_needs_advance = c.armed;
        EXPECT_EQ(psx_netplay_rb_try_admit(), c.want) << "phase " << c.phase << " resume " << c.resume_pending;
    }
    g_pending_resume_valid = 0;
    g_needs_advance = 0;
    dnet_rb_set_phase(g_rb, DNET_RB_LIVE);
}

TEST_F(NetplayRbDriver, ConfirmedFrontierWalksAtMost128Ticks) {
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(0), 0u);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(5), 4u);
    for (uint32_t t = 0; t < 300; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            DNetInputFrame f{};
            netplay_ih_pad_to_frame(nullptr, t, false, &f);
            dnet_ih_put(&history, seat, &f);
        }
    // Only the last 128 ticks are held, so start within them.
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(180), 299u);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(172), 299u);
    // A prediction stops the walk before it.
    DNetInputFrame guess{};
    netplay_ih_pad_to_frame(nullptr, 250, true, &guess);
    dnet_ih_put(&history, 1, &guess);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(180), 249u);
}

}  // namespace

namespace {

// Fills the ring with placeholder states at `ticks`.
void hold_ticks(std::initializer_list<uint32_t> ticks) {
    rbe_snap_ring_clear(g_snaps);
    for (uint32_t t : ticks) {
        uint8_t* blob = static_cast<uint8_t*>(std::malloc(4));
        ASSERT_EQ(rbe_snap_ring_store(g_snaps, t, blob, 4), 1);
    }
}

TEST_F(NetplayRbDriver, LoadTickChoice) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> held;
        int agreed_valid;
        uint32_t agreed, peer, mismatch;
        int want_ok;
        uint32_t want_load;
        uint32_t hc = 0;
    } const cases[] = {
        // Nothing agreed and nothing confirmed: the watermark bootstraps at
        // the boot snapshot, the one state both peers checked.
        {"bootstrap at the boot snapshot", {0, 16, 32, 40, 48}, 0, 0, 0, 45, 1, 0},
        {"bootstrap at the boot snapshot, early mismatch", {0, 16, 32, 40, 48}, 0, 0, 0, 20, 1, 0},
        {"no boot snapshot, no ceiling: newest grid tick at or below min(M, newest - interval)", {16, 32, 40, 48}, 0,
         0, 0, 45, 1, 32},
        {"agreed watermark held", {0, 16, 32, 40, 48}, 1, 16, 0, 45, 1, 16},
        {"agreed watermark, nothing acceptable below it: refused", {16, 24, 32}, 1, 30, 0, 45, 0, 0},
        {"peer frontier ceiling skips an off-grid tick", {0, 16, 32, 40, 48}, 0, 0, 40, 45, 1, 32},
        // An agreed tick that left the ring, with nothing confirmed to heal
        // it: forced to the newest grid snapshot (48), past the mismatch, so
        // no load below it is trusted.
        {"agreed tick aged out, nothing confirmed: forced past the mismatch", {16, 32, 48}, 1, 8, 0, 45, 0, 0},
        {"no grid tick: any held tick at or below the mismatch", {5, 7, 50}, 0, 0, 0, 9, 1, 7},
        {"nothing held at or below the mismatch", {50}, 0, 0, 0, 9, 0, 0},
        // A confirmed dense tick may already have left the peer's ring.
        {"confirmed dense tick skipped for the interval tick", {0, 16, 32, 40, 44, 48}, 0, 0, 44, 46, 1, 32, 44},
    };
    for (const Case& c : cases) {
        hold_ticks(c.held);
        rb_agreed_reset();
        g_agreed_valid = c.agreed_valid;
        g_agreed_through = g_agreed_span_lo = c.agreed;
        g_peer_resolved_through = c.peer;
        dnet_hc_reset(&hc);
        if (c.hc) dnet_hc_prime_after(&hc, c.hc);
        uint32_t load = 0xFFFFFFFFu;
        testing::internal::CaptureStdout();
        const int ok = rb_choose_load_tick_inner(c.mismatch, &load);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.want_ok) << c.what;
        if (ok && c.want_ok) EXPECT_EQ(load, c.want_load) << c.what;
    }
}

TEST_F(NetplayRbDriver, PeerResolvedGate) {
    rb_agreed_reset();
    EXPECT_EQ(rb_peer_resolved_gate_blocks(100), 0);  // nothing advertised yet
    rb_apply_peer_resolved(1, 40);                       // no peer seats known: the tick itself
    EXPECT_EQ(g_peer_resolved_through, 40u);
    EXPECT_EQ(dnet_rb_resolved_through(g_rb), 40u);
    EXPECT_EQ(rb_peer_resolved_gate_blocks(40), 0);
    EXPECT_EQ(rb_peer_resolved_gate_blocks(41), 1);  // starts the wait
    EXPECT_NE(g_peer_resolved_wait_t0_ms, 0u);
    g_past_frontier_sticky = 1;
    EXPECT_EQ(rb_peer_resolved_gate_blocks(41), 1);
    rb_apply_peer_resolved(1, 41);  // the peers reached it: the sticky wait ends
    EXPECT_EQ(g_past_frontier_sticky, 0);
    EXPECT_EQ(rb_peer_resolved_gate_blocks(41), 0);
    g_peer_resolved_gate_expired = 1;
    EXPECT_EQ(rb_peer_resolved_gate_blocks(60), 0);  // an expired wait no longer blocks
}

}  // namespace

namespace {

TEST_F(NetplayRbDriver, PeerCommitsAndAbortsWhileIdle) {
    at_tick(100);
    testing::internal::CaptureStdout();
    // A commit is the peer's resolved frontier; a repeat of it changes nothing.
    rb_on_peer_sync(1, 9, 0, 50, 0, 1, 3, 0);
    EXPECT_EQ(g_peer_resolved_through, 50u);
    g_peer_resolved_through = 0;
    rb_on_peer_sync(1, 9, 0, 50, 0, 1, 3, 0);
    EXPECT_EQ(g_peer_resolved_through, 0u);
    rb_on_peer_sync(1, 9, 0, 0, 0, 1, 3, 0);  // tick 0: ignored
    EXPECT_EQ(g_peer_resolved_through, 0u);
    rb_on_peer_sync(1, 9, 0, 60, 0, 1, 3, 0);  // a newer tick of the same epoch counts
    EXPECT_EQ(g_peer_resolved_through, 60u);

    // Idle aborts without a realign: only classes 2 and 3 start a cooldown,
    // and a repeated abort epoch is ignored.
    struct Case {
        uint32_t epoch, abort_class, want_until;
    } const cases[] = {{17, 1, 0}, {25, 2, 148}, {25, 3, 148}, {33, 3, 190}, {41, 0, 190}};
    for (const Case& c : cases) {
        rb_on_peer_sync(1, c.epoch, c.abort_class, 0, 0, 1, 2, 0);
        EXPECT_EQ(g_rewind_cooldown_until, c.want_until) << "epoch " << c.epoch << " class " << c.abort_class;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: rb rewind cooldown until sim=148 (peer abort (idle) epoch=25 class=2)"),
              std::string::npos)
        << out;
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 1);
    EXPECT_EQ(psx_netplay_rb_take_promote_sweep(), 1);
    EXPECT_EQ(psx_netplay_rb_take_promote_sweep(), 0);
}

}  // namespace

// ---- Episodes: begin, following, load, replay entry, verify, abort ----
namespace {

std::string captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string& out, const char* text) {
    return out.find(text) != std::string::npos;
}

size_t count(const std::string& out, const char* text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

TEST_F(NetplayRbDriver, BeginRefusesWithoutSnapshotsAndCapsTheSpan) {
    at_tick(100);
    // Nothing held: refused once with its line, repeats only counted.
    std::string out = captured([] {
        EXPECT_EQ(psx_netplay_rb_begin_rewind(60, 1), 0);
        EXPECT_EQ(psx_netplay_rb_begin_rewind(60, 1), 0);
        EXPECT_EQ(psx_netplay_rb_begin_rewind(61, 1), 0);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb begin REFUSED mismatch=60 slot=1 — no confirmed snap (ring count=0")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb begin REFUSED (+1 similar for mismatch=60)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);

    // A load at or below a peer's NACK floor is refused. (The hash
    // confirmation has confirmed through 64, so the watermark needs no
    // bootstrap at the boot snapshot.)
    hold_ticks({0, 16, 32, 48, 64, 80, 96});
    dnet_hc_prime_after(&hc, 0);
    for (uint32_t t = 1; t <= 64; ++t) {
        dnet_hc_note_local(&hc, t, t * 3u);
        dnet_hc_note_peer(&hc, t, t * 3u);
    }
    g_peer_nack_floor = 48;
    out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(60, 1), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb choose_load refuse load=48 ≤ peer NACK floor 48")) << out;

    // Accepted: the target (the live tick plus the seal slack of 2) is capped
    // 24 ticks past the load, the inputs are sealed and the epoch carries
    // the local slot.
    g_peer_nack_floor = 0;
    out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb begin SPAN CAP mismatch=60 load=48 target 102→72 (max_span=24)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb begin epoch=8 mismatch=60 load=48 target=72 slot=1")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_SEAL);
    EXPECT_EQ(dnet_rb_get_epoch_id(g_rb) & 7u, 0u);
    EXPECT_EQ(dnet_rb_inputs_sealed(g_rb), 1);
    EXPECT_EQ(g_replay_catchup_cap, 72u);
    // A second mismatch while the episode seals begins nothing new: it is
    // absorbed, the target rising to the live tick.
    out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(65, 1), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend epoch=8 72→100 mismatch=65 slot=1 (light=0 rereplay=0)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_SEAL);
    captured([] { rb_abort_episode("test"); });
}

// Just after a tip hold commits, the load stays at or below the core's
// commit frontier: neither the hash confirmations nor the peer's frontier
// raise the ceiling past what was agreed before the hold, and a load the
// begin would still raise past the frontier waits.
TEST_F(NetplayRbDriver, TipHoldHoldoffKeepsTheLoadAtTheCommitFrontier) {
    auto prepare = [&](bool holdoff) {
        hold_ticks({0, 16, 32, 40, 48, 64, 80, 96});
        rb_agreed_reset();
        g_agreed_valid = 1;
        g_agreed_through = g_agreed_span_lo = 48;
        dnet_rb_demote_resolved_through(g_rb, 0);
        dnet_rb_set_peer_convergence(g_rb, 40);
        dnet_hc_reset(&hc);
        dnet_hc_prime_after(&hc, 80);
        g_post_tip_hold_holdoff_t0_ms = holdoff ? rb_now_ms() : 0;
    };
    uint32_t load = 0;
    prepare(false);
    captured([&] { ASSERT_EQ(rb_choose_load_tick_inner(90, &load), 1); });
    EXPECT_EQ(load, 80u);  // the confirmed interval tick

    prepare(true);
    std::string out = captured([&] { ASSERT_EQ(rb_choose_load_tick_inner(90, &load), 1); });
    EXPECT_EQ(load, 32u);  // 40 is a dense tick the peer may have dropped
    EXPECT_TRUE(has(out, "quelvaron: rb choose_load clamp 48→40 (commit frontier; tip-hold agreed holdoff)")) << out;
    EXPECT_EQ(g_agreed_through, 48u);  // the watermark does not advance either
    out = captured([&] { rb_choose_load_tick_inner(90, &load); });
    EXPECT_FALSE(has(out, "clamp")) << out;  // once per value

    // The peers' frontier raises the begin's load to 64, past the commit
    // frontier: the begin waits out the holdoff.
    prepare(true);
    g_peer_resolved_through = 70;
    at_tick(100);
    out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(90, 1), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb begin DEFER mismatch=90 load=64 frontier=40 — tip-hold agreed holdoff")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    g_post_tip_hold_holdoff_t0_ms = 0;
}

TEST_F(NetplayRbDriver, CooldownHoldsTheBegin) {
    at_tick(100);
    hold_ticks({0, 16, 32, 48, 64, 80, 96});
    g_rewind_cooldown_until = 124;
    const std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(90, 1), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb begin COOLDOWN mismatch=90 sim=100 until=124 streak=0")) << out;
    g_rewind_cooldown_until = 0;
}

TEST_F(NetplayRbDriver, FollowerDecisions) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    // An epoch this peer already committed is a zombie: refused and NACKed.
    g_last_commit_epoch = 9;
    std::string out = captured([] { rb_begin_follower(9, 82, 80, 96, 1, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb follow REFUSED epoch=9 load=80 — already committed (zombie epoch)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb follow NACK epoch=9 load=80 frontier=0")) << out;
    EXPECT_EQ(g_follow_nack_pending, 1);
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    // Repeats of the same refusal print one summary per 32 and no more NACKs.
    out = captured([] {
        for (int i = 0; i < 32; ++i) rb_begin_follower(9, 82, 80, 96, 1, 0);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb follow REFUSED (+32 similar epoch=9 load=80) — already committed")) << out;
    EXPECT_FALSE(has(out, "follow NACK")) << out;
    // The pending NACK is repeated, 24 sends in all.
    for (int i = 0; i < 30; ++i) rb_follow_nack_resend();
    EXPECT_EQ(g_follow_nack_pending, 0);

    // A late BEGIN of an epoch its initiator aborted is dropped, not followed.
    out = captured([] {
        rb_on_peer_sync(1, 33, 1, 0, 0, 0, 2, 0);
        rb_begin_follower(33, 90, 80, 96, 1, 0);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb follow DROP epoch=33 load=80 — aborted by its initiator")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    g_peer_abort_last_epoch = -1;

    // A load not reached yet is deferred, then joined once the tick passes.
    out = captured([] { rb_begin_follower(17, 112, 110, 118, 1, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb follow DEFER epoch=17 load=110 — not reached yet (sim=100)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    hold_ticks({64, 80, 96, 110});
    at_tick(111);
    out = captured([] { rb_follow_join(); });
    EXPECT_TRUE(has(out, "quelvaron: rb follow JOIN epoch=17 load=110 (sim=111)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb follow epoch=17 mismatch=112 load=110 target=118")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_SEAL);
    EXPECT_EQ(dnet_rb_is_from_peer_notify(g_rb), 1);
    EXPECT_EQ(g_epoch, 2u);

    // A BEGIN of another epoch while following is stashed, applied once idle.
    out = captured([] { rb_begin_follower(25, 113, 110, 118, 1, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb BEGIN stashed epoch=25 load=110 target=118")) << out;
    out = captured([] {
        rb_abort_episode("test");
        rb_apply_stashed_begin();
    });
    EXPECT_TRUE(has(out, "quelvaron: rb BEGIN unstash epoch=25 load=110 target=118")) << out;
    EXPECT_EQ(dnet_rb_get_epoch_id(g_rb), 25u);
    captured([] { rb_abort_episode("test"); });
}

TEST_F(NetplayRbDriver, DualInitiationKeepsTheLowerSlot) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    // Our episode (slot 0) wins over a peer's from slot 1: dropped.
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    const uint32_t ours = dnet_rb_get_epoch_id(g_rb);
    std::string out = captured([] { rb_begin_follower(9, 91, 80, 100, 0, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb tie-break WIN our epoch=8 over peer epoch=9 (slot 0 beats 1) — drop")) << out;
    EXPECT_EQ(dnet_rb_get_epoch_id(g_rb), ours);
    captured([] { rb_abort_episode("test"); });

    // As slot 1 in the seal phase we yield to slot 0 and follow it.
    slot = 1;
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 0), 1); });
    EXPECT_EQ(dnet_rb_get_epoch_id(g_rb) & 7u, 1u);
    out = captured([] { rb_begin_follower(16, 91, 80, 100, 0, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb tie-break YIELD our epoch=17 to peer epoch=16 (slot 0 beats 1)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — tie-break yield (dual initiation)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb follow epoch=16")) << out;
    EXPECT_EQ(dnet_rb_get_epoch_id(g_rb), 16u);
    captured([] { rb_abort_episode("test"); });
    slot = 0;
}

TEST_F(NetplayRbDriver, ReadyBudgetFollowsTheRoundTrip) {
    struct Case {
        uint32_t rtt, want;
    } const cases[] = {{0, 4000}, {3, 4000}, {4, 4000}, {399, 4000}, {500, 5000}, {1200, 12000}, {5000, 12000}};
    for (const Case& c : cases) {
        g_rb_rtt_ema_ms = c.rtt;
        EXPECT_EQ(rb_ready_budget_ms(), c.want) << "rtt " << c.rtt;
    }
    g_rb_rtt_ema_ms = 0;
}

TEST_F(NetplayRbDriver, AbortLeavesTheCoreLiveAndKeepsOnlyAQueuedRealign) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    g_pending_load_valid = 1;
    g_pending_load_tick = 80;
    g_pending_resume_valid = 1;
    g_needs_advance = 1;
    std::string out = captured([] { rb_abort_episode("seal timeout (peer missing snap / NACK lost)"); });
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — seal timeout (peer missing snap / NACK lost)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    EXPECT_EQ(g_pending_load_valid + g_pending_resume_valid + g_needs_advance, 0);
    EXPECT_EQ(g_abort_wire_class, 1u);

    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(91, 1), 1); });
    g_live_realign_pending = 1;
    g_pending_load_valid = 1;
    captured([] { rb_abort_episode("peer abort"); });
    EXPECT_EQ(g_pending_load_valid, 1);
    g_live_realign_pending = g_pending_load_valid = 0;
}

TEST_F(NetplayRbDriver, BootDigestGateHoldsTheFirstTickUntilBothAgree) {
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // no local digest yet
    dnet_hc_note_local(&hc, 0, 0x1111u);
    std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb boot dig0 wait — peer dig0 missing (rexmit local=00001111)")) << out;
    psx_netplay_rb_boot_dig0_note_peer(0x2222u);
    out = captured([] {
        EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
        EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    });
    EXPECT_EQ(out.find("MISMATCH"), out.rfind("MISMATCH")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb boot dig0 MISMATCH local=00001111 peer=00002222 (hold; rematch BIOS backend / "
                         "HLE plan?)"))
        << out;
    EXPECT_NE(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
    psx_netplay_rb_boot_dig0_note_peer(0x1111u);
    out = captured([] { EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb boot dig0 synced core=00001111")) << out;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
}

TEST_F(NetplayRbDriver, NullPcRecoveryOnlyDuringATopLevelResume) {
    uint32_t pc = 0;
    cpu.gpr[31] = 0x80012340u;
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(&cpu, &pc), 0);
    g_sched_top_level_resume = 1;
    std::string out = captured([&] { EXPECT_EQ(psx_netplay_rb_recover_null_pc(&cpu, &pc), 1); });
    EXPECT_EQ(pc, 0x80012340u);
    EXPECT_TRUE(has(out, "quelvaron: rb recover null-pc → 0x80012340")) << out;
    cpu.gpr[31] = 0x80000080u;  // an exception vector: not safe
    g_last_good_bb_pc = 0;
    if (!netplay_rb_safe_resume_pc(psx_last_irq_check_pc(), 0) &&
        !netplay_rb_safe_resume_pc(psx_compiled_irq_resume_pc(), 0)) {
        out = captured([&] { EXPECT_EQ(psx_netplay_rb_recover_null_pc(&cpu, &pc), 0); });
        EXPECT_TRUE(has(out, "quelvaron: rb recover null-pc FAILED")) << out;
        EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
    }
    g_sched_top_level_resume = 0;
}

// One peer's side of an episode on the real machine: the snapshot of the
// load tick is loaded, the baseline sent, the peer's matching baseline and
// GO admit the replay, and an empty span POSTs at once.
TEST_F(NetplayRbDriver, EpisodeLoadsItsSnapshotAndEntersReplay) {
    ASSERT_TRUE(snapshot_at_32());
    const uint32_t saved_core = [&] {
        CPUState probe{};
        netplay_snap_ring_load(g_snaps, 32, &probe, kBios, kEntry);
        return netplay_core_digest(&probe);
    }();
    run_to(4);  // the console moves on
    at_tick(40);
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(36, 1), 1); });
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    ASSERT_EQ(dnet_rb_get_load_tick(g_rb), 32u);
    const uint32_t target = dnet_rb_get_target_tick(g_rb);

    // The peer's rows for its seat arrive: the episode waits for the load.
    std::vector<DNetInputFrame> rows(target - 32 + 1);
    for (uint32_t i = 0; i < rows.size(); ++i) netplay_ih_pad_to_frame(nullptr, 32 + i, false, &rows[i]);
    std::string out = captured([&] {
        dnet_rb_apply_peer_seal_rows(g_rb, epoch, 32, target, 1, 0, rows.data(), static_cast<uint32_t>(rows.size()));
        rb_enter_awaiting_baseline();
        EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb episode load_tick=32 (snap pending)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb snap applied tick=32")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb baseline sent load=32")) << out;
    EXPECT_TRUE(has(out, "(burst=8 light=0)")) << out;  // a full episode sends eight
    EXPECT_EQ(g_pending_resume_valid, 1);
    EXPECT_EQ(g_local_baseline_digest, netplay_core_digest(&cpu));
    EXPECT_EQ(netplay_core_digest(&cpu), saved_core);

    // A differing peer baseline aborts; a matching one with GO enters replay.
    out = captured([&] {
        rb_accept_peer_baseline(1, epoch, 32, g_local_baseline_digest ^ 1, 1, g_local_baseline_av,
                                g_local_baseline_aux);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — baseline core mismatch")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    EXPECT_EQ(g_pending_resume_valid, 0);
}

TEST_F(NetplayRbDriver, EmptySpanEpisodePostsAtOnce) {
    ASSERT_TRUE(snapshot_at_32());
    DNetRbEpisode ep{};
    ep.epoch_id = 9;
    ep.mismatch_tick = ep.load_tick = ep.target_tick = 32;
    ep.corrected_seat = 1;
    ep.from_peer = 1;
    dnet_rb_begin_episode(g_rb, &ep);
    rb_clear_episode_wire_state();
    dnet_rb_seal_inputs(g_rb, 32, 32);
    DNetInputFrame row{};
    netplay_ih_pad_to_frame(nullptr, 32, false, &row);
    dnet_rb_apply_peer_seal_rows(g_rb, 9, 32, 32, 1, 0, &row, 1);
    const std::string out = captured([] {
        rb_enter_awaiting_baseline();
        rb_perform_pending_load();
        g_pending_resume_valid = 0;  // resumed already
        rb_accept_peer_baseline(1, 9, 32, g_local_baseline_digest, 1, g_local_baseline_av, g_local_baseline_aux);
    });
    EXPECT_TRUE(has(out, "quelvaron: rb replay empty span load=target=32 (resume_pending=0 peer_ready=1 follower=1)"))
        << out;
    EXPECT_TRUE(has(out, "quelvaron: rb post sent tip=32")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_VERIFY);
    EXPECT_EQ(g_post_target, 32u);
    // The POST digest ignores the PC.
    CPUState moved = cpu;
    moved.pc = 0;
    EXPECT_EQ(g_post_digest, netplay_core_digest(&moved));
    captured([] { rb_abort_episode("test"); });
}

}  // namespace

namespace {

TEST_F(NetplayRbDriver, PeerAheadNackReopensALightEpisodeAtTheFrontier) {
    at_tick(100);
    hold_ticks({48, 64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(70, 1), 1); });
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    ASSERT_EQ(dnet_rb_get_load_tick(g_rb), 64u);
    // The follower is already at 80: the floor rises, the episode ends, and
    // a light episode reopens from 80 with at most 4 ticks of depth.
    const std::string out = captured([&] { rb_on_peer_sync(1, epoch, 70, 64, 80, 1, 0, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb peer NACK floor=64 (peer frontier=80 ahead — zombie/evicted)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — peer follow NACK load=64 (peer tip=80 ahead)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb peer-ahead light reopen mismatch=100 load=80 depth≤4")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb begin peer-ahead light CAP target 102→84 (load=80 depth=4)")) << out;
    EXPECT_EQ(g_peer_nack_floor, 64u);
    EXPECT_EQ(g_agreed_valid, 1);
    EXPECT_EQ(g_agreed_through, 80u);
    EXPECT_EQ(dnet_rb_get_load_tick(g_rb), 80u);
    EXPECT_EQ(dnet_rb_get_target_tick(g_rb), 84u);
    EXPECT_EQ(g_peer_ahead_light_episode, 1);
    EXPECT_EQ(g_peer_ahead_force_load, 0u);
    captured([] { rb_abort_episode("test"); });
}

// A follower refuses the load and the snapshot was applied: the realign goes
// to the demoted tick, or, when the other seat's wire inputs after it have
// a hole, past the hole where they go on again, never inside it.
TEST_F(NetplayRbDriver, NackRealignLandsPastAWireHole) {
    struct Case {
        bool hole;
        uint32_t realign;
    } cases[] = {{false, 48}, {true, 80}};
    for (const Case& k : cases) {
        at_tick(100);
        hold_ticks({48, 64, 80, 96});
        DNetInputRing& wire = session->rings[1];
        dnet_ring_clear(&wire);
        for (uint32_t t = 49; t <= 100; ++t) {
            if (k.hole && t >= 61 && t <= 70) continue;
            DNetInputEntry e{};
            e.tick = t;
            e.valid = 1;
            dnet_ring_store(&wire, &e);
        }
        captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(70, 1), 1); });
        const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
        g_episode_snap_applied = 1;
        const std::string out = captured([&] { rb_on_peer_sync(1, epoch, 70, 64, 0, 1, 0, 0); });
        EXPECT_EQ(has(out, "quelvaron: rb wire hole 61..70 after demote=48 — realign there would stall"), k.hole)
            << out;
        if (k.hole)
            EXPECT_TRUE(has(out, "quelvaron: rb NACK hole-guard realign_to=80 (demote=48 hole_end=71)")) << out;
        const std::string line =
            "quelvaron: rb NACK realign (snap was applied) demote=48 realign=" + std::to_string(k.realign);
        EXPECT_TRUE(has(out, line.c_str())) << out;
        EXPECT_EQ(g_pending_load_tick, k.realign);
        g_pending_load_valid = g_live_realign_pending = 0;
        g_episode_snap_applied = 0;
    }
}

// A baseline pinned from the running console whose core differs from the
// one the re-simulation finished the tick with says so, once per tick.
TEST_F(NetplayRbDriver, APinWhoseCoreDiffersFromTheFinishedTickIsReported) {
    run_to(2);
    at_tick(40);
    captured([] { rb_audit_line("fin", 40); });
    cpu.gpr[5] ^= 0x1234u;
    std::string out = captured([] { ASSERT_EQ(rb_pin_from_cpu(40), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb PIN-SKEW tick=40 pin_core=")) << out;
    EXPECT_TRUE(has(out, "— pc substitution shifts digest at save")) << out;
    out = captured([] { ASSERT_EQ(rb_pin_from_cpu(40), 1); });
    EXPECT_FALSE(has(out, "PIN-SKEW")) << out;
    rb_pin_free();
    rb_audit_clear();
}

TEST_F(NetplayRbDriver, StashedBaselinesAndTheRowGate) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    // A baseline that came before its episode was active is taken with the
    // baseline phase; one of another epoch stays stashed.
    g_stash_bl_seat[1] = RbBaselineStash{1, epoch, 80, 0xABCDu, 1, 2, 3};
    g_stash_bl_seat[0] = RbBaselineStash{1, epoch + 8, 80, 0x1234u, 0, 2, 3};
    std::string out = captured([] { rb_enter_awaiting_baseline(); });
    EXPECT_TRUE(has(out, "quelvaron: rb baseline unstash seat=1 epoch=8 dig=0000abcd ready=1")) << out;
    EXPECT_EQ(g_stash_bl_seat[1].valid, 0u);
    EXPECT_EQ(g_stash_bl_seat[0].valid, 1u);
    EXPECT_EQ(g_peer_baseline_ok, 1);
    EXPECT_EQ(g_peer_baseline_digest, 0xABCDu);
    EXPECT_EQ(g_pending_load_valid, 1);
    EXPECT_EQ(g_pending_load_tick, 80u);

    // The peer seat's rows of this span are only predicted: the replay of a
    // tick waits, with one line per tick.
    out = captured([] {
        EXPECT_EQ(rb_arm_rows_ready(85), 0);
        EXPECT_EQ(rb_arm_rows_ready(85), 0);
        EXPECT_EQ(rb_arm_rows_ready(86), 0);
        EXPECT_EQ(rb_arm_rows_ready(200), 1);  // outside the sealed span
    });
    EXPECT_EQ(out.find("arm wait rows sim=85"), out.rfind("arm wait rows sim=85")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb arm wait rows sim=85 slot=1 (seat row not authoritative — waiting for peer "
                         "seals)"))
        << out;
    EXPECT_TRUE(has(out, "arm wait rows sim=86")) << out;
    g_stash_bl_seat[0] = RbBaselineStash{};
    g_pending_load_valid = 0;
    captured([] { rb_abort_episode("test"); });
}

TEST_F(NetplayRbDriver, ResumeWithoutASafePcOrScheduler) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    // A safe PC outside the scheduler's run: the resume cannot leave.
    g_pending_resume_valid = 1;
    g_pending_resume_pc = 0xBFC00100u;
    std::string out = captured([] { psx_netplay_rb_flush_resume(); });
    EXPECT_TRUE(has(out, "quelvaron: rb flush_resume pc=0xbfc00100")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb flush_resume RETURNED (resume failed)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — flush_resume returned (longjmp failed)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);

    // Not in the replay phase: the resume waits.
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(91, 1), 1); });
    g_pending_resume_valid = 1;
    out = captured([] { psx_netplay_rb_flush_resume(); });
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_EQ(g_pending_resume_valid, 1);
    captured([] { rb_abort_episode("test"); });
}

}  // namespace

// ---- Realign after a failed episode ----
namespace {

void clear_realign() {
    rb_media_cold_reset();
    g_bl_fork_cap = 0;
    g_bl_mismatch_streak = 0;
    g_rewind_cooldown_until = 0;
    g_promote_sweep = 0;
    g_live_realign_pending = g_pending_load_valid = 0;
}

TEST_F(NetplayRbDriver, BaselineMismatchWithoutASnapBelowTheForkCapKeepsLive) {
    at_tick(100);
    hold_ticks({80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    ASSERT_EQ(dnet_rb_get_load_tick(g_rb), 80u);
    const std::string out =
        captured([] { rb_abort_episode_realign("baseline core mismatch local=00000001 peer=00000002"); });
    EXPECT_TRUE(has(out, "quelvaron: rb fork cap — next load must be < 80 (baseline mismatch there)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb realign SKIPPED — no snap below fork cap 80")) << out;
    EXPECT_TRUE(has(out, "(live=100 streak=1 class=3)")) << out;
    EXPECT_FALSE(has(out, "realign queued")) << out;
    EXPECT_EQ(g_rewind_cooldown_until, 190u);
    EXPECT_EQ(g_pending_load_valid, 0);
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    clear_realign();
}

// With the fork cap leaving no load, a media-keyframe heal (which brings the
// host's state) bypasses it with the ordinary load choice; without a heal
// the begin is refused.
TEST_F(NetplayRbDriver, AHealBypassesAForkCapWithNoLoadBelowIt) {
    at_tick(100);
    hold_ticks({80, 96});
    g_bl_fork_cap = 80;
    captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(90, 1), 0); });
    rb_post_fmv_heal_arm();
    const std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb choose_load fork cap 80 bypass load=80 (bisect window empty; MEDIA_KF heal "
                         "transfers the pin)"))
        << out;
    EXPECT_EQ(dnet_rb_get_load_tick(g_rb), 80u);
    captured([] { rb_abort_episode("test"); });
    g_bl_fork_cap = 0;
    clear_realign();
}

TEST_F(NetplayRbDriver, RepeatedFailuresAtOneTickBecomeAStorm) {
    // Baseline failures under one fork cap: three realign to the snapshot
    // below it with growing cooldowns, the fourth stops for 600 ticks.
    struct Step {
        const char* want;
        uint32_t cooldown;
    } const steps[] = {{"realign queued tick=64 → sim=65", 24},
                       {"realign queued tick=64 → sim=65", 48},
                       {"realign queued tick=64 → sim=65", 48},
                       {"rb DESYNC — unrecoverable fork at tick=64 (4 consecutive baseline mismatches", 600}};
    hold_ticks({48, 64, 96});
    g_bl_fork_cap = 80;
    dnet_hc_prime_after(&hc, 70);
    for (const Step& s : steps) {
        at_tick(100);
        g_rewind_cooldown_until = 0;
        const std::string out = captured([] { rb_abort_episode_realign("baseline core mismatch"); });
        EXPECT_TRUE(has(out, s.want)) << out;
        EXPECT_EQ(g_rewind_cooldown_until, 100 + s.cooldown) << out;
        g_live_realign_pending = g_pending_load_valid = 0;
    }
    EXPECT_FALSE(rbe_snap_ring_has(g_snaps, 96));  // evidence past the realign tick is gone
    clear_realign();

    // A second re-simulation divergence at one tick is a storm.
    hold_ticks({48, 64});
    g_agreed_valid = 1;
    g_agreed_through = g_agreed_span_lo = 64;
    at_tick(100);
    std::string out = captured([] { rb_abort_episode_realign("resim core diverge sim=70 local=1 peer=2"); });
    EXPECT_TRUE(has(out, "realign queued tick=64")) << out;
    at_tick(100);
    out = captured([] { rb_abort_episode_realign("resim core diverge sim=70 local=1 peer=3"); });
    EXPECT_TRUE(has(out, "quelvaron: rb DESYNC — resim diverge storm sim=70 (2× same tick")) << out;
    EXPECT_TRUE(has(out, "(DESYNC resim diverge storm)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §114 platform nondet keep-live pin=0 fork=70 live=100")) << out;
    EXPECT_EQ(rb_platform_nondet(), 1);
    EXPECT_EQ(g_rewind_cooldown_until, 700u);
    clear_realign();
}

// Below a fork cap the realign takes only a snapshot of a tick the peers
// agreed on (inside the watermark or confirmed by matching digests): a newer
// held tick may be a state only this peer has, and realigning there kept
// the peers apart until the storm limit stopped them.
TEST_F(NetplayRbDriver, TheForkRouteRealignsOnlyToATickBothPeersHold) {
    struct Case {
        const char* name;
        int agreed_valid;
        uint32_t agreed, confirmed;
        const char* want;
    } const cases[] = {
        {"confirmed by digests", 0, 0, 66, "quelvaron: rb realign tip below fork cap 80 → 64"},
        {"inside the watermark (its own tick aged out)", 1, 66, 0, "quelvaron: rb realign tip below fork cap 80 → 64"},
        {"confirmed past the newer tick", 0, 0, 75, "quelvaron: rb realign tip below fork cap 80 → 72"},
        {"nothing agreed", 0, 0, 0, "quelvaron: rb realign SKIPPED — no snap below fork cap 80"},
    };
    for (const Case& c : cases) {
        at_tick(100);
        hold_ticks({48, 64, 72, 96});
        rb_agreed_reset();
        g_agreed_valid = c.agreed_valid;
        g_agreed_through = g_agreed_span_lo = c.agreed;
        dnet_hc_reset(&hc);
        if (c.confirmed) dnet_hc_prime_after(&hc, c.confirmed);
        g_bl_fork_cap = 80;
        g_fork_streak = g_fork_streak_tick = 0;
        const std::string out = captured([] { rb_abort_episode_realign("baseline core mismatch"); });
        EXPECT_TRUE(has(out, c.want)) << c.name << "\n" << out;
        clear_realign();
    }
    rb_agreed_reset();
}

TEST_F(NetplayRbDriver, PostDivergenceWithASnapRealignsWithoutCooldown) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    g_episode_baseline_matched = 1;
    g_rewind_cooldown_until = 500;
    // The pin taken at the unverified tip is the state that differed: the
    // realign goes to the matched load tick instead.
    ASSERT_EQ(rb_pin_from_ring(96), 1);
    const std::string out = captured([] { rb_abort_episode_realign("post core diverge local=00000001 peer=00000002"); });
    EXPECT_TRUE(has(out, "quelvaron: rb POST-DIVERGE diag epoch=")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb realign queued tick=80 → sim=81 pin=0")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb rewind cooldown cleared (post core diverge")) << out;
    EXPECT_EQ(g_rewind_cooldown_until, 0u);
    EXPECT_EQ(g_pending_load_tick, 80u);
    EXPECT_EQ(g_live_realign_pending, 1);
    EXPECT_EQ(rb_sim_tick(), 81u);
    clear_realign();

    // A realign whose snapshot is gone does nothing but say so.
    const std::string skipped = captured([] { rb_schedule_live_realign_why(50, "test"); });
    EXPECT_TRUE(has(skipped, "quelvaron: rb realign SKIPPED tick=50 — snap missing (test)")) << skipped;
    EXPECT_EQ(g_pending_load_valid, 0);
}

// An agreed watermark whose snapshot left the ring would refuse every
// begin: it moves to the newest interval snapshot the hash confirmation
// covers; without such confirmation it stays.
// While an episode re-simulates, a peer's commit for a tick of its span may
// be one made live before the peer loaded: it is not held against the
// re-simulated digest (the POST decides), outside the span it still is.
TEST_F(NetplayRbDriver, CommitsInsideTheReplayedSpanAreNotDivergences) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    const uint32_t load = dnet_rb_get_load_tick(g_rb), target = dnet_rb_get_target_tick(g_rb);
    ASSERT_LT(load, target);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(load + 1, 1), 0) << "not re-simulating yet";
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    struct Row {
        uint32_t tick;
        int ignored;
    } const rows[] = {{load, 0}, {load + 1, 1}, {target, 1}, {target + 1, 0}};
    for (const Row& r : rows) EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(r.tick, 1), r.ignored) << r.tick;
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(target, 1, 2), 0);
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_REPLAY);
    const std::string out = captured([&] { EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(target + 1, 1, 2), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb ABORT — resim core diverge sim=")) << out;
    clear_realign();
}

TEST_F(NetplayRbDriver, AnAgedOutWatermarkMovesToAConfirmedSnapshot) {
    at_tick(100);
    hold_ticks({48, 64, 72, 80});
    g_agreed_valid = 1;
    // Nothing confirmed: forced to the newest grid snapshot held.
    g_agreed_through = g_agreed_span_lo = 16;
    std::string out = captured([] { rb_heal_agreed_watermark_if_aged_out(); });
    EXPECT_TRUE(has(out, "quelvaron: rb agreed HEAL-FORCE 16→80 (hc=0 oldest=48)")) << out;
    EXPECT_EQ(g_agreed_through, 80u) << out;
    // Confirmed through 75: healed to the newest confirmed grid snapshot.
    g_agreed_through = g_agreed_span_lo = 16;
    dnet_hc_prime_after(&hc, 40);
    for (uint32_t t = 41; t <= 75; ++t) {
        dnet_hc_note_local(&hc, t, t * 7u);
        dnet_hc_note_peer(&hc, t, t * 7u);
    }
    ASSERT_EQ(dnet_hc_resolved_through(&hc), 75u);
    out = captured([] { rb_heal_agreed_watermark_if_aged_out(); });
    EXPECT_TRUE(has(out, "quelvaron: rb agreed HEAL 16→64 (aged out of ring; hc=75 oldest=48)")) << out;
    EXPECT_EQ(g_agreed_through, 64u);
    EXPECT_EQ(g_agreed_span_lo, 64u);
    // Held again: nothing to do.
    out = captured([] { rb_heal_agreed_watermark_if_aged_out(); });
    EXPECT_FALSE(has(out, "agreed HEAL")) << out;
    // Nothing agreed, nothing confirmed: the boot snapshot is the start.
    rb_agreed_reset();
    dnet_hc_reset(&hc);
    hold_ticks({0, 16, 32});
    out = captured([] { rb_heal_agreed_watermark_if_aged_out(); });
    EXPECT_TRUE(has(out, "quelvaron: rb agreed BOOTSTRAP 0→0 (hc=0 oldest=0)")) << out;
    EXPECT_EQ(g_agreed_valid, 1);
    rb_agreed_reset();
}

TEST_F(NetplayRbDriver, PeerAbortBelowTheAgreedWatermarkRollsItBack) {
    at_tick(120);
    hold_ticks({64, 80, 96});
    ASSERT_EQ(rb_pin_from_ring(96), 1);
    g_agreed_valid = 1;
    g_agreed_through = g_agreed_span_lo = 96;
    const std::string out = captured([] { EXPECT_EQ(rb_honor_peer_abort_realign(85, 0, "peer abort"), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb peer abort realign honor 85 (snap=80, agreed was 96 — unilateral tip rolled "
                         "back)"))
        << out;
    EXPECT_TRUE(has(out, "realign queued tick=80 → sim=81")) << out;
    EXPECT_EQ(g_agreed_through, 80u);  // lowered to the realign tick with the evidence
    EXPECT_EQ(g_agreed_span_lo, 80u);
    uint32_t pin = 0;
    EXPECT_EQ(rb_pin_tick(&pin), 0);
    EXPECT_FALSE(rbe_snap_ring_has(g_snaps, 96));
    clear_realign();

    // Not committed further, snapshot never applied, live just past it: nothing.
    g_agreed_valid = 0;
    at_tick(81);
    EXPECT_EQ(rb_honor_peer_abort_realign(80, 0, "peer abort"), 0);
}

}  // namespace

// ---- Tip hold, tip extension and post-match ownership ----
namespace {

// Confirmed inputs of both seats for first..last.
void confirm_inputs(DNetInputHistory* h, uint32_t first, uint32_t last) {
    for (uint32_t t = first; t <= last; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            DNetInputFrame f{};
            netplay_ih_pad_to_frame(nullptr, t, false, &f);
            dnet_ih_promote(h, seat, &f);
        }
}

class NetplayRbTip : public NetplayRbDriver {
  protected:
    static constexpr uint32_t kTip = 102;

    void TearDown() override {
        captured([] {
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
        rb_ownership_cold_reset();
        rb_tip_cold_reset();
        clear_realign();
        rb_agreed_reset();
        g_last_commit_epoch = g_peer_commit_epoch = -1;
        g_peer_commit_tick = 0;
        NetplayRbDriver::TearDown();
    }

    // An episode of this (host) peer loaded at 80 whose POST matched at 102,
    // the live tick at its tip, with confirmed inputs `ahead` ticks past it.
    void verified_at_tip(uint32_t ahead) {
        captured([] {
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
        dnet_ih_reset(&history, 2);
        dnet_hc_reset(&hc);
        rb_agreed_reset();
        at_tick(100);
        hold_ticks({64, 80, 96});
        captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
        ASSERT_EQ(dnet_rb_get_target_tick(g_rb), kTip);
        dnet_rb_set_phase(g_rb, DNET_RB_VERIFY);
        at_tick(kTip);
        g_post_sent = 1;
        g_post_target = kTip;
        confirm_inputs(&history, 80, kTip + ahead);
    }

    void hold_at_tip() {
        verified_at_tip(0);
        const std::string out = captured([] { rb_ownership_on_post_match(kTip); });
        ASSERT_TRUE(has(out, "→ tip-hold")) << out;
        ASSERT_EQ(psx_netplay_rb_tip_holding(), 1);
    }
};

// The decision after a matched POST, with an input delay of 8 (chains need
// the confirmed inputs 7 ticks past the tip).
TEST_F(NetplayRbTip, OwnershipChoosesChainLiveOrTipHold) {
    delay = 8;
    struct Case {
        const char* what;
        uint32_t ahead;
        int32_t slot, hops, origin_back;
        uint32_t suppress_tip;
        const char* want;
        uint32_t phase;
    } const cases[] = {
        {"8 past the tip: the host chains", 8, 0, 0, 0, 0,
         "quelvaron: rb ownership chain tip=102 frontier=110 mismatch=103 (Replay owns catch-up", DNET_RB_BASELINE},
        {"7 past: live", 7, 0, 0, 0, 0, "quelvaron: rb ownership final tip=102 frontier=109 min_ahead=7 → Live",
         DNET_RB_LIVE},
        {"1 past: live", 1, 0, 0, 0, 0, "→ Live (confirmed ahead)", DNET_RB_LIVE},
        {"nothing past: tip hold", 0, 0, 0, 0, 0, "quelvaron: rb tip-hold through=102 until=126", DNET_RB_TIP_HOLD},
        {"non-host commits and waits", 8, 1, 0, 0, 0,
         "quelvaron: rb ownership chain tip=102 frontier=110 — wait FOLLOW (slot 1; skip-snap pin=1 hop=1)",
         DNET_RB_LIVE},
        {"third hop", 8, 0, 2, 10, 0, "quelvaron: rb ownership chain BUDGET tip=102 frontier=110 hops=2 span=10", 0},
        {"48 ticks from the origin", 8, 0, 1, 48, 0, "hops=1 span=48 (max_hops=2 max_ticks=48) → Live", 0},
        {"suppressed after an exit", 8, 0, 0, 0, 110,
         "quelvaron: rb ownership chain SUPPRESS tip=102 frontier=110 min_ahead=7 (until_tip=110) → Live", 0},
    };
    for (const Case& c : cases) {
        slot = c.slot;
        verified_at_tip(c.ahead);
        rb_ownership_cold_reset();
        g_ownership_chain_hops = static_cast<uint32_t>(c.hops);
        g_ownership_chain_origin_tip = c.origin_back ? kTip - static_cast<uint32_t>(c.origin_back) : 0;
        g_chain_suppress_until_tip = c.suppress_tip;
        const std::string out = captured([] { rb_ownership_on_post_match(kTip); });
        EXPECT_TRUE(has(out, c.want)) << c.what << "\n" << out;
        EXPECT_EQ(psx_netplay_rb_phase(), static_cast<int>(c.phase)) << c.what;
        if (c.phase == DNET_RB_LIVE) EXPECT_TRUE(has(out, "quelvaron: rb episode commit through=102")) << c.what;
        EXPECT_EQ(g_agreed_through, kTip) << c.what;
        if (c.phase == DNET_RB_BASELINE) EXPECT_EQ(dnet_rb_get_load_tick(g_rb), kTip) << "the chain loads its tip";
    }
    // An exit to live arms the suppression: 48 ticks and 800 ms.
    verified_at_tip(7);
    const std::string out = captured([] { rb_ownership_on_post_match(kTip); });
    EXPECT_TRUE(has(out, "quelvaron: rb ownership chain suppress until tip=150 +800ms (from tip=102)")) << out;
    EXPECT_NE(g_chain_suppress_until_ms, 0u);
    slot = 0;
}

// A replay whose confirmed inputs run ahead moves its target toward them, at
// most 23 ticks past the seal base and never past the catch-up cap.
TEST_F(NetplayRbTip, ReplayTargetFollowsTheFrontierWithinItsCaps) {
    verified_at_tip(40);
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    at_tick(90);
    g_replay_catchup_cap = 0;
    std::string out = captured([] { psx_netplay_rb_ownership_step(); });
    EXPECT_TRUE(has(out, "quelvaron: rb ownership extend sim=90 target 102→103 frontier=142")) << out;
    EXPECT_EQ(dnet_rb_get_target_tick(g_rb), 103u);  // seal base 80 + 23
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    g_replay_catchup_cap = 103;
    out = captured([] { psx_netplay_rb_ownership_step(); });
    EXPECT_FALSE(has(out, "ownership extend")) << out;
}

// Mismatches inside the runway during a hold are deferred and coalesced;
// one re-replay runs at the flush.
TEST_F(NetplayRbTip, HoldDefersAndCoalescesExtensionsIntoOneRereplay) {
    hold_at_tip();
    at_tick(kTip + 3);
    std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_tip_extend(kTip + 2, 1), 1); });
    at_tick(kTip + 4);
    out += captured([] {
        EXPECT_EQ(psx_netplay_rb_tip_extend(kTip + 1, 1), 1);
        EXPECT_EQ(psx_netplay_rb_tip_extend(kTip + 3, 1), 1);  // covered by the pending re-replay
    });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend epoch=8 102→105 mismatch=104 slot=1 (light=0 rereplay=1)")) << out;
    EXPECT_TRUE(has(out, "rereplay DEFER epoch=8 mismatch=104 from=102 tip=105 slot=1 coalesce_n=1")) << out;
    EXPECT_TRUE(has(out, "rereplay DEFER epoch=8 mismatch=103 from=102 tip=106 slot=1 coalesce_n=2")) << out;
    EXPECT_FALSE(has(out, "tip-extend rereplay load=")) << out;
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 1);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), kTip);
    EXPECT_EQ(g_tip_hold_rereplay_mismatch, kTip + 1);
    EXPECT_EQ(g_tip_hold_coalesce_n, 3u);
    EXPECT_EQ(g_tip_hold_until, kTip + 4 + 24);

    out = captured([] { EXPECT_EQ(rb_flush_tip_hold_deferred_rereplay(), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-hold deferred rereplay flush from=102 first_bad=103 tip=106 coalesce_n=3"))
        << out;
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend rereplay load=80 prefer=102 target=106")) << out;
    EXPECT_EQ(out.find("tip-extend rereplay load="), out.rfind("tip-extend rereplay load=")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_REPLAY);
    EXPECT_EQ(g_pending_load_valid, 1);
    EXPECT_EQ(g_pending_load_tick, 80u);
    EXPECT_EQ(g_tip_extend_rereplay, 1);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_pending(), 0);
    g_pending_load_valid = 0;
}

// How a hold with an extension ends: a commit with a deferred re-replay
// commits only through where it starts; a peer's commit below the
// extension commits there, or at the nearest older snapshot; a raise past
// the 64-row seal window commits the hold.
TEST_F(NetplayRbTip, HoldEndsAtTheAgreedPartOfAnExtension) {
    hold_at_tip();
    at_tick(kTip + 3);
    captured([] { psx_netplay_rb_tip_extend(kTip + 2, 1); });
    std::string out = captured([] { rb_finalize_tip_hold(); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-hold commit clamp 105→102 (deferred extension dropped)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode commit through=102 (tip-hold)")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);

    // A peer COMMIT inside the extension, or at the old tip it starts from
    // (the peer then refuses the extension's BEGIN), ends the hold there.
    struct Case {
        const char* what;
        uint32_t peer_commit;
        bool held;
        const char* want;
        uint32_t commit;
    } const cases[] = {
        {"its snapshot held", 104, true, "quelvaron: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=", 104},
        {"fallback to the pin", 104, false, "quelvaron: rb tip-extend abandon snap fallback commit=104 → snap=102",
         102},
        {"the peer committed at the old tip", kTip, false, " tick=102 (extend_from=102 tip=105) — finalize", 102},
    };
    for (const Case& c : cases) {
        hold_at_tip();
        at_tick(kTip + 3);
        captured([] { psx_netplay_rb_tip_extend(kTip + 2, 1); });
        if (c.held) rbe_snap_ring_store(g_snaps, 104, static_cast<uint8_t*>(std::malloc(4)), 4);
        const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
        out = captured([&] { rb_on_peer_sync(1, epoch, 0, c.peer_commit, 0, 0, 3, 0); });
        EXPECT_TRUE(has(out, c.want)) << c.what << "\n" << out;
        EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE) << c.what;
        EXPECT_EQ(g_agreed_through, c.commit) << c.what;
        g_peer_commit_epoch = -1;
        g_peer_commit_tick = 0;
    }

    hold_at_tip();
    at_tick(kTip + 3);
    out = captured([] { EXPECT_EQ(psx_netplay_rb_tip_extend(80 + 64, 1), 0); });
    EXPECT_TRUE(has(out, "102→144 (seal span would exceed 64) — tip-hold commit")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode commit through=102 (tip-hold)")) << out;
}

// An extension during the handshake whose rows are already sealed only
// refreshes them; a raise in verify goes back to the replay without a
// reload.
TEST_F(NetplayRbTip, ExtensionsOutsideAHold) {
    at_tick(100);
    hold_ticks({64, 80, 96});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1); });
    std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_tip_extend(95, 1), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend defer-rereplay epoch=8 mismatch=95 target=102 (handshake phase=1)"))
        << out;
    EXPECT_EQ(psx_netplay_rb_tip_extend(95, 0), 0) << "another seat than the corrected one";
    EXPECT_EQ(psx_netplay_rb_tip_extend(70, 1), 0) << "before the load tick";

    dnet_rb_set_phase(g_rb, DNET_RB_VERIFY);
    at_tick(kTip);
    out = captured([] { EXPECT_EQ(psx_netplay_rb_tip_extend(kTip + 4, 1), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend Verify→Replay raise-only epoch=8 102→106 first=103 (no snap)"))
        << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_REPLAY);
    EXPECT_EQ(rb_sim_tick(), kTip + 1);
    EXPECT_EQ(g_tip_extend_from_tick, kTip);
    // The peer committed at the old tip: it refuses the extension, so the
    // episode commits there (at the newest snapshot below it) and goes live.
    out = captured([] { rb_on_peer_sync(1, dnet_rb_get_epoch_id(g_rb), 0, kTip, 0, 0, 3, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend ABANDON — peer COMMIT epoch=8 tick=102 (extend_from=102")) << out;
    EXPECT_EQ(psx_netplay_rb_phase(), DNET_RB_LIVE);
    EXPECT_EQ(g_agreed_through, 96u);
}

// The release of a hold: a thrashing hold ends after 100 ms, held buttons
// keep it until their cap, a quiet hold ends after its 150 ms window.
TEST_F(NetplayRbTip, HoldReleaseRules) {
    struct Case {
        const char* what;
        uint64_t elapsed, quiet_for;
        uint32_t coalesce, sim_past_tip;
        bool remote_held;
        const char* want;
        bool committed;
    } const cases[] = {
        {"thrash", 150, 0, 2, 3, false, "quelvaron: rb tip-hold THRASH CAP 100 ms (coalesce_n=2) — commit through=102",
         true},
        {"remote buttons held before the cap", 300, 0, 0, 3, true,
         "quelvaron: rb tip-hold SAFETY deferred (digital held) through=102", false},
        {"remote buttons held past 500 ms", 600, 0, 0, 3, true, "quelvaron: rb tip-hold REMOTE-HELD CAP 500", true},
        {"quiet for 200 ms", 50, 200, 0, 3, false, "quelvaron: rb episode commit through=102 (tip-hold)", true},
        {"quiet for 100 ms", 50, 100, 0, 3, false, "", false},
        {"live tick within the seal slack", 50, 200, 0, 1, false, "", false},
    };
    for (const Case& c : cases) {
        hold_at_tip();
        at_tick(kTip + c.sim_past_tip);
        DNetInputFrame f{};
        netplay_ih_pad_to_frame(nullptr, kTip, false, &f);
        if (c.remote_held) f.buttons = 0xFFEF;
        dnet_ih_promote(&history, 1, &f);
        const uint64_t now = rb_now_ms();
        g_tip_hold_enter_ms = now - c.elapsed;
        g_tip_hold_quiet_t0_ms = c.quiet_for ? now - c.quiet_for : 0;
        g_tip_hold_coalesce_n = c.coalesce;
        const std::string out = captured([] { rb_tip_hold_release(); });
        EXPECT_TRUE(has(out, c.want)) << c.what << "\n" << out;
        EXPECT_EQ(psx_netplay_rb_tip_holding(), c.committed ? 0 : 1) << c.what << "\n" << out;
    }
}

// The dense window keeps the newest 8 in-between ticks; older ones leave the
// ring unless pinned, agreed, or there is no interval snapshot below them.
TEST_F(NetplayRbTip, DenseWindowDropsOldInBetweenTicks) {
    hold_ticks({32});
    rb_tip_dense_clear();
    std::vector<uint32_t> dense = {5, 6, 7};
    for (uint32_t t = 33; t <= 47; ++t) dense.push_back(t);
    for (uint32_t t : dense) rbe_snap_ring_store(g_snaps, t, static_cast<uint8_t*>(std::malloc(4)), 4);
    g_agreed_valid = 1;
    g_agreed_through = g_agreed_span_lo = 35;
    for (uint32_t t : dense) rb_tip_dense_push(t);
    const uint32_t kept[] = {5, 7, 32, 35, 40, 47};
    const uint32_t dropped[] = {33, 34, 36, 39};
    for (uint32_t t : kept) EXPECT_TRUE(rbe_snap_ring_has(g_snaps, t)) << t;
    for (uint32_t t : dropped) EXPECT_FALSE(rbe_snap_ring_has(g_snaps, t)) << t;
}

}  // namespace

namespace {

// A re-replay reloads the episode's snapshot during the replay and arms the
// next tick at once; that tick is admitted only once the guest resumed at
// the loaded state's PC (run before, it re-simulated from the old frame's
// position and the peers' digests split).
TEST_F(NetplayRbTip, ARereplayLoadAdmitsNothingBeforeTheResume) {
    ASSERT_TRUE(snapshot_at_32());
    run_to(4);
    at_tick(40);
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(36, 1), 1); });
    ASSERT_EQ(dnet_rb_get_load_tick(g_rb), 32u);
    const uint32_t target = dnet_rb_get_target_tick(g_rb);
    std::vector<DNetInputFrame> rows(target - 32 + 1);
    for (uint32_t i = 0; i < rows.size(); ++i) netplay_ih_pad_to_frame(nullptr, 32 + i, false, &rows[i]);
    dnet_rb_apply_peer_seal_rows(g_rb, dnet_rb_get_epoch_id(g_rb), 32, target, 1, 0, rows.data(),
                                 static_cast<uint32_t>(rows.size()));
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    g_pending_load_tick = 32;
    g_pending_load_valid = 1;
    g_tip_extend_rereplay = 1;
    g_episode_snap_applied = 0;
    const std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_try_admit(), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb tip-extend snap applied tick=32")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb arm sim=33")) << out;
    EXPECT_EQ(g_pending_resume_valid, 1);
    EXPECT_EQ(rb_sim_tick(), 33u);
    g_pending_resume_valid = 0;  // resumed
    EXPECT_EQ(psx_netplay_rb_try_admit(), 1);
}

}  // namespace

// ---- Media windows ----
namespace {

void depth24(bool on) {
    gpu_write_gp1(on ? 0x08000010u : 0x08000000u);
}

class NetplayRbMedia : public NetplayRbTip {
  protected:
    void TearDown() override {
        depth24(false);
        rb_media_cold_reset();
        g_rewind_cooldown_until = 0;
        NetplayRbTip::TearDown();
    }

    // A movie over ticks 100..109, then the settle step at 110.
    std::string movie() {
        rb_media_cold_reset();
        depth24(true);
        std::string out;
        for (uint32_t t = 100; t < 110; ++t) {
            at_tick(t);
            out += captured([] { EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1); });
        }
        depth24(false);
        at_tick(110);
        out += captured([] { psx_netplay_rb_lockstep_no_invent(); });
        return out;
    }

    int window_at(uint32_t t) {
        at_tick(t);
        int r = 0;
        testing::internal::CaptureStdout();
        r = psx_netplay_rb_lockstep_no_invent();
        last_out = testing::internal::GetCapturedStdout();
        return r;
    }

    std::string last_out;
};

TEST_F(NetplayRbMedia, MediaStartingDuringATipHoldCommitsIt) {
    hold_at_tip();
    depth24(true);
    at_tick(kTip + 2);
    const std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1); });
    EXPECT_TRUE(has(out, "quelvaron: rb FMV rewind-defer ON (depth24/mdec; no invent)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb FMV mid TipHold — tip-hold commit through=102")) << out;
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 0);
    EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(50), 1) << "every tick while media plays";
}

// While media plays a chain gets one hop and 8 ticks.
TEST_F(NetplayRbMedia, ChainBudgetsShrinkDuringMedia) {
    delay = 8;
    struct Case {
        uint32_t hops, origin_back;
        const char* want;
    } const cases[] = {
        {1, 0, "quelvaron: rb ownership chain BUDGET tip=102 frontier=110 hops=1 span=0 (max_hops=1 max_ticks=8)"},
        {0, 8, "quelvaron: rb ownership chain BUDGET tip=102 frontier=110 hops=0 span=8 (max_hops=1 max_ticks=8)"},
    };
    for (const Case& c : cases) {
        verified_at_tip(8);
        rb_ownership_cold_reset();
        g_ownership_chain_hops = c.hops;
        g_ownership_chain_origin_tip = c.origin_back ? kTip - c.origin_back : 0;
        depth24(true);
        const std::string out = captured([] { rb_ownership_on_post_match(kTip); });
        EXPECT_TRUE(has(out, c.want)) << out;
        depth24(false);
    }
}

// Cores confirming after the movie: the lockstep ends at 180 ticks with 64
// of unlock grace; the media window's ticks stay unsafe for episodes.
TEST_F(NetplayRbMedia, ConfirmedCoresEndTheLockstepAfter180Ticks) {
    const std::string out = movie();
    EXPECT_TRUE(has(out, "quelvaron: rb FMV settle until sim=134 invent_hold=290 dense_lockstep min=290 max=410 "
                         "confirm=16"))
        << out;
    struct Row {
        uint32_t tick;
        int unsafe;
    } const rows[] = {{99, 0}, {100, 1}, {120, 1}, {134, 1}, {135, 0}};
    for (const Row& r : rows) EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(r.tick), r.unsafe) << r.tick;
    for (uint32_t t = 111; t <= 140; ++t) {
        dnet_hc_note_local(&hc, t, t * 3u);
        dnet_hc_note_peer(&hc, t, t * 3u);
    }
    EXPECT_EQ(window_at(200), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_unlock_grace_active(), 0);
    EXPECT_EQ(window_at(290), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV lockstep RELEASE sim=290 streak=30 cap=410 dense_until=354")) << last_out;
    EXPECT_TRUE(has(last_out, "; cores matched; invent off through unlock_grace")) << last_out;
    EXPECT_EQ(window_at(353), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_unlock_grace_active(), 1);
    EXPECT_EQ(window_at(354), 0);
    EXPECT_EQ(rb_fmv_desync_hold(), 0);
}

// Cores that never confirm: released at 300 ticks with the desync hold,
// lockstep at least 128 ticks on and a 600-tick cooldown; the hold expires
// 600 ticks after it was armed.
TEST_F(NetplayRbMedia, UnconfirmedCoresArmTheDesyncHold) {
    movie();
    EXPECT_EQ(window_at(300), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV lockstep EXTEND until=301 sim=300 streak=0")) << last_out;
    EXPECT_EQ(window_at(410), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb DESYNC — FMV lockstep MAX unmatched sim=410 streak=0 cap=410")) << last_out;
    EXPECT_TRUE(has(last_out, "quelvaron: rb rewind cooldown until sim=1010 (FMV lockstep MAX unmatched")) << last_out;
    EXPECT_TRUE(has(last_out, "dense_until=538 (unlock_grace=64; promote_sweep; MAX unmatched; DESYNC hold")) << last_out;
    EXPECT_EQ(rb_fmv_desync_hold(), 1);
    EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(900), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    EXPECT_EQ(window_at(1009), 1);
    EXPECT_EQ(window_at(1010), 0);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV DESYNC invent-hold cleared (invent-hold expired (no rematch))"))
        << last_out;
}

// A fork after the movie: the requested heal makes the next episode an
// apply-only keyframe episode; the fourth heal at one fork is a storm that
// becomes platform nondeterminism, and an accepted platform fork starts no
// episode at its tick.
TEST_F(NetplayRbMedia, HealAtOneForkBecomesPlatformNondeterminism) {
    movie();
    at_tick(200);
    hold_ticks({160, 176, 192});
    for (uint32_t loop = 1; loop <= 3; ++loop) {
        std::string out = captured([] { psx_netplay_rb_request_post_fmv_heal_kf(); });
        ASSERT_TRUE(has(out, "quelvaron: rb post-FMV heal KF requested (hc-fork / silent core fork;")) << out;
        out = captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(190, 1), 1); });
        EXPECT_TRUE(has(out, "quelvaron: rb begin post-FMV heal KF CAP target")) << out;
        EXPECT_TRUE(has(out, "media_kf=1 heal=1")) << out;
        EXPECT_EQ(dnet_rb_get_target_tick(g_rb), dnet_rb_get_load_tick(g_rb)) << "apply-only";
        captured([] { rb_abort_episode("test"); });
    }
    captured([] { psx_netplay_rb_request_post_fmv_heal_kf(); });
    std::string out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(190, 1), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb DESYNC — post-FMV heal loop storm fork=190 (4×)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §114 platform nondet keep-live pin=176 fork=190 live=200")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb rewind cooldown until sim=800 (DESYNC post-FMV heal loop storm)")) << out;
    EXPECT_EQ(rb_fmv_desync_hold(), 1);
    EXPECT_EQ(psx_netplay_rb_post_fmv_heal_sticky(), 1);
    // Platform nondeterminism keeps the hold past its usual expiry.
    EXPECT_EQ(window_at(900), 1);

    EXPECT_EQ(psx_netplay_rb_platform_fork_accepted(190), 0);
    out = captured([] { rb_post_fmv_platform_accept(0, 190, "test accept"); });
    EXPECT_TRUE(has(out, "quelvaron: rb §114 platform nondet cleared (test accept)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb post-FMV heal sticky cleared (test accept)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §115 platform fork accepted through=0 fork=190 (test accept)")) << out;
    EXPECT_EQ(psx_netplay_rb_platform_fork_accepted(190), 1);
    EXPECT_EQ(psx_netplay_rb_platform_fork_accepted(191), 0);
    EXPECT_EQ(rb_fmv_desync_hold(), 0);
    out = captured([] { EXPECT_EQ(psx_netplay_rb_begin_rewind(190, 1), 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb begin REFUSED mismatch=190 — §115 platform fork already accepted")) << out;
}

// The host's keyframe stream over a fork that stays at the kept tip + 1:
// every 16 ticks a heal episode rides the live tip, the seventh in a row
// accepts the fork as platform divergence.
TEST_F(NetplayRbMedia, KeyframeStreamAcceptsAForkThatNeverHeals) {
    movie();
    hold_ticks({160, 176, 192});
    at_tick(200);
    captured([] { rb_post_fmv_platform_nondet_enter(176, 177, 200, "test"); });
    dnet_hc_prime_after(&hc, 176);
    dnet_hc_note_local(&hc, 177, 1);
    dnet_hc_note_peer(&hc, 177, 2);
    std::string out;
    for (uint32_t s = 216; s <= 216 + 16 * 6; s += 16) {
        at_tick(s);
        out += captured([] {
            rb_media_kf_pump();
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
    }
    EXPECT_TRUE(has(out, "quelvaron: rb §115 KF stream ride host tip fork=177→216 sim=216 (stale tip+1)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §114 KF stream begin fork=177 stream_mm=216 sim=216 (platform nondet; "
                         "stream=1)"))
        << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §115 KF stream CAP fork=177 count=7 sim=312 — accept platform tip+1")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb §115 platform fork accepted through=311 fork=177 (KF stream limit")) << out;
    EXPECT_EQ(psx_netplay_rb_platform_fork_accepted(177), 1);
    EXPECT_EQ(rb_fmv_desync_hold(), 0);
}

// A media episode whose ordinary load walk found nothing prefers a tick a
// peer can match by checksum, else the newest held tick on the media grid.
TEST_F(NetplayRbMedia, MediaLoadPrefersTicksPeersCanMatch) {
    struct Case {
        const char* what;
        uint32_t crc_tick, peer_match_through, want;
    } const cases[] = {
        {"newest held grid tick", 0, 0, 102},
        {"at or below the peer-matched tick", 0, 97, 96},
        {"a tick of the media CRC ring", 98, 0, 98},  // last: the driver's ring keeps it
    };
    for (const Case& c : cases) {
        movie();
        dnet_hc_reset(&hc);  // nothing confirmed: the ordinary walk has no ceiling
        hold_ticks({96, 98, 101, 102});
        if (c.crc_tick) rb_media_crc_note(c.crc_tick, 4, 0x1234u);
        g_media_crc_peer_match_through = c.peer_match_through;
        uint32_t load = 0;
        captured([&] { ASSERT_EQ(rb_choose_load_tick_inner(104, &load), 1); });
        EXPECT_EQ(load, c.want) << c.what;
    }
}

// A media episode takes the host's keyframe, so below an agreed ceiling its
// load walk rises to the tick before the mismatch: media-grid ticks and the
// dense snapshots taken since media started are taken there.
TEST_F(NetplayRbMedia, MediaLoadWalkRisesToTheMismatch) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> held;
        uint32_t mismatch, dense_snap, want;
        bool raise;
    } const cases[] = {
        {"media-grid tick above the watermark", {96, 98, 101, 102}, 104, 0, 102, true},
        {"off-grid tick without a dense snapshot: the watermark", {96, 101}, 105, 0, 96, true},
        {"off-grid tick inside the dense span", {96, 101}, 106, 103, 101, true},
        {"no media at the mismatch: the ordinary walk", {96, 98, 140, 142}, 150, 0, 96, false},
    };
    for (const Case& c : cases) {
        movie();
        dnet_hc_reset(&hc);  // nothing confirmed: the watermark is the ceiling
        hold_ticks(c.held);
        g_agreed_valid = 1;
        g_agreed_through = g_agreed_span_lo = 96;
        if (c.dense_snap) {
            at_tick(c.dense_snap);
            psx_netplay_rb_request_snap(c.dense_snap);  // right after media every tick is wished for
            g_pending_save_valid = 0;
        }
        uint32_t load = 0;
        const std::string out = captured([&] { ASSERT_EQ(rb_choose_load_tick_inner(c.mismatch, &load), 1); });
        EXPECT_EQ(load, c.want) << c.what;
        char line[128];
        std::snprintf(line, sizeof line,
                      "quelvaron: rb choose_load MEDIA-KF raise walk 96→%u (mismatch=%u agreed=96 hc_iv=0)",
                      c.mismatch - 1, c.mismatch);
        EXPECT_EQ(has(out, line), c.raise) << c.what << "\n" << out;
        // The raise is told once per mismatch.
        const std::string again = captured([&] { rb_choose_load_tick_inner(c.mismatch, &load); });
        EXPECT_FALSE(has(again, "MEDIA-KF raise walk")) << c.what;
    }
}

// A load that lands in media (the loaded state plays it) widens the media
// range to the loaded tick and, outside a keyframe episode, gives the
// episode up with a fork cap there.
TEST_F(NetplayRbMedia, ALoadIntoMediaWidensTheMediaRange) {
    rb_media_cold_reset();
    depth24(true);
    ASSERT_TRUE(snapshot_at_32());
    depth24(false);
    run_to(4);
    at_tick(40);
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(36, 1), 1); });
    ASSERT_EQ(g_media_kf_episode, 0);
    EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(32), 0);
    const std::string out = captured([] {
        rb_enter_awaiting_baseline();
        psx_netplay_rb_try_admit();
    });
    EXPECT_TRUE(has(out, "quelvaron: rb snap applied tick=32")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb FMV rewind-defer ON (depth24/mdec; media_kf=1)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb fork cap — next load must be < 32 (FMV media load)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb episode ABORT — episode load into FMV media (load=32)")) << out;
    depth24(false);
    struct Row {
        uint32_t tick;
        int unsafe;
    } const rows[] = {{31, 0}, {32, 1}, {56, 1}, {57, 0}};
    for (const Row& r : rows) EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(r.tick), r.unsafe) << r.tick;
}

// A re-simulation divergence soon after a movie: the first is escalated to
// an apply-only heal the host begins at once; a divergence again during that
// heal keeps its matched load live as platform nondeterminism.
TEST_F(NetplayRbMedia, ResimDivergenceAfterAMovieHealsThenKeepsThePin) {
    at_tick(200);
    hold_ticks({160, 176, 192});
    captured([] { ASSERT_EQ(psx_netplay_rb_begin_rewind(190, 1), 1); });
    movie();  // ended while the episode re-simulated
    at_tick(200);
    ASSERT_EQ(rb_heal_kf_episode(), 0);
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    g_rewind_cooldown_until = 250;
    std::string out = captured([] { rb_abort_episode_realign("resim core diverge sim=185 local=1 peer=2"); });
    char want[160];
    std::snprintf(want, sizeof want,
                  "quelvaron: rb post-FMV heal escalate (resim diverge sim=185 load=%u — next begin apply-only KF)", load);
    EXPECT_TRUE(has(out, want)) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb rewind cooldown cleared (post-FMV heal escalate)")) << out;
    EXPECT_FALSE(has(out, "realign queued")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb begin post-FMV heal KF")) << out;
    ASSERT_EQ(psx_netplay_rb_active(), 1);
    ASSERT_EQ(rb_heal_kf_episode(), 1);

    const uint32_t heal_load = dnet_rb_get_load_tick(g_rb);
    out = captured([] { rb_abort_episode_realign("resim core diverge sim=185 local=1 peer=3"); });
    std::snprintf(want, sizeof want,
                  "quelvaron: rb §114 resim diverge during heal sim=185 load=%u — keep matched pin", heal_load);
    EXPECT_TRUE(has(out, want)) << out;
    std::snprintf(want, sizeof want, "quelvaron: rb §114 platform nondet keep-live pin=%u fork=185 live=200",
                  heal_load);
    EXPECT_TRUE(has(out, want)) << out;
    EXPECT_TRUE(has(out, "(§114 platform nondet keep pin)")) << out;
    EXPECT_FALSE(has(out, "resim diverge storm")) << out;
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(rb_fmv_desync_hold(), 1);
    EXPECT_EQ(rb_platform_nondet(), 1);
}

// A heal keyframe episode whose POST matched always ends live: its fork
// becomes platform nondeterminism, or is accepted when platform
// nondeterminism already kept an older tick.
TEST_F(NetplayRbMedia, AHealEpisodeEndsLiveAndSettlesItsFork) {
    struct Case {
        const char* what;
        uint32_t kept;
        const char* want;
        int accepted;
    } const cases[] = {
        {"first heal", 0, "quelvaron: rb §114 platform nondet keep-live pin=102 fork=90 live=102", 0},
        {"platform kept 80", 80,
         "quelvaron: rb §115 platform fork accepted through=102 fork=90 (heal Live past platform keep)", 1},
    };
    for (const Case& c : cases) {
        rb_media_cold_reset();
        verified_at_tip(20);
        if (c.kept) captured([&] { rb_post_fmv_platform_nondet_enter(c.kept, c.kept + 1, 100, "test"); });
        rb_heal_set_kf(1, 0);
        const std::string out = captured([] { rb_ownership_on_post_match(kTip); });
        EXPECT_TRUE(has(out, "quelvaron: rb post-FMV heal KF tip=102 frontier=122 → Live (no ownership chain)"))
            << c.what << "\n" << out;
        EXPECT_FALSE(has(out, "ownership chain tip=")) << c.what;
        EXPECT_TRUE(has(out, c.want)) << c.what << "\n" << out;
        EXPECT_EQ(rb_heal_kf_episode(), 0) << c.what;
        EXPECT_EQ(psx_netplay_rb_platform_fork_accepted(90), c.accepted) << c.what;
        EXPECT_EQ(rb_platform_nondet(), c.accepted ? 0 : 1) << c.what;
    }
}

// Without media keyframes, or while media plays, no heal is requested.
TEST_F(NetplayRbMedia, NoHealWhileMediaPlays) {
    rb_media_cold_reset();
    depth24(true);
    at_tick(100);
    const std::string out = captured([] {
        psx_netplay_rb_lockstep_no_invent();
        psx_netplay_rb_request_post_fmv_heal_kf();
    });
    EXPECT_FALSE(has(out, "heal KF requested")) << out;
    EXPECT_EQ(rb_heal_pending(), 0);
}

// ---- XA audio from the drive ----
namespace cd {

constexpr uint32_t kIndex = 0x1F801800, kReg1 = 0x1F801801, kReg2 = 0x1F801802, kReg3 = 0x1F801803;

// Lets the machine clock run `cycles`, acknowledging every drive interrupt
// (the guest is not running to take them).
void run(uint64_t cycles) {
    for (uint64_t done = 0; done < cycles; done += 2000) {
        psx_advance_cycles(2000);
        cdrom_write(kIndex, 1);
        if (cdrom_read(kReg3) & 7) {
            while (cdrom_read(kIndex) & 0x20) cdrom_read(kReg1);
            cdrom_write(kIndex, 1);
            cdrom_write(kReg3, 0x1F);
        }
    }
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    cdrom_write(kIndex, 0);
    for (uint8_t p : params) cdrom_write(kReg2, p);
    cdrom_write(kReg1, cmd);
    run(100000);
}

// Runs the drive until the XA flag reads `want`; false after a second of
// guest time.
bool run_until_xa(int want) {
    for (int i = 0; i < 340 && cdrom_xa_stream_active() != want; ++i) run(100000);
    return cdrom_xa_stream_active() == want;
}

}  // namespace cd

// XA audio streamed by the drive from Form 2 audio sectors is media: the
// match goes into lockstep when the stream starts and, once the game pauses
// the drive, into the settle and lockstep windows after media.
TEST_F(NetplayRbMedia, XaAudioFromTheDriveIsMedia) {
    namespace df = disc_fixtures;
    df::TempDir dir;
    std::vector<uint8_t> image = df::raw_from_cooked(df::patterned_cooked(64), 0);
    for (uint32_t lba = 20; lba < 64; ++lba) {
        const std::vector<uint8_t> xa = df::xa_form2_sector(lba, 1, 1, df::kXaAudioSubmode, 0x01, {});
        std::memcpy(&image[lba * df::kRaw], xa.data(), xa.size());
    }
    df::write_file(dir / "xa.bin", image);
    rb_media_cold_reset();
    cdrom_init((dir / "xa.bin").string().c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);

    cd::command(0x0E, {0x40});              // SetMode: XA-ADPCM playback
    cd::command(0x02, {0x00, 0x02, 0x20});  // SetLoc 00:02:20, sector 20
    cd::command(0x1B);                      // ReadS
    ASSERT_TRUE(cd::run_until_xa(1));
    EXPECT_EQ(rb_media_playing(), 1);
    EXPECT_EQ(window_at(100), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV rewind-defer ON (depth24/mdec; no invent)")) << last_out;
    for (uint32_t t = 101; t < 110; ++t) EXPECT_EQ(window_at(t), 1) << t;
    EXPECT_EQ(window_at(128), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV media sim=128 depth24=0 mdec=0 xa=1 fmv_pend=")) << last_out;
    EXPECT_TRUE(has(last_out, "cd_reading=1 mode=40")) << last_out;
    EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(50), 1) << "every tick while media plays";

    cd::command(0x09);  // Pause ends the stream
    ASSERT_TRUE(cd::run_until_xa(0));
    EXPECT_EQ(rb_media_playing(), 0);
    EXPECT_EQ(window_at(130), 1);
    EXPECT_TRUE(has(last_out, "quelvaron: rb FMV settle until sim=154 invent_hold=310")) << last_out;
    struct Row {
        uint32_t tick;
        int unsafe;
    } const rows[] = {{99, 0}, {100, 1}, {154, 1}, {155, 0}};
    for (const Row& r : rows) EXPECT_EQ(rb_fmv_tick_unsafe_for_episode(r.tick), r.unsafe) << r.tick;
    EXPECT_EQ(window_at(309), 1);
    cdrom_init(nullptr);
}

// ---- Media keyframes ----

// A guest (seat 1) following the host's media-keyframe episode loaded at 32,
// its ring holding the machine's real state of tick 32.
class NetplayRbMediaKf : public NetplayRbMedia {
  protected:
    std::vector<uint8_t> state32;
    uint32_t next_epoch = 8;

    void SetUp() override {
        NetplayRbMedia::SetUp();
        slot = 1;
        ASSERT_TRUE(snapshot_at_32());
        uint64_t size = 0;
        const uint8_t* blob = rbe_snap_ring_peek(g_snaps, 32, &size);
        state32.assign(blob, blob + size);
        g_last_commit_epoch = g_peer_abort_last_epoch = -1;
    }

    void follow_keyframe_episode() {
        captured([] {
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
        rb_pin_free();
        at_tick(40);
        const uint32_t epoch = next_epoch;
        next_epoch += 8;
        const std::string out = captured([epoch] { rb_begin_follower(epoch, 34, 32, 40, 0, 4); });
        ASSERT_TRUE(has(out, "load=32 target=40 media_kf=1")) << out;
        ASSERT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    }

    uint32_t crc32() const { return dnet_checksum(state32.data(), state32.size()); }
};

// The host's probe: a snapshot of another size or checksum is a miss (the
// host then sends its state); the same bytes are installed as the episode
// pin without a transfer.
TEST_F(NetplayRbMediaKf, ProbeMatchesOnlyTheSameBytes) {
    const uint32_t size = static_cast<uint32_t>(state32.size());
    struct Case {
        const char* what;
        uint32_t size, checksum;
        int want;
    } const cases[] = {
        {"other size", size + 4, crc32(), 0},
        {"other checksum", size, crc32() ^ 1u, 0},
        {"same bytes", size, crc32(), 1},
    };
    for (const Case& c : cases) {
        follow_keyframe_episode();
        EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(c.size, c.checksum), c.want) << c.what;
        EXPECT_EQ(rb_pin_held(32), c.want) << c.what;
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), c.want ? 0 : 1) << c.what;
        EXPECT_EQ(g_media_crc_peer_match_through, c.want ? 32u : 0u) << c.what;
    }
    // Without a keyframe episode nothing matches.
    captured([] { rb_abort_episode("test"); });
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(size, crc32()), 0);
}

// A received keyframe is checked against this run before it is installed:
// a broken header, or a run without its integrity words, aborts the episode.
TEST_F(NetplayRbMediaKf, ArrivalIsCheckedBeforeInstall) {
    struct Case {
        const char* what;
        bool corrupt, unset_integrity;
        const char* want;
    } const cases[] = {
        {"good state", false, false, "quelvaron: rb MEDIA-KF installed load=32 bytes="},
        {"corrupted on receipt", true, false, "quelvaron: rb MEDIA-KF install reject load=32 bytes="},
        {"integrity words unset", false, true,
         "quelvaron: rb MEDIA-KF install reject load=32 bytes=%zu — integrity words unset"},
    };
    for (const Case& c : cases) {
        follow_keyframe_episode();
        std::vector<uint8_t> blob = state32;
        if (c.corrupt) blob[0] ^= 0xFF;
        if (c.unset_integrity) bios = 0;
        const std::string out =
            captured([&] { EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(blob.data(), blob.size()), 1); });
        bios = kBios;
        char want[160];
        std::snprintf(want, sizeof want, c.want, blob.size());
        EXPECT_TRUE(has(out, want)) << c.what << "\n" << out;
        const bool ok = !c.corrupt && !c.unset_integrity;
        EXPECT_EQ(has(out, "quelvaron: rb episode ABORT — MEDIA-KF install integrity reject"), !ok) << out;
        EXPECT_EQ(psx_netplay_rb_active(), ok ? 1 : 0) << c.what;
        EXPECT_EQ(rb_pin_held(32), ok ? 1 : 0) << c.what;
    }
}

// The episode's load waits for the keyframe, then loads the pinned state.
TEST_F(NetplayRbMediaKf, LoadWaitsForTheKeyframe) {
    follow_keyframe_episode();
    captured([] { rb_enter_awaiting_baseline(); });
    std::string out = captured([] { rb_perform_pending_load(); });
    EXPECT_EQ(g_pending_load_valid, 1);
    EXPECT_FALSE(has(out, "snap applied")) << out;
    // The ring's copy is not what the episode loads: the host's state is.
    rbe_snap_ring_drop_tick(g_snaps, 32);
    captured([&] { psx_netplay_rb_media_kf_on_ready(state32.data(), state32.size()); });
    ASSERT_TRUE(rbe_snap_ring_has(g_snaps, 32)) << "the keyframe is kept in the ring too";
    rbe_snap_ring_drop_tick(g_snaps, 32);
    out = captured([] { rb_perform_pending_load(); });
    EXPECT_TRUE(has(out, "quelvaron: rb snap applied tick=32")) << out;
    EXPECT_EQ(g_pending_load_valid, 0);
    EXPECT_EQ(g_episode_snap_applied, 1);
}

// While this peer's media plays, a BEGIN without the keyframe flag is a
// keyframe episode only on the host, which sends keyframes: a guest loads
// its own snapshot instead of waiting for a keyframe the host never sends.
TEST_F(NetplayRbMediaKf, OnlyTheHostTakesAnUnflaggedBeginAsAKeyframeEpisode) {
    depth24(true);
    for (const int32_t local : {1, 0}) {
        slot = local;
        captured([] {
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
        at_tick(40);
        const uint32_t epoch = next_epoch;
        next_epoch += 8;
        const std::string out = captured([epoch, local] { rb_begin_follower(epoch, 34, 32, 40, 1 - local, 0); });
        const char* want = local ? "load=32 target=40 media_kf=0" : "load=32 target=40 media_kf=1";
        EXPECT_TRUE(has(out, want)) << "slot " << local << ": " << out;
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), local ? 0 : 1) << "slot " << local;
    }
    captured([] { rb_abort_episode("test"); });
}

// An episode loading a state from before the movie does not end the movie:
// the settle step waits for the live timeline, a match taken back to before
// the movie's first tick has not seen it end, and media at the tip after
// the episode is the same window, not a second one.
TEST_F(NetplayRbMediaKf, ALoadFromBeforeTheMovieDoesNotEndIt) {
    rb_media_cold_reset();
    depth24(true);
    std::string out;
    for (uint32_t t = 36; t < 40; ++t) {
        at_tick(t);
        out += captured([] { psx_netplay_rb_lockstep_no_invent(); });
    }
    follow_keyframe_episode();
    captured([] { rb_enter_awaiting_baseline(); });
    ASSERT_EQ(psx_netplay_rb_phase(), DNET_RB_BASELINE);
    depth24(false);  // the state of tick 32 is loaded
    out += captured([] { psx_netplay_rb_lockstep_no_invent(); });
    captured([] { rb_abort_episode("test"); });
    at_tick(36);  // back at the movie's first tick, before the display switched
    out += captured([] { psx_netplay_rb_lockstep_no_invent(); });
    depth24(true);
    at_tick(41);
    out += captured([] { psx_netplay_rb_lockstep_no_invent(); });
    EXPECT_EQ(count(out, "quelvaron: rb FMV rewind-defer ON"), 1u) << out;
    EXPECT_FALSE(has(out, "FMV settle")) << out;
    uint32_t lo = 0, hi = 0, settle = 0;
    rb_fmv_media_range(&lo, &hi, &settle);
    EXPECT_EQ(lo, 36u);
    EXPECT_EQ(hi, 41u);
}

// The host refuses to send a state it cannot vouch for.
TEST_F(NetplayRbMediaKf, HostChecksItsOwnKeyframe) {
    slot = 0;
    struct Case {
        const char* what;
        bool drop_snap, unset_integrity;
        const char* want;
        int active_after;
    } const cases[] = {
        {"no snapshot", true, false, "quelvaron: rb MEDIA-KF host — no snap at load=32", 1},
        {"integrity unset", false, true, "quelvaron: rb MEDIA-KF host — integrity unset (bios=00000000", 0},
    };
    for (const Case& c : cases) {
        follow_keyframe_episode();
        if (c.drop_snap) rbe_snap_ring_drop_tick(g_snaps, 32);
        if (c.unset_integrity) bios = 0;
        const std::string out = captured([] { rb_media_kf_pump(); });
        bios = kBios;
        EXPECT_TRUE(has(out, c.want)) << c.what << "\n" << out;
        EXPECT_EQ(psx_netplay_rb_active(), c.active_after) << c.what;
        if (c.drop_snap) {
            uint8_t* back = static_cast<uint8_t*>(std::malloc(state32.size()));
            std::memcpy(back, state32.data(), state32.size());
            ASSERT_EQ(rbe_snap_ring_store(g_snaps, 32, back, state32.size()), 1);
        }
    }
}

}  // namespace

namespace {

// The follower's side of an extension: a BEGIN of its episode's epoch and
// load with a later target raises the target; in verify without a re-replay
// the replay goes on from the old tip, in a hold a re-replay is deferred.
TEST_F(NetplayRbTip, FollowingAPeersExtension) {
    struct Case {
        bool hold;
        uint8_t flags;
        const char* want;
    } const cases[] = {
        {false, 0, "quelvaron: rb tip-extend FOLLOW Verify→Replay epoch=41 102→106 first=103 (no snap)"},
        {true, 2, "quelvaron: rb tip-extend FOLLOW rereplay DEFER epoch=41 from=102 tip=106 slot=1"},
    };
    for (const Case& c : cases) {
        captured([] {
            if (psx_netplay_rb_active()) rb_abort_episode("test");
        });
        at_tick(100);
        hold_ticks({64, 80, 96});
        rb_agreed_reset();
        g_agreed_valid = 1;
        g_agreed_through = g_agreed_span_lo = 80;
        g_last_commit_epoch = g_peer_abort_last_epoch = -1;
        std::string out = captured([] { rb_begin_follower(41, 90, 80, 102, 1, 0); });
        ASSERT_TRUE(has(out, "quelvaron: rb follow epoch=41 mismatch=90 load=80 target=102")) << out;
        dnet_rb_set_phase(g_rb, DNET_RB_VERIFY);
        at_tick(kTip);
        if (c.hold) captured([] { ASSERT_EQ(rb_enter_tip_hold(kTip), 1); });
        const uint8_t flags = c.flags;
        out = captured([&] { rb_begin_follower(41, 104, 80, 106, 1, flags); });
        EXPECT_TRUE(has(out, "quelvaron: rb tip-extend FOLLOW epoch=41 102→106 slot=1")) << out;
        EXPECT_TRUE(has(out, c.want)) << out;
        EXPECT_EQ(dnet_rb_get_target_tick(g_rb), 106u);
        EXPECT_EQ(psx_netplay_rb_phase(), c.hold ? DNET_RB_TIP_HOLD : DNET_RB_REPLAY);
    }
}

}  // namespace

namespace {

// A chained episode's follower may begin at the chain's tip without a ring
// snapshot of it: the pin the chain kept serves the load.
TEST_F(NetplayRbTip, AChainFollowerLoadsTheTipFromItsPin) {
    delay = 8;
    slot = 1;
    verified_at_tip(8);
    std::string out = captured([] { rb_ownership_on_post_match(kTip); });
    ASSERT_TRUE(has(out, "wait FOLLOW (slot 1; skip-snap pin=1")) << out;
    rbe_snap_ring_drop_tick(g_snaps, kTip);
    out = captured([] { rb_begin_follower(16, kTip + 1, kTip, kTip + 4, 1, 0); });
    EXPECT_TRUE(has(out, "quelvaron: rb follow skip-snap load=102 (ownership chain tip)")) << out;
    EXPECT_TRUE(has(out, "quelvaron: rb follow epoch=16 mismatch=103 load=102 target=106")) << out;
    ASSERT_EQ(psx_netplay_rb_phase(), DNET_RB_BASELINE);  // the rows are all confirmed here
    ASSERT_EQ(g_pending_load_valid, 1);
    out = captured([] { rb_perform_pending_load(); });
    EXPECT_TRUE(has(out, "quelvaron: rb snap applied tick=102")) << out;
    EXPECT_FALSE(has(out, "snap load FAILED")) << out;
    EXPECT_EQ(g_ownership_skip_snap, 0);
    slot = 0;
}

}  // namespace
