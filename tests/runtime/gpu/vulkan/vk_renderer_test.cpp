// The Vulkan renderer on lavapipe: start-up, pipelines, batching, texel
// sampling of drawn palettes, the upload queue, read-backs and copies.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "vk_harness.h"

namespace {

// VRAM pixels keep red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14. Bit 15 is the mask
// bit, so 0x8000 | kRed is red with the mask set.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// A right triangle with its corner at (x, y) and legs of 10 pixels. The tests probe (x + 2, y +
// 2), which is well inside the slanted edge. The call only adds to the open batch; a read or a
// state change is needed before a draw is counted.
void triangle_at(int x, int y, uint16_t colour = kRed) {
    vkb_draw_flat_triangle(x, y, x + 10, y, x, y + 10, colour);
}

using Rects = std::vector<std::vector<int>>;
// Each entry is x0, y0, x1, y1 with both corners inclusive. Room for 64 holds a full queue: the
// coherence test below shows the 65th rectangle sending the others up first.
Rects upload_queue() {
    int rects[64][4];
    const int n = vk_inspect_upload_queue(rects, 64);
    Rects out;
    for (int i = 0; i < n; ++i) out.push_back({rects[i][0], rects[i][1], rects[i][2], rects[i][3]});
    return out;
}

// Element 0 tells whether there is anything to pack; the other four are the inclusive corners of
// the box.
std::vector<int> pack_dirty() {
    int box[5];
    vk_inspect_pack_dirty(box);
    return std::vector<int>(box, box + 5);
}

// The pixels are read row by row without a length check, so the vector must hold at least w * h of
// them. It may hold more.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
    vkb_vram_transfer_in(x, y, w, h, pixels.data());
}

// Takes native coordinates inside 1024 x 512; unlike the reads through vkb_vram_read, nothing
// wraps here.
uint16_t at(const std::vector<uint16_t>& vram, int x, int y) {
    return vram[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)];
}

TEST(VulkanStartup, ReportsTheDeviceAndReadiness) {
    VK_REQUIRE_DEVICE();
    // Start-up happens once per process, so its lines come from the log the harness kept, not from
    // a capture in this test.
    const std::string& log = vk_harness_startup_log();
    EXPECT_NE(log.find("quelvaron: vulkan: device = llvmpipe"), std::string::npos) << log;
    EXPECT_NE(log.find("quelvaron: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos)
        << log;
    // The pack stage writes the raw mirror as a storage image, and the mask
    // bit lives in the stencil of the depth-stencil attachment.
    VkFormatProperties raw, depth;
    p_vkGetPhysicalDeviceFormatProperties(vkr::s_ctx.phys, VK_FORMAT_R16_UINT, &raw);
    p_vkGetPhysicalDeviceFormatProperties(vkr::s_ctx.phys, vkr::s_ctx.ds_format, &depth);
    EXPECT_TRUE(raw.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
    EXPECT_TRUE(depth.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

// Runs only in the ctest entry that points the loader at no driver.
TEST(VulkanNoDevice, StartUpFailsWithOneLineAndDrawsRecordNothing) {
    if (!std::getenv("QUELVARON_VK_EXPECT_NO_DEVICE")) GTEST_SKIP() << "runs in the no-device ctest entry";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // Without a driver SDL refuses the Vulkan flag, so the window is plain.
    SDL_Window* window = SDL_CreateWindow("quelvaron vulkan test", 320, 240, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    // Descriptor 2 itself is redirected, so text that libraries write past this program's stderr
    // stream is caught too. The flush before keeps earlier output out of the capture, and the one
    // after the call gets buffered text into it before the descriptor is restored.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    const int first = vk_renderer_init_context(window);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    char line[512];
    int ours = 0;
    while (std::fgets(line, sizeof line, capture)) {
        // The Vulkan loader may print lines of its own; only those with the renderer's prefix
        // count towards the single line allowed.
        if (std::string(line).rfind("quelvaron: vulkan: ", 0) == 0) {
            ++ours;
            text += line;
        }
    }
    std::fclose(capture);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ours, 1) << text;

    // A second attempt after the failure must fail the same way, and shutting down twice with
    // nothing started must do no harm.
    EXPECT_EQ(vk_renderer_init_context(window), 0);
    vk_renderer_shutdown();
    vk_renderer_shutdown();

    std::vector<uint16_t> vram(1024 * 512, 0);
    vkb_init(vram.data());
    // A copy, not the pointer: vk_perf_current() gives the live record, which would otherwise be
    // compared with itself.
    const VkPerfRecord before = *vk_perf_current();
    triangle_at(10, 10);
    vkb_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 480, 10);
    vkb_fill_rect(32, 32, 16, 16, kBlue);
    vkb_copy_rect(32, 32, 100, 100, 16, 16);
    EXPECT_EQ(vkb_vram_read(33, 33), kBlue);    // the fill reached the CPU copy
    EXPECT_EQ(vkb_vram_read(101, 101), kBlue);  // and so did the copy
    const VkPerfRecord after = *vk_perf_current();
    EXPECT_EQ(after.geo + after.tex + after.oneshot + after.upload + after.copy,
              before.geo + before.tex + before.oneshot + before.upload + before.copy);
    EXPECT_EQ(upload_queue().size(), 0u);
    SDL_DestroyWindow(window);
}

TEST(VulkanState, ScaleTakesOnlyOneToFour) {
    VK_REQUIRE_DEVICE();
    // A factor out of range gives 1 and is not clamped to the nearest legal one: 5 yields 1, not
    // 4. The return value is the factor now in force.
    EXPECT_EQ(vkb_set_scale(0), 1);
    EXPECT_EQ(vkb_set_scale(5), 1);
    EXPECT_EQ(vkb_set_scale(4), 4);
    EXPECT_EQ(vkb_scale(), 4);
    vkb_set_scale(1);  // the targets were made at 1
}

// A restart at factor 2 rebuilds every target; drawn and uploaded pixels
// come back to the CPU copy from the top-left sample of each 2 x 2 block.
TEST(VulkanState, RestartsAtFactorTwo) {
    VK_REQUIRE_DEVICE();
    ASSERT_TRUE(vk_harness_restart(2));
    vk_harness_reset_gpu();
    // In row order: (40,40) red, (41,40) green, (40,41) blue, (41,41) red with the mask bit. After
    // the copy to (60,40) the right column lands at x 61, so the last check also proves that the
    // mask bit survives the enlarged target.
    upload(40, 40, 2, 2, {kRed, kGreen, kBlue, 0x8000 | kRed});
    // Covers x 10 to 12 and y 10 to 11, which makes (13,11) the first pixel outside.
    vkb_draw_flat_rect(10, 10, 3, 2, kBlue);
    vkb_copy_rect(40, 40, 60, 40, 2, 2);
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 10, 10), kBlue);
    EXPECT_EQ(at(vram, 12, 11), kBlue);
    EXPECT_EQ(at(vram, 13, 11), 0);
    EXPECT_EQ(at(vram, 61, 40), kGreen);
    EXPECT_EQ(at(vram, 61, 41), 0x8000 | kRed);
    // The renderer is shared by the whole process, and the tests after this one count on factor 1.
    ASSERT_TRUE(vk_harness_restart(1));
}

TEST(VulkanPipelines, AreBuiltOnFirstUse) {
    VK_REQUIRE_DEVICE();
    // Holds only while no earlier work in this process has drawn with this combination, so another
    // test that uses mode 3 with mask check and set would break it.
    EXPECT_FALSE(vk_pipeline_cached(0, 4, 2, 0));
    vkb_set_semi_transparency(1, 3);
    vkb_set_mask_bits(1, 1);
    triangle_at(10, 10);
    // The read flushes the queued triangle, so its draw has been recorded by the time the cache is
    // asked.
    vkb_vram_read(0, 0);
    EXPECT_TRUE(vk_pipeline_cached(0, 4, 2, 0));   // geo, mode 3 + 1, check and set
    EXPECT_FALSE(vk_pipeline_cached(0, 4, 2, 1));  // colour-off twin unused
}

TEST(VulkanBatching, StateChangesSplitDraws) {
    VK_REQUIRE_DEVICE();
    {
        // Each block takes its own starting counters. Draws are counted when a batch is flushed,
        // not when a triangle is queued, hence the read before each check.
        PerfDelta d;
        triangle_at(10, 10);
        triangle_at(30, 10);
        vkb_vram_read(0, 0);
        EXPECT_EQ(d.geo(), 1u) << "same state: one draw";
    }
    {
        PerfDelta d;
        triangle_at(10, 10);
        // The queued triangle must be drawn under the old mask state, so this call flushes it
        // (draw 1); the read flushes the second triangle (draw 2).
        vkb_set_mask_bits(0, 1);
        triangle_at(30, 10);
        vkb_vram_read(0, 0);
        EXPECT_EQ(d.geo(), 2u) << "mask check changed";
    }
    vkb_set_mask_bits(0, 0);
    {
        PerfDelta d;
        // The two triangles overlap between x 110 and 120. Opaque pixels simply replace each other
        // in drawing order, so one draw gives the right result.
        vkb_draw_textured_triangle(100, 100, 0, 0, 120, 100, 20, 0, 100, 120, 0, 20, 0, 480, 10);
        vkb_draw_textured_triangle(110, 100, 0, 0, 130, 100, 20, 0, 110, 120, 0, 20, 0, 480, 10);
        vkb_vram_read(0, 0);
        EXPECT_EQ(d.tex(), 1u) << "opaque textured triangles share a batch";
    }
    {
        PerfDelta d;
        // The same overlap, but now the second triangle blends with what the first one left, so it
        // needs a batch of its own.
        vkb_set_semi_transparency(1, 0);
        vkb_draw_textured_triangle(100, 100, 0, 0, 120, 100, 20, 0, 100, 120, 0, 20, 0, 480, 10);
        vkb_draw_textured_triangle(110, 100, 0, 0, 130, 100, 20, 0, 110, 120, 0, 20, 0, 480, 10);
        vkb_vram_read(0, 0);
        EXPECT_EQ(d.tex(), 2u) << "overlapping semi-transparent textured triangles";
    }
}

TEST(VulkanBatching, AFullVertexBufferFlushesAndSynchronises) {
    VK_REQUIRE_DEVICE();
    uint32_t count = 0, base = 0;
    vk_inspect_geo_batch(&count, &base);
    // The count below works only from the start of the vertex buffer, which the reset in
    // VK_REQUIRE_DEVICE has to provide.
    ASSERT_EQ(base, 0u);
    PerfDelta d;
    // 65535 / 3 = 21,845 triangles make 65,535 vertices, all still in one open batch with nothing
    // drawn.
    for (int i = 0; i < 65535 / 3; ++i) triangle_at(i % 500, (i / 500) % 400);
    vk_inspect_geo_batch(&count, &base);
    EXPECT_EQ(count, 65535u);
    EXPECT_EQ(d.geo(), 0u);
    EXPECT_EQ(d.sync(), 0u);
    // Three more vertices do not fit. The batch is drawn, and because the buffer is then reused
    // from offset 0, the GPU must first have finished reading the old vertices: one draw and one
    // sync, then a new batch of 3 at base 0.
    triangle_at(600, 450);  // vertices 65,536 to 65,538
    vk_inspect_geo_batch(&count, &base);
    EXPECT_EQ(d.geo(), 1u);
    EXPECT_EQ(d.sync(), 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(base, 0u);
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 602, 452), kRed);  // the triangle after the wrap drew
}

TEST(VulkanBatching, AFrameOfTrianglesIsOneDrawAndOneSubmit) {
    VK_REQUIRE_DEVICE();
    PerfDelta d;
    // 6,000 vertices with unchanged state stay far below the buffer's limit, so only the final
    // read causes a flush, and with it the one submit.
    for (int i = 0; i < 2000; ++i) triangle_at((i * 7) % 300, (i * 13) % 200);
    vkb_vram_read(0, 0);
    EXPECT_EQ(d.geo(), 1u);
    EXPECT_EQ(d.submit(), 1u);
}

TEST(VulkanBatching, DrawAreaChangesFlushOnlyWhenTheyChange) {
    VK_REQUIRE_DEVICE();
    PerfDelta d;
    triangle_at(10, 10);
    // This is the area already in force, so the batch stays open. The next call really changes it,
    // and the queued triangle has to be drawn with the old limits first.
    vkb_set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(d.geo(), 0u);
    vkb_set_draw_area(0, 0, 511, 511);
    EXPECT_EQ(d.geo(), 1u);
}

TEST(VulkanBatching, AnInvertedDrawAreaDrawsNothingButMarksTheGpuDirty) {
    VK_REQUIRE_DEVICE();
    ASSERT_EQ(vk_inspect_gpu_dirty(), 0);
    // Left edge 100 lies right of right edge 50, so no pixel passes, not even (62,12) inside the
    // triangle.
    vkb_set_draw_area(100, 0, 50, 511);
    triangle_at(60, 10);
    vkb_set_draw_area(0, 0, 1023, 511);  // flushes the batch
    // With no pixel changed there is no box to pack into the raw mirror, yet the flushed batch
    // still counts as GPU work that a later read must sync with.
    EXPECT_EQ(pack_dirty()[0], 0);
    EXPECT_EQ(vk_inspect_gpu_dirty(), 1);
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 62, 12), 0);
}

TEST(VulkanBatching, AZeroLengthLineDrawsNothingAndWidensTheBox) {
    VK_REQUIRE_DEVICE();
    vkb_draw_line(50, 50, 50, 50, kRed);
    vkb_set_draw_area(0, 0, 511, 511);
    // The box is the line's end points grown by one pixel on every side: 50 - 1 = 49 to 50 + 1 =
    // 51. It may be larger than what was drawn, here nothing at all.
    EXPECT_EQ(pack_dirty(), (std::vector<int>{1, 49, 49, 51, 51}));
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    for (int y = 48; y <= 52; ++y) {
        for (int x = 48; x <= 52; ++x) EXPECT_EQ(at(vram, x, y), 0) << x << "," << y;
    }
}

// A palette drawn on the GPU is packed into the raw mirror before a 4-bit
// sprite samples it.
TEST(VulkanTextures, ADrawnPaletteIsPackedBeforeItIsSampled) {
    VK_REQUIRE_DEVICE();
    // One VRAM pixel holds four 4-bit texels, so 4 x 16 pixels make the 16 x 16 texels of the
    // sprite.
    upload(640, 0, 4, 16, std::vector<uint16_t>(4 * 16, 0x1111));  // every texel index 1
    upload(0, 480, 16, 1, std::vector<uint16_t>(16, kRed));
    vkb_draw_flat_rect(1, 480, 1, 1, kGreen);  // entry 1 becomes green on the GPU only
    // Taken after the palette entry is drawn, so the one pack counted belongs to the sprite.
    // Without it the sprite would sample the uploaded entry and come out red.
    PerfDelta d;
    vkb_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 480, 10);
    EXPECT_EQ(d.pack(), 1u);
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 100, 100), kGreen);
    EXPECT_EQ(at(vram, 115, 115), kGreen);
    EXPECT_EQ(at(vram, 116, 116), 0);
}

// The pack stage's rounding: alpha below one half clears the mask bit, one
// half sets it, and a full channel gives 31.
TEST(VulkanTextures, PackRoundTrip) {
    VK_REQUIRE_DEVICE();
    struct Case {
        float alpha;
        uint16_t expected;
    };
    const Case cases[] = {{0.49f, 0x7FFF}, {0.5f, 0xFFFF}, {1.0f, 0xFFFF}, {0.0f, 0x7FFF}};
    int x = 300;
    for (const Case& c : cases) {
        vkb_draw_flat_rect(x, 300, 1, 1, 0x7FFF);
        uint32_t count = 0, base = 0;
        vk_inspect_geo_batch(&count, &base);
        // The rectangle just queued is the last six vertices of the batch, six floats each with
        // alpha last. For the second case count is 12, so vertices 6 to 11 are patched, at floats
        // 41 to 71. This works only while the batch is still open; after a flush the change would
        // come too late.
        for (uint32_t i = base + count - 6; i < base + count; ++i) vkr::s_ctx.vmap[i * 6 + 5] = c.alpha;
        x += 2;
    }
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    x = 300;
    for (const Case& c : cases) {
        EXPECT_EQ(at(vram, x, 300), c.expected) << "alpha " << c.alpha;
        x += 2;
    }
}

TEST(VulkanCoherence, UploadQueueOfCpuWrites) {
    VK_REQUIRE_DEVICE();
    // Coordinates wrap at 1024 and 512: 1030 - 1024 = 6 and 520 - 512 = 8.
    vkb_vram_write(1030, 520, 1);
    EXPECT_EQ(upload_queue(), (Rects{{6, 8, 6, 8}}));
    // Copying a pixel onto itself changes no contents, but the GPU copy must be up to date before
    // it, so the queue is emptied.
    vkb_copy_rect(900, 0, 900, 0, 1, 1);  // flushes the queue
    EXPECT_EQ(upload_queue(), Rects{});

    // Four columns fit up to x 1023 and twelve wrap to 0 to 11; two rows fit up to y 511 and
    // fourteen wrap to 0 to 13. That gives four rectangles.
    upload(1020, 510, 16, 16, std::vector<uint16_t>(256, 7));
    EXPECT_EQ(upload_queue(),
              (Rects{{1020, 510, 1023, 511}, {0, 510, 11, 511}, {1020, 0, 1023, 13}, {0, 0, 11, 13}}));
    vkb_copy_rect(900, 0, 900, 0, 1, 1);

    PerfDelta d;
    // Every second pixel is written, so the rectangles do not touch and the queue fills to 64
    // separate entries.
    for (int i = 0; i < 64; ++i) vkb_vram_write(i * 2, 0, 1);
    EXPECT_EQ(upload_queue().size(), 64u);
    EXPECT_EQ(d.upload(), 0u);
    vkb_vram_write(200, 5, 1);
    EXPECT_EQ(d.upload(), 1u) << "the 64 queued rectangles go up first";
    EXPECT_EQ(upload_queue(), (Rects{{200, 5, 200, 5}}));
}

// A fill that wraps past the right edge reaches the GPU in both pieces, so a
// later read-back keeps the wrapped columns.
TEST(VulkanCoherence, AWrappingFillReachesTheGpuInFull) {
    VK_REQUIRE_DEVICE();
    // Columns 1008 to 1023 take 16 of the 32; the rest wrap to 0 to 15, so x 16 must stay empty.
    vkb_fill_rect(1008, 0, 32, 4, kBlue);
    triangle_at(500, 300);  // GPU work, so the read below reads back
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 1008, 0), kBlue);
    EXPECT_EQ(at(vram, 0, 0), kBlue);
    EXPECT_EQ(at(vram, 15, 3), kBlue);
    EXPECT_EQ(at(vram, 16, 3), 0);
}

TEST(VulkanCoherence, MovieFramesOfA24BitDisplayStayOnTheCpu) {
    VK_REQUIRE_DEVICE();
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.picture_height, 240);
    ASSERT_EQ(info.x, 0);
    ASSERT_EQ(info.y, 0);
    // 320 pixels of 24 bits are 960 bytes a row, or 480 VRAM pixels of 16 bits: exactly the
    // displayed picture.
    const std::vector<uint16_t> frame(480 * 240, 0x1234);
    upload(0, 0, 480, 240, frame);
    EXPECT_EQ(upload_queue(), Rects{}) << "a frame of the displayed picture";
    // Too small to be a whole movie frame, so it is queued like any other write. The next one has
    // the full size but lies beside the displayed area.
    upload(0, 0, 100, 100, frame);
    EXPECT_EQ(upload_queue(), (Rects{{0, 0, 99, 99}}));
    upload(512, 0, 480, 240, frame);
    EXPECT_EQ(upload_queue(), (Rects{{0, 0, 99, 99}, {512, 0, 991, 239}}));
    gpu_write_gp1(0x08000001u);
}

TEST(VulkanCoherence, ReadsAfterOneDrawShareOneReadBack) {
    VK_REQUIRE_DEVICE();
    triangle_at(10, 10);
    PerfDelta d;
    EXPECT_EQ(vkb_vram_read(12, 12), kRed);
    EXPECT_EQ(vkb_vram_read(13, 12), kRed);
    EXPECT_EQ(d.sync(), 1u);

    // A new draw makes the GPU copy newer again, so the port read has a sync of its own to pay
    // for; the counters start after the draw.
    triangle_at(10, 10, kGreen);
    PerfDelta port;
    gpu_write_gp0(0xC0000000u);  // VRAM to CPU, 4 x 2 at (10, 10)
    gpu_write_gp0(10u | (10u << 16));
    gpu_write_gp0(4u | (2u << 16));
    // Eight pixels arrive as four words of two pixels each. All eight lie inside the triangle, so
    // both halves of every word are green.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gpu_read_gpuread(), kGreen | (uint32_t{kGreen} << 16));
    EXPECT_EQ(port.sync(), 1u) << "a run of GPUREADs costs one read-back";
}

// Reads that cross the right or bottom edge wrap like the console's.
TEST(VulkanCoherence, ReadsWrapAtTheVramEdges) {
    VK_REQUIRE_DEVICE();
    vkb_vram_write(1023, 511, 0x1111);
    vkb_vram_write(0, 0, 0x2222);
    vkb_vram_write(6, 8, 0x3333);
    triangle_at(500, 300);
    uint16_t out[4] = {};
    // The four pixels come from (1023,511), (0,511), (1023,0) and (0,0), so out[3] is the value
    // written at the origin.
    vkb_vram_transfer_out(1023, 511, 2, 2, out);
    EXPECT_EQ(out[0], 0x1111);
    EXPECT_EQ(out[3], 0x2222);
    EXPECT_EQ(vkb_vram_read(1030, 520), 0x3333);
    EXPECT_EQ(vkb_vram_read(502, 302), kRed);
}

// The CPU copy is the machine's VRAM whatever the GPU draws: the software
// rasteriser draws each primitive there, with or without netplay, and what
// only the GPU copy holds (a restaged picture here) is never read back.
TEST(VulkanCoherence, ReadsSeeTheMachinesVramNotTheGpus) {
    VK_REQUIRE_DEVICE();
    for (int netplay : {0, 1}) {
        g_fakes.netplay_active = netplay;
        // The second pass draws 100 pixels further right, so it cannot pass on pixels left by the
        // first.
        triangle_at(10 + 100 * netplay, 10);
        EXPECT_EQ(vkb_vram_read(12 + 100 * netplay, 12), kRed) << netplay;
        EXPECT_EQ(vk_inspect_gpu_dirty(), 0) << netplay;
    }
    g_fakes.netplay_active = 0;
    uint16_t* cpu = gpu_get_vram();
    // Written straight into the array, past the vkb calls, so only the restage carries it to the
    // GPU. The later change to 0x4321 is never queued for upload.
    cpu[300 * 1024 + 300] = 0x1234;
    ASSERT_EQ(vk_renderer_restage_vram_after_savestate(), 1);
    cpu[300 * 1024 + 300] = 0x4321;  // the GPU copy alone keeps 0x1234
    // Gives the sync something to do. If it downloaded the GPU's picture, 0x4321 would be
    // overwritten with 0x1234.
    triangle_at(200, 200);
    vk_renderer_sync_cpu();
    EXPECT_EQ(vkb_vram_read(300, 300), 0x4321);
    EXPECT_EQ(at(vk_harness_read_vram(), 300, 300), 0x1234);
}

TEST(VulkanCopies, AreCutAtTheRightAndBottomEdges) {
    VK_REQUIRE_DEVICE();
    std::vector<uint16_t> row(1024);
    for (int i = 0; i < 1024; ++i) row[static_cast<size_t>(i)] = static_cast<uint16_t>(0x1000 + i);
    upload(0, 0, 1024, 1, row);
    // Only 1024 - 1000 = 24 source columns exist. Each value names its source column, so a wrapped
    // copy would show at x 24.
    vkb_copy_rect(1000, 0, 0, 10, 100, 1);
    std::vector<uint16_t> column(100);
    for (int i = 0; i < 100; ++i) column[static_cast<size_t>(i)] = static_cast<uint16_t>(0x2000 + i);
    upload(900, 0, 1, 100, column);
    // Rows 500 to 511 take 12 of the 100. Row 1 is probed for wrapping because row 0 already holds
    // the row uploaded above.
    vkb_copy_rect(900, 0, 905, 500, 1, 100);
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 0, 10), 0x1000 + 1000);
    EXPECT_EQ(at(vram, 23, 10), 0x1000 + 1023);
    EXPECT_EQ(at(vram, 24, 10), 0) << "24 columns copied";
    EXPECT_EQ(at(vram, 905, 500), 0x2000);
    EXPECT_EQ(at(vram, 905, 511), 0x2000 + 11);
    EXPECT_EQ(at(vram, 905, 1), 0) << "12 rows copied";
}

TEST(VulkanCopies, OverlappingOneRowDownIsExactOnTheGpu) {
    VK_REQUIRE_DEVICE();
    upload(20, 0, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The CPU copies row by row in place, so the row 0 it has just written to row 1 is read again,
    // and x 21 ends as 2 in every row. The GPU copies as if from a snapshot, giving 2, 6 and 10.
    vkb_copy_rect(20, 0, 20, 1, 4, 3);
    const uint16_t* cpu = gpu_get_vram();
    EXPECT_EQ(cpu[3 * 1024 + 21], 2) << "the CPU copy repeats the first row";
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(at(vram, 21, 1), 2);
    EXPECT_EQ(at(vram, 21, 2), 6);
    EXPECT_EQ(at(vram, 21, 3), 10);
}

}  // namespace

namespace {

// A state load replaces the CPU array behind the renderer's back; the
// restage makes both GPU copies follow it.
TEST(VulkanRestage, GpuCopiesFollowALoadedArray) {
    VK_REQUIRE_DEVICE();
    uint16_t* cpu = gpu_get_vram();
    std::vector<uint16_t> loaded(1024 * 512);
    // A scattered pattern that also uses the mask bit, so a shifted row or a lost bit shows up as
    // differing pixels.
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<uint16_t>((i * 2654435761u) >> 17);
    std::copy(loaded.begin(), loaded.end(), cpu);
    EXPECT_EQ(vk_renderer_restage_vram_after_savestate(), 1);
    EXPECT_EQ(upload_queue(), Rects{});

    // The GPU's copy as it now holds the picture: the loaded array, and the
    // triangle drawn after the load.
    triangle_at(900, 480);
    const std::vector<uint16_t> gpu = vk_harness_read_vram();
    int differing = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            // Skips the 11 x 11 square around the triangle, the only place where a difference is
            // expected.
            if (x >= 900 && x <= 910 && y >= 480 && y <= 490) continue;
            differing += at(gpu, x, y) != at(loaded, x, y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(at(gpu, 902, 482), kRed);
}

TEST(VulkanRestage, A24BitDisplayCountsAsSeenByTheNextCpuWrite) {
    VK_REQUIRE_DEVICE();
    gpu_write_gp1(0x08000011u);  // 24-bit
    ASSERT_EQ(vk_renderer_restage_vram_after_savestate(), 1);
    // The restage records the 24-bit mode as already seen. Otherwise the first write below would
    // be taken for a switch of mode, and the queue would not simply hold the two pixels.
    EXPECT_EQ(vkr::s_traffic.depth24_skip_up, 1);
    PerfDelta d;
    vkb_vram_write(5, 5, 1);
    vkb_vram_write(7, 7, 1);
    EXPECT_EQ(upload_queue(), (Rects{{5, 5, 5, 5}, {7, 7, 7, 7}}));
    EXPECT_EQ(d.upload(), 0u) << "no mode switch was seen";
    gpu_write_gp1(0x08000001u);
}

TEST(VulkanDisplay, AspectFallsBackTo4To3) {
    vk_renderer_set_display_aspect(16, 9);
    // Compared by cross-multiplying, so 16:9 passes in whatever terms the pair is stored.
    EXPECT_EQ(vkr::s_aspect_num * 9, vkr::s_aspect_den * 16);
    // A zero is refused and the whole pair becomes 4:3, which is also the aspect the other tests
    // expect to find.
    vk_renderer_set_display_aspect(0, 3);
    EXPECT_EQ(vkr::s_aspect_num, 4);
    EXPECT_EQ(vkr::s_aspect_den, 3);
}

}  // namespace
