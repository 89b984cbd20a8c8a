/*
 * Replaces the guest memory and mod services with a 2 MiB byte array and a few logs. The __wrap_
 * functions take the place of the real ones when the linker is told to wrap those symbols, and
 * they share their state with the test through accessors that return references. Host writes are
 * logged and then stored, while put_word stores without logging, so a test can prepare memory
 * without disturbing the record.
 */
#include "fakes/mods/fake_guest_memory.h"

#include <cstring>

namespace fake_guest_memory {

namespace {
// Folds every address into the array: 0x00010000, 0x80010000 and 0xA0010000 all reach offset
// 0x10000, and 0x80200000 wraps to offset 0.
constexpr uint32_t kMask = (2u << 20) - 1;
uint32_t g_arena_used = 0;
uint32_t g_dma_arena_used = 0;

uint32_t bump(uint32_t& used, uint32_t base, uint32_t size, uint32_t alignment) {
    // Returns 0 for a zero size, an alignment that is not a power of two, or one above 4096.
    // Alignment 0 passes and counts as 1.
    if (size == 0 || (alignment & (alignment - 1)) || alignment > 4096) return 0;
    const uint32_t align = alignment ? alignment : 1;
    // Rounds the offset up, not the address, which is enough because both bases are multiples of
    // 4096. With 5 bytes used, a request for 8 at alignment 16 returns base + 16 and leaves 24
    // used.
    used = (used + align - 1) & ~(align - 1);
    const uint32_t at = used;
    used += size;
    return base + at;
}
}  // namespace

std::vector<uint8_t>& ram() {
    static std::vector<uint8_t> bytes(2u << 20);
    return bytes;
}

std::vector<std::pair<uint32_t, uint32_t>>& marked() {
    static std::vector<std::pair<uint32_t, uint32_t>> ranges;
    return ranges;
}

std::vector<std::pair<uint32_t, uint32_t>>& host_stores() {
    // Room reserved up front: the hook paths are held to allocating nothing.
    static std::vector<std::pair<uint32_t, uint32_t>> stores = [] {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        v.reserve(4096);
        return v;
    }();
    return stores;
}

void put_word(uint32_t address, uint32_t value) {
    // The low two address bits are dropped, so an unaligned address hits the word that contains
    // it.
    memcpy(&ram()[address & kMask & ~3u], &value, 4);
}

uint32_t word(uint32_t address) {
    uint32_t value = 0;
    memcpy(&value, &ram()[address & kMask & ~3u], 4);
    return value;
}

uint64_t& cycles() {
    static uint64_t count = 0;
    return count;
}

int& game_started() {
    static int started = 0;
    return started;
}

void (*&pcm_overlay())(int16_t*, int32_t) {
    static void (*overlay)(int16_t*, int32_t) = nullptr;
    return overlay;
}

void reset() {
    // Same size as before, so only the contents change.
    ram().assign(ram().size(), 0);
    marked().clear();
    host_stores().clear();
    // Rewinding the arenas means the next allocation gets the base address again. The cycle count,
    // the started flag and the PCM overlay are not touched here.
    g_arena_used = 0;
    g_dma_arena_used = 0;
}

}  // namespace fake_guest_memory

using namespace fake_guest_memory;

namespace {
// Kept within the reserved room (the oldest stores stay).
void note_store(uint32_t width, uint32_t address) {
    // Clearing the vector keeps its capacity, so the reserved room also serves after a reset and a
    // push never reallocates.
    if (host_stores().size() < host_stores().capacity()) host_stores().emplace_back(width, address);
}
}  // namespace

extern "C" {

void __wrap_psx_host_write_byte(uint32_t address, uint8_t value) {
    note_store(1, address);
    ram()[address & kMask] = value;
}
void __wrap_psx_host_write_half(uint32_t address, uint16_t value) {
    note_store(2, address);
    memcpy(&ram()[address & kMask & ~1u], &value, 2);
}
void __wrap_psx_host_write_word(uint32_t address, uint32_t value) {
    note_store(4, address);
    put_word(address, value);
}
uint32_t __wrap_psx_read_word(uint32_t address) {
    return word(address);
}
uint16_t __wrap_psx_read_half(uint32_t address) {
    // Address bit 1 picks the half: with 0xAABBCCDD at 0x100, a read at 0x100 gives 0xCCDD and one
    // at 0x102 gives 0xAABB.
    return uint16_t(word(address) >> ((address & 2u) * 8));
}
uint8_t __wrap_psx_read_byte(uint32_t address) {
    return ram()[address & kMask];
}
int __wrap_psx_peek_word(uint32_t address, uint32_t* out) {
    // Refuses unaligned addresses and those at 8 MiB or above once the top three bits are
    // stripped. Anything below that is accepted and folds into the 2 MiB array; out may be null to
    // test an address only.
    if ((address & 3u) || (address & 0x1FFFFFFFu) >= (8u << 20)) return 0;
    if (out) *out = word(address);
    return 1;
}
uint32_t __wrap_psx_peek_word_untraced(uint32_t address) {
    return word(address);
}
void __wrap_dirty_ram_mark_executable_range(uint32_t offset, uint32_t length) {
    marked().emplace_back(offset, length);
}
// A code patch marks its range as changed code.
void __wrap_psx_code_patch_note(uint32_t offset, uint32_t length) {
    // Goes to the same list as the executable ranges, so the two kinds appear mixed in call order.
    marked().emplace_back(offset, length);
}
void __wrap_psx_native_entry_checks_note_hooks(uint32_t) {}
void __wrap_psx_advance_cycles(uint32_t n) {
    cycles() += n;
}
uint64_t __wrap_psx_get_cycle_count(void) {
    return cycles();
}
uint32_t __wrap_psx_mod_memory_alloc(uint32_t size, uint32_t alignment) {
    // Both arena bases fold to offset 0 under kMask, so a write through an allocated address lands
    // in low RAM, while psx_peek_word refuses such an address.
    return bump(g_arena_used, 0x9F000000u, size, alignment);
}
uint32_t __wrap_psx_mod_gpu_dma_memory_alloc(uint32_t size, uint32_t alignment) {
    return bump(g_dma_arena_used, 0x80800000u, size, alignment);
}
int __wrap_fntrace_is_game_started(void) {
    return game_started();
}
void __wrap_spu_set_pcm_overlay(void (*overlay)(int16_t*, int32_t)) {
    pcm_overlay() = overlay;
}
// No RAM size switch and no projection session: nothing to withdraw.
void __wrap_psx_ram_reset_size_request(void) {}
void __wrap_psx_projection_reset_session(void) {}

}  // extern "C"
