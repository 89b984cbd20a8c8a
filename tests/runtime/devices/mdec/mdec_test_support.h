// Shared helpers of the MDEC tests: the two ports, table uploads, feeding a decode
// command, draining its output, and a fixture that starts each test from mdec_init on
// the device harness with the default model (or the reference model it names).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "mdec_vectors.h"
#include "platform/plat_env.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace mdec_test {

constexpr uint32_t kData = 0x1F801820;
constexpr uint32_t kStatus = 0x1F801824;

inline void put(uint32_t word) {
    mdec_write(kData, word);
}
inline void control(uint32_t word) {
    mdec_write(kStatus, word);
}
inline uint32_t status() {
    return mdec_read(kStatus);
}

inline uint32_t decode_command(uint32_t depth, uint32_t words, uint32_t flags = 0) {
    return 1u << 29 | depth << 27 | flags | words;
}

inline std::vector<uint32_t> pack(const std::vector<uint16_t>& halfwords) {
    std::vector<uint32_t> words((halfwords.size() + 1) / 2);
    for (size_t i = 0; i < halfwords.size(); i++) words[i / 2] |= uint32_t(halfwords[i]) << (16 * (i % 2));
    return words;
}

// Both quantisation tables and the scale matrix through the data port.
inline void upload_tables(const uint8_t* quant128, const uint16_t* scale64) {
    for (uint32_t w : mdec_table_words(quant128, scale64)) put(w);
}

inline void upload_flat_tables(uint8_t quant, uint16_t scale) {
    uint8_t q[128];
    uint16_t s[64];
    memset(q, quant, sizeof q);
    for (uint16_t& v : s) v = scale;
    upload_tables(q, s);
}

// A decode command through the data port with its parameters.
inline void decode(uint32_t depth, const std::vector<uint16_t>& halfwords, uint32_t flags = 0) {
    const std::vector<uint32_t> words = pack(halfwords);
    put(decode_command(depth, uint32_t(words.size()), flags));
    for (uint32_t w : words) put(w);
}

// Every pending output byte, read a word at a time through the data port.
inline std::vector<uint8_t> drain() {
    std::vector<uint8_t> bytes;
    while (mdec_dma_read_ready()) {
        const uint32_t left = qmdec::mdec.output_size - qmdec::mdec.output_pos;
        const uint32_t word = mdec_read(kData);
        for (uint32_t i = 0; i < (left < 4 ? left : 4); i++) bytes.push_back(uint8_t(word >> (8 * i)));
    }
    return bytes;
}

inline MdecDebugState debug_state() {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    return s;
}

inline void select_model(const char* name) {
    if (name) {
        setenv("PSX_MDEC_SOURCE_MODEL", name, 1);
    } else {
        unsetenv("PSX_MDEC_SOURCE_MODEL");
    }
    plat_env_reset_cache();
}

}  // namespace mdec_test
