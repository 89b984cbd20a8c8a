/*
 * Checks the replay file reader against hand-made files and the writer against that same reader.
 * read_replay() loads a file into a heap-allocated Readout, and ReplayWriterTest prepares one
 * valid recording that each test writes as it is or after a change. entry_tags() walks the written
 * bytes without the reader, so entry order is checked independently. The writer refuses to replace
 * a file and the tests use relative names, so they need a working directory without leftovers.
 */
#include "runtime/replay/replay_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <openssl/sha.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "support/test_paths.h"

namespace {

// Receives everything the reader returns. The vectors have the maximum sizes because the reader is
// given bare pointers and cannot check their length.
struct Readout {
    const char* error = nullptr;
    ReplayFileIdentity id{};
    ReplayHeader header{};
    std::vector<ReplayStep> steps = std::vector<ReplayStep>(kReplayMaxSteps);
    std::vector<ReplayMarker> markers = std::vector<ReplayMarker>(kReplayMaxMarkers);
    std::vector<ReplayCheckpoint> checkpoints = std::vector<ReplayCheckpoint>(kReplayMaxCheckpoints);
};

std::unique_ptr<Readout> read_replay(const std::string& path) {
    auto r = std::make_unique<Readout>();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // None of the reader errors in the table is this text, so a missing fixture shows up as
        // such.
        r->error = "open";
        return r;
    }
    r->error = input_route_v3_read_impl_capacity(f, &r->id, r->steps.data(), r->markers.data(),
                                                 r->checkpoints.data(), &r->header);
    std::fclose(f);
    return r;
}

std::string fixture(const char* name) {
    return std::string(test_paths::replay_fixtures) + "/" + name + ".psxrpl";
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Each file maps to the one message the reader must stop with; a null entry means the file must
// load. Several files can share a message, such as the two END marker cases.
TEST(ReplayReaderTest, HandMadeFilesGiveTheirFirstError) {
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"valid", nullptr},
        {"skippable_unknown", nullptr},
        {"header_identity", "header identity"},
        {"file_size", "file size"},
        {"extension_padding", "extension padding"},
        {"extension_length", "extension length"},
        {"identity_marker_tag", "unsupported identity/marker tag"},
        {"mandatory_tag", "unsupported mandatory extension tag"},
        {"duplicate_name", "duplicate replay name"},
        {"duplicate_identity", "duplicate identity tag"},
        {"duplicate_anchor", "duplicate replay anchor"},
        {"partial_identity", "partial identity"},
        {"checkpoint_without_marker", "checkpoint without marker"},
        {"end_marker_kind_2", "replay END marker missing"},
        {"end_marker_early", "replay END marker missing"},
        {"anchor_and_power_on", "replay has an anchor and a power-on start"},
        {"no_start", "replay anchor missing"},
        {"power_on_without_cards", "replay cards missing"},
        {"mode_byte_2", "record sequence/button/reserved"},
        {"sequence", "record sequence/button/reserved"},
        {"long_route", "long route lacks capacity admission"},
        {"digital_records", "digital records not admitted"},
        {"huge_thumbnail", "replay thumbnail length"},
        {"settings_byte", "replay settings byte"},
        {"pin_hex", "pin hex"},
        {"boot_mode", "boot mode"},
        {"digest_count", "replay digests length"},
    };
    for (const auto& c : cases) {
        const auto r = read_replay(fixture(c.file));
        if (c.error) {
            EXPECT_STREQ(r->error, c.error) << c.file;
            // Readout starts zeroed, so a count other than 0 would mean the reader filled its
            // outputs before it had finished checking.
            EXPECT_EQ(r->id.frame_count, 0u) << c.file << " wrote an output on failure";
        } else {
            EXPECT_EQ(r->error, nullptr) << c.file << ": " << r->error;
        }
    }
}

// Three frames fold into two steps, one frame of 0xFFFF and two of 0xFFEF, so the repeats add up
// to the frame count. Stick bytes are swapped within each pair, so 2, 1, 4, 3 reads back as 1, 2,
// 3, 4.
TEST(ReplayReaderTest, ValidFileFoldsStepsAndSwapsStickPairsBack) {
    const auto r = read_replay(fixture("valid"));
    ASSERT_EQ(r->error, nullptr);
    EXPECT_EQ(r->id.id.present, 1);
    EXPECT_STREQ(r->id.id.disc_serial, "SLUS-00001");
    EXPECT_STREQ(r->id.id.boot_mode, "lle");
    EXPECT_EQ(r->id.id.digest_kind, 2);
    EXPECT_EQ(r->id.frame_count, 3u);
    ASSERT_EQ(r->id.step_count, 2u);
    EXPECT_EQ(r->steps[0].repeat, 1u);
    EXPECT_EQ(r->steps[0].buttons, 0xFFFF);
    EXPECT_EQ(r->steps[1].repeat, 2u);
    EXPECT_EQ(r->steps[1].buttons, 0xFFEF);
    EXPECT_EQ(std::vector<uint8_t>(r->steps[1].sticks, r->steps[1].sticks + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(r->header.anchor_size, 4u);
    // The file header takes 28 bytes, so the anchor data must start beyond it.
    EXPECT_GT(r->header.anchor_pos, 28);
    EXPECT_STREQ(r->header.name, "Demo \xC2\xB7 0:00 \xC2\xB7 2026-01-01 00:00");
    EXPECT_EQ(r->checkpoints[0].cycle, 123456u);
    // The last entry: 2 MiB of RAM in 4 KiB pages gives 512 hashes, numbered 0 to 511.
    EXPECT_EQ(r->checkpoints[0].page_hashes[511], 511u);
}

class ReplayWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ram_.assign(kReplayRamBytes, 0);
        // Adding the page number makes neighbouring pages differ, so a hash taken from the wrong
        // neighbour is noticed.
        for (size_t i = 0; i < ram_.size(); ++i) ram_[i] = (uint8_t)(i * 7 + (i >> 12));
        // Six bytes a frame: the button word with its low byte first, then four stick bytes.
        frames_.resize(6 * 1000);
        for (uint32_t i = 0; i < 1000; ++i) {
            // The buttons change every 160 frames: i / 10 reaches 16 at frame 160, which gives
            // 0xFFEF. The sticks change every 50 frames, so runs end at different places for each.
            const uint16_t buttons = (uint16_t)(0xFFFF ^ ((i / 10) & 0xF0));
            frames_[6 * i] = (uint8_t)buttons;
            frames_[6 * i + 1] = (uint8_t)(buttons >> 8);
            for (int k = 0; k < 4; ++k) frames_[6 * i + 2 + k] = (uint8_t)(128 + k + ((i / 50) & 1));
        }
        id_.present = 1;
        std::strcpy(id_.build_pin, "0123456789abcdef0123456789abcdef01234567");
        std::strcpy(id_.disc_serial, "SLUS-00001");
        std::strcpy(id_.bios_name, "testbios");
        std::strcpy(id_.boot_mode, "hle");
        id_.digest_kind = 1;
        for (int i = 0; i < 4; ++i) digests_.push_back({60u * i, 1u + i, 2u, 3u, 4u});
        thumb_.assign(kReplayThumbWidth * kReplayThumbHeight, 0xFF102030u);
        // The view only points at the members filled above. A test that resizes one of those
        // vectors must set the pointer again.
        view_ = ReplayRecordingView{};
        view_.identity = &id_;
        view_.anchor = anchor_;
        view_.anchor_size = sizeof anchor_;
        view_.settings = "cd_speed=2\n";
        view_.digests = digests_.data();
        view_.digest_count = (uint32_t)digests_.size();
        view_.thumb = thumb_.data();
        view_.title = "Demo";
        view_.start_time = 1700000000;
        view_.frames = frames_.data();
        view_.frame_count = 1000;
        view_.end_cycle = 987654321;
        view_.end_ram = ram_.data();
    }
    std::vector<uint8_t> ram_, frames_;
    std::vector<ReplayDigestRecord> digests_;
    std::vector<uint32_t> thumb_;
    // Five bytes on purpose: a length that is not a multiple of four makes the writer pad the
    // entry.
    uint8_t anchor_[5] = {'B', 'X', 'S', 'P', 1};
    ReplayIdentity id_{};
    ReplayRecordingView view_{};
};

// Returns the extension tags in file order. The length of the extension area is at offset 24 of
// the 28-byte header, and each entry has an 8-byte head of tag and length followed by its data.
std::vector<uint32_t> entry_tags(const std::string& path) {
    std::vector<uint32_t> tags;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t h[28];
    if (!f || std::fread(h, 1, 28, f) != 28) return tags;
    uint32_t left;
    std::memcpy(&left, h + 24, 4);
    while (left >= 8) {
        uint32_t e[2];
        if (std::fread(e, 4, 2, f) != 2) break;
        tags.push_back(e[0]);
        // Data is padded to four bytes but the stored length is not: the 5-byte anchor takes 8
        // bytes, so its entry uses up 16 of what is left.
        const uint32_t padded = (e[1] + 3) & ~3u;
        std::fseek(f, padded, SEEK_CUR);
        left -= 8 + padded;
    }
    std::fclose(f);
    return tags;
}

TEST_F(ReplayWriterTest, ThousandFramesReadBackIdenticallyInEntryOrder) {
    ASSERT_EQ(replay_file_write("a.psxrpl", &view_), nullptr);
    EXPECT_EQ(entry_tags("a.psxrpl"),
              (std::vector<uint32_t>{0x80000101, 0x80000102, 0x80000104, 0x80000105, 0x80000103, 0x00000301,
                                     0x00000302, 0x00000303, 0x80000304, 0x80000305, 0x80000110, 0x80000111}));
    const auto r = read_replay("a.psxrpl");
    ASSERT_EQ(r->error, nullptr);
    EXPECT_EQ(r->id.frame_count, 1000u);
    uint32_t frame = 0;
    for (uint32_t s = 0; s < r->id.step_count; ++s) {
        const ReplayStep& step = r->steps[s];
        // Unfolds the steps so that each original frame is compared, wherever the writer chose to
        // split the runs.
        for (uint32_t k = 0; k < step.repeat; ++k, ++frame) {
            const uint8_t* src = &frames_[6 * frame];
            ASSERT_EQ(step.buttons, (uint16_t)(src[0] | src[1] << 8)) << frame;
            // The session keeps sticks pair-swapped; the reader gives report order.
            ASSERT_EQ(step.sticks[0], src[3]);
            ASSERT_EQ(step.sticks[1], src[2]);
            ASSERT_EQ(step.sticks[2], src[5]);
            ASSERT_EQ(step.sticks[3], src[4]);
        }
    }
    EXPECT_EQ(frame, 1000u);
    // The end checkpoint is the last one, and its frame is the count, 1000, one past the last
    // frame index of 999.
    const ReplayCheckpoint& end = r->checkpoints[r->id.checkpoint_count - 1];
    EXPECT_EQ(end.frame, 1000u);
    EXPECT_EQ(end.cycle, 987654321u);
    uint8_t sha[32];
    SHA256(ram_.data(), ram_.size(), sha);
    EXPECT_EQ(std::memcmp(end.ram_sha256, sha, 32), 0);
    // Works out the 64-bit FNV-1a hash of page 1, bytes 4096 to 8191, by hand: exclusive-or with
    // the byte first, then multiply. The other order gives a different hash.
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 4096; i < 8192; ++i) h = (h ^ ram_[i]) * 0x100000001b3ull;
    EXPECT_EQ(end.page_hashes[1], h);
    EXPECT_EQ(r->header.digest_count, 4u);
    EXPECT_EQ(r->header.thumb_width, 128);
    EXPECT_STREQ(r->header.settings, "cd_speed=2\n");
}

TEST_F(ReplayWriterTest, ExistingFileAndFailedWritesLeaveNothingBehind) {
    std::fclose(std::fopen("taken.psxrpl", "wb"));
    EXPECT_STREQ(replay_file_write("taken.psxrpl", &view_), "the file already exists or cannot be created");

    // A file size limit makes a write fail part-way: the half-written file is removed.
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised again. It is restored before the first
    // assertion on the result, since a failed ASSERT leaves the test at once and would keep the
    // limit for later tests.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const char* error = replay_file_write("cut.psxrpl", &view_);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::strstr(error, ": File too large"), nullptr) << error << " (the system's reason)";
    EXPECT_FALSE(exists("cut.psxrpl"));
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".cut.psxrpl.tmp-"), std::string::npos) << e.path();

    // The view still has its anchor, and a replay may have only one kind of start. The refusal
    // must not leave a file.
    view_.power_on = 1;
    EXPECT_STREQ(replay_file_write("both.psxrpl", &view_), "replay anchor and power-on");
    EXPECT_FALSE(exists("both.psxrpl"));
}

// Replaces the anchor with a power-on start. In the tag list 0x00000301 and 0x80000304 disappear,
// and 0x00000306, 0x00000307 and 0x80000308 come in ahead of 0x00000302.
TEST_F(ReplayWriterTest, PowerOnReplayCarriesCardsAndProductButNoThumbnail) {
    // The buffer has room for two cards, while the mask of 2 has just one bit set.
    std::vector<uint8_t> cards(2 * kReplayCardBytes, 0x5A);
    view_.anchor = nullptr;
    view_.anchor_size = 0;
    view_.power_on = 1;
    view_.card_mask = 2;
    view_.cards = cards.data();
    view_.product = "codegen=00000001\nplatform=linux-x64\n";
    ASSERT_EQ(replay_file_write("p.psxrpl", &view_), nullptr);
    EXPECT_EQ(entry_tags("p.psxrpl"),
              (std::vector<uint32_t>{0x80000101, 0x80000102, 0x80000104, 0x80000105, 0x80000103, 0x00000306,
                                     0x00000307, 0x80000308, 0x00000302, 0x00000303, 0x80000305, 0x80000110,
                                     0x80000111}));
    const auto r = read_replay("p.psxrpl");
    ASSERT_EQ(r->error, nullptr);
    EXPECT_EQ(r->header.power_on, 1);
    EXPECT_EQ(r->header.card_mask, 2u);
    EXPECT_STREQ(r->header.product, "codegen=00000001\nplatform=linux-x64\n");
}

TEST(ReplayNameTest, TitleIsCutAtACharacterBoundaryToFitTheSuffix) {
    char name[128];
    // The name shows local time, so the zone is fixed first; tzset() makes the C library pick up
    // the change.
    setenv("TZ", "UTC", 1);
    tzset();
    // The third argument is the frame rate, and 0 falls back to 60: 7530 frames make 125.5
    // seconds, shown as 2:05. In the next call 500 frames at 50 make 0:10.
    replay_compose_name(nullptr, 125 * 60 + 30, 0, 0, name, sizeof name);
    EXPECT_STREQ(name, "Replay \xC2\xB7 2:05 \xC2\xB7 1970-01-01 00:00");
    replay_compose_name("Demo", 500, 50, 86400 + 3600 + 120, name, sizeof name);
    EXPECT_STREQ(name, "Demo \xC2\xB7 0:10 \xC2\xB7 1970-01-02 01:02");
    // 40 three-byte characters: 120 bytes, cut to whole characters within the room left.
    std::string title;
    for (int i = 0; i < 40; ++i) title += "\xE3\x81\x82";
    // The suffix takes 28 of the 96 bytes, leaving 68 for the title. That holds 22 characters of
    // three bytes, 66 in all, so the name is 94 bytes long.
    replay_compose_name(title.c_str(), 60, 60, 0, name, sizeof name);
    const std::string got = name;
    const std::string suffix = " \xC2\xB7 0:01 \xC2\xB7 1970-01-01 00:00";
    EXPECT_LE(got.size(), 96u);
    ASSERT_GT(got.size(), suffix.size());
    EXPECT_EQ(got.substr(got.size() - suffix.size()), suffix);
    EXPECT_EQ((got.size() - suffix.size()) % 3, 0u);
    // A gap of three bytes or more would have held another character, so this shows that no more
    // was cut than needed.
    EXPECT_GT(got.size(), 96u - 3);
}

}  // namespace
