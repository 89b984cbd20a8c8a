// The Vulkan renderer's device-free decisions, case by case.
#include "runtime/gpu/vulkan/vk_rules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vkrules;

namespace {

constexpr uint32_t kImmediate = 0, kMailbox = 1, kFifo = 2;

// Bit i of each mask stands for queue family i. With both masks at 1, family 0 can draw and
// present.
DeviceCandidate integrated(uint32_t graphics = 1, uint32_t present = 1) {
    return DeviceCandidate{0, 4, graphics, present};
}
DeviceCandidate discrete(uint32_t graphics = 1, uint32_t present = 1) {
    return DeviceCandidate{1, 4, graphics, present};
}

TEST(VkRules, DeviceChoice) {
    struct Case {
        const char* name;
        std::vector<DeviceCandidate> devices;
        int device, family;
    };
    std::vector<DeviceCandidate> nine(8, integrated(1, 0));  // none of the first eight can present
    nine.push_back(discrete());
    // A device needs one family that is in both masks: 0b011 & 0b110 leaves family 1, while 0b01 &
    // 0b10 leaves nothing, so even a discrete device is refused. Equal candidates go to the lower
    // index.
    const std::vector<Case> cases = {
        {"integrated then discrete", {integrated(), discrete()}, 1, 0},
        {"two discrete", {discrete(), discrete()}, 0, 0},
        {"two integrated", {integrated(), integrated()}, 0, 0},
        {"ninth device never seen", nine, -1, -1},
        {"later graphics family presents", {DeviceCandidate{0, 3, 0b011, 0b110}}, 0, 1},
        {"compute-only family presents", {DeviceCandidate{1, 2, 0b01, 0b10}}, -1, -1},
        {"nothing", {}, -1, -1},
    };
    for (const Case& c : cases) {
        const DevicePick p = choose_device(c.devices.data(), static_cast<uint32_t>(c.devices.size()));
        EXPECT_EQ(p.device, c.device) << c.name;
        EXPECT_EQ(p.family, c.family) << c.name;
    }
}

// Request 1 looks for MAILBOX and request 0 for IMMEDIATE. Vulkan requires surfaces to support
// FIFO, so it is a valid answer when the wanted mode is missing.
TEST(VkRules, PresentModeFallsBackToFifo) {
    struct Case {
        int request;
        std::vector<uint32_t> modes;
        uint32_t expected;
    };
    std::vector<uint32_t> late_mailbox(8, kFifo);
    late_mailbox.push_back(kMailbox);
    const Case cases[] = {
        {1, {kFifo, kImmediate}, kFifo},        // no MAILBOX
        {0, {kFifo, kMailbox}, kFifo},          // no IMMEDIATE
        {1, {kImmediate, kMailbox}, kMailbox},  // vsync without tearing
        {0, {kFifo, kImmediate}, kImmediate},   // no vertical sync
        {1, late_mailbox, kFifo},               // only the first eight modes count
        {1, {}, kFifo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_present_mode(c.request, c.modes.data(), static_cast<uint32_t>(c.modes.size())),
                  c.expected)
            << "request " << c.request << " with " << c.modes.size() << " modes";
    }
}

TEST(VkRules, SwapchainSizesAndCounts) {
    uint32_t w = 0, h = 0;
    // Vulkan reports 0xFFFFFFFF for both sides when the swapchain decides the surface size, so the
    // window's 1280 x 720 is taken. A real extent, as in the next call, wins over the window's.
    choose_extent(0xFFFFFFFFu, 0xFFFFFFFFu, 1280, 720, &w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    choose_extent(640, 480, 1280, 720, &w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);

    EXPECT_EQ(choose_image_count(2, 0), 3u);  // no maximum: minimum + 1
    EXPECT_EQ(choose_image_count(2, 8), 3u);
    EXPECT_EQ(choose_image_count(2, 2), 2u);
    EXPECT_EQ(kept_image_count(9), 8u);
    EXPECT_EQ(kept_image_count(3), 3u);
    EXPECT_EQ(enabled_extension_count(17), 16u);
    EXPECT_EQ(enabled_extension_count(3), 3u);
}

TEST(VkRules, SurfaceFormat) {
    constexpr uint32_t kRgba = 37, kBgra = 44, kSrgb = 0, kOther = 1000104001;
    // Format and colour space are matched as a pair: index 1 has the wanted format with another
    // space, so index 2 wins. An empty list gives -1, so the result has to be checked before it is
    // used as an index.
    const uint32_t formats[] = {kRgba, kBgra, kBgra};
    const uint32_t spaces[] = {kSrgb, kOther, kSrgb};
    EXPECT_EQ(choose_surface_format(formats, spaces, 3), 2);
    EXPECT_EQ(choose_surface_format(formats, spaces, 2), 0);  // no exact match: the first listed
    EXPECT_EQ(choose_surface_format(formats, spaces, 0), -1);
}

TEST(VkRules, StagingTakesTheSmallestFittingFreeSlot) {
    // A slot holds an allocated flag, an in-use flag and a size. Zeroed slots count as empty,
    // which makes slot 4 the first empty one below.
    StagingSlot slots[kStagingSlots] = {};
    slots[0] = {1, 1, 1000};  // in use
    slots[1] = {1, 0, 300};
    slots[2] = {1, 0, 200};
    slots[3] = {1, 0, 150};  // too small
    slots[5] = {1, 0, 200};  // tie: the lower slot wins
    // For 160, slot 0 is busy and slot 3 too small; 200 beats 300, so slot 2 is taken.
    EXPECT_EQ(staging_pick(slots, 160), 2);
    EXPECT_EQ(staging_pick(slots, 250), 1);
    EXPECT_EQ(staging_pick(slots, 2000), -1);
    EXPECT_EQ(staging_empty_slot(slots), 4);
    for (StagingSlot& s : slots) s = {1, 1, 64};
    EXPECT_EQ(staging_empty_slot(slots), -1);  // a 17th live buffer stays uncached
}

std::vector<UploadRect> queued(const UploadQueue& q) {
    return std::vector<UploadRect>(q.rects, q.rects + q.count);
}

TEST(VkRules, UploadQueueMerges) {
    struct Case {
        const char* name;
        std::vector<UploadRect> adds;
        std::vector<UploadRect> expected;
    };
    // Corners are inclusive, so columns 9 and 10 touch. The first two rectangles become columns
    // 0..19 of rows 0..9, and the third extends that to row 19. Across the gap, a merge would take
    // in column 10, which was not queued, so both stay.
    const Case cases[] = {
        {"touching columns, then touching rows",
         {{0, 0, 9, 9}, {10, 0, 19, 9}, {0, 10, 19, 19}},
         {{0, 0, 19, 19}}},
        {"contained", {{0, 0, 9, 9}, {5, 5, 6, 6}}, {{0, 0, 9, 9}}},
        {"containing", {{5, 5, 6, 6}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
        {"one-column gap", {{0, 0, 9, 9}, {11, 0, 19, 9}}, {{0, 0, 9, 9}, {11, 0, 19, 9}}},
        {"clamped to VRAM", {{1000, 500, 1100, 600}}, {{1000, 500, 1023, 511}}},
        {"empty", {{5, 5, 4, 5}}, {}},
    };
    for (const Case& c : cases) {
        UploadQueue q{};
        for (const UploadRect& r : c.adds) upload_add(&q, r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(queued(q), c.expected) << c.name;
    }
}

TEST(VkRules, UploadQueueFillsUpAndCollapses) {
    UploadQueue q{};
    // Pixels two columns apart leave a gap and cannot merge, so each add uses up a slot.
    for (int i = 0; i < kUploadSlots; ++i) {
        ASSERT_EQ(upload_add(&q, i * 2, 0, i * 2, 0), QueueResult::kAppended);
    }
    // A full queue keeps its entries and does not take the new rectangle. It has to be passed
    // again to upload_collapse, which replaces everything with one bounding box.
    EXPECT_EQ(upload_add(&q, 200, 5, 200, 5), QueueResult::kFull);
    EXPECT_EQ(q.count, kUploadSlots);
    upload_collapse(&q, 200, 5, 200, 5);
    EXPECT_EQ(queued(q), (std::vector<UploadRect>{{0, 0, 200, 5}}));
}

TEST(VkRules, TransferPiecesWrapAtTheEdges) {
    UploadRect p[4];
    // Columns 1020..1023 take 4 of the 16, so 12 wrap to 0..11; rows 510 and 511 take 2, so 14
    // wrap to 0..13. The output array needs room for four pieces.
    ASSERT_EQ(transfer_pieces(1020, 510, 16, 16, p), 4);
    EXPECT_EQ(std::vector<UploadRect>(p, p + 4),
              (std::vector<UploadRect>{
                  {1020, 510, 1023, 511}, {0, 510, 11, 511}, {1020, 0, 1023, 13}, {0, 0, 11, 13}}));
    ASSERT_EQ(transfer_pieces(1008 + 1024, 0, 32, 2, p), 2);  // a fill at x 1008, width 32
    EXPECT_EQ(std::vector<UploadRect>(p, p + 2),
              (std::vector<UploadRect>{{1008, 0, 1023, 1}, {0, 0, 15, 1}}));
    ASSERT_EQ(transfer_pieces(0, 0, 4096, 4096, p), 1);
    EXPECT_EQ(p[0], (UploadRect{0, 0, 1023, 511}));
    EXPECT_EQ(transfer_pieces(0, 0, 0, 5, p), 0);
}

TEST(VkRules, TriangleTexelLimits) {
    struct Case {
        const char* name;
        int xs[3], ys[3], us[3], vs[3];
        int perspective;
        int limits[4];
        int sent_us[3];
    };
    // Limits are the lowest u and v, then the highest, inclusive. When u follows x alone, the far
    // edge is not sampled, so 10..20 ends at 19. Mirrored, that edge is the one at u 10, so the
    // limits become 11..20 and each u sent moves up by one. Rotated, perspective and zero-area
    // triangles keep the full range, and a u of 260 opens it to 0..255.
    const Case cases[] = {
        {"u grows with x", {0, 10, 0}, {0, 0, 10}, {10, 20, 10}, {0, 0, 5}, 0, {10, 0, 19, 4}, {10, 20, 10}},
        {"mirrored", {10, 0, 10}, {0, 0, 10}, {10, 20, 10}, {0, 0, 5}, 0, {11, 0, 20, 4}, {11, 21, 11}},
        {"rotated", {0, 10, 0}, {0, 3, 10}, {10, 20, 14}, {0, 5, 9}, 0, {10, 0, 20, 9}, {10, 20, 14}},
        {"across a page",
         {0, 10, 0},
         {0, 3, 10},
         {250, 260, 255},
         {0, 5, 9},
         0,
         {0, 0, 255, 9},
         {250, 260, 255}},
        {"perspective", {0, 10, 0}, {0, 0, 10}, {10, 20, 10}, {0, 0, 5}, 1, {10, 0, 20, 5}, {10, 20, 10}},
        {"zero area", {0, 5, 10}, {0, 5, 10}, {10, 20, 30}, {0, 0, 0}, 0, {10, 0, 30, 0}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        int us[3] = {c.us[0], c.us[1], c.us[2]}, vs[3] = {c.vs[0], c.vs[1], c.vs[2]};
        int limits[4];
        triangle_texel_limits(c.xs, c.ys, us, vs, c.perspective, limits);
        EXPECT_EQ(std::vector<int>(limits, limits + 4), std::vector<int>(c.limits, c.limits + 4)) << c.name;
        EXPECT_EQ(std::vector<int>(us, us + 3), std::vector<int>(c.sent_us, c.sent_us + 3)) << c.name;
    }
}

TEST(VkRules, RectangleTexelLimits) {
    int limits[4], u0, v0, u1, v1;
    // u runs down from 100 to 90, so, as for a mirrored triangle, the texels are 91..100 and both
    // u ends are sent one higher. v runs up: it loses row 16 and its ends stay.
    rect_texel_limits(100, 0, 90, 16, limits, &u0, &v0, &u1, &v1);
    EXPECT_EQ(std::vector<int>(limits, limits + 4), (std::vector<int>{91, 0, 100, 15}));
    EXPECT_EQ(u0, 101);
    EXPECT_EQ(u1, 91);
    EXPECT_EQ(v0, 0);
    EXPECT_EQ(v1, 16);
}

TEST(VkRules, CopiesAreCutAtTheEdges) {
    int w = 100, h = 10;
    // Either corner can cut the size: 1024 - 1000 leaves 24 columns, and 512 - 500 leaves 12 rows.
    // w and h are changed in place, so they are set again before each call.
    EXPECT_TRUE(clip_copy(1000, 0, 0, 0, &w, &h));
    EXPECT_EQ(w, 24);
    w = 10, h = 100;
    EXPECT_TRUE(clip_copy(0, 0, 0, 500, &w, &h));
    EXPECT_EQ(h, 12);
    w = 10, h = 10;
    EXPECT_FALSE(clip_copy(0, 0, 1024, 0, &w, &h));
}

TEST(VkRules, DrawAreaScissor) {
    int r[4];
    // The result is x, y, width, height. The inverted area must not give a negative width, which
    // would turn huge in VkRect2D's unsigned extent.
    draw_area_scissor(100, 10, 50, 200, r);
    EXPECT_EQ(r[2], 0);  // x2 < x1: nothing is drawn
    draw_area_scissor(-5, -5, 2000, 2000, r);
    EXPECT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{0, 0, 1024, 512}));
}

TEST(VkRules, MovieFramesOfA24BitDisplay) {
    // A 320-pixel display is 480 VRAM columns wide in 24-bit mode.
    struct Case {
        int x, y, w, h;
        bool movie;
    };
    // The band is 480 x 240 = 115,200 pixels. 480 x 120 is exactly half and still counts; 300 x 60
    // passes the side test but covers just 18,000.
    const Case cases[] = {
        {0, 0, 480, 240, true},    {0, 0, 100, 100, false},  // neither side above 256
        {512, 0, 480, 240, false},                           // beside the band
        {0, 0, 480, 120, true},                              // half the band by area
        {0, 0, 300, 60, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_movie_frame(0, 0, 320, 240, c.x, c.y, c.w, c.h), c.movie)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(VkRules, Letterbox) {
    struct Case {
        const char* name;
        int num, den, W, H;
        Rect r;
    };
    // Rect holds left, top, right and bottom. 4:3 at height 1080 is 1440 wide, leaving (1920 -
    // 1440) / 2 = 240 on each side; in 1280 x 1024 the width is the limit, giving 960 rows with 32
    // above and below.
    const std::vector<Case> cases = {
        {"16:9 fills 1920x1080", 16, 9, 1920, 1080, {0, 0, 1920, 1080}},
        {"4:3 in 1920x1080", 4, 3, 1920, 1080, {240, 0, 1680, 1080}},
        {"4:3 in 16:10", 4, 3, 1920, 1200, {160, 0, 1760, 1200}},
        {"4:3 in 5:4", 4, 3, 1280, 1024, {0, 32, 1280, 992}},
        {"0:3 counts as 4:3", 0, 3, 1920, 1080, {240, 0, 1680, 1080}},
        {"4:-1 counts as 4:3", 4, -1, 1280, 1024, {0, 32, 1280, 992}},
    };
    for (const Case& c : cases) EXPECT_EQ(letterbox(c.num, c.den, c.W, c.H), c.r) << c.name;
}

TEST(VkRules, CpuPictureRowsKeepA240RowFrame) {
    const Rect box{0, 32, 1280, 992};  // 960 rows
    EXPECT_EQ(cpu_picture_rect(box, 224), (Rect{0, 64, 1280, 960}));  // 896 rows, 32 down
    EXPECT_EQ(cpu_picture_rect(box, 240), box);
    EXPECT_EQ(cpu_picture_rect(box, 480), box);
    EXPECT_EQ(cpu_picture_rect(Rect{0, 0, 4, 2}, 1).y1, 1);  // never below one row
}

TEST(VkRules, OverlayPositions) {
    // Volume keeps 8 pixels from the right edge: 640 - 100 - 8 = 532, and (480 - 21) / 2 = 229
    // down. Rewind rises from the bottom by slide x height: 480 - 0.5 x 41 gives 459. Panels that
    // do not fit are held at 8 for volume and at 0 for the menu.
    struct Case {
        const char* name;
        Overlay kind;
        int w, h;
        double slide;
        int x, y;
    };
    // Window 640 x 480.
    const std::vector<Case> cases = {
        {"notice", Overlay::kNotice, 100, 20, 0, 8, 8},
        {"volume right-centred", Overlay::kVolume, 100, 21, 0, 532, 229},
        {"volume too wide", Overlay::kVolume, 632, 480, 0, 8, 8},
        {"rewind half slid", Overlay::kRewind, 201, 41, 0.5, 219, 459},
        {"rewind fully in", Overlay::kRewind, 640, 40, 1.0, 0, 440},
        {"menu centred", Overlay::kMenu, 301, 101, 0, 169, 189},
        {"menu too big", Overlay::kMenu, 700, 500, 0, 0, 0},
        {"recording top right", Overlay::kRecording, 24, 24, 0, 608, 8},
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        overlay_position(c.kind, 640, 480, c.w, c.h, c.slide, &x, &y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST(VkRules, OverlayClip) {
    struct Case {
        const char* name;
        int x, y, w, h;
        bool visible;
        // Source x and y, then window x and y, then the size. A cut at the top or left moves the
        // source: 40 rows at y -30 become 10 rows, from source row 30 to window row 0.
        OverlayCopy c;
    };
    // Window 640 x 480.
    const std::vector<Case> cases = {
        {"inside", 8, 8, 100, 20, true, {0, 0, 8, 8, 100, 20}},
        {"wider than the window", 8, 8, 700, 20, true, {0, 0, 8, 8, 632, 20}},
        {"past the bottom", 0, 470, 10, 20, true, {0, 0, 0, 470, 10, 10}},
        {"above the top", 0, -30, 10, 40, true, {0, 30, 0, 0, 10, 10}},
        {"left of the window", -5, 0, 10, 4, true, {5, 0, 0, 0, 5, 4}},
        {"wholly above", 0, -40, 10, 40, false, {}},
        {"right of the window", 640, 0, 10, 10, false, {}},
        {"empty", 0, 0, 0, 10, false, {}},
    };
    for (const Case& c : cases) {
        OverlayCopy out{};
        EXPECT_EQ(overlay_clip(c.x, c.y, c.w, c.h, 640, 480, &out), c.visible) << c.name;
        if (c.visible) {
            EXPECT_EQ(out, c.c) << c.name;
        }
    }
}

}  // namespace

TEST(VkRules, WideConfigureAndView) {
    // The old width and margin come first, then the new pair. A new width, to or from 0 included,
    // drops the surfaces; a new margin alone keeps them.
    EXPECT_EQ(wide_configure_change(512, 64, 512, 64), WideChange::kNothing);
    EXPECT_EQ(wide_configure_change(512, 64, 512, 80), WideChange::kKeep);
    EXPECT_EQ(wide_configure_change(512, 80, 600, 80), WideChange::kDrop);
    EXPECT_EQ(wide_configure_change(512, 64, 0, 64), WideChange::kDrop);
    EXPECT_EQ(wide_configure_change(0, 0, 512, 64), WideChange::kDrop);
    EXPECT_EQ(wide_view(0, 5, 6, 7), (WideView{0, 0, 0, 0}));
    EXPECT_EQ(wide_view(1, 5, 6, 7), (WideView{1, 5, 6, 7}));
}

TEST(VkRules, WideSlotsHoldFourKeys) {
    int keys[4] = {-1, -1, -1, -1};
    const int wanted[5] = {0, 320, 640, 100, 700};
    for (int i = 0; i < 4; ++i) {
        // -1 marks a free slot. The search does not store the key, so it is written here for the
        // next search to see.
        keys[wide_slot_for(keys, wanted[i])] = wanted[i];
        EXPECT_EQ(keys[i], wanted[i]);
    }
    EXPECT_EQ(wide_slot_for(keys, 640), 2);
    EXPECT_EQ(wide_slot_for(keys, wanted[4]), -1);
    keys[1] = -1;
    EXPECT_EQ(wide_slot_for(keys, wanted[4]), 1);
}

TEST(VkRules, WideClearRowsAndMargins) {
    int top = 0, bottom = 0;
    // Results are scaled rows, with bottom exclusive. Ten rows from -4 end at row 6, doubled to
    // 12: the rows above the surface are lost, not shifted down.
    ASSERT_TRUE(wide_clear_rows(500, 20, 1, &top, &bottom));
    EXPECT_EQ(top, 500);
    EXPECT_EQ(bottom, 512);
    ASSERT_TRUE(wide_clear_rows(-4, 10, 2, &top, &bottom));
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 12);
    EXPECT_FALSE(wide_clear_rows(512, 8, 1, &top, &bottom));
    EXPECT_FALSE(wide_clear_rows(10, 0, 1, &top, &bottom));

    int r[2][4] = {};
    // -1 stands for no margin, margins that meet or an empty row range; choosing no side gives 0
    // instead.
    EXPECT_EQ(wide_margin_rects(0, 512, 1, 0, 10, 3, r), -1);
    EXPECT_EQ(wide_margin_rects(256, 512, 1, 0, 10, 3, r), -1);  // 2 x margin == width
    EXPECT_EQ(wide_margin_rects(64, 512, 1, 10, 10, 3, r), -1);
    EXPECT_EQ(wide_margin_rects(64, 512, 2, 0, 10, 0, r), 0);
    // Bit 0 picks the left margin and bit 1 the right, which starts at (512 - 64) x 2 = 896. Rows
    // 4..10 are already scaled, so the height is 6.
    ASSERT_EQ(wide_margin_rects(64, 512, 2, 4, 10, 2, r), 1);
    EXPECT_EQ(std::vector<int>(r[0], r[0] + 4), (std::vector<int>{896, 4, 128, 6}));
    ASSERT_EQ(wide_margin_rects(64, 512, 2, 4, 10, 3, r), 2);
    EXPECT_EQ(std::vector<int>(r[0], r[0] + 4), (std::vector<int>{0, 4, 128, 6}));
    EXPECT_EQ(std::vector<int>(r[1], r[1] + 4), (std::vector<int>{896, 4, 128, 6}));
}

// Scissor of repeated draws: (width, pads, draw-area rows, scale) -> x, y, w, h.
TEST(VkRules, WideScissorKeepsInsideTheSurface) {
    // Draw-area rows are inclusive: 10..200 is 191 rows, or 382 at scale 2. A negative size
    // becomes 0.
    const struct {
        int width, pad_left, pad_right, da_y1, da_y2, scale;
        std::vector<int> want;
    } cases[] = {
        {512, 0, 0, 0, 511, 1, {0, 0, 512, 512}},
        {512, 80, 100, 10, 200, 2, {160, 20, 664, 382}},  // (512 - 180) x 2 wide, rows 10..200
        {512, 300, 300, -5, 600, 1, {300, 0, 0, 512}},    // pads that overlap: nothing
        {512, -10, -10, 0, 511, 1, {0, 0, 512, 512}},     // negative pads stay inside
        {512, 0, 0, 300, 100, 1, {0, 300, 512, 0}},       // inverted draw area
    };
    for (const auto& c : cases) {
        int r[4];
        wide_scissor(c.width, c.pad_left, c.pad_right, c.da_y1, c.da_y2, c.scale, r);
        EXPECT_EQ(std::vector<int>(r, r + 4), c.want) << c.pad_left << " " << c.pad_right << " " << c.da_y1;
    }
}

// Read-back rows: (y, h, scale) -> first scaled row and count, or none.
TEST(VkRules, WideReadRowsStopAtTheBottom) {
    // Unlike in wide_clear_rows, a negative start does not shorten the count: 10 rows from -3
    // still read 10.
    const struct {
        int y, h, scale;
        bool ok;
        int first, rows;
    } cases[] = {
        {500, 20, 2, true, 1000, 24},  // 40 rows asked, 24 left
        {-3, 10, 1, true, 0, 10},      // a negative start reads from row 0
        {512, 4, 2, false, 0, 0},
        {0, 0, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        int first = -1, rows = -1;
        EXPECT_EQ(wide_read_rows(c.y, c.h, c.scale, &first, &rows), c.ok) << c.y;
        if (c.ok) {
            EXPECT_EQ(std::vector<int>({first, rows}), std::vector<int>({c.first, c.rows})) << c.y;
        }
    }
}
