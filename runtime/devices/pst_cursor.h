// Little-endian cursors for device snapshots. A writer without a position only counts, which is
// how a device sizes its snapshot by running the same field list it writes; a value that does not
// fit before the end is not written and fails. A reader fails without moving when fewer bytes
// remain than asked or when it has no position.
#pragma once

#include <cstdint>
#include <cstring>

struct PstWriter {
    uint8_t* pos;
    uint8_t* end;
    uint32_t count;  // bytes written, or counted by a writer without a position
};

struct PstReader {
    const uint8_t* pos;
    const uint8_t* end;
};

inline PstWriter pst_writer(uint8_t* data, uint32_t length) {
    return {data, data ? data + length : nullptr, 0};
}
inline PstWriter pst_counter() {
    return {nullptr, nullptr, 0};
}
inline PstReader pst_reader(const uint8_t* data, uint32_t length) {
    return {data, data ? data + length : nullptr};
}

inline bool pst_w_bytes(PstWriter* w, const void* bytes, uint32_t n) {
    if (!w->pos) {
        w->count += n;
        return true;
    }
    if ((uint64_t)(w->end - w->pos) < n) return false;
    if (n) std::memcpy(w->pos, bytes, n);
    w->pos += n;
    w->count += n;
    return true;
}

inline bool pst_w_uint(PstWriter* w, uint64_t v, uint32_t n) {
    uint8_t bytes[8];
    for (uint32_t i = 0; i < n; i++) bytes[i] = (uint8_t)(v >> (8 * i));
    return pst_w_bytes(w, bytes, n);
}
inline bool pst_w_u8(PstWriter* w, uint8_t v) {
    return pst_w_bytes(w, &v, 1);
}
inline bool pst_w_u16(PstWriter* w, uint16_t v) {
    return pst_w_uint(w, v, 2);
}
inline bool pst_w_u32(PstWriter* w, uint32_t v) {
    return pst_w_uint(w, v, 4);
}
inline bool pst_w_u64(PstWriter* w, uint64_t v) {
    return pst_w_uint(w, v, 8);
}

inline bool pst_r_bytes(PstReader* r, void* out, uint32_t n) {
    if (!r->pos || (uint64_t)(r->end - r->pos) < n) return false;
    if (n) std::memcpy(out, r->pos, n);
    r->pos += n;
    return true;
}

inline bool pst_r_uint(PstReader* r, uint64_t* v, uint32_t n) {
    uint8_t bytes[8];
    if (!pst_r_bytes(r, bytes, n)) return false;
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; i++) value |= (uint64_t)bytes[i] << (8 * i);
    *v = value;
    return true;
}
inline bool pst_r_u8(PstReader* r, uint8_t* v) {
    return pst_r_bytes(r, v, 1);
}
inline bool pst_r_u16(PstReader* r, uint16_t* v) {
    uint64_t x = 0;
    if (!pst_r_uint(r, &x, 2)) return false;
    *v = (uint16_t)x;
    return true;
}
inline bool pst_r_u32(PstReader* r, uint32_t* v) {
    uint64_t x = 0;
    if (!pst_r_uint(r, &x, 4)) return false;
    *v = (uint32_t)x;
    return true;
}
inline bool pst_r_u64(PstReader* r, uint64_t* v) {
    return pst_r_uint(r, v, 8);
}

// Cursors that remember a failure, so a field list reads as a plain sequence and is checked once.
struct PstOut {
    PstWriter w;
    bool ok = true;
    void bytes(const void* p, uint32_t n) { ok = pst_w_bytes(&w, p, n) && ok; }
    void u8(uint8_t v) { ok = pst_w_u8(&w, v) && ok; }
    void u16(uint16_t v) { ok = pst_w_u16(&w, v) && ok; }
    void u32(uint32_t v) { ok = pst_w_u32(&w, v) && ok; }
    void u64(uint64_t v) { ok = pst_w_u64(&w, v) && ok; }
};

struct PstIn {
    PstReader r;
    bool ok = true;
    void bytes(void* p, uint32_t n) {
        if (ok && !pst_r_bytes(&r, p, n)) ok = false;
    }
    uint8_t u8() {
        uint8_t v = 0;
        if (ok && !pst_r_u8(&r, &v)) ok = false;
        return v;
    }
    uint16_t u16() {
        uint16_t v = 0;
        if (ok && !pst_r_u16(&r, &v)) ok = false;
        return v;
    }
    uint32_t u32() {
        uint32_t v = 0;
        if (ok && !pst_r_u32(&r, &v)) ok = false;
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        if (ok && !pst_r_u64(&r, &v)) ok = false;
        return v;
    }
    uint32_t left() const { return r.pos ? uint32_t(r.end - r.pos) : 0; }
};
