// The LAN beacon a room's host publishes while its room is reachable on a
// private network, so players on the same network find its LAN endpoint.
#pragma once

// For the host of a room with no launch pending: publishes the room when
// the local bind is a private IPv4 endpoint, else closes the publisher.
void lobby_lan_beacon_publish_update(void);
// The pump's step for the host: publishes and ticks while waiting in the
// room, closes once a launch is pending; any other client closes it.
void lobby_lan_beacon_step(void);
void lobby_lan_beacon_close_publisher(void);
// The publisher is open.
int lobby_lan_beacon_publishing(void);
