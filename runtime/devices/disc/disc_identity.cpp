/*
 * Works out which disc an image holds and gathers the answer in one DiscIdentity that each stage
 * adds to. identify_disc resolves the path, and identify_resolved_disc then runs the stages in
 * order: the TOC stage reads tracks, lead-out, fingerprint and boot serial through ISOReader, and
 * a scan stage reads label, fallback serial and CRC from the CHD's sectors or the data file's
 * bytes. The scans keep a serial the TOC stage already found, so that stage has to come first. The
 * netplay check runs last because it only compares fields the earlier stages filled in.
 */
#include "runtime/devices/disc/disc_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/disc/iso9660.h"

namespace QuelvaronV4 {
namespace {

constexpr size_t kSystemCnfLimit = 4096;
// ISO 9660 keeps its primary volume descriptor in sector 16; in a raw image the user data starts
// 24 bytes into each 2352-byte sector.
constexpr uint64_t kRawProbeOffset = 16ull * 2352 + 24;  // 37,656
// 37,656 + 2048, the smallest file that holds the whole descriptor. The cooked limit is formed the
// same way: 32,768 + 2048 = 34,816.
constexpr uint64_t kRawProbeMinSize = 39704;
constexpr uint64_t kCookedProbeOffset = 16ull * 2048;  // 32,768
constexpr uint64_t kCookedProbeMinSize = 34816;
constexpr size_t kDescriptorBytes = 2048;
constexpr uint64_t kScanWindowBytes = 16ull << 20;
// 8192 sectors of 2048 bytes make the same 16 MiB as kScanWindowBytes.
constexpr uint32_t kChdScanSectors = 8192;
constexpr size_t kCrcChunkBytes = 1u << 20;
constexpr size_t kVolumeLabelOffset = 40;
constexpr size_t kVolumeLabelBytes = 32;
constexpr size_t kSerialLength = 10;
constexpr size_t kTokenLimit = 33;

// DiscIdentity::error holds one message, so an error in the scan stage replaces a mount error from
// the TOC stage.
constexpr const char* kErrTocMount =
    "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
constexpr const char* kErrDataOpen = "Could not open the disc image or its CUE-referenced BIN file.";
constexpr const char* kErrNoHeader = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
constexpr const char* kErrScan = "The ISO header is present, but the image could not be scanned.";
constexpr const char* kErrChdOpen = "Could not open or decode the CHD disc image.";
constexpr const char* kErrChdNoHeader = "No ISO9660 CD001 header was found in the CHD data track.";
constexpr const char* kErrChdScan = "The CHD header is present, but its data track could not be scanned.";
constexpr const char* kErrChdRaw = "The CHD opened, but a raw sector could not be decoded.";

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool has_descriptor_signature(const uint8_t* sector) {
    return PS1::iso_is_primary_volume_descriptor(sector) && sector[6] == 1;
}

// The field has a fixed width and is padded with spaces, so the trailing blanks are not part of
// the label.
std::string volume_label_of(const uint8_t* descriptor) {
    std::string label(reinterpret_cast<const char*>(descriptor + kVolumeLabelOffset), kVolumeLabelBytes);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
    return label;
}

bool token_end(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

// Takes the file name that follows "cdrom:". For \EXE\SLUS_012.34;1 it skips the leading
// backslash, stops at the semicolon and drops the folder, which leaves SLUS_012.34. The length
// limit applies before the folder is dropped, so folder characters count towards it.
std::string token_after(std::string_view bytes, size_t pos) {
    while (pos < bytes.size() && (bytes[pos] == '\\' || bytes[pos] == '/')) ++pos;
    std::string token;
    while (pos < bytes.size() && !token_end(bytes[pos]) && token.size() < kTokenLimit)
        token.push_back(bytes[pos++]);
    const size_t sep = token.find_last_of("\\/");
    if (sep != std::string::npos) token = token.substr(sep + 1);
    return token;
}

// Does no bounds check: the caller must make sure that `at` plus the length of `word` stays within
// `bytes`.
bool matches_ci(std::string_view bytes, size_t at, const char* word) {
    for (size_t i = 0; word[i]; ++i)
        if (upper(bytes[at + i]) != upper(word[i])) return false;
    return true;
}

bool window_contains(std::string_view window, const std::string& pattern) {
    if (pattern.empty() || pattern.size() > window.size()) return false;
    return window.find(pattern) != std::string_view::npos;
}

// Looks for both spellings of the serial: SLUS-01234 as given and SLUS_012.34 as a boot file name.
// The window is not upper-cased, so text in lower case matches neither; a serial already found on
// the disc counts as well.
void search_expected_serial(DiscIdentity& id, std::string_view window, const std::string& expected) {
    std::string e = expected;
    for (char& c : e) c = upper(c);
    std::string a = e;
    if (e.size() == kSerialLength && e[4] == '-')
        a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.expected_serial_found =
        window_contains(window, e) || window_contains(window, a) || (!id.serial.empty() && id.serial == e);
}

// A serial read from the disc wins over the expected one. With only the expected one to go by, the
// region says nothing about the disc itself.
void set_region(DiscIdentity& id, const std::string& expected_serial) {
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
}

void finish_crc(DiscIdentity& id, uint32_t reg, uint32_t expected_crc, bool check_crc) {
    // The register starts with all bits set and is inverted at the end, as is usual for CRC-32.
    id.crc32 = ~reg;
    id.crc_computed = true;
    if (check_crc) id.crc_matches = id.crc32 == expected_crc;
}

// Fills in the TOC fields and, if SYSTEM.CNF names one, the boot serial. Without an `open` reader
// it opens the image itself and closes it on return, when `own` is destroyed. A mount failure is
// recorded but does not stop identify_resolved_disc, so the scan stage still runs.
void toc_stage(DiscIdentity& id, const std::filesystem::path& mount_path, PS1::ISOReader* open) {
    PS1::ISOReader own;
    if (!open && !own.Open(mount_path.string())) {
        id.toc_mounted = false;
        id.error = kErrTocMount;
        return;
    }
    PS1::ISOReader& reader = open ? *open : own;
    id.toc_mounted = true;
    uint8_t sector[PS1::kCookedSectorBytes];
    if (reader.ReadSector(PS1::kPrimaryVolumeDescriptorLba, sector) && has_descriptor_signature(sector)) {
        std::vector<uint8_t> cnf(kSystemCnfLimit);
        const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        id.serial =
            scan_boot_serial(std::string_view(reinterpret_cast<const char*>(cnf.data()), size_t(got)));
    }
    // An image whose reader lists no track counts as one track, the same rule the fingerprint text
    // uses.
    id.track_count = std::max(1u, reader.TrackCount());
    id.lead_out = reader.GetSectorCount();
    id.toc_fingerprint = disc_toc_fingerprint(reader);
}

bool probe_descriptor(int fd, uint64_t size, uint64_t offset, uint8_t* descriptor) {
    return offset + kDescriptorBytes <= size && plat_read_exact(fd, offset, descriptor, kDescriptorBytes) &&
           has_descriptor_signature(descriptor);
}

// The CRC of the whole file, streamed; false on a read error.
bool file_crc(int fd, uint32_t* reg) {
    std::vector<char> chunk(kCrcChunkBytes);
    for (uint64_t at = 0;;) {
        // pread takes its offset as an argument and leaves the descriptor's file position alone,
        // which matters when the descriptor belongs to an open ISOReader.
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        *reg = crc32_update(*reg, chunk.data(), size_t(got));
        at += uint64_t(got);
    }
}

// Scans the data file through one descriptor opened only when it is a
// regular file: a FIFO swapped in never blocks the scan.
void file_scan_fd(DiscIdentity& id, int fd, uint64_t size, const std::string& expected_serial,
                  uint32_t expected_crc, bool check_crc, bool compute_crc) {
    id.opened = true;
    uint8_t descriptor[kDescriptorBytes];
    // The raw position is tried first. In a cooked image byte 37,656 falls inside sector 18, so
    // the signature test normally fails there and the cooked position is tried next, overwriting
    // `descriptor`. After a match the buffer holds the descriptor that matched.
    const bool found =
        (size >= kRawProbeMinSize && probe_descriptor(fd, size, kRawProbeOffset, descriptor)) ||
        (size >= kCookedProbeMinSize && probe_descriptor(fd, size, kCookedProbeOffset, descriptor));
    if (!found) {
        id.error = kErrNoHeader;
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.has_iso9660 = true;
    id.volume_label = volume_label_of(descriptor);
    std::string window(size_t(std::min(size, kScanWindowBytes)), '\0');
    // A failed read costs only the two serial searches; the region is still set below.
    if (!plat_read_exact(fd, 0, window.data(), window.size())) {
        id.error = kErrScan;
    } else {
        // Searches the raw bytes only when SYSTEM.CNF gave no serial.
        if (id.serial.empty()) id.serial = scan_boot_serial(window);
        if (id.expected_serial_given) search_expected_serial(id, window, expected_serial);
    }
    set_region(id, expected_serial);
    if (!compute_crc) return;
    uint32_t reg = 0xFFFFFFFFu;
    file_crc(fd, &reg);
    finish_crc(id, reg, expected_crc, check_crc);
}

// Prefers the descriptor an open reader already holds for the data file. That one stays the
// reader's property and must not be closed here; only the descriptor opened below is closed.
void file_scan_stage(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                     uint32_t expected_crc, bool check_crc, bool compute_crc, const PS1::ISOReader* open) {
    uint64_t size = 0;
    const int held = open ? open->FileDescriptor(res.data_path.string(), &size) : -1;
    if (held >= 0) {
        file_scan_fd(id, held, size, expected_serial, expected_crc, check_crc, compute_crc);
        return;
    }
    const int fd = plat_open_regular_file(res.data_path.string(), &size, nullptr);
    if (fd < 0) {
        id.error = res.message.empty() ? kErrDataOpen : res.message;
        return;
    }
    file_scan_fd(id, fd, size, expected_serial, expected_crc, check_crc, compute_crc);
    ::close(fd);
}

// Does for a CHD what file_scan_fd does for a plain file, but through ISOReader, because the bytes
// of a compressed container cannot be searched directly.
void chd_scan_stage(DiscIdentity& id, const std::filesystem::path& mount_path,
                    const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                    bool compute_crc, PS1::ISOReader* open) {
    PS1::ISOReader own;
    if (!open && !own.Open(mount_path.string())) {
        id.error = kErrChdOpen;
        return;
    }
    PS1::ISOReader& reader = open ? *open : own;
    id.opened = true;
    uint8_t descriptor[PS1::kCookedSectorBytes];
    if (!reader.ReadSector(PS1::kPrimaryVolumeDescriptorLba, descriptor) ||
        !has_descriptor_signature(descriptor)) {
        id.error = kErrChdNoHeader;
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.has_iso9660 = true;
    id.volume_label = volume_label_of(descriptor);
    const uint32_t count = std::min(reader.GetSectorCount(), kChdScanSectors);
    // The window holds user data only, so a string that crosses a sector boundary stays in one
    // piece.
    std::string window(size_t(count) * PS1::kCookedSectorBytes, '\0');
    bool scanned = true;
    for (uint32_t lba = 0; lba < count && scanned; ++lba)
        scanned = reader.ReadSector(lba, reinterpret_cast<uint8_t*>(window.data()) + size_t(lba) * 2048);
    if (!scanned) {
        id.error = kErrChdScan;
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(window);
        if (id.expected_serial_given) search_expected_serial(id, window, expected_serial);
    }
    set_region(id, expected_serial);
    if (!compute_crc) return;
    uint8_t raw[PS1::kRawSectorBytes];
    uint32_t reg = 0xFFFFFFFFu;
    // The CRC covers the decoded raw sectors of the whole disc, not the .chd file, so the
    // 8192-sector limit of the search does not apply. A sector that cannot be read ends the stage
    // with no CRC at all rather than a partial one.
    const uint32_t total = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < total; ++lba) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = kErrChdRaw;
            return;
        }
        reg = crc32_update(reg, raw, sizeof(raw));
    }
    finish_crc(id, reg, expected_crc, check_crc);
}

}  // namespace

// SLUS_012.34 is first reduced to SLUS01234 and then becomes SLUS-01234. With a fifth letter,
// ABCDE12345 becomes ABCD-12345. Characters after the five digits are ignored, so a longer name
// can still give a serial.
std::string disc_serial_key(std::string_view text) {
    std::string s;
    for (char c : text)
        if (is_letter(c) || is_digit(c)) s.push_back(upper(c));
    if (s.size() > 4) {
        const size_t p = is_letter(s[4]) ? 5 : 4;
        bool shaped = s.size() >= 5 + p;
        for (size_t i = 0; shaped && i < p; ++i) shaped = is_letter(s[i]);
        for (size_t i = p; shaped && i < p + 5; ++i) shaped = is_digit(s[i]);
        if (shaped) return s.substr(0, 4) + "-" + s.substr(p, 5);
    }
    std::string whole(text);
    for (char& c : whole) c = upper(c);
    return whole;
}

// Returns the first "cdrom:" path whose file name has the form of a serial. A path such as
// cdrom:\PSX.EXE does not end the search, which goes on with the next match.
std::string scan_boot_serial(std::string_view bytes) {
    static constexpr const char* kKey = "cdrom:";
    static constexpr size_t kKeyLength = 6;
    if (bytes.size() < 7) return {};
    // The bound leaves at least one byte after the key and keeps matches_ci inside the data.
    for (size_t pos = 0; pos + kKeyLength < bytes.size(); ++pos) {
        if (!matches_ci(bytes, pos, kKey)) continue;
        const std::string candidate = disc_serial_key(token_after(bytes, pos + kKeyLength));
        if (candidate.size() == kSerialLength && candidate[4] == '-') return candidate;
    }
    return {};
}

// Looks only at the first four characters, in either case. A short or unknown prefix gives an
// empty string, not a default region.
std::string region_from_serial(std::string_view serial) {
    if (serial.size() < 4) return {};
    std::string prefix(serial.substr(0, 4));
    for (char& c : prefix) c = upper(c);
    for (const char* p : {"SCUS", "SLUS", "LSP9"})
        if (prefix == p) return "NTSC-U";
    for (const char* p : {"SCES", "SLES", "SCED", "SLED"})
        if (prefix == p) return "PAL";
    for (const char* p : {"SCPS", "SLPS", "SCPM", "SLPM", "ESPM"})
        if (prefix == p) return "NTSC-J";
    return {};
}

const char* licence_of_region(std::string_view region) {
    if (region == "PAL") return "SCEE";
    if (region == "NTSC-J") return "SCEI";
    if (region == "NTSC-U") return "SCEA";
    return nullptr;
}

// This text is what gets hashed, so any change to its wording, order or line ends changes every
// fingerprint and breaks comparison with stored ones.
std::string disc_toc_fingerprint_text(const PS1::ISOReader& reader) {
    const unsigned n = std::max(1u, reader.TrackCount());
    std::string text = "quelvaron-toc-v1\n";
    text += "tracks=" + std::to_string(n) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    // Tracks are looked up by number from 1 to n. A number the reader does not know is still
    // written, as a data track with start and pregap 0.
    for (unsigned t = 1; t <= n; ++t) {
        const int32_t track = int32_t(t);
        text += "t=" + std::to_string(t) + ",a=" + (reader.TrackIsAudio(track) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(track)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(track)) + "\n";
    }
    return text;
}

std::string disc_toc_fingerprint(const PS1::ISOReader& reader) {
    const std::string text = disc_toc_fingerprint_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lower-case digits, high half first, so 32 bytes give 64 characters.
    for (uint8_t b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0xF]);
    }
    return hex;
}

// Stops at the first mismatch, so netplay_message names one reason only. Fields left at their
// defaults in `expect` demand nothing: track_count 0, check_lead_out false and an empty
// fingerprint skip their tests, but the TOC must be mounted in every case.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buffer[160];
    auto fail = [&](std::string message) {
        id.netplay_ok = false;
        id.netplay_message = std::move(message);
    };
    if (!id.toc_mounted) return fail("Disc TOC could not be opened for netplay.");
    // A CHD is exempt because it carries its own track list and needs no cue.
    if (expect.require_full_cue && !id.is_chd && (id.cue_fallback || !id.via_cue))
        return fail(
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    if (expect.track_count >= 1 && uint32_t(expect.track_count) != id.track_count) {
        std::snprintf(buffer, sizeof(buffer),
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(id.track_count), int(expect.track_count));
        return fail(buffer);
    }
    if (expect.check_lead_out && expect.lead_out != id.lead_out) {
        std::snprintf(buffer, sizeof(buffer), "Disc lead-out LBA %u != required %u.", id.lead_out,
                      expect.lead_out);
        return fail(buffer);
    }
    if (!expect.toc_fingerprint.empty() && expect.toc_fingerprint != id.toc_fingerprint)
        return fail("Disc TOC fingerprint does not match this build's required dump.");
}

DiscIdentity identify_disc(const std::filesystem::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    return identify_resolved_disc(resolve_disc_path(image), nullptr, expected_serial, expected_crc, check_crc,
                                  compute_crc, expect);
}

DiscIdentity identify_resolved_disc(const DiscPathResolution& res, PS1::ISOReader* reader,
                                    const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                                    bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.expected_serial_given = !expected_serial.empty();
    id.crc_expected_given = check_crc;
    id.via_cue = res.via_cue;
    id.cue_fallback = res.cue_fallback;
    id.redirected_to_cue = res.redirected_to_cue;
    toc_stage(id, res.mount_path, reader);
    // Has to be set before the netplay check, which reads is_chd.
    id.is_chd = path_has_extension_ci(res.mount_path, ".chd");
    if (id.is_chd)
        chd_scan_stage(id, res.mount_path, expected_serial, expected_crc, check_crc, compute_crc, reader);
    else
        file_scan_stage(id, res, expected_serial, expected_crc, check_crc, compute_crc, reader);
    if (expect) apply_netplay_disc_expect(id, *expect);
    return id;
}

}  // namespace QuelvaronV4
