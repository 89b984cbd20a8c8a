// Mod texture banks: VRAM-shaped images of PS1 words the mod runtime
// supplies, uploaded on first selection and sampled in place of VRAM.
#include <cstring>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

// Texture name 0 means VRAM itself is sampled.
int32_t s_selected_bank_tex = 0, s_selected_bank_live_clut = 0;

namespace {
constexpr int32_t kSiteForget = 4710;

// GL names by bank number, 0 while not uploaded. Entry 0 stays empty because bank 0 selects VRAM.
GLuint s_bank_tex[65536];

// While s_cpu_auth_dual is set, banks are allowed only in an active netplay session that requires
// them.
bool banks_usable() {
    if (!s_raster_ok || s_hd_native_authority) return false;
    if (!s_cpu_auth_dual) return true;
    return psx_mod_netplay_is_active() && psx_mod_netplay_requires_texture_banks();
}

GLuint upload_bank(int bank) {
    int w = 0, h = 0;
    const uint16_t* pixels = mod_texture_bank_pixels(bank, &w, &h);
    if (!pixels || w <= 0 || h <= 0) return 0;
    // Errors left by earlier calls are emptied out, so the check after the upload sees only its
    // own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint tex = 0;
    p_glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tightly packed 16-bit words: at width 3 a row is 6 bytes, which the default
    // alignment of 4 would read as 8. The default is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    return tex;
}

int select_bank(uint32_t n, int live_clut) {
    s_selected_bank_live_clut = 0;
    const int bank = static_cast<int>(n & 0xFFFF);
    if (bank == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_usable()) return 0;
    // A failed upload leaves 0 in the table, so the next selection of this bank tries again.
    if (!s_bank_tex[bank]) s_bank_tex[bank] = upload_bank(bank);
    if (!s_bank_tex[bank]) return 0;
    s_selected_bank_tex = static_cast<int32_t>(s_bank_tex[bank]);
    s_selected_bank_live_clut = live_clut;
    return 1;
}
}  // namespace

extern "C" int gl_renderer_texture_banks_supported(void) {
    return banks_usable() ? 1 : 0;
}

extern "C" int gl_renderer_select_texture_bank(uint16_t bank) {
    gl_renderer_render_thread_sync("select_texture_bank");
    return select_bank(bank, 0);
}

extern "C" int gl_renderer_select_texture_bank_live_clut(uint32_t bank) {
    gl_renderer_render_thread_sync("select_texture_bank_live_clut");
    return select_bank(bank, 1);
}

extern "C" void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
    gl_renderer_render_thread_sync("forget_texture_bank_range");
    first &= 0xFFFF;
    // Bank 0 and ranges running past 65535 are refused whole. The sum is taken in 64 bits, so a
    // huge count cannot wrap round to a small end.
    if (first == 0 || count == 0 || uint64_t{first} + count > 65536) return;
    // Queued draws may still sample these textures, so they are finished before any is deleted.
    if (s_ctx) {
        gl_end_batches(kSiteForget);
        hiw_drain();
    }
    for (uint32_t b = first; b < first + count; ++b) {
        GLuint& tex = s_bank_tex[b];
        if (!tex) continue;
        // The selection is dropped before deletion, since GL may hand the same name to a later
        // texture.
        if (s_selected_bank_tex == static_cast<int32_t>(tex)) {
            s_selected_bank_tex = 0;
            s_selected_bank_live_clut = 0;
        }
        gl_tex_forget_bank(tex);
        if (s_ctx) glDeleteTextures(1, &tex);
        tex = 0;
    }
}

// Shutdown: every bank texture goes with the context.
void gl_banks_shutdown(void) {
    // Without a context only the stored names are cleared, as no GL call can be made.
    for (GLuint& tex : s_bank_tex) {
        if (tex && s_ctx) glDeleteTextures(1, &tex);
        tex = 0;
    }
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}
