// Profiling commands of the debug server: the phase sampler's shares and hot
// addresses, the load/store lockstep controls, idle skip, the host stack
// profile, the mixed call-depth probe and the (empty) call-depth profile.
#pragma once

extern "C" {

// The call-depth profile document: always the empty profile. Returns its
// length (0 when it does not fit).
int ce_profile_json(char* buf, int size);

void handle_phase_profile(int id, const char* line);
void handle_phase_hot(int id, const char* line);
void handle_lockstep(int id, const char* line);
void handle_lockstep_func(int id, const char* line);
void handle_idle_skip(int id, const char* line);
void handle_stack_profile(int id, const char* line);
void handle_xprobe(int id, const char* line);
void handle_xprobe_arm(int id, const char* line);
void handle_xprobe_watch(int id, const char* line);
void handle_ce_profile(int id, const char* line);

}  // extern "C"
