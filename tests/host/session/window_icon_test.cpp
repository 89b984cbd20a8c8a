#include "host/session/window_icon.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "host/host_paths.h"

namespace fs = std::filesystem;

namespace {

struct IconCall {
    int w, h;
    uint32_t format;
    std::vector<uint8_t> bytes;
};
std::vector<IconCall> g_icon_calls;

}  // namespace

// Records what would reach the window instead of the window itself.
extern "C" bool __wrap_SDL_SetWindowIcon(SDL_Window*, SDL_Surface* s) {
    const auto* p = static_cast<const uint8_t*>(s->pixels);
    g_icon_calls.push_back({s->w, s->h, s->format, std::vector<uint8_t>(p, p + s->pitch * s->h)});
    return true;
}

namespace {

class WindowIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("quelvaron_icon_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void touch(const fs::path& p, const std::string& bytes = "x") {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path root_;
};

TEST_F(WindowIconTest, FindsTheFirstCandidateThatIsAFile) {
    const fs::path bin = root_ / "bin";
    EXPECT_EQ(window_icon_find(bin), "");
    touch(root_ / "assets" / "quelvaron.png");  // a sibling "assets" beside the executable's folder
    EXPECT_EQ(window_icon_find(bin), (bin / ".." / "assets" / "quelvaron.png").string());
    touch(bin / "quelvaron.png");
    EXPECT_EQ(window_icon_find(bin), (bin / "quelvaron.png").string());
    fs::create_directories(bin / "assets" / "quelvaron.png");  // a folder of that name is not an icon
    EXPECT_EQ(window_icon_find(bin), (bin / "quelvaron.png").string());
    fs::remove(bin / "assets" / "quelvaron.png");
    touch(bin / "assets" / "quelvaron.png");
    EXPECT_EQ(window_icon_find(bin), (bin / "assets" / "quelvaron.png").string());
}

// The search runs once per process, so one test walks the cached path
// through a decodable icon, an empty file and a file that appears later.
TEST_F(WindowIconTest, SetsTheDecodedIconAndSearchesOnce) {
    const fs::path icon = root_ / "assets" / "quelvaron.png";
    fs::create_directories(icon.parent_path());
    const uint8_t rgba[2 * 4] = {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0x80};
    ASSERT_NE(stbi_write_png(icon.string().c_str(), 2, 1, 4, rgba, 8), 0);
    host_paths_set_executable(root_ / "bin" / "quelvaron");
    auto* window = reinterpret_cast<SDL_Window*>(0x1);  // never dereferenced: the icon call is recorded

    const std::string path = psx_window_icon_path(nullptr);
    EXPECT_EQ(path, (root_ / "bin" / ".." / "assets" / "quelvaron.png").string());

    g_icon_calls.clear();
    psx_apply_window_icon(nullptr, nullptr);
    EXPECT_TRUE(g_icon_calls.empty());
    psx_apply_window_icon(window, nullptr);
    ASSERT_EQ(g_icon_calls.size(), 1u);
    EXPECT_EQ(g_icon_calls[0].w, 2);
    EXPECT_EQ(g_icon_calls[0].h, 1);
    EXPECT_EQ(g_icon_calls[0].format, static_cast<uint32_t>(SDL_PIXELFORMAT_ABGR8888));
    EXPECT_EQ(g_icon_calls[0].bytes, std::vector<uint8_t>(rgba, rgba + 8));  // R, G, B, A in memory

    g_icon_calls.clear();
    touch(icon, "");  // empty
    psx_apply_window_icon(window, nullptr);
    touch(icon, "not a png");
    psx_apply_window_icon(window, nullptr);
    EXPECT_TRUE(g_icon_calls.empty());

    touch(root_ / "bin" / "assets" / "quelvaron.png");  // a better candidate appears: not searched again
    EXPECT_EQ(std::string(psx_window_icon_path(nullptr)), path);
    host_paths_set_executable({});
}

}  // namespace
