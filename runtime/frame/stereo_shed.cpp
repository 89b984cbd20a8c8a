// Stereo shedding policy.
#include "runtime/frame/stereo_shed.h"

#include <cmath>
#include <cstdlib>

namespace {

const char* env_value(const char* name) {
    return std::getenv(name);
}

double clamped_number(const char* text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || std::isnan(v) || v < low) return low;
    return v > high ? high : v;
}

}  // namespace

extern "C" {

void stereo_shed_policy_init(StereoShedPolicy* policy) {
    if (!policy) return;
    *policy = StereoShedPolicy{};
    policy->enabled = 1;
    policy->probe_ms = 250.0;
    policy->max_streak = 8;
    policy->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* policy) {
    if (!policy) return;
    if (const char* v = env_value("PSX_STEREO_SHED")) policy->enabled = v[0] && v[0] != '0' ? 1 : 0;
    if (const char* v = env_value("PSX_STEREO_SHED_PROBE_MS")) policy->probe_ms = clamped_number(v, 10.0, 5000.0);
    if (const char* v = env_value("PSX_STEREO_SHED_MAX_STREAK")) {
        const long long n = std::strtoll(v, nullptr, 0);
        policy->max_streak = n <= 0 ? 1 : n > 240 ? 240 : static_cast<int32_t>(n);
    }
    if (const char* v = env_value("PSX_STEREO_SHED_HYSTERESIS")) policy->hysteresis = clamped_number(v, 0.5, 1.0);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* policy, double ms) {
    if (policy) policy->budget_ms = ms > 0.0 ? ms : 0.0;
}

void stereo_shed_policy_reset(StereoShedPolicy* policy) {
    if (!policy) return;
    policy->avg_ms = 0.0;
    policy->shedding = 0;
    policy->probe_pending = 0;
    policy->streak = 0;
    policy->streak_start_ms = 0;
    policy->pairs_noted = 0;
}

int32_t stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms) {
    if (!p || !p->enabled) return 0;
    uint64_t elapsed = 0;
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak_start_ms = now_ms;
            p->streak = 0;
        } else {
            elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        p->shedding = 0;
        p->streak = 0;
        return 0;
    } else if (!p->shedding) {
        return 0;
    } else {
        elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
    }
    if (p->streak < p->max_streak && elapsed < static_cast<uint64_t>(p->probe_ms)) {
        ++p->total_sheds;
        ++p->streak;
        return 1;
    }
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, uint64_t now_ms, int32_t stamp) {
    if (!p) return;
    const double cost = cost_ms > 0.0 ? cost_ms : 0.0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        p->avg_ms = cost;
        if (cost <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        p->avg_ms = p->pairs_noted ? 0.1 * cost + 0.9 * p->avg_ms : cost;
    }
    ++p->pairs_noted;
    if (stamp) {
        p->last_pair_ms = now_ms;
        p->last_pair_valid = 1;
    }
}

int32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) {
    return p ? p->streak : 0;
}

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms) {
    if (!p || !p->shedding || now_ms < p->streak_start_ms) return 0;
    const uint64_t d = now_ms - p->streak_start_ms;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) {
    return p ? p->avg_ms : 0.0;
}

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms) {
    if (!p || !p->last_pair_valid || now_ms < p->last_pair_ms) return 0;
    return now_ms - p->last_pair_ms;
}

}  // extern "C"
