// The serial port's snapshot for console states, rewind, rollback and replays. Its layout
// follows the input-route models chosen at sio_init, so a snapshot restores only under the
// same models; with none selected, older shorter layouts are still accepted.
#pragma once

#include <cstdint>

extern "C" {

uint32_t sio_snapshot_bytes(void);
// Writes sio_snapshot_bytes() bytes; nothing for a null buffer.
void sio_snapshot_write(uint8_t* buffer);
int sio_snapshot_shape_ok(uint32_t length);
// Checks only; 1 when acceptable.
int sio_snapshot_validate(const uint8_t* data, uint32_t length);
// Checks, then restores; 0 (and nothing changed) when refused.
int sio_snapshot_read(const uint8_t* data, uint32_t length);
// End offsets of registers, pad protocol, card protocol, pacing and the whole; answers the last.
uint32_t sio_snapshot_section_ends(uint32_t out[5]);

// The body alone (replay snapshots).
uint32_t sio_replay_snapshot_bytes(void);
void sio_replay_snapshot_write(uint8_t* buffer);
int sio_replay_snapshot_shape_ok(uint32_t length);
int sio_replay_snapshot_validate(const uint8_t* data, uint32_t length);
int sio_replay_snapshot_read(const uint8_t* data, uint32_t length);

// Reference-runtime survey: pad, card and pacing section sizes, the no-model tail size (0 under
// a model) and 296; answers the fourth.
uint32_t sio_source_survey_sizes(uint32_t out[5]);
// Whether a model-driven pad or card transaction is in flight; answers the OR of both.
int sio_source_fsm_live(int* pad, int* card);

}  // extern "C"
