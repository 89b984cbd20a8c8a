/*
 * Answers plug-ins' questions about options and resources and carries live option changes to their
 * callbacks. A read looks in the live values first and falls back to the value the catalog gives
 * for the installed plan. A change is stored before the callbacks run and taken back if none of
 * them applies it. The calls about the running plug-in rest on the session's current_plugin and
 * give nothing when it is null.
 */
#include "mods/runtime/mod_live_options.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "mods/runtime/mod_session.h"

namespace QuelvaronV4 {

namespace {

using Plugin = ModResolution::Plugin;

// Built on first use, like the two maps below, so a call made from another file's static
// initialiser still finds it constructed.
std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

std::map<std::string, PsxModOptionChangedFn>& option_changed_plugins() {
    static std::map<std::string, PsxModOptionChangedFn> callbacks;
    return callbacks;
}

// The stored value is always true; what counts is whether the key is present.
std::map<std::string, bool>& vsync_forced() {
    static std::map<std::string, bool> features;
    return features;
}

bool plan_ready() {
    const RuntimeMods& s = state();
    return s.initialized && s.plan.ok;
}

bool belongs(const Plugin& binding, const char* package, const char* feature) {
    return binding.package == package && binding.feature == feature;
}

// Copies `text` with its NUL when it is non-empty and fits.
int copy_out(const std::string& text, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    // The sum is taken in 64 bits so that adding the NUL cannot wrap. The value "wide" needs a
    // size of 5; with 4 the result is 0 and an empty string, never a cut-off value. An empty value
    // also gives 0, so callers cannot tell it from a missing one.
    if (!buffer || text.empty() || uint64_t(text.size()) + 1 > size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

PsxModOptionChangedFn option_changed(const std::string& plugin) {
    const auto it = option_changed_plugins().find(plugin);
    return it == option_changed_plugins().end() ? nullptr : it->second;
}

// Runs `callback` as the hook of `binding`. A plug-in that throws here may
// be under guest execution, where no exception may pass: it ends the run.
int run_option_changed(const Plugin& binding, PsxModOptionChangedFn callback, const char* option,
                       const char* value) noexcept {
    PsxModEntryContext saved;
    // Makes the binding the running plug-in for the callback. Each way out below restores the
    // saved context, and the catch branches do so before they report.
    mod_hook_enter(&saved, &binding, nullptr);
    try {
        const int applied = callback(option, value);
        mod_runtime_function_entry_context_restore(&saved);
        return applied;
    } catch (const std::exception& e) {
        mod_runtime_function_entry_context_restore(&saved);
        // The catch branches return no value, so they depend on this call not coming back.
        mod_plugin_threw(&binding, e.what());
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        mod_plugin_threw(&binding, "unknown exception");
    }
}

}  // namespace

// The separator keeps neighbouring ids apart: package "a" with feature "bc" and package "ab" with
// feature "c" would otherwise give the same key. The ids themselves must not contain it.
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option) {
    std::string key = package;
    key += '\x1F';
    key += feature;
    key += '\x1F';
    key += option;
    return key;
}

// Reads then fall back to the installed plan's values. No callback is told of the change.
void reset_live_option_overrides() {
    live_option_values().clear();
}

const std::map<std::string, bool>& vsync_forced_features() {
    return vsync_forced();
}

}  // namespace QuelvaronV4

using namespace QuelvaronV4;

extern "C" {

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    if (!package || !feature || !option || !plan_ready()) return 0;
    const auto live = live_option_values().find(live_option_key(package, feature, option));
    // A live value wins even when it is empty: the answer is then 0, not the plan's value.
    if (live != live_option_values().end()) return copy_out(live->second, buffer, size);
    const RuntimeMods& s = state();
    return copy_out(s.catalog.feature_option_value(s.plan, package, feature, option), buffer, size);
}

int psx_mod_current_option_value(const char* option, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    const Plugin* running = state().current_plugin;
    if (!running) return 0;
    // A null option is not tested here because the called function refuses it.
    return psx_mod_option_value(running->package.c_str(), running->feature.c_str(), option, buffer, size);
}

int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    const RuntimeMods& s = state();
    const Plugin* running = s.current_plugin;
    if (!resource || !*resource || !running || !plan_ready()) return 0;
    for (const ModResolution::Resource& r : s.plan.resources) {
        if (r.package == running->package && r.feature == running->feature && r.id == resource) {
            // Copied byte by byte so that the plug-in gets UTF-8 whatever narrow encoding the
            // platform uses for paths.
            const std::u8string path = r.path.u8string();
            return copy_out(std::string(path.begin(), path.end()), buffer, size);
        }
    }
    return 0;
}

int psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    const RuntimeMods& s = state();
    const Plugin* running = s.current_plugin;
    if (!name || !*name || !running || !plan_ready()) return 0;
    for (const ModResolution::Resource& r : s.plan.resources) {
        if (r.package != running->package || r.feature != running->feature || r.id != name) continue;
        // The resource is in the plan but its bytes are not held in memory, so the outputs stay
        // null and zero.
        if (!r.payload) return 0;
        // Points into the payload without copying it, so the pointer is good only while that
        // payload exists. An empty payload still gives 1, with size 0.
        if (data) *data = r.payload->data();
        if (size) *size = r.payload->size();
        return 1;
    }
    return 0;
}

int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedFn callback) {
    if (!id || !*id || !callback) return 0;
    // Registering the same id again replaces the earlier callback.
    option_changed_plugins()[id] = callback;
    return 1;
}

// One binding with a callback is enough here, while the host-only question below needs all of the
// feature's bindings to agree.
int psx_mod_option_live_capable(const char* package, const char* feature) {
    if (!package || !feature || !plan_ready()) return 0;
    for (const Plugin& binding : state().plan.plugins)
        if (belongs(binding, package, feature) && option_changed(binding.plugin)) return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char* package, const char* feature) {
    if (!package || !feature) return 0;
    bool any = false;
    for (const Plugin& binding : state().plan.plugins) {
        if (!belongs(binding, package, feature)) continue;
        if (!binding.host_only) return 0;
        any = true;
    }
    // A feature without bindings is not host-only, although no binding spoke against it.
    return any ? 1 : 0;
}

int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    // Tested before the plan, so during netplay a feature that is not host-only gets -1 even when
    // no plan is ready.
    if (psx_netplay_active() && !mod_runtime_feature_host_only(package, feature)) return -1;
    if (!plan_ready()) return 0;
    const RuntimeMods& s = state();
    bool bound = false;
    for (const Plugin& binding : s.plan.plugins) bound = bound || belongs(binding, package, feature);
    if (!bound || !psx_mod_option_live_capable(package, feature)) return 0;

    std::map<std::string, std::string>& values = live_option_values();
    const std::string key = live_option_key(package, feature, option);
    const auto before = values.find(key);
    const bool had = before != values.end();
    // A copy, because the assignment below overwrites the stored string.
    const std::string previous = had ? before->second : std::string();
    // Stored before the callbacks run so that one which reads the option back already sees the new
    // value.
    values[key] = value;

    bool applied = false;
    for (const Plugin& binding : s.plan.plugins) {
        if (!belongs(binding, package, feature)) continue;
        // The callback stands before "|| applied" on purpose. The other way round, the first
        // success would short-circuit the test and the feature's remaining plug-ins would never
        // hear of the change.
        if (PsxModOptionChangedFn callback = option_changed(binding.plugin))
            applied = run_option_changed(binding, callback, option, value) != 0 || applied;
    }
    if (applied) return 1;
    // Without an earlier live value the key is erased, not set to empty, because an empty live
    // entry would hide the plan's value.
    if (had) {
        values[key] = previous;
    } else {
        values.erase(key);
    }
    return 0;
}

int psx_mod_save_selection(void) {
    const RuntimeMods& s = state();
    if (!s.initialized) return 0;
    std::string error;
    // Saves what the catalog holds; the live values kept here take no part in it.
    if (s.catalog.save_state(&error)) return 1;
    std::fprintf(stderr, "quelvaron: mods: could not save state.toml: %s\n", error.c_str());
    return 0;
}

void mod_runtime_note_vsync_forced_off(void) {
    const RuntimeMods& s = state();
    const Plugin* running = s.current_plugin;
    if (!running || running->package.empty() || running->feature.empty()) return;
    const std::string text = running->package + "/" + running->feature;
    // The key is added before the manifest is looked at, so features that do declare vsync off are
    // recorded too. A second call for the same feature ends here.
    if (!vsync_forced().emplace(text, true).second) return;
    if (const ModPackage* package = s.catalog.selected_package(running->package)) {
        for (const ModFeature& f : package->features)
            if (f.id == running->feature && f.vsync_off) return;
    }
    std::printf("quelvaron: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                text.c_str());
    std::fflush(stdout);
}

}  // extern "C"
