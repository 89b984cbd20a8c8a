/*
 * Decodes a DEFLATE stream block by block into a vector that may not grow past the caller's
 * expected size. inflate_deflate reads a block's header, then either copies stored bytes or gets a
 * pair of Huffman codes, fixed or described in the block itself, and decodes symbols with them.
 * One input cursor and one output vector run through the whole stream, so a step resumes exactly
 * where the last one stopped and a match may reach back into earlier blocks. A false from any step
 * ends the decoding.
 */
#include "mods/mod_packages/install/mod_inflate.h"

namespace QuelvaronV4 {

namespace {

constexpr uint32_t kMaxCodeBits = 15;
constexpr uint16_t kEndOfBlock = 256;
constexpr uint16_t kLastLengthSymbol = 285;
constexpr uint16_t kLastDistanceSymbol = 29;

// Indexed by symbol minus 257; the extra bits are added to the base. Symbol 266 gives index 9,
// base 13 and one extra bit, so length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists its code-length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool need_bits(DeflateBits& bits, uint32_t wanted) {
    // A byte is loaded only when too few bits are held, so fewer than 8 remain after take_bits.
    // stored_block relies on this: reading further ahead would make it discard input.
    while (bits.count < wanted) {
        if (bits.position == bits.end) return false;
        bits.buffer |= uint64_t(*bits.position++) << bits.count;
        bits.count += 8;
    }
    return true;
}

bool take_bits(DeflateBits& bits, uint32_t wanted, uint32_t& value) {
    if (!need_bits(bits, wanted)) return false;
    // Asking for zero bits yields 0 and consumes nothing, so decode_block needs no special case
    // for symbols without extra bits.
    value = uint32_t(bits.buffer & ((uint64_t(1) << wanted) - 1));
    bits.buffer >>= wanted;
    bits.count -= wanted;
    return true;
}

bool stored_block(DeflateBits& bits, size_t expected, std::vector<uint8_t>& out) {
    // The buffer never holds a whole unread byte, so dropping it drops just
    // the rest of the current byte.
    bits.buffer = 0;
    bits.count = 0;
    if (bits.end - bits.position < 4) return false;
    const uint32_t length = uint32_t(bits.position[0]) | uint32_t(bits.position[1]) << 8;
    const uint32_t complement = uint32_t(bits.position[2]) | uint32_t(bits.position[3]) << 8;
    bits.position += 4;
    // The length is sent twice, the second time inverted: 5 comes with 0xFFFA. A mismatch means
    // the stream is damaged or out of step.
    if (length != (~complement & 0xFFFFu)) return false;
    // Compared by subtraction so that no sum can overflow; out.size() stays at or below expected,
    // so the difference cannot wrap.
    if (size_t(bits.end - bits.position) < length || expected - out.size() < length) return false;
    out.insert(out.end(), bits.position, bits.position + length);
    bits.position += length;
    return true;
}

bool fixed_codes(DeflateHuffman& literals, DeflateHuffman& distances) {
    // Symbols 286 and 287, like distances 30 and 31, get codes just to make the sets complete;
    // decode_block refuses them when they turn up.
    std::vector<uint8_t> lengths(288);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    return build_huffman(lengths, literals) && build_huffman(std::vector<uint8_t>(32, 5), distances);
}

bool dynamic_codes(DeflateBits& bits, DeflateHuffman& literals, DeflateHuffman& distances) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take_bits(bits, 5, hlit) || !take_bits(bits, 5, hdist) || !take_bits(bits, 4, hclen)) return false;
    const size_t literal_count = hlit + 257;
    const size_t total = literal_count + hdist + 1;
    std::vector<uint8_t> code_lengths(19, 0);
    // Lengths not sent stay zero, meaning unused. The 4-bit hclen gives at most 15 + 4 = 19
    // entries, the size of the order table.
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t length = 0;
        if (!take_bits(bits, 3, length)) return false;
        code_lengths[kCodeLengthOrder[i]] = uint8_t(length);
    }
    DeflateHuffman code_length_code;
    if (!build_huffman(code_lengths, code_length_code)) return false;
    // Literal and distance lengths are read as one run, since a repeat may start in the first set
    // and end in the second. They are split after the loop.
    std::vector<uint8_t> lengths(total, 0);
    size_t index = 0;
    while (index < total) {
        uint16_t symbol = 0;
        if (!decode_symbol(bits, code_length_code, symbol)) return false;
        if (symbol < 16) {
            lengths[index++] = uint8_t(symbol);
            continue;
        }
        uint32_t repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            // Symbol 16 copies the previous length 3 to 6 times, so it cannot come first. Symbols
            // 17 and 18 write zeros instead: 18 followed by the value 5 writes 5 + 11 = 16 of
            // them.
            if (index == 0 || !take_bits(bits, 2, repeat)) return false;
            value = lengths[index - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!take_bits(bits, 3, repeat)) return false;
            repeat += 3;
        } else if (symbol == 18) {
            if (!take_bits(bits, 7, repeat)) return false;
            repeat += 11;
        } else {
            return false;
        }
        // Keeps a repeat from writing past the end of lengths.
        if (total - index < repeat) return false;
        for (uint32_t i = 0; i < repeat; ++i) lengths[index++] = value;
    }
    const std::vector<uint8_t> literal_lengths(lengths.begin(), lengths.begin() + literal_count);
    const std::vector<uint8_t> distance_lengths(lengths.begin() + literal_count, lengths.end());
    return build_huffman(literal_lengths, literals) && build_huffman(distance_lengths, distances);
}

bool decode_block(DeflateBits& bits, const DeflateHuffman& literals, const DeflateHuffman& distances,
                  size_t expected, std::vector<uint8_t>& out) {
    for (;;) {
        uint16_t symbol = 0;
        if (!decode_symbol(bits, literals, symbol)) return false;
        if (symbol < kEndOfBlock) {
            // Equality is enough, because neither literals, matches nor stored blocks can take out
            // beyond expected.
            if (out.size() == expected) return false;
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == kEndOfBlock) return true;
        if (symbol > kLastLengthSymbol) return false;
        uint32_t extra = 0;
        if (!take_bits(bits, kLengthExtra[symbol - 257], extra)) return false;
        const size_t length = kLengthBase[symbol - 257] + extra;
        uint16_t distance_symbol = 0;
        if (!decode_symbol(bits, distances, distance_symbol) || distance_symbol > kLastDistanceSymbol) return false;
        if (!take_bits(bits, kDistanceExtra[distance_symbol], extra)) return false;
        const size_t distance = kDistanceBase[distance_symbol] + extra;
        // A match may not start before the first output byte. As the smallest distance is 1, empty
        // output is refused here too.
        if (distance > out.size() || expected - out.size() < length) return false;
        // Byte by byte: a distance shorter than the length repeats what this
        // very match just wrote.
        size_t from = out.size() - distance;
        for (size_t i = 0; i < length; ++i) out.push_back(out[from++]);
    }
}

}  // namespace

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
    code = DeflateHuffman();
    for (uint8_t length : lengths) {
        // Must come before the count: the length is used as an index into the 16 counters.
        if (length > kMaxCodeBits) return false;
        ++code.counts[length];
    }
    if (code.counts[0] == lengths.size()) return false;
    // Counts the codes still free at each length: every extra bit doubles them and the symbols of
    // that length use some up. Lengths {2, 1, 3, 3} leave 1, 1, then 0, a complete code; three
    // symbols of length 1 would give 2 - 3 = -1 and be refused.
    int32_t left = 1;
    for (uint32_t length = 1; length <= kMaxCodeBits; ++length) {
        left = 2 * left - code.counts[length];
        if (left < 0) return false;
    }
    // Each offset is where the symbols of that length begin. For {2, 1, 3, 3} lengths 1, 2 and 3
    // start at 0, 1 and 2, and the symbols end up as 1, 0, 2, 3; scanning in symbol order keeps
    // equal lengths sorted.
    uint32_t offsets[kMaxCodeBits + 1] = {};
    for (uint32_t length = 1; length < kMaxCodeBits; ++length)
        offsets[length + 1] = offsets[length] + code.counts[length];
    code.symbols.assign(lengths.size() - code.counts[0], 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = uint16_t(symbol);
    return true;
}

bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t& symbol) {
    // Canonical codes of one length are consecutive: after each bit, the code
    // read so far either falls among that length's codes or is past them.
    uint32_t value = 0, first = 0, index = 0;
    // `first` is the lowest code of the current length and `index` the place of its symbol. With
    // the lengths {2, 1, 3, 3}, the bits 1, 1, 0 are past the single codes of lengths 1 and 2; at
    // length 3 value and first are both 6 and index is 2, giving symbol 2.
    for (uint32_t length = 1; length <= kMaxCodeBits; ++length) {
        uint32_t bit = 0;
        if (!take_bits(bits, 1, bit)) return false;
        value |= bit;
        const uint32_t count = code.counts[length];
        if (value - first < count) {
            const size_t position = size_t(index) + (value - first);
            if (position >= code.symbols.size()) return false;
            symbol = code.symbols[position];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
    // Earlier contents are dropped. After a failure out may hold the part decoded so far, so the
    // result counts only when true is returned.
    out.clear();
    out.reserve(expected);
    DeflateBits bits;
    bits.position = data;
    bits.end = data + size;
    DeflateHuffman literals, distances;
    uint32_t final_block = 0;
    do {
        uint32_t type = 0;
        if (!take_bits(bits, 1, final_block) || !take_bits(bits, 2, type)) return false;
        bool ok = false;
        if (type == 0) ok = stored_block(bits, expected, out);
        else if (type == 1) ok = fixed_codes(literals, distances) && decode_block(bits, literals, distances, expected, out);
        else if (type == 2) ok = dynamic_codes(bits, literals, distances) && decode_block(bits, literals, distances, expected, out);
        if (!ok) return false;
    } while (!final_block);
    return out.size() == expected;
}

}  // namespace QuelvaronV4
