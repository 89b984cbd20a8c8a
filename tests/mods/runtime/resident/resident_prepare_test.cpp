// Preparing resident packs over a fixture disc with an ISO9660 tree, read
// through the effective disc view: request checks, original-disc digests,
// derivation, the cache on disk and the two JSON reports.
#include "mods/runtime/resident/resident_prepare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_session.h"
#include "mods/runtime/resident/resident_events.h"
#include "mods/runtime/resident/resident_pack_file.h"
#include "mods/runtime/resident/resident_query.h"
#include "platform/plat_crypto.h"
#include "resident_fixture.h"
#include "support/allocation_counter.h"
#include "tools/disckit/disc_fixtures.h"

// The host's VBlank count, set by the tests.
uint64_t s_frame_count = 0;
struct CPUState;
// No guest code runs here (the mod runtime's overrides call it).
extern "C" void __wrap_psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}

namespace {

namespace fs = std::filesystem;
namespace df = disc_fixtures;
using namespace QuelvaronV4;
using namespace resident_test;

// Lowercase hex, the only letter case in which a request's digest matches.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    const ResidentDigest d = resident_sha(bytes.data(), bytes.size());
    return plat_hex(d.data(), d.size());
}

// Digests of disc files cover whole sectors, so 5000 bytes are padded with zeros to 6144 before
// hashing.
std::vector<uint8_t> sectors_of(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 2047) / 2048 * 2048);
    return bytes;
}

// Points the global runtime state at a fresh disc and a fixed plan, and each test has its own
// cache folder. The state outlives a test, so TearDown has to undo what SetUp and the test
// changed.
class ResidentPrepare : public testing::Test {
  protected:
    void SetUp() override {
        df::IsoLayout layout = df::standard_iso_layout();
        layout.files.push_back({"", "A.BIN", a_, false});
        layout.files.push_back({"", "TWIN.BIN", a_, false});
        layout.files.push_back({"", "C.BIN", pattern(6144, 9), false});
        layout.min_sectors = 300;
        cue_ = df::write_bin_cue(dir_.path(), "disc", layout, {});
        RuntimeMods& s = state();
        s.initialized = true;
        s.plan = ModResolution();
        s.plan.ok = true;
        // A non-empty fingerprint is what lets a pack be cached; tests clear it to stay off the
        // disk.
        s.plan.fingerprint = "plan-1";
        s.stock_disc_path = cue_;
        s.private_disc_path.clear();
        clear_disc_additions(s);
        // Comes after the disc path and the additions are set, since the indexes are built from
        // that state.
        build_disc_indexes(s);
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        // An expected size of 0 and a null digest mean that nothing is compared. Without a digest
        // a file counts as modified, even when its size matches.
        files_ = {{"A.BIN", 5000, nullptr}, {"C.BIN", 0, nullptr}};
        spec_ = PSXResidentSpec{sizeof(PSXResidentSpec), "Some Title", "fmt", files_.data(), 2, 0, 0, nullptr,
                                nullptr, 0};
    }
    void TearDown() override {
        // Zero brings back the normal limit after a test that lowered it.
        resident_set_size_limit_for_tests(0);
        RuntimeMods& s = state();
        s.plan = ModResolution();
        build_disc_indexes(s);
        s.initialized = false;
        s.stock_disc_path.clear();
    }
    const PSXResidentPack* prepare() {
        // Tests replace or shrink files_, which can move its storage, so the pointer and the count
        // are taken again for each request.
        spec_.files = files_.data();
        spec_.file_count = static_cast<uint32_t>(files_.size());
        return psx_resident_prepare(&spec_);
    }
    // The last status object of this test's title and format.
    std::string status() {
        std::vector<char> buf(1 << 20);
        EXPECT_EQ(psx_resident_status_json(buf.data(), static_cast<uint32_t>(buf.size())), 1);
        const std::string all = buf.data();
        const std::string head = std::string("{\"title\":\"") + spec_.title + "\",\"format\":\"" + spec_.format + "\"";
        const size_t at = all.find(head);
        // Cutting at the first closing brace works because a status object has no nested objects.
        return at == std::string::npos ? "" : all.substr(at, all.find('}', at) - at + 1);
    }
    // Reads string values only, up to the next quote, so it does not suit a value with an escaped
    // quote. "?" means the field is missing, which keeps it apart from an empty value.
    std::string field(const std::string& name) {
        const std::string s = status();
        const size_t at = s.find("\"" + name + "\":\"");
        if (at == std::string::npos) return "?";
        const size_t from = at + name.size() + 4;
        return s.substr(from, s.find('"', from) - from);
    }
    std::string cache_path() { return field("path"); }

    df::TempDir dir_;
    // Declared after dir_ because it uses that path, and therefore destroyed before the folder is.
    CacheEnv env_{(dir_.path() / "cache").c_str(), nullptr, nullptr};
    fs::path cue_;
    std::vector<uint8_t> a_ = pattern(5000, 7);
    std::vector<PSXResidentFile> files_;
    PSXResidentSpec spec_{};
};

TEST_F(ResidentPrepare, InvalidRequestsAreCountedAndRefused) {
    const std::string digest63(63, 'a');
    // The digest is one character short of the 64 that a SHA-256 needs in hex.
    const PSXResidentFile no_name{"", 0, nullptr}, short_digest{"A.BIN", 0, digest63.c_str()};
    struct Case {
        const char* why;
        void (*edit)(PSXResidentSpec&);
    };
    const uint64_t before = counter("resident.invalid_spec");
    std::vector<char> table(1 << 20), table_after(1 << 20);
    psx_resident_status_json(table.data(), static_cast<uint32_t>(table.size()));
    int refused = 0;
    // A dot, a slash, a colon, a backslash and an empty title are refused. The title becomes a
    // folder name in the cache.
    for (const char* title : {"a.b", "a/b", "a:b", "a\\b", ""}) {
        PSXResidentSpec s = spec_;
        s.title = title;
        refused += psx_resident_prepare(&s) == nullptr;
    }
    for (const char* format : {"f f", "f/", ""}) {
        PSXResidentSpec s = spec_;
        s.format = format;
        refused += psx_resident_prepare(&s) == nullptr;
    }
    for (const PSXResidentFile* f : {&no_name, &short_digest}) {
        PSXResidentSpec s = spec_;
        s.files = f;
        s.file_count = 1;
        refused += psx_resident_prepare(&s) == nullptr;
    }
    PSXResidentSpec s = spec_;
    // One byte smaller than the structure this code was built with.
    s.struct_size -= 1;
    refused += psx_resident_prepare(&s) == nullptr;
    s = spec_;
    s.file_count = 0;
    refused += psx_resident_prepare(&s) == nullptr;
    s = spec_;
    s.mode = 2;
    refused += psx_resident_prepare(&s) == nullptr;
    refused += psx_resident_prepare(nullptr) == nullptr;
    // Five titles, three formats, two file entries, then structure size, file count, mode and the
    // null request: 5 + 3 + 2 + 4 = 14. The counter must rise by the same number, null included.
    EXPECT_EQ(refused, 14);
    EXPECT_EQ(counter("resident.invalid_spec"), before + 14);
    psx_resident_status_json(table_after.data(), static_cast<uint32_t>(table_after.size()));
    EXPECT_STREQ(table_after.data(), table.data());  // no record was made or changed
    // A dot is allowed in a format, though not in a title.
    spec_.format = "Fmt_1-x.y";
    EXPECT_NE(prepare(), nullptr);  // spaces in a title are fine
}

TEST_F(ResidentPrepare, OriginalDigestsDecideStockAndStrictness) {
    const std::string a = hex_of(sectors_of(a_));
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    struct Case {
        uint32_t mode;
        uint32_t expected_size;
        const char* sha;
        int stock;  // -1: fails
    };
    // In mode 0 a mismatch only marks the file as modified; in mode 1 it fails the request, but
    // only where a digest was given. So size 4999 without a digest passes in mode 1 as modified,
    // and the right digest with size 4999 fails. An uppercase digest counts as a mismatch.
    const Case cases[] = {
        {0, 5000, a.c_str(), 1},     {0, 0, a.c_str(), 1},      {0, 4999, a.c_str(), 0},
        {0, 5000, upper.c_str(), 0}, {1, 5000, upper.c_str(), -1}, {1, 4999, a.c_str(), -1},
        {1, 4999, nullptr, 0},       {1, 5000, a.c_str(), 1},
    };
    for (const Case& c : cases) {
        files_ = {{"A.BIN", c.expected_size, c.sha}};
        spec_.mode = c.mode;
        const PSXResidentPack* pack = prepare();
        if (c.stock < 0) {
            EXPECT_EQ(pack, nullptr);
            EXPECT_EQ(field("state"), "failed");
            EXPECT_EQ(field("error"), "A.BIN: differs from the original disc");
            continue;
        }
        ASSERT_NE(pack, nullptr) << field("error");
        EXPECT_EQ(psx_resident_file_stock(pack, 0), uint32_t(c.stock));
        // The request names a single file, so the modified count is 1 exactly when that file is
        // not stock.
        EXPECT_EQ(psx_resident_modified_files(pack), uint32_t(1 - c.stock));
    }
}

TEST_F(ResidentPrepare, WithoutAPlanNothingIsCached) {
    state().plan.fingerprint.clear();
    const PSXResidentPack* pack = prepare();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(field("state"), "prepared (uncached: no mod plan)");
    EXPECT_EQ(cache_path(), "");
    // Not even the folder is created when nothing will be cached.
    EXPECT_FALSE(fs::exists(dir_.path() / "cache"));
    uint32_t size = 0, stored = 0;
    const uint8_t* data = psx_resident_file(pack, 0, &size, &stored);
    // The reported size is the file's 5000 bytes; the stored size is its three whole sectors.
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), a_);
    EXPECT_EQ(stored, 6144u);
}

TEST_F(ResidentPrepare, TheSecondStartVerifiesTheCachedPack) {
    // The counters run for the whole process, so the test compares with their values at its start.
    const uint64_t verified = counter("resident.verified"), rejected = counter("resident.cache_rejected");
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(field("state"), "prepared");
    const std::string path = cache_path();
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), dir_.path() / "cache" / "Some Title");
    // Dates the file far in the past, so that the renewal by a verified load is visible. Pruning
    // keeps the newest files, and the renewal keeps a pack in use among them.
    const struct timeval old[2] = {{1000, 0}, {1000, 0}};
    ::utimes(path.c_str(), old);

    const PSXResidentPack* pack = prepare();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(field("state"), "verified");
    EXPECT_FALSE(pack->uses_blob_buffers);
    EXPECT_EQ(counter("resident.verified"), verified + 1);
    struct stat renewed {};
    ASSERT_EQ(::stat(path.c_str(), &renewed), 0);
    EXPECT_GT(renewed.st_mtime, 2000);
    uint32_t index = 9;
    // Two sectors into C.BIN, so the lookup must return bytes 4096 to 6143 of the file and set the
    // index to 1. The starting value 9 shows that it was written.
    const uint8_t* data = psx_resident_find_lba(pack, psx_resident_file_lba(pack, 1) + 2, 2048, &index);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(index, 1u);
    const std::vector<uint8_t> c = pattern(6144, 9);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 2048), std::vector<uint8_t>(c.begin() + 4096, c.end()));

    // A damaged file is rebuilt and counted; a missing one only rebuilt.
    std::vector<uint8_t> bytes = read_bytes(path);
    // The last byte of the file belongs to a blob, so the tables still verify and the blob's
    // digest has to catch the change.
    bytes.back() ^= 1;
    write_bytes(path, bytes);
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(field("state"), "prepared");
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    fs::remove(path);
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    // Written by someone else: rebuilt.
    ::chmod(path.c_str(), 0666);
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(field("state"), "prepared");
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 2);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The rebuilt file replaces the old one along with its mode, so the write permission for
    // others is gone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ResidentPrepare, EveryPartOfTheRequestIsInTheKey) {
    const std::string a = hex_of(sectors_of(a_));
    std::vector<std::string> names;
    // Prepares the current request and notes the name of its cache file.
    const auto name = [&] {
        EXPECT_NE(prepare(), nullptr);
        names.push_back(fs::path(cache_path()).filename().string());
    };
    name();
    // Each step changes one more part and keeps the earlier changes, so a part left out of the key
    // would repeat the name just before it.
    state().plan.fingerprint = "plan-2";
    name();
    spec_.title = "Other";
    name();
    spec_.format = "fmt2";
    name();
    spec_.mode = 1;
    name();
    spec_.max_file_bytes = 100000;
    name();
    files_[0].expected_size = 0;
    name();
    // The digest is the right one, because mode 1 is already set and a wrong one would fail the
    // request.
    files_[0].sha256 = a.c_str();
    name();
    files_[1].name = "TWIN.BIN";
    name();
    // std::unique only finds equal neighbours, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    // "fmt-" sorts before "fmt2-", so the first name has the short prefix: 4 characters, 32 of key
    // and 5 for ".pack".
    EXPECT_EQ(names[0].size(), std::string("fmt-").size() + 32 + 5);
}

TEST_F(ResidentPrepare, DerivedBlobsAndTheirFailures) {
    // Steers the callback and carries its findings out. The callback is a plain function pointer
    // and cannot capture, so this travels through the request's user pointer.
    struct Script {
        int emit_for = -1;  // file index the emit names, -1: the current one
        int result = 1;
        std::string status_inside;
    } script;
    state().plan.fingerprint.clear();  // a cached pack would skip derivation
    spec_.user = &script;
    spec_.derive = [](PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t stored, int, void* user) {
        auto* s = static_cast<Script*>(user);
        // Taken in the first callback after the text was cleared, to see the status while a pack
        // is being built.
        if (s->status_inside.empty()) {
            std::vector<char> buf(1 << 16);
            psx_resident_status_json(buf.data(), static_cast<uint32_t>(buf.size()));
            s->status_inside = buf.data();
        }
        const uint8_t param[16] = {1, 2, 3};
        const uint32_t target = s->emit_for < 0 ? file : uint32_t(s->emit_for);
        EXPECT_EQ(psx_resident_emit(sink, target, 5, param, data, 16), 1);
        // The request has files 0 and 1, so index 2 is refused, as is a null pointer with a
        // non-zero size. Neither refusal fails the preparation by itself.
        EXPECT_EQ(psx_resident_emit(sink, 2, 5, param, data, 16), 0);
        EXPECT_EQ(psx_resident_emit(sink, file, 5, nullptr, nullptr, stored), 0);
        return s->result;
    };
    const PSXResidentPack* first = prepare();
    ASSERT_NE(first, nullptr);
    // One accepted blob for each of the two files.
    EXPECT_EQ(psx_resident_derived_count(first), 2u);
    uint8_t param[16] = {};
    uint32_t file = 9, size = 0;
    const uint8_t* data = psx_resident_derived(first, 1, &file, nullptr, param, &size);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(param[2], 3u);
    const std::vector<uint8_t> c = pattern(6144, 9);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 16), std::vector<uint8_t>(c.begin(), c.begin() + 16));

    // The earlier pack is released before the new one is built.
    script.status_inside.clear();
    // While A.BIN is being derived, the blob now names file 1. That index exists, so the emit
    // still returns 1, and the preparation fails afterwards.
    script.emit_for = 1;
    // This call releases the first pack, so the pointers taken from it above must not be used from
    // here on.
    EXPECT_EQ(prepare(), nullptr);
    EXPECT_NE(script.status_inside.find("\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0,"),
              std::string::npos)
        << script.status_inside;
    EXPECT_EQ(field("state"), "failed");
    EXPECT_EQ(field("error"), "A.BIN: derived blob names another file");
    script.emit_for = -1;
    script.result = 0;
    EXPECT_EQ(prepare(), nullptr);
    EXPECT_EQ(field("error"), "A.BIN: derive failed");
    // The callback is still set to fail, but the missing file is reported first, so derivation was
    // not reached.
    files_[0].name = "NONE.BIN";
    EXPECT_EQ(prepare(), nullptr);
    EXPECT_EQ(field("error"), "NONE.BIN: not found on the disc");
}

TEST_F(ResidentPrepare, ACacheThatCannotBeWrittenKeepsThePackInMemory) {
    const uint64_t failed = counter("resident.cache_write_failed");
    {
        // With all three variables empty there is no cache folder to choose. The scope puts the
        // fixture's folder back for the second half.
        CacheEnv none("", "", "");
        ASSERT_NE(prepare(), nullptr);
        EXPECT_EQ(field("state"), "prepared (memory only: no cache directory)");
    }
    // A regular file where the cache folder should be: no folder can be created below it, whatever
    // the user's rights.
    write_bytes((dir_.path() / "plain").string(), {1});
    CacheEnv blocked((dir_.path() / "plain").c_str(), nullptr, nullptr);
    ASSERT_NE(prepare(), nullptr);
    // Only the start is compared, because the rest of the message holds a path that changes with
    // each run.
    EXPECT_EQ(field("state").rfind("prepared (memory only: cannot create ", 0), 0u) << field("state");
    // Both causes are counted as failed cache writes, and both still returned a usable pack.
    EXPECT_EQ(counter("resident.cache_write_failed"), failed + 2);
}

// The payload limit counts the payload alone, the file limit the whole
// file: a payload within the tables' size of the limit is written, refused
// when read back, and built again.
TEST_F(ResidentPrepare, APayloadNearTheLimitIsWrittenButRebuilt) {
    // Payload 6144 + 6144 bytes; the file adds 96 + 2 x 20 + 2 x 48.
    resident_set_size_limit_for_tests(12400);
    const uint64_t rejected = counter("resident.cache_rejected");
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(field("state"), "prepared");
    EXPECT_EQ(fs::file_size(cache_path()), 12288u + 96 + 40 + 96);
    ASSERT_NE(prepare(), nullptr);
    EXPECT_EQ(field("state"), "prepared");  // not "verified"
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    // One byte less than the payload, so now the build itself fails.
    resident_set_size_limit_for_tests(12287);
    EXPECT_EQ(prepare(), nullptr);
    EXPECT_EQ(field("error"), "pack size limit");
}

TEST_F(ResidentPrepare, StatusTextAndItsEscaping) {
    spec_.title = "q\"b s\x01\xC3\xA9";
    state().plan.fingerprint.clear();
    ASSERT_NE(prepare(), nullptr);
    std::vector<char> buf(1 << 20);
    ASSERT_EQ(psx_resident_status_json(buf.data(), static_cast<uint32_t>(buf.size())), 1);
    const std::string all = buf.data();
    // Stops before the value of "ms", which is a measured time.
    const std::string expected =
        "{\"title\":\"q\\\"b s\\u0001\xC3\xA9\",\"format\":\"fmt\",\"state\":\"prepared (uncached: no mod "
        "plan)\",\"error\":\"\",\"path\":\"\",\"files\":2,\"modified\":2,\"derived\":0,\"blobs\":2,\"bytes\":12288,"
        "\"ms\":";
    ASSERT_NE(all.find(expected), std::string::npos) << all;
    EXPECT_EQ(all.front(), '[');
    EXPECT_EQ(all.back(), ']');
    // Too small: 0, and the buffer untouched.
    std::vector<char> small(all.size(), 'x');
    // The buffer is as long as the text, one byte short of the closing zero.
    EXPECT_EQ(psx_resident_status_json(small.data(), static_cast<uint32_t>(small.size())), 0);
    EXPECT_EQ(small, std::vector<char>(all.size(), 'x'));
    EXPECT_EQ(psx_resident_status_json(nullptr, 100), 0);
}

TEST(ResidentEvents, RingTotalsFramesAndOps) {
    std::vector<char> buf(4 << 20);
    // Lists events from frame first to frame last, both included, and at most max of them.
    const auto events = [&](uint64_t first, uint64_t last, uint32_t max) {
        EXPECT_EQ(psx_resident_events_json(buf.data(), static_cast<uint32_t>(buf.size()), first, last, max), 1);
        return std::string(buf.data());
    };
    const std::string before = events(0, ~0ull, 1);
    // The ring is shared by the whole process, so numbering starts from the current total. The
    // digits begin after the 9 characters of {"total": and stoull stops at the comma.
    const uint64_t base = std::stoull(before.substr(9));
    fake_guest_memory::cycles() = 77;
    {
        std::string temporary = "serve \"one\"\\\n";
        s_frame_count = 5;
        EXPECT_EQ(psx_resident_record(temporary.c_str(), -1, 100, 2048, 3), 3);
        // Overwrites the text in place. The expected output below still has the old name, so the
        // ring must hold a copy and not the caller's pointer.
        temporary.assign(temporary.size(), '#');
    }
    s_frame_count = 6;
    psx_resident_record("", 2, 101, 0, 0);
    const std::string two = events(5, 6, 10);
    const std::string head = "{\"total\":" + std::to_string(base + 2) + ",\"capacity\":8192,\"entries\":[";
    EXPECT_EQ(two, head + "{\"seq\":" + std::to_string(base) +
                       ",\"frame\":5,\"cycle\":77,\"op\":\"serve \\\"one\\\"\\\\\\u000a\",\"file\":-1,\"lba\":100,"
                       "\"bytes\":2048,\"served\":1},{\"seq\":" +
                       std::to_string(base + 1) +
                       ",\"frame\":6,\"cycle\":77,\"op\":\"?\",\"file\":2,\"lba\":101,\"bytes\":0,\"served\":0}]}");
    EXPECT_EQ(events(6, 6, 10).find("\"frame\":5"), std::string::npos);

    s_frame_count = 7;
    test_support::start_counting_allocations();
    // Fills up to sequence number 9999, past the capacity of 8192, and must not allocate while
    // doing so. The oldest entry left is 10000 - 8192 = 1808.
    for (uint64_t i = base + 2; i < 10000; ++i) psx_resident_record("bulk", 0, 0, 0, 1);
    EXPECT_EQ(test_support::stop_counting_allocations(), 0u);
    const std::string all = events(0, ~0ull, 100000);
    EXPECT_EQ(all.rfind("{\"total\":10000,\"capacity\":8192,\"entries\":[{\"seq\":1808,", 0), 0u);
    size_t listed = 0;
    for (size_t at = all.find("\"seq\":"); at != std::string::npos; at = all.find("\"seq\":", at + 1)) ++listed;
    EXPECT_EQ(listed, 8192u);
    EXPECT_NE(all.find("{\"seq\":9999,"), std::string::npos);
    EXPECT_EQ(events(0, ~0ull, 0), "{\"total\":10000,\"capacity\":8192,\"entries\":[]}");
    // A limit of 2 keeps the newest two: 9998 stands directly after the opening text, so nothing
    // older is listed.
    EXPECT_EQ(events(0, ~0ull, 2).find("{\"seq\":9998,"), std::string("{\"total\":10000,\"capacity\":8192,\"entries\":[").size());
    std::vector<char> small(30, 'x');
    // Even the opening text is longer than 30 bytes. The call returns 0 and writes nothing.
    EXPECT_EQ(psx_resident_events_json(small.data(), 30, 0, ~0ull, 1), 0);
    EXPECT_EQ(small, std::vector<char>(30, 'x'));
    s_frame_count = 0;
}

}  // namespace
