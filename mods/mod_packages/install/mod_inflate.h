// A DEFLATE decoder for package archives: canonical Huffman codes read one
// bit at a time, no lookup tables. Archives are small and installs rare, so
// plainness wins over speed; every bound is checked against the caller's
// expected output size before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuelvaronV4 {

// Compressed input: bits are consumed least significant first, the buffer
// refilled one byte at a time.
struct DeflateBits {
    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;
    uint64_t buffer = 0;
    uint32_t count = 0;
};

// A canonical code: how many codes each length 0..15 has, and the symbols
// with a non-zero length ordered by length, then by symbol value.
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// False when a length exceeds 15, every length is zero or the code is
// over-subscribed; an incomplete code is accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code);
// False when no code matches within 15 bits or the input runs out.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t& symbol);
// The stream decoded into exactly `expected` bytes; false on any malformed
// block, on output that would pass `expected`, or on output short of it.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

}  // namespace QuelvaronV4
