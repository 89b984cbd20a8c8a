// Little-endian byte cursors of the GPU's save images. A writer without a
// buffer only counts (sizing pass); a write that does not fit fails and stops
// the writer. A read that runs past the end fails and leaves the value as it
// was. Only files of runtime/gpu include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SnapWriter {
    uint8_t* pos;
    const uint8_t* end;
    uint32_t count = 0;
    bool failed = false;

    SnapWriter(uint8_t* buffer, uint32_t length) : pos(buffer), end(buffer ? buffer + length : nullptr) {}

    void bytes(const void* data, uint32_t n) {
        if (failed) return;
        if (pos != nullptr) {
            if (static_cast<size_t>(end - pos) < n) {
                failed = true;
                return;
            }
            std::memcpy(pos, data, n);
            pos += n;
        }
        count += n;
    }
    void u16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
};

struct SnapReader {
    const uint8_t* pos;
    const uint8_t* end;
    bool failed = false;

    SnapReader(const uint8_t* data, uint32_t length) : pos(data), end(data + length) {}

    bool take(uint32_t n) {
        if (failed || static_cast<size_t>(end - pos) < n) {
            failed = true;
            return false;
        }
        return true;
    }
    bool bytes(void* out, uint32_t n) {
        if (!take(n)) return false;
        std::memcpy(out, pos, n);
        pos += n;
        return true;
    }
    bool u16(uint16_t& v) {
        if (!take(2)) return false;
        v = static_cast<uint16_t>(pos[0] | (pos[1] << 8));
        pos += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (!take(4)) return false;
        v = static_cast<uint32_t>(pos[0]) | (static_cast<uint32_t>(pos[1]) << 8) |
            (static_cast<uint32_t>(pos[2]) << 16) | (static_cast<uint32_t>(pos[3]) << 24);
        pos += 4;
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool u64(uint64_t& v) {
        uint32_t lo, hi;
        if (!u32(lo) || !u32(hi)) return false;
        v = lo | (static_cast<uint64_t>(hi) << 32);
        return true;
    }
};
