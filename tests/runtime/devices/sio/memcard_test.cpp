// Card images on disk: formatting, binding, the extension blob and codec, atomic saves,
// the replay sandbox, re-pointing, import/export and the file summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/sio/memcard.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, so a missing file and an empty one look the
// same here; tests that care check the size or fs::exists as well.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is flushed and closed when it goes out of scope, so the code under test sees the
// complete bytes as soon as this returns.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes formatted() {
    Bytes image(kMemcardBytes);
    memcard_format(image.data());
    return image;
}

// Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17. Two different seeds differ at every
// offset, so a mix of two images matches neither.
Bytes patterned(uint8_t seed) {
    Bytes image(kMemcardBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(seed + i * 7);
    return image;
}

// Permission bits only. A file that cannot be examined gives 0, which fails a comparison with
// 0600.
uint32_t mode_of(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint32_t(st.st_mode & 0777) : 0;
}

// The card as held in memory, which may differ from its file; compare with read_file to tell the
// two apart.
Bytes image_of(int slot) {
    Bytes image(kMemcardBytes);
    EXPECT_EQ(memcard_export_raw(slot, image.data()), 0);
    return image;
}

// Starts at -1 so that a call that leaves the output unwritten cannot pass for clean (0) or dirty
// (1).
int dirty_of(int slot) {
    int dirty = -1;
    memcard_debug_info(slot, nullptr, nullptr, nullptr, &dirty);
    return dirty;
}

const Bytes kSector(128, 0x5A);

// Extension codec stand-ins: answers chosen per test.
int g_load_result = 0;
// Returned by codec_save whatever it wrote, so a test can claim a failure (-1) or a length that is
// too large.
int g_save_result = 0;
int g_load_calls = 0;
uint32_t g_loaded_blob = 0;
// Counts calls for both slots but keeps the blob length of slot 0 only, so the load of card 2
// cannot overwrite the value a test checks.
int codec_load(int slot, const uint8_t*, const uint8_t*, uint32_t length) {
    ++g_load_calls;
    if (slot == 0) g_loaded_blob = length;
    return g_load_result;
}
// Writes at most the five bytes B0 to B4 and never past capacity; the length it reports is
// g_save_result, not the number written.
int codec_save(int, const uint8_t*, uint8_t* out, uint32_t capacity) {
    for (uint32_t i = 0; i < 5 && i < capacity; ++i) out[i] = uint8_t(0xB0 + i);
    return g_save_result;
}

// The card module keeps its state in globals that outlive a test, while each test has its own
// folder. SetUp and TearDown therefore both clear the sandbox and the codec. A typical test binds
// the slots, changes a sector with write_and_save, then compares the flush result, the dirty flag,
// the memory image and the file.
class Memcard : public ::testing::Test {
  protected:
    void SetUp() override {
        memcard_replay_end();
        memcard_set_extension_codec(nullptr, nullptr);
        g_load_result = 0;
        // Matches the five bytes codec_save writes, so a save succeeds unless a test changes the
        // answer.
        g_save_result = 5;
        g_load_calls = 0;
    }
    void TearDown() override {
        memcard_replay_end();
        memcard_set_extension_codec(nullptr, nullptr);
        // Disables both slots so that no card stays bound to a path inside dir_, which is
        // destroyed after TearDown.
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
    }

    // Card files count from 1 and slots from 0: card(1) belongs to slot 0.
    fs::path card(int n) const { return dir_ / ("card" + std::to_string(n) + ".mcd"); }
    // Without a slot table both slots are enabled and use card1.mcd and card2.mcd in the folder.
    void bind() { memcard_init_slots(dir_.path().c_str(), nullptr); }
    // A changed sector saved the way the card protocol saves it.
    static void write_and_save(int slot, uint32_t sector) {
        // A failed ASSERT leaves only this helper, so the flush is skipped but the calling test
        // goes on. The flush result is not checked here; tests read it with
        // memcard_last_flush_result.
        ASSERT_EQ(memcard_write_sector(slot, sector, kSector.data()), 0);
        memcard_flush(slot);
    }

    disc_fixtures::TempDir dir_;
};

TEST_F(Memcard, FormattedCardHasHeaderDirectoryAndBrokenSectorList) {
    const Bytes image = formatted();
    // Frames are 128 bytes. Offset 127 is the header checksum, 0x4D ^ 0x43 = 0x0E. Offset 128
    // starts the first directory entry: A0 marks it free, FF FF is its empty link, and A0 ^ FF ^
    // FF = A0 at 255. Offset 2048 is frame 16, the first of the broken sector list, and 8064 is
    // frame 63, a copy of the header. Block 1 starts at 8192, filled with FF to the last byte.
    const struct {
        uint32_t offset;
        uint8_t value;
    } bytes[] = {{0, 'M'},    {1, 'C'},     {127, 0x0E},  {128, 0xA0},   {136, 0xFF},  {137, 0xFF},
                 {255, 0xA0}, {2048, 0xFF}, {2051, 0xFF}, {2052, 0x00},  {4608, 0x00}, {8064, 'M'},
                 {8065, 'C'}, {8191, 0x0E}, {8192, 0xFF}, {131071, 0xFF}};
    for (const auto& b : bytes) EXPECT_EQ(image[b.offset], b.value) << b.offset;
    for (uint32_t frame = 0; frame < 64; ++frame) {  // every frame of block 0 carries its XOR
        uint8_t x = 0;
        // The sum takes in the checksum at byte 127, so a correct frame comes to 0: for the header
        // 4D ^ 43 ^ 0E = 0.
        for (uint32_t i = 0; i < 128; ++i) x ^= image[frame * 128 + i];
        EXPECT_EQ(x, 0) << frame;
    }
}

TEST_F(Memcard, LauncherFormatterNeverTouchesAnExistingFile) {
    const Bytes old = patterned(3);
    write_file(card(1), old);
    EXPECT_EQ(dorvikui_memcard_format_file(card(1).c_str()), -1);
    EXPECT_EQ(read_file(card(1)), old);
    // Unlike the launcher's call, this one replaces a file that is already there.
    EXPECT_EQ(memcard_format_file(card(1).c_str()), 0);
    EXPECT_EQ(read_file(card(1)), formatted());

    EXPECT_EQ(dorvikui_memcard_format_file(card(2).c_str()), 0);
    EXPECT_EQ(read_file(card(2)), formatted());
    EXPECT_EQ(mode_of(card(2)), 0600u);
    // The cast gives both list elements the same type; a bare nullptr next to a string literal
    // would not let the list type be deduced.
    for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(dorvikui_memcard_format_file(bad), -1);
        EXPECT_EQ(memcard_format_file(bad), -1);
    }
}

TEST_F(Memcard, BindingCreatesMissingCardsAndLoadsExistingOnes) {
    // Only card 2 exists beforehand, so a single bind covers both loading and creating. Its first
    // byte is 9, not 'M', which shows that binding does not insist on a valid header.
    write_file(card(2), patterned(9));
    bind();
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(read_file(card(1)), formatted());
    EXPECT_EQ(mode_of(card(1)), 0600u);
    EXPECT_EQ(image_of(1), patterned(9));
    EXPECT_EQ(read_file(card(2)), patterned(9));
    // Creating the card has already written it to disk, so nothing is pending.
    EXPECT_EQ(dirty_of(0), 0);
}

TEST_F(Memcard, CardsThatCannotBeReadAreLeftAlone) {
    // A path below a regular file fails to open whichever user runs the test, which a permission
    // bit would not guarantee for root.
    write_file(dir_ / "blocker", Bytes{1});
    const std::string unreadable = (dir_ / "blocker" / "card.mcd").string();  // not a folder: ENOTDIR
    // A card cut short is left alone, and the line says so and how short.
    for (const size_t size : {size_t{0}, size_t{1000}, size_t{kMemcardBytes - 1}}) {
        SCOPED_TRACE(size);
        write_file(card(1), Bytes(size, 0x42));
        // A null path with the slot enabled falls back to card1.mcd in the folder; the second slot
        // uses the path given.
        const MemcardSlotConfig slots[2] = {{nullptr, 1}, {unreadable.c_str(), 1}};
        testing::internal::CaptureStderr();
        memcard_init_slots(dir_.path().c_str(), slots);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[memcard] " + card(1).string() + " holds " + std::to_string(size) +
                            " bytes, less than a card (131072 bytes); card 1 left empty\n"),
                  std::string::npos)
            << said;
        EXPECT_NE(
            said.find("[memcard] cannot open " + unreadable + " (Not a directory); card 2 left empty\n"),
            std::string::npos)
            << said;
        EXPECT_EQ(memcard_is_present(0), 0);
        EXPECT_EQ(memcard_is_present(1), 0);
    }
    const Bytes short_card(1000, 0x42);
    write_file(card(1), short_card);
    const MemcardSlotConfig slots[2] = {{nullptr, 1}, {unreadable.c_str(), 1}};
    memcard_init_slots(dir_.path().c_str(), slots);
    EXPECT_EQ(read_file(card(1)), short_card);
    EXPECT_FALSE(fs::exists(unreadable));
    // A flush of slots left empty must neither overwrite the short file nor pad it to full size.
    memcard_flush_all();
    EXPECT_EQ(read_file(card(1)), short_card);

    // A FIFO nobody writes to used to block the open for good.
    const std::string fifo = (dir_ / "fifo.mcd").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const MemcardSlotConfig fifo_slots[2] = {{fifo.c_str(), 1}, {unreadable.c_str(), 1}};
    testing::internal::CaptureStderr();
    memcard_init_slots(dir_.path().c_str(), fifo_slots);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[memcard] cannot open " + fifo +
                                                          " (not a regular file); card 1 left empty\n"),
              std::string::npos);
    EXPECT_EQ(memcard_is_present(0), 0);
    MemcardSummary summary;
    // The summary opens files by path too, so it must also return at once on a FIFO and report it
    // as not opened.
    memcard_summary_path(fifo.c_str(), &summary);
    EXPECT_EQ(summary.opened, 0);
    memcard_flush_all();
    // Still a FIFO: the flush did not put a card file in its place.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(Memcard, DisabledSlotAndOwnPathAreHonoured) {
    const std::string own = (dir_ / "mine.mcd").string();
    const MemcardSlotConfig slots[2] = {{own.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(dir_.path().c_str(), slots);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_TRUE(fs::exists(own));
    EXPECT_EQ(memcard_is_present(1), 0);
    EXPECT_FALSE(fs::exists(card(2)));
    // Starts as null, so the comparison with "" passes only if the call really sets the pointer
    // for a disabled slot.
    const char* path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_STREQ(path, "");
}

TEST_F(Memcard, ExtensionBlobAfterTheImageIsWrittenBack) {
    Bytes file = patterned(1);
    const Bytes blob = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    file.insert(file.end(), blob.begin(), blob.end());
    write_file(card(1), file);
    bind();
    ASSERT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_replay_supported(), 0);  // a blob cannot go into a replay sandbox
    // Sector 3 covers bytes 384 to 511. The file is 131082 bytes long, and the save has to carry
    // the last 10 along unchanged.
    write_and_save(0, 3);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    const Bytes saved = read_file(card(1));
    ASSERT_EQ(saved.size(), size_t(kMemcardBytes) + 10);
    EXPECT_EQ(Bytes(saved.end() - 10, saved.end()), blob);
    EXPECT_EQ(Bytes(saved.begin() + 3 * 128, saved.begin() + 4 * 128), kSector);
}

TEST_F(Memcard, OversizedBlobBlocksEverySave) {
    Bytes file = patterned(1);
    // One byte more than the largest blob the module accepts.
    file.resize(size_t(kMemcardBytes) + kMemcardBlobMax + 1, 0xEE);
    write_file(card(1), file);
    bind();
    ASSERT_EQ(memcard_is_present(0), 1);  // the card still works in memory
    write_and_save(0, 0);
    // -2 means the save was refused before the file was touched, whereas a write that fails gives
    // -1. The card stays dirty because its change is still only in memory.
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_file(card(1)), file);
    EXPECT_EQ(dirty_of(0), 1);
}

TEST_F(Memcard, ExtensionCodecDecidesWhatFollowsTheImage) {
    bind();
    memcard_set_extension_codec(codec_load, codec_save);
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    write_and_save(0, 1);
    EXPECT_EQ(memcard_last_flush_result(0), -2);  // loaded before the codec came: unsynced

    g_load_result = -1;
    memcard_reload_bound();
    // One call per bound card, all from the reload: installing the codec did not run it on cards
    // already loaded.
    EXPECT_EQ(g_load_calls, 2);
    write_and_save(0, 1);
    EXPECT_EQ(memcard_last_flush_result(0), -2);  // the codec could not read this card

    g_load_result = 0;
    // A reload that the codec accepts is what lifts the block on saving; the answers below then
    // test the save side alone.
    memcard_reload_bound();
    g_save_result = int(kMemcardBlobMax) + 1;
    write_and_save(0, 1);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    g_save_result = -1;
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    // None of the refused saves reached the file, although sector 1 was changed in memory.
    EXPECT_EQ(read_file(card(1)), formatted());

    g_save_result = 5;
    // No new sector write is needed: the change from the refused saves is still pending.
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    const Bytes saved = read_file(card(1));
    ASSERT_EQ(saved.size(), size_t(kMemcardBytes) + 5);
    EXPECT_EQ(saved.back(), 0xB4);
    memcard_reload_bound();
    // The file is now 131077 bytes, so 5 bytes follow the image and are handed to the codec.
    EXPECT_EQ(g_loaded_blob, 5u);
}

TEST_F(Memcard, SaveNeverReusesAnExistingTemporaryName) {
    bind();
    std::vector<fs::path> leftovers;
    for (int n = 0; n < 8; ++n) {
        // These names carry this process's own pid, so they look like temporaries of a writer that
        // is still running. A save must neither write over them nor remove them.
        leftovers.push_back(dir_ / (".card1.mcd.tmp-" + std::to_string(getpid()) + "-" + std::to_string(n)));
        write_file(leftovers.back(), Bytes{uint8_t(n)});
    }
    write_and_save(0, 9);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(mode_of(card(1)), 0600u);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(read_file(leftovers[n]), Bytes{uint8_t(n)}) << n;
}

TEST_F(Memcard, FailedSaveKeepsTheOldFileAndTheCardDirty) {
    bind();
    const Bytes before = read_file(card(1));
    // A file-size limit below one card makes the write itself fail half way.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // below.
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead, so this has to come before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write_and_save(0, 4);
    // The limit goes back up before the signal handler is restored and before any expectation
    // writes output of its own.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(dirty_of(0), 1);
    EXPECT_EQ(read_file(card(1)), before);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    memcard_flush(0);  // the next save tries again
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(dirty_of(0), 0);
}

TEST_F(Memcard, KilledWhileSavingLeavesAWholeCard) {
    bind();
    const Bytes a = patterned(0x10), b = patterned(0x20);
    // Puts a whole known image on disk before the fork, so the check below holds even if the child
    // is killed before its first save.
    ASSERT_EQ(memcard_import_raw(0, a.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child alternates b, a, b and never leaves the loop, so it cannot run on into the
        // rest of the test program.
        for (int i = 0;; ++i) memcard_import_raw(0, (i & 1 ? a : b).data());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing is still writing when the file is read.
    waitpid(child, &status, 0);
    const Bytes now = read_file(card(1));
    EXPECT_TRUE(now == a || now == b) << "size " << now.size();
    // The next save removes the temporary the killed writer left.
    ASSERT_EQ(memcard_import_raw(0, a.data()), 0);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-" + std::to_string(child) + "-"), std::string::npos)
            << entry.path();
}

TEST_F(Memcard, ReplaySandboxKeepsTheFilesOutOfReach) {
    bind();
    const Bytes before = read_file(card(1));
    Bytes images = patterned(1);
    const Bytes second = patterned(2);
    images.insert(images.end(), second.begin(), second.end());
    // The second argument is a bit mask of cards: 2 means card 2 only. The buffer still holds room
    // for both, with card 2 at offset 131072.
    ASSERT_EQ(memcard_replay_begin(images.data(), 2), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_EQ(image_of(1), second);
    // This write and the flushes change only the sandbox copy; both files are compared below.
    write_and_save(1, 0);
    memcard_flush_all();
    EXPECT_EQ(memcard_rebind_path(0, card(1).c_str()), -1);
    EXPECT_EQ(memcard_rebind_dir(dir_.path().c_str()), -1);
    EXPECT_EQ(memcard_import_raw(1, images.data()), -1);  // no file behind a sandbox card
    EXPECT_EQ(read_file(card(1)), before);
    EXPECT_EQ(read_file(card(2)), formatted());

    ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);  // a second begin replaces the images
    EXPECT_EQ(memcard_is_present(1), 0);
    memcard_replay_end();
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(image_of(0), formatted());
    write_and_save(0, 2);
    // Byte 256 is the start of sector 2, so saves reach the file again once the sandbox has ended.
    EXPECT_EQ(read_file(card(1))[2 * 128], 0x5A);
}

TEST_F(Memcard, ReplaySandboxIsRefusedWithExtensionState) {
    Bytes images(2 * kMemcardBytes);
    EXPECT_EQ(memcard_replay_begin(nullptr, 1), -1);
    // Only bits 0 and 1 name a card, so a mask of 4 is refused.
    EXPECT_EQ(memcard_replay_begin(images.data(), 4), -1);
    bind();
    memcard_set_extension_codec(codec_load, codec_save);
    EXPECT_EQ(memcard_replay_begin(images.data(), 3), -1);
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_EQ(memcard_replay_supported(), 1);

    // A failed load marks the cards in a way that would also rule out a sandbox; the test checks
    // that this does not outlive the codec.
    g_load_result = -1;
    memcard_set_extension_codec(codec_load, codec_save);
    memcard_reload_bound();
    memcard_set_extension_codec(nullptr, nullptr);  // removing the codec also clears the flags
    EXPECT_EQ(memcard_replay_supported(), 1);
    EXPECT_EQ(memcard_replay_begin(images.data(), 3), 0);
}

TEST_F(Memcard, RebindDirSavesTheCardsThereAndReloadReadsThemBack) {
    bind();
    // Makes card 1 differ from a fresh format, so the copy in the new folder proves that the
    // current contents were saved there.
    write_and_save(0, 6);
    const fs::path moved = dir_ / "netplay" / "copy";
    ASSERT_EQ(memcard_rebind_dir(moved.c_str()), 0);
    EXPECT_EQ(read_file(moved / "card1.mcd"), read_file(card(1)));
    EXPECT_EQ(read_file(moved / "card2.mcd"), formatted());

    write_file(moved / "card1.mcd", patterned(4));
    fs::remove(moved / "card2.mcd");
    memcard_reload_bound();
    EXPECT_EQ(image_of(0), patterned(4));
    // A reload does not create a missing file, unlike binding: the slot is simply empty.
    EXPECT_EQ(memcard_is_present(1), 0);

    const fs::path own = dir_ / "other" / "x.mcd";
    EXPECT_EQ(memcard_rebind_path(1, own.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(own.parent_path()));
    EXPECT_EQ(memcard_rebind_path(0, ""), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_rebind_path(0, std::string(600, 'a').c_str()), -1);
    EXPECT_EQ(memcard_rebind_dir(""), -1);
    EXPECT_EQ(memcard_rebind_paths(nullptr, own.c_str()), 0);
}

TEST_F(Memcard, ImportReplacesAndSavesExportCopies) {
    bind();
    const Bytes image = patterned(7);
    EXPECT_EQ(memcard_import_raw(1, image.data()), 0);
    // The import saves by itself; there is no flush in between.
    EXPECT_EQ(read_file(card(2)), image);
    EXPECT_EQ(image_of(1), image);
    uint8_t first[2] = {};
    int present = 0;
    EXPECT_EQ(memcard_debug_info(1, nullptr, first, &present, nullptr), 0);
    EXPECT_EQ(first[0], image[0]);
    EXPECT_EQ(present, 1);
    Bytes tail(16);
    // Asks for 16 bytes from 4 before the end and gets 4, so tail[3] is the card's last byte.
    EXPECT_EQ(memcard_debug_read_buffer(1, kMemcardBytes - 4, 16, tail.data()), 4u);
    EXPECT_EQ(tail[3], image.back());
}

TEST_F(Memcard, BadSlotsAndArgumentsAnswerTheirDefaults) {
    bind();
    uint8_t buf[128] = {};
    const char* path = nullptr;
    EXPECT_EQ(memcard_read_sector(2, 0, buf), -1);
    // 131072 / 128 = 1024 sectors, so 1023 is the last valid one.
    EXPECT_EQ(memcard_read_sector(0, 1024, buf), -1);
    EXPECT_EQ(memcard_write_sector(-1, 0, buf), -1);
    EXPECT_EQ(memcard_is_present(2), 0);
    EXPECT_EQ(memcard_last_flush_result(2), -1);
    EXPECT_EQ(memcard_export_raw(2, buf), -1);
    EXPECT_EQ(memcard_export_raw(0, nullptr), -1);
    EXPECT_EQ(memcard_import_raw(0, nullptr), -1);
    EXPECT_EQ(memcard_debug_info(2, &path, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(memcard_debug_read_buffer(0, kMemcardBytes, 1, buf), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0, 0, buf), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(3, 0, 1, buf), 0u);
    EXPECT_EQ(memcard_rebind_path(2, "x"), -1);
    // Returns nothing to check; the test only needs the call to come back without harm.
    memcard_flush(7);
    EXPECT_EQ(memcard_summary_path(card(1).c_str(), nullptr), -1);
}

TEST_F(Memcard, SummaryReadsACardFileWithoutBindingIt) {
    Bytes image = formatted();
    // Directory entry n is frame n, so entry 1 starts at 128 and is used[0]. The checksums of
    // these frames are not updated, and the entries still count by their state byte.
    image[1 * 128] = 0x51;  // a two-block save in entries 1 and 2
    image[2 * 128] = 0x53;
    image[3 * 128] = 0xA1;  // deleted: free
    write_file(card(1), image);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.opened, 1);
    EXPECT_EQ(s.header_valid, 1);
    EXPECT_EQ(s.used_entries, 2);
    EXPECT_EQ(s.entry_count, 15);
    EXPECT_EQ(s.used[0], 1);
    EXPECT_EQ(s.used[2], 0);
    EXPECT_EQ(s.size, int64_t(kMemcardBytes));
    EXPECT_GT(s.mtime, 0);
    EXPECT_EQ(memcard_is_present(0), 0);

    // A missing file is an answer, not an error: the call returns 0 with opened at 0 and the entry
    // count still filled in.
    ASSERT_EQ(memcard_summary_path((dir_ / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.opened, 0);
    EXPECT_EQ(s.entry_count, 15);
    // Starts with 'M' but has no 'C' after it, so the header is invalid; the size is the file's
    // real length, not that of a card.
    write_file(card(2), Bytes(500, 0x4D));
    ASSERT_EQ(memcard_summary_path(card(2).c_str(), &s), 0);
    EXPECT_EQ(s.opened, 1);
    EXPECT_EQ(s.header_valid, 0);
    EXPECT_EQ(s.size, 500);
}

}  // namespace
