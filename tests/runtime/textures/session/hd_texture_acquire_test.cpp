// Upload tracking and per-draw acquisition: numeric-PNG images, single
// hash-named parts and compositions of several parts.
#include <gtest/gtest.h>

#include <cstdio>

#include "hd_session_fixture.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/texture_image_fixture.h"

using namespace hd_session_fixture;
using namespace texture_fixture;
namespace fs = std::filesystem;

namespace {

// Runs uploads and single draws through the gpu_hd_textures calls and checks which replacement
// image a draw receives. The usual path is to put words into VRAM, write a pack whose file names
// carry the keys of those words, open it with configure, report the same words through upload and
// then draw. That order matters, because keys are taken from VRAM as it stands and a draw is
// matched against uploads the session has tracked. The fixture holds one acquired image at a time,
// while g_renderer and diag() show whether a draw was cached, composed or refused.
constexpr uint16_t kPageX = 512, kPageY = 256;

struct Acquire : testing::Test, SessionTest {
    GpuHdTextureImage image{};
    // A derived destructor runs before those of its bases, so the image is given back before
    // SessionTest closes the session.
    ~Acquire() override { gpu_hd_textures_release_image(&image); }

    // Releases the previous draw's image before the struct is filled again, so a test must copy
    // what it wants to compare, such as the key, before drawing a second time.
    int draw(uint16_t texpage, int u0, int v0, int u1, int v1, int semi = 0, uint32_t window = 0) {
        gpu_hd_textures_release_image(&image);
        const int uv[4] = {u0, v0, u1, v1};
        return gpu_hd_textures_acquire_gl_draw(texpage, 0, 480, uv, window, semi, &image);
    }
    // A numeric-PNG pack holding one image for the words of the rectangle.
    fs::path numeric_pack(int x, int y, int w, int h, const char* clut, uint32_t rgba) {
        // The words must be in VRAM before numeric_key reads them for the file name. Tests later
        // report an upload with the same seed 9, which gives the same key. The image is 2w x 2h
        // pixels, so 16 x 16 words get a 32 x 32 image.
        vram.upload(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 9);
        char name[40];
        std::snprintf(name, sizeof name, "%x-%s.png", numeric_key(vram, x, y, w, h), clut);
        const fs::path root = dir.path / "numeric";
        write_bytes(root / name, png_filled(uint32_t(2 * w), uint32_t(2 * h), rgba));
        return root;
    }
    // A hash-named pack: a 64 x 64 15-bit upload at the page's corner
    // replaced 2x, and `extra` more replacement names.
    fs::path hashed_pack(uint8_t semi, const std::vector<std::pair<HashTextureKey, Bytes>>& extra = {}) {
        vram.upload(kPageX, kPageY, 64, 64, 3);
        // Fields left at zero belong to the name too: the region starts at offset 0, 0 and spans
        // the whole 64 x 64 upload.
        HashTextureKey upload{};
        upload.mode = 2;
        upload.texture_hash = vram.rect_hash(kPageX, kPageY, 64, 64);
        upload.width = upload.height = upload.region_width = upload.region_height = 64;
        upload.semi_transparent = semi;
        const fs::path root = dir.path / "hashed";
        write_file(root / "config.yaml", "DumpC16Textures: true\n");
        write_bytes(root / "replacements" / (name_of(upload) + ".png"), png_filled(128, 128, 0xFF0000FFu));
        for (const auto& [key, bytes] : extra) write_bytes(root / "replacements" / (name_of(key) + ".png"), bytes);
        return root;
    }
    // Names a region inside a 256 x 256 page instead of a whole upload. The hash is read from VRAM
    // at the time of the call, so the words must already be there.
    HashTextureKey page_part(uint16_t ox, uint16_t oy, uint16_t w, uint16_t h) const {
        HashTextureKey k{};
        k.texpage = 1;
        k.mode = 2;
        k.texture_hash = vram.rect_hash(kPageX + ox, kPageY + oy, w, h);
        k.width = 256;
        k.height = 256;
        k.offset_x = ox;
        k.offset_y = oy;
        k.region_width = w;
        k.region_height = h;
        return k;
    }
};

// 512 / 64 = 8, plus 16 for the lower page row and 2 << 7 = 256 for 15-bit colour, gives 280.
const uint16_t kDirectPage = texpage_direct(kPageX, kPageY);

TEST_F(Acquire, TrackingNotes) {
    vram.upload(640, 0, 16, 16, 9);
    ASSERT_EQ(configure(numeric_pack(640, 0, 16, 16, "0", 0x00FF00FFu)), 1) << message;
    HdTextureSession* s = hd_session::current();
    auto tracked = [&] { return hd_texture_pack_tracking_upload_count(s->numeric); };
    upload(vram, 640, 0, 16, 16, 9);
    upload(vram, 640, 0, 16, 16, 9);
    EXPECT_EQ(s->recorded.size(), 1u) << "the same rectangle is recorded once";
    EXPECT_EQ(tracked(), 1u);

    gpu_hd_textures_track_upload(0, 0, 0, 4, nullptr);
    gpu_hd_textures_track_upload(0, 0, 1025, 4, nullptr);
    EXPECT_EQ(tracked(), 1u) << "empty or oversized uploads change nothing";
    gpu_hd_textures_invalidate(0, 0, 0, 512);
    EXPECT_EQ(tracked(), 1u);
    gpu_hd_textures_invalidate(0, 0, 1025, 1);
    EXPECT_EQ(tracked(), 0u) << "an oversized invalidation resets";
    // Tracks the rectangle again; otherwise the count would already be 0 and the whole-VRAM check
    // below would prove nothing.
    upload(vram, 640, 0, 16, 16, 9);
    const int clears = g_renderer.cache_clears;
    gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr);
    EXPECT_EQ(tracked(), 0u) << "a whole-VRAM upload forgets everything";
    EXPECT_EQ(g_renderer.cache_clears, clears + 1);
    EXPECT_EQ(s->recorded.size(), 1u) << "and records nothing; the list survives resets";
}

TEST_F(Acquire, RecordedUploadsAreBounded) {
    ASSERT_EQ(configure(numeric_pack(640, 0, 16, 16, "0", 0x00FF00FFu)), 1) << message;
    HdTextureSession* s = hd_session::current();
    // Inserts the key straight into the pack's set, so each rectangle counts as replaceable
    // without an image file being written for it.
    auto replace = [&](int x, int y, int w, int h, uint16_t seed) {
        vram.upload(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), seed);
        s->numeric->texture_keys.insert(numeric_key(vram, x, y, w, h));
        gpu_hd_textures_track_upload(x, y, w, h, nullptr);
    };
    // Tiles of 4 x 4 words, 128 to a row: i = 256 lands at x = 0, y = 8. All 257 rectangles
    // differ, so none is skipped as a repeat.
    for (int i = 0; i < 257; ++i) replace(i % 128 * 4, i / 128 * 4, 4, 4, uint16_t(i));
    ASSERT_EQ(s->recorded.size(), 256u);
    // A rectangle is packed with x in the low 16 bits and its sizes at bits 32 and 48. The front
    // is now i = 1, at x = 4, y = 0.
    EXPECT_EQ(s->recorded.front(), uint64_t{4} | uint64_t{4} << 32 | uint64_t{4} << 48) << "the oldest went";

    // Emptied so that the small tiles do not count towards the pixel total tested next.
    s->recorded.clear();
    // The last rectangle starts at 8 * 96 = 768 and ends at 1,024, the right edge of VRAM.
    // Neighbours overlap, yet eight stay listed: 8 x 65,536 is exactly 524,288, and the ninth
    // pushes out i = 0, leaving x = 96 in front.
    for (int i = 0; i < 9; ++i) replace(i * 96, 0, 256, 256, uint16_t(1000 + i));
    EXPECT_EQ(s->recorded.size(), 8u) << "9 x 65,536 pixels exceed 524,288: the oldest went";
    EXPECT_EQ(s->recorded.front() & 0xFFFF, 96u);
}

TEST_F(Acquire, QueriesOutsideThePageGiveNothing) {
    ASSERT_EQ(configure(hashed_pack(0), 1, 1), 1) << message;
    upload(vram, kPageX, kPageY, 64, 64, 3);
    const uint16_t depth3 = uint16_t(kDirectPage | 3 << 7);
    struct Case {
        uint16_t texpage;
        int u0, u1;
    };
    // A reversed range, a u beyond 255 and a page word with both depth bits set. Each still counts
    // as a query but stops before matching and dumping.
    for (const Case& c : {Case{kDirectPage, 5, 4}, Case{kDirectPage, 0, 256}, Case{depth3, 0, 63}}) {
        EXPECT_EQ(draw(c.texpage, c.u0, 0, c.u1, 63), 0) << c.u0 << ".." << c.u1;
        EXPECT_EQ(image.holder, nullptr);
    }
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.draw_queries, 3u);
    EXPECT_EQ(d.matched_draws, 0u);
    EXPECT_EQ(d.pending_dump_sources, 0u) << "nothing dumped";
    EXPECT_EQ(draw(kDirectPage, 0, 0, 63, 63), 1);
    EXPECT_EQ(diag().pending_dump_sources, 1u) << "a valid draw reaches the dumper";

    HdTextureDrawQuery q{};
    const int uv[4] = {0, 0, 15, 0};
    // The window has mask 1 and offset 1 in u, in units of 8 texels, which forces bit 3 on: u 0..7
    // reads 8..15 and u 8..15 stays, so the range 0..15 shrinks to 8..15.
    ASSERT_TRUE(hd_session::make_query(kDirectPage, 0, 0, uv, 1 | 1 << 10, q));
    EXPECT_EQ(q.u_min, 8);
    EXPECT_EQ(q.u_max, 15);
}

TEST_F(Acquire, NumericImages) {
    struct Case {
        const char* clut;
        uint16_t texpage;
        int last_u;
        int mode;
        int native_w;
    };
    // The same 16 words across are 16 texels on a 15-bit page but 64 on a 4-bit one, hence the
    // different last u and native width.
    for (const Case& c : {Case{"0", texpage_direct(640, 0), 15, 1, 16},
                          Case{"index", uint16_t(texpage_direct(640, 0) & ~(3 << 7)), 63, 5, 64}}) {
        fs::remove_all(dir.path / "numeric");
        ASSERT_EQ(configure(numeric_pack(640, 0, 16, 16, c.clut, 0x00FF00FFu)), 1) << message;
        upload(vram, 640, 0, 16, 16, 9);
        ASSERT_EQ(draw(c.texpage, 0, 0, c.last_u, 15), 1) << c.clut;
        const uint32_t clut = c.mode == 5 ? 0xFFFFFFFFu : 0;
        // The upper half is the CRC of the words, the lower half the palette part; an "index"
        // image has all ones there.
        EXPECT_EQ(image.key, uint64_t{numeric_key(vram, 640, 0, 16, 16)} << 32 | clut);
        EXPECT_EQ(image.mode, c.mode);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.native_w, c.native_w);
        EXPECT_EQ(image.native_h, 16);
        EXPECT_EQ(image.origin_u, 0);
        EXPECT_EQ(image.generation, gpu_hd_textures_generation());
        ASSERT_NE(image.pixels, nullptr);
        // Colours are given as R, G, B, A from the top byte down, so 0x00FF00FF puts 0xFF in byte
        // 1.
        EXPECT_EQ(image.pixels[1], 0xFF) << "green";
        gpu_hd_textures_note_applied();
        EXPECT_EQ(diag().applied_draws, 1u);
    }
}

TEST_F(Acquire, SingleHashedPart) {
    for (uint8_t semi : {0, 1}) {
        fs::remove_all(dir.path / "hashed");
        ASSERT_EQ(configure(hashed_pack(semi)), 1) << message;
        upload(vram, kPageX, kPageY, 64, 64, 3);
        ASSERT_EQ(draw(kDirectPage, 8, 8, 40, 40, semi), 1);
        EXPECT_EQ(image.mode, semi ? 3 : 2);
        EXPECT_EQ(image.width, 128);
        EXPECT_EQ(image.native_w, 64);
        EXPECT_EQ(image.origin_u, 0);
        ASSERT_NE(image.pixels, nullptr);

        // Pretends the renderer already holds this key and generation at 128 x 128. The next draw
        // then returns the description without pixels, with a stride of 128 * 4 = 512.
        g_renderer.cached_key = image.key;
        g_renderer.cached_generation = image.generation;
        g_renderer.cached_width = g_renderer.cached_height = 128;
        ASSERT_EQ(draw(kDirectPage, 8, 8, 40, 40, semi), 1);
        EXPECT_EQ(image.pixels, nullptr) << "the renderer's cache answers";
        EXPECT_EQ(image.stride, 512);
        g_renderer.cached_width = 0;
    }
    EXPECT_EQ(diag().composition_builds, 0u);
}

TEST_F(Acquire, SeveralPartsCompose) {
    // page_part hashes VRAM, so the words have to be there before hashed_pack uploads the same
    // ones.
    vram.upload(kPageX, kPageY, 64, 64, 3);
    const HashTextureKey corner = page_part(0, 0, 8, 8);
    ASSERT_EQ(configure(hashed_pack(0, {{corner, png_filled(16, 16, 0x00FF00FFu)}})), 1) << message;
    upload(vram, kPageX, kPageY, 64, 64, 3);
    ASSERT_EQ(draw(kDirectPage, 0, 0, 63, 63), 1);
    EXPECT_EQ(image.mode, 4);
    EXPECT_EQ(image.width, 128) << "the largest scale of the parts";
    EXPECT_EQ(image.native_w, 64);
    EXPECT_NE(image.key & uint64_t{1} << 63, 0u);
    // The last pixel lies outside the 16 x 16 corner image, so it must come from the red image of
    // the whole upload.
    const uint8_t* far = image.pixels + (127 * 128 + 127) * 4;
    EXPECT_EQ(far[0], 0xFF);
    EXPECT_EQ(far[3], 0xFF);
    const uint64_t key = image.key;
    ASSERT_EQ(draw(kDirectPage, 0, 0, 63, 63), 1);
    EXPECT_EQ(image.key, key);
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u);
    EXPECT_EQ(d.composition_pixels, 128u * 128u);
    EXPECT_EQ(d.ready_draws, 2u);
}

TEST_F(Acquire, PartsThatAreNotDecodedAreLeftOut) {
    vram.upload(kPageX, kPageY, 64, 64, 3);
    const HashTextureKey corner = page_part(0, 0, 8, 8);
    // The name matches the corner's words, so the part is found, but its bytes cannot be decoded.
    ASSERT_EQ(configure(hashed_pack(0, {{corner, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}}})),
              1)
        << message;
    upload(vram, kPageX, kPageY, 64, 64, 3);
    ASSERT_EQ(draw(kDirectPage, 0, 0, 63, 63), 1);
    EXPECT_EQ(image.mode, 4) << "composed from the part that is ready";
    ASSERT_EQ(hd_session::current()->compositions.size(), 1u);
    const uint64_t mask = hd_session::current()->compositions[0]->part_mask;
    EXPECT_EQ(__builtin_popcountll(mask), 1);
    ASSERT_EQ(draw(kDirectPage, 0, 0, 63, 63), 1);
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u) << "found again under the mask of the ready parts";
}

TEST_F(Acquire, OversizedCompositionIsNotBuilt) {
    vram.upload(kPageX, kPageY, 64, 64, 3);
    const HashTextureKey corner = page_part(0, 0, 8, 8);
    // 1032 / 8 is a scale of 129, which the whole 64 x 64 area would have to take on: 8,256 pixels
    // a side. The 2x part is not handed out alone instead.
    ASSERT_EQ(configure(hashed_pack(0, {{corner, png_filled(1032, 1032, 0x00FF00FFu)}})), 1) << message;
    upload(vram, kPageX, kPageY, 64, 64, 3);
    EXPECT_EQ(draw(kDirectPage, 0, 0, 63, 63), 0) << "129 x 64 pixels a side";
    EXPECT_EQ(diag().composition_builds, 0u);
}

}  // namespace
