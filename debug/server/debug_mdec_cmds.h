// Motion-decoder and movie commands of the debug server, and the movie
// quiet flag that silences the server's per-frame work while a movie plays.
#pragma once

extern "C" {

// Sets the quiet flag (active non-zero) or clears it. PSX_DEBUG_FMV_QUIET
// beginning with "0" refuses setting it; the variable is read on the first
// call only.
void debug_server_set_fmv_quiet(int active);

void handle_mdec_state(int id, const char* line);
void handle_mdec_trace(int id, const char* line);
void handle_mdec_trace_clear(int id, const char* line);
void handle_fmv_state(int id, const char* line);

}  // extern "C"
