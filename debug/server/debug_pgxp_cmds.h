// PGXP and geometry diagnostics for debug clients: the PGXP switches and
// counters, geometry and texture correction, shadow values of registers and
// memory, the store, triangle and word-miss rings, and the precise NCLIP
// statistics per function and call site.
#pragma once

extern "C" {

void handle_pgxp(int id, const char* line);
void handle_geom_correction(int id, const char* line);
void handle_pgxp_shadow(int id, const char* line);
void handle_pgxp_store_ring(int id, const char* line);
void handle_pgxp_tri_ring(int id, const char* line);
void handle_pgxp_miss_ring(int id, const char* line);
void handle_nclip_stats(int id, const char* line);

}  // extern "C"
