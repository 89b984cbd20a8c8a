// Render-pass policy: at which sub-frame phases in-between pictures are
// rendered and how many fit the time budget, which generated pictures
// bracket a display time, which generation slot is written next, how the
// cost of one pass is learned, where a guest store made during a pass goes,
// and the VRAM journal that undoes writes outside the pass rectangle.
// No state of its own: every function works on records its caller owns.
// Phases are Q16 fractions of one source-frame interval (65536 = a whole
// interval); a stored phase is always 1..65535.
#pragma once

#include <stdint.h>

extern "C" {

struct RenderPassStoreRoute;

constexpr uint32_t kRenderPassMaxPhases = 16;
constexpr uint32_t kRenderPassMaxCandidates = 64;
constexpr int32_t kRenderPassJournalEntries = 64;
constexpr uint32_t kRenderPassGenerationSlots = 32;

// All times in the caller's performance-counter ticks.
struct RenderPassPlan {
    double next_display;
    double display_interval;
    double source_start;
    double source_span;
    double cost_per_pass;  // 0 while not learned
    double budget;         // negative = unlimited
    uint32_t max_passes;
};

struct RenderPassCost {
    double smoothed;
    double warm[3];
    uint32_t samples;
    uint32_t cold_skipped;
    uint32_t plans_since_rewarm;
    uint32_t rewarm_backoff;  // plans; 0 = the default 30
    double rewarm_cost;       // 0 when no re-warm is pending
};

struct RenderPassJournal {
    int32_t count;
    int32_t x[kRenderPassJournalEntries];
    int32_t y[kRenderPassJournalEntries];
    int32_t w[kRenderPassJournalEntries];
    int32_t h[kRenderPassJournalEntries];
    uint16_t* saved[kRenderPassJournalEntries];
    uint64_t capacity[kRenderPassJournalEntries];  // pixels
};

uint32_t render_pass_plan_phases(const RenderPassPlan* plan, uint32_t* phases, uint32_t* requested);
int render_pass_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi, float* blend);
int render_pass_gen_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi,
                           float* blend);
int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, double t, int nearest, uint32_t* lo,
                                uint32_t* hi, float* blend);
int32_t render_pass_generation_oldest(uint32_t valid_mask, const uint64_t* stamps, uint32_t count);
int32_t render_pass_generation_write(int32_t current, uint32_t valid_mask, const uint64_t* stamps, uint32_t count);
int render_pass_gen_flip_matches(int flip, const int32_t a[5], const int32_t b[5]);
double render_pass_ema(double old_value, double sample);
void render_pass_cost_add(RenderPassCost* cost, double sample, int cold);
double render_pass_cost_estimate(const RenderPassCost* cost);
int render_pass_cost_note_plan(RenderPassCost* cost);
double render_pass_budget(double idle, double pass_time, double cap, double share);
// -1 = allowed (forwarded by the store path), 0..5 = refusal class.
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t size);
int render_pass_store_to(const RenderPassStoreRoute* route, uint32_t address, uint32_t value, uint32_t size);
// 0 = let the write land, 1 = journal (*x,*y,*w,*h) first, 2 = refuse.
int render_pass_vram_policy(const RenderPassJournal* journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                            int32_t pass_h, int32_t vram_w, int32_t vram_h, int journaling, int32_t* x, int32_t* y,
                            int32_t* w, int32_t* h);
int32_t render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int32_t pitch, int32_t x, int32_t y,
                                int32_t w, int32_t h);
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int32_t pitch);
void render_pass_journal_free(RenderPassJournal* journal);
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t vblank_cycles);

}  // extern "C"
