// The debug server's commands on the event ring ("event_ring_tail",
// "event_ring_dump", "event_ring_clear") and its file dump.
#pragma once

#include "runtime/machine/event_ring.h"

extern "C" {

// Writes `path` ("event_ring.json" when null) through the debug output path
// rules; the number written, or -1 when it cannot be opened or closed.
int event_ring_dump_file(const char* path);

void handle_event_ring_clear(int id, const char* line);
void handle_event_ring_tail(int id, const char* line);
void handle_event_ring_dump(int id, const char* line);

}  // extern "C"
