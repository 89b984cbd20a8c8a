// The LAN lobby's datagrams: "VELK" with a generation digit, a space and a
// type word, then one field per line. Formatting and parsing of the room's
// messages, the identity lines of a JOIN and the ip:port texts.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "netplay/lan/lan_lines.h"
#include "netplay/lan/lan_record.h"

struct HostLanRoom;

// Receive limits per socket: the LAN socket, discovery, the join probe and
// the join handshake.
inline constexpr int kLanRecvBytes = 8447;
inline constexpr int kLanBrowseRecvBytes = 1023;
inline constexpr int kLanProbeRecvBytes = 63;
inline constexpr int kLanJoinRecvBytes = 2559;
inline constexpr int kLanDefaultPort = 7777;
inline constexpr int kLanBrowseLastPort = 7808;

// The bytes `text` starts with.
bool ae_np_lan_is(const char* text, const char* magic);

int ae_np_lan_format_beacon(char* out, size_t capacity, const AeLanLobbyState& room);
// Appends JOIN lines 4 to 11 (BIOS, memory card, build and game) at
// `*length`; does nothing when `*length` is negative.
void ae_np_append_lan_bios_join(char* buf, size_t capacity, int* length);
// The JOIN: id, name, password, then the offer and identity lines.
int ae_np_lan_format_join(char* out, size_t capacity, const char* id, const char* name, const char* password);
// UPDATE of generation 3, 4 or 5 into `out`; its length (0: nothing fitted).
int ae_np_lan_format_update(int generation, char* out, size_t capacity, const AeLanLobbyState& room);
// START: "VELK1 START" or, with content negotiation, "VELK6 START" with the
// room's capabilities; the room's key follows as the last line.
std::string ae_np_lan_format_start(const AeLanLobbyState& room, bool negotiation);
// The start's field lines 2 to 7 as the room file keeps them.
std::string ae_np_lan_start_fields(const AeLanLobbyState& room);

int ae_np_lan_parse_velk3_update(char* text, AeLanLobbyState* out);
int ae_np_lan_parse_velk2_update(char* text, AeLanLobbyState* out);
// A BEACON's lines (after its first) into a room record heard from `from`;
// false when a required line is missing.
bool ae_np_lan_parse_beacon(const char* text, const sockaddr_in& from, HostLanRoom* out);

void netplay_lan_join_version(const char* rest, char* out, size_t capacity);
void netplay_lan_join_game(const char* rest, char* out, size_t capacity);
int netplay_lan_version_ok(const char* mine, const char* theirs);
// The host's identity check of a JOIN's `rest` (the lines after the
// password); a refusal is answered to `from` and logged here.
bool ae_np_lan_join_identity_ok(const char* rest, const sockaddr_in& from);

bool ae_np_lan_endpoint_host(const char* endpoint, char* out);  // out: 64 bytes
int ae_np_lan_endpoint_port(const char* endpoint);
// The endpoint as a socket address: its host part must be dotted IPv4.
bool ae_np_lan_endpoint_addr(const char* endpoint, sockaddr_in* out);
int netplay_hostport_addr(const char* text, sockaddr_in* out);
