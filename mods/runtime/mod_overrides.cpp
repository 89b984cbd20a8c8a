/*
 * Keeps two address-keyed tables of host functions that stand in for guest functions. Plug-ins
 * first register overrides in a list; arming copies the registrations bound by a plan into the
 * entry table, then installs the call hook. On a call, the hook finds the entry, compares its
 * guard words with guest memory and runs the host function, whose zero result hands the call back
 * to the guest. Two statics carry the running address and a one-shot bypass, through which an
 * override can still run the original. The replacement table is separate, with its own lookup and
 * depth counter, and takes no guards or cycle charge.
 */
#include "mods/runtime/mod_overrides.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"

namespace {

using QuelvaronV4::ModResolution;

// Drops the segment bits so that mirrored addresses share one key: 0x80012340 and 0xA0012340 both
// become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr int kMaxOverrides = 128;
constexpr int kMaxGuards = 4;
constexpr int kMaxReplacements = 64;
constexpr size_t kNameBytes = 64;

enum { kAdded = 0, kFull = 1, kInvalid = 2, kTaken = 3 };

struct Entry {
    char name[kNameBytes];
    uint32_t address;
    PsxFuncOverrideFn function;
    PsxFuncOverrideWrapper wrapper;
    // Borrowed, not owned. For package overrides it points into the plan's plug-in vector, so that
    // vector must stay in place while the entry is armed.
    const void* wrapper_context;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guard_words[kMaxGuards];
    int32_t guard_count;
    // Nonzero marks entries that func_override_reset_package_armed removes; entries with 0 survive
    // re-arming.
    int32_t package;
    int32_t cycle_charge;
};

Entry s_entries[kMaxOverrides];
int s_count = 0;
// Physical address of the override now running, 0 when there is none. Zero can serve as the marker
// because add_entry refuses physical address 0.
uint32_t s_active_phys = 0;
// Address whose next hook lookup must decline, 0 when unset; the hook clears it on use.
uint32_t s_bypass_phys = 0;

struct Registration {
    std::string name;
    std::string plugin;
    uint32_t address;
    PsxFuncOverrideFn function;
    uint32_t guard_words[kMaxGuards];
    int32_t guard_count;
    int32_t cycle_charge;
    bool armed;
};

// The list is built on the first call, so a registration made during static initialisation of
// another source file finds it ready.
std::vector<Registration>& function_override_plugins() {
    static std::vector<Registration> list;
    return list;
}

struct Replacement {
    uint32_t phys;
    int (*function)(CPUState*, uint32_t);
};
Replacement replacements[kMaxReplacements];
int replacement_count = 0;
int32_t replacement_depth = 0;

// Expects arguments its callers have validated. Capacity is tested first, so a full table answers
// kFull even for a duplicate or a zero address.
int add_entry(const char* name, uint32_t address, PsxFuncOverrideFn function, const uint32_t* guards,
              int32_t guard_count, int32_t charge, int32_t package, PsxFuncOverrideWrapper wrapper,
              const void* context) {
    const uint32_t phys = address & kPhysicalMask;
    if (s_count >= kMaxOverrides) return kFull;
    if (phys == 0) return kInvalid;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].address == phys) return kTaken;
    Entry& e = s_entries[s_count++];
    // Clears counters and guard words a removed entry may have left in the slot. It also zeroes
    // the name, which terminates it since at most 63 bytes are copied.
    e = Entry{};
    if (name) {
        const size_t length = strnlen(name, kNameBytes - 1);
        memcpy(e.name, name, length);
    }
    e.address = phys;
    e.function = function;
    e.wrapper = wrapper;
    e.wrapper_context = context;
    for (int j = 0; j < guard_count; ++j) e.guard_words[j] = guards[j];
    e.guard_count = guard_count;
    e.package = package;
    e.cycle_charge = charge;
    return kAdded;
}

bool package_arguments_valid(PsxFuncOverrideFn function, const uint32_t* guards, int32_t count, int32_t charge) {
    if (count < 0 || count > kMaxGuards || !function || charge < -1) return false;
    return count == 0 || guards;
}

// Returns 1 when the host function handled the call and 0 when the guest code should run, whether
// through no entry, a bypass, a guard mismatch or a declining function.
int hook(CPUState* cpu, uint32_t phys) {
    Entry* e = nullptr;
    for (int i = 0; i < s_count && !e; ++i)
        if (s_entries[i].address == phys) e = &s_entries[i];
    if (!e) return 0;
    // Cleared before the guest body runs, so a recursive call to the same address reaches the
    // override again.
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;
        return 0;
    }
    // Guards compare consecutive words from the function's start: with phys 0x12340, guard 1 is
    // read at 0x80012344. A mismatch means other code occupies the address, so the override stays
    // out.
    for (int j = 0; j < e->guard_count; ++j) {
        if (psx_peek_word_untraced((phys | 0x80000000u) + 4u * uint32_t(j)) != e->guard_words[j]) {
            ++e->guard_misses;
            return 0;
        }
    }
    // Overrides can nest through guest calls; saving the outer address lets the outer one still
    // call its original after an inner one returns.
    const uint32_t saved = s_active_phys;
    s_active_phys = phys;
    ++e->calls;
    // Copied before the call because the function could alter the table, after which e might
    // describe a different entry.
    const int32_t charge = e->cycle_charge;
    const int handled = e->wrapper ? e->wrapper(cpu, e->function, e->wrapper_context) : e->function(cpu);
    s_active_phys = saved;
    if (handled == 0) return 0;
    // A declined call is not charged here, and neither is a charge of 0 or -1.
    if (charge > 0) psx_advance_cycles(uint32_t(charge));
    return 1;
}

// The wrapper of every override armed from a plug-in: runs it as that
// plug-in's hook.
int invoke_package_override(CPUState* cpu, PsxFuncOverrideFn function, const void* context) {
    const auto* owner = static_cast<const ModResolution::Plugin*>(context);
    PsxModEntryContext saved;
    QuelvaronV4::mod_hook_enter(&saved, owner, cpu);
    int result = 0;
    try {
        result = function(cpu);
    } catch (const std::exception& e) {
        mod_runtime_function_entry_context_restore(&saved);
        QuelvaronV4::mod_plugin_threw(owner, e.what());
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        QuelvaronV4::mod_plugin_threw(owner, "unknown exception");
    }
    mod_runtime_function_entry_context_restore(&saved);
    return result != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

PsxFuncOverrideHook g_psx_func_override_hook = nullptr;

int func_override_add(const char* name, uint32_t address, PsxFuncOverrideFn function, int32_t cycle_charge) {
    if (!function || cycle_charge < -1) return kInvalid;
    return add_entry(name, address, function, nullptr, 0, cycle_charge, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* name, uint32_t address, PsxFuncOverrideFn function,
                              const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge) {
    if (!guard_words || guard_count < 1 || guard_count > kMaxGuards || !function || cycle_charge < -1)
        return kInvalid;
    return add_entry(name, address, function, guard_words, guard_count, cycle_charge, 0, nullptr, nullptr);
}

int func_override_add_package(const char* name, uint32_t address, PsxFuncOverrideFn function,
                              const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge) {
    if (!package_arguments_valid(function, guard_words, guard_count, cycle_charge)) return kInvalid;
    return add_entry(name, address, function, guard_words, guard_count, cycle_charge, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* name, uint32_t address, PsxFuncOverrideFn function,
                                     const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge,
                                     PsxFuncOverrideWrapper wrapper, const void* wrapper_context) {
    if (!package_arguments_valid(function, guard_words, guard_count, cycle_charge) || !wrapper || !wrapper_context)
        return kInvalid;
    return add_entry(name, address, function, guard_words, guard_count, cycle_charge, 1, wrapper, wrapper_context);
}

void func_override_install(void) {
    // Must be called again after the table changes between empty and non-empty, since adding and
    // removing entries leave the pointer alone.
    g_psx_func_override_hook = s_count > 0 ? hook : nullptr;
}

int func_override_reset_package_armed(void) {
    int kept = 0;
    // Compacts in place, keeping the order of surviving entries. The write index never passes the
    // read index, so nothing unread is overwritten.
    for (int i = 0; i < s_count; ++i)
        if (!s_entries[i].package) s_entries[kept++] = s_entries[i];
    const int removed = s_count - kept;
    s_count = kept;
    return removed;
}

int func_override_active(void) {
    return s_active_phys != 0 ? 1 : 0;
}

int func_override_count(void) {
    return s_count;
}

int func_override_get(int index, char* name, int name_size, uint32_t* address, uint64_t* calls) {
    return func_override_get_ex(index, name, name_size, address, calls, nullptr, nullptr, nullptr);
}

int func_override_get_ex(int index, char* name, int name_size, uint32_t* address, uint64_t* calls,
                         uint64_t* guard_misses, int32_t* guard_count, int32_t* cycle_charge) {
    if (index < 0 || index >= s_count) return 0;
    const Entry& e = s_entries[index];
    if (name && name_size > 0) {
        // Truncates to fit: a name_size of 8 yields at most 7 characters and the terminator.
        const size_t length = strnlen(e.name, size_t(name_size) - 1);
        memcpy(name, e.name, length);
        name[length] = '\0';
    }
    if (address) *address = e.address;
    if (calls) *calls = e.calls;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_count) *guard_count = e.guard_count;
    if (cycle_charge) *cycle_charge = e.cycle_charge;
    return 1;
}

// Does nothing outside a running override. The previous bypass value is put back afterwards, which
// also discards a bypass the dispatch did not consume.
void func_override_call_original(CPUState* cpu) {
    if (!cpu || s_active_phys == 0) return;
    const uint32_t saved_bypass = s_bypass_phys;
    const uint32_t saved_ra = cpu->gpr[31];
    s_bypass_phys = s_active_phys;
    psx_dispatch_call(cpu, s_active_phys | 0x80000000u, saved_ra);
    cpu->gpr[31] = saved_ra;
    s_bypass_phys = saved_bypass;
}

// Sets no bypass, unlike func_override_call_original. The override's own return address register
// is restored, so the call does not disturb where the override returns.
void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    if (!cpu) return;
    const uint32_t saved_ra = cpu->gpr[31];
    cpu->gpr[31] = return_address;
    fntrace_record(cpu, target);  // a call the mod makes: the dispatch hook sees it as any other
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[31] = saved_ra;
}

int psx_mod_register_function_override(const char* name, uint32_t address, PsxFuncOverrideFn function,
                                       const uint32_t* guard_words, int32_t guard_count, int32_t cycle_charge) {
    if (!name || !name[0] || (address & kPhysicalMask) == 0 || (address & 3u) || !function) return 0;
    if (guard_count < 0 || guard_count > kMaxGuards || (guard_count > 0 && !guard_words) || cycle_charge < -1)
        return 0;
    const std::string full(name);
    const size_t colon = full.find(':');
    // Both sides of a colon must be non-empty: "pack:jump" gives plug-in "pack", while ":jump" and
    // "pack:" are refused.
    if (colon != std::string::npos && (colon == 0 || colon + 1 == full.size())) return 0;
    const std::string plugin = colon == std::string::npos ? full : full.substr(0, colon);
    std::vector<Registration>& list = function_override_plugins();
    // The same name may cover several addresses. Different names may share an address here; the
    // clash surfaces as kTaken if both are armed.
    for (const Registration& r : list)
        if (r.name == full && r.address == address) return 0;
    Registration r{full, plugin, address, function, {}, guard_count, cycle_charge, false};
    for (int j = 0; j < guard_count; ++j) r.guard_words[j] = guard_words[j];
    list.push_back(r);
    (void)QuelvaronV4::mod_register_function_override_marker(plugin);
    return 1;
}

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    if (!cpu || replacement_count == 0) return 0;
    const uint32_t phys = address & kPhysicalMask;
    int (*function)(CPUState*, uint32_t) = nullptr;
    for (int i = 0; i < replacement_count && !function; ++i)
        if (replacements[i].phys == phys) function = replacements[i].function;
    if (!function) return 0;
    // Read before the call because the function may overwrite register 31.
    const uint32_t ra = cpu->gpr[31];
    // Restored from this saved value rather than decremented, so an unbalanced nested call cannot
    // leave the count off.
    const int32_t depth = replacement_depth++;
    int result = 0;
    try {
        result = function(cpu, address);
    } catch (const std::exception& e) {
        replacement_depth = depth;
        QuelvaronV4::mod_plugin_threw(QuelvaronV4::state().current_plugin, e.what());
    } catch (...) {
        replacement_depth = depth;
        QuelvaronV4::mod_plugin_threw(QuelvaronV4::state().current_plugin, "unknown exception");
    }
    replacement_depth = depth;
    if (result == 0) return 0;
    // Makes the handled call look as if the guest function had returned to its caller.
    cpu->pc = ra;
    return 1;
}

int psx_mod_set_function_replacement(uint32_t address, int (*function)(CPUState*, uint32_t)) {
    if (address == 0 || (address & 3u)) return 0;
    const uint32_t phys = address & kPhysicalMask;
    // An existing address is updated or removed even when the table is full. Removal moves the
    // last record into the gap: with 3 records, removing index 0 copies index 2 there. Addresses
    // are unique, so order is irrelevant.
    for (int i = 0; i < replacement_count; ++i) {
        if (replacements[i].phys != phys) continue;
        if (function)
            replacements[i].function = function;
        else
            replacements[i] = replacements[--replacement_count];
        return 1;
    }
    // Removing an address that has no replacement counts as success.
    if (!function) return 1;
    if (replacement_count >= kMaxReplacements) return 0;
    replacements[replacement_count++] = {phys, function};
    return 1;
}

int32_t psx_mod_function_replacement_depth(void) {
    return replacement_depth;
}

// Lets a caller put back a depth it read earlier when control left a replacement without passing
// its normal restore.
void psx_mod_function_replacement_restore_depth(int32_t depth) {
    replacement_depth = depth;
}

void psx_mod_clear_function_replacements(void) {
    // Old records remain in the array but lie beyond the count, where lookups do not reach. The
    // depth is untouched.
    replacement_count = 0;
}

}  // extern "C"

namespace QuelvaronV4 {

int arm_package_overrides(const ModResolution& plan, std::string* failed_name) {
    // Old entries go first; otherwise re-arming the same plan would meet its own addresses and
    // fail with kTaken.
    func_override_reset_package_armed();
    std::vector<Registration>& list = function_override_plugins();
    for (Registration& r : list) r.armed = false;
    for (Registration& r : list) {
        const ModResolution::Plugin* binding = nullptr;
        for (size_t i = 0; i < plan.plugins.size() && !binding; ++i)
            if (plan.plugins[i].plugin == r.plugin) binding = &plan.plugins[i];
        // Unbound registrations are skipped before the netplay test, so a netplay view with
        // nothing bound still succeeds.
        if (!binding) continue;
        // A netplay view runs the host's game as it is: nothing may be armed.
        const int result = state().netplay_view_mode
                               ? int(kInvalid)
                               : func_override_add_package_scoped(r.name.c_str(), r.address, r.function,
                                                                  r.guard_count ? r.guard_words : nullptr,
                                                                  r.guard_count, r.cycle_charge,
                                                                  invoke_package_override, binding);
        // All or nothing: if the third registration clashes, the two already armed are removed
        // too.
        if (result != kAdded) {
            if (failed_name) *failed_name = r.name;
            func_override_reset_package_armed();
            for (Registration& armed : list) armed.armed = false;
            return result;
        }
        r.armed = true;
    }
    func_override_install();
    return 0;
}

}  // namespace QuelvaronV4
