// In-memory ICE agents for the session's ICE modes: agents paired by the
// test exchange datagrams while both are connected or completed; the test
// scripts their states, selected path and remote candidates.
#pragma once

#include "net/dnet_ice.h"

// Pairs the next two agents created (or `a` with `b` directly).
void fake_ice_pair(DNetIceAgent* a, DNetIceAgent* b);
void fake_ice_set_state(DNetIceAgent* a, int state);
// "host", "srflx", "relay"...; empty: no selected pair.
void fake_ice_set_selected(DNetIceAgent* a, const char* type);
void fake_ice_set_remote_only_private(DNetIceAgent* a, int flag);
int fake_ice_restarts(DNetIceAgent* a);
int fake_ice_gathering_started(DNetIceAgent* a);
int fake_ice_frozen(DNetIceAgent* a);
int fake_ice_pushed_signals(DNetIceAgent* a);
// Makes the agent emit one signal at its next poll.
void fake_ice_queue_signal(DNetIceAgent* a, uint32_t type, const char* text);
int fake_ice_live_agents();
// The agent created last (null before any).
DNetIceAgent* fake_ice_last_agent();
