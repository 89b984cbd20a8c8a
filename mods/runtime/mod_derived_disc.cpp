/*
 * Builds the disc image that a mod's patch yields, caches it under the plan's fingerprint and
 * hands out the path to mount. materialize_derived_disc checks the patch, then reuses a cached
 * image or decodes into a temporary file, verifies that and renames it into place; a stock disc
 * with a cue sheet gets a matching sheet for the result. A second route hashes byte ranges of the
 * stock disc, whether CHD or plain image. Failures travel as a false or empty result, with text in
 * an optional string.
 */
#include "mods/runtime/mod_derived_disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/launch/launch_timing.h"
#include "mods/runtime/mod_install.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/disc_image.h"
#include "setup/disc/disc_content.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// Also the longest a wait lasts before the observer is asked again, so a cancel is noticed after
// about a tenth of a second.
constexpr int32_t kDecoderPollMs = 100;
constexpr uint64_t kPieceBytes = 2048;
constexpr uint64_t kCueMaxBytes = 1u << 20;  // a cue sheet is a few lines per track
constexpr uint64_t kUserDataOffset = 24;  // sync, header and subheader of a Mode 2 Form 1 sector

// Returns false in every case so that callers can fail in one statement; a null pointer just drops
// the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// High nibble first and in lower case: 0xA5 gives "a5". Digests are compared as text, so the
// plan's digests must be lower-case too.
std::string hex(const uint8_t (&sum)[32]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : sum) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

bool file_digest(const fs::path& path, std::string& digest) {
    uint8_t sum[32];
    if (psx_sha256_file(path.string(), sum) != PsxFileHashOk) return false;
    digest = hex(sum);
    return true;
}

std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A file system error counts as no, so an unreadable or missing file is treated like one of the
// wrong size.
bool regular_file_of_size(const fs::path& path, uint64_t size) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const uint64_t have = fs::file_size(path, ec);
    return !ec && have == size;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// An environment value that is set but empty counts as unset. The fallback lies beside the catalog
// root, not inside it: a root of /a/mods gives /a/xdelta3.
fs::path decoder_path(const RuntimeMods& session) {
    const char* configured = std::getenv("QUELVARON_XDELTA3");
    if (configured && *configured) return configured;
    return session.catalog.root.parent_path() / "xdelta3";
}

// Runs the decoder to its end; the commit's observer may cancel it, which
// ends the decoder's whole process group.
bool run_decoder(const fs::path& decoder, const fs::path& source, const fs::path& delta, const fs::path& temp,
                 std::string* error) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    plat_spawn_options options;
    options.stdin_null = true;
    options.stdout_fd = null_fd;
    options.stderr_null = true;
    options.new_process_group = true;
    plat_process child;
    std::string spawn_error;
    // -d decodes against the source given by -s, -f allows overwriting the output and -n turns off
    // xdelta3's own checksum; the caller compares the finished file's SHA-256 instead.
    const bool started = plat_spawn({decoder.string(), "-f", "-n", "-d", "-s", source.string(), delta.string(),
                                     temp.string()},
                                    nullptr, "", options, &child, &spawn_error);
    if (null_fd >= 0) ::close(null_fd);
    if (!started) return fail(error, "cannot start trusted xdelta3 decoder (" + spawn_error + ")");
    int32_t code = 1;
    std::string wait_error;
    // A false return means either that the poll interval ran out, reported as the text "timeout",
    // or that waiting itself failed. Only the first keeps the loop going.
    while (!plat_process_wait_for(&child, kDecoderPollMs, &code, &wait_error)) {
        if (wait_error != "timeout") {
            plat_process_close(&child);
            return fail(error, "trusted xdelta3 decoder failed: " + wait_error);
        }
        wait_error.clear();
        if (!preparation_continues(-1.0f, "Building derived disc", error)) {
            plat_process_kill(&child);
            plat_process_close(&child);
            return false;
        }
    }
    plat_process_close(&child);
    // The status is printed as unsigned, so a negative one shows up as a large number.
    if (code != 0) return fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(uint32_t(code)));
    return true;
}

bool publish(const fs::path& temp, const fs::path& image, std::string* error) {
    std::error_code ec;
    // Both paths lie in the cache folder, so the finished file takes its final name in one step.
    // If that is refused, the old image is removed and the rename tried once more; the message
    // then belongs to the second attempt.
    fs::rename(temp, image, ec);
    if (!ec) return true;
    remove_quietly(image);
    ec.clear();
    fs::rename(temp, image, ec);
    if (!ec) return true;
    remove_quietly(temp);
    return fail(error, "cannot publish derived-disc cache: " + ec.message());
}

// Reads [offset, offset + length) of a CHD in the target's sector space.
bool chd_range_digest(const fs::path& stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                      PsxSha256Context& ctx, std::string* error) {
    PS1::ISOReader reader;
    if (!reader.Open(stock.string())) return fail(error, "cannot open stock CHD range: " + stock.string());
    const bool raw = target == ModPatchTarget::disc_raw;
    // Offsets count bytes in units of this size. With 2048-byte units, offset 5000 and length 3000
    // take 1144 bytes of sector 2 from byte 904 on, then 1856 bytes from the start of sector 3.
    const uint64_t unit = raw ? kRawSectorBytes : kUserSectorBytes;
    // Sized for a raw sector, the larger of the two forms, so that one buffer serves both kinds of
    // read.
    std::vector<uint8_t> sector(kRawSectorBytes);
    while (length > 0) {
        const uint64_t lba = offset / unit;
        // Tested before the read because the sector number is narrowed to 32 bits there.
        if (lba >= reader.GetSectorCount()) return fail(error, "overlay expected range exceeds stock CHD");
        const bool read = raw ? reader.ReadRawSector(uint32_t(lba), sector.data())
                              : reader.ReadSector(uint32_t(lba), sector.data());
        if (!read) return fail(error, "cannot decode stock CHD overlay range");
        const uint64_t at = offset % unit;
        const uint64_t take = std::min(unit - at, length);
        psx_sha256_update(&ctx, sector.data() + at, size_t(take));
        offset += take;
        length -= take;
    }
    return true;
}

bool file_range_digest(const fs::path& stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                       PsxSha256Context& ctx, std::string* error) {
    // For a cue sheet this is its first FILE, so offsets count from the start of that file and
    // cannot reach later ones.
    const fs::path raw_file = raw_image_path(stock, error);
    if (raw_file.empty()) return false;
    uint64_t file_size = 0;
    const int fd = plat_open_regular_file(raw_file.string(), &file_size, nullptr);
    if (fd < 0) return fail(error, "cannot open stock image range: " + raw_file.string());
    // Closes the descriptor on every return below, failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Looked up only for user-data offsets; raw offsets address the file directly, as do user
    // offsets in an image without raw sectors.
    bool raw_sectors = false;
    if (target == ModPatchTarget::disc_user && !PS1::ISOReader::FirstFileIsRaw(stock.string(), &raw_sectors))
        return fail(error, "cannot determine stock image sector geometry: " + stock.string());
    std::vector<uint8_t> piece(kPieceBytes);
    while (length > 0) {
        uint64_t at = offset;
        uint64_t take = std::min(length, kPieceBytes);
        if (target == ModPatchTarget::disc_user && raw_sectors) {
            const uint64_t within = offset % kUserSectorBytes;
            // Maps a user-data offset into a file of raw sectors. With 2048 user bytes in each
            // 2352-byte sector, offset 5000 is byte 904 of sector 2 and lies at 2 * 2352 + 24 +
            // 904 = 5632.
            at = (offset / kUserSectorBytes) * kRawSectorBytes + kUserDataOffset + within;
            // Stops at the end of this sector's user data, since the next user byte lies beyond
            // the trailer and the next header.
            take = std::min(take, kUserSectorBytes - within);
        }
        // Written as a subtraction after the first test so that a huge offset cannot wrap around
        // in a sum.
        if (at > file_size || take > file_size - at) return fail(error, "overlay expected range exceeds stock image");
        if (!plat_read_exact(fd, at, piece.data(), size_t(take)))
            return fail(error, "cannot read stock image overlay range");
        psx_sha256_update(&ctx, piece.data(), size_t(take));
        offset += take;
        length -= take;
    }
    return true;
}

// The first word of a cue-sheet line, upper-cased, and where the rest begins.
std::string cue_keyword(const std::string& line, size_t* rest) {
    const size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    // A word that ends the line has no delimiter after it, and the minimum turns "not found" into
    // the line's length. Two blanks before "INDEX 01" give a rest of 7; a blank line returns an
    // empty word and leaves the caller's value as it was.
    const size_t end = std::min(line.find_first_of(" \t\r", i), line.size());
    std::string word = line.substr(i, end - i);
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    *rest = end;
    return word;
}

// A FILE line: its file name (quoted, or up to the next blank) and the text
// after it (the file type).
struct CueFileLine {
    std::string name;
    std::string tail;
};

bool cue_file_line(const std::string& line, CueFileLine& out) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.size() - i < 4) return false;
    std::string word = line.substr(i, 4);
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word != "FILE") return false;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) return false;
    size_t end;
    // A quoted name may contain blanks; without a closing quote the line is not accepted as a FILE
    // line.
    if (line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        out.name = line.substr(i + 1, close - i - 1);
        end = close + 1;
    } else {
        end = std::min(line.find_first_of(" \t\r", i), line.size());
        out.name = line.substr(i, end - i);
    }
    // The blank in front of the type stays in the tail, so the line can be rebuilt by joining the
    // parts: FILE "a b.bin" BINARY gives the name a b.bin and the tail " BINARY".
    out.tail = line.substr(end);
    if (!out.tail.empty() && out.tail.back() == '\r') out.tail.pop_back();
    return true;
}

// "mm:ss:ff" as a frame count (75 frames a second); -1 when it is not one.
int64_t cue_frames(const std::string& text) {
    unsigned m = 0, sec = 0, f = 0;
    char tail = 0;
    // The extra %c detects trailing text: "00:02:00x" converts four items and is refused, while
    // "00:02:00" gives (0 * 60 + 2) * 75 + 0 = 150.
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &sec, &f, &tail) != 3 || sec >= 60 || f >= 75) return -1;
    return (int64_t(m) * 60 + sec) * 75 + f;
}

// The inverse of cue_frames for counts of zero or more: 4500 frames make a minute, so 150 becomes
// 00:02:00. Minutes are not capped and may take more than two digits.
std::string cue_time(int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

// The stock cue sheet rewritten for the derived image: its first FILE names
// the image, the others the stock disc's own files where they are, so the
// derived disc keeps the stock disc's tracks (its audio tracks above all).
// When the image is longer or shorter than the file it replaces, the tracks
// that follow the first one inside that file move by the difference: the
// delta grew or shrank the data track in front of them.
bool write_derived_layout(const fs::path& stock, const fs::path& image, uint64_t image_size,
                          const fs::path& cue, std::string* error) {
    std::string sheet;
    if (!plat_read_regular_file(stock.string(), kCueMaxBytes, &sheet, nullptr))
        return fail(error, "cannot open disc CUE: " + stock.string());
    std::istringstream in(sheet);
    std::error_code ec;
    const fs::path first = raw_image_path(stock, error);
    if (first.empty()) return false;
    const uint64_t first_size = fs::file_size(first, ec);
    if (ec) return fail(error, "cannot size stock image: " + first.string());
    // Signed, because the delta may also have shrunk the image.
    const int64_t difference = int64_t(image_size) - int64_t(first_size);
    // Track positions are whole sectors, so a partial one could not be expressed in the sheet.
    if (difference % int64_t(kRawSectorBytes) != 0)
        return fail(error, "derived disc does not end on a whole sector of the stock disc's layout");
    // An image 7056 bytes longer than the file it replaces gives 7056 / 2352 = 3, and a later
    // track's index at 00:02:00 moves to 00:02:03.
    const int64_t shift = difference / int64_t(kRawSectorBytes);
    std::string text;
    std::string line;
    int files = 0;
    int tracks_in_first = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        CueFileLine file;
        size_t rest = 0;
        const std::string word = cue_keyword(line, &rest);
        if (cue_file_line(line, file)) {
            // The new sheet is written beside the image, so a bare file name is enough for the
            // first entry. The others are resolved from the stock sheet's folder, because they
            // would not be found relative to the cache.
            const fs::path source =
                ++files == 1 ? image.filename() : (stock.parent_path() / file.name).lexically_normal();
            line = "FILE \"" + source.string() + "\"" + file.tail;
        } else if (word == "TRACK" && files == 1) {
            // The first track's own indexes stay where they are; only those from the second TRACK
            // on move. Indexes under later FILE lines count from their own file and are not
            // touched.
            ++tracks_in_first;
        } else if (word == "INDEX" && files == 1 && tracks_in_first > 1 && shift != 0) {
            char number[8] = {};
            char position[32] = {};
            const int64_t frames = std::sscanf(line.c_str() + rest, " %7s %31s", number, position) == 2
                                       ? cue_frames(position)
                                       : -1;
            // Refuses an unreadable position as well as one that the shift would push before the
            // start of the file.
            if (frames < 0 || frames + shift < 0)
                return fail(error, "derived disc does not fit the stock disc's track layout");
            // Keeps the line's indentation and index number; only the position changes.
            line = line.substr(0, line.find_first_not_of(" \t")) + "INDEX " + number + " " +
                   cue_time(frames + shift);
        }
        text += line + "\n";
    }
    std::string why;
    // Written only once the whole sheet has been converted, so an error above leaves any earlier
    // sheet untouched.
    if (!plat_atomic_replace(cue.string(), text.data(), text.size(), 0644, &why))
        return fail(error, "cannot write derived-disc layout: " + why);
    return true;
}

// The image as the session mounts it: behind a cue sheet with the stock
// disc's layout when the stock disc has one, else the image itself.
bool mounted_form(const RuntimeMods& session, const fs::path& image, uint64_t image_size, fs::path& out,
                  std::string* error) {
    if (lower_extension(session.stock_disc_path) != ".cue") {
        out = image;
        return true;
    }
    fs::path cue = image;
    // Sheet, image and note share one stem, which is how forget_derived_discs gets from the note
    // to the other two.
    cue.replace_extension(".cue");
    // Happens on a cache hit too, so the sheet follows the stock sheet as it is now.
    if (!write_derived_layout(session.stock_disc_path, image, image_size, cue, error)) return false;
    out = cue;
    return true;
}

// Which package version a cached image came from, beside it: Remove
// deletes the images of the version it removes (forget_derived_discs).
void note_source(const fs::path& image, const ModResolution& plan, const std::string& package) {
    std::string version;
    for (const ModPackage* p : plan.packages)
        if (p && p->id == package) version = p->version;
    fs::path note = image;
    note.replace_extension(".package");
    const std::string text = package + "\n" + version + "\n";
    std::string existing;
    // An identical note is left alone, so mounting a cached image again does not rewrite it.
    if (plat_read_regular_file(note.string(), 4096, &existing, nullptr) && existing == text) return;
    std::string why;
    plat_atomic_replace(note.string(), text.data(), text.size(), 0644, &why);
}

}  // namespace

int forget_derived_discs(const fs::path& mods_root, const std::string& package, const std::string& version) {
    const std::string want = package + "\n" + version + "\n";
    int removed = 0;
    std::error_code ec;
    // Errors end the loop instead of throwing; a missing cache folder therefore just yields 0.
    for (fs::directory_iterator it(mods_root / "cache", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path note = it->path();
        if (note.extension() != ".package") continue;
        std::string text;
        // Package and version must both match exactly, so images built from other versions of the
        // same package stay.
        if (!plat_read_regular_file(note.string(), 4096, &text, nullptr) || text != want) continue;
        for (const char* extension : {".bin", ".cue"}) {
            fs::path image = note;
            image.replace_extension(extension);
            std::error_code gone;
            // Counts files actually deleted, not notes: an image without a sheet adds 1, one with
            // a sheet adds 2.
            removed += fs::remove(image, gone) ? 1 : 0;
        }
        remove_quietly(note);
    }
    return removed;
}

bool materialize_derived_disc(const RuntimeMods& session, const ModResolution& plan, fs::path& out,
                              std::string* error) {
    out.clear();
    // A plan without a derived disc succeeds with an empty path, so callers must look at the path
    // as well as the result.
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& disc = plan.derived_discs.front();
    const std::string& provider = disc.package;
    std::string digest;
    // Checked before the cache is consulted, so a patch file that no longer matches the plan fails
    // even when its image is already built.
    if (!file_digest(disc.patch, digest) || digest != disc.patch_sha256)
        return fail(error, provider + ": derived-disc patch checksum failed");
    const fs::path cache = session.catalog.root / "cache";
    const fs::path image = cache / (plan.fingerprint + ".bin");
    // Only name and size are compared here; the content was hashed before the file was given this
    // name.
    if (regular_file_of_size(image, disc.output_size)) {
        note_source(image, plan, provider);
        return mounted_form(session, image, disc.output_size, out, error);
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
    const fs::path decoder = decoder_path(session);
    if (!fs::is_regular_file(decoder, ec))
        return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
    const fs::path source = raw_image_path(session.stock_disc_path, error);
    if (source.empty()) return false;
    // The process id keeps two processes that build the same plan from writing into one file.
    const fs::path temp = cache / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
    remove_quietly(temp);
    std::printf("quelvaron: building derived disc for %s...\n", provider.c_str());
    std::fflush(stdout);
    if (!run_decoder(decoder, source, disc.patch, temp, error)) {
        remove_quietly(temp);
        return false;
    }
    // The size test comes first because it is cheap and spares hashing a truncated result.
    if (!regular_file_of_size(temp, disc.output_size)) {
        remove_quietly(temp);
        return fail(error, provider + ": derived disc has the wrong output size");
    }
    // Must stay ahead of publish(): later runs accept a file under the final name without hashing
    // it again.
    if (!file_digest(temp, digest) || digest != disc.output_sha256) {
        remove_quietly(temp);
        return fail(error, provider + ": derived disc checksum failed");
    }
    if (!publish(temp, image, error)) return false;
    note_source(image, plan, provider);
    std::printf("quelvaron: cached derived disc %s\n", image.string().c_str());
    std::fflush(stdout);
    return mounted_form(session, image, disc.output_size, out, error);
}

// A path that is not a cue sheet comes back unchanged, without a check that it exists. For a sheet
// the first FILE name is taken relative to the sheet's folder; an empty path reports failure.
fs::path raw_image_path(const fs::path& disc, std::string* error) {
    if (lower_extension(disc) != ".cue") return disc;
    std::string text;
    if (!plat_read_regular_file(disc.string(), kCueMaxBytes, &text, nullptr)) {
        fail(error, "cannot open disc CUE: " + disc.string());
        return {};
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        CueFileLine file;
        if (cue_file_line(line, file)) return (disc.parent_path() / file.name).lexically_normal();
    }
    fail(error, "disc CUE has no source file: " + disc.string());
    return {};
}

bool sha256_disc_range(const fs::path& stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string* error) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    // The digest is written only on success. A range of length 0 gives the hash of no bytes,
    // provided the disc itself can be opened.
    const bool ok = lower_extension(stock) == ".chd" ? chd_range_digest(stock, target, offset, length, ctx, error)
                                                     : file_range_digest(stock, target, offset, length, ctx, error);
    if (!ok) return false;
    uint8_t sum[32];
    psx_sha256_final(&ctx, sum);
    digest = hex(sum);
    return true;
}

bool measured_disc_digest(const fs::path& disc, std::string& digest, std::string* error) {
    HostLaunchTimingScope timing(HostLaunchStage::DiscHash, nullptr, nullptr, host_launch_timing_ring());
    const bool ok = disc_content_sha256(disc, digest, error);
    timing.set_ok(ok);
    return ok;
}

std::u16string quote_windows_argument(const std::u16string& argument) {
    // Backslashes alone need no quoting, so a plain path without blanks is passed on as it is.
    if (argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) return argument;
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // In a quoted argument backslashes are special only before a quote: a run of n becomes 2n
        // + 1 there and stays n before other characters. So x"y turns into "x\"y".
        quoted.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(2 * backslashes, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

}  // namespace QuelvaronV4
