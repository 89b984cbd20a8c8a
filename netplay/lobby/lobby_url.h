// The lobby URL: "wss://host[:port]/path", or "ws://" for plain text.
#pragma once

#include <cstddef>

extern "C" {

// Parses a lobby URL without connecting: 0 with the parts (port 8765 when
// none is given, path "/" when none), -1 when refused.
int psx_lobby_parse_url(const char* url, char* host, size_t host_size, int* port, char* path,
                        size_t path_size, int* tls);

}  // extern "C"
