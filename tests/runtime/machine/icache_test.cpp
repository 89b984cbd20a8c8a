#include "runtime/machine/icache.h"

#include <vector>

#include "machine_test_support.h"
#include "runtime/machine/cpu_state.h"

namespace {

using machine_test::MachineTest;

class IcacheTest : public MachineTest {
  protected:
    CPUState cpu{};
    void SetUp() override {
        MachineTest::SetUp();
        unsetenv("PSX_ICACHE");
        plat_env_reset_cache();
        psx_icache_forget_switch();
        psx_icache_reset();
        cpu_state_init(&cpu);
    }
    uint64_t cost_of(uint32_t pc) {
        uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - before;
    }
};

TEST_F(IcacheTest, FetchCostsFollowTheLineFill) {
    EXPECT_EQ(cost_of(0x80010000u), 7u);
    EXPECT_EQ(cost_of(0x80010004u), 0u);
    EXPECT_EQ(cost_of(0x8001000Cu + 0x10), 4u) << "miss on word 3 of the next line";
    for (uint32_t k = 0; k < 3; k++) EXPECT_NE(g_psx_icache_tv[((0x80010010u >> 2) & 0x3FF) + k] & 2u, 0u);
    EXPECT_EQ(cost_of(0x80010010u), 7u);
    EXPECT_EQ(cost_of(0x00010000u), 7u) << "the tag holds the segment";
    EXPECT_EQ(cost_of(0xBFC00000u), 4u);
    EXPECT_EQ(cost_of(0xBFC00000u), 4u);
}

// A miss fills its line from the fetched word on with the words RAM holds
// there (a mirror of RAM included); a cached line outside RAM holds none.
TEST_F(IcacheTest, RefillHoldsTheRestOfTheLineFromRam) {
    for (uint32_t k = 0; k < 4; k++) psx_host_write_word(0x80010020u + 4 * k, 0xC0DE0000u + k);
    psx_icache_fetch(&cpu, 0x80210024u);  // 2 MiB on: the same RAM line
    const uint32_t base = (0x80210020u >> 2) & 0x3FF;
    EXPECT_EQ(g_psx_icache_tv[base], 0x80210020u + 2u) << "the word before the fetch stays invalid";
    for (uint32_t k = 1; k < 4; k++) {
        EXPECT_EQ(g_psx_icache_tv[base + k], 0x80210020u + 4 * k);
        EXPECT_EQ(g_psx_icache_data[base + k], 0xC0DE0000u + k);
        EXPECT_EQ(g_psx_icache_held[base + k], 1u);
    }
    // A fetch at a line's start takes all four words.
    for (uint32_t k = 0; k < 4; k++) psx_host_write_word(0x80010030u + 4 * k, 0xFACE0000u + k);
    psx_icache_fetch(&cpu, 0x80010030u);
    const uint32_t whole = (0x80010030u >> 2) & 0x3FF;
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(g_psx_icache_tv[whole + k], 0x80010030u + 4 * k);
        EXPECT_EQ(g_psx_icache_data[whole + k], 0xFACE0000u + k);
        EXPECT_EQ(g_psx_icache_held[whole + k], 1u);
    }
    psx_icache_fetch(&cpu, 0x9FC00040u);
    const uint32_t rom = (0x9FC00040u >> 2) & 0x3FF;
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(g_psx_icache_tv[rom + k], 0x9FC00040u + 4 * k);
        EXPECT_EQ(g_psx_icache_held[rom + k], 0u);
    }
}

// A miss into the middle of a line over a line that another address filled:
// the words before the fetched one turn invalid but keep the old words (a
// snapshot writes them out), the rest take RAM's.
TEST_F(IcacheTest, MidLineRefillKeepsTheWordsBeforeIt) {
    const uint32_t old_line = 0x80010040u, new_line = 0x80011040u;  // 4 KiB apart: the same cache line
    const uint32_t base = (old_line >> 2) & 0x3FF;
    for (uint32_t first = 1; first < 4; first++) {
        for (uint32_t k = 0; k < 4; k++) {
            psx_host_write_word(old_line + 4 * k, 0xA0000000u + 16 * first + k);
            psx_host_write_word(new_line + 4 * k, 0xB0000000u + 16 * first + k);
        }
        psx_icache_fetch(&cpu, old_line);
        g_psx_icache_held[base] = 0;  // as an isolated store would leave a word
        EXPECT_EQ(cost_of(new_line + 4 * first), 7u - first) << first;
        for (uint32_t k = 0; k < 4; k++) {
            const bool before = k < first;
            EXPECT_EQ(g_psx_icache_tv[base + k], new_line + 4 * k + (before ? 2u : 0u)) << first << " " << k;
            EXPECT_EQ(g_psx_icache_data[base + k], (before ? 0xA0000000u : 0xB0000000u) + 16 * first + k)
                << first << " " << k;
            EXPECT_EQ(g_psx_icache_held[base + k], k == 0 ? 0u : 1u) << first << " " << k;
        }
    }
}

// A miss while a charge batch is open: the cost joins the batch until the sum
// would reach its limit (the next service point here), then batch and cost
// fold and the devices are serviced at the cycle charging each would reach.
TEST_F(IcacheTest, MissJoinsAnOpenBatchAndFoldsAtTheServicePoint) {
    psx_advance_cycles(1);  // the first service after boot
    const uint64_t base = psx_cycle_count;
    psx_next_service_cycle = base + 20;
    psx_cyc_charge(5);
    ASSERT_EQ(g_psx_cyc_batch, 5u);
    ASSERT_EQ(g_psx_cyc_batch_limit, 20u);
    EXPECT_EQ(cost_of(0x80010000u), 7u);
    EXPECT_EQ(cost_of(0x80010010u), 7u);
    EXPECT_EQ(g_psx_cyc_batch, 19u);
    EXPECT_EQ(psx_cycle_count, base);
    EXPECT_EQ(psx_devices_synced_cycle(), base);
    EXPECT_EQ(cost_of(0x80010020u), 7u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, base + 26);
    EXPECT_EQ(psx_devices_synced_cycle(), base + 26);
}

// Generated code's fill alone, where it has found the fetch to miss with the
// model on, nothing watching and the open batch taking the cost: the same
// tags, words, held marks, load overlap and batch as the whole fetch.
TEST_F(IcacheTest, FillAloneLeavesWhatTheFetchWould) {
    struct After {
        std::vector<uint32_t> tags, data;
        std::vector<uint8_t> held;
        uint32_t batch;
        uint8_t absorb, which;
    };
    const uint32_t old_line = 0x80010040u;
    for (uint32_t k = 0; k < 8; k++) {
        psx_host_write_word(old_line + 4 * k, 0xA0000000u + k);
        psx_host_write_word(old_line + 0x1000u + 4 * k, 0xB0000000u + k);
    }
    psx_advance_cycles(1);
    psx_next_service_cycle = psx_cycle_count + 1000;
    const auto run = [&](uint32_t pc, bool alone) {
        psx_icache_reset();
        psx_icache_fetch(&cpu, old_line);
        g_psx_icache_held[(old_line >> 2) & 0x3FF] = 0;  // as an isolated store would leave a word
        psx_cyc_charge(5);
        cpu.read_absorb_which = 3;
        cpu.read_absorb[3] = 2;
        if (alone)
            psx_icache_fill(&cpu, pc);
        else
            psx_icache_fetch(&cpu, pc);
        After a{{g_psx_icache_tv, g_psx_icache_tv + kIcacheWords},
                {g_psx_icache_data, g_psx_icache_data + kIcacheWords},
                {g_psx_icache_held, g_psx_icache_held + kIcacheWords},
                g_psx_cyc_batch,
                cpu.read_absorb[3],
                cpu.read_absorb_which};
        psx_cycles_fold_pending();
        return a;
    };
    const struct {
        const char* what;
        uint32_t pc;
    } cases[] = {
        {"a RAM line from its start", old_line + 0x1000u},
        {"into the middle of a RAM line over another", old_line + 0x1008u},
        {"a RAM mirror from its last word", 0x0021004Cu},
        {"a cached line outside RAM", 0x9FC00040u},
    };
    for (const auto& c : cases) {
        const After whole = run(c.pc, false), alone = run(c.pc, true);
        EXPECT_EQ(alone.tags, whole.tags) << c.what;
        EXPECT_EQ(alone.data, whole.data) << c.what;
        EXPECT_EQ(alone.held, whole.held) << c.what;
        EXPECT_EQ(alone.batch, whole.batch) << c.what;
        EXPECT_EQ(alone.batch, 5u + 7u - ((c.pc >> 2) & 3)) << c.what;
        EXPECT_EQ(alone.absorb, whole.absorb) << c.what;
        EXPECT_EQ(alone.which, whole.which) << c.what;
    }
}

TEST_F(IcacheTest, SwitchedOffCostsNothingAndIgnoresIsolatedStores) {
    setenv("PSX_ICACHE", "0", 1);
    plat_env_reset_cache();
    psx_icache_forget_switch();
    psx_icache_reset();
    EXPECT_EQ(cost_of(0x80010000u), 0u);
    EXPECT_EQ(cost_of(0xBFC00000u), 0u);
    psx_icache_isc_store(0x804, 0x80010004u, 0x5);
    EXPECT_EQ(g_psx_icache_tv[(0x80010000u >> 2) & 0x3FF], 1u);
    unsetenv("PSX_ICACHE");
}

TEST_F(IcacheTest, IsolatedStoreWithTagTestValidatesByNibble) {
    psx_icache_isc_store(0x804, 0x80010004u, 0x5);
    uint32_t i = (0x80010000u >> 2) & 0x3FF;
    EXPECT_EQ(g_psx_icache_tv[i + 0], 0x80010000u);
    EXPECT_EQ(g_psx_icache_tv[i + 2], 0x80010008u);
    EXPECT_EQ(g_psx_icache_tv[i + 1], 0x80010004u + 2);
    EXPECT_EQ(g_psx_icache_tv[i + 3], 0x8001000Cu + 2);
}

TEST_F(IcacheTest, BusStoreWhileIsolatedReachesTheCache) {
    uint32_t sr = 1u << 16;
    memory_set_sr_ptr(&sr);
    memory_set_cache_control(0x804);
    psx_write_word(0x80010004u, 0x5);
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(g_psx_icache_tv[(0x80010000u >> 2) & 0x3FF], 0x80010000u);
    EXPECT_EQ(ram_word(0x10004), 0u);
}

TEST_F(IcacheTest, TagOnlySnapshotRederivesDataFromRam) {
    psx_icache_fetch(&cpu, 0x80010000u);
    std::vector<uint8_t> snap(psx_icache_snapshot_bytes());
    ASSERT_EQ(psx_icache_snapshot_write(snap.data()), 9216u);
    psx_host_write_word(0x80010004u, 0xFEEDBEEFu);
    psx_icache_reset();
    ASSERT_EQ(psx_icache_snapshot_read(snap.data(), 4096), 1);
    uint32_t i = (0x80010004u >> 2) & 0x3FF;
    EXPECT_EQ(g_psx_icache_tv[i], 0x80010004u);
    EXPECT_EQ(g_psx_icache_data[i], 0xFEEDBEEFu);
    EXPECT_EQ(g_psx_icache_held[i], 1u);
    snap[8192] = 2;
    EXPECT_EQ(psx_icache_snapshot_validate(snap.data(), 9216), 0);
    EXPECT_EQ(psx_icache_snapshot_validate(nullptr, 4096), 0);
}

TEST_F(IcacheTest, ShadowReplayRestoresTheLiveCache) {
    psx_icache_fetch(&cpu, 0x80010000u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    psx_icache_fetch(&cpu, 0x80020000u);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache_tv[(0x80020000u >> 2) & 0x3FF], 0x80010000u) << "the recorded cache is live";
    psx_icache_shadow_replay_end();
    EXPECT_EQ(g_psx_icache_tv[(0x80020000u >> 2) & 0x3FF], 0x80020000u);
}

}  // namespace
