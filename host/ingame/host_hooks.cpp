#include "host/ingame/host_hooks.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/plat_thread.h"

namespace {

// The draw hooks: each holds its callback as a heap record swapped whole, so
// a draw always sees a matching function and context. A drawing thread marks
// the record it uses in its own reader slot, then checks it is still current;
// a setter swaps the record, then frees the old one once no slot holds it.
// The store and the check need a full barrier between them: the setter pays
// it for every thread at once (a process-wide barrier after its swap) where
// the system offers one, so a draw takes no locked instruction at all;
// elsewhere the draw's store is sequentially consistent (one locked store).
// Threads beyond the slots, and a draw nested in a draw of the same hook,
// fall back to a per-hook count of draws in flight.
struct DrawRecord {
    PsxHostDrawFn fn;
    void* ctx;
};

enum HookId : int32_t { kHookOverlay = 0, kHookHud = 1, kHookCount = 2 };

struct DrawHook {
    std::atomic<DrawRecord*> current{nullptr};
    std::atomic<int32_t> counted_inflight{0};
};
DrawHook s_hooks[kHookCount];
// Set before the first record is installed, never cleared.
std::atomic<bool> s_setter_barrier{false};

constexpr int32_t kReaderSlots = 64;
struct alignas(64) ReaderSlot {
    std::atomic<const DrawRecord*> held[kHookCount];
    std::atomic<int32_t> owned;
};
ReaderSlot s_slots[kReaderSlots];

thread_local ReaderSlot* t_slot = nullptr;
thread_local int32_t t_in_draw[kHookCount] = {};

// Gives the slot back when its thread ends.
struct SlotRelease {
    ReaderSlot* slot = nullptr;
    ~SlotRelease() {
        if (!slot) return;
        t_slot = nullptr;
        slot->owned.store(0, std::memory_order_release);
    }
};

// Records replaced from inside their own draw, freed by the next setter that
// can wait. Setters only; never taken while waiting.
std::mutex s_retired_mu;
std::vector<std::pair<int32_t, DrawRecord*>> s_retired;

ReaderSlot* claim_slot() {
    thread_local SlotRelease release;
    for (ReaderSlot& slot : s_slots) {
        int32_t free_slot = 0;
        if (slot.owned.compare_exchange_strong(free_slot, 1, std::memory_order_acq_rel)) {
            t_slot = &slot;
            release.slot = &slot;
            return &slot;
        }
    }
    return nullptr;
}

void run_draw(int32_t hook, const DrawRecord* rec, int32_t width, int32_t height) {
    const PsxHostDrawFn fn = rec->fn;
    void* const ctx = rec->ctx;
    const int32_t was = t_in_draw[hook];
    t_in_draw[hook] = 1;
    fn(width, height, ctx);
    t_in_draw[hook] = was;
}

void counted_draw(int32_t hook, int32_t width, int32_t height) {
    DrawHook& h = s_hooks[hook];
    h.counted_inflight.fetch_add(1, std::memory_order_seq_cst);
    if (const DrawRecord* rec = h.current.load(std::memory_order_seq_cst)) run_draw(hook, rec, width, height);
    h.counted_inflight.fetch_sub(1, std::memory_order_release);
}

[[gnu::noinline]] void installed_draw(int32_t hook, const DrawRecord* rec, int32_t width, int32_t height) {
    DrawHook& h = s_hooks[hook];
    ReaderSlot* slot = t_slot ? t_slot : claim_slot();
    if (!slot || slot->held[hook].load(std::memory_order_relaxed)) {
        counted_draw(hook, width, height);
        return;
    }
    std::atomic<const DrawRecord*>& held = slot->held[hook];
    // Publish, then check the record is still current: a setter that swapped
    // it out either sees this slot holding it or this check sees the swap.
    const bool setter_barrier = s_setter_barrier.load(std::memory_order_relaxed);
    for (;;) {
        if (setter_barrier) {
            held.store(rec, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            held.store(rec, std::memory_order_seq_cst);
        }
        const DrawRecord* now = h.current.load(std::memory_order_seq_cst);
        if (now == rec) break;
        rec = now;
        if (!rec) break;
    }
    if (rec) run_draw(hook, rec, width, height);
    held.store(nullptr, std::memory_order_release);
}

// Nothing installed costs one load and no call.
inline void hook_draw(int32_t hook, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    const DrawRecord* rec = s_hooks[hook].current.load(std::memory_order_acquire);
    if (rec) installed_draw(hook, rec, width, height);
}

void wait_unheld(int32_t hook, const DrawRecord* rec) {
    if (!rec) return;
    for (const ReaderSlot& slot : s_slots) {
        while (slot.held[hook].load(std::memory_order_seq_cst) == rec) std::this_thread::yield();
    }
    while (s_hooks[hook].counted_inflight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// Returns 1 when called from inside a draw of the same hook on this thread:
// that draw still runs the old record, so nothing is waited for.
int32_t hook_set(int32_t hook, PsxHostDrawFn fn, void* ctx) {
    DrawRecord* next = nullptr;
    if (fn) {
        next = new (std::nothrow) DrawRecord{fn, ctx};
        if (!next) return t_in_draw[hook];
    }
    static const bool barrier = plat_process_barrier_enable();
    if (barrier) s_setter_barrier.store(true, std::memory_order_relaxed);
    DrawRecord* old = s_hooks[hook].current.exchange(next, std::memory_order_seq_cst);
    // Every draw now either sees the new record or has its slot visible here.
    if (barrier) plat_process_barrier();
    if (t_in_draw[hook]) {
        if (old) {
            std::lock_guard<std::mutex> lock(s_retired_mu);
            s_retired.emplace_back(hook, old);
        }
        return 1;
    }
    wait_unheld(hook, old);
    delete old;
    std::vector<std::pair<int32_t, DrawRecord*>> retired;
    {
        std::lock_guard<std::mutex> lock(s_retired_mu);
        retired.swap(s_retired);
    }
    for (const auto& [id, rec] : retired) {
        wait_unheld(id, rec);
        delete rec;
    }
    return 0;
}

PsxHostInputSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int32_t s_ui_capture = 0;

const PsxMenuProvider* s_provider = nullptr;
const void* s_disc = nullptr;

}  // namespace

extern "C" {

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx) {
    hook_set(kHookOverlay, fn, ctx);
}

int psx_host_overlay_has_draw(void) {
    return s_hooks[kHookOverlay].current.load(std::memory_order_acquire) ? 1 : 0;
}

void psx_host_overlay_draw(int32_t width, int32_t height) {
    hook_draw(kHookOverlay, width, height);
}

int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx) {
    return hook_set(kHookHud, fn, ctx);
}

void psx_host_hud_draw(int32_t width, int32_t height) {
    hook_draw(kHookHud, width, height);
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx) {
    s_sink_fn = fn;
    s_sink_ctx = fn ? ctx : nullptr;
}

int psx_host_input_sink_dispatch(const void* event) {
    if (!event || !s_sink_fn) return 0;
    return s_sink_fn(event, s_sink_ctx) ? 1 : 0;
}

void psx_host_set_ui_capture(int on) {
    s_ui_capture = on ? 1 : 0;
}

int psx_host_ui_capture_active(void) {
    return s_ui_capture;
}

uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= 0x01;
    if (a->frame_gen != b->frame_gen) bits |= 0x40;
    if (a->internal_res != b->internal_res || a->ss_milli != b->ss_milli) bits |= 0x80;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->renderer != b->renderer) bits |= 0x1;
    if (a->scale != b->scale) bits |= 0x2;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread) bits |= 0x4;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                             int32_t ignore_resolution) {
    if (!a || !b) return 0;
    uint32_t bits = psx_host_video_restart_bits(a, b);
    if (!ignore_resolution && (a->internal_res != b->internal_res || a->ss_milli != b->ss_milli)) bits |= 0x2;
    return bits;
}

int psx_menu_set_provider(const PsxMenuProvider* p) {
    if (p && p->version != 1) return 0;
    s_provider = p;
    return 1;
}

const PsxMenuProvider* psx_menu_provider(void) {
    return s_provider;
}

void psx_menu_set_disc_ops(const void* p) {
    s_disc = p;
}

const void* psx_menu_disc_ops(void) {
    return s_disc;
}

}  // extern "C"
