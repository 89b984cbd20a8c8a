// The residency record beside save states and restaging after a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hd_session_fixture.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/texture_image_fixture.h"

using namespace hd_session_fixture;
using namespace texture_fixture;
namespace fs = std::filesystem;

namespace {

// Saves the numeric tracking state to a byte record, loads it back and restages recorded uploads,
// checking the tracked count after each step. open_numeric must run first for tests that call
// tracked(), since that reads the current session's numeric pack. save() copies the record into
// saved and frees the buffer, so records can be altered and loaded again later. Loading depends on
// the pack and on VRAM being as they were at the save, while restaging compares each recorded
// upload with its own words.
struct Residency : testing::Test, SessionTest {
    std::vector<uint8_t> saved;

    void open_numeric() {
        vram.upload(640, 0, 16, 16, 9);
        char name[40];
        std::snprintf(name, sizeof name, "%x-0.png", numeric_key(vram, 640, 0, 16, 16));
        write_bytes(dir.path / "numeric" / name, png_filled(32, 32, 0x00FF00FFu));
        ASSERT_EQ(configure(dir.path / "numeric"), 1) << message;
        upload(vram, 640, 0, 16, 16, 9);
    }
    int save() {
        // The junk pointer and length show that a refused save resets both outputs. On success the
        // caller owns the buffer and returns it with std::free.
        uint8_t* record = reinterpret_cast<uint8_t*>(1);
        size_t length = 99;
        const int r = gpu_hd_textures_residency_save(&record, &length);
        saved.assign(record, record + length);
        if (!r) {
            EXPECT_EQ(record, nullptr);
            EXPECT_EQ(length, 0u);
        }
        std::free(record);
        return r;
    }
    int load(const std::vector<uint8_t>& record) { return gpu_hd_textures_residency_load(record.data(), record.size()); }
    uint64_t tracked() const { return hd_texture_pack_tracking_upload_count(hd_session::current()->numeric); }
};

TEST_F(Residency, NothingWithoutANumericSession) {
    EXPECT_EQ(save(), 0);
    // A bare 16-byte header with version 2. A plain folder opens as a hash-named pack, so there is
    // still no numeric tracking to restore.
    const std::vector<uint8_t> header = {'P', 'H', 'D', 'R', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(load(header), 0);
    fs::create_directories(dir.path / "plain");
    ASSERT_EQ(configure(dir.path / "plain"), 1) << message;
    EXPECT_EQ(save(), 0);
    EXPECT_EQ(load(header), 0);
}

TEST_F(Residency, RecordRoundTripAndRefusals) {
    open_numeric();
    ASSERT_EQ(save(), 1);
    const std::vector<uint8_t> record = saved;
    ASSERT_GE(record.size(), 40u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8),
              (std::vector<uint8_t>{'P', 'H', 'D', 'R', 2, 0, 0, 0}));
    gpu_hd_textures_reset_tracking();
    ASSERT_EQ(tracked(), 0u);
    EXPECT_NE(load(record), 0);
    EXPECT_EQ(tracked(), 1u);

    std::vector<std::vector<uint8_t>> refused;
    // Cut to the header alone, then to 39 bytes, one short of the smallest record accepted above.
    refused.emplace_back(record.begin(), record.begin() + 16);
    refused.emplace_back(record.begin(), record.begin() + 39);
    refused.push_back(record);
    refused.back()[4] = 1;  // version 1
    refused.push_back(record);
    refused.back()[12] ^= 1;  // another pack
    for (const std::vector<uint8_t>& r : refused) EXPECT_EQ(load(r), 0) << r.size();

    // The upload covers x 640..655 and y 0..15. Restaging looks at those words and tracks the
    // upload again, but the record also notices a change elsewhere in VRAM.
    vram.at(0, 500) ^= 1;  // one word outside the upload
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 1u) << "the recorded upload still holds its data";
    EXPECT_EQ(load(record), 0) << "VRAM changed";
    EXPECT_EQ(tracked(), 1u) << "the restaged tracking stays";
}

TEST_F(Residency, RestagingRetracksWhatStillMatches) {
    open_numeric();
    HdTextureSession* s = hd_session::current();
    ASSERT_EQ(s->recorded.size(), 1u);
    // Word 641, 1 lies inside the upload, so its key no longer matches. Flipping the same bit
    // again below restores the data, and the kept list entry is tracked once more.
    vram.at(641, 1) ^= 1;  // the upload's data changed
    const int clears = g_renderer.cache_clears;
    gpu_hd_textures_restage();
    EXPECT_EQ(g_renderer.cache_clears, clears + 1);
    EXPECT_EQ(tracked(), 0u);
    EXPECT_EQ(s->recorded.size(), 1u) << "kept for a later restage";
    vram.at(641, 1) ^= 1;
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 1u);

    s->recorded.clear();
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 0u) << "an empty list only resets";
}

}  // namespace
