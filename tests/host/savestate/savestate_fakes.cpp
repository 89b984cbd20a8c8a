/*
 * Stands in for what the save-state code calls outside itself: notes, netplay, replays, slots and
 * time. One static SavestateFakes holds both the answers a test sets and the record of what was
 * asked, and the wrapped functions read the former and append to the latter. Time is a plain
 * counter that moves when a test changes it or when the code under test sleeps.
 */
#include "host/savestate/savestate_fakes.h"

#include <cstdio>
#include <cstring>

namespace {
SavestateFakes s_fakes;
}

uint64_t g_fake_now = 1000;
void (*g_fake_on_sleep)(uint32_t ms) = nullptr;

// A reference taken by a test stays valid through a reset, which assigns into the same object.
SavestateFakes& savestate_fakes() {
    return s_fakes;
}

void savestate_fakes_reset() {
    s_fakes = SavestateFakes{};
    g_fake_now = 1000;
    // A hook left behind would run in the next test's sleeps.
    g_fake_on_sleep = nullptr;
}

uint64_t fake_clock() {
    return g_fake_now;
}

void fake_sleep(uint32_t ms) {
    // Time moves before the hook runs, so the hook sees the clock as it stands after the sleep.
    g_fake_now += ms;
    if (g_fake_on_sleep) g_fake_on_sleep(ms);
}

namespace {
// Writes entries such as "save 3"; tests compare these strings exactly.
void call(const char* what, int slot) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d", what, slot);
    s_fakes.calls.push_back(text);
}
bool bit(uint32_t bits, int slot) {
    // The range is checked first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined. With bits 0x1FFF, slot 12 is set and slot 13 is not.
    return slot >= 0 && slot < 32 && (bits >> slot & 1);
}
}  // namespace

extern "C" {

void __wrap_host_osd_push(const char* text, int) {
    s_fakes.notes.push_back(text ? text : "");
}
int __wrap_replay_session_state(void) {
    return s_fakes.replay_state;
}
int __wrap_psx_netplay_active(void) {
    return s_fakes.netplay;
}
int __wrap_psx_netplay_is_host(void) {
    return s_fakes.netplay_host;
}
int __wrap_savestate_title_blocked(void) {
    return s_fakes.title_blocked;
}
int __wrap_psx_mod_netplay_savestates_supported(void) {
    return s_fakes.mods_allow;
}
const char* __wrap_savestate_last_save_error(void) {
    return s_fakes.save_error.c_str();
}
int __wrap_savestate_slot_exists(int slot) {
    return bit(s_fakes.slot_exists, slot);
}
int __wrap_savestate_request_save(int slot) {
    // Recorded before the answer is given, so a request that fails still shows in calls.
    call("save", slot);
    return s_fakes.request_result;
}
int __wrap_savestate_request_load(int slot) {
    call("load", slot);
    return s_fakes.request_result;
}
int __wrap_psx_netplay_request_save(int slot) {
    call("netplay save", slot);
    // The netplay requests succeed whatever request_result says.
    return 1;
}
int __wrap_psx_netplay_request_load(int slot) {
    call("netplay load", slot);
    return 1;
}
int __wrap_freeze_heartbeat_set_paused(int flag) {
    s_fakes.heartbeat_paused = flag;
    // Kept in the same list as the requests, so a test can check what came before and after the
    // pause.
    call("freeze paused", flag);
    return flag;
}
int __wrap_savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (slot < 0 || slot >= 12 || !s_fakes.thumb_colour[slot]) return 0;
    for (int i = 0; i < width * height; ++i) {
        // A diagonal band over the slot's colour, so scaling shows.
        const int x = i % width, y = i / width;
        // Along the top row x 0 to 7 is grey, 8 to 15 the slot's colour, and so on.
        pixels[i] = ((x + y) / 8 % 2) ? s_fakes.thumb_colour[slot] : 0xFF202020u;
    }
    return 1;
}
int __wrap_savestate_slot_mtime(int slot, int64_t* out) {
    if (slot < 0 || slot >= 12 || !s_fakes.slot_time[slot]) return 0;
    *out = s_fakes.slot_time[slot];
    return 1;
}
int __wrap_replay_session_slot_exists(int slot) {
    return bit(s_fakes.replay_exists, slot);
}
int __wrap_replay_session_slot_info(int slot, char* name, size_t size, uint32_t* thumb) {
    // Only bits 0 to 11 may be set in replay_exists for this call, as names and colours have
    // twelve entries.
    if (!bit(s_fakes.replay_exists, slot)) return 0;
    if (name && size) std::snprintf(name, size, "%s", s_fakes.replay_names[slot].c_str());
    if (thumb) {
        for (int i = 0; i < 128 * 96; ++i) thumb[i] = s_fakes.thumb_colour[slot];
    }
    return 1;
}
int __wrap_replay_session_slot_path(int slot, char* buffer, size_t size) {
    // Depends on the path alone: a slot can exist in replay_exists and still have no path here.
    if (slot < 0 || slot >= 12 || s_fakes.replay_paths[slot].empty()) return 0;
    std::snprintf(buffer, size, "%s", s_fakes.replay_paths[slot].c_str());
    return 1;
}
int __wrap_replay_session_play_slot(int slot) {
    call("play", slot);
    return s_fakes.replay_play_ok;
}
int __wrap_replay_session_export_slot(int slot, char* buffer, size_t size) {
    call("export", slot);
    // Leaves the caller a terminated string even when the export is set to fail.
    if (buffer && size) buffer[0] = '\0';
    return s_fakes.replay_export_ok;
}
int __wrap_replay_session_rename_slot(int slot, const char* name) {
    call("rename", slot);
    s_fakes.renamed = name ? name : "";
    return s_fakes.replay_rename_ok;
}
int __wrap_replay_session_delete_slot(int slot) {
    call("delete", slot);
    return s_fakes.replay_delete_ok;
}

}  // extern "C"
