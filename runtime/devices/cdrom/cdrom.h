// CD-ROM drive controller: the four byte registers at 0x1F801800-0x1F801803, the command
// set, the data read stream with DMA channel 3, and the speed controls the host drives.
#pragma once

#include <cstdint>

extern "C" {

// Full reset; mounts the image at `path` when it is non-null. Unsupported model switches
// end the process with exit code 2.
void cdrom_init(const char* path);

uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint8_t value);
// 1 when a write of the index register needs the drive at no particular cycle.
int cdrom_index_write_untimed(void);
// 1 when a read of register 3 (interrupt flag or enable) needs the drive at no particular cycle.
int cdrom_irq_read_untimed(void);

// Device catch-up: `cycles` elapsed since the previous call (the clock has already moved).
void cdrom_advance(uint32_t cycles);
// Cycles until the next controller event; 0 when overdue, 0xFFFFFFFF when none or when
// bit 2 of `mask` (the interrupt controller's mask, or 255) is clear.
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_tick(void);

int cdrom_has_disc(void);
// While `probe` answers non-zero a due interrupt is held back (at most one NTSC frame).
void cdrom_set_exception_probe(int (*probe)(void));

// DMA channel 3.
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_read_padded(void);
int cdrom_dma_sector_word_count(void);

// Speed: 0 = instant, n >= 1 divides the drive's delays by n.
int cdrom_get_speed(void);
void cdrom_set_speed(int divisor);
int cdrom_get_game_speed(void);
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);

// Host queries.
int cdrom_get_setloc_lba(void);
int cdrom_get_stream_start_lba(void);
int cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_load_in_progress(void);
int cdrom_data_load_read_now(void);
int cdrom_xa_mode_enabled(void);
int cdrom_data_read_active(void);
// Snapshot for console states, rewind and rollback: bytes sizes it, write fills exactly that
// many bytes (0 for a null buffer), validate only checks, read checks and then restores
// (nothing changes when it answers 0). Older, shorter snapshots stay loadable.
uint32_t cdrom_snapshot_bytes(void);
uint32_t cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* buffer, uint32_t length);
int cdrom_snapshot_read(const uint8_t* buffer, uint32_t length);

// After a rollback state load: re-bases the read deadline and clears the lid.
void cdrom_resync_deadlines_after_restore(void);

}  // extern "C"
