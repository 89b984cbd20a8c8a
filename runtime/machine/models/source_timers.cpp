/*
 * Runs guest counters 1 and 2 by one shared rule, count_ticks, which reports whether a target or a
 * wrap was passed. Counter 1 is driven by the raster clock, whose events carry their cycle and
 * must not run backwards, and it cannot interrupt. Counter 2 saves up cycles and settles them in
 * one flush at its deadline, which is set at the next target or wrap that matters. Register reads
 * and writes do not catch up by themselves, so pending time has to be settled before them.
 */
#include "runtime/machine/models/source_timers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/machine/clock.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/neighbours.h"

extern "C" {
uint32_t source_timer1_enabled = 0;
uint32_t source_timer2_enabled = 0;
PsxSourceTimer1 source_timer1 = {0, 0, 0, 1, 0};
uint64_t source_timer1_cycle = 0;
PsxSourceTimer2 source_timer2 = {};
// Cycles that counter 2 has not counted yet; a flush works them in and returns this to 0.
uint32_t source_timer2_elapsed = 0;
// Measured from the last flush, like the elapsed cycles, and not an absolute guest cycle.
uint32_t source_timer2_deadline = kTimer2DeadlineMax;
}

namespace {

constexpr const char* kTimerModel = "octoshock-2.2.2";
constexpr uint32_t kRegCount = 0, kRegMode = 4, kRegTarget = 8;
constexpr uint32_t kSync = 1u << 0;
constexpr uint32_t kReset = 1u << 3;
constexpr uint32_t kIrqTarget = 1u << 4;
constexpr uint32_t kIrqWrap = 1u << 5;
constexpr uint32_t kIrqBits = kIrqTarget | kIrqWrap;
constexpr uint32_t kRepeat = 1u << 6;
constexpr uint32_t kAltClock = 1u << 8;
constexpr uint32_t kDiv8 = 1u << 9;
constexpr uint32_t kReachedTarget = 1u << 11;
constexpr uint32_t kReachedWrap = 1u << 12;
// Flags that survive a mode write; reading the mode register clears them.
constexpr uint32_t kKeptOnModeWrite = kReachedTarget | kReachedWrap;
constexpr uint32_t kWritable = 0x3FF;
constexpr int kTimer2Irq = 6;
constexpr int kTimer2Tag = 2;

enum CountOutcome { kNothing, kTarget, kTargetWrap, kWrap };

uint64_t s_timer2_irqs = 0;

// Counter 1 never interrupts in the reference profile; a write that would
// ask it to (or one the profile does not know) cannot be reproduced.
[[noreturn]] void refuse_timer1_write(uint32_t value) {
    fprintf(stderr, "[timer1-source-clock] IRQ-enabled mode 0x%04X unsupported\n", value);
    fflush(stderr);
    exit(kSourceModelExit);
}

// The reference core's counting rule, shared by both models.
CountOutcome count_ticks(uint32_t& count, uint32_t target, uint32_t& mode, uint64_t ticks) {
    const uint64_t c = count & 0xFFFF, t = target & 0xFFFF;
    const bool reset = (mode & kReset) != 0;
    // A count already on the target restarts without reporting anything: target 100 and 30 ticks
    // give (100 + 30) % 100 = 30. A target of 0 is handled separately here and below because it
    // cannot be a divisor.
    if (reset && c == t) {
        count = t ? (uint32_t)((c + ticks) % t) : 0;
        return kNothing;
    }
    // Ticks until the target is next hit. From the target upwards the counter must wrap first:
    // count 0xFFF0 with target 0x100 is 0x110 ticks away, so 0x20 ticks give count 0x10 and only a
    // wrap.
    const uint64_t dist = c < t ? t - c : t + 0x10000 - c;
    const uint64_t sum = c + ticks;
    if (ticks < dist) {
        count = (uint32_t)(sum & 0xFFFF);
        if (sum <= 0xFFFF) return kNothing;
        mode |= kReachedWrap;
        return kWrap;
    }
    mode |= kReachedTarget;
    // Count 90, target 100 and 25 ticks give 115 % 100 = 15. With reset on, only the target is
    // reported, even if the sum passes 0xFFFF.
    if (reset) {
        count = t ? (uint32_t)(sum % t) : 0;
        return kTarget;
    }
    count = (uint32_t)(sum & 0xFFFF);
    // Count 90 with target 100 and 65,536 ticks passes both points: the count is 90 again and one
    // outcome stands for both.
    if (sum <= 0xFFFF) return kTarget;
    mode |= kReachedWrap;
    return kTargetWrap;
}

// The caller gets the flags as they were before this read clears them. The target flag stays while
// the count still equals the target.
uint32_t read_mode_and_clear(uint32_t& mode, uint32_t count, uint32_t target) {
    uint32_t value = mode;
    mode &= ~kReachedWrap;
    if (count != target) mode &= ~kReachedTarget;
    return value;
}

// ---- counter 1 ----

void timer1_bring_to(uint64_t cycle) {
    // Two events on the same cycle are fine and add nothing; a step backwards ends the process.
    if (cycle < source_timer1_cycle || cycle - source_timer1_cycle > 0xFFFFFFFFull)
        source_model_refuse("[timer1-source-clock] invalid ordered clock interval\n");
    PsxSourceTimer1& t = source_timer1;
    uint64_t delta = cycle - source_timer1_cycle;
    // Cycles count only while bit 8 is clear. With it set, HBlank events supply the ticks, so the
    // two sources never add up.
    if (delta && !(t.mode & kAltClock) && t.counting > 0) count_ticks(t.count, t.target, t.mode, delta);
    // Stored even if nothing was counted, so that a paused stretch is not added later.
    source_timer1_cycle = cycle;
}

// A count of 0 meets a target of 0 without any tick, so the flag has to be set here.
void timer1_reset_count() {
    PsxSourceTimer1& t = source_timer1;
    t.count = 0;
    if (t.target == 0) t.mode |= kReachedTarget;
}

// Applies the sync mode in bits 1 and 2 at a VBlank edge: 0 pauses during VBlank, 1 restarts the
// count when it ends, 2 counts only inside it and restarts at its end, 3 waits for one VBlank and
// then runs on.
void timer1_vblank_level(int level) {
    PsxSourceTimer1& t = source_timer1;
    // Noted even without sync, because a later mode write needs the level to decide whether
    // counting starts.
    t.vblank_level = level ? 1 : 0;
    if (!(t.mode & kSync)) return;
    switch ((t.mode >> 1) & 3) {
        case 0:
            t.counting = level ? 0 : 1;
            break;
        case 1:
            t.counting = 1;
            if (!level) timer1_reset_count();
            break;
        case 2:
            t.counting = level ? 1 : 0;
            if (!level) timer1_reset_count();
            break;
        default:
            // counting goes from -1 to 0 at a rise and from 0 to 1 at the fall. A mode set in the
            // middle of VBlank therefore ignores that fall and waits for a complete VBlank.
            if (level && t.counting < 0) {
                t.counting = 0;
            } else if (!level && t.counting == 0) {
                t.counting = 1;
            }
    }
}

int32_t timer1_counting_after_mode_write(uint32_t mode) {
    if (!(mode & kSync)) return 1;
    switch ((mode >> 1) & 3) {
        case 0:
            return source_timer1.vblank_level ? 0 : 1;
        case 1:
            return 1;
        case 2:
            return source_timer1.vblank_level ? 1 : 0;
        default:
            // Negative means still waiting for a rise; only values above 0 let the counter run.
            return -1;
    }
}

// ---- counter 2 ----

void timer2_fire(PsxSourceTimer2& t, bool target_and_wrap, bool live) {
    const bool repeat = (t.mode & kRepeat) != 0;
    // Without repeat the first interrupt is the last until a count or mode write clears the latch.
    if (t.latch && !repeat) return;
    if (live) {
        s_timer2_irqs++;
        psx_irq_raise(kTimer2Irq, kTimer2Tag);
        event_ring_record_aux(10, 26, (int)t.count);
    }
    t.latch = (target_and_wrap && repeat) ? 0 : 1;
}

uint32_t timer2_deadline_of(const PsxSourceTimer2& t) {
    const uint32_t c = t.count, tg = t.target;
    // With reset and the wrap interrupt on but the target interrupt off, the target still ends the
    // span, since the reset there changes the distance to the wrap.
    const bool hit_reset_irq = (t.mode & 0x38) == (kIrqWrap | kReset);
    if (hit_reset_irq && c == tg) return 1;
    if (!t.counting || (t.mode & kSync) || !(t.mode & kIrqBits)) return kTimer2DeadlineMax;
    uint64_t dist = (c < tg && ((t.mode & kIrqTarget) || hit_reset_irq)) ? tg - c : 0x10000 - c;
    // With the divider a tick takes 8 cycles, less those already in phase: count 10, target 100
    // and phase 3 give 90 * 8 - 3 = 717 cycles.
    if (t.mode & kDiv8) dist = dist * 8 - t.phase;
    return dist < kTimer2DeadlineMax ? (uint32_t)dist : (uint32_t)kTimer2DeadlineMax;
}

// Works on references so that the real counter and a copy take the same path; only a live call
// raises the interrupt.
void timer2_flush(PsxSourceTimer2& t, uint32_t& elapsed, uint32_t& deadline, bool live) {
    if (!(t.mode & kAltClock) && t.counting) {
        // Phase 5 plus 12 cycles is 17, so two divided ticks pass and the phase becomes 1. The
        // phase also runs on without the divider and under sync, where the count itself stands
        // still.
        const uint32_t sum = t.phase + elapsed;
        const uint64_t ticks = (t.mode & kDiv8) ? sum >> 3 : elapsed;
        t.phase = sum & 7;
        if (!(t.mode & kSync)) {
            // Repeat re-arms the latch once a tick has passed. This comes before the counting, so
            // that a hit in the same span can still fire.
            if ((t.mode & kRepeat) && ticks > 0 && !((t.mode & kReset) && t.count == t.target)) t.latch = 0;
            switch (count_ticks(t.count, t.target, t.mode, ticks)) {
                case kTarget:
                    if (t.mode & kIrqTarget) timer2_fire(t, false, live);
                    break;
                case kTargetWrap:
                    if (t.mode & kIrqBits) timer2_fire(t, true, live);
                    break;
                case kWrap:
                    if (t.mode & kIrqWrap) timer2_fire(t, false, live);
                    break;
                default:
                    break;
            }
        }
    }
    elapsed = 0;
    deadline = timer2_deadline_of(t);
}

}  // namespace

extern "C" {

void source_models_select_timers(void) {
    source_timer1_enabled = 0;
    source_timer2_enabled = 0;
    source_timer1 = {0, 0, 0, 1, 0};
    source_timer1_cycle = 0;
    source_timer2 = {};
    source_timer2_elapsed = 0;
    source_timer2_deadline = kTimer2DeadlineMax;
    s_timer2_irqs = 0;

    if (const char* t1 = source_model_env("PSX_TIMER1_MODEL")) {
        if (strcmp(t1, kTimerModel) != 0 || !source_model_route_given() || !source_model_raster_named())
            source_model_refuse(
                "[timer1-source-clock] requires named model, file route and NTSC raster clock\n");
        source_timer1_enabled = 1;
        fputs(
            "[timer1-source-clock] experimental source-profile timer1; IRQ-enabled modes and restore "
            "unsupported; "
            "timer2 has a separate option\n",
            stderr);
    }
    if (const char* t2 = source_model_env("PSX_TIMER2_MODEL")) {
        // Counter 1 has to be decided first, because counter 2 is accepted only beside it.
        if (strcmp(t2, kTimerModel) != 0 || !source_timer1_enabled)
            source_model_refuse("[timer2-source-clock] requires named model and source timer1 profile\n");
        source_timer2_enabled = 1;
        fputs(
            "[timer2-source-clock] experimental source-profile timer2; timer0 IRQ modes and restore "
            "unsupported\n",
            stderr);
    }
}

int timers_source_active(void) {
    return (source_timer1_enabled || source_timer2_enabled) ? 1 : 0;
}

int timers_source_raster_enabled(void) {
    return source_timer1_enabled ? 1 : 0;
}

void timers_source_raster_event(uint64_t cycle, int type, int level) {
    if (!source_timer1_enabled) return;
    // The time up to the edge must be counted under the old level before the edge starts or stops
    // the counter.
    timer1_bring_to(cycle);
    PsxSourceTimer1& t = source_timer1;
    if (type == kTimer1EventHblank) {
        if ((t.mode & kAltClock) && t.counting > 0) count_ticks(t.count, t.target, t.mode, 1);
    } else if (type == kTimer1EventVblank) {
        timer1_vblank_level(level);
    }
}

void timers_source_raster_finish(uint64_t cycle) {
    if (source_timer1_enabled) timer1_bring_to(cycle);
}

// Tells whether the address lies in counter 1's count register while HBlank drives that counter.
uint32_t timers_source_hblank_counter_read(uint32_t address) {
    if (!source_timer1_enabled || address < 0x1F801110u || address > 0x1F801113u) return 0;
    return (source_timer1.mode & kAltClock) ? 1 : 0;
}

uint32_t timers_source1_read(uint32_t reg) {
    PsxSourceTimer1& t = source_timer1;
    if (reg == kRegCount) return t.count;
    if (reg == kRegTarget) return t.target;
    if (reg == kRegMode) return read_mode_and_clear(t.mode, t.count, t.target);
    return 0;
}

void timers_source1_write(uint32_t reg, uint32_t value) {
    PsxSourceTimer1& t = source_timer1;
    if (reg == kRegMode) {
        if (value & kIrqBits) refuse_timer1_write(value);
        t.count = 0;
        // Old mode 0x0900 and a write of 0x0208 give 0x0A08: flag bit 11 stays and the rest is
        // replaced.
        t.mode = (t.mode & kKeptOnModeWrite) | (value & kWritable);
        t.counting = timer1_counting_after_mode_write(t.mode);
        return;
    }
    if (reg != kRegCount && reg != kRegTarget) refuse_timer1_write(value);
    (reg == kRegCount ? t.count : t.target) = value & 0xFFFF;
    // A write can make count and target meet without a tick, so the match is handled here and not
    // in count_ticks.
    if (t.count == t.target) {
        t.mode |= kReachedTarget;
        if (t.mode & kReset) t.count = 0;
    }
}

uint32_t timers_source2_read(uint32_t reg) {
    PsxSourceTimer2& t = source_timer2;
    if (reg == kRegCount) return t.count;
    if (reg == kRegTarget) return t.target;
    if (reg == kRegMode) return read_mode_and_clear(t.mode, t.count, t.target);
    return 0;
}

// The deadline set at the end counts from an elapsed value of 0, so saved-up cycles must be
// flushed before a write.
void timers_source2_write(uint32_t reg, uint32_t value) {
    PsxSourceTimer2& t = source_timer2;
    if (reg == kRegCount) {
        t.count = value & 0xFFFF;
        t.latch = 0;
    } else if (reg == kRegMode) {
        t.latch = 0;
        t.count = 0;
        t.counting = 1;
        t.mode = (t.mode & kKeptOnModeWrite) | (value & kWritable);
    } else if (reg == kRegTarget) {
        t.target = value & 0xFFFF;
    }
    if (t.count == t.target) {
        t.mode |= kReachedTarget;
        if (t.mode & kReset) t.count = 0;
        // A match made by a write interrupts at once, as when a mode write zeroes the count while
        // the target is 0. A target write does not clear the latch, so a counter that is still
        // latched stays silent.
        if ((t.mode & kIrqTarget) && !t.latch) timer2_fire(t, false, true);
    }
    source_timer2_deadline = timer2_deadline_of(t);
}

void timers_source2_flush(void) {
    timer2_flush(source_timer2, source_timer2_elapsed, source_timer2_deadline, true);
}

void timers_source2_advance(uint32_t cycles) {
    uint64_t elapsed = (uint64_t)source_timer2_elapsed + cycles;
    // The caller may step no further than timers_source2_cycles_to_flush, or an interrupt would
    // come late. Landing exactly on the deadline flushes.
    if (elapsed > source_timer2_deadline)
        source_model_refuse("[timer2-source-clock] scheduler crossed timer deadline\n");
    source_timer2_elapsed = (uint32_t)elapsed;
    if (source_timer2_elapsed == source_timer2_deadline) timers_source2_flush();
}

uint32_t timers_source2_cycles_to_flush(void) {
    return source_timer2_deadline > source_timer2_elapsed ? source_timer2_deadline - source_timer2_elapsed
                                                          : 0;
}

// Settles a copy, so the pending cycles and the interrupt line stay as they are, and the mode
// flags are not cleared as a register read would do.
void timers_source2_peek(uint32_t* count, uint32_t* mode) {
    PsxSourceTimer2 t = source_timer2;
    uint32_t elapsed = source_timer2_elapsed, deadline = source_timer2_deadline;
    timer2_flush(t, elapsed, deadline, false);
    if (count) *count = t.count;
    if (mode) *mode = t.mode;
}

uint8_t* timers_source_wire_write(uint8_t* out) {
    const PsxSourceTimer1& a = source_timer1;
    // A counting value of -1 is written as 0xFFFFFFFF and comes back through int32_t.
    const uint32_t w1[5] = {a.mode, a.count, a.target, (uint32_t)a.counting, a.vblank_level};
    for (int i = 0; i < 5; i++) psx_le_store(out + 4 * i, w1[i], 4);
    psx_le_store64(out + 20, source_timer1_cycle);
    const PsxSourceTimer2& b = source_timer2;
    // Counter 2 starts at byte 28 with count before mode, the reverse of counter 1; its elapsed
    // cycles and deadline follow at 52 and 56.
    const uint32_t w2[6] = {b.count, b.mode, b.target, b.phase, b.latch, b.counting};
    for (int i = 0; i < 6; i++) psx_le_store(out + 28 + 4 * i, w2[i], 4);
    psx_le_store(out + 52, source_timer2_elapsed, 4);
    psx_le_store(out + 56, source_timer2_deadline, 4);
    return out + kTimersSourceWireBytes;
}

int timers_source_wire_read(const uint8_t* in, uint32_t len) {
    if (!in || len != kTimersSourceWireBytes) return 0;
    PsxSourceTimer1& a = source_timer1;
    a.mode = psx_le_load(in, 4);
    a.count = psx_le_load(in + 4, 4);
    a.target = psx_le_load(in + 8, 4);
    a.counting = (int32_t)psx_le_load(in + 12, 4);
    a.vblank_level = psx_le_load(in + 16, 4);
    source_timer1_cycle = psx_le_load64(in + 20);
    PsxSourceTimer2& b = source_timer2;
    uint32_t* w2[6] = {&b.count, &b.mode, &b.target, &b.phase, &b.latch, &b.counting};
    for (int i = 0; i < 6; i++) *w2[i] = psx_le_load(in + 28 + 4 * i, 4);
    // These two belong together and are restored as saved, not worked out again.
    source_timer2_elapsed = psx_le_load(in + 52, 4);
    source_timer2_deadline = psx_le_load(in + 56, 4);
    return 1;
}

// Flips the lowest count bit, so a second call undoes the first; the deadline is left as it was.
int timers_source_perturb(const char* name) {
    if (!name || strcmp(name, "timer2_counter") != 0) return 0;
    source_timer2.count ^= 1;
    return 1;
}

}  // extern "C"
