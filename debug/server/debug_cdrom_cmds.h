// CD-ROM and disc commands of the debug server: the multi-disc roster and
// the tray (disc_select, cd_reinsert and the tray log), the host's
// load-acceleration switches and transitions, the command history, sector
// timing, read bursts, the CD-ROM DMA read log and the last sector's bytes.
#pragma once

extern "C" {

void handle_disc_select(int id, const char* line);
void handle_cd_reinsert(int id, const char* line);
void handle_disc_tray_log(int id, const char* line);
void handle_cdrom_instant_rate(int id, const char* line);
void handle_turbo_loads(int id, const char* line);
void handle_turbo_audio_sink(int id, const char* line);
void handle_cdrom_timing(int id, const char* line);
void handle_warm_cd_route(int id, const char* line);
void handle_cdrom_timing_dump(int id, const char* line);
void handle_cdrom_sector_dump(int id, const char* line);
void handle_cdrom_command_history(int id, const char* line);
void handle_cdrom_sector_history(int id, const char* line);
void handle_cdrom_trace_dump(int id, const char* line);
void handle_cdrom_trace_clear(int id, const char* line);
void handle_cdrom_command_history_clear(int id, const char* line);
void handle_cdrom_sector_history_clear(int id, const char* line);
void handle_cdrom_bursts(int id, const char* line);
void handle_cd_read_log(int id, const char* line);
void handle_load_transitions(int id, const char* line);
void handle_cdrom_state(int id, const char* line);
void handle_cd_overwrite(int id, const char* line);
void handle_dma_cdrom_history(int id, const char* line);

}  // extern "C"
