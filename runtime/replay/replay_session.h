// The replay session: records player 1's input frame by frame from an anchor state or from
// power-on, and plays it back with state digest checks every 60 frames, an end checkpoint
// and a verdict file. Everything it needs of the running machine comes through the host
// service table, which the host driver installs (tests install a fake).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/replay/replay_identity.h"

extern "C" {

enum : int32_t {
    kReplayIdle = 0,
    kReplayRecordWait = 1,
    kReplayRecording = 2,
    kReplayPlayWait = 3,
    kReplayPlaying = 4,
};

enum : int32_t {
    kReplayResultNone = 0,
    kReplayResultInSync = 1,
    kReplayResultOutOfSync = 2,
    kReplayResultStopped = 3,
    kReplayResultFailed = 4,
};

struct ReplayHostServices {
    void (*osd)(const char* text, int32_t ms);
    int (*can_record)(char* reason, size_t size);
    int (*identity)(ReplayIdentity* out, char* reason, size_t size);
    int (*request_anchor)(void);
    // 0 pending, positive taken (a malloc'd blob the session frees), negative failed.
    int (*take_anchor)(uint8_t** blob, size_t* size);
    int (*load_anchor)(const uint8_t* blob, size_t size);
    int (*take_load_result)(void);
    int (*thumb)(uint32_t* pixels);
    const char* (*game_title)(void);
    uint32_t (*frame_rate)(void);
    const uint8_t* (*ram)(void);
    uint64_t (*cycle)(void);
    int (*state_digest)(uint32_t* core, uint32_t* av, uint32_t* aux, uint32_t* ext);
    const char* (*export_dir)(void);
    const char* (*disc_serial)(void);
    int (*at_power_on)(void);
    void (*power_on_begin)(void);
    int (*cards_capture)(uint8_t* card1, uint8_t* card2, uint32_t* mask);
    int (*cards_install)(const uint8_t* images, uint32_t mask);
    void (*cards_restore)(void);
    int (*slot_base)(char* folder, size_t folder_size, char* stem, size_t stem_size);
    void (*settings_capture)(char* text, size_t size);
    void (*settings_apply)(const char* text, char* differences, size_t size);
    void (*settings_restore)(void);
    void (*product)(char* text, size_t size);
    int64_t (*now)(void);  // seconds since 1970
};

// The table stays owned by the caller; null leaves the session unable to record or play.
void replay_session_set_host(const ReplayHostServices* host);
const ReplayHostServices* replay_session_host(void);

int replay_session_state(void);
int replay_session_last_result(void);
int replay_session_owns_p1(void);
int replay_session_rec_visible(uint64_t milliseconds);
int replay_session_toggle_record(void);
int replay_session_record_to(const char* path);
int replay_session_record_power_on(const char* path);
int replay_session_play_file(const char* path);
int replay_session_play_slot(int slot);
int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]);
void replay_session_set_verdict_path(const char* path);
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts);
uint32_t replay_session_digests_checked(void);
void replay_session_shutdown(void);

// Slots and export (twelve numbered files beside the save-state slots).
int replay_session_slot_path(int slot, char* buffer, size_t size);
int replay_session_slot_exists(int slot);
int replay_session_next_free_slot(void);
int replay_session_delete_slot(int slot);
int replay_session_slot_info(int slot, char* name, size_t name_size, uint32_t* thumb);
int replay_session_rename_slot(int slot, const char* name);
int replay_session_export_slot(int slot, char* buffer, size_t size);
int replay_session_partial_path(const char* path, char* buffer, size_t size);
// The slot folder and stem from the path of save-state slot 0 ("<folder>/state_<x>_slot...").
int replay_slot_base_from_state_path(const char* state_path, char* folder, size_t folder_size, char* stem,
                                     size_t stem_size);
int replay_session_boot_path(const char* folder, const char* serial, int64_t time, char* buffer, size_t size);

}  // extern "C"
