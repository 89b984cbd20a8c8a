// Live option changes over the installed plan: overrides, option-changed
// callbacks, netplay refusal, option reads, the selection save and the
// vsync warning.
#include "mods/runtime/mod_live_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mods/runtime/mod_session.h"

namespace {
// Lets a test switch netplay on and off without a session.
int g_live_netplay = 0;
}

// The suite links no netplay: this answers for it.
extern "C" int psx_netplay_active(void) {
    return g_live_netplay;
}

namespace {

using namespace QuelvaronV4;

// The callbacks are captureless lambdas used as plain functions, so what they record has to live
// outside them. The function-local static is built on first use.
std::vector<std::string>& live_calls() {
    static std::vector<std::string> log;
    return log;
}

// Each callback returns its own flag, which lets a test choose which of the two accepts a change.
int g_live_accept_a = 0;
int g_live_accept_b = 0;

// A read that returns 0 becomes "(none)", which keeps a missing option distinct from an empty
// value.
std::string live_value_of(const char* package, const char* feature, const char* option) {
    char buffer[64];
    return psx_mod_option_value(package, feature, option, buffer, sizeof buffer) ? buffer : "(none)";
}

// Builds the installed plan directly in the shared state, without going through an installation.
// Two plug-ins are bound to the same feature, so one option change reaches both callbacks.
class ModLiveOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live_calls().clear();
        g_live_netplay = 0;
        g_live_accept_a = g_live_accept_b = 0;
        reset_live_option_overrides();
        RuntimeMods& s = state();
        s.initialized = true;
        s.plan = ModResolution();
        s.plan.ok = true;
        bind("p.live.a", "pkg", "feat");
        bind("p.live.b", "pkg", "feat");
        // Logging the current plug-in's name shows that it is set while the callback runs.
        psx_mod_register_option_changed_plugin("p.live.a", [](const char* option, const char* value) {
            live_calls().push_back(std::string("a ") + option + "=" + value + " as " + state().current_plugin->plugin);
            return g_live_accept_a;
        });
        psx_mod_register_option_changed_plugin("p.live.b", [](const char* option, const char* value) {
            live_calls().push_back(std::string("b ") + option + "=" + value);
            return g_live_accept_b;
        });
    }
    void TearDown() override {
        reset_live_option_overrides();
        RuntimeMods& s = state();
        s.plan = ModResolution();
        s.initialized = false;
        // A test may have left this pointing at an entry of the plug-in list replaced just above,
        // so it must not outlive that list.
        s.current_plugin = nullptr;
    }
    // Adding an entry may move the others, so take a pointer to an entry only after the last bind.
    static void bind(const char* plugin, const char* package, const char* feature, bool host_only = false) {
        state().plan.plugins.push_back({plugin, package, feature, false, false, false, host_only});
    }
};

TEST_F(ModLiveOptionsTest, AChangeOneCallbackAcceptsIsKeptAndOneNoneAcceptsIsUndone) {
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat"), 1);
    // Only the second callback accepts. The first is still called, in plan order, and its refusal
    // does not stop the change.
    g_live_accept_b = 1;
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "speed", "2"), 1);
    EXPECT_EQ(live_calls(), (std::vector<std::string>{"a speed=2 as p.live.a", "b speed=2"}));
    EXPECT_EQ(live_value_of("pkg", "feat", "speed"), "2");
    EXPECT_EQ(state().current_plugin, nullptr);

    g_live_accept_b = 0;
    // With no callback accepting, the override returns to its previous value, "2", instead of
    // being dropped. The option below had no earlier value, so undoing it leaves none.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "speed", "3"), 0);
    EXPECT_EQ(live_value_of("pkg", "feat", "speed"), "2");
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "other", "x"), 0);
    EXPECT_EQ(live_value_of("pkg", "feat", "other"), "(none)");

    // Keys keep package, feature and option apart.
    bind("p.live.a", "a.b", "f");
    // Callbacks are found by plug-in name, so the registration made in SetUp also serves these new
    // bindings.
    bind("p.live.a", "a", "b.f");
    g_live_accept_a = 1;
    // Joined with dots, both triples would read a.b.f.c, and the second change would overwrite the
    // first.
    EXPECT_EQ(psx_mod_set_option_live("a.b", "f", "c", "first"), 1);
    EXPECT_EQ(psx_mod_set_option_live("a", "b.f", "c", "second"), 1);
    EXPECT_EQ(live_value_of("a.b", "f", "c"), "first");
    EXPECT_EQ(live_value_of("a", "b.f", "c"), "second");
    EXPECT_NE(live_option_key("a.b", "c", "d"), live_option_key("a", "b.c", "d"));

    reset_live_option_overrides();
    EXPECT_EQ(live_value_of("pkg", "feat", "speed"), "(none)");
}

TEST_F(ModLiveOptionsTest, RefusalsChangeNothing) {
    // The callback would accept, so every 0 below comes from a check made before it is called; the
    // empty log confirms that.
    g_live_accept_a = 1;
    EXPECT_EQ(psx_mod_set_option_live(nullptr, "feat", "o", "v"), 0);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "unbound", "o", "v"), 0);
    bind("p.no-callback", "pkg2", "feat2");
    EXPECT_EQ(psx_mod_option_live_capable("pkg2", "feat2"), 0);
    EXPECT_EQ(psx_mod_set_option_live("pkg2", "feat2", "o", "v"), 0);

    // Netplay has its own answer, -1, which a caller can tell from the ordinary refusal, 0.
    g_live_netplay = 1;
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "o", "v"), -1);
    EXPECT_TRUE(live_calls().empty());
    EXPECT_EQ(live_value_of("pkg", "feat", "o"), "(none)");
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "feat"), 0);
    // Host-only is a property of the binding: the same plug-in is reported differently for this
    // package than for pkg.
    bind("p.live.a", "pkg.host", "feat", true);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg.host", "feat"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg.none", "feat"), 0);

    // The bindings are still in the plan; clearing the initialized flag alone is enough to refuse
    // changes and to report no capability.
    state().initialized = false;
    g_live_netplay = 0;
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "o", "v"), 0);
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat"), 0);
    EXPECT_TRUE(live_calls().empty());
}

TEST_F(ModLiveOptionsTest, ReadsNeedRoomForTheNul) {
    g_live_accept_a = 1;
    ASSERT_EQ(psx_mod_set_option_live("pkg", "feat", "name", "abcd"), 1);
    // The filler makes sure that the NUL checked below was written by the call. "abcd" needs 5
    // bytes, so a size of 4 fails and empties the buffer instead of returning a cut-off value.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "name", buffer, 4), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "name", buffer, 5), 1);
    EXPECT_STREQ(buffer, "abcd");

    EXPECT_EQ(psx_mod_current_option_value("name", buffer, sizeof buffer), 0);
    // The "current" reads take package and feature from this pointer, so the same option that was
    // not found a line earlier now resolves through pkg/feat.
    state().current_plugin = &state().plan.plugins[0];
    EXPECT_EQ(psx_mod_current_option_value("name", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(psx_mod_current_resource_path("art", buffer, sizeof buffer), 0);
    // The resource is matched by the current plug-in's package and feature plus its id, and its
    // path with the NUL takes 5 of the 8 bytes.
    state().plan.resources.push_back({"pkg", "feat", "art", "/m/a", "", "", nullptr, 0});
    EXPECT_EQ(psx_mod_current_resource_path("art", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/m/a");
    EXPECT_EQ(psx_mod_current_resource_path("", buffer, sizeof buffer), 0);
}

TEST_F(ModLiveOptionsTest, VsyncWarningOncePerFeature) {
    mod_runtime_note_vsync_forced_off();  // no plug-in runs: nothing
    EXPECT_TRUE(vsync_forced_features().empty());
    bind("p.vsync", "pkg.vsync", "feat.vsync");
    state().current_plugin = &state().plan.plugins.back();
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off();
    // The second call must print nothing, because the feature is already in the set under its
    // "package/feature" key.
    mod_runtime_note_vsync_forced_off();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: mod pkg.vsync/feat.vsync forces vsync off but its manifest does not declare [[feature]] "
              "vsync = \"off\"; the launcher can show that only from now on, not before the first session\n");
    EXPECT_EQ(vsync_forced_features().count("pkg.vsync/feat.vsync"), 1u);
}

TEST_F(ModLiveOptionsTest, SavingTheSelectionReportsFailure) {
    // An empty root leaves the catalog with nowhere to save, which forces the failure.
    state().catalog.set_root({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_save_selection(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test; the text after the prefix gives the cause and is
    // left open.
    EXPECT_EQ(err.rfind("quelvaron: mods: could not save state.toml: ", 0), 0u) << err;
    state().initialized = false;
    EXPECT_EQ(psx_mod_save_selection(), 0);
}

using ModLiveOptionsDeathTest = ModLiveOptionsTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// has this second name.
TEST_F(ModLiveOptionsDeathTest, AThrowingCallbackEndsTheRun) {
    bind("p.live.throws", "pkg.t", "feat");
    // The body only throws, so without the explicit int the lambda would return void and not fit
    // the callback type.
    psx_mod_register_option_changed_plugin("p.live.throws", [](const char*, const char*) -> int {
        throw std::runtime_error("bad option");
    });
    // The call runs in a child process, so its exit with code 1 does not end the test run. The
    // pattern is matched against what the child wrote to stderr.
    EXPECT_EXIT(psx_mod_set_option_live("pkg.t", "feat", "o", "v"), testing::ExitedWithCode(1),
                "mod plug-in p.live.throws threw: bad option");
}

}  // namespace
