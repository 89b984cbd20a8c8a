/*
 * Keeps RAM and VRAM in file-level buffers shared by the code under test and the test's own
 * helpers, so what one side writes the other reads back. Bless calls leave RAM alone and are
 * appended to two lists in call order. xlate_fakes_reset() restores all of it, the mask included.
 */
#include "tests/fakes/translation/xlate_fakes.h"

#include <cstring>

#include "runtime/gpu/gpu_renderer.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

namespace {
// Four times what the default mask reaches, so g_psx_ram_mask may be widened up to 0x7FFFFF and
// stay inside.
std::vector<uint8_t> s_ram(8u << 20);
std::vector<uint16_t> s_vram(1024 * 512);
std::vector<XlateBlessCall> s_text;
std::vector<XlateBlessCall> s_kernel;
bool s_unavailable = false;
}  // namespace

extern "C" {
uint32_t g_psx_ram_mask = 0x1FFFFF;

uint8_t* memory_get_ram_ptr(void) { return s_unavailable ? nullptr : s_ram.data(); }

void psx_kernel_bless_note_range(uint32_t offset, uint32_t length) { s_kernel.push_back({offset, {}, length}); }

void dirty_ram_text_bless(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    // Copies the bytes, so the record holds even if the caller reuses its buffer.
    s_text.push_back({offset, std::vector<uint8_t>(bytes, bytes + length), length});
}

uint16_t gr_vram_read(int x, int y) { return s_vram[size_t(y) * 1024 + size_t(x)]; }
void gr_vram_write(int x, int y, uint16_t pixel) { s_vram[size_t(y) * 1024 + size_t(x)] = pixel; }
}

void xlate_fakes_reset() {
    std::memset(s_ram.data(), 0, s_ram.size());
    std::fill(s_vram.begin(), s_vram.end(), 0);
    s_text.clear();
    s_kernel.clear();
    s_unavailable = false;
    g_psx_ram_mask = 0x1FFFFF;
}

uint8_t* xlate_fake_ram() { return s_ram.data(); }

void xlate_fake_ram_put(uint32_t addr, const std::vector<uint8_t>& bytes) {
    // The mask drops the segment bits and wraps: 0x80010000 lands at 0x10000, and 0x200000 at 0.
    for (size_t i = 0; i < bytes.size(); i++) s_ram[(addr + i) & g_psx_ram_mask] = bytes[i];
}

std::vector<uint8_t> xlate_fake_ram_get(uint32_t addr, uint32_t length) {
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; i++) out[i] = s_ram[(addr + i) & g_psx_ram_mask];
    return out;
}

// Affects memory_get_ram_ptr() alone; the helpers above still reach the buffer.
void xlate_fake_ram_unavailable(bool unavailable) { s_unavailable = unavailable; }
uint16_t& xlate_fake_vram(int x, int y) { return s_vram[size_t(y) * 1024 + size_t(x)]; }
const std::vector<XlateBlessCall>& xlate_fake_text_blessings() { return s_text; }
const std::vector<XlateBlessCall>& xlate_fake_kernel_notes() { return s_kernel; }
