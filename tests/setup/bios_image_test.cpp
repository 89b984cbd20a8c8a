/*
 * Checks how a BIOS image is found, read and identified: a typed name is resolved to a path,
 * nearby folders are searched for a retail image, and the size and CRC of a file select its back
 * end. The tests forge files with a chosen CRC below the executable's folder, which lies directly
 * inside root_, so a "../" name ends up beside it. Results depend on the registry: a test that
 * does not call register_product starts as a setup host with nothing registered.
 */
#include "setup/bios_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/bios_module.h"
#include "support/unprivileged.h"
#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;

class BiosImageTest : public SetupTest {
  protected:
    // Runs with the current folder at `dir`, restoring it afterwards.
    template <typename Fn>
    void in_folder(const fs::path& dir, Fn fn) {
        // The current folder belongs to the whole process. A failed ASSERT inside fn returns only
        // from fn, so the old folder is still restored for later tests.
        const fs::path old = fs::current_path();
        fs::current_path(dir);
        fn();
        fs::current_path(old);
    }
};

// The token is the part of the file name after its last dash, without the extension and in upper
// case. So "psx-scph1001.bin" gives "SCPH1001", "SCPH-1001.BIN" gives only "1001", and a dash at
// the very end gives an empty token.
TEST(BiosModelToken, Table) {
    struct Case {
        const char* name;
        const char* token;
    } cases[] = {
        {"scph1001.bin", "SCPH1001"}, {"psx-scph1001.bin", "SCPH1001"},
        {"SCPH-1001.BIN", "1001"},    {"/a/b/Scph5500.rom", "SCPH5500"},
        {"plain", "PLAIN"},           {"trailing-.bin", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuelvaronV4::bios_model_token(c.name), c.token) << c.name;
    EXPECT_STREQ(psx_expected_bios_label(), "SCPH1001.BIN");
}

TEST_F(BiosImageTest, ResolveByTokenAndSearch) {
    const std::string in_bios = forge("bios/scph1001.bin", setup_test::kScph1001);
    // Typed name found through the token scan of the executable's "bios" folder.
    EXPECT_EQ(resolve_bios_path("SCPH1001.BIN", argv0_.c_str()), fs::path(in_bios));
    // Token 1001 matches psx-1001.rom but not scph1001.bin.
    EXPECT_EQ(resolve_bios_path("SCPH-1001.BIN", argv0_.c_str()), fs::path("SCPH-1001.BIN"));
    // Now a file with the token 1001 exists. Tokens are compared whole, which is why scph1001.bin,
    // although it contains 1001, did not match above.
    const std::string rom = forge("bios/psx-1001.rom", setup_test::kScph1001);
    EXPECT_EQ(resolve_bios_path("SCPH-1001.BIN", argv0_.c_str()), fs::path(rom));
    // A relative name found upward from the executable's folder.
    forge("../shared/x.bin", setup_test::kUnknownCrc);
    EXPECT_EQ(resolve_bios_path("shared/x.bin", argv0_.c_str()), root_ / "shared/x.bin");
    // Absolute and missing: unchanged. Relative and found nowhere: unchanged, still relative.
    EXPECT_EQ(resolve_bios_path("/no/such/zz.bin", argv0_.c_str()), fs::path("/no/such/zz.bin"));
    EXPECT_EQ(resolve_bios_path("nowhere/zz.bin", argv0_.c_str()), fs::path("nowhere/zz.bin"));
    EXPECT_TRUE(resolve_bios_path("", argv0_.c_str()).empty());
    // Null is treated like an empty name and gives an empty path.
    EXPECT_TRUE(resolve_bios_path(nullptr, argv0_.c_str()).empty());
    // Under "quelvaron-v4" of an ancestor.
    forge("../quelvaron-v4/deep/v.bin", setup_test::kUnknownCrc);
    EXPECT_EQ(resolve_bios_path("deep/v.bin", argv0_.c_str()), root_ / "quelvaron-v4/deep/v.bin");
}

TEST_F(BiosImageTest, RelativeNameExistingFromCurrentFolderIsMadeAbsolute) {
    forge("here/mine.bin", setup_test::kUnknownCrc);
    in_folder(exe_dir_ / "here", [&] {
        // The executable path points to another folder, so the file can be found only from the
        // current one.
        EXPECT_EQ(resolve_bios_path("mine.bin", "/elsewhere/quelvaron"), exe_dir_ / "here" / "mine.bin");
    });
}

TEST_F(BiosImageTest, SetupHostDiscoveryAcceptsOnlyTheScph1001Image) {
    forge("bios/SCPH1001.BIN", setup_test::kUnknownCrc);             // right name, wrong CRC: skipped
    // 524288 bytes is 512 KiB; four bytes more must rule the file out whatever its CRC.
    forge("bios/scph-1001.bin", setup_test::kScph1001, 524288 + 4);  // right CRC? no: wrong size
    const std::string good = forge("system/scph1001.bin", setup_test::kScph1001);
    EXPECT_EQ(discover_retail_bios_near(argv0_.c_str()), fs::path(good));
    // With the good image gone the two decoys are all that is left, and the search must come back
    // empty instead of settling for one of them.
    fs::remove(good);
    EXPECT_TRUE(discover_retail_bios_near(argv0_.c_str()).empty());
    const std::string above = forge("../firmware/SCPH-1001.BIN", setup_test::kScph1001);
    // Paths compare as text, so the "../" in the forged name has to be resolved before the two can
    // be equal.
    EXPECT_EQ(discover_retail_bios_near(argv0_.c_str()), fs::weakly_canonical(above));
}

TEST_F(BiosImageTest, ProductDiscoveryTakesRetailBackEndsOnly) {
    register_product();
    const std::string shipped =
        forge("bios/SCPH1001.BIN", kFakeOpenBiosCrc);  // a bundled image is not retail
    const std::string retail = forge("scph1001.bin", setup_test::kScph1001);
    // The file in the bios folder has the expected retail name but the CRC of the bundled image.
    // The content decides, so the search goes past it.
    EXPECT_EQ(discover_retail_bios_near(argv0_.c_str()), fs::path(retail));
    (void)shipped;
}

TEST_F(BiosImageTest, IdentificationOutputsAndLimits) {
    register_product();
    // Start values that no step would produce by chance; a later check that still finds them
    // proves that the output was left alone.
    uint32_t crc = 0xDEAD;
    uint64_t size = 77;
    EXPECT_EQ(bios_backend_for_file(exe_dir_ / "none.bin", &crc, &size), nullptr);
    EXPECT_EQ(crc, 0xDEADu);
    EXPECT_EQ(size, 77u);
    write_text(exe_dir_ / "empty.bin", "");
    // An empty file differs from a missing one: its size is reported as 0, while the CRC is still
    // not written.
    EXPECT_EQ(bios_backend_for_file(exe_dir_ / "empty.bin", &crc, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(crc, 0xDEADu);
    const std::string retail = forge("r.bin", setup_test::kScph1001);
    EXPECT_EQ(bios_backend_for_file(retail, &crc, &size), &g_fake_retail_backend);
    EXPECT_EQ(crc, setup_test::kScph1001);
    EXPECT_EQ(size, 524288u);
    // Above 8 MiB: refused before reading, size still reported.
    crc = 0xDEAD;
    const fs::path big = exe_dir_ / "big.bin";
    write_text(big, "");
    fs::resize_file(big, 8388609);
    // One byte over the limit. The untouched CRC shows that the content was not hashed.
    EXPECT_EQ(bios_backend_for_file(big, &crc, &size), nullptr);
    EXPECT_EQ(size, 8388609u);
    EXPECT_EQ(crc, 0xDEADu);
}

// A FIFO with no writer used to block the open forever; a folder and a file
// its user may not read are refused as well, and none is changed.
TEST_F(BiosImageTest, OnlyRegularFilesAreRead) {
    const fs::path fifo = exe_dir_ / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = exe_dir_ / "folder.bin";
    fs::create_directory(folder);
    for (const fs::path& path : {fifo, folder}) {
        SCOPED_TRACE(path.string());
        std::vector<uint8_t> image;
        uint64_t size = 77;
        EXPECT_FALSE(psx_bios_read_image(path.string(), &image, &size));
        EXPECT_TRUE(image.empty());
        // Both outputs are optional, and null is accepted for either.
        EXPECT_EQ(bios_backend_for_file(path, nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(folder));

    // A whole image its user may not read.
    const std::string locked = forge("locked.bin", setup_test::kScph1001);
    fs::permissions(locked, fs::perms::none);
    // Other users need access to the folder itself; otherwise the read would fail at root_ and say
    // nothing about the permissions of the file.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::vector<uint8_t> image;
    uint64_t size = 0;
    {
        // Root may read a file whatever its permission bits, so the check means something only
        // under another user. The block limits the change to this one read.
        test_support::Unprivileged as_nobody;
        if (!as_nobody.dropped()) GTEST_SKIP() << "no user but root to read as";
        EXPECT_FALSE(psx_bios_read_image(locked, &image, &size));
    }
    EXPECT_TRUE(image.empty());
}

TEST_F(BiosImageTest, AcceptedImagesText) {
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
    // A bundled back end does not change the text; only a retail one adds a name to the list.
    ASSERT_EQ(psx_bios_register(&g_fake_openbios_backend), 1);
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
    ASSERT_EQ(psx_bios_register(&g_fake_retail_backend), 1);
    EXPECT_EQ(bios_accepted_images(), "SCPH-1001 (512 KB)");
    make_toolchain();
    // The toolchain is looked up through this folder. Once it is set, images that can be built are
    // listed too, and SCPH-1001, already registered, appears once and without the build note.
    s_bios_exe_dir = exe_dir_.string();
    EXPECT_EQ(
        bios_accepted_images(),
        "SCPH-1001 (512 KB), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, built on first use), "
        "SCPH-5552 (512 KB, built on first use)");
}

TEST_F(BiosImageTest, ResolveRomScansBesideThenBiosFolder) {
    const std::string in_bios = forge("bios/SCPH5500.BIN", setup_test::kScph5500);
    EXPECT_EQ(QuelvaronV4::resolve_bios_rom(exe_dir_ / "scph5500.bin"), fs::path(in_bios));
    const std::string beside = forge("x-scph5500.rom", setup_test::kScph5500);
    // Both files now match the token, and the one beside the requested path wins over the one in
    // the bios folder.
    EXPECT_EQ(QuelvaronV4::resolve_bios_rom(exe_dir_ / "scph5500.bin"), fs::path(beside));
    EXPECT_EQ(QuelvaronV4::resolve_bios_rom(beside), fs::path(beside));  // existing file: itself
    write_text(exe_dir_ / "bios" / "SCPH5501.txt", "not an image");
    // The token matches, but a ".txt" file is not taken as an image, so the requested path comes
    // back unchanged even though nothing exists there.
    EXPECT_EQ(QuelvaronV4::resolve_bios_rom(exe_dir_ / "scph5501.bin"), exe_dir_ / "scph5501.bin");
}

}  // namespace
