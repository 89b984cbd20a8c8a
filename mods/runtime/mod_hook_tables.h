// The active hook tables shared by the hooks and by the code that fills
// them from the installed plan (kept apart so that programs running guest
// code link the hooks without the sound processor).
#pragma once

#include <cstdint>
#include <vector>

#include "mods/mod_plugins/mod_plugin_registry.h"

namespace QuelvaronV4 {

struct EntryRecord {
    uint32_t phys;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const ModResolution::Plugin* owner;
};

struct InstructionRecord {
    uint32_t phys;
    uint32_t word;
    ModEntryCallback on_instruction;
    const ModResolution::Plugin* owner;
    ModMemoryAddressCallback on_memory_address;
};

struct PcmRecord {
    ModPluginPcmCallback callback;
    const ModResolution::Plugin* owner;
};

// Sorted by physical address (entry hooks and instruction hooks stably).
std::vector<EntryRecord>& active_function_entry_hooks();
std::vector<EntryRecord>& active_guest_functions();
std::vector<InstructionRecord>& active_instruction_hooks();
// In the plan order of the bindings.
std::vector<PcmRecord>& pcm_hooks();

// The global entry-hook count: plug-in entry hooks plus the title's
// netplay hooks.
void update_function_entry_count();

}  // namespace QuelvaronV4
