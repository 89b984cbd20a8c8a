/*
 * Compares a predicted stick and button sample with the corrected one and returns a code for how
 * much the difference matters. The exported functions replace null parameters with shared defaults
 * and then use the same small predicates for zones, digital values, direction and release. The
 * replace decision first settles identical samples, then offers the pair to a hook, and only then
 * takes the analog or the digital path. Apart from the defaults, which are built once, nothing is
 * kept between calls, so results depend on the arguments and on what the hooks answer.
 */
#include "net/rollback/dnet_stick_contract.h"

namespace {

// Exemption limits of the relaxed rule; fixed, not thresholds.
constexpr int kExemptAcross = 14;
constexpr int kExemptAlong = 25;

// The defaults are built on the first call and live as long as the program, so the returned
// reference stays valid. A caller's own parameters are referenced, not copied.
const DNetContractParams& params_or_defaults(const DNetContractParams* p) {
    static const DNetContractParams defaults = [] {
        DNetContractParams d{};
        dnet_input_contract_params_init_defaults(&d);
        return d;
    }();
    return p ? *p : defaults;
}

int mag(int v) { return v < 0 ? -v : v; }
int sign(int v) { return (v > 0) - (v < 0); }
int max_mag(int x, int y) { return mag(x) > mag(y) ? mag(x) : mag(y); }
// The zone is a square with its edge included: for z = 12, (12, -12) is inside and (13, 0) is not.
bool in_zone(int x, int y, int z) { return mag(x) <= z && mag(y) <= z; }
// Matches the exact value only. A digital_value of 0 switches the test off; otherwise every
// centred axis would count as digital.
bool digital(int v, const DNetContractParams& p) {
    return p.digital_value != 0 && (v == p.digital_value || v == -p.digital_value);
}
// One axis at the digital value is enough to rule the stick out: with the defaults (60, 20) looks
// analog, (85, 20) and (10, 12) do not.
bool looks_analog(int x, int y, const DNetContractParams& p) {
    return !in_zone(x, y, p.analog_deadzone) && !digital(x, p) && !digital(y, p);
}

// Opposite signs count only where both samples reach sign_min on that axis, since small values
// near the centre change sign easily. With 8, x going from 7 to -40 passes and from 8 to -8 does
// not.
bool same_intent(int px, int py, int cx, int cy, const DNetContractParams& p) {
    if (!looks_analog(px, py, p) || !looks_analog(cx, cy, p)) return false;
    const int min_x = mag(px) < mag(cx) ? mag(px) : mag(cx);
    if (min_x >= p.sign_min && sign(px) != sign(cx)) return false;
    if (mag(py) >= p.sign_min && mag(cy) >= p.sign_min && sign(py) != sign(cy)) return false;
    return true;
}

// True when just one sample reaches the gate or both reach it in opposite directions: at gate 56,
// 55 against 56 disagrees, as does 60 against -60. A gate of 0 or less disables the test.
bool dash_disagree(int px, int cx, const DNetContractParams& p) {
    if (p.dash_gate <= 0) return false;
    const bool a = mag(px) >= p.dash_gate, b = mag(cx) >= p.dash_gate;
    if (a != b) return true;
    return a && b && sign(px) != sign(cx);
}

// A stick already at rest cannot be released. Otherwise it is a release when the corrected stick
// is in the zone or its larger axis has dropped by more than z: with z = 12, 80 to 67 is one and
// 80 to 68 is not.
bool release(const DNetStickSample& P, const DNetStickSample& C, int z) {
    if (in_zone(P.stick_x, P.stick_y, z)) return false;
    if (in_zone(C.stick_x, C.stick_y, z)) return true;
    return max_mag(C.stick_x, C.stick_y) + z < max_mag(P.stick_x, P.stick_y);
}

// Covers a prediction that held an axis at the digital value while the corrected axis is nearly
// back. With the defaults, y from 85 to 20 and x at 5 in both samples is exempt; y at 26 is not.
bool exempt_digital_axis(int p_dig, int c_dig, int p_other, int c_other, int c_axis, const DNetContractParams& p) {
    return digital(p_dig, p) && !digital(c_dig, p) && mag(p_other) <= kExemptAcross &&
           mag(c_other) <= kExemptAcross && mag(c_axis) <= kExemptAlong;
}

// The order matters: buttons outrank everything, and the relaxed exemptions must come before the
// distance tests, which an 85 to 20 change would fail.
bool significant(const DNetStickSample& P, const DNetStickSample& C, bool relaxed, const DNetContractParams& p) {
    if (P.buttons != C.buttons) return true;
    const int t = relaxed ? p.rest_zone : p.release_zone;
    if (relaxed && p.digital_value != 0) {
        if (exempt_digital_axis(P.stick_y, C.stick_y, P.stick_x, C.stick_x, C.stick_y, p)) return false;
        if (exempt_digital_axis(P.stick_x, C.stick_x, P.stick_y, C.stick_y, C.stick_x, p)) return false;
    }
    // From rest, any move out of the zone is significant. The fixed limit of 25 has an effect only
    // if the zone is set wider than that.
    if (in_zone(P.stick_x, P.stick_y, t))
        return !(in_zone(C.stick_x, C.stick_y, t) && mag(C.stick_x) <= kExemptAlong && mag(C.stick_y) <= kExemptAlong);
    // Catches a small change of direction the distance test would let pass: with y at 40, x from 5
    // to -5 differs by only 10 but is significant. Only x is tested.
    if (mag(P.stick_x) > p.flip_min && mag(C.stick_x) > p.flip_min && sign(P.stick_x) != sign(C.stick_x)) return true;
    const int dx = mag(P.stick_x - C.stick_x), dy = mag(P.stick_y - C.stick_y);
    if (dx > p.jump_max || dy > p.jump_max) return true;
    if (t == 0) return P.stick_x != C.stick_x || P.stick_y != C.stick_y;
    // The larger axis difference decides, with the limit itself allowed: at 12, a difference of 12
    // is insignificant and 13 is significant.
    return (dx > dy ? dx : dy) > t;
}

bool within(int dx, int dy, int limit) { return dx <= limit && dy <= limit; }

// A release gives 0 before the hook is asked, so the hook cannot hide it. Code 8 is the hook's
// acceptance, 9 means that the difference is insignificant under the strict rule.
int decide_digital(const DNetStickSample& P, const DNetStickSample& C, const DNetContractParams& p,
                   const DNetStickHooks* hooks) {
    if (release(P, C, p.release_zone)) return 0;
    if (hooks && hooks->on_digital && hooks->on_digital(hooks->user, &C)) return 8;
    return significant(P, C, false, p) ? 0 : 9;
}

int decide_analog(const DNetStickSample& P, const DNetStickSample& C, const DNetContractParams& p,
                  const DNetStickHooks* hooks) {
    if (P.buttons != C.buttons || release(P, C, p.release_zone)) return 0;
    if (!same_intent(P.stick_x, P.stick_y, C.stick_x, C.stick_y, p) || dash_disagree(P.stick_x, C.stick_x, p))
        return 0;
    const int dx = mag(P.stick_x - C.stick_x), dy = mag(P.stick_y - C.stick_y);
    if (hooks) {
        // This hook runs first and can accept the pair before the veto hook is asked.
        if (hooks->on_analog && hooks->on_analog(hooks->user, dx, dy, p.jitter_max, P.invented ? 1 : 0)) return 4;
        if (hooks->veto && hooks->veto(hooks->user)) return 0;
        // An invented sample ends here with 7 or 0; the fixed jitter and drift limits below serve
        // only samples that were not invented.
        if (P.invented)
            return within(dx, dy, p.drift_max) && hooks->on_invented_drift && hooks->on_invented_drift(hooks->user)
                       ? 7
                       : 0;
    } else if (P.invented) {
        return 0;
    }
    if (p.jitter_max != 0 && within(dx, dy, p.jitter_max)) return 5;
    // Applies only if the drift limit is wider than the jitter limit. By default a difference up
    // to 3 has already returned 5, so 6 stands for 4 to 12.
    if (p.jitter_max < p.drift_max && within(dx, dy, p.drift_max)) return 6;
    return 0;
}

}  // namespace

extern "C" {

void dnet_input_contract_params_init_defaults(DNetContractParams* p) {
    if (!p) return;
    *p = DNetContractParams{};
    p->release_zone = 12;
    p->rest_zone = 14;
    p->jitter_max = 3;
    p->drift_max = 12;
    p->analog_deadzone = 12;
    p->sign_min = 8;
    p->spare_zone = 14;
    p->flip_min = 4;
    p->jump_max = 40;
    p->dash_gate = 56;
    p->digital_value = 85;
}

int dnet_input_contract_stick_looks_analog(int x, int y, const DNetContractParams* p) {
    return looks_analog(x, y, params_or_defaults(p)) ? 1 : 0;
}

int dnet_input_contract_stick_same_analog_intent(int px, int py, int cx, int cy, const DNetContractParams* p) {
    return same_intent(px, py, cx, cy, params_or_defaults(p)) ? 1 : 0;
}

int dnet_input_contract_stick_dash_gate_disagree_x(int px, int cx, const DNetContractParams* p) {
    return dash_disagree(px, cx, params_or_defaults(p)) ? 1 : 0;
}

// The zone comes by pointer so that an explicit 0 differs from null, which selects the default of
// 12.
int dnet_input_contract_stick_replace_is_release(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                                 const int32_t* release_zone) {
    if (!predicted || !corrected) return 0;
    const int z = release_zone ? *release_zone : params_or_defaults(nullptr).release_zone;
    return release(*predicted, *corrected, z) ? 1 : 0;
}

int dnet_input_contract_correction_is_significant(const DNetStickSample* predicted,
                                                  const DNetStickSample* corrected, int relaxed,
                                                  const DNetContractParams* p) {
    // A missing sample counts as significant, whereas the release test and the classification
    // answer 0 for it.
    if (!predicted || !corrected) return 1;
    return significant(*predicted, *corrected, relaxed != 0, params_or_defaults(p)) ? 1 : 0;
}

// These codes are a separate set from those of the replace decision: 0 buttons differ or a sample
// is null, 1 release, 2 movement from rest, 3 jitter, 4 drift, 5 anything else. By default x from
// 50 to 53 gives 3, to 60 gives 4 and to 70 gives 5, with y at 0.
int dnet_input_contract_classify_correction(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                            const DNetContractParams* pp) {
    if (!predicted || !corrected) return 0;
    const DNetStickSample& P = *predicted;
    const DNetStickSample& C = *corrected;
    const DNetContractParams& p = params_or_defaults(pp);
    if (P.buttons != C.buttons) return 0;
    if (release(P, C, p.release_zone)) return 1;
    if (in_zone(P.stick_x, P.stick_y, p.rest_zone) && !in_zone(C.stick_x, C.stick_y, p.rest_zone)) return 2;
    if (!looks_analog(P.stick_x, P.stick_y, p) || !looks_analog(C.stick_x, C.stick_y, p) ||
        !same_intent(P.stick_x, P.stick_y, C.stick_x, C.stick_y, p))
        return 5;
    const int dx = mag(P.stick_x - C.stick_x), dy = mag(P.stick_y - C.stick_y);
    if (p.jitter_max != 0 && within(dx, dy, p.jitter_max)) return 3;
    if (p.jitter_max < p.drift_max && within(dx, dy, p.drift_max)) return 4;
    return 5;
}

int dnet_input_contract_stick_replace_decide(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                             int analog, const DNetContractParams* pp, const DNetStickHooks* hooks) {
    if (!predicted || !corrected) return 0;
    const DNetStickSample& P = *predicted;
    const DNetStickSample& C = *corrected;
    const DNetContractParams& p = params_or_defaults(pp);
    // The tick is part of the comparison, so equal sticks and buttons from different ticks still
    // go through the rules below.
    const bool identical =
        P.tick == C.tick && P.buttons == C.buttons && P.stick_x == C.stick_x && P.stick_y == C.stick_y;
    if (identical) {
        if (P.invented && hooks && hooks->on_identical) return hooks->on_identical(hooks->user, &C, analog, &p) ? 1 : 2;
        return 2;
    }
    // Asked before the release tests of both paths, so a nonzero answer gives 3 even for a
    // released stick. Differing buttons skip the hook.
    if (hooks && P.buttons == C.buttons && hooks->on_same_buttons && hooks->on_same_buttons(hooks->user, &C, analog))
        return 3;
    return analog ? decide_analog(P, C, p, hooks) : decide_digital(P, C, p, hooks);
}

}  // extern "C"
