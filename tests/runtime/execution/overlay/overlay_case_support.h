// Shared by the translation suite and benchmark: the case program in guest
// RAM on a fresh machine, and runs of one case natively or interpreted.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/machine/machine_fakes.h"
#include "guest_programs.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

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

// Whether the suite runs with the instruction cache model on: the suites'
// cache variants link overlay_icache_on.cpp, which sets it before any case
// runs (the rest of their objects are the plain suites'); the interpreter
// reads the switch once per process.
inline bool g_icache_model = false;

// A fresh machine with the instruction cache model as the suite was built
// for and the default dirty-page bounds. The neighbours' recorders start
// empty too: they note every RAM store, so a process that boots thousands
// of machines would otherwise keep every store of every run.
inline void boot_bare(CPUState* cpu) {
    setenv("PSX_ICACHE", g_icache_model ? "1" : "0", 1);
    plat_env_reset_cache();
    machine_fakes::reset();
    psx_precise_slice_init_from_env();  // as the product's start-up reads it (PSX_PRECISE_SLICE and its company)
    psx_icache_forget_switch();
    dirty_ram_dispatch_reset();
    traps_reset_for_tests();
    bios_fake::boot_machine(cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    g_unsupported_seen = 0;
}

// boot_bare, then the case program and a data block of known bytes.
inline void boot(CPUState* cpu) {
    boot_bare(cpu);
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

// Names the CPU-record bytes that differ ("read_absorb[2]@594: 3 vs 0").
inline std::string record_differences(const CPUState& a, const CPUState& b) {
    struct Field {
        const char* name;
        size_t offset, size, element;
    };
    const Field fields[] = {
        {"gpr", offsetof(CPUState, gpr), sizeof(a.gpr), 4},
        {"pc", offsetof(CPUState, pc), 4, 4},
        {"hi", offsetof(CPUState, hi), 4, 4},
        {"lo", offsetof(CPUState, lo), 4, 4},
        {"cop0", offsetof(CPUState, cop0), sizeof(a.cop0), 4},
        {"gte_data", offsetof(CPUState, gte_data), sizeof(a.gte_data), 4},
        {"gte_ctrl", offsetof(CPUState, gte_ctrl), sizeof(a.gte_ctrl), 4},
        {"pad0", offsetof(CPUState, pad0), 4, 4},
        {"read_word..write_byte", offsetof(CPUState, read_word), 48, 8},
        {"muldiv_ready", offsetof(CPUState, muldiv_ready), 8, 8},
        {"gte_ready", offsetof(CPUState, gte_ready), 8, 8},
        {"read_absorb", offsetof(CPUState, read_absorb), sizeof(a.read_absorb), 1},
        {"read_absorb_which", offsetof(CPUState, read_absorb_which), 1, 1},
        {"read_fudge", offsetof(CPUState, read_fudge), 1, 1},
        {"load_timing_target", offsetof(CPUState, load_timing_target), 1, 1},
        {"load_timing_absorb", offsetof(CPUState, load_timing_absorb), 4, 4},
        {"load_delay_reg", offsetof(CPUState, load_delay_reg), 4, 4},
        {"load_delay_value", offsetof(CPUState, load_delay_value), 4, 4},
        {"load_delay_pending", offsetof(CPUState, load_delay_pending), 4, 4},
        {"pad1", offsetof(CPUState, pad1), 4, 4},
    };
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
    std::string out;
    for (const Field& f : fields) {
        for (size_t at = f.offset; at < f.offset + f.size; at += f.element) {
            uint64_t va = 0, vb = 0;
            memcpy(&va, pa + at, f.element);
            memcpy(&vb, pb + at, f.element);
            if (va == vb) continue;
            out += std::string(f.name);
            if (f.size > f.element) out += "[" + std::to_string((at - f.offset) / f.element) + "]";
            out += "@" + std::to_string(at) + ": " + std::to_string(va) + " vs " + std::to_string(vb) + "; ";
        }
    }
    return out;
}

// What one run leaves: the CPU record, all of RAM, the cycles it took.
struct Outcome {
    CPUState cpu;
    std::vector<uint8_t> ram;
    uint64_t cycles;
    bool finished;
};

struct CaseRow {
    const char* name;
    uint32_t index;  // position in the program's case table
    uint32_t a[4];   // a0-a3
};

inline const CaseRow kCases[] = {
    {"alu", 0, {0x12345678u, 0x0000F0F3u, 0x80001234u, 0x7FFF0000u}},
    {"shift", 1, {0x12345678u, 0x00000F37u, 0x80001234u, 5u}},
    {"muldiv", 2, {0x12345678u, 0x00000F37u, 0x80001234u, 0xFFFFFFFFu}},
    {"div_corner_values", 3, {0x12345678u, 0x00000F37u, 0x80001234u, 5u}},
    {"load_store", 4, {0x12345678u, 0xABCDu, 0xEFu, 0xCAFEBABEu}},
    {"lwl_lwr_swl_swr", 5, {0x11223344u, 0x55667788u, 0, 0}},
    {"branches_and_links", 6, {0x12345678u, 1u, 0x80001234u, 0}},
    {"jumps_and_calls", 7, {0, 0, 0, 0}},
    {"cop0_moves_and_rfe", 8, {0x80100004u, 0x00000300u, 0, 0}},
    {"syscall", 9, {0, 0, 0, 0}},
    {"break_to_guest_vector", 10, {0, 0, 0, 0}},
    {"cop2_moves_and_command", 11, {0x00100020u, 0x00300010u, 0x7u, 0x00200040u}},
    {"load_delay", 12, {0, 0, 0, 0}},
    {"branch_delay", 13, {0, 0, 0, 0}},
    {"crc32", 14, {kDataBase, 64u, 3u, 0}},
    {"load_timing", 15, {1u, 2u, 0, 0}},
    {"flush_loop", 16, {0, 0, 0, 0}},
    {"vertex_through_gte_and_cpu", 17, {0xFFCE0064u, 0x0000012Cu, 3u, 0}},
    {"crc32_gcc", 18, {kDataBase, 64u, 0, 0}},
    {"load_in_flight_into_a_call", 19, {0x0F0F0F0Fu, 0, 0, 0}},
    {"load_in_flight_past_a_return", 20, {0x01010101u, 0, 0, 0}},
    {"table_jumps", 21, {0, 0, 0, 0}},
    {"stores_around_cache_isolation", 22, {0x11223344u, 0x5566u, 0x778899AAu, 0xBBu}},
    {"loads_and_stores_around_calls", 23, {0, 0, 0, 0}},
    {"charged_loop", 24, {kDataBase, 256u, 0, 0}},
};

}  // namespace translation_test
