// The LAN beacon a room's host publishes while its room is reachable on a
// private network, so players on the same network find its LAN endpoint;
// everyone else listens (the listener belongs to the room list's latency
// probes, which use what it heard).
#pragma once

// For the host of a room with no launch pending: publishes the room when
// the local bind is a private IPv4 endpoint, else closes the publisher.
void lobby_lan_beacon_publish_update(void);
// The pump's step. The host publishes and ticks while waiting in the room
// and closes the publisher once a launch is pending; any other client
// closes it, pumps the listener and, when it heard news, measures the
// listed rooms that have no latency yet.
void lobby_lan_beacon_step(void);
void lobby_lan_beacon_close_publisher(void);
// The publisher is open.
int lobby_lan_beacon_publishing(void);
