#include "platform/plat_fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(QUELVARON_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct plat_fiber {
    // ucontext_t points into itself (saved FP state), so a fiber never moves
    // once created: always heap allocated, never copied.
    ucontext_t ctx;
    void* map_base = nullptr;  // guard page + stack; null for a home fiber
    size_t map_bytes = 0;
    size_t guard_bytes = 0;
    plat_fiber_entry entry = nullptr;
    void* arg = nullptr;
    bool home = false;
    bool finished = false;
    // Usable stack. For a home fiber it is only known (and only needed, by
    // AddressSanitizer) after the first switch away from it, when ASan reports it.
    const void* stack_bottom = nullptr;
    size_t stack_size = 0;
};

namespace {

constexpr size_t kDefaultStack = 256 * 1024;
constexpr size_t kMinStack = 16 * 1024;

thread_local plat_fiber* t_current = nullptr;
thread_local plat_fiber* t_home = nullptr;
thread_local plat_fiber* t_switched_from = nullptr;

// A fiber may be resumed on another thread than the one it was suspended on.
// Compilers may keep a thread-local's address in a register across the
// swapcontext call, which would then read the old thread's value; going
// through out-of-line accessors forces a fresh lookup each time.
[[gnu::noinline]] plat_fiber* get_current() {
    return t_current;
}
[[gnu::noinline]] void set_current(plat_fiber* f) {
    t_current = f;
}
[[gnu::noinline]] plat_fiber* get_home() {
    return t_home;
}
[[gnu::noinline]] void set_home(plat_fiber* f) {
    t_home = f;
}
[[gnu::noinline, maybe_unused]] plat_fiber* get_switched_from() {
    return t_switched_from;
}
[[gnu::noinline]] void set_switched_from(plat_fiber* f) {
    t_switched_from = f;
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "quelvaron: fiber misuse: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void set_error(std::string* err, const char* what, int e) {
    if (err) *err = std::string(what) + ": " + std::strerror(e);
}

// Called right after control arrives in a fiber, either back from
// swapcontext or at the top of a new fiber.
void finish_arrival([[maybe_unused]] void* fake_stack) {
#if defined(QUELVARON_ASAN)
    plat_fiber* from = get_switched_from();
    __sanitizer_finish_switch_fiber(fake_stack, &from->stack_bottom, &from->stack_size);
#endif
}

void begin_departure([[maybe_unused]] plat_fiber* to, [[maybe_unused]] void** fake_stack) {
#if defined(QUELVARON_ASAN)
    // A null slot tells ASan the departing stack is gone for good.
    __sanitizer_start_switch_fiber(fake_stack, to->stack_bottom, to->stack_size);
#endif
}

[[noreturn]] void fiber_main() {
    finish_arrival(nullptr);
    plat_fiber* self = get_current();
    self->entry(self->arg);

    // Falling off the end of a makecontext stack with no uc_link makes glibc
    // exit the whole process with status 0, which would look like a clean
    // quit. A returning entry goes home instead.
    self->finished = true;
    plat_fiber* home = get_home();
    set_switched_from(self);
    set_current(home);
    begin_departure(home, nullptr);
    setcontext(&home->ctx);
    fatal("setcontext to the home fiber failed");
}

// Kept apart from plat_fiber_create: getcontext returns "twice" as far as
// the compiler knows, which would pin that function's locals to memory.
bool prepare_context(plat_fiber* f) {
    if (getcontext(&f->ctx) != 0) return false;
    f->ctx.uc_stack.ss_sp = const_cast<void*>(f->stack_bottom);
    f->ctx.uc_stack.ss_size = f->stack_size;
    f->ctx.uc_link = nullptr;
    makecontext(&f->ctx, fiber_main, 0);
    return true;
}

}  // namespace

plat_fiber* plat_fiber_convert_thread(void) {
    if (plat_fiber* home = get_home()) return home;
    auto* f = new (std::nothrow) plat_fiber{};
    if (!f) fatal("out of memory converting a thread");
    f->home = true;
    set_home(f);
    set_current(f);
    return f;
}

plat_fiber* plat_fiber_create(size_t stack_bytes, plat_fiber_entry entry, void* arg, std::string* err) {
    if (!entry) {
        if (err) *err = "fiber entry is null";
        return nullptr;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stack = stack_bytes == 0 ? kDefaultStack : (stack_bytes < kMinStack ? kMinStack : stack_bytes);
    if (stack > SIZE_MAX / 2) {
        if (err) *err = "fiber stack size too large";
        return nullptr;
    }
    stack = (stack + page - 1) / page * page;
    const size_t total = stack + page;

    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        set_error(err, "mmap fiber stack", errno);
        return nullptr;
    }
    if (mprotect(base, page, PROT_NONE) != 0) {
        set_error(err, "mprotect fiber guard page", errno);
        munmap(base, total);
        return nullptr;
    }

    auto* f = new (std::nothrow) plat_fiber{};
    if (!f) {
        munmap(base, total);
        if (err) *err = "out of memory creating a fiber";
        return nullptr;
    }
    f->map_base = base;
    f->map_bytes = total;
    f->guard_bytes = page;
    f->entry = entry;
    f->arg = arg;
    f->stack_bottom = static_cast<char*>(base) + page;
    f->stack_size = stack;

    if (!prepare_context(f)) {
        set_error(err, "getcontext", errno);
        munmap(base, total);
        delete f;
        return nullptr;
    }
    return f;
}

void plat_fiber_switch(plat_fiber* to) {
    plat_fiber* from = get_current();
    if (!from) fatal("switch on a thread that was never converted");
    if (!to) fatal("switch to a null fiber");
    if (to == from) return;
    if (to->finished) fatal("switch to a fiber whose entry has returned");

    void* fake_stack = nullptr;
    set_switched_from(from);
    set_current(to);
    begin_departure(to, &fake_stack);
    if (swapcontext(&from->ctx, &to->ctx) != 0) fatal("swapcontext failed");
    finish_arrival(fake_stack);
}

void plat_fiber_delete(plat_fiber* fiber) {
    if (!fiber) return;
    if (fiber->home) {
        if (fiber != get_current()) fatal("a home fiber can only be deleted by its own thread while it runs");
        set_current(nullptr);
        set_home(nullptr);
        delete fiber;
        return;
    }
    if (fiber == get_current()) fatal("delete of the running fiber");
#if defined(QUELVARON_ASAN)
    // A fiber abandoned mid-call leaves its frames poisoned; the next mapping
    // placed here must not inherit that.
    ASAN_UNPOISON_MEMORY_REGION(fiber->map_base, fiber->map_bytes);
#endif
    munmap(fiber->map_base, fiber->map_bytes);
    delete fiber;
}

plat_fiber* plat_fiber_current(void) {
    return get_current();
}

bool plat_fiber_finished(const plat_fiber* fiber) {
    return fiber && fiber->finished;
}

bool plat_fiber_stack_bounds(const plat_fiber* fiber, uintptr_t* lo, uintptr_t* hi) {
    if (!fiber || fiber->home) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(fiber->map_base);
    *lo = base + fiber->guard_bytes;
    *hi = base + fiber->map_bytes;
    return true;
}
