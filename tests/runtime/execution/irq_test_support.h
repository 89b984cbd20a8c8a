// Fixture of the interrupt, BIOS-thread and kernel-call tests: the execution
// fixture plus a clean interrupt controller, delivery state, thread table,
// kernel-call hook and host poll counters, with CAUSE.IP2 wired to the CPU.
#pragma once

#include <stddef.h>

#include "execution_test_support.h"
#include "fakes/execution/host_polls_fake.h"
#include "mixed_program.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/vblank.h"

namespace irq_test {

constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kHandler = 0x80020000u;  // where the vector stub below points
constexpr uint32_t kResume = 0x80030000u;
constexpr uint32_t kRfe = 0x42000010u;

inline uint32_t mfc0(uint32_t rt, uint32_t rd) {
    return exec_test::i_type(16, 0, rt, rd << 11);
}

class IrqTest : public exec_test::ExecTest {
  protected:
    void SetUp() override {
        unsetenv("PSX_SAME_THREAD_RESTORE");
        unsetenv("PSX_DEFER_SWITCH");
        unsetenv("PSX_EXC_CLEAR_RESUME_LATCH");
        unsetenv("PSX_HLE_SCHEDULER");
        unsetenv("PSX_FIBER_STACK_KB");
        ExecTest::SetUp();
        interrupts_init();
        interrupt_diag_reset();
        bios_threads_reset_for_tests();
        bios_hle_reset();
        host_polls_fake::reset();
        g_psx_savestate_pending = 0;
        psx_irq_set_cause_ptr(&cpu.cop0[kCop0Cause]);
        cpu.cop0[kCop0Sr] = 0x401;
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }

    // The kernel's vector stub: LUI k0, hi / ADDIU k0, k0, lo.
    void install_vector_stub(uint32_t handler = kHandler) {
        uint32_t lo = handler & 0xFFFF;
        uint32_t hi = (handler >> 16) + (lo >= 0x8000 ? 1 : 0);
        put(0x80000080u, {exec_test::lui(26, hi), exec_test::addiu(26, 26, (int32_t)(int16_t)lo)});
    }
    void raise(uint32_t stat, uint32_t mask) {
        i_stat = stat;
        i_mask = mask;
        psx_irq_refresh_cause_ip2();
    }
};

// FNV-1a over the parts of the machine a run can change: the CPU record
// without its host entry points, all of RAM and the cycle count.
inline uint64_t machine_hash(const CPUState& cpu) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    };
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(&cpu);
    mix(rec, offsetof(CPUState, read_word));
    mix(rec + offsetof(CPUState, muldiv_ready), sizeof(CPUState) - offsetof(CPUState, muldiv_ready));
    mix(memory_get_ram_ptr(), 0x200000);
    uint64_t cycles = psx_get_cycle_count();
    mix(&cycles, sizeof cycles);
    return h;
}

}  // namespace irq_test
