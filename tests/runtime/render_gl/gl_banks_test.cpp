// Mod texture banks in the OpenGL renderer: selection by the low 16 bits,
// refusals, forgetting ranges and the bank as texel source.
#include <gtest/gtest.h>

#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "gl_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

extern "C" int gl_renderer_select_texture_bank_live_clut(uint32_t bank);
extern "C" void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);

// The mod runtime's banks: banks 5 and 65535 exist (16 x 16, all 0x7C1F),
// nothing else; its netplay state is the test's.
namespace {
std::vector<uint16_t> g_bank(16 * 16, 0x7C1F);
// Logs each request for a bank's pixels in order, refused ones included, so a test can tell a bank
// reused from the renderer's cache from one fetched again.
std::vector<int> g_asked;
int g_mod_netplay = 0;
}  // namespace

// The size is written only for a bank that exists, and the pixels stay owned by g_bank.
extern "C" const uint16_t* mod_texture_bank_pixels(int bank, int* width, int* height) {
    g_asked.push_back(bank);
    if (bank != 5 && bank != 65535) return nullptr;
    *width = *height = 16;
    return g_bank.data();
}
// This and the next answer share one flag, so a test turns both on or off together.
extern "C" int psx_mod_netplay_is_active(void) {
    return g_mod_netplay;
}
extern "C" int psx_mod_netplay_requires_texture_banks(void) {
    return g_mod_netplay;
}

namespace {

class GlBanksTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // A skip raised in the base SetUp does not end this function by itself.
        if (IsSkipped()) return;
        g_asked.clear();
        g_mod_netplay = 0;
        // Uploaded banks could outlast a test; forgetting 1 to 65535 makes the first selection ask
        // for pixels again, which the g_asked checks count on.
        gl_renderer_forget_texture_bank_range(1, 65535);
    }
    void TearDown() override {
        gl_renderer_set_cpu_auth_dual(0);
        gl_renderer_forget_texture_bank_range(1, 65535);
        GlContextTest::TearDown();
    }
};

TEST_F(GlBanksTest, SelectionUsesTheLowBitsAndUploadsOnce) {
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    // 0x10005 & 0xFFFF is 5, so the fake is asked for bank 5.
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0x10005), 1);
    EXPECT_EQ(g_asked, std::vector<int>{5});
    EXPECT_NE(s_selected_bank_tex, 0);
    EXPECT_EQ(s_selected_bank_live_clut, 1);
    const int32_t tex = s_selected_bank_tex;
    // The same bank through the other entry point keeps its texture and only clears the live CLUT
    // flag.
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 1);
    EXPECT_EQ(s_selected_bank_tex, tex);
    EXPECT_EQ(s_selected_bank_live_clut, 0);
    EXPECT_EQ(g_asked.size(), 1u);
    // Bank 0 deselects and counts as success, without asking for pixels.
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(s_selected_bank_tex, 0);
    // A bank without pixels leaves nothing behind.
    EXPECT_EQ(gl_renderer_select_texture_bank(6), 0);
    // A refusal is not remembered: the second try asks again, hence 6 twice in the list.
    EXPECT_EQ(gl_renderer_select_texture_bank(6), 0);
    EXPECT_EQ(g_asked, (std::vector<int>{5, 6, 6}));
}

TEST_F(GlBanksTest, DualRasterRefusesUnlessModNetplayNeedsBanks) {
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    // The refusal comes before any pixels are requested.
    EXPECT_TRUE(g_asked.empty());
    g_mod_netplay = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 1);
    gl_renderer_set_cpu_auth_dual(0);
    // Bank 5 is still selected here, so the zero texture below comes from the mode switch itself.
    gl_renderer_set_hd_texture_mode(1);  // HD authority deselects and refuses
    EXPECT_EQ(s_selected_bank_tex, 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    gl_renderer_set_hd_texture_mode(0);
}

TEST_F(GlBanksTest, ForgettingRangesAndTheSelectedBank) {
    ASSERT_EQ(gl_renderer_select_texture_bank(65535), 1);
    // The range would end at 65536, and the whole call is dropped rather than clipped, or the
    // selected bank 65535 would go.
    gl_renderer_forget_texture_bank_range(65535, 2);  // beyond the last bank: ignored
    EXPECT_NE(s_selected_bank_tex, 0);
    gl_renderer_forget_texture_bank_range(0, 65535);  // first 0: ignored
    EXPECT_NE(s_selected_bank_tex, 0);
    gl_renderer_forget_texture_bank_range(65535, 1);
    EXPECT_EQ(s_selected_bank_tex, 0);
    g_asked.clear();
    EXPECT_EQ(gl_renderer_select_texture_bank(65535), 1);
    EXPECT_EQ(g_asked, std::vector<int>{65535});  // uploaded again
}

TEST_F(GlBanksTest, BankedPrimitivesSampleTheBankAndBreakTheBatch) {
    const float xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16}, col[9] = {.5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f};
    const int us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    const uint16_t page = static_cast<uint16_t>(0 | (2u << 7));  // 15-bit texels from (0, 0)
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    gpu_textured_triangle(xs, ys, us, vs, col, page, 0, 0, 1, -1, nullptr);
    gl_renderer_select_texture_bank(0);
    const float xs2[3] = {100, 116, 100};
    // Only the bank and the x position differ from the first triangle, so the three vertices left
    // in the batch are this one's.
    gpu_textured_triangle(xs2, ys, us, vs, col, page, 0, 0, 1, -1, nullptr);
    EXPECT_EQ(gl_tex_batch_count(), 3);  // the bank's batch was drawn
    gl_fixture_take_gpu_copy();
    // Row 2, column 2 lies inside the first triangle, as 2 + 2 < 16; the mask drops bit 15, and
    // the .5 colours leave the texel unchanged.
    EXPECT_EQ(gpu_get_vram()[2 * 1024 + 2] & 0x7FFF, 0x7C1F);
}

}  // namespace
