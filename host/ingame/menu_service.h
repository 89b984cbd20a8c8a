// The host pause service: once per emulated frame on the emulation thread
// (and on every pass of the host pause loop) it takes every request the
// in-game menu's host operations left, applies them in a fixed order, keeps
// the menu's pause and input claim in step with its open state, watches for
// a lobby match starting and carries out an exit request.
#pragma once

extern "C" {

void host_pause_service(void);

}  // extern "C"
