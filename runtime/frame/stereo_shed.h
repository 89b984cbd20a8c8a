// Stereo shedding policy: decides pair by pair whether to skip the extra
// eye (or local view) while smoothed pair cost exceeds the budget, letting
// a probe pair through after a streak so a fallen cost is noticed. A plain
// caller-owned record; the caller passes milliseconds. No locking.
#pragma once

#include <stdint.h>

struct StereoShedPolicy {
    int32_t enabled;
    double budget_ms;
    double probe_ms;
    int32_t max_streak;
    double hysteresis;
    double avg_ms;
    int32_t shedding;
    int32_t probe_pending;
    int32_t streak;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;
    int32_t last_pair_valid;
    uint64_t pairs_noted;
    uint64_t total_sheds;
};

extern "C" {

void stereo_shed_policy_init(StereoShedPolicy* policy);
void stereo_shed_policy_configure_from_env(StereoShedPolicy* policy);
void stereo_shed_policy_set_budget(StereoShedPolicy* policy, double ms);
void stereo_shed_policy_reset(StereoShedPolicy* policy);
// 1 = skip this pair.
int32_t stereo_shed_policy_should_shed(StereoShedPolicy* policy, uint64_t now_ms);
// The cost of a rendered pair; stamp sets the last pair time.
void stereo_shed_policy_note_pair(StereoShedPolicy* policy, double cost_ms, uint64_t now_ms, int32_t stamp);
int32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* policy);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* policy, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* policy);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* policy, uint64_t now_ms);

}  // extern "C"
