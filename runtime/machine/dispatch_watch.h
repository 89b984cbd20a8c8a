// The one word the dispatch hook tests before anything else: a bit for each
// reason a guest function dispatch must take the hook's full record (a
// load/store replay, the mod runtime's or the text translation's dispatch
// call armed, the parity trace armed, function-entry recording pending or
// armed, the game not started yet). Each owner changes its bit only where
// it changes the flag the bit stands for, through psx_dispatch_watch_set.
// A set bit with its flag clear only costs a full record; a clear bit with
// its flag set would lose what the flag's consumer records, so every writer
// of those flags goes through one function of its owner that also sets the
// bit. Emulation thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDispatchWatchReplay = 1u << 0;
inline constexpr uint32_t kDispatchWatchMod = 1u << 1;
inline constexpr uint32_t kDispatchWatchXlate = 1u << 2;
inline constexpr uint32_t kDispatchWatchParity = 1u << 3;
inline constexpr uint32_t kDispatchWatchRecord = 1u << 4;
inline constexpr uint32_t kDispatchWatchBoot = 1u << 5;

// As the owners' flags start: the game not started, and the function-entry
// trace not yet told whether the environment turns recording on.
inline uint32_t g_dispatch_watch = kDispatchWatchBoot | kDispatchWatchRecord;

inline void psx_dispatch_watch_set(uint32_t bit, bool on) {
    g_dispatch_watch = on ? (g_dispatch_watch | bit) : (g_dispatch_watch & ~bit);
}
