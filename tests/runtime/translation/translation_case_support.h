// Shared by the translation suite and benchmark: the case program in guest
// RAM on a fresh machine, and runs of one case natively or interpreted.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/translation/overlay_callbacks.h"

extern "C" {
typedef void (*CodegenCaseFn)(CPUState*);
void codegen_cases_init(void* const* cb);
CodegenCaseFn codegen_cases_lookup(uint32_t pc);
extern const uint32_t codegen_cases_entries[];
extern const uint32_t codegen_cases_count;
}

namespace translation_test {

constexpr uint32_t kCaseBase = 0x80100000u;
constexpr uint32_t kDataBase = 0x80180000u;
constexpr uint32_t kReturnPc = 0x80170000u;  // never executed: both runs stop on reaching it
constexpr uint32_t kSrCop2Usable = 0x40000000u;
constexpr int kMaxDispatches = 100000;

inline const std::vector<uint8_t>& case_program() {
    static const std::vector<uint8_t> bytes = testing_guest::load_program("codegen_cases");
    return bytes;
}

// A fresh machine with the instruction cache off (translated code does not
// model it), the case program and a data block of known bytes.
inline void boot(CPUState* cpu) {
    setenv("PSX_ICACHE", "0", 1);
    plat_env_reset_cache();
    psx_icache_forget_switch();
    dirty_ram_dispatch_reset();
    traps_reset_for_tests();
    bios_fake::boot_machine(cpu, (std::string(QUELVARON_GUEST_OUT) + "/testrom.bin").c_str());
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    g_unsupported_seen = 0;
    const auto& program = case_program();
    bios_fake::load_ram(kCaseBase, program.data(), (uint32_t)program.size());
    uint8_t data[256];
    for (uint32_t i = 0; i < sizeof(data); i++) data[i] = (uint8_t)(i * 37u + 11u);
    bios_fake::load_ram(kDataBase, data, sizeof(data));
    codegen_cases_init(overlay_loader_callbacks());
}

// Runs from entry until the return PC; native functions where the unit has
// them, the interpreter elsewhere. False when a dispatch was declined.
inline bool run_case(CPUState* cpu, uint32_t entry, bool native) {
    cpu->gpr[31] = kReturnPc;
    cpu->pc = entry;
    for (int n = 0; n < kMaxDispatches && cpu->pc != kReturnPc; n++) {
        uint32_t pc = cpu->pc;
        CodegenCaseFn fn = native ? codegen_cases_lookup(pc) : nullptr;
        if (fn) {
            fn(cpu);
        } else if (!dirty_ram_dispatch(cpu, pc, kReturnPc)) {
            return false;
        }
    }
    return cpu->pc == kReturnPc;
}

}  // namespace translation_test
