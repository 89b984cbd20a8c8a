// Recorders and scripted answers for the save-state host tests: the
// neighbours the menu, the panels and the disc mount reach are wrapped
// (--wrap) so each test says what they answer and reads what was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SavestateFakes {
    std::vector<std::string> notes;       // host_osd_push texts
    std::vector<std::string> calls;       // requests and loop hooks in order
    int replay_state = 0;
    int netplay = 0, netplay_host = 0, title_blocked = 0, mods_allow = 1;
    int request_result = 1;
    uint32_t slot_exists = 0;    // bit per save-state slot (bit 12 the quick slot)
    uint32_t replay_exists = 0;  // bit per replay slot
    int replay_play_ok = 1, replay_export_ok = 1, replay_rename_ok = 1, replay_delete_ok = 1;
    std::string replay_names[12];
    uint32_t thumb_colour[12] = {};  // 0: no thumbnail
    int64_t slot_time[12] = {};      // 0: none
    std::string replay_paths[12];    // files whose time the replay tab shows
    std::string renamed;
    int heartbeat_paused = 0;
    std::string save_error;  // savestate_last_save_error
};

SavestateFakes& savestate_fakes();
void savestate_fakes_reset();
// The injected clock (milliseconds) and what each pass's sleep does.
extern uint64_t g_fake_now;
extern void (*g_fake_on_sleep)(uint32_t ms);
uint64_t fake_clock();
void fake_sleep(uint32_t ms);
