// The GPU save-state image (registers, GP0 intake, and with the command-queue
// model the queue and the reference runtime's blocks), the one-slot render
// pass checkpoint, the state hash and the co-simulation text dump. VRAM is
// saved apart through gr_vram_transfer_out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_SNAPSHOT_REGISTER_BYTES 296u
#define GPU_SNAPSHOT_QUEUE_BYTES 236u

uint32_t gpu_snapshot_bytes(void);
// Writes gpu_snapshot_bytes() bytes; returns the interrupt controller's
// result for its block (the end of the image).
uint8_t* gpu_snapshot_write(uint8_t* buffer);
int gpu_snapshot_validate(const uint8_t* image, uint32_t length);
int gpu_snapshot_read(const uint8_t* image, uint32_t length);
// Zeroes the presentation-only helpers (bytes 276..287), which may differ
// between peers without changing emulation.
void gpu_snapshot_mask_present_helpers(uint8_t* image, uint32_t length);
// Checks (apply 0) or applies everything behind the register block.
int gpu_source_tail_read(const uint8_t* tail, uint32_t length, int apply);

uint32_t gpu_cosim_snapshot_bytes(void);
uint8_t* gpu_cosim_snapshot_write(uint8_t* buffer);
void gpu_cosim_dump(char* text, size_t size);

int32_t gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

#ifdef __cplusplus
}
#endif
