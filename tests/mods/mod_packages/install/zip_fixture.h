// Archives and DEFLATE streams made by hand for the installer's tests: a
// ZIP builder whose every field can be overridden (payloads stored, or raw
// DEFLATE from zlib) and a bit writer for streams built from the format's
// own definition.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Raw DEFLATE (no zlib header) of `data`.
inline Bytes zlib_deflate(const Bytes& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&stream, uLong(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's own raw inflate: true only for a complete stream of exactly `size` bytes.
inline bool zlib_inflate(const Bytes& stream_bytes, size_t size, Bytes& out) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    // One spare byte exposes a stream that is too long: with size 37 and 38 real bytes, total_out
    // ends at 38 and the check fails.
    out.assign(size + 1, 0);
    stream.next_in = const_cast<Bytef*>(stream_bytes.data());
    stream.avail_in = uInt(stream_bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END && out.size() == size;
}

inline uint32_t crc_of(const Bytes& data) {
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

// One archive member. The overrides bend headers and leave `data` as the true content: crc goes to
// both headers, the two sizes and local_offset to the directory record alone, local_signature to
// the local header alone.
struct ZipMember {
    std::string name;
    Bytes data;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t external_attributes = 0;
    // Each left unset is computed from `data` and `method`.
    std::optional<Bytes> payload;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_offset;
    std::optional<uint32_t> local_signature;
    // Count of zero bytes put after the name in the local header. The directory record states no
    // extra field, so a reader must take this length from the local header to find the payload.
    uint16_t local_extra = 0;
};

class ZipBuilder {
  public:
    // The returned reference points into `members`, so another add() may invalidate it; change the
    // member before adding the next.
    ZipMember& add(const std::string& name, const std::string& data = {}, uint16_t method = 0) {
        ZipMember member;
        member.name = name;
        member.data = bytes_of(data);
        member.method = method;
        members.push_back(member);
        return members.back();
    }

    // Writes local headers with their payloads, then the directory, then the end record, in that
    // order because the later parts need offsets and sizes of the earlier ones. It changes no
    // member, so it can be called again after an override.
    Bytes build() const {
        Bytes out;
        std::vector<uint32_t> offsets;
        for (const ZipMember& m : members) {
            offsets.push_back(uint32_t(out.size()));
            const Bytes payload = payload_of(m);
            put32(out, m.local_signature.value_or(0x04034B50));
            put16(out, 20);
            put16(out, m.flags);
            put16(out, m.method);
            put32(out, 0);  // time and date
            put32(out, crc_value(m));
            put32(out, uint32_t(payload.size()));
            put32(out, uint32_t(m.data.size()));
            put16(out, uint16_t(m.name.size()));
            put16(out, m.local_extra);
            out.insert(out.end(), m.name.begin(), m.name.end());
            out.insert(out.end(), m.local_extra, 0);
            out.insert(out.end(), payload.begin(), payload.end());
        }
        const uint32_t directory = uint32_t(out.size());
        for (size_t i = 0; i < members.size(); ++i) {
            const ZipMember& m = members[i];
            put32(out, 0x02014B50);
            put16(out, 0x031E);  // made by Unix
            put16(out, 20);
            put16(out, m.flags);
            put16(out, m.method);
            put32(out, 0);
            put32(out, crc_value(m));
            put32(out, m.compressed_size.value_or(uint32_t(payload_of(m).size())));
            put32(out, m.uncompressed_size.value_or(uint32_t(m.data.size())));
            put16(out, uint16_t(m.name.size()));
            put16(out, 0);
            put16(out, 0);
            put16(out, 0);
            put16(out, 0);
            // With a Unix host in the made-by field, the upper 16 bits are the Unix file mode.
            put32(out, m.external_attributes);
            put32(out, m.local_offset.value_or(offsets[i]));
            out.insert(out.end(), m.name.begin(), m.name.end());
        }
        const uint32_t directory_size = uint32_t(out.size()) - directory;
        put32(out, 0x06054B50);
        put16(out, 0);
        put16(out, 0);
        // The count is written twice, for this disk and for the whole archive; an override changes
        // both.
        put16(out, uint16_t(total.value_or(uint32_t(members.size()))));
        put16(out, uint16_t(total.value_or(uint32_t(members.size()))));
        put32(out, directory_size_override.value_or(directory_size));
        put32(out, directory_offset.value_or(directory));
        put16(out, uint16_t(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }

    std::vector<ZipMember> members;
    std::string comment;
    Bytes trailing;  // after the end record, outside its comment
    std::optional<uint32_t> total;
    std::optional<uint32_t> directory_offset;
    std::optional<uint32_t> directory_size_override;

  private:
    static void put16(Bytes& out, uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    // Low half first, so 0x04034B50 becomes the bytes 50 4B 03 04.
    static void put32(Bytes& out, uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    }
    static Bytes payload_of(const ZipMember& m) {
        // An explicit payload wins over the method. Methods other than 8 get the data as it is.
        if (m.payload) return *m.payload;
        return m.method == 8 ? zlib_deflate(m.data) : m.data;
    }
    static uint32_t crc_value(const ZipMember& m) {
        // Taken over the uncompressed data, so an overridden payload leaves the checksum of the
        // intended content.
        return m.crc.value_or(crc_of(m.data));
    }
};

// DEFLATE bits: header fields least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
  public:
    BitWriter& bits(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) put((value >> i) & 1);
        return *this;
    }
    BitWriter& code(uint32_t value, uint32_t length) {
        // Highest bit first: code(6, 3) puts 1, 1, 0, where bits(6, 3) puts 0, 1, 1.
        for (uint32_t i = length; i-- > 0;) put((value >> i) & 1);
        return *this;
    }
    BitWriter& align() {
        while (used_ != 0) put(0);
        return *this;
    }
    BitWriter& byte(uint8_t value) {
        align();
        out_.push_back(value);
        return *this;
    }
    const Bytes& bytes() const {
        return out_;
    }

  private:
    void put(uint32_t bit) {
        // used_ counts the bits taken in the last byte, and 0 means the next bit opens a new one.
        // Bits fill from the lowest place, so 1, 0, 1 gives 0x05.
        if (used_ == 0) out_.push_back(0);
        out_.back() |= uint8_t(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    uint32_t used_ = 0;
};

// The fixed literal/length code, as the format's table lists it.
inline void fixed_symbol(BitWriter& w, uint32_t symbol) {
    // Symbol 65 becomes 0x30 + 65 = 0x71 in 8 bits, and the end-of-block symbol 256 becomes seven
    // zero bits.
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}

// Canonical codes for a list of lengths (the format's three-step recipe).
struct Code {
    uint32_t value = 0;
    uint32_t length = 0;
};
// Lengths must not exceed 15, the last index of the two arrays. For {2, 1, 3, 3} the first codes
// of lengths 1, 2 and 3 come out as 0, 2 and 6, so the symbols get 10, 0, 110 and 111.
inline std::vector<Code> canonical(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    // Unused symbols have length 0 and must take no code space.
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<Code> codes(lengths.size());
    for (size_t n = 0; n < lengths.size(); ++n)
        if (lengths[n] != 0) codes[n] = {next[lengths[n]]++, lengths[n]};
    return codes;
}

// One step of a dynamic block's length list: a code-length symbol and the
// value of its extra bits.
struct LengthStep {
    // Symbol 16 repeats the previous length, 17 and 18 run zeros. `extra` is the raw field, not
    // the run: symbol 18 with extra 0 means 11 zeros.
    uint32_t symbol;
    uint32_t extra = 0;
};

// A dynamic block header. The code-length code is complete: symbols 0-12
// of length 4, 13-18 of length 5. Without `steps` each length is sent as
// itself.
inline void dynamic_header(BitWriter& w, bool final_block, const std::vector<uint8_t>& literal_lengths,
                           const std::vector<uint8_t>& distance_lengths, std::vector<LengthStep> steps = {}) {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> cl(19);
    for (int s = 0; s < 19; ++s) cl[s] = s <= 12 ? 4 : 5;
    const std::vector<Code> cl_codes = canonical(cl);
    w.bits(final_block ? 1 : 0, 1).bits(2, 2);
    // Needs at least 257 literal lengths and one distance length, or the unsigned subtraction
    // wraps. The 15 stands for 19 - 4: all 19 code-length lengths are sent.
    w.bits(uint32_t(literal_lengths.size() - 257), 5).bits(uint32_t(distance_lengths.size() - 1), 5).bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(cl[kOrder[i]], 3);
    // Literal and distance lengths form one run. When steps are given, the two vectors supply just
    // the counts, and the steps alone decide which lengths are sent.
    if (steps.empty()) {
        for (uint8_t l : literal_lengths) steps.push_back({l});
        for (uint8_t l : distance_lengths) steps.push_back({l});
    }
    static const uint32_t kExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    for (const LengthStep& step : steps) {
        w.code(cl_codes[step.symbol].value, cl_codes[step.symbol].length);
        w.bits(step.extra, kExtraBits[step.symbol]);
    }
}

}  // namespace zip_test
