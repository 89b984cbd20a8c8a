// The host's stack of named pause reasons: while it is not empty the game
// stands still inside its frame (the host pause loop keeps the window alive).
// Emulation thread only; plain loads and stores.
#pragma once

extern "C" {

typedef int (*PsxHostPauseRefuseProbe)(const char* reason);

// 1 when pushed; 0 when the refuse probe vetoes it or 8 reasons are held.
// A null reason is kept as "host".
int psx_host_pause_push(const char* reason);
// Removes the innermost reason; nothing at depth 0.
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
// The innermost reason, null at depth 0.
const char* psx_host_pause_reason(void);
// Installs (null removes) the probe asked before every push.
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);

}  // extern "C"
