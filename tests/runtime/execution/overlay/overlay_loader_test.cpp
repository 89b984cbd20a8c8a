// The shard cache and loader against real shard libraries (built from
// overlay_shard_fixture.c) placed into a cache tree in the test's folder.
#include "runtime/execution/overlay/overlay_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/overlay/l1_fakes.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/execution/overlay/shard_sum.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Appears in lower case in cache folder names, as in "gcabcd0123".
constexpr uint32_t kConfigHash = 0xABCD0123u;
constexpr uint32_t kKseg0 = 0x80000000u;

// 0x80100000 f0: calls f1 (bgezal zero) and returns; 0x80100020 f1: v0 = a0 + a1.
const uint32_t kWords[] = {0x27BDFFF8, 0xAFBF0004, 0x04110005, 0,          0x8FBF0004, 0x27BD0008,
                           0x03E00008, 0,          0x00851021, 0x03E00008, 0,          0};

// The mask drops segment bits and wraps into RAM, so physical and segmented addresses both work.
void put_program(uint32_t physical) {
    std::memcpy(memory_get_ram_ptr() + (physical & g_psx_ram_mask), kWords, sizeof kWords);
}

// Reflects RAM at the time of the call. A manifest built before put_program, or after the bytes
// were changed, describes different code.
uint32_t ram_crc(uint32_t physical, uint32_t length) {
    return overlay_crc32(memory_get_ram_ptr() + (physical & g_psx_ram_mask), length);
}

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The two functions of the fixture program as a manifest.
std::string good_manifest(const std::string& head = "", uint32_t base = 0x80100000u) {
    // F lines keep the segment of `base`, while R lines are always in kseg0 form. For base
    // 0x00100000 the first function becomes "F 00100000 ..." with "R 80100000 00000020". The
    // program must already be in RAM at that address.
    uint32_t p = base & 0x1FFFFFFFu;
    return head + "F " + hex8(base) + " " + hex8(ram_crc(p, 0x20)) + "\nR " + hex8(0x80000000u | p) +
           " 00000020\nF " + hex8(base + 0x20) + " " + hex8(ram_crc(p + 0x20, 0xC)) + "\nR " +
           hex8(0x80000000u | (p + 0x20)) + " 0000000C\n";
}

// Depends on the current folder, which the fixture changes for each case; outside such a case it
// would name a different tree.
std::string cache_root() {
    return (fs::current_path() / "cache").string();
}

// For "gcc" and the default hash the last part is cg72_976cef21_gcabcd0123_f0. Passing another
// hash yields a folder that the loader set up by init() does not index.
std::string tier_dir(const char* tier, uint32_t hash = kConfigHash) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "cg72_976cef21_gc%08x_f0", hash);
    return cache_root() + "/GAME/" + tier + "/linux-x64/" + leaf;
}

void write_text(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the complete text is on disk
    // when the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Copies a fixture library into `dir` as `name`.so with its manifest. The
// copy comes under a new name and is renamed into place, as the shard
// compiler publishes: an earlier case of this process may still have the
// library of that name loaded, and writing into its file would change the
// code and tables mapped from it.
std::string install(const char* library, const std::string& dir, const std::string& name,
                    const std::string& manifest) {
    // Can be called again with the same name to replace a shard. Neither the loader nor its index
    // is told; a case that has already called init() has to rescan or load the returned path
    // itself.
    fs::create_directories(dir);
    std::string path = dir + "/" + name + ".so";
    const std::string staging = dir + "/." + name + ".so.tmp";
    fs::copy_file(library, staging, fs::copy_options::overwrite_existing);
    // Without write permission for group and others, since the loader refuses a shard that others
    // could change.
    chmod(staging.c_str(), 0755);
    // The staging file is in the same folder, so the rename puts a new file under the name, while
    // a library that is still mapped keeps its old one.
    fs::rename(staging, path);
    // The checksum is taken from the published library. Whatever a case does to the file
    // afterwards no longer agrees with it.
    write_text(dir + "/" + name + ".ranges", manifest + shard_sum_line(path));
    return path;
}

// Writes the text to m.ranges in the current folder, replacing that of the previous call, and
// returns 1 if the parser accepted it. The output pointers are optional.
int parse_text(const std::string& text, int* count = nullptr, int* provenance = nullptr,
               uint64_t* pair = nullptr, uint32_t* segment = nullptr) {
    write_text("m.ranges", text);
    int n = 0, has_pair = 0, prov = 0;
    uint64_t id = 0;
    uint32_t seg = 0;
    OverlayManFunc* f = parse_manifest("m.ranges", &n, &id, &has_pair, &prov, &seg);
    if (count) *count = n;
    if (provenance) *provenance = prov;
    if (pair) *pair = id;
    if (segment) *segment = seg;
    // Also reached with null when the manifest was refused. Only the null test below uses the
    // pointer afterwards, never its contents.
    overlay_manifest_free(f);
    return f != nullptr;
}

// Each case works in a folder of its own: a case finds no shard another
// left behind, and no path names a library an earlier case loaded (the
// dynamic loader would hand that one back by its name).
class OverlayLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counts up for the whole process, giving case-1, case-2 and so on, so folder names do not
        // repeat even when one test is run several times.
        static int s_case = 0;
        home_ = fs::current_path();
        const fs::path own = home_ / ("case-" + std::to_string(++s_case));
        fs::create_directories(own);
        // From here on cache_root() and relative paths point into this case's folder.
        fs::current_path(own);
        plat_env_reset_cache();
        l1_dispatch_fake() = L1DispatchFake{};
        // In place before any case calls good_manifest, whose CRCs are computed from these bytes.
        put_program(0x00100000u);
    }
    void TearDown() override {
        // Shut down while the case's folder is still the current one.
        overlay_loader_shutdown();
        // Without this the next SetUp would take case-1 as its home and create case-2 inside it.
        fs::current_path(home_);
    }
    // Not part of SetUp, because the initial scan indexes only what is already in the cache: some
    // cases install shards first, others test the loader before it is initialised.
    void init() { overlay_loader_init(cache_root().c_str(), "GAME", kConfigHash); }

    fs::path home_;
};

// ---- names, folders, manifests ----

TEST(OverlayCacheNames, ShardNamesAndFolderSegments) {
    // Hex digits may be in either case, but the extension must be lower-case ".so". Groups need
    // exactly eight digits, and an optional third one is accepted without being returned.
    struct Case {
        const char* name;
        int ok;
    } names[] = {{"0001C000_1234ABCD.so", 1}, {"0001c000_1234abcd_00000001.so", 1},
                 {"0001C000_1234ABCD.SO", 0}, {"1C000_1234ABCD.so", 0},
                 {"0001C000-1234ABCD.so", 0}, {"0001C000_1234ABCD_0001.so", 0},
                 {"0001C000_1234ABCG.so", 0}, {"0001C000_1234ABCD.dll", 0}};
    for (const Case& c : names) {
        // The two outputs are the first and second group of the name, checked only for names that
        // parse.
        uint32_t r = 0, k = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &r, &k), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r, 0x0001C000u);
            EXPECT_EQ(k, 0x1234ABCDu);
        }
    }
    struct Folder {
        const char* name;
        uint32_t segment;
    } folders[] = {
        {"seg-kuseg", 0}, {"SEG-KSEG1", 0xA0000000u}, {"seg-kseg0", kKseg0}, {"seg-kuseg2", kKseg0}};
    // Names match regardless of case, and one that is not known, such as "seg-kuseg2", counts as
    // kseg0.
    for (const Folder& f : folders) EXPECT_EQ(overlay_cache_folder_segment(f.name), f.segment) << f.name;
}

// Each refused text departs from an acceptable manifest in one respect, so a failure points to a
// single grammar rule. A refusal applies to the whole file, not just to the offending line.
TEST(OverlayCacheManifest, GrammarTable) {
    const std::string f1 = "F 80100000 00000000\nR 80100000 00000008\n";
    struct Case {
        const char* what;
        std::string text;
        int ok;
    } cases[] = {
        {"plain", f1, 1},
        {"CRLF and comments", "# hi\r\nF 80100000 0\r\nR 80100000 8\r\n", 1},
        {"R before any F is ignored", "R 80200000 00000004\n" + f1, 1},
        {"S after F", f1 + "S 80000000\n", 0},
        {"two P lines", "P 1\nP 1\n" + f1, 0},
        {"R length 0", f1 + "R 80100010 0\n", 0},
        {"nine hex digits", "F 080100000 0\nR 80100000 8\n", 0},
        {"17th range",
         [] {
             // The ranges are adjacent, 8 bytes each, and the first contains the entry, so nothing
             // but their number is wrong: 16 are allowed and this is one more.
             std::string t = "F 80100000 0\n";
             for (int i = 0; i < 17; ++i) t += "R " + hex8(0x80100000u + 8u * i) + " 8\n";
             return t;
         }(),
         0},
        {"entry outside ranges", "F 80100000 0\nR 80100010 8\n", 0},
        {"same entry twice", f1 + f1, 0},
        {"entry in other segment", "F 00100000 0\nR 80100000 8\n", 0},
        {"trailing junk", "F 80100000 0 x\nR 80100000 8\n", 0},
        {"line over 128 chars", f1 + "#" + std::string(130, 'x') + "\n", 0},
        {"non-ASCII", f1 + "# \xC3\xA9\n", 0},
        {"no F line", "P 1\n", 0},
        {"bad S value", "S 80000001\n" + f1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.ok) << c.what;
}

// Provenance is carried in a comment line, so an unknown or repeated one gives -1 without making
// the manifest unusable; the function, pair and segment are still read.
TEST(OverlayCacheManifest, PairSegmentAndProvenance) {
    const std::string body = "F 00100000 0\nR 80100000 8\n";
    struct Case {
        std::string tail;
        int provenance;
    } cases[] = {
        {"", 0},
        {"# quelvaron overlay provenance hosted-v1\n", 1},
        {"# quelvaron overlay provenance orphan-v1\n", 2},
        {"# quelvaron overlay provenance other-v1x\n", -1},
        {"# quelvaron overlay provenance hosted-v1\n# quelvaron overlay provenance hosted-v1\n", -1}};
    for (const Case& c : cases) {
        int count = 0, provenance = 9;
        uint64_t pair = 0;
        uint32_t segment = 1;
        // S and P have to come before the first F. The entry is in kuseg as the S line says, while
        // the range keeps its kseg0 form.
        ASSERT_TRUE(parse_text("S 00000000\nP F342AD1205C3B9C9\n" + body + c.tail, &count, &provenance, &pair,
                               &segment));
        EXPECT_EQ(provenance, c.provenance) << c.tail;
        EXPECT_EQ(count, 1);
        EXPECT_EQ(pair, 0xF342AD1205C3B9C9ull);
        EXPECT_EQ(segment, 0u);
    }
}

TEST(OverlayCacheManifest, StructuralTest) {
    // Builds the record directly instead of through the parser, so that the structural check alone
    // has to catch bad input.
    auto fn = [](uint32_t entry, std::vector<std::pair<uint32_t, uint32_t>> ranges) {
        OverlayManFunc f{};
        f.entry = entry;
        f.valid = 1;
        for (auto& r : ranges) {
            // The start and length of a range go to the same index, so the count moves on only
            // with the second assignment.
            f.start[f.count] = r.first;
            f.length[f.count++] = r.second;
        }
        return f;
    };
    // Range ends are exclusive: a range of 8 bytes at 0x80100000 accepts an entry at 0x80100004
    // but not at 0x80100008. The one past RAM ends at physical 0x00800008, 8 bytes beyond 8 MB.
    struct Case {
        const char* what;
        OverlayManFunc f;
        int ok;
    } cases[] = {
        {"kseg0", fn(0x80100000u, {{0x80100000u, 8}}), 1},
        {"kuseg entry, kseg0 range", fn(0x00100004u, {{0x80100000u, 8}}), 1},
        {"kseg1", fn(0xA0100000u, {{0x80100000u, 4}}), 1},
        {"entry is the last word", fn(0x80100004u, {{0x80100000u, 8}}), 1},
        {"unaligned entry", fn(0x80100002u, {{0x80100000u, 8}}), 0},
        {"entry past the range", fn(0x80100008u, {{0x80100000u, 8}}), 0},
        {"kuseg range start", fn(0x80100000u, {{0x00100000u, 8}}), 0},
        {"overlapping ranges", fn(0x80100000u, {{0x80100000u, 8}, {0x80100004u, 8}}), 0},
        {"range past 8 MB", fn(0x807FFFF8u, {{0x807FFFF8u, 16}}), 0},
        {"odd segment bits", fn(0xC0100000u, {{0x80100000u, 8}}), 0},
        {"no ranges", fn(0x80100000u, {}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(man_structurally_valid(&c.f), c.ok) << c.what;
}

TEST(OverlayCachePaths, CanonicalRootTest) {
    fs::create_directories("root/sub");
    // Shares its first four letters with "root", so a test that merely compared prefixes would
    // take it for a folder inside.
    fs::create_directories("root-other");
    char root[1024], inside[1024], sibling[1024];
    ASSERT_TRUE(overlay_path_canonicalize("root/", root, sizeof root));
    ASSERT_TRUE(overlay_path_canonicalize("root/sub/../sub", inside, sizeof inside));
    ASSERT_TRUE(overlay_path_canonicalize("root-other", sibling, sizeof sibling));
    // Both calls must fail, the second because one byte cannot hold the path. The two buffers are
    // used again below, so the case also relies on a failed call leaving their contents alone.
    EXPECT_EQ(overlay_path_canonicalize("missing", root + 0, 1), 0);
    EXPECT_EQ(overlay_path_canonicalize("root", inside + 0, 1), 0);
    std::string upper(root);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Below the root means strictly inside it: slashes at the end of the root are ignored, the
    // root itself does not count, and letter case matters. An empty root admits absolute paths
    // only.
    EXPECT_EQ(overlay_path_under_root(inside, root), 1);
    EXPECT_EQ(overlay_path_under_root(inside, (std::string(root) + "//").c_str()), 1);
    EXPECT_EQ(overlay_path_under_root(sibling, root), 0);
    EXPECT_EQ(overlay_path_under_root(root, root), 0);
    EXPECT_EQ(overlay_path_under_root((upper + "/sub").c_str(), root), 0);
    EXPECT_EQ(overlay_path_under_root(inside, ""), 1);
    EXPECT_EQ(overlay_path_under_root("relative/x", ""), 0);
}

// ---- loading ----

TEST_F(OverlayLoaderTest, LoadsShardAndRegistersValidCandidates) {
    // Follows one shard through its load: the functions of the manifest are matched with the
    // library's exports, checked against RAM and entered as candidates that can be found by entry
    // or by range.
    init();
    std::string path =
        install(test_paths::shard_extra, tier_dir("gcc"), "00100000_11111111", good_manifest());
    // A successful load returns the number of functions taken over, here f0 and f1.
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    EXPECT_EQ(overlay_loader_registered_count(), 2);
    EXPECT_EQ(overlay_loader_no_manifest_funcs(), 1u);  // func_80100040 has no manifest function
    EXPECT_EQ(overlay_loader_is_candidate(0x80100020u), 1);
    // Within f1's range but not its start. Only entries count as candidates.
    EXPECT_EQ(overlay_loader_is_candidate(0x80100024u), 0);
    int ci = overlay_loader_exact_first(0x00100000u);
    ASSERT_GE(ci, 0);
    OverlayCandidate* c = overlay_loader_candidate(ci);
    EXPECT_EQ(c->segment, kKseg0);
    EXPECT_EQ(c->tier, 2);
    EXPECT_EQ(c->state, kOverlayCandValid);
    CPUState cpu{};
    // Calls the native function directly, without the dispatcher, on an otherwise empty CPU state.
    c->function(&cpu);
    EXPECT_EQ(cpu.gpr[2], 0x0F0F0001u);  // overlay_init saw the callback table
    // Physical 0x00100010 lies inside f0's range from 0x00100000 up to 0x00100020, so the range
    // search leads back to the same candidate.
    EXPECT_EQ(overlay_find_by_range(kKseg0, 0x00100010u), ci);
    EXPECT_EQ(overlay_loader_path_loaded(path.c_str()), 1);
}

// In each row either the library or its manifest does not fit, and the shard is refused as a
// whole: no function of it becomes a candidate, even where one of them would match.
TEST_F(OverlayLoaderTest, RefusesBrokenShardsWholeWithAMessage) {
    init();
    const std::string dir = tier_dir("gcc");
    struct Case {
        const char* library;
        std::string dir;
        std::string manifest;
        const char* message;
    } cases[] = {
        {test_paths::shard_abi41, dir, good_manifest(), "ABI/flavor mismatch: dll=0x29 runtime=0x33"},
        {test_paths::shard_nosecond, dir, good_manifest(), "manifest/export mismatch in"},
        {test_paths::shard_good, dir, good_manifest("P 5\n"), "DLL/manifest pair mismatch in"},
        {test_paths::shard_pair, dir, good_manifest(), "DLL/manifest pair mismatch in"},
        {test_paths::shard_pair, dir, good_manifest("P 6\n"), "DLL/manifest pair mismatch in"},
        {test_paths::shard_noflush, dir, good_manifest(), "no ABI-v11 cycle flush export in"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter fills the last digit, as in 00100000_00000000 and 00100000_00000001, so no
        // case reuses the path of one refused before.
        std::string path =
            install(c.library, c.dir, hex8(0x00100000u) + "_0000000" + std::to_string(n++), c.manifest);
        EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0) << c.message;
        EXPECT_NE(std::strstr(overlay_loader_last_msg(), c.message), nullptr) << overlay_loader_last_msg();
        EXPECT_TRUE(fs::exists(path));  // nothing in the cache is ever deleted
    }
    EXPECT_EQ(overlay_loader_candidate_count(), 0);
    // Only the first row is a version mismatch; the other refusals are not counted here. The
    // message shows the numbers in hex, 0x29 for 41 and 0x33 for 51.
    EXPECT_EQ(overlay_loader_abi_rejected(), 1u);
    EXPECT_NE(std::strstr(overlay_loader_stale_cache_msg(), "ABI/flavor mismatch"), nullptr);
}

TEST_F(OverlayLoaderTest, RefusesShardsOthersCanWrite) {
    init();
    const std::string dir = tier_dir("gcc");
    std::string path = install(test_paths::shard_good, dir, "00100000_11111111", good_manifest());
    // Permissions are not part of the checksum, so the library still matches its manifest and the
    // refusal can only come from the group's write access.
    chmod(path.c_str(), 0775);
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    EXPECT_NE(std::strstr(overlay_loader_last_msg(), "not owned by the current user"), nullptr);
    chmod(path.c_str(), 0755);
    // The library is back to 0755, but its folder is now open to everyone, which would let others
    // replace the file.
    chmod(dir.c_str(), 0777);
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    chmod(dir.c_str(), 0700);
    // The same unchanged file loads once the permissions are right, so the refusals neither marked
    // nor moved it.
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
}

// A shard cut short used to be mapped and killed the process with SIGBUS
// on every start. Damaged ones are found before they are mapped, moved out
// of the cache's way (so the compiler builds them again) with one line, and
// never loaded; on a start the sweep of a folder finds them the same way.
TEST_F(OverlayLoaderTest, DamagedShardsAreMovedAsideWithOneLineAndNeverMapped) {
    init();
    const std::string dir = tier_dir("gcc");
    // `damage` gets the paths of a correctly installed library and its manifest and spoils one of
    // them; `reason` is the text expected in the line on stderr.
    struct Case {
        const char* name;
        void (*damage)(const std::string& library, const std::string& manifest);
        const char* reason;
    } cases[] = {
        {"cut to 4,000 bytes", [](const std::string& lib, const std::string&) { fs::resize_file(lib, 4000); },
         "bytes where"},
        {"one byte changed",
         [](const std::string& lib, const std::string&) {
             // The size stays the same, so only the hash can reveal the change. XOR with a nonzero
             // value always alters the byte, and seeking again is required because reading it
             // moved the position.
             std::fstream f(lib, std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(2000);
             const char c = static_cast<char>(f.get() ^ 0x5A);
             f.seekp(2000);
             f.put(c);
         },
         "SHA-256 differs"},
        {"no checksum in the manifest",
         [](const std::string&, const std::string& man) { write_text(man, good_manifest()); }, "no checksum"},
        {"the checksum twice",
         [](const std::string& lib, const std::string& man) {
             // Both checksum lines are correct. It is their repetition that makes the manifest
             // count as having none.
             write_text(man, good_manifest() + shard_sum_line(lib) + shard_sum_line(lib));
         },
         "no checksum"},
        // A damaged manifest used to leave its shard interpreted at every start.
        {"the manifest emptied", [](const std::string&, const std::string& man) { write_text(man, ""); },
         "its manifest is empty"},
        {"the manifest garbled",
         [](const std::string& lib, const std::string& man) {
             // The zero range length breaks the grammar, while the checksum is right, so the
             // library cannot be blamed instead.
             write_text(man, "F 80100000 0\nR 80100000 0\n" + shard_sum_line(lib));
         },
         "its manifest is malformed"},
        {"the manifest cut", [](const std::string&, const std::string& man) { fs::resize_file(man, 13); },
         "its manifest is malformed"},
        {"the manifest removed", [](const std::string&, const std::string& man) { fs::remove(man); },
         "it has no manifest"},
        {"a folder for the manifest",
         [](const std::string&, const std::string& man) {
             fs::remove(man);
             fs::create_directory(man);
         },
         "its manifest is not a regular file"},
        {"the manifest of another segment",
         [](const std::string& lib, const std::string& man) {
             // Consistent in itself and with the right checksum, but written for kuseg. The folder
             // has no segment part in its path and therefore stands for kseg0.
             write_text(man, "S 00000000\n" + good_manifest("", 0x00100000u) + shard_sum_line(lib));
         },
         "its manifest names segment 0x00000000, not its folder's 0x80000000"},
        {"a folder for the library",
         [](const std::string& lib, const std::string&) {
             fs::remove(lib);
             fs::create_directory(lib);
         },
         "a folder stands where the library belongs"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 10 keeps the number at two digits for all rows, so each name has the eight
        // digits that the second group needs.
        const std::string name = "00100000_000000" + std::to_string(10 + n++);
        const std::string path = install(test_paths::shard_good, dir, name, good_manifest());
        c.damage(path, dir + "/" + name + ".ranges");
        // Capture starts after the damage is done, so the text holds nothing but what this one
        // load printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        // Position 0 means that the line opens the output; together with the newline count below,
        // nothing else may be printed.
        EXPECT_EQ(err.find("quelvaron: overlay cache: " + path + " is damaged ("), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("moved aside to " + path + ".bad"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".bad"));
        EXPECT_EQ(overlay_loader_path_loaded(path.c_str()), 0);
    }
    EXPECT_EQ(overlay_loader_candidate_count(), 0);

    // A start: the sweep of a folder without its marker opens every shard.
    const std::string tcc = tier_dir("tcc");
    // The two shards differ in name only until the first is cut, so the sweep has to tell them
    // apart by content and leave its neighbour alone.
    const std::string cut = install(test_paths::shard_good, tcc, "00100000_22222222", good_manifest());
    install(test_paths::shard_good, tcc, "00200000_33333333", good_manifest());
    fs::resize_file(cut, 4000);
    testing::internal::CaptureStderr();
    overlay_loader_rescan();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(cut + " is damaged"), std::string::npos) << err;
    // The broken shards under gcc were moved aside above, so the single entry is the undamaged one
    // in this folder.
    EXPECT_EQ(overlay_cache_count(), 1) << "the sound shard stays indexed";
    EXPECT_TRUE(fs::exists(cut + ".bad"));
}

TEST_F(OverlayLoaderTest, IdenticalPairUnderAnotherPathIsAnAlias) {
    init();
    // The pair id must be the one built into the library, otherwise both loads would be refused
    // before their identity could matter.
    const std::string manifest =
        good_manifest("P F342AD1205C3B9C9\n# quelvaron overlay provenance hosted-v1\n");
    std::string a = install(test_paths::shard_pair, tier_dir("gcc"), "00100000_11111111", manifest);
    std::string b = install(test_paths::shard_pair, tier_dir("gcc") + "/copy", "00100000_11111111", manifest);
    EXPECT_EQ(load_one_dll_impl(a.c_str(), nullptr), 2);
    // -1 tells an alias from a refusal, which gives 0. No candidates are added, yet the path
    // counts as loaded.
    EXPECT_EQ(load_one_dll_impl(b.c_str(), nullptr), -1);
    EXPECT_EQ(overlay_loader_candidate_count(), 2);
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(overlay_loader_path_loaded(b.c_str()), 1);
}

TEST_F(OverlayLoaderTest, CandidateFollowsRamAndDelaySlotRule) {
    init();
    // f1's range stops before the delay slot of its JR: the CRC matches but it never becomes valid.
    std::string manifest = "F 80100000 " + hex8(ram_crc(0x00100000u, 0x20)) +
                           "\nR 80100000 00000020\nF 80100020 " + hex8(ram_crc(0x00100020u, 8)) +
                           "\nR 80100020 00000008\n";
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", manifest);
    // Both functions are taken over, although f1 cannot run: its 8 bytes cover the ADDU at
    // 0x80100020 and the JR at 0x80100024 but not the delay slot at 0x80100028.
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    int f0 = overlay_loader_exact_first(0x00100000u), f1 = overlay_loader_exact_first(0x00100020u);
    EXPECT_EQ(overlay_loader_candidate(f1)->state, kOverlayCandStale);
    EXPECT_EQ(overlay_loader_candidate_validate(f1), 0);

    EXPECT_EQ(overlay_loader_candidate_validate(f0), 1);
    // The page has not changed since the load, so the answer came from comparing generations,
    // without hashing the code again.
    EXPECT_EQ(overlay_loader_gen_fastpath(), 1u);
    uint8_t* word = memory_get_ram_ptr() + 0x00100010u;
    word[0] ^= 0xFF;
    // Index 0x100 is the 4 KB page of physical 0x00100000. The test writes RAM behind the memory
    // functions' back, so it must move the generation itself, or the fast path would go on
    // accepting the old result.
    overlay_page_gen[0x100]++;
    EXPECT_EQ(overlay_loader_candidate_validate(f0), 0);
    EXPECT_EQ(overlay_loader_invalidations(), 1u);
    // f0 has dropped out and f1 never got in, so none is left. A candidate that no longer matches
    // is kept as stale and can return, as the next lines show.
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    word[0] ^= 0xFF;  // the overlay is loaded again: native again
    overlay_page_gen[0x100]++;
    EXPECT_EQ(overlay_loader_candidate_validate(f0), 1);
    EXPECT_EQ(overlay_loader_revalidations(), 1u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
}

TEST_F(OverlayLoaderTest, StoreIntoARunningCandidateRejectsItForGood) {
    init();
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    int f0 = overlay_loader_exact_first(0x00100000u), f1 = overlay_loader_exact_first(0x00100020u);
    // Simulates f0 having called f1, with both still running natively when the store happens.
    l1_dispatch_fake().active_units[0] = f0;
    l1_dispatch_fake().active_units[1] = f1;
    l1_dispatch_fake().active_count = 2;
    // f1 ends at 0x8010002C, so this store hits neither range and must reject nothing.
    overlay_loader_active_write_check(0x80100040u, 4);  // outside both
    EXPECT_EQ(overlay_loader_selfmod_rejections(), 0u);
    // Covers 0x8010001E and 0x8010001F, the last two bytes before f1 begins at 0x80100020. This
    // pins the boundary: f0 is rejected and f1 is not.
    overlay_loader_active_write_check(0x8010001Eu, 2);  // last halfword of f0
    EXPECT_EQ(overlay_loader_candidate(f0)->state, kOverlayCandRejected);
    EXPECT_EQ(overlay_loader_candidate(f1)->state, kOverlayCandValid);
    EXPECT_EQ(overlay_loader_selfmod_rejections(), 1u);
    // Only the check was called and RAM still holds the original bytes, so the CRC would match.
    // The rejection alone keeps f0 out, unlike the stale state, which matching bytes can undo.
    EXPECT_EQ(overlay_loader_candidate_validate(f0), 0);
    EXPECT_NE(std::strstr(overlay_loader_last_msg(), "blacklist self-mod entry 0x00100000"), nullptr);
}

// ---- scan, lazy index, lazy loads ----

TEST_F(OverlayLoaderTest, AbiSweepMarksCleanFoldersAndDropsStaleShards) {
    // The shards are in place before init(), whose scan opens the libraries of each folder that
    // does not yet carry a marker for the runtime's ABI.
    const std::string gcc = tier_dir("gcc"), tcc = tier_dir("tcc");
    install(test_paths::shard_good, gcc, "00100000_11111111", good_manifest());
    install(test_paths::shard_abi41, tcc, "00100000_22222222", good_manifest());
    init();
    EXPECT_EQ(overlay_cache_count(), 1);
    // The marker's name contains the ABI number, 0x33, so a runtime with another number would not
    // find it. A folder in which something was rejected gets none.
    EXPECT_TRUE(fs::exists(gcc + "/.abi_00000033.ok"));
    EXPECT_FALSE(fs::exists(tcc + "/.abi_00000033.ok"));
    EXPECT_NE(std::strstr(overlay_loader_stale_cache_msg(), "ABI/flavor mismatch: runtime=0x33 dll=0x29"),
              nullptr);
    EXPECT_NE(std::strstr(overlay_loader_last_msg(), "abi preflight: rejected 1 stale DLL(s), kept 0 in"),
              nullptr);
    // A marked folder is not swept again: a shard added later stays indexed.
    install(test_paths::shard_abi41, gcc, "00200000_33333333", good_manifest());
    overlay_loader_rescan();
    // The added shard has the wrong ABI too, and being counted shows that its folder was not
    // opened again. It would still be checked when loaded.
    EXPECT_EQ(overlay_cache_count(), 2);
}

TEST_F(OverlayLoaderTest, EmptyIndexReportsShardsUnderAnotherHash) {
    // Sound in itself, but filed under another configuration hash, so it is not indexed. The
    // message has to name the folder that is read and the one that exists.
    install(test_paths::shard_good, tier_dir("gcc", 0x11110000u), "00100000_11111111", good_manifest());
    init();
    EXPECT_EQ(overlay_cache_count(), 0);
    EXPECT_NE(
        std::strstr(overlay_loader_stale_cache_msg(),
                    "*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg72_976cef21_gcabcd0123_f0 but "
                    "shards exist under gcc/cg72_976cef21_gc11110000_f0"),
        nullptr);
}

TEST_F(OverlayLoaderTest, LazyLoadPrefersGccThenForgetsFailures) {
    // Both shards hold the same functions for the same RAM, so the choice between them rests on
    // the tier alone.
    install(test_paths::shard_good, tier_dir("tcc"), "00100000_11111111", good_manifest());
    std::string gcc = install(test_paths::shard_good, tier_dir("gcc"), "00100000_22222222", good_manifest());
    init();
    // Two functions in each of two shards.
    ASSERT_EQ(overlay_loader_lazy_manifest_count(), 4);
    EXPECT_EQ(overlay_loader_is_candidate(0x80100000u), 1);  // indexed, not loaded yet
    EXPECT_EQ(overlay_loader_candidate_count(), 0);
    EXPECT_EQ(lazy_load_window_contains(0x80100000u), 1);
    // Returns 1 for one newly loaded shard. The other remains indexed and can be loaded by a later
    // call.
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    EXPECT_EQ(overlay_loader_path_loaded(gcc.c_str()), 1);
    EXPECT_EQ(overlay_loader_candidate(overlay_loader_exact_first(0x00100000u))->tier, 2);
    // The tcc one is also eligible on a second call; the gcc chain order stays first.
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    EXPECT_EQ(overlay_loader_candidate(overlay_loader_exact_first(0x00100000u))->tier, 2);
    EXPECT_EQ(overlay_loader_candidate_count(), 4);
    // Both shards are loaded, so nothing eligible is left for this address.
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
}

TEST_F(OverlayLoaderTest, SameTierNewerFileWins) {
    std::string older =
        install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    std::string newer =
        install(test_paths::shard_good, tier_dir("gcc"), "00100000_22222222", good_manifest());
    // Two files written in quick succession can carry the same time stamp, so the difference is
    // set explicitly.
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));
    init();
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    EXPECT_EQ(overlay_loader_path_loaded(newer.c_str()), 1);
    EXPECT_EQ(overlay_loader_path_loaded(older.c_str()), 0);
}

TEST_F(OverlayLoaderTest, NegativeCacheLastsUntilAGenerationMoves) {
    init();
    // Each of these calls makes a remembered miss worthless, because after any of them a shard
    // might match where none did before.
    struct Step {
        void (*forget)(void);
    } steps[] = {
        {overlay_loader_note_code_write}, {overlay_loader_clear_lazy_miss}, {overlay_lazy_bump_loader_gen}};
    for (const Step& s : steps) {
        overlay_lazy_negative_store(0x80123450u);
        // A miss is remembered for the exact address; the next word at 0x80123454 is unaffected.
        EXPECT_EQ(overlay_lazy_negative_hit(0x80123450u), 1);
        EXPECT_EQ(overlay_lazy_negative_hit(0x80123454u), 0);
        s.forget();
        EXPECT_EQ(overlay_lazy_negative_hit(0x80123450u), 0);
    }
    overlay_lazy_negative_store(0x80123450u);
    // The generation may also be moved directly, without calling the lazy loader. The lookup
    // compares it, so the miss expires here as well.
    g_dirty_ram_code_gen++;
    EXPECT_EQ(overlay_lazy_negative_hit(0x80123450u), 0);
}

TEST_F(OverlayLoaderTest, RestoreMakesEveryCandidateHashAgain) {
    init();
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    int f0 = overlay_loader_exact_first(0x00100000u);
    EXPECT_EQ(overlay_loader_candidate_validate(f0), 1);
    // Taken after the load and one validation, so the hashing done up to this point does not count
    // towards the difference.
    uint64_t rehashes = 0;
    overlay_loader_get_rehash_counts(&rehashes, nullptr);
    // A restored state can replace RAM without moving the page generations the way stores do, so
    // results remembered from before must not be trusted.
    overlay_loader_resync_validation_after_restore();
    EXPECT_EQ(overlay_loader_candidate_validate(f0), 1);
    uint64_t after = 0;
    overlay_loader_get_rehash_counts(&after, nullptr);
    // Exactly one more: the validation after the restore hashed the code again, and the one before
    // it had taken the fast path.
    EXPECT_EQ(after, rehashes + 1);
}

TEST_F(OverlayLoaderTest, FailedLazyLoadIsNotRetriedUntilRescan) {
    std::string path =
        install(test_paths::shard_nosecond, tier_dir("gcc"), "00100000_11111111", good_manifest());
    init();
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
    // The failure is kept on the index entry, and that is what stops the next call from opening
    // the library again.
    EXPECT_EQ(overlay_cache_entry(0)->load_failed, 1);
    // Another attempt would log its refusal over this text, so finding the marker unchanged proves
    // that none was made.
    loader_log("marker");
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
    EXPECT_STREQ(overlay_loader_last_msg(), "marker");  // not tried again
    // Replaces the broken library under the same name. The rescan rebuilds the index, and with it
    // the failure is forgotten.
    install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    overlay_loader_rescan();
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
}

TEST_F(OverlayLoaderTest, RegionMismatchLoadsOnlyAsCompleteBundle) {
    // Pages from the overlay floor up count as dirty, so the recovered region of 0x00100000 is the floor.
    const std::string broken = "F 80100000 " + hex8(ram_crc(0x00100000u, 0x20)) +
                               "\nR 80100000 00000020\nF 80100020 DEADBEEF\nR 80100020 0000000C\n";
    // The file name says region 0x00200000, the recovered region is 0x00098000, and f1's CRC does
    // not match RAM. With neither rule met the shard stays out.
    install(test_paths::shard_good, tier_dir("gcc"), "00200000_11111111", broken);
    init();
    char dump[2048];
    overlay_loader_dump_lazy_at(dump, sizeof dump, 0x80100000u);
    EXPECT_NE(std::strstr(dump, "\"recovered_region\":\"0x00098000\""), nullptr) << dump;
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
    // The same half-matching manifest now loads because the region in the name agrees, so f1's
    // wrong CRC does not stand in the way.
    install(test_paths::shard_good, tier_dir("gcc"), "00098000_22222222",
            broken);  // the exact rule: region matches
    overlay_loader_rescan();
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    // The region in the name is wrong again, but this time all of the manifest's functions match
    // RAM, and that is enough.
    install(test_paths::shard_good, tier_dir("gcc"), "00200000_33333333",
            good_manifest());  // a complete bundle
    overlay_loader_rescan();
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    // Two functions from each of the two shards that loaded; the first one was never admitted.
    EXPECT_EQ(overlay_loader_candidate_count(), 4);
}

TEST_F(OverlayLoaderTest, LazyLoadsRefusedWhileHeldFrozenOrInactive) {
    install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);  // not initialised
    init();
    l1_dispatch_fake().tier_held = 1;
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
    // A held tier is counted as a blocked admission. The shard is not marked as failed, which is
    // why the last call of this case can still load it.
    EXPECT_EQ(l1_dispatch_fake().blocked_admissions, 1u);
    l1_dispatch_fake().tier_held = 0;
    l1_dispatch_fake().load_frozen = 1;
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 0);
    l1_dispatch_fake().load_frozen = 0;
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
}

TEST_F(OverlayLoaderTest, LazyWindows) {
    init();
    // Set here because the table below depends on it: 0x80098000 is the first address of the upper
    // window.
    g_overlay_region_floor = 0x00098000u;
    // Two windows are open, the low one, with 0x0000FFFC as its last word, and everything from the
    // floor up. Physical 0x00050000 lies between them and is excluded.
    struct Case {
        uint32_t pc;
        int in;
    } cases[] = {{0x80000080u, 1}, {0x0000FFFCu, 1}, {0x80098000u, 1}, {0x80200000u, 1}, {0x80050000u, 0}};
    for (const Case& c : cases) EXPECT_EQ(lazy_load_window_contains(c.pc), c.in) << std::hex << c.pc;
}

TEST_F(OverlayLoaderTest, BiosResidentShardsArePreloaded) {
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    // The marker file has the shard's own name with another extension, and it must exist before
    // init(), which does the preloading.
    write_text(tier_dir("gcc") + "/00100000_11111111.resident", "quelvaron bios resident shard v1\n");
    EXPECT_EQ(cache_path_is_bios_resident(path.c_str()), 1);
    init();
    // No address was asked for; the load was done by init() itself.
    EXPECT_EQ(overlay_loader_path_loaded(path.c_str()), 1);
    EXPECT_NE(std::strstr(overlay_loader_last_msg(),
                          "preloaded 1 exact-guarded BIOS resident shard(s), 2 candidates"),
              nullptr);
}

TEST_F(OverlayLoaderTest, BootTextShardsWaitForTheWarmDelayAndCanBeClaimed) {
    // good_manifest reads RAM at this address, so the program has to be there first for the CRCs
    // to match.
    put_program(0x00010000u);
    install(test_paths::shard_good, tier_dir("gcc"), "00010000_11111111", good_manifest("", 0x80010000u));
    init();
    // Loads in the background are held back for five seconds, far longer than this case takes, so
    // the thread cannot get in between the checks.
    EXPECT_EQ(overlay_lazy_warm_not_before_ms(), 5000u);
    EXPECT_EQ(overlay_lazy_warm_slot(0), 1);  // requested, the thread still waits
    EXPECT_EQ(overlay_lazy_warm_loads(), 0u);
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00010000u), 0);  // functions differ from the fixture's exports
    EXPECT_NE(overlay_lazy_warm_slot(0), 1);                  // claimed: the warm thread will not load it
}

TEST_F(OverlayLoaderTest, GeneratedShardLoadsLazilyWithEveryFunctionValid) {
    // The generator's capture holds the fixture program plus a refused COP3 word and a guard word.
    const uint32_t tail[] = {0x4C000000u, 0};
    // Begins at the fixture program's twelfth word, 0x0010002C. Both functions end before it, so
    // their bytes and CRCs stay the same.
    std::memcpy(memory_get_ram_ptr() + 0x0010002Cu, tail, sizeof tail);
    fs::copy(test_paths::generated_shard_root, cache_root(), fs::copy_options::recursive);
    const fs::path arch = fs::path(cache_root()) / "SHARDFIX/gcc/linux-x64";
    ASSERT_TRUE(fs::exists(arch));
    // The generator chose the folder's name at build time. "cg72_976cef21_gc" is 16 characters
    // long, so the eight that follow are the hash the loader must be given to find the shard.
    const std::string leaf = fs::directory_iterator(arch)->path().filename().string();
    const uint32_t hash = static_cast<uint32_t>(std::stoul(leaf.substr(16, 8), nullptr, 16));
    overlay_loader_init(cache_root().c_str(), "SHARDFIX", hash);
    ASSERT_EQ(overlay_cache_count(), 1);
    EXPECT_EQ(overlay_cache_entry(0)->manifest_usable, 1);
    EXPECT_EQ(try_load_region_impl(kKseg0, 0x00100000u), 1);
    // Only the two functions of the program. The refused word has no candidate, and the next line
    // shows that both of them match RAM.
    EXPECT_EQ(overlay_loader_candidate_count(), 2);
    EXPECT_EQ(overlay_loader_registered_count(), 2);
}

// ---- publication ----

TEST_F(OverlayLoaderTest, PublicationAcceptsOnlyShardsUnderTheRoot) {
    init();
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    // The same sound shard outside the cache root, so its location is the only ground for refusing
    // it.
    std::string outside = install(test_paths::shard_good, (fs::current_path() / "elsewhere").string(),
                                  "00100000_11111111", good_manifest());
    // Lies in the right folder, but its name does not have the two hex groups.
    std::string badname = install(test_paths::shard_good, tier_dir("gcc"), "shard", good_manifest());
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_prepare_published(badname.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_prepare_published(""), nullptr);

    // Publication has two steps: preparing checks the file without adding candidates, and
    // committing registers its functions. The tier is held in between to show that the commit
    // checks it again.
    OverlayPrepared* held = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(held, nullptr);
    l1_dispatch_fake().tier_held = 1;
    EXPECT_EQ(overlay_loader_commit_published(held), 0);
    EXPECT_EQ(l1_dispatch_fake().blocked_admissions, 1u);
    l1_dispatch_fake().tier_held = 0;

    // Starts from a fresh preparation after the refused commit, which has left no trace: the path
    // is accepted and its two functions are registered.
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(path.c_str())), 2);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(path.c_str())),
              0);  // already loaded
    EXPECT_EQ(overlay_loader_candidate_count(), 2);
    // The other way to end a preparation, for a caller that does not go on to commit it.
    overlay_loader_discard_prepared(overlay_loader_prepare_published(path.c_str()));
}

// ---- the dispatch PC table ----

const DirtyPcEntry* pc_entry(uint32_t physical) {
    // A linear search by physical address, so callers must strip the segment bits first. Returns
    // null if the address was never recorded.
    for (const DirtyPcEntry& e : g_dirty_ram_pc_table)
        if (e.pc == physical) return &e;
    return nullptr;
}

// An entry from elsewhere into a loaded shard's ranges records that shard's
// CRC and the resident flag; outside every shard both stay 0.
TEST_F(OverlayLoaderTest, DispatchTableRecordsTheResidentShardOfAnEnteredPc) {
    init();
    std::string path = install(test_paths::shard_good, tier_dir("gcc"), "00100000_11111111", good_manifest());
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    const uint32_t jr_ra_nop[] = {0x03E00008u, 0};
    std::memcpy(memory_get_ram_ptr() + 0x00110000u, jr_ra_nop, sizeof jr_ra_nop);
    // Clears what earlier dispatches recorded, so the entries found below come from this case.
    dirty_ram_dispatch_reset();
    struct Row {
        // The first address is the JR inside f1, within the shard's range but not an entry, so the
        // interpreter runs it and looks up the shard around it. The second lies outside all loaded
        // shards.
        uint32_t pc;  // a jr ra at both
        uint32_t crc;
        uint8_t resident;
    } rows[] = {
        {0x80100024u, overlay_loader_candidate(overlay_loader_exact_first(0x00100020u))->crc, 1},
        {0x80110000u, 0, 0},
    };
    for (const Row& r : rows) {
        CPUState cpu{};
        // The same address is passed as the stop address, so the single jump through r31 ends the
        // run.
        cpu.gpr[31] = 0x80170000u;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, r.pc, 0x80170000u), 1) << std::hex << r.pc;
        const DirtyPcEntry* e = pc_entry(r.pc & 0x1FFFFFFFu);
        ASSERT_NE(e, nullptr) << std::hex << r.pc;
        EXPECT_EQ(e->unit_crc, r.crc) << std::hex << r.pc;
        EXPECT_EQ(e->unit_valid, r.resident) << std::hex << r.pc;
    }
    // Guards the table itself: if the shard's CRC were 0, the first row could not be told from an
    // address without a shard.
    EXPECT_NE(rows[0].crc, 0u);
}

}  // namespace
