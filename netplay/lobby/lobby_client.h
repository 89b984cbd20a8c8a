// The lobby client's connection: a WebSocket to the lobby server over TLS
// ("wss://"; plain "ws://" only when the player allowed it), opened by a
// worker thread and then pumped once per frame on the main thread. Texts the
// client sends wait in a queue of 8 until the connection is open.
#pragma once

#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_url.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// PSX_NET_LOBBY_URL when set, else the built-in default.
const char* psx_lobby_default_url(void);
// Allows plain "ws://" URLs (the settings' lobby_allow_plaintext, or
// PSX_NET_LOBBY_PLAINTEXT=1 in the environment).
void psx_lobby_set_allow_plaintext(int allow);
// The setting as given: 1 or 0, or -1 when never set.
int psx_lobby_allow_plaintext_setting(void);
// Whether plain ws:// connections are allowed: the setting, else
// PSX_NET_LOBBY_PLAINTEXT. The account's sign-in requests follow it.
int psx_lobby_plaintext_allowed(void);
// 0 when an attempt started (or one is already running or connected), -1 for
// a refused URL, -3 when the worker cannot start.
int psx_lobby_connect(const char* url);
void psx_lobby_disconnect(void);
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
// Once per frame: reads the automatch probe, drives the host relay and ICE
// hub, collects the worker, reads the upgrade answer, writes queued texts
// and dispatches the server's messages, then advances the host-endpoint
// advertisement, the LAN beacon and the latency measurements (waiting
// room over UDP and ICE, room list). Never blocks.
void psx_lobby_pump(void);
// The numeric address the connection reached ("" before).
const char* psx_lobby_peer_addr(void);
// The lobby URL's parts (tests and the launcher's status line).
const char* psx_lobby_url_host(void);
int psx_lobby_url_port(void);
const char* psx_lobby_url_path(void);

}  // extern "C"
