// The SNES profile's config.ini: tolerant reading, and writing only the
// keys that changed (each write counted through the suite's wrap of the
// one-key INI writer).
#include "launcher/model/launcher_settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fakes/launcher/launcher_window_fake.h"

namespace fs = std::filesystem;

namespace {

// Loads and saves launcher settings through a real config.ini in a temporary directory named after
// the running test. Loading lays the file over the settings already present and leaves a field
// alone when its line is not accepted, so the fixture starts with known values that show which
// lines were ignored. Saving compares the current settings with a baseline, and writes() tells how
// many keys it wrote. The offers in info_ decide whether keys such as VSync or RewindDepth take
// part, so tests set them before loading or saving.
class LauncherSettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher_window_script_reset();
        dir_ = fs::temp_directory_path() /
               ("launcher_ini_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
        info_.system_name = "Super Nintendo";
        // Points into path_, which must not change while info_ is in use.
        info_.settings_file_path = path_.c_str();
        s_.reset(new DorvikLauncherCSettings());
        s_->Fullscreen = 1;
        s_->VSync = 1;
        s_->WindowScale = 3;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load() reads it. Binary mode keeps the line ends as written.
    void file(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void load() { launcher_settings_load(s_.get(), &info_); }
    int writes() const { return launcher_window_script().ini_writes; }
    DorvikLauncherCGameInfo info_{};
    std::unique_ptr<DorvikLauncherCSettings> s_;
    fs::path dir_;
    std::string path_;
};

TEST_F(LauncherSettingsFileTest, ReadsTolerantly) {
    info_.offers_vsync = 1;
    s_->EnableAudio = 1;
    // Section names and word values match in any letter case, and a comment after a value is cut
    // off. Numbers must be numeric to the end, so 48000x leaves AudioFreq at 0.
    file("WindowScale = 5\n"  // before any section
         "[graphics]\n"
         "Fullscreen = 3\n"
         "VSync = TRUE\n"
         "Shader = crt.preset\n"
         "Renderer = opengl\n"
         "OutputMethod = SDL-software ; the old one\n"
         "# Volume = 10\n"
         "no equals sign\n"
         "[Sound\n"
         "Volume = 11\n"
         "[Sound]\n"
         "AudioFreq = 48000x\n"
         "Volume=42\n"
         "EnableAudio = false\n"
         "[Controller]\n"
         "GuidP1 = " + std::string(40, 'g') + "\n" +
         "GuidP2 = " + std::string(39, 'h') + "\n" +
         "SourceP1 = 2 # a pad\n");
    load();
    EXPECT_EQ(s_->WindowScale, 3) << "a key before any section";
    EXPECT_EQ(s_->Fullscreen, 1) << "3 is out of range";
    EXPECT_EQ(s_->VSync, 1);
    EXPECT_STREQ(s_->Shader, "") << "no shader offer";
    EXPECT_STREQ(s_->Renderer, "") << "no renderer offer";
    EXPECT_EQ(s_->OutputMethod, 1);
    EXPECT_EQ(s_->Volume, 42) << "an unclosed section matches nothing";
    EXPECT_EQ(s_->AudioFreq, 0);
    EXPECT_EQ(s_->EnableAudio, 0);
    // The buffer holds 39 characters and the terminator. A longer identity is dropped whole, since
    // a shortened one would name a different pad.
    EXPECT_STREQ(s_->GuidP[0], "") << "40 bytes do not fit";
    EXPECT_EQ(std::string(s_->GuidP[1]), std::string(39, 'h'));
    EXPECT_EQ(s_->SourceP[0], 2);

    // The file's numbers are not the stored ones: 0 and false become 2, adaptive becomes 3 and
    // true becomes 1, while 4 is refused and leaves the 1 set before each case.
    const struct {
        const char* line;
        int32_t want;
    } vsync[] = {{"VSync = 0", 2}, {"VSync=adaptive", 3}, {"VSync = TRUE", 1}, {"VSync = 4", 1}, {"VSync = false", 2}};
    for (const auto& v : vsync) {
        s_->VSync = 1;
        file(std::string("[Graphics]\n") + v.line + "\n");
        load();
        EXPECT_EQ(s_->VSync, v.want) << v.line;
    }
    file("[Graphics]\nFullscreen = 2 ;c\nDisplayAspect = 8:7\n");
    load();
    EXPECT_EQ(s_->Fullscreen, 2);
    EXPECT_EQ(s_->DisplayAspect, 0) << "no aspect offer";
}

TEST_F(LauncherSettingsFileTest, LongLineIsSkippedWhole) {
    // The line starts with a valid value, 2, but is too long, so none of it counts and reading
    // resumes at the next line. The last line has neither an equals sign nor a line end and is
    // ignored.
    file("[Graphics]\nFullscreen = 2" + std::string(2100, ' ') + "\nWindowScale = 6\nFullscreen");
    load();
    EXPECT_EQ(s_->Fullscreen, 1);
    EXPECT_EQ(s_->WindowScale, 6);
}

TEST_F(LauncherSettingsFileTest, OtherSystemsNeitherReadNorWrite) {
    file("[Graphics]\nWindowScale = 6\n");
    for (const char* name : {"PLAYSTATION", "", "SUPER NINTENDO 2"}) {
        info_.system_name = name;
        load();
        DorvikLauncherCSettings changed = *s_;
        // Gives the save a real difference, so zero writes must come from the system name. The
        // name has to match whole, though letter case does not matter.
        changed.Volume = 99;
        launcher_settings_save(&changed, s_.get(), &info_);
    }
    info_.system_name = nullptr;
    load();
    EXPECT_EQ(s_->WindowScale, 3);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    info_.system_name = "super nintendo";
    EXPECT_EQ(launcher_settings_supported(&info_), 1);
}

TEST_F(LauncherSettingsFileTest, WritesOnlyChangedKeys) {
    info_.offers_vsync = 1;
    file("[Graphics]\nVSync = adaptive\n");
    DorvikLauncherCSettings current = *s_;
    launcher_settings_save(&current, s_.get(), &info_);
    EXPECT_EQ(writes(), 0) << "nothing changed";

    current.VSync = 4;
    std::strcpy(current.Shader, "crt.preset");
    // Out of range, so it adds nothing to the write count below.
    current.AudioFreq = 200000;
    current.OutputMethod = 1;
    current.SourceP[0] = 2;
    // Source 3 is not written as a source for this system; it only turns into EnableGamepad2 =
    // false, while source 2 gives both SourceP1 and EnableGamepad1 = true.
    current.SourceP[1] = 3;
    // A line break inside a value would split the entry into two lines of the file, so this
    // identity is not written.
    std::strcpy(current.GuidP[0], "abc\ndef");
    current.DisplayAspect = 1;  // not offered
    launcher_settings_save(&current, s_.get(), &info_);
    EXPECT_EQ(writes(), 4) << "OutputMethod, SourceP1 and the two EnableGamepad keys: " << text();
    EXPECT_NE(text().find("VSync = adaptive"), std::string::npos) << "VRR is never written";
    EXPECT_EQ(text().find("Shader"), std::string::npos);
    EXPECT_NE(text().find("OutputMethod = SDL-Software"), std::string::npos);
    EXPECT_NE(text().find("[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = false\n"), std::string::npos)
        << text();

    // What was written reads back.
    current = *s_;
    current.VSync = 2;
    current.Volume = 64;
    current.RewindDepth = 300;
    info_.offers_rewind = 1;
    launcher_settings_save(&current, s_.get(), &info_);
    // Starts zeroed, so nonzero values can only come from the file. OutputMethod was written by
    // the first save and survives the second.
    DorvikLauncherCSettings back{};
    launcher_settings_load(&back, &info_);
    EXPECT_EQ(back.VSync, 2);
    EXPECT_EQ(back.Volume, 64);
    EXPECT_EQ(back.RewindDepth, 300);
    EXPECT_EQ(back.OutputMethod, 1);
    EXPECT_EQ(back.SourceP[1], 0) << "EnableGamepad keys are only written";
}

}  // namespace
