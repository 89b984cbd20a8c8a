/*
 * Writers take a sequence number from an atomic counter, which picks the slot, then claim that
 * slot's busy flag, fill it, publish seq + 1 in mark and release it. Readers claim the same flag
 * and accept the slot when its mark matches the sequence they asked for. Spans and frame stamps
 * meet through s_cur_frame and s_emu_tid: a stamp sets both, and later spans copy the frame and
 * compare their own thread with the stored one.
 */
#include "debug/traces/host_span_ring.h"

#include "platform/plat_process.h"
#include "platform/plat_time.h"

#include <atomic>
#include <thread>

namespace {

struct SpanSlot {
    std::atomic<uint32_t> busy{0};
    std::atomic<uint64_t> mark{0};  // seq + 1 once written
    HostSpan span{};
};

struct StampSlot {
    std::atomic<uint32_t> busy{0};
    std::atomic<uint64_t> mark{0};
    uint64_t us = 0;
    uint32_t frame = 0, a = 0, b = 0, faults = 0, read_kb = 0;
};

// Zero static storage, initialised at compile time: pages are committed
// only once written (a run-time initialiser would touch every slot).
constinit SpanSlot s_spans[kHostSpanEntries];
constinit StampSlot s_frames[kHostFrameStampEntries];
// These count numbers handed out, not slots published, so a number below the total may still be
// unwritten or skipped.
std::atomic<uint64_t> s_span_seq{0};
std::atomic<uint64_t> s_frame_seq{0};
std::atomic<uint32_t> s_cur_frame{0};
std::atomic<uintptr_t> s_emu_tid{0};
std::atomic<uint64_t> s_origin_us{0};

// One address per thread serves as its id.
uintptr_t this_thread_id() {
    static thread_local char token;
    // The address of a live thread's variable is not null, so the initial s_emu_tid of 0 matches
    // no thread before the first stamp.
    return reinterpret_cast<uintptr_t>(&token);
}

template <typename Slot>
bool claim(Slot& slot) {
    uint32_t idle = 0;
    // The acquire pairs with the release store in release(), so a holder sees what the previous
    // holder wrote and the plain fields of the slot need no atomics.
    return slot.busy.compare_exchange_strong(idle, 1, std::memory_order_acquire);
}

template <typename Slot>
void release(Slot& slot) {
    slot.busy.store(0, std::memory_order_release);
}

bool kept(uint64_t seq, uint64_t total, uint64_t capacity) {
    // With capacity 65,536 and total 65,540, sequence 4 is the oldest kept; the slot of sequence 3
    // now belongs to 65,539.
    return seq < total && total - seq <= capacity;
}

}  // namespace

extern "C" {

uint64_t host_clock_us(void) {
    const uint64_t now = plat_time_ns() / 1000;
    uint64_t origin = s_origin_us.load(std::memory_order_relaxed);
    if (origin == 0) {
        // 0 means no origin yet, so a clock reading of 0 is stored as 1. Threads racing here all
        // reload the one origin that won.
        const uint64_t mine = now ? now : 1;
        s_origin_us.compare_exchange_strong(origin, mine, std::memory_order_relaxed);
        origin = s_origin_us.load(std::memory_order_relaxed);
    }
    return now > origin ? now - origin : 0;
}

uint64_t host_span_begin(void) {
    return host_clock_us();
}

int host_span_end(int32_t kind, uint64_t start_us, int32_t arg) {
    const uint64_t now = host_clock_us();
    // Keeps the unsigned subtraction from wrapping to a huge duration when the start lies ahead of
    // now.
    if (now < start_us) return 0;
    return host_span_record(kind, start_us, now - start_us, arg);
}

int host_span_record(int32_t kind, uint64_t start_us, uint64_t duration_us, int32_t arg) {
    if (duration_us < kHostSpanMinUs) return 0;
    const uint64_t seq = s_span_seq.fetch_add(1, std::memory_order_relaxed);
    SpanSlot& slot = s_spans[seq % kHostSpanEntries];
    // A reader holds a slot only for one copy: wait for it rather than lose
    // the span (another writer cannot hold this slot's sequence number).
    for (int tries = 0; !claim(slot); ++tries) {
        if (tries > 64) std::this_thread::yield();
    }
    const int on_emu = s_emu_tid.load(std::memory_order_relaxed) == this_thread_id() ? 1 : 0;
    // A writer delayed for a whole lap must not replace newer data: sequence 0 arriving after
    // 65,536 finds mark 65,537 and leaves the slot alone.
    if (seq >= slot.mark.load(std::memory_order_relaxed)) {
        slot.span = HostSpan{start_us,
                             duration_us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(duration_us),
                             s_cur_frame.load(std::memory_order_relaxed),
                             static_cast<uint32_t>(arg),
                             static_cast<uint16_t>(kind),
                             static_cast<uint16_t>(on_emu)};
        slot.mark.store(seq + 1, std::memory_order_release);
    }
    release(slot);
    return on_emu;
}

uint64_t host_span_total(void) {
    return s_span_seq.load(std::memory_order_acquire);
}

int host_span_get(uint64_t seq, HostSpan* out) {
    if (!kept(seq, host_span_total(), kHostSpanEntries)) return 0;
    SpanSlot& slot = s_spans[seq % kHostSpanEntries];
    // A busy slot counts as a miss here instead of being waited for.
    if (!claim(slot)) return 0;
    const bool ok = slot.mark.load(std::memory_order_relaxed) == seq + 1;
    if (ok && out) *out = slot.span;
    release(slot);
    return ok ? 1 : 0;
}

const char* host_span_kind_name(int kind) {
    static const char* const names[] = {
        "none",          "autocapture_tick", "provider_poll",  "publish_commit",     "loader_rescan",
        "dll_register",  "lazy_load",        "capture_on_dma", "capture_before_dma", "ac_request",
        "ac_done_join",  "ac_prepare_image", "ac_child",       "overlay_dispatch",   "mod_work",
        "frame_present", "disc_read"};
    return kind >= 0 && kind < static_cast<int>(sizeof(names) / sizeof(names[0])) ? names[kind] : "?";
}

uint64_t host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b) {
    s_emu_tid.store(this_thread_id(), std::memory_order_relaxed);
    s_cur_frame.store(frame, std::memory_order_relaxed);
    const uint64_t seq = s_frame_seq.fetch_add(1, std::memory_order_relaxed);
    StampSlot& slot = s_frames[seq % kHostFrameStampEntries];
    // Unlike a span, a stamp is dropped when the slot is held; its number stays used, and a later
    // read of it fails the mark check.
    if (!claim(slot)) return 0;
    uint64_t mark = 0;
    if (seq >= slot.mark.load(std::memory_order_relaxed)) {
        slot.us = host_clock_us();
        slot.frame = frame;
        slot.a = a;
        slot.b = b;
        plat_process_io_figures(&slot.faults, &slot.read_kb);
        mark = seq + 1;
        slot.mark.store(mark, std::memory_order_release);
    }
    release(slot);
    return mark;
}

uint64_t host_frame_stamp_total(void) {
    return s_frame_seq.load(std::memory_order_acquire);
}

int host_frame_stamp_get(uint64_t seq, uint32_t* frame, uint64_t* us, uint32_t* a, uint32_t* b,
                         uint32_t* faults, uint32_t* read_kb) {
    if (!kept(seq, host_frame_stamp_total(), kHostFrameStampEntries)) return 0;
    StampSlot& slot = s_frames[seq % kHostFrameStampEntries];
    if (!claim(slot)) return 0;
    const bool ok = slot.mark.load(std::memory_order_relaxed) == seq + 1;
    if (ok) {
        if (frame) *frame = slot.frame;
        if (us) *us = slot.us;
        if (a) *a = slot.a;
        if (b) *b = slot.b;
        if (faults) *faults = slot.faults;
        if (read_kb) *read_kb = slot.read_kb;
    }
    release(slot);
    return ok ? 1 : 0;
}

}  // extern "C"
