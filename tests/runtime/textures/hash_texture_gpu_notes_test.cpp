// The GPU's VRAM-write notes reach the attached hash-named pack's tracking.
#include "runtime/textures/hash_texture_gpu_notes.h"

#include <gtest/gtest.h>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Sends VRAM-write notes through the global GPU hooks and checks what the attached pack then
// tracks. The pack and the VRAM pointer are process-wide state, set before each test and cleared
// after it, because the pack and the memory they refer to end with the fixture. Copies come as a
// begin and end pair, with the VRAM change between the two.
struct GpuNotes : testing::Test {
    TempDir dir;
    PackHandle pack{open_pack(dir.path)};
    Vram vram;

    void SetUp() override {
        hash_texture_gpu_notes_attach(pack.pack);
        gpu_hd_textures_set_vram(vram.words.data());
    }
    void TearDown() override {
        hash_texture_gpu_notes_attach(nullptr);
        gpu_hd_textures_set_vram(nullptr);
    }
    size_t uploads() const { return pack->uploads.size(); }
};

TEST_F(GpuNotes, UploadsCopiesAndWritesKeepTrackingTrue) {
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    // 1124 and 612 wrap to 100 and 100 in the 1024 x 512 VRAM.
    gpu_hd_textures_begin_upload(1024 + 100, 512 + 100, 32, 32);
    gpu_hd_textures_track_upload(1024 + 100, 512 + 100, 32, 32, nullptr);
    ASSERT_EQ(uploads(), 1u);
    EXPECT_EQ(pack->uploads[0].rect.x, 100u) << "positions are masked to VRAM";
    EXPECT_EQ(pack->uploads[0].source->texture_hash, vram.rect_hash(100, 100, 32, 32));

    gpu_hd_textures_track_upload(0, 0, 0, 4, nullptr);
    gpu_hd_textures_track_upload(0, 0, 1025, 4, nullptr);
    EXPECT_EQ(uploads(), 1u) << "empty or oversized uploads change nothing";

    pack->config.ConvertCopiesToWrites = true;
    gpu_hd_textures_begin_copy(0, 0, 110, 110, 4, 4);
    // Stands for the copy's own write. It falls inside the tracked upload, whose hash must
    // therefore be taken again when the copy ends.
    vram.at(110, 110) ^= 1;
    gpu_hd_textures_end_copy();
    ASSERT_EQ(uploads(), 1u);
    EXPECT_EQ(pack->uploads[0].source->texture_hash, vram.rect_hash(100, 100, 32, 32)) << "rehashed after the copy";

    // The source would reach column 1064, past the 1,024 words of a row. Its destination overlaps
    // the upload, which is dropped, not rehashed.
    gpu_hd_textures_begin_copy(1000, 0, 100, 100, 64, 4);
    gpu_hd_textures_end_copy();
    EXPECT_EQ(uploads(), 0u) << "an out-of-range copy invalidates its destination";

    gpu_hd_textures_track_upload(5, 5, 8, 8, nullptr);
    // (12, 12) is the last word of the 8 x 8 upload at (5, 5), so touching a single corner is
    // enough to drop it.
    gpu_hd_textures_invalidate(12, 12, 1, 1);
    EXPECT_EQ(uploads(), 0u);
    gpu_hd_textures_track_upload(5, 5, 8, 8, nullptr);
    gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr);
    EXPECT_EQ(uploads(), 0u) << "a whole-VRAM upload forgets all tracking";
    const uint64_t revision = hash_texture_pack_revision(pack.pack);
    gpu_hd_textures_begin_copy(0, 0, 0, 0, 0, 4);
    EXPECT_EQ(hash_texture_pack_revision(pack.pack), revision + 1) << "a copy that fits nothing resets";
}

TEST(GpuNotesDetached, NothingIsActiveWithoutAPack) {
    hash_texture_gpu_notes_attach(nullptr);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    // There is no result to check from here on; the calls only have to return with no pack
    // attached.
    gpu_hd_textures_invalidate(0, 0, 4, 4);
    gpu_hd_textures_track_upload(0, 0, 4, 4, nullptr);
    gpu_hd_textures_begin_copy(0, 0, 8, 8, 4, 4);
    gpu_hd_textures_end_copy();
}

}  // namespace
