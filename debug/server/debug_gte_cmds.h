// Geometry-coprocessor commands of the debug server: the register file of
// the CPU record and the GTE module's four diagnostic rings.
#pragma once

extern "C" {

void handle_gte_state(int id, const char* line);
void handle_gte_ring_dump(int id, const char* line);
void handle_gte_intpl_dump(int id, const char* line);
void handle_gte_latch_dump(int id, const char* line);
void handle_gte_frame_stats(int id, const char* line);

}  // extern "C"
