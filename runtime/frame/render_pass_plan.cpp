/*
 * Planning collects the display times that fall inside a source interval, then thins them to what
 * the budget and the learned cost allow. The cost record feeds that estimate: samples are added as
 * passes are measured, and noting plans makes it learn afresh when no samples arrive. The
 * selection functions are layered, each adding a limit or a mode to render_pass_select. For VRAM
 * the order matters: the policy clips the rectangle and may widen it, the journal saves exactly
 * that rectangle before the write, and rollback puts the saved pixels back.
 */
#include "runtime/frame/render_pass_plan.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/machine/neighbours.h"

namespace {

constexpr double kMinPhase = 1.0 / 64.0;
constexpr double kSnapLow = 1.0 / 256.0;
constexpr double kSnapHigh = 255.0 / 256.0;
constexpr double kSelectLimit = 4.0;
constexpr uint32_t kColdSkipLimit = 8;
constexpr uint32_t kDefaultRewarm = 30;
constexpr uint32_t kBackoffFirst = 60;
constexpr uint32_t kBackoffMax = 960;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kIoBits = 0x1F800000u;
constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kIoFirst = 0x1F801000u;
constexpr uint32_t kIoLast = 0x1F803FFFu;
constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kGp1 = 0x1F801814u;
constexpr uint64_t kPairFreshFrames = 24;

bool in(uint32_t p, uint32_t first, uint32_t last) {
    return p >= first && p <= last;
}

uint32_t to_q16(double phase) {
    double q = floor(phase * 65536.0 + 0.5);
    if (q < 1.0) return 1;
    if (q > 65535.0) return 65535;
    return (uint32_t)q;
}

// Walks the display times after source_start and writes each as a fraction of the span. With start
// 0, span 100, interval 25 and next 0, next moves to 25 and the result is 0.25, 0.5, 0.75; the
// time 100 is the end and is left out.
uint32_t collect_phases(const RenderPassPlan* plan, double* out) {
    double start = plan->source_start, span = plan->source_span, step = plan->display_interval;
    double end = start + span, next = plan->next_display;
    if (next <= start) next += (floor((start - next) / step) + 1.0) * step;
    // Display times below the first usable phase are skipped by index, so a
    // tiny interval cannot make the walk step through them one by one.
    double first = floor((start + span * kMinPhase - next) / step) - 1.0;
    double k = first > 0.0 ? first : 0.0;
    uint32_t n = 0;
    // Steps are bounded apart from n, because the first ones may yield no phase.
    for (uint32_t steps = 0; n < kRenderPassMaxCandidates && steps < 2 * kRenderPassMaxCandidates; ++steps, k += 1.0) {
        double t = next + k * step;
        if (!(t < end)) break;
        double phase = (t - start) / span;
        if (phase >= 1.0) break;
        if (phase >= kMinPhase) out[n++] = phase;
    }
    return n;
}

// A known cost divides the budget, so 10 ticks at 3 per pass allow 3. While the cost is still 0, a
// positive budget allows a single pass, whatever its size.
uint32_t allowed_passes(const RenderPassPlan* plan, uint32_t n) {
    uint32_t allowed = n < kRenderPassMaxPhases ? n : kRenderPassMaxPhases;
    if (plan->max_passes < allowed) allowed = plan->max_passes;
    if (plan->budget < 0.0) return allowed;
    if (plan->cost_per_pass > 0.0) {
        double fit = floor(plan->budget / plan->cost_per_pass);
        if (fit < 0.0) fit = 0.0;
        if (fit < (double)allowed) allowed = (uint32_t)fit;
        return allowed;
    }
    return plan->budget > 0.0 && allowed > 0 ? 1 : 0;
}

// The finite checks keep NaN and infinity out of the divisions and floors in collect_phases.
bool plan_valid(const RenderPassPlan* plan) {
    return plan->max_passes != 0 && isfinite(plan->source_span) && plan->source_span > 0.0 &&
           isfinite(plan->display_interval) && plan->display_interval > 0.0 && isfinite(plan->next_display) &&
           isfinite(plan->source_start);
}

// Orders the first two, then takes the larger of a and min(b, c): 9, 2, 5 becomes a = 2, b = 9,
// then b = 5, giving 5.
double median3(const double* v) {
    double a = v[0], b = v[1], c = v[2];
    if (a > b) {
        double t = a;
        a = b;
        b = t;
    }
    if (b > c) b = c;
    return a > b ? a : b;
}

// Judges a finished re-warm by comparing the new cost with the one held before it. If the cost did
// not fall by at least a quarter, the wait before the next re-warm grows through 60, 120, 240, 480
// and 960 plans; otherwise it returns to the default.
void note_rewarm_result(RenderPassCost* cost) {
    if (cost->rewarm_cost <= 0.0) return;
    if (cost->smoothed > 0.75 * cost->rewarm_cost) {
        uint32_t b = cost->rewarm_backoff;
        cost->rewarm_backoff = b == 0 ? kBackoffFirst : (b >= kBackoffMax / 2 ? kBackoffMax : b * 2);
    } else {
        cost->rewarm_backoff = 0;
    }
    cost->rewarm_cost = 0.0;
}

// Only whole-word stores pass. GP0 takes any value, while GP1 is judged by the top byte of the
// value, so 0x04000002 passes and 0x05000000 does not.
bool gp_store_allowed(uint32_t p, uint32_t value, uint32_t size) {
    if (size != 4) return false;
    if (p == kGp0) return true;
    uint32_t command = value >> 24;
    return command == 0x04 || command == 0x10;
}

// On equal stamps the lowest index wins, and -1 means no slot qualified. The shift needs n to be
// at most 32, which both callers ensure by clamping.
int32_t oldest_excluding(int32_t skip, uint32_t mask, const uint64_t* stamps, uint32_t n) {
    int32_t best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if ((int32_t)i == skip || !(mask & (1u << i))) continue;
        if (best < 0 || stamps[i] < stamps[best]) best = (int32_t)i;
    }
    return best;
}

// The far edges are summed in 64 bits so that large coordinates cannot overflow; touching edges
// count as inside.
bool inside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    return x >= rx && y >= ry && (int64_t)x + w <= (int64_t)rx + rw && (int64_t)y + h <= (int64_t)ry + rh;
}

// Writes the low byte first and drops whatever runs past the end: a 4-byte store at size - 2
// writes two bytes.
void store_bytes(uint8_t* base, uint32_t size, uint32_t offset, uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n && offset + i < size; ++i) base[offset + i] = (uint8_t)(value >> (8 * i));
}

}  // namespace

extern "C" {

// The caller's array needs room for kRenderPassMaxPhases entries. requested receives the count
// before the budget trims it, so it can be nonzero when the return value is 0.
uint32_t render_pass_plan_phases(const RenderPassPlan* plan, uint32_t* phases, uint32_t* requested) {
    if (requested) *requested = 0;
    if (!plan || !phases || !plan_valid(plan)) return 0;
    double found[kRenderPassMaxCandidates];
    uint32_t n = collect_phases(plan, found);
    if (n == 0) return 0;
    if (requested) *requested = n;
    uint32_t allowed = allowed_passes(plan, n);
    if (allowed == 0) return 0;
    if (allowed == n) {
        for (uint32_t i = 0; i < n; ++i) phases[i] = to_q16(found[i]);
        return n;
    }
    uint32_t written = 0;
    int64_t previous = -1;
    for (uint32_t i = 0; i < allowed; ++i) {
        // Takes the middle of each of allowed equal slices, which spreads the kept phases over the
        // interval: n = 5 with 2 allowed gives 1.25 and 3.75, so indices 1 and 3.
        int64_t index = (int64_t)((i + 0.5) * n / allowed);
        if (index > (int64_t)n - 1) index = n - 1;
        if (index == previous) continue;
        previous = index;
        phases[written++] = to_q16(found[index]);
    }
    return written;
}

int render_pass_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi, float* blend) {
    if (!phases || count == 0) return 0;
    double target = t * 65536.0;
    uint32_t l = 0, h = 0;
    float b = 0.0f;
    if ((double)phases[0] < target) {
        uint32_t i = 1;
        while (i < count && (double)phases[i] <= target) ++i;
        if (i == count) {
            l = h = count - 1;
        } else {
            double f = (target - phases[i - 1]) / ((double)phases[i] - phases[i - 1]);
            // Within 1/256 of a neighbour that picture is used alone, with lo equal to hi and no
            // blending.
            if (phases[i] <= phases[i - 1] || f <= kSnapLow) {
                l = h = i - 1;
            } else if (f < kSnapHigh) {
                l = i - 1;
                h = i;
                b = (float)f;
            } else {
                l = h = i;
            }
        }
    }
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (blend) *blend = b;
    return 1;
}

int render_pass_gen_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi,
                           float* blend) {
    // Past four source intervals nothing is selected; up to there, a late time still holds the
    // last picture.
    if (t > kSelectLimit) return 0;
    return render_pass_select(phases, count, t, lo, hi, blend);
}

int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double t, int nearest, uint32_t* lo,
                                uint32_t* hi, float* blend) {
    uint32_t l = 0, h = 0;
    float b = 0.0f;
    if (!render_pass_gen_select(phases, count, t, &l, &h, &b)) return 0;
    // This mode keeps the lower picture whole, so a blend of 0.9 still shows lo, unless
    // render_pass_select had already snapped to the upper one.
    if (nearest) {
        h = l;
        b = 0.0f;
    }
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (blend) *blend = b;
    return 1;
}

int32_t render_pass_generation_oldest(uint32_t valid_mask, const uint64_t* stamps, uint32_t count) {
    if (!stamps) return -1;
    uint32_t n = count < kRenderPassGenerationSlots ? count : kRenderPassGenerationSlots;
    return oldest_excluding(-1, valid_mask, stamps, n);
}

// A free slot is preferred, then the one with the oldest stamp. The current slot is never
// returned, so a single slot that is also current gives -1.
int32_t render_pass_generation_write(int32_t current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count) {
    if (count == 0 || !stamps) return -1;
    uint32_t n = count < kRenderPassGenerationSlots ? count : kRenderPassGenerationSlots;
    for (uint32_t i = 0; i < n; ++i)
        if ((int32_t)i != current && !(valid_mask & (1u << i))) return (int32_t)i;
    return oldest_excluding(current, 0xFFFFFFFFu, stamps, n);
}

// The last three values must agree in both modes. The first two must both agree without flip, and
// at least one of them must differ with it.
int render_pass_gen_flip_matches(int flip, const int32_t a[5], const int32_t b[5]) {
    if (!a || !b) return 0;
    if (a[2] != b[2] || a[3] != b[3] || a[4] != b[4]) return 0;
    int eq = a[0] == b[0] && a[1] == b[1];
    return flip ? !eq : eq;
}

double render_pass_ema(double old_value, double sample) {
    if (!isfinite(sample) || sample < 0.0) return old_value;
    return old_value > 0.0 ? 0.75 * old_value + 0.25 * sample : sample;
}

void render_pass_cost_add(RenderPassCost* cost, double sample, int cold) {
    if (!cost || !isfinite(sample) || sample < 0.0) return;
    // Up to eight cold samples in a row are ignored; the ninth is accepted, so a run of nothing
    // but cold passes still teaches a cost.
    if (cold && cost->cold_skipped < kColdSkipLimit) {
        cost->cold_skipped++;
        return;
    }
    cost->cold_skipped = 0;
    // Any accepted sample restarts this count, so a re-warm comes only after a run of plans
    // without one.
    cost->plans_since_rewarm = 0;
    // The first three samples are kept aside and their median starts the average, so one outlier
    // among them has no effect.
    if (cost->samples < 3) {
        cost->warm[cost->samples++] = sample;
        if (cost->samples == 3) {
            cost->smoothed = median3(cost->warm);
            note_rewarm_result(cost);
        }
        return;
    }
    cost->smoothed = cost->smoothed > 0.0 ? 0.75 * cost->smoothed + 0.25 * sample : sample;
}

// Returns 0 until three samples are in, including during a re-warm, when smoothed still holds the
// old value; allowed_passes reads 0 as not learned.
double render_pass_cost_estimate(const RenderPassCost* cost) {
    return cost && cost->samples > 2 ? cost->smoothed : 0.0;
}

int render_pass_cost_note_plan(RenderPassCost* cost) {
    if (!cost || cost->samples <= 2) return 0;
    uint32_t limit = cost->rewarm_backoff ? cost->rewarm_backoff : kDefaultRewarm;
    if (++cost->plans_since_rewarm < limit) return 0;
    // The old cost is kept for note_rewarm_result to compare with once three new samples have
    // arrived.
    cost->rewarm_cost = cost->smoothed;
    cost->samples = 0;
    cost->cold_skipped = 0;
    cost->plans_since_rewarm = 0;
    return 1;
}

double render_pass_budget(double idle, double pass_time, double cap, double share) {
    if (cap <= 0.0 || share <= 0.0) return 0.0;
    // Time already spent on passes is added back, since it is missing from the idle time: idle 4
    // and passes 2 at share 0.5 give 3.
    double total = (idle > 0.0 ? idle : 0.0) + (pass_time > 0.0 ? pass_time : 0.0);
    double budget = total * (share < 1.0 ? share : 1.0);
    return budget < cap ? budget : cap;
}

int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t size) {
    uint32_t p = address & kPhysMask;
    if (p == kGp0 || p == kGp1) return gp_store_allowed(p, value, size) ? -1 : 4;
    // These ranges must be tested before the class 3 range, which contains the last two:
    // 0x1F8010A8 is allowed, while 0x1F8010C0 falls through to 3.
    if (in(p, 0x1F801070u, 0x1F801077u) || in(p, 0x1F8010A0u, 0x1F8010AFu) || in(p, 0x1F8010E0u, 0x1F8010F7u))
        return -1;
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return 3;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return 0;
    if (in(p, 0x1F801800u, 0x1F801803u)) return 1;
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return 2;
    return 5;
}

int render_pass_store_to(const RenderPassStoreRoute* route, uint32_t address, uint32_t value, uint32_t size) {
    if (address > 0xBFFFFFFFu || !route) return 5;
    // A dropped store reports success and writes nothing, whatever it addresses below the limit
    // above.
    if (route->drop) return -1;
    uint32_t p = address & kPhysMask;
    if (!(p & kIoBits)) {
        // RAM repeats through this region, and the mask needs ram_size to be a power of two: with
        // 2 MB, 0x80200010 lands at offset 0x10.
        if (route->ram && route->ram_size) store_bytes(route->ram, route->ram_size, p & (route->ram_size - 1), value, size);
        return -1;
    }
    if (p < kScratchBase) {
        if (p >= route->ram_size) return 5;
        if (route->ram) store_bytes(route->ram, route->ram_size, p, value, size);
        return -1;
    }
    if (p - kScratchBase < route->scratchpad_size) {
        if (route->scratchpad) store_bytes(route->scratchpad, route->scratchpad_size, p - kScratchBase, value, size);
        return -1;
    }
    if (p < kIoFirst || p > kIoLast) return 5;
    int cls = render_pass_mmio_class(p, value, size);
    // The handler gets the address as the guest gave it, with its segment bits, and is called only
    // for allowed stores.
    if (cls < 0 && route->mmio_write) route->mmio_write(address, value, size);
    return cls;
}

// The rectangle is changed in place, so the caller must journal the clipped values: x = -4, w = 10
// becomes x = 0, w = 6. An empty rectangle, or one wholly inside the pass area, needs no saving.
int render_pass_vram_policy(const RenderPassJournal* journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                            int32_t pass_h, int32_t vram_w, int32_t vram_h, int journaling, int32_t* x, int32_t* y,
                            int32_t* w, int32_t* h) {
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return 0;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*w > vram_w - *x) *w = vram_w - *x;
    if (*h > vram_h - *y) *h = vram_h - *y;
    if (*w <= 0 || *h <= 0) return 0;
    if (inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h)) return 0;
    if (!journaling || !journal) return 2;
    // One entry must cover the whole rectangle; two entries that cover it only together do not
    // count.
    for (int32_t i = 0; i < journal->count; ++i)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i])) return 0;
    if (journal->count >= kRenderPassJournalEntries) return 2;
    // The last free entry takes all of VRAM, so once it is saved every later clipped rectangle is
    // already covered.
    if (journal->count == kRenderPassJournalEntries - 1) {
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return 1;
}

// Expects a rectangle already clipped to VRAM and saves its rows packed, without the pitch gap.
// Returns the entry's index, or -1 with the count unchanged.
int32_t render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int32_t pitch, int32_t x, int32_t y,
                                int32_t w, int32_t h) {
    if (!journal || !vram || w <= 0 || h <= 0 || journal->count >= kRenderPassJournalEntries) return -1;
    int32_t e = journal->count;
    uint64_t pixels = (uint64_t)w * (uint64_t)h;
    // Buffers outlive a rollback and grow only when too small; if growing fails, the old buffer
    // and its capacity stay valid.
    if (journal->capacity[e] < pixels) {
        void* grown = realloc(journal->saved[e], pixels * sizeof(uint16_t));
        if (!grown) return -1;
        journal->saved[e] = (uint16_t*)grown;
        journal->capacity[e] = pixels;
    }
    for (int32_t r = 0; r < h; ++r)
        memcpy(journal->saved[e] + (int64_t)r * w, vram + (int64_t)(y + r) * pitch + x, (size_t)w * sizeof(uint16_t));
    journal->x[e] = x;
    journal->y[e] = y;
    journal->w[e] = w;
    journal->h[e] = h;
    journal->count = e + 1;
    return e;
}

void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int32_t pitch) {
    if (!journal) return;
    // Newest first, because a later entry may overlap an earlier one and hold pixels the pass had
    // already changed; the oldest copy must land last.
    for (int32_t e = journal->count - 1; e >= 0 && vram; --e) {
        int32_t w = journal->w[e];
        for (int32_t r = 0; r < journal->h[e]; ++r)
            memcpy(vram + (int64_t)(journal->y[e] + r) * pitch + journal->x[e], journal->saved[e] + (int64_t)r * w,
                   (size_t)w * sizeof(uint16_t));
    }
    // Empties the journal but keeps its buffers for the next pass; with a null vram the entries
    // are discarded unwritten.
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal* journal) {
    if (!journal) return;
    // Covers every entry rather than count of them, since buffers remain after a rollback has set
    // count to 0.
    for (int32_t e = 0; e < kRenderPassJournalEntries; ++e) {
        free(journal->saved[e]);
        journal->saved[e] = nullptr;
        journal->capacity[e] = 0;
    }
    journal->count = 0;
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t vblank_cycles) {
    // The first test keeps the unsigned subtraction from wrapping when the pair is stamped later
    // than now. An age of exactly 24 vblanks is still fresh.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= kPairFreshFrames * vblank_cycles ? 1 : 0;
}

}  // extern "C"
