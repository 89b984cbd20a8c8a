// The once-per-frame session pump and the agreements it runs besides the
// input exchange: content agreement, the memory-card exchange with the guest
// sandboxes, and the coordinated save and load barriers.
#pragma once

#include <cstdint>

struct CPUState;

// Transfer and probe kinds of the state-transfer service.
enum NetplayXferKind : uint8_t {
    kXferSave = 0,
    kXferLoad = 1,
    kXferCards = 2,
    kXferMediaKeyframe = 3,
    kXferCardUpload = 5,
};

constexpr uint32_t kMemcardImageBytes = 131072;
constexpr uint32_t kMemcardBlobBytes = 4 + 2 * kMemcardImageBytes;
constexpr uint32_t kCardUploadBytes = 4 + kMemcardImageBytes;
constexpr uint32_t kContentTag = 0x504D4431u;
constexpr uint32_t kLoadReadyValue = 0x4C4F4144u;

void np_pump_session(void);
void np_maybe_stage_target_save(void);
void np_commit_load_sync(void);
// Restores the player's own card and save-state paths after a match.
void np_leave_sandboxes(void);
// The save-state service still has a request queued.
bool np_savestate_load_pending(void);
bool np_savestate_save_pending(void);
// Every peer has proven the same content (or no agreement is asked for).
bool np_content_agreed(void);

extern "C" {

int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
void psx_netplay_bind_guest_saves(void);
int np_mc_blob_crc(uint32_t* size_out, uint32_t* crc_out);
int psx_netplay_content_note(uint32_t tag, uint32_t word1, uint32_t word2, uint32_t word3, uint8_t slot,
                             uint8_t count, uint8_t index);
int psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu);

}  // extern "C"
