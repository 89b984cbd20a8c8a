// Overlay loader and background compilation diagnostics of the debug
// server: reports of the loader, the capture and the background compiler,
// the loader's native-execution and diagnostic switches, RAM-region and
// fingerprint files, the data shards and the function overrides. Every
// command reads or sets state its owners keep.
#pragma once

#include <stdint.h>

#include "runtime/execution/overlay/overlay_dispatch.h"

extern "C" {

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
