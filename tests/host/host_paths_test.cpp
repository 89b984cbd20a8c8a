#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/host_paths.h"
#include "host/host_picker.h"
#include "host/test_support.h"
#include "platform/plat_file.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path test_exe_dir() {
    std::string dir;
    EXPECT_TRUE(plat_executable_dir(&dir, nullptr));
    return dir;
}

// A file created for one test beside (or above) the test executable.
class ScopedFile {
  public:
    explicit ScopedFile(fs::path p) : path_(std::move(p)) { std::ofstream(path_) << "x"; }
    ~ScopedFile() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(HostPaths, AbsoluteMeansLeadingSlash) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {{"/home/u/x", true}, {"//srv/share", true}, {"/", true},     {"rel/x", false},
                          {"", false},         {"C:\\x", false},      {"C:/x", false}, {"./x", false}};
    for (const Case& c : cases) EXPECT_EQ(QuelvaronV4::host_path_is_absolute(c.path), c.absolute) << c.path;

    std::error_code ec;
    EXPECT_EQ(QuelvaronV4::host_absolute("/a/b", ec), fs::path("/a/b"));
    EXPECT_FALSE(ec);
    EXPECT_EQ(QuelvaronV4::host_absolute("a", ec), fs::current_path() / "a");
    EXPECT_EQ(QuelvaronV4::host_resolve("/base", "/abs/f"), fs::path("/abs/f"));
    EXPECT_EQ(QuelvaronV4::host_resolve("/base", "f"), fs::path("/base/f"));
    EXPECT_EQ(QuelvaronV4::host_resolve("base", "f"), fs::current_path() / "base/f");
}

TEST(HostPaths, ExecutableFolderFallbacks) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(exe_dir_from_candidates("/usr/bin/q", "/opt/A.AppImage", "x/y"), fs::path("/usr/bin"));
    EXPECT_EQ(exe_dir_from_candidates("", "/opt/app/Game.AppImage", "x/y"), fs::path("/opt/app"));
    EXPECT_EQ(exe_dir_from_candidates("", "", "rel/bin/prog"), cwd / "rel/bin");
    EXPECT_EQ(exe_dir_from_candidates("", nullptr, ""), fs::path("."));
    EXPECT_EQ(exe_dir_from_candidates("", nullptr, nullptr), fs::path("."));

    const fs::path exe_dir = test_exe_dir();
    EXPECT_EQ(exe_dir_from_argv(nullptr), exe_dir);
    EXPECT_EQ(exe_file_from_argv(nullptr).parent_path(), exe_dir);
    EXPECT_EQ(sidecar_cfg_path(nullptr, "bios.cfg"), exe_dir / "bios.cfg");
}

TEST(HostPaths, AnchoringOnExecutableFolder) {
    const fs::path exe_dir = test_exe_dir();
    EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "/abs/x"), fs::path("/abs/x"));
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "cards"), exe_dir / "cards");
    EXPECT_EQ(anchor_card_path(nullptr, "a/../cards/./card1.mcd"), exe_dir / "cards/card1.mcd");
    EXPECT_EQ(anchor_card_path(nullptr, "/x/../y"), fs::path("/x/../y"));  // absolute stays as given
}

TEST(HostPaths, ResolveExistingRuntimePath) {
    const fs::path exe_dir = test_exe_dir();
    const std::string name = "qv-two-up-" + std::to_string(getpid()) + ".marker";
    ScopedFile two_up(exe_dir.parent_path().parent_path() / name);
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr), two_up.path());

    EXPECT_EQ(resolve_existing_runtime_path(two_up.path().c_str(), nullptr), two_up.path());
    EXPECT_EQ(resolve_existing_runtime_path("/no/such/qv-file", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("qv-no-such-file-anywhere", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
}

TEST(HostPaths, FindUpwardStartsAtFileFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directories(dir.file("a/b"));
    std::ofstream(dir.file("a/b/c.txt")) << "x";
    std::ofstream(dir.file("a/marker")) << "x";
    EXPECT_EQ(find_upward(dir.file("a/b/c.txt"), "marker"), fs::path(dir.file("a")));
    EXPECT_EQ(find_upward(dir.file("a/b"), "c.txt"), fs::path(dir.file("a/b")));
    EXPECT_EQ(find_upward(dir.file("a/b"), "qv-nowhere-" + std::to_string(getpid())), fs::path());
}

TEST(HostPaths, ExecutableSpecificGameConfigMustBeRegularFile) {
    const fs::path exe = exe_file_from_argv(nullptr);
    const fs::path candidate = exe.parent_path() / (exe.filename().string() + ".game.toml");
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    fs::create_directory(candidate);
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    fs::remove(candidate);
    ScopedFile file(candidate);
    EXPECT_EQ(exe_specific_game_config(nullptr), candidate);
}

TEST(HostPaths, PickerNeverPromptsWithoutWindow) {
    ScopedEnv env = clean_startup_env();
    reset_host_flags();
    for (int32_t* flag : {&g_headless, &g_hidden_window}) {
        *flag = 1;
        std::string out = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pick_runtime_file("PlayStation BIOS", "BIOS (*.bin)\0*.bin\0", &out, "--bios"));
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quelvaron: headless — cannot prompt for 'PlayStation BIOS'.\n"
                  "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
        EXPECT_EQ(out, "unchanged");
        *flag = 0;
    }
}

TEST(HostPaths, StringHelpers) {
    EXPECT_EQ(uppercase_ascii("slus_012.34\xC3\xA9"), "SLUS_012.34\xC3\xA9");
    EXPECT_EQ(trim_copy(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_copy(" \t "), "");
}

}  // namespace
