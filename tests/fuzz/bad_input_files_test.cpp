// Broken and hostile files handed to every reader of outside input: each is
// refused with its message, without hanging, and left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/psx_exe.h"
#include "config/user_settings.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_path.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBadFiles = fs::path(QUELVARON_TEST_SOURCE_DIR) / "tests/fuzz/bad_files";

class BadInputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "quelvaron-bad-input-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path copy_fixture(const char* name, const char* as) {
        const fs::path to = dir_ / as;
        fs::copy_file(kBadFiles / name, to);
        return to;
    }
    fs::path make_folder(const char* as) {
        fs::create_directory(dir_ / as);
        return dir_ / as;
    }
    fs::path make_fifo(const char* as) {
        const fs::path p = dir_ / as;
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    // Just over the limit, and otherwise well-formed for its reader.
    fs::path make_oversized(const char* as, const std::string& head, char comment) {
        const fs::path p = dir_ / as;
        std::ofstream out(p, std::ios::binary);
        out << head;
        const std::string line = std::string(1, comment) + std::string(78, 'x') + "\n";
        for (size_t written = head.size(); written <= 1024 * 1024; written += line.size()) out << line;
        return p;
    }

    // Every entry with its type, size and content, to show a refusal wrote nothing.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> seen;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            std::string state = std::to_string(int(e.symlink_status().type()));
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                state += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            seen[e.path().string()] = state;
        }
        return seen;
    }

    fs::path dir_;
};

std::string game_toml_refusal(const fs::path& path) {
    try {
        QuelvaronV4::load_game_config(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string settings_refusal(const fs::path& path) {
    return QuelvaronV4::load_user_settings(path).parse_error ? "parse_error" : "";
}

std::string exe_refusal(const fs::path& path) {
    std::string error;
    return Quelvaron::PS1ExeParser::parse_file(path, error) ? "" : error;
}

// What the user is told (resolution) and what the drive then gets (open).
std::string disc_refusal(const fs::path& path) {
    const QuelvaronV4::DiscPathResolution r = QuelvaronV4::resolve_disc_path(path);
    PS1::ISOReader reader;
    ::testing::internal::CaptureStderr();
    const bool opened = reader.Open(r.mount_path.string());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    return opened ? "" : r.message + printed;
}

TEST_F(BadInputFiles, EachIsRefusedWithItsMessageAndLeftUnchanged) {
    const std::string game_head = "[game]\nname = \"Big\"\nexe = \"game.exe\"\n";
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        std::function<std::string(const fs::path&)> refuse;
        const char* expected;  // part of the refusal text
    } cases[] = {
        {"game.toml arrays 10,000 deep", [&] { return copy_fixture("deep_arrays.toml", "game.toml"); },
         game_toml_refusal, "game.toml: nested deeper than 64 levels"},
        {"game.toml inline tables 4,000 deep",
         [&] { return copy_fixture("deep_inline_tables.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: nested deeper than 64 levels"},
        {"game.toml key dotted 10,000 parts deep",
         [&] { return copy_fixture("deep_dotted_keys.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: nested deeper than 64 levels"},
        {"game.toml string not UTF-8",
         [&] { return copy_fixture("literal_string_not_utf8.toml", "game.toml"); }, game_toml_refusal,
         "game.toml: not UTF-8 text"},
        {"game.toml over 1 MiB", [&] { return make_oversized("game.toml", game_head, '#'); },
         game_toml_refusal, "game.toml: cannot read: larger than 1 MiB"},
        {"game.toml is a folder", [&] { return make_folder("game.toml"); }, game_toml_refusal,
         "game.toml: cannot read: not a regular file"},
        {"game.toml is a FIFO", [&] { return make_fifo("game.toml"); }, game_toml_refusal,
         "game.toml: cannot read: not a regular file"},
        {"settings.toml nested deep", [&] { return copy_fixture("deep_arrays.toml", "settings.toml"); },
         settings_refusal, "parse_error"},
        {"executable is a FIFO", [&] { return make_fifo("game.exe"); }, exe_refusal, "Failed to open file: "},
        {"executable is a folder", [&] { return make_folder("game.exe"); }, exe_refusal,
         "Failed to open file: "},
        {"image shorter than a sector", [&] { return copy_fixture("short.bin", "short.bin"); }, disc_refusal,
         "short.bin: the disc image holds no whole sector; not opened"},
        {"cue sheet is a FIFO", [&] { return make_fifo("disc.cue"); }, disc_refusal,
         "The cue sheet \"disc.cue\" could not be read."},
        {"cue sheet over 1 MiB",
         [&] {
             copy_fixture("short.bin", "disc.bin");
             return make_oversized("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n", ';');
         },
         disc_refusal, "The cue sheet \"disc.cue\" is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make();
        const auto before = snapshot();
        std::string refusal = c.refuse(path);
        if (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
        EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << "one line: " << refusal;
        EXPECT_EQ(snapshot(), before);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
    }
}

}  // namespace
