// Guest RAM, VRAM and the memory core's bless calls for the translation
// engine's suites: plain arrays and recorders.
#pragma once

#include <cstdint>
#include <vector>

struct XlateBlessCall {
    uint32_t offset;
    std::vector<uint8_t> bytes;  // empty for a kernel-bless note
    uint32_t length;
};

// 8 MB of RAM seen through a 2 MB mask, VRAM of 1024 x 512, recorders empty.
void xlate_fakes_reset();
uint8_t* xlate_fake_ram();
void xlate_fake_ram_put(uint32_t addr, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> xlate_fake_ram_get(uint32_t addr, uint32_t length);
void xlate_fake_ram_unavailable(bool unavailable);
uint16_t& xlate_fake_vram(int x, int y);
const std::vector<XlateBlessCall>& xlate_fake_text_blessings();
const std::vector<XlateBlessCall>& xlate_fake_kernel_notes();
