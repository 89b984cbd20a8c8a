/*
 * Runs the capture state machine: a left click captures the mouse, and release() is the common way
 * out of a capture. update() stores the clock and the host's facts and ends or suspends a capture
 * they no longer permit; the event methods and sample() judge by those stored values, so update()
 * has to run first. Timestamps are checked against epoch_, the start of the current state, and
 * last_, the newest accepted event. The mod hears of changes through dispatch() as kind 0 reset, 1
 * capture, 2 motion, 3 hold start, 4 hold end and 5 wheel.
 */
#include "host/input/mouse/local_mouse_policy.h"

#include <cmath>

namespace psx {

namespace {

// 250 ms, used both as the greatest age of an event and as the greatest gap between two updates.
constexpr uint64_t kStaleNs = 250'000'000;
constexpr double kMotionMax = 1e9, kWheelMax = 1e6;

bool finite_within(double v, double max) {
    return std::isfinite(v) && std::fabs(v) <= max;
}

}  // namespace

bool LocalMousePolicy::install(const PSXModMousePolicy* p) {
    // One policy at a time: a second is refused until clear(). The size must match exactly, the
    // mode be 0 to 2 and the three callbacks be set.
    if (installed() || !p || p->struct_size != sizeof(PSXModMousePolicy) || p->mode > 2 || !p->allow ||
        !p->on_event || !p->sample)
        return false;
    // Nobody can be notified yet; this moves epoch_ to the present, so earlier events count as
    // stale. The new policy's first event is the reset below.
    release(false);
    policy_ = *p;
    dispatch(0, 0, 0, 0);
    return true;
}

void LocalMousePolicy::clear() {
    // The outgoing policy gets its reset event while it is still installed; the assignment below
    // then drops everything but the callbacks.
    release(true);
    const LocalMouseCallbacks cb = cb_;
    *this = LocalMousePolicy(cb);
}

int LocalMousePolicy::persistent_capture(bool on) {
    if (!installed()) return 0;
    // A running capture ends first, so no capture continues under changed rules.
    release(true);
    persistent_ = on;
    return 1;
}

int LocalMousePolicy::capture_across_transitions(bool on) {
    if (!installed()) return 0;
    release(true);
    across_ = on;
    return 1;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t t, double x, double y) const {
    if (!installed()) return;
    const PSXModMouseEvent e{sizeof(PSXModMouseEvent), kind, t, x, y};
    policy_.on_event(&e);
}

uint32_t LocalMousePolicy::hold_control() const {
    return policy_.mode == 1 ? kMouseRight : policy_.mode == 2 ? kMouseLeftAlt : 0;
}

// The weaker test. A held start button or a refusal by the mod fails only allowed(), and in
// transition mode that suspends the capture instead of ending it.
bool LocalMousePolicy::capture_allowed() const {
    return installed() && host_.live && host_.focused && host_.pad_valid && host_.pad_analog && !host_.sticks_moved;
}

bool LocalMousePolicy::allowed() const {
    return capture_allowed() && !host_.start_held && policy_.allow(host_.buttons) != 0;
}

void LocalMousePolicy::release(bool notify) {
    if (captured_ && cb_.capture) cb_.capture(cb_.context, false);
    epoch_ = now_;
    has_last_ = captured_ = suspended_ = hold_active_ = false;
    // A hold control that is down now is latched and needs a release and a new press before it
    // counts.
    hold_latch_ = hold_down_;
    if (notify) dispatch(0, 0, 0, 0);
}

void LocalMousePolicy::suspend() {
    epoch_ = now_;
    has_last_ = hold_active_ = false;
    hold_latch_ = hold_down_;
    // captured_ stays set, so the mouse remains grabbed. The mod gets one reset per suspension,
    // however often this runs.
    if (!suspended_) dispatch(0, 0, 0, 0);
    suspended_ = true;
}

void LocalMousePolicy::suspend_or_release() {
    if (transition_mode() && capture_allowed()) {
        suspend();
    } else {
        release(true);
    }
}

bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    // With t at 1.00 s, a now of 1.20 s passes and 1.30 s fails, being 300 ms late. Equal stamps
    // pass. A failure also ends the capture, so callers test this last.
    if (now >= t && t >= epoch_ && now - t <= kStaleNs && (!has_last_ || t >= last_)) {
        last_ = t;
        has_last_ = true;
        return true;
    }
    release(true);
    return false;
}

void LocalMousePolicy::end_hold(uint64_t t) {
    hold_active_ = false;
    dispatch(4, 0, 0, 0);
    // Moves last_ forward but not back, so events older than the end of the hold are refused.
    if (t > last_ || !has_last_) last_ = t;
    has_last_ = true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    bool jump = false;
    // The first update has no earlier time to compare with. Later ones treat a clock running
    // backwards or a gap over 250 ms as a break.
    if (has_now_) jump = now < now_ || now - now_ > kStaleNs;
    now_ = now;
    has_now_ = true;
    host_ = host;
    if (!installed()) return;
    const bool transit = transition_mode() && captured_;
    if (jump) {
        if (transit) {
            suspend_or_release();
        } else {
            release(true);
        }
    } else if (transit) {
        if (!capture_allowed()) {
            release(true);
        } else if (!allowed()) {
            suspend();
        } else if (suspended_) {
            // Resuming starts a new epoch, so motion() drops movement queued during the
            // suspension.
            epoch_ = now_;
            has_last_ = false;
            suspended_ = false;
        }
    } else if (!allowed()) {
        release(true);
    }
    if (!host_.hold_bound) {
        // Rearms the notice, which is shown once for each time the control becomes bound.
        bound_notice_shown_ = false;
        return;
    }
    if (!bound_notice_shown_ && cb_.notice) cb_.notice(cb_.context, "Mouse hold disabled: control is bound to P1");
    bound_notice_shown_ = true;
    if (captured_ && !hold_latch_) {
        hold_latch_ = true;
        if (hold_active_) end_hold(now_);
    }
}

bool LocalMousePolicy::left_press(bool repeat, uint64_t t) {
    if (repeat || left_down_) return false;
    // Recorded even if the press is refused, so that repeats are ignored and sync_left() can find
    // a lost release.
    left_down_ = true;
    if (captured_ || !allowed() || !valid_time(t, now_)) return false;
    // Suppressed before the attempt, so the click stays taken from the game even if capture fails.
    if (cb_.suppress) cb_.suppress(cb_.context, kMouseLeft);
    click_captured_ = true;
    if (!cb_.capture || !cb_.capture(cb_.context, true)) {
        // release() skips the callback while captured_ is false, so a half-made capture is undone
        // here.
        if (cb_.capture) cb_.capture(cb_.context, false);
        release(true);
        if (!failure_notice_shown_ && cb_.notice)
            cb_.notice(cb_.context, "Mouse capture failed; native controls remain active");
        failure_notice_shown_ = true;
        return true;
    }
    captured_ = true;
    hold_latch_ = hold_down_;
    dispatch(1, t, 0, 0);
    return true;
}

void LocalMousePolicy::left_release(uint64_t t) {
    left_down_ = false;
    if (captured_) {
        if (!persistent_) {
            const bool stamp = allowed() && valid_time(t, now_);
            release(true);
            // Moves the epoch back from now to the release itself. With a release at 100, now at
            // 120 and a queued press at 110, that press is still accepted.
            if (stamp) epoch_ = t;
        } else if (allowed() || (transition_mode() && capture_allowed())) {
            // sync_left() passes 0 because a lost release has no stamp; checking it would end a
            // persistent capture.
            const bool skip_check = t == 0 || (transition_mode() && t < epoch_);
            if (!skip_check) valid_time(t, now_);
        } else {
            release(true);
        }
    } else if (click_captured_) {
        release(true);
    }
    click_captured_ = false;
}

void LocalMousePolicy::hold_press(bool repeat, uint64_t t) {
    const bool was_down = hold_down_;
    hold_down_ = true;
    if (!captured_ || !allowed() || repeat || was_down || host_.hold_bound || hold_latch_) return;
    if (!valid_time(t, now_)) return;
    hold_active_ = true;
    dispatch(3, t, 0, 0);
}

void LocalMousePolicy::hold_release(uint64_t t) {
    hold_down_ = hold_latch_ = false;
    if (!captured_ || !hold_active_) return;
    // A stamp from the future or too old, such as the 0 from hold_lost() once the clock is past
    // 250 ms, becomes the current time.
    const uint64_t stamp = (t > now_ || now_ - t > kStaleNs) ? now_ : t;
    end_hold(stamp);
}

bool LocalMousePolicy::control(uint32_t control, bool down, bool repeat, uint64_t t) {
    if (!installed()) return false;
    if (control == kMouseLeft) {
        if (down) return left_press(repeat, t);
        // Read first, because left_release() clears it.
        const bool consumed = click_captured_;
        left_release(t);
        return consumed;
    }
    if (control == hold_control()) {
        if (down) {
            hold_press(repeat, t);
        } else {
            hold_release(t);
        }
        return false;
    }
    if (control == kMouseEscape && down && captured_) {
        if (cb_.suppress) cb_.suppress(cb_.context, kMouseEscape);
        release(true);
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(bool left_down) {
    if (!left_down && left_down_) left_release(0);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        suspend_or_release();
        return;
    }
    // Such events are dropped quietly; valid_time() would end the capture over them.
    if (transition_mode() && t < epoch_) return;
    // Infinite, NaN or huge movement ends the capture, whereas wheel() merely ignores such values.
    if (!finite_within(dx, kMotionMax) || !finite_within(dy, kMotionMax)) {
        release(true);
        return;
    }
    if (!valid_time(t, now)) return;
    if (dx != 0 || dy != 0) dispatch(2, t, dx, dy);
}

bool LocalMousePolicy::wheel(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_ || !allowed()) return false;
    if (!finite_within(dx, kWheelMax) || !finite_within(dy, kWheelMax) || (dx == 0 && dy == 0)) return false;
    if (!valid_time(t, now)) return false;
    dispatch(5, t, dx, dy);
    return true;
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* x, uint8_t* y) {
    if (!captured_) return;
    if (!allowed()) {
        suspend_or_release();
        return;
    }
    PSXModMouseSample s{sizeof(PSXModMouseSample), 0, 128, 128};
    policy_.sample(now, &s);
    // Checked before the stick is touched: an x of 256 would wrap to 0 in the byte. An inactive
    // sample leaves the pad's own values in place.
    if (s.struct_size != sizeof(PSXModMouseSample) || s.active > 1 || s.x > 255 || s.y > 255) {
        release(true);
        return;
    }
    if (s.active == 1) {
        *x = static_cast<uint8_t>(s.x);
        *y = static_cast<uint8_t>(s.y);
    }
}

}  // namespace psx
