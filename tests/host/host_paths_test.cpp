/*
 * Exercises the path rules of a POSIX host: what counts as absolute, which folder stands for the
 * executable, where relative names are anchored and where a player's config, data and cache go.
 * Helpers that work on strings alone get literals, while lookups that touch the disk run against
 * files made in a temporary folder or near the running test executable. The executable path and
 * the game id are process-wide, so the test that sets them clears both before it ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/host_paths.h"
#include "host/host_picker.h"
#include "host/test_support.h"
#include "platform/plat_file.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives the expected folder for calls that pass a null argv, asked from the platform layer so that
// the host code is compared with an independent answer. A failed lookup marks the test as failed
// but does not stop it.
fs::path test_exe_dir() {
    std::string dir;
    EXPECT_TRUE(plat_executable_dir(&dir, nullptr));
    return dir;
}

// A file created for one test beside (or above) the test executable.
class ScopedFile {
  public:
    // The stream is a temporary, so the file is written and closed before the constructor returns
    // and a lookup can find it at once. The body has to use path_, since p has been moved from.
    explicit ScopedFile(fs::path p) : path_(std::move(p)) { std::ofstream(path_) << "x"; }
    // Failures go into ec instead of being thrown, because an exception leaving a destructor would
    // end the program. A path that is already gone is no error either.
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
    // The leading character settles every row: "C:/x" starts with a letter, so here it is an
    // ordinary relative name, and the empty string has no slash to offer.
    const Case cases[] = {{"/home/u/x", true}, {"//srv/share", true}, {"/", true},     {"rel/x", false},
                          {"", false},         {"C:\\x", false},      {"C:/x", false}, {"./x", false}};
    for (const Case& c : cases) EXPECT_EQ(QuelvaronV4::host_path_is_absolute(c.path), c.absolute) << c.path;

    std::error_code ec;
    EXPECT_EQ(QuelvaronV4::host_absolute("/a/b", ec), fs::path("/a/b"));
    EXPECT_FALSE(ec);
    // Nothing creates "a" in this test, so the result must come from joining names and not from
    // looking at the disk.
    EXPECT_EQ(QuelvaronV4::host_absolute("a", ec), fs::current_path() / "a");
    EXPECT_EQ(QuelvaronV4::host_resolve("/base", "/abs/f"), fs::path("/abs/f"));
    EXPECT_EQ(QuelvaronV4::host_resolve("/base", "f"), fs::path("/base/f"));
    // A relative base is made absolute first, so "base" and "f" end up under the current folder.
    EXPECT_EQ(QuelvaronV4::host_resolve("base", "f"), fs::current_path() / "base/f");
}

TEST(HostPaths, ExecutableFolderFallbacks) {
    const fs::path cwd = fs::current_path();
    // The first candidate that is not empty wins and loses its last component: "/usr/bin/q" gives
    // "/usr/bin" although two more are on offer.
    EXPECT_EQ(exe_dir_from_candidates("/usr/bin/q", "/opt/A.AppImage", "x/y"), fs::path("/usr/bin"));
    EXPECT_EQ(exe_dir_from_candidates("", "/opt/app/Game.AppImage", "x/y"), fs::path("/opt/app"));
    EXPECT_EQ(exe_dir_from_candidates("", "", "rel/bin/prog"), cwd / "rel/bin");
    // With no usable candidate the answer is "." and not an empty path, whether the last one is
    // empty or null.
    EXPECT_EQ(exe_dir_from_candidates("", nullptr, ""), fs::path("."));
    EXPECT_EQ(exe_dir_from_candidates("", nullptr, nullptr), fs::path("."));

    const fs::path exe_dir = test_exe_dir();
    EXPECT_EQ(exe_dir_from_argv(nullptr), exe_dir);
    EXPECT_EQ(exe_file_from_argv(nullptr).parent_path(), exe_dir);
    EXPECT_EQ(sidecar_cfg_path(nullptr, "bios.cfg"), exe_dir / "bios.cfg");
}

TEST(HostPaths, AnchoringOnExecutableFolder) {
    const fs::path exe_dir = test_exe_dir();
    // An empty name stays empty. Joining it would give the executable's folder itself and make an
    // unset path look like a set one.
    EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "/abs/x"), fs::path("/abs/x"));
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "cards"), exe_dir / "cards");
    // The relative card path is also normalised: "a" and ".." cancel out and "." drops away,
    // leaving "cards/card1.mcd". No folder "a" has to exist for that.
    EXPECT_EQ(anchor_card_path(nullptr, "a/../cards/./card1.mcd"), exe_dir / "cards/card1.mcd");
    EXPECT_EQ(anchor_card_path(nullptr, "/x/../y"), fs::path("/x/../y"));  // absolute stays as given
}

TEST(HostPaths, ResolveExistingRuntimePath) {
    const fs::path exe_dir = test_exe_dir();
    // The process id keeps test programs that run at the same time from finding or deleting each
    // other's marker.
    const std::string name = "qv-two-up-" + std::to_string(getpid()) + ".marker";
    // For an executable in /r/x/y the file lies in /r, so a bare name is found only if the lookup
    // climbs two folders.
    ScopedFile two_up(exe_dir.parent_path().parent_path() / name);
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr), two_up.path());

    EXPECT_EQ(resolve_existing_runtime_path(two_up.path().c_str(), nullptr), two_up.path());
    // A path that does not exist gives an empty result, even when it is absolute, so callers can
    // test the result alone.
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
    // Starting from a file, the search begins in its folder a/b, finds no marker there and moves
    // up to a. The result is the folder that holds the name, not the path of the marker.
    EXPECT_EQ(find_upward(dir.file("a/b/c.txt"), "marker"), fs::path(dir.file("a")));
    EXPECT_EQ(find_upward(dir.file("a/b"), "c.txt"), fs::path(dir.file("a/b")));
    EXPECT_EQ(find_upward(dir.file("a/b"), "qv-nowhere-" + std::to_string(getpid())), fs::path());
}

TEST(HostPaths, ExecutableSpecificGameConfigMustBeRegularFile) {
    const fs::path exe = exe_file_from_argv(nullptr);
    const fs::path candidate = exe.parent_path() / (exe.filename().string() + ".game.toml");
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    // A folder with exactly the expected name must not be taken for a config file, so existence
    // alone is not enough.
    fs::create_directory(candidate);
    EXPECT_EQ(exe_specific_game_config(nullptr), fs::path());
    // The folder has to go first, since a file cannot be opened for writing under a name that a
    // folder holds.
    fs::remove(candidate);
    ScopedFile file(candidate);
    EXPECT_EQ(exe_specific_game_config(nullptr), candidate);
}

TEST(HostPaths, PickerNeverPromptsWithoutWindow) {
    ScopedEnv env = clean_startup_env();
    reset_host_flags();
    // Each flag is raised alone and lowered again, which shows that either one is enough to
    // prevent the prompt.
    for (int32_t* flag : {&g_headless, &g_hidden_window}) {
        *flag = 1;
        std::string out = "unchanged";
        testing::internal::CaptureStderr();
        // The filter holds strings separated by NUL and ends with an empty one: the written \0
        // closes the last pattern and the literal's own terminator closes the list.
        EXPECT_FALSE(pick_runtime_file("PlayStation BIOS", "BIOS (*.bin)\0*.bin\0", &out, "--bios"));
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quelvaron: headless — cannot prompt for 'PlayStation BIOS'.\n"
                  "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
        EXPECT_EQ(out, "unchanged");
        *flag = 0;
    }
}

const char* fake_env(const char* name) {
    // XDG_CACHE_HOME is absent, so a lookup gives null and the cache falls back to a folder under
    // HOME. The relative XDG_DATA_HOME must lead to the same kind of fallback.
    static const std::pair<const char*, const char*> kVars[] = {
        {"HOME", "/home/p"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "relative/is/ignored"}};
    for (const auto& [n, v] : kVars)
        if (std::strcmp(n, name) == 0) return v;
    return nullptr;
}

const char* no_env(const char*) {
    return nullptr;
}

TEST(HostPaths, PlayerFoldersFollowXdgAndTheGameId) {
    // The id becomes a single folder name. "a/b c" turns into "a_b_c" so that it cannot add a
    // level, and ".." becomes "default" so that it cannot climb out, while a dot inside a name is
    // kept.
    struct Case {
        const char* id;
        const char* folder;
    } cases[] = {{"SLUS-01234", "SLUS-01234"},
                 {"", "default"},
                 {"..", "default"},
                 {"a/b c", "a_b_c"},
                 {"KIT.GAME_01", "KIT.GAME_01"}};
    for (const Case& c : cases) {
        const HostUserDirs d = host_user_dirs_resolve("/opt/q", c.id, false, fake_env);
        EXPECT_FALSE(d.portable);
        EXPECT_EQ(d.config, fs::path("/cfg/quelvaron") / c.folder) << c.id;
        EXPECT_EQ(d.data, fs::path("/home/p/.local/share/quelvaron") / c.folder) << c.id;
        EXPECT_EQ(d.cache, fs::path("/home/p/.cache/quelvaron") / c.folder) << c.id;
    }
    // Without HOME the home part is empty, which leaves a path that starts at the root.
    EXPECT_EQ(host_user_dirs_resolve("/opt/q", "G", false, no_env).config, fs::path("/.config/quelvaron/G"));
    const HostUserDirs portable = host_user_dirs_resolve("/opt/q", "G", true, fake_env);
    EXPECT_TRUE(portable.portable);
    EXPECT_EQ(portable.config, fs::path("/opt/q"));
    EXPECT_EQ(portable.data, fs::path("/opt/q"));
    EXPECT_EQ(portable.cache, fs::path("/opt/q"));
}

TEST(HostPaths, PortableNeedsTheMarkerAndAWritableFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path bin = dir.file("bin");
    fs::create_directories(bin);
    EXPECT_FALSE(host_program_folder_portable(bin));
    std::ofstream(bin / kHostPortableMarker) << "x";
    EXPECT_TRUE(host_program_folder_portable(bin));
    if (geteuid() != 0) {  // root writes anywhere
        // Read and execute are enough to find the marker, so the false result can come only from
        // the missing write permission.
        fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(host_program_folder_portable(bin));
        // The marker inside could not be deleted while its folder lacks the write bit.
        fs::permissions(bin, fs::perms::owner_all);
    }
}

TEST(HostPaths, AnOlderFileBesideTheExecutableIsReadThenMovedIn) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path bin = dir.file("bin");
    fs::create_directories(bin);
    host_paths_set_executable(bin / "quelvaron");
    ScopedEnv env{{"XDG_CONFIG_HOME", dir.file("config")}, {"XDG_DATA_HOME", dir.file("data")}};
    host_user_dirs_set_game("G1");
    const fs::path mine = fs::path(dir.file("config")) / "quelvaron/G1/input.ini";
    std::ofstream(bin / "input.ini") << "old";
    // Asking where to read only points at the older file. Nothing is moved until a place to write
    // is asked for.
    EXPECT_EQ(host_user_file(HostUserKind::Config, "input.ini"), bin / "input.ini");
    std::string why;
    EXPECT_EQ(host_user_file_for_write(HostUserKind::Config, "input.ini", &why), mine) << why;
    EXPECT_FALSE(fs::exists(bin / "input.ini"));
    std::ifstream in(mine);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    EXPECT_EQ(host_user_file(HostUserKind::Config, "input.ini"), mine);
    // The player's own copy wins over one that turns up beside the program.
    std::ofstream(bin / "input.ini") << "other";
    EXPECT_TRUE(host_user_adopt(HostUserKind::Config, "input.ini", &why));
    EXPECT_TRUE(fs::exists(bin / "input.ini"));
    // A folder that cannot be made says why.
    std::ofstream(dir.file("blocked")) << "x";
    // The data root is now a regular file, so making a folder below it fails with the system's
    // "Not a directory" text.
    ScopedEnv blocked{{"XDG_DATA_HOME", dir.file("blocked")}};
    EXPECT_EQ(host_user_file_for_write(HostUserKind::Data, "card1.mcd", &why), fs::path());
    EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
    host_user_dirs_set_game("");
    host_paths_set_executable({});
}

TEST(HostPaths, MemcardDirArgumentIsFromTheCurrentFolder) {
    // This argument starts from the current folder, unlike card paths that are anchored on the
    // executable's folder, and is normalised as well.
    EXPECT_EQ(host_memcard_dir_argument("cards/../saves"), fs::current_path() / "saves");
    EXPECT_EQ(host_memcard_dir_argument("/abs/./x"), fs::path("/abs/x"));
    EXPECT_EQ(host_memcard_dir_argument(""), fs::path());
}

TEST(HostPaths, StringHelpers) {
    // Bytes above 0x7F pass through unchanged, so multi-byte UTF-8 characters are not broken.
    EXPECT_EQ(uppercase_ascii("slus_012.34\xC3\xA9"), "SLUS_012.34\xC3\xA9");
    EXPECT_EQ(trim_copy(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_copy(" \t "), "");
}

}  // namespace
