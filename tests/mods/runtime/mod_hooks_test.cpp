// Hooks through the registry, the plan's bindings and the active tables,
// on the real guest memory.
#include "mods/runtime/mod_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "support/allocation_counter.h"

namespace {

using namespace QuelvaronV4;

constexpr uint32_t kFunction = 0x80040000u;
// The program counter tells the outcomes apart: it stays at kFunction when the function is still
// to run and moves here when a hook has stood in for it.
constexpr uint32_t kReturn = 0x80050010u;
constexpr uint32_t kHooked = 0x80040100u;
constexpr uint32_t kWord = 0x8C820004u;  // lw v0, 4(a0)

// The callbacks capture nothing and so cannot reach the fixture; they record through this log,
// which SetUp empties.
std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

void put_ram_word(uint32_t address, uint32_t value) {
    fake_guest_memory::put_word(address, value);
}

// Gives each test an empty registry, an accepted but empty plan and a CPU about to enter
// kFunction. A test then registers callbacks, binds their plug-ins to the plan and calls
// build_function_entry_hooks(), in that order, before it enters a hook path.
class ModHooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_clear_plugins();
        calls().clear();
        RuntimeMods& s = state();
        s.initialized = true;
        s.netplay_view_mode = false;
        s.plan = ModResolution();
        s.plan.ok = true;
        cpu.gpr[31] = kReturn;
        cpu.pc = kFunction;
    }
    // The active tables are emptied before the registry, so they do not outlast the registrations
    // they were built from.
    void TearDown() override {
        RuntimeMods& s = state();
        s.plan = ModResolution();
        s.initialized = false;
        s.netplay_view_mode = false;
        clear_function_entry_hooks();
        mod_clear_plugins();
    }
    // The order of these calls is the order in which the hooks run. Bind before
    // build_function_entry_hooks(), which turns the bindings into active hooks.
    void bind(const char* plugin, bool host_output = false) {
        state().plan.plugins.push_back({plugin, "pkg", "feat", false, false, host_output, false});
    }
    CPUState cpu{};
};

TEST_F(ModHooksTest, NoHooksPublishZeroCounts) {
    build_function_entry_hooks();
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
    EXPECT_EQ(g_psx_mod_instruction_hooks, 0u);
    EXPECT_EQ(g_psx_mod_guest_functions, 0);
    // A result of 0 tells the caller to run the function itself, with the program counter left
    // alone.
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(cpu.pc, kFunction);
}

// Registers b before a but binds a before b, so the log a, b proves that the plan sets the order.
// One pair of hooks serves both halves: register 4 decides whether a finishes the function.
TEST_F(ModHooksTest, EntryHooksRunInPlanOrderAndAFinisherStopsTheRest) {
    ASSERT_TRUE(mod_register_function_entry_plugin("p.b", kFunction, [](CPUState*, uint32_t) {
        calls().push_back("b");
    }));
    ASSERT_TRUE(mod_register_function_entry_plugin("p.a", kFunction, [](CPUState* c, uint32_t) {
        calls().push_back("a");
        EXPECT_EQ(psx_mod_function_entry_active(), 1);
        EXPECT_EQ(state().current_plugin->plugin, "p.a");
        if (c->gpr[4] == 1) EXPECT_EQ(psx_mod_finish_function(c), 1);
    }));
    bind("p.a");
    bind("p.b");
    build_function_entry_hooks();
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cpu.pc, kFunction);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    EXPECT_EQ(state().current_plugin, nullptr);

    calls().clear();
    cpu.gpr[4] = 1;
    // The OR gives 0xA0040000, the KSEG1 alias of the same RAM. Since a finishes, b is not called
    // and the result is 1.
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction | 0x20000000u), 1);  // any segment
    EXPECT_EQ(calls(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(cpu.pc, kReturn);
    // A request left standing would carry over into the next function entry.
    EXPECT_FALSE(state().finish_requested);
}

TEST_F(ModHooksTest, FilterReturningOneSkipsTheFunction) {
    ASSERT_TRUE(mod_register_function_filter_plugin("p.f", kFunction, [](CPUState*, uint32_t a) -> int32_t {
        calls().push_back("filter");
        return a == kFunction ? 1 : 0;
    }));
    bind("p.f");
    build_function_entry_hooks();
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1);
    EXPECT_EQ(cpu.pc, kReturn);
    // Finishing is accepted from within a hook; outside one the call returns 0.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);  // no hook runs now
}

// Register 0 is hardwired to zero on MIPS, so the 99 written by the hook must be gone when the
// call returns.
TEST_F(ModHooksTest, InstructionHookNeedsBothWordsAndR0StaysZero) {
    ASSERT_TRUE(mod_register_instruction_plugin("p.i", kHooked, kWord, [](CPUState* c, uint32_t) {
        calls().push_back("insn");
        c->gpr[0] = 99;
    }));
    bind("p.i");
    build_function_entry_hooks();
    ASSERT_EQ(g_psx_mod_instruction_hooks, 1u);
    // The hook fires when the word passed in and the word in RAM both equal the registered one.
    // The calls after the first break one and then the other, and the log stays at one entry.
    put_ram_word(kHooked, kWord);
    psx_mod_instruction(&cpu, kHooked, kWord);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(cpu.gpr[0], 0u);
    psx_mod_instruction(&cpu, kHooked, kWord + 1);  // translated from another word
    put_ram_word(kHooked, 0);                       // the game replaced the code
    psx_mod_instruction(&cpu, kHooked, kWord);
    psx_mod_instruction(&cpu, 0xC0000000u | (kHooked & 0x1FFFFFFF), kWord);
    EXPECT_EQ(calls().size(), 1u);
}

// What native code asks on entry: whether a hook lies in its extent [lo, hi),
// whichever segment it runs from.
TEST_F(ModHooksTest, NativeCodeLearnsWhetherAHookLiesInItsExtent) {
    EXPECT_EQ(psx_mod_instruction_hooks_in(kHooked, kHooked + 4), 0) << "no hooks";
    ASSERT_TRUE(mod_register_instruction_plugin("p.i", kHooked, kWord, [](CPUState*, uint32_t) {}));
    bind("p.i");
    build_function_entry_hooks();
    // The low end is included and the high end is not. With the hook at 0x80040100, an extent
    // ending there misses it, as does one starting at 0x80040104. An extent whose end lies before
    // its start holds nothing.
    const struct {
        uint32_t lo, hi;
        int holds;
    } cases[] = {
        {kHooked, kHooked + 4, 1},         {kHooked - 0x100, kHooked + 0x100, 1},
        {kHooked + 4, kHooked + 0x40, 0},  {kHooked - 0x40, kHooked, 0},
        {kHooked & 0x1FFFFFFF, (kHooked & 0x1FFFFFFF) + 4, 1},
        {kHooked + 0x20000000, kHooked + 0x20000004, 1},  // KSEG1
        {kHooked + 4, kHooked, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_mod_instruction_hooks_in(c.lo, c.hi), c.holds) << std::hex << c.lo << ".." << c.hi;
    state().netplay_view_mode = true;  // outside a local-view pass no instruction hook runs
    EXPECT_EQ(psx_mod_instruction_hooks_in(kHooked, kHooked + 4), 0);
}

// Two hooks on one instruction work in a chain. The first turns 0x80001000 into 0x80001100, which
// is kept; the second would make it 0x80001101, which changes the low bits, so its result is
// dropped and counted.
TEST_F(ModHooksTest, MemoryAddressHookKeepsTheLowBits) {
    ASSERT_TRUE(mod_register_memory_address_plugin(
        "p.m", kHooked, kWord, [](const CPUState*, uint32_t, uint32_t, uint32_t e) { return e + 0x100; }));
    ASSERT_TRUE(mod_register_memory_address_plugin("p.n", kHooked, kWord,
                                                   [](const CPUState*, uint32_t, uint32_t, uint32_t e) { return e + 1; }));
    bind("p.m");
    bind("p.n");
    build_function_entry_hooks();
    put_ram_word(kHooked, kWord);
    const char* names[128];
    uint64_t values[128];
    // Finds the counter by its text and gives 0 while it does not exist yet. Counters last for the
    // whole process, so the test compares with the value read beforehand.
    auto bad_alignment = [&] {
        const uint64_t n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
        for (uint64_t i = 0; i < n && i < 128; ++i)
            if (std::string(names[i]) == "mod.memory_address.bad_alignment") return values[i];
        return uint64_t(0);
    };
    const uint64_t before = bad_alignment();
    EXPECT_EQ(psx_mod_memory_address(&cpu, kHooked, kWord, 0x80001000u), 0x80001100u);
    EXPECT_EQ(bad_alignment(), before + 1);
    // Another instruction word at the same address means that the hooks do not apply, and the
    // address comes back unchanged.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kHooked, 0x8C830004u, 0x80001000u), 0x80001000u);
}

// The hook works on a copy of the CPU, so the 5 it puts in register 2 does not reach the caller.
// Both of its memory writes are dropped and its request to finish is refused.
TEST_F(ModHooksTest, HostOutputHooksInNetplayViewModeSeeMemoryButCannotChangeIt) {
    put_ram_word(0x80006000u, 0xCAFEF00Du);
    ASSERT_TRUE(mod_register_function_entry_plugin("p.out", kFunction, [](CPUState* c, uint32_t) {
        calls().push_back("out");
        EXPECT_EQ(c->read_word(0x80006000u), 0xCAFEF00Du);
        EXPECT_EQ(c->read_byte(0x80006003u), 0xCA);
        EXPECT_EQ(c->read_half(0x80006002u), 0xCAFE);
        c->write_word(0x80006000u, 1);
        psx_mod_write_word(0x80006000u, 2);
        EXPECT_EQ(psx_mod_finish_function(c), 0);
        EXPECT_EQ(psx_mod_host_output_scope(), 1);
        c->gpr[2] = 5;
    }));
    ASSERT_TRUE(mod_register_function_filter_plugin("p.other", kFunction, [](CPUState*, uint32_t) -> int32_t {
        calls().push_back("other");
        return 1;
    }));
    bind("p.out", true);
    // This filter would skip the function, but without the host-output flag it does not run in
    // view mode, so the entry returns 0.
    bind("p.other");
    build_function_entry_hooks();
    state().netplay_view_mode = true;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"out"});
    uint32_t now = 0;
    psx_peek_word(0x80006000u, &now);
    EXPECT_EQ(now, 0xCAFEF00Du);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(cpu.pc, kFunction);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

// The first two addresses are refused, one lying below 0x8F000000 and the other not being
// word-aligned.
TEST_F(ModHooksTest, GuestFunctionsRunAtTheirSyntheticAddress) {
    EXPECT_FALSE(mod_register_guest_function_plugin("p.g", 0x8E000000u, [](CPUState*, uint32_t) {}));
    EXPECT_FALSE(mod_register_guest_function_plugin("p.g", 0x8F000002u, [](CPUState*, uint32_t) {}));
    ASSERT_TRUE(mod_register_guest_function_plugin("p.g", 0x8F000000u, [](CPUState* c, uint32_t) {
        calls().push_back("guest");
        c->gpr[2] = 0x1234;
    }));
    // This is 0x8F000000 without its segment bits, and it is refused once p.g holds that address.
    EXPECT_FALSE(mod_register_guest_function_plugin("p.h", 0x0F000000u, [](CPUState*, uint32_t) {}));
    bind("p.g");
    build_function_entry_hooks();
    EXPECT_EQ(g_psx_mod_guest_functions, 1);
    // The dispatch needs the exact address, so one word further on returns 0. A match runs the
    // callback and then leaves through register 31 like a normal return.
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000004u), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(cpu.pc, kReturn);
}

// Sets the hook state by hand, as though a hook were three levels deep, then checks that a zeroed
// context clears it and the saved one brings it back.
TEST_F(ModHooksTest, ContextSaveRestoreRoundTripsAllFiveValues) {
    bind("p.x");
    RuntimeMods& s = state();
    s.current_plugin = &s.plan.plugins[0];
    s.current_hook_cpu = &cpu;
    s.finish_requested = true;
    g_mod_function_entry_depth = 3;
    PsxModEntryContext saved;
    mod_runtime_function_entry_context_save(&saved);
    const PsxModEntryContext zero{};
    mod_runtime_function_entry_context_restore(&zero);
    EXPECT_EQ(s.current_plugin, nullptr);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    mod_runtime_function_entry_context_restore(&saved);
    EXPECT_EQ(s.current_plugin, &s.plan.plugins[0]);
    EXPECT_EQ(s.current_hook_cpu, &cpu);
    EXPECT_TRUE(s.finish_requested);
    EXPECT_EQ(g_mod_function_entry_depth, 3);
    // The plan entry behind current_plugin goes away in TearDown, and a depth of 3 would make
    // later tests appear to be inside a hook, so the state ends cleared.
    mod_runtime_function_entry_context_restore(&zero);
}

// Takes a plan with a single two-byte write through a failed guard and then a passed one. The
// decision flag is reset by hand between the two, because a decision is otherwise taken once.
TEST_F(ModHooksTest, FirstDispatchAtTheApplyAddressGuardsThenAppliesTheWrites) {
    fake_guest_memory::reset();
    RuntimeMods& s = state();
    s.apply_address = 0x80010000u;
    s.plan.fingerprint = "fp1";
    ModResolution::Write w;
    w.target = ModPatchTarget::main_exe;
    w.offset = 0x80020000u;
    w.expected = {0x00, 0x11};
    w.replacement = {0xAA, 0xBB};
    s.plan.writes.push_back(w);
    // In memory this is 00 22 where the plan expects 00 11. The first byte matches, so the
    // rejection names 0x80020001.
    fake_guest_memory::put_word(0x80020000u, 0x00002200u);  // second byte differs

    s.main_writes_decided = false;
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(0x80010000u);
    // The repeated dispatch adds no second message: a rejection counts as a decision too.
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: mod plan fp1 rejected at 0x80020001 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(fake_guest_memory::word(0x80020000u), 0x00002200u);

    fake_guest_memory::put_word(0x80020000u, 0x00001100u);
    s.main_writes_decided = false;
    mod_runtime_on_dispatch(0x80010004u);  // not the apply address
    EXPECT_FALSE(s.main_writes_decided);
    testing::internal::CaptureStdout();
    // The apply address is matched through its KSEG1 alias as well. The bytes AA BB then read back
    // as the little-endian word 0x0000BBAA.
    mod_runtime_on_dispatch(0xA0010000u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: applied mod plan fp1\n");
    EXPECT_EQ(fake_guest_memory::word(0x80020000u), 0x0000BBAAu);
    EXPECT_TRUE(s.main_writes_decided);
    ASSERT_FALSE(fake_guest_memory::marked().empty());
    // The changed range is reported by physical address and with the length of the replacement, 2
    // bytes.
    EXPECT_EQ(fake_guest_memory::marked().back(), std::make_pair(0x00020000u, 2u));
    // TearDown leaves this field alone, so it is cleared here.
    s.apply_address = 0;
}

TEST_F(ModHooksTest, PcmAndVblankCallbacksRunAsTheirPlugins) {
    ASSERT_TRUE(mod_register_pcm_plugin("p.pcm", [](int16_t* samples, uint32_t frames) {
        EXPECT_EQ(state().current_plugin->plugin, "p.pcm");
        // A frame holds two samples, so 2 frames cover all four values of the block and its last
        // one goes from 4 to 5.
        for (uint32_t i = 0; i < 2 * frames; ++i) samples[i] = int16_t(samples[i] + 1);
    }));
    ASSERT_TRUE(mod_register_vblank_plugin("p.pcm", [] { calls().push_back("vblank"); }));
    bind("p.pcm");
    build_function_entry_hooks();
    ASSERT_NE(fake_guest_memory::pcm_overlay(), nullptr);
    int16_t block[4] = {1, 2, 3, 4};
    fake_guest_memory::pcm_overlay()(block, 2);
    EXPECT_EQ(block[3], 5);
    const uint64_t vblanks = g_mod_vblanks;
    mod_runtime_on_vblank();
    state().netplay_view_mode = true;
    // In view mode the vblank is still counted but this plug-in's callback is left out: the
    // counter rises by 2 while the log holds one entry.
    mod_runtime_on_vblank();
    EXPECT_EQ(g_mod_vblanks, vblanks + 2);
    EXPECT_EQ(calls(), std::vector<std::string>{"vblank"});
    clear_function_entry_hooks();
    EXPECT_EQ(fake_guest_memory::pcm_overlay(), nullptr);
}

// Every path from guest execution into plug-in code, each with a plug-in
// attached that runs, counted after one pass that warms up what is made
// once (the refused alignment's counter).
TEST_F(ModHooksTest, HookPathsAllocateNothing) {
    // Being static, it can be used by callbacks that capture nothing. The assignment below starts
    // it afresh when the test is repeated in one process.
    static int ran = 0;
    ran = 0;
    constexpr uint32_t kFiltered = kFunction + 0x40;
    constexpr uint32_t kGuest = 0x8F000000u;
    constexpr uint32_t kOverridden = 0x80041000u;
    constexpr uint32_t kReplaced = 0x80042000u;
    ASSERT_TRUE(mod_register_function_entry_plugin("p.a", kFunction, [](CPUState*, uint32_t) { ++ran; }));
    ASSERT_TRUE(mod_register_function_filter_plugin("p.a", kFiltered, [](CPUState*, uint32_t) -> int32_t {
        ++ran;
        return 1;
    }));
    ASSERT_TRUE(mod_register_function_entry_plugin("p.out", kFunction, [](CPUState* c, uint32_t) {
        ++ran;
        psx_mod_write_word(0x80006000u, psx_mod_read_word(0x80006000u) + 1);
        c->gpr[2] = 1;
    }));
    ASSERT_TRUE(mod_register_guest_function_plugin("p.a", kGuest, [](CPUState*, uint32_t) { ++ran; }));
    ASSERT_TRUE(mod_register_instruction_plugin("p.a", kHooked, kWord, [](CPUState*, uint32_t) { ++ran; }));
    ASSERT_TRUE(mod_register_memory_address_plugin("p.a", kHooked, kWord,
                                                   [](const CPUState*, uint32_t, uint32_t, uint32_t e) {
                                                       ++ran;
                                                       return e + 1;  // refused and counted
                                                   }));
    ASSERT_TRUE(mod_register_pcm_plugin("p.a", [](int16_t*, uint32_t) { ++ran; }));
    ASSERT_TRUE(mod_register_vblank_plugin("p.a", [] { ++ran; }));
    // The comma expression counts the call and returns 1.
    ASSERT_EQ(func_override_add_package("o", kOverridden, [](CPUState*) { return ++ran, 1; }, nullptr, 0, 4), 0);
    // Installing publishes the hook pointer that is checked below and called in each pass.
    func_override_install();
    ASSERT_EQ(psx_mod_set_function_replacement(kReplaced, [](CPUState*, uint32_t) { return ++ran, 1; }), 1);
    bind("p.a");
    bind("p.out", true);
    build_function_entry_hooks();
    put_ram_word(kHooked, kWord);
    ASSERT_NE(g_psx_func_override_hook, nullptr);

    auto enter_every_path = [&] {
        psx_mod_function_entry(&cpu, kFunction);
        psx_mod_function_entry(&cpu, kFiltered);
        psx_mod_dispatch_guest_function(&cpu, kGuest);
        psx_mod_instruction(&cpu, kHooked, kWord);
        psx_mod_memory_address(&cpu, kHooked, kWord, 0x80001000u);
        g_psx_func_override_hook(&cpu, kOverridden & 0x1FFFFFFFu);
        psx_mod_try_function_replacement(&cpu, kReplaced);
        int16_t block[4] = {};
        mix_plugin_pcm(block, 2);
        mod_runtime_on_vblank();
        // The mode is on for this one entry, where p.out runs and p.a does not.
        state().netplay_view_mode = true;  // the host-output copy
        psx_mod_function_entry(&cpu, kFunction);
        state().netplay_view_mode = false;
    };
    enter_every_path();
    const int per_pass = ran;
    // The first entry gives 2, and the filter, guest function, instruction, address, override,
    // replacement, PCM and vblank give 1 each, which makes 10. The entry in view mode adds the
    // last one.
    EXPECT_EQ(per_pass, 11);  // the entry path runs both plug-ins' hooks
    test_support::start_counting_allocations();
    enter_every_path();
    EXPECT_EQ(test_support::stop_counting_allocations(), 0u);
    // Twice the count proves that the second pass really ran each callback, so the zero
    // allocations do not come from hooks that stayed idle.
    EXPECT_EQ(ran, 2 * per_pass);

    // Overrides and replacements lie outside what TearDown clears. Installing again after the
    // reset brings the published hook in line with the emptied package table.
    func_override_reset_package_armed();
    func_override_install();
    psx_mod_clear_function_replacements();
}

using ModHooksDeathTest = ModHooksTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. Each EXPECT_EXIT runs
// its call in a child process, so exit code 1 ends the child and the message is matched against
// its stderr.
TEST_F(ModHooksDeathTest, AThrowingPluginOrAMovedPcEndsTheRun) {
    ASSERT_TRUE(mod_register_function_entry_plugin("p.throw", kFunction, [](CPUState*, uint32_t) {
        throw std::runtime_error("boom");
    }));
    // An instruction hook may change registers but not the flow of control, so moving the program
    // counter by even one instruction ends the run.
    ASSERT_TRUE(mod_register_instruction_plugin("p.throw", kHooked, kWord, [](CPUState* c, uint32_t) { c->pc += 4; }));
    bind("p.throw");
    build_function_entry_hooks();
    put_ram_word(kHooked, kWord);
    EXPECT_EXIT(psx_mod_function_entry(&cpu, kFunction), testing::ExitedWithCode(1), "mod plug-in p.throw threw: boom");
    EXPECT_EXIT(psx_mod_instruction(&cpu, kHooked, kWord), testing::ExitedWithCode(1), "changed the program counter");
}

}  // namespace
