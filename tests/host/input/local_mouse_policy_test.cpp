// The local mouse policy's rules with injected times and host facts, and
// fake capture, suppress and notice callbacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/input/mouse/local_mouse.h"
#include "host/input/mouse/local_mouse_policy.h"

namespace {

using psx::LocalMouseHost;
using psx::LocalMousePolicy;

// Times are in nanoseconds, so this is one millisecond.
constexpr uint64_t kMs = 1'000'000;
// Starting ten seconds in keeps the subtractions in the age checks far from unsigned wraparound.
constexpr uint64_t kT0 = 10'000 * kMs;

// Collects what the policy reports and holds the answers it gets back. It is a file-level object
// because the mod callbacks take no user pointer through which a fixture could be reached.
struct Seen {
    // In these tests capture reports kind 1, losing or suspending it 0, motion 2, and pressing and
    // releasing the right button 3 and 4.
    std::vector<uint32_t> events;  // kinds
    std::vector<uint64_t> event_times;
    std::vector<std::string> notices;
    std::vector<uint32_t> suppressed;
    std::vector<bool> captures;
    bool capture_ok = true;
    int32_t allow = 1;
    // The last two values are the stick position the tests expect back, x 200 and y 60.
    PSXModMouseSample answer{16, 1, 200, 60};
};
Seen s;

int32_t allow(uint32_t) {
    return s.allow;
}
void on_event(const PSXModMouseEvent* e) {
    s.events.push_back(e->kind);
    s.event_times.push_back(e->time_ns);
}
void sample(uint64_t, PSXModMouseSample* out) {
    *out = s.answer;
}

const PSXModMousePolicy kPolicy{32, 1, allow, on_event, sample};

// Host facts under which capture is allowed. Tests copy this and change one field, so a refusal
// can be traced to that field.
LocalMouseHost ready() {
    LocalMouseHost h;
    h.live = h.focused = h.pad_valid = h.pad_analog = 1;
    return h;
}

class MousePolicy : public ::testing::Test {
protected:
    // The recorder is reset before install so that nothing from an earlier test remains. Events
    // from the first update are discarded, which lets the tests compare complete event lists.
    void SetUp() override {
        s = Seen{};
        ASSERT_TRUE(p_.install(&kPolicy));
        p_.update(kT0, ready());
        s.events.clear();
        s.event_times.clear();
    }
    static psx::LocalMouseCallbacks callbacks() {
        psx::LocalMouseCallbacks cb;
        // Only taking the mouse can be made to fail. Giving it back always reports success.
        cb.capture = [](void*, bool on) {
            s.captures.push_back(on);
            return on ? s.capture_ok : true;
        };
        cb.suppress = [](void*, uint32_t c) { s.suppressed.push_back(c); };
        cb.notice = [](void*, const char* text) { s.notices.push_back(text); };
        return cb;
    }
    // The host updates the policy before every event it hands over.
    void at(uint64_t t, const LocalMouseHost& h = ready()) { p_.update(t, h); }
    void capture_at(uint64_t t) {
        at(t);
        ASSERT_TRUE(p_.control(psx::kMouseLeft, true, false, t));
        ASSERT_TRUE(p_.captured());
    }
    LocalMousePolicy p_{callbacks()};
};

TEST_F(MousePolicy, InstallRefusesInvalidRecordsAndASecondPolicy) {
    LocalMousePolicy fresh{callbacks()};
    // Each record breaks one rule and is otherwise valid: a size one below 32, mode 3, no allow
    // callback, no sample callback. A shared defect would hide which rule refused it.
    PSXModMousePolicy bad[4] = {kPolicy, kPolicy, kPolicy, kPolicy};
    bad[0].struct_size = 31;
    bad[1].mode = 3;
    bad[2].allow = nullptr;
    bad[3].sample = nullptr;
    EXPECT_FALSE(fresh.install(nullptr));
    for (const PSXModMousePolicy& b : bad) EXPECT_FALSE(fresh.install(&b));
    EXPECT_FALSE(fresh.installed());
    // The refusal here comes from the policy p_ already holds, since the same record was accepted
    // in SetUp.
    EXPECT_FALSE(p_.install(&kPolicy));
    EXPECT_TRUE(p_.installed());
}

TEST_F(MousePolicy, WithoutPersistentCaptureTheStickFollowsTheHeldButton) {
    capture_at(kT0 + kMs);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{1}));
    EXPECT_EQ(s.suppressed, (std::vector<uint32_t>{psx::kMouseLeft}));
    // 128 is the stick's centre. While captured, sample overwrites both values with the answer;
    // after release it has to leave them as they are.
    uint8_t x = 128, y = 128;
    p_.sample(kT0 + 2 * kMs, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 60);
    at(kT0 + 3 * kMs);
    EXPECT_TRUE(p_.control(psx::kMouseLeft, false, false, kT0 + 3 * kMs));  // the click's release is taken too
    EXPECT_FALSE(p_.captured());
    EXPECT_EQ(s.events.back(), 0u);
    x = y = 128;
    p_.sample(kT0 + 4 * kMs, &x, &y);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(s.captures, (std::vector<bool>{true, false}));
}

TEST_F(MousePolicy, StartSuspendsOnceAndReleaseResumesWithAFreshEpoch) {
    ASSERT_EQ(p_.persistent_capture(true), 1);
    ASSERT_EQ(p_.capture_across_transitions(true), 1);
    capture_at(kT0 + kMs);
    at(kT0 + 2 * kMs);
    // With persistent capture on, releasing the button no longer ends the capture, unlike in the
    // test above.
    p_.control(psx::kMouseLeft, false, false, kT0 + 2 * kMs);
    ASSERT_TRUE(p_.captured());
    s.events.clear();
    LocalMouseHost start = ready();
    start.start_held = 1;
    // Start stays held over two updates but must report only one event. The capture itself is
    // kept, so no new click is needed afterwards.
    p_.update(kT0 + 10 * kMs, start);
    p_.update(kT0 + 20 * kMs, start);
    EXPECT_TRUE(p_.suspended());
    EXPECT_TRUE(p_.captured());
    EXPECT_EQ(s.events, (std::vector<uint32_t>{0}));
    p_.update(kT0 + 30 * kMs, ready());
    EXPECT_FALSE(p_.suspended());
    // Motion stamped before the resume is dropped quietly; after it, it is delivered.
    p_.motion(kT0 + 25 * kMs, kT0 + 30 * kMs, 5, 0);
    EXPECT_TRUE(p_.captured());
    // A stamp equal to the resume time of 30 ms already counts as fresh. The resume adds no event
    // of its own, which leaves 0 and 2 in the list.
    p_.motion(kT0 + 30 * kMs, kT0 + 30 * kMs, 5, 0);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{0, 2}));
}

TEST_F(MousePolicy, ReleasesOnOwnStickStaleMotionAndEscape) {
    capture_at(kT0 + kMs);
    LocalMouseHost moved = ready();
    moved.sticks_moved = 1;
    at(kT0 + 2 * kMs, moved);
    EXPECT_FALSE(p_.captured());

    // The capture ended while the left button was still down, so its release is delivered before
    // capture_at presses it again.
    at(kT0 + 3 * kMs);
    p_.control(psx::kMouseLeft, false, false, kT0 + 3 * kMs);
    capture_at(kT0 + 4 * kMs);
    const uint64_t now = kT0 + 200 * kMs;
    at(now);
    p_.motion(kT0 + 5 * kMs, now, 1, 1);  // 195 ms old: fresh
    EXPECT_TRUE(p_.captured());
    const uint64_t later = now + 60 * kMs;
    at(later);
    // The stamp is just under kT0 + 10 ms, well after the capture at 4 ms. It is thus the age of
    // the motion, not its order relative to the capture, that ends the capture.
    p_.motion(later - 250 * kMs - 1, later, 1, 1);  // 250 ms and 1 ns old
    EXPECT_FALSE(p_.captured());

    at(later + kMs);
    p_.control(psx::kMouseLeft, false, false, later + kMs);
    capture_at(later + 2 * kMs);
    s.suppressed.clear();
    at(later + 3 * kMs);
    // Escape is taken and suppressed only while it ends a capture. Without one, the second press
    // below returns false and stays available to others.
    EXPECT_TRUE(p_.control(psx::kMouseEscape, true, false, later + 3 * kMs));
    EXPECT_FALSE(p_.captured());
    EXPECT_EQ(s.suppressed, (std::vector<uint32_t>{psx::kMouseEscape}));
    at(later + 4 * kMs);
    EXPECT_FALSE(p_.control(psx::kMouseEscape, true, false, later + 4 * kMs));
}

TEST_F(MousePolicy, NoticesShowOnce) {
    LocalMouseHost bound = ready();
    bound.hold_bound = 1;
    at(kT0 + kMs, bound);
    at(kT0 + 2 * kMs, bound);
    EXPECT_EQ(s.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
    // A bound hold control never begins a hold.
    at(kT0 + 3 * kMs, bound);
    ASSERT_TRUE(p_.control(psx::kMouseLeft, true, false, kT0 + 3 * kMs));
    at(kT0 + 4 * kMs, bound);
    p_.control(psx::kMouseRight, true, false, kT0 + 4 * kMs);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{1}));
    // A reset ends the capture but keeps the policy installed, as the presses below are still
    // taken.
    p_.reset();
    p_.control(psx::kMouseLeft, false, false, 0);

    s.notices.clear();
    s.capture_ok = false;
    for (uint64_t t : {kT0 + 10 * kMs, kT0 + 12 * kMs}) {
        at(t);
        // A failed capture still consumes the click. The second round checks that the notice is
        // not repeated.
        EXPECT_TRUE(p_.control(psx::kMouseLeft, true, false, t));
        EXPECT_FALSE(p_.captured());
        at(t + kMs);
        p_.control(psx::kMouseLeft, false, false, t + kMs);
    }
    EXPECT_EQ(s.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));
}

TEST_F(MousePolicy, HoldEventsWhileCaptured) {
    capture_at(kT0 + kMs);
    at(kT0 + 2 * kMs);
    p_.control(psx::kMouseRight, true, false, kT0 + 2 * kMs);
    at(kT0 + 3 * kMs);
    p_.control(psx::kMouseRight, false, false, kT0 + 3 * kMs);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(s.event_times[1], kT0 + 2 * kMs);
}

TEST(LocalMouseLayer, SecondInstallPrintsTheRejection) {
    // This test goes through the process-wide layer and has no fixture, so it resets the recorder
    // itself and must clear the policy at the end.
    s = Seen{};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 0);
    // An argument other than 0 or 1 is refused without a message, so the captured text holds just
    // the one line from the second install.
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or one is "
              "already registered)\n");
    psx_local_mouse_clear();
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);  // needs a policy
}

}  // namespace
