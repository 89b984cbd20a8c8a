// Precision tracking reached from interpreted guest code: the real
// interpreter and memory map call the tracking's hooks only while it is on.
#include <gtest/gtest.h>

#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/execution/host_polls_fake.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "support/test_paths.h"

namespace {

using namespace Quelvaron::GTE;

constexpr uint32_t kFn = 0x80020000u;
constexpr uint32_t kData = 0x80030000u;

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

// lui $5, 0x1234; lui $8, 0x8003; sw $5, 0($8); lw $6, 0($8); nop; nop
const uint32_t kCode[] = {i_type(15, 0, 5, 0x1234), i_type(15, 0, 8, kData >> 16), i_type(43, 8, 5, 0),
                          i_type(35, 8, 6, 0), 0, 0};

class PgxpGuestTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        host_polls_fake::reset();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        psx_scheduler_reset_for_tests();
        bios_fake::boot_machine(&cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        pgxp_test_reset();
    }
    void TearDown() override { pgxp_test_reset(); }

    // Runs the six words one at a time, as the interpreter's public entry does.
    void run_code() {
        for (uint32_t i = 0; i < sizeof(kCode) / 4; ++i) {
            uint32_t next = kFn + 4 * i + 4;
            ASSERT_EQ(exec_one_fetched_context(&cpu, kFn + 4 * i, kCode[i], &next, 0, 0, 0), kInterpContinue);
        }
    }
    static bool r6_exact() {
        int current = 0;
        uint32_t native = 0, flags = 0, z = 0;
        int32_t x = 0, y = 0;
        if (!pgxp_debug_shadow(1, 6, &current, &native, &flags, &x, &y, &z)) return false;
        return current && flags == 0x03u && y == 0x12340000;
    }
};

// The LUI's exact value travels through the store and the load into $6 only
// when the interpreter calls the ALU, store and load hooks; switching the
// tracking on between two runs must reach the next run.
TEST_F(PgxpGuestTest, InterpretedCodeFeedsTheHooksOnlyWhileTrackingIsOn) {
    run_code();
    EXPECT_EQ(cpu.gpr[6], 0x12340000u);
    EXPECT_FALSE(r6_exact()) << "tracking off: no shadow";

    pgxp_set_enabled(1);
    ASSERT_TRUE(pgxp_active());
    run_code();
    EXPECT_TRUE(r6_exact());
}

}  // namespace
