#include "host/ingame/host_hooks.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

struct DrawRecord {
    PsxHostDrawFn fn;
    void* ctx;
};

std::atomic<DrawRecord*> s_draw{nullptr};
std::atomic<int32_t> s_draw_inflight{0};
// A record replaced from inside its own draw: freed by the next setter that
// can wait for the draws to end.
std::atomic<DrawRecord*> s_draw_retired{nullptr};
thread_local int32_t s_in_draw = 0;

std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
PsxHostDrawFn s_hud_fn = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int32_t> s_hud_inflight{0};
thread_local int32_t s_in_hud = 0;

PsxHostInputSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int32_t s_ui_capture = 0;

const PsxMenuProvider* s_provider = nullptr;
const void* s_disc = nullptr;

void hud_lock() {
    while (s_hud_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void hud_unlock() {
    s_hud_lock.clear(std::memory_order_release);
}

void wait_idle(const std::atomic<int32_t>& inflight) {
    while (inflight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace

extern "C" {

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx) {
    DrawRecord* next = nullptr;
    if (fn) {
        next = new (std::nothrow) DrawRecord{fn, ctx};
        if (!next) return;
    }
    DrawRecord* old = s_draw.exchange(next, std::memory_order_acq_rel);
    if (s_in_draw) {
        // Waiting here could never end: the draw on this thread holds the count.
        if (old) delete s_draw_retired.exchange(old, std::memory_order_acq_rel);
        return;
    }
    wait_idle(s_draw_inflight);
    delete old;
    delete s_draw_retired.exchange(nullptr, std::memory_order_acq_rel);
}

int psx_host_overlay_has_draw(void) {
    return s_draw.load(std::memory_order_acquire) ? 1 : 0;
}

void psx_host_overlay_draw(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    s_draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    const DrawRecord* rec = s_draw.load(std::memory_order_acquire);
    if (rec && rec->fn) {
        const PsxHostDrawFn fn = rec->fn;
        void* const ctx = rec->ctx;
        s_in_draw = 1;
        fn(width, height, ctx);
        s_in_draw = 0;
    }
    s_draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx) {
    hud_lock();
    s_hud_ctx = ctx;
    s_hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return 1;
    wait_idle(s_hud_inflight);
    return 0;
}

void psx_host_hud_draw(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    hud_lock();
    const PsxHostDrawFn fn = s_hud_fn;
    void* const ctx = s_hud_ctx;
    s_hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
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
