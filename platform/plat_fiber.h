#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Cooperative fibers: each guest thread runs on its own stack and the
// scheduler hands control around explicitly, so guest code never races with
// itself and needs no locks.
//
// A thread first converts itself (plat_fiber_convert_thread); that handle is
// the thread's home fiber. When a created fiber's entry function returns, the
// fiber is marked finished and control goes to the home fiber of the thread it
// is running on, the same as if it had called plat_fiber_switch(home). A
// finished fiber can only be deleted; switching to it aborts.
//
// Misuse that would otherwise corrupt stacks (switching before converting,
// deleting the running fiber, resuming a finished one) prints a message and
// aborts instead of returning an error: there is no state to recover into.

struct plat_fiber;
using plat_fiber_entry = void (*)(void* arg);

// Returns the calling thread's home fiber, creating it on first use.
plat_fiber* plat_fiber_convert_thread(void);

// stack_bytes is rounded up to whole pages (0 picks a default); one
// inaccessible page sits below the stack so an overflow faults at once
// instead of overwriting a neighbour. Returns null and fills err on failure.
plat_fiber* plat_fiber_create(size_t stack_bytes, plat_fiber_entry entry, void* arg, std::string* err);

// Suspends the current fiber and resumes `to`; returns when something
// switches back. Switching to the current fiber does nothing.
void plat_fiber_switch(plat_fiber* to);

// Frees a suspended or finished fiber. A home fiber may only be deleted by its
// own thread while it is running, which turns the thread back into a plain one.
void plat_fiber_delete(plat_fiber* fiber);

// The running fiber on this thread, or null before conversion.
plat_fiber* plat_fiber_current(void);

bool plat_fiber_finished(const plat_fiber* fiber);

// Usable stack [lo, hi) of a created fiber; the guard page ends at lo. Lets a
// fault handler tell a guest stack overflow from any other crash. Returns
// false for home fibers, whose stack belongs to the thread.
bool plat_fiber_stack_bounds(const plat_fiber* fiber, uintptr_t* lo, uintptr_t* hi);
