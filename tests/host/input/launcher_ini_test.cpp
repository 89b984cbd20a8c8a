/*
 * Checks that setting one key in an INI file changes that key's line and leaves the other settings
 * alone. Most checks go through one table: the fixture writes the starting text, calls
 * launcher_ini_kv_write once and compares the whole file byte for byte. The remaining ones call
 * the writer directly, to cover repeated writes, a missing file and a file that cannot be read.
 */
#include "host/input/launcher_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/input/input_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

class LauncherIni : public input_test::BindingFileTest {
  protected:
    // Rewrites config.ini from scratch on each call, so no table case sees the result of the one
    // before it.
    std::string after(const std::string& before, const char* section, const char* key, const char* value) {
        write_file(file("config.ini"), before);
        launcher_ini_kv_write(file("config.ini").c_str(), section, key, value);
        return read_file(file("config.ini"));
    }
};

TEST_F(LauncherIni, SetsOneKeyAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    // The writer prefers a live line in the first matching section, then a commented one, and
    // otherwise inserts after that section's last non-blank line. In the "A = 1" case Turbo
    // therefore lands above the two blank lines, and the Turbo under [Other] stays as it is. A
    // null value is written as an empty one, which leaves a space after the equals sign.
    const Case cases[] = {
        {"commented key is replaced", "[KeyMap]\n#Fullscreen = x\nTurbo = Tab\n", "KeyMap", "Fullscreen",
         "F11", "[KeyMap]\nFullscreen = F11\nTurbo = Tab\n"},
        {"live key wins over a commented one", "[keymap]\n# fullscreen = a\n  FULLSCREEN\t= b\n", "KeyMap",
         "Fullscreen", "F11", "[keymap]\n# fullscreen = a\nFullscreen = F11\n"},
        {"key prefix is not the key", "[KeyMap]\nFullscreenX = a\n", "KeyMap", "Fullscreen", "F11",
         "[KeyMap]\nFullscreenX = a\nFullscreen = F11\n"},
        {"missing section appended after a blank line", "[Video]\nw = 1", "KeyMap", "Turbo", "Tab",
         "[Video]\nw = 1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"no second blank line", "[Video]\nw = 1\n\n", "KeyMap", "Turbo", "Tab",
         "[Video]\nw = 1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"insert before the section's trailing blank lines", "[KeyMap]\nA = 1\n\n\n[Other]\nTurbo = x\n",
         "KeyMap", "Turbo", "Tab", "[KeyMap]\nA = 1\nTurbo = Tab\n\n\n[Other]\nTurbo = x\n"},
        {"header as the last line", "x = 1\n[KeyMap]", "KeyMap", "Turbo", nullptr,
         "x = 1\n[KeyMap]\nTurbo = \n"},
        {"only the first matching section", "[KeyMap]\nA = 1\n[KeyMap]\nTurbo = old\n", "KeyMap", "Turbo",
         "new", "[KeyMap]\nA = 1\nTurbo = new\n[KeyMap]\nTurbo = old\n"},
        {"CRLF becomes LF", "; top\r\n[KeyMap]\r\nTurbo = old\r\n[Z]\r\nq = 1\r\n", "KeyMap", "Turbo", "new",
         "; top\n[KeyMap]\nTurbo = new\n[Z]\nq = 1\n"},
        {"empty file", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(after(c.before, c.section, c.key, c.value), c.expected) << c.name;

    // A second call finds the now-live line.
    write_file(file("config.ini"), "[KeyMap]\n#Fullscreen = x\n");
    launcher_ini_kv_write(file("config.ini").c_str(), "KeyMap", "Fullscreen", "F11");
    launcher_ini_kv_write(file("config.ini").c_str(), "KeyMap", "Fullscreen", "F10");
    EXPECT_EQ(read_file(file("config.ini")), "[KeyMap]\nFullscreen = F10\n");
}

TEST_F(LauncherIni, MissingFileIsCreatedAndUnreadableOneKept) {
    // Mode 0 does not stop a privileged user from reading, so this needs a user to whom the
    // permission bits apply.
    SKIP_WITHOUT_AN_UNPRIVILEGED_USER();
    const std::string path = file("config.ini");
    launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
    EXPECT_EQ(read_file(path), "[KeyMap]\nTurbo = Tab\n");

    // Replacing a file it could not read would lose every other setting.
    const std::string mine = "[Video]\nscale = 3\n";
    write_file(path, mine);
    chmod(path.c_str(), 0);
    ASSERT_TRUE(input_test::run_unprivileged(
        dir_.path(), [&] { launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab"); }));
    // Restores access first, so that the comparison reads the real content.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(read_file(path), mine);
}

}  // namespace
