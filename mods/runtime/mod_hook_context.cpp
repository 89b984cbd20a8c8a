// The running-hook context's save and restore, apart from the hooks so
// that a program with its own context stand-in links the hooks alone.
#include <cstring>

#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_session.h"

namespace {

// The saved context, packed into the 8 words the execution side keeps.
struct SavedContext {
    int32_t entry_depth;
    int32_t replacement_depth;
    const QuelvaronV4::ModResolution::Plugin* owner;
    CPUState* hook_cpu;
    uint8_t finish;
};
static_assert(sizeof(SavedContext) <= sizeof(PsxModEntryContext), "context record");

}  // namespace

using QuelvaronV4::g_mod_function_entry_depth;
using QuelvaronV4::RuntimeMods;
using QuelvaronV4::state;

extern "C" {

void mod_runtime_function_entry_context_save(PsxModEntryContext* context) {
    if (!context) return;
    const RuntimeMods& s = state();
    const SavedContext saved{g_mod_function_entry_depth, psx_mod_function_replacement_depth(), s.current_plugin,
                             s.current_hook_cpu, uint8_t(s.finish_requested ? 1 : 0)};
    memset(context, 0, sizeof *context);
    memcpy(context, &saved, sizeof saved);
}

void mod_runtime_function_entry_context_restore(const PsxModEntryContext* context) {
    if (!context) return;
    SavedContext saved;
    memcpy(&saved, context, sizeof saved);
    g_mod_function_entry_depth = saved.entry_depth;
    psx_mod_function_replacement_restore_depth(saved.replacement_depth);
    RuntimeMods& s = state();
    s.current_plugin = saved.owner;
    s.current_hook_cpu = saved.hook_cpu;
    s.finish_requested = saved.finish != 0;
}

}  // extern "C"
