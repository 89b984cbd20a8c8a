/*
 * Keeps a merged list of patched ranges and publishes one word that tells translated code whether
 * to ask about them. Noting a patch, clearing the list or changing the hook count republishes that
 * word. Queries compare RAM with the text image at the time of asking, so a patch whose original
 * bytes are back no longer counts, though it stays in the list.
 */
#include "runtime/machine/patched_code.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

extern "C" uint32_t g_psx_native_entry_checks = 0;

namespace {

struct Patch {
    uint32_t lo, hi;  // physical [lo, hi)
};

struct PatchedCode {
    std::vector<Patch> patches;  // sorted by lo, none overlapping or touching
    uint32_t hooks = 0;
};
PatchedCode s_patched;

void publish() {
    g_psx_native_entry_checks = s_patched.hooks + uint32_t(s_patched.patches.size());
}

// The RAM bytes of [lo, hi) against the image the text was translated from.
bool differs_from_image(uint32_t lo, uint32_t hi) {
    const uint8_t* ram = memory_get_ram_ptr();
    // A range past the end of RAM gets no image and counts as different; this also keeps memcmp
    // from reading beyond RAM.
    const uint8_t* image = hi <= g_psx_ram_size ? dirty_ram_text_image_bytes(lo, hi - lo) : nullptr;
    return !ram || !image || memcmp(ram + lo, image, hi - lo) != 0;
}

}  // namespace

extern "C" {

void psx_code_patch_note(uint32_t offset, uint32_t length) {
    dirty_ram_mark_executable_range(offset, length);
    if (length == 0) return;
    // An end that wraps past 32 bits is clamped to the top.
    Patch p{offset, offset + length < offset ? 0xFFFFFFFFu : offset + length};
    std::vector<Patch>& v = s_patched.patches;
    // Merge with every kept patch it overlaps or touches.
    auto first =
        std::lower_bound(v.begin(), v.end(), p.lo, [](const Patch& a, uint32_t lo) { return a.hi < lo; });
    // Example: with [0x100, 0x200) and [0x300, 0x400) kept, noting 0x200 for 0x100 bytes touches
    // both and leaves the single patch [0x100, 0x400).
    auto last = first;
    while (last != v.end() && last->lo <= p.hi) {
        p.lo = std::min(p.lo, last->lo);
        p.hi = std::max(p.hi, last->hi);
        ++last;
    }
    first = v.erase(first, last);
    v.insert(first, p);
    publish();
}

int psx_code_patched_in(uint32_t lo, uint32_t hi) {
    const std::vector<Patch>& v = s_patched.patches;
    if (v.empty() || hi <= lo) return 0;
    const uint32_t length = hi - lo;
    // The length is taken before masking, so 0x80010000 to 0x80010040 becomes 0x00010000 to
    // 0x00010040.
    lo &= 0x1FFFFFFFu;
    hi = lo + length < lo ? 0xFFFFFFFFu : lo + length;
    // Finds the first patch ending after lo; unlike the merge above, merely touching is not
    // enough.
    auto it = std::upper_bound(v.begin(), v.end(), lo, [](uint32_t at, const Patch& a) { return at < a.hi; });
    for (; it != v.end() && it->lo < hi; ++it)
        if (differs_from_image(std::max(lo, it->lo), std::min(hi, it->hi))) return 1;
    return 0;
}

void psx_code_patches_reset(void) {
    s_patched.patches.clear();
    publish();
}

void psx_native_entry_checks_note_hooks(uint32_t hooks) {
    s_patched.hooks = hooks;
    publish();
}

uint32_t psx_code_patch_count(void) {
    return uint32_t(s_patched.patches.size());
}

}  // extern "C"
