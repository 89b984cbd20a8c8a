// Debug commands over the function-entry, parity and device traces, the
// host span ring and the starvation ring.
#pragma once

extern "C" {

void handle_fntrace_clear(int id, const char* line);
void handle_fntrace_arm_clear(int id, const char* line);
void handle_fntrace_arm(int id, const char* line);
void handle_fntrace_armed(int id, const char* line);
void handle_fntrace_dump(int id, const char* line);
void handle_parity_ctl(int id, const char* line);
void handle_parity_dump(int id, const char* line);
void handle_devtrace_ctl(int id, const char* line);
void handle_devtrace_dump(int id, const char* line);
void handle_host_span_ring(int id, const char* line);
void handle_starv_ring(int id, const char* line);

}  // extern "C"
