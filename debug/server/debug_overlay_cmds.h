// Overlay loader and background compilation diagnostics of the debug
// server: reports of the loader, the capture and the background compiler,
// the loader's native-execution and diagnostic switches, RAM-region and
// fingerprint files, the data shards and the function overrides. Every
// command reads or sets state its owners keep.
#pragma once

#include <stdint.h>

extern "C" {

// The loader's candidate-selection probe: the PC it watches and what the
// last selection at that PC chose.
struct OverlayCpsProbe {
    uint32_t probe_pc;
    uint64_t count;
    uint32_t chosen_addr;
    int32_t ci, chosen_nranges, cands_in_range, crc_matched, outcome;
};
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(OverlayCpsProbe* out);

void handle_overlay_rescan(int id, const char* line);
void handle_autocompile_run(int id, const char* line);
void handle_autocompile_status(int id, const char* line);
void handle_overlay_capture_dump(int id, const char* line);
void handle_overlay_cps_probe(int id, const char* line);
void handle_overlay_native_block(int id, const char* line);
void handle_overlay_native_on(int id, const char* line);
void handle_overlay_native_off(int id, const char* line);
void handle_overlay_native_ring(int id, const char* line);
void handle_overlay_native_event_granularity(int id, const char* line);
void handle_overlay_irq_suppress_on(int id, const char* line);
void handle_overlay_irq_ratelimit(int id, const char* line);
void handle_overlay_irq_suppress_off(int id, const char* line);
void handle_overlay_diff_on(int id, const char* line);
void handle_overlay_diff_off(int id, const char* line);
void handle_overlay_shadow_dump(int id, const char* line);
void handle_overlay_shadow_detail(int id, const char* line);
void handle_overlay_fp_dump(int id, const char* line);
void handle_overlay_candidates(int id, const char* line);
void handle_overlay_loader_status(int id, const char* line);
void handle_overlay_static_entries(int id, const char* line);
void handle_overlay_dump(int id, const char* line);
void handle_overlay_status(int id, const char* line);
void handle_data_shards(int id, const char* line);
void handle_func_override(int id, const char* line);

}  // extern "C"
