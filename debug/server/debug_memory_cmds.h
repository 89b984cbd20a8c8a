// Guest memory and register access for debug clients: reads through the
// guest load functions (with their side effects), byte stores through the
// host store, eight one-byte watchpoints and the interpreter's call/return
// trace window.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr int kWatchpointSlots = 8;
inline constexpr unsigned kWatchedWritesMax = 32;

void handle_get_registers(int id, const char* line);
void handle_read_ram(int id, const char* line);
void handle_write_ram(int id, const char* line);
void handle_mem_words(int id, const char* line);
void handle_watch(int id, const char* line);
void handle_unwatch(int id, const char* line);
void handle_callret_watch(int id, const char* line);

// Start-up: every watchpoint slot inactive.
void watchpoints_clear(void);
// Appends a watchpoint event for every watched byte that changed.
void debug_server_check_watchpoints(void);
// Every access of the recorded frame and every retained guest write that
// touches one of the n addresses, as JSON lines. Non-zero (nothing written)
// for a null list or more than 32 addresses; 0 without a file.
int debug_server_dump_watched_writes(FILE* file, const uint32_t* addrs, unsigned n);

}  // extern "C"
