/*
 * Records the loads that reach guest RAM, and saves captures of executed code before a load
 * overwrites it and at intervals while a game runs. A load passes through
 * overlay_capture_before_dma, which preserves and then clears the marks of the pages it touches,
 * and overlay_capture_on_dma, which keeps a copy of the new bytes. Outgoing snapshots go through a
 * mutex-guarded queue to one writer thread, with a synchronous write as the fallback. Periodic
 * ones are driven by overlay_autocapture_tick, which holds a single job through write, retry and
 * hand-over to the code provider. Both paths share the execution bitmaps, so a snapshot must be
 * complete before they are cleared.
 */
#include "runtime/execution/overlay/overlay_capture.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "runtime/devices/digest.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/execution/overlay/overlay_capture_store.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"

extern "C" uint32_t g_dirty_ram_dispatch_pc_bitmap[kExecPcBitmapWords];
extern "C" uint32_t g_dirty_ram_dispatch_seg_bitmap[3][kExecPcBitmapWords];
// A disc load in progress holds periodic captures back (CD-ROM controller).
extern "C" int cdrom_load_in_progress(void);
// Host timing spans of the diagnostics ring.
extern "C" uint64_t host_span_begin(void);
extern "C" int host_span_end(int32_t kind, uint64_t start, int32_t argument);

namespace {

constexpr int32_t kSpanLoadNote = 7;
constexpr int32_t kSpanPreserve = 8;
constexpr uint32_t kRamWindowMask = 0x7FFFFFu;
constexpr uint32_t kPageShift = 12;
// One bit stands for one 4-byte instruction: 4096 / 4 = 1024 bits per page, which is 32 words of
// 32 bits.
constexpr uint32_t kWordsPerPage = 32;  // executed-PC bitmap words per 4 KiB page

// Periodic capture pacing.
constexpr uint64_t kSampleFrames = 120;
constexpr uint64_t kSampleMs = 2000;
constexpr uint64_t kMinDispatchDelta = 128;
constexpr uint64_t kMinInsnDelta = 100000;
constexpr uint64_t kRateFrames = 300;
constexpr uint64_t kRateMs = 5000;
constexpr int32_t kBackoffMax = 64;
constexpr uint64_t kRetryStepFrames = 6;
constexpr uint64_t kRetryMaxFrames = 60;

// Preserve writer give-up rule once shutdown began.
constexpr uint32_t kGiveUpAttempts = 4;

// The order must match kNames in overlay_autocapture_gate_name, which indexes its strings by these
// values.
enum Gate {
    kGateNone,
    kGateWriteJoin,
    kGateWriteRetry,
    kGateProviderPending,
    kGateDisabled,
    kGateWriteBusy,
    kGateInterval
};
enum WriteState { kWriteIdle = 0, kWriteRunning = 1, kWriteDone = 2 };

struct LoadRecord {
    uint32_t address = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

// enabled is the setting, while active is a latch that the first load after game start sets and
// only the test reset clears. Slots below count are in use and keep their place, since a reload of
// a known address updates its record where it stands.
struct CaptureState {
    int enabled = 0;
    int active = 0;
    LoadRecord entries[OVERLAY_CAPTURE_MAX_RECORDS];
    uint32_t count = 0;
};

struct PreserveNode {
    std::unique_ptr<CaptureSnapshot> snap;
    PreserveNode* next = nullptr;
    uint32_t attempts = 0;
};

// The mutex guards the queue, the counters and stop. head and tail are both null when the queue is
// empty. held counts the snapshots still in memory, including the one the writer has taken off the
// queue, so it can be larger than the number of linked nodes.
struct PreserveState {
    std::mutex mutex;
    std::condition_variable cond;
    std::thread thread;
    PreserveNode* head = nullptr;
    PreserveNode* tail = nullptr;
    uint32_t held = 0;
    uint32_t held_peak = 0;
    uint32_t enqueued = 0;
    uint32_t write_failures = 0;
    uint32_t abandoned = 0;
    uint32_t lost = 0;
    uint32_t sync_commits = 0;
    uint32_t sync_failed = 0;
    bool stop = false;
};

// Belongs to the emulation thread, except for write_state and the snapshot that job points to. The
// writer holds a bare pointer to that snapshot, so job must not be reset or replaced until the
// thread has been joined.
struct AutocapState {
    int enabled = 0;
    std::atomic<int> write_state{kWriteIdle};
    std::unique_ptr<CaptureSnapshot> job;
    std::thread thread;
    int gate_hit = kGateNone;
    uint64_t last_check = 0;
    uint64_t last_check_ms = 0;
    uint64_t last_sample_ms = 0;
    bool sampled = false;
    uint64_t last_disp = 0;
    uint64_t last_delta = 0;
    uint64_t last_insns = 0;
    uint64_t last_insns_delta = 0;
    uint64_t next_ok = 0;
    uint64_t next_ok_ms = 0;
    int32_t backoff = 1;
    int32_t futile = 0;
    uint32_t triggers = 0;
    // Content signature of a committed capture that the provider has not yet been asked to
    // compile; 0 means nothing is waiting.
    uint64_t provider_sig_pending = 0;
    uint64_t provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t sig_at_req = 0;
    int64_t reg_at_req = -1;
    uint64_t moved_aside_seen = 0;
};

static CaptureState s_capture;
static PreserveState s_preserve;
static AutocapState s_autocap;
static uint64_t (*s_now_ms)(void) = nullptr;
static std::atomic<bool> s_loss_printed{false};
static std::atomic<bool> s_abandon_printed{false};

uint64_t now_ms() {
    return s_now_ms ? s_now_ms() : plat_ticks_ms();
}

// Grows by 6 frames per failed attempt up to a ceiling of 60: attempt 1 waits 6 frames, attempt 3
// waits 18, attempt 10 and later wait 60.
uint64_t retry_delay(uint32_t attempts) {
    uint64_t d = kRetryStepFrames * attempts;
    return d < kRetryMaxFrames ? d : kRetryMaxFrames;
}

// Spans are timed only where the diagnostics ring is linked in.
struct Span {
    int32_t kind;
    int32_t value;
    uint64_t start;
    Span(int32_t k, int32_t v) : kind(k), value(v), start(host_span_begin()) {}
    ~Span() { host_span_end(kind, start, value); }
};

// ---- load records ----

LoadRecord* find_record(uint32_t address) {
    for (uint32_t i = 0; i < s_capture.count; i++) {
        if (s_capture.entries[i].address == address) return &s_capture.entries[i];
    }
    return nullptr;
}

// Returns null when memory runs out. Callers make the copy before they touch a record, so a failed
// allocation leaves the old record whole.
std::unique_ptr<uint8_t[]> copy_bytes(const uint8_t* host, uint32_t length) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (copy) memcpy(copy.get(), host, length);
    return copy;
}

// ---- evidence of executed code ----

bool pages_hold_executed(uint32_t first, uint32_t last) {
    for (uint32_t w = first * kWordsPerPage; w < (last + 1) * kWordsPerPage; w++) {
        if (g_dirty_ram_exec_pc_bitmap[w]) return true;
    }
    return false;
}

// Clears whole pages, first and last included, even when the load covers only part of them.
// Anything worth keeping in those pages must therefore be captured before the call.
void clear_page_evidence(uint32_t first, uint32_t last) {
    const size_t bytes = (last - first + 1) * kWordsPerPage * sizeof(uint32_t);
    const uint32_t w = first * kWordsPerPage;
    memset(&g_dirty_ram_exec_pc_bitmap[w], 0, bytes);
    memset(&g_dirty_ram_dispatch_pc_bitmap[w], 0, bytes);
    for (auto& plane : g_dirty_ram_dispatch_seg_bitmap) memset(&plane[w], 0, bytes);
    for (uint32_t page = first; page <= last; page++) {
        // The page bitmap has one bit per page: page 35 is word 1, bit 3. The bit is cleared
        // before the refresh of the same page is called.
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
        memory_store_map_refresh_page(page);
    }
    g_dirty_ram_exec_clears++;
}

void clear_all_evidence() {
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof(g_dirty_ram_exec_pc_bitmap));
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof(g_dirty_ram_dispatch_pc_bitmap));
    memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof(g_dirty_ram_dispatch_seg_bitmap));
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof(g_dirty_ram_exec_page_bitmap));
    memory_store_map_refresh();
    g_dirty_ram_exec_clears++;
}

// ---- preserve writer ----

void note_abandoned_locked() {
    s_preserve.abandoned++;
    if (!s_abandon_printed.exchange(true)) {
        fprintf(stderr,
                "quelvaron: ERROR: outgoing overlay snapshot could not be retained after shutdown retries "
                "(further ones are counted, not printed)\n");
    }
}

// Takes one snapshot at a time from the head and writes it with the mutex released, so the
// emulation thread can go on queueing during slow file work. A failed snapshot goes back to the
// tail, which lets the others have their turn; it keeps its own sequence number, so the retry is
// written under the same one.
void preserve_writer_main() {
    plat_thread_set_name("overlay-preserve-write");
    plat_thread_lower_priority();
    uint32_t consecutive = 0;
    for (;;) {
        PreserveNode* node;
        {
            std::unique_lock<std::mutex> lock(s_preserve.mutex);
            s_preserve.cond.wait(lock, [] { return s_preserve.head || s_preserve.stop; });
            // Reached with an empty queue only when stop is set. While snapshots remain, a stop
            // request does not end the loop: the queue is drained first.
            if (!s_preserve.head) return;
            node = s_preserve.head;
            s_preserve.head = node->next;
            if (!s_preserve.head) s_preserve.tail = nullptr;
            node->next = nullptr;
        }
        const CaptureSnapshot& snap = *node->snap;
        if (capture_write_and_commit_snapshot(capture_snapshot_view(snap), "preserve-outgoing",
                                              snap.sequence)) {
            delete node;
            std::lock_guard<std::mutex> lock(s_preserve.mutex);
            // held drops here and not when the node was unlinked, because the snapshot occupies
            // memory until this point.
            s_preserve.held--;
            consecutive = 0;
            continue;
        }
        node->attempts++;
        consecutive++;
        uint32_t attempts = node->attempts;
        {
            std::lock_guard<std::mutex> lock(s_preserve.mutex);
            s_preserve.write_failures++;
            // Before shutdown a snapshot is retried without limit. After it, either its own fifth
            // failure or a fifth failure in a row ends the retries. With ten snapshots queued and
            // a store that refuses every write, the first four failures are requeued, the fifth is
            // given up, and each later one is given up on its next failure, since consecutive
            // returns to 0 only on a success.
            if (s_preserve.stop && (attempts > kGiveUpAttempts || consecutive > kGiveUpAttempts)) {
                note_abandoned_locked();
                delete node;
                s_preserve.held--;
                continue;
            }
            if (s_preserve.tail) {
                s_preserve.tail->next = node;
            } else {
                s_preserve.head = node;
            }
            s_preserve.tail = node;
        }
        // Waits 100, 200 and 300 ms after the first three failures of a snapshot and one second
        // from the fourth on. The mutex is already released here, so queueing is not held up.
        plat_sleep_ms(attempts >= 4 ? 1000 : attempts * 100);
    }
}

// May be called repeatedly: a running writer is left alone, and one that was stopped and joined is
// started afresh with stop cleared. Returns false when the system refuses a thread, and callers
// then write synchronously or report the loss.
bool preserve_writer_start() {
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    if (s_preserve.thread.joinable()) return true;
    s_preserve.stop = false;
    try {
        s_preserve.thread = std::thread(preserve_writer_main);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Takes ownership in every case: if the node cannot be allocated, the snapshot is freed on return
// and the caller has to capture again from live RAM. It does not check the cap, which is the job
// of preserve_pages.
bool preserve_enqueue(std::unique_ptr<CaptureSnapshot> snap) {
    PreserveNode* node = new (std::nothrow) PreserveNode;
    if (!node) return false;
    node->snap = std::move(snap);
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    if (s_preserve.tail) {
        s_preserve.tail->next = node;
    } else {
        s_preserve.head = node;
    }
    s_preserve.tail = node;
    s_preserve.enqueued++;
    s_preserve.held++;
    if (s_preserve.held > s_preserve.held_peak) s_preserve.held_peak = s_preserve.held;
    s_preserve.cond.notify_one();
    return true;
}

uint32_t preserve_held() {
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    return s_preserve.held;
}

void preserve_writer_stop() {
    {
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        s_preserve.stop = true;
        s_preserve.cond.notify_all();
    }
    // Joined outside the lock, because the writer needs the mutex to drain its queue and would
    // otherwise never finish.
    if (s_preserve.thread.joinable()) s_preserve.thread.join();
}

// Frees every queued snapshot unwritten (tests only: a fresh process starts
// with an empty queue).
void drop_queued() {
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    while (s_preserve.head) {
        PreserveNode* node = s_preserve.head;
        s_preserve.head = node->next;
        delete node;
    }
    s_preserve.tail = nullptr;
}

// A capture written on the emulation thread from the live RAM and bitmaps.
uint64_t capture_sync(uint32_t start, uint32_t end, int widen, const char* reason) {
    uint32_t pages[kCapturePageSetWords];
    CaptureView view = capture_live_view(pages, start, end, widen);
    return capture_write_and_commit_snapshot(view, reason, capture_next_sequence());
}

// Locks the mutex itself, so it must be called without it; std::mutex cannot be locked twice by
// one thread.
void note_loss() {
    {
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        s_preserve.lost++;
    }
    if (!s_loss_printed.exchange(true)) {
        fprintf(stderr,
                "quelvaron: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch "
                "(further losses are counted, not printed)\n");
    }
}

// Tries the cheapest way first: a snapshot for the writer, then a write on this thread if the
// thread, the snapshot or the queue node cannot be had. With 64 snapshots held it goes straight to
// the synchronous write, which bounds memory at the price of a stall. When nothing works the loss
// is counted and the load goes ahead.
void preserve_pages(uint32_t offset, uint32_t end) {
    if (preserve_held() > OVERLAY_CAPTURE_QUEUE_CAP - 1) {
        bool ok = capture_sync(offset, end, 1, "preserve-sync-fallback") != 0;
        // Taken only after the write, so the writer is not blocked by it. The guard ends with this
        // branch, before note_loss locks the same mutex.
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        if (ok) {
            s_preserve.sync_commits++;
            return;
        }
        s_preserve.sync_failed++;
    } else {
        if (preserve_writer_start()) {
            std::unique_ptr<CaptureSnapshot> snap = capture_snapshot_create(offset, end);
            if (snap && preserve_enqueue(std::move(snap))) return;
        }
        if (capture_sync(offset, end, 1, "preserve-sync-fallback")) return;
    }
    note_loss();
}

// ---- periodic capture ----

void autocap_writer_main(CaptureSnapshot* job) {
    plat_thread_set_name("overlay-capture-write");
    plat_thread_lower_priority();
    job->commit_result =
        capture_write_and_commit_snapshot(capture_snapshot_view(*job), "autocap", job->sequence);
    // Must be the last step: the emulation thread reads commit_result once it sees this value and
    // has joined the thread.
    s_autocap.write_state.store(kWriteDone);
}

bool autocap_writer_start() {
    if (s_autocap.thread.joinable()) s_autocap.thread.join();
    // Set before the thread exists. Stored afterwards, it could overwrite the kWriteDone of a
    // quick writer, and the tick would never collect the result.
    s_autocap.write_state.store(kWriteRunning);
    try {
        s_autocap.thread = std::thread(autocap_writer_main, s_autocap.job.get());
    } catch (const std::system_error&) {
        s_autocap.write_state.store(kWriteIdle);
        return false;
    }
    return true;
}

bool provider_busy(const CodeProviderOps* provider) {
    return provider && provider->autocompile_busy && provider->autocompile_busy();
}

// Ends in one of three ways: the request is skipped as futile, accepted, or refused and tried
// again after retry_delay. Only the first two clear provider_sig_pending, so a refused capture
// keeps the tick from sampling a new one.
void autocap_provider_request_try(const CodeProviderOps* provider, uint64_t frame) {
    AutocapState& a = s_autocap;
    if (!a.provider_sig_pending || frame < a.provider_retry_frame || provider_busy(provider)) return;
    const int64_t count = overlay_loader_registered_count();
    // Futile means the same capture content as at the last accepted request and no change in the
    // loader's registered count. The starting values 0 and -1 cannot match, so the first capture
    // is always put to the provider.
    if (a.provider_sig_pending == a.sig_at_req && count == a.reg_at_req) {
        // Nothing new came of the last request: the same capture again would
        // only recompile what the loader already has.
        a.futile++;
        // Doubles up to 64. The first futile capture moves backoff from 1 to 2, so the next one
        // waits 600 frames or 10000 ms, whichever passes first; an accepted request returns it to
        // 1.
        if (a.backoff <= kBackoffMax - 1) a.backoff *= 2;
        a.next_ok = frame + (uint64_t)a.backoff * kRateFrames;
        a.next_ok_ms = now_ms() + (uint64_t)a.backoff * kRateMs;
        a.provider_sig_pending = 0;
        return;
    }
    if (provider && provider->autocompile_request && provider->autocompile_request()) {
        a.triggers++;
        a.backoff = 1;
        a.sig_at_req = a.provider_sig_pending;
        a.reg_at_req = count;
        a.provider_sig_pending = 0;
        return;
    }
    a.provider_attempts++;
    a.provider_retry_frame = frame + retry_delay(a.provider_attempts);
}

// Step 1 of the tick: the writer finished.
void autocap_join_finished(const CodeProviderOps* provider, uint64_t frame) {
    AutocapState& a = s_autocap;
    a.gate_hit = kGateWriteJoin;
    if (a.thread.joinable()) a.thread.join();
    a.write_state.store(kWriteIdle);
    if (!a.job) return;
    // A result of 0 is a failed write. The job is kept with its snapshot, because the live
    // evidence was cleared when the write began and could not be captured again.
    if (a.job->commit_result == 0) {
        a.job->attempts++;
        a.job->next_retry_frame = frame + retry_delay(a.job->attempts);
        return;
    }
    a.provider_sig_pending = a.job->commit_result;
    a.provider_retry_frame = frame;
    a.provider_attempts = 0;
    a.job.reset();
    autocap_provider_request_try(provider, frame);
}

// Step 2 of the tick: a failed periodic write waits for its retry.
void autocap_retry_job(uint64_t frame) {
    AutocapState& a = s_autocap;
    a.gate_hit = kGateWriteRetry;
    if (a.write_state.load() != kWriteIdle || frame < a.job->next_retry_frame) return;
    if (!autocap_writer_start()) {
        a.job->attempts++;
        a.job->next_retry_frame = frame + retry_delay(a.job->attempts);
    }
}

// Steps 6-10: sampling, thresholds, rate limit and a new periodic capture.
void autocap_sample(const CodeProviderOps* provider, uint64_t frame, uint64_t now) {
    AutocapState& a = s_autocap;
    // Holds back only while both clocks are short of their limit, so 120 frames or 2000 ms is
    // enough. If the millisecond clock reads earlier than the last check, the frame count alone
    // decides.
    if (frame - a.last_check < kSampleFrames &&
        (now < a.last_check_ms || now - a.last_check_ms < kSampleMs)) {
        a.gate_hit = kGateInterval;
        return;
    }
    a.gate_hit = kGateNone;
    a.last_check = frame;
    a.last_check_ms = now;
    a.last_sample_ms = now;
    a.sampled = true;
    // The deltas cover the time since the last sample and are used up here, even if a later check
    // stops the capture. Activity does not add up across quiet samples.
    a.last_delta = g_dirty_window_dispatches - a.last_disp;
    a.last_disp = g_dirty_window_dispatches;
    a.last_insns_delta = g_dirty_ram_insns_run - a.last_insns;
    a.last_insns = g_dirty_ram_insns_run;
    // Either measure is enough: 40 dispatches with 150000 instructions goes on, while 40 with
    // 50000 stops.
    if (a.last_delta < kMinDispatchDelta && a.last_insns_delta < kMinInsnDelta) return;
    if (cdrom_load_in_progress() || provider_busy(provider)) return;
    if (frame < a.next_ok && now < a.next_ok_ms) return;
    // Moved forward before the snapshot is attempted, so a failed allocation or thread start also
    // waits out the interval instead of repeating the full copy at the next sample. Evidence stays
    // in place in those cases.
    a.next_ok = frame + kRateFrames;
    a.next_ok_ms = now + kRateMs;
    a.job = capture_snapshot_create(0, g_psx_ram_size);
    if (!a.job) return;
    if (!autocap_writer_start()) {
        a.job.reset();
        return;
    }
    // The next periodic capture holds only evidence gathered after this one.
    clear_all_evidence();
}

}  // namespace

extern "C" {

// ---- configuration ----

int overlay_capture_set_path(const char* path) {
    if (!capture_store_set_path(path)) return 0;
    preserve_writer_start();
    return 1;
}

void overlay_capture_init(const char* folder) {
    std::string path = std::string(folder ? folder : ".") + "/overlay_captures.json";
    overlay_capture_set_path(path.c_str());
}

void overlay_capture_set_out_dir(const char* folder) {
    overlay_capture_init(folder);
}

void overlay_capture_set_enabled(int enabled) {
    s_capture.enabled = enabled ? 1 : 0;
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    capture_store_configure_history(enabled, persist_dir, game_id);
}

// ---- load hooks ----

void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host) {
    if (!s_capture.enabled || length == 0) return;
    Span span(kSpanLoadNote, (int32_t)address);
    // The latch is tested before host, so a load without bytes can still turn capture on while
    // leaving no record.
    if (!s_capture.active) {
        if (!fntrace_is_game_started()) return;
        s_capture.active = 1;
    }
    if (!host) return;
    LoadRecord* rec = find_record(address);
    if (rec) {
        // A reload of identical bytes ends here, with neither a new copy nor another cache check.
        // Testing the length first keeps memcmp within both buffers.
        if (rec->length == length && memcmp(rec->bytes.get(), host, length) == 0) return;
        std::unique_ptr<uint8_t[]> copy = copy_bytes(host, length);
        if (!copy) return;
        rec->length = length;
        rec->bytes = std::move(copy);
        overlay_loader_check_cache(address, length);
        return;
    }
    // At the limit new addresses are dropped, while addresses already recorded still take updates
    // above.
    if (s_capture.count >= OVERLAY_CAPTURE_MAX_RECORDS) return;
    std::unique_ptr<uint8_t[]> copy = copy_bytes(host, length);
    if (!copy) return;
    LoadRecord& fresh = s_capture.entries[s_capture.count++];
    fresh.address = address;
    fresh.length = length;
    fresh.bytes = std::move(copy);
    overlay_loader_check_cache(address, length);
}

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    if (!s_capture.enabled || !s_capture.active || length == 0) return;
    Span span(kSpanPreserve, (int32_t)address);
    const uint32_t ram_size = g_psx_ram_size;
    // Reduces the address to a RAM offset, and the end is then clipped to the RAM size. The sum is
    // 64 bits wide so that a large length cannot wrap. Offset 0x1F00 with length 0x200 ends at
    // 0x2100 and touches pages 1 and 2; end - 1 keeps a load that stops on a page boundary from
    // counting the next page.
    const uint32_t offset = address & g_psx_ram_mask & kRamWindowMask;
    if (offset >= ram_size) return;
    const uint64_t sum = (uint64_t)offset + length;
    const uint32_t end = sum < ram_size ? (uint32_t)sum : ram_size;
    const uint32_t first = offset >> kPageShift;
    const uint32_t last = (end - 1) >> kPageShift;
    if (!pages_hold_executed(first, last)) return;
    preserve_pages(offset, end);
    // Code loaded next into these pages starts a fresh record.
    clear_page_evidence(first, last);
}

// ---- captures ----

void overlay_capture_write_json(void) {
    // Tests only the latch, so turning capture off later does not prevent this final write.
    if (!s_capture.active) return;
    capture_sync(0, g_psx_ram_size, 0, "shutdown-or-manual");
}

uint32_t overlay_capture_count(void) {
    return s_capture.count;
}

uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    // Allocates at least one byte, so a size of 0 still has a valid buffer to pass on.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!buf) return 0;
    memset(buf.get(), 0, size);
    const uint64_t region_end = (uint64_t)address + size;
    for (uint32_t i = 0; i < s_capture.count; i++) {
        const LoadRecord& rec = s_capture.entries[i];
        if (rec.address < address || rec.address >= region_end) continue;
        const uint32_t at = rec.address - address;
        // Clips a record that runs past the window: with size 0x100, a record at offset 0xC0 and
        // 0x80 bytes long gives only 0x40 bytes. Where records overlap, the one in the later slot
        // wins.
        const uint32_t n = rec.length < size - at ? rec.length : size - at;
        memcpy(buf.get() + at, rec.bytes.get(), n);
    }
    return crc32_compute(buf.get(), size);
}

// ---- periodic capture ----

void overlay_autocapture_set_enabled(int enabled) {
    s_autocap.enabled = enabled ? 1 : 0;
}

// Moves the periodic capture on by at most one stage per call. Work in flight comes before the
// enabled check, so a capture already taken is still written and handed over after the feature is
// turned off.
void overlay_autocapture_tick(void) {
    AutocapState& a = s_autocap;
    const uint64_t frame = s_frame_count;
    const CodeProviderOps* provider = code_provider_active();
    if (a.write_state.load() == kWriteDone) {
        autocap_join_finished(provider, frame);
        return;
    }
    if (a.job) {
        autocap_retry_job(frame);
        return;
    }
    if (a.provider_sig_pending) {
        a.gate_hit = kGateProviderPending;
        autocap_provider_request_try(provider, frame);
        return;
    }
    // A shard moved aside as damaged is built again by the next compile run
    // (which skips every shard still in place): one is asked for once.
    const uint64_t moved = overlay_cache_moved_aside();
    // Does not return: sampling can still follow in the same tick. It sits above the enabled
    // check, so rebuilds are requested with periodic capture off too.
    if (moved != a.moved_aside_seen && !provider_busy(provider)) {
        a.moved_aside_seen = moved;
        if (provider && provider->autocompile_request && provider->autocompile_request()) a.triggers++;
    }
    if (!a.enabled || !s_capture.active) {
        a.gate_hit = kGateDisabled;
        return;
    }
    if (a.write_state.load() != kWriteIdle) {
        a.gate_hit = kGateWriteBusy;
        return;
    }
    autocap_sample(provider, frame, now_ms());
}

// ---- shutdown ----

void overlay_autocapture_shutdown(void) {
    AutocapState& a = s_autocap;
    // An idle state with a job means a failed write waiting for its retry; that job is left for
    // overlay_capture_wait_pending.
    if (a.write_state.load() == kWriteIdle) return;
    if (a.thread.joinable()) a.thread.join();
    a.job.reset();
    a.write_state.store(kWriteIdle);
}

void overlay_capture_wait_pending(void) {
    AutocapState& a = s_autocap;
    if (a.job) {
        if (a.thread.joinable()) a.thread.join();
        a.write_state.store(kWriteIdle);
        if (a.job->commit_result) {
            // The order of the tests matters: the job is moved away only once a writer is known to
            // run. Handing it to the preserve queue gives it that writer's shutdown retries, as no
            // more ticks will come.
            a.job.reset();
        } else if (!preserve_writer_start() || !preserve_enqueue(std::move(a.job))) {
            a.job.reset();
            fprintf(stderr,
                    "quelvaron: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
        }
    }
    preserve_writer_stop();
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    if (s_preserve.enqueued || s_preserve.sync_commits || s_preserve.lost) {
        printf(
            "quelvaron: overlay capture: %u outgoing snapshots queued (most at once %u, cap %u), %u "
            "committed "
            "on the emulation thread at the cap, %u dropped and %u given up at quit because the store could "
            "not be written\n",
            s_preserve.enqueued, s_preserve.held_peak, OVERLAY_CAPTURE_QUEUE_CAP, s_preserve.sync_commits,
            s_preserve.lost, s_preserve.abandoned);
    }
}

// ---- diagnostics ----

int overlay_capture_queue_report_json(char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    std::lock_guard<std::mutex> lock(s_preserve.mutex);
    int n = snprintf(
        buffer, (size_t)size,
        "{\"cap\": %u, \"queued\": %u, \"held_now\": %u, \"most_at_once\": %u, \"committed_at_cap\": "
        "%u, \"commit_at_cap_failed\": %u, \"writer_failed_attempts\": %u, \"dropped\": %u, "
        "\"given_up_at_quit\": %u}",
        OVERLAY_CAPTURE_QUEUE_CAP, s_preserve.enqueued, s_preserve.held, s_preserve.held_peak,
        s_preserve.sync_commits, s_preserve.sync_failed, s_preserve.write_failures, s_preserve.lost,
        s_preserve.abandoned);
    // snprintf returns the length the full text would need, so n >= size means it was cut short.
    // Partial JSON is replaced by an empty string.
    if (n < 0 || n >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return n;
}

void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta) {
    if (enabled) *enabled = (uint32_t)s_autocap.enabled;
    if (triggers) *triggers = s_autocap.triggers;
    if (last_delta) *last_delta = s_autocap.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) {
    return s_autocap.last_insns_delta;
}

void overlay_autocapture_get_futility(int32_t* backoff, int32_t* futile) {
    if (backoff) *backoff = s_autocap.backoff;
    if (futile) *futile = s_autocap.futile;
}

const char* overlay_autocapture_gate_name(void) {
    static const char* const kNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                         "disabled", "write-busy", "interval"};
    const int g = s_autocap.gate_hit;
    return g >= 0 && g < (int)(sizeof kNames / sizeof kNames[0]) ? kNames[g] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    // Returns 0 before the first sample, and also when the clock reads earlier than that sample,
    // where the subtraction would wrap.
    if (!s_autocap.sampled) return 0;
    const uint64_t now = now_ms();
    return now < s_autocap.last_sample_ms ? 0 : now - s_autocap.last_sample_ms;
}

int overlay_autocapture_pending(void) {
    const AutocapState& a = s_autocap;
    return a.job || a.write_state.load() != kWriteIdle || a.provider_sig_pending ? 1 : 0;
}

void overlay_autocapture_get_gates(int32_t* active, int32_t* write_state, int32_t* has_job,
                                   int32_t* job_attempts, int32_t* handover_pending,
                                   int32_t* handover_attempts) {
    if (active) *active = s_capture.active;
    if (write_state) *write_state = s_autocap.write_state.load();
    if (has_job) *has_job = s_autocap.job ? 1 : 0;
    if (job_attempts) *job_attempts = s_autocap.job ? (int32_t)s_autocap.job->attempts : 0;
    if (handover_pending) *handover_pending = s_autocap.provider_sig_pending ? 1 : 0;
    if (handover_attempts) *handover_attempts = (int32_t)s_autocap.provider_attempts;
}

// ---- test seams ----

void overlay_capture_set_clock_for_tests(uint64_t (*clock)(void)) {
    s_now_ms = clock;
}

void overlay_capture_reset_for_tests(void) {
    AutocapState& a = s_autocap;
    if (a.thread.joinable()) a.thread.join();
    a.job.reset();
    a.write_state.store(kWriteIdle);
    // Emptied before the stop so that the writer does not have to work through the backlog. A
    // snapshot already in its hands is still finished or given up, which is why the counters are
    // zeroed only after the join.
    drop_queued();
    preserve_writer_stop();
    drop_queued();
    {
        std::lock_guard<std::mutex> lock(s_preserve.mutex);
        s_preserve.held = s_preserve.held_peak = s_preserve.enqueued = 0;
        s_preserve.write_failures = s_preserve.abandoned = s_preserve.lost = 0;
        s_preserve.sync_commits = s_preserve.sync_failed = 0;
        s_preserve.stop = false;
    }
    a.enabled = 0;
    a.gate_hit = kGateNone;
    a.last_check = a.last_check_ms = a.last_sample_ms = 0;
    a.sampled = false;
    a.last_disp = a.last_delta = a.last_insns = a.last_insns_delta = 0;
    a.next_ok = a.next_ok_ms = 0;
    a.backoff = 1;
    a.futile = 0;
    a.triggers = 0;
    a.provider_sig_pending = a.provider_retry_frame = 0;
    a.provider_attempts = 0;
    a.sig_at_req = 0;
    a.reg_at_req = -1;
    a.moved_aside_seen = 0;
    for (uint32_t i = 0; i < s_capture.count; i++) s_capture.entries[i] = LoadRecord();
    s_capture.count = 0;
    s_capture.enabled = 0;
    s_capture.active = 0;
    s_now_ms = nullptr;
    s_loss_printed.store(false);
    s_abandon_printed.store(false);
    capture_store_reset_for_tests();
}

}  // extern "C"
