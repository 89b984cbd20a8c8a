// The effective disc over a fixture image: the sector patcher, extents,
// file replacement, CD-DA tracks and mod-side file reads.
#include "mods/runtime/mod_disc_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_session.h"
#include "tools/disckit/disc_fixtures.h"

namespace {

// Checks what a game or a mod sees of the disc once a plan and a running plug-in have changed it.
// The fixture fills the runtime state directly and rebuilds the disc indexes after each change to
// the plan, since the patcher is expected to work from them. Writes and overlays alter sectors as
// they are read; extents, replaced files and audio tracks add sectors behind the image. These
// bytes back the one resource that plug-in calls can name.
std::vector<uint8_t> g_resource;

}  // namespace

// The running plug-in's one resource, "res" (a link-time wrap).
extern "C" int __wrap_psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size) {
    // A null or unknown name gives 0 with null data and size 0, so callers meet the failure they
    // have to handle.
    const bool known = name && std::string(name) == "res";
    *data = known ? g_resource.data() : nullptr;
    *size = known ? g_resource.size() : 0;
    return known ? 1 : 0;
}

namespace {

using namespace QuelvaronV4;
namespace df = disc_fixtures;

using Target = ModPatchTarget;

// The CD-ROM EDC worked bit by bit: reflected 0xD8018001, initial 0.
uint32_t edc_bitwise(const uint8_t* data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Works from the lowest bit: shifts right and applies the polynomial if the bit shifted
        // out was 1. Slow, but independent of the code whose checksum it confirms.
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

// Sets up the state as if plug-in "p.disc" were in the middle of its activation, with an accepted,
// empty plan over the fixture image.
class ModDiscViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        df::IsoLayout layout = df::standard_iso_layout();
        // Fixes the image at 1000 sectors, so the first appended sector is LBA 1000 in the tests
        // below.
        layout.min_sectors = 1000;
        cue_ = df::write_bin_cue(dir_.path(), "disc", layout, {});
        RuntimeMods& s = state();
        s.initialized = true;
        s.plan = ModResolution();
        s.plan.ok = true;
        s.plan.fingerprint = "fp";
        s.stock_disc_path = cue_;
        s.private_disc_path.clear();
        s.disc_patches_enabled = true;
        s.plan_rejected = false;
        s.plugins_activating = true;
        s.current_plugin = &binding_;
        // The additions go first, so that the indexes are built from the empty plan without
        // remains of an earlier test.
        clear_disc_additions(s);
        build_disc_indexes(s);
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    }
    void TearDown() override {
        RuntimeMods& s = state();
        clear_disc_additions(s);
        s.plan = ModResolution();
        build_disc_indexes(s);
        s.initialized = false;
        s.disc_patches_enabled = false;
        s.plugins_activating = false;
        s.current_plugin = nullptr;
        s.stock_disc_path.clear();
        s.plan_rejected = false;
    }
    // Rebuilds the indexes because the plan has changed since they were last built. An empty
    // expected list means that the write has no guard.
    static void add_write(Target target, uint64_t offset, std::vector<uint8_t> expected, std::vector<uint8_t> bytes) {
        ModResolution::Write w;
        w.target = target;
        w.offset = offset;
        w.expected = std::move(expected);
        w.replacement = std::move(bytes);
        state().plan.writes.push_back(w);
        build_disc_indexes(state());
    }
    static void add_overlay(Target target, uint64_t offset, std::vector<uint8_t> payload) {
        ModResolution::Overlay o;
        o.target = target;
        o.offset = offset;
        o.payload = std::move(payload);
        state().plan.overlays.push_back(o);
        build_disc_indexes(state());
    }
    // A raw sector at `lba` with zero user data: Form 1, Form 2 or Mode 1.
    static std::vector<uint8_t> raw_sector(uint32_t lba, int kind) {
        std::vector<uint8_t> raw = df::raw_from_cooked(std::vector<uint8_t>(2048, 0), lba, kind == 1);
        // Bit 0x20 of the submode marks Form 2, so 0x28 is a Form 2 data sector and 0x08 a Form 1
        // one. Mode 1 sectors have no subheader to stamp.
        if (kind != 1) df::stamp_data_subheaders(raw, kind == 2 ? 0x28 : 0x08);
        return raw;
    }

    df::TempDir dir_;
    std::filesystem::path cue_;
    ModResolution::Plugin binding_{"p.disc", "pkg", "feat", false, false, false, false};
};

TEST_F(ModDiscViewTest, PatcherAppliesUserWritesOnlyToForm1AndOverlaysInPlanOrder) {
    // User offset 100 is raw byte 24 + 100 = 124. The write puts AB CD there, the first overlay
    // covers bytes 125 to 127 with 1 2 3, and the second sets byte 126 to 9, which gives AB 1 9 3.
    // Overlays therefore follow writes, and later ones win.
    add_write(Target::disc_user, 20 * 2048 + 100, {0, 0}, {0xAB, 0xCD});
    // Byte 2300 lies behind the 2048 user bytes, which end at 2072, so only a raw write can reach
    // it.
    add_write(Target::disc_raw, 20 * 2352 + 2300, {}, {0x77});
    add_overlay(Target::disc_user, 20 * 2048 + 101, {1, 2, 3});
    add_overlay(Target::disc_user, 20 * 2048 + 102, {9});
    add_overlay(Target::disc_user, 21 * 2048 - 1, {5, 6});  // spans sectors 20 and 21
    std::vector<uint8_t> form1 = raw_sector(20, 0);
    mod_runtime_patch_disc_sector(20, 1, form1.data(), 2352);
    EXPECT_EQ(std::vector<uint8_t>(form1.begin() + 124, form1.begin() + 128), (std::vector<uint8_t>{0xAB, 1, 9, 3}));
    EXPECT_EQ(form1[24 + 2047], 5);
    EXPECT_EQ(form1[2300], 0x77);
    // A cooked sector has no header, so the overlay's second byte, 6, lands at index 0.
    std::vector<uint8_t> next(2048, 0);
    mod_runtime_patch_disc_sector(21, 0, next.data(), 2048);
    EXPECT_EQ(next[0], 6);
    for (int kind : {1, 2}) {
        std::vector<uint8_t> other = raw_sector(20, kind);
        const std::vector<uint8_t> before = other;
        mod_runtime_patch_disc_sector(20, 1, other.data(), 2352);
        EXPECT_EQ(other[2300], 0x77) << kind;
        // Undoes the one raw change, so that the comparison proves no other byte of the sector was
        // touched.
        other[2300] = before[2300];
        EXPECT_EQ(other, before) << "kind " << kind;
    }
}

// The sector holds 0 where the write expects 0x42, so nothing is written and the whole plan is
// dropped, including the unguarded overlay on sector 31. The second call on sector 30 adds no
// second message.
TEST_F(ModDiscViewTest, AGuardFailureRejectsThePlanOnce) {
    add_write(Target::disc_user, 30 * 2048 + 7, {0x42}, {0x43});
    add_overlay(Target::disc_user, 31 * 2048, {1});
    std::vector<uint8_t> sector(2048, 0);
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(30, 0, sector.data(), 2048);
    mod_runtime_patch_disc_sector(30, 0, sector.data(), 2048);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: disc mod plan fp rejected at LBA 30+7 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_TRUE(state().plan_rejected);
    EXPECT_EQ(sector, std::vector<uint8_t>(2048, 0));
    mod_runtime_patch_disc_sector(31, 0, sector.data(), 2048);
    EXPECT_EQ(sector[0], 0);
}

TEST_F(ModDiscViewTest, ExtentFollowsTheImageAsOneMoreDataTrack) {
    // Three records of 2336 bytes behind ten bytes of other data. A record is a raw sector without
    // its 16 bytes of sync and header: eight subheader bytes, with the submode at 2 and again at
    // 6, then the user data.
    g_resource.assign(3 * 2336 + 10, 0);
    for (int k = 0; k < 3; ++k) {
        uint8_t* record = g_resource.data() + 10 + k * 2336;
        record[2] = record[6] = 0x08;
        record[8] = uint8_t(0xE0 + k);
    }
    uint32_t start = 77;
    EXPECT_EQ(psx_mod_append_disc_extent("res", 10, 0x7FFFFFFFu, &start), 0);  // far past the resource
    // Offset plus length would wrap: 2^64 - 1 + 2336 is 2335 in 64 bits, which looks like a place
    // inside the 7018-byte resource.
    EXPECT_EQ(psx_mod_append_disc_extent("res", ~0ull, 1, &start), 0);
    EXPECT_EQ(psx_mod_append_disc_extent("nope", 10, 3, &start), 0);
    g_resource[10 + 2336 + 6] = 0x09;  // the second record's subheader copies differ
    EXPECT_EQ(psx_mod_append_disc_extent("res", 10, 3, &start), 0);
    // The failed calls replaced the 77, so a caller never keeps an old start.
    EXPECT_EQ(start, 0u);
    g_resource[10 + 2336 + 6] = 0x08;
    ASSERT_EQ(psx_mod_append_disc_extent("res", 10, 3, &start), 1);
    EXPECT_EQ(start, 1000u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 1000u);
    EXPECT_EQ(mod_runtime_disc_sector_count(1000), 1003u);
    uint8_t raw[2352];
    // The header is made from the LBA: 1001 + 150 = 1151 frames, which is 15 seconds and 26
    // frames, stored in BCD as 00 15 26. The first user byte follows 16 header and 8 subheader
    // bytes.
    ASSERT_EQ(mod_runtime_read_disc_extent(1001, 1, raw, sizeof raw), 1);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x15);
    EXPECT_EQ(raw[14], 0x26);
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(raw[16 + 8], 0xE1);
    uint8_t user[2048];
    ASSERT_EQ(mod_runtime_read_disc_extent(1002, 0, user, sizeof user), 1);
    EXPECT_EQ(user[0], 0xE2);
    // The extent covers 1000 to 1002, so 1003 is the first sector outside; below, a raw buffer one
    // byte short is refused as well.
    EXPECT_EQ(mod_runtime_read_disc_extent(1003, 0, user, sizeof user), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(1001, 1, raw, 2351), 0);
}

TEST_F(ModDiscViewTest, ReplacedFileReadsAsTheNewBytes) {
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    uint32_t lba = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("DATA.BIN", data.data(), 100, &lba), 1);
    // The same file in another spelling, with a leading backslash and small letters. Its directory
    // record is patched once, not twice, while the sectors of the first replacement stay in use,
    // which is why this one starts at 1001.
    ASSERT_EQ(psx_mod_replace_disc_file("\\data.bin", data.data(), uint32_t(data.size()), &lba), 1);
    EXPECT_EQ(lba, 1001u);  // after the first replacement's one sector
    ASSERT_EQ(state().file_record_patches.size(), 1u);
    EXPECT_EQ(psx_mod_replace_disc_file("MOVIE", data.data(), 10, &lba), 0);
    EXPECT_EQ(psx_mod_replace_disc_file("DATA.BIN", data.data(), 0, &lba), 0);

    const RuntimeMods::DiscExtent& e = state().disc_extents.back();
    // 3000 bytes fill one sector of 2048 and leave 952 for a second.
    ASSERT_EQ(e.count, 2u);
    const uint8_t* last = e.data + 2336;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 8), (std::vector<uint8_t>{0, 0, 8, 0, 0, 0, 8, 0}));
    EXPECT_EQ(last[8 + 3000 - 2048], 0);  // zero padding after the data
    uint32_t edc = 0;
    memcpy(&edc, last + 2056, 4);
    // The checksum sits behind 8 subheader and 2048 user bytes and covers both, zero padding
    // included.
    EXPECT_EQ(edc, edc_bitwise(last, 2056));

    uint32_t size = 99;
    // A null buffer with capacity 0 asks for the size alone. A real buffer one byte too small
    // fails and sets the size to 0.
    ASSERT_EQ(psx_mod_read_disc_file("DATA.BIN", nullptr, 0, &size), 1);
    EXPECT_EQ(size, 3000u);
    std::vector<uint8_t> back(3000);
    EXPECT_EQ(psx_mod_read_disc_file("DATA.BIN", back.data(), 2999, &size), 0);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(psx_mod_read_disc_file("DATA.BIN", back.data(), 3000, &size), 1);
    EXPECT_EQ(back, data);
}

TEST_F(ModDiscViewTest, FileSectorReadsAndTheirReasons) {
    std::vector<uint8_t> sectors;
    uint32_t lba = 0;
    uint32_t size = 0;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA.BIN", 0, sectors, &lba, &size, &error)) << error;
    // Whole sectors are returned: 5000 bytes take three, 3 * 2048 = 6144, while size keeps the
    // exact length.
    EXPECT_EQ(sectors.size(), 6144u);
    EXPECT_EQ(size, 5000u);
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("MOVIE", 0, sectors, &lba, &size, &error));
    EXPECT_EQ(error, "MOVIE: not found on the disc");
    EXPECT_TRUE(sectors.empty());
    // The second argument is a size limit, here one byte below the file's 5000; the 0 used above
    // let the same file through.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA.BIN", 4999, sectors, &lba, &size, &error));
    EXPECT_EQ(error, "DATA.BIN: unsupported size 5000");
    state().stock_disc_path = dir_.path() / "missing.cue";
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA.BIN", 0, sectors, &lba, &size, &error));
    EXPECT_EQ(error, "DATA.BIN: cannot open disc");
    state().stock_disc_path.clear();
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA.BIN", 0, sectors, &lba, &size, &error));
    EXPECT_EQ(error, "DATA.BIN: no disc mounted");
}

TEST_F(ModDiscViewTest, ARosterMountingTheStockDiscReadsTheDerivedImage) {
    // The resolvers are lambdas without captures, so the string has to be static for them to reach
    // it and for its pointer to stay valid.
    static std::string roster;
    roster = cue_.string();
    state().stock_disc_path = cue_;
    state().private_disc_path = dir_.path() / "derived.bin";
    mod_runtime_set_mounted_disc_resolver([]() { return roster.c_str(); }, []() { return 2; });
    // The resolver names the stock image, yet the derived one is returned, so the plan's changes
    // are not bypassed.
    EXPECT_EQ(mounted_disc_path(), dir_.path() / "derived.bin");
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    EXPECT_EQ(mounted_disc_path(), dir_.path() / "derived.bin");
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
}

TEST_F(ModDiscViewTest, CddaTracksFollowTheLeadInAndStopAt98) {
    g_resource.assign(2 * 2352, 0x5A);
    // Track 1 is the data track, so 98 more reach the limit of 99. They share one small resource,
    // as just their number and lengths matter here.
    std::vector<PsxModCddaTrack> tracks(98, PsxModCddaTrack{"res", 0, 1, 0});
    tracks[0].sectors = 2;
    std::vector<uint32_t> starts(98), counts(98);
    ASSERT_EQ(psx_mod_append_cdda_tracks(tracks.data(), 98, starts.data(), counts.data()), 1);
    // Audio starts after the 150 frames of lead-in. The first track has two sectors, so the next
    // starts at 152.
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 152u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 99);
    EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
    // Track 0 asks for the end of the disc: 97 one-sector tracks follow from 152, which gives 249.
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 152u + 97u);
    uint32_t one_start = 7, one_count = 7;
    // One track more is refused as a whole, and both outputs are set to 0.
    EXPECT_EQ(psx_mod_append_cdda_tracks(tracks.data(), 1, &one_start, &one_count), 0);
    EXPECT_EQ(one_start, 0u);
    EXPECT_EQ(one_count, 0u);
    uint8_t pcm[2352];
    int32_t redirect = 0;
    // 151 is the second sector of the first added track; 149 lies before the audio and is not
    // served.
    EXPECT_EQ(mod_runtime_read_cdda_sector(151, pcm, sizeof pcm, &redirect), 1);
    EXPECT_EQ(pcm[0], 0x5A);
    EXPECT_EQ(mod_runtime_read_cdda_sector(149, pcm, sizeof pcm, &redirect), 0);
}

// Outside a session the caller's own reader is opened and returned. Inside one, a shared reader is
// returned instead, the same for repeated requests of one path, and it is dropped when the
// session's scope ends.
TEST_F(ModDiscViewTest, ReadSessionsOpenEachImageOncePerThread) {
    PS1::ISOReader local;
    PS1::ISOReader* outside = mod_disc_read_reader(cue_.string(), local);
    EXPECT_EQ(outside, &local);
    {
        ModDiscReadSession session;
        PS1::ISOReader other;
        PS1::ISOReader* first = mod_disc_read_reader(cue_.string(), other);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, &other);
        EXPECT_EQ(mod_disc_read_reader(cue_.string(), other), first);
        EXPECT_EQ(mod_disc_read_session_state().depth, 1);
    }
    EXPECT_EQ(mod_disc_read_session_state().reader, nullptr);
}

}  // namespace
