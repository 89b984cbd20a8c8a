// The rules around a mod's local mouse policy: when the mouse is captured
// and released, which events are stale, suspension across game transitions,
// the optional hold control and the controls taken from the game. Pure: the
// host hands in times and facts and receives capture, suppress and notice
// calls through its callbacks.
#pragma once

#include <cstdint>

#include "mods/mod_input.h"

namespace psx {

enum MouseControl : uint32_t {
    kMouseLeft = 1,
    kMouseMiddle = 2,
    kMouseRight = 3,
    kMouseX1 = 4,
    kMouseX2 = 5,
    kMouseEscape = 6,
    kMouseLeftAlt = 7,
};

// The host's facts at one update.
struct LocalMouseHost {
    uint32_t buttons = 0xFFFF;  // port 1's active-low word
    uint8_t live = 0;
    uint8_t focused = 0;
    uint8_t pad_valid = 0;
    uint8_t pad_analog = 0;
    uint8_t sticks_moved = 0;
    uint8_t start_held = 0;
    uint8_t hold_bound = 0;
};

struct LocalMouseCallbacks {
    void* context = nullptr;
    bool (*capture)(void* context, bool on) = nullptr;
    void (*suppress)(void* context, uint32_t control) = nullptr;
    void (*notice)(void* context, const char* text) = nullptr;
};

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(const LocalMouseCallbacks& callbacks) : cb_(callbacks) {}

    bool install(const PSXModMousePolicy* policy);
    bool installed() const { return policy_.on_event != nullptr; }
    void clear();
    int persistent_capture(bool on);
    int capture_across_transitions(bool on);

    void update(uint64_t now, const LocalMouseHost& host);
    void reset() { release(true); }
    // A press or release of a control; true when the policy consumed it.
    bool control(uint32_t control, bool down, bool repeat, uint64_t t);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    bool wheel(uint64_t t, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t* x, uint8_t* y);
    // Lost releases found at a frame start.
    void sync_left(bool left_down);
    void hold_lost() { hold_release(0); }
    void dispatch(uint32_t kind, uint64_t t, double x, double y) const;

    uint32_t hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }
    const LocalMouseHost& host() const { return host_; }

private:
    void release(bool notify);
    void suspend();
    // When the full conditions fail while captured.
    void suspend_or_release();
    bool valid_time(uint64_t t, uint64_t now);
    bool transition_mode() const { return persistent_ && across_; }
    bool left_press(bool repeat, uint64_t t);
    void left_release(uint64_t t);
    void hold_press(bool repeat, uint64_t t);
    void hold_release(uint64_t t);
    void end_hold(uint64_t t);

    LocalMouseCallbacks cb_;
    PSXModMousePolicy policy_{};
    LocalMouseHost host_{};
    uint64_t now_ = 0, last_ = 0, epoch_ = 0;
    bool has_now_ = false, has_last_ = false, captured_ = false, hold_down_ = false, hold_latch_ = false;
    bool left_down_ = false, click_captured_ = false, hold_active_ = false, bound_notice_shown_ = false;
    bool failure_notice_shown_ = false, persistent_ = false, across_ = false, suspended_ = false;
};

}  // namespace psx
