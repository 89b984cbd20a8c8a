// The override table, package overrides and function replacements. Guest
// calls go to a recording psx_dispatch_call (a link-time wrap).
#include "mods/runtime/mod_overrides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"

namespace {

// Arms overrides in the function table and calls g_psx_func_override_hook directly, as a guest
// call would, then reads two counters to see whether the override, the original or both ran.
// Overrides return 1 to claim a call and 0 to let the original run. The table and its hook are
// global, so the fixture empties and reinstalls them around each test. Function replacements live
// in a separate table with its own entry point, tested further down.
int g_original_runs = 0;
int g_override_runs = 0;

}  // namespace

// The original runs through the dispatcher: count it, and run it through
// the override hook as a call instruction would.
extern "C" void __wrap_psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t) {
    // The hook expects a physical address, so 0x80070000 goes in as 0x00070000. Asking it again
    // here is what exposes recursion: if an override that calls its original were entered a second
    // time, the original would never be counted.
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, target & 0x1FFFFFFFu)) return;
    ++g_original_runs;
}

namespace {

using namespace QuelvaronV4;

constexpr uint32_t kTarget = 0x80070000u;

int handled(CPUState*) {
    ++g_override_runs;
    return 1;
}
int declined(CPUState*) {
    return 0;
}
// Claims the call but runs the original from inside, so one hook call should raise both counters
// by one.
int calls_original(CPUState* cpu) {
    ++g_override_runs;
    func_override_call_original(cpu);
    return 1;
}

class ModOverridesTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // Every entry of these tests carries the package flag.
        func_override_reset_package_armed();
        func_override_install();
        // The replacement table isn't touched by the override reset and has to be emptied on its
        // own.
        psx_mod_clear_function_replacements();
        g_original_runs = 0;
        g_override_runs = 0;
    }
    CPUState cpu{};
};

TEST_F(ModOverridesTest, TableRefusals) {
    const uint32_t guard = 0;
    // Code 2 marks bad arguments: address 0, no function, a guard count without words, five guard
    // words, a cycle charge of -2, and a scoped call that gives its last argument without the one
    // before it.
    EXPECT_EQ(func_override_add_package("x", 0, handled, nullptr, 0, 0), 2);
    EXPECT_EQ(func_override_add_package("x", kTarget, nullptr, nullptr, 0, 0), 2);
    EXPECT_EQ(func_override_add_package("x", kTarget, handled, nullptr, 1, 0), 2);
    EXPECT_EQ(func_override_add_package("x", kTarget, handled, &guard, 5, 0), 2);
    EXPECT_EQ(func_override_add_package("x", kTarget, handled, nullptr, 0, -2), 2);
    EXPECT_EQ(func_override_add_package_scoped("x", kTarget, handled, nullptr, 0, 0, nullptr, &guard), 2);
    // Counts from whatever is already in the table, so the loop fills exactly the slots left up to
    // 128.
    const int base = func_override_count();
    for (int i = base; i < 128; ++i)
        ASSERT_EQ(func_override_add_package("many", kTarget + 4u * uint32_t(i), handled, nullptr, 0, 0), 0);
    // The address is new, so code 1 means the table is full and not that the entry is a duplicate.
    EXPECT_EQ(func_override_add_package("x", 0x80100000u, handled, nullptr, 0, 0), 1);
    func_override_reset_package_armed();
    ASSERT_EQ(func_override_add_package("first", kTarget, handled, nullptr, 0, 0), 0);
    // 0xA0070000 and 0x80070000 are the same physical address, so the second entry is a duplicate,
    // code 3.
    EXPECT_EQ(func_override_add_package("again", kTarget | 0xA0000000u, handled, nullptr, 0, 0), 3);
    // Room for three characters and the terminator: "first" is cut to "fir" and still terminated.
    char name[4];
    uint32_t address = 0;
    ASSERT_EQ(func_override_get(func_override_count() - 1, name, sizeof name, &address, nullptr), 1);
    EXPECT_STREQ(name, "fir");
    EXPECT_EQ(address, kTarget & 0x1FFFFFFFu);
    // Valid indexes end at count - 1.
    EXPECT_EQ(func_override_get(func_override_count(), name, sizeof name, &address, nullptr), 0);
}

TEST_F(ModOverridesTest, CallingTheOriginalRunsItOnceUnoverridden) {
    ASSERT_EQ(func_override_add_package("orig", kTarget, calls_original, nullptr, 0, 0), 0);
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    // The override's caller returns through this register, so calling the original must leave it
    // as it was.
    cpu.gpr[31] = 0x80001234u;
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kTarget & 0x1FFFFFFFu), 1);
    EXPECT_EQ(g_override_runs, 1);
    EXPECT_EQ(g_original_runs, 1);
    EXPECT_EQ(cpu.gpr[31], 0x80001234u);
    EXPECT_EQ(func_override_active(), 0);
    // A second call enters the override again: skipping it while the original runs must last for
    // that one call only.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kTarget & 0x1FFFFFFFu), 1);
    EXPECT_EQ(g_override_runs, 2);
    EXPECT_EQ(g_original_runs, 2);
}

TEST_F(ModOverridesTest, GuardMissesLetTheOriginalRunAndChargesAdvanceTime) {
    const uint32_t at = 0x80072000u;
    uint32_t words[2] = {0x27BDFFE8u, 0xAFBF0010u};
    fake_guest_memory::put_word(at, words[0]);
    fake_guest_memory::put_word(at + 4, words[1]);
    // The first word matches memory and the second doesn't, so the guard has to compare all its
    // words to miss.
    uint32_t wrong[2] = {words[0], 0};
    // Adding succeeds despite the mismatch, since guards are compared with guest memory at each
    // call, not when the entry is made.
    ASSERT_EQ(func_override_add_package("guarded", at, handled, wrong, 2, 0), 0);
    ASSERT_EQ(func_override_add_package("charged", at + 0x100, handled, words, 1, 40), 0);
    ASSERT_EQ(func_override_add_package("declines", at + 0x200, declined, nullptr, 0, 40), 0);
    func_override_install();
    EXPECT_EQ(g_psx_func_override_hook(&cpu, at & 0x1FFFFFFFu), 0);
    uint64_t misses = 0;
    int32_t count = 0;
    // The entry is found by its masked address, so the test doesn't depend on its index. Outputs
    // that aren't needed may be null.
    for (int i = 0; i < func_override_count(); ++i) {
        uint32_t address = 0;
        func_override_get_ex(i, nullptr, 0, &address, nullptr, &misses, &count, nullptr);
        if (address == (at & 0x1FFFFFFFu)) break;
    }
    EXPECT_EQ(misses, 1u);
    EXPECT_EQ(count, 2);
    // Only now does memory hold the guard word of the charged entry, so its call is claimed.
    fake_guest_memory::put_word(at + 0x100, words[0]);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(g_psx_func_override_hook(&cpu, (at + 0x100) & 0x1FFFFFFFu), 1);
    // A claimed call moves the clock by its charge of 40 cycles; the declining entry below has the
    // same charge but must add nothing, because the original then runs.
    EXPECT_EQ(psx_get_cycle_count(), before + 40);
    EXPECT_EQ(g_psx_func_override_hook(&cpu, (at + 0x200) & 0x1FFFFFFFu), 0);
    EXPECT_EQ(psx_get_cycle_count(), before + 40);
}

TEST_F(ModOverridesTest, PluginRegistrationsArmAsScopedPackageOverrides) {
    // Refused ids and addresses: nothing before the colon, nothing after it, and an address that
    // isn't a multiple of 4.
    EXPECT_EQ(psx_mod_register_function_override(":x", kTarget, handled, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("p.o:", kTarget, handled, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("p.o", kTarget + 2, handled, nullptr, 0, 0), 0);
    // The callback checks its own surroundings: while it runs, the current plug-in is its owner
    // and a function entry counts as active.
    ASSERT_EQ(psx_mod_register_function_override("p.o:speed", kTarget, [](CPUState*) -> int {
        EXPECT_EQ(state().current_plugin->plugin, "p.o");
        EXPECT_EQ(psx_mod_function_entry_active(), 1);
        return 1;
    }, nullptr, 0, 0), 1);
    EXPECT_EQ(psx_mod_register_function_override("p.o:speed", kTarget, handled, nullptr, 0, 0), 0);
    ModResolution plan;
    // Registration alone arms nothing; arming goes through a plan that lists the plug-in.
    plan.plugins.push_back({"p.o", "pkg", "feat", false, false, false, false});
    ASSERT_EQ(arm_package_overrides(plan), 0);
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kTarget & 0x1FFFFFFFu), 1);
    // The plug-in scope must be closed again once the hook returns.
    EXPECT_EQ(state().current_plugin, nullptr);
}

TEST_F(ModOverridesTest, ReplacementTableHolds64Addresses) {
    auto replace = [](CPUState*, uint32_t) -> int { return 1; };
    auto pass = [](CPUState*, uint32_t) -> int { return 0; };
    EXPECT_EQ(psx_mod_set_function_replacement(0, replace), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget + 2, replace), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget, nullptr), 1);  // removing nothing
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(psx_mod_set_function_replacement(kTarget + 4 * i, replace), 1);
    // The 65th address, 0x80070100, finds no free slot.
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget + 4 * 64, replace), 0);
    // Changing the callback of an address already held needs no new slot, so it works even in a
    // full table.
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget + 8, pass), 1);
    cpu.gpr[31] = 0x80001000u;
    cpu.pc = kTarget;
    // A replacement that returns 0 leaves pc alone so the original can run; one that returns 1
    // sends pc to the return address, here also through the 0xA0000000 alias.
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, kTarget + 8), 0);
    EXPECT_EQ(cpu.pc, kTarget);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, kTarget | 0xA0000000u), 1);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    // Removing one entry frees its slot for the address refused above.
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget, nullptr), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(kTarget + 4 * 64, replace), 1);
}

using ModOverridesDeathTest = ModOverridesTest;

TEST_F(ModOverridesDeathTest, AThrowingOverrideEndsTheRun) {
    ASSERT_EQ(psx_mod_register_function_override("p.t", kTarget + 0x40, [](CPUState*) -> int {
        throw std::runtime_error("bad override");
    }, nullptr, 0, 0), 1);
    ModResolution plan;
    plan.plugins.push_back({"p.t", "pkg", "feat", false, false, false, false});
    ASSERT_EQ(arm_package_overrides(plan), 0);
    // The exception must not unwind into guest code: the run ends with exit code 1 and a message
    // naming the plug-in, where an uncaught throw would abort by signal and fail this check.
    EXPECT_EXIT(g_psx_func_override_hook(&cpu, (kTarget + 0x40) & 0x1FFFFFFFu), testing::ExitedWithCode(1),
                "mod plug-in p.t threw: bad override");
}

}  // namespace
