/*
 * Answers the host's pad sampling from up to one mod source per player, with the state in arrays
 * indexed by player. A sample comes from the frame's cache, else from a pending release, else from
 * the source, and the first answer fills the cache. The host must therefore call
 * mod_controller_source_begin_frame before each frame's sampling, or the previous pad is repeated.
 */
#include "mods/runtime/mod_controller_source.h"

#include <cstdio>

namespace {

constexpr uint32_t kStateSize = sizeof(PSXModControllerState);
// An invalid result is reported on its 1st, 601st, 1201st, ... occurrence.
constexpr uint32_t kReportSpacing = 600;

PSXModControllerSourceFn s_source[2];
uint8_t s_connected[2];
// Set while a removed source still owes its neutral pad. It is never set together with a source:
// installing one clears it.
uint8_t s_release[2];
PSXModControllerState s_cache[2];
uint8_t s_cache_valid[2];
// Stored with the pad so that later samples of the same frame still see the release after
// s_release has been cleared.
uint8_t s_cache_released[2];
uint32_t s_bad_count[2];

PSXModControllerState neutral() {
    return PSXModControllerState{kStateSize, 0xFFFFu, 128, 128, 128, 128, 1};
}

bool valid_player(int32_t player) {
    return player >= 0 && player <= 1;
}

// The size must match exactly; neutral() presets it, so a source that leaves the field alone
// passes.
bool state_ok(const PSXModControllerState& s) {
    return s.struct_size == kStateSize && s.buttons <= 0xFFFFu && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 &&
           s.ry <= 255 && s.analog <= 1;
}

void report_invalid(uint32_t player, const PSXModControllerState& s) {
    // The old count decides whether to print and the new one is printed: the first failure tests 0
    // and reports 1.
    const uint32_t before = s_bad_count[player]++;
    if (before % kReportSpacing != 0) return;
    std::fprintf(stderr,
                 "quelvaron: mod controller source (player %u) returned an invalid state (struct_size %u, "
                 "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                 player, s.struct_size, kStateSize, s.buttons, s.lx, s.ly, s.rx, s.ry, s.analog, s_bad_count[player]);
}

// Asks the source for this frame's state.
PSXModControllerState ask_source(uint32_t player) {
    PSXModControllerState state = neutral();
    // A source that returns 0 gives the neutral pad without counting as invalid, and whatever it
    // wrote is discarded.
    if (!s_source[player](&state)) return neutral();
    if (!state_ok(state)) {
        report_invalid(player, state);
        return neutral();
    }
    // With analog off the sticks are forced to the centre, whatever the source put there.
    if (state.analog == 0) state.lx = state.ly = state.rx = state.ry = 128;
    return state;
}

int deliver(uint32_t player, const PSXModControllerState& state, bool released, PSXModControllerState* out,
            int* released_out) {
    if (released) s_release[player] = 0;
    s_cache[player] = state;
    s_cache_released[player] = released ? 1 : 0;
    s_cache_valid[player] = 1;
    *out = state;
    if (released_out) *released_out = released ? 1 : 0;
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_set_controller_source(uint32_t player, PSXModControllerSourceFn source) {
    if (player > 1) return 0;
    // Only removing an existing source creates a release; a repeated removal leaves a pending one
    // standing.
    if (s_source[player] && !source) s_release[player] = 1;
    if (source) s_release[player] = 0;
    s_source[player] = source;
    s_connected[player] = source ? 1 : 0;
    // Dropping the cached pad makes the change visible to the next sample, even within the same
    // frame.
    s_cache_valid[player] = 0;
    s_bad_count[player] = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected) {
    if (player > 1 || !s_source[player] || connected > 1) return 0;
    s_connected[player] = static_cast<uint8_t>(connected);
    return 1;
}

int mod_controller_source_present(int32_t player) {
    return valid_player(player) && s_source[player] ? 1 : 0;
}

int mod_controller_source_connected(int32_t player) {
    return valid_player(player) && s_source[player] && s_connected[player] ? 1 : 0;
}

void mod_controller_source_begin_frame(void) {
    s_cache_valid[0] = s_cache_valid[1] = 0;
}

int mod_controller_source_sample(int32_t player, PSXModControllerState* state, int* released) {
    if (released) *released = 0;
    if (!state || !valid_player(player)) return 0;
    const uint32_t p = static_cast<uint32_t>(player);
    if (s_cache_valid[p]) {
        *state = s_cache[p];
        if (released) *released = s_cache_released[p];
        return 1;
    }
    if (s_release[p]) return deliver(p, neutral(), true, state, released);
    if (!s_source[p]) return 0;
    return deliver(p, ask_source(p), false, state, released);
}

void mod_controller_source_reset(void) {
    for (uint32_t p = 0; p < 2; ++p) {
        // Only ever sets the mark, so a release still pending from an earlier removal survives the
        // reset.
        if (s_source[p]) s_release[p] = 1;
        s_source[p] = nullptr;
        s_connected[p] = 0;
        s_cache_valid[p] = 0;
        s_cache_released[p] = 0;
        s_bad_count[p] = 0;
    }
}

}  // extern "C"
