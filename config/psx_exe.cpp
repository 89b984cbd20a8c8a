/*
 * Parses a PS-X EXE from memory or from a file into a header and exactly the program bytes the
 * header declares. Both routes check the header before trusting its size, compare that size with
 * the bytes available, and meet in finish, which builds the executable and validates it as a
 * whole. Failures return false or an empty optional with the reason in the caller's error string.
 * apply_static_analysis_bound is a later, separate step that may shorten an already parsed
 * program.
 */
#include "config/psx_exe.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/plat_file.h"

namespace Quelvaron {

namespace {

constexpr char kMagic[] = "PS-X EXE";
constexpr uint32_t kSegmentMask = 0xE0000000u;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Bits 23 to 28. With these clear, what remains below the segment bits is an offset under 8 MiB.
constexpr uint32_t kMirrorBits = 0x1F800000u;
constexpr uint32_t kPage = 4096;

// Accepts the three segments through which main RAM is seen. 0x807FFFFC passes; 0x80800000 fails
// because bit 23 is set.
bool in_main_ram(uint32_t address) {
    const uint32_t segment = address & kSegmentMask;
    const bool ram_segment = segment == 0x00000000u || segment == 0x80000000u || segment == 0xA0000000u;
    return ram_segment && (address & kMirrorBits) == 0;
}

const char* segment_name(uint32_t address) {
    switch (address & kSegmentMask) {
        case 0x80000000u:
            return "KSEG0";
        case 0xA0000000u:
            return "KSEG1";
        // The callers pass addresses that in_main_ram has accepted, so only segment 0 is left
        // here.
        default:
            return "KUSEG";
    }
}

// 0x1800 becomes 0x2000, and 0x2000 stays as it is. The 64-bit type keeps the addition from
// wrapping for sizes near 4 GiB.
uint64_t page_round_up(uint64_t size) {
    return (size + kPage - 1) / kPage * kPage;
}

// Checks 1..6 of the header; check 7 is a warning kept apart.
bool header_is_sound(const PS1ExeHeader& h, std::string& error) {
    // Compares the eight letters only, without the closing zero of kMagic.
    if (std::memcmp(h.bytes.data() + kExeMagicOffset, kMagic, 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'",
                            std::string(reinterpret_cast<const char*>(h.bytes.data()), 8));
        return false;
    }
    const uint32_t load = h.load_address();
    const uint32_t size = h.program_size();
    const uint32_t entry = h.entry_pc();
    if (!in_main_ram(load)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kMainRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // The sum is made in 64 bits on the physical address. A load at 0x80010000 with size 0x7F0000
    // ends exactly at the 8 MiB limit and passes; one byte more fails.
    if (static_cast<uint64_t>(load & kPhysicalMask) + size > kMainRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load,
                            static_cast<uint64_t>(load) + size, (load & kSegmentMask) + kMainRamWindow);
        return false;
    }
    if (!in_main_ram(entry)) {
        error =
            fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // Compares segments, not physical places: entry 0xA0010000 with load 0x80010000 is refused
    // though both name the same RAM.
    if ((entry & kSegmentMask) != (load & kSegmentMask)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
            "an image has one link segment",
            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    return true;
}

// Overlay-loaded programs may jump outside their own image first, so this
// only warns.
void warn_entry_outside(const PS1ExeHeader& h, std::string& error) {
    const uint32_t load = h.load_address();
    // Cannot wrap, since the header checks have already kept the region inside its segment's RAM
    // window. The shared segment also allows the plain address comparison below.
    const uint32_t end = load + h.program_size();
    const uint32_t entry = h.entry_pc();
    if (entry < load || entry >= end) {
        // The warning travels in the error string while validation still succeeds. Callers must go
        // by the return value and not by whether the string is empty.
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
            "This may indicate overlay-based loading.",
            entry, load, end);
    }
}

// Expects image.size() to equal the header's program size, which validate checks first.
bool bss_is_sound(const PS1Executable& exe, std::string& error) {
    const PS1ExeHeader& h = exe.header;
    if (h.bss_size() == 0) return true;
    const uint32_t bss_start = h.bss_start();
    const uint32_t bss_end = bss_start + h.bss_size();
    const uint32_t code_start = h.load_address();
    const uint32_t code_end = code_start + h.program_size();
    // Positions are compared as physical addresses, so BSS and code may be written in different
    // segments.
    const uint32_t bss_phys = bss_start & kPhysicalMask;
    const uint32_t code_phys = code_start & kPhysicalMask;
    const uint64_t code_phys_end = static_cast<uint64_t>(code_phys) + h.program_size();
    // BSS that starts at or after the end of the program cannot overlap it.
    if (bss_phys >= code_phys_end) return true;
    // Refused for any start below the code, even when the section would end before the code
    // begins.
    if (bss_phys < code_phys) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                            bss_start, bss_end, code_start, code_end);
        return false;
    }
    // A start inside the image is accepted if the image holds only zeros from there to its end.
    // With code at physical 0x10000 and BSS at 0x10700, the scan starts at index 0x700.
    for (size_t i = bss_phys - code_phys; i < exe.image.size(); ++i) {
        if (exe.image[i] != 0) {
            error = fmt::format(
                "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                bss_start, bss_end, code_start, code_end);
            return false;
        }
    }
    return true;
}

void print_trailing_bytes(uint64_t actual, uint64_t total, uint32_t size) {
    fmt::print(stderr,
               "quelvaron: PS-X EXE is {} bytes on disc; header declares {} (2048 + {}). Using the "
               "header-declared program length and ignoring {} trailing bytes.\n",
               actual, total, size, actual - total);
}

// The shared tail of both parse paths: `image` already holds exactly the
// declared program.
std::optional<PS1Executable> finish(const PS1ExeHeader& header, std::vector<uint8_t> image,
                                    std::string& error) {
    PS1Executable exe;
    exe.header = header;
    exe.image = std::move(image);
    // The guard length depends on the size the header declares now; apply_static_analysis_bound
    // clears it when that size changes.
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(header, header.program_size());
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

}  // namespace

// Assembles a little-endian word from bytes, so neither host byte order nor alignment matters.
// offset + 3 must lie within the header.
uint32_t PS1ExeHeader::word(uint32_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The inverse of word(): the lowest byte goes to the lowest offset.
void PS1ExeHeader::set_word(uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
    if (!header_is_sound(header, error)) return false;
    // Runs only on a sound header, because its range arithmetic relies on those checks.
    warn_entry_outside(header, error);
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    // The BSS scan indexes the image by header values, so a size mismatch has to end validation
    // before it.
    if (image.size() != header.program_size()) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}",
                            header.program_size(), image.size());
        return false;
    }
    return bss_is_sound(*this, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes,
                                                        std::string& error) {
    // Comes before the memcpy below, which reads a full header from the buffer.
    if (bytes.size() < kPsxExeMinimumSize) {
        error =
            fmt::format("Buffer too small: {} bytes (minimum {} bytes)", bytes.size(), kPsxExeMinimumSize);
        return std::nullopt;
    }
    PS1ExeHeader header;
    std::memcpy(header.bytes.data(), bytes.data(), kPsxExeHeaderSize);
    if (!validate_header(header, error)) return std::nullopt;
    const uint32_t size = header.program_size();
    // Header plus program in 64 bits: a declared size of 0x800 gives 2048 + 2048 = 4096 bytes.
    const uint64_t total = uint64_t{kPsxExeHeaderSize} + size;
    if (bytes.size() < total) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", total,
                            size, bytes.size());
        return std::nullopt;
    }
    // Extra bytes are reported and dropped, not refused; the copy below stops at total.
    if (bytes.size() > total) print_trailing_bytes(bytes.size(), total, size);
    std::vector<uint8_t> image(bytes.begin() + kPsxExeHeaderSize,
                               bytes.begin() + static_cast<ptrdiff_t>(total));
    return finish(header, std::move(image), error);
}

// Reads the header first and then only the declared program, so a path that
// names some large unrelated file never loads that file whole. The outcome
// and messages are those of reading the whole file into parse_buffer.
static std::optional<PS1Executable> parse_open_file(int fd, uint64_t file_size, std::string& error) {
    if (file_size < kPsxExeMinimumSize) {
        error = fmt::format("File too small: {} bytes (minimum {} bytes)", file_size, kPsxExeMinimumSize);
        return std::nullopt;
    }
    PS1ExeHeader header;
    if (!plat_read_exact(fd, 0, header.bytes.data(), kPsxExeHeaderSize)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    // Must precede the allocation below. It limits the declared size to the RAM window, so a
    // corrupt size field cannot ask for gigabytes.
    if (!PS1ExeParser::validate_header(header, error)) return std::nullopt;
    const uint32_t size = header.program_size();
    const uint64_t total = uint64_t{kPsxExeHeaderSize} + size;
    if (file_size < total) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", total,
                            size, file_size);
        return std::nullopt;
    }
    std::vector<uint8_t> image(size);
    // Starts right after the header and must deliver all size bytes; a short read counts as
    // failure.
    if (!plat_read_exact(fd, kPsxExeHeaderSize, image.data(), size)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (file_size > total) print_trailing_bytes(file_size, total, size);
    return finish(header, std::move(image), error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    uint64_t file_size = 0;
    // A FIFO or device named as the executable is refused here rather than blocking the read.
    const int fd = plat_open_regular_file(path.string(), &file_size, nullptr);
    if (fd < 0) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    // parse_open_file leaves the descriptor open on each of its returns, so one close after it
    // covers success and failure alike.
    std::optional<PS1Executable> exe = parse_open_file(fd, file_size, error);
    ::close(fd);
    return exe;
}

// Returns 0, meaning no guard, whenever the marker or the length fails a test; a bad guard is not
// an error for the parse.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t image_size) {
    if (std::memcmp(header.bytes.data() + kExeGuardMarkerOffset, kExeGuardMarker, 8) != 0) return 0;
    const uint32_t length = header.word(kExeGuardLengthOffset);
    // The length must be a whole number of instruction words and no more than kExeGuardMaxBytes.
    if (length == 0 || length > kExeGuardMaxBytes || length % 4 != 0) return 0;
    // The image must hold the guard and at least one further word: a length of 64 needs 68 bytes
    // or more.
    if (image_size < static_cast<uint64_t>(length) + 4) return 0;
    return length;
}

// Applies game.text_size to a parsed executable. All tests come before the first change, so a
// false return leaves exe as it was. Three sizes are accepted: the declared one, its page-rounded
// form, and a shorter multiple of 4 KiB that still contains the entry point.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error) {
    PS1ExeHeader& h = exe.header;
    const uint32_t load = h.load_address();
    const uint32_t size = h.program_size();
    const uint32_t entry = h.entry_pc();
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    if (static_cast<uint64_t>(load & kPhysicalMask) + text_size > kMainRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }
    // The smaller size counts, because bytes past the program do not exist in the image and cannot
    // hold the entry point.
    const uint64_t covered_end = static_cast<uint64_t>(load) + std::min(text_size, size);
    if (entry < load || entry >= covered_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }
    if (text_size > size) {
        // For a program of 0x1800 bytes only 0x2000 is accepted as the larger value. It leaves the
        // executable unchanged, since there are no further bytes to add.
        if (text_size == page_round_up(size)) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded "
            "reservation",
            text_size, size);
        return false;
    }
    if (text_size == size) return true;
    // Reached only when the bound is shorter than the program: for 0x3000 bytes, 0x2000 passes and
    // 0x2800 does not.
    if (text_size % kPage != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (exe.image.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.image.size(), size);
        return false;
    }
    // Header and image shrink together because validate requires the two sizes to match. The guard
    // length was worked out for the full program, so it is dropped as well.
    h.set_word(kExeSizeOffset, text_size);
    exe.image.resize(text_size);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Quelvaron
