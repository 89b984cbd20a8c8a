// Decode cases computed by mdec_model.py from random coefficient blocks it encoded:
// one command word, its input halfwords and the exact output bytes, with the result
// counters the decoder must report.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct MdecVector {
    const char* name;
    uint32_t command;
    uint32_t halfwords;
    const uint16_t* input;
    uint32_t bytes;
    const uint8_t* output;
    uint32_t units;
    uint32_t stop_reason;
    uint32_t input_pos;
    uint32_t blocks;
};

#include "mdec_vectors.inc"

inline const MdecVector& mdec_vector(const char* name) {
    for (const MdecVector& v : kVectors)
        if (strcmp(v.name, name) == 0) return v;
    return kVectors[0];
}

// Command 2 with both quantisation tables, then command 3 with the scale matrix.
inline std::vector<uint32_t> mdec_table_words(const uint8_t* quant128, const uint16_t* scale64) {
    std::vector<uint32_t> words = {2u << 29 | 1};
    for (int i = 0; i < 128; i += 4)
        words.push_back(quant128[i] | quant128[i + 1] << 8 | quant128[i + 2] << 16 |
                        uint32_t(quant128[i + 3]) << 24);
    words.push_back(3u << 29);
    for (int i = 0; i < 64; i += 2) words.push_back(scale64[i] | uint32_t(scale64[i + 1]) << 16);
    return words;
}

inline std::vector<uint32_t> mdec_input_words(const MdecVector& v) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < v.halfwords; i += 2)
        words.push_back(v.input[i] | uint32_t(v.input[i + 1]) << 16);
    return words;
}
