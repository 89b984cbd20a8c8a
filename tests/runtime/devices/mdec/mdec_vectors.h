// Decode cases computed by mdec_model.py from random coefficient blocks it encoded:
// one command word, its input halfwords and the exact output bytes, with the result
// counters the decoder must report.
#pragma once

#include <cstdint>
#include <cstring>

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
