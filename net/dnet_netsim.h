// The link simulator: a diagnostic layer under a transport's receive path
// that delays, jitters and drops received datagrams as the DNET_SIM_*
// environment variables ask, so netplay can be exercised on a perfect link.
#pragma once

#include <cstdint>

#include "net/dnet_os.h"

struct DNetNetsim;

extern "C" {

// From the environment; null when the simulator does not engage.
DNetNetsim* dnet_netsim_create(void);
void dnet_netsim_destroy(DNetNetsim* sim);
// 1 when the datagram was taken (held, or dropped as simulated loss).
int dnet_netsim_hold(DNetNetsim* sim, const uint8_t* data, int length, const DNetSockAddr* sender);
// The earliest due datagram's length (copied out), or 0.
int dnet_netsim_due(DNetNetsim* sim, uint8_t* buf, int cap, DNetSockAddr* sender);
void dnet_netsim_heartbeat(DNetNetsim* sim);

}  // extern "C"
