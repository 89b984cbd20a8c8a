/*
 * Keeps a fixed ring of machine events and renders it as JSON. Recording overwrites the slot
 * picked by the running sequence number, so nothing is allocated and the oldest event gives way
 * once the ring is full. That number is the only cursor: both dumps count back from it through
 * retained() and slot(), then format one event at a time into a stack buffer. No lock is taken, so
 * recording, clearing and dumping must share a thread.
 */
#include "runtime/machine/event_ring.h"

#include "runtime/machine/clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

// The owners' state is read in place: an append is a handful of loads and
// stores, with no call out.
extern "C" {
extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_overlay_native_inprogress;
extern int g_dirty_interp_active;
}

namespace {

struct Event {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t func;
    uint32_t ovl;
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
};

constexpr int kScratchBytes = 512;
// Room the next event must find: at most 511 characters from the scratch buffer, a comma, the
// closing "]}" and the terminator come to 515, which 600 covers.
constexpr int kJsonReserve = 600;
constexpr int kJsonDefaultCount = 256;

// Zero static storage: pages are committed only once written.
Event s_ring[kEventRingEntries];
// Sequence number the next event will get, and so also the count since the last clear.
uint64_t s_seq = 0;

// The table is indexed by EventRingKind, so its order must follow the enum; a kind past its end
// reads as NONE.
const char* kind_name(uint16_t kind) {
    static const char* const names[] = {"NONE",        "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                        "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                        "DMA_SCHED",    "ENQ",         "DEQ"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "NONE";
}

const char* mode_name(uint8_t mode) {
    switch (mode) {
        case kEventModeStatic: return "STATIC";
        case kEventModeNativeOverlay: return "NATIVE_OVERLAY";
        case kEventModeInterp: return "INTERP";
        default: return "UNKNOWN";
    }
}

int format_event(char* out, const Event& e) {
    int n = snprintf(out, kScratchBytes,
                     "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                     "\"detail\":%u,\"aux\":\"0x%08X\"}",
                     static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                     kind_name(e.kind), mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask,
                     static_cast<unsigned>(e.detail), e.aux);
    return n < kScratchBytes ? n : kScratchBytes - 1;
}

uint64_t retained(uint64_t want) {
    // Capping at s_seq keeps s_seq - count in the dumps from wrapping below zero: after 100
    // events, a request for 256 yields 100.
    const uint64_t held = s_seq < kEventRingEntries ? s_seq : kEventRingEntries;
    return want < held ? want : held;
}

// Meaningful only for a retained number: with 70000 events written, the oldest kept is 4464, since
// 65536 to 69999 have reused slots 0 to 4463.
const Event& slot(uint64_t seq) {
    return s_ring[seq % kEventRingEntries];
}

// Appends at *position, never past size - 1 (the text stays terminated).
__attribute__((format(printf, 4, 5))) void append(char* buffer, size_t size, size_t* position, const char* format,
                                                  ...) {
    if (*position + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buffer + *position, size - *position, format, ap);
    va_end(ap);
    // A cut-off print reports the full length it wanted, so the position is held at size - 1,
    // where every later append returns at once.
    if (n > 0) *position = std::min(size - 1, *position + static_cast<size_t>(n));
}

}  // namespace

extern "C" {

int event_ring_record_aux(int kind, int detail, int aux) {
    const uint32_t ovl = g_overlay_native_inprogress;
    // A native unit in progress takes precedence over the interpreter flag when both are set.
    const uint8_t mode = ovl != 0                ? kEventModeNativeOverlay
                         : g_dirty_interp_active ? kEventModeInterp
                                                 : kEventModeStatic;
    Event& e = s_ring[s_seq % kEventRingEntries];
    e.seq = s_seq;
    e.cycle = psx_get_cycle_count_inline();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = static_cast<uint32_t>(aux);
    e.kind = static_cast<uint16_t>(kind);
    e.mode = mode;
    // Only the low 8 bits survive: a detail of 0x1FF is stored as 0xFF.
    e.detail = static_cast<uint8_t>(detail);
    s_seq += 1;
    return mode;
}

int event_ring_record(int kind, int detail) {
    return event_ring_record_aux(kind, detail, 0);
}

void event_ring_clear(void) {
    s_seq = 0;
    memset(s_ring, 0, sizeof(s_ring));
}

uint64_t event_ring_total(void) {
    return s_seq;
}

int event_ring_dump_stream(FILE* file) {
    if (file == nullptr) return -1;
    const uint64_t count = retained(kEventRingEntries);
    char scratch[kScratchBytes];
    fputs("[", file);
    for (uint64_t i = 0; i < count; i++) {
        format_event(scratch, slot(s_seq - count + i));
        fprintf(file, "%s%s\n", i ? "," : "", scratch);
    }
    fputs("]\n", file);
    return ferror(file) ? -1 : static_cast<int>(count);
}

int event_ring_dump_json(char* buffer, int size, int n) {
    if (buffer == nullptr || size <= 0) return 0;
    const uint64_t count = retained(n <= 0 ? kJsonDefaultCount : static_cast<uint64_t>(n));
    size_t pos = 0;
    append(buffer, size, &pos, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(s_seq));
    char scratch[kScratchBytes];
    for (uint64_t i = 0; i < count; i++) {
        // Events go out oldest first, so running out of room leaves out the newest ones, while
        // "total" still counts them.
        if (static_cast<size_t>(size) - pos < kJsonReserve) break;
        format_event(scratch, slot(s_seq - count + i));
        append(buffer, size, &pos, "%s%s", i ? "," : "", scratch);
    }
    append(buffer, size, &pos, "]}");
    return static_cast<int>(pos);
}

}  // extern "C"
