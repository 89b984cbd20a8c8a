/*
 * Exercises the pause stack, the draw hooks, the input sink, the video comparisons and the menu
 * provider registry through their C functions. Their state is process-wide and outlives a test, so
 * the tests hand it back empty: no pause reasons, null callbacks, no provider. Draw callbacks
 * record into the context pointer registered with them, which shows both that a draw ran and which
 * registration it used. Those contexts are locals of the tests, so a callback has to be gone from
 * its hook before its context leaves scope.
 */
#include "host/ingame/host_hooks.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/ingame/host_pause.h"

namespace {

// Pops down to depth 0 and removes the refusal probe. Pause tests call it first, so leftovers
// cannot shift their depths, and last, so a refusing probe does not reach later tests.
void empty_pause() {
    while (psx_host_pause_depth() > 0) psx_host_pause_pop();
    psx_host_pause_set_refuse_probe(nullptr);
}

TEST(HostPause, NineReasonsKeepEightAndTheInnermostNamesTheEighth) {
    empty_pause();
    static const char* const names[9] = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_host_pause_push(names[i]), 1) << i;
    // The stack holds eight reasons. The ninth push returns 0 and changes nothing, so it must not
    // be matched by a pop: one pop here removes r8 and uncovers r7.
    EXPECT_EQ(psx_host_pause_push(names[8]), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "r8");
    psx_host_pause_pop();
    EXPECT_STREQ(psx_host_pause_reason(), "r7");
    empty_pause();
}

TEST(HostPause, NullReasonProbeAndEmptyPop) {
    empty_pause();
    psx_host_pause_pop();  // at depth 0: nothing
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    // A null reason is accepted and reads back as "host", which keeps a null result for the empty
    // stack.
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    // Static because the probe is a plain function pointer: a lambda that captured a local would
    // not convert to one.
    static std::string asked;
    psx_host_pause_set_refuse_probe([](const char* reason) {
        asked = reason ? reason : "(null)";
        return 1;  // a netplay match refuses every pause
    });
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(asked, "overlay");
    // Still 1 from the null-reason push; the refused push added nothing.
    EXPECT_EQ(psx_host_pause_depth(), 1);
    empty_pause();
}

struct DrawLog {
    std::vector<std::string> calls;
};

// Logs a draw as "WxH" in the DrawLog given as context, so one comparison covers both the number
// of draws and their sizes.
void note_draw(int w, int h, void* ctx) {
    static_cast<DrawLog*>(ctx)->calls.push_back(std::to_string(w) + "x" + std::to_string(h));
}

TEST(HostHooks, DrawsNeedBothSizesPositive) {
    DrawLog overlay, hud;
    psx_host_overlay_set_draw_cb(note_draw, &overlay);
    EXPECT_EQ(psx_host_set_hud_draw_cb(note_draw, &hud), 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // Zero and negative sizes are dropped before the callback runs; one of each is tried, on
    // different hooks.
    psx_host_overlay_draw(0, 600);
    psx_host_hud_draw(800, -1);
    EXPECT_TRUE(overlay.calls.empty());
    EXPECT_TRUE(hud.calls.empty());
    psx_host_hud_draw(800, 600);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(hud.calls, std::vector<std::string>{"800x600"});
    EXPECT_EQ(overlay.calls, std::vector<std::string>{"640x480"});
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

// Context for callbacks that change their own hook while it is drawing; its fields tell afterwards
// how far the callback got.
struct SelfReplacing {
    DrawLog log;
    void* ctx_after_replace = nullptr;
    // Neither 0 nor 1, so a HUD callback that never ran cannot pass for a setter result.
    int hud_result = -1;
};

void replace_from_inside(int, int, void* ctx) {
    auto* s = static_cast<SelfReplacing*>(ctx);
    // Would never return if the setter waited for this draw to end.
    psx_host_overlay_set_draw_cb(note_draw, &s->log);
    // Reached once the setter has returned, so a non-null value also proves that the call came
    // back.
    s->ctx_after_replace = ctx;
}

void hud_replace_from_inside(int, int, void* ctx) {
    static_cast<SelfReplacing*>(ctx)->hud_result = psx_host_set_hud_draw_cb(nullptr, nullptr);
}

TEST(HostHooks, ReplacingACallbackFromInsideItReturnsAtOnce) {
    SelfReplacing s;
    psx_host_overlay_set_draw_cb(replace_from_inside, &s);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(s.ctx_after_replace, &s);  // the running draw kept its own context
    EXPECT_TRUE(s.log.calls.empty());
    psx_host_overlay_draw(320, 240);  // the replacement draws from now on
    EXPECT_EQ(s.log.calls, std::vector<std::string>{"320x240"});
    psx_host_set_hud_draw_cb(hud_replace_from_inside, &s);
    psx_host_hud_draw(10, 10);
    // Clearing the hook from inside its own running draw returns 1, whereas the plain install in
    // the test above returned 0.
    EXPECT_EQ(s.hud_result, 1);
    // The HUD hook needs no such call, as its callback removed itself.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}

// Draws again just on the first call, when the count goes from 0 to 1. The nested call makes it 2
// and stops, which bounds the recursion.
void draw_nested(int w, int h, void* ctx) {
    if (++*static_cast<int*>(ctx) == 1) psx_host_overlay_draw(w, h);
}

TEST(HostHooks, ADrawInsideADrawOfTheSameHookRunsAndLeavesNothingInFlight) {
    int draws = 0;
    psx_host_overlay_set_draw_cb(draw_nested, &draws);
    psx_host_overlay_draw(8, 8);
    EXPECT_EQ(draws, 2);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);  // would wait for ever on a draw left counted
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

struct Counter {
    // Atomic because the presenter thread adds to it while the test thread polls it.
    std::atomic<int> draws{0};
    int tag;
};

void count_draw(int, int, void* ctx) {
    auto* c = static_cast<Counter*>(ctx);
    // Relaxed order is enough: the count publishes no other data.
    c->draws.fetch_add(1, std::memory_order_relaxed);
}

// A presenter thread draws while another thread keeps replacing both
// callbacks; the sanitizer builds of this suite check the handover.
TEST(HostHooks, PresenterDrawsWhileAnotherThreadSwapsCallbacks) {
    Counter a{{0}, 1}, b{{0}, 2};
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        while (!stop.load()) {
            psx_host_hud_draw(640, 480);
            psx_host_overlay_draw(640, 480);
        }
    });
    // Swap until the presenter has drawn through the swaps many times and
    // through each callback at least once (the scheduler may let one run of
    // draws land on the same callback for a long while).
    auto enough = [&] { return a.draws.load() > 0 && b.draws.load() > 0 && a.draws.load() + b.draws.load() >= 2000; };
    // The cap turns a presenter that never reaches both counters into failed expectations below
    // instead of an endless loop.
    for (int i = 0; !enough() && i < 50000000; ++i) {
        // Odd passes install a, even ones b, so neighbouring passes hand over between two
        // different contexts.
        Counter* c = (i & 1) ? &a : &b;
        psx_host_overlay_set_draw_cb(count_draw, c);
        psx_host_set_hud_draw_cb(count_draw, c);
        // On passes 0, 7, 14 and so on the overlay hook stays empty until the next pass, so the
        // presenter can also meet a cleared hook.
        if (i % 7 == 0) psx_host_overlay_set_draw_cb(nullptr, nullptr);
    }
    stop.store(true);
    presenter.join();
    // Both hooks still point at a or b, which end with this test.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    EXPECT_GT(a.draws.load(), 0);
    EXPECT_GT(b.draws.load(), 0);
}

TEST(HostHooks, InputSinkAndCapture) {
    int dummy_event = 0;
    EXPECT_EQ(psx_host_input_sink_dispatch(&dummy_event), 0);  // no sink
    static int seen = 0;
    // The sink returns the value its context points to, so changing dummy_event changes the sink's
    // answer without registering it again.
    psx_host_set_input_sink([](const void*, void* ctx) { return ++seen, *static_cast<int*>(ctx); }, &dummy_event);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&dummy_event), 0);
    dummy_event = 7;
    // The sink's 7 comes back as 1: dispatch reports handled or not, not the raw value.
    EXPECT_EQ(psx_host_input_sink_dispatch(&dummy_event), 1);
    // Two calls, for the values 0 and 7. The null event and the dispatch without a sink did not
    // reach it.
    EXPECT_EQ(seen, 2);
    psx_host_set_input_sink(nullptr, nullptr);
    EXPECT_EQ(psx_host_input_sink_dispatch(&dummy_event), 0);
    // Any nonzero value would do as "on"; 5 shows that the query answers with 1 and not the stored
    // number.
    psx_host_set_ui_capture(5);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST(HostHooks, VideoComparisons) {
    const PsxHostVideoSettings base{0, 0, 1, 2, 2, 0, 0, 1000};
    // One changed setting against base, with the mask expected from each comparison; the last two
    // fields differ in the final argument, 0 or 1.
    struct Case {
        const char* what;
        PsxHostVideoSettings other;
        uint32_t live, restart, backend, backend_ignoring;
    };
    const Case cases[] = {
        {"same", base, 0, 0, 0, 0},
        {"fullscreen", {1, 0, 1, 2, 2, 0, 0, 1000}, 0x01, 0, 0, 0},
        {"frame generation", {0, 1, 1, 2, 2, 0, 0, 1000}, 0x40, 0, 0, 0},
        {"internal resolution", {0, 0, 1, 4, 2, 0, 0, 1000}, 0x80, 0, 0x2, 0},
        {"supersampling", {0, 0, 1, 2, 2, 0, 0, 2000}, 0x80, 0, 0x2, 0},
        {"renderer", {0, 0, 2, 2, 2, 0, 0, 1000}, 0, 0x1, 0x1, 0x1},
        {"scale", {0, 0, 1, 2, 3, 0, 0, 1000}, 0, 0x2, 0x2, 0x2},
        {"present thread", {0, 0, 1, 2, 2, 0, 1, 1000}, 0, 0x4, 0x4, 0x4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_host_video_live_changes(&base, &c.other), c.live) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits(&base, &c.other), c.restart) << c.what;
        // With 0 as last argument, resolution and supersampling count as restart bit 0x2; with 1
        // they drop out. Internal resolution 2 to 4 thus gives live 0x80, restart 0, backend 0x2,
        // then 0.
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &c.other, 0), c.backend) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &c.other, 1), c.backend_ignoring) << c.what;
    }
    // A null side gives 0, the same answer as two equal settings.
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0u);
    EXPECT_EQ(psx_host_video_restart_bits(&base, nullptr), 0u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(nullptr, nullptr, 0), 0u);
}

TEST(HostHooks, RegistryRefusesOtherVersions) {
    const PsxMenuProvider v2{2, "future", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(psx_menu_set_provider(&v2), 0);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    const PsxMenuProvider v1{1, "one", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(psx_menu_set_provider(&v1), 1);
    // The registry hands back the very pointer it was given, so a record has to outlive its
    // registration; v1 is unregistered before it leaves scope.
    EXPECT_EQ(psx_menu_provider(), &v1);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    int ops = 0;
    psx_menu_set_disc_ops(&ops);
    EXPECT_EQ(psx_menu_disc_ops(), &ops);
    psx_menu_set_disc_ops(nullptr);
}

}  // namespace
