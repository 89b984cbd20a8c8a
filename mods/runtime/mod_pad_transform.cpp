/*
 * Lets a mod rewrite each player's pad frame through a callback, holding one transform record for
 * each of two players. Setting a record validates it and makes it active; each run then offers the
 * callback a proposal and checks what comes back, delivering a neutral frame if it is invalid.
 * Removing or resetting an active transform leaves a release flag, which makes the next run
 * deliver one neutral frame before the input passes through untouched.
 */
#include "mods/runtime/mod_pad_transform.h"

#include <cstdio>

namespace {

constexpr uint32_t kTransformSize = sizeof(PSXModPadTransform);
constexpr uint32_t kOutputSize = sizeof(PSXModPadOutput);
// An invalid result is reported on its 1st, 601st, 1201st, ... occurrence.
constexpr uint32_t kReportSpacing = 600;

PSXModPadTransform s_xf[2];
uint8_t s_active[2];
uint8_t s_release[2];
uint32_t s_bad_count[2];

bool valid_player(int32_t player) {
    return player >= 0 && player <= 1;
}

// Button bits are active low, so 0xFFFF means nothing pressed, and 128 centres the sticks. The pad
// type follows the incoming frame.
PSXModPadOutput neutral_for(const PSXModPadFrame& frame) {
    return PSXModPadOutput{kOutputSize, 0xFFFFu, frame.pad_type, 128, 128, 128, 128, 0, 0, 0};
}

PSXModPadOutput proposal_from(const PSXModPadFrame& frame) {
    return PSXModPadOutput{kOutputSize, frame.buttons, frame.pad_type, frame.lx, frame.ly, frame.rx, frame.ry,
                           0, 0, 0};
}

bool output_ok(const PSXModPadTransform& xf, const PSXModPadOutput& o) {
    // The type is bounded before it is used as a shift count below.
    if (o.struct_size != kOutputSize || o.buttons > 0xFFFFu || o.pad_type > 3) return false;
    // One bit per pad type: allowed_types 6 accepts types 1 and 2.
    if ((xf.allowed_types & (1u << o.pad_type)) == 0) return false;
    const uint32_t values[7] = {o.lx, o.ly, o.rx, o.ry, o.negcon_i, o.negcon_ii, o.negcon_l};
    for (uint32_t v : values) {
        if (v > 255) return false;
    }
    return true;
}

// The initial type must itself be allowed, so an allowed_types of 4 only goes with initial_type 2.
bool record_ok(const PSXModPadTransform& t) {
    return t.struct_size == kTransformSize && t.callback && t.allowed_types >= 1 && t.allowed_types <= 15 &&
           t.initial_type <= 3 && (t.allowed_types & (1u << t.initial_type)) != 0;
}

void report_invalid(uint32_t player, const PSXModPadOutput& o) {
    const uint32_t before = s_bad_count[player]++;
    if (before % kReportSpacing != 0) return;
    std::fprintf(stderr,
                 "quelvaron: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                 "buttons 0x%x); delivering neutral (%u so far)\n",
                 player, o.struct_size, o.pad_type, o.buttons, s_bad_count[player]);
}

}  // namespace

extern "C" {

int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform* transform) {
    if (player > 1) return 0;
    if (!transform) {
        // Raised only if a transform was active, so clearing an idle player delivers nothing, and
        // clearing twice keeps a pending release.
        if (s_active[player]) s_release[player] = 1;
        s_active[player] = 0;
        s_xf[player] = PSXModPadTransform{};
        return 1;
    }
    if (!record_ok(*transform)) {
        std::fprintf(stderr,
                     "quelvaron: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     player, transform->struct_size, kTransformSize, transform->callback ? "set" : "NULL",
                     transform->allowed_types, transform->initial_type);
        // A rejected record leaves the player's current transform running.
        return 0;
    }
    s_xf[player] = *transform;
    s_active[player] = 1;
    s_release[player] = 0;
    s_bad_count[player] = 0;
    return 1;
}

int32_t mod_pad_transform_initial_type(int32_t player) {
    if (!valid_player(player) || !s_active[player]) return -1;
    return static_cast<int32_t>(s_xf[player].initial_type);
}

// Returns 0 with out untouched when there is nothing to deliver, and 1 when out was filled.
int mod_pad_transform_run(int32_t player, const PSXModPadFrame* frame, const PSXModPadOutput* base,
                          PSXModPadOutput* out) {
    if (!out || !valid_player(player) || !frame) return 0;
    const uint32_t p = static_cast<uint32_t>(player);
    if (!s_active[p]) {
        if (!s_release[p]) return 0;
        s_release[p] = 0;
        *out = neutral_for(*frame);
        return 1;
    }
    const PSXModPadOutput proposal = base ? *base : proposal_from(*frame);
    // The callback edits a copy, so when it returns 0 its partial changes are dropped and the
    // proposal goes out without the output check.
    PSXModPadOutput result = proposal;
    if (!s_xf[p].callback(frame, &result)) {
        *out = proposal;
        return 1;
    }
    if (output_ok(s_xf[p], result)) {
        *out = result;
        return 1;
    }
    report_invalid(p, result);
    *out = neutral_for(*frame);
    return 1;
}

void mod_pad_transform_reset(void) {
    for (uint32_t p = 0; p < 2; ++p) {
        // A release already pending for an inactive player is left in place.
        if (s_active[p]) s_release[p] = 1;
        s_active[p] = 0;
        s_xf[p] = PSXModPadTransform{};
        s_bad_count[p] = 0;
    }
}

}  // extern "C"
