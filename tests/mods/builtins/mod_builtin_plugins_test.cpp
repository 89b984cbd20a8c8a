// The builtin plug-ins: each activation turns its package's options into a
// host call or an enhancement request. The options they read and the host
// setters they call are link-time wraps recorded here.
#include "mods/builtins/mod_builtin_plugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/presentation/mod_presentation_hooks.h"
#include "mods/runtime/mod_host_enh.h"
#include "mods/runtime/mod_live_options.h"

// Declared outside the namespaces so that the dispatch wrap below can name the type; only a
// pointer to it is used.
struct CPUState;

namespace {

// Keys are "package/feature/option", or "current/option" for lookups by the running feature. The
// map is a function-local static, so it exists as soon as anything first asks for it, even before
// main.
std::map<std::string, std::string>& options() {
    static std::map<std::string, std::string> values;
    return values;
}
std::map<std::string, std::string>& resources() {
    static std::map<std::string, std::string> paths;
    return paths;
}
std::vector<std::string>& host_calls() {
    static std::vector<std::string> log;
    return log;
}

// Never shortens a value: a missing, empty or oversized one returns 0 and leaves an empty string.
// "300" therefore needs a buffer of at least 4 bytes.
int copy(const std::map<std::string, std::string>& from, const std::string& key, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    const auto it = from.find(key);
    if (it == from.end() || it->second.empty() || it->second.size() + 1 > size) return 0;
    std::snprintf(buffer, size, "%s", it->second.c_str());
    return 1;
}

void note(const char* format, uint32_t a, uint32_t b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    host_calls().push_back(text);
}

int g_applied = 0;
// Returning 1 reports that the change was applied. The same function serves as look applier and as
// resolution applier, so g_applied counts both.
int look_applier() {
    ++g_applied;
    return 1;
}

}  // namespace

extern "C" {
// No guest code runs here.
void __wrap_psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}
// The linker's wrap option sends calls of psx_mod_option_value here. It depends on the exact
// __wrap_ name, which is why these functions have C linkage.
int __wrap_psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                                uint32_t size) {
    return copy(options(), std::string(package) + "/" + feature + "/" + option, buffer, size);
}
int __wrap_psx_mod_current_option_value(const char* option, char* buffer, uint32_t size) {
    return copy(options(), std::string("current/") + option, buffer, size);
}
int __wrap_psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
    return copy(resources(), resource, buffer, size);
}
int __wrap_psx_mod_set_disc_speed(uint32_t divisor, uint32_t budget) {
    note("disc_speed %u %u", divisor, budget);
    return 1;
}
int __wrap_psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release) {
    note("load %u %u", multiplier, release);
    return 1;
}
void __wrap_pgxp_mod_request(int on, int cpu, int cull) {
    char text[48];
    std::snprintf(text, sizeof text, "pgxp %d %d %d", on, cpu, cull);
    host_calls().push_back(text);
}
int __wrap_psx_mod_set_bezel_artwork(const char* path) {
    host_calls().push_back(std::string("bezel ") + path);
    return 1;
}
int __wrap_psx_mod_set_main_ram_8mb(int flag) {
    // note always passes two numbers. A precision of 0 prints nothing for the value 0, so the
    // second one vanishes and the log reads "ram8 1".
    note("ram8 %u%.0u", uint32_t(flag), 0);
    return 1;
}
int __wrap_gpu_hd_textures_configure(const char* root, int replacements, int dump, char* error, size_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "hd %s %d %d", root, replacements, dump);
    host_calls().push_back(text);
    // The one folder that fails, which lets a test see the error text reach the user.
    if (std::string(root) == "/bad") {
        std::snprintf(error, size, "no such folder");
        return 0;
    }
    return 1;
}
}

namespace {

using namespace QuelvaronV4;

class BuiltinPluginsTest : public ::testing::Test {
  protected:
    // Registration is done once and lasts for the whole suite. Clearing first drops anything
    // another suite registered. SetUp then resets only what a single test can change.
    static void SetUpTestSuite() {
        mod_clear_plugins();
        psx_register_builtin_plugins();
    }
    void SetUp() override {
        options().clear();
        resources().clear();
        host_calls().clear();
        psx_host_enh_reset();
        // Without appliers a live change cannot succeed, so a test that needs one has to install
        // it.
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        g_applied = 0;
    }
    // Clears the log first, so an empty result means that this activation made no host call. If
    // there were several, the last one is returned.
    static std::string activate(const char* plugin) {
        host_calls().clear();
        mod_invoke_activation_plugin(plugin);
        return host_calls().empty() ? std::string() : host_calls().back();
    }
    // Gives a copy of the block as it is now, so it has to be fetched again after further
    // activations.
    static PsxHostEnhRequests requests() {
        PsxHostEnhRequests r{};
        psx_host_enh_requests(&r);
        return r;
    }
};

// Numbers must be whole and positive: "6x", "0" and "-3" all fall back to the default of 4.
// Switches accept only the exact text "true", so "True" and "on" count as off. Instant and
// uncapped pass 0 in place of the multiplier, and an instant speed adds a budget, 32 unless one is
// given.
TEST_F(BuiltinPluginsTest, HostSettersGetTheOptionsOrTheirDefaults) {
    struct Case {
        const char* plugin;
        std::map<std::string, std::string> values;
        const char* call;
    };
    const std::string cd = "psx.enhancement.cd-speed/cd-speed/";
    const std::string fast = "psx.enhancement.fast-loading/fast-loading/";
    const std::string pgxp = "psx.enhancement.pgxp/pgxp/";
    const Case cases[] = {
        {"psx.cd-speed", {}, "disc_speed 4 0"},
        {"psx.cd-speed", {{cd + "multiplier", "8"}}, "disc_speed 8 0"},
        {"psx.cd-speed", {{cd + "multiplier", "6x"}}, "disc_speed 4 0"},
        {"psx.cd-speed", {{cd + "multiplier", "0"}}, "disc_speed 4 0"},
        {"psx.cd-speed", {{cd + "instant", "true"}}, "disc_speed 0 32"},
        {"psx.cd-speed", {{cd + "instant", "true"}, {cd + "instant_budget", "300"}}, "disc_speed 0 300"},
        {"psx.cd-speed", {{cd + "instant", "True"}, {cd + "multiplier", "2"}}, "disc_speed 2 0"},
        {"psx.fast-loading", {}, "load 4 6"},
        {"psx.fast-loading", {{fast + "multiplier", "-3"}}, "load 4 6"},
        {"psx.fast-loading", {{fast + "multiplier", "12"}}, "load 12 6"},
        {"psx.fast-loading", {{fast + "uncapped", "true"}, {fast + "multiplier", "12"}}, "load 0 6"},
        {"psx.pgxp", {}, "pgxp 1 0 0"},
        {"psx.pgxp", {{pgxp + "cpu_mode", "true"}, {pgxp + "culling", "on"}}, "pgxp 1 1 0"},
        {"psx.pgxp", {{pgxp + "culling", "true"}}, "pgxp 1 0 1"},
        {"psx.8mb-ram", {}, "ram8 1"},
    };
    for (const Case& c : cases) {
        // Replaces the whole map, so no option leaks from one case into the next.
        options() = c.values;
        EXPECT_EQ(activate(c.plugin), c.call) << c.plugin << " case " << (&c - cases);
    }
}

TEST_F(BuiltinPluginsTest, ResourcesOfTheRunningFeature) {
    // Without an image the plug-in only prints a notice and makes no host call, which is why
    // activate returns an empty string.
    testing::internal::CaptureStdout();
    EXPECT_EQ(activate("psx.bezel"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: bezel artwork enabled with no image selected\n");
    resources()["artwork"] = "/art/frame.png";
    EXPECT_EQ(activate("psx.bezel"), "bezel /art/frame.png");

    testing::internal::CaptureStderr();
    EXPECT_EQ(activate("psx.hd-textures"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quelvaron: HD textures require a selected pack folder\n");
    resources()["pack"] = "/packs/a";
    testing::internal::CaptureStdout();
    EXPECT_EQ(activate("psx.hd-textures"), "hd /packs/a 1 0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: HD textures: /packs/a (replacements on, dumping off)\n");
    // Both switches are turned away from their defaults, replacements on and dumping off, so a
    // mix-up of the two would show.
    options() = {{"current/dump", "true"}, {"current/replacements", "false"}};
    EXPECT_EQ(activate("psx.hd-textures"), "hd /packs/a 0 1");
    resources()["pack"] = "/bad";
    testing::internal::CaptureStderr();
    // Called directly rather than through the plug-in so that the return value can be checked. The
    // message written by the configure wrap must appear on stderr behind the usual prefix.
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quelvaron: HD textures: no such folder\n");
}

TEST_F(BuiltinPluginsTest, RequestsFillTheBlock) {
    mod_invoke_activation_plugin("psx.crt-filter");
    mod_invoke_activation_plugin("psx.image-filtering");
    mod_invoke_activation_plugin("psx.rewind");
    mod_invoke_activation_plugin("psx.internal-resolution");
    PsxHostEnhRequests r = requests();
    EXPECT_EQ(r.crt.requested, 1);
    // No options are set yet, so these are the defaults. The meaning of -1 differs by field: here
    // no screen model was chosen, while for the resolution it is the value of "display".
    EXPECT_EQ(r.crt.screen, -1);
    EXPECT_EQ(r.crt.scanlines, -1);
    EXPECT_EQ(r.crt.strength, 50);
    EXPECT_EQ(r.image.requested, 1);
    EXPECT_EQ(r.image.texfilter, -1);
    EXPECT_EQ(r.rewind.requested, 1);
    EXPECT_EQ(r.rewind.depth, 50);
    EXPECT_EQ(r.rewind.interval, 15);
    EXPECT_EQ(r.resolution.requested, 1);
    EXPECT_EQ(r.resolution.value, -104);
    // Nothing has activated the audio plug-in so far, and the other activations must not touch its
    // request.
    EXPECT_EQ(r.audio.requested, 0);

    options() = {{"psx.enhancement.crt-filter/crt-filter/screen_model", "trinitron"},
                 {"psx.enhancement.crt-filter/crt-filter/scanlines", "off"},
                 {"psx.enhancement.crt-filter/crt-filter/scanline_strength", "100"},
                 {"psx.enhancement.image-filtering/image-filtering/texture_filtering", "xbr"},
                 {"psx.enhancement.image-filtering/image-filtering/fmv_filtering", "bicubic"},
                 {"psx.feature.rewind/rewind/buffer", "150"},
                 {"psx.feature.rewind/rewind/interval", "8"},
                 {"psx.enhancement.internal-resolution/internal-resolution/resolution", "display"}};
    // The block is not reset in between, so a second activation has to overwrite the values of the
    // first.
    mod_invoke_activation_plugin("psx.crt-filter");
    mod_invoke_activation_plugin("psx.image-filtering");
    mod_invoke_activation_plugin("psx.rewind");
    mod_invoke_activation_plugin("psx.internal-resolution");
    mod_invoke_activation_plugin("psx.enhanced-audio");
    r = requests();
    EXPECT_EQ(r.crt.screen, 3);
    // An explicit "off" is 0 and stays distinct from the -1 of an absent option.
    EXPECT_EQ(r.crt.scanlines, 0);
    EXPECT_EQ(r.crt.strength, 100);
    // No smoothing option was given, so it keeps -1 although its two neighbours were set.
    EXPECT_EQ(r.image.smoothing, -1);
    EXPECT_EQ(r.image.texfilter, 3);
    EXPECT_EQ(r.image.fmv_filter, 3);
    EXPECT_EQ(r.rewind.depth, 150);
    EXPECT_EQ(r.rewind.interval, 8);
    EXPECT_EQ(r.resolution.value, -1);
    EXPECT_EQ(r.audio.requested, 1);
}

}  // namespace

#include "mods/runtime/mod_session.h"

namespace {

using namespace QuelvaronV4;

// A live change reaches the builtin's callback, which renews the request
// and answers with the host's applier; without one the change is undone.
TEST_F(BuiltinPluginsTest, LiveChangesNeedAnApplier) {
    // This is the session shared by the whole process. The test fills in just enough of a plan for
    // a live change to find the plug-in that owns the option.
    RuntimeMods& s = state();
    s.initialized = true;
    s.plan = ModResolution();
    s.plan.ok = true;
    s.plan.plugins.push_back({"psx.crt-filter", "psx.enhancement.crt-filter", "crt-filter", false, false, false, false});
    s.plan.plugins.push_back({"psx.internal-resolution", "psx.enhancement.internal-resolution",
                              "internal-resolution", false, false, false, false});
    // The callback reads the option through the wrapped lookup, which looks only in this map. The
    // map must therefore hold the same value that is passed to psx_mod_set_option_live.
    options()["psx.enhancement.crt-filter/crt-filter/scanlines"] = "on";

    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "on"), 0);
    EXPECT_EQ(requests().crt.scanlines, 1);  // renewed, but nothing applied it
    psx_host_enh_set_live_applier(look_applier);
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "on"), 1);
    EXPECT_EQ(g_applied, 1);

    options()["psx.enhancement.internal-resolution/internal-resolution/resolution"] = "720p";
    // Still refused although a live applier is installed, because the resolution has an applier of
    // its own.
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution",
                                      "720p"),
              0);
    psx_host_enh_set_resolution_applier(look_applier);
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution",
                                      "720p"),
              1);
    EXPECT_EQ(requests().resolution.value, 720);

    // Undoes the shared state by hand. SetUp does not reset the plan or the overrides, so later
    // tests would otherwise run with them.
    reset_live_option_overrides();
    s.plan = ModResolution();
    s.initialized = false;
}

}  // namespace
