/*
 * Computes checksums over memory buffers and applies IPS, IPS32 and BPS patches to a source image
 * without changing it. The patch's leading magic picks the applier. Both appliers build their
 * output in a Result, which frees the buffer on every early return and gives it up to the caller
 * once the patch has succeeded. Offsets, lengths and copy cursors read from a patch are checked
 * against the buffers before bytes move. BPS also checks CRC-32 values of the patch, the source
 * and the finished target, while IPS relies on size limits alone.
 */
#include "launcher/model/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "runtime/devices/digest.h"

namespace {

// Compares without the terminating NUL, and the length test comes before memcmp so that a short
// buffer is not read past its end.
bool starts_with(const uint8_t* p, size_t n, const char* magic) {
    const size_t m = std::strlen(magic);
    return p && n >= m && std::memcmp(p, magic, m) == 0;
}

// Needs s between 1 and 31: a shift of 0 would make the right-hand shift 32, which is undefined
// for a 32-bit value. The calls here use 1, 5 and 30.
uint32_t rotl(uint32_t v, int s) {
    return (v << s) | (v >> (32 - s));
}

// The bytes are widened to unsigned before shifting; as a promoted int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Folds one 64-byte block into the running state h. The caller must pass the blocks in order,
// since each one starts from the state the last one left.
void sha1_block(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Uses all five old values, so it must be computed before the shuffle below. The shuffle
        // runs from e up to a, so each value is copied before it is overwritten.
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// A growing result buffer; every failure path frees it.
struct Result {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t room = 0;

    ~Result() { std::free(data); }

    // Capacity doubles from 4096 until it fits: asking for 10000 bytes gives 16384. When realloc
    // fails the old block remains valid and is still held in data, so the destructor frees it.
    bool reserve(size_t want) {
        if (want <= room) return true;
        size_t next = room ? room : 4096;
        while (next < want) next *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, next));
        if (!grown) return false;
        data = grown;
        room = next;
        return true;
    }
    // Zero-extends up to `end`.
    bool extend(size_t end) {
        // Never shrinks. A patch record that lands inside the existing bytes leaves size alone,
        // and a gap before a later record reads as zeros.
        if (end <= size) return true;
        if (!reserve(end)) return false;
        std::memset(data + size, 0, end - size);
        size = end;
        return true;
    }
    // Hands ownership to the caller. Clearing data is what keeps the destructor from freeing the
    // buffer just given away.
    void release(uint8_t** out, size_t* out_size) {
        *out = data;
        *out_size = size;
        data = nullptr;
    }
};

struct IpsForm {
    size_t width;  // offset bytes
    const char* end_marker;
};

size_t ips_limit(size_t source_size) {
    // Testing against a sixteenth of the maximum first keeps the multiplication from overflowing.
    // A 512 KiB source scales to 8 MiB and is raised to the 16 MiB floor; a 4 MiB source gets 64
    // MiB; anything above 16 MiB gets the full 256 MiB.
    const size_t scaled = source_size > kRomPatchMaxBytes / 16 ? kRomPatchMaxBytes : source_size * 16;
    const size_t limit = scaled > kRomPatchIpsFloor ? scaled : kRomPatchIpsFloor;
    return limit < kRomPatchMaxBytes ? limit : kRomPatchMaxBytes;
}

// Reads a BPS number: at most 10 bytes, refused on overflow.
bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
    // Seven bits per byte, lowest first, and a set top bit marks the last byte. Each continuation
    // also adds the new shift, so no value has two encodings. The byte 0x80 gives 0; the bytes
    // 0x00 0x80 give 128, all of it from that addition.
    uint64_t data = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end) return false;
        const uint8_t x = p[(*pos)++];
        const uint64_t part = uint64_t{x & 0x7Fu};
        if (part && shift > UINT64_MAX / part) return false;
        if (data > UINT64_MAX - part * shift) return false;
        data += part * shift;
        if (x & 0x80) {
            *value = data;
            return true;
        }
        if (shift > UINT64_MAX >> 7) return false;
        shift <<= 7;
        if (data > UINT64_MAX - shift) return false;
        data += shift;
    }
    return false;
}

// Moves a relative BPS copy cursor; false when it would leave [0, limit].
bool bps_move(uint64_t delta, size_t* cursor, size_t limit) {
    // The lowest bit is the sign and the rest is the distance: 5 moves back by 2, 4 moves forward
    // by 2. The cursor must already be within limit, or the subtraction in the forward check would
    // wrap.
    const uint64_t step = delta >> 1;
    if (delta & 1) {
        if (step > *cursor) return false;
        *cursor -= static_cast<size_t>(step);
    } else {
        if (step > limit - *cursor) return false;
        *cursor += static_cast<size_t>(step);
    }
    return true;
}

// State carried from one action to the next. out is both the number of target bytes written and
// the next write position; source_rel and target_rel keep their places between copy actions,
// because each copy encodes a move from where the last one ended.
struct BpsRun {
    const uint8_t* source;
    size_t source_size;
    const uint8_t* patch;
    size_t body_end;
    uint8_t* target;
    size_t target_size;
    size_t pos = 0;
    size_t out = 0;
    size_t source_rel = 0;
    size_t target_rel = 0;
};

bool bps_action(BpsRun& r) {
    uint64_t data = 0;
    if (!bps_number(r.patch, r.body_end, &r.pos, &data)) return false;
    // The low two bits select the action and the rest is the length minus one. A value of 13 is
    // action 1 with 4 bytes. The length is therefore at least 1, and the check below keeps it
    // within the unwritten part of the target.
    const uint64_t length = (data >> 2) + 1;
    if (length > r.target_size - r.out) return false;
    const size_t n = static_cast<size_t>(length);
    switch (data & 3) {
        case 0:  // SourceRead
            // This action has no offset of its own: it reads the source at the same position it
            // writes in the target.
            if (r.out + n > r.source_size) return false;
            std::memcpy(r.target + r.out, r.source + r.out, n);
            break;
        case 1:  // TargetRead
            // The literal bytes sit in the patch right after the action number, so pos has to step
            // over them before the next action is read.
            if (n > r.body_end - r.pos) return false;
            std::memcpy(r.target + r.out, r.patch + r.pos, n);
            r.pos += n;
            break;
        case 2: {  // SourceCopy
            uint64_t delta = 0;
            if (!bps_number(r.patch, r.body_end, &r.pos, &delta)) return false;
            if (!bps_move(delta, &r.source_rel, r.source_size)) return false;
            if (n > r.source_size - r.source_rel) return false;
            std::memcpy(r.target + r.out, r.source + r.source_rel, n);
            r.source_rel += n;
            break;
        }
        default: {  // TargetCopy: may overlap what it writes, byte by byte
            uint64_t delta = 0;
            if (!bps_number(r.patch, r.body_end, &r.pos, &delta)) return false;
            if (!bps_move(delta, &r.target_rel, r.out)) return false;
            // A forward byte loop, since the copy may read bytes it has just written. Starting one
            // byte behind out with a length of 5 repeats the last byte five times; memcpy would be
            // undefined there. The check refuses a read of a position not yet written.
            for (size_t i = 0; i < n; ++i) {
                if (r.target_rel >= r.out + i) return false;
                r.target[r.out + i] = r.target[r.target_rel++];
            }
            break;
        }
    }
    r.out += n;
    return true;
}

}  // namespace

extern "C" {

uint32_t dorvikui_crc32_compute(const void* data, size_t size) {
    // An empty buffer yields 0 without calling the routine, so a null pointer with size 0 is
    // accepted.
    return size ? crc32_compute(data, size) : 0;
}

void dorvikui_sha1_compute(const void* data, size_t size, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    for (; left >= 64; left -= 64, p += 64) sha1_block(h, p);
    uint8_t tail[128] = {};
    if (left) std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The padding needs the 0x80 byte and 8 length bytes. With 55 bytes left over, 55 + 9 is 64
    // and one block is enough; with 56 it is 65 and a second block is needed.
    const size_t blocks = left + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t{size} * 8;
    // The message length in bits goes into the last 8 bytes, most significant first, which is why
    // it is written backwards from the end of the final block.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha1_block(h, tail + 64 * b);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
}

void dorvikui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}

void dorvikui_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
    psx_sha256_compute(data, size, out);
}

int32_t ips_detect_format(const uint8_t* patch, size_t patch_size) {
    if (!patch || patch_size < 4) return 0;
    if (patch_size > 4 && starts_with(patch, patch_size, "PATCH")) return 1;
    if (patch_size > 4 && starts_with(patch, patch_size, "IPS32")) return 2;
    if (starts_with(patch, patch_size, "BPS1")) return 3;
    return 0;
}

// Works on a copy of the source and applies the records in file order, so a later record
// overwrites an earlier one where they overlap. On failure out and out_size are left untouched.
int32_t ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                  uint8_t** out, size_t* out_size) {
    if (!out || !out_size || (source_size && !source) || !patch || patch_size <= 4) return 0;
    IpsForm form;
    if (starts_with(patch, patch_size, "PATCH")) form = {3, "EOF"};
    else if (starts_with(patch, patch_size, "IPS32")) form = {4, "EEOF"};
    else return 0;
    if (patch_size < 5 + form.width) return 0;
    Result r;
    if (!r.reserve(source_size ? source_size : 4096)) return 0;
    if (source_size) std::memcpy(r.data, source, source_size);
    r.size = source_size;
    const size_t limit = ips_limit(source_size);
    size_t pos = 5;
    while (patch_size - pos >= form.width) {
        // The marker has the same width as an offset, so it is tested before the bytes are read as
        // a number. Anything after it is ignored, and the loop also ends when too few bytes remain
        // for another offset.
        if (std::memcmp(patch + pos, form.end_marker, form.width) == 0) break;
        size_t offset = 0;
        for (size_t i = 0; i < form.width; ++i) offset = (offset << 8) | patch[pos + i];
        pos += form.width;
        if (patch_size - pos < 2) return 0;
        size_t size = (size_t{patch[pos]} << 8) | patch[pos + 1];
        pos += 2;
        const uint8_t* bytes = nullptr;
        uint8_t fill = 0;
        if (size > 0) {
            if (patch_size - pos < size) return 0;
            bytes = patch + pos;
            pos += size;
        } else {
            // A size of 0 means a run: a 16-bit count and one byte to repeat. The bytes 00 10 FF
            // write sixteen bytes of FF.
            if (patch_size - pos < 3) return 0;
            size = (size_t{patch[pos]} << 8) | patch[pos + 1];
            fill = patch[pos + 2];
            pos += 3;
        }
        // The offset is tested first so that limit - offset cannot wrap.
        if (offset > limit || size > limit - offset) return 0;
        if (!r.extend(offset + size)) return 0;
        if (bytes) std::memcpy(r.data + offset, bytes, size);
        else std::memset(r.data + offset, fill, size);
    }
    r.release(out, out_size);
    return 1;
}

int32_t bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                  uint8_t** out, size_t* out_size) {
    // 19 bytes is the smallest possible patch: 4 of magic, three one-byte numbers and 12 of
    // checksums.
    if (!out || !out_size || (source_size && !source) || !patch || patch_size <= 18) return 0;
    if (!starts_with(patch, patch_size, "BPS1")) return 0;
    const size_t body_end = patch_size - 12;
    const uint32_t source_crc = load_le32(patch + body_end);
    const uint32_t target_crc = load_le32(patch + body_end + 4);
    const uint32_t patch_crc = load_le32(patch + body_end + 8);
    // The patch's own checksum covers everything but its last four bytes. It is tested before the
    // header numbers are parsed, so damaged patches are turned away early.
    if (dorvikui_crc32_compute(patch, patch_size - 4) != patch_crc) return 0;
    if (dorvikui_crc32_compute(source, source_size) != source_crc) return 0;
    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, metadata = 0;
    if (!bps_number(patch, body_end, &pos, &declared_source) || declared_source != source_size) return 0;
    if (!bps_number(patch, body_end, &pos, &target_size) || target_size > kRomPatchMaxBytes) return 0;
    if (!bps_number(patch, body_end, &pos, &metadata) || metadata > body_end - pos) return 0;
    pos += static_cast<size_t>(metadata);
    Result r;
    // The whole target is reserved up front, because BpsRun keeps a raw pointer that a later
    // realloc could invalidate. An empty target still reserves something, so success hands back a
    // non-null pointer.
    if (!r.reserve(target_size ? static_cast<size_t>(target_size) : 1)) return 0;
    BpsRun run{source, source_size, patch, body_end, r.data, static_cast<size_t>(target_size)};
    run.pos = pos;
    while (run.pos < body_end)
        if (!bps_action(run)) return 0;
    // The buffer starts uninitialised, so stopping short of the declared size must fail; otherwise
    // unwritten bytes would reach the caller.
    if (run.out != run.target_size) return 0;
    if (dorvikui_crc32_compute(r.data, run.out) != target_crc) return 0;
    r.size = run.out;
    r.release(out, out_size);
    return 1;
}

// Everything without the BPS magic goes to ips_apply, which itself refuses an unknown header, a
// null patch or one that is too short.
int32_t rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                        uint8_t** out, size_t* out_size) {
    if (patch && patch_size >= 4 && starts_with(patch, patch_size, "BPS1"))
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

}  // extern "C"
