/*
 * Checks how a replay's machine identity is built: the digest of the disc image or cue sheet, the
 * cache file that spares a second hashing, and the text that describes the running product.
 * Expected values are computed here with OpenSSL and compared with what the replay functions
 * return. The functions share process-wide state (product, cache path, cancel flag, prefetch
 * thread), so the fixture resets the path and the flag before a test and the tests set a product
 * before asking for its digest. Files are real ones under the working directory, which lets tests
 * plant cache lines, alter bytes or delete an image between two calls.
 */
#include "runtime/replay/replay_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <future>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/devices/disc/disc_session.h"
#include "runtime/replay/replay_prefetch.h"

namespace {

// One-shot SHA-256 as 64 lowercase hex digits, high nibble first, so a byte 0x1f becomes "1f". It
// goes straight to OpenSSL and so gives a reference value that does not depend on the digest code
// under test.
std::string sha_hex(const std::string& bytes) {
    unsigned char d[32];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Reads exactly 32 bytes whatever it is given, so the pointer must refer to a complete digest
// buffer.
std::string hex(const uint8_t* d) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
    }
    return out;
}

// Replaces the whole content of an existing file. The temporary stream is closed at the end of the
// statement, so the bytes can be read back by the next line.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; the cancel
// test accepts either.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A null error means success. On an error the digest stays empty, so comparing digests alone
// cannot mistake a refusal for a match.
struct DigestResult {
    const char* error;
    int32_t kind;
    std::string digest;
};

// Sets the product again before hashing, so each call starts from the files as they are now and
// not from what an earlier call left behind.
DigestResult digest_of(const std::string& disc, int use_cache) {
    replay_identity_set_product("SLUS-00001", disc.c_str(), "bios/image.bin");
    DigestResult r{nullptr, 0, {}};
    uint8_t d[32] = {};
    r.error = disc_digest_path(&r.kind, d, use_cache);
    if (!r.error) r.digest = hex(d);
    return r;
}

class ReplayIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache path and the cancel flag outlive a test; left set, they would change the
        // results of the next one in the same process.
        disc_digest_cache_set_path(nullptr);
        disc_digest_cache_cancel(0);
        ::mkdir("disc", 0755);
        // The size leaves a gap between the two 64 KiB ends that the cache samples: offsets 65536
        // to 134463 belong to neither. The byte at 100000 lies in that gap.
        track_ = std::string(200000, 'T');
        track_[100000] = 'x';
        write_file("disc/track 1.bin", track_);
    }
    std::string track_;
};

TEST_F(ReplayIdentityTest, BootModeWordsAndBiosNames) {
    // All four combinations of the two flags are covered; the order of the arguments matters,
    // since (1, 0) and (0, 1) give different words.
    EXPECT_STREQ(replay_boot_mode_word(1, 1), "hle");
    EXPECT_STREQ(replay_boot_mode_word(1, 0), "hle-calls");
    EXPECT_STREQ(replay_boot_mode_word(0, 0), "lle");
    EXPECT_STREQ(replay_boot_mode_word(0, 1), "hle-boot");
    // The directory ends at the last slash or backslash, and just the last extension is cut, so
    // "image.rom.bin" keeps ".rom". A name whose only dot comes first is kept whole instead of
    // becoming empty.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"roms/image.rom.bin", "image.rom"}, {"c:\\bios\\.bios", ".bios"}, {"plain", "plain"}, {"", ""}};
    for (const auto& c : cases) {
        char out[128];
        replay_bios_name(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    const std::string pin = replay_identity_build_pin();
    ASSERT_EQ(pin.size(), 40u);
    EXPECT_EQ(pin.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(ReplayIdentityTest, CueSheetDigestCoversTheSheetAndEachBinaryTrack) {
    // The sheet mixes the forms the parser has to cope with: CRLF and LF endings, a FILENAME line
    // that merely begins like FILE and must be skipped, lower-case keywords, indentation and
    // trailing blanks.
    const std::string sheet = "REM comment\r\nFILENAME \"skipped.wav\" WAVE\n  file \"track 1.bin\" binary  \n"
                              "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    write_file("disc/game.CUE", sheet);
    // The expected digest below is made from the sheet without these three bytes, so a leading
    // UTF-8 byte order mark must not count towards the hash.
    write_file("disc/bom.cue", "\xEF\xBB\xBF" + sheet);
    // The outer hash covers hex text, not raw digests: 64 digits for the sheet, a newline and 64
    // digits for the track, 129 bytes with no newline at the end.
    const std::string expected = sha_hex(sha_hex(sheet) + "\n" + sha_hex(track_));
    for (const char* path : {"disc/game.CUE", "disc/bom.cue"}) {
        const DigestResult r = digest_of(path, 0);
        ASSERT_EQ(r.error, nullptr) << path;
        EXPECT_EQ(r.kind, kReplayDigestCue);
        EXPECT_EQ(r.digest, expected) << path;
    }
    // An image named directly is hashed as it is, without the combining step used for sheets, and
    // reports another kind.
    const DigestResult bin = digest_of("disc/track 1.bin", 0);
    EXPECT_EQ(bin.kind, kReplayDigestFile);
    EXPECT_EQ(bin.digest, sha_hex(track_));
}

// Within a start the digest reads the sheet and the track the start opened: with both files
// gone it still digests them; a product set outside a start reads the files afresh.
TEST_F(ReplayIdentityTest, TheStartsOpenDiscIsDigestedWithoutOpeningItAgain) {
    const std::string sheet = "FILE \"track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    write_file("disc/held.cue", sheet);
    const std::string expected = sha_hex(sha_hex(sheet) + "\n" + sha_hex(track_));
    // The order matters: the sheet is resolved and the track reader obtained while the session is
    // open, and the product is set before the session ends. That is how the later digest can work
    // from files that are already open.
    QuelvaronV4::disc_session_begin();
    ASSERT_TRUE(QuelvaronV4::disc_session_resolve("disc/held.cue").via_cue);
    ASSERT_NE(QuelvaronV4::disc_session_reader("disc/held.cue"), nullptr);
    replay_identity_set_product("SLUS-00001", "disc/held.cue", "bios/image.bin");
    QuelvaronV4::disc_session_end();
    ::unlink("disc/held.cue");
    ::unlink("disc/track 1.bin");
    int32_t kind = 0;
    uint8_t d[32] = {};
    ASSERT_EQ(disc_digest_path(&kind, d, 0), nullptr);
    EXPECT_EQ(kind, kReplayDigestCue);
    EXPECT_EQ(hex(d), expected);
    // This helper sets the product again with no session open, so the same path now has to be
    // opened by name and fails because the sheet is deleted.
    EXPECT_STREQ(digest_of("disc/held.cue", 0).error, "cannot read the disc image");
}

TEST_F(ReplayIdentityTest, BrokenCueSheetsAreRefusedWithTheirReason) {
    // 4095 characters, which become 4100 once the sheet's directory "disc/" is put in front.
    const std::string long_name(4100 - 5, 'n');
    const struct {
        const char* sheet;
        std::string text;
        const char* error;
    } cases[] = {
        {"wave", "FILE \"track 1.bin\" WAVE\n", "cue FILE line is not a quoted BINARY track"},
        {"unquoted", "FILE track.bin BINARY\n", "cue FILE line is not a quoted BINARY track"},
        {"trailing", "FILE \"track 1.bin\" BINARY x\n", "cue FILE line is not a quoted BINARY track"},
        {"empty", "REM nothing\nFILENAME \"a\" BINARY\n", "cue sheet has no tracks"},
        {"long", "FILE \"" + long_name + "\" BINARY\n", "cue track path too long"},
        {"missing", "FILE \"absent.bin\" BINARY\n", "cannot read a cue track"},
    };
    // The case name doubles as the file name of the sheet, and it is printed when the refusal text
    // differs.
    for (const auto& c : cases) {
        const std::string path = std::string("disc/") + c.sheet + ".cue";
        write_file(path, c.text);
        EXPECT_STREQ(digest_of(path, 0).error, c.error) << c.sheet;
    }
    // With no sheet involved there are two separate refusals: an image that cannot be read, and an
    // empty path that names no disc.
    EXPECT_STREQ(digest_of("disc/none.bin", 0).error, "cannot read the disc image");
    EXPECT_STREQ(digest_of("", 0).error, "no disc is mounted");
}

TEST_F(ReplayIdentityTest, CacheLinesAreKeyedBySizeTimeSampleAndPath) {
    // The exact comparison of the cache file below needs a working directory with no cache file in
    // it when the test starts.
    disc_digest_cache_set_path("disc_digests.tsv");
    uint8_t d[32];
    ASSERT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 1);
    EXPECT_EQ(hex(d), sha_hex(track_));
    struct stat st;
    ASSERT_EQ(::stat("disc/track 1.bin", &st), 0);
    // The sample is the SHA-256 of the first 65536 bytes followed by the last 65536, cut to its
    // first 16 hex digits. It lets a lookup recognise a large image without reading all of it.
    const std::string sample = sha_hex(track_.substr(0, 65536) + track_.substr(track_.size() - 65536)).substr(0, 16);
    // Tab-separated columns: size, modification time in whole seconds, sample, full digest, path.
    // The path comes last and may hold spaces, as it does here.
    const std::string line = std::to_string(track_.size()) + "\t" + std::to_string((long long)st.st_mtime) + "\t" +
                             sample + "\t" + sha_hex(track_) + "\tdisc/track 1.bin\n";
    EXPECT_EQ(read_file("disc_digests.tsv"), line);

    // A later line whose path differs only in its separators wins; so does one recorded before a
    // byte in the middle changed (the key does not see it).
    const std::string fake(64, 'a');
    std::ofstream("disc_digests.tsv", std::ios::app)
        << std::to_string(track_.size()) << "\t" << st.st_mtime << "\t" << sample << "\t" << fake
        << "\tdisc\\track 1.bin\r\n";
    std::string changed = track_;
    // Offset 100001 is in the unsampled middle, so size and sample stay as they were; only the
    // modification time would give the change away.
    changed[100001] = 'y';
    write_file("disc/track 1.bin", changed);
    // Puts the old times back after the rewrite, which makes the key equal to the recorded one
    // again. Without this the lookup could miss and hash the changed file.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "disc/track 1.bin", times, 0), 0);
    ASSERT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 1);
    EXPECT_EQ(hex(d), fake);

    // A changed sample misses and appends a fresh line.
    write_file("disc/track 1.bin", "short");
    ASSERT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 1);
    EXPECT_EQ(hex(d), sha_hex("short"));
    // The time column is left out of the search, because the rewrite gave the file a modification
    // time this test does not know.
    EXPECT_NE(read_file("disc_digests.tsv").find("\t" + sha_hex("short") + "\tdisc/track 1.bin\n"), std::string::npos);
}

// The cache is only ever appended to: it is read as far as its last MiB,
// and past its bounds rewritten with the newest line of each image.
TEST_F(ReplayIdentityTest, TheCacheIsReadWithinABoundAndCompacted) {
    disc_digest_cache_set_path("disc_digests.tsv");
    struct stat st;
    ASSERT_EQ(::stat("disc/track 1.bin", &st), 0);
    const std::string sample =
        sha_hex(track_.substr(0, 65536) + track_.substr(track_.size() - 65536)).substr(0, 16);
    // Ends with a tab, so that a digest can be appended directly to form a line.
    const std::string key =
        std::to_string(track_.size()) + "\t" + std::to_string((long long)st.st_mtime) + "\t" + sample + "\t";
    const std::string fake(64, 'b');
    const std::string line = key + fake + "\tdisc/track 1.bin\n";

    // 4 GiB of nothing (a sparse file) before the line: found without
    // reading them, and the file shrinks to the line.
    write_file("disc_digests.tsv", "");
    // The long long constant is needed, as 4 << 30 would overflow an int. Growing a file with
    // truncate leaves a hole, so hardly any disk space is used.
    ASSERT_EQ(::truncate("disc_digests.tsv", 4ll << 30), 0);
    // The leading newline ends the run of zero bytes; without it the planted entry would be the
    // tail of one gigantic line.
    std::ofstream("disc_digests.tsv", std::ios::app) << "\n" << line;
    uint8_t d[32];
    ASSERT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 1);
    EXPECT_EQ(hex(d), fake);
    EXPECT_EQ(read_file("disc_digests.tsv"), line);

    // Many lines, some for the same image: one per image, the newest.
    std::string many;
    // i % 300 names 300 images twice each. With the track's line added after them, the file has
    // 601 lines for 301 distinct images.
    for (int i = 0; i < 600; ++i)
        many += "1\t2\t0123456789abcdef\t" + fake + "\tdisc/other " + std::to_string(i % 300) + ".bin\n";
    write_file("disc_digests.tsv", many + key + std::string(64, 'c') + "\tdisc\\track 1.bin\n");
    ASSERT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 1);
    EXPECT_EQ(hex(d), std::string(64, 'c'));
    const std::string kept = read_file("disc_digests.tsv");
    // 301 images against 256 kept lines means that 45 are dropped.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 256);
    // The suffix is 18 bytes: tab, "disc", backslash, the 11 characters of "track 1.bin" and the
    // newline. The backslash shows that compaction keeps the path as it was written.
    EXPECT_EQ(kept.substr(kept.size() - 18), "\tdisc\\track 1.bin\n") << "the newest line stays, last";
    EXPECT_NE(kept.find("disc/other 299.bin\n"), std::string::npos);
    EXPECT_EQ(kept.find("disc/other 0.bin\n"), std::string::npos) << "the oldest images go first";
}

// A FIFO as the cache, or as the disc, is never opened for reading or
// writing: the digest comes from the disc itself, and the disc is refused.
// The calls run apart so that a regression fails the case instead of
// hanging the suite; the FIFO's other end is opened to set them free.
TEST_F(ReplayIdentityTest, AFifoCacheOrDiscNeverBlocks) {
    // mkfifo fails when the name exists, so neither name may be present beforehand. Both are
    // unlinked at the end of the test.
    ASSERT_EQ(::mkfifo("disc_digests.tsv", 0600), 0);
    ASSERT_EQ(::mkfifo("disc/fifo.bin", 0600), 0);
    disc_digest_cache_set_path("disc_digests.tsv");
    uint8_t d[32] = {};
    // The buffer is captured by reference and written on the other thread, so it must not be read
    // before get() has returned.
    auto cached = std::async(std::launch::async, [&] { return disc_digest_cache_sha256("disc/track 1.bin", d); });
    auto fifo_disc = std::async(std::launch::async, [] { return digest_of("disc/fifo.bin", 1); });
    // One deadline serves both waits, so together they take at most 30 seconds rather than 30
    // each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const bool returned = cached.wait_until(deadline) == std::future_status::ready &&
                          fifo_disc.wait_until(deadline) == std::future_status::ready;
    // Each blocked open waits for the other end; a few rounds free them all.
    for (int round = 0; round < 100 && (cached.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
                                        fifo_disc.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
         ++round) {
        for (const char* fifo : {"disc_digests.tsv", "disc/fifo.bin"}) {
            // Opening the read end frees a blocked writer and opening the write end frees a
            // blocked reader. O_NONBLOCK keeps this thread from getting stuck too; a write open
            // with no reader then fails, hence the check on the descriptor.
            for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
                const int fd = ::open(fifo, flags);
                if (fd >= 0) ::close(fd);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asserted only after the release loop: a failed ASSERT leaves the function, and the
    // destructor of a future from std::async waits for its thread.
    ASSERT_TRUE(returned) << "a FIFO blocked the digest";
    EXPECT_EQ(cached.get(), 1);
    EXPECT_EQ(hex(d), sha_hex(track_));
    EXPECT_STREQ(fifo_disc.get().error, "cannot read the disc image");
    ::unlink("disc_digests.tsv");
    ::unlink("disc/fifo.bin");
}

TEST_F(ReplayIdentityTest, CancelLeavesNoDigestAndNoCacheLine) {
    disc_digest_cache_set_path("disc_digests.tsv");
    // The flag stays set until it is cleared explicitly, so it stops the cached digest and also
    // the prefetch further down.
    disc_digest_cache_cancel(1);
    uint8_t d[32];
    EXPECT_EQ(disc_digest_cache_sha256("disc/track 1.bin", d), 0);
    EXPECT_EQ(read_file("disc_digests.tsv"), "");
    replay_identity_set_product("SLUS-00001", "disc/track 1.bin", "bios/image.bin");
    EXPECT_EQ(replay_identity_prefetch_disc_digest(), 0);
    // Clearing the flag is enough for the same product to be hashed; it does not have to be set
    // again.
    disc_digest_cache_cancel(0);
    EXPECT_EQ(replay_identity_prefetch_disc_digest(), 1);
}

TEST_F(ReplayIdentityTest, IdentityNeedsSerialAndBiosAndCarriesTheDigest) {
    char reason[128] = {};
    ReplayIdentity id{};
    // The reason names what is missing, and only that.
    const struct {
        const char *serial, *bios, *reason;
    } missing[] = {
        {"", "bios/b.bin", "a disc with a boot serial is required; this disc boots a file named without one"},
        {"SLUS-00001", "", "a BIOS file is required; this run booted without one"},
        {"", "", "a disc with a boot serial and a BIOS file are required"},
    };
    for (const auto& c : missing) {
        replay_identity_set_product(c.serial, "disc/track 1.bin", c.bios);
        EXPECT_EQ(replay_identity_identity(&id, 1, 0, reason, sizeof reason), 0);
        EXPECT_STREQ(reason, c.reason);
    }
    replay_identity_set_product("SLUS-00001", "disc/track 1.bin", "bios/scph.v2.bin");
    // The flags 1 and 0 are the same pair that gives "hle-calls" in the boot mode table, which is
    // checked below through the filled identity.
    ASSERT_EQ(replay_identity_identity(&id, 1, 0, reason, sizeof reason), 1);
    EXPECT_EQ(id.present, 1);
    EXPECT_STREQ(id.disc_serial, "SLUS-00001");
    // Only the last extension goes, so the inner dot of "scph.v2.bin" survives.
    EXPECT_STREQ(id.bios_name, "scph.v2");
    EXPECT_STREQ(id.boot_mode, "hle-calls");
    EXPECT_EQ(id.digest_kind, kReplayDigestFile);
    EXPECT_EQ(hex(id.disc_digest), sha_hex(track_));
    EXPECT_STREQ(id.build_pin, replay_identity_build_pin());

    // Replaces the serial and the disc but leaves the BIOS from before: the refusal is about the
    // image, not about a missing BIOS.
    replay_identity_set_disc("SLUS-00002", "disc/none.bin");
    EXPECT_EQ(replay_identity_identity(&id, 1, 0, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "cannot read the disc image");
}

TEST_F(ReplayIdentityTest, ProductTextLinesInOrderWithTheLinuxPlatform) {
    write_file("bios.bin", "BIOSDATA");
    write_file("exe", "EXECUTABLE");
    replay_product_set_files("exe", "bios.bin");
    // Hashing is a step of its own between naming the files and printing the text, and the text
    // below takes its digest and CRC from it.
    replay_product_hash_locked();
    char text[1024];
    // The code generation value is printed as eight lower-case hex digits with leading zeros, so
    // 0xABCD12 becomes 00abcd12.
    replay_product_text(text, sizeof text, 0xABCD12u, "vulkan", "42");
    unsigned long crc = 0;
    {
        // zlib CRC-32 of "BIOSDATA", computed with the standard reflected polynomial.
        uint32_t c = 0xFFFFFFFFu;
        for (char ch : std::string("BIOSDATA")) {
            c ^= (uint8_t)ch;
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied exactly when a one is shifted out.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        crc = ~c;
    }
    char crc_line[32];
    std::snprintf(crc_line, sizeof crc_line, "bios_crc32=%08lx\n", crc);
    EXPECT_EQ(std::string(text), "exe_sha256=" + sha_hex("EXECUTABLE") + "\ncodegen=00abcd12\n" + crc_line +
                                     "renderer=vulkan\nplatform=linux-x64\ninput_seed=42\n");
}

// The product's digest is kept in the digest cache under its file's size,
// modification time and the build id: an unchanged file is not read again
// (a digest planted in its cache line is believed), a changed one is.
TEST_F(ReplayIdentityTest, ProductDigestIsCachedByTheFilesIdentity) {
    // A leftover cache would add lines and break the check that exactly one is written for the
    // product.
    std::remove("disc_digests.tsv");
    disc_digest_cache_set_path("disc_digests.tsv");
    // Returns just the first line of the product text, the one with the executable's digest; the
    // other values passed here do not affect the checks.
    auto product_line = [] {
        char text[1024];
        replay_product_text(text, sizeof text, 0, "software", nullptr);
        const std::string all = text;
        return all.substr(0, all.find('\n'));
    };
    write_file("product", "PRODUCT-ONE");
    replay_product_set_files("product", "");
    replay_product_hash_locked();
    EXPECT_EQ(product_line(), "exe_sha256=" + sha_hex("PRODUCT-ONE"));
    std::ifstream in("disc_digests.tsv");
    std::string line, rest;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_FALSE(std::getline(in, rest)) << "one line for the product";
    // "PRODUCT-ONE" is 11 bytes long, and the size is the first column.
    EXPECT_EQ(line.substr(0, 3), "11\t") << line;
    const size_t digest_at = line.find(sha_hex("PRODUCT-ONE"));
    ASSERT_NE(digest_at, std::string::npos) << line;
    in.close();

    // Swaps 64 digits for 64 others and leaves the key columns alone, so the line still matches
    // the unchanged file.
    line.replace(digest_at, 64, sha_hex("PLANTED"));
    write_file("disc_digests.tsv", line + "\n");
    // Naming another file first makes "product" a newly set file again; the next hash then has to
    // consult the cache instead of repeating the digest it already had.
    replay_product_set_files("other", "");
    replay_product_set_files("product", "");
    replay_product_hash_locked();
    EXPECT_EQ(product_line(), "exe_sha256=" + sha_hex("PLANTED")) << "the cached digest, the file not read";

    // Twelve bytes instead of eleven: the size alone changes the key, even if the file is
    // rewritten within the same clock second.
    write_file("product", "PRODUCT-TWO!");
    replay_product_set_files("other", "");
    replay_product_set_files("product", "");
    replay_product_hash_locked();
    EXPECT_EQ(product_line(), "exe_sha256=" + sha_hex("PRODUCT-TWO!"));
}

TEST_F(ReplayIdentityTest, PrefetchHoldsTheLockAndIsJoined) {
    replay_identity_set_product("SLUS-00001", "disc/track 1.bin", "bios/b.bin");
    replay_digest_prefetch_start();
    replay_digest_prefetch_start();  // joins the first before starting again
    replay_digest_thread_join();
    EXPECT_FALSE(s_replay_digest_thread.joinable());
    // A cancel flag still set at this point would make the direct call below return 0, as the
    // cancel test shows.
    disc_digest_cache_cancel(0);
    // The caller holds the mutex across the call. std::mutex is not recursive, so the prefetch
    // function must not lock it again itself.
    std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
    EXPECT_EQ(replay_identity_prefetch_disc_digest(), 1);
}

}  // namespace
