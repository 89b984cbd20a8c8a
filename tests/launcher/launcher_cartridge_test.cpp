// The cartridge consoles' options of the launcher model: the ROM patch
// prepared before Play, the password save, paks and the solar sensor.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "launcher/model/launcher_model.h"

namespace fs = std::filesystem;

namespace {

// "ABCDEFGH" with bytes 2..3 replaced by "xy", as one IPS record.
const std::string kSource = "ABCDEFGH";
// The record reads as a three-byte offset 0,0,2, a two-byte length 0,2 and then the data "xy". The
// length 5 is passed to the string constructor because the header starts with a zero byte; built
// from a plain literal it would end up empty.
const std::string kPatch = std::string("PATCH") + std::string("\0\0\2\0\2", 5) + "xyEOF";
// Computed outside the program (Python's hashlib and zlib).
constexpr const char* kResultSha1 = "b56c1dd01778935e6347ad17048231e0f9130d24";
constexpr const char* kResultCrc = "5fd03d45";
// Part of the cached file's name, and also used as an expected result hash that cannot match in
// the "other release" case.
constexpr const char* kPatchSha1 = "38d89888d9a220fd54ae578c179132a6bb356638";

// The stream is a temporary, so the file is flushed and closed before the function returns and the
// launcher code can open it at once. Existing content is replaced. Parent folders are not created.
void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are public because the lambdas in RefusalsLeaveNoCacheBehind reach them through a
// LauncherCartridgeTest reference. The derived class that TEST_F makes could not use protected
// members that way.
class LauncherCartridgeTest : public ::testing::Test {
  public:
    void SetUp() override {
        m_.reset(new LauncherModel());
        m_->profile = &kSystemProfileSnes;
        // The running test's name is part of the folder, so different tests never share files.
        dir_ = fs::temp_directory_path() /
               ("launcher_cart_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left; a missing folder is no error here.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "cache");
        cache_ = (dir_ / "cache").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A verified, identified source ROM and a patch switched on.
    void verified_source(const std::string& name) {
        const fs::path rom = dir_ / name;
        write(rom, kSource);
        write(dir_ / "fix.ips", kPatch);
        std::snprintf(m()->media_path, sizeof m()->media_path, "%s", rom.c_str());
        m()->media_loaded = 1;
        m()->media_verdict = LAUNCHER_VERDICT_VERIFIED;
        std::snprintf(m()->media_identified_as, sizeof m()->media_identified_as, "Game (USA)");
        m()->offers_rom_patch = 1;
        // The model keeps a bare pointer into cache_. Whoever changes cache_ afterwards has to
        // assign this pointer again, because the string may move its buffer.
        m()->rom_patch_cache_dir = cache_.c_str();
        // Setting a path also turns the patch on, so no separate toggle is needed (RomPatchSwitch
        // checks this).
        launcher_model_set_rom_patch(m(), (dir_ / "fix.ips").c_str());
    }
    LauncherModel* m() { return m_.get(); }
    DorvikLauncherCSettings& s() { return m_->settings; }
    std::unique_ptr<LauncherModel> m_;
    fs::path dir_;
    std::string cache_;
};

// With no patch selected, preparing succeeds, records the media path as the source and empties the
// results of an earlier patch. The old values are planted first so that the test sees them being
// cleared.
TEST_F(LauncherCartridgeTest, WithoutAPatchPlayGoesOnWithTheMedia) {
    std::snprintf(m()->media_path, sizeof m()->media_path, "/roms/game.sfc");
    std::snprintf(m()->patched_rom_path, sizeof m()->patched_rom_path, "/old/patched.sfc");
    std::snprintf(s().RomPatchSha1, sizeof s().RomPatchSha1, "old");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 1);
    EXPECT_STREQ(s().RomPatchSource, "/roms/game.sfc");
    EXPECT_STREQ(m()->patched_rom_path, "");
    EXPECT_STREQ(s().RomPatchSha1, "");
    EXPECT_STREQ(launcher_model_effective_rom_path(m()), "/roms/game.sfc");
}

// The cached name is the identified title, a dash, the SHA-1 of the patch file and the extension
// of the source ROM. A different patch therefore gets a different file.
TEST_F(LauncherCartridgeTest, PatchedRomIsCachedUnderItsIdentity) {
    verified_source("game.sfc");
    m()->rom_patch_expected_sha1 = kResultSha1;
    ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1) << m()->rom_patch_status;
    const std::string cached = cache_ + "/Game (USA)-" + kPatchSha1 + ".sfc";
    EXPECT_STREQ(m()->patched_rom_path, cached.c_str());
    // The record overwrites two bytes at offset 2, so "CD" becomes "xy" and the length stays 8.
    EXPECT_EQ(read(cached), "ABxyEFGH");
    // The result is written under a .tmp name first; after success only the final name may be
    // left.
    EXPECT_FALSE(fs::exists(cached + ".tmp"));
    EXPECT_STREQ(m()->patched_rom_sha1, kResultSha1);
    EXPECT_STREQ(s().RomPatchSha1, kResultSha1);
    EXPECT_STREQ(s().RomPatchCrc, kResultCrc);
    EXPECT_STREQ(s().RomPatchSource, m()->media_path);
    EXPECT_STREQ(m()->rom_patch_status, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(launcher_model_effective_rom_path(m()), cached.c_str());

    // The next launch lands on the same name.
    launcher_model_clear_rom_patch(m());
    launcher_model_set_rom_patch(m(), (dir_ / "fix.ips").c_str());
    // The folder now ends in a separator, while the expected path was built before this change.
    // Both forms have to give the same cached path.
    cache_ += "/";
    m()->rom_patch_cache_dir = cache_.c_str();
    ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1);
    EXPECT_STREQ(m()->patched_rom_path, cached.c_str()) << "no second separator";
}

// The source's extension is kept up to twelve letters after the dot. Thirteen letters, or no
// extension, give ".rom".
TEST_F(LauncherCartridgeTest, CacheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"game", ".rom"}, {"game.abcdefghijklm", ".rom"}, {"game.abcdefghijkl", ".abcdefghijkl"}, {"g.sfc", ".sfc"}};
    for (const auto& [name, ext] : cases) {
        verified_source(name);
        ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1) << name;
        EXPECT_EQ(fs::path(m()->patched_rom_path).filename().string(),
                  std::string("Game (USA)-") + kPatchSha1 + ext);
    }
}

// Each case starts from a setup that would succeed and breaks one thing. A refusal has to return
// 0, give its own status text, leave the patched path empty and leave no .tmp file.
TEST_F(LauncherCartridgeTest, RefusalsLeaveNoCacheBehind) {
    struct Case {
        const char* what;
        // Runs after verified_source, so it can undo or replace anything that was set there.
        std::function<void(LauncherCartridgeTest&)> arrange;
        const char* status;
    };
    const Case cases[] = {
        {"not verified", [](LauncherCartridgeTest& t) { t.m()->media_verdict = LAUNCHER_VERDICT_NOT_VERIFIED; },
         "The source ROM must be verified before applying a patch."},
        {"no identity", [](LauncherCartridgeTest& t) { t.m()->media_identified_as[0] = '\0'; },
         "The source ROM must be verified before applying a patch."},
        {"identity with folders",
         [](LauncherCartridgeTest& t) { std::strcpy(t.m()->media_identified_as, "../escape"); },
         "The source ROM must be verified before applying a patch."},
        {"no cache folder", [](LauncherCartridgeTest& t) { t.m()->rom_patch_cache_dir = nullptr; },
         "Patch file or cache directory is unavailable."},
        {"patch missing", [](LauncherCartridgeTest& t) { fs::remove(t.dir_ / "fix.ips"); },
         "Could not read the source ROM or patch file."},
        {"patch invalid", [](LauncherCartridgeTest& t) { write(t.dir_ / "fix.ips", "not a patch"); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", [](LauncherCartridgeTest& t) { t.m()->rom_patch_expected_sha1 = kPatchSha1; },
         "This executable was built for a different patch release."},
        {"long path",
         [](LauncherCartridgeTest& t) {
             // The folder is not created either, yet the expected status is the one about length:
             // the length is checked before anything is written.
             t.cache_ = (t.dir_ / std::string(450, 'c')).string();
             t.m()->rom_patch_cache_dir = t.cache_.c_str();
         },
         "The patched-ROM cache path is too long."},
        {"cache folder missing",
         [](LauncherCartridgeTest& t) {
             // This folder is never created. The expected failure shows that preparing does not
             // make the cache folder itself.
             t.cache_ = (t.dir_ / "absent").string();
             t.m()->rom_patch_cache_dir = t.cache_.c_str();
         },
         "Could not write the patched-ROM cache."},
        {"cache name taken by a folder",
         [](LauncherCartridgeTest& t) {
             // A non-empty folder sits at the final name. Writing the .tmp file still works and
             // only the last step fails, so this is the case where a .tmp file could be left over.
             fs::create_directories(t.cache_ + "/Game (USA)-" + kPatchSha1 + ".sfc/inside");
         },
         "Could not publish the patched-ROM cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand so that each case gets a new model and empty folders; gtest does this
        // only once per test. The last case is cleaned up by gtest's own TearDown.
        TearDown();
        SetUp();
        verified_source("game.sfc");
        c.arrange(*this);
        EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
        EXPECT_STREQ(m()->rom_patch_status, c.status);
        EXPECT_STREQ(m()->patched_rom_path, "");
        std::error_code ec;
        // The overload with an error code is needed for the "long path" case: a folder name of 450
        // characters is beyond what common file systems accept, and the other overload would
        // throw. cache_ is read here after arrange, so the folder that was really used is checked.
        EXPECT_FALSE(fs::exists(cache_ + "/Game (USA)-" + std::string(kPatchSha1) + ".sfc.tmp", ec));
    }
}

// The switch does nothing until the host offers patches, and it refuses to turn on without a path.
// Setting a path turns it on and clears the message; the file is not opened at that point.
TEST_F(LauncherCartridgeTest, RomPatchSwitch) {
    launcher_model_toggle_rom_patch(m());
    EXPECT_STREQ(m()->rom_patch_status, "") << "not offered";
    m()->offers_rom_patch = 1;
    launcher_model_toggle_rom_patch(m());
    EXPECT_EQ(s().RomPatchEnabled, 0);
    EXPECT_STREQ(m()->rom_patch_status, "Select a patch file first.");
    launcher_model_set_rom_patch(m(), "fix.ips");
    EXPECT_EQ(s().RomPatchEnabled, 1);
    EXPECT_STREQ(m()->rom_patch_status, "");
    launcher_model_toggle_rom_patch(m());
    EXPECT_EQ(s().RomPatchEnabled, 0);
}

// Adds the path of a save file but does not create the file, so a test can start with or without
// one.
class PasswordTest : public LauncherCartridgeTest {
  protected:
    void SetUp() override {
        LauncherCartridgeTest::SetUp();
        save_ = (dir_ / "game.srm").string();
        m()->password_save = save_.c_str();
    }
    std::string save_;
};

// With the record at offset 2000, the version is at 2008, the twelve digits at 2009 to 2020 and
// the check byte at 2021. Digits are stored as their values, not as characters.
TEST_F(PasswordTest, RecordIsWrittenAndReadBack) {
    // Shorter than the record's offset, so the commit has to extend the file and keep these 100
    // bytes.
    write(save_, std::string(100, 'S'));
    m()->password_offset = 2000;
    launcher_model_password_commit(m(), " 1234-5678-1234\n");
    EXPECT_STREQ(m()->password_text, "1234-5678-1234");
    const std::string bytes = read(save_);
    ASSERT_EQ(bytes.size(), 2048u) << "grown to the save size before the record";
    EXPECT_EQ(bytes.substr(0, 100), std::string(100, 'S'));
    EXPECT_EQ(bytes.substr(100, 1900), std::string(1900, '\0'));
    EXPECT_EQ(bytes[2008], 1) << "the version";
    // "\10" is octal for 8, the eighth digit of the password.
    EXPECT_EQ(bytes.substr(2009, 12), std::string("\1\2\3\4\5\6\7\10\1\2\3\4", 12));

    // In order: eleven digits, a 9, a 0, thirteen digits, and a letter. Only the digits 1 to 8 are
    // valid, and a refused entry leaves the current password in place.
    for (const char* refused : {"1234-5678-123", "1234-5678-1239", "1234-5678-1230", "1234-5678-12345",
                                "1234-5678-123a"}) {
        launcher_model_password_commit(m(), refused);
        EXPECT_STREQ(m()->password_text, "1234-5678-1234") << refused;
    }
    std::string damaged = read(save_);
    // One flipped bit makes the record invalid, and a reload then shows no password instead of a
    // wrong one.
    damaged[2021] ^= 1;  // the check byte
    write(save_, damaged);
    launcher_model_password_reload(m());
    EXPECT_STREQ(m()->password_text, "");
}

TEST_F(PasswordTest, SaveIsCreatedAndTextFileUsedWithoutOne) {
    // Dashes are optional on input; the shown text is grouped in fours again.
    launcher_model_password_commit(m(), "888888888888");
    EXPECT_EQ(read(save_).size(), 2048u);
    EXPECT_STREQ(m()->password_text, "8888-8888-8888");

    const std::string text = (dir_ / "password.txt").string();
    // Without a save file the password goes to a text file. There the digit rules do not apply,
    // and the file gets a closing newline that the shown text lacks.
    m()->password_save = nullptr;
    m()->password_file = text.c_str();
    launcher_model_password_commit(m(), "any words");
    EXPECT_EQ(read(text), "any words\n");
    EXPECT_STREQ(m()->password_text, "any words");
}

TEST_F(LauncherCartridgeTest, PaksAndSolarSensor) {
    m()->profile = &kSystemProfileN64;
    // The player count and the port count differ on purpose, so the result tells which one was
    // used: 2 for the N64 profile, 1 for the SNES one.
    m()->player_count = 2;
    m()->pak_port_count = 1;
    EXPECT_EQ(launcher_model_pak_ports(m()), 2) << "fixed ports follow the players";
    m()->profile = &kSystemProfileSnes;
    EXPECT_EQ(launcher_model_pak_ports(m()), 1);
    std::snprintf(s().TpakRom[0], sizeof s().TpakRom[0], "gb.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(m(), 0), 1) << "0 with a cartridge counts as on";
    // The off state is stored as -1, because 0 together with a cartridge would read as on again.
    launcher_model_toggle_tpak(m(), 0);
    EXPECT_EQ(s().TpakEnabled[0], -1);
    launcher_model_toggle_tpak(m(), 0);
    EXPECT_EQ(s().TpakEnabled[0], 1);
    // There is one port, so index 0 is the only valid one and the call for index 1 must change
    // nothing.
    launcher_model_set_tpak_rom(m(), 1, "outside.gb");
    EXPECT_STREQ(s().TpakRom[1], "");
    launcher_model_clear_tpak(m(), 0);
    EXPECT_EQ(launcher_model_tpak_enabled(m(), 0), 0);

    launcher_model_set_solar_zip(m(), "12345");
    EXPECT_STREQ(s().SolarZip, "") << "not offered";
    m()->offers_solar = 1;
    // The same setter was ignored before offers_solar was set; now the value is stored without the
    // surrounding blanks.
    launcher_model_set_solar_zip(m(), "  10115\t");
    EXPECT_STREQ(s().SolarZip, "10115");
    launcher_model_set_solar_country(m(), "\tGermany and more ");
    EXPECT_STREQ(s().SolarCountry, "Germany");
    // Values outside the range are moved to its nearest end: 100 rises to 300 here, and step 9
    // below drops to 8.
    launcher_model_set_solar_full_sun(m(), 100);
    EXPECT_EQ(s().SolarFullSun, 300);
    launcher_model_set_solar_manual_step(m(), 9);
    EXPECT_EQ(s().SolarManualStep, 8);
}

// Import and clear both move the current save to .bak first. There is a single backup, so after
// the clear it holds "new", and "old" is gone.
TEST_F(LauncherCartridgeTest, BatterySaveKeepsABackup) {
    const std::string save = (dir_ / "game.srm").string();
    m()->sram_path = save.c_str();
    write(save, "old");
    write(dir_ / "import.srm", "new");
    launcher_model_import_sram(m(), (dir_ / "import.srm").c_str());
    EXPECT_EQ(read(save), "new");
    EXPECT_EQ(read(save + ".bak"), "old");
    launcher_model_clear_sram(m());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read(save + ".bak"), "new");
}

}  // namespace
