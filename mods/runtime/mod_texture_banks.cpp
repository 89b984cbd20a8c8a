/*
 * Keeps mod-defined images in one table indexed by bank number and recognises the guest packets
 * that draw with them. A mod reserves an arena, defines banks and writes packets; the packet
 * functions then accept an address only if it lies inside a recorded arena. The pixel lookup can
 * call the mod's resolver to fill an empty bank on demand. While that resolver runs, a shared flag
 * blocks nested resolving and any forgetting or reset.
 */
#include "mods/runtime/mod_texture_banks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "runtime/machine/mod_memory.h"

namespace {

constexpr uint32_t kBanks = 65536;
constexpr uint32_t kMaxWidth = 1024;
constexpr uint32_t kMaxHeight = 512;
// The largest bank, 1024 x 512 pixels of 2 bytes, takes 1 MiB, so 256 of that size fill the
// budget.
constexpr int64_t kMaxBytes = 268435456;
constexpr int kMaxArenas = 16;
constexpr uint32_t kMinArena = 40;
constexpr uint32_t kPacketBytes = 36;
constexpr uint32_t kPrecisionBytes = 76;  // up to the last float, from the packet
constexpr uint32_t kPrecisionArena = 80;
constexpr uint32_t kPrecisionMagic = 0x48545031;  // "1PTH"
// Drops the segment bits so mirrored addresses compare equal: 0x80100000 and 0xA0100000 both
// become 0x00100000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct Bank {
    uint16_t* pixels;
    int32_t width;
    int32_t height;
};
struct Arena {
    uint32_t address;
    uint32_t size;
};

Bank banks[kBanks];
int64_t bank_bytes;
Arena arenas[kMaxArenas];
int arena_count;
PsxModTextureBankResolver resolve_bank;
int resolving;
int bank_batching;

// Subtracts exactly what the define call added, so the stored size must not change while a bank
// has pixels. An empty bank is left alone, which lets callers sweep whole ranges.
void free_bank(uint32_t n) {
    Bank& b = banks[n];
    if (!b.pixels) return;
    bank_bytes -= int64_t(b.width) * b.height * 2;
    std::free(b.pixels);
    b = Bank{};
}

// The arena holding a packet at `address` with `room` bytes from its start.
const Arena* arena_for(uint32_t address, uint32_t room, uint32_t min_size) {
    const uint32_t phys = address & kPhysicalMask;
    for (int i = 0; i < arena_count; ++i) {
        const Arena& a = arenas[i];
        if (a.size < min_size || a.size < room || phys < a.address) continue;
        // The earlier size test keeps this subtraction from wrapping. An 80-byte arena with 76
        // bytes of room accepts offsets 0 to 4.
        if (phys - a.address <= a.size - room) return &a;
    }
    return nullptr;
}

float read_float(uint32_t address) {
    const uint32_t bits = psx_mod_read_word(address);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void* pixels) {
    // Numbers wrap at 65536, so 65537 means bank 1, and 65536 becomes bank 0, which is refused.
    bank %= kBanks;
    if (bank == 0 || !pixels || width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight) return 0;
    const size_t size = size_t(width) * height * 2;
    Bank& b = banks[bank];
    if (b.pixels) {
        // A filled bank is never overwritten; it must be forgotten before it can get other pixels.
        // Sizes are compared first so that memcmp stays within the stored copy.
        return uint32_t(b.width) == width && uint32_t(b.height) == height && std::memcmp(b.pixels, pixels, size) == 0
                   ? 1
                   : 0;
    }
    if (bank_bytes + int64_t(size) > kMaxBytes) return 0;
    auto* copy = static_cast<uint16_t*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, pixels, size);
    b = Bank{copy, int32_t(width), int32_t(height)};
    bank_bytes += int64_t(size);
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    first %= kBanks;
    // The range may end at bank 65535 but not wrap: first 65535 with count 1 passes, count 2 does
    // not.
    if (first == 0 || count == 0 || uint64_t(first) + count > kBanks || resolving) return 0;
    // The renderer lets go of its textures before their pixels go.
    gl_renderer_forget_texture_bank_range(first, count);
    for (uint32_t n = first; n < first + count; ++n) free_bank(n);
    return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) {
    resolve_bank = resolver;
}

void psx_mod_set_texture_bank_batching(int on) {
    bank_batching = on != 0;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    // The table limit is tested before allocating, so no guest block is taken that could not be
    // recorded.
    if (psx_mod_host_output_scope() || arena_count >= kMaxArenas || length < kMinArena) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address == 0) return 0;
    arenas[arena_count++] = Arena{address & kPhysicalMask, length};
    return address;
}

int mod_texture_banks_reset_session(void) {
    // Pixels may be in use by the resolver's caller or by a render pass, so nothing is released
    // then. The arenas are only forgotten here; no guest memory is handed back.
    if (resolving || g_psx_render_pass_active) return 0;
    gl_renderer_forget_texture_bank_range(1, kBanks - 1);
    for (uint32_t n = 1; n < kBanks; ++n) free_bank(n);
    arena_count = 0;
    std::memset(arenas, 0, sizeof arenas);
    resolve_bank = nullptr;
    bank_batching = 0;
    return 1;
}

int mod_texture_banks_begin_session(int reset) {
    return reset ? mod_texture_banks_reset_session() : 1;
}

const uint16_t* mod_texture_bank_pixels(int bank, int* width, int* height) {
    const uint32_t n = uint32_t(bank) % kBanks;
    if (!width || !height || n == 0) return nullptr;
    if (!banks[n].pixels && resolve_bank && !resolving) {
        resolving = 1;
        // The resolver takes height before width. Whatever it writes there is replaced below by
        // the size of the stored bank, or by 0 if it defined none.
        resolve_bank(n, n, height, width);
        resolving = 0;
    }
    *width = banks[n].width;
    *height = banks[n].height;
    return banks[n].pixels;
}

int mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count) {
    // The top six bits equal 13 for command bytes 0x34 to 0x37.
    if (!words || count != 9 || (words[0] >> 26) != 13) return 0;
    if (!arena_for(address, kPacketBytes, 0)) return 0;
    // With 0x12 on top of word 6 and 0x34 on top of word 3, the bank is 0x1234, or 4660.
    return int((words[6] >> 24) * 256 + (words[3] >> 24));
}

int mod_texture_packet_precision(uint32_t address, float perspective[3], float coordinates[6]) {
    if (!perspective || !coordinates || !arena_for(address, kPrecisionBytes, kPrecisionArena)) return 0;
    if (psx_mod_read_word(address + kPacketBytes) != kPrecisionMagic) return 0;
    for (int i = 0; i < 9; ++i) {
        // The tag sits at byte 36 and the nine floats at 40 to 75, three perspective values before
        // six coordinates.
        const float v = read_float(address + 40 + uint32_t(i) * 4);
        if (!std::isfinite(v)) return 0;
        if (i < 3) {
            if (!(v > 0.0f && v <= 1.0f)) return 0;
            perspective[i] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
            coordinates[i - 3] = v;
        }
    }
    return 1;
}

}  // extern "C"

int mod_texture_bank_batchable(int bank_draw, int mask_check, int mode) {
    // As an unsigned value a negative mode matches none of the accepted ones; mode 2 is refused
    // too.
    const uint32_t m = uint32_t(mode);
    return bank_batching && bank_draw != 0 && !mask_check && (m == 0 || m == 1 || m == 3) ? 1 : 0;
}
