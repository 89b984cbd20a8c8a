// Speed of the rollback bookkeeping: sealing, applying peer rows, the input
// history, hash confirmation and the worst-case bookkeeping of one admitted
// tick. The "frame_pct" counters state each as a share of a 16.67 ms frame.
// The scheduler writes its "rbe: " lines to stderr: run with 2>/dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_input_history.h"
#include "net/rollback/dnet_rollback.h"
#include "net/rollback/dnet_sched.h"
#include "net/dnet_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wall time of one operation as a percentage of a 16.67 ms frame.
void frame_share(benchmark::State& state, Clock::time_point start, double ops_per_iteration = 1) {
    // The clock is read here, so whatever runs between the timed loop and this call counts as
    // measured time.
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double per_op = ns / static_cast<double>(state.iterations()) / ops_per_iteration;
    // 16.67e6 is the frame in nanoseconds: an operation of 1667 ns gives 0.01 percent.
    state.counters["frame_pct"] = 100.0 * per_op / 16.67e6;
}

// Eight seats with 128 ticks of real input each.
struct Rows {
    // The rollback object reads this history through ops.user, so a Rows must stay where it was
    // built. The destructor body destroys rb before this member goes away.
    DNetInputHistory hist;
    DNetRollback* rb = nullptr;
    static int row(void* u, int seat, uint32_t tick, DNetInputFrame* out) {
        return dnet_ih_get(static_cast<DNetInputHistory*>(u), seat, tick, out);
    }
    // Creation returns null when one of the three operations is missing, so these stubs have to be
    // present.
    static int load(void*, uint32_t) { return 0; }
    static int advance(void*) { return 0; }
    Rows() {
        dnet_ih_reset(&hist, 8);
        for (int seat = 0; seat < 8; ++seat) {
            // 128 consecutive ticks fill each slot of a seat once, so no tick overwrites another.
            for (uint32_t t = 100; t < 228; ++t) {
                DNetInputFrame f{};
                f.tick = t;
                f.buttons = static_cast<uint16_t>(t * 7 + seat);
                f.valid = 1;
                dnet_ih_put(&hist, seat, &f);
            }
        }
        DNetRbHostOps ops{};
        ops.user = &hist;
        ops.load_state = load;
        ops.advance_sim = advance;
        ops.get_input_row = row;
        // The window stays 0, which creation turns into 64. Ticks 100..163 therefore just fit.
        DNetRbConfig cfg{};
        cfg.seat_count = 8;
        rb = dnet_rb_create(&cfg, &ops);
        DNetRbEpisode ep{};
        ep.epoch_id = 1;
        ep.load_tick = 100;
        ep.target_tick = 163;
        dnet_rb_begin_episode(rb, &ep);
        // Sealed in advance so that the benchmarks that export rows have some to take.
        dnet_rb_seal_inputs(rb, 100, 163);
    }
    ~Rows() { dnet_rb_destroy(rb); }
};

void BM_RbSealInputs64x8(benchmark::State& state) {
    Rows r;
    const Clock::time_point start = Clock::now();
    // Each pass seals the same range again: 64 ticks for 8 seats, 512 rows read through the row
    // callback.
    for (auto _ : state) benchmark::DoNotOptimize(dnet_rb_seal_inputs(r.rb, 100, 163));
    frame_share(state, start);
}
BENCHMARK(BM_RbSealInputs64x8)->Unit(benchmark::kMicrosecond);

void BM_RbApplyPeerSealRows24(benchmark::State& state) {
    Rows r;
    DNetInputFrame chunk[24];
    uint32_t n = 0;
    // Rows 24..47 of seat 1, which are ticks 124..147.
    dnet_rb_export_seal_rows_chunk(r.rb, 1, 24, 24, chunk, &n);
    const Clock::time_point start = Clock::now();
    // Epoch 1, base 100 and target 163 must match the episode begun in Rows; otherwise the call
    // would be refused and the refusal would be timed.
    for (auto _ : state) benchmark::DoNotOptimize(dnet_rb_apply_peer_seal_rows(r.rb, 1, 100, 163, 1, 24, chunk, n));
    frame_share(state, start);
}
BENCHMARK(BM_RbApplyPeerSealRows24);

// Arg 0: put, 1: get, 2: promote.
void BM_HistoryOp(benchmark::State& state) {
    DNetInputHistory h;
    dnet_ih_reset(&h, 8);
    DNetInputFrame f{};
    f.valid = 1;
    uint32_t t = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        f.tick = t++;
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(dnet_ih_put(&h, 3, &f)); break;
        case 1: benchmark::DoNotOptimize(dnet_ih_get(&h, 3, f.tick & 127, &f)); break;
        default: benchmark::DoNotOptimize(dnet_ih_promote(&h, 3, &f)); break;
        }
    }
    frame_share(state, start);
}
BENCHMARK(BM_HistoryOp)->Arg(0)->Arg(1)->Arg(2);

// Nothing within 127 ticks: the scan runs to its end.
void BM_HistoryHoldLastWorstScan(benchmark::State& state) {
    DNetInputHistory h;
    dnet_ih_reset(&h, 8);
    DNetInputFrame out{};
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dnet_ih_invent_hold_last(&h, 2, 1000, &out));
        // The call stores its invented frame at tick 1000, slot 104. Clearing it leaves the seat
        // empty again, so every pass starts from the same state.
        h.frames[2][1000 % 128].valid = 0;
    }
    frame_share(state, start);
}
BENCHMARK(BM_HistoryHoldLastWorstScan);

// A local and a peer note per tick, the watermark advancing by one.
void BM_HashNote(benchmark::State& state) {
    // Being static, the object keeps its contents when the library calls this function again with
    // another iteration count. The reset is needed because t restarts at 0.
    static DNetHashConfirm hc;
    dnet_hc_reset(&hc);
    uint32_t t = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // Both sides note the same value for the same tick, so they agree.
        dnet_hc_note_local(&hc, t, t);
        dnet_hc_note_peer(&hc, t, t);
        ++t;
    }
    // Two notes per pass, so the share is that of a single note.
    frame_share(state, start, 2);
    state.counters["notes"] = 2;
}
BENCHMARK(BM_HashNote);

void BM_HashHealFullScan(benchmark::State& state) {
    static DNetHashConfirm hc;
    dnet_hc_prime_after(&hc, 1000);
    // Tick 1001 gets no note and forms the gap; the 127 ticks 1002..1128 after it are noted by
    // both sides.
    for (uint32_t t = 1002; t < 1002 + 127; ++t) {
        dnet_hc_note_local(&hc, t, t);
        dnet_hc_note_peer(&hc, t, t);
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dnet_hc_heal_stale_gap(&hc));
        // Puts the watermark back below the gap, since a healed gap would leave the next pass less
        // to scan.
        hc.confirmed_through = 1000;
    }
    frame_share(state, start);
}
BENCHMARK(BM_HashHealFullScan);

// The worst bookkeeping of one admitted tick: 8 seats, a 64-tick episode
// sealed (512 rows), 8 x 3 peer chunks of 24 rows applied, 8 digest notes,
// scheduler pre- and post-admission and 7 missing-input decisions.
void BM_AdmittedTickWorstCase(benchmark::State& state) {
    Rows r;
    static DNetHashConfirm hc;
    // Bits 1..7: seat 0 is the local one and the other seven are peers.
    dnet_hc_set_peer_mask(&hc, 0xFE);
    dnet_hc_reset(&hc);
    struct FakeClock {
        uint32_t now = 1000;
    } clock;
    int delay = 3, prediction = 8, slot = 0;
    DNetSession* session = nullptr;
    // The binding holds addresses of locals in this function, which is why it is removed before
    // returning.
    DNetSchedBinding b{};
    b.session = &session;
    b.delay = &delay;
    b.prediction = &prediction;
    b.local_slot = &slot;
    b.user = &clock;
    // A lambda without captures converts to a plain function pointer, so the clock has to come in
    // through the user argument.
    b.now_ms = [](void* u) { return static_cast<FakeClock*>(u)->now; };
    dnet_sched_bind(&b);
    // Filled before the timing starts, so the export is not part of the measurement.
    DNetInputFrame chunks[8][3][24];
    for (int seat = 0; seat < 8; ++seat)
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t n = 0;
            dnet_rb_export_seal_rows_chunk(r.rb, seat, c * 24, 24, chunks[seat][c], &n);
        }
    uint32_t t = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // About one frame in milliseconds, so the scheduler sees time pass at the pace of real
        // ticks.
        clock.now += 17;
        dnet_rb_seal_inputs(r.rb, 100, 163);
        // Chunks start at rows 0, 24 and 48. The third holds 64 - 48 = 16 rows, hence the shorter
        // count.
        for (int seat = 0; seat < 8; ++seat)
            for (uint32_t c = 0; c < 3; ++c)
                dnet_rb_apply_peer_seal_rows(r.rb, 1, 100, 163, seat, c * 24, chunks[seat][c], c == 2 ? 16 : 24);
        dnet_hc_note_local(&hc, t, t);
        for (int seat = 1; seat < 8; ++seat) dnet_hc_note_peer_from(&hc, seat, t, t);
        DNetSessionStats st{};
        // The remote input reaches t + 2 while the decisions below ask about t + 3, one tick
        // further, so that input is missing for each of the seven peers.
        st.highest_remote_tick = t + 2;
        st.lead = 2;
        dnet_sched_pre_admit(t, t + 3, &st);
        for (int seat = 1; seat < 8; ++seat) {
            const char* why = nullptr;
            benchmark::DoNotOptimize(dnet_sched_on_remote_miss(seat, t, t + 3, &st, 8, &why));
        }
        dnet_sched_post_admit(0);
        ++t;
    }
    // Must come before clock, delay and the other bound locals go out of scope. It falls inside
    // the measured time, but runs once.
    dnet_sched_bind(nullptr);
    frame_share(state, start);
}
BENCHMARK(BM_AdmittedTickWorstCase)->Unit(benchmark::kMicrosecond);

}  // namespace
