/*
 * Counts guest cycles towards the next VBlank and raises that interrupt when a frame is complete,
 * unless a running memory-card exchange holds it back. interrupts_advance_cycles adds the cycles
 * to s_vblank and calls the service, which fires the edges that are due. The frame length comes
 * from the PAL or NTSC globals, a field clock or a raster clock, as the two input_route switches
 * choose. Other functions report the distance to the next event, get and set the frame position
 * and card tracking, and pump audio on SPU sample boundaries.
 */
#include "runtime/machine/vblank.h"

#include <stdio.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/timers.h"

extern "C" {
// This and the next two values describe one video standard, so psx_video_timing_set_pal changes
// them together.
uint32_t g_psx_vblank_cycles = kPsxNtscFrameCycles;
uint32_t g_psx_hblank_cycles = kPsxNtscLineCycles;
uint32_t g_psx_lines_per_frame = kPsxNtscLines;
uint64_t g_vblank_raise_count = 0;
uint64_t g_psx_device_gen = 0;
// Selects the field clock as the source of the frame length. If the raster switch below is set as
// well, the raster clock wins, since it is tested first.
uint32_t input_route_source_fields = 0;
uint32_t input_route_source_raster = 0;
}

namespace {
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint16_t kSpuCtrlIrqEnable = 0x40;
constexpr uint32_t kImaskVblank = 1u << 0;

struct VideoTiming {
    uint32_t pal;
    uint32_t generation;
};

struct VblankClock {
    // Can grow past a whole frame while a card exchange holds the edge; the excess is kept, not
    // dropped.
    uint32_t cycles_since_vblank;
    uint32_t last_sio_seq_seen;
    uint64_t last_sio_progress_cycle;
    PsxAudioPumpFn midframe_audio_pump;
};

// Diagnostic counts only: nothing here takes a decision from them.
struct SampleEventStats {
    uint64_t queries;
    uint64_t queries_enabled;
    uint64_t rejects_off;
    uint64_t rejects_no_pump;
    uint64_t rejects_ctrl;
    uint64_t service_checks;
    uint64_t services_enabled;
    uint64_t pumps;
    uint64_t raw_boundaries;
    uint64_t boundary_mismatches;
    uint32_t last_query_phase;
    uint32_t last_query_delta;
    uint32_t last_service_phase;
};

VideoTiming s_video;
VblankClock s_vblank;
SampleEventStats s_sample;

bool sample_events_allowed() {
    // Only the exact value "0" turns the event off; unset or empty leaves it on.
    static const bool allowed = [] {
        const char* v = plat_env_cached("PSX_SPU_SAMPLE_EVENTS");
        return !(v && strcmp(v, "0") == 0);
    }();
    return allowed;
}

// seq: the port's exchange count, read once for this service.
void track_card_progress(uint32_t seq) {
    // Tests for a different count, not a larger one, so a count that wraps or is restored to a
    // lower value still registers as progress.
    if (seq == s_vblank.last_sio_seq_seen) return;
    s_vblank.last_sio_seq_seen = seq;
    s_vblank.last_sio_progress_cycle = psx_get_cycle_count();
}

// A VBlank that comes due during a memory-card exchange waits until the port
// has been silent for ten frames, so the VBlank handler does not cut into a
// running exchange; a stalled exchange cannot hold the frame clock forever.
bool card_hold(uint32_t period) {
    if (!sio_card_protocol_active()) return false;
    uint64_t now = psx_get_cycle_count();
    // A progress time ahead of the clock, as interrupts_card_tracking_set can leave, counts as no
    // silence at all; a plain unsigned subtraction would give a huge span and end the hold.
    uint64_t since = now > s_vblank.last_sio_progress_cycle ? now - s_vblank.last_sio_progress_cycle : 0;
    return since < (uint64_t)kPsxCardHoldPeriods * period;
}

// The frame position a fired edge leaves. Without a reference clock the
// position keeps the remainder, so edges stay on a fixed grid.
void advance_frame_position() {
    // The raster clock may owe several edges, and each call consumes one. The position is then
    // taken afresh from that clock, so it spans the cycles since its latest edge.
    if (input_route_source_raster) {
        input_route_raster_pending--;
        s_vblank.cycles_since_vblank = (uint32_t)(input_route_raster.cycle - input_route_raster.edge_cycle);
    } else if (input_route_source_fields) {
        // Subtract first: field_clock_next_period may replace the length of the field that has
        // just ended.
        s_vblank.cycles_since_vblank -= input_route_field_clock[3];
        field_clock_next_period(gpu_display_is_interlaced());
    } else {
        // Callers make sure a full frame has passed, so this cannot wrap. With a frame of 1000
        // cycles, position 1050 becomes 50.
        s_vblank.cycles_since_vblank -= g_psx_vblank_cycles;
    }
}

void fire_vblank_edge() {
    advance_frame_position();
    dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(10, 16, (int)(uint32_t)now);
    event_ring_record_aux(9, 16, (int)(uint32_t)(now + g_psx_vblank_cycles));
    // Latched whether or not i_mask enables VBlank, and before the refresh so that the refresh
    // works from the new state.
    i_stat |= 1u << kPsxIrqVblank;
    psx_irq_refresh_cause_ip2();
    device_trace_note(kPsxIrqVblank, 0);
    g_vblank_raise_count++;
    event_ring_record(3, 0);
    gpu_vblank_tick();
    psx_guest_cycle_scale_vblank();
    if (s_vblank.midframe_audio_pump) s_vblank.midframe_audio_pump();
}

uint32_t frame_distance() {
    uint32_t pos = s_vblank.cycles_since_vblank;
    return pos < g_psx_vblank_cycles ? g_psx_vblank_cycles - pos : 0;
}

uint32_t field_period() {
    field_clock_require_ntsc();
    return input_route_field_clock[3];
}

// The raster clock fires one pending edge per service; a card exchange holds
// it for ten raster frames without serial progress.
void service_raster_edge() {
    if (!input_route_raster_pending) return;
    if (sio_card_protocol_active()) {
        uint64_t now = psx_get_cycle_count();
        uint64_t since = now > s_vblank.last_sio_progress_cycle ? now - s_vblank.last_sio_progress_cycle : 0;
        uint64_t deadline = input_route_raster_deadline;
        // Without a known deadline the frame counts as 0xFFFFFFFF cycles, so the hold then lasts
        // practically as long as the exchange stays active and silent.
        uint64_t frame = deadline == ~0ull ? 0xFFFFFFFFull : deadline - input_route_raster.edge_cycle;
        if (since < (uint64_t)kPsxCardHoldPeriods * frame) return;
    }
    fire_vblank_edge();
}

uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

void note_boundary(uint32_t phase) {
    if (phase != 0) return;
    s_sample.raw_boundaries++;
    // The caller's phase comes from psx_cycle_count, this check from psx_get_cycle_count(); a
    // mismatch is a boundary seen by the first and not by the second.
    if (psx_get_cycle_count() % kPsxSampleCycles) s_sample.boundary_mismatches++;
}
}  // namespace

extern "C" {

int psx_video_timing_set_pal(int pal) {
    uint32_t want = pal ? 1 : 0;
    if (want == s_video.pal) return 0;
    timers_settle();  // the cycles so far count in the old line length
    s_video.pal = want;
    s_video.generation++;
    g_psx_vblank_cycles = want ? kPsxPalFrameCycles : kPsxNtscFrameCycles;
    g_psx_hblank_cycles = want ? kPsxPalLineCycles : kPsxNtscLineCycles;
    g_psx_lines_per_frame = want ? kPsxPalLines : kPsxNtscLines;
    psx_devices_event_moved(kPsxEventTimers);  // counter 1 counts lines
    return 1;
}

uint32_t psx_video_timing_is_pal(void) {
    return s_video.pal;
}
uint32_t psx_video_timing_generation(void) {
    return s_video.generation;
}

void interrupts_advance_cycles(uint32_t n) {
    if (input_route_source_raster) raster_clock_advance(n);
    s_vblank.cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

}  // extern "C"

namespace {
__attribute__((noinline)) void service_scheduled(uint32_t seq) {
    // Must precede the hold checks, which measure silence from the progress time updated here.
    track_card_progress(seq);
    if (input_route_source_raster) return service_raster_edge();
    // One large step can cover several frames, and each gets its own edge: with a period of 1000,
    // position 2500 fires twice and leaves 500. The period is fetched again each time because a
    // fired edge can change the field length.
    for (;;) {
        uint32_t period = input_route_source_fields ? field_period() : g_psx_vblank_cycles;
        if (s_vblank.cycles_since_vblank < period) return;
        // The position stays at or beyond the period, so the next service tries again. Once the
        // hold ends, the frames that piled up fire one after another in this loop.
        if (card_hold(period)) return;
        fire_vblank_edge();
    }
}
}  // namespace

extern "C" {

// Asked after every device step: the usual answer (no card exchange since the
// last service, the frame clock short of its VBlank) needs no stack frame.
void interrupts_service_scheduled_events(void) {
    g_psx_device_gen++;
    const uint32_t seq = sio_get_seq();
    if (__builtin_expect(seq == s_vblank.last_sio_seq_seen &&
                             (input_route_source_raster | input_route_source_fields) == 0 &&
                             s_vblank.cycles_since_vblank < g_psx_vblank_cycles,
                         1))
        return;
    service_scheduled(seq);
}

uint32_t interrupts_cycles_to_vblank(void) {
    if (input_route_source_raster) {
        if (input_route_raster_pending) return 0;
        uint64_t deadline = input_route_raster_deadline;
        if (deadline == ~0ull) return kNoEvent;
        uint64_t now = input_route_raster.cycle;
        if (deadline <= now) return 0;
        // A real but very distant deadline is capped one below kNoEvent, so that it is not
        // mistaken for having no event.
        return deadline - now >= kNoEvent ? kNoEvent - 1 : (uint32_t)(deadline - now);
    }
    if (input_route_source_fields) {
        uint32_t pos = s_vblank.cycles_since_vblank, period = field_period();
        return pos < period ? period - pos : 0;
    }
    return frame_distance();
}
uint32_t interrupts_get_cycles_since_vblank(void) {
    return s_vblank.cycles_since_vblank;
}

int interrupts_set_cycles_since_vblank(uint32_t v) {
    if ((input_route_source_fields || input_route_source_raster) && !interrupts_state_had_raster()) {
        // A comparison run cannot continue from a state without the raster
        // clock's section: refuse the load instead of running a stub clock.
        fprintf(stderr,
                "[input-field-clock] refuse: comparison profile restore without BS_SEC_RASTER (raster clock "
                "would "
                "be a stub)\n");
        return 0;
    }
    s_vblank.cycles_since_vblank = v;
    return 1;
}

// VBlank takes part only while i_mask enables it. The result is the smallest distance, and
// kNoEvent, being the largest value, gives way to any real one.
uint32_t cycles_to_next_event(void) {
    uint32_t ev = (i_mask & kImaskVblank) ? frame_distance() : kNoEvent;
    ev = min_u32(ev, timers_cycles_to_irq(i_mask));
    ev = min_u32(ev, cdrom_cycles_to_irq(i_mask));
    ev = min_u32(ev, dma_cycles_to_irq(i_mask));
    return min_u32(ev, sio_cycles_to_irq(i_mask));
}

void interrupts_observer_field_state(uint32_t out[3]) {
    out[0] = s_vblank.cycles_since_vblank;
    if (input_route_source_raster) {
        uint64_t deadline = input_route_raster_deadline;
        uint64_t span = deadline == ~0ull ? kNoEvent : deadline - input_route_raster.edge_cycle;
        out[1] = span >= kNoEvent ? kNoEvent : (uint32_t)span;
        out[2] = input_route_raster.field;
    } else if (input_route_source_fields) {
        out[1] = input_route_field_clock[3];
        out[2] = input_route_field_clock[2];
    } else {
        out[1] = g_psx_vblank_cycles;
        out[2] = kNoEvent;  // no field parity without a reference clock
    }
}

// Leaves the card tracking and the audio pump as they are; interrupts_vblank_restart_card_tracking
// handles the tracking separately.
void interrupts_vblank_reset(void) {
    s_vblank.cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
}

void interrupts_vblank_restart_card_tracking(void) {
    s_vblank.last_sio_seq_seen = sio_get_seq();
    s_vblank.last_sio_progress_cycle = psx_get_cycle_count();
}

// Returns 1 when the port's count has not moved since it was last recorded, 0 when progress is
// still to be noted.
int interrupts_card_progress_noted(void) {
    return sio_get_seq() == s_vblank.last_sio_seq_seen ? 1 : 0;
}

uint64_t interrupts_last_sio_progress_cycle(void) {
    return s_vblank.last_sio_progress_cycle;
}

void interrupts_card_tracking_get(uint32_t* seq, uint64_t* progress_cycle) {
    if (seq) *seq = s_vblank.last_sio_seq_seen;
    if (progress_cycle) *progress_cycle = s_vblank.last_sio_progress_cycle;
}

void interrupts_card_tracking_set(uint32_t seq, uint64_t progress_cycle) {
    s_vblank.last_sio_seq_seen = seq;
    s_vblank.last_sio_progress_cycle = progress_cycle;
}

// A null pump switches off the call at each VBlank as well as the SPU sample events.
void psx_set_midframe_audio_pump(PsxAudioPumpFn pump) {
    s_vblank.midframe_audio_pump = pump;
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    s_sample.queries++;
    if (!sample_events_allowed()) {
        s_sample.rejects_off++;
        return kNoEvent;
    }
    if (!s_vblank.midframe_audio_pump) {
        s_sample.rejects_no_pump++;
        return kNoEvent;
    }
    s_sample.queries_enabled++;
    if (!(spu_ctrl_read() & kSpuCtrlIrqEnable)) {
        s_sample.rejects_ctrl++;
        return kNoEvent;
    }
    uint32_t phase = (uint32_t)(psx_get_cycle_count() % kPsxSampleCycles);
    // Gives 1 up to a full sample, never 0, so a query made on a boundary points to the next one.
    // For a sample of 768 cycles, phase 100 gives 668 and phase 0 gives 768.
    uint32_t delta = phase ? kPsxSampleCycles - phase : (uint32_t)kPsxSampleCycles;
    s_sample.last_query_phase = phase;
    s_sample.last_query_delta = delta;
    return delta;
}

uint32_t psx_spu_sample_event_service(void) {
    s_sample.service_checks++;
    if (!sample_events_allowed() || !s_vblank.midframe_audio_pump) return 0;
    uint16_t ctrl = spu_ctrl_read();
    uint32_t phase = (uint32_t)(psx_cycle_count % kPsxSampleCycles);
    note_boundary(phase);
    if (!(ctrl & kSpuCtrlIrqEnable)) return 0;
    s_sample.services_enabled++;
    s_sample.last_service_phase = phase;
    // The pump runs only when the clock stands exactly on a boundary. A service that comes even
    // one cycle late returns 0, so the clock has to stop at the distance
    // psx_spu_sample_event_cycles_to_next reports.
    if (psx_get_cycle_count() % kPsxSampleCycles) return 0;
    s_sample.pumps++;
    s_vblank.midframe_audio_pump();
    return 1;
}

}  // extern "C"
