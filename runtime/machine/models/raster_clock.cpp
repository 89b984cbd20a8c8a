/*
 * Converts guest cycles to GPU clocks and walks the video frame phase by phase to find when the
 * next VBlank rises. raster_clock_advance moves the one global raster record forward, sends HBlank
 * and VBlank changes to counter 1 in time order and leaves a deadline, found by running the same
 * walk on a copy. GP1 writes that move VBlank, and state loads, change the record from outside and
 * so need a new search. A simpler field clock beside it yields only field lengths.
 * source_models_select_video picks at most one of the two and must run first, since it resets what
 * they share.
 */
#include "runtime/machine/models/raster_clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

extern "C" {
uint32_t input_route_field_clock[4] = {};
PsxRasterState input_route_raster = {};
// Rises produced by raster_clock_advance that still await delivery; a second one waiting ends the
// process.
uint32_t input_route_raster_pending = 0;
uint64_t input_route_raster_deadline = ~0ull;
uint32_t input_route_source_gpu_status = 0;
}

namespace {

constexpr const char* kRasterModel = "octoshock-2.2.2-ntsc-raster";
constexpr const char* kFieldsModel = "octoshock-2.2.2-ntsc-fields";
constexpr const char* kStatusModel = "octoshock-2.2.2-raster";
constexpr uint64_t kNone = ~0ull;
constexpr uint32_t kLineClocks = 3412;  // a line is 3,412.5 clocks on average
constexpr uint32_t kFieldLines = 263;
// Two phases make a line and two full fields are at most 526 lines, so the window outlasts both
// fields of an interlaced frame from any starting line.
constexpr uint32_t kSearchPhases = 1056;  // 528 lines
constexpr uint32_t kModeInterlaced = 1u << 5;
constexpr uint32_t kModeInterlaced480 = (1u << 2) | (1u << 5);
constexpr uint32_t kModePal = 1u << 3;
constexpr uint32_t kModeAllowed = 0xF7;
constexpr uint32_t kLineMask = 0x1FF;
constexpr uint32_t kRangeMask = 0x3FF;

// Field-clock state at cold boot: the first field has already been laid out.
constexpr uint32_t kFieldBoot[4] = {103280, 1, 0, kFieldClockFirstPeriod};

bool state_had_raster = false;

// The clock as the last deadline search (or an advance that kept its
// answer) left it. An advance from exactly this record that passes no rise
// keeps the deadline: the walk from the new position follows the same phases
// to the same rise, and the cycle conversion lands on the same cycle. Any
// other change of the record (a load, a layout write) searches again.
PsxRasterState s_searched = {};
uint64_t s_searched_deadline = ~0ull;
bool s_searched_valid = false;

// Call it only once the record and its deadline are both final, since the next advance compares
// the whole record.
void note_searched() {
    s_searched = input_route_raster;
    s_searched_deadline = input_route_raster_deadline;
    s_searched_valid = true;
}

// A deadline of none is never kept: it only says that the search window held no rise, so the next
// advance must look again from its new position.
bool search_still_holds(const PsxRasterState& before) {
    return s_searched_valid && input_route_raster_deadline == s_searched_deadline &&
           input_route_raster_deadline != kNone && memcmp(&before, &s_searched, sizeof before) == 0;
}

PsxRasterState raster_boot_state() {
    PsxRasterState r{};
    r.phase_left = kRasterLongPhase - 1;
    r.lines_in_field = kFieldLines;
    r.vblank_end_line = 16;
    r.vblank_start_line = 256;
    r.in_vblank = 1;
    return r;
}

void set_vram_line(PsxRasterState& r) {
    if (r.in_vblank) {
        r.vram_line = r.display_y;
        return;
    }
    bool four_eighty = (r.display_mode & kModeInterlaced480) == kModeInterlaced480;
    uint32_t y = four_eighty ? r.display_y + 2 * r.display_line + r.odd_line : r.display_y + r.display_line;
    r.vram_line = y & kLineMask;
    r.display_line = (r.display_line + 1) & kLineMask;
}

// Ends the current phase at guest cycle `at`; `live` sends the counter-1
// events (the deadline search walks copies without them). True at a rise.
bool end_phase(PsxRasterState& r, uint64_t at, bool live) {
    // A line is a long phase followed by the 200-clock short one; HBlank is reported where the
    // short one starts.
    if (!r.short_phase) {
        r.phase_left = kRasterShortPhase;
        r.short_phase = 1;
        if (live) timers_source_raster_event(at, kTimer1EventHblank, 0);
        return false;
    }
    r.short_phase = 0;
    r.line_parity ^= 1;
    // Long phases of 3,213 and 3,212 clocks take turns, so lines last 3,413 and 3,412 clocks and
    // average out at the half clock.
    r.phase_left = kRasterLongPhase - r.line_parity;
    r.line++;
    // The field bit flips as the last line begins, one line before the wrap, so the length chosen
    // at the wrap already belongs to the new field: 263 lines for field 0, 262 for field 1.
    // Without interlace the field returns to 0 here.
    if (r.line + 1 == r.lines_in_field) r.field = (r.display_mode & kModeInterlaced) ? r.field ^ 1 : 0;
    if (r.line >= r.lines_in_field) {
        r.line = 0;
        r.lines_in_field = kFieldLines - r.field;
    }
    bool rise = false;
    // Testing in_vblank makes this an edge: a start line reached while VBlank is still on is no
    // rise. The start is tested before the end, so if both name the same line the rise is reported
    // and VBlank ends on the spot.
    if (r.line == r.vblank_start_line && !r.in_vblank) {
        r.in_vblank = 1;
        r.display_line = 0;
        r.odd_line = (r.display_mode & kModeInterlaced480) == kModeInterlaced480 ? 1 - r.field : 0;
        r.rises++;
        r.edge_cycle = at;
        rise = true;
        if (live) timers_source_raster_event(at, kTimer1EventVblank, 1);
    }
    if (r.line == r.vblank_end_line) {
        r.in_vblank = 0;
        if (live) timers_source_raster_event(at, kTimer1EventVblank, 0);
    }
    // Runs after the VBlank tests because a rise clears display_line and the end line already
    // shows the first picture line.
    set_vram_line(r);
    return rise;
}

// The sixteen u32 fields after the two cycles, in wire order.
uint32_t* words_of(PsxRasterState& r) {
    // Treats the fields from fraction on as one array, so moving or inserting a field changes the
    // saved form. The size check below notices an added field but not two swapped ones.
    return &r.fraction;
}
const uint32_t* words_of(const PsxRasterState& r) {
    return &r.fraction;
}
constexpr uint32_t kRasterWords = 16;
static_assert(sizeof(PsxRasterState) == kRasterWireBytes, "the raster state is its wire form");

// The old deadline was found with the old line numbers, so it is replaced before the devices are
// synchronised.
void after_layout_change() {
    raster_clock_search_deadline();
    g_psx_cycle_fast_limit = 0;
    psx_devices_mmio_sync();
}

}  // namespace

extern "C" {

void source_model_refuse(const char* message) {
    fputs(message, stderr);
    fflush(stderr);
    exit(kSourceModelExit);
}

const char* source_model_env(const char* name) {
    const char* v = plat_env_cached(name);
    return (v && *v) ? v : nullptr;
}

int source_model_route_given(void) {
    return source_model_env("PSX_INPUT_ROUTE_FILE") != nullptr;
}

// Reads the variable itself, not input_route_source_raster, so the answer does not depend on
// whether the video selection has already run.
int source_model_raster_named(void) {
    const char* field = source_model_env("PSX_INPUT_ROUTE_FIELD_MODEL");
    return field && strcmp(field, kRasterModel) == 0;
}

// Two cycles from fraction 0 are 207,792 / 65,536: 3 whole clocks pass and 11,184 remains as the
// fraction.
uint64_t source_gpu_clocks(uint64_t cycles, uint32_t fraction) {
    return (cycles * kRasterGpuClocksPerCycleQ16 + fraction) >> 16;
}

// Rounds up because an event belongs to the first cycle by which all its clocks have passed: 3,212
// clocks from fraction 0 take 2,026.08 cycles and end at cycle 2,027. Pass at least one clock
// unless the fraction is 0, or the subtraction wraps.
uint64_t source_cycles_for_clocks(uint64_t clocks, uint32_t fraction) {
    uint64_t need = (clocks << 16) - fraction;
    return (need + kRasterGpuClocksPerCycleQ16 - 1) / kRasterGpuClocksPerCycleQ16;
}

void source_models_select_video(void) {
    // Everything returns to the cold-boot state before the variables are read, so with none set
    // both clocks stay off and there is no deadline.
    input_route_source_fields = 0;
    input_route_source_raster = 0;
    input_route_source_gpu_status = 0;
    state_had_raster = false;
    memcpy(input_route_field_clock, kFieldBoot, sizeof(kFieldBoot));
    input_route_raster = raster_boot_state();
    input_route_raster_pending = 0;
    input_route_raster_deadline = kNone;

    const char* field = source_model_env("PSX_INPUT_ROUTE_FIELD_MODEL");
    const bool route = source_model_route_given() != 0;
    if (field) {
        if (route && strcmp(field, kRasterModel) == 0) {
            input_route_source_raster = 1;
            raster_clock_search_deadline();
            fprintf(stderr,
                    "[input-raster-clock] experimental NTSC raster VBlank deadlines; first=%llu; native IRQ "
                    "deferral/GPUSTAT/timers retained\n",
                    (unsigned long long)input_route_raster_deadline);
        } else if (route && strcmp(field, kFieldsModel) == 0) {
            input_route_source_fields = 1;
            fprintf(stderr,
                    "[input-field-clock] experimental cold-boot NTSC field durations; first=%u, "
                    "ratio=103896/65536\n",
                    (unsigned)kFieldClockFirstPeriod);
        } else {
            source_model_refuse("[input-field-clock] invalid model or missing input route\n");
        }
    }
    const char* status = source_model_env("PSX_GPU_STATUS_MODEL");
    if (status) {
        // The status bits are taken from the raster record, so this model is accepted only after
        // the raster clock was selected above.
        if (!input_route_source_raster || strcmp(status, kStatusModel) != 0)
            source_model_refuse("[input-raster-status] invalid model or missing NTSC raster clock\n");
        input_route_source_gpu_status = 1;
        fputs(
            "[input-raster-status] experimental source GPUSTAT31/13; native readiness and rendering "
            "retained\n",
            stderr);
    }
}

uint32_t field_clock_next_period(int interlaced) {
    uint32_t* f = input_route_field_clock;
    uint32_t lines = kFieldLines;
    if (!interlaced) {
        f[2] = 0;
    } else {
        // Interlaced fields alternate between 262 and 263 lines. A progressive field puts the
        // parity back to 0, so interlace then starts again with 262.
        lines = f[2] == 0 ? kFieldLines - 1 : kFieldLines;
        f[2] ^= 1;
    }
    // Each line adds half a clock to 3,412 and the odd half is carried in f[1]: 263 lines without
    // a carry give 897,356 + 131 = 897,487 clocks and leave a carry of 1.
    uint64_t clocks = (uint64_t)lines * kLineClocks + ((lines + f[1]) >> 1);
    f[1] = (lines + f[1]) & 1;
    uint64_t need = (clocks << 16) - f[0];
    uint64_t period = (need + kRasterGpuClocksPerCycleQ16 - 1) / kRasterGpuClocksPerCycleQ16;
    // Keeps the overshoot of the rounded-up period, in 1/65,536 clocks, so that the next field is
    // shortened by it. Those 897,487 clocks need 566,121.006 cycles, so the period is 566,122 and
    // 103,280 is left. Unlike the raster fraction, this value can exceed 65,535.
    f[0] = (uint32_t)(period * kRasterGpuClocksPerCycleQ16 - need);
    f[3] = (uint32_t)period;
    return f[3];
}

void field_clock_require_ntsc(void) {
    if (gpu_video_standard_is_pal())
        source_model_refuse("[input-field-clock] NTSC comparison profile cannot run PAL display mode\n");
}

void raster_clock_advance(uint32_t cycles) {
    PsxRasterState& r = input_route_raster;
    // Has to be asked before the loop below changes the record.
    const bool kept = search_still_holds(r);
    const uint64_t total = (uint64_t)cycles * kRasterGpuClocksPerCycleQ16 + r.fraction;
    uint64_t g = total >> 16;
    uint64_t consumed = 0;
    const uint32_t rises_before = r.rises;
    // A phase that ends exactly on the last clock is closed here, so phase_left stays at least 1.
    while (g >= r.phase_left) {
        g -= r.phase_left;
        consumed += r.phase_left;
        // r.cycle and r.fraction still hold the starting point and consumed is measured from it,
        // so the rounding of one event does not add to that of the next.
        end_phase(r, r.cycle + source_cycles_for_clocks(consumed, r.fraction), true);
    }
    r.phase_left -= (uint32_t)g;
    r.fraction = (uint32_t)(total & 0xFFFF);
    r.cycle += cycles;
    // Counts what remains after the last event. The events must go out first, because counter 1
    // refuses to move back in time.
    timers_source_raster_finish(r.cycle);
    input_route_raster_pending += r.rises - rises_before;
    if (input_route_raster_pending > 1)
        source_model_refuse(
            "[input-raster-clock] more than one undelivered VBlank; comparison unsupported\n");
    if (kept && r.rises == rises_before)
        note_searched();
    else
        raster_clock_search_deadline();
}

// Walks a copy up to the next rise, so neither the real record nor counter 1 is touched. A sum
// that runs past 64 bits counts as no deadline.
void raster_clock_search_deadline(void) {
    PsxRasterState r = input_route_raster;
    uint64_t clocks = 0;
    for (uint32_t i = 0; i < kSearchPhases; i++) {
        clocks += r.phase_left;
        if (!end_phase(r, 0, false)) continue;
        uint64_t at =
            input_route_raster.cycle + source_cycles_for_clocks(clocks, input_route_raster.fraction);
        input_route_raster_deadline = at < input_route_raster.cycle ? kNone : at;
        note_searched();
        return;
    }
    input_route_raster_deadline = kNone;
    note_searched();
}

int raster_state_check(const PsxRasterState* s) {
    // The clock starts at cycle 0 with fraction 0, so the fraction follows from the cycle alone;
    // cycle 2 must have 11,184. The low 16 bits stay right even if the product overflows.
    uint32_t want = (uint32_t)((s->cycle * kRasterGpuClocksPerCycleQ16) & 0xFFFF);
    if (s->fraction != want) {
        fprintf(stderr,
                "[raster-wire] refusing raster state: fraction %u inconsistent with cycle %llu (want %u)\n",
                s->fraction, (unsigned long long)s->cycle, want);
        return 0;
    }
    // With 0 here, an advance could ask source_cycles_for_clocks for 0 clocks with a fraction
    // left, and its subtraction would wrap.
    if (s->phase_left < 1 || s->phase_left > kRasterLongPhase) return 0;
    if (s->short_phase > 1 || (s->short_phase && s->phase_left > kRasterShortPhase)) return 0;
    if (s->line_parity > 1 || s->field > 1 || s->in_vblank > 1 || s->odd_line > 1) return 0;
    if (s->lines_in_field != kFieldLines && s->lines_in_field != kFieldLines - 1) return 0;
    if (s->line >= s->lines_in_field) return 0;
    if (s->display_mode & ~kModeAllowed) return 0;
    if (s->vblank_end_line > kRangeMask || s->vblank_start_line > kRangeMask) return 0;
    if (s->display_y > kLineMask || s->display_line > kLineMask || s->vram_line > kLineMask) return 0;
    return s->edge_cycle <= s->cycle ? 1 : 0;
}

// The two cycles fill bytes 0 to 15 and the sixteen words bytes 16 to 79.
void raster_state_encode(const PsxRasterState* s, uint8_t out[kRasterWireBytes]) {
    psx_le_store64(out, s->cycle);
    psx_le_store64(out + 8, s->edge_cycle);
    const uint32_t* w = words_of(*s);
    for (uint32_t i = 0; i < kRasterWords; i++) psx_le_store(out + 16 + 4 * i, w[i], 4);
}

void raster_state_decode(const uint8_t in[kRasterWireBytes], PsxRasterState* s) {
    s->cycle = psx_le_load64(in);
    s->edge_cycle = psx_le_load64(in + 8);
    uint32_t* w = words_of(*s);
    for (uint32_t i = 0; i < kRasterWords; i++) w[i] = psx_le_load(in + 16 + 4 * i, 4);
}

int interrupts_raster_comparison_active(void) {
    return input_route_source_raster != 0;
}

// The record must already stand at the current cycle, since a new layout applies from there on;
// otherwise the process ends.
void interrupts_raster_gp1(uint32_t command) {
    if (!input_route_source_raster) return;
    PsxRasterState& r = input_route_raster;
    if (r.cycle != psx_cycle_count)
        source_model_refuse("[input-raster-clock] unsynchronized GP1 or unsupported PAL mode\n");
    // Only the low six bits of the command byte count, so 0x45 acts as 0x05.
    switch ((command >> 24) & 0x3F) {
        case 0x00:
            r.vblank_start_line = 256;
            r.vblank_end_line = 16;
            r.display_y = 0;
            r.display_mode = 0;
            return after_layout_change();
        case 0x05:
            // Moves the picture and not VBlank, so no search is needed here; the new value takes
            // effect at the next line.
            r.display_y = (command >> 10) & kLineMask;
            return;
        case 0x07:
            r.vblank_end_line = command & kRangeMask;
            r.vblank_start_line = (command >> 10) & kRangeMask;
            return after_layout_change();
        case 0x08:
            if (command & kModePal)
                source_model_refuse("[input-raster-clock] unsynchronized GP1 or unsupported PAL mode\n");
            // Stored after the PAL test, so bit 3 is clear and raster_state_check accepts the
            // mode.
            r.display_mode = command & 0xFF;
            return after_layout_change();
        default:
            return;
    }
}

int interrupts_raster_gpu_status(uint32_t* out) {
    if (!input_route_source_gpu_status) return 0;
    const PsxRasterState& r = input_route_raster;
    if (r.cycle != psx_cycle_count)
        source_model_refuse("[input-raster-status] unsynchronized GPUSTAT read\n");
    if (out) *out = ((r.vram_line & 1u) << 31) | ((1u - r.field) << 13);
    return 1;
}

uint8_t* interrupts_raster_wire_write(uint8_t* out) {
    raster_state_encode(&input_route_raster, out);
    return out + kRasterWireBytes;
}

// A refused state must not leave a half-installed clock behind: the form is
// decoded into a copy and installed only once it passes the check.
int interrupts_raster_wire_read(const uint8_t* in, uint32_t len) {
    if (!in || len != kRasterWireBytes) return 0;
    PsxRasterState candidate{};
    raster_state_decode(in, &candidate);
    if (!raster_state_check(&candidate)) return 0;
    // The deadline still belongs to the old record, so interrupts_note_state_load has to follow
    // and search again.
    input_route_raster = candidate;
    return 1;
}

// Adds one to a single field as a negative control. A changed fraction or cycle fails
// raster_state_check; a changed rise count does not, because the check ignores it.
int interrupts_raster_perturb(const char* name) {
    if (!name) return 0;
    PsxRasterState& r = input_route_raster;
    if (strcmp(name, "raster_fraction") == 0) {
        r.fraction++;
        fprintf(stderr, "[tas-stateio] negative control: raster.fraction -> %u\n", r.fraction);
        return 1;
    }
    if (strcmp(name, "raster_cycle") == 0) {
        r.cycle++;
        fprintf(stderr, "[tas-stateio] negative control: raster.cycle -> %llu\n",
                (unsigned long long)r.cycle);
        return 1;
    }
    if (strcmp(name, "raster_rises") == 0) {
        r.rises++;
        fprintf(stderr, "[tas-stateio] negative control: raster.rises -> %u\n", r.rises);
        return 1;
    }
    return 0;
}

void interrupts_note_state_load(int raster_present) {
    state_had_raster = raster_present != 0;
    if (input_route_source_raster) raster_clock_search_deadline();
}

int interrupts_state_had_raster(void) {
    return state_had_raster ? 1 : 0;
}

}  // extern "C"
