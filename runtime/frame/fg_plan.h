// Planning and cost control for generated in-between pictures: how many fit
// into one guest interval, when each is due, and when to stop trying (a
// circuit breaker, a cost model with periodic re-probing, a guest pace
// tracker and a count ceiling that drops after failures and climbs back).
// Plain records and pure arithmetic; nothing allocates. Times are seconds
// unless a name says otherwise.
#pragma once

#include <stdint.h>

extern "C" {

struct FgBreaker {
    double open_at;   // generation may run again from here; -1e30 when never tripped
    double backoff;   // current back-off, 0 before the first trip
    double last_end;  // end of the last back-off
    double initial;
    double maximum;
    double window;  // a trip this soon after the last back-off ended counts as repeated
    uint32_t trips;
    const char* reason;
};

struct FgCost {
    double estimate;  // smoothed cost of one generated picture; 0 = none yet
    uint32_t samples;
    uint32_t skipped;
    uint32_t probes;
    int32_t cold;     // further samples to skip
    int32_t probing;  // the next sample replaces the estimate
    double over_since;
    double probe_start;
    double probe_interval;
    double probe_initial;
    double probe_maximum;
    int32_t clamp_outliers;  // cap each sample at four times the estimate
};

struct FgPace {
    double expected;
    int32_t started;
};

struct FgCeiling {
    int32_t current;
    int32_t maximum;
    double last_trip;
    double hold;  // time per step back up
};

int fg_plan(double interval, double rate, double reserve, double cost, double share, int maximum);
double fg_step_s(double interval, double rate, int count);
int fg_slots(double span, double rate);
double fg_plan_hz(double span, double rate);
uint64_t fg_next_due(uint64_t previous, uint64_t now, uint64_t period);
double fg_clock_phase(uint64_t time, uint64_t offset, uint64_t period);

void fg_breaker_init(FgBreaker* breaker, double initial, double maximum, double window);
double fg_breaker_trip(FgBreaker* breaker, double now, const char* reason);
int fg_breaker_open(const FgBreaker* breaker, double now);

void fg_cost_init(FgCost* cost, double probe_interval, double probe_maximum);
void fg_cost_cold(FgCost* cost, int32_t n);
void fg_cost_add(FgCost* cost, double sample, double budget);
double fg_cost_estimate(FgCost* cost, double now, double budget);

int fg_pace_note(FgPace* pace, double now, double period, double tolerance);

void fg_ceiling_init(FgCeiling* ceiling, int32_t maximum, double hold);
void fg_ceiling_trip(FgCeiling* ceiling, int32_t failed_count, double now);
int fg_ceiling_get(FgCeiling* ceiling, double now);
}
