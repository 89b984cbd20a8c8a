// The turbo-loads gate, the load transition ring and automatic movie
// skipping; the disc and decoder answers are the test's.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/load_acceleration.h"
#include "host/frame/vblank_routine.h"
#include "host/session/session_mods.h"
#include "runtime/include/psx_memory.h"

namespace {

struct Disc {
    int started = 1, load = 0, read_now = 0, read_active = 0, xa_stream = 0, boot_turbo = 0, netplay = 0;
    uint32_t decodes = 0;
    int pad_word = -1;
    std::vector<std::pair<uint32_t, uint16_t>> halves;
    uint8_t movie = 0;
};
Disc s_disc;

}  // namespace

extern "C" {
int __wrap_fntrace_is_game_started(void) {
    return s_disc.started;
}
int __wrap_cdrom_load_in_progress(void) {
    return s_disc.load;
}
int __wrap_cdrom_data_load_read_now(void) {
    return s_disc.read_now;
}
int __wrap_cdrom_data_read_active(void) {
    return s_disc.read_active;
}
int __wrap_cdrom_xa_stream_active(void) {
    return s_disc.xa_stream;
}
int __wrap_psx_bios_hle_boot_turbo_active(void) {
    return s_disc.boot_turbo;
}
int __wrap_psx_netplay_active(void) {
    return s_disc.netplay;
}
uint32_t __wrap_mdec_get_decode_count(void) {
    return s_disc.decodes;
}
void __wrap_sio_set_pad_state_slot(int, int word) {
    s_disc.pad_word = word;
}
uint8_t __wrap_psx_read_byte(uint32_t) {
    return s_disc.movie;
}
void __wrap_psx_host_write_half(uint32_t address, uint16_t value) {
    s_disc.halves.emplace_back(address, value);
}
}

namespace {

class LoadAccel : public ::testing::Test {
  protected:
    void SetUp() override {
        s_disc = Disc{};
        load_acceleration_reset_for_test();
        g_turbo_loads_enabled = 1;
        g_turbo_load_release_frames = 6;
        g_turbo_load_wall_multiplier = 0;
        g_auto_skip_fmv = 0;
        g_fmv_skip_total_table = 0;
        g_fmv_skip_no_xa = 0;
        g_fmv_skip_end_total = 3;
    }
    void TearDown() override {
        g_turbo_loads_enabled = 0;
        g_auto_skip_fmv = 0;
        g_fmv_skip_total_table = 0;
    }
};

TEST(TurboGate, ArmsOnTheFortiethReadOfSixtyFramesAndReleasesAfterTheHold) {
    TurboLoadsGate g{};
    for (int i = 0; i < 39; ++i) EXPECT_EQ(turbo_loads_gate_step(&g, 1, 0, 6), 0);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(turbo_loads_gate_step(&g, 0, 0, 6), 0);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 0) << "the 39 reads left the 60-frame window";
    // 39 reads spread over 60 frames still do not arm.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(turbo_loads_gate_step(&g, i < 39, 0, 6), 0) << i;
    turbo_loads_gate_reset(&g);
    for (int i = 0; i < 39; ++i) ASSERT_EQ(turbo_loads_gate_step(&g, 1, 0, 6), 0);
    EXPECT_EQ(turbo_loads_gate_step(&g, 1, 0, 6), 1) << "the 40th read arms";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(turbo_loads_gate_step(&g, 0, 0, 6), 1) << "release frame " << i;
    EXPECT_EQ(turbo_loads_gate_step(&g, 0, 0, 6), 0);
    EXPECT_EQ(g.armed, 0);
    EXPECT_EQ(turbo_loads_gate_step(&g, 1, 0, 6), 0) << "needs 40 reads again";
    turbo_loads_gate_reset(&g);
    for (int i = 0; i < 40; ++i) turbo_loads_gate_step(&g, 1, 0, 0);
    EXPECT_EQ(turbo_loads_gate_step(&g, 0, 1, 0), 1) << "a load in progress keeps it";
    EXPECT_EQ(turbo_loads_gate_step(&g, 0, 0, 0), 0) << "release 0 ends on the first idle frame";
}

TEST(TurboGate, IsAllowedOnlyWhenEnabledAndNothingElseOwnsTheFrame) {
    EXPECT_EQ(turbo_loads_gate_allowed(1, 0, 0, 0), 1);
    EXPECT_EQ(turbo_loads_gate_allowed(0, 0, 0, 0), 0);
    EXPECT_EQ(turbo_loads_gate_allowed(1, 1, 0, 0), 0);
    EXPECT_EQ(turbo_loads_gate_allowed(1, 0, 1, 0), 0);
    EXPECT_EQ(turbo_loads_gate_allowed(1, 0, 0, 1), 0);
}

TEST_F(LoadAccel, SessionTurboPresentsOneFrameInThirtyAndRecordsOnlyChanges) {
    s_disc.read_now = s_disc.read_active = s_disc.load = 1;
    int turbo_frames = 0, presented = 0;
    for (int i = 0; i < 100; ++i) {
        if (host_load_accel_turbo()) {
            ++turbo_frames;
            if (!host_load_accel_skip_present()) ++presented;
        }
    }
    EXPECT_EQ(turbo_frames, 61);
    EXPECT_EQ(g_turbo_loads_frames, 61u);
    EXPECT_EQ(presented, 2) << "frames 30 and 60 of the turbo run";
    EXPECT_EQ(load_transition_total(), 2u) << "the first frame, then the 40th when turbo came on";
    LoadTransition t;
    ASSERT_TRUE(load_transition_get(1, &t));
    EXPECT_EQ(t.turbo, 1);
    EXPECT_EQ(t.window_reads, 40);
    EXPECT_EQ(t.loading, 1);
    EXPECT_FALSE(load_transition_get(2, &t));
}

TEST_F(LoadAccel, TransitionsAreReadBySequenceNumberWhileKept) {
    s_disc.started = 1;
    for (uint32_t f = 1; f <= 600; ++f) {
        s_frame_count = f;
        s_disc.read_active = static_cast<int>(f & 1u);  // a transition every frame
        host_load_accel_turbo();
    }
    const uint64_t total = load_transition_total();
    ASSERT_EQ(total, 600u);
    LoadTransition t{};
    EXPECT_EQ(load_transition_get(total, &t), 0) << "not written yet";
    ASSERT_EQ(load_transition_get(total - 1, &t), 1);
    EXPECT_EQ(t.frame, 600u);
    ASSERT_EQ(load_transition_get(total - 512, &t), 1) << "the oldest kept";
    EXPECT_EQ(t.frame, 89u);
    EXPECT_EQ(load_transition_get(total - 513, &t), 0) << "overwritten";
    EXPECT_EQ(load_transition_get(0, &t), 0);
}

TEST_F(LoadAccel, NetplayNeverAllowsTurboButTheBiosBootTurboForcesIt) {
    s_disc.netplay = 1;
    s_disc.read_now = s_disc.load = 1;
    for (int i = 0; i < 80; ++i) ASSERT_EQ(host_load_accel_turbo(), 0);
    s_disc.boot_turbo = 1;
    EXPECT_EQ(host_load_accel_turbo(), 1);
}

TEST_F(LoadAccel, AnXaMovieIsSkippedThreeMoreFramesAfterTheLastDecode) {
    g_auto_skip_fmv = 1;
    s_disc.xa_stream = 1;
    s_disc.decodes = 5;
    EXPECT_EQ(host_movie_skip_active(), 1);
    EXPECT_EQ(s_disc.pad_word, 0xFFF7) << "no table: Start held on pad 1";
    int more = 0;
    for (int i = 0; i < 6; ++i) more += host_movie_skip_active();
    EXPECT_EQ(more, 3);
    s_disc.decodes = 6;
    g_fmv_skip_total_table = 0x80010000;
    g_fmv_skip_movie_id = 0x80020000;
    s_disc.movie = 7;
    EXPECT_EQ(host_movie_skip_active(), 1);
    ASSERT_EQ(s_disc.halves.size(), 1u);
    EXPECT_EQ(s_disc.halves[0], (std::pair<uint32_t, uint16_t>{0x80010000 + 14, 3}));
    s_disc.xa_stream = 0;
    s_disc.decodes = 7;
    EXPECT_EQ(host_movie_skip_active(), 0) << "no XA and no-XA skipping off";
}

}  // namespace
