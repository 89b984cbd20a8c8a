// Every scene is drawn through the software renderer and through the OpenGL
// renderer at internal scale 1; the GL VRAM (read back with sync_cpu) must
// equal the software VRAM word for word, bit 15 included, or stay within a
// frozen per-scene budget of differing words. A budget wider than one 5-bit
// step per channel names the console rule GL follows where the software
// reference does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>


#include "fakes/gpu/gpu_fakes.h"
#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "support/test_paths.h"

namespace {

const std::string kOutDir = std::string(test_paths::binary_dir) + "/gl-compare-out";

// A 64 x 64 15-bit texture with transparent texels (0) and STP texels.
std::vector<uint16_t> texture15() {
    std::vector<uint16_t> t(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint16_t p = static_cast<uint16_t>(((x * 3) & 31) | (((y * 5) & 31) << 5) | (((x + y) & 31) << 10));
            if ((x + y) % 7 == 0) p = 0;
            if ((x ^ y) % 5 == 0) p |= 0x8000;
            t[y * 64 + x] = p;
        }
    return t;
}

// 4-bit and 8-bit index words plus a 256-entry CLUT at (0, 480).
std::vector<uint16_t> indexed_words() {
    std::vector<uint16_t> t(64 * 64);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>((i * 0x2F1B) ^ (i >> 3));
    return t;
}
std::vector<uint16_t> clut256() {
    std::vector<uint16_t> c(256);
    for (int i = 0; i < 256; ++i) c[i] = static_cast<uint16_t>(i == 0 ? 0 : ((i * 0x1357) & 0x7FFF) | (i % 9 == 0 ? 0x8000 : 0));
    return c;
}

// A texture whose neighbouring texels differ by at most one 5-bit step per
// channel, so a neighbouring texel picked on a sloped edge stays close.
std::vector<uint16_t> smooth_texture() {
    std::vector<uint16_t> t(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) t[y * 64 + x] = static_cast<uint16_t>((x / 2) | ((y / 2) << 5) | (16 << 10));
    return t;
}

void textures(Gp0Stream& s) {
    s.upload(640, 0, 64, 64, texture15());
    s.upload(704, 256, 64, 64, indexed_words());
    s.upload(0, 480, 256, 1, clut256());
}

void setup(Gp0Stream& s) {
    s.draw_area(0, 0, 1023, 511).draw_offset(0, 0).mask(0, 0).texture_window(0);
}

constexpr uint32_t kPage15 = (640 / 64) | (2u << 7);
constexpr uint32_t kPage4 = (704 / 64) | 16u;
constexpr uint32_t kPage8 = (704 / 64) | 16u | (1u << 7);
const uint32_t kClut = Gp0Stream::clut(0, 480);

struct Scene {
    const char* name;
    std::function<void(Gp0Stream&)> build;
    int budget;         // differing words allowed (0: exact)
    int max_step;       // largest per-channel difference of those words, in 5-bit steps
    const char* cause;  // why a nonzero budget differs
    int far_budget = 0;  // words beyond max_step allowed (texel picks on sloped textured spans)
};

// Why GL may differ from the software reference. The console interpolates
// the 8-bit vertex colours and strips the low 3 bits of the result (GP0(E1h)
// bit 9 clear), as GL does; the software reference interpolates 5-bit vertex
// colours and truncates toward the edge and the span start.
const char* const kGouraudRule =
    "Gouraud colours: GL interpolates the 8-bit vertex colours and strips the low bits of the result as the "
    "console does, the software reference interpolates 5-bit colours (up to 2 steps apart)";
// The console interpolates texture coordinates linearly with no documented
// rounding of a span's start: GL samples the plane at pixel centres, the
// software reference starts each span at its edge's value, so a pixel next
// to a sloped edge may take the neighbouring texel.
const char* const kTexelRule =
    "texel picks on sloped textured spans: both interpolate linearly as the console does, GL at pixel centres, "
    "the software reference from each span's edge value";
// The console adds its 4x4 dither offsets to the 8-bit colour before the
// division by 8 (GP0(E1h) bit 9 set), as GL does; the software reference
// never dithers.
const char* const kDitherRule =
    "dithering: GL adds the console's 4x4 offsets to the 8-bit colour before dividing by 8, the software "
    "reference does not dither (up to 3 steps on top of the Gouraud steps)";

// A golden scene, the same for both back ends.
void golden_scene(Gp0Stream&, const char* name) {
    gl_fixture_run_golden_scene(name);
}

const std::string kGoldenRuleText = std::string(kGouraudRule) + "; " + kTexelRule;
const char* const kGoldenRule = kGoldenRuleText.c_str();

const Scene kScenes[] = {
    {"golden_all_primitives", [](Gp0Stream& s) { golden_scene(s, "all_primitives"); }, 19888, 2,
     kGoldenRule, 684},
    {"golden_all_primitives_x2", [](Gp0Stream& s) { golden_scene(s, "all_primitives_x2"); }, 19888, 2,
     kGoldenRule, 684},
    {"golden_filtered_x2", [](Gp0Stream& s) { golden_scene(s, "filtered_x2"); }, 19888, 2,
     kGoldenRule, 684},
    {"golden_wide", [](Gp0Stream& s) { golden_scene(s, "wide"); }, 19888, 2,
     kGoldenRule, 684},
    {"golden_interlaced", [](Gp0Stream& s) { golden_scene(s, "interlaced"); }, 10024, 2,
     kGoldenRule, 431},
    {"lines", [](Gp0Stream& s) {
         setup(s);
         s.line(0xF8F8F8, 10, 10, 60, 10).line(0xF80000, 10, 20, 10, 70).line(0x00F800, 20, 20, 70, 45);
         s.line(0x0000F8, 80, 80, 30, 60).line(0x808080, 90, 90, 90, 90);
     }, 0, 0, ""},
    {"interlaced_rows", [](Gp0Stream& s) {
         s.word(0x00000000);
         setup(s);
         textures(s);
         gpu_write_gp1(0x08000024);  // 480-line interlaced display
         gpu_write_gp1(0x05000000);
         s.flat_triangle(0xF80808, 10, 10, 60, 10, 10, 60).rect(0x0808F8, 100, 10, 40, 40);
         s.draw_mode(kPage15);
         s.sprite(0x808080, 200, 10, 64, 64, 0, 0, 0, false, true);
     }, 0, 0, ""},
    {"transfers_and_wrap", [](Gp0Stream& s) {
         textures(s);
         std::vector<uint16_t> p(48 * 20);
         for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint16_t>(i * 37 + 0x8001);
         s.upload(1000, 500, 48, 20, p);
     }, 0, 0, ""},
    {"fills", [](Gp0Stream& s) {
         s.fill(0x10F808, 0, 0, 64, 32).fill(0xF8F8F8, 992, 16, 64, 16).fill(0x808080, 16, 500, 32, 32);
     }, 0, 0, ""},
    {"copies", [](Gp0Stream& s) {
         textures(s);
         s.copy(640, 0, 0, 0, 8, 1).copy(0, 0, 4, 0, 8, 1).copy(640, 0, 100, 100, 64, 64);
         s.copy(1000, 0, 0, 200, 100, 10);
     }, 0, 0, ""},
    {"opaque_flat", [](Gp0Stream& s) {
         setup(s);
         s.flat_triangle(0xF80808, 10, 10, 60, 10, 10, 60);
         const int quad[8] = {100, 10, 160, 10, 100, 40, 160, 40};
         s.flat_quad(0x08F808, quad);
         s.rect(0x0808F8, 200, 10, 33, 17).tile(0xF8F8F8, 16, 250, 10).tile(0x808080, 8, 270, 10);
         s.tile(0x404040, 1, 280, 10);
     }, 0, 0, ""},
    {"blend_modes", [](Gp0Stream& s) {
         setup(s);
         s.fill(0x806040, 0, 0, 256, 64);
         for (int mode = 0; mode < 4; ++mode) {
             s.draw_mode(static_cast<uint32_t>(mode) << 5);
             s.rect(0x4080C0, mode * 64, 0, 48, 48, true);
             s.tile(0xF8F8F8, 8, mode * 64 + 50, 0, true);
         }
     }, 0, 0, ""},
    {"raw_sprites", [](Gp0Stream& s) {
         setup(s);
         textures(s);
         s.draw_mode(kPage15);
         s.sprite(0x808080, 10, 100, 64, 64, 0, 0, 0, false, true);
         s.draw_mode(kPage4);
         s.sprite(0x808080, 100, 100, 64, 64, 0, 0, kClut, false, true);
         s.draw_mode(kPage8);
         s.sprite(0x808080, 200, 100, 64, 64, 3, 5, kClut, false, true);
         s.draw_mode(kPage15 | (1u << 12));
         s.sprite(0x808080, 300, 100, 32, 32, 40, 0, 0, false, true);
         s.draw_mode(kPage15);
         s.fixed_sprite(0x808080, 16, 350, 100, 8, 8, 0, false, true);
     }, 0, 0, ""},
    {"texture_window_and_scaled", [](Gp0Stream& s) {
         setup(s);
         textures(s);
         s.draw_mode(kPage15).texture_window(0x1F | (0x1F << 5) | (2 << 10) | (1 << 15));
         s.sprite(0x808080, 10, 200, 64, 64, 0, 0, 0, false, true);
         s.texture_window(0);
         const int quad[8] = {100, 200, 164, 200, 100, 264, 164, 264};
         const int uv[8] = {0, 0, 64, 0, 0, 64, 64, 64};
         s.textured_quad(0x808080, quad, uv, 0, kPage15, false, true);
         const int quad2[8] = {200, 200, 232, 200, 200, 232, 232, 232};
         const int uv2[8] = {31, 0, 0, 0, 31, 31, 0, 31};
         s.textured_quad(0x808080, quad2, uv2, 0, kPage15, false, true);
     }, 0, 0, ""},
    {"mask_bits", [](Gp0Stream& s) {
         setup(s);
         textures(s);
         s.fill(0x202020, 0, 300, 128, 64);
         s.mask(1, 0).rect(0xF80000, 0, 300, 32, 32);
         s.draw_mode(kPage15);
         s.mask(0, 0).sprite(0x808080, 40, 300, 32, 32, 0, 0, 0, false, true);
         s.mask(0, 1).rect(0x00F800, 10, 310, 50, 30);
         s.sprite(0x808080, 60, 320, 32, 32, 10, 10, 0, false, true);
         s.mask(1, 1).rect(0x0000F8, 70, 300, 40, 20);
     }, 0, 0, ""},
    {"gouraud", [](Gp0Stream& s) {
         setup(s);
         const uint32_t c[3] = {0x0000FF, 0x00FF00, 0xFF0000};
         const int xy[6] = {10, 10, 120, 30, 40, 110};
         s.gouraud_triangle(c, xy);
         s.shaded_line(0xF80000, 200, 10, 0x0000F8, 260, 40);
     }, 5207, 2, kGouraudRule},
    {"sloped_flat", [](Gp0Stream& s) {
         setup(s);
         s.flat_triangle(0x808080, 150, 10, 260, 37, 170, 120);
         s.flat_triangle(0xF8F808, 300, 100, 280, 20, 390, 60);
         const int quad[8] = {400, 10, 470, 30, 410, 90, 480, 100};
         s.flat_quad(0x08F8F8, quad);
     }, 0, 0, ""},
    {"textured_triangles", [](Gp0Stream& s) {
         setup(s);
         s.upload(640, 0, 64, 64, smooth_texture());
         const int quad[8] = {10, 10, 90, 20, 20, 80, 100, 100};
         const int quad_b[8] = {210, 10, 290, 20, 220, 80, 300, 100};
         const int uv[8] = {0, 0, 63, 0, 0, 63, 63, 63};
         s.textured_quad(0x808080, quad, uv, 0, kPage15, false, true);
         s.textured_quad(0x406080, quad_b, uv, 0, kPage15);
     }, 1974, 1, kTexelRule},
    {"modulated", [](Gp0Stream& s) {
         setup(s);
         textures(s);
         s.draw_mode(kPage15);
         s.sprite(0x6080A0, 10, 100, 64, 64, 0, 0, 0);
     }, 0, 0, ""},
    {"dithered", [](Gp0Stream& s) {
         setup(s);
         s.upload(640, 0, 64, 64, smooth_texture());
         s.draw_mode(1u << 9);
         const uint32_t c[3] = {0x2040F0, 0x80F020, 0xF02080};
         const int xy[6] = {10, 10, 120, 30, 40, 110};
         s.gouraud_triangle(c, xy);
         const int quad[8] = {210, 10, 290, 20, 220, 80, 300, 100};
         const int uv[8] = {0, 0, 63, 0, 0, 63, 63, 63};
         s.textured_quad(0x406080, quad, uv, 0, kPage15 | (1u << 9));
     }, 8789, 3, kDitherRule},
};

uint32_t channel_step(uint16_t a, uint16_t b) {
    uint32_t worst = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        const int d = std::abs(((a >> sh) & 31) - ((b >> sh) & 31));
        worst = static_cast<uint32_t>(d) > worst ? static_cast<uint32_t>(d) : worst;
    }
    return (a & 0x8000) != (b & 0x8000) ? 99 : worst;
}

std::vector<uint16_t> run(int backend, const Scene& scene) {
    gpu_fakes_reset();
    golden_reset_gpu(backend);
    Gp0Stream s;
    scene.build(s);
    s.send();
    return golden_capture()[0].pixels;
}

// Compares one scene on both back ends; returns an empty string when it is
// within the scene's budget, else the mismatch report (and writes PNGs).
std::string compare_scene(const Scene& scene, const std::string& tag) {
    const std::vector<uint16_t> sw = run(0, scene);
    const std::vector<uint16_t> gl = run(1, scene);
    int count = 0, far = 0, box[4] = {1024, 512, -1, -1};
    std::string samples;
    for (int i = 0; i < 1024 * 512; ++i) {
        if (sw[i] == gl[i]) continue;
        const int x = i & 1023, y = i >> 10;
        const bool beyond = channel_step(sw[i], gl[i]) > static_cast<uint32_t>(scene.max_step);
        far += beyond ? 1 : 0;
        // Samples show the words beyond the bound first, when there are any.
        if ((beyond && far <= 8) || (far == 0 && count < 8)) {
            if (beyond && far == 1) samples.clear();
            char line[64];
            std::snprintf(line, sizeof(line), " (%d,%d) sw %04X gl %04X", x, y, sw[i], gl[i]);
            samples += line;
        }
        ++count;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }
    if (count <= scene.budget && far <= scene.far_budget) return std::string();
    SceneImage a{"vram", 1024, 512, gl}, e{"vram", 1024, 512, sw};
    std::filesystem::create_directories(kOutDir);
    golden_write_mismatch(kOutDir, std::string(scene.name) + tag, a, e);
    char head[160];
    std::snprintf(head, sizeof(head), "%s%s: %d words differ (%d beyond the bound), box (%d,%d)-(%d,%d);",
                  scene.name, tag.c_str(), count, far, box[0], box[1], box[2], box[3]);
    return head + samples + (scene.budget ? std::string(" budget ") + std::to_string(scene.budget) + ": " + scene.cause
                                          : std::string());
}

class GlCompareTest : public GlContextTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(GlCompareTest, MatchesSoftwareRenderer) {
    const std::string report = compare_scene(GetParam(), "_gl");
    EXPECT_TRUE(report.empty()) << report;
}

uint32_t gl_scene_hash() {
    uint32_t h = 2166136261u;
    for (const Scene& scene : kScenes)
        for (uint16_t w : run(1, scene)) h = (h ^ w) * 16777619u;
    return h;
}

class GlDeterminismTest : public GlContextTest {};

// llvmpipe's thread count must not change a single word: the test runs
// itself with LP_NUM_THREADS 0 and 4 and compares the hashes they print.
TEST_F(GlDeterminismTest, SceneHashesIgnoreThreadCountAndRepeats) {
    const uint32_t first = gl_scene_hash();
    EXPECT_EQ(gl_scene_hash(), first);
    if (std::getenv("QUELVARON_GL_HASH_CHILD")) {
        std::printf("scene-hash %08x\n", first);
        return;
    }
    const std::vector<std::string> hashes =
        gl_fixture_lines_across_thread_counts("GlDeterminismTest.SceneHashesIgnoreThreadCountAndRepeats",
                                              "QUELVARON_GL_HASH_CHILD", "scene-hash ");
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

// Packing brings the surface back to native words at any scale: the exact
// scenes match at scale 2 and 4 too, also in the high-resolution window
// mode with a tile over all of VRAM taking every batch.
TEST_F(GlDeterminismTest, ExactScenesMatchAfterPackingAtScaleTwoAndFour) {
    for (const bool tiles : {false, true}) {
        for (int scale : {2, 4}) {
            gl_renderer_shutdown();
            GL_BACKEND.set_scale(scale);
            if (tiles) setenv("PSX_GL_HIRES_WINDOW", "1", 1);
            ASSERT_NE(gl_renderer_init_context(window()), 0);
            unsetenv("PSX_GL_HIRES_WINDOW");
            ASSERT_EQ(GL_BACKEND.scale(), scale);
            if (tiles) {
                ASSERT_EQ(s_hiw, 1);
                testing::internal::CaptureStdout();
                ASSERT_NE(hiw_ensure(0, 1024), nullptr);
                testing::internal::GetCapturedStdout();
            }
            for (const Scene& scene : kScenes) {
                if (scene.budget != 0) continue;
                const std::string report =
                    compare_scene(scene, "_x" + std::to_string(scale) + (tiles ? "_tiles" : ""));
                EXPECT_TRUE(report.empty()) << report;
            }
        }
    }
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlCompareTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
