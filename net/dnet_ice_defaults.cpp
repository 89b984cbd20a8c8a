// Stand-in until the ICE agent exists: no agent can be created, so the
// session's ICE start functions fail and its LAN modes are unaffected.
#include "net/dnet_ice.h"

extern "C" {

// Answers the ICE agent calls with no agent behind them: creation yields null, actions that report
// a result return -1, and queries return 0. Arguments are ignored apart from the output buffers of
// the selected pair query.
DNetIceAgent* dnet_ice_agent_create(const DNetIceConfig*, DNetIceEmitFn, void*) { return nullptr; }
void dnet_ice_agent_destroy(DNetIceAgent*) {}
int dnet_ice_agent_start_gathering(DNetIceAgent*) { return -1; }
void dnet_ice_agent_push_signal(DNetIceAgent*, const DNetIceSignal*) {}
void dnet_ice_agent_poll(DNetIceAgent*) {}
int dnet_ice_agent_send(DNetIceAgent*, const uint8_t*, int) { return -1; }
int dnet_ice_agent_recv(DNetIceAgent*, uint8_t*, int, int*) { return -1; }
uint32_t dnet_ice_agent_recv_drops(DNetIceAgent*) { return 0; }
// The value of DNET_ICE_IDLE, so a caller waiting for a connection does not see one.
int dnet_ice_agent_state(DNetIceAgent*) { return 0; }
void dnet_ice_agent_selected_info(DNetIceAgent*, char* type, int type_size, char* local, int local_size, char* remote,
                                  int remote_size) {
    // Each buffer with room is emptied, so a caller that prints the texts gets empty strings
    // instead of leftovers.
    if (type && type_size > 0) type[0] = 0;
    if (local && local_size > 0) local[0] = 0;
    if (remote && remote_size > 0) remote[0] = 0;
}
int dnet_ice_agent_has_turn(DNetIceAgent*) { return 0; }
int dnet_ice_agent_is_force_relay(DNetIceAgent*) { return 0; }
int dnet_ice_agent_relay_fallback_done(DNetIceAgent*) { return 0; }
int dnet_ice_agent_restart_force_relay(DNetIceAgent*) { return -1; }
int dnet_ice_agent_remote_only_private(DNetIceAgent*) { return 0; }
void dnet_ice_agent_freeze(DNetIceAgent*) {}
void dnet_ice_agent_set_emit(DNetIceAgent*, DNetIceEmitFn, void*) {}

}  // extern "C"
