// Shared fixture of the execution tests: the synthetic test ROM on a fresh
// bus, a CPU record at the reset vector and cleared execution state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/machine/machine_fakes.h"
#include "guest_programs.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/execution/ws_detectors.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

namespace exec_test {

inline std::string rom_path() {
    return std::string(test_paths::guest_out) + "/testrom.bin";
}

// Small encoders for hand-written fixtures.
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    // The fields are not masked, so a register number above 31 would spill into its neighbour.
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    // The mask lets callers pass negative immediates: -1 becomes 0xFFFF instead of overwriting the
    // opcode and registers. For example, addiu(2, 0, 5) gives 0x24020005.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t kNop = 0;
inline uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) {
    return i_type(9, rs, rt, (uint32_t)imm);
}
inline uint32_t lw(uint32_t rt, int32_t off, uint32_t base) {
    return i_type(35, base, rt, (uint32_t)off);
}
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(rs, rt, rd, 0, 33);
}
// The offset is in instructions, counted from the delay slot, so 1 skips one instruction after the
// slot.
inline uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) {
    return i_type(4, rs, rt, (uint32_t)off);
}
inline uint32_t jr(uint32_t rs) {
    return r_type(rs, 0, 0, 0, 8);
}
inline uint32_t lui(uint32_t rt, uint32_t imm) {
    return i_type(15, 0, rt, imm);
}
inline uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(13, rs, rt, imm);
}

class ExecTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    // The variables are removed before the cached environment and the icache switch are forgotten,
    // so settings from an earlier test or the shell do not carry over. Tests that need a variable
    // must set it afterwards and reset the cache themselves.
    void SetUp() override {
        unsetenv("PSX_ICACHE");
        unsetenv("PSX_RECURSION_LIMIT");
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        plat_env_reset_cache();
        psx_icache_forget_switch();
        machine_fakes::reset();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        psx_scheduler_reset_for_tests();
        ws_detectors_reset();
        psx_segment_miss_reset();
        fntrace_set_game_range(0);
        bios_fake::boot_machine(&cpu, rom_path().c_str());
        g_unsupported_seen = 0;
        // With the text start below, this divides RAM into kernel, text and overlay, and the test
        // addresses are chosen around these two limits.
        g_overlay_region_floor = 0x98000;
        g_text_image_lo = 0x10000;
    }

    void put(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            psx_host_write_word(address, w);
            address += 4;
        }
    }
    // Reads RAM directly at the address modulo 2 MB, so the segment does not matter and the
    // instruction cache is not consulted.
    uint32_t word(uint32_t address) { return psx_le_load(memory_get_ram_ptr() + (address & 0x1FFFFF), 4); }

    // Runs instructions from pc until control transfers or n instructions ran.
    uint32_t step_n(uint32_t pc, int n) {
        for (int i = 0; i < n; i++) {
            uint32_t next = pc + 4;
            int r = exec_one_fetched_context(&cpu, pc, word(pc), &next, 0, 0, 0);
            // An unsupported instruction gives 0, the same value as a real jump to address 0, so
            // callers that must tell them apart have to look at g_unsupported_seen.
            if (g_unsupported_seen) return 0;
            // On a plain continue the interpreter's next is followed, preset to pc + 4; after any
            // other result the new address is in cpu.pc.
            pc = r == kInterpContinue ? next : cpu.pc;
        }
        return pc;
    }
};

}  // namespace exec_test
