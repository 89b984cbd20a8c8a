/*
 * Checks the DEFLATE decoder from three sides: its Huffman table builder and symbol reader alone,
 * streams written bit by bit, and streams compressed by zlib. A BitWriter collects the bits, the
 * local inflate wrapper passes them to inflate_deflate with the expected output size, and the
 * tests compare the bytes or expect false. zlib's own decoder runs on some of the hand-made
 * streams, to confirm that they are valid or to pin down where the two decoders differ.
 */
#include "mods/mod_packages/install/mod_inflate.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "mods/mod_packages/install/zip_fixture.h"

using namespace QuelvaronV4;
using namespace zip_test;

namespace {

// Takes its arguments in the order zlib_inflate does, so a test can give both decoders the same
// stream and size.
bool inflate(const Bytes& stream, size_t expected, Bytes& out) {
    return inflate_deflate(stream.data(), stream.size(), expected, out);
}

// Literal and length lengths with only 'a' (97), 'b' (98) and end of block
// present, each given `length`.
std::vector<uint8_t> three_literals(uint8_t length) {
    // 257 entries reach exactly to symbol 256, end of block; a length of 0 means the symbol has no
    // code. With length 2 the three symbols take three of the four possible codes, which leaves
    // the code incomplete until a caller adds a fourth.
    std::vector<uint8_t> lengths(257, 0);
    lengths['a'] = lengths['b'] = lengths[256] = length;
    return lengths;
}

}  // namespace

TEST(ModInflateTest, HuffmanBuildFollowsTheCanonicalOrder) {
    // The format's own example: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H.
    DeflateHuffman code;
    ASSERT_TRUE(build_huffman({3, 3, 3, 3, 3, 2, 4, 4}, code));
    EXPECT_EQ(code.counts[2], 1);
    EXPECT_EQ(code.counts[3], 5);
    EXPECT_EQ(code.counts[4], 2);
    EXPECT_EQ(code.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
    // F = 00, A = 010, E = 110, G = 1110, H = 1111.
    BitWriter w;
    // Each length starts at the code after the last shorter one, shifted left by one bit: after 00
    // comes 01, giving 010 for A; E is the fifth of that length, 110; then 111 gives 1110 for G.
    // The five codes take 2 + 3 + 3 + 4 + 4 = 16 bits, two full bytes, so no padding is left that
    // could decode as a sixth symbol.
    w.code(0b00, 2).code(0b010, 3).code(0b110, 3).code(0b1110, 4).code(0b1111, 4);
    DeflateBits bits{w.bytes().data(), w.bytes().data() + w.bytes().size()};
    std::vector<uint16_t> decoded;
    for (int i = 0; i < 5; ++i) {
        uint16_t symbol = 0;
        ASSERT_TRUE(decode_symbol(bits, code, symbol));
        decoded.push_back(symbol);
    }
    EXPECT_EQ(decoded, (std::vector<uint16_t>{5, 0, 4, 6, 7}));
    uint16_t symbol = 0;
    EXPECT_FALSE(decode_symbol(bits, code, symbol)) << "input ran out";

    // Refused: a length of 16, nothing but zeros, over-subscription; an
    // incomplete code is fine, and a bit pattern outside it fails to decode.
    EXPECT_FALSE(build_huffman({16, 1}, code));
    EXPECT_FALSE(build_huffman({0, 0, 0}, code));
    EXPECT_FALSE(build_huffman({1, 1, 1}, code));
    // Lengths 1 and 2 give the codes 0 and 10, so input that starts with 11 matches neither.
    ASSERT_TRUE(build_huffman({1, 0, 2}, code));
    const uint8_t ones[2] = {0xFF, 0xFF};
    DeflateBits all_ones{ones, ones + 2};
    EXPECT_FALSE(decode_symbol(all_ones, code, symbol));
}

TEST(ModInflateTest, HandBuiltStreamsDecode) {
    Bytes out;
    // Two stored blocks, the first not final, the second empty after a
    // partial byte of header bits.
    BitWriter stored;
    // LEN and its complement NLEN are 16 bits each, low byte first: 3 is 03 00 and its complement
    // FC FF. They start on a byte boundary, after the three header bits.
    stored.bits(0, 1).bits(0, 2).byte(3).byte(0).byte(0xFC).byte(0xFF);
    for (char c : std::string("abc")) stored.byte(uint8_t(c));
    stored.bits(1, 1).bits(0, 2).byte(0).byte(0).byte(0xFF).byte(0xFF);
    ASSERT_TRUE(inflate(stored.bytes(), 3, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");

    // Fixed block: 'a', then length 5 at distance 1 (the match overlaps
    // itself), then a length-3 match at distance 2, then junk after the end.
    BitWriter fixed;
    fixed.bits(1, 1).bits(1, 2);
    fixed_symbol(fixed, 'a');
    fixed_symbol(fixed, 259);  // length 5
    fixed.code(0, 5);          // distance 1
    fixed_symbol(fixed, 'b');
    fixed_symbol(fixed, 257);  // length 3
    fixed.code(1, 5);          // distance 2
    fixed_symbol(fixed, 256);
    fixed.byte(0xDE).byte(0xAD);
    // The output grows to 1, 6, 7 and 10 bytes. The last match copies 'a' and 'b', then the 'a' it
    // has just written. The two bytes after end of block must not count as a failure.
    ASSERT_TRUE(inflate(fixed.bytes(), 10, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaaaababa");
    Bytes zlib_out;
    EXPECT_TRUE(zlib_inflate(fixed.bytes(), 10, zlib_out));
    EXPECT_EQ(zlib_out, out);

    // Dynamic block with a complete code: "abba".
    BitWriter dynamic;
    std::vector<uint8_t> lit = three_literals(2);
    lit['c'] = 2;  // four codes of length 2: complete
    dynamic_header(dynamic, true, lit, {1, 1});
    const std::vector<Code> codes = canonical(lit);
    for (uint32_t s : {uint32_t('a'), uint32_t('b'), uint32_t('b'), uint32_t('a'), 256u})
        dynamic.code(codes[s].value, codes[s].length);
    ASSERT_TRUE(inflate(dynamic.bytes(), 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abba");
    EXPECT_TRUE(zlib_inflate(dynamic.bytes(), 4, zlib_out));
}

TEST(ModInflateTest, OurRulesWhereZlibDiffers) {
    Bytes out, zlib_out;
    // An incomplete literal code (three codes of length 2) is accepted here;
    // zlib refuses it.
    BitWriter incomplete;
    const std::vector<uint8_t> lit = three_literals(2);
    dynamic_header(incomplete, true, lit, {1, 1});
    const std::vector<Code> codes = canonical(lit);
    for (uint32_t s : {uint32_t('b'), uint32_t('a'), 256u}) incomplete.code(codes[s].value, codes[s].length);
    EXPECT_TRUE(inflate(incomplete.bytes(), 2, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "ba");
    EXPECT_FALSE(zlib_inflate(incomplete.bytes(), 2, zlib_out));

    // A distance code without any code is refused even when no match
    // follows; zlib accepts it.
    BitWriter no_distances;
    // The literal code is complete, with 0 for 'a' and 1 for end of block, so the single distance
    // length of 0 is what decides the result.
    std::vector<uint8_t> two(257, 0);
    two['a'] = two[256] = 1;
    dynamic_header(no_distances, true, two, {0});
    no_distances.code(0, 1).code(1, 1);  // 'a', end of block
    EXPECT_FALSE(inflate(no_distances.bytes(), 1, out));
    EXPECT_TRUE(zlib_inflate(no_distances.bytes(), 1, zlib_out));
}

TEST(ModInflateTest, MalformedStreamsFail) {
    using Make = std::function<void(BitWriter&)>;
    struct Case {
        const char* what;
        Make make;
        size_t expected;
    };
    const std::vector<uint8_t> lit = three_literals(2);
    const Case cases[] = {
        {"stored NLEN not the complement of LEN",
         [](BitWriter& w) { w.bits(1, 1).bits(0, 2).byte(1).byte(0).byte(0xFE).byte(0xFE).byte('x'); }, 1},
        {"stored block longer than the input",
         [](BitWriter& w) { w.bits(1, 1).bits(0, 2).byte(4).byte(0).byte(0xFB).byte(0xFF).byte('x'); }, 4},
        {"block type 3", [](BitWriter& w) { w.bits(1, 1).bits(3, 2).bits(0, 13); }, 0},
        {"over-subscribed code-length code",
         [](BitWriter& w) {
             w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
             // A length of 1 leaves room for two codes, so four of them ask for twice the space
             // there is.
             w.bits(1, 3).bits(1, 3).bits(1, 3).bits(1, 3);  // 16, 17, 18, 0 all length 1
         },
         0},
        {"code 16 before any length",
         [&](BitWriter& w) { dynamic_header(w, true, lit, {1, 1}, {{16, 0}}); }, 0},
        {"repeat past the total",
         [&](BitWriter& w) { dynamic_header(w, true, lit, {1, 1}, {{18, 127}, {18, 127}}); }, 0},
        {"literal/length symbol 286", [](BitWriter& w) { w.bits(1, 1).bits(1, 2); fixed_symbol(w, 286); }, 4},
        {"literal/length symbol 287", [](BitWriter& w) { w.bits(1, 1).bits(1, 2); fixed_symbol(w, 287); }, 4},
        {"distance symbol 30",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 257);
             // Fixed distance codes are five bits wide, so 30 and 31 can be written although the
             // format gives them no distance.
             w.code(30, 5);
         },
         4},
        {"distance symbol 31",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 257);
             w.code(31, 5);
         },
         4},
        {"distance beyond the output",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 257);
             // A match of length 3 would bring the output to exactly the 4 bytes expected, so the
             // distance alone must cause the failure.
             w.code(1, 5);  // distance 2 after one byte
             fixed_symbol(w, 256);
         },
         4},
        {"literal past the expected length",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 'a');
             fixed_symbol(w, 256);
         },
         1},
        {"match past the expected length",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 257);
             w.code(0, 5);
             fixed_symbol(w, 256);
         },
         3},
        {"fewer bytes than expected",
         [](BitWriter& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 256);
         },
         2},
        {"no final block",
         [](BitWriter& w) {
             // The final-block bit is 0, so after this block the decoder needs another header,
             // even though the output already has its full size.
             w.bits(0, 1).bits(1, 2);
             fixed_symbol(w, 'a');
             fixed_symbol(w, 256);
         },
         1},
        {"no input at all", [](BitWriter&) {}, 0},
    };
    for (const Case& c : cases) {
        BitWriter w;
        c.make(w);
        Bytes out;
        EXPECT_FALSE(inflate(w.bytes(), c.expected, out)) << c.what;
    }
}

TEST(ModInflateTest, DecodesWhatZlibWrites) {
    std::mt19937 random(94);
    std::vector<Bytes> inputs = {{}, {'x'}};
    // The two largest sizes exceed the 65535 bytes a stored block can hold, so level 0 has to
    // split them into several blocks.
    for (size_t size : {size_t(100), size_t(5000), size_t(70000), size_t(150000)}) {
        Bytes noise(size), text(size), runs(size);
        for (size_t i = 0; i < size; ++i) {
            noise[i] = uint8_t(random());
            text[i] = uint8_t("the quick brown fox "[random() % 20]);
            runs[i] = uint8_t((i / (1 + random() % 300)) & 3);
        }
        inputs.push_back(noise);
        inputs.push_back(text);
        inputs.push_back(runs);
    }
    // The strategies lead zlib to different block contents: Z_HUFFMAN_ONLY writes no matches and
    // Z_FIXED no dynamic codes. All must decode, so the refusal of empty distance codes must not
    // hit what zlib writes for data without matches. With 14 inputs this makes 5 * 10 * 14 = 700
    // streams.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level = 0; level <= 9; ++level) {
            for (const Bytes& input : inputs) {
                const Bytes stream = zlib_deflate(input, level, strategy);
                Bytes out;
                ASSERT_TRUE(inflate(stream, input.size(), out))
                    << "level " << level << " strategy " << strategy << " size " << input.size();
                ASSERT_EQ(out, input);
            }
        }
    }
}
