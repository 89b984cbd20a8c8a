#pragma once

#include <cstdint>

// Threads themselves, mutexes and condition variables come from std::; these
// are the OS touches std:: does not offer.

// Nice values used by the priority helpers: background work (shader and
// cache builds) yields to the game, and the emulation and audio threads get
// ahead of the desktop where the system allows it.
inline constexpr int32_t PLAT_THREAD_NICE_LOW = 10;
inline constexpr int32_t PLAT_THREAD_NICE_HIGH = -5;

// Names the calling thread for debuggers and top. Linux keeps 15 bytes; longer
// names are cut there, never in the middle of a UTF-8 character.
bool plat_thread_set_name(const char* name);

// Move the calling thread to those levels, never in the opposite direction
// (a thread already below PLAT_THREAD_NICE_LOW stays where it is).
// Best effort: returns false when the system refuses (the first refusal is
// reported once on stderr), and the thread keeps running as it was.
bool plat_thread_lower_priority(void);
bool plat_thread_raise_priority(void);

// A full memory barrier on every running thread of this process, paid by the
// caller alone: a rare writer that pairs it with plain stores and loads on a
// hot path. Enable once before relying on it; false where the system lacks
// it (then `plat_process_barrier` does nothing and returns false).
bool plat_process_barrier_enable(void);
bool plat_process_barrier(void);

// Hint inside spin-wait loops.
void plat_cpu_relax(void);

// A closed socket or pipe must surface as EPIPE from write(), not end the
// process. Safe to call more than once; only the first call acts.
void plat_ignore_sigpipe(void);
