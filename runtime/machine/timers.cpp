#include "runtime/machine/timers.h"

#include "runtime/machine/clock.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

namespace {
constexpr uint32_t kTimersSpan = 0x30;
constexpr uint32_t kRegCount = 0x0;
constexpr uint32_t kRegMode = 0x4;
constexpr uint32_t kRegTarget = 0x8;

constexpr uint32_t kModeResetAtTarget = 1u << 3;
constexpr uint32_t kModeIrqAtTarget = 1u << 4;
constexpr uint32_t kModeIrqAtWrap = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeToggle = 1u << 7;
constexpr uint32_t kModeAltClock = 1u << 8;  // counter 0: dot clock; counter 1: horizontal blank
constexpr uint32_t kModeDiv8 = 1u << 9;      // counter 2: system clock / 8
constexpr uint32_t kModeIrqLine = 1u << 10;  // active low: 1 = no request
constexpr uint32_t kModeReachedTarget = 1u << 11;
constexpr uint32_t kModeReachedWrap = 1u << 12;
constexpr uint32_t kModeWritable = 0x3FF;
constexpr uint32_t kModeIrqBits = kModeIrqAtTarget | kModeIrqAtWrap;

constexpr uint32_t kDotClockDivisor = 5;  // a fixed fifth of the system clock at every resolution
constexpr uint32_t kDiv8 = 8;
constexpr int kTimerIrq[kTimersCount] = {4, 5, 6};

struct Timer {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;
    uint32_t frac;
    uint64_t fired;
};

Timer s_timers[kTimersCount];

// Cycles the catch-up handed over but no counter has taken yet. While they
// stay below `room` (the fewest cycles after which any counter would reach
// its target or wrap) adding them later in one step leaves every counter
// exactly as the steps one by one would: only the counts and the clock
// remainders move, and their split does not matter. Every look at the
// counters takes them first. room 0: not known, the next step works it out.
struct Deferred {
    uint64_t pending;
    uint64_t room;
};
Deferred s_deferred = {0, 0};

uint32_t to_target(const Timer& t) {
    return t.count == t.target ? 0x10000u : ((uint32_t)(t.target - t.count) & 0xFFFF);
}
uint32_t to_wrap(const Timer& t) {
    return 0x10000u - t.count;
}

void fire(uint32_t index) {
    Timer& t = s_timers[index];
    t.fired++;
    if (t.mode & kModeToggle) {
        uint32_t was = t.toggle;
        t.toggle ^= 1;
        if (was) {
            t.mode |= kModeIrqLine;
        } else {
            t.mode &= ~kModeIrqLine;
            psx_irq_raise(kTimerIrq[index], (int)index);
        }
    } else {
        t.mode &= ~kModeIrqLine;
        psx_irq_raise(kTimerIrq[index], (int)index);
        t.mode |= kModeIrqLine;
    }
    if (!(t.mode & kModeRepeat)) t.mode &= ~kModeIrqBits;
    event_ring_record_aux(10, 24 + (int)index, t.count);
}

void step_ticks(uint32_t index, uint64_t ticks) {
    Timer& t = s_timers[index];
    while (ticks > 0) {
        uint32_t tt = to_target(t);
        uint32_t tw = to_wrap(t);
        uint32_t s = tt < tw ? tt : tw;
        if (ticks < s) s = (uint32_t)ticks;
        t.count = (uint16_t)(t.count + s);
        ticks -= s;
        // Reaching the target or wrapping may reset the count, clear the
        // interrupt bits or flip the toggle: the next event moves.
        if (s == tt || s == tw) psx_devices_event_moved(kPsxEventTimers);
        if (s == tt) {
            t.mode |= kModeReachedTarget;
            if (t.mode & kModeIrqAtTarget) fire(index);
            if (t.mode & kModeResetAtTarget) t.count = 0;
        }
        if (s == tw) {
            t.mode |= kModeReachedWrap;
            if (t.mode & kModeIrqAtWrap) fire(index);
        }
    }
}

// The usual step reaches neither the target nor the wrap: the count moves
// and nothing else happens.
void advance_ticks(uint32_t index, uint64_t ticks) {
    Timer& t = s_timers[index];
    const uint32_t tt = to_target(t);
    const uint32_t tw = to_wrap(t);
    if (ticks < (tt < tw ? tt : tw)) {
        t.count = (uint16_t)(t.count + ticks);
        return;
    }
    step_ticks(index, ticks);
}

// Splits n system cycles into ticks of `divisor` cycles, carrying the rest.
uint64_t divided_ticks(Timer& t, uint32_t n, uint32_t divisor) {
    uint64_t total = (uint64_t)t.frac + n;
    t.frac = (uint32_t)(total % divisor);
    return total / divisor;
}

uint32_t line_cycles() {
    return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
}

uint32_t cycles_per_tick(uint32_t index) {
    const Timer& t = s_timers[index];
    if (index == 0 && (t.mode & kModeAltClock)) return kDotClockDivisor;
    if (index == 1 && (t.mode & kModeAltClock)) return line_cycles();
    if (index == 2 && (t.mode & kModeDiv8)) return kDiv8;
    return 1;
}

uint32_t cycles_to_irq_of(uint32_t index) {
    const Timer& t = s_timers[index];
    uint32_t tt = to_target(t);
    uint32_t tw = to_wrap(t);
    uint32_t ticks = tw;
    if (t.mode & kModeIrqAtTarget) ticks = ((t.mode & kModeIrqAtWrap) && tw <= tt) ? tw : tt;
    uint64_t cycles = (uint64_t)ticks * cycles_per_tick(index);
    if (t.frac >= cycles) return 0;
    cycles -= t.frac;
    return cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cycles;
}

// The fewest cycles after which a counter reaches its target or wraps.
uint64_t cycles_to_any_edge() {
    uint64_t best = ~0ull;
    for (uint32_t i = 0; i < kTimersCount; i++) {
        const Timer& t = s_timers[i];
        const uint32_t tt = to_target(t);
        const uint32_t tw = to_wrap(t);
        const uint64_t span = (uint64_t)(tt < tw ? tt : tw) * cycles_per_tick(i);
        const uint64_t edge = span > t.frac ? span - t.frac : 0;  // a remainder from a longer line
        if (edge < best) best = edge;
    }
    return best;
}

void advance_now(uint32_t n) {
    Timer& t0 = s_timers[0];
    advance_ticks(0, (t0.mode & kModeAltClock) ? divided_ticks(t0, n, kDotClockDivisor) : n);
    if (!source_timer1_enabled) {  // the reference counter 1 follows the raster clock instead
        Timer& t1 = s_timers[1];
        advance_ticks(1, (t1.mode & kModeAltClock) ? divided_ticks(t1, n, line_cycles()) : n);
    }
    if (source_timer2_enabled) return timers_source2_advance(n);
    Timer& t2 = s_timers[2];
    advance_ticks(2, (t2.mode & kModeDiv8) ? divided_ticks(t2, n, kDiv8) : n);
}

// Hands the deferred cycles to the counters (none of them reaches an edge).
void take_deferred() {
    uint64_t left = s_deferred.pending;
    s_deferred.pending = 0;
    while (left) {
        const uint32_t part = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)left;
        advance_now(part);
        left -= part;
    }
}

// Counter `index` as a read would find it, worked out on a copy: the
// deferred cycles reach no edge, so only the count and the clock remainder
// move, as advance_now would move them.
Timer settled_copy(uint32_t index) {
    Timer t = s_timers[index];
    const uint64_t pending = s_deferred.pending;
    if (pending == 0) return t;
    const uint32_t per = cycles_per_tick(index);
    uint64_t ticks = pending;
    if (per > 1) {
        const uint64_t total = (uint64_t)t.frac + pending;
        t.frac = (uint32_t)(total % per);
        ticks = total / per;
    }
    t.count = (uint16_t)(t.count + ticks);
    return t;
}

// Takes the deferred cycles and forgets the room: the counters are about to
// be read or changed.
void settle() {
    take_deferred();
    s_deferred.room = 0;
}

bool decode(uint32_t address, uint32_t* index, uint32_t* reg) {
    if (address < kTimersBase || address - kTimersBase >= kTimersSpan) return false;
    *index = (address - kTimersBase) >> 4;
    *reg = address & 0xF;
    return true;
}
}  // namespace

extern "C" {

void timers_init(void) {
    source_models_select_timers();
    for (Timer& t : s_timers) t = Timer{};
    s_deferred = Deferred{0, 0};
    psx_devices_event_moved(kPsxEventTimers);
}

uint32_t timers_read(uint32_t address) {
    uint32_t i = 0, reg = 0;
    if (!decode(address, &i, &reg)) return 0;
    settle();
    if (source_timer2_enabled) timers_source2_flush();
    if (i == 1 && source_timer1_enabled) return timers_source1_read(reg);
    if (i == 2 && source_timer2_enabled) return timers_source2_read(reg);
    Timer& t = s_timers[i];
    if (reg == kRegCount) return t.count;
    if (reg == kRegTarget) return t.target;
    if (reg != kRegMode) return 0;
    uint32_t mode = t.mode;
    t.mode &= ~(kModeReachedTarget | kModeReachedWrap);
    return mode;
}

// With the reference counter 2 running, every counter access flushes it and
// every write re-arms the clock at once, so a new deadline takes effect now.
bool source_model_write(uint32_t i, uint32_t reg, uint32_t value) {
    if (source_timer2_enabled) {
        timers_source2_flush();
        if (i == 0 && reg == kRegMode && (value & kModeIrqBits))
            source_model_refuse(
                "[timer2-source-clock] timer0 IRQ modes unsupported in combined source profile\n");
    }
    bool taken = true;
    if (i == 1 && source_timer1_enabled) {
        timers_source1_write(reg, value);
    } else if (i == 2 && source_timer2_enabled) {
        timers_source2_write(reg, value);
    } else {
        taken = false;
    }
    if (source_timer2_enabled) {
        psx_service_at_next_charge();
        g_psx_cycle_fast_limit = 0;
    }
    return taken;
}

void timers_write(uint32_t address, uint32_t value) {
    uint32_t i = 0, reg = 0;
    if (!decode(address, &i, &reg)) return;
    settle();
    if (timers_source_active() && source_model_write(i, reg, value)) return;
    Timer& t = s_timers[i];
    psx_devices_event_moved(kPsxEventTimers);
    if (reg == kRegCount) {
        t.count = (uint16_t)value;
    } else if (reg == kRegMode) {
        t.mode = (value & kModeWritable) | kModeIrqLine;
        t.count = 0;
        t.frac = 0;
        t.toggle = 0;
        event_ring_record_aux(9, 24 + (int)i, t.target);
    } else if (reg == kRegTarget) {
        t.target = (uint16_t)value;
    }
}

}  // extern "C"

namespace {
__attribute__((noinline)) void advance_counters(uint32_t n) {
    if (source_timer1_enabled | source_timer2_enabled) {
        settle();
        return advance_now(n);
    }
    // An edge may come within these cycles (or the room is not known): the
    // counters take them now, and the room is worked out again.
    take_deferred();
    advance_now(n);
    s_deferred.room = cycles_to_any_edge();
}
}  // namespace

extern "C" {

// The usual step, short of every counter's next edge, only adds to the
// deferred cycles; it needs no stack frame.
void timers_advance(uint32_t n) {
    if (n == 0) return;
    const uint64_t total = s_deferred.pending + n;
    if (__builtin_expect((source_timer1_enabled | source_timer2_enabled) == 0 && total < s_deferred.room, 1)) {
        s_deferred.pending = total;
        return;
    }
    advance_counters(n);
}

void timers_settle(void) {
    settle();
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    settle();
    uint32_t best = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < kTimersCount; i++) {
        if ((i == 1 && source_timer1_enabled) || (i == 2 && source_timer2_enabled)) continue;
        if (!(mask & (1u << kTimerIrq[i])) || !(s_timers[i].mode & kModeIrqBits)) continue;
        uint32_t c = cycles_to_irq_of(i);
        if (c < best) best = c;
    }
    if (source_timer2_enabled) {
        uint32_t c = timers_source2_cycles_to_flush();
        if (c < best) best = c;
    }
    return best;
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]) {
    settle();
    for (uint32_t i = 0; i < kTimersCount; i++) {
        count[i] = s_timers[i].count;
        mode[i] = s_timers[i].mode;
        target[i] = s_timers[i].target;
        toggle[i] = s_timers[i].toggle;
        frac[i] = s_timers[i].frac;
    }
    if (source_timer1_enabled) {
        count[1] = (uint16_t)source_timer1.count;
        mode[1] = source_timer1.mode;
        target[1] = (uint16_t)source_timer1.target;
        toggle[1] = frac[1] = 0;
    }
    if (source_timer2_enabled) {
        uint32_t c = 0;
        timers_source2_peek(&c, &mode[2]);
        count[2] = (uint16_t)c;
        target[2] = (uint16_t)source_timer2.target;
        toggle[2] = frac[2] = 0;
    }
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]) {
    s_deferred = Deferred{0, 0};
    for (uint32_t i = 0; i < kTimersCount; i++) {
        s_timers[i].count = count[i];
        s_timers[i].mode = mode[i];
        s_timers[i].target = target[i];
        s_timers[i].toggle = toggle[i];
        s_timers[i].frac = frac[i];
    }
    psx_devices_event_moved(kPsxEventTimers);
}

uint32_t timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode,
                          uint64_t* fired) {
    if (index >= kTimersCount) return index;
    // Looks without settling: the freeze watchdog calls this from its own
    // thread, and a settle there would race the guest's thread over the
    // deferred cycles and lose some of them.
    const Timer t = settled_copy(index);
    if (count) *count = t.count;
    if (target) *target = t.target;
    if (mode) *mode = t.mode;
    if (fired) *fired = t.fired;
    return index;
}

void timers_tick(int ticks) {
    uint32_t n = ticks > 0 ? (uint32_t)ticks : 0;
    settle();
    if (s_timers[1].mode & kModeAltClock)
        for (uint32_t line = 0; line < g_psx_lines_per_frame; line++) step_ticks(1, 1);
    if (!(s_timers[0].mode & kModeAltClock)) step_ticks(0, n);
    if (!(s_timers[1].mode & kModeAltClock)) step_ticks(1, n);
    if (s_timers[2].mode & kModeDiv8) {
        step_ticks(2, n / kDiv8);
    } else {
        step_ticks(2, n);
    }
}

}  // extern "C"
