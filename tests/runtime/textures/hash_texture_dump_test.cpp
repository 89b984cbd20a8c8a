// Hash-named packs: which draws become texture dumps, under which names and
// with which pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Feeds draws to a pack, lets it write its dumps, then decodes the PNGs to check names, sizes and
// pixels. A test normally tracks an upload, draws from it to create or grow a record, and flushes;
// only then does reading the folder give a settled result. Time comes from this variable instead
// of the real clock, so checkpoints happen only when a test moves it. It is shared by all tests
// here, and the fixture resets it each time.
std::chrono::steady_clock::time_point s_now;
std::chrono::steady_clock::time_point fake_now() {
    return s_now;
}

// One written dump: the key parsed back from its file name, and its decoded pixels.
struct DumpFile {
    std::string name;
    HashTextureKey key{};
    int width = 0, height = 0;
    Bytes rgba;
};

struct Dumps : testing::Test {
    TempDir dir;
    PackHandle pack{open_pack(dir.path)};
    Vram vram;

    // Palette range reduction is off so that names do not depend on which indices a texture uses;
    // the one test about it turns it on again.
    Dumps() {
        pack->config.ReducePaletteRange = false;
        pack->clock = fake_now;
        s_now = std::chrono::steady_clock::time_point{};
        // The deadline has to be in fake time too, so no checkpoint can fall due until a test has
        // advanced the clock by a full second.
        pack->next_checkpoint = s_now + std::chrono::seconds(1);
    }
    void track(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed = 1) {
        // The words must be in place before the call below, because tracking hashes what VRAM
        // holds at that moment.
        vram.upload(x, y, w, h, seed);
        ASSERT_EQ(hash_texture_pack_track_upload(pack.pack, x, y, w, h, vram.data(), vram.words.size()), 1);
    }
    // A draw on the page at (page_x, 0) sampling texels u0..u1, v0..v1.
    HdTextureDrawQuery query(uint8_t mode, uint16_t page_x, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t clut_x = 0, uint16_t clut_y = 480) const {
        return HdTextureDrawQuery{page_x, 0, mode, u0, u1, v0, v1, clut_x, clut_y, vram.data(), vram.words.size()};
    }
    // Gives 1 when the draw added or changed a record, 0 when there was nothing to record, and -1
    // once dumping has failed. The message replaces the one from the previous call, so check it
    // before drawing or flushing again.
    int draw(const HdTextureDrawQuery& q, int semi = 0) {
        char error[256] = "";
        const int r = hash_texture_pack_dump_draw(pack.pack, &q, semi, error, sizeof error);
        last_error = error;
        return r;
    }
    int flush() {
        char error[256] = "";
        const int r = hash_texture_pack_flush_dumps(pack.pack, error, sizeof error);
        last_error = error;
        return r;
    }
    std::vector<DumpFile> files() const {
        std::vector<DumpFile> out;
        std::error_code ec;
        // With an error code, a missing dumps folder yields an empty list instead of an exception,
        // which lets tests assert that nothing was written.
        for (const auto& e : fs::directory_iterator(dir.path / "dumps", ec)) {
            DumpFile f;
            f.name = e.path().filename().string();
            hash_texture_parse_name(f.name.c_str(), &f.key);
            f.rgba = decode_rgba(read_bytes(e.path()), f.width, f.height);
            out.push_back(std::move(f));
        }
        // Directory order is unspecified, so sorting makes out[0] and out.back() predictable.
        std::sort(out.begin(), out.end(), [](const DumpFile& a, const DumpFile& b) { return a.name < b.name; });
        return out;
    }
    void palette(uint32_t x, uint32_t y, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) vram.at(x++, y) = w;
    }
    std::string last_error;
};

TEST_F(Dumps, EachPaletteAndPaletteRowIsItsOwnRecord) {
    track(64, 0, 16, 32);
    // Three palettes side by side in row 480: words 0 to 15, different words at 16 to 31, and a
    // copy of the first at 32 to 47.
    for (uint32_t i = 0; i < 16; ++i) {
        vram.at(i, 480) = uint16_t(0x100 + i);
        vram.at(16 + i, 480) = uint16_t(0x200 + i);
        vram.at(32 + i, 480) = uint16_t(0x100 + i);
    }
    // Mode 0 packs four texels into a word, so the 16-word upload is 64 texels wide and u runs
    // from 0 to 63.
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 31, 0)), 1);
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 31, 0)), 0) << "nothing new";
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 31, 16)), 1);
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 31, 32)), 1) << "same words at another position";
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 31, 8)), 0) << "a palette must start on 16 words";
    ASSERT_EQ(pack->sources.size(), 1u);
    EXPECT_EQ(pack->sources[0]->records.size(), 3u);
    EXPECT_EQ(pack->palette_record_count, 3u);
    ASSERT_EQ(flush(), 1) << last_error;
    const std::vector<DumpFile> out = files();
    ASSERT_EQ(out.size(), 2u) << "the same words at another position give the same name";
    EXPECT_NE(out[0].key.palette_hash, out[1].key.palette_hash);
    for (const DumpFile& f : out) {
        EXPECT_EQ(f.key.texture_hash, vram.rect_hash(64, 0, 16, 32));
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 32);
    }
    // Three records give two queued dumps, because the name shared by the first and third counts
    // once.
    EXPECT_EQ(pack.info().dumps_queued, 2u);
    // A flush releases the records, unlike a checkpoint, which keeps them.
    EXPECT_EQ(pack->palette_record_count, 0u);
}

TEST_F(Dumps, RegionsBelowTheThresholdsAreNotWritten) {
    track(64, 0, 16, 32);
    // The small region is still recorded; size is judged only when records are written, so the
    // draw returns 1 and the flush leaves no file.
    EXPECT_EQ(draw(query(0, 64, 0, 7, 0, 31)), 1) << "8 texels: two words";
    EXPECT_EQ(draw(query(2, 64, 0, 15, 0, 15)), 0) << "16-bit textures are off by default";
    ASSERT_EQ(flush(), 1);
    EXPECT_TRUE(files().empty());
    pack->config.DumpTextureWidthThreshold = 8;
    // The same draw counts as new because the flush dropped its record. Its 8 texels now just meet
    // the width threshold of 8.
    EXPECT_EQ(draw(query(0, 64, 0, 7, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 1u);
}

// 15-bit colours expand as (c x 255 + 15) / 31; 0x0000 is transparent and
// bit 15 marks semi-transparent texels in "ST" dumps.
TEST_F(Dumps, DirectColoursAndTheirAlpha) {
    pack->config.DumpC16Textures = true;
    track(0, 0, 16, 16);
    // 0x8421 has the value 1 in each five-bit channel plus bit 15, and (1 x 255 + 15) / 31 is 8 in
    // integer division; a full channel of 31 gives 255.
    const uint16_t words[5] = {0x0000, 0x8000, 0x7FFF, 0x0001, 0x8421};
    for (int i = 0; i < 5; ++i) vram.at(i, 0) = words[i];
    // The five words changed after the first tracking, so the upload is tracked again to bring its
    // hash up to date.
    hash_texture_pack_track_upload(pack.pack, 0, 0, 16, 16, vram.data(), vram.words.size());
    struct Want {
        bool semi, force;
        Bytes first5;
    };
    // Alpha is what differs between the rows: 0x0000 is 0 unless alpha is forced, and bit 15 gives
    // 143 only in an unforced semi-transparent dump. Forcing makes it 255 throughout.
    const std::vector<Want> wants = {
        {false, false, {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 8, 0, 0, 255, 8, 8, 8, 255}},
        {true, false, {0, 0, 0, 0, 0, 0, 0, 143, 255, 255, 255, 255, 8, 0, 0, 255, 8, 8, 8, 143}},
        {true, true, {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 8, 0, 0, 255, 8, 8, 8, 255}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(std::string(w.semi ? "semi " : "") + (w.force ? "forced alpha" : ""));
        pack->config.DumpTextureForceAlphaChannel = w.force;
        hash_texture_pack_reset_dump(pack.pack);
        // The first and last cases produce the same file name, and an existing dump is not
        // replaced, so a leftover file would hide the new pixels.
        fs::remove_all(dir.path / "dumps");
        hash_texture_pack_track_upload(pack.pack, 0, 0, 16, 16, vram.data(), vram.words.size());
        EXPECT_EQ(draw(query(2, 0, 0, 15, 0, 15), w.semi), 1);
        ASSERT_EQ(flush(), 1);
        const std::vector<DumpFile> out = files();
        ASSERT_EQ(out.size(), 1u);
        // Forced alpha also removes the ST mark from the name, since the pixels no longer carry
        // the difference.
        EXPECT_EQ(out[0].key.semi_transparent, w.semi && !w.force ? 1 : 0) << out[0].name;
        ASSERT_EQ(out[0].rgba.size(), 16u * 16 * 4);
        EXPECT_EQ(Bytes(out[0].rgba.begin(), out[0].rgba.begin() + 20), w.first5);
    }
}

TEST_F(Dumps, ARecordThatTurnsSemiTransparentIsWrittenAgainUnlessAlphaIsForced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced alpha" : "");
        pack->config.DumpTextureForceAlphaChannel = force;
        hash_texture_pack_reset_dump(pack.pack);
        fs::remove_all(dir.path / "dumps");
        // A different seed per pass gives the texture another hash and so another file name.
        track(128, 0, 8, 16, force ? 7 : 3);
        ASSERT_EQ(draw(query(1, 128, 0, 15, 0, 15, 0, 500)), 1);
        ASSERT_EQ(hash_texture_pack_checkpoint_dumps(pack.pack, nullptr, 0), 1);
        EXPECT_EQ(pack->sources.back()->records.size(), 1u) << "a checkpoint keeps records";
        // Only the transparency differs from the first draw. That alone changes the record, and
        // the draw reports 1 even when forced alpha means no second file will follow.
        EXPECT_EQ(draw(query(1, 128, 0, 15, 0, 15, 0, 500), 1), 1);
        ASSERT_EQ(flush(), 1);
        const std::vector<DumpFile> out = files();
        ASSERT_EQ(out.size(), force ? 1u : 2u);
        // In sorted order "ST" follows "P8", so the semi-transparent dump is the last one.
        EXPECT_EQ(out.back().name.rfind(force ? "texupload-P8-" : "texupload-ST", 0), 0u) << out.back().name;
        if (force) {
            for (size_t i = 3; i < out[0].rgba.size(); i += 4) ASSERT_EQ(out[0].rgba[i], 255) << i;
        }
    }
}

TEST_F(Dumps, AReducedPaletteRangeNamesAndHashesTheIndicesUsed) {
    pack->config.ReducePaletteRange = true;
    vram.upload(0, 0, 8, 16, 0);
    for (uint32_t y = 0; y < 16; ++y) {
        // Both bytes of each word hold an index from 3 to 7, as each adds a remainder modulo 5 to
        // 3.
        for (uint32_t x = 0; x < 8; ++x) vram.at(x, y) = uint16_t(3 + (x + y) % 5) | uint16_t((3 + (x * y) % 5) << 8);
    }
    ASSERT_EQ(hash_texture_pack_track_upload(pack.pack, 0, 0, 8, 16, vram.data(), vram.words.size()), 1);
    palette(0, 500, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    ASSERT_EQ(draw(query(1, 0, 0, 15, 0, 15, 0, 500)), 1);
    ASSERT_EQ(flush(), 1);
    const std::vector<DumpFile> out = files();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].name.find("-P3-7."), std::string::npos) << out[0].name;
    EXPECT_EQ(out[0].key.palette_min, 3);
    EXPECT_EQ(out[0].key.palette_max, 7);
    // The range 3 to 7 spans five entries, and the hash takes five words from the start of the
    // palette, not from entry 3.
    EXPECT_EQ(out[0].key.palette_hash, vram.palette_hash(0, 500, 5));
}

TEST_F(Dumps, FullTexturePagesDumpTheWholePage) {
    pack->config.DumpTexturePages = true;
    pack->config.DumpFullTexturePages = true;
    EXPECT_EQ(draw(query(1, 256, 0, 15, 0, 15, 0, 500)), 1) << "pages need no tracked upload";
    ASSERT_EQ(pack->page_sources.size(), 1u);
    // Sampling another part of the same page with the same palette extends the existing record, so
    // the draw returns 1 while the number of page sources stays at one.
    EXPECT_EQ(draw(query(1, 256, 16, 31, 0, 15, 0, 500)), 1) << "the record grows";
    EXPECT_EQ(pack->page_sources.size(), 1u);
    ASSERT_EQ(flush(), 1);
    const std::vector<DumpFile> out = files();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name.rfind("texpage-P8-", 0), 0u) << out[0].name;
    // The draws touched only 32 x 16 texels, yet the file covers the page: 256 texels across,
    // which is 128 words at two texels per word.
    EXPECT_EQ(out[0].width, 256);
    EXPECT_EQ(out[0].height, 256);
    EXPECT_EQ(out[0].key.texture_hash, vram.rect_hash(256, 0, 128, 256));
}

TEST_F(Dumps, TheRecordBudgetWritesTheOldestSourcesFirst) {
    track(0, 0, 16, 16);
    track(64, 0, 16, 16, 9);
    ASSERT_EQ(draw(query(0, 0, 0, 63, 0, 15, 0, 0)), 1);
    // Adds 8,191 tiny records to the large one, each with its own palette. 64 palettes of 16 words
    // fill a 1,024-word row, so i = 1 uses (16, 1) and i = 8191 uses (1008, 128); none repeats the
    // (0, 0) of the first draw.
    for (uint32_t i = 1; i < 8192; ++i) {
        ASSERT_EQ(draw(query(0, 0, 0, 3, 0, 0, uint16_t(i % 64 * 16), uint16_t(1 + i / 64))), 1) << i;
    }
    EXPECT_EQ(pack->palette_record_count, 8192u);
    EXPECT_EQ(pack.info().dumps_queued, 0u);
    // This record would be number 8,193, so the oldest source is written out first. Its 4-texel
    // records are below the thresholds and vanish without a file, leaving the new record as the
    // only one counted.
    EXPECT_EQ(draw(query(0, 64, 0, 63, 0, 15, 0, 0)), 1);
    EXPECT_EQ(pack.info().dumps_queued, 1u) << "the oldest source's large record";
    EXPECT_TRUE(pack->sources[0]->records.empty());
    EXPECT_EQ(pack->palette_record_count, 1u);
}

TEST_F(Dumps, CheckpointsComeEvery256DrawsAtMostOncePerSecond) {
    track(0, 0, 16, 32);
    const HdTextureDrawQuery small = query(0, 0, 0, 31, 0, 15);
    for (int i = 1; i < 256; ++i) draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 0u);
    s_now += std::chrono::milliseconds(999);
    // The draw count reaches 256 at 999 ms, one short of the deadline. The chance is not carried
    // over: the next one comes only after another 256 draws, although time is up 1 ms later.
    draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 0u) << "256th draw, too early";
    s_now += std::chrono::milliseconds(1);
    for (int i = 0; i < 255; ++i) draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 0u) << "not the 256th draw";
    draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 1u);
    // Grows the record from 32 x 16 to 64 x 32 texels and is itself the first draw of the next
    // 256, which is why the loop below starts at 2.
    draw(query(0, 0, 0, 63, 0, 31));
    for (int i = 2; i < 256; ++i) draw(small);
    s_now += std::chrono::milliseconds(999);
    draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 1u) << "within a second of the last checkpoint";
    s_now += std::chrono::seconds(1);
    for (int i = 0; i < 256; ++i) draw(small);
    EXPECT_EQ(pack.info().dumps_queued, 2u) << "the grown record under its new name";
}

TEST_F(Dumps, AFailedDumpStopsRecordingUntilReset) {
    track(0, 0, 16, 16);
    fs::create_directories(dir.path);
    // A regular file with the folder's name makes creating the directory fail, whatever rights the
    // test runs with.
    write_file(dir.path / "dumps", "a file where the folder belongs");
    ASSERT_EQ(draw(query(0, 0, 0, 63, 0, 15)), 1);
    EXPECT_EQ(flush(), -1);
    EXPECT_EQ(last_error.rfind("cannot create texture dump directory: ", 0), 0u) << last_error;
    EXPECT_EQ(draw(query(0, 0, 0, 63, 0, 15)), -1);
    EXPECT_EQ(last_error.rfind("cannot create texture dump directory: ", 0), 0u);
    // Leaves the failure only in the pack and clears the worker's copy, to show that the pack's
    // own message is enough to keep refusing draws.
    pack->dump_error = "texture dump could not be finalized";
    {
        // The worker thread also uses this string, so it may be changed only under the mutex.
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        pack->worker.worker_error.clear();
    }
    EXPECT_EQ(draw(query(0, 0, 0, 63, 0, 15)), -1);
    EXPECT_EQ(last_error, "texture dump could not be finalized");
    // The obstacle has to go before recording resumes, or the next flush would fail in the same
    // way.
    fs::remove(dir.path / "dumps");
    hash_texture_pack_reset_dump(pack.pack);
    EXPECT_EQ(draw(query(0, 0, 0, 63, 0, 15)), 1) << "recording again";
    EXPECT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 1u);
}

}  // namespace
