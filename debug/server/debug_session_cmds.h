// Session control and host input injection commands of the debug server.
#pragma once

extern "C" {

void handle_ping(int id, const char* line);
void handle_quit(int id, const char* line);
void handle_pause(int id, const char* line);
void handle_continue(int id, const char* line);
void handle_step(int id, const char* line);
void handle_run_to_frame(int id, const char* line);
void handle_host_key(int id, const char* line);
void handle_host_button(int id, const char* line);
void handle_host_mouse(int id, const char* line);
void handle_host_pause(int id, const char* line);
void handle_debug_key(int id, const char* line);
void handle_menu_host(int id, const char* line);
void handle_runtime_menu(int id, const char* line);
void handle_turbo(int id, const char* line);
void handle_turbo_state(int id, const char* line);

// 1 while the turbo flag is set (no host reads it).
int debug_server_turbo_enabled(void);
// The server never holds the emulation: returns at once.
void debug_server_wait_if_paused(void);
// Set by `quit`; the poll ends the process once the reply is sent.
int debug_server_quit_requested(void);

}  // extern "C"
