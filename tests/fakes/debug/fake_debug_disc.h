// A scripted disc tray and CD-ROM diagnostics for the debug server's disc
// commands: a roster of paths, the mounted disc and a 32-record tray log
// filled as the tray fills it, the command history, sector-timing records
// and a 2,048-byte last sector, with the load-acceleration values read;
// the controller record and the CD-ROM DMA transfer history.
#pragma once

#include <cstdint>

struct CdromDebugSnapshot;
#include <string>
#include <vector>

// The multi-disc roster (empty: none); disc 1 is mounted.
void fake_set_disc_roster(const std::vector<std::string>& paths);
// One executed command (opcode) and one timed sector (LBA), as the drive records them.
void fake_cdrom_command_add(uint8_t cmd, uint32_t frame);
void fake_cdrom_timing_add(uint32_t lba);
// One sector moved by CD-ROM DMA (lba -1: a load without an LBA).
void fake_cd_read_log_add(int32_t lba);
// One delivered sector of the LBA, its first bytes counting up from the LBA.
void fake_cdrom_sector_add(uint32_t lba);
// One controller event of the kind letter in the frame.
void fake_cdrom_trace_add(char kind, uint32_t frame);
// The controller record every later cdrom_debug_snapshot answers.
void fake_cdrom_snapshot_set(const CdromDebugSnapshot& snapshot);
// One CD-ROM DMA transfer closed in the frame: 4 words of the LBA's sector
// moved, the FIFO read from 0 to 16.
void fake_dma_cd_transfer_add(uint32_t frame, int32_t lba);
