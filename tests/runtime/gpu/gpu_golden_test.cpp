// Scenes drawn through GP0 into the software back end, compared with frozen
// golden images by hash. QUELVARON_GOLDEN_UPDATE=1 (re)writes the goldens;
// mismatches leave actual, expected and diff PNGs in the build folder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "fakes/gpu/gpu_fakes.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "support/test_paths.h"

namespace {

// Goldens are read from and written to the source tree, while PNGs go to the build tree.
const std::string kGoldenDir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
const std::string kOutDir = std::string(test_paths::binary_dir) + "/gpu-golden-out";

// Unset, empty and "0" all mean compare; other values, even "no", rewrite the goldens.
bool update_wanted() {
    const char* v = std::getenv("QUELVARON_GOLDEN_UPDATE");
    return v && *v && std::string(v) != "0";
}

// Resets the GPU on both sides of a test, so that neither VRAM nor drawing state left by one scene
// can show up in the next.
class GoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_fakes_reset();
        golden_reset_gpu();
    }
    void TearDown() override { golden_reset_gpu(); }
    // VRAM is one flat array with 1024 pixels to a row.
    static uint16_t at(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
};

// A small scene whose every expected pixel is listed here.
TEST_F(GoldenTest, SmallSceneMatchesEnumeratedPixels) {
    Gp0Stream s;
    s.draw_area(0, 0, 1023, 511).draw_offset(0, 0);
    s.flat_triangle(0xF8F8F8, 0, 0, 4, 0, 0, 4);
    s.line(0x0000F8, 10, 0, 13, 1);
    s.tile(0x00F800, 1, 20, 0);
    s.rect(0xF80000, 30, 0, 2, 2);
    s.send();
    std::vector<std::pair<int, int>> white;
    // The right and bottom edges are not drawn: the triangle with legs of 4 covers rows of 4, 3, 2
    // and 1 pixels.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 - y; ++x) white.emplace_back(x, y);
    // The line drops one row over three columns and steps halfway, between x = 11 and x = 12.
    const std::vector<std::pair<int, int>> red_line = {{10, 0}, {11, 0}, {12, 1}, {13, 1}};
    const std::vector<std::pair<int, int>> blue_rect = {{30, 0}, {31, 0}, {30, 1}, {31, 1}};
    // Starts as zero over the full width of eight rows, so a stray pixel between the shapes fails
    // as well as a missing one.
    std::vector<uint16_t> want(1024 * 8, 0);
    for (auto p : white) want[p.second * 1024 + p.first] = 0x7FFF;
    for (auto p : red_line) want[p.second * 1024 + p.first] = 0x001F;
    want[20] = 0x03E0;
    for (auto p : blue_rect) want[p.second * 1024 + p.first] = 0x7C00;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 1024; ++x) ASSERT_EQ(at(x, y), want[y * 1024 + x]) << x << "," << y;
}

TEST_F(GoldenTest, StreamTextRoundTrips) {
    Gp0Stream s;
    s.draw_area(0, 0, 63, 63)
        .fill(0x102030, 0, 0, 64, 64)
        .gouraud_quad(std::array<uint32_t, 4>{0xFF, 0xFF00, 0xFF0000, 0xFFFFFF}.data(),
                      std::array<int, 8>{0, 0, 40, 0, 0, 40, 40, 40}.data());
    s.send();
    // Captured before the reset, which would otherwise take the directly drawn image away. The
    // same stream is then replayed from its text form.
    const std::vector<SceneImage> direct = golden_capture();
    golden_reset_gpu();
    std::string error;
    ASSERT_TRUE(golden_run_scene(s.text(), kGoldenDir, &error)) << error;
    EXPECT_EQ(golden_hash(golden_capture()[0]), golden_hash(direct[0]));
    // A command name the parser does not know must make the run report failure.
    EXPECT_FALSE(golden_run_scene("bogus 1\n", kGoldenDir, &error));
}

// The parameter is a scene's base name, from which the .scene, .golden and PNG file names are
// built.
class GoldenSceneTest : public GoldenTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(GoldenSceneTest, MatchesGolden) {
    const std::string name = GetParam();
    std::string error;
    ASSERT_TRUE(golden_run_scene(golden_read_file(kGoldenDir + "/" + name + ".scene"), kGoldenDir, &error))
        << error;
    const std::vector<SceneImage> actual = golden_capture();
    const std::string golden_path = kGoldenDir + "/" + name + ".golden";
    // Created ahead of the branch because updating and reporting a mismatch both write PNGs here.
    std::filesystem::create_directories(kOutDir);
    // An update run saves what was drawn and returns without comparing, so a pass here says
    // nothing about the image. The PNGs are there for a look at the new goldens.
    if (update_wanted()) {
        ASSERT_TRUE(golden_save(golden_path, actual));
        for (const SceneImage& im : actual)
            golden_write_png(kOutDir + "/" + name + "." + im.name + ".png", im);
        return;
    }
    std::vector<SceneImage> expected;
    ASSERT_TRUE(golden_load(golden_path, &expected)) << "no golden " << golden_path;
    // Has to stop the test, since the loop below indexes both lists with the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].name, expected[i].name);
        if (golden_hash(actual[i]) == golden_hash(expected[i])) continue;
        const auto paths = golden_write_mismatch(kOutDir, name, actual[i], expected[i]);
        // Not fatal, so the remaining images of the scene are still compared and get their own
        // PNGs.
        ADD_FAILURE() << name << " " << actual[i].name << " differs: " << paths[0] << " " << paths[1] << " "
                      << paths[2];
    }
}

// A name added here needs its .scene file in the golden folder, and an update run to create the
// .golden file before it can pass.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenSceneTest,
                         ::testing::Values("all_primitives", "all_primitives_x2", "filtered_x2", "interlaced",
                                           "wide", "ws_native", "ws_squeeze"));

}  // namespace
