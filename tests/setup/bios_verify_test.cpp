/*
 * Checks what happens to a player's BIOS choice in the launcher check, in the preparation of a
 * back end and at the start of the game. The outcome depends on the registered back ends: none
 * means a setup host, OpenBIOS alone a product that takes no retail image, and OpenBIOS with a
 * retail one a product with a choice. A toolchain beside the executable adds the building of
 * modules for other known images. The launcher check answers with a verdict and a message, while
 * the runtime returns the path to use, or an empty path that ends the start. Message boxes and
 * file picks go to g_fake_setup, which records them and plays back scripted picks.
 */
#include "setup/bios_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/process_state/process_state.h"
#include "setup/bios_image.h"
#include "setup/bios_module.h"
#include "setup/codegen_host/host_state.h"
#include "setup/path_caches.h"
#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;

class BiosVerifyTest : public SetupTest {
  protected:
    // The base set-up runs first because argv0_ has to be final: g_lnch_argv0 keeps a pointer into
    // that string.
    void SetUp() override {
        SetupTest::SetUp();
        g_lnch_argv0 = argv0_.c_str();
    }

    // The result starts out filled with 0x5A, so a field the check leaves unwritten shows up as a
    // wrong value. The return value 1 says that a verdict was written, not that the BIOS can be
    // used.
    DorvikLauncherCBiosVerify verify(const char* name) {
        DorvikLauncherCBiosVerify r;
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(ae_bios_verify(name, &r), 1);
        EXPECT_EQ(r.not_needed, 0);
        return r;
    }

    // Empty when no warning was shown, because back() on an empty list is undefined.
    std::string last_warning_title() const {
        return g_fake_setup.warnings.empty() ? "" : g_fake_setup.warnings.back().first;
    }

    // The flag given tells a BIOS passed by the caller from no choice at all; an empty result
    // means the game must not start.
    fs::path runtime(const char* chosen, bool given) {
        return resolve_bios_for_runtime(chosen, given, argv0_.c_str());
    }
};

TEST_F(BiosVerifyTest, SetupHostRuntimeAlwaysEndsWithTheNotice) {
    const std::string good = forge("bios/scph1001.bin", setup_test::kScph1001);
    // In a game's project it asks for Generate & rebuild; outside one it says
    // how to get a project, naming no Generate it cannot offer.
    for (const bool in_project : {true, false}) {
        // An empty project root stands for a setup host started outside any game project.
        std::snprintf(g_project_root, sizeof g_project_root, "%s", in_project ? exe_dir_.c_str() : "");
        // A good image, no choice and a missing file must all end alike: this program has no back
        // end that could run any of them.
        for (const char* chosen : {good.c_str(), "", "missing.bin"}) {
            g_fake_setup.warnings.clear();
            EXPECT_TRUE(runtime(chosen, *chosen != 0).empty());
            ASSERT_EQ(g_fake_setup.warnings.size(), 1u);
            const auto& w = g_fake_setup.warnings[0];
            if (in_project) {
                EXPECT_EQ(w.first, "Setup host — finish Generate & rebuild");
                EXPECT_NE(w.second.find("Or run build-release/<game> directly."), std::string::npos);
            } else {
                EXPECT_EQ(w.first, "No game project found");
                EXPECT_NE(w.second.find("To open a project"), std::string::npos);
                EXPECT_EQ(w.second.find("Generate"), std::string::npos) << w.second;
            }
        }
    }
    g_project_root[0] = '\0';
    // The resolution notes the program folder even though it ends in the notice.
    EXPECT_EQ(s_bios_exe_dir, exe_dir_.string());
    EXPECT_EQ(psx_bios_active, nullptr);
}

TEST_F(BiosVerifyTest, SetupHostLauncherCheckTable) {
    const std::string scph1001 = forge("bios/scph1001.bin", setup_test::kScph1001);
    const std::string other = forge("other.bin", setup_test::kUnknownCrc);
    // Twice the required size and an unknown CRC as well; the message speaks of the size, so the
    // size is judged first.
    const std::string big = forge("big.bin", setup_test::kUnknownCrc, 1048576);
    // On a setup host an unknown CRC of the right size stays usable and only sets the warning,
    // while a wrong size or a missing file is refused without one.
    struct Case {
        std::string name;
        int usable;
        int warning;
        const char* message;
    } cases[] = {
        {scph1001, 1, 0, "SCPH1001.BIN (CRC OK)."},
        {"SCPH1001.BIN", 1, 0, "SCPH1001.BIN (CRC OK)."},  // typed, found by token
        {other, 1, 1, "CRC32 12345678 (this build expects SCPH-1001, CRC32 37157331)."},
        {big, 0, 0, "BIOS must be exactly 524288 bytes (got 1048576). Use SCPH1001.BIN."},
        {"", 1, 0,
         "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001.BIN). Play uses "
         "build-release/ "
         "after rebuild."},
        {(exe_dir_ / "nothing.bin").string(), 0, 0, "BIOS file not found."},
        {exe_dir_.string(), 0, 0, "BIOS file not found."},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that exactly one note per check can be required.
        g_fake_setup.notes.clear();
        const DorvikLauncherCBiosVerify r = verify(c.name.c_str());
        EXPECT_EQ(r.usable, c.usable) << c.name;
        EXPECT_EQ(r.checksum_warning, c.warning) << c.name;
        EXPECT_EQ(r.needs_preparation, 0) << c.name;
        EXPECT_STREQ(r.message, c.message) << c.name;
        ASSERT_EQ(g_fake_setup.notes.size(), 1u);
        EXPECT_EQ(g_fake_setup.notes[0].first, "bios");
        // The player's message also goes to the log, word for word.
        EXPECT_EQ(g_fake_setup.notes[0].second, c.message);
    }
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
    // OpenBIOS has to be switched off before the check runs. A null name then counts as no choice,
    // and with no OpenBIOS to fall back on the verdict is not usable.
    const DorvikLauncherCBiosVerify off = [&] {
        s_openbios_allowed = 0;
        return verify(nullptr);
    }();
    EXPECT_EQ(off.usable, 0);
    EXPECT_STREQ(off.message, "PlayStation BIOS required (SCPH1001.BIN).");
}

TEST_F(BiosVerifyTest, ProductLauncherCheckTable) {
    register_product();
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    const std::string scph5500 = forge("bios/scph5500.bin", setup_test::kScph5500);
    const std::string unknown = forge("u.bin", setup_test::kUnknownCrc);

    // The checks below build on each other: first neither a toolchain nor regeneration, then
    // regeneration, then the toolchain, then a prepared module.
    DorvikLauncherCBiosVerify r = verify("");
    EXPECT_EQ(r.usable, 1);
    EXPECT_STREQ(r.message, "Using bundled OpenBIOS.");
    r = verify(retail.c_str());
    EXPECT_EQ(r.usable, 1);
    EXPECT_STREQ(r.message, "SCPH1001.BIN (CRC OK).");

    // Known retail image without module support: cannot be added.
    r = verify(scph5500.c_str());
    EXPECT_EQ(r.usable, 0);
    // The image is a known one with a good CRC, yet the warning is set, because nothing here can
    // make a back end for it.
    EXPECT_EQ(r.checksum_warning, 1);
    EXPECT_STREQ(
        r.message,
        "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, "
        "or clear the field for OpenBIOS.");
    // With regeneration possible, the same kind of refusal turns into an offer to prepare, even
    // for an image of unknown CRC.
    g_lnch_can_regen = 1;
    r = verify(unknown.c_str());
    EXPECT_EQ(r.needs_preparation, 1);
    EXPECT_STREQ(
        r.message,
        "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    g_lnch_can_regen = 0;

    // With module support: prepare once, then ready.
    make_toolchain();
    // The image refused above as impossible to add now only needs preparation, and the checksum
    // warning is gone.
    r = verify(scph5500.c_str());
    EXPECT_EQ(r.usable, 0);
    EXPECT_EQ(r.checksum_warning, 0);
    EXPECT_EQ(r.needs_preparation, 1);
    EXPECT_STREQ(r.message,
                 "SCPH-5500 (CRC OK). Prepare it once for this build (about a minute); then it is ready "
                 "every launch.");
    char err[256];
    // Keeps the builder's output out of the test log.
    setup_test::StdoutCapture stdout1;
    ASSERT_EQ(ae_bios_prepare(scph5500.c_str(), err, sizeof err, nullptr, nullptr), 1) << err;
    stdout1.text();
    psx_bios_registry_reset();  // the next start: the module is cached but not yet registered
    register_product();
    r = verify(scph5500.c_str());
    // The registry was reset and holds no back end for SCPH-5500, so the module in the cache is
    // what makes it usable.
    EXPECT_EQ(r.usable, 1);
    EXPECT_STREQ(r.message, "SCPH-5500 (CRC OK, ready).");
}

// The retail image is genuine by its CRC, so the refusal comes from the product and not from the
// file.
TEST_F(BiosVerifyTest, OpenBiosOnlyProductRefusesRetailSelection) {
    ASSERT_EQ(psx_bios_register(&g_fake_openbios_backend), 1);
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    const DorvikLauncherCBiosVerify r = verify(retail.c_str());
    EXPECT_EQ(r.usable, 0);
    EXPECT_STREQ(
        r.message,
        "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field "
        "to play.");
}

TEST_F(BiosVerifyTest, PrepareResults) {
    // Old text shows that a failure writes its reason and, further down, that success clears the
    // buffer.
    char err[64] = "stale";
    EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No BIOS selected.");
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    EXPECT_EQ(ae_bios_prepare(retail.c_str(), err, sizeof err, nullptr, nullptr), 0);
    // Preparing needs a bundled back end, so a setup host refuses even a known image.
    EXPECT_STREQ(err, "no bundled backend (setup host)");

    register_product();
    std::vector<std::pair<float, std::string>> seen;
    // The callback is a plain function pointer and cannot capture, so the list travels through the
    // user pointer.
    auto progress = [](void* user, float f, const char* text) {
        static_cast<std::vector<std::pair<float, std::string>>*>(user)->emplace_back(f, text);
    };
    EXPECT_EQ(ae_bios_prepare(retail.c_str(), err, sizeof err, progress, &seen), 1);
    EXPECT_STREQ(err, "");
    // The back end for this image is already registered, so nothing is built and a single final
    // report arrives.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0].first, 1.0f);
    EXPECT_EQ(seen[0].second, "BIOS ready.");
    // Preparing only makes the back end available; the start of the game activates it.
    EXPECT_EQ(psx_bios_active, nullptr);
    // The hook must be gone when the call returns, because its user pointer leads to a local of
    // the caller.
    EXPECT_EQ(psx_bios_module_progress_installed(), 0);
}

TEST_F(BiosVerifyTest, ProductRuntimeResolutionPaths) {
    register_product();
    const std::string shipped = forge("bios/openbios.bin", kFakeOpenBiosCrc);
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    const std::string wrong = forge("wrong.bin", setup_test::kUnknownCrc);

    // A valid chosen BIOS is used and activated.
    EXPECT_EQ(runtime(retail.c_str(), true), fs::path(retail));
    EXPECT_EQ(psx_bios_active, &g_fake_retail_backend);

    // An invalid one falls back to the shipped image when OpenBIOS is allowed...
    g_fake_setup.warnings.clear();
    // The path returned and the active back end must change together: the shipped image with the
    // retail back end would run code made for another ROM.
    EXPECT_EQ(runtime(wrong.c_str(), true), fs::path(shipped));
    EXPECT_EQ(psx_bios_active, &g_fake_openbios_backend);
    ASSERT_EQ(g_fake_setup.warnings.size(), 1u);
    EXPECT_EQ(g_fake_setup.warnings[0].first, "BIOS Mismatch");
    EXPECT_NE(
        g_fake_setup.warnings[0].second.find("That BIOS (524288 bytes, CRC32 12345678) is not an image"),
        std::string::npos);
    EXPECT_NE(g_fake_setup.warnings[0].second.find("This build accepts: SCPH-1001 (512 KB)"),
              std::string::npos);

    // ...and ends the start when it is not.
    s_openbios_allowed = 0;
    // Without OpenBIOS there is nothing to fall back on, so the wrong choice gives an empty path.
    EXPECT_TRUE(runtime(wrong.c_str(), true).empty());
    s_openbios_allowed = 1;

    // Nothing chosen: "bios.cfg" when it names an existing file, else the shipped image.
    write_cached_path(argv0_.c_str(), "bios.cfg", retail);
    // The shipped image is present too, so this shows that the remembered path goes first.
    EXPECT_EQ(runtime("", false), fs::path(retail));
    fs::remove(exe_dir_ / "bios.cfg");
    EXPECT_EQ(runtime("", false), fs::path(shipped));

    // A shipped image that differs from the shipped back end's.
    forge("bios/openbios.bin", setup_test::kUnknownCrc);
    g_fake_setup.warnings.clear();
    // The file lies in the right place, but its CRC-32 is not the one of the bundled back end, and
    // that counts the same as a missing image.
    EXPECT_TRUE(runtime("", false).empty());
    ASSERT_EQ(last_warning_title(), "Bundled BIOS Missing");
    EXPECT_EQ(
        g_fake_setup.warnings.back().second,
        "This build ships its own BIOS (OpenBIOS), but the bundled image is missing or does not match.\n\n"
        "Expected next to the executable:\nbios/openbios.bin\n\nReinstall or rebuild.");
}

TEST_F(BiosVerifyTest, OpenBiosOnlyProductIgnoresChosenBiosAndCache) {
    ASSERT_EQ(psx_bios_register(&g_fake_openbios_backend), 1);
    const std::string shipped = forge("bios/openbios.bin", kFakeOpenBiosCrc);
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    // The retail image is offered in both ways, as the choice and in the remembered path; neither
    // may win, and no warning appears.
    write_cached_path(argv0_.c_str(), "bios.cfg", retail);
    EXPECT_EQ(runtime(retail.c_str(), true), fs::path(shipped));
    EXPECT_TRUE(g_fake_setup.warnings.empty());
}

TEST_F(BiosVerifyTest, PickerCancelWrongPickAndHeadlessHint) {
    register_product();
    // With OpenBIOS off the start cannot fall back to the shipped image, so the picker is the one
    // way left.
    s_openbios_allowed = 0;
    s_picker_game_name = "Test Game";
    const std::string retail = forge("bios/scph1001.bin", setup_test::kScph1001);
    const std::string wrong = forge("wrong.bin", setup_test::kUnknownCrc);

    // Headless and nothing scripted: the picker's hint names --bios.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime("", false).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Test Game — PlayStation BIOS needed: Test Game requires a PlayStation BIOS."),
              std::string::npos);
    EXPECT_NE(
        err.find("cannot prompt for 'Test Game — Step 1 of 2: select PlayStation BIOS (SCPH-1001 (512 KB))'"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --bios <path>"), std::string::npos);
    EXPECT_TRUE(g_fake_setup.infos.empty());  // headless: printed, no box

    // A wrong pick warns and reopens the picker; the good one is remembered.
    g_headless = 0;
    // The picks are used up in this order: the first opening of the picker gets the wrong file,
    // the second the good one.
    g_fake_setup.picks = {wrong, retail};
    g_fake_setup.warnings.clear();
    EXPECT_EQ(runtime("", false), fs::path(retail));
    // The introduction appears once, although the picker opens twice.
    EXPECT_EQ(g_fake_setup.infos.size(), 1u);
    ASSERT_EQ(g_fake_setup.warnings.size(), 1u);
    EXPECT_EQ(g_fake_setup.warnings[0].first, "BIOS Mismatch");
    // Only the accepted file is written to the remembered path, so the next start does not trip
    // over the wrong pick.
    EXPECT_EQ(read_cached_path(argv0_.c_str(), "bios.cfg"), fs::path(retail));
    // The list was not cleared after the headless attempt: one request from there and two from
    // here make three.
    ASSERT_EQ(g_fake_setup.pick_options.size(), 3u);
    EXPECT_EQ(g_fake_setup.pick_options[2], "--bios");
}

TEST_F(BiosVerifyTest, KnownUncachedImagePreparesBeforeBuildingThenStartsQuietly) {
    register_product();
    make_toolchain();
    // The notice appears as a box only when the program is not headless, and the box is what this
    // case reads.
    g_headless = 0;
    const std::string scph5500 = forge("bios/scph5500.bin", setup_test::kScph5500);
    setup_test::StdoutCapture stdout2;
    // The two streams are caught apart: the notice goes to stderr, the builder's line to stdout.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime(scph5500.c_str(), true), fs::path(scph5500));
    const std::string out = stdout2.text();
    // Both texts are fetched before the first ASSERT. An ASSERT returns at once, and a stderr
    // capture left open would make the next one abort the test program.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_fake_setup.infos.size(), 1u);
    EXPECT_EQ(g_fake_setup.infos[0].first, "Preparing your BIOS");
    EXPECT_EQ(g_fake_setup.infos[0].second,
              "SCPH-5500 is not part of this build, so it will be compiled from your own image now. This "
              "happens once "
              "and can take a minute; the game starts when it finishes.");
    EXPECT_NE(err.find("Preparing your BIOS: SCPH-5500"), std::string::npos);
    EXPECT_NE(out.find("building SCPH5500 backend"), std::string::npos);
    ASSERT_NE(psx_bios_active, nullptr);
    // One call did it all: it built the module, registered it and made it active.
    EXPECT_EQ(psx_bios_active->image->crc32, setup_test::kScph5500);

    // Next start: cached, no notice, no build.
    psx_bios_registry_reset();
    register_product();
    g_fake_setup.infos.clear();
    setup_test::StdoutCapture stdout3;
    EXPECT_EQ(runtime(scph5500.c_str(), true), fs::path(scph5500));
    const std::string out2 = stdout3.text();
    EXPECT_TRUE(g_fake_setup.infos.empty());
    // The build line seen in the first start is missing, so the module came from the cache.
    EXPECT_EQ(out2.find("building"), std::string::npos);
}

TEST_F(BiosVerifyTest, FailedBuildWarnsBiosNotPrepared) {
    register_product();
    make_toolchain();
    setenv("STANDIN_BUILD_EXIT", "2", 1);
    const std::string scph5500 = forge("bios/scph5500.bin", setup_test::kScph5500);
    // The resolution normally fills this in; the case calls the launch check directly and has to
    // name the program folder itself, or the toolchain and cache would not be found.
    s_bios_exe_dir = exe_dir_.string();
    setup_test::StdoutCapture stdout4;
    EXPECT_FALSE(validate_bios_for_launch(scph5500));
    stdout4.text();
    // Removed before the ASSERT below, which could otherwise return and leave later builds in this
    // process failing as well.
    unsetenv("STANDIN_BUILD_EXIT");
    ASSERT_EQ(last_warning_title(), "BIOS Not Prepared");
    // The exit code 2 set above has to reach the player's message, together with the way to go on
    // without this BIOS.
    EXPECT_EQ(g_fake_setup.warnings.back().second,
              "Could not build a backend for this BIOS: bios_module_build.py exited 2 (see log above)\n\nSee "
              "the log "
              "beside the executable. Clear the BIOS field to play on the bundled OpenBIOS.");
}

TEST_F(BiosVerifyTest, UnreadableBiosAtLaunchIsAMismatchOfZeroBytes) {
    register_product();
    EXPECT_FALSE(validate_bios_for_launch(exe_dir_ / "gone.bin"));
    ASSERT_EQ(last_warning_title(), "BIOS Mismatch");
    // With a start position of 0, rfind tests only the beginning of the text. A file that cannot
    // be read counts as 0 bytes with CRC 0, so it takes the ordinary mismatch path and needs no
    // message of its own.
    EXPECT_EQ(g_fake_setup.warnings.back().second.rfind("That BIOS (0 bytes, CRC32 00000000)", 0), 0u);
}

}  // namespace
