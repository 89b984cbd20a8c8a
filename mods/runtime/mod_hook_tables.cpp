/*
 * Flattens the hooks registered for each plug-in binding of the installed plan into tables ordered
 * by physical address, and publishes their sizes as the global counts that guest execution tests
 * before calling in. A rebuild starts from a full clear, so the tables never mix two plans. The
 * records point into the plan's binding list, so the tables must be cleared or rebuilt when that
 * list changes. The C functions at the end check their arguments and forward to the registry; a
 * registration reaches the tables at the next build.
 */
#include "mods/runtime/mod_hook_tables.h"

#include <algorithm>

#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/machine/patched_code.h"

namespace QuelvaronV4 {

namespace {

using Plugin = ModResolution::Plugin;

// Keeps the low 29 bits, so the mirrored segments share one key: 0x80010000 and 0xA0010000 both
// become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

}  // namespace

// Because the title's netplay hooks are counted too, the total can stay above zero after a clear,
// and psx_mod_function_entry still reaches them without any plug-in hook.
void update_function_entry_count() {
    g_psx_mod_function_entry_hooks =
        uint32_t(active_function_entry_hooks().size()) + mod_runtime_title_netplay_entry_hook_count();
}

void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    pcm_hooks().clear();
    active_function_entry_hooks().clear();
    update_function_entry_count();
    active_guest_functions().clear();
    g_psx_mod_guest_functions = 0;
    active_instruction_hooks().clear();
    g_psx_mod_instruction_hooks = 0;
    psx_native_entry_checks_note_hooks(0);
}

void build_function_entry_hooks() {
    clear_function_entry_hooks();
    const RuntimeMods& s = state();
    // The clear has already run, so leaving here means empty tables and no plug-in hooks.
    if (!s.initialized || !s.plan.ok) return;
    std::vector<EntryRecord>& entries = active_function_entry_hooks();
    std::vector<EntryRecord>& guests = active_guest_functions();
    std::vector<InstructionRecord>& instructions = active_instruction_hooks();
    // Bound by reference because the records store &binding, which must be the address of the
    // plan's own element and not of a loop copy.
    for (const Plugin& binding : s.plan.plugins) {
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(binding.plugin))
            entries.push_back({h.address & kPhysicalMask, h.entry, h.filter, &binding});
        for (const ModFunctionEntryHook& h : mod_guest_functions(binding.plugin))
            guests.push_back({h.address & kPhysicalMask, h.entry, nullptr, &binding});
        // A record may lack one of the two callbacks; each dispatcher passes over records without
        // the one it needs.
        for (const ModInstructionHook& h : mod_instruction_hooks(binding.plugin))
            instructions.push_back(
                {h.address & kPhysicalMask, h.instruction, h.on_instruction, &binding, h.on_memory_address});
        if (ModPluginPcmCallback pcm = mod_pcm_callback(binding.plugin)) pcm_hooks().push_back({pcm, &binding});
    }
    auto by_address = [](const auto& a, const auto& b) { return a.phys < b.phys; };
    // Stable, so hooks on one address keep plan order, and within a binding the order the registry
    // lists them in.
    std::stable_sort(entries.begin(), entries.end(), by_address);
    std::sort(guests.begin(), guests.end(), by_address);
    std::stable_sort(instructions.begin(), instructions.end(), by_address);
    update_function_entry_count();
    g_psx_mod_guest_functions = int32_t(guests.size());
    g_psx_mod_instruction_hooks = uint32_t(instructions.size());
    psx_native_entry_checks_note_hooks(g_psx_mod_instruction_hooks);
    if (!pcm_hooks().empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

}  // namespace QuelvaronV4

using namespace QuelvaronV4;

// The plug-ins' registrations, forwarded to the registry.
extern "C" {

// Address 0 is refused here and for filters, while the three registrations after them accept it.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, void (*callback)(CPUState*, uint32_t)) {
    if (!id || !address || !callback) return 0;
    return mod_register_function_entry_plugin(id, address, callback) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int32_t (*filter)(CPUState*, uint32_t)) {
    if (!id || !address || !filter) return 0;
    return mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, void (*callback)(CPUState*, uint32_t)) {
    if (!id || !callback) return 0;
    return mod_register_guest_function_plugin(id, address, callback) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t instruction,
                                        void (*callback)(CPUState*, uint32_t)) {
    if (!id || !callback) return 0;
    return mod_register_instruction_plugin(id, address, instruction, callback) ? 1 : 0;
}

int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t instruction,
                                           uint32_t (*callback)(const CPUState*, uint32_t, uint32_t, uint32_t)) {
    if (!id || !callback) return 0;
    return mod_register_memory_address_plugin(id, address, instruction, callback) ? 1 : 0;
}

}  // extern "C"
