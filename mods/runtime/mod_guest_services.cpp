/*
 * Gives plug-ins guarded access to guest memory and answers whether the game or a feature is
 * running. Each memory call first checks the host-output scope: inside it, reads go through a peek
 * of the aligned word, and writes and allocations do nothing. Outside it, calls pass to the normal
 * memory functions, with writes also subject to the netplay view rule. The feature queries read
 * the shared session state.
 */
#include "mods/runtime/mod_guest_services.h"

#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/patched_code.h"

using QuelvaronV4::state;

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

uint32_t peek_aligned(uint32_t address) {
    uint32_t word = 0;
    // An address that cannot be peeked reads as 0, which callers cannot tell from a stored 0.
    if (!psx_peek_word(address & ~3u, &word)) return 0;
    return word;
}

// Writes are dropped inside a host-output scope and, in netplay view mode,
// for a hook owned by a host_output plug-in.
bool writes_allowed() {
    if (psx_mod_host_output_scope()) return false;
    const QuelvaronV4::RuntimeMods& s = state();
    return !(s.netplay_view_mode && s.current_plugin && s.current_plugin->host_output);
}

}  // namespace

extern "C" {


uint8_t psx_mod_read_byte(uint32_t address) {
    if (!psx_mod_host_output_scope()) return psx_read_byte(address);
    // Picks the byte by its place in the word: for 0x44332211, an address ending in binary 10
    // shifts by 16 and gives 0x33.
    return uint8_t(peek_aligned(address) >> ((address & 3u) * 8));
}

uint16_t psx_mod_read_half(uint32_t address) {
    if (!psx_mod_host_output_scope()) return psx_read_half(address);
    return uint16_t(peek_aligned(address) >> ((address & 2u) * 8));
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (!psx_mod_host_output_scope()) return psx_read_word(address);
    return peek_aligned(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (writes_allowed()) psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (writes_allowed()) psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (writes_allowed()) psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    if (!writes_allowed()) return;
    psx_host_write_word(address, value);
    // Noted after the write and only if it was allowed, so a dropped write marks no code as
    // changed.
    psx_code_patch_note(address & kPhysicalMask, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    if (psx_mod_host_output_scope()) return 0;
    return psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    if (psx_mod_host_output_scope()) return 0;
    return psx_mod_gpu_dma_memory_alloc(size, alignment);
}

int psx_mod_game_started(void) {
    return fntrace_is_game_started();
}

int psx_mod_feature_selected(const char* package, const char* feature) {
    if (!package || !feature) return 0;
    const QuelvaronV4::RuntimeMods& s = state();
    if (!s.initialized) return 0;
    return s.catalog.feature_enabled(package, feature) ? 1 : 0;
}

int psx_mod_feature_active(const char* package, const char* feature) {
    if (!package || !feature) return 0;
    const QuelvaronV4::RuntimeMods& s = state();
    // Unlike the selected query, this needs a plan that resolved, and a plug-in of that feature in
    // it; a selected feature without one gives 0.
    if (!s.initialized || !s.plan.ok) return 0;
    for (const QuelvaronV4::ModResolution::Plugin& p : s.plan.plugins)
        if (p.package == package && p.feature == feature) return 1;
    return 0;
}

}  // extern "C"
