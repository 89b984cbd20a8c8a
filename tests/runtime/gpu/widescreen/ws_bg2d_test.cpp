#include "runtime/gpu/gpu_ws_bg2d.h"

#include <gtest/gtest.h>

#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

constexpr uint32_t kLayers = 0x80090000u;
constexpr uint32_t kRing = 0x800A0000u;
constexpr uint32_t kMapSize = 0x800B0000u;
constexpr uint32_t kStride = 0x800B0004u;
constexpr uint32_t kBlockMap = 0x800C0000u;
constexpr uint32_t kTiles = 0x800D0000u;

// Native wide at 16:9 on the 320-wide display: L = R = 53. Three layers of
// 84 bytes, 64-column rings; one map of two blocks per row.
class WsBg2dTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        widen(16, 9, 2);
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, 64, 3, 84, 1000);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_bg2d_set_parent_links(1);
        gpu_ws_qurn_set_freshfix(0);
        for (int layer = 0; layer < 3; ++layer)
            guest_write_word(kLayers + 84u * layer + 0x50, 0x00FF0000u);  // no parent
    }
    void TearDown() override {
        gpu_ws_qurn_set_freshfix(1);
        gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
        WsTest::TearDown();
    }
};

}  // namespace

TEST_F(WsBg2dTest, HooksAddTheColumnsOfBothMargins) {
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 63), 62);
    EXPECT_EQ(psx_ws_qurn_bg_startcol(2), 62);
    EXPECT_EQ(psx_ws_bg2d_undercap(900, 500), 1) << "the configured packet cap";
    EXPECT_EQ(psx_ws_qurn_bg_bufbase(77), 77);

    // L 0 (a view anchored at the left): start column and x unchanged.
    gpu_ws_set_manual_view_anchor(1, -53);
    ++s_frame_count;  // the per-frame work must not resample over a manual view
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21 + 0 + 7);
    WsLayerView v{};
    ws_bg2d_layer_view(0, &v);
    ASSERT_EQ(v.left, 0);
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 63), 2);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    gpu_ws_set_manual_view_anchor(0, 0);

    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_undercap(900, 500), 0) << "not widened: the game's cap";
}

TEST_F(WsBg2dTest, HostArenaKeepsEveryHookAtItsInput) {
    gpu_ws_bg2d_set_host_arena(0x80100010u, 4096);
    EXPECT_EQ(gpu_ws_bg2d_host_size(), 0u) << "base not 32-byte aligned";
    gpu_ws_bg2d_set_host_arena(0x80100000u, 4096);
    ASSERT_EQ(gpu_ws_bg2d_host_size(), 4096u);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_startcol(5, 63), 5);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
    EXPECT_EQ(psx_ws_bg2d_undercap(900, 1000), 1);

    // A packet in the second slot carrying the marker.
    guest_write_word(0x00100020u + 4 + 24, kBg2dArenaMarker + 1);
    g_gpu.gp0_cmd_source_addr = 0x80100024u;
    EXPECT_EQ(ws_bg2d_host_packet(), 0x00100020u);
    guest_write_word(0x00100020u + 4 + 24, 7);
    EXPECT_EQ(ws_bg2d_host_packet(), 0u);
}

TEST_F(WsBg2dTest, ParentIndexMustNameAnotherLayer) {
    guest_write_word(kLayers + 84u + 0x50, 0x00030000u);  // layer 1: parent 3 of 3
    EXPECT_EQ(ws_bg2d_parent(1), -1);
    guest_write_word(kLayers + 84u + 0x50, 0x00020000u);
    EXPECT_EQ(ws_bg2d_parent(1), 2);
}

// A synthetic map: two blocks per row; block 1 holds tiles 0x1000 + r x 16 + c.
TEST_F(WsBg2dTest, RingRefillAgreesWithValidation) {
    gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, 64, 1, 84, 1000);
    guest_write_word(0x1F800004u, kBlockMap);
    guest_write_word(0x1F800008u, kTiles);
    guest_write_word(kMapSize, 2);
    guest_write_word(kStride, 0);
    guest_write_word(kBlockMap, 0x01010101u);
    guest_write_word(kBlockMap + 4, 0x01010101u);
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; c += 2)
            guest_write_word(kTiles + 512 + r * 32 + c * 2,
                             (0x1000 + r * 16 + c) | ((0x1000 + r * 16 + c + 1) << 16));
    // Layer 0 scrolled to x 100, y 40, blocks 0..1.
    guest_write_word(kLayers + 0x08, 100u << 16);
    guest_write_word(kLayers + 0x0C, 40u << 16);
    guest_write_word(kLayers + 0x4C, 0x00010000u);  // first 0 at 0x4D, last 1 at 0x4E

    int32_t bad = -1;
    const int32_t compared = gpu_ws_qurn_validate(&bad);
    EXPECT_EQ(compared, 21 * 18);
    EXPECT_EQ(bad, 21 * 18) << "an empty ring differs everywhere";

    gpu_ws_qurn_set_freshfix(1);
    psx_ws_qurn_bg_refill_all();
    EXPECT_EQ(gpu_ws_qurn_refill_cols(), 4 + 21 + 4);
    EXPECT_EQ(gpu_ws_qurn_validate(&bad), compared);
    EXPECT_EQ(bad, 0);
}
