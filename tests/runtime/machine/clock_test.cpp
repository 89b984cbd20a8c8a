// Guest cycle clock: charging, the device catch-up (order, event steps,
// service points), periodic hooks, frozen and uncharged spans, the cycle
// replay span, conservative stepping and the re-bases.
#include <gtest/gtest.h>

#include <tuple>

#include "machine_test_support.h"

namespace {

using machine_fakes::DeviceStep;
using machine_fakes::state;
using machine_fakes::steps_of;

class ClockTest : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        state().steps.clear();
    }
    // Puts the VBlank edge `cycles` ahead of the current count.
    void vblank_in(uint32_t cycles) { interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - cycles); }
    // Starts a catch-up cycle: the first service after boot runs at once.
    void first_service() {
        psx_advance_cycles(1);
        state().steps.clear();
    }
    // An event delivered on its cycle: the serial port (stepped first at
    // every service) has a one-cycle step ending on `at`, and its last step
    // ends on `last`, the latest sync.
    static ::testing::AssertionResult event_step_at(uint64_t at, uint64_t last) {
        auto sio = steps_of("sio");
        auto edge = std::find_if(sio.begin(), sio.end(), [at](const DeviceStep& s) { return s.at == at; });
        if (edge == sio.end()) return ::testing::AssertionFailure() << "no step ends on the event at " << at;
        if (edge->n != 1u) return ::testing::AssertionFailure() << "the step ending at " << at << " is " << edge->n;
        if (sio.back().at != last)
            return ::testing::AssertionFailure() << "the last step ends at " << sio.back().at << ", not " << last;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ClockTest, ServiceVisitsDevicesInOrderAndDeliversTheEventCycleAsItsOwnStep) {
    first_service();
    vblank_in(5000 - 1);  // due at count 5,000
    uint64_t last_visit = psx_cycle_count;
    uint64_t longest_gap = 0;
    state().on_device_step = [&](const std::string& device, uint32_t) {
        if (device != "sio") return;
        longest_gap = std::max(longest_gap, psx_cycle_count - last_visit);
        last_visit = psx_cycle_count;
    };
    for (int i = 0; i < 2000; i++) psx_advance_cycles_inline(10);
    EXPECT_EQ(psx_cycle_count, 20001u);
    EXPECT_LE(longest_gap, (uint64_t)kPsxServiceSpan);

    // The edge arrives in a one-cycle step that ends exactly on cycle 5,000,
    // after every device before the VBlank clock has been advanced to it.
    auto sio = steps_of("sio");
    auto edge = std::find_if(sio.begin(), sio.end(), [](const DeviceStep& s) { return s.at == 5000; });
    ASSERT_NE(edge, sio.end());
    EXPECT_EQ(edge->n, 1u);
    EXPECT_EQ(std::prev(edge)->at, 4999u);
    std::vector<std::string> order;
    for (const DeviceStep& s : state().steps)
        if (s.at == 5000) order.push_back(s.device);
    EXPECT_EQ(order,
              (std::vector<std::string>{"sio", "cdrom", "source_gpu", "gpu_queue", "dma", "irq0", "vblank"}));
    EXPECT_EQ(g_vblank_raise_count, 1u);
}

TEST_F(ClockTest, NextServicePointIsTheNearestEventCappedAtTheServiceSpan) {
    struct Case {
        const char* what;
        uint64_t machine_fakes::State::*event;
        uint64_t at;  // relative to the service's target
        uint32_t expect;
    };
    const Case cases[] = {
        {"no event", &machine_fakes::State::sio_event_at, machine_fakes::kNever, kPsxServiceSpan},
        {"serial event", &machine_fakes::State::sio_event_at, 700, 700},
        {"CD-ROM event", &machine_fakes::State::cdrom_event_at, 300, 300},
        {"GPU queue event", &machine_fakes::State::gpu_queue_event_at, 20000, kPsxServiceSpan},
        {"DMA event due now", &machine_fakes::State::dma_event_at, 0, 1},
    };
    for (const Case& c : cases) {
        machine_test::reset_timing();
        machine_fakes::reset();
        psx_advance_cycles(100);
        state().*c.event = c.at == machine_fakes::kNever ? c.at : psx_cycle_count + c.at;
        psx_devices_rescan_needed();  // what an I/O access that moved the event says
        psx_devices_mmio_sync();
        EXPECT_EQ(psx_next_service_cycle - psx_cycle_count, c.expect) << c.what;
    }
}

// A poll loop reading a register that changes no device: every read still
// steps the devices to its own cycle, and the event between two reads still
// arrives in its own one-cycle step.
TEST_F(ClockTest, PollingSyncsStepToEachReadAndKeepTheEventCycle) {
    vblank_in(1000);  // due at count 1,000
    first_service();
    std::vector<uint64_t> expect;
    for (uint64_t at = 8; at <= 1100; at += 7) {
        if (at - 7 < 999 && at > 1000) expect.insert(expect.end(), {999, 1000});
        expect.push_back(at);
    }
    while (psx_cycle_count < 1100) {
        psx_advance_cycles(7);
        (void)psx_read_word(0x1F8010A8);  // GPU DMA CHCR
    }
    std::vector<uint64_t> ends;
    for (const DeviceStep& s : steps_of("sio")) ends.push_back(s.at);
    EXPECT_EQ(ends, expect);
    auto sio = steps_of("sio");
    auto edge = std::find_if(sio.begin(), sio.end(), [](const DeviceStep& s) { return s.at == 1000; });
    ASSERT_NE(edge, sio.end());
    EXPECT_EQ(edge->n, 1u);
    EXPECT_EQ(g_vblank_raise_count, 1u);
}

// Root counter 2 armed by I/O writes between two services: the next sync must
// not trust the scan taken before the writes, or the step to it would run
// over the counter's interrupt instead of stopping on it.
TEST_F(ClockTest, AnEventArmedByAnIoWriteIsDeliveredOnItsCycle) {
    first_service();
    psx_advance_cycles(99);
    psx_write_word(0x1F801128, 10);    // target
    psx_write_word(0x1F801124, 0x58);  // reset at target, interrupt at target, repeat; counting from 0 at 100
    psx_advance_cycles(50);
    (void)psx_read_word(0x1F8010F0);  // DPCR: a sync at 150
    EXPECT_TRUE(event_step_at(110, 150));
    uint64_t fired = 0;
    timers_get_debug(2, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 5u);  // at 110, 120, 130, 140 and 150
    EXPECT_NE(i_stat & (1u << 6), 0u);
}

// The serial port's event moved by the I/O that reaches it without a serial
// register: an I_STAT read (its acknowledge countdown) and an I_MASK write
// (the card hand-off). The sync after either must rescan.
TEST_F(ClockTest, InterruptRegisterAccessesThatMoveTheSerialEventAreSeen) {
    struct Case {
        const char* what;
        void (*access)();
    };
    const Case cases[] = {
        {"I_STAT read", [] { (void)psx_read_word(0x1F801070); }},
        {"I_MASK write", [] { psx_write_word(0x1F801074, 0x80); }},
    };
    for (const Case& c : cases) {
        machine_test::reset_machine();
        first_service();
        psx_advance_cycles(99);
        state().on_sio_touch = [] { state().sio_event_at = 110; };
        c.access();  // at 100
        state().on_sio_touch = nullptr;
        psx_advance_cycles(50);
        (void)psx_read_word(0x1F8010F0);  // DPCR: a sync at 150
        EXPECT_TRUE(event_step_at(110, 150)) << c.what;
    }
}

// Root counter interrupts armed once and then left to the counters' own
// steps, with polling syncs between them: every interrupt, however many
// services lie between it and the last access, ends a one-cycle step on its
// cycle (the counters' next events kept between scans stay exact across the
// dot clock's and the divider's carried remainders).
TEST_F(ClockTest, CounterInterruptsKeepTheirCyclesAcrossServicesAndPolls) {
    struct Case {
        const char* what;
        uint32_t counter;
        uint32_t mode;
        uint32_t target;
        uint32_t period;  // cycles between two interrupts
    };
    const Case cases[] = {
        {"counter 0, dot clock", 0, 0x158, 7, 35},
        {"counter 1, system clock", 1, 0x58, 300, 300},
        {"counter 2, divide by 8", 2, 0x258, 5, 40},
        {"counter 2, wrap", 2, 0x60, 0, 0x10000},
    };
    for (const Case& c : cases) {
        machine_test::reset_machine();
        first_service();
        psx_advance_cycles(99);
        const uint32_t base = 0x1F801100 + 0x10 * c.counter;
        psx_write_word(base + 8, c.target);
        psx_write_word(base + 4, c.mode);  // counting from 0 at cycle 100
        const uint64_t end = 100 + 3 * c.period + 1;
        uint32_t polls = 0;
        while (psx_cycle_count < end) {
            psx_advance_cycles(13);
            if (++polls % 5 == 0) (void)psx_read_word(0x1F8010F0);  // DPCR: a sync
        }
        std::vector<uint64_t> one_cycle;
        for (const DeviceStep& s : steps_of("sio"))
            if (s.n == 1) one_cycle.push_back(s.at);
        EXPECT_EQ(one_cycle, (std::vector<uint64_t>{100 + c.period, 100 + 2 * c.period, 100 + 3 * c.period}))
            << c.what;
        uint64_t fired = 0;
        timers_get_debug(c.counter, nullptr, nullptr, nullptr, &fired);
        EXPECT_EQ(fired, 3u) << c.what;
    }
}

// A counter that resets at its target before it can wrap, with its interrupt
// at the wrap: the wrap it was heading for when first asked never comes, and
// no step may stop there. Its own step reports the reset.
TEST_F(ClockTest, ACounterResetByItsOwnStepIsAskedAgain) {
    first_service();
    psx_advance_cycles(99);
    psx_write_word(0x1F801128, 100);   // target
    psx_write_word(0x1F801124, 0x68);  // reset at target, interrupt at wrap, repeat
    while (psx_cycle_count < 100 + 0x10000 + 2000) psx_advance_cycles(50);
    for (const DeviceStep& s : steps_of("sio")) EXPECT_NE(s.n, 1u) << "a step stopped at " << s.at;
    uint64_t fired = 0;
    timers_get_debug(2, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 0u);
}

// A CD-ROM register access asks only the CD-ROM again: an event it moves
// ahead of the kept one is still delivered on its cycle by the next sync.
TEST_F(ClockTest, AnEventMovedByACdromAccessIsDeliveredOnItsCycle) {
    struct Case {
        const char* what;
        void (*access)();
    };
    const Case cases[] = {
        {"status read", [] { (void)psx_read_byte(0x1F801800); }},
        {"request write", [] { psx_write_byte(0x1F801803, 0x80); }},
    };
    for (const Case& c : cases) {
        machine_test::reset_machine();
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100 that keeps its scan
        state().cdrom_event_at = 110;     // what the access does to the drive
        c.access();
        psx_advance_cycles(50);
        (void)psx_read_word(0x1F8010F0);  // a sync at 150
        EXPECT_TRUE(event_step_at(110, 150)) << c.what;
    }
}

// A poll's catch-up keeps the last scan only while nothing but time moved:
// a device whose own step moves an event (and says so) makes the poll scan
// again, so the event is still delivered on its cycle.
TEST_F(ClockTest, AnEventMovedDuringAPollsCatchUpIsDeliveredOnItsCycle) {
    first_service();
    psx_advance_cycles(99);
    (void)psx_read_word(0x1F8010F0);  // a sync at 100 that keeps its scan
    bool moved = false;
    state().on_device_step = [&](const std::string& device, uint32_t) {
        if (device != "sio" || moved || psx_cycle_count < 120) return;
        moved = true;
        state().cdrom_event_at = psx_cycle_count + 5;
        psx_devices_rescan_needed();
    };
    psx_advance_cycles(30);
    (void)psx_read_word(0x1F8010F0);  // the sync at 130 steps the drive's event to 135
    psx_advance_cycles(20);
    (void)psx_read_word(0x1F8010F0);  // a sync at 150
    EXPECT_TRUE(moved);
    EXPECT_TRUE(event_step_at(135, 150));
}

// A CD-ROM index write that needs the drive at no particular cycle (the
// start of a status poll) leaves every device where the last sync left it;
// the next sync steps them over the write's cycle and an event between the
// two still lands on its cycle. Anything else a sync would do there (the
// drive seeing the write, a serial-port progress to note, netplay's pump, an
// event an earlier access moved to before the write) keeps the sync.
TEST_F(ClockTest, AnUntimedCdromIndexWriteLeavesTheCatchUpToTheNextSync) {
    struct Case {
        const char* what;
        int untimed;
        uint32_t serial_progress;
        int netplay;
        uint64_t moved_to;  // the drive's event as a status read at 105 leaves it (0: unmoved)
        uint64_t synced;    // after the write at 120
        uint64_t event;     // the event's cycle
    };
    const Case cases[] = {
        {"plain", 1, 0, 0, 0, 100, 130},
        {"the drive sees the write", 0, 0, 0, 0, 120, 130},
        {"serial progress to note", 1, 1, 0, 0, 120, 130},
        {"netplay", 1, 0, 1, 0, 120, 130},
        {"an access moved the event before the write", 1, 0, 0, 110, 120, 110},
        {"an access moved the event after the write", 1, 0, 0, 125, 105, 125},
    };
    for (const Case& c : cases) {
        machine_test::reset_machine();
        state().cdrom_event_at = 130;
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100
        if (c.moved_to) {
            psx_advance_cycles(5);
            state().cdrom_event_at = c.moved_to;
            (void)psx_read_byte(0x1F801800);
            psx_advance_cycles(15);
        } else {
            psx_advance_cycles(20);
        }
        state().cdrom_index_untimed = c.untimed;
        state().sio_seq += c.serial_progress;
        state().netplay_active = c.netplay;
        psx_write_byte(0x1F801800, 1);
        EXPECT_EQ(psx_devices_synced_cycle(), c.synced) << c.what;
        EXPECT_EQ(machine_fakes::calls_named("cdrom_write").size(), 1u) << c.what;
        psx_advance_cycles(30);
        (void)psx_read_byte(0x1F801803);  // a sync at 150
        EXPECT_TRUE(event_step_at(c.event, 150)) << c.what;
    }
}

// The drive's interrupt flag (register 3) changes only at its events: a
// byte read of it, while the drive raises nothing between events, leaves
// the catch-up to the next sync, which still lands the event on its cycle;
// the drive's other registers, and a drive that may raise an interrupt in
// any step, keep the sync. The read reaches the drive either way.
TEST_F(ClockTest, AnUntimedCdromIrqFlagReadLeavesTheCatchUpToTheNextSync) {
    struct Case {
        const char* what;
        uint32_t address;
        int untimed;
        uint64_t synced;  // after the read at 120
    };
    const Case cases[] = {
        {"interrupt flag", 0x1F801803, 1, 100},
        {"interrupt flag, the drive may raise one in any step", 0x1F801803, 0, 120},
        {"status register", 0x1F801800, 1, 120},
        {"response byte", 0x1F801801, 1, 120},
    };
    for (const Case& c : cases) {
        machine_test::reset_machine();
        state().cdrom_event_at = 130;
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100
        psx_advance_cycles(20);
        state().cdrom_irq_untimed = c.untimed;
        (void)psx_read_byte(c.address);
        EXPECT_EQ(psx_devices_synced_cycle(), c.synced) << c.what;
        EXPECT_EQ(machine_fakes::calls_named("cdrom_read").size(), 1u) << c.what;
        psx_advance_cycles(30);
        (void)psx_read_word(0x1F8010F0);  // a sync at 150
        EXPECT_TRUE(event_step_at(130, 150)) << c.what;
    }
}

// I_STAT changes only at device events: read while the serial port (which
// the read ticks) is idle, it leaves the catch-up to the next sync like the
// untimed index write; with the port busy the read syncs.
TEST_F(ClockTest, AnIStatReadWithAnIdleSerialPortLeavesTheCatchUpToTheNextSync) {
    for (int idle : {1, 0}) {
        machine_test::reset_machine();
        state().cdrom_event_at = 130;
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100
        state().sio_idle = idle;
        psx_advance_cycles(20);
        (void)psx_read_word(0x1F801070);
        EXPECT_EQ(psx_devices_synced_cycle(), idle ? 100u : 120u) << idle;
        psx_advance_cycles(30);
        (void)psx_read_word(0x1F8010F0);  // a sync at 150
        EXPECT_TRUE(event_step_at(130, 150)) << idle;
    }
}

// A deferred access leaves the clock's open batch open (generated code adds
// its charges itself only to an open batch); an access that syncs folds it.
TEST_F(ClockTest, ADeferredIStatReadLeavesTheOpenBatchOpen) {
    for (int idle : {1, 0}) {
        machine_test::reset_machine();
        state().cdrom_event_at = 130;
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100
        state().sio_idle = idle;
        psx_advance_cycles(10);
        psx_cyc_charge(5);
        ASSERT_EQ(g_psx_cyc_batch, 5u) << idle;
        (void)psx_read_word(0x1F801070);
        EXPECT_EQ(g_psx_cyc_batch, idle ? 5u : 0u) << idle;
        EXPECT_EQ(psx_get_cycle_count(), 115u) << idle;
        EXPECT_EQ(psx_devices_synced_cycle(), idle ? 100u : 115u) << idle;
        psx_advance_cycles(35);
        (void)psx_read_word(0x1F8010F0);  // a sync at 150
        EXPECT_TRUE(event_step_at(130, 150)) << idle;
    }
}

// The cycle sampler (installed at every session's start) makes each of its
// samples a service point. An I_STAT read before the next one still leaves
// the catch-up to the next sync, and the sample falls due on its edge as it
// does without the read; the drive's event still lands on its cycle.
TEST_F(ClockTest, TheCycleSamplerKeepsADeferredReadDeferredBeforeItsNextSample) {
    static std::vector<std::array<uint64_t, 3>> sampled;
    for (int read : {1, 0}) {
        sampled.clear();
        machine_test::reset_machine();
        psx_cycle_sample_period = 128;
        psx_cycle_sample_hook = [](uint64_t now, uint32_t count, uint64_t first_due) {
            sampled.push_back({now, count, first_due});
        };
        state().cdrom_event_at = 130;
        first_service();
        psx_advance_cycles(99);
        (void)psx_read_word(0x1F8010F0);  // a sync at 100
        ASSERT_EQ(psx_next_service_cycle, 128u) << read;
        state().sio_idle = 1;
        psx_advance_cycles(20);
        if (read) (void)psx_read_word(0x1F801070);
        EXPECT_EQ(psx_devices_synced_cycle(), 100u) << read;
        psx_advance_cycles(30);
        (void)psx_read_word(0x1F8010F0);  // a sync at 150
        EXPECT_EQ(sampled, (std::vector<std::array<uint64_t, 3>>{{150, 1, 128}})) << read;
        EXPECT_TRUE(event_step_at(130, 150)) << read;
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
    }
}

// While the DMA steps every cycle the scan asks no other device; the event of
// another device that comes after that stretch is still found when it ends
// and delivered on its cycle.
TEST_F(ClockTest, ACycleByCycleDmaStretchHidesNoLaterEvent) {
    state().dma_event_at = 2;
    state().cdrom_event_at = 150;
    state().on_device_step = [](const std::string& device, uint32_t) {
        if (device == "dma")
            state().dma_event_at = psx_cycle_count < 100 ? psx_cycle_count + 1 : machine_fakes::kNever;
        if (device == "cdrom" && psx_cycle_count >= 150) state().cdrom_event_at = machine_fakes::kNever;
    };
    first_service();
    while (psx_cycle_count < 100) {
        EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + 1);
        psx_advance_cycles(1);
    }
    EXPECT_EQ(psx_next_service_cycle, 150u);
    psx_advance_cycles(100);
    EXPECT_TRUE(event_step_at(150, 200));
}

TEST_F(ClockTest, ChargesFoldPendingBatchesWithoutWrapping) {
    first_service();
    uint64_t before = psx_cycle_count;
    uint64_t next = psx_next_service_cycle;
    psx_advance_cycles(0);
    EXPECT_EQ(psx_cycle_count, before);
    EXPECT_EQ(psx_next_service_cycle, next);
    EXPECT_TRUE(state().steps.empty());

    g_psx_cyc_batch = 0xFFFFFFF0u;
    g_psx_cyc_batch_limit = 64;
    psx_advance_cycles(0x20);
    EXPECT_EQ(psx_cycle_count, before + 0x100000010ull);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(psx_get_cycle_count(), psx_cycle_count);
}

TEST_F(ClockTest, FirstServiceRunsWatchdogAndPcSampleThenEvery65536Cycles) {
    psx_advance_cycles(10);
    EXPECT_EQ(state().watchdog_checks, 1u);
    EXPECT_EQ(state().pc_samples, 1u);
    state().netplay_active = 1;
    while (psx_cycle_count < 10 + 65535) psx_advance_cycles(1000);
    EXPECT_EQ(state().watchdog_checks, 1u);
    while (psx_cycle_count < 10 + 65536 + kPsxServiceSpan) psx_advance_cycles(1000);
    EXPECT_EQ(state().watchdog_checks, 2u);
    EXPECT_EQ(state().netplay_pumps, 1u);
    EXPECT_EQ(state().pc_samples, 1u);
}

TEST_F(ClockTest, BatchingChargerDefersTheFoldUpToTheServicePoint) {
    first_service();
    // A batch holds the charges up to the next service point (never more than the longest
    // distance between two services): the charge that reaches it folds the batch and the
    // service runs there, as the same charges each advancing the clock would make it run.
    const uint64_t limit = psx_next_service_cycle - psx_cycle_count;
    ASSERT_GT(limit, 1u);
    ASSERT_LE(limit, (uint64_t)kPsxCycBatchLimitMax);
    const uint64_t base = psx_cycle_count;
    state().steps.clear();
    for (uint64_t i = 0; i + 1 < limit; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, base);
    EXPECT_EQ(g_psx_cyc_batch, limit - 1);
    EXPECT_EQ(psx_get_cycle_count(), base + limit - 1);
    EXPECT_TRUE(state().steps.empty());
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, base + limit);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), base + limit);
    ASSERT_GT(psx_next_service_cycle, psx_cycle_count);
    // The next batch is open with nothing in it yet, up to the new service point: the charge
    // after the service joins it (generated code adds only to an open batch).
    const uint64_t next = psx_next_service_cycle - psx_cycle_count;
    EXPECT_EQ(g_psx_cyc_batch_limit, std::min<uint64_t>(next, kPsxCycBatchLimitMax));
    state().steps.clear();
    psx_cyc_charge(2);
    EXPECT_EQ(g_psx_cyc_batch, 2u);
    EXPECT_EQ(psx_cycle_count, base + limit);
    EXPECT_TRUE(state().steps.empty());
    psx_cycles_fold_pending();
    EXPECT_EQ(psx_cycle_count, base + limit + 2);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);

    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_charge(7);
    EXPECT_EQ(acc, 7u);
    EXPECT_EQ(psx_get_cycle_count(), base + limit + 9);
    psx_devices_mmio_sync();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_EQ(psx_cycle_count, base + limit + 9);
    EXPECT_EQ(psx_devices_synced_cycle(), base + limit + 9);
    g_psx_cyc_local_acc = nullptr;
}

// A device that asks for a service at the next charge while a batch is open
// (the batch opened towards a point far ahead) gets it at that charge, as a
// charge advancing the clock at once would give it, not where the batch's
// limit would have run out.
// The same with the batch open but empty, as a charge that reached the
// service point leaves it; and an empty batch a fold closes stays closed.
TEST_F(ClockTest, AServiceAskedForWithABatchOpenComesAtTheNextCharge) {
    for (const uint32_t held : {10u, 0u}) {
        SCOPED_TRACE(held);
        machine_test::reset_timing();
        machine_fakes::reset();
        first_service();
        if (held == 0) {
            psx_cyc_charge((uint32_t)(psx_next_service_cycle - psx_cycle_count));
            ASSERT_EQ(g_psx_cyc_batch, 0u);
            ASSERT_NE(g_psx_cyc_batch_limit, 0u);
        } else {
            psx_cyc_charge(held);
            ASSERT_EQ(g_psx_cyc_batch, held);
        }
        const uint64_t at = psx_get_cycle_count();
        ASSERT_GT(psx_next_service_cycle, at + 100);
        psx_service_at_next_charge();
        psx_cyc_charge(3);
        EXPECT_EQ(psx_cycle_count, at + 3);
        EXPECT_EQ(psx_devices_synced_cycle(), at + 3);
        EXPECT_GT(psx_next_service_cycle, psx_cycle_count);
    }
    first_service();
    psx_cyc_charge((uint32_t)(psx_next_service_cycle - psx_cycle_count));
    ASSERT_NE(g_psx_cyc_batch_limit, 0u);
    psx_cycles_fold_pending();
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    psx_service_at_next_charge();
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

// Charges of mixed sizes through the batching charger (a batch runs up to the
// next service point, where the charge that reaches it folds it) and the same
// charges each advancing the clock at once: the devices see the same steps at
// the same cycles, across device events and a service asked for at the next
// charge.
TEST_F(ClockTest, BatchedChargesServiceTheDevicesWhereAdvancingEachWould) {
    auto run = [](bool batched) {
        machine_test::reset_timing();
        machine_fakes::reset();
        psx_advance_cycles(1);
        state().sio_event_at = psx_cycle_count + 700;
        state().dma_event_at = psx_cycle_count + 2001;
        state().steps.clear();
        for (uint32_t i = 0; i < 4000; i++) {
            const uint32_t n = 1 + (i * 7) % 41;
            if (i == 2500) psx_service_at_next_charge();
            if (batched) {
                psx_cyc_charge(n);
            } else {
                psx_advance_cycles(n);
            }
        }
        return std::make_pair(psx_get_cycle_count(), state().steps);
    };
    const auto [batched_cycles, batched_steps] = run(true);
    const auto [each_cycles, each_steps] = run(false);
    EXPECT_EQ(batched_cycles, each_cycles);
    ASSERT_EQ(batched_steps.size(), each_steps.size());
    EXPECT_GT(each_steps.size(), 8u);
    for (size_t i = 0; i < each_steps.size(); i++) EXPECT_EQ(batched_steps[i], each_steps[i]) << "step " << i;
}

// A loop that only waits: each iteration charges `period` through the batching
// charger; `skip` also takes the iterations the clock allows at once. Runs
// until the clock has serviced the devices `services` times.
struct SpinRun {
    uint64_t iterations = 0;
    uint64_t skipped = 0;
    uint64_t cycles = 0;
    std::vector<DeviceStep> steps;
};
SpinRun spin_until_services(uint32_t period, bool skip, uint64_t services) {
    machine_test::reset_timing();
    machine_fakes::reset();
    psx_advance_cycles(1);
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 40000);
    state().sio_event_at = psx_cycle_count + 23457;
    state().steps.clear();
    g_plp_cycle_diag = 1;
    g_plp_svc_calls = 0;
    SpinRun run;
    while (g_plp_svc_calls < services) {
        psx_cyc_charge_inline(period);
        run.iterations++;
        if (!skip) continue;
        const uint32_t k = psx_cycles_skip_iterations(period, 0xFFFFFFFFu);
        run.iterations += k;
        run.skipped += k;
    }
    g_plp_cycle_diag = 0;
    run.cycles = psx_get_cycle_count();
    run.steps = state().steps;
    return run;
}

TEST_F(ClockTest, SkippedIterationsServiceTheDevicesWhereChargingEachWould) {
    for (uint32_t period : {1u, 2u, 3u, 7u, 64u, 1000u}) {
        const SpinRun each = spin_until_services(period, false, 12);
        const SpinRun skipped = spin_until_services(period, true, 12);
        EXPECT_GT(skipped.skipped, 0u) << period;
        EXPECT_EQ(skipped.iterations, each.iterations) << period;
        EXPECT_EQ(skipped.cycles, each.cycles) << period;
        ASSERT_EQ(skipped.steps.size(), each.steps.size()) << period;
        for (size_t i = 0; i < each.steps.size(); i++) {
            EXPECT_EQ(skipped.steps[i].device, each.steps[i].device) << period << " step " << i;
            EXPECT_EQ(skipped.steps[i].at, each.steps[i].at) << period << " step " << i;
            EXPECT_EQ(skipped.steps[i].n, each.steps[i].n) << period << " step " << i;
        }
    }
}

TEST_F(ClockTest, IterationsAreSkippedOnlyInThePlainState) {
    uint32_t acc = 0;
    struct Case {
        const char* what;
        void (*set)(uint32_t* acc);
        uint32_t period;
    };
    const Case cases[] = {
        {"period 0", [](uint32_t*) {}, 0},
        {"next iteration reaches the service", [](uint32_t*) {}, kPsxServiceSpan},
        {"scaled clock", [](uint32_t*) { g_psx_gcs_recip_q16 = 3 * kPsxGcsUnity; }, 2},
        {"batch deferral", [](uint32_t*) { g_psx_cyc_bb_defer = 1; }, 2},
        {"local accumulator", [](uint32_t* a) { g_psx_cyc_local_acc = a; }, 2},
        {"replay", [](uint32_t*) { g_ls_replay_active = 1; }, 2},
        {"conservative stepping", [](uint32_t*) { g_event_step_conservative = 1; }, 2},
        {"frozen time", [](uint32_t*) { g_psx_guest_time_frozen = 1; }, 2},
        {"device service", [](uint32_t*) { psx_in_device_service = 1; }, 2},
    };
    for (const Case& c : cases) {
        machine_test::reset_timing();
        machine_fakes::reset();
        first_service();
        psx_cyc_charge(5);
        const uint64_t count = psx_cycle_count;
        const uint32_t batch = g_psx_cyc_batch;
        const uint32_t recip = g_psx_gcs_recip_q16;
        c.set(&acc);
        EXPECT_EQ(psx_cycles_skip_iterations(c.period, 0xFFFFFFFFu), 0u) << c.what;
        EXPECT_EQ(psx_cycle_count, count) << c.what;
        EXPECT_EQ(g_psx_cyc_batch, batch) << c.what;
        g_psx_gcs_recip_q16 = recip;
        g_psx_cyc_bb_defer = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_in_device_service = 0;
    }
    machine_test::reset_timing();
}

TEST_F(ClockTest, FrozenTimeAdvancesNoDeviceAndCallsTheOverrunOnce) {
    first_service();
    static int overruns;
    overruns = 0;
    PsxCycleFreezeRecord record;
    uint64_t start = psx_cycle_count;
    g_psx_cyc_batch = 9;
    ASSERT_EQ(psx_cycle_freeze_begin(&record, 50000, [] { overruns++; }), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&record, 0, nullptr), 0);  // already frozen
    EXPECT_EQ(g_psx_render_pass_active, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    uint64_t next = psx_next_service_cycle;
    EXPECT_EQ(next, start + kPsxServiceSpan);
    for (int i = 0; i < 100; i++) {
        psx_advance_cycles(1000);
        if (psx_next_service_cycle != next) {
            EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + kPsxServiceSpan);
        }
        next = psx_next_service_cycle;
    }
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, start + 100000);
    EXPECT_TRUE(state().steps.empty());
    EXPECT_EQ(overruns, 1);

    psx_cycle_freeze_end(&record);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    EXPECT_EQ(g_psx_render_pass_active, 0u);
    EXPECT_EQ(g_psx_guest_time_frozen, 0u);
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
}

TEST_F(ClockTest, UnchargedSpanCostsNothingUnlessItRunsPastItsLimit) {
    first_service();
    PsxCycleFreezeRecord record;
    uint64_t start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_uncharged_begin(&record, 20000), 1);
    psx_advance_cycles(5000);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 5000u);
    EXPECT_EQ(psx_cycle_uncharged_end(&record), 1);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);

    ASSERT_EQ(psx_cycle_uncharged_begin(&record, 20000), 1);
    for (int i = 0; i < 40; i++) psx_advance_cycles(1000);  // thaws at the first re-arm past the limit
    EXPECT_EQ(g_psx_guest_time_frozen, 0u);
    EXPECT_EQ(psx_cycle_uncharged_end(&record), 0);
    EXPECT_EQ(psx_cycle_count, start + 40000);
    EXPECT_GT(psx_devices_synced_cycle(), start + 20000);  // the thawed cycles reached the devices
    EXPECT_FALSE(state().steps.empty());
    EXPECT_EQ(psx_cycle_uncharged_end(nullptr), 0);
}

TEST_F(ClockTest, CycleReplaySpanOnlyDuringALoadStoreReplay) {
    psx_advance_cycles(500);
    EXPECT_EQ(psx_cycle_replay_begin(100), 0);
    EXPECT_EQ(psx_cycle_count, 500u);
    EXPECT_EQ(psx_cycle_replay_end(), 500u);

    g_ls_replay_active = 1;
    psx_advance_cycles(50);  // dropped: no replay span
    EXPECT_EQ(psx_cycle_count, 500u);
    ASSERT_EQ(psx_cycle_replay_begin(100), 1);
    EXPECT_EQ(psx_cycle_replay_begin(200), 0);
    psx_advance_cycles(25);
    EXPECT_EQ(psx_cycle_replay_end(), 125u);
    EXPECT_EQ(psx_cycle_count, 500u);
    g_ls_replay_active = 0;
}

TEST_F(ClockTest, ConservativeSteppingAdvancesOneCycleAtATime) {
    setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
    plat_env_reset_cache();
    psx_event_step_conservative_env_init();
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    plat_env_reset_cache();
    ASSERT_EQ(g_event_step_conservative, 1u);
    psx_advance_cycles(10);
    auto sio = steps_of("sio");
    ASSERT_EQ(sio.size(), 10u);
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(sio[i], (DeviceStep{"sio", 1, i + 1}));
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 10u);
    psx_event_step_conservative_env_init();
    EXPECT_EQ(g_event_step_conservative, 0u);
}

TEST_F(ClockTest, RebaseAfterRestoreAndBootReset) {
    uint32_t acc = 40;
    psx_advance_cycles(1000);
    g_psx_cyc_local_acc = &acc;
    g_psx_cyc_batch = 3;
    psx_cycle_count = 900000;  // a restored count
    psx_cycles_resync_after_restore();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 900000u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    state().steps.clear();
    psx_advance_cycles(1);  // services at once, over one cycle only
    EXPECT_EQ(steps_of("sio"), (std::vector<DeviceStep>{{"sio", 1, 900001}}));

    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 0u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    uint64_t checks = state().watchdog_checks;
    psx_advance_cycles(1);
    EXPECT_EQ(state().watchdog_checks, checks + 1);  // periodic points restart too
}

// Samples fall due at the multiples of the period, wherever the clock was
// when sampling began or was restored to, so the service points they set
// are those of an unbroken run (netplay peers resimulating agree).
TEST_F(ClockTest, CycleSampleHookCountsMissedPeriods) {
    static std::vector<std::array<uint64_t, 3>> samples;
    samples.clear();
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = [](uint64_t now, uint32_t count, uint64_t first_due) {
        samples.push_back({now, count, first_due});
    };
    psx_advance_cycles(100);  // arms at 4,096
    EXPECT_EQ(psx_next_service_cycle, 4096u);
    psx_advance_cycles(10000);  // 10,100: due at 4,096 and 8,192
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0], (std::array<uint64_t, 3>{10100, 2, 4096}));
    EXPECT_EQ(psx_next_service_cycle, 12288u);
    psx_advance_cycles(2188);  // on time: one period
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1], (std::array<uint64_t, 3>{12288, 1, 12288}));
    psx_advance_cycles(4096 * 2 + 2048 + 4096);  // two and a half periods after 16,384
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2], (std::array<uint64_t, 3>{26624, 3, 16384}));
    EXPECT_EQ(psx_next_service_cycle, 16384u + 3 * 4096);  // three periods on

    // Restored to an earlier count, the clock's next service comes at the
    // sample an unbroken run has next.
    psx_cycle_count = 5000;
    psx_cycles_resync_after_restore();
    psx_advance_cycles(1);
    EXPECT_EQ(psx_next_service_cycle, 8192u);
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
}

TEST_F(ClockTest, IdleObservableEventUsesTheInterruptMask) {
    state().sio_event_at = 300;
    state().cdrom_event_at = 200;
    i_mask = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), (uint32_t)kPsxNtscFrameCycles);
    i_mask = 0x80;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 300u);
    i_mask = 0x84;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 200u);
    state().cdrom_event_at = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u);
}

}  // namespace
