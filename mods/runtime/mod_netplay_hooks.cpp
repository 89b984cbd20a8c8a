// The title's game netplay hooks: guest-function entry hooks and filters
// that run only during netplay, after the plug-in hooks found nothing that
// handled the call.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/mod_netplay_profile.h"
#include "mods/runtime/mod_hook_tables.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "runtime/include/cpu_state.h"

namespace {

// Drops the top three address bits, so the cached and uncached mirrors of a guest address compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Each hook has either entry or filter set and the other null, as the two register functions below
// see to.
struct GameNetplayHook {
    uint32_t address = 0;
    PSXGameNetplayEntryFn entry = nullptr;
    PSXGameNetplayFilterFn filter = nullptr;
    void* owner = nullptr;  // always null: the title owns these
};

// A function-local static, so a registration made during static initialisation still finds a
// constructed list.
std::vector<GameNetplayHook>& game_netplay_entry_hooks() {
    static std::vector<GameNetplayHook> hooks;
    return hooks;
}

// Repeating a registration succeeds without adding a second hook. The list stays sorted by address
// for the binary search at dispatch, and the stable sort keeps registration order among hooks on
// one address.
int register_hook(uint32_t address, PSXGameNetplayEntryFn entry, PSXGameNetplayFilterFn filter) {
    std::vector<GameNetplayHook>& hooks = game_netplay_entry_hooks();
    const uint32_t phys = address & kPhysicalMask;
    for (const GameNetplayHook& h : hooks)
        if (h.address == phys && h.entry == entry && h.filter == filter) return 1;
    hooks.push_back({phys, entry, filter, nullptr});
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const GameNetplayHook& a, const GameNetplayHook& b) { return a.address < b.address; });
    QuelvaronV4::update_function_entry_count();
    return 1;
}

// The environment is read once, on first use; later changes to the variable have no effect.
bool offline_probe() {
    static const bool on = [] {
        const char* value = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

}  // namespace

extern "C" {

int psx_game_register_netplay_function_entry(uint32_t address, PSXGameNetplayEntryFn fn) {
    if (address == 0 || !fn) return 0;
    return register_hook(address, fn, nullptr);
}

int psx_game_register_netplay_function_filter(uint32_t address, PSXGameNetplayFilterFn fn) {
    if (address == 0 || !fn) return 0;
    return register_hook(address, nullptr, fn);
}

uint32_t mod_runtime_title_netplay_entry_hook_count(void) {
    return uint32_t(game_netplay_entry_hooks().size());
}

// Runs the hooks on this address in registration order. A non-zero filter result means the call is
// handled: pc is set to the return address in r31, as if the function had returned, and the
// remaining hooks are skipped. Entry hooks cannot stop the call.
int mod_runtime_title_netplay_function_entry(CPUState* cpu, uint32_t address) {
    const std::vector<GameNetplayHook>& hooks = game_netplay_entry_hooks();
    if (hooks.empty() || !cpu) return 0;
    if (!psx_netplay_active() && !offline_probe()) return 0;
    const uint32_t phys = address & kPhysicalMask;
    auto it = std::lower_bound(hooks.begin(), hooks.end(), phys,
                               [](const GameNetplayHook& h, uint32_t a) { return h.address < a; });
    for (; it != hooks.end() && it->address == phys; ++it) {
        if (it->entry) it->entry(cpu, address);
        if (it->filter && it->filter(cpu, address) != 0) {
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
