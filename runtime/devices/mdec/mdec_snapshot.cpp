// MDEC snapshot (registers, tables, collected parameters, unread output and, with the
// reference model, that model's whole state) and the diagnostic views. A snapshot is
// parsed into a copy and checked completely before anything live changes.
#include <cstring>
#include <initializer_list>

#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace qmdec {
namespace {

// Written by put_all; parse also takes version 1, whose layout is the same and whose age field
// alone is read differently, in restored_decode_cycle.
constexpr uint32_t kVersion = 2;
// Fixed part before the variable data: 4 for the version, 56 for fourteen words, 8 flag bytes, 128
// for the quant tables, 128 for the scale table, 8 for the two counts and 8 for the age make 340.
// A field added to put_all changes this sum and the reads in parse.
constexpr uint32_t kHeaderBytes = 340;
// Exact size of what put_tail writes; parse_tail compares it for equality, so the two must change
// together.
constexpr uint32_t kTailBytes = 913;
// Caps on the counts a snapshot may claim, so a damaged count cannot ask for a huge buffer.
// 4194304 halfwords are 8388608 bytes, the same size as the output cap.
constexpr uint32_t kMaxInHalfwords = 4194304;
constexpr uint32_t kMaxOutBytes = 8388608;
constexpr uint32_t kMinInHalfwords = 256;
constexpr char kTailMagic[4] = {'S', 'M', 'F', '1'};
// Version 1 stored "never" as this age.
constexpr int64_t kVersion1NeverAge = 1000;
// Any negative age means that no colour decode has happened. It travels as an unsigned 64-bit
// value and turns negative again when parse casts it.
constexpr int64_t kNoAge = -1;

// Little-endian cursor; without a position it only counts. A value that does not fit
// before the end is not written and fails the write.
struct Writer {
    uint8_t* p;
    const uint8_t* end;
    uint64_t count = 0;
    bool ok = true;
    void bytes(const void* src, uint32_t n) {
        // Counted before the null test, so a run without a buffer yields the size that a real
        // write of the same state needs.
        count += n;
        if (!p) return;
        // Compares against the room left instead of forming p + n, which could point past the
        // buffer.
        if (uint64_t(end - p) < n) {
            ok = false;
            return;
        }
        // The output buffer may be null while it holds no bytes, and memcpy must not be given a
        // null pointer even for length 0.
        if (n) memcpy(p, src, n);
        p += n;
    }
    void le(uint64_t v, uint32_t n) {
        uint8_t b[8];
        for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(v >> (8 * i));
        bytes(b, n);
    }
    void u8(uint8_t v) { le(v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
};

// Fails without moving when fewer bytes remain than asked.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    bool bytes(void* dst, uint32_t n) {
        // Failure sticks: once ok is false, later reads fail too and the integer readers return 0.
        // A caller can therefore read a long run of fields and test ok once at the end.
        if (!ok || !p || uint64_t(end - p) < n) return ok = false;
        if (n) memcpy(dst, p, n);
        p += n;
        return true;
    }
    uint64_t le(uint32_t n) {
        uint8_t b[8] = {};
        if (!bytes(b, n)) return 0;
        uint64_t v = 0;
        for (uint32_t i = 0; i < n; i++) v |= uint64_t(b[i]) << (8 * i);
        return v;
    }
    uint8_t u8() { return uint8_t(le(1)); }
    uint16_t u16() { return uint16_t(le(2)); }
    uint32_t u32() { return uint32_t(le(4)); }
    uint64_t u64() { return le(8); }
    uint64_t left() const { return p ? uint64_t(end - p) : 0; }
};

// Everything parse extracts, held apart from the live state. The in and out pointers refer to the
// caller's snapshot bytes, so that data must stay valid until the restore has finished.
struct Parsed {
    uint32_t version;
    MdecState s;
    uint32_t n_in;
    uint32_t n_out;
    const uint8_t* in;
    const uint8_t* out;
    int64_t age;
    SourceMdec tail;
    int16_t cr[64];
    int16_t cb[64];
};

void put_scale(Writer& w, const int16_t* v, int n) {
    for (int i = 0; i < n; i++) w.u16(uint16_t(v[i]));
}

void get_scale(Reader& r, int16_t* v, int n) {
    for (int i = 0; i < n; i++) v[i] = int16_t(r.u16());
}

// Field order here is the file format; parse_tail reads in the same order.
void put_tail(Writer& w) {
    const SourceMdec& m = source_mdec;
    w.bytes(kTailMagic, 4);
    w.u32(m.block_cost);
    for (uint32_t v : m.in_fifo) w.u32(v);
    for (uint32_t v : m.out_fifo) w.u32(v);
    for (uint32_t v : m.block_out) w.u32(v);
    // The signed clock goes last, as its 32-bit pattern, because parse_tail reads the unsigned
    // fields through one pointer list and then converts the clock separately.
    for (uint32_t v : {m.in_read, m.in_count, m.out_read, m.out_count, m.cur_command, m.control, m.run_state,
                       m.in_command, m.coeff_index, m.block_word_count, m.block_index, m.block_out_count,
                       m.block_out_read, m.quant_write_index, m.scale_write_index, uint32_t(m.clock)})
        w.u32(v);
    w.u16(m.param_count);
    for (uint16_t v : m.block_words) w.u16(v);
    w.u8(m.ram_row);
    w.u8(m.ram_countdown);
    w.u8(m.ram_row_words);
    w.u32(m.fatal);
    put_scale(w, source_cr, 64);
    put_scale(w, source_cb, 64);
}

void put_all(Writer& w) {
    w.u32(kVersion);
    // The two zero words at the end are placeholders that parse reads and drops; they keep the
    // later fields at their offsets.
    for (uint32_t v :
         {mdec.command, mdec.expected_halfwords, mdec.last_status, mdec.decode_macroblocks,
          mdec.decode_blocks, mdec.decode_stop_reason, mdec.decode_input_pos, mdec.decode_input_end,
          mdec.dma_in_words, mdec.dma_out_words, mdec.dma_read_underflows, mdec.output_pos, 0u, 0u})
        w.u32(v);
    for (uint8_t v : {mdec.output_bit15, mdec.output_signed, mdec.output_depth, mdec.current_block, mdec.busy,
                      mdec.input_full, mdec.enable_dma_in, mdec.enable_dma_out})
        w.u8(v);
    w.bytes(mdec.quant_luma, 64);
    w.bytes(mdec.quant_chroma, 64);
    put_scale(w, mdec.scale, 64);
    w.u32(mdec.input_count);
    w.u32(mdec.output_size);
    w.u64(mdec_color_age_cycles());
    for (uint32_t i = 0; i < mdec.input_count; i++) w.u16(mdec.in_halfwords[i]);
    w.bytes(mdec.out_bytes, mdec.output_size);
    // The tail has no flag in the header. Whether it is written or expected depends on the model
    // enabled at that moment.
    if (source_mdec_enabled) put_tail(w);
}

bool parse_tail(Reader& r, Parsed& p) {
    // Must match exactly, so a snapshot taken without the reference model is refused while that
    // model is on, as is one with extra bytes after the tail.
    if (r.left() != kTailBytes) return false;
    SourceMdec& m = p.tail;
    memset(&m, 0, sizeof m);
    char magic[4];
    r.bytes(magic, 4);
    if (memcmp(magic, kTailMagic, 4) != 0) return false;
    m.block_cost = r.u32();
    // The clock's lower bound below is derived from the block cost, so state from a model set up
    // with another cost is not accepted.
    if (m.block_cost != source_mdec.block_cost) return false;
    for (uint32_t& v : m.in_fifo) v = r.u32();
    for (uint32_t& v : m.out_fifo) v = r.u32();
    for (uint32_t& v : m.block_out) v = r.u32();
    for (uint32_t* v : {&m.in_read, &m.in_count, &m.out_read, &m.out_count, &m.cur_command, &m.control,
                        &m.run_state, &m.in_command, &m.coeff_index, &m.block_word_count, &m.block_index,
                        &m.block_out_count, &m.block_out_read, &m.quant_write_index, &m.scale_write_index})
        *v = r.u32();
    m.clock = int32_t(r.u32());
    m.param_count = r.u16();
    for (uint16_t& v : m.block_words) v = r.u16();
    m.ram_row = r.u8();
    m.ram_countdown = r.u8();
    m.ram_row_words = r.u8();
    m.fatal = r.u32();
    get_scale(r, p.cr, 64);
    get_scale(r, p.cb, 64);
    if (!r.ok) return false;
    // Read positions index 32-entry FIFOs and stop at 31, while fill counts may reach 32 for a
    // full one. Likewise coeff_index may be 64, one past the last of 64 entries. A state saved
    // with fatal set is refused.
    return m.in_read <= 31 && m.out_read <= 31 && m.in_count <= 32 && m.out_count <= 32 && m.run_state <= 4 &&
           m.in_command <= 1 && m.coeff_index <= 64 && m.block_word_count <= 64 &&
           m.clock >= -int32_t(m.block_cost) && m.clock <= 128 && m.block_index <= 5 &&
           m.block_out_count <= 48 && m.block_out_read <= 48 && m.quant_write_index <= 127 &&
           m.scale_write_index <= 63 && m.fatal == 0;
}

// Checks in order: fixed header, then limits on the counts, then total length, and only then are
// pointers into the data formed. Nothing live is touched, and p is meaningful only when the result
// is true.
bool parse(const uint8_t* data, uint32_t length, Parsed& p) {
    if (!data || length < kHeaderBytes) return false;
    // Also leaves the buffer pointers and capacities in p.s null and zero; mdec_snapshot_read
    // fills in the live ones.
    memset(&p, 0, sizeof p);
    Reader r{data, data + length};
    p.version = r.u32();
    if (p.version != 1 && p.version != kVersion) return false;
    MdecState& s = p.s;
    for (uint32_t* v : {&s.command, &s.expected_halfwords, &s.last_status, &s.decode_macroblocks,
                        &s.decode_blocks, &s.decode_stop_reason, &s.decode_input_pos, &s.decode_input_end,
                        &s.dma_in_words, &s.dma_out_words, &s.dma_read_underflows, &s.output_pos})
        *v = r.u32();
    r.u32();  // reserved
    r.u32();
    for (uint8_t* v : {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block, &s.busy,
                       &s.input_full, &s.enable_dma_in, &s.enable_dma_out})
        *v = r.u8();
    r.bytes(s.quant_luma, 64);
    r.bytes(s.quant_chroma, 64);
    get_scale(r, s.scale, 64);
    p.n_in = r.u32();
    p.n_out = r.u32();
    p.age = int64_t(r.u64());
    if (!r.ok) return false;
    if (p.n_in > kMaxInHalfwords || s.expected_halfwords > kMaxInHalfwords || p.n_out > kMaxOutBytes ||
        p.n_out < s.output_pos)
        return false;
    // The output room and the pixel writers know depths 0..3 only.
    if (s.output_depth > kDepth15) return false;
    // With 3 input halfwords and 5 output bytes the data needs 340 + 6 + 5 = 351 bytes. Longer
    // data passes here, so with the default model a reference model tail is ignored.
    if (uint64_t(length) < uint64_t(kHeaderBytes) + 2ull * p.n_in + p.n_out) return false;
    p.in = r.p;
    r.p += 2ull * p.n_in;
    p.out = r.p;
    r.p += p.n_out;
    s.input_count = p.n_in;
    s.output_size = p.n_out;
    if (source_mdec_enabled && !parse_tail(r, p)) return false;
    return true;
}

// Sizes the live buffers for the snapshot without changing registers. Input room covers the larger
// of the collected and the expected count: 10 halfwords collected of 600 expected asks for 600, so
// the command can go on collecting after the restore.
bool prepare(const Parsed& p) {
    uint32_t in = p.s.expected_halfwords > p.n_in ? p.s.expected_halfwords : p.n_in;
    uint64_t out = p.n_out;
    if (!source_mdec_enabled) {
        // The default model keeps both buffers ready, so a restored command never waits on growth.
        if (in < kMinInHalfwords) in = kMinInHalfwords;
        if (out == 0) out = 1;
    }
    return grow_input(in) && grow_output_to(out);
}

// Turns the stored age back into a guest cycle: age 300 at cycle 1000 gives 700. An age beyond the
// current cycle count would give a negative cycle and becomes "never". The result depends on
// psx_cycle_count at the time of the call, so the guest clock must already hold its restored
// value.
int64_t restored_decode_cycle(const Parsed& p) {
    int64_t age = p.age;
    // Only version 1 uses 1000 as a marker; in version 2 it is a real age of 1000 cycles.
    if (p.version == 1 && age == kVersion1NeverAge) age = kNoAge;
    if (age < 0 || uint64_t(age) > psx_cycle_count) return kMdecNeverDecoded;
    return int64_t(psx_cycle_count - uint64_t(age));
}

MdecTraceRecord s_trace[kMdecTraceRecords];
uint64_t s_trace_seq = 0;

}  // namespace
}  // namespace qmdec

using namespace qmdec;

extern "C" {

// Runs the real writer in counting mode, so size and content cannot drift apart. Returns 0 when
// the total does not fit in 32 bits.
uint32_t mdec_snapshot_bytes(void) {
    Writer w{nullptr, nullptr};
    put_all(w);
    return w.count > UINT32_MAX ? 0 : uint32_t(w.count);
}

// A null buffer makes this a size query. Otherwise the buffer must hold the size that
// mdec_snapshot_bytes reports for the same state, since the end is computed from that size and not
// from the caller's real capacity.
uint32_t mdec_snapshot_write(uint8_t* buffer) {
    const uint32_t size = mdec_snapshot_bytes();
    if (!buffer || size == 0) return size;
    Writer w{buffer, buffer + size};
    put_all(w);
    return w.ok ? size : 0;
}

int mdec_snapshot_validate(const uint8_t* data, uint32_t length) {
    Parsed p;
    return parse(data, length, p) ? 1 : 0;
}

// Does the part of a restore that can run out of memory, leaving registers and tables alone. A
// failure may still leave the input buffer enlarged.
int mdec_snapshot_prepare(const uint8_t* data, uint32_t length) {
    Parsed p;
    return parse(data, length, p) && prepare(p) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* data, uint32_t length) {
    Parsed p;
    // The last point of failure; from here on the restore runs to its end.
    if (!parse(data, length, p) || !prepare(p)) return 0;
    MdecState next = p.s;
    // Taken after prepare, because growing a buffer may have moved it.
    next.in_halfwords = mdec.in_halfwords;
    next.in_capacity = mdec.in_capacity;
    next.out_bytes = mdec.out_bytes;
    next.out_capacity = mdec.out_capacity;
    // Built from single bytes, so neither host byte order nor alignment matters: 0x34, 0x12
    // becomes 0x1234.
    for (uint32_t i = 0; i < p.n_in; i++) next.in_halfwords[i] = uint16_t(p.in[2 * i] | p.in[2 * i + 1] << 8);
    if (p.n_out) memcpy(next.out_bytes, p.out, p.n_out);
    if (source_mdec_enabled) {
        source_mdec = p.tail;
        memcpy(source_cr, p.cr, sizeof source_cr);
        memcpy(source_cb, p.cb, sizeof source_cb);
    }
    mdec = next;
    mdec_last_color_decode_cycle = restored_decode_cycle(p);
    return 1;
}

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    *out = MdecDebugState{mdec.command,
                          mdec.expected_halfwords,
                          mdec.input_count,
                          mdec.output_size,
                          mdec.output_pos,
                          mdec.output_depth,
                          mdec.output_signed,
                          mdec.output_bit15,
                          mdec.busy,
                          mdec.input_full,
                          mdec.enable_dma_in,
                          mdec.enable_dma_out,
                          mdec.last_status,
                          mdec.decode_macroblocks,
                          mdec.decode_blocks,
                          mdec.decode_stop_reason,
                          mdec.decode_input_pos,
                          mdec.decode_input_end,
                          mdec.dma_in_words,
                          mdec.dma_out_words,
                          mdec.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void) {
    return s_trace_seq;
}

// Copies events numbered from up to but not including to, oldest first, and returns how many. The
// range is clipped to what the ring still holds: with a total of kMdecTraceRecords + 10, events 0
// to 9 are overwritten and copying starts at 10.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceRecord* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint64_t total = s_trace_seq;
    const uint64_t oldest = total > kMdecTraceRecords ? total - kMdecTraceRecords : 0;
    uint64_t s = from > oldest ? from : oldest;
    const uint64_t stop = to < total ? to : total;
    uint32_t copied = 0;
    // An event's number modulo the ring size is its slot, so the copy wraps by itself.
    for (; s < stop && copied < max; s++) out[copied++] = s_trace[s % kMdecTraceRecords];
    return copied;
}

// Restarts event numbering at 0, so positions a caller kept from before no longer apply. The DMA
// and decode counters in mdec are kept.
void mdec_debug_clear(void) {
    memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

void mdec_debug_dma_in_start(uint32_t address) {
    (void)address;
}

void mdec_debug_dma_in_end(uint32_t address, uint32_t words) {
    (void)address;
    // This counter is part of the snapshot, so a restore replaces it with the saved total.
    mdec.dma_in_words += words;
}

void mdec_debug_dma_out_start(uint32_t address) {
    (void)address;
}

void mdec_debug_dma_out_end(uint32_t address, uint32_t words) {
    (void)address;
    (void)words;
}

}  // extern "C"
