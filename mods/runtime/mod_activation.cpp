/*
 * Turns the installed plan into running plug-ins. The steps share the session from state(): a
 * failed arming clears its plan.ok, and that flag decides whether callbacks run and hook tables
 * are built. Two nested guards bracket the callbacks, the outer one for the whole phase and the
 * inner one for a single plug-in, so an exception unwinds both.
 */
#include "mods/runtime/mod_activation.h"

#include <string>

#include "host/launch/launch_timing.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_immediate.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "mods/runtime/mod_session.h"
#include "runtime/machine/mod_memory.h"

namespace QuelvaronV4 {
namespace {

// Kept after activation because mod_runtime_activation_error returns a pointer into it; that
// pointer holds only until the next activation changes the string.
std::string s_override_activation_error;

// Everything a previous session's plug-ins may have left behind.
void teardown() {
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    // Covers the registered plug-ins, not just those the new plan binds, and runs before the
    // package overrides and function replacements are cleared.
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    arm_package_overrides(ModResolution());
    clear_disc_request_provider();
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
}

bool plan_installed() {
    const RuntimeMods& s = state();
    return s.initialized && s.plan.ok;
}

bool arm_overrides(RuntimeMods& s) {
    std::string name;
    const int code = arm_package_overrides(s.plan, &name);
    if (code == 0) return true;
    s_override_activation_error = "Cannot arm function override " + name + " (registration error " +
                                  std::to_string(code) + ")";
    s.last_error = s_override_activation_error;
    // From here plan_installed() answers false, so the plan counts as not installed for later
    // queries too.
    s.plan.ok = false;
    clear_function_entry_hooks();
    return false;
}

// Restores the hook context however the callback leaves.
class HookScope {
  public:
    explicit HookScope(const ModResolution::Plugin* binding) { mod_hook_enter(&saved_, binding, nullptr); }
    ~HookScope() { mod_runtime_function_entry_context_restore(&saved_); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

  private:
    PsxModEntryContext saved_{};
};

// Ends the activation phase also when a callback throws out of it.
class ActivatingScope {
  public:
    explicit ActivatingScope(RuntimeMods& s) : s_(s) {
        s_.plugins_activating = true;
        psx_mod_immediate_begin_activation();
    }
    ~ActivatingScope() {
        psx_mod_immediate_end_activation();
        s_.plugins_activating = false;
        // Entry hooks are dropped as the phase ends, which is why the tables are built only after
        // run_activation_callbacks has returned.
        clear_function_entry_hooks();
    }
    ActivatingScope(const ActivatingScope&) = delete;
    ActivatingScope& operator=(const ActivatingScope&) = delete;

  private:
    RuntimeMods& s_;
};

void run_activation_callbacks(RuntimeMods& s) {
    ActivatingScope activating(s);
    for (const ModResolution::Plugin& binding : s.plan.plugins) {
        HostLaunchTimingScope timing(HostLaunchStage::PluginCallback, binding.package.c_str(),
                                     binding.feature.c_str(), host_launch_timing_ring());
        {
            HookScope hook(&binding);
            mod_invoke_activation_plugin(binding.plugin);
        }
        // Reached only when the callback returned; one that throws leaves its timing entry without
        // the ok mark.
        timing.set_ok(true);
    }
}

}  // namespace
}  // namespace QuelvaronV4

using namespace QuelvaronV4;

extern "C" {

void mod_runtime_activate_plugins(void) {
    HostLaunchTimingScope timing(HostLaunchStage::PluginActivation, nullptr, nullptr, host_launch_timing_ring());
    teardown();
    RuntimeMods& s = state();
    if (!plan_installed()) {
        timing.set_ok(true);
        return;
    }
    clear_disc_additions(s);
    // Leaves the timing entry without the ok mark, whereas having no plan at all counts as success
    // above.
    if (!arm_overrides(s)) return;
    func_override_install();
    run_activation_callbacks(s);
    // The plan is tested again because callbacks ran in between; one that is no longer ok gets no
    // hook tables.
    if (plan_installed()) build_function_entry_hooks();
    timing.set_ok(true);
}

const char* mod_runtime_activation_error(void) {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}

}  // extern "C"
