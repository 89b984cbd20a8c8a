/*
 * Tests the device event ring directly, then through its server commands. The trace and the fake
 * guest clock are global, so each test begins by resetting the trace and ends with it disarmed.
 */
#include "debug/traces/device_trace.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

TEST(DeviceTrace, RecordsOnlyWhenArmedAndKeepsTheNewest) {
    device_trace_arm(0);
    device_trace_reset();
    // While disarmed, a note returns 0 and is not counted.
    EXPECT_EQ(device_trace_note(2, 1), 0u);
    EXPECT_EQ(device_trace_total(), 0u);

    device_trace_arm(1);
    // Five notes more than the ring holds overwrite the oldest five. The total counts them all,
    // but the copy starts at seq 5.
    for (uint32_t i = 0; i < kDeviceTraceEntries + 5; ++i) device_trace_note(static_cast<int>(i % 11), 0);
    EXPECT_EQ(device_trace_total(), kDeviceTraceEntries + 5u);
    std::unique_ptr<DeviceTraceEvent[]> out(new DeviceTraceEvent[kDeviceTraceEntries + 5]);
    ASSERT_EQ(device_trace_get(out.get(), kDeviceTraceEntries + 5), static_cast<int>(kDeviceTraceEntries));
    EXPECT_EQ(out[0].seq, 5u);
    EXPECT_EQ(out[kDeviceTraceEntries - 1].seq, kDeviceTraceEntries + 4u);
    // A reset leaves the trace armed.
    device_trace_reset();
    EXPECT_EQ(device_trace_is_armed(), 1);
    device_trace_arm(0);
}

TEST(DeviceTrace, DumpFiltersTheCopiedEvents) {
    debug_test_start_server();
    debug_test_on_emu([] {
        device_trace_reset();
        device_trace_arm(1);
        const int sources[] = {2, 0, 2, 4, 2};
        // Five events at cycles 100 to 140, with the detail equal to the sequence number.
        for (int i = 0; i < 5; ++i) {
            fake_guest_set_cycle(100 + 10 * static_cast<uint64_t>(i));
            device_trace_note(sources[i], i);
        }
        device_trace_arm(0);
    });
    auto ev = [](int seq, int cycle, int src, const char* name) {
        return "{\"seq\":" + std::to_string(seq) + ",\"cycle\":" + std::to_string(cycle) +
               ",\"frame\":0,\"srcn\":" + std::to_string(src) + ",\"src\":\"" + name +
               "\",\"detail\":" + std::to_string(seq) + "}";
    };
    // The count takes the newest three before the source filter; cyc_hi
    // excludes the event at that cycle.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"devtrace_dump\",\"id\":1,\"count\":3,\"src\":2"),
              "{\"id\":1,\"ok\":true,\"total\":5,\"armed\":0,\"count\":3,\"events\":[" +
                  ev(2, 120, 2, "cdrom") + "," + ev(4, 140, 2, "cdrom") + "],\"emitted\":2}\n");
    // The lower bound is included: 110 and 120 pass, 130 does not. Bounds may be quoted or bare.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"devtrace_dump\",\"id\":2,\"cyc_lo\":\"110\",\"cyc_hi\":130"),
              "{\"id\":2,\"ok\":true,\"total\":5,\"armed\":0,\"count\":5,\"events\":[" +
                  ev(1, 110, 0, "vblank") + "," + ev(2, 120, 2, "cdrom") + "],\"emitted\":2}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"devtrace_ctl\",\"id\":3,\"arm\":1,\"reset\":1"),
              "{\"id\":3,\"ok\":true,\"armed\":1,\"total\":0}\n");
    debug_test_on_emu([] { device_trace_arm(0); });
    // Puts the shared clock back for later tests.
    fake_guest_set_cycle(0);
}

}  // namespace
