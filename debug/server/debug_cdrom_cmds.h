// CD-ROM and disc commands of the debug server: the multi-disc roster and
// the tray (disc_select, cd_reinsert and the tray log) and the host's
// load-acceleration switches.
#pragma once

extern "C" {

void handle_disc_select(int id, const char* line);
void handle_cd_reinsert(int id, const char* line);
void handle_disc_tray_log(int id, const char* line);
void handle_cdrom_instant_rate(int id, const char* line);
void handle_turbo_loads(int id, const char* line);
void handle_turbo_audio_sink(int id, const char* line);

}  // extern "C"
