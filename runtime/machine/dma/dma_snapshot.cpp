// The DMA part of the console snapshot: registers, engines, walker and
// delayed completions, then the MDEC source and source-model tails.
#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

using namespace qdma;

namespace {

// Byte offsets inside the base section. Seven channels of three 32-bit words fill bytes 0 to 83,
// so DPCR lands at 84 and DICR at 88. An engine record is 2 flag bytes plus four words, 18 bytes,
// so four of them span 92 to 163 and the walker starts at 164.
constexpr uint32_t kOffDpcr = 84;
constexpr uint32_t kOffDicr = 88;
constexpr uint32_t kOffEngines = 92;
constexpr uint32_t kEngineBytes = 18;
constexpr uint32_t kOffWalker = 164;
constexpr uint32_t kOffDelayed = 208;
constexpr uint32_t kDelayedBytes = 9;
constexpr uint32_t kMdecRowBytes = 22;

// Cursor over the output buffer. It does no bounds checking, so the caller must supply at least
// expected_bytes() bytes.
struct Writer {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        psx_le_store(p, v, 4);
        p += 4;
    }
    // The low word goes first, which makes the pair equal to one 8-byte little-endian value;
    // Reader::u64 relies on that order.
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
    // Copies exactly four characters, without the terminating null.
    void tag(const char* t) {
        memcpy(p, t, 4);
        p += 4;
    }
};

// Mirror of Writer, also without bounds checks. The exact length test in parse() is what keeps it
// inside the input.
struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = psx_le_load(p, 4);
        p += 4;
        return v;
    }
    uint64_t u64() {
        uint64_t lo = u32();
        return lo | ((uint64_t)u32() << 32);
    }
    bool tag(const char* t) {
        bool ok = memcmp(p, t, 4) == 0;
        p += 4;
        return ok;
    }
};

// Everything the snapshot restores, parsed before anything live changes.
struct Parsed {
    Regs ch[kDmaChannels];
    uint32_t dpcr;
    uint32_t dicr;
    Engine engines[4];  // MDEC in, MDEC out, CD-ROM, GPU block
    DmaGpuLinkedList walker;
    Delayed delayed[kDmaChannels];
    bool has_mdec;
    uint64_t mdec_clock;
    DsmRow mdec_rows[2];
    bool has_models;
    uint32_t model_flags;
    uint32_t ram_size;
    DsmRow rows[kDsmRows];
    uint32_t wait_live;
    uint32_t wait_published;
    uint64_t model_mdec_clock;
};

// The tails depend on the live configuration, not on anything stored in the base section, so
// writer and reader must run with the same models enabled.
bool mdec_tail_present() {
    return mdec_source_active() != 0;
}
bool model_tail_present() {
    return dsm_flags != 0;
}

// With only the MDEC source active the size is 271 + 56 = 327 bytes. parse() demands this exact
// size, so an image taken with a different set of tails is rejected before any field is read.
uint32_t expected_bytes() {
    return kDmaSnapshotBase + (mdec_tail_present() ? kDmaSnapshotMdecTail : 0) +
           (model_tail_present() ? kDmaSnapshotModelTail : 0);
}

void write_engine(Writer& w, const Engine& e) {
    w.u8(e.active);
    w.u8(e.started);
    w.u32(e.total);
    w.u32(e.left);
    w.u32(e.credit);
    w.u32(e.fifth);
}

Engine read_engine(Reader& r) {
    Engine e{};
    e.active = r.u8();
    e.started = r.u8();
    e.total = r.u32();
    e.left = r.u32();
    e.credit = r.u32();
    e.fifth = r.u32();
    return e;
}

void write_walker(Writer& w, const DmaGpuLinkedList& ll) {
    w.u8(ll.active);
    w.u8(ll.stage);
    w.u8(ll.emit);
    w.u8(ll.error);
    // This order is the wire format and must match read_walker field by field. The signed rank
    // travels as its bit pattern: -1 is stored as 0xFFFFFFFF and cast back to -1.
    const uint32_t words[10] = {ll.start, ll.node,  ll.next,       ll.words, ll.done,
                                ll.wait,  ll.nodes, ll.node_limit, ll.steps, (uint32_t)ll.rank};
    for (uint32_t v : words) w.u32(v);
}

DmaGpuLinkedList read_walker(Reader& r) {
    DmaGpuLinkedList ll{};
    ll.active = r.u8();
    ll.stage = r.u8();
    ll.emit = r.u8();
    ll.error = r.u8();
    ll.start = r.u32();
    ll.node = r.u32();
    ll.next = r.u32();
    ll.words = r.u32();
    ll.done = r.u32();
    ll.wait = r.u32();
    ll.nodes = r.u32();
    ll.node_limit = r.u32();
    ll.steps = r.u32();
    ll.rank = (int32_t)r.u32();
    return ll;
}

void write_mdec_row(Writer& w, const DsmRow& row) {
    w.u8(row.running);
    w.u8(row.stage);
    w.u32(row.cursor);
    w.u32(row.words_left);
    w.u32((uint32_t)row.credit);
    w.u64(row.served_until);
}

// Only six fields travel in this short form; the rest stay zero here and are rebuilt by
// apply_mdec_only_rows.
DsmRow read_mdec_row(Reader& r) {
    DsmRow row{};
    row.running = r.u8();
    row.stage = r.u8();
    row.cursor = r.u32();
    row.words_left = r.u32();
    row.credit = (int32_t)r.u32();
    row.served_until = r.u64();
    return row;
}

void parse_base(const uint8_t* in, Parsed& s) {
    Reader r{in};
    for (Regs& c : s.ch) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    s.dpcr = r.u32();
    s.dicr = r.u32();
    for (Engine& e : s.engines) e = read_engine(r);
    s.walker = read_walker(r);
    for (Delayed& d : s.delayed) {
        d.pending = r.u8();
        d.words = r.u32();
        d.cycles = r.u32();
    }
}

// Rows are checked against the clock stored beside them, not the live one, so the result does not
// depend on how far the running machine has got.
bool parse_mdec_tail(Reader& r, Parsed& s) {
    if (!r.tag("SMD1")) return false;
    s.has_mdec = true;
    s.mdec_clock = r.u64();
    for (DsmRow& row : s.mdec_rows) row = read_mdec_row(r);
    for (const DsmRow& row : s.mdec_rows)
        if (!dsm_row_valid(row, s.mdec_clock)) return false;
    return true;
}

bool parse_model_tail(Reader& r, Parsed& s) {
    if (!r.tag("SDB1")) return false;
    s.has_models = true;
    s.model_flags = r.u32();
    s.ram_size = r.u32();
    for (DsmRow& row : s.rows) {
        row = dsm_row_get(r.p);
        r.p += kDsmRowBytes;
    }
    s.wait_live = r.u32();
    s.wait_published = r.u32();
    // The clock comes last in this tail, so the row checks have to wait until the whole tail has
    // been read.
    s.model_mdec_clock = r.u64();
    // Rows recorded under other model flags or another RAM size do not fit this machine, so both
    // must match the live values.
    if (s.model_flags != (dsm_flags & 0xFF) || s.ram_size != g_psx_ram_size) return false;
    if (s.wait_live > kDsmWaitMax || s.wait_published > kDsmWaitMax) return false;
    for (const DsmRow& row : s.rows)
        if (!dsm_row_valid(row, s.model_mdec_clock)) return false;
    return true;
}

// With both tails present the MDEC state is stored twice. Only the six fields carried by the short
// form can be compared, and any difference rejects the image.
bool mdec_sections_agree(const Parsed& s) {
    if (s.mdec_clock != s.model_mdec_clock) return false;
    for (int i = 0; i < 2; i++) {
        const DsmRow& a = s.mdec_rows[i];
        const DsmRow& b = s.rows[kDsmRowMdecIn + i];
        if (a.running != b.running || a.stage != b.stage || a.cursor != b.cursor ||
            a.words_left != b.words_left || a.credit != b.credit || a.served_until != b.served_until)
            return false;
    }
    return true;
}

bool base_valid(const Parsed& s) {
    for (const Engine& e : s.engines)
        if (e.active > 1 || e.started > 1 || e.total < e.left) return false;
    const DmaGpuLinkedList& ll = s.walker;
    if (ll.active > 1 || ll.emit > 1 || ll.error > 1 || ll.stage > 3) return false;
    // Payload progress may equal the packet length but not pass it: words 4 with done 4 is
    // accepted, done 5 is not. A length of 256 or more is refused.
    if (ll.words >= 256 || ll.done > ll.words || ll.wait > 1) return false;
    // A pending wait is accepted only in the header and payload stages.
    if (ll.wait == 1 && ll.stage != kDmaLlStageHeader && ll.stage != kDmaLlStagePayload) return false;
    for (const Delayed& d : s.delayed)
        if (d.pending > 1) return false;
    return true;
}

// A transfer handled by a source model must not also be live in its base record, or two mechanisms
// would drive the same channel after the restore.
bool model_rules_hold(const Parsed& s) {
    if (mdec_source_active() && (s.engines[0].active || s.engines[1].active)) return false;
    if (g_models.ll && s.walker.active) return false;
    if (g_models.spu && s.delayed[kChSpu].pending) return false;
    return true;
}

bool parse(const uint8_t* in, uint32_t length, Parsed& s) {
    if (!in || length != expected_bytes()) return false;
    // The callers pass a static Parsed, so this clears has_mdec and has_models left over from an
    // earlier call.
    memset(&s, 0, sizeof s);
    parse_base(in, s);
    // Starts again at the fixed base size, which is where parse_base stops as long as the layout
    // constants match its reads.
    Reader r{in + kDmaSnapshotBase};
    if (mdec_tail_present() && !parse_mdec_tail(r, s)) return false;
    if (model_tail_present() && !parse_model_tail(r, s)) return false;
    if (s.has_mdec && s.has_models && !mdec_sections_agree(s)) return false;
    // The records are checked even without any model: a restored walker or
    // engine drives guest stores, and a count past its bound would never end.
    if (!base_valid(s)) return false;
    return model_rules_hold(s);
}

// Rebuilds the fields missing from the short MDEC form out of the channel registers, so apply()
// must have restored g_core.ch first. The other rows are cleared.
void apply_mdec_only_rows(const Parsed& s) {
    for (int row = 0; row < kDsmRows; row++) dsm[row] = DsmRow{};
    for (int i = 0; i < 2; i++) {
        DsmRow& row = dsm[kDsmRowMdecIn + i];
        row = s.mdec_rows[i];
        const Regs& regs = g_core.ch[i];
        row.blk_words = bs_of(regs.bcr);
        // Position within the block, derived from what is left: with a block of 32 words and 8
        // left it is 24, while 40 left gives 0.
        row.blk_pos = row.words_left > row.blk_words ? 0 : row.blk_words - row.words_left;
        row.link = regs.madr & kMadrMask;
        // The CPU is held only by a running row with a nonzero stage, words left and all CHCR mode
        // bits clear.
        row.halts_cpu = row.running && row.stage && row.words_left && !(regs.chcr & kChcrModeBits);
    }
    dsm_wait_live = 0;
    g_dma_cpu_read_wait = 0;
    dsm_mdec_clock = s.mdec_clock;
}

// Cannot fail, so it must run only on a Parsed that parse() accepted; a rejected image therefore
// leaves the live state untouched.
void apply(const Parsed& s) {
    // Sampled before the walker is overwritten, because the list open in the old state still has
    // to be closed below.
    bool was_walking = g_core.walker.active;
    memcpy(g_core.ch, s.ch, sizeof g_core.ch);
    g_core.dpcr = s.dpcr;
    // The master flag is masked out here as well as when writing, so an image that has it set does
    // not bring it back.
    g_core.dicr = s.dicr & ~kDicrMasterFlag;
    g_core.mdec[0] = s.engines[0];
    g_core.mdec[1] = s.engines[1];
    g_core.cdrom = s.engines[2];
    g_core.gpu_block = s.engines[3];
    g_core.walker = s.walker;
    memcpy(g_core.delayed, s.delayed, sizeof g_core.delayed);
    if (was_walking) gpu_ws_end_linked_list();
    if (g_core.walker.active) {
        gpu_ws_begin_linked_list();
        // The prepass runs from the list's start, not the current node, and the saved rank is put
        // back after it.
        gpu_ws_prepass_linked_list(g_core.walker.start);
        gpu_ws_restore_linked_list_rank(g_core.walker.rank);
    }
    // The model tail holds complete rows, including both MDEC ones, so it wins when both tails
    // exist. With neither tail, the rows are left alone.
    if (s.has_models) {
        memcpy(dsm, s.rows, sizeof dsm);
        dsm_wait_live = s.wait_live;
        g_dma_cpu_read_wait = s.wait_published;
        dsm_mdec_clock = s.model_mdec_clock;
    } else if (s.has_mdec) {
        apply_mdec_only_rows(s);
    }
}

}  // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void) {
    return expected_bytes();
}

// A null buffer is a size query: nothing is written and the required byte count is returned.
uint32_t dma_snapshot_write(uint8_t* out) {
    uint32_t bytes = expected_bytes();
    if (!out) return bytes;
    Writer w{out};
    for (const Regs& c : g_core.ch) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(g_core.dpcr);
    w.u32(g_core.dicr & ~kDicrMasterFlag);
    // The engine order here must match the order of Parsed::engines.
    write_engine(w, g_core.mdec[0]);
    write_engine(w, g_core.mdec[1]);
    write_engine(w, g_core.cdrom);
    write_engine(w, g_core.gpu_block);
    write_walker(w, g_core.walker);
    for (const Delayed& d : g_core.delayed) {
        w.u8(d.pending);
        w.u32(d.words);
        w.u32(d.cycles);
    }
    if (mdec_tail_present()) {
        w.tag("SMD1");
        w.u64(dsm_mdec_clock);
        write_mdec_row(w, dsm[kDsmRowMdecIn]);
        write_mdec_row(w, dsm[kDsmRowMdecOut]);
    }
    if (model_tail_present()) {
        w.tag("SDB1");
        w.u32(dsm_flags & 0xFF);
        w.u32(g_psx_ram_size);
        for (const DsmRow& row : dsm) {
            dsm_row_put(w.p, row);
            w.p += kDsmRowBytes;
        }
        w.u32(dsm_wait_live);
        w.u32(g_dma_cpu_read_wait);
        w.u64(dsm_mdec_clock);
    }
    return bytes;
}

// Runs the same checks as a restore but changes no live state. The static scratch record is shared
// between calls, so they must not overlap.
int dma_snapshot_validate(const uint8_t* in, uint32_t length) {
    static Parsed s;
    return parse(in, length, s) ? 1 : 0;
}

int dma_snapshot_read(const uint8_t* in, uint32_t length) {
    static Parsed s;
    if (!parse(in, length, s)) return 0;
    apply(s);
    return 1;
}

}  // extern "C"

// These checks compare constants only. A field added to a writer and its reader also needs its
// byte count raised in the matching constants.
static_assert(kOffDpcr == 84 && kOffDicr == 88 && kOffEngines == 92 && kEngineBytes == 18, "snapshot layout");
static_assert(kOffWalker == kOffEngines + 4 * kEngineBytes && kOffDelayed == kOffWalker + 44,
              "snapshot layout");
static_assert(kOffDelayed + kDmaChannels * kDelayedBytes == kDmaSnapshotBase, "snapshot layout");
static_assert(4 + 8 + 2 * kMdecRowBytes == kDmaSnapshotMdecTail, "MDEC tail layout");
static_assert(4 + 4 + 4 + kDsmRows * kDsmRowBytes + 16 == kDmaSnapshotModelTail, "model tail layout");
