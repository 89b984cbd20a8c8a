/*
 * Budgets generated pictures for a guest interval and limits retries after failures. The caller
 * supplies the time and owns the records, so each call is arithmetic on its arguments. Measured
 * costs enter through fg_cost_add, and fg_cost_estimate turns them into the cost by which fg_plan
 * divides its budget. An estimate of 0 makes fg_plan try at most one picture. Breaker, cost and
 * ceiling records need their init call first.
 */
#include "runtime/frame/fg_plan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kNever = -1e30;
constexpr int kMaxSlots = 64;
// A span a little longer than a whole number of refresh periods (display
// clocks drift by up to 1.5 %) still counts as that whole number.
constexpr double kWholeSlot = 0.985;

// The smallest slot count covering the span, or kMaxSlots.
int slot_search(double span, double rate) {
    // Span in refresh periods. At 2.02 periods, 2 / 2.02 = 0.990 passes and gives 2 slots; at 2.1,
    // 2 / 2.1 = 0.952 fails and gives 3.
    const double periods = span * rate;
    for (int n = 1; n < kMaxSlots; ++n)
        if (static_cast<double>(n) / periods >= kWholeSlot) return n;
    return kMaxSlots;
}

}  // namespace

extern "C" {

// An interval of 1/30 s at 120 Hz has 4 slots, so at most 3 pictures fit between guest frames. A
// share of 0.5 leaves 16.7 ms; less a 2 ms reserve, a 5 ms cost allows 2.
int fg_plan(double interval, double rate, double reserve, double cost, double share, int maximum) {
    if (interval <= 0 || rate <= 0 || maximum <= 0) return 0;
    const int slots = static_cast<int>(std::floor(rate * interval + 0.5));
    if (slots <= 1) return 0;
    const double shared = interval * share;
    const double budget = shared - std::max(reserve, 0.0);
    if (budget <= 0) return 0;
    // No estimate yet: one picture, to measure, when a third of the share is left.
    if (cost <= 0) return budget >= shared / 3 ? 1 : 0;
    const double n = std::floor(budget / cost);
    const int cap = std::min(slots - 1, maximum);
    if (!(n > 0)) return 0;
    // Comparing as double first keeps a huge quotient from a tiny cost out of the int cast.
    return n >= cap ? cap : static_cast<int>(n);
}

double fg_step_s(double interval, double rate, int count) {
    if (rate > 0) return 1.0 / rate;
    if (count <= 0) return std::max(interval, 0.0);
    if (interval <= 0) return 0;
    return interval / (count + 1);
}

int fg_slots(double span, double rate) {
    if (span <= 0 || rate <= 0) return 0;
    return slot_search(span, rate);
}

double fg_plan_hz(double span, double rate) {
    if (span <= 0 || rate <= 0) return rate;
    return slot_search(span, rate) / span;
}

// Keeps the grid while now is under half a period late, else restarts from now: period 100 and
// previous 1000 give 1100 at 1040, but 1160 at 1060.
uint64_t fg_next_due(uint64_t previous, uint64_t now, uint64_t period) {
    if (previous >= 1 && previous <= now && now - previous < period / 2) return previous + period;
    return now + period;
}

double fg_clock_phase(uint64_t time, uint64_t offset, uint64_t period) {
    if (period == 0) return 0;
    const double x = (static_cast<double>(time) + static_cast<double>(offset)) / static_cast<double>(period);
    return x < kWholeSlot ? x : 0;
}

void fg_breaker_init(FgBreaker* b, double initial, double maximum, double window) {
    *b = FgBreaker{kNever, 0, kNever, initial, maximum, window, 0, nullptr};
}

double fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
    b->trips += 1;
    b->reason = reason;
    if (b->open_at > now) return b->open_at;
    // With initial 1 and maximum 8, trips that each follow within the window wait 1, 2, 4, 8, 8.
    if (b->backoff > 0 && now - b->last_end <= b->window)
        b->backoff = std::min(b->backoff * 2, b->maximum);
    else
        b->backoff = b->initial;
    b->open_at = b->last_end = now + b->backoff;
    return b->backoff;
}

int fg_breaker_open(const FgBreaker* b, double now) {
    return now >= b->open_at ? 1 : 0;
}

void fg_cost_init(FgCost* c, double probe_interval, double probe_maximum) {
    *c = FgCost{};
    c->over_since = -1;
    c->probe_interval = c->probe_initial = probe_interval;
    c->probe_maximum = probe_maximum;
}

void fg_cost_cold(FgCost* c, int32_t n) {
    c->cold = std::max(c->cold, n);
}

void fg_cost_add(FgCost* c, double sample, double budget) {
    if (!(sample > 0)) return;
    if (c->cold > 0) {
        c->skipped += 1;
        c->cold -= 1;
        return;
    }
    c->samples += 1;
    if (c->probing) {
        c->probing = 0;
        c->estimate = sample;
        // A probe still over budget doubles the wait before the next one; an affordable probe
        // restores the initial wait.
        if (budget > 0 && sample > budget) {
            c->probe_interval = std::min(c->probe_interval * 2, c->probe_maximum);
        } else {
            c->probe_interval = c->probe_initial;
            c->over_since = -1;
        }
        return;
    }
    if (c->estimate <= 0) {
        c->estimate = sample;
    } else {
        if (c->clamp_outliers) sample = std::min(sample, 4 * c->estimate);
        c->estimate = 0.8 * c->estimate + 0.2 * sample;
    }
    if (budget <= 0 || budget >= c->estimate) c->over_since = -1;
}

double fg_cost_estimate(FgCost* c, double now, double budget) {
    if (c->estimate <= 0) return 0;
    if (c->probing) {
        if (now - c->probe_start < c->probe_interval) return c->estimate;
        // No sample came within the probe interval, so the probe is dropped and a new wait starts.
        c->probing = 0;
        c->over_since = now;
    }
    if (budget > 0 && c->estimate > budget) {
        if (c->over_since < 0) {
            c->over_since = now;
            return c->estimate;
        }
        if (now - c->over_since >= c->probe_interval) {
            // Hide the estimate once: the planner measures a single picture again.
            c->probes += 1;
            c->probing = 1;
            c->over_since = c->probe_start = now;
            return 0;
        }
        return c->estimate;
    }
    c->over_since = -1;
    return c->estimate;
}

int fg_pace_note(FgPace* p, double now, double period, double tolerance) {
    if (period <= 0) return 0;
    if (!p->started) {
        p->started = 1;
        p->expected = now + period;
        return 0;
    }
    if (now > p->expected + tolerance) {
        p->expected = now + period;
        return 1;
    }
    // Advancing from the expected time stops tolerated jitter from accumulating: period 16,
    // expected 32 and now 34 give 48, not 50.
    p->expected = now < p->expected - period ? now + period : p->expected + period;
    return 0;
}

void fg_ceiling_init(FgCeiling* c, int32_t maximum, double hold) {
    *c = FgCeiling{maximum, maximum, kNever, hold};
}

void fg_ceiling_trip(FgCeiling* c, int32_t failed_count, double now) {
    if (failed_count <= 0) return;
    // Settles one below the count that failed, but a failure at 1 still leaves 1.
    c->current = std::min(c->current, std::max(failed_count, 2) - 1);
    c->last_trip = now;
}

int fg_ceiling_get(FgCeiling* c, double now) {
    while (c->current < c->maximum && now - c->last_trip >= c->hold) {
        c->current += 1;
        // Stepping by hold keeps leftover time: hold 10, trip at 0 and now 25 climb two steps and
        // leave last_trip at 20. Adding hold to -1e30 would change nothing, letting the loop climb
        // to the maximum at once.
        c->last_trip = c->last_trip < -1e29 ? now : c->last_trip + c->hold;
    }
    return c->current;
}
}
