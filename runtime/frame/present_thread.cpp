/*
 * Passes images between a producer and one present thread through a small state machine guarded by
 * a single mutex and condition variable. pt_submit queues the current image and picks a free one;
 * present_main takes queued images in order, presents them and marks them free. The value returned
 * by the present callback stays with its image until the producer gets that image back, or until
 * shutdown disposes of it. The running flag is read outside the lock, so starting, submitting and
 * stopping belong on one thread.
 */
#include "runtime/frame/present_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/plat_thread.h"
#include "runtime/frame/render_ring.h"

namespace {
constexpr int kMaxImages = 4;
// An image goes from current to queued to presenting to free, and becomes current again when
// pt_submit picks it.
enum ImageState : int32_t { kFree = 0, kCurrent = 1, kQueued = 2, kPresenting = 3 };

struct Pool {
    PtConfig cfg{};
    int32_t state[kMaxImages] = {};
    uint64_t token[kMaxImages] = {};
    uint64_t result[kMaxImages] = {};
    // Circular list of image indices. It cannot overflow, as an image is queued at most once and
    // there are at most kMaxImages of them.
    int32_t queue[kMaxImages] = {};
    int32_t head = 0, count = 0, current = 0;
    bool running = false, stop = false, started = false, success = false;
    PtStats stats{};
    std::mutex lock;
    std::condition_variable cv;
    std::thread* thread = nullptr;  // not destroyed at process exit
};

Pool& P = *new Pool;  // never destroyed, as the thread may outlive exit

void present_main() {
    plat_thread_set_name("present");
    plat_thread_raise_priority();
    // Attached here because the context must belong to the thread that presents; pt_start blocks
    // until the outcome is published below.
    const bool ok = P.cfg.context(P.cfg.user, 1) != 0;
    std::unique_lock<std::mutex> l(P.lock);
    P.success = ok;
    P.started = true;
    P.cv.notify_all();
    if (!ok) return;
    for (;;) {
        if (P.count > 0) {
            const int32_t i = P.queue[P.head];
            P.head = (P.head + 1) % kMaxImages;
            --P.count;
            P.state[i] = kPresenting;
            const uint64_t token = P.token[i];
            P.token[i] = 0;
            // The callback runs unlocked, so the producer can go on submitting during a slow
            // present.
            l.unlock();
            const uint64_t t0 = rt_now_ns();
            const uint64_t r = P.cfg.present(P.cfg.user, i, token);
            const uint64_t took = rt_now_ns() - t0;
            l.lock();
            ++P.stats.presents;
            P.stats.present_ns_total += took;
            if (took > P.stats.present_ns_max) P.stats.present_ns_max = took;
            P.result[i] = r;
            P.state[i] = kFree;
            P.cv.notify_all();
            continue;
        }
        // Checked only once the queue is empty, so a stop still presents everything submitted
        // before it.
        if (P.stop) {
            // Results nobody collected are disposed of while the context is still attached. The
            // lock is held, so dispose must not call back into functions here that take it.
            for (int i = 0; i < P.cfg.images; ++i) {
                if (!P.result[i]) continue;
                if (P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.result[i]);
                P.result[i] = 0;
            }
            l.unlock();
            P.cfg.context(P.cfg.user, 0);
            return;
        }
        P.cv.wait(l);
    }
}

int next_free() {
    // Searches round-robin from the image after the current one: with 3 images and current 1 the
    // order is 2, 0, 1.
    for (int k = 1; k <= P.cfg.images; ++k) {
        const int i = (P.current + k) % P.cfg.images;
        if (P.state[i] == kFree) return i;
    }
    return -1;
}
}  // namespace

extern "C" {

int pt_start(const PtConfig* config) {
    if (P.running || !config || !config->context || !config->present || config->images < 2 ||
        config->images > kMaxImages)
        return 0;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.cfg = *config;
        for (int i = 0; i < kMaxImages; ++i) {
            P.state[i] = kFree;
            P.token[i] = P.result[i] = 0;
        }
        P.state[0] = kCurrent;
        P.current = P.head = P.count = 0;
        P.stop = P.started = P.success = false;
        P.stats = PtStats{};
        P.stats.images = config->images;
    }
    try {
        P.thread = new std::thread(present_main);
    } catch (...) {
        return 0;
    }
    std::unique_lock<std::mutex> l(P.lock);
    // success means nothing until started is set, and the predicate also covers spurious wakeups.
    P.cv.wait(l, [] { return P.started; });
    if (!P.success) {
        l.unlock();
        // A std::thread must be joined before it is deleted, or the program terminates. Afterwards
        // pt_start can be tried again.
        P.thread->join();
        delete P.thread;
        P.thread = nullptr;
        return 0;
    }
    P.running = true;
    return 1;
}

int pt_stop(void) {
    if (!P.running) return 0;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.stop = true;
        P.cv.notify_all();
    }
    // Joined with the lock released, since the thread needs it to finish the queue and exit.
    P.thread->join();
    delete P.thread;
    P.thread = nullptr;
    P.running = false;
    return 1;
}

int pt_running(void) {
    return P.running ? 1 : 0;
}

int pt_current(void) {
    if (!P.running) return -1;
    std::lock_guard<std::mutex> g(P.lock);
    return P.current;
}

int pt_submit(uint64_t token, uint64_t* result, uint64_t* wait_ns) {
    if (result) *result = 0;
    if (wait_ns) *wait_ns = 0;
    if (!P.running) return -1;
    std::unique_lock<std::mutex> l(P.lock);
    ++P.stats.submits;
    const int32_t c = P.current;
    P.token[c] = token;
    P.state[c] = kQueued;
    // Appends behind the waiting entries: head 3 with count 2 puts the image in entry (3 + 2) % 4
    // = 1.
    P.queue[(P.head + P.count) % kMaxImages] = c;
    ++P.count;
    if (P.count > P.stats.max_queue) P.stats.max_queue = P.count;
    P.cv.notify_all();
    int next = next_free();
    uint64_t t0 = 0;
    // With two images this happens whenever the other one is still queued or presenting. Only such
    // blocked submits add to the wait statistics.
    if (next < 0) {
        ++P.stats.waits;
        t0 = rt_now_ns();
        while ((next = next_free()) < 0) P.cv.wait(l);
        const uint64_t waited = rt_now_ns() - t0;
        P.stats.wait_ns += waited;
        if (wait_ns) *wait_ns = waited;
    }
    P.current = next;
    P.state[next] = kCurrent;
    // Taking the result clears it, so it is handed over once: to the caller if it passed a
    // pointer, otherwise to dispose.
    const uint64_t r = P.result[next];
    P.result[next] = 0;
    if (result) {
        *result = r;
    } else if (r && P.cfg.dispose) {
        P.cfg.dispose(P.cfg.user, r);
    }
    return next;
}

void pt_drain(void) {
    if (!P.running) return;
    std::unique_lock<std::mutex> l(P.lock);
    // The queue count alone is not enough, because an image being presented has already left the
    // queue.
    const auto busy = [] {
        if (P.count > 0) return true;
        for (int i = 0; i < P.cfg.images; ++i)
            if (P.state[i] == kPresenting) return true;
        return false;
    };
    while (busy()) P.cv.wait(l);
}

void pt_get_stats(PtStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> g(P.lock);
    *out = P.stats;
}

}  // extern "C"
