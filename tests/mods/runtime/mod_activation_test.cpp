// Plug-in activation at session start against the registry, the override
// table and the hook tables (guest memory and the PCM overlay setter are
// fake_guest_memory's wraps).
#include "mods/runtime/mod_activation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "host/launch/launch_timing.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_hook_tables.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_session.h"

namespace {

using namespace QuelvaronV4;

// Guest address used by several tests; its physical form is 0x00061000.
constexpr uint32_t kActivationShared = 0x80061000u;

std::vector<std::string>& activation_calls() {
    static std::vector<std::string> log;
    return log;
}

void note_activation() {
    // Reads the binding the runtime has marked as running, so the log shows whether current_plugin
    // was set during the callback and not just that the callback ran.
    const ModResolution::Plugin* running = state().current_plugin;
    activation_calls().push_back(running ? running->plugin : "(none)");
}

class ModActivationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_clear_plugins();
        activation_calls().clear();
        fake_guest_memory::reset();
        // The runtime state is one process-wide object, so each field the tests depend on is put
        // back here. The plan is marked ok because bindings are activated only for an accepted
        // plan.
        RuntimeMods& s = state();
        s.initialized = true;
        s.netplay_view_mode = false;
        s.plan = ModResolution();
        s.plan.ok = true;
        s.last_error.clear();
    }
    void TearDown() override {
        RuntimeMods& s = state();
        s.plan = ModResolution();
        s.initialized = false;
        // Activating once more on an empty plan drops the hooks, overlay and overrides left by the
        // test. The registry is cleared only after that.
        mod_runtime_activate_plugins();
        mod_clear_plugins();
    }
    static void bind(const char* plugin, const char* package = "pkg", const char* feature = "feat") {
        state().plan.plugins.push_back({plugin, package, feature, false, false, false, false});
    }
};

TEST_F(ModActivationTest, CallbacksRunInPlanOrderEachUnderItsOwnTimingScope) {
    // Registered in the opposite order to the bindings below, so the call order must come from the
    // plan.
    mod_register_activation_plugin("p.second", note_activation);
    mod_register_activation_plugin("p.first", note_activation);
    bind("p.first", "pkg.one", "feat.one");
    bind("p.unregistered");
    bind("p.second", "pkg.two", "feat.two");
    uint64_t before = 0;
    // With no buffer only the running total is read. Earlier tests may have added records, so the
    // test works with the difference.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);

    mod_runtime_activate_plugins();

    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(activation_calls(), (std::vector<std::string>{"p.first", "p.second"}));
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_FALSE(state().plugins_activating);

    HostLaunchTimingRecord records[8];
    uint64_t after = 0;
    const uint32_t n = host_launch_timing_snapshot(records, 8, &after, nullptr);
    ASSERT_EQ(after - before, 4u);  // one per binding, then the whole activation
    std::vector<std::string> labels;
    // The last four records belong to this activation. With n = 8, indexes 4 to 6 are the bindings
    // and 7 is the whole activation. The unregistered plug-in gets a record too, although nothing
    // is called for it.
    for (uint32_t i = n - 4; i < n - 1; ++i) {
        EXPECT_EQ(records[i].stage, HostLaunchStage::PluginCallback);
        EXPECT_EQ(records[i].ok, 1u);
        labels.push_back(std::string(records[i].package) + "/" + records[i].feature);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"pkg.one/feat.one", "pkg/feat", "pkg.two/feat.two"}));
    EXPECT_EQ(records[n - 1].stage, HostLaunchStage::PluginActivation);
    EXPECT_EQ(records[n - 1].ok, 1u);
}

TEST_F(ModActivationTest, HookTablesAreRebuiltInPlanOrderAndThePcmOverlayFollowsThePlan) {
    mod_register_function_entry_plugin("p.late", kActivationShared, [](CPUState*, uint32_t) {});
    // The OR gives 0xA0061000, a mirror of the address p.late uses, so both hooks share one
    // physical address.
    mod_register_function_entry_plugin("p.early", kActivationShared | 0xA0000000u, [](CPUState*, uint32_t) {});
    mod_register_function_entry_plugin("p.early", kActivationShared - 0x100, [](CPUState*, uint32_t) {});
    bind("p.early");
    bind("p.late");
    mod_runtime_activate_plugins();
    const std::vector<EntryRecord>& entries = active_function_entry_hooks();
    ASSERT_EQ(entries.size(), 3u);
    // Lower addresses come first, here 0x00060F00. At equal addresses the plan order decides, so
    // p.early precedes p.late although it was registered later.
    EXPECT_EQ(entries[0].phys, (kActivationShared - 0x100) & 0x1FFFFFFFu);
    EXPECT_EQ(entries[1].owner->plugin, "p.early");
    EXPECT_EQ(entries[2].owner->plugin, "p.late");
    EXPECT_EQ(entries[1].phys, entries[2].phys);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 3u);
    EXPECT_EQ(fake_guest_memory::pcm_overlay(), nullptr);

    // Adding a callback to a bound plug-in changes nothing by itself; the overlay is set by the
    // next activation.
    mod_register_pcm_plugin("p.late", [](int16_t*, uint32_t) {});
    mod_runtime_activate_plugins();
    EXPECT_EQ(fake_guest_memory::pcm_overlay(), mix_plugin_pcm);

    // The next session without that plug-in drops the overlay and the hooks.
    state().plan.plugins.pop_back();
    mod_runtime_activate_plugins();
    EXPECT_EQ(fake_guest_memory::pcm_overlay(), nullptr);
    // Only the two hooks of p.early remain.
    EXPECT_EQ(active_function_entry_hooks().size(), 2u);
}

TEST_F(ModActivationTest, AnOverrideThatCannotBeArmedRefusesThePlan) {
    ASSERT_EQ(psx_mod_register_function_override("p.arm.a", kActivationShared + 0x40, [](CPUState*) { return 1; }, nullptr,
                                                 0, 0),
              1);
    // Both registrations succeed at the same address; the clash shows only when the plan arms
    // them. The binding p.arm.b covers this override through the part of its id before the colon.
    ASSERT_EQ(psx_mod_register_function_override("p.arm.b:twin", kActivationShared + 0x40, [](CPUState*) { return 1; },
                                                 nullptr, 0, 0),
              1);
    mod_register_activation_plugin("p.arm.a", note_activation);
    mod_register_function_entry_plugin("p.arm.a", kActivationShared, [](CPUState*, uint32_t) {});
    bind("p.arm.a");
    bind("p.arm.b");

    mod_runtime_activate_plugins();

    const std::string expected = "Cannot arm function override p.arm.b:twin (registration error 3)";
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(mod_runtime_activation_error(), expected);
    EXPECT_EQ(state().last_error, expected);
    EXPECT_FALSE(state().plan.ok);
    // Overrides are armed before any callback runs, so even p.arm.a, which armed without trouble,
    // is not activated.
    EXPECT_TRUE(activation_calls().empty());
    EXPECT_EQ(func_override_active(), 0);  // the first registration was disarmed again
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);

    // A netplay view arms nothing: code 2.
    state().plan.ok = true;
    // Removing p.arm.b leaves a plan that has no clash, so the netplay view alone causes the next
    // error. ok had to be set again because the refusal cleared it.
    state().plan.plugins.pop_back();
    state().netplay_view_mode = true;
    mod_runtime_activate_plugins();
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override p.arm.a (registration error 2)");
    state().netplay_view_mode = false;

    // The next session start clears the error.
    state().plan = ModResolution();
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
}

TEST_F(ModActivationTest, TeardownRunsWithoutAPlanAndAThrowingCallbackLeavesActivation) {
    static int resets = 0;
    // The counter is static so that the callback needs no capture, and it is reset for runs that
    // repeat the test in one process.
    resets = 0;
    mod_register_session_reset_plugin("p.reset", [] { ++resets; });
    state().plan = ModResolution();
    mod_runtime_activate_plugins();
    // p.reset is bound by no plan, yet it runs: session resets go to every registered plug-in.
    EXPECT_EQ(resets, 1);

    state().plan.ok = true;
    mod_register_activation_plugin("p.throws", [] {
        note_activation();
        throw std::runtime_error("activation failed");
    });
    mod_register_activation_plugin("p.after", note_activation);
    bind("p.throws");
    bind("p.after");
    EXPECT_THROW(mod_runtime_activate_plugins(), std::runtime_error);
    // The second reset happened before the callback threw, so teardown comes ahead of activation.
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(activation_calls(), (std::vector<std::string>{"p.throws"}));
    // The exception reaches the caller and p.after is skipped, but the running binding and the
    // activating flag must still be cleared on the way out.
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_FALSE(state().plugins_activating);
}

}  // namespace
