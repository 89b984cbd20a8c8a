/*
 * Keeps in-memory records for diagnostics and snapshots, each in its own static store: a bit per
 * VRAM row, a ring of timed events, two transfer histories and a one-shot capture of shaded quads.
 * Producers call the mark and note functions, and readers fetch copies or pointers by index. For
 * the transfer histories an open call has to come before the words, because it selects the record
 * that the words go to. There is no locking here, so producers and readers must not run at the
 * same time.
 */
#include "runtime/gpu/gpu_diag.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/plat_env.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_renderer.h"

extern "C" {
int32_t g_psx_vram_dirty_tracking = 0;
}

namespace {

// 8 words of 64 bits give one bit for each of the 512 VRAM rows.
constexpr int kMaskWords = 8;
// Must stay a power of two, as slots are found by masking the running total. The same holds for
// kC0Capacity.
constexpr uint32_t kTimelineSize = 32768;
constexpr int kA0Capacity = 128;
constexpr int kC0Capacity = 256;
constexpr int kShadedQuadCapacity = 32;
constexpr int kA0MemoryBytes = 40;

struct DirtyRows {
    uint64_t mask[kMaskWords];
    // Set together with a full mask. It lets the queries answer without scanning the words.
    int all;
    int verify;  // -1 until the environment was read
};

struct A0Record {
    uint16_t x, y, w, h;
    uint32_t first_words[4];
    uint32_t word_count;
    uint32_t guest_function;
    uint32_t registers[6];
    uint32_t frame;
    uint8_t memory[kA0MemoryBytes];
};

struct C0Record {
    uint16_t x, y, w, h;
    // values[4] is the word count and also the next free index while it is below 4.
    uint32_t values[6];  // first four words, word count, reserved
    uint32_t reserved[2];
    uint32_t frame;
};
static_assert(offsetof(C0Record, frame) == 40);

// The two histories fill differently: a0 keeps the first 128 transfers and then stops, while c0 is
// a ring that keeps the latest 256.
struct Histories {
    A0Record a0[kA0Capacity];
    int a0_count;
    int a0_armed;  // slot index, or -1
    C0Record c0[kC0Capacity];
    uint64_t c0_total;
    int c0_armed;  // slot index below 256, or 256 when none
};

struct Timeline {
    GpuTimelineEvent ring[kTimelineSize];
    uint64_t total;
    int frozen;
};

struct ShadedQuadCapture {
    int armed;
    int count;
    GpuShadedQuadRecord records[kShadedQuadCapacity];
};

DirtyRows s_dirty = {{}, 0, -1};
Timeline s_timeline;
// Both armed fields start at their "none" value. A plain zero would send early words to slot 0.
Histories s_hist = {{}, 0, -1, {}, 0, kC0Capacity};
ShadedQuadCapture s_sq;

uint32_t frame_stamp() {
    return static_cast<uint32_t>(s_frame_count);
}

// Fills the mask as well as the flag, so code that reads the mask alone also sees every row.
void set_all_rows() {
    s_dirty.all = 1;
    std::memset(s_dirty.mask, 0xFF, sizeof(s_dirty.mask));
}

// Rows first..last (0 <= first <= last <= 511), a mask word at a time.
void mark_row_span(int first, int last) {
    const int w0 = first >> 6, w1 = last >> 6;
    for (int w = w0; w <= w1; ++w) {
        // The first word is cut below first and the last word above last. Rows 60 to 70 set bits
        // 60..63 of word 0 and bits 0..6 of word 1. Shift counts stay within 0..63, as a shift by
        // 64 would be undefined.
        const uint64_t from = ~uint64_t{0} << (w == w0 ? first & 63 : 0);
        const uint64_t to = ~uint64_t{0} >> (63 - (w == w1 ? last & 63 : 63));
        s_dirty.mask[w] |= from & to;
    }
}

}  // namespace

// Writes made while tracking was off left no marks, so turning it on starts with every row dirty.
// Calling it again with on set marks everything again.
extern "C" void gpu_vram_dirty_set_tracking(int on) {
    g_psx_vram_dirty_tracking = on ? 1 : 0;
    if (on) {
        set_all_rows();
    } else {
        s_dirty.all = 0;
        std::memset(s_dirty.mask, 0, sizeof(s_dirty.mask));
    }
}

extern "C" int gpu_vram_dirty_tracking(void) {
    return g_psx_vram_dirty_tracking ? 1 : 0;
}

// Does not test the tracking flag, unlike the other markers. The row wraps at 512.
extern "C" void gpu_vram_dirty_mark_row_impl(int row) {
    const int r = row & 511;
    s_dirty.mask[r >> 6] |= uint64_t{1} << (r & 63);
}

extern "C" void gpu_vram_dirty_mark_rows(int y, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= 512) {
        set_all_rows();
        return;
    }
    // Rows y..y+count-1 wrap at 512, as row by row.
    const int first = y & 511, end = first + count;
    // For y = 510 and count = 4, end is 514: this call marks 510..511 and the next one 0..1.
    mark_row_span(first, (end < 512 ? end : 512) - 1);
    if (end > 512) mark_row_span(0, end - 513);
}

extern "C" void gpu_vram_dirty_mark_rect(int /*x*/, int y, int width, int height) {
    if (!g_psx_vram_dirty_tracking || width <= 0 || height <= 0) return;
    gpu_vram_dirty_mark_rows(y, height);
}

extern "C" void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all_rows();
}

extern "C" void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_dirty.all = 0;
    std::memset(s_dirty.mask, 0, sizeof(s_dirty.mask));
}

extern "C" int gpu_vram_dirty_any(void) {
    // Without tracking nothing is known about the rows, so the answer is "dirty", and
    // gpu_vram_dirty_row_count likewise reports all 512.
    if (!g_psx_vram_dirty_tracking || s_dirty.all) return 1;
    for (uint64_t word : s_dirty.mask) {
        if (word) return 1;
    }
    return 0;
}

extern "C" int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_dirty.all) return 512;
    int count = 0;
    for (uint64_t word : s_dirty.mask) count += std::popcount(word);
    return count;
}

// Points at the live mask, which later marks and clears change. Turning tracking off zeroes it, so
// ask gpu_vram_dirty_tracking before reading zeros as unchanged rows.
extern "C" const uint64_t* gpu_vram_dirty_mask(void) {
    return s_dirty.mask;
}

extern "C" int gpu_vram_dirty_verify_enabled(void) {
    // The variable is looked up on the first call and the answer kept, so a later change to it
    // goes unnoticed.
    if (s_dirty.verify < 0)
        s_dirty.verify = plat_env_text_is_on(plat_env_cached("PSX_NET_VRAM_DIRTY_VERIFY"));
    return s_dirty.verify;
}

extern "C" void gpu_timeline_note(int kind, int32_t a, int32_t b) {
    // Events that arrive while frozen are dropped and not counted, so indices stay without gaps.
    if (s_timeline.frozen) return;
    GpuTimelineEvent& e = s_timeline.ring[s_timeline.total & (kTimelineSize - 1)];
    e.cycle = psx_get_cycle_count();
    e.frame = frame_stamp();
    e.a = a;
    e.b = b;
    e.kind = static_cast<uint8_t>(kind);
    ++s_timeline.total;
}

extern "C" void gpu_timeline_set_frozen(int on) {
    s_timeline.frozen = on ? 1 : 0;
}

extern "C" uint64_t gpu_timeline_total(void) {
    return s_timeline.total;
}

extern "C" int gpu_timeline_get(uint64_t index, GpuTimelineEvent* event) {
    // index is the event's running number. With a total of 40000, numbers 7232 to 39999 can still
    // be read and older ones have been overwritten.
    if (index >= s_timeline.total || s_timeline.total - index > kTimelineSize) return 0;
    if (event) *event = s_timeline.ring[index & (kTimelineSize - 1)];
    return 1;
}

extern "C" const char* gpu_timeline_kind_name(int kind) {
    static const char* const kNames[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                                         "ll_end", "present", "present_skip", "disp_capture", "fill"};
    if (kind < 1 || kind > 9) return "?";
    return kNames[kind];
}

extern "C" void gpu_diag_a0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Disarmed before the capacity test, so that with a full history the words of a new transfer
    // are not added to the last record.
    s_hist.a0_armed = -1;
    if (s_hist.a0_count >= kA0Capacity) return;
    A0Record& r = s_hist.a0[s_hist.a0_count];
    std::memset(&r, 0, sizeof(r));
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.frame = frame_stamp();
    s_hist.a0_armed = s_hist.a0_count++;
}

extern "C" void gpu_diag_a0_note_word(uint32_t word) {
    if (s_hist.a0_armed < 0) return;
    A0Record& r = s_hist.a0[s_hist.a0_armed];
    // Keeps the first four words, but the count goes on for the whole transfer.
    if (r.word_count < 4) r.first_words[r.word_count] = word;
    ++r.word_count;
}

extern "C" void gpu_diag_c0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    const int slot = static_cast<int>(s_hist.c0_total & (kC0Capacity - 1));
    C0Record& r = s_hist.c0[slot];
    // The slot may hold a record from 256 transfers ago. Its word count must return to 0, or the
    // new words would not be stored.
    std::memset(&r, 0, sizeof(r));
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.frame = frame_stamp();
    ++s_hist.c0_total;
    s_hist.c0_armed = slot;
}

extern "C" void gpu_diag_c0_note_word(uint32_t word, int ended) {
    if (s_hist.c0_armed >= kC0Capacity) return;
    C0Record& r = s_hist.c0[s_hist.c0_armed];
    if (r.values[4] < 4) r.values[r.values[4]] = word;
    ++r.values[4];
    // Disarming at the end keeps later words out of this finished record.
    if (ended) s_hist.c0_armed = kC0Capacity;
}

extern "C" int gpu_get_a0_count(void) {
    return s_hist.a0_count;
}

extern "C" int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                                  uint32_t* first_word, uint32_t* second_word, uint32_t* word_count) {
    if (i < 0 || i >= s_hist.a0_count) return 0;
    const A0Record& r = s_hist.a0[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (first_word) *first_word = r.first_words[0];
    if (second_word) *second_word = r.first_words[1];
    if (word_count) *word_count = r.word_count;
    return 1;
}

extern "C" int gpu_get_a0_extra(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d,
                                uint8_t block[40]) {
    if (i < 0 || i >= s_hist.a0_count) return 0;
    const A0Record& r = s_hist.a0[i];
    if (a) *a = r.guest_function;
    if (b) *b = r.registers[0];
    if (c) *c = r.registers[1];
    if (d) *d = r.registers[2];
    if (block) std::memcpy(block, r.memory, kA0MemoryBytes);
    return 1;
}

// Continues gpu_get_a0_extra with the remaining three registers. The last output is the frame
// stamp.
extern "C" int gpu_get_a0_src(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    if (i < 0 || i >= s_hist.a0_count) return 0;
    const A0Record& r = s_hist.a0[i];
    if (a) *a = r.registers[3];
    if (b) *b = r.registers[4];
    if (c) *c = r.registers[5];
    if (d) *d = r.frame;
    return 1;
}

extern "C" uint64_t gpu_get_c0_total(void) {
    return s_hist.c0_total;
}

extern "C" int gpu_get_c0_count(void) {
    return s_hist.c0_total < kC0Capacity ? static_cast<int>(s_hist.c0_total) : kC0Capacity;
}

static const C0Record* c0_record(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return nullptr;
    // Index 0 is the oldest record kept. After 300 transfers it maps to slot 300 & 255 = 44, the
    // next one to be overwritten.
    const uint64_t slot = s_hist.c0_total <= kC0Capacity ? static_cast<uint64_t>(i)
                                                         : (s_hist.c0_total + static_cast<uint64_t>(i)) & 255;
    return &s_hist.c0[slot];
}

extern "C" int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                                  uint32_t values[6]) {
    const C0Record* r = c0_record(i);
    if (!r) return 0;
    if (x) *x = r->x;
    if (y) *y = r->y;
    if (w) *w = r->w;
    if (h) *h = r->h;
    if (values) std::memcpy(values, r->values, sizeof(r->values));
    return 1;
}

// Returns 0 for a bad index, which looks the same as a record from frame 0.
extern "C" uint32_t gpu_get_c0_frame(int i) {
    const C0Record* r = c0_record(i);
    return r ? r->frame : 0;
}

extern "C" void gpu_arm_shaded_quad_capture(void) {
    s_sq.armed = 1;
    s_sq.count = 0;
}

// Reading ends the capture. The records stay in static storage owned here and are valid until a
// newly armed capture overwrites them.
extern "C" int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    s_sq.armed = 0;
    if (records) *records = s_sq.records;
    return s_sq.count;
}

extern "C" void gpu_diag_shaded_quad_note(const GpuShadedQuadRecord* record) {
    if (!s_sq.armed || s_sq.count >= kShadedQuadCapacity) return;
    s_sq.records[s_sq.count++] = *record;
}

extern "C" int psx_mod_texture_banks_supported(void) {
    // The GL renderer is asked only when backend 1 is in use.
    return gr_backend() == 1 && gl_renderer_texture_banks_supported() ? 1 : 0;
}
