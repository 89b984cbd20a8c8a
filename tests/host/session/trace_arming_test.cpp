/*
 * Arms the parity and device traces from environment variables, one case at a time, and compares
 * the printed lines and the armed flags.
 */
#include "host/session/trace_arming.h"

#include "debug/traces/device_trace.h"
#include "debug/traces/parity_trace.h"
#include "host/test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::string traces_output() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    host_arm_traces_from_env(f);
    std::fclose(f);
    // Copied after the close has completed the buffer and before it is freed.
    std::string text(buf, len);
    std::free(buf);
    return text;
}

TEST(TraceArming, TheEnvironmentArmsTheParityAndDeviceTraces) {
    // A parity trace brings the device trace with it, even when PSX_DEVTRACE is "0". Empty fields
    // in the watch list are skipped, so ",0x80001000,,010," counts 2, while an unset list gives 6.
    const struct {
        std::optional<std::string> parity, devtrace, watch;
        const char* out;
    } cases[] = {
        {std::nullopt, "0", std::nullopt, ""},
        {std::nullopt, "1", std::nullopt, "quelvaron: device-event trace ARMED\n"},
        {"1", std::nullopt, std::nullopt,
         "quelvaron: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
         "quelvaron: device-event trace ARMED\n"},
        {"yes", "0", ",0x80001000,,010,",
         "quelvaron: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"
         "quelvaron: device-event trace ARMED\n"},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"PSX_PARITY_TRACE", c.parity},
                      {"PSX_DEVTRACE", c.devtrace},
                      {"PSX_PARITY_WATCH", c.watch},
                      {"PSX_PARITY_TCB", std::nullopt},
                      {"PSX_PARITY_TRIGGER", std::nullopt}};
        // The flags are global, so a trace armed by one case would still show in the next.
        parity_trace_arm(0);
        device_trace_arm(0);
        EXPECT_EQ(traces_output(), c.out);
        EXPECT_EQ(parity_trace_is_armed(), c.parity ? 1 : 0);
        // Each case that prints anything arms the device trace, so the text gives the expected
        // flag.
        EXPECT_EQ(device_trace_is_armed(), std::string(c.out).empty() ? 0 : 1);
    }
    parity_trace_arm(0);
    device_trace_arm(0);
}

}  // namespace
