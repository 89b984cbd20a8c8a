/*
 * Records the guest's memory accesses in order and later checks a second run against that list,
 * answering its reads with the recorded values. The one g_trace serves two users: the shadow calls
 * here, which go through record begin, record end, replay begin and replay end, and the block and
 * function lockstep. g_ls_mode tells the read and write hooks whether to append, compare or pass
 * through, and shadow_owner is 1 while a shadow records and 2 while it replays. A replay uses
 * whatever was recorded last, so nothing else may record in between.
 */
#include "runtime/execution/trace/ls_shadow.h"

#include <string.h>

#include "runtime/execution/trace/ls_shadow_internal.h"
#include "runtime/machine/dispatch_watch.h"
#include "runtime/machine/neighbours.h"

namespace ls_trace {

Trace g_trace;

// Rewinds without touching the entries or their count, so the same trace can be replayed again.
void replay_reset() {
    g_trace.index = 0;
    g_trace.mismatch = Mismatch{};
    g_trace.replay_done = 0;
}

void trace_reset() {
    g_trace.count = 0;
    g_trace.overflow = 0;
    replay_reset();
}

// The flag and the dispatch watch must change together; set the flag through here rather than
// directly.
void set_replay_active(uint32_t on) {
    g_ls_replay_active = on;
    psx_dispatch_watch_set(kDispatchWatchReplay, on != 0);
}

}  // namespace ls_trace

using namespace ls_trace;

namespace {

// When full, the trace keeps its first kLsTraceEntries accesses and drops the rest. The overflow
// flag then marks it as a mere prefix, which would look exhausted in a replay.
void append(uint8_t is_write, uint32_t address, uint32_t size, uint32_t value) {
    if (g_trace.count >= kLsTraceEntries) {
        g_trace.overflow = 1;
        return;
    }
    g_trace.entries[g_trace.count++] = Entry{is_write, (uint8_t)size, address, value};
}

// The PC a mismatch is charged to: the instruction the lockstep replays, or
// for native code the last store it announced.
uint32_t mismatch_pc() {
    return g_trace.cur_pc ? g_trace.cur_pc : g_debug_last_store_pc;
}

void note_mismatch(int kind, uint32_t address, uint32_t expected, uint32_t actual) {
    Mismatch& m = g_trace.mismatch;
    // Only the first mismatch is kept, as later ones may just follow from it.
    if (m.found) return;
    m = Mismatch{1, kind, mismatch_pc(), address, expected, actual};
}

// The entry a replayed access must match, or null once the trace is used up
// (which marks the replay exhausted) or a mismatch already stopped it.
const Entry* next_entry() {
    if (g_trace.mismatch.found) return nullptr;
    if (g_trace.index >= g_trace.count) {
        g_trace.replay_done = 1;
        return nullptr;
    }
    return &g_trace.entries[g_trace.index];
}

// Does not see a function check waiting for its first leader, hence the extra tests in
// ls_shadow_record_begin.
bool shadow_busy() {
    return g_trace.shadow_owner || g_ls_mode || g_ls_replay_active;
}

}  // namespace

extern "C" {

uint32_t g_ls_mode = kLsModeOff;
uint32_t g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

// ---- shadow protocol ----

int ls_shadow_record_begin(void) {
    if (shadow_busy() || func_check_armed() || block_recording_waits()) return 0;
    trace_reset();
    // Cleared here because trace_reset leaves this flag alone.
    g_trace.unreplayable = 0;
    g_trace.shadow_saw_exception = 0;
    g_trace.cur_pc = 0;
    g_trace.shadow_owner = 1;
    g_ls_mode = kLsModeRecord;
    return 1;
}

// 0 means either that no shadow recording was open, with the outputs untouched, or that the trace
// cannot be replayed, with the outputs filled in.
int ls_shadow_record_end(int* out_count, int* out_saw_exception) {
    if (g_trace.shadow_owner != 1) return 0;
    g_ls_mode = kLsModeOff;
    g_trace.shadow_owner = 0;
    if (out_count) *out_count = g_trace.count;
    if (out_saw_exception) *out_saw_exception = g_trace.shadow_saw_exception;
    return !g_trace.overflow && !g_trace.unreplayable;
}

int ls_shadow_record_unreplayable(void) {
    if (g_trace.shadow_owner != 1) return 0;
    g_trace.unreplayable = 1;
    return 1;
}

int ls_shadow_replay_begin(void) {
    if (shadow_busy() || g_trace.overflow || g_trace.unreplayable) return 0;
    replay_reset();
    g_trace.cur_pc = 0;
    g_trace.shadow_owner = 2;
    set_replay_active(1);
    g_ls_mode = kLsModeReplay;
    return 1;
}

int ls_shadow_replay_end(int* out_index, int* out_kind, uint32_t* out_pc, uint32_t* out_address,
                         uint32_t* out_expected, uint32_t* out_actual) {
    if (g_trace.shadow_owner != 2) return 0;
    const Mismatch& m = g_trace.mismatch;
    // The index test catches a replay that made too few accesses: 8 of 10 matched gives no
    // mismatch and no exhaustion, yet fails.
    const int ok = !m.found && !g_trace.replay_done && g_trace.index == g_trace.count;
    g_ls_mode = kLsModeOff;
    set_replay_active(0);
    g_trace.shadow_owner = 0;
    if (out_index) *out_index = g_trace.index;
    // Kind 0 together with a failed result means the number of accesses differed, not an access
    // itself.
    if (out_kind) *out_kind = m.found ? m.kind : 0;
    if (out_pc) *out_pc = m.pc;
    if (out_address) *out_address = m.address;
    if (out_expected) *out_expected = m.expected;
    if (out_actual) *out_actual = m.actual;
    return ok;
}

// Usable in either phase. The recorded entries stay until the next reset.
void ls_shadow_abort(void) {
    g_ls_mode = kLsModeOff;
    set_replay_active(0);
    g_trace.shadow_owner = 0;
    g_trace.shadow_saw_exception = 0;
}

// ---- hooks ----

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t live_value) {
    if (g_ls_mode == kLsModeReplay) {
        const Entry* e = next_entry();
        if (!e) return 0;
        if (!e->is_write && e->size == size && e->address == address) {
            g_trace.index++;
            return e->value;
        }
        // Also reached when only the size or direction differs. A 2-byte read at the address of a
        // recorded 4-byte read is reported with expected and actual equal.
        note_mismatch(kLsMismatchReadAddr, address, address, e->address);
        return 0;
    }
    if (g_ls_mode == kLsModeRecord) append(0, address, size, live_value);
    return live_value;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == kLsModeReplay) {
        const Entry* e = next_entry();
        if (!e) return;
        if (e->is_write && e->size == size && e->address == address) {
            // Advanced before the value test, so after a wrong value the index is one past the
            // entry, while after a wrong address it is still on it.
            g_trace.index++;
            if (e->value != value) note_mismatch(kLsMismatchWriteVal, address, value, e->value);
            return;
        }
        note_mismatch(kLsMismatchWriteAddr, address, address, e->address);
        return;
    }
    if (g_ls_mode == kLsModeRecord) append(1, address, size, value);
}

// An exception makes the function check skip its comparison; for a shadow it is only passed on by
// ls_shadow_record_end.
void ls_note_exception_entry(void) {
    note_func_exception();
    if (g_trace.shadow_owner == 1) g_trace.shadow_saw_exception = 1;
}

void ls_suppress_begin(void) {
    g_ls_suppress_record++;
}

void ls_suppress_end(void) {
    // Stops at zero, so an unmatched end cannot drive the nesting count negative.
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}

int ls_trace_count(void) {
    return g_trace.count;
}

void ls_shadow_reset_for_tests(void) {
    memset(&g_trace, 0, sizeof(g_trace));
    g_ls_mode = kLsModeOff;
    set_replay_active(0);
    g_ls_suppress_record = 0;
    lockstep_reset();
}

}  // extern "C"
