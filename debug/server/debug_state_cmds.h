// Save-state, rewind, netplay and mod-runtime commands of the debug server:
// they queue state requests, report the state machinery and netplay, and
// splice the mod runtime's own reports (counters, commands, launch timings,
// resident packs, game options) and the text translation engine's queries.
#pragma once

extern "C" {

void handle_savestate(int id, const char* line);
void handle_savestate_status(int id, const char* line);
void handle_snapshot_status(int id, const char* line);
void handle_rewind_status(int id, const char* line);
void handle_netplay_status(int id, const char* line);
void handle_mod_counters(int id, const char* line);
void handle_mod_cmd(int id, const char* line);
void handle_host_launch_timings(int id, const char* line);
void handle_resident_status(int id, const char* line);
void handle_resident_events(int id, const char* line);
void handle_game_options(int id, const char* line);
void handle_xlate(int id, const char* line);

}  // extern "C"
