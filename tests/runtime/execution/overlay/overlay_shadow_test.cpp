// The shadow diff: translated cases against the interpreter with the memory
// traffic replayed, divergences and their reports, skipped device calls,
// escapes, the selection rule and the fingerprint log.
#include "runtime/execution/overlay/overlay_shadow.h"

#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/overlay/l2_fakes.h"
#include "overlay_case_support.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/machine/memory.h"

namespace {

using namespace translation_test;

constexpr uint32_t kStubPc = 0x80160000u;  // guest code written by the tests, clear of the case program

// Loads one case row into a freshly booted CPU. The row's four values go to a0 to a3 (gpr 4 to 7),
// t0 points at the data area, sp gets a stack near the top of RAM, and ra holds kReturnPc, the
// address the tests later look for in pc. The status register is set so that coprocessor 2
// instructions can be used.
void prepare(CPUState* cpu, const CaseRow& row) {
    boot(cpu);
    for (int i = 0; i < 4; i++) cpu->gpr[4 + i] = row.a[i];
    cpu->gpr[8] = kDataBase;
    cpu->gpr[29] = 0x801FFF00u;
    cpu->gpr[31] = kReturnPc;
    cpu->cop0[kCop0Sr] = kSrCop2Usable;
}

// Stores each word least significant byte first, as the little-endian guest reads it: 0x24020005
// becomes the bytes 05 00 02 24. The address moves on by 4 per word, so the list ends up as
// consecutive instructions.
void write_code(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        uint8_t b[4] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)};
        bios_fake::load_ram(address, b, 4);
        address += 4;
    }
}

// addiu v0,zero,5; jr ra; nop
void write_returns_five() {
    // The closing nop fills the delay slot of jr ra, which the CPU executes before the jump takes
    // effect.
    write_code(kStubPc, {0x24020005u, 0x03E00008u, 0x00000000u});
}

// Disagrees with the five-returning stub in v0 alone. It ends at the same pc, so v0 is the one
// difference a comparison can find.
void returns_six(CPUState* cpu) {
    cpu->gpr[2] = 6;
    cpu->pc = cpu->gpr[31];
}

// Stands for a correct translation of the stub: same v0, same final pc, nothing else touched.
void returns_five(CPUState* cpu) {
    cpu->gpr[2] = 5;
    cpu->pc = cpu->gpr[31];
}

// Asks for the bail from inside the native replay, where the answer is 1; with no shadow run in
// progress the same call answers 0. v0 and pc are then set as the stub sets them, so the reported
// divergence comes from the bail request and not from a register.
void asks_to_bail(CPUState* cpu) {
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 1);
    cpu->gpr[2] = 5;
    cpu->pc = cpu->gpr[31];
}

class Shadow : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"PSX_OVERLAY_DIFF", "PSX_OVERLAY_DIFF_ADDR", "PSX_OVERLAY_FP_LOG",
                                 "PSX_OVERLAY_NATIVE_OFF", "PSX_NATIVE_BLOCK"})
            unsetenv(name);
        boot(&cpu);
        l2_registry_reset();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        // Diff mode is global state, so TearDown switches it off again; otherwise it would carry
        // over into later tests in the same process.
        overlay_loader_set_diff_mode(1);
    }
    void TearDown() override { overlay_loader_set_diff_mode(0); }
    std::string dump() {
        // Static keeps 64 KiB off the stack. The returned string is a copy of the n bytes written,
        // so a later dump cannot change it.
        static char buf[65536];
        size_t n = overlay_loader_dump_shadow(buf, sizeof(buf));
        return std::string(buf, n);
    }
    // Puts the machine back to the start of a call to the stub. v0 is zeroed so that a 5 or 6 seen
    // afterwards must have been written by the call itself.
    void stub_call() {
        boot(&cpu);
        write_returns_five();
        cpu.gpr[31] = kReturnPc;
        cpu.gpr[2] = 0;
    }
    CPUState cpu{};
};

class ShadowCase : public Shadow, public ::testing::WithParamInterface<CaseRow> {};

// Every pass starts from the same machine state; the interpreted run is what
// the guest keeps, so it must end at the return address every time.
TEST_P(ShadowCase, PassesThirtyTwoComparisonsThenRunsNatively) {
    const CaseRow& row = GetParam();
    const uint32_t entry = codegen_cases_entries[row.index];
    const int cand = l2_add_candidate(entry, codegen_cases_lookup(entry));
    prepare(&cpu, row);
    // The snapshot is taken after prepare, so it already holds the row's arguments, stack and
    // return address.
    const CPUState start = cpu;
    const std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x200000);
    // Restores RAM and CPU together. With the registers alone put back, memory stored by one pass
    // would be the input of the next, and the passes would no longer repeat the same call.
    auto rewind = [&] {
        memcpy(memory_get_ram_ptr(), ram.data(), ram.size());
        cpu = start;
    };
    for (int pass = 0; pass < kShadowPassesToTrust; pass++) {
        rewind();
        ASSERT_EQ(overlay_loader_dispatch(&cpu, entry), 1) << "pass " << pass << ": " << dump();
        ASSERT_EQ(cpu.pc, kReturnPc) << dump();
        ASSERT_EQ(psx_overlay_shadow_diff_active(), 0);
    }
    uint64_t calls = 0, divergences = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
    EXPECT_EQ(divergences, 0u) << dump();
    EXPECT_EQ(calls, (uint64_t)kShadowPassesToTrust);
    EXPECT_EQ(overlay_loader_candidate(cand)->diff_passes, (uint32_t)kShadowPassesToTrust);

    rewind();
    ASSERT_EQ(overlay_loader_dispatch(&cpu, entry), 1);
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, (uint64_t)kShadowPassesToTrust) << "the 33rd call is not compared";
    // The ring shows one call although the function has already been replayed in every comparison,
    // so replays are not counted there. The comma in the search text keeps 1 from matching 10 or
    // 12.
    char ring[256];
    overlay_loader_dump_native_ring(ring, sizeof(ring));
    EXPECT_NE(std::string(ring).find("\"calls_total\":1,"), std::string::npos) << ring;
}

// Left out: break_to_guest_vector, whose call does not return but leaves
// through the guest's exception vector: the interpreted run stops there while
// the native replay follows the chain through the handler back to the
// return address, so the two end PCs differ and the candidate is barred; and
// flush_loop and stores_around_cache_isolation, whose stores with the cache
// isolated cannot be replayed, so the candidate is never compared. The callback suite compares both directly.
const CaseRow kShadowCases[] = {kCases[0],  kCases[1],  kCases[2],  kCases[3], kCases[4],
                                kCases[5],  kCases[6],  kCases[7],  kCases[8], kCases[9],
                                kCases[11], kCases[12], kCases[13], kCases[14],
                                kCases[15]};

INSTANTIATE_TEST_SUITE_P(Cases, ShadowCase, ::testing::ValuesIn(kShadowCases),
                         [](const ::testing::TestParamInfo<CaseRow>& info) {
                             // The row name becomes the test name suffix, so it must be unique and
                             // use only characters that GoogleTest accepts in names.
                             return std::string(info.param.name);
                         });

// The native function leaves 6 in v0 where the interpreted stub leaves 5. One such mismatch is
// enough to bar the candidate, and it earns no pass.
TEST_F(Shadow, RegisterDivergenceBarsTheCandidateAndIsReported) {
    const int cand = l2_add_candidate(kStubPc, &returns_six);
    stub_call();
    ASSERT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 1);
    EXPECT_EQ(cpu.gpr[2], 5u) << "the interpreted result stands";
    EXPECT_EQ(overlay_loader_candidate(cand)->diverged, 1u);
    EXPECT_EQ(overlay_loader_candidate(cand)->diff_passes, 0u);

    const nlohmann::json doc = nlohmann::json::parse(dump());
    EXPECT_EQ(doc["divergences"], 1);
    ASSERT_EQ(doc["records"].size(), 1u);
    const auto& r = doc["records"][0];
    EXPECT_EQ(r["kind"], kShadowDivGpr);
    EXPECT_EQ(r["index"], 2);
    EXPECT_EQ(r["reg"], 2);
    EXPECT_EQ(r["reg_native"], "0x00000006");
    EXPECT_EQ(r["reg_interp"], "0x00000005");
    // No memory differed, so there is no RAM offset to report and the field holds -1.
    EXPECT_EQ(r["ram_off"], -1);

    char detail[1024];
    overlay_loader_dump_shadow_detail(detail, sizeof(detail));
    const nlohmann::json d = nlohmann::json::parse(detail);
    EXPECT_EQ(d["captured"], 1);
    // The detail report gives the address without its 0x80000000 segment bit: 0x80160000 appears
    // as 0x00160000.
    EXPECT_EQ(d["addr"], "0x00160000");
    ASSERT_EQ(d["regs"].size(), 1u);
    EXPECT_EQ(d["regs"][0]["name"], "v0");

    // Code and registers are set up exactly as before, so the refusal can only come from the
    // diverged mark, and the miss counter names that reason.
    stub_call();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 0) << "a diverged candidate never runs natively";
    uint64_t rows[2][kOverlayMissReasons];
    overlay_loader_get_miss_reasons(rows[0], rows[1]);
    EXPECT_EQ(rows[0][kMissDiverged], 1u);
}

TEST_F(Shadow, OtherKindsReportNoRegister) {
    l2_add_candidate(kStubPc, [](CPUState* c) {
        c->gpr[2] = 5;
        c->hi = 0xBAD;
        c->pc = c->gpr[31];
    });
    stub_call();
    // The stub never writes hi, so the interpreted run ends with this 0 while the native one ends
    // with 0xBAD. The record then carries 1 in its hi field, not the differing value, and -1 as
    // the register.
    cpu.hi = 0;
    ASSERT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 1);
    const nlohmann::json doc = nlohmann::json::parse(dump());
    ASSERT_EQ(doc["records"].size(), 1u);
    EXPECT_EQ(doc["records"][0]["kind"], kShadowDivHi);
    EXPECT_EQ(doc["records"][0]["reg"], -1);
    EXPECT_EQ(doc["records"][0]["hi"], 1);
}

TEST_F(Shadow, CallThatTouchesADeviceIsSkippedAndStaysInterpreted) {
    // lui t0,0x1F80; sw zero,0x1074(t0) (I_MASK); jr ra; addiu v0,zero,5
    const int cand = l2_add_candidate(kStubPc, &returns_five);
    // The store goes to 0x1F800000 + 0x1074 = 0x1F801074. Running twice shows that a skipped call
    // neither earns a pass nor bars the candidate: the second call is counted and skipped just
    // like the first. The addiu sits in the delay slot of jr, so v0 still becomes 5.
    for (int i = 0; i < 2; i++) {
        boot(&cpu);
        write_code(kStubPc, {0x3C081F80u, 0xAD001074u, 0x03E00008u, 0x24020005u});
        cpu.gpr[31] = kReturnPc;
        ASSERT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 1);
    }
    ShadowCounters n{};
    overlay_shadow_counters(&n);
    EXPECT_EQ(n.calls, 2u);
    EXPECT_EQ(n.skipped_device, 2u);
    EXPECT_EQ(n.divergences, 0u);
    EXPECT_EQ(overlay_loader_candidate(cand)->diff_passes, 0u);
    EXPECT_EQ(overlay_loader_candidate(cand)->diverged, 0u);
}

TEST_F(Shadow, DiffAddressKeepsComparingAfterThirtyTwoPasses) {
    const CaseRow& row = kCases[0];
    const uint32_t entry = codegen_cases_entries[row.index];
    const int cand = l2_add_candidate(entry, codegen_cases_lookup(entry));
    // Presets the pass count instead of running the comparisons. At this count a candidate would
    // normally run natively with no comparison, so the single call counted below is due to the
    // diff address.
    overlay_loader_candidate(cand)->diff_passes = kShadowPassesToTrust;
    overlay_loader_set_diff_addr(entry);
    prepare(&cpu, row);
    ASSERT_EQ(overlay_loader_dispatch(&cpu, entry), 1);
    uint64_t calls = 0, divergences = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divergences, 0u) << dump();
    EXPECT_EQ(overlay_loader_candidate(cand)->diff_passes, (uint32_t)kShadowPassesToTrust) << "capped at 32";
}

TEST_F(Shadow, ThreadSwitchInsideTheNativeReplayRejectsTheCandidateForGood) {
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0) << "no shadow run";
    const int cand = l2_add_candidate(kStubPc, &asks_to_bail);
    stub_call();
    // Dispatch still reports the call as handled. The candidate is both rejected and marked
    // diverged.
    ASSERT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 1);
    EXPECT_EQ(overlay_loader_candidate(cand)->state, kOverlayCandRejected);
    EXPECT_EQ(overlay_loader_candidate(cand)->diverged, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u) << "the bail word is restored";
    const nlohmann::json doc = nlohmann::json::parse(dump());
    EXPECT_EQ(doc["records"][0]["kind"], kShadowDivSchedulerBail);
}

// At file scope because a host routine receives only the CPU pointer and has no other way to reach
// the jump buffer.
jmp_buf s_escape;
constexpr uint32_t kHostPc = 0xBFC10000u;  // the stub calls out to it through the BIOS back end

// The fixup has to come before longjmp. The jump discards the dispatcher's stack frames, so any
// cleanup they would do after the host call never runs.
void escapes(CPUState*) {
    overlay_loader_shadow_escape_fixup(0);
    longjmp(s_escape, 1);
}

void returns_to_caller(CPUState* cpu) {
    cpu->pc = cpu->gpr[31];
}

// lui t9,0xBFC1; jalr t9; nop; addiu v0,zero,5; jr ra; nop
void write_calls_out() {
    write_code(kStubPc, {0x3C19BFC1u, 0x0320F809u, 0x00000000u, 0x24020005u, 0x03E00008u, 0x00000000u});
}

TEST_F(Shadow, EscapeOutOfTheInterpretedRunEndsTheRunAndMarksTheCandidate) {
    const int cand = l2_add_candidate(kStubPc, &returns_five);
    boot(&cpu);
    write_calls_out();
    cpu.gpr[31] = kReturnPc;
    bios_fake::set_host_routine(kHostPc, &escapes);
    // Read before the run so that the later check compares against the real starting value. It is
    // set before setjmp and not changed afterwards, so its value is still defined after longjmp.
    int saved_suppress = 0;
    overlay_loader_get_irq_suppress(&saved_suppress, nullptr, nullptr);
    // setjmp returns 0 on the direct call and 1 when escapes jumps back, which skips this block.
    // FAIL is reached only if dispatch returns normally.
    if (setjmp(s_escape) == 0) {
        overlay_loader_dispatch(&cpu, kStubPc);
        FAIL() << "the escape did not leave the run";
    }
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(overlay_loader_candidate(cand)->diverged, 1u);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    // Starts at -1 while saved_suppress starts at 0, so a getter that wrote to neither would fail
    // the comparison.
    int suppress = -1;
    overlay_loader_get_irq_suppress(&suppress, nullptr, nullptr);
    EXPECT_EQ(suppress, saved_suppress);
    EXPECT_EQ(g_shadow_mmio_watch, 0u);
    ShadowCounters n{};
    overlay_shadow_counters(&n);
    EXPECT_EQ(n.escapes, 1u);
    // The escape happened in the interpreted run, so the native counter stays at zero.
    EXPECT_EQ(n.escapes_native, 0u);

    // The recording was abandoned, so the next run starts afresh.
    overlay_loader_candidate(cand)->diverged = 0;
    boot(&cpu);
    write_calls_out();
    cpu.gpr[31] = kReturnPc;
    bios_fake::set_host_routine(kHostPc, &returns_to_caller);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kStubPc), 1);
    EXPECT_EQ(cpu.gpr[2], 5u);
    overlay_shadow_counters(&n);
    EXPECT_EQ(n.calls, 1u);
}

TEST_F(Shadow, SelectionFollowsTheDiffAddress) {
    // The ranges are 0x80160000 up to 0x80160100 for a, 0x80170000 up to 0x80170100 for b, and
    // 0x801600C0 up to 0x801600D0 for c. Diff address 0x80160080 therefore falls in a but below c,
    // while 0x801600C0 is the entry of c and also lies inside a.
    const int a = l2_add_candidate(0x80160000u, &returns_five, 0x100);
    const int b = l2_add_candidate(0x80170000u, &returns_five, 0x100);
    const int c = l2_add_candidate(0x801600C0u, &returns_five, 0x10);  // inside a's range
    struct Row {
        uint32_t diff_addr;
        int a, b, c;
    } rows[] = {
        {0, 1, 1, 1},            // every candidate
        {0x80170000u, 0, 1, 0},  // the entry itself
        {0x80160080u, 1, 0, 0},  // inside a range
        {0x801600C0u, 1, 0, 1},  // a overlaps the candidate whose entry it is
        {0x80180000u, 0, 0, 0},  // unrelated
    };
    for (const Row& r : rows) {
        overlay_loader_set_diff_addr(r.diff_addr);
        EXPECT_EQ(cand_selected_for_diff(a), r.a) << std::hex << r.diff_addr;
        EXPECT_EQ(cand_selected_for_diff(b), r.b) << std::hex << r.diff_addr;
        EXPECT_EQ(cand_selected_for_diff(c), r.c) << std::hex << r.diff_addr;
    }
}

TEST_F(Shadow, KernelWindowIsNeverShadowed) {
    const int cand = l2_add_candidate(0x80008000u, &returns_five);
    // Diff mode is on and a candidate is registered at this very address, yet the answer is 0.
    EXPECT_EQ(overlay_shadow_wanted(cand, 0x80008000u), 0);
}

TEST_F(Shadow, FingerprintFileHoldsEveryRecordOldestFirst) {
    uint32_t in[kFingerprintRegs];
    for (uint32_t i = 0; i < 3; i++) {
        cpu.gpr[2] = i;
        // The input snapshot must be taken before v0 changes, because the log call takes the
        // output registers from the CPU as it stands then. Its return value is the digest of those
        // output registers.
        overlay_regs_snap(in, &cpu);
        cpu.gpr[2] = i + 100;
        EXPECT_EQ(overlay_fp_log(0x80160000u + i * 4, in, &cpu, (int)(i & 1)), overlay_regs_crc(&cpu));
    }
    const std::string path = "fp.json";
    ASSERT_EQ(overlay_loader_write_fp_file(path.c_str()), 3);
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    const nlohmann::json doc = nlohmann::json::parse(text.str());
    ASSERT_EQ(doc.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        // Sequence numbers start at 1, so the oldest record comes first with 1.
        EXPECT_EQ(doc[i]["seq"], i + 1);
        EXPECT_EQ(doc[i]["native"], (int)(i & 1));
        char addr[16];
        // Addresses are logged without the 0x80000000 bit, so the second record reads 0x00160004.
        snprintf(addr, sizeof(addr), "0x%08X", 0x160000u + i * 4);
        EXPECT_EQ(doc[i]["addr"], addr);
        EXPECT_EQ(doc[i]["in_regs"].size(), (size_t)kFingerprintRegs);
        // Index 2 is v0, which was set to i + 100: 100, 101 and 102 are 0x64, 0x65 and 0x66.
        EXPECT_EQ(doc[i]["out_regs"][2], i == 0 ? "0x00000064" : i == 1 ? "0x00000065" : "0x00000066");
    }
    EXPECT_NE(text.str().find("},\n{"), std::string::npos) << "records are separated by \",\\n\"";
    // A file that cannot be opened gives -1, which stays distinct from a count of written records.
    EXPECT_EQ(overlay_loader_write_fp_file("no/such/dir/fp.json"), -1);
}

TEST_F(Shadow, RegisterCrcCoversR1ToLoOnly) {
    cpu.gpr[0] = 0;
    const uint32_t base = overlay_regs_crc(&cpu);
    cpu.gpr[0] = 0xFFFFFFFFu;  // r0 is not part of the digest
    EXPECT_EQ(overlay_regs_crc(&cpu), base);
    // lo is the last register in the digest, so flipping a single bit of it checks the far end of
    // the range.
    cpu.lo ^= 1;
    EXPECT_NE(overlay_regs_crc(&cpu), base);
}

TEST_F(Shadow, FingerprintSwitchIsReadFromTheEnvironment) {
    // Unset, empty and "0" mean off; the other values tried here mean on. A null value stands for
    // unset, which setenv cannot express.
    struct Row {
        const char* value;
        int on;
    } rows[] = {{nullptr, 0}, {"0", 0}, {"", 0}, {"1", 1}, {"yes", 1}};
    for (const Row& r : rows) {
        if (r.value)
            setenv("PSX_OVERLAY_FP_LOG", r.value, 1);
        else
            unsetenv("PSX_OVERLAY_FP_LOG");
        // The environment cache is dropped first, so that the reset and the query after it see the
        // value just set and not the previous row's.
        plat_env_reset_cache();
        overlay_shadow_reset();
        EXPECT_EQ(overlay_fp_enabled(), r.on) << (r.value ? r.value : "unset");
    }
}

}  // namespace
