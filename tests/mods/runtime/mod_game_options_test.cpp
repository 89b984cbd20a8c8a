/*
 * Exercises the persistent game options through real files in a temporary directory, with guest
 * RAM supplied by the fake. A test puts an options file in place, or leaves it out, and then
 * configures the fields with arm(). It goes on either to offer the game's own store and check
 * which value comes back, or to set RAM bytes, save and compare the file. The file has to exist
 * before arm(), and a new arm() takes up its current text. The configured fields outlive a test,
 * so each test configures again before relying on them.
 */
#include "mods/runtime/mod_game_options.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"

namespace fs = std::filesystem;

// A write that stops halfway and kills the process, as a crash or a kill
// during the save would (the suite links write() through this).
namespace {
bool s_die_mid_write = false;
}
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
// While the flag is set, half of the bytes reach the file and SIGKILL, which cannot be caught,
// ends the process with no cleanup: a 50-byte write leaves 25. Writes below 2 bytes pass through
// because their half would be nothing.
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (!s_die_mid_write || size < 2) return __real_write(fd, data, size);
    __real_write(fd, data, size / 2);
    raise(SIGKILL);
    return -1;
}

namespace {

constexpr uint32_t kSpeed = 0x80010000;  // 1 byte, 0..255
constexpr uint32_t kLevel = 0x80010002;  // 2 bytes, no range

class GameOptions : public testing::Test {
  protected:
    void SetUp() override {
        fake_guest_memory::reset();
        // The process id keeps test processes running in parallel out of each other's directory.
        dir_ = fs::path(testing::TempDir()) / ("game_options_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "SLUS-00000.options").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The arrays run in parallel: index 0 of each describes speed, index 1 level. The full int32_t
    // span stands for having no range.
    void arm() {
        const uint32_t addresses[] = {kSpeed, kLevel};
        const uint8_t sizes[] = {1, 2};
        const char* names[] = {"speed", "level"};
        const int32_t minimums[] = {0, INT32_MIN};
        const int32_t maximums[] = {255, INT32_MAX};
        game_options_configure(path_.c_str(), addresses, sizes, names, minimums, maximums, 2);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before arm()
    // runs. Binary mode keeps the \r\n of one case as written.
    void write_file(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string file() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string json() {
        char buffer[2048];
        const int32_t length = game_options_debug_json(buffer, sizeof buffer);
        EXPECT_EQ(length, int32_t(std::strlen(buffer)));
        return buffer;
    }

    fs::path dir_;
    std::string path_;
};

// What the game stores at the speed field's initial store (its default 7)
// after reading each file.
TEST_F(GameOptions, TheFileIsReadByItsRulesAndUntrustedValuesAreIgnored) {
    struct Case {
        const char* what;
        const char* text;
        uint32_t speed;
    };
    // Each store offers 7, so an expected 7 means that the file's value was not used. A later
    // version spoils the whole file, even a speed line that comes before it.
    const Case cases[] = {
        {"hexadecimal", "speed=0x10\n", 16},
        {"decimal", "speed=16\n", 16},
        {"octal", "speed=010\n", 8},
        {"text after the number", "speed=16 fast\n", 16},
        {"a blank before =: an unknown key", "speed =16\n", 7},
        {"out of range", "speed=300\n", 7},
        {"negative", "speed=-1\n", 7},
        {"the later line wins", "speed=3\nspeed=4\n", 4},
        {"a later version anywhere", "speed=16\nformat_version=2\n", 7},
        {"version 1 and comments", "# note\r\nformat_version=1\n\nspeed=9\n", 9},
        {"no equals sign", "speed\n", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.text);
        arm();
        EXPECT_EQ(psx_game_option_store(kSpeed, 7), c.speed);
        // The mask turns 0x80010000 into 0x00010000. This second store also shows that the loaded
        // value is not used up by the first.
        EXPECT_EQ(psx_game_option_store(kSpeed & 0x1FFFFFFF, 7), c.speed);  // any segment
        EXPECT_EQ(psx_game_option_store(0x80020000, 5), 5u);               // not a field
    }
    write_file("format_version=2\nspeed=1\n");
    arm();
    EXPECT_NE(json().find("\"version_rejected\":1"), std::string::npos);
}

TEST_F(GameOptions, SavingWritesTheCurrentValuesOnlyOnceThereIsSomethingToKeep) {
    arm();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(path_)) << "a first run with every value 0 writes nothing";

    // RAM is indexed by physical offset, so 0x80010000 is byte 0x10000. The level is
    // little-endian: 0x34 then 0x12 is 0x1234, or 4660 in the file.
    fake_guest_memory::ram()[0x10000] = 200;
    fake_guest_memory::ram()[0x10002] = 0x34;
    fake_guest_memory::ram()[0x10003] = 0x12;
    game_options_save_now();
    EXPECT_EQ(file(),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nspeed=200\nlevel=4660\n");

    // The next run loads the file; its exit writes even all zeros.
    arm();
    EXPECT_EQ(psx_game_option_store(kLevel, 0), 4660u);
    fake_guest_memory::reset();
    game_options_save_now();
    EXPECT_EQ(file(),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nspeed=0\nlevel=0\n");
}

// The save replaces the file whole: killed halfway, the previous file stays.
TEST_F(GameOptions, AKillDuringTheSaveLeavesTheOldFile) {
    const std::string old = "format_version=1\nspeed=9\n";
    write_file(old);
    arm();
    fake_guest_memory::ram()[0x10000] = 42;
    // The statement runs in a child process, so the flag is raised in the child's memory alone and
    // the parent can still save normally below.
    EXPECT_EXIT(
        {
            s_die_mid_write = true;
            game_options_save_now();
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(file(), old);
    game_options_save_now();
    EXPECT_NE(file().find("speed=42\n"), std::string::npos);
}

TEST_F(GameOptions, TheStatusDocumentEscapesNamesAndPath) {
    path_ = (dir_ / "a\"b\\c.options").string();
    const uint32_t addresses[] = {kSpeed};
    const uint8_t sizes[] = {1};
    const char* names[] = {"q\"\n"};
    // Null range arrays are accepted, and the document then reports the int32_t limits as the
    // range.
    game_options_configure(path_.c_str(), addresses, sizes, names, nullptr, nullptr, 1);
    fake_guest_memory::ram()[0x10000] = 3;
    const std::string doc = json();
    const std::string dir = dir_.string();
    EXPECT_EQ(doc, "{\"count\":1,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
                   "\"format_version\":1,\"path\":\"" +
                       dir + "/a\\\"b/c.options\",\"fields\":[{\"name\":\"q\\\"\\u000A\",\"addr\":\"0x80010000\","
                             "\"size\":1,\"min\":-2147483648,\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":3}]}");
    // A buffer too small for the field keeps the frame and drops the field.
    std::vector<char> small(doc.size() - 10);
    const int32_t length = game_options_debug_json(small.data(), int32_t(small.size()));
    const std::string cut = small.data();
    // These 12 characters close the document, so the shortened text is still complete JSON. The
    // length returned is that of the shortened text.
    EXPECT_EQ(cut.substr(cut.size() - 12), "\"fields\":[]}");
    EXPECT_EQ(length, int32_t(cut.size()));
}

}  // namespace
