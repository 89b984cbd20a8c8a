// The process-wide registries of trusted plug-ins (host code that packages
// switch on by id) and of builtin resolvers (callables that compute a
// package's writes). Both are created on first use, so plug-ins may register
// from static initialisers in any order; registrations only grow them.
// Nothing locks: registrations must not overlap queries from other threads.
// A refused registration returns false (0 on the flat interface) and leaves
// the registry unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_selection.h"
#include "mods/mod_packages/plan/mod_resolution.h"

struct CPUState;

using ModPluginCallback = void (*)();
using ModPluginPcmCallback = void (*)(int16_t* samples, uint32_t count);

extern "C" {
// Flat interface for builtin plug-ins: 1 when stored; a null id gives 0.
int psx_mod_register_activation_plugin(const char* id, ModPluginCallback callback);
int psx_mod_register_session_reset_plugin(const char* id, ModPluginCallback callback);
int psx_mod_register_vblank_plugin(const char* id, ModPluginCallback callback);
int psx_mod_register_pcm_plugin(const char* id, ModPluginPcmCallback callback);
int psx_mod_register_savestate_plugin(const char* id, ModPluginCallback callback);
}

namespace QuelvaronV4 {

using ModEntryCallback = void (*)(CPUState* cpu, uint32_t value);
using ModFilterCallback = int32_t (*)(CPUState* cpu, uint32_t value);
using ModMemoryAddressCallback = uint32_t (*)(const CPUState* cpu, uint32_t a, uint32_t b, uint32_t c);

// An entry hook, a filter or a guest function; exactly one callback is set.
struct ModFunctionEntryHook {
    uint32_t address = 0;  // as registered; a guest function's physical part
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

// An instruction hook or a memory-address hook; exactly one callback is set.
struct ModInstructionHook {
    uint32_t address = 0;  // physical
    uint32_t instruction = 0;
    ModEntryCallback on_instruction = nullptr;
    ModMemoryAddressCallback on_memory_address = nullptr;
};

struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& packages;  // the active packages
    const std::map<std::string, ModSelection>& selections;     // the effective selections
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage& package, const ModSelection& selection,
                       const ModBuiltinResolverContext& context, std::vector<ModResolution::Write>& writes,
                       std::vector<std::string>& errors)>;

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_pcm_plugin(const std::string& id, ModPluginPcmCallback callback);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_function_override_marker(const std::string& id);

// Host code at a synthetic guest address: word-aligned, physical part in
// 0x0F000000..0x0FFFFFFF, one owner per physical address in the process.
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback function);
// One function hook (entry or filter) per plug-in and address, addresses
// compared in their low 29 bits.
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback callback);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback filter);
// Hooks on word-aligned instructions in the first 8 MiB of physical memory.
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                        ModMemoryAddressCallback callback);
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                     ModEntryCallback callback);

// Any callback, hook or the marker.
bool mod_plugin_registered(const std::string& id);
// Ascending ids with a callback or a hook (the marker alone does not count).
std::vector<std::string> mod_registered_plugin_ids();
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
ModPluginPcmCallback mod_pcm_callback(const std::string& id);

void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every session-reset callback, in ascending id order.
void mod_reset_plugin_sessions();

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
// Null when no resolver has the id; valid until the registry is emptied.
const ModBuiltinResolver* mod_builtin_resolver(const std::string& id);

void mod_clear_plugins();
void mod_clear_builtin_resolvers();

}  // namespace QuelvaronV4
