// The session record's storage, apart from the session's code, so that the
// console digests (which tag their audit files with the local slot) need
// nothing else of it.
#include "netplay/session/netplay_session_state.h"

#include "netplay/session/netplay_session.h"

NetplaySession g_np;
NetplayContent s_content;
uint64_t s_content_send_ms;
int32_t g_np_port_of_slot[3] = {-1, -1, -1};
int32_t g_np_port_map_valid;
int32_t g_np_host_spectates;
uint32_t g_np_peer_seats;

extern "C" int32_t psx_netplay_local_slot(void) {
    return g_np.active ? g_np.local_slot : -1;
}
