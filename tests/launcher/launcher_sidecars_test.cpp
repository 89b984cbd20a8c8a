// The sidecar files written for the next run, the code-generation host and
// a rebuilt product, and the path helpers the model matches files with.
// Each test runs in a fresh folder with its own "executable folder".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "launcher/model/launcher_model.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/path_caches.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are, so the tests compare exact bytes. A missing file
// reads as an empty string, which is why absence is checked with fs::exists.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// when this returns. An existing file is replaced.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct PersistCall {
    int calls = 0;
    std::vector<std::string> paths;
    std::string bios;
};

// This returns 7 and persist_set returns 9. lm_persist_setup_sidecars passes the number on, so a
// test can tell which of the two was called.
int persist_one(void* user, const char* disc, const char* bios) {
    auto* c = static_cast<PersistCall*>(user);
    ++c->calls;
    c->paths = {disc};
    c->bios = bios;
    return 7;
}

int persist_set(void* user, const char* const* discs, int count, const char* bios) {
    auto* c = static_cast<PersistCall*>(user);
    ++c->calls;
    c->paths.assign(discs, discs + count);
    c->bios = bios;
    return 9;
}

class Sidecars : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/quelvaron-sidecars-XXXXXX";
        root = mkdtemp(pattern);
        // Saved before the working folder changes. From then on a relative name such as "rom.cfg"
        // in a test means the file in root / "cwd".
        old_cwd = fs::current_path();
        fs::create_directories(root / "cwd");
        fs::create_directories(exe_dir());
        fs::create_directories(product_dir());
        fs::current_path(root / "cwd");
        lm_set_executable_dir(exe_dir().c_str());
        info.system_name = "PLAYSTATION";
        info.offers_bios_choice = 1;
        info.persist_setup = persist_one;
        info.persist_setup_discs = persist_set;
        info.persist_setup_user = &persisted;
    }
    void TearDown() override {
        lm_set_executable_dir(nullptr);
        // The working folder lies inside root, so it has to be left before root is deleted.
        // Otherwise later tests would run in a folder that no longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }
    fs::path exe_dir() const { return root / "exe"; }
    fs::path product_dir() const { return root / "product"; }
    std::vector<fs::path> folders() const { return {root / "cwd", exe_dir(), product_dir()}; }

    // Changes to info belong before this call. relaunch_path is set after initialisation, and its
    // parent is the third folder that receives sidecars. A second call destroys the earlier model.
    LauncherModel& model(const char* media = nullptr) {
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), nullptr, &info, media);
        std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "%s", (product_dir() / "quelvaron").c_str());
        return *m;
    }
    fs::path touch(const std::string& name) {
        const fs::path p = root / name;
        write_text(p, "x");
        return p;
    }

    fs::path root, old_cwd;
    DorvikLauncherCGameInfo info{};
    PersistCall persisted;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Sidecars, WritesEveryFolderAndNoBiosDeletesBiosCfg) {
    const fs::path disc = touch("game.cue");
    LauncherModel& lm = model(disc.c_str());
    std::strcpy(lm.settings.BiosPath, "/bios/one.bin");
    EXPECT_EQ(lm_persist_setup_sidecars(&lm), 7);
    for (const fs::path& dir : folders()) {
        EXPECT_EQ(read_text(dir / "rom.cfg"), disc.string() + "\n") << dir;
        EXPECT_EQ(read_text(dir / "disc.cfg"), disc.string() + "\n") << dir;
        EXPECT_EQ(read_text(dir / "bios.cfg"), "/bios/one.bin\n") << dir;
    }
    EXPECT_EQ(persisted.paths, std::vector<std::string>{disc.string()});
    EXPECT_EQ(persisted.bios, "/bios/one.bin");

    // The files of the first run are still there, so this checks that an old bios.cfg is removed
    // and not merely left unwritten.
    lm.settings.BiosPath[0] = '\0';
    lm_persist_setup_sidecars(&lm);
    for (const fs::path& dir : folders()) {
        EXPECT_FALSE(fs::exists(dir / "bios.cfg")) << dir;
        EXPECT_TRUE(fs::exists(dir / "rom.cfg")) << dir;
    }
    EXPECT_EQ(persisted.bios, "");
}

TEST_F(Sidecars, HostManagedWritesNothingButStillPersists) {
    info.host_managed = 1;
    const fs::path disc = touch("game.cue");
    LauncherModel& lm = model(disc.c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(&lm), 7);
    EXPECT_EQ(persisted.calls, 1);
    for (const fs::path& dir : folders()) EXPECT_FALSE(fs::exists(dir / "disc.cfg")) << dir;
}

TEST_F(Sidecars, ProductPathWithOnlyALeadingSeparatorIsSkipped) {
    const fs::path disc = touch("game.cue");
    LauncherModel& lm = model(disc.c_str());
    std::strcpy(lm.relaunch_path, "/quelvaron-relaunch-test");
    lm_persist_setup_sidecars(&lm);
    // The content is compared as well, because a /disc.cfg that has nothing to do with the test
    // may exist on the machine.
    EXPECT_FALSE(fs::exists("/disc.cfg") && read_text("/disc.cfg") == disc.string() + "\n");
    EXPECT_TRUE(fs::exists(exe_dir() / "disc.cfg"));
}

// A slot without its own path is an empty line; the list caps at 4,159
// bytes, which eight slot paths of 511 bytes (4,095 with newlines) never
// reach.
TEST_F(Sidecars, DiscListOfASet) {
    const fs::path two = touch("Game (Disc 2).cue");
    const std::string d2 = two.string();
    DorvikLauncherCDisc discs[2] = {{1, nullptr, "d1.cue"}, {2, nullptr, "d2.cue"}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model();
    std::strcpy(lm.media_path, d2.c_str());
    std::strcpy(lm.disc_slot_path[1], d2.c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(&lm), 9);
    // The first slot has no path, so its line is empty and the second disc stays on line two. The
    // callback gets "d1.cue" from the disc table for that slot instead of an empty entry.
    EXPECT_EQ(read_text(exe_dir() / "disc.cfg"), "\n" + d2 + "\n");
    EXPECT_EQ(persisted.paths, (std::vector<std::string>{"d1.cue", d2}));

    // No slot's file exists: the selected media path, like a single disc.
    std::strcpy(lm.disc_slot_path[1], "missing-d2.cue");
    lm_persist_setup_sidecars(&lm);
    EXPECT_EQ(read_text(exe_dir() / "disc.cfg"), d2 + "\n");
}

TEST_F(Sidecars, LauncherWrittenDiscCfgResolvesThroughTheDiscResolution) {
    const fs::path disc = touch("game.iso");
    write_text(exe_dir() / kHostPortableMarker, "");
    host_paths_set_executable(exe_dir() / "quelvaron");
    LauncherModel& lm = model(disc.c_str());
    lm_persist_setup_sidecars(&lm);
    // This is a round trip: the launcher writes the file and the setup code reads it back, so both
    // must agree on the name, the folder and the line ending.
    const fs::path cached = read_cached_path(nullptr, "disc.cfg");
    EXPECT_EQ(resolve_persisted_disc_path(cached, exe_dir()), disc);
    host_paths_set_executable({});
}

TEST_F(Sidecars, CachedNameFallsThroughAMissingFile) {
    const fs::path disc = touch("exe-side.cue");
    // The working folder is searched first. Its file names a disc that does not exist, so the
    // search has to go on to the executable folder. The "\r\n" ending differs from the "\n" used
    // in the other file.
    write_text("rom.cfg", (root / "gone.cue").string() + "\r\n");
    write_text(exe_dir() / "rom.cfg", disc.string() + "\n");
    char out[1024];
    // An assertion stops the test here, since out is uninitialised and must not be read if nothing
    // was found.
    ASSERT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
    EXPECT_EQ(out, disc.string());
    fs::remove(exe_dir() / "rom.cfg");
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0);
    // The start-up restore takes disc.cfg when rom.cfg names nothing.
    write_text(exe_dir() / "disc.cfg", disc.string() + "\n");
    EXPECT_STREQ(model().media_path, disc.c_str());
}

TEST_F(Sidecars, CommitCopiesSettingsAndKeepsAnUnverifiedCartridge) {
    static const char* const sha1[] = {"0000000000000000000000000000000000000000"};
    info.system_name = "SUPER NINTENDO";
    info.expected_sha1 = sha1;
    info.has_expected_sha1 = 1;
    const fs::path rom = touch("game.sfc");
    write_text("rom.cfg", "/earlier.sfc\n");
    LauncherModel& lm = model(rom.c_str());
    // The checks below mean something only for an unverified file, so the test stops if that does
    // not hold. The settings are still copied to the host, while the remembered path stays as it
    // was.
    ASSERT_NE(lm.media_verdict, LAUNCHER_VERDICT_VERIFIED);
    lm.settings.Volume = 42;
    auto host = std::make_unique<DorvikLauncherCSettings>();
    launcher_model_commit(&lm, host.get());
    EXPECT_EQ(host->Volume, 42);
    EXPECT_EQ(read_text("rom.cfg"), "/earlier.sfc\n");
    // Without fingerprints any readable file is remembered, by absolute path.
    info.has_expected_sha1 = 0;
    // This call frees the model that lm refers to, so lm must not be used from here on. The commit
    // then runs with a null host and still writes the sidecars.
    LauncherModel& plain = model(rom.c_str());
    launcher_model_commit(&plain, nullptr);
    EXPECT_EQ(read_text("rom.cfg"), fs::canonical(rom).string() + "\n");
    EXPECT_EQ(read_text(exe_dir() / "rom.cfg"), fs::canonical(rom).string() + "\n");
}

TEST(LauncherPaths, CandidatePath) {
    struct Case {
        const char* dir;
        const char* name;
        int32_t ok;
        const char* out;
    } cases[] = {
        {"/d", "rom.cfg", 1, "/d/rom.cfg"}, {"/d", "C:x", 1, "C:x"}, {"/d", "C:", 1, "/d/C:"},
        {"/d", "a\\b", 1, "a\\b"},          {nullptr, "rom.cfg", 1, "rom.cfg"}, {"", "rom.cfg", 1, "rom.cfg"},
        {"/d", "", 0, ""},
    };
    for (const Case& c : cases) {
        char out[64] = "";
        EXPECT_EQ(lm_cache_candidate_path(c.dir, c.name, out, sizeof out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_STREQ(out, c.out) << c.name;
        }
    }
    // "/folder/rom.cfg" takes 15 characters and a terminator, so it cannot fit in 8 bytes. The
    // call reports 0.
    char small[8];
    EXPECT_EQ(lm_cache_candidate_path("/folder", "rom.cfg", small, sizeof small), 0);
}

TEST(LauncherPaths, KeyAndStem) {
    struct Case {
        const char* path;
        const char* key;
        const char* stem;
    } cases[] = {
        {"C:\\Games\\Game (Disc 1).CUE", "c:/games/game (disc 1)", "game (disc 1)"},
        {"/a.b/.hidden", "/a.b/.hidden", ".hidden"},
        {"/a.b/NAME", "/a.b/name", "name"},
        {"x.tar.gz", "x.tar", "x.tar"},
        {"", "", ""},
    };
    // Keys are in lower case with forward slashes and lose the last extension of the file name. A
    // dot in a folder name or at the start of the file name does not begin an extension.
    for (const Case& c : cases) {
        char key[512], stem[128];
        EXPECT_EQ(lm_path_key(c.path, key), static_cast<int32_t>(std::strlen(c.key))) << c.path;
        EXPECT_STREQ(key, c.key);
        lm_path_stem(c.path, stem);
        EXPECT_STREQ(stem, c.stem);
    }
    char key[512];
    // The 512 characters would need 513 bytes with the terminator, so the result is 0. Two empty
    // names do not match as cache names, although the plain text comparison calls them equal.
    EXPECT_EQ(lm_path_key(std::string(512, 'a').c_str(), key), 0);
    EXPECT_EQ(lm_same_cache_name("/x/ROM.CFG", "rom.cfg"), 1);
    EXPECT_EQ(lm_same_cache_name("", ""), 0);
    EXPECT_EQ(lps_streq_ci("", ""), 1);
}

TEST(LauncherPaths, BoundedAppend) {
    char buf[8] = "abc";
    // After "abc" there is room for four characters and the terminator, so "defg" is stored and
    // the 5 is the full length of the piece. Once the buffer is full, the call returns the 7
    // characters already there and changes nothing.
    EXPECT_EQ(lm_appendf(buf, sizeof buf, "%s", "defgh"), 5);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(lm_appendf(buf, sizeof buf, "%s", "z"), 7);
    EXPECT_STREQ(buf, "abcdefg");
}

}  // namespace
