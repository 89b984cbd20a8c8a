/*
 * Holds two process-wide maps: plug-in id to the callbacks and hooks registered under it, and
 * resolver id to built-in resolver. Registration checks its input before touching a map and
 * answers false when refused, leaving earlier entries as they were. Lookups and invocations treat
 * an unknown id as having nothing registered. The maps have no lock, so registering or clearing
 * must not overlap with other use on another thread. The C functions at the end forward to the C++
 * ones and answer 1 or 0.
 */
#include "mods/mod_plugins/mod_plugin_registry.h"

namespace QuelvaronV4 {

namespace {

// What one id has registered; an id may combine several kinds. Null or an empty list means that
// kind is absent.
struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback session_reset = nullptr;
    ModPluginCallback vblank = nullptr;
    ModPluginPcmCallback pcm = nullptr;
    // Entry callbacks and filters share this list; each element has exactly one of the two set.
    std::vector<ModFunctionEntryHook> function_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    // A mark without a callback: it makes the id count as registered but does not put it in the id
    // list.
    bool function_overrides = false;
};

// Drops the top three address bits, which select the MIPS segment: 0x80010000 and 0xA0010000 both
// become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// End of the uncached kseg1 segment; addresses above it are refused.
constexpr uint32_t kLastMappedAddress = 0xBFFFFFFFu;
// Bounds of the physical range where plug-ins may place guest functions, compared after masking.
constexpr uint32_t kGuestFunctionFirst = 0x0F000000u;
constexpr uint32_t kGuestFunctionLast = 0x0FFFFFFFu;
// Set bits outside word alignment and the first 8 MiB of physical memory.
constexpr uint32_t kHookAddressBits = 0x1F800003u;
constexpr uint32_t kFunctionHookMask = 0x1FFFFFFFu;

// Function-local so that registrations from static initialisers in any
// translation unit find it constructed.
std::map<std::string, RegisteredPlugin>& plugins() {
    static std::map<std::string, RegisteredPlugin> registry;
    return registry;
}

std::map<std::string, ModBuiltinResolver>& resolvers() {
    static std::map<std::string, ModBuiltinResolver> registry;
    return registry;
}

const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto found = plugins().find(id);
    return found == plugins().end() ? nullptr : &found->second;
}

// Fills one callback slot, chosen by member pointer, at most once: the first registration stays
// and later ones are refused. The checks come before operator[], which would otherwise create an
// empty entry for a refused id.
template <typename Callback>
bool store_once(const std::string& id, Callback callback, Callback RegisteredPlugin::*slot) {
    if (!valid_id(id) || !callback) return false;
    RegisteredPlugin& plugin = plugins()[id];
    if (plugin.*slot) return false;
    plugin.*slot = callback;
    return true;
}

bool listed(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

// 0x80010000 passes; 0x80010002 fails on alignment and 0x80800000 because it lies just past the
// first 8 MiB.
bool hook_address_ok(uint32_t address) {
    return address <= kLastMappedAddress && (address & kHookAddressBits) == 0;
}

// Allows one hook per physical address within a plug-in, whether callback or filter: after
// 0x80010000, a filter at 0xA0010000 is refused. Different plug-ins may hook the same address.
bool function_hook_ok(const std::string& id, uint32_t address, bool callback_present) {
    if (!valid_id(id) || address == 0 || !callback_present) return false;
    const RegisteredPlugin* plugin = find_plugin(id);
    if (!plugin) return true;
    for (const ModFunctionEntryHook& hook : plugin->function_hooks)
        if ((hook.address & kFunctionHookMask) == (address & kFunctionHookMask)) return false;
    return true;
}

bool load_or_store(uint32_t instruction) {
    // The top six bits are the MIPS primary opcode. 0x8C820000 gives 35, a word load, and is
    // accepted; 0 gives 0 and is refused. Cases 50 and 58 are the coprocessor 2 load and store.
    switch (instruction >> 26) {
        case 32: case 33: case 34: case 35: case 36: case 37: case 38:
        case 40: case 41: case 42: case 43: case 46: case 50: case 58:
            return true;
        default:
            return false;
    }
}

// An unknown id or an empty slot is a silent no-op, so callers need not ask first which kinds a
// plug-in has.
void invoke(const std::string& id, ModPluginCallback RegisteredPlugin::*slot) {
    const RegisteredPlugin* plugin = find_plugin(id);
    if (plugin && plugin->*slot) (plugin->*slot)();
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
    return store_once(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback) {
    return store_once(id, callback, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
    return store_once(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, ModPluginPcmCallback callback) {
    return store_once(id, callback, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback) {
    return store_once(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_id(id)) return false;
    RegisteredPlugin& plugin = plugins()[id];
    if (plugin.function_overrides) return false;
    plugin.function_overrides = true;
    return true;
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback function) {
    if (!valid_id(id) || !function) return false;
    // The range is tested on the physical address and that form is stored, so 0x8F000010 is
    // accepted and kept as 0x0F000010.
    const uint32_t physical = address & kPhysicalMask;
    if ((address & 3u) != 0 || address > kLastMappedAddress || physical < kGuestFunctionFirst ||
        physical > kGuestFunctionLast)
        return false;
    // Unlike hooks, a guest function's address must be unique across all plug-ins, because the
    // address has to lead to a single function.
    for (const auto& [owner, plugin] : plugins())
        for (const ModFunctionEntryHook& hook : plugin.guest_functions)
            if (hook.address == physical) return false;
    plugins()[id].guest_functions.push_back({physical, function, nullptr});
    return true;
}

bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback callback) {
    if (!function_hook_ok(id, address, callback != nullptr)) return false;
    // The address is stored as given, segment bits included; only the duplicate check masks it.
    // Readers of the list must mask it themselves to compare physical addresses.
    plugins()[id].function_hooks.push_back({address, callback, nullptr});
    return true;
}

bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback filter) {
    if (!function_hook_ok(id, address, filter != nullptr)) return false;
    plugins()[id].function_hooks.push_back({address, nullptr, filter});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                        ModMemoryAddressCallback callback) {
    if (!load_or_store(instruction) || !callback || !valid_id(id) || !hook_address_ok(address)) return false;
    const uint32_t physical = address & kPhysicalMask;
    // A duplicate needs the same address, the same instruction word and an existing memory
    // callback, so one plug-in can register different instruction words at one address.
    if (const RegisteredPlugin* plugin = find_plugin(id))
        for (const ModInstructionHook& hook : plugin->instruction_hooks)
            if (hook.address == physical && hook.instruction == instruction && hook.on_memory_address) return false;
    plugins()[id].instruction_hooks.push_back({physical, instruction, nullptr, callback});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                     ModEntryCallback callback) {
    if (!callback || !valid_id(id) || !hook_address_ok(address)) return false;
    const uint32_t physical = address & kPhysicalMask;
    // Stricter than for memory callbacks: an entry of this plug-in at the address refuses the new
    // one, whatever its instruction word or kind.
    if (const RegisteredPlugin* plugin = find_plugin(id))
        for (const ModInstructionHook& hook : plugin->instruction_hooks)
            if (hook.address == physical) return false;
    plugins()[id].instruction_hooks.push_back({physical, instruction, callback, nullptr});
    return true;
}

// Also true for an id with only the override marker, which mod_registered_plugin_ids leaves out.
bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin && (listed(*plugin) || plugin->function_overrides);
}

// Ascending, from the map's key order; the plug-in audit relies on that for its sorted result.
std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : plugins())
        if (listed(plugin)) ids.push_back(id);
    return ids;
}

// Returns a copy, as do the two hook lookups below, so the caller's list stays valid after later
// registrations or a clear.
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->guest_functions : std::vector<ModFunctionEntryHook>();
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->function_hooks : std::vector<ModFunctionEntryHook>();
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->instruction_hooks : std::vector<ModInstructionHook>();
}

// Null means either an unknown id or a plug-in without a PCM callback.
ModPluginPcmCallback mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin ? plugin->pcm : nullptr;
}

void mod_invoke_activation_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::activation); }
void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_invoke_savestate_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::savestate); }

// Calls every registered reset callback in id order, whether or not a plan uses the plug-in. A
// callback must not clear the plug-ins, since that would invalidate the running iteration.
void mod_reset_plugin_sessions() {
    for (const auto& [id, plugin] : plugins())
        if (plugin.session_reset) plugin.session_reset();
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    // emplace keeps an existing resolver, so a second registration under the same id answers
    // false.
    return resolvers().emplace(id, std::move(resolver)).second;
}

// The pointer leads into the map. Adding other resolvers does not move it, but clearing the
// resolvers leaves it dangling.
const ModBuiltinResolver* mod_builtin_resolver(const std::string& id) {
    const auto found = resolvers().find(id);
    return found == resolvers().end() ? nullptr : &found->second;
}

void mod_clear_plugins() { plugins().clear(); }
void mod_clear_builtin_resolvers() { resolvers().clear(); }

}  // namespace QuelvaronV4

extern "C" {

// A null id is refused before the call, because building a std::string from a null pointer is
// undefined; the other C functions do the same.
int psx_mod_register_activation_plugin(const char* id, ModPluginCallback callback) {
    return id && QuelvaronV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_session_reset_plugin(const char* id, ModPluginCallback callback) {
    return id && QuelvaronV4::mod_register_session_reset_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, ModPluginCallback callback) {
    return id && QuelvaronV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_pcm_plugin(const char* id, ModPluginPcmCallback callback) {
    return id && QuelvaronV4::mod_register_pcm_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_savestate_plugin(const char* id, ModPluginCallback callback) {
    return id && QuelvaronV4::mod_register_savestate_plugin(id, callback) ? 1 : 0;
}

}
