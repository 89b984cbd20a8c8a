/*
 * Tests reading a PS-X EXE from a buffer or a file, the header checks, and the later trimming of
 * the image to a configured text size. Most inputs come from make_exe, which builds an executable
 * from a small spec; tests then cut, extend or patch its bytes to reach one rule. Messages are
 * mostly compared in full, so sizes and addresses in them are checked as well. Warnings that don't
 * refuse a file are read from captured stderr or from the error string.
 */
#include "config/psx_exe.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace Quelvaron;
using config_test::ExeSpec;
using config_test::make_exe;

namespace {

// Copies just the header out of a built executable, so header rules can be tested without the size
// and BSS checks of a full parse.
PS1ExeHeader header_of(const ExeSpec& spec) {
    PS1ExeHeader h;
    const std::vector<uint8_t> bytes = make_exe(spec);
    std::copy(bytes.begin(), bytes.begin() + kPsxExeHeaderSize, h.bytes.begin());
    return h;
}

// A header can be accepted and still leave a warning in the error string. The "ok: " prefix keeps
// that apart from a refusal, and "ok: " with nothing after it means no warning.
std::string header_error(const PS1ExeHeader& h) {
    std::string error;
    return PS1ExeParser::validate_header(h, error) ? "ok: " + error : error;
}

}  // namespace

TEST(PsxExeParser, BufferSizeLimits) {
    std::string error;
    // The minimum is the 2048-byte header plus one 4-byte instruction, so 2051 is one byte short.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(std::vector<uint8_t>(2051), error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    const auto exe = PS1ExeParser::parse_buffer(make_exe({.size = 4}), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->image.size(), 4u);

    std::vector<uint8_t> cut = make_exe({.size = 0x800});
    cut.pop_back();
    EXPECT_FALSE(PS1ExeParser::parse_buffer(cut, error));
    EXPECT_EQ(error, "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4095");
}

TEST(PsxExeParser, LongerBufferDropsAndReportsTrailingBytes) {
    std::string error;
    testing::internal::CaptureStderr();
    const auto exe = PS1ExeParser::parse_buffer(make_exe({.size = 0x800, .trailing = 16}), error);
    // Ends the capture before the assertion, which could otherwise leave the test with stderr
    // still redirected.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->image.size(), 0x800u);
    EXPECT_EQ(log,
              "quelvaron: PS-X EXE is 4112 bytes on disc; header declares 4096 (2048 + 2048). Using the "
              "header-declared "
              "program length and ignoring 16 trailing bytes.\n");
}

TEST(PsxExeParser, HeaderChecksInOrder) {
    PS1ExeHeader bad_magic = header_of({});
    bad_magic.bytes[0] = 'X';
    EXPECT_EQ(header_error(bad_magic), "Invalid magic identifier. Expected 'PS-X EXE', got 'XS-X EXE'");

    // The first two cases sit on either side of the limit: 0x80010000 + 0x7F0000 ends exactly at
    // 0x80800000 and passes, while four bytes more is refused. The 0x800004 case would also run
    // past RAM, but reports its size, so that check comes first. An entry point outside the loaded
    // range is a warning, not an error.
    const struct {
        ExeSpec spec;
        const char* expected;
    } cases[] = {
        {{.load = 0x80010000, .entry = 0x80010000, .size = 0x7F0000}, "ok: "},
        {{.load = 0x80010000, .entry = 0x80010000, .size = 0x7F0004},
         "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)"},
        {{.load = 0x80800000},
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.load = 0xC0000000},
         "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.size = 0}, "Invalid file size: 0 bytes"},
        {{.load = 0x80000000, .entry = 0x80000000, .size = 0x800004},
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {{.entry = 0x1F000000},
         "Invalid entry point 0x1F000000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {{.load = 0x00010000, .entry = 0x80010000},
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an "
         "image has "
         "one link segment"},
        {{.load = 0x80010000, .entry = 0x80000000},
         "ok: Warning: Entry point 0x80000000 is outside loaded range [0x80010000, 0x80010800). This may "
         "indicate "
         "overlay-based loading."},
    };
    for (const auto& c : cases) EXPECT_EQ(header_error(header_of(c.spec)), c.expected);
}

TEST(PsxExeParser, BssPlacement) {
    std::vector<uint8_t> bytes = make_exe({.load = 0x80010000, .entry = 0x80010000, .size = 0x800});
    // Writes start and size as little-endian words into a copy, so each call begins from the same
    // unpatched executable.
    auto with_bss = [&](uint32_t start, uint32_t size) {
        std::vector<uint8_t> b = bytes;
        for (int i = 0; i < 4; ++i) {
            b[kExeBssStartOffset + i] = static_cast<uint8_t>(start >> (8 * i));
            b[kExeBssSizeOffset + i] = static_cast<uint8_t>(size >> (8 * i));
        }
        return b;
    };
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(with_bss(0x80010800, 0x100), error))
        << error;  // right after the code
    // This range ends at 0x8000F100 and doesn't touch the code; starting below the load address is
    // enough to be refused.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(with_bss(0x8000F000, 0x100), error));
    EXPECT_EQ(error, "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)");
    // The first 0x400 bytes of this range lie on loaded words that aren't zero, and the rest falls
    // after the image.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(with_bss(0x80010400, 0x800), error));
    EXPECT_EQ(error,
              "BSS section [0x80010400, 0x80010C00) overlaps non-zero code/data [0x80010000, 0x80010800)");

    std::vector<uint8_t> zero_tail = with_bss(0xA0010400, 0x800);  // KSEG1 alias of the same words
    // Clears the image from offset 0x400, which is where the BSS starts relative to the load
    // address. Overlap is allowed when the shared words are already zero, and the KSEG1 start must
    // be matched to the KSEG0 image for this to be seen.
    std::fill(zero_tail.begin() + kPsxExeHeaderSize + 0x400, zero_tail.end(), 0);
    EXPECT_TRUE(PS1ExeParser::parse_buffer(zero_tail, error)) << error;
}

TEST(PsxExeParser, FileReadingMatchesBufferReading) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("missing.exe"), error));
    EXPECT_EQ(error, "Failed to open file: " + dir.file("missing.exe"));

    config_test::write_bytes(dir.file("small.exe"), std::vector<uint8_t>(100));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("small.exe"), error));
    EXPECT_EQ(error, "File too small: 100 bytes (minimum 2052 bytes)");

    std::vector<uint8_t> cut = make_exe({.size = 0x1000});
    // Eight bytes short of the 6144 the header calls for, hence 6136 in the message.
    cut.resize(cut.size() - 8);
    config_test::write_bytes(dir.file("cut.exe"), cut);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("cut.exe"), error));
    EXPECT_EQ(error, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6136");

    config_test::write_bytes(dir.file("long.exe"), make_exe({.size = 0x1000, .trailing = 4}));
    testing::internal::CaptureStderr();
    const auto exe = PS1ExeParser::parse_file(dir.file("long.exe"), error);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ignoring 4 trailing bytes"), std::string::npos);
    ASSERT_TRUE(exe) << error;
    // make_exe fills the program with 0x11, so this shows that neither header bytes nor the 4
    // trailing bytes got into the image.
    EXPECT_EQ(exe->image, std::vector<uint8_t>(0x1000, 0x11));
}

TEST(PsxExeParser, AnalysisGuardNeedsMarkerLengthAndRoom) {
    // Puts the marker and a length into an otherwise ordinary header, so the length and the
    // program size passed alongside decide the result.
    auto guarded = [](uint32_t length) {
        PS1ExeHeader h = header_of({});
        std::memcpy(h.bytes.data() + kExeGuardMarkerOffset, "QVLNGRD1", 8);
        h.set_word(kExeGuardLengthOffset, length);
        return h;
    };
    EXPECT_EQ(decode_analysis_guard_bytes(guarded(4096), 4096), 0u);  // no instruction would remain
    EXPECT_EQ(decode_analysis_guard_bytes(guarded(4096), 8192), 4096u);
    // 6 is not a whole number of instructions. 4100 is, and it fits in 8192, but it is still
    // refused where 4096 is accepted. A refused guard reads as 0, the same as a header without the
    // marker.
    EXPECT_EQ(decode_analysis_guard_bytes(guarded(6), 8192), 0u);
    EXPECT_EQ(decode_analysis_guard_bytes(guarded(4100), 8192), 0u);
    EXPECT_EQ(decode_analysis_guard_bytes(header_of({}), 8192), 0u);

    std::vector<uint8_t> bytes = make_exe({.size = 0x2000});
    std::memcpy(bytes.data() + kExeGuardMarkerOffset, "QVLNGRD1", 8);
    // Sets the second byte of a little-endian word, which makes the length 0x100.
    bytes[kExeGuardLengthOffset + 1] = 0x01;  // 0x100
    std::string error;
    const auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->analysis_guard_bytes, 0x100u);
}

TEST(PsxExeParser, StaticAnalysisBound) {
    std::string error;
    auto exe_of = [&](uint32_t size) {
        auto exe = PS1ExeParser::parse_buffer(
            make_exe({.load = 0x80010000, .entry = 0x80010000, .size = size}), error);
        EXPECT_TRUE(exe) << error;
        return *exe;
    };

    PS1Executable exe = exe_of(0x2800);
    // 0x2800 rounded up to 4 KiB is 0x3000, so this larger size is accepted as a reservation and
    // the image keeps its real length.
    EXPECT_TRUE(apply_static_analysis_bound(exe, 0x3000, error)) << error;  // the page-rounded reservation
    EXPECT_EQ(exe.image.size(), 0x2800u);
    EXPECT_EQ(exe.header.program_size(), 0x2800u);

    EXPECT_FALSE(apply_static_analysis_bound(exe, 0x2C00, error));
    EXPECT_EQ(error,
              "game.text_size 0x2C00 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded "
              "reservation");

    // Set by hand to show that trimming clears it. The image, the header's program size and the
    // guard have to change together, or they would describe different lengths.
    exe.analysis_guard_bytes = 0x100;
    EXPECT_TRUE(apply_static_analysis_bound(exe, 0x2000, error)) << error;
    EXPECT_EQ(exe.image.size(), 0x2000u);
    EXPECT_EQ(exe.header.program_size(), 0x2000u);
    EXPECT_EQ(exe.analysis_guard_bytes, 0u);

    // 0x7F0004 is also larger than the image, but gets the RAM message, so that limit is checked
    // before the comparison with the file size. 0x2400 is smaller than the image and
    // instruction-aligned, so the page rule is what stops it.
    const struct {
        uint32_t text_size;
        const char* expected;
    } refusals[] = {
        {0, "game.text_size must be nonzero"},
        {0x1002, "game.text_size 0x1002 is not instruction-aligned"},
        {0x7F0004, "game.text_size 0x7F0004 extends past PS1 RAM"},
        {0x2400, "truncated game.text_size 0x2400 must be 4 KiB page-aligned"},
    };
    for (const auto& r : refusals) {
        // A successful bound changes the executable in place, so each case gets its own.
        PS1Executable e = exe_of(0x2800);
        EXPECT_FALSE(apply_static_analysis_bound(e, r.text_size, error));
        EXPECT_EQ(error, r.expected);
    }

    auto late_entry = PS1ExeParser::parse_buffer(make_exe({.entry = 0x80011800, .size = 0x2000}), error);
    ASSERT_TRUE(late_entry) << error;
    // 0x1000 is page-aligned and smaller than the image, which leaves the entry point as the
    // reason for refusal.
    EXPECT_FALSE(apply_static_analysis_bound(*late_entry, 0x1000, error));
    EXPECT_EQ(error, "game.text_size 0x1000 excludes entry_pc 0x80011800");
}
