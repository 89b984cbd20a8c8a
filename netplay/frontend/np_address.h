// The addresses a room's host can show: the computer's own IPv4 addresses
// on its network adapters, and its public address as a public-address echo
// service sees it (plain HTTP; shown only, never used for routing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/dorvik_launcher.h"

// Appends every IPv4 address of an adapter that is up and running, loopback
// skipped, each address once (with the first adapter's name). Null: nothing.
void ae_np_collect_local_addresses(std::vector<DorvikLauncherCNetplayLocalAddress>* list);

extern "C" {

// Slot 11: 1 with the first local address written; 0 with "Unavailable"
// when there is none, or with nothing written for a null buffer or size 0.
int32_t ae_np_local_ip(void* ctx, char* buf, size_t size);
// Slot 28: the record cleared, then the entry at `index`; 1 when it has an
// address.
int32_t ae_np_local_address_get(void* ctx, int32_t index, DorvikLauncherCNetplayLocalAddress* out);
// Slot 12: the public address, never waiting for the network: the first
// call starts a lookup of the echo service on a worker thread (up to 3 s per
// step) and answers -1, as every call does while it runs; then 1 with the
// address written, or 0 when the service gave none. Asked once a run.
int32_t ae_np_external_ip(void* ctx, char* buf, size_t size);
// The lookup itself, on the calling thread: the echo service at
// `host_port` (null or empty: the built-in) asked for this computer's
// public address; 1 with it written, else 0.
int32_t ae_np_echo_lookup(const char* host_port, char* buf, size_t size);

// The address in an echo service's reply: the first dotted IPv4 (four
// octets 0..255) in the body after the blank line. 1 when found.
int32_t ae_np_echo_reply_address(const char* reply, size_t len, char* out, size_t size);
// Test seam: the echo service as "host:port"; null restores the built-in.
// An answered lookup is forgotten, so the next call asks the new service.
void ae_np_echo_service_set(const char* host_port);

}  // extern "C"
