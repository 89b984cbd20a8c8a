// The resident pack's blob store and its cache file: layout, every check
// on loading, atomic publication, pruning, the cache folder and who may
// have written a pack file.
#include "mods/runtime/resident/resident_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "mods/runtime/resident/resident_pack_file.h"
#include "mods/runtime/resident/resident_query.h"
#include "platform/plat_crypto.h"
#include "platform/temp_dir.h"
#include "resident_fixture.h"

namespace {
// Builds small packs in memory, publishes them to a temporary folder and loads them back, mostly
// after changing bytes, permissions or arguments. The fixture holds the pack, the path and the
// default key and file count, so a test states only what it makes wrong. Damage is made on a copy
// of the good bytes, and a successful load of the good file separates a real refusal from a broken
// setup. The flag below makes writes fail and must be lowered again before anything else needs to
// write.
bool s_fail_writes = false;
}

// Pack files are written with write(2); a test can make every write fail.
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
// Reached in place of write through the linker's wrap option. While the flag is up it fails for
// whichever descriptor is given, as a full disk would; otherwise it passes the call on.
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (s_fail_writes) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, data, size);
}

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using namespace resident_test;

// Consecutive byte values from the seed, so keys 1 and 9 differ in each byte.
ResidentDigest key_of(uint8_t seed) {
    ResidentDigest key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i);
    return key;
}

class ResidentPackFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The "cache" folder does not exist yet; publishing has to create it.
        path_ = dir_.file("cache/fmt-x.pack");
        // Two files (the second two sectors long), a 5-byte and a 3-byte
        // derived blob: the second derived blob sits after an 11-byte gap.
        pack_ = build_pack({{100, pattern(2000, 1)}, {40, pattern(4096, 2)}}, {pattern(5, 3), pattern(3, 4)});
    }
    void publish() {
        std::string error;
        ASSERT_TRUE(resident_publish(path_, pack_, key_of(1), &error)) << error;
    }
    // The defaults match what publish() wrote; a test passes another count or key to see it
    // refused.
    std::unique_ptr<PSXResidentPack> load(uint32_t files = 2, uint8_t key = 1) {
        return resident_load(path_, key_of(key), files);
    }
    // Where the payload starts: a 64-byte header, 20 bytes per file, 28 per derived blob, 48 per
    // blob, and a 32-byte digest at the end of the tables. Here that is 96 + 40 + 56 + 192 = 384.
    uint64_t tables_end() const { return 96 + 20 * 2 + 28 * 2 + 48 * 4; }

    TempDir dir_;
    std::string path_;
    PSXResidentPack pack_;
};

TEST_F(ResidentPackFile, LayoutAndRoundTrip) {
    publish();
    const std::vector<uint8_t> file = read_bytes(path_);
    ASSERT_EQ(pack_.blobs.size(), 4u);
    // The files take 2048 + 4096 = 6144 bytes. The 5-byte blob ends at 6149, and the next multiple
    // of 16 is 6160.
    EXPECT_EQ(pack_.blobs[2].offset, 6144u);
    EXPECT_EQ(pack_.blobs[3].offset, 6144u + 16u);
    EXPECT_EQ(file.size(), tables_end() + 6144 + 16 + 3);
    // Eight characters, then little-endian 32-bit values: version 1, 2 files, 2 derived blobs, 4
    // blobs. memcmp is needed because the text contains zero bytes.
    EXPECT_EQ(std::memcmp(file.data(), "PSXRES01\x01\0\0\0\x02\0\0\0\x02\0\0\0\x04\0\0\0", 24), 0);
    const std::vector<uint8_t> gap(file.begin() + tables_end() + 6144 + 5, file.begin() + tables_end() + 6144 + 16);
    EXPECT_EQ(gap, std::vector<uint8_t>(11, 0));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::unique_ptr<PSXResidentPack> back = load();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->uses_blob_buffers);
    EXPECT_EQ(back->payload_length(), pack_.payload_length());
    // File indexes ordered by first sector: file 1 starts at 40, file 0 at 100.
    EXPECT_EQ(back->lba_order, (std::vector<uint32_t>{1, 0}));
    uint32_t size = 0, stored = 0;
    const uint8_t* data = psx_resident_file(back.get(), 0, &size, &stored);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 2000u);
    EXPECT_EQ(stored, 2048u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 2000), pattern(2000, 1));
    uint8_t param[16] = {};
    uint32_t kind = 0;
    data = psx_resident_derived(back.get(), 1, nullptr, &kind, param, &size);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), pattern(3, 4));
    EXPECT_EQ(kind, 8u);
    EXPECT_EQ(param[0], 2u);
}

TEST_F(ResidentPackFile, LengthKeyCountAndVersionAreChecked) {
    publish();
    const std::vector<uint8_t> good = read_bytes(path_);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    // Cut right after the header, so the counts promise records that are not there.
    const std::vector<uint8_t> header_only(good.begin(), good.begin() + 64);
    std::vector<uint8_t> version2 = good;
    version2[8] = 2;
    for (const std::vector<uint8_t>* bad : std::initializer_list<const std::vector<uint8_t>*>{&longer, &shorter, &header_only, &version2}) {
        write_bytes(path_, *bad);
        EXPECT_FALSE(load()) << bad->size();
    }
    write_bytes(path_, good);
    // The file is good again here, so these two refusals come from the key and the file count
    // alone; the last load confirms it.
    EXPECT_FALSE(load(2, 9));
    EXPECT_FALSE(load(3));
    EXPECT_TRUE(load());
}

TEST_F(ResidentPackFile, EveryTableByteIsCoveredAndBlobsByTheirDigests) {
    publish();
    const std::vector<uint8_t> good = read_bytes(path_);
    int loaded = 0;
    // One bit is flipped in each of the 384 bytes in turn, the stored table digest included.
    // Counting the loads gives one result instead of hundreds of messages.
    for (uint64_t i = 0; i < tables_end(); ++i) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x01;
        write_bytes(path_, bad);
        loaded += load() != nullptr;
    }
    EXPECT_EQ(loaded, 0);
    std::vector<uint8_t> blob_byte = good;
    // The second byte of the 5-byte derived blob, which its own digest covers although the table
    // digest does not.
    blob_byte[tables_end() + 6144 + 1] ^= 0x80;
    write_bytes(path_, blob_byte);
    EXPECT_FALSE(load());
    std::vector<uint8_t> gap_byte = good;
    gap_byte[tables_end() + 6144 + 7] = 0x55;  // gaps carry no digest
    write_bytes(path_, gap_byte);
    EXPECT_TRUE(load());
}

// Records that point outside the pack are refused before anything is read
// through them (the table digest is recomputed to let them through).
TEST_F(ResidentPackFile, RecordBoundsAreCheckedBeforeUse) {
    publish();
    const std::vector<uint8_t> good = read_bytes(path_);
    struct Patch {
        uint64_t at;
        uint32_t value;
    };
    // With two files and two derived blobs these are 64, 104 and 160, the starts of the three
    // record tables.
    const uint64_t files = 64, derived = files + 40, blobs = derived + 56;
    // Each patch breaks one bound and leaves the rest intact. The fourth sets file 1's size to
    // 2047 with 4096 bytes stored, leaving 2049 bytes of padding where 2047 is the most that
    // rounding to a sector can give. The last claims 64 bytes at offset 6160 of a 6163-byte
    // payload, where 3 remain.
    const Patch patches[] = {
        {files + 16, 4},           // file names blob 4 of 4
        {files + 8, 4096},         // stored bytes differ from its blob
        {files + 4, 2049},         // size above the stored bytes
        {files + 20 + 4, 2047},    // more than 2047 bytes past the end
        {derived + 24, 9},         // derived blob out of range
        {derived, 2},              // derived from file 2 of 2
        {blobs + 48 * 3, 0xFFFF},  // blob offset beyond the payload
        {blobs + 48 * 3 + 8, 64},  // blob longer than the payload left
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + p.at, &p.value, 4);
        // The digest covers everything before itself, header included, so it is taken over the
        // first 352 bytes and stored in the next 32.
        const ResidentDigest d = resident_sha(bad.data(), tables_end() - 32);
        std::memcpy(bad.data() + tables_end() - 32, d.data(), 32);
        write_bytes(path_, bad);
        EXPECT_FALSE(load()) << p.at;
    }
}

TEST_F(ResidentPackFile, OnlyTheUsersOwnUnsharedFilesAreLoaded) {
    publish();
    // Write permission for the group, and then for others, is enough to refuse the file; 0644
    // shows that read permission is not.
    ASSERT_EQ(::chmod(path_.c_str(), 0620), 0);
    EXPECT_FALSE(load());
    ASSERT_EQ(::chmod(path_.c_str(), 0602), 0);
    EXPECT_FALSE(load());
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    EXPECT_TRUE(load());
    // Root hands the file to another user where there is one (a user
    // namespace that maps only root has none).
    if (::geteuid() == 0 && ::chown(path_.c_str(), 65534, 65534) == 0) EXPECT_FALSE(load());
    fs::remove(path_);
    ASSERT_EQ(::symlink(dir_.file("elsewhere").c_str(), path_.c_str()), 0);
    EXPECT_FALSE(load());
}

TEST_F(ResidentPackFile, AFailedWriteLeavesTheOldFile) {
    publish();
    const std::vector<uint8_t> old = read_bytes(path_);
    // A different pack, so that a partly replaced file could not pass for the old one.
    pack_ = build_pack({{7, pattern(100, 9)}, {8, pattern(100, 10)}});
    s_fail_writes = true;
    std::string error;
    const bool ok = resident_publish(path_, pack_, key_of(1), &error);
    // Lowered before the first expectation, so that reporting a failure can still write.
    s_fail_writes = false;
    EXPECT_FALSE(ok);
    // The temporary file sits beside the target and carries the process id. It must be gone after
    // the failure.
    const std::string tmp = path_ + "." + std::to_string(::getpid()) + ".tmp";
    EXPECT_EQ(error, "cannot write " + tmp);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(read_bytes(path_), old);
    // The same publication succeeds once writes work, so the failed attempt left nothing in its
    // way.
    ASSERT_TRUE(resident_publish(path_, pack_, key_of(1), &error)) << error;
    EXPECT_NE(read_bytes(path_), old);
}

TEST(ResidentBlobStore, SharingAlignmentAndTheSizeLimit) {
    PSXResidentPack pack = build_pack({{1, pattern(2048, 5)}, {9, pattern(2048, 5)}}, {{}, pattern(5, 1)});
    // Equal contents are stored once: two files, an empty blob and a 5-byte blob make three blobs,
    // not four.
    EXPECT_EQ(pack.files[0].blob, pack.files[1].blob);
    ASSERT_EQ(pack.blobs.size(), 3u);
    EXPECT_EQ(pack.blobs[1].offset, 2048u);  // empty: aligned, no bytes
    EXPECT_EQ(pack.blobs[1].size, 0u);
    EXPECT_EQ(pack.blobs[2].offset, 2048u);
    EXPECT_EQ(psx_resident_file(&pack, 0, nullptr, nullptr), psx_resident_file(&pack, 1, nullptr, nullptr));

    PSXResidentSink sink;
    sink.pack = &pack;
    // The next 16-byte boundary is 16 bytes below 2 GiB, so a 16-byte blob ends exactly at the
    // limit and fits, while 17 bytes go one over. The refused blob must leave no record behind.
    pack.total_bytes = 2147483648ull - 20;  // as if nearly 2 GiB were stored
    uint32_t index = 0;
    std::string error;
    const std::vector<uint8_t> sixteen = pattern(16, 1), seventeen = pattern(17, 2);
    EXPECT_FALSE(resident_add_blob(sink, seventeen.data(), 17, nullptr, nullptr, &index, &error));
    EXPECT_EQ(error, "pack size limit");
    EXPECT_EQ(pack.blobs.size(), 3u);
    ASSERT_TRUE(resident_add_blob(sink, sixteen.data(), 16, nullptr, nullptr, &index, &error));
    EXPECT_EQ(pack.blobs[index].offset, 2147483648ull - 16);
}

TEST(ResidentSha, PortableDigestsEqualTheSystemOnes) {
    // Without a system implementation the comparison below would set the portable code against
    // itself.
    ASSERT_TRUE(HostSha256::api().system);
    // Sizes around the padding rule: 55 bytes is the longest input that still fits one 64-byte
    // block with its padding, 56 needs a second, 64 fills a block, and 1000003 leaves 3 bytes over
    // after many blocks.
    for (size_t size : {0u, 1u, 55u, 56u, 64u, 1000003u}) {
        const std::vector<uint8_t> data = pattern(size, uint8_t(size));
        const ResidentDigest system = resident_sha(data.data(), size);
        host_sha256_force_portable(true);
        const ResidentDigest portable = resident_sha(data.data(), size);
        // The switch outlives the call, so it is turned back before the next size asks for the
        // system digest.
        host_sha256_force_portable(false);
        EXPECT_EQ(system, portable) << size;
        const plat_sha256_digest ref = plat_sha256(data.data(), size);
        EXPECT_EQ(std::memcmp(ref.bytes, portable.data(), 32), 0);
    }
}

TEST(ResidentPrune, KeepsTheNewestOthersAndNeverTheCurrent) {
    TempDir dir;
    // Sets the modification time by hand, so the age order does not depend on how fast the files
    // are written.
    const auto at = [&](const std::string& name, time_t seconds) {
        write_bytes(dir.file(name), {1});
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimes(dir.file(name).c_str(), times);
    };
    at("fmt-current.pack", 100);  // the oldest of all
    for (int i = 1; i <= 5; ++i) at("fmt-" + std::to_string(i) + ".pack", 1000 + i);
    at("other-0.pack", 1);
    at("fmt-0.txt", 1);
    at("fmtx-0.pack", 1);
    std::string error;
    // Keeps three files besides the current one, so fmt-1 and fmt-2 go. The current file stays
    // although it is the oldest, and names with another prefix or extension are not considered.
    ASSERT_TRUE(resident_prune(dir.file("fmt-current.pack"), "fmt", 3, &error));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fmt-0.txt", "fmt-3.pack", "fmt-4.pack", "fmt-5.pack",
                                              "fmt-current.pack", "fmtx-0.pack", "other-0.pack"}));
    // A folder that does not exist counts as nothing to prune, not as an error.
    EXPECT_TRUE(resident_prune(dir.file("missing/fmt-a.pack"), "fmt", 3, &error));
}

TEST(ResidentCacheDir, OwnVariableThenTheCacheBase) {
    struct Case {
        const char* own;
        const char* xdg;
        const char* home;
        const char* dir;  // null: no cache directory
    };
    // An empty variable is treated like an unset one. The title's own folder is used directly
    // under the first variable, but gets a "seamless" subfolder under the two general cache
    // locations.
    const Case cases[] = {
        {"/c", "/x", "/h", "/c/Title"},
        {"", "/x", "/h", "/x/Title/seamless"},
        {nullptr, "", "/h", "/h/.cache/Title/seamless"},
        {"", "", "", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CacheEnv env(c.own, c.xdg, c.home);
        std::string dir, error;
        const bool ok = resident_cache_dir("Title", &dir, &error);
        EXPECT_EQ(ok, c.dir != nullptr);
        EXPECT_EQ(ok ? dir : error, c.dir ? c.dir : "no cache directory");
    }
}

}  // namespace
