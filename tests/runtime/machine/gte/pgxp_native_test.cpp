// Precision tracking through translated code: the vertex case of the
// translation-case program (a vertex through RTPS, then stored, loaded,
// moved, split into halves and multiplied), run natively and interpreted
// with the real GTE and tracking on, leaves the same shadows in every
// general and GTE register and every word it stored, and takes the same
// guest cycles (its GTE read waits for the command in both), with the same
// number of calls of each hook. So do the ALU
// case's straight run and the CRC loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/execution/host_polls_fake.h"
#include "guest_programs.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/pgxp.h"
#include "support/test_paths.h"

extern "C" {
// The hooks as both engines reach them, wrapped at link time: each call is
// counted, then goes on to the hook itself.
void __real_psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t);
void __real_psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t);
void __real_psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
void __real_psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void __real_psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t);
uint64_t g_hook_calls[5];
void __wrap_psx_pgxp_load(CPUState* c, uint32_t w, uint32_t a, uint32_t v) {
    g_hook_calls[0]++;
    __real_psx_pgxp_load(c, w, a, v);
}
void __wrap_psx_pgxp_store(CPUState* c, uint32_t w, uint32_t a, uint32_t v) {
    g_hook_calls[1]++;
    __real_psx_pgxp_store(c, w, a, v);
}
void __wrap_psx_pgxp_alu(CPUState* c, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
    g_hook_calls[2]++;
    __real_psx_pgxp_alu(c, w, r, a, b);
}
void __wrap_psx_pgxp_muldiv(CPUState* c, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    g_hook_calls[3]++;
    __real_psx_pgxp_muldiv(c, w, hi, lo, a, b);
}
void __wrap_psx_pgxp_cop2(CPUState* c, uint32_t w, uint32_t v, uint32_t a) {
    g_hook_calls[4]++;
    __real_psx_pgxp_cop2(c, w, v, a);
}

typedef void (*CodegenCaseFn)(CPUState*);
void codegen_cases_init(void* const* cb);
CodegenCaseFn codegen_cases_lookup(uint32_t pc);
extern const uint32_t codegen_cases_entries[];
}

namespace {

using namespace Quelvaron::GTE;

constexpr uint32_t kCaseBase = 0x80100000u;
constexpr uint32_t kDataBase = 0x80180000u;
constexpr uint32_t kReturnPc = 0x80170000u;  // never executed: both runs stop on reaching it
constexpr uint32_t kVertexCase = 17;
constexpr uint32_t kStored[] = {64, 68, 72};  // the words the case stores, from the data block
constexpr uint32_t kValidXy = 0x03u;
constexpr int kMaxDispatches = 1000;

struct Shadow {
    int current = 0;
    uint32_t native = 0, flags = 0, z = 0;
    int32_t x = 0, y = 0;
    bool operator==(const Shadow& o) const {
        return current == o.current && native == o.native && flags == o.flags && z == o.z && x == o.x &&
               y == o.y;
    }
};

std::string show(const Shadow& s) {
    char text[128];
    std::snprintf(text, sizeof text, "{current %d native %08x flags %02x x %08x y %08x z %u}", s.current, s.native,
                  s.flags, static_cast<uint32_t>(s.x), static_cast<uint32_t>(s.y), s.z);
    return text;
}

Shadow shadow(int kind, uint32_t index) {
    Shadow s;
    pgxp_debug_shadow(kind, index, &s.current, &s.native, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

constexpr const char* kHookNames[5] = {"load", "store", "alu", "muldiv", "cop2"};

struct CaseRun {
    CPUState cpu{};
    uint64_t cycles = 0;
    uint64_t hook_calls[5] = {};
    bool finished = false;
    std::vector<std::pair<std::string, Shadow>> shadows;
};

// The argument registers a case starts with: the vertex's coordinates, or
// the ALU case's operands, or the CRC case's bytes, count and rounds.
struct CaseArgs {
    uint32_t index;
    uint32_t a[4];
};
constexpr CaseArgs kVertexArgs{kVertexCase, {0xFFCE0064u, 300u, 3u, 0u}};  // VX 100, VY -50; VZ

// One run of the case from a fresh machine: natively where the unit has a
// function, else (and all of it when interpreted) in the interpreter.
CaseRun run_case(bool native, bool cpu_mode, const CaseArgs& args = kVertexArgs) {
    CaseRun r;
    host_polls_fake::reset();
    dirty_ram_dispatch_reset();
    traps_reset_for_tests();
    psx_scheduler_reset_for_tests();
    bios_fake::boot_machine(&r.cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
    g_overlay_region_floor = 0x98000;  // the case program lies above it: always interpretable
    pgxp_test_reset();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(cpu_mode ? 1 : 0);
    const std::vector<uint8_t> program = testing_guest::load_program("codegen_cases");
    bios_fake::load_ram(kCaseBase, program.data(), static_cast<uint32_t>(program.size()));
    codegen_cases_init(overlay_loader_callbacks());
    CPUState& cpu = r.cpu;
    for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = args.a[i];
    cpu.gpr[8] = kDataBase;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = kReturnPc;
    cpu.cop0[12] = 0x40000000u;  // COP2 usable
    cpu.pc = codegen_cases_entries[args.index];
    const uint64_t start = psx_get_cycle_count();
    for (uint64_t& calls : g_hook_calls) calls = 0;
    for (int n = 0; n < kMaxDispatches && cpu.pc != kReturnPc; n++) {
        const uint32_t pc = cpu.pc;
        const CodegenCaseFn fn = native ? codegen_cases_lookup(pc) : nullptr;
        if (fn)
            fn(&cpu);
        else if (!dirty_ram_dispatch(&cpu, pc, kReturnPc))
            break;
    }
    r.finished = cpu.pc == kReturnPc;
    r.cycles = psx_get_cycle_count() - start;
    for (int k = 0; k < 5; k++) r.hook_calls[k] = g_hook_calls[k];
    for (uint32_t i = 1; i < 34; i++) r.shadows.push_back({"gpr " + std::to_string(i), shadow(1, i)});
    for (uint32_t i = 0; i < 32; i++) r.shadows.push_back({"gte data " + std::to_string(i), shadow(2, i)});
    for (uint32_t at : kStored) r.shadows.push_back({"word +" + std::to_string(at), shadow(0, kDataBase + at)});
    pgxp_test_reset();
    return r;
}

class PgxpNativeTest : public ::testing::TestWithParam<bool> {};

TEST_P(PgxpNativeTest, NativeAndInterpretedRunsLeaveTheSameShadows) {
    const bool cpu_mode = GetParam();
    ASSERT_NE(codegen_cases_lookup(codegen_cases_entries[kVertexCase]), nullptr) << "case was not translated";
    const CaseRun interp = run_case(false, cpu_mode);
    const CaseRun native = run_case(true, cpu_mode);
    ASSERT_TRUE(interp.finished);
    ASSERT_TRUE(native.finished);
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gpr[r], interp.cpu.gpr[r]) << "gpr " << r;
    EXPECT_EQ(native.cycles, interp.cycles);
    // Each hook once per instruction in both engines: a multiply whose
    // translation reports it twice shows one call more per MULT.
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(native.hook_calls[k], interp.hook_calls[k]) << kHookNames[k] << " hook calls";
    EXPECT_GT(interp.hook_calls[3], 0u) << "the case multiplies";
    ASSERT_EQ(native.shadows.size(), interp.shadows.size());
    for (size_t i = 0; i < native.shadows.size(); i++)
        EXPECT_TRUE(native.shadows[i].second == interp.shadows[i].second)
            << native.shadows[i].first << ": native " << show(native.shadows[i].second) << ", interpreted "
            << show(interp.shadows[i].second);
    // The screen position itself is precise: stored from SXY2 and moved
    // through a register, its halves carry RTPS's fractions.
    for (const auto& [name, s] : interp.shadows) {
        if (name != "word +64" && name != "word +68" && name != "gpr 17") continue;
        EXPECT_TRUE(s.current && (s.flags & kValidXy) == kValidXy) << name << " " << show(s);
        EXPECT_NE(s.x & 0xFFFF, 0) << name << " " << show(s);
    }
}

// Straight ALU words and the CRC loop: each result, in order, moves the
// shadow of its register, so an ALU word whose hook the generated code
// leaves out, or shows another value, ends with another shadow than the
// interpreter's.
TEST_P(PgxpNativeTest, AluRunsShowTheTrackerEveryResult) {
    const CaseArgs cases[] = {
        {0, {0x12345678u, 0x0F0F00FFu, 0x80000001u, 0x7FFFFFFFu}},  // the ALU case
        {14, {kDataBase, 24u, 2u, 0u}},                            // CRC-32 over 24 bytes, twice
    };
    for (const CaseArgs& c : cases) {
        ASSERT_NE(codegen_cases_lookup(codegen_cases_entries[c.index]), nullptr) << "case " << c.index;
        const CaseRun interp = run_case(false, GetParam(), c);
        const CaseRun native = run_case(true, GetParam(), c);
        ASSERT_TRUE(interp.finished && native.finished) << "case " << c.index;
        EXPECT_EQ(native.cycles, interp.cycles) << "case " << c.index;
        for (size_t i = 0; i < native.shadows.size(); i++)
            EXPECT_TRUE(native.shadows[i].second == interp.shadows[i].second)
                << "case " << c.index << " " << native.shadows[i].first << ": native "
                << show(native.shadows[i].second) << ", interpreted " << show(interp.shadows[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PgxpNativeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CpuMode" : "Plain"; });

}  // namespace
