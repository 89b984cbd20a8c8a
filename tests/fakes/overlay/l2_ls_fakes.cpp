// The load/store trace stood in by whole-memory pictures, for the dispatch
// suite: the replay starts from the RAM and scratchpad the recording started
// from, and its stores are compared with the recorded run's final memory at
// the end. Loads therefore see exactly what the recorded run saw as long as
// both runs agree. The shadow suite links the real trace instead.
#include <string.h>

#include <vector>

#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {

struct LsState {
    int owner = 0;  // 1 recording, 2 replaying
    std::vector<uint8_t> start;
    std::vector<uint8_t> recorded_end;
    std::vector<uint8_t> replayed;
};

LsState& ls() {
    static LsState s;
    return s;
}

void snapshot(std::vector<uint8_t>* out) {
    out->assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    out->insert(out->end(), g_psx_scratchpad, g_psx_scratchpad + kPsxScratchpadBytes);
}

void restore(const std::vector<uint8_t>& from) {
    memcpy(g_psx_ram, from.data(), g_psx_ram_size);
    memcpy(g_psx_scratchpad, from.data() + g_psx_ram_size, kPsxScratchpadBytes);
}

}  // namespace

extern "C" {

int ls_shadow_record_begin(void) {
    LsState& s = ls();
    if (s.owner || g_ls_mode || g_ls_replay_active) return 0;
    s.owner = 1;
    s.recorded_end.clear();
    snapshot(&s.start);
    return 1;
}

int ls_shadow_record_end(int* out_count, int* out_saw_exception) {
    LsState& s = ls();
    if (s.owner != 1) return 0;
    s.owner = 0;
    snapshot(&s.recorded_end);
    if (out_count) *out_count = 0;
    if (out_saw_exception) *out_saw_exception = 0;
    return 1;
}

int ls_shadow_replay_begin(void) {
    LsState& s = ls();
    if (s.owner || g_ls_mode || g_ls_replay_active || s.recorded_end.empty()) return 0;
    s.owner = 2;
    g_ls_replay_active = 1;
    restore(s.start);
    return 1;
}

int ls_shadow_replay_end(int* out_index, int* out_kind, uint32_t* out_pc, uint32_t* out_address,
                         uint32_t* out_expected, uint32_t* out_actual) {
    LsState& s = ls();
    if (s.owner != 2) return 0;
    std::vector<uint8_t>& replayed = s.replayed;
    snapshot(&replayed);
    restore(s.recorded_end);
    g_ls_replay_active = 0;
    s.owner = 0;
    int kind = 0;
    uint32_t address = 0, native = 0, interp = 0;
    for (size_t at = 0; at + 4 <= replayed.size(); at += 4) {
        if (memcmp(&replayed[at], &s.recorded_end[at], 4) == 0) continue;
        kind = 3;
        address = (uint32_t)at;
        memcpy(&native, &replayed[at], 4);
        memcpy(&interp, &s.recorded_end[at], 4);
        break;
    }
    if (out_index) *out_index = 0;
    if (out_kind) *out_kind = kind;
    if (out_pc) *out_pc = 0;
    if (out_address) *out_address = address;
    if (out_expected) *out_expected = native;
    if (out_actual) *out_actual = interp;
    return kind == 0;
}

void ls_shadow_abort(void) {
    LsState& s = ls();
    if (s.owner == 2) restore(s.recorded_end);
    g_ls_replay_active = 0;
    s.owner = 0;
}

}  // extern "C"
