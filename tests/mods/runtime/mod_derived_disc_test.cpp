// Derived discs built by the real xdelta3 (deltas made with `xdelta3 -e -s`)
// and by small decoder scripts that fail in chosen ways; the stock-image
// helpers beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mods/runtime/mod_derived_disc.h"
#include "mods/runtime/mod_runtime_fixture.h"
#include "platform/plat_process.h"
#include "runtime/devices/disc/disc_image.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::ModRuntimeTest;

// Runs the derived-disc path from a resolved plan to a mounted image, then the path, quoting and
// digest helpers. The fixture alters a copy of the stock image, encodes the difference with the
// real tool and describes the result in a plan; materializing checks the patch, runs a decoder
// into a temporary file, checks size and digest, and leaves the image in the cache under the
// plan's fingerprint. Tests choose the decoder through the QUELVARON_XDELTA3 variable, which is
// read at each attempt, so one test can switch decoders between calls.
constexpr const char* kXdelta3 = "/usr/bin/xdelta3";

// Returns the child's exit code, or -1 when it cannot be started, which no successful run can be
// mistaken for.
int run(const std::vector<std::string>& argv) {
    plat_process child;
    std::string error;
    plat_spawn_options options;
    options.merge_stderr = true;
    if (!plat_spawn(argv, nullptr, "", options, &child, &error)) return -1;
    std::string line;
    // Output is read to its end before the wait; a child with much to say could otherwise block on
    // a full pipe and never exit.
    while (plat_process_read_line(&child, &line, -1) == PLAT_READ_LINE) {
    }
    int32_t code = -1;
    plat_process_wait(&child, &code, &error);
    plat_process_close(&child);
    return code;
}

// Holds one plan and the paths its image and temporary must have, so a test can check what is on
// disk after each attempt.
class DerivedDiscTest : public ModRuntimeTest {
  protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ASSERT_TRUE(initialize());
        state().stock_disc_path = disc_;
        target_ = mod_test::read_text(disc_);
        // Flips bits in 300 bytes and keeps the length, so the target differs from the stock image
        // by content but not by size.
        for (size_t i = 100; i < 400; ++i) target_[i] = char(target_[i] ^ 0x5A);
        target_path_ = fs::path(dir_.path()) / "target.bin";
        mod_test::write_text(target_path_, target_);
        delta_ = mods_ / "installed" / "pkg" / "delta.vcdiff";
        // The encoder writes the delta into this folder, so it has to exist first.
        fs::create_directories(delta_.parent_path());
        ASSERT_EQ(run({kXdelta3, "-e", "-f", "-s", disc_.string(), target_path_.string(), delta_.string()}), 0);
        plan_.ok = true;
        plan_.fingerprint = std::string(64, 'f');
        // The digests and the size are taken from the files just written, so the unchanged plan
        // passes each check; tests then spoil one value or the decoder.
        plan_.derived_discs = {{"vcdiff", delta_, mod_test::sha256_hex(mod_test::read_text(delta_)), target_.size(),
                                mod_test::sha256_hex(target_), "pkg"}};
        image_ = mods_ / "cache" / (plan_.fingerprint + ".bin");
        // The temporary's name carries the process id, so these tests can predict it exactly and
        // look for leftovers.
        temp_ = mods_ / "cache" / (plan_.fingerprint + ".tmp." + std::to_string(getpid()));
        setenv("QUELVARON_XDELTA3", kXdelta3, 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise choose the decoder for
        // later tests too.
        unsetenv("QUELVARON_XDELTA3");
        ModRuntimeTest::TearDown();
    }
    // A decoder script; $7 is the output path.
    fs::path decoder(const std::string& body) {
        // The running number gives each script a new file, so a test can make several without
        // overwriting one already named in the environment.
        const fs::path path = fs::path(dir_.path()) / ("decoder" + std::to_string(++scripts_));
        mod_test::write_text(path, "#!/bin/sh\n" + body + "\n");
        // Without the execute bits the script could not be started at all.
        chmod(path.c_str(), 0755);
        return path;
    }
    bool materialize(fs::path& out, std::string& error) { return materialize_derived_disc(state(), plan_, out, &error); }

    std::string target_;
    fs::path target_path_, delta_, image_, temp_;
    ModResolution plan_;
    int scripts_ = 0;
};

// With nothing to derive, the call succeeds although the decoder path does not exist, clears the
// old value of out and makes no cache folder.
TEST_F(DerivedDiscTest, PlanWithoutDerivedDiscNeedsNothing) {
    ModResolution plain = plan_;
    plain.derived_discs.clear();
    setenv("QUELVARON_XDELTA3", "/nonexistent/decoder", 1);
    fs::path out = "stale";
    std::string error;
    EXPECT_TRUE(materialize_derived_disc(state(), plain, out, &error));
    EXPECT_EQ(out, fs::path());
    EXPECT_FALSE(fs::exists(mods_ / "cache"));
}

TEST_F(DerivedDiscTest, RealDecoderBuildsTheImageOnceAndReusesIt) {
    fs::path out;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize(out, error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: building derived disc for pkg...\nquelvaron: cached derived disc " + image_.string() + "\n");
    EXPECT_EQ(out, image_);
    EXPECT_EQ(mod_test::read_text(image_), target_);
    EXPECT_FALSE(fs::exists(temp_));
    EXPECT_EQ(mod_test::read_text(disc_).size(), target_.size());  // the stock image is untouched
    // Same size but different content: the decoder's output went to the cache and not over its
    // source.
    EXPECT_NE(mod_test::read_text(disc_), target_);

    // A cached image of the right size is trusted without any decoder.
    setenv("QUELVARON_XDELTA3", "/nonexistent/decoder", 1);
    ASSERT_TRUE(materialize(out, error)) << error;
    EXPECT_EQ(out, image_);

    // One byte short: built again.
    fs::resize_file(image_, target_.size() - 1);
    // The size check turns the shortened image away, and the rebuild then fails for want of a
    // decoder. This error is the proof that the damaged file was not accepted.
    EXPECT_FALSE(materialize(out, error));
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: /nonexistent/decoder");
    setenv("QUELVARON_XDELTA3", kXdelta3, 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize(out, error)) << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mod_test::read_text(image_), target_);
}

// Each script fails at a later point than the one before: by exit code, by signal, by output size,
// by digest. After each, out is cleared and neither the temporary nor a cached image remains, so
// the next attempt cannot pick up a bad file.
TEST_F(DerivedDiscTest, EveryFailureNamesItsCauseAndLeavesNoTemporary) {
    // Zeros of exactly the expected length, so the size check passes and the digest has to catch
    // them.
    const std::string wrong_bytes = "head -c " + std::to_string(target_.size()) + " /dev/zero > \"$7\"";
    // The shell kills itself with signal 11, which is reported in the shell manner as 128 + 11 =
    // 139. The short output is 3 bytes with exit code 0, so success of the script alone is not
    // enough.
    struct Case {
        std::string name;
        std::string decoder;  // script body, or "" for the environment case
        std::string error;
    } cases[] = {
        {"exit 1", "exit 1", "trusted xdelta3 decoder failed with exit code 1"},
        {"crash", "kill -SEGV $$", "trusted xdelta3 decoder failed with exit code 139"},
        {"short output", "printf abc > \"$7\"", "pkg: derived disc has the wrong output size"},
        {"wrong bytes", wrong_bytes, "pkg: derived disc checksum failed"},
    };
    for (const Case& c : cases) {
        setenv("QUELVARON_XDELTA3", decoder(c.decoder).c_str(), 1);
        // A leftover value, so the empty path checked below must have been written by the failing
        // call.
        fs::path out = "stale";
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(materialize(out, error)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "quelvaron: building derived disc for pkg...\n") << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(out, fs::path()) << c.name;
        EXPECT_FALSE(fs::exists(temp_)) << c.name;
        EXPECT_FALSE(fs::exists(image_)) << c.name;
    }

    // A decoder that cannot be started (not executable) says why.
    const fs::path plain = decoder("exit 0");
    // The file exists, so the missing-decoder check passes and the failure comes from the start
    // itself.
    chmod(plain.c_str(), 0644);
    setenv("QUELVARON_XDELTA3", plain.c_str(), 1);
    fs::path out;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(materialize(out, error));
    testing::internal::GetCapturedStdout();
    // The reason inside the brackets comes from the system, so just the fixed beginning and the
    // closing bracket are compared.
    EXPECT_EQ(error.rfind("cannot start trusted xdelta3 decoder (", 0), 0u) << error;
    EXPECT_EQ(error.back(), ')');
    EXPECT_FALSE(fs::exists(temp_));
}

// The patch digest is compared first, so a spoiled patch fails before a folder is made or a
// decoder is looked for. Next comes the decoder's path, and last the removal of an old temporary.
TEST_F(DerivedDiscTest, ChecksBeforeTheDecoderRuns) {
    std::string error;
    fs::path out;
    ModResolution bad_patch = plan_;
    // A well-formed digest of the right length that does not match the delta.
    bad_patch.derived_discs[0].patch_sha256 = std::string(64, '0');
    EXPECT_FALSE(materialize_derived_disc(state(), bad_patch, out, &error));
    EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
    EXPECT_FALSE(fs::exists(mods_ / "cache"));  // before any folder is made

    setenv("QUELVARON_XDELTA3", "", 1);  // empty: the default beside the mods folder
    EXPECT_FALSE(materialize(out, error));
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (fs::path(dir_.path()) / "xdelta3").string());

    // A stale temporary of this process is removed before the decoder runs.
    mod_test::write_text(temp_, "stale");
    // The script exits with 7 if its output path already exists and otherwise copies the finished
    // target there, so success shows that the old file was gone when it started.
    setenv("QUELVARON_XDELTA3", decoder("[ -e \"$7\" ] && exit 7\ncp \"" + target_path_.string() + "\" \"$7\"").c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(materialize(out, error)) << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, image_);
}

// The commit's observer can stop a decoder that runs: its process group is
// ended and its output removed.
TEST_F(DerivedDiscTest, CancelStopsARunningDecoder) {
    // Partial output is written first, so there is something to remove. The sleep is a child of
    // the shell; ending just the shell would leave it running, which is why the whole group has to
    // go.
    setenv("QUELVARON_XDELTA3", decoder("printf x > \"$7\"\nsleep 60 & wait").c_str(), 1);
    int polls = 0;
    // Returning false asks for the stop. The first poll gives 1 < 2 and goes on, the second 2 < 2
    // and cancels; the final count of 2 shows that nothing polls again after the refusal.
    const ModPrepareProgress cancel = [&](float, const std::string& m) {
        EXPECT_EQ(m, "Building derived disc");
        return ++polls < 2;
    };
    // The scope is given the address of cancel, so the function is declared first and outlives it.
    const ModProgressScope observer(&cancel);
    fs::path out;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(materialize(out, error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(fs::exists(temp_));
    EXPECT_FALSE(fs::exists(image_));
}

// Cancelled at "Content ready" after the image was built: the previous plan
// and mounted image stay, the new image stays cached.
TEST_F(DerivedDiscTest, CancelAfterBuildingKeepsThePreviousPlan) {
    ModResolution previous;
    previous.ok = true;
    previous.fingerprint = std::string(64, 'a');
    std::string error;
    // A plan without derived discs installs with no decoder and becomes the state that the
    // canceled install must leave alone.
    ASSERT_TRUE(install_plan(state(), previous, false, false, &error)) << error;
    state().private_disc_path = "/cache/previous.bin";
    // Agrees to each step except "Content ready", so the decoder runs to its end and the stop
    // falls between building and taking over the plan.
    const ModPrepareProgress cancel = [](float, const std::string& m) { return m != "Content ready"; };
    const ModProgressScope observer(&cancel);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(install_plan(state(), plan_, false, false, &error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(state().plan.fingerprint, previous.fingerprint);
    EXPECT_EQ(state().private_disc_path, fs::path("/cache/previous.bin"));
    // The refused plan is still recorded as offered, apart from the active plan, which keeps the
    // old fingerprint.
    EXPECT_EQ(state().offered_plan.fingerprint, plan_.fingerprint);
    EXPECT_EQ(mod_test::read_text(image_), target_);
}

// A stock cue sheet's tracks stay: the derived image is mounted behind a cue
// sheet of the stock layout, its later files named where they are; an image
// two sectors longer than the file it replaces moves the tracks behind the
// first one inside that file by two sectors.
TEST_F(DerivedDiscTest, AStockCueSheetsTracksStayWithTheDerivedImage) {
    const fs::path cue = fs::path(dir_.path()) / "stock.cue";
    mod_test::write_text(fs::path(dir_.path()) / "extra.bin", std::string(2352, '\0'));
    // Written with CRLF line ends, while the expected sheet below has plain LF: the mounted sheet
    // is generated and not a copy of this text.
    mod_test::write_text(cue,
                         "FILE \"stock.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                         "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:02\r\n"
                         "FILE \"extra.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    state().stock_disc_path = cue;
    // Builds the expected first-file part. The image is named without a folder because it lies
    // beside the sheet in the cache; only track 2's index varies between the two runs.
    const std::string layout = [](const std::string& image, const std::string& track2) {
        return "FILE \"" + image +
               "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
               "    PREGAP 00:02:00\n    INDEX 01 " +
               track2 + "\n";
    }(plan_.fingerprint + ".bin", "00:00:02");
    // The stock sheet names this file relative to its own folder. The new sheet lies in the cache,
    // where that name would lead nowhere, so the full path is expected.
    const std::string extra = "FILE \"" + (fs::path(dir_.path()) / "extra.bin").string() +
                              "\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    const fs::path mounted = mods_ / "cache" / (plan_.fingerprint + ".cue");
    fs::path out;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize(out, error)) << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, mounted);
    EXPECT_EQ(mod_test::read_text(mounted), layout + extra);
    // Opening the sheet with the real reader shows that it is usable, not just equal to the
    // expected text.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(mounted.string()));
    EXPECT_EQ(reader.TrackCount(), 3u);
    EXPECT_TRUE(reader.TrackIsAudio(2));

    // Two raw sectors of 2352 bytes are two frames, so track 2 moves from 00:00:02 to 00:00:04.
    // Track 3 starts in a file of its own and keeps 00:00:00.
    const std::string longer = target_ + std::string(2 * 2352, '\x11');
    const fs::path built = fs::path(dir_.path()) / "longer.bin";
    mod_test::write_text(built, longer);
    setenv("QUELVARON_XDELTA3", decoder("cp \"" + built.string() + "\" \"$7\"").c_str(), 1);
    // The fingerprint stays the same, so the first run's image is still at the cache path; the
    // larger expected size is what makes it be built again.
    plan_.derived_discs[0].output_size = longer.size();
    plan_.derived_discs[0].output_sha256 = mod_test::sha256_hex(longer);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize(out, error)) << error;
    testing::internal::GetCapturedStdout();
    // Cuts the last nine characters, "00:00:02" and the line end, and puts the moved index in
    // their place.
    const std::string shifted = layout.substr(0, layout.size() - 9) + "00:00:04\n";
    EXPECT_EQ(mod_test::read_text(mounted), shifted + extra);
}

TEST(DerivedDiscHelpers, CueSheetsNameTheirFirstFile) {
    TempDir dir;
    const fs::path folder = fs::path(dir.path());
    // A quoted name keeps its blanks, and the first FILE line wins. An unquoted name ends at the
    // first blank, so "game disc.bin" gives "game". Keyword and extension match in either case, a
    // line with an unclosed quote is passed over, and "sub/../x.bin" is reduced to "x.bin". A path
    // that is not a cue sheet comes back as it is.
    struct Case {
        std::string name, text, want, error;
    } cases[] = {
        {"a.cue", "REM x\n  FILE \"My Game (Track 1).bin\" BINARY\nFILE \"two.bin\" BINARY\n",
         (folder / "My Game (Track 1).bin").string(), ""},
        {"b.CUE", "\tfile game disc.bin BINARY\n", (folder / "game").string(), ""},
        {"c.cue", "FILE \"unclosed\nfile sub/../x.bin BINARY\n", (folder / "x.bin").string(), ""},
        {"d.cue", "TRACK 01 MODE2/2352\n", "", "disc CUE has no source file: " + (folder / "d.cue").string()},
        {"e.bin", "", (folder / "e.bin").string(), ""},
    };
    for (const Case& c : cases) {
        mod_test::write_text(folder / c.name, c.text);
        std::string error;
        EXPECT_EQ(raw_image_path(folder / c.name, &error).string(), c.want) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::string error;
    EXPECT_EQ(raw_image_path(folder / "missing.cue", &error), fs::path());
    EXPECT_EQ(error, "cannot open disc CUE: " + (folder / "missing.cue").string());
}

// Backslashes count as escapes only when a quote follows. Thus one backslash before an inner quote
// becomes three plus the quote, and two at the end become four, because the closing quote follows
// them. An argument with a quote but no blank is quoted as well.
TEST(DerivedDiscHelpers, WindowsArgumentQuoting) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\dir\\file.bin", u"C:\\dir\\file.bin"},                 // no blank, no quote: bare
        {u"a b", u"\"a b\""},
        {u"a\\b c", u"\"a\\b c\""},                                   // a backslash before a letter stays
        {u"say \\\"hi\\\"", u"\"say \\\\\\\"hi\\\\\\\"\""},           // run doubled plus one before a quote
        {u"dir with space\\\\", u"\"dir with space\\\\\\\\\""},       // trailing run doubled
        {u"q\"", u"\"q\\\"\""},
        {u"", u""},
    };
    for (const auto& [in, want] : cases) EXPECT_TRUE(quote_windows_argument(in) == want);
}

// The user bytes of a raw image's sectors skip the 24 leading and 280
// trailing bytes of each sector; a range past the end fails.
TEST(DerivedDiscHelpers, StockRangeDigestsInBothByteSpaces) {
    TempDir dir;
    const fs::path folder = fs::path(dir.path());
    std::string raw(2 * 2352, '\0');
    // Neighbouring bytes differ and the pattern repeats only after 256, so a digest taken a few
    // bytes off would not match.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char(i * 13 + 1);
    mod_test::write_text(folder / "disc.bin", raw);
    mod_test::write_text(folder / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const fs::path cue = folder / "disc.cue";
    std::string digest, error;
    // User bytes 2040 to 2055 cross a sector: eight end sector 0 at raw offset 24 + 2040, and
    // eight begin sector 1 at 2352 + 24. The bytes between them must not enter the digest.
    ASSERT_TRUE(sha256_disc_range(cue, ModPatchTarget::disc_user, 2040, 16, digest, &error)) << error;
    EXPECT_EQ(digest, mod_test::sha256_hex(raw.substr(24 + 2040, 8) + raw.substr(2352 + 24, 8)));
    // Raw offsets skip nothing, so these four bytes run straight over the sector boundary at 2352.
    ASSERT_TRUE(sha256_disc_range(cue, ModPatchTarget::disc_raw, 2350, 4, digest, &error)) << error;
    EXPECT_EQ(digest, mod_test::sha256_hex(raw.substr(2350, 4)));

    // A failed call must leave the caller's digest as it was.
    digest = "kept";
    // Starts at 4092 and would end at 4100, four bytes past the 4096 user bytes of two sectors,
    // although its start is inside.
    EXPECT_FALSE(sha256_disc_range(cue, ModPatchTarget::disc_user, 2 * 2048 - 4, 8, digest, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    EXPECT_FALSE(sha256_disc_range(cue, ModPatchTarget::disc_raw, raw.size() - 1, 2, digest, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    EXPECT_EQ(digest, "kept");
}

}  // namespace
