/*
 * Runs ae_prepare_disc on real files in a temp folder and checks its return value, the path it
 * hands back and its error text for refused, converted, failed and cut-short runs. `project` lays
 * out a tree holding a script and registers an executable inside it, `dump_of` or `write_file`
 * supplies the source, and `prepare` makes the call with stdout captured. Results land in the
 * fixture's `out` and `err`, which keep their content between calls, so a check reads what the
 * latest writing call left.
 */
#include "setup/disc/disc_prepare.h"

#include <cstring>

#include <cstdlib>

#include "disc_test_support.h"
#include "setup/setup_neighbours.h"
#include "support/test_paths.h"

using namespace disc_test;

namespace {

// Writes one raw sector (2,352 bytes) as a .bin and no .cue. The output folder must already exist,
// since open() makes no folders.
constexpr char kOnlyBinScript[] = R"(import os, sys
out = sys.argv[sys.argv.index("--out-dir") + 1]
open(os.path.join(out, os.environ["QUELVARON_PREPARED_DISC_NAME"] + ".bin"), "wb").write(b"x" * 2352)
)";

// XDG_DATA_HOME for one test.
class DataHome {
  public:
    explicit DataHome(const fs::path& folder) {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Tells an unset variable from an empty one, so the destructor can unset it again instead
        // of leaving "".
        had_ = old != nullptr;
        // Copied, because the pointer from getenv may no longer be valid once setenv has run.
        if (old) old_ = old;
        set(folder);
    }
    ~DataHome() {
        if (had_)
            setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    void set(const fs::path& folder) { setenv("XDG_DATA_HOME", folder.c_str(), 1); }

  private:
    bool had_ = false;
    std::string old_;
};

class DiscPrepare : public DiscTest {
  protected:
    char out[512];
    char err[256];
    void SetUp() override {
        DiscTest::SetUp();
        // The fill has no terminator: an 'X' left at the front shows that a call wrote nothing,
        // and neither buffer is a C string until something is written.
        std::memset(out, 'X', sizeof out);
        std::memset(err, 'X', sizeof err);
    }
    // A project whose executable sits two folders below the root that holds the script;
    // the folder the converted discs go to (in the player's data folder).
    fs::path project(const std::string& script_text = "", bool portable = true) {
        fs::create_directories(dir / "proj" / "tools");
        const fs::path script = dir / "proj" / "tools" / "prepare_disc.py";
        // copy_file fails on an existing target, and a test may call `project` more than once.
        fs::remove(script);
        if (script_text.empty())
            fs::copy_file(test_paths::prepare_disc_script, script);
        else
            write_text(script, script_text);
        // Has to come before host_user_dir, whose answer depends on the executable registered
        // here.
        place_executable("proj/build/release", portable);
        return host_user_dir(HostUserKind::Data) / "discs";
    }
    // A 2,448-byte-per-sector dump of the game disc: each raw sector and 96 bytes of subchannel.
    fs::path dump_of(const fs::path& bin, const std::string& name) {
        // The file must be a whole number of kRaw sectors, or the last slice would run past its
        // end.
        const std::vector<uint8_t> raw = file_bytes(bin);
        std::vector<uint8_t> dump;
        for (size_t at = 0; at < raw.size(); at += kRaw) {
            dump.insert(dump.end(), raw.begin() + std::ptrdiff_t(at),
                        raw.begin() + std::ptrdiff_t(at + kRaw));
            // A visible filler: any of it left in the converted .bin breaks the byte comparison
            // with the original.
            dump.insert(dump.end(), 96, 0xEE);
        }
        write_file(dir / name, dump);
        return dir / name;
    }
    // `out_size` can claim less than `out` really holds. A caller's own `error` buffer needs at
    // least sizeof err bytes, as that size is passed on either way.
    int prepare(const fs::path& source, size_t out_size = sizeof(out), char* error = nullptr) {
        int result = 0;
        captured_stdout([&] {
            result = ae_prepare_disc(source.c_str(), out, out_size, error ? error : err, sizeof err);
        });
        return result;
    }
};

// Unusable arguments return 0 before `err` is touched. Later refusals empty `out` and fill `err`,
// and a null `err` of size 0 is accepted.
TEST_F(DiscPrepare, RefusesWithoutADumpOrAScript) {
    EXPECT_EQ(ae_prepare_disc(nullptr, out, sizeof out, err, sizeof err), 0);
    EXPECT_EQ(ae_prepare_disc("x", nullptr, 4, err, sizeof err), 0);
    EXPECT_EQ(ae_prepare_disc("x", out, 0, err, sizeof err), 0);
    EXPECT_EQ(err[0], 'X');  // nothing written
    // The folder exists, yet only a file counts as a dump.
    EXPECT_EQ(prepare(dir.path()), 0);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(err, "Source dump not found.");
    EXPECT_EQ(ae_prepare_disc(dir.path().c_str(), out, sizeof out, nullptr, 0), 0);

    write_text(dir / "dump.img", "x");
    // The one-byte dump gets past the source check, so the error comes from the search for the
    // script.
    place_executable("lonely/bin");
    EXPECT_EQ(prepare(dir / "dump.img"), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");
}

TEST_F(DiscPrepare, ConvertsADumpIntoThePlayersFolderUnderItsOwnName) {
    const fs::path discs = project();
    EXPECT_EQ(discs, dir / "proj/build/release/discs");
    const fs::path game = write_game(dir / "src", "Velk", "SLUS_012.34");
    // A picked path with quotes, spaces and shell syntax reaches the script as it is.
    const fs::path dump = dump_of(dir / "src" / "Velk.bin", "my 'dump' $(touch pwned).img");
    ASSERT_EQ(prepare(dump), 1) << err;
    EXPECT_STREQ(err, "");
    const fs::path cue = discs / "my 'dump' $(touch pwned).cue";
    EXPECT_EQ(fs::path(out), cue);
    // Equal bytes show that the 96 added to each sector were removed and nothing else changed.
    EXPECT_EQ(file_bytes(discs / "my 'dump' $(touch pwned).bin"), file_bytes(dir / "src" / "Velk.bin"));
    EXPECT_EQ(QuelvaronV4::identify_disc(cue, "", 0, false, false, nullptr).serial, "SLUS-01234");
    // Had a shell expanded the name, touch would have left this file in the working folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(DiscPrepare, InstalledProgramWritesForThePlayerAndSaysWhyItCannot) {
    // Set before `project`, which already works out the data folder for the path it returns.
    DataHome home(dir / "share");
    const fs::path discs = project("", false);
    EXPECT_EQ(discs, dir / "share/quelvaron/default/discs");
    write_file(dir / "dump.img", std::vector<uint8_t>(2448 * 2, 0));
    ASSERT_EQ(prepare(dir / "dump.img"), 1) << err;
    EXPECT_EQ(fs::path(out), discs / "dump.cue");
    EXPECT_FALSE(fs::exists(dir / "proj/build/release/discs"));

    // The folder cannot be made: the script's own reason, not a guess.
    write_text(dir / "blocked", "x");
    // "blocked" is a regular file, so no folder can be made below it. The new value takes effect
    // because the data folder is looked up again for the call.
    home.set(dir / "blocked");
    EXPECT_EQ(prepare(dir / "dump.img"), 0);
    EXPECT_EQ(std::string(err),
              "cannot create " + (dir / "blocked/quelvaron/default/discs").string() + ": Not a directory");
}

TEST_F(DiscPrepare, ScriptFailureAndMissingOutput) {
    project();
    // 2448 * 3 + 1 = 7345 bytes, one more than three whole sectors.
    write_file(dir / "odd.img", std::vector<uint8_t>(2448 * 3 + 1, 0));
    EXPECT_EQ(prepare(dir / "odd.img"), 0);
    EXPECT_EQ(std::string(err),
              (dir / "odd.img").string() +
                  " is 7345 bytes, not a whole number of 2448-byte sectors. Check the dump is "
                  "2448 bytes/sector.");

    // This script exits successfully without writing, so success is judged by the files found and
    // not by the exit status alone.
    project("pass\n");
    EXPECT_EQ(prepare(dir / "odd.img"), 0);
    EXPECT_STREQ(err, "prepare_disc finished but no .cue/.bin was written.");
    EXPECT_EQ(ae_prepare_disc((dir / "odd.img").c_str(), out, sizeof out, nullptr, 0), 0);
}

TEST_F(DiscPrepare, OnlyABinIsReturnedAndTheOutputIsCutToItsBuffer) {
    const fs::path discs = project(kOnlyBinScript);
    fs::create_directories(discs);
    write_file(dir / "dump.img", std::vector<uint8_t>(2448, 0));
    ASSERT_EQ(prepare(dir / "dump.img"), 1) << err;
    const std::string bin = (discs / "dump.bin").string();
    EXPECT_EQ(std::string(out), bin);
    // Sixteen bytes hold 15 characters and the terminator; a cut path still returns 1.
    ASSERT_EQ(prepare(dir / "dump.img", 16), 1);
    EXPECT_EQ(std::string(out), bin.substr(0, 15));
}

}  // namespace
