/*
 * Checks where arm_text_image_guard takes the program text from. A local executable comes first,
 * then the boot program that the disc's configuration names, and with neither it prints a warning
 * and registers nothing. Tests compare the printed line with the base address and bytes that
 * reached g_fake_disc.
 */
#include "setup/disc/text_image_guard.h"

#include <sys/stat.h>

#include <algorithm>

#include "disc_test_support.h"

using namespace disc_test;

namespace {

constexpr char kNotArmed[] =
    "quelvaron: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
    "will "
    "be conservative\n";

// Byte i is seed + 7 * i modulo 256, so seed 9 starts 9, 16, 23. Local text uses seed 9 and disc
// text seed 1, which lets a test tell from the bytes which source was used.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

class TextImageGuard : public DiscTest {
  protected:
    // 3000 bytes are 0xBB8, hence the range ends such as 0x80010BB8 in the expected lines.
    const std::vector<uint8_t> disc_text = pattern(3000, 1);
    fs::path disc_with_cnf(const std::string& cnf, const std::string& name = "game.iso") {
        write_file(dir / name, build_iso_user_data(game_layout(cnf, "SLUS_012.34", disc_text)));
        return dir / name;
    }
    // `bytes` is the size of the whole file. The first 2048 are a zeroed header and the rest is
    // text, so 2048 + 16 gives 16 bytes of text.
    fs::path local_exe(size_t bytes) {
        std::vector<uint8_t> exe(2048, 0);
        // The minimum keeps the subtraction from wrapping round when the file is smaller than a
        // header.
        const std::vector<uint8_t> text = pattern(bytes - std::min<size_t>(bytes, 2048), 9);
        exe.resize(std::min<size_t>(bytes, 2048));
        exe.insert(exe.end(), text.begin(), text.end());
        write_file(dir / "local" / "SLUS_012.34", exe);
        return dir / "local" / "SLUS_012.34";
    }
    std::string arm(const fs::path& exe, uint32_t address, const fs::path& disc) {
        return captured_stdout([&] { arm_text_image_guard(exe.string(), address, disc.string()); });
    }
};

TEST_F(TextImageGuard, LocalExecutableTextIsRegistered) {
    fs::create_directories(dir / "local");
    const fs::path disc = disc_with_cnf(boot_line("SLUS_012.34"));
    // The message prints the address as passed, while the registration below uses it without the
    // 0x80000000 segment bit.
    EXPECT_EQ(arm(local_exe(2048 + 16), 0x80010000u, disc),
              "quelvaron: text image guard armed (0x80010000..0x80010010, local EXE)\n");
    EXPECT_EQ(g_fake_disc.text_base, 0x00010000u);  // the physical RAM address
    EXPECT_EQ(g_fake_disc.text, pattern(16, 9));
}

TEST_F(TextImageGuard, HeaderOnlyOrUnreadableExecutableFallsBackToTheDisc) {
    fs::create_directories(dir / "local");
    const fs::path disc = disc_with_cnf(boot_line("SLUS_012.34"));
    const std::string armed =
        "quelvaron: text image guard armed (0x00010000..0x00010BB8, disc SLUS_012.34)\n";
    // A file of exactly 2048 bytes has a header and no text, which counts the same as having no
    // file.
    EXPECT_EQ(arm(local_exe(2048), 0x10000u, disc), armed);
    EXPECT_EQ(g_fake_disc.text, disc_text);
    EXPECT_EQ(arm(dir / "missing" / "SLUS_012.34", 0x10000u, disc), armed);
    EXPECT_EQ(g_fake_disc.text_registrations, 2);
}

// A FIFO as the local copy is not waited on, and a disc whose directory
// claims a program of 3 GB gets nothing allocated for it.
TEST_F(TextImageGuard, HostileFilesAreNotRead) {
    fs::create_directories(dir / "local");
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang here.
    ASSERT_EQ(mkfifo((dir / "local" / "SLUS_012.34").c_str(), 0600), 0);
    std::vector<uint8_t> iso = build_iso_user_data(game_layout(boot_line("SLUS_012.34"), "SLUS_012.34", disc_text));
    const std::string name = "SLUS_012.34;1";
    const auto at = std::search(iso.begin(), iso.end(), name.begin(), name.end());
    ASSERT_NE(at, iso.end());
    const size_t record = size_t(at - iso.begin()) - 33;  // the name follows a record's 33 fixed bytes
    const uint8_t huge[8] = {0x00, 0x00, 0x00, 0xC0, 0xC0, 0x00, 0x00, 0x00};  // 0xC0000000 both-endian
    // Offset 10 of an ISO 9660 directory record holds the file's length, first little-endian and
    // then big-endian, so both copies must be changed.
    std::copy(huge, huge + 8, iso.begin() + std::ptrdiff_t(record + 10));
    write_file(dir / "lying.iso", iso);
    EXPECT_EQ(arm(dir / "local" / "SLUS_012.34", 0x80010000u, dir / "lying.iso"), kNotArmed);
    EXPECT_EQ(g_fake_disc.text_registrations, 0);
}

TEST_F(TextImageGuard, BootNameFromSystemCnf) {
    struct Case {
        std::string cnf;
        bool armed;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_012.34;1\r\n", true},
        {"BOOT = CDROM:\\SLUS_012.34;1\r\n", true},
        {"BOOT=CdRom:/SLUS_012.34", true},
        {"BOOT = cdrom:\\\\DIR\\SLUS_012.34;1", true},  // only the part after the last separator
        {"BOOT = cdrom0:\\SLUS_012.34;1\r\n", false},   // another device name
        {"BOOT = cdrom:\\SLUS_999.99;1\r\n", false},    // not on the disc
        {"garbage without a device", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own image file, d0.iso, d1.iso and so on.
        const fs::path disc = disc_with_cnf(c.cnf, "d" + std::to_string(n++) + ".iso");
        // With no local executable named, the disc is the only possible source.
        const std::string out = arm("", 0x80010000u, disc);
        EXPECT_EQ(out, c.armed
                           ? "quelvaron: text image guard armed (0x80010000..0x80010BB8, disc SLUS_012.34)\n"
                           : kNotArmed)
            << c.cnf;
    }
}

TEST_F(TextImageGuard, NothingToReadGivesOnlyTheWarning) {
    EXPECT_EQ(arm("", 0x80010000u, ""), kNotArmed);
    EXPECT_EQ(arm(dir / "none.exe", 0x80010000u, dir / "none.cue"), kNotArmed);
    EXPECT_EQ(g_fake_disc.text_registrations, 0);
}

}  // namespace
