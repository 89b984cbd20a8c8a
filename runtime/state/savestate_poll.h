// Save-state requests: saves, loads, blob loads and replay anchors are queued
// and served by savestate_poll at an interrupt check point once the mod
// runtime, the host and the guest are ready and a safe resume PC is known.
// Every load keeps a raw rollback copy of the running machine and restores
// it when anything fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kSavestateDeferLimitMs = 2000 };

extern uint32_t g_psx_savestate_pending;

typedef struct SavestateStatus {
    uint32_t generation;
    int32_t pending;
    int32_t last_ok;
    int32_t last_op;  // 1 load, 0 save
    int32_t last_slot;
} SavestateStatus;

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length);
int savestate_request_load_blob_quiet(const uint8_t* blob, size_t length);
int savestate_request_anchor(void);
int savestate_take_anchor(uint8_t** out_blob, size_t* out_length);

int savestate_pending(void);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
// Why the last save failed in words ("No space left on device"); "" when
// the last save succeeded or none failed yet.
const char* savestate_last_save_error(void);
uint32_t savestate_last_save_pc(void);
void savestate_get_status(SavestateStatus* out);
void savestate_status_json(char* buffer, size_t size);
void cancel_pending_states(void);

void savestate_poll(CPUState* cpu, uint32_t hint_pc);
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);

// The millisecond clock deferrals and load timing use (the high-resolution
// monotonic clock unless replaced).
typedef double (*SavestateClock)(void);
void savestate_set_clock(SavestateClock clock);
void savestate_requests_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
