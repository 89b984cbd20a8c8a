// The plug-ins' per-VBlank callbacks, called by the GPU at every guest
// VBlank.
#include <exception>

#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"

using namespace QuelvaronV4;

// The counter rises even when no plug-in may run. Each plug-in gets its own entry context, and the
// previous one is put back before the next starts.
extern "C" void mod_runtime_on_vblank(void) {
    ++g_mod_vblanks;
    const RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok || s.netplay_view_mode) return;
    for (size_t i = 0; i < s.plan.plugins.size(); ++i) {
        const ModResolution::Plugin* binding = &s.plan.plugins[i];
        PsxModEntryContext saved;
        mod_hook_enter(&saved, binding, nullptr);
        try {
            mod_invoke_vblank_plugin(binding->plugin);
        } catch (const std::exception& e) {
            // The outer context returns before the exception is reported, so the report does not
            // run inside the failed plug-in's context.
            mod_runtime_function_entry_context_restore(&saved);
            mod_plugin_threw(binding, e.what());
        } catch (...) {
            mod_runtime_function_entry_context_restore(&saved);
            mod_plugin_threw(binding, "unknown exception");
        }
        mod_runtime_function_entry_context_restore(&saved);
    }
}
