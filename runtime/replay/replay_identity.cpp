/*
 * Works out the values that tie a replay to its disc, BIOS and build, and keeps them in static
 * state. The setters store the product's paths and drop the old digest; the first later request
 * hashes the image, either through the files held from the start or by opening the path. Cached
 * hashing looks up size, modification time and a sample in a text file first, then falls back to a
 * full read and appends the result. A cue sheet is hashed by combining the digest of its text with
 * those of its tracks. The lock here covers just the list of held files, so callers must serialise
 * access to the product state.
 */
#include "runtime/replay/replay_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/disc_session.h"

#ifndef QUELVARON_BUILD_PIN
#define QUELVARON_BUILD_PIN ""
#endif

namespace {

// Also the spacing at which a full digest looks at the cancel flag, so a larger block would make a
// cancel slower to take effect.
constexpr size_t kBlock = 1u << 20;
constexpr size_t kSampleBytes = 65536;
constexpr size_t kMaxCueBytes = 1u << 20;
constexpr size_t kMaxTrackName = 4095;
// The limit leaves room for a terminating zero: folder and name together must come to at most 4095
// characters.
constexpr size_t kMaxTrackPath = 4096;
// The digest cache is read only as far as its last 1 MiB (the newest lines:
// it is appended to), and rewritten with one line per image, the newest 256,
// once it holds more than that or has grown past the bound.
constexpr uint64_t kCacheReadMax = 1u << 20;
// Compaction waits for more than twice this number of lines. A rewrite at 513 lines leaves at most
// 256, so by line count the next rewrite is at least 257 appended lines away.
constexpr size_t kCacheKeep = 256;
// Counted without the newline. Writer and parser apply the same limit, so a line that would be
// refused on reading is not written.
constexpr size_t kCacheLineMax = 1151;

// The mounted disc and the BIOS name. `digest` and `digest_kind` mean something only while
// `digest_known` is true; changing the disc must go through forget_digest() so that an old digest
// is not reported for a new image.
struct ProductState {
    std::string serial;
    std::string disc_path;
    std::string bios_name;
    uint8_t digest[32] = {};
    int32_t digest_kind = 0;
    bool digest_known = false;
};

// The executable and BIOS paths with the results of hashing them. The two `ok` flags are separate,
// so one unreadable file does not hide the other's hash.
struct ProductFiles {
    std::string exe_path;
    std::string bios_path;
    // Says that hashing was attempted, not that it succeeded.
    bool hashed = false;
    bool exe_ok = false;
    bool bios_ok = false;
    uint8_t exe_sha[32] = {};
    uint32_t bios_crc = 0;
};

ProductState s_product;
ProductFiles s_files;
std::string s_cache_path;
// Set from one thread and polled by the hashing one. Relaxed order is enough because no other data
// is handed over through it.
std::atomic<int> s_cancel{0};
// The files of the disc the start opened (its image's descriptors, its cue sheet's text): the
// digest taken after the start reads them rather than opening the image again. A reader keeps
// its file (and its descriptor open) while it reads, whoever releases the list meanwhile.
struct HeldDiscFile {
    QuelvaronV4::DiscFileCopy copy;
    explicit HeldDiscFile(QuelvaronV4::DiscFileCopy c) : copy(std::move(c)) {}
    ~HeldDiscFile() {
        if (copy.fd >= 0) ::close(copy.fd);
    }
    // The destructor closes the descriptor, so a second copy of the object would close the same
    // number twice.
    HeldDiscFile(const HeldDiscFile&) = delete;
    HeldDiscFile& operator=(const HeldDiscFile&) = delete;
};
std::mutex s_disc_files_lock;
std::vector<std::shared_ptr<const HeldDiscFile>> s_disc_files;

// Finds the held file whose session key equals that of `path`, or null when nothing is held or
// nothing matches. The shared pointer returned keeps the descriptor open after the lock is gone,
// so the long read that follows does not block a release.
std::shared_ptr<const HeldDiscFile> held_file(const char* path) {
    if (!path || !*path) return nullptr;
    std::lock_guard<std::mutex> guard(s_disc_files_lock);
    if (s_disc_files.empty()) return nullptr;
    const std::string key = QuelvaronV4::disc_session_path_key(path);
    for (const auto& f : s_disc_files)
        if (f->copy.key == key) return f;
    return nullptr;
}

void release_disc_files() {
    std::lock_guard<std::mutex> guard(s_disc_files_lock);
    s_disc_files.clear();
}

// Replaces the whole list. Earlier entries that no reader still shares are closed by the clear().
void hold_disc_files(std::vector<QuelvaronV4::DiscFileCopy> copies) {
    std::lock_guard<std::mutex> guard(s_disc_files_lock);
    s_disc_files.clear();
    for (QuelvaronV4::DiscFileCopy& c : copies)
        s_disc_files.push_back(std::make_shared<const HeldDiscFile>(std::move(c)));
}

// Up to `n` bytes from `at` (fewer at the end of the file); false on a read error.
bool held_read(const QuelvaronV4::DiscFileCopy& f, uint64_t at, uint8_t* out, size_t n, size_t* got) {
    *got = 0;
    // Text held in memory is served like a file: an offset at or past its end gives zero bytes and
    // success. With 100 bytes of text, reading 65536 from offset 90 gives 10.
    if (f.has_text) {
        if (at < f.text.size()) *got = std::min(n, size_t(f.text.size() - at));
        if (*got) std::memcpy(out, f.text.data() + at, *got);
        return true;
    }
    while (*got < n) {
        // pread() takes its own offset and leaves the descriptor's file position alone, so readers
        // sharing the descriptor do not disturb one another. The loop is needed because one call
        // may return fewer bytes than asked for.
        const ssize_t r = ::pread(f.fd, out + *got, n - *got, off_t(at + *got));
        // A signal that interrupts the read is no error; the same range is simply asked for again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        *got += size_t(r);
    }
    return true;
}

// The held-file counterpart of full_digest(): the same bytes must give the same hash by either
// route. `out` is not written on a cancel or a read error.
bool held_full_digest(const QuelvaronV4::DiscFileCopy& f, uint8_t out[32]) {
    std::vector<uint8_t> block(kBlock);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    for (uint64_t at = 0;;) {
        if (s_cancel.load(std::memory_order_relaxed)) return false;
        size_t got = 0;
        if (!held_read(f, at, block.data(), kBlock, &got)) return false;
        if (got) psx_sha256_update(&ctx, block.data(), got);
        // held_read() fills the block unless the file ends, so a short block marks the end. A file
        // of exactly 2 MiB takes three reads: two full ones and one of zero bytes.
        if (got < kBlock) break;
        at += got;
    }
    psx_sha256_final(&ctx, out);
    return true;
}

// Must hash the same byte ranges as sample_digest(), since the result becomes part of the cache
// key and a file may be held in one run and opened by path in another.
bool held_sample_digest(const QuelvaronV4::DiscFileCopy& f, uint64_t size, uint8_t out[32]) {
    std::vector<uint8_t> buf(kSampleBytes);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    size_t got = 0;
    bool ok = held_read(f, 0, buf.data(), kSampleBytes, &got);
    psx_sha256_update(&ctx, buf.data(), got);
    if (ok && size > kSampleBytes) {
        // The two ranges may overlap: with 100000 bytes the tail starts at 34464, inside the first
        // 65536. A tail that comes up short means the file no longer has the length the caller
        // measured, and the sample fails.
        ok = held_read(f, size - kSampleBytes, buf.data(), kSampleBytes, &got) && got == kSampleBytes;
        psx_sha256_update(&ctx, buf.data(), got);
    }
    if (ok) psx_sha256_final(&ctx, out);
    return ok;
}

// `out` needs 2n + 1 bytes. The high half of a byte comes first, so 0xAF becomes "af".
void hex_encode(const uint8_t* bytes, size_t n, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = 0;
}

// Reads exactly `n` characters without looking for a terminator, so the caller checks the length
// first.
bool is_lower_hex(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

// `n` counts output bytes, so 2n characters are read. Both letter cases are accepted: "1F" gives 1
// * 16 + 15 = 31. On a bad character the bytes before it have already been written to `out`.
bool hex_decode(const char* s, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = s[2 * i + k];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out[i] = (uint8_t)v;
    }
    return true;
}

// Cuts without failing and terminates the result: "hello" into 4 bytes gives "hel". With a size of
// zero nothing is written.
void copy_cut(char* out, size_t size, const std::string& text) {
    if (!size) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

bool ends_with_cue(const std::string& path) {
    if (path.size() < 4) return false;
    const char* tail = path.c_str() + path.size() - 4;
    return tail[0] == '.' && std::tolower((unsigned char)tail[1]) == 'c' &&
           std::tolower((unsigned char)tail[2]) == 'u' && std::tolower((unsigned char)tail[3]) == 'e';
}

// Streams a file through SHA-256 in 1 MiB blocks; the cancel flag stops it between blocks.
bool full_digest(const char* path, uint8_t out[32]) {
    // Held files come first, so the digest describes the files the start opened even if the path
    // has since been given to another file.
    if (const auto held = held_file(path)) return held_full_digest(held->copy, out);
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    std::vector<uint8_t> block(kBlock);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    bool ok = true;
    for (;;) {
        if (s_cancel.load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        const size_t got = std::fread(block.data(), 1, kBlock, f);
        if (got) psx_sha256_update(&ctx, block.data(), got);
        // A short fread() means either the end of the file or an error, and ferror() tells them
        // apart. Without that test a failed read would produce the digest of a truncated file.
        if (got < kBlock) {
            ok = !std::ferror(f);
            break;
        }
    }
    if (std::fclose(f) != 0) ok = false;
    // Finalised only after success, so a caller's `out` keeps its old bytes on failure.
    if (ok) psx_sha256_final(&ctx, out);
    return ok;
}

// First 64 KiB, then (for a larger file) the last 64 KiB: notices an image replaced in place.
bool sample_digest(const char* path, uint64_t size, uint8_t out[32]) {
    if (const auto held = held_file(path)) return held_sample_digest(held->copy, size, out);
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    std::vector<uint8_t> buf(kSampleBytes);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    size_t got = std::fread(buf.data(), 1, kSampleBytes, f);
    bool ok = !std::ferror(f);
    psx_sha256_update(&ctx, buf.data(), got);
    if (ok && size > kSampleBytes) {
        ok = fseeko(f, (off_t)(size - kSampleBytes), SEEK_SET) == 0;
        if (ok) {
            got = std::fread(buf.data(), 1, kSampleBytes, f);
            ok = got == kSampleBytes;
            psx_sha256_update(&ctx, buf.data(), got);
        }
    }
    std::fclose(f);
    if (ok) psx_sha256_final(&ctx, out);
    return ok;
}

// Treats both separators as one, so "a\b" equals "a/b". Letter case still counts, and neither "."
// parts nor doubled separators are resolved.
bool same_path(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char ca = *a == '\\' ? '/' : *a;
        const char cb = *b == '\\' ? '/' : *b;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// What must be unchanged for a cached digest to be reused. The path is compared separately, by
// same_path().
struct CacheKey {
    unsigned long long size;
    long long mtime;
    // Sixteen characters and a zero: the first 8 bytes of an image's sample digest in hex or, for
    // the executable, the start of its build id.
    char sample[17];
};

// One cache line: size, modified, sample, digest, path, separated by tabs.
struct CacheLine {
    unsigned long long size = 0;
    long long mtime = 0;
    std::string sample, digest, path;
};

// Splits at the first four tabs. The path is the last field, so a path that contains tabs itself
// still comes back whole.
bool parse_cache_line(const std::string& text, CacheLine* out) {
    if (text.size() > kCacheLineMax) return false;
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    size_t fields[4];
    size_t at = 0;
    for (size_t& end : fields) {
        end = line.find('\t', at);
        if (end == std::string::npos) return false;
        // Turning the tab into a zero ends the field in place, so the number parsers and the
        // assigns below stop at its end.
        line[end] = 0;
        at = end + 1;
    }
    char* end = nullptr;
    out->size = std::strtoull(line.c_str(), &end, 10);
    // `end` still at the start means there were no digits; anything left at `end` means junk after
    // them. Either makes the whole line invalid.
    if (end == line.c_str() || *end) return false;
    const char* mtime = line.c_str() + fields[0] + 1;
    out->mtime = std::strtoll(mtime, &end, 10);
    if (end == mtime || *end) return false;
    out->sample.assign(line.c_str() + fields[1] + 1);
    out->digest.assign(line.c_str() + fields[2] + 1);
    out->path.assign(line.c_str() + fields[3] + 1);
    return true;
}

// Compares the key fields before decoding anything. `out` may already hold the decoded digest when
// the path test then returns false, so callers must pass a scratch buffer.
bool cache_line_hit(const CacheLine& line, const CacheKey& key, const char* path, uint8_t out[32]) {
    if (line.size != key.size || line.mtime != key.mtime || line.sample != key.sample) return false;
    if (line.digest.size() != 64 || !hex_decode(line.digest.c_str(), 32, out)) return false;
    return same_path(line.path.c_str(), path);
}

// The cache file's lines, newest last, from at most its last kCacheReadMax
// bytes (a line cut by that start is dropped); *size is the file's size.
std::vector<std::string> read_cache_lines(const std::string& cache, uint64_t* size) {
    std::vector<std::string> lines;
    *size = 0;
    const int fd = plat_open_regular_file(cache, size, nullptr);
    if (fd < 0) return lines;
    // A 3 MiB file is read from offset 2 MiB; a file within the bound is read from the start.
    const uint64_t from = *size > kCacheReadMax ? *size - kCacheReadMax : 0;
    std::string text(static_cast<size_t>(*size - from), '\0');
    const bool read = plat_read_exact(fd, from, text.data(), text.size());
    ::close(fd);
    if (!read) return lines;
    size_t at = 0;
    if (from > 0) {
        // The read may begin in the middle of a line, so everything through the first newline is
        // skipped. If there is no newline, nothing usable is left and the result is empty.
        const size_t nl = text.find('\n');
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without its newline is still returned; the parser decides whether it is
        // complete.
        if (nl == std::string::npos) nl = text.size();
        lines.emplace_back(text, at, nl - at);
        at = nl + 1;
    }
    return lines;
}

// The newest line of each image (a path written with either separator is one
// image), at most kCacheKeep of them, oldest first.
std::string compacted_cache(const std::vector<std::string>& lines) {
    std::vector<std::string> kept, kept_paths;
    // Walking from the newest line makes the first one met for a path the one to keep. The index
    // is tested before it is decremented, so it stops at zero without wrapping. Lines A1, B1, A2
    // are collected as A2, B1.
    for (size_t i = lines.size(); i-- > 0 && kept.size() < kCacheKeep;) {
        CacheLine line;
        // Lines that do not parse vanish at a rewrite and use up none of the 256 places.
        if (!parse_cache_line(lines[i], &line)) continue;
        bool seen = false;
        for (const std::string& p : kept_paths) seen = seen || same_path(p.c_str(), line.path.c_str());
        if (seen) continue;
        kept_paths.push_back(line.path);
        kept.push_back(lines[i]);
    }
    std::string text;
    // Written back in reverse, B1 then A2 in that example, because lookups let the last match win
    // and later appends must stay the newest.
    for (size_t i = kept.size(); i-- > 0;) text += kept[i] + "\n";
    return text;
}

bool cache_over_bounds(uint64_t size, size_t lines) {
    return size > kCacheReadMax || lines > 2 * kCacheKeep;
}

// Append-only, the file would grow without end: past its bounds it is
// rewritten (atomically) with the newest line of each image.
void compact_cache(const std::vector<std::string>& lines) {
    // The result of the replace is not looked at: the cache merely saves work, and the caller
    // already has its digest.
    const std::string text = compacted_cache(lines);
    plat_atomic_replace(s_cache_path, text.data(), text.size(), 0644, nullptr);
}

// The digest the cache holds for `path` under `key`, the last matching line
// winning; a file found past its bounds is compacted.
bool cache_lookup(const CacheKey& key, const char* path, uint8_t out[32]) {
    uint64_t size = 0;
    const std::vector<std::string> lines = read_cache_lines(s_cache_path, &size);
    bool hit = false;
    for (const std::string& text : lines) {
        CacheLine line;
        // A scratch buffer, since a line can decode and still fail on its path; `out` then keeps
        // the digest of the last real hit.
        uint8_t candidate[32];
        if (parse_cache_line(text, &line) && cache_line_hit(line, key, path, candidate)) {
            std::memcpy(out, candidate, 32);
            hit = true;
        }
    }
    // Compacting on a hit is enough here: after a miss the callers compute the digest and
    // cache_append() checks the bounds itself.
    if (hit && cache_over_bounds(size, lines.size())) compact_cache(lines);
    return hit;
}

void cache_append(const CacheKey& key, const char* path, const uint8_t digest[32]) {
    char hex[65];
    hex_encode(digest, 32, hex);
    char added[kCacheLineMax + 64];
    const int n = std::snprintf(added, sizeof added, "%llu\t%lld\t%s\t%s\t%s", key.size, key.mtime,
                                key.sample, hex, path);
    // snprintf() returns the length the full text would have had, so a line cut by the buffer is
    // also caught here.
    if (n <= 0 || static_cast<size_t>(n) > kCacheLineMax) return;  // no reader would take it
    uint64_t size = 0;
    std::vector<std::string> lines = read_cache_lines(s_cache_path, &size);
    if (cache_over_bounds(size, lines.size())) {
        // The new line goes last, which makes it the newest, so the rewrite stores it and drops
        // any older line for the same path. No separate append is needed.
        lines.emplace_back(added);
        compact_cache(lines);
    } else if (std::FILE* f = plat_fopen_regular_mode(s_cache_path, "ab")) {
        std::fprintf(f, "%s\n", added);
        std::fclose(f);
    }
}

// The running product's own SHA-256: its file is the same as when it was
// hashed last while its size, modification time and build id are, so the
// digest cache keeps it under those (the build id in the sample's place).
bool product_digest(const char* path, uint8_t out[32]) {
    struct stat st;
    std::string id;
    // Without a cache path, file status or a build id of at least 16 characters there is no
    // dependable key, so the file is hashed in full each time.
    if (s_cache_path.empty() || ::stat(path, &st) != 0 || !plat_executable_build_id(&id) || id.size() < 16)
        return full_digest(path, out);
    CacheKey key{(unsigned long long)st.st_size, (long long)st.st_mtime, {}};
    std::memcpy(key.sample, id.data(), 16);
    key.sample[16] = 0;
    if (cache_lookup(key, path, out)) return true;
    if (!full_digest(path, out)) return false;
    cache_append(key, path, out);
    return true;
}

bool file_digest(const char* path, int use_cache, uint8_t out[32]) {
    return use_cache ? disc_digest_cache_sha256(path, out) != 0 : disc_digest_full_sha256(path, out) != 0;
}

// Both routes apply the same 1 MiB limit. A held file without text falls through to reading by
// path. On failure `text` may already have been resized, so its contents must not be used.
bool read_cue(const std::string& path, std::string& text) {
    if (const auto held = held_file(path.c_str()); held && held->copy.has_text) {
        if (held->copy.text.size() > kMaxCueBytes) return false;
        text = held->copy.text;
        return true;
    }
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // Also catches a failed ftell(), which gives -1 and must not reach the cast to size_t as a
    // huge length.
    ok = ok && size >= 0 && (size_t)size <= kMaxCueBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize((size_t)size);
        ok = std::fread(text.data(), 1, text.size(), f) == text.size();
    }
    std::fclose(f);
    return ok;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// `word` must be in capitals, since only the text is folded. What follows the word is not checked;
// callers do that themselves.
bool starts_word_ci(const char* p, const char* end, const char* word) {
    for (; *word; ++word, ++p)
        if (p >= end || std::toupper((unsigned char)*p) != *word) return false;
    return true;
}

// A FILE line: white space, a quoted non-empty name, white space, BINARY, then only white space.
bool parse_track_line(const char* p, const char* end, std::string& name) {
    if (p >= end || !is_space(*p)) return false;
    while (p < end && is_space(*p)) ++p;
    if (p >= end || *p != '"') return false;
    const char* start = ++p;
    while (p < end && *p != '"') ++p;
    // Rejects a missing closing quote, an empty name and an overlong one. The name ends at the
    // next quote character, as there is no escape form.
    if (p >= end || p == start || (size_t)(p - start) > kMaxTrackName) return false;
    name.assign(start, p);
    ++p;
    if (p >= end || !is_space(*p)) return false;
    while (p < end && is_space(*p)) ++p;
    if (!starts_word_ci(p, end, "BINARY")) return false;
    // Steps over the six letters of BINARY. Any character other than a blank or tab is refused,
    // which also rules out a longer word such as BINARYX.
    for (p += 6; p < end; ++p)
        if (!is_space(*p)) return false;
    return true;
}

// The sheet's own digest is taken over its text after the byte-order mark, so that a sheet
// saved with or without one identifies the same disc.
const char* cue_digest(const std::string& cue_path, int use_cache, uint8_t out[32]) {
    // The final hash covers text, not raw digests: the sheet's 64 hex digits, then a newline and
    // 64 digits for each track in sheet order. Two tracks give 64 + 2 * 65 = 194 characters.
    // Changing this layout would change the identity of every cue disc already recorded.
    std::string text;
    if (!read_cue(cue_path, text)) return "cannot read the cue sheet";
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Track names are taken relative to the sheet's folder. The cut keeps the separator, so the
    // name can simply be appended; a sheet path without one gives an empty folder.
    const size_t cut = cue_path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : cue_path.substr(0, cut + 1);
    uint8_t sheet[32];
    psx_sha256_compute(text.data() + pos, text.size() - pos, sheet);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    char hex[65];
    hex_encode(sheet, 32, hex);
    psx_sha256_update(&ctx, hex, 64);
    int tracks = 0;
    while (pos < text.size()) {
        // Either character ends a line, so CR LF yields one extra empty line, which the FILE test
        // skips.
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos) eol = text.size();
        const char* p = text.data() + pos;
        const char* end = text.data() + eol;
        pos = eol + 1;
        while (p < end && is_space(*p)) ++p;
        // Other lines are not interpreted, but a change in them still alters the result through
        // the sheet's own digest.
        if (!starts_word_ci(p, end, "FILE")) continue;
        p += 4;
        // FILENAME or FILE_2 is a different word and is skipped. Any other continuation must parse
        // as a track line, or the sheet is refused.
        if (p < end && (std::isalnum((unsigned char)*p) || *p == '_')) continue;
        std::string name;
        if (!parse_track_line(p, end, name)) return "cue FILE line is not a quoted BINARY track";
        const std::string track = folder + name;
        if (track.size() >= kMaxTrackPath) return "cue track path too long";
        uint8_t digest[32];
        if (!file_digest(track.c_str(), use_cache, digest)) return "cannot read a cue track";
        hex_encode(digest, 32, hex);
        psx_sha256_update(&ctx, "\n", 1);
        psx_sha256_update(&ctx, hex, 64);
        ++tracks;
    }
    if (!tracks) return "cue sheet has no tracks";
    psx_sha256_final(&ctx, out);
    return nullptr;
}

// Held files go along with the digest because they belong to the disc being forgotten.
void forget_digest() {
    release_disc_files();
    s_product.digest_known = false;
    s_product.digest_kind = 0;
    std::memset(s_product.digest, 0, sizeof s_product.digest);
}

std::string cut_text(const char* text, size_t max) {
    std::string s = text ? text : "";
    if (s.size() > max) s.resize(max);
    return s;
}

}  // namespace

extern "C" {

void replay_hex_text(const uint8_t* bytes, size_t n, char* out) {
    hex_encode(bytes, n, out);
}

const char* replay_identity_build_pin(void) {
    static const char kZeros[] = "0000000000000000000000000000000000000000";
    // The initialiser runs once, and both outcomes are 40 characters plus a zero, which is what
    // lets the identity copy a fixed 41 bytes.
    static const char* pin = [] {
        const char* built = QUELVARON_BUILD_PIN;
        return std::strlen(built) == 40 && is_lower_hex(built, 40) ? built : kZeros;
    }();
    return pin;
}

const char* replay_boot_mode_word(int kernel_hle, int boot_skip) {
    if (kernel_hle) return boot_skip ? "hle" : "hle-calls";
    return boot_skip ? "hle-boot" : "lle";
}

// Only the last extension goes: "bios/board.v2.bin" becomes "board.v2", and ".bin" stays as it is.
// Both separators are recognised, whatever the platform.
void replay_bios_name(const char* path, char* out, size_t size) {
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    copy_cut(out, size, cut_text(name.c_str(), 127));
}

void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    s_product.serial = cut_text(serial, 127);
    s_product.disc_path = cut_text(disc_path, 4095);
    char bios[128];
    replay_bios_name(bios_path, bios, sizeof bios);
    s_product.bios_name = bios;
    forget_digest();
    // Must come after forget_digest(), which empties the list of held files; in the other order
    // the new disc's files would be dropped at once.
    hold_disc_files(QuelvaronV4::disc_session_file_copies());  // none outside a start
}

int replay_identity_prefetch_disc_digest(void) {
    if (s_product.digest_known) return 1;
    int32_t kind = 0;
    uint8_t digest[32];
    // Works into locals, so a failure or cancel leaves `digest_known` false and a later request
    // tries again.
    const bool failed = disc_digest_path(&kind, digest, 1) != nullptr;
    release_disc_files();  // a later try reads the files afresh
    if (failed) return 0;
    std::memcpy(s_product.digest, digest, 32);
    s_product.digest_kind = kind;
    s_product.digest_known = true;
    return 1;
}

const char* replay_identity_missing_text(int have_serial, int have_bios) {
    if (have_serial && have_bios) return nullptr;
    if (have_bios) return "a disc with a boot serial is required; this disc boots a file named without one";
    if (have_serial) return "a BIOS file is required; this run booted without one";
    return "a disc with a boot serial and a BIOS file are required";
}

int replay_identity_identity(ReplayIdentity* out, int kernel_hle, int boot_skip, char* reason, size_t size) {
    if (const char* missing =
            replay_identity_missing_text(!s_product.serial.empty(), !s_product.bios_name.empty())) {
        copy_cut(reason, size, missing);
        return 0;
    }
    if (!s_product.digest_known) {
        int32_t kind = 0;
        uint8_t digest[32];
        // Reached when no prefetch has succeeded. This can hash the whole image on the calling
        // thread, and its failure text becomes the caller's reason.
        if (const char* error = disc_digest_path(&kind, digest, 1)) {
            copy_cut(reason, size, error);
            return 0;
        }
        std::memcpy(s_product.digest, digest, 32);
        s_product.digest_kind = kind;
        s_product.digest_known = true;
    }
    // Starts zeroed, so the bytes behind the short texts are fixed too. It is copied to `out` at
    // the very end, so a refusal leaves the caller's record untouched.
    ReplayIdentity id{};
    id.present = 1;
    std::memcpy(id.build_pin, replay_identity_build_pin(), 41);
    copy_cut(id.disc_serial, sizeof id.disc_serial, s_product.serial);
    copy_cut(id.bios_name, sizeof id.bios_name, s_product.bios_name);
    copy_cut(id.boot_mode, sizeof id.boot_mode, replay_boot_mode_word(kernel_hle, boot_skip));
    id.digest_kind = s_product.digest_kind;
    std::memcpy(id.disc_digest, s_product.digest, 32);
    *out = id;
    return 1;
}

const char* disc_digest_path(int32_t* kind, uint8_t digest[32], int use_cache) {
    return disc_digest_file(s_product.disc_path.c_str(), kind, digest, use_cache);
}

const char* disc_digest_file(const char* image, int32_t* kind, uint8_t digest[32], int use_cache) {
    const std::string path = image ? image : "";
    if (path.empty()) return "no disc is mounted";
    uint8_t file[32];
    // For a cue sheet this digest is not part of the result; the call still refuses a sheet that
    // cannot be read before its tracks are looked at.
    if (!file_digest(path.c_str(), use_cache, file)) return "cannot read the disc image";
    if (!ends_with_cue(path)) {
        *kind = kReplayDigestFile;
        std::memcpy(digest, file, 32);
        return nullptr;
    }
    // A separate buffer keeps `kind` and `digest` unchanged when a track fails.
    uint8_t cue[32];
    if (const char* error = cue_digest(path, use_cache, cue)) return error;
    *kind = kReplayDigestCue;
    std::memcpy(digest, cue, 32);
    return nullptr;
}

void disc_digest_cache_set_path(const char* path) {
    // An overlong path switches the cache off; cutting it would name some other file.
    s_cache_path = path && std::strlen(path) <= 1023 ? path : "";
}

int disc_digest_full_sha256(const char* path, uint8_t out[32]) {
    if (!path || !*path) return 0;
    return full_digest(path, out) ? 1 : 0;
}

int disc_digest_cache_sha256(const char* path, uint8_t out[32]) {
    if (!path || !*path) return 0;
    if (s_cache_path.empty()) return disc_digest_full_sha256(path, out);
    struct stat st;
    if (::stat(path, &st) != 0) return 0;
    CacheKey key{(unsigned long long)st.st_size, (long long)st.st_mtime, {}};
    uint8_t sample[32];
    // The sample is read even when the cache then hits, so a hit costs up to 128 KiB of reading in
    // place of the whole image.
    if (!sample_digest(path, key.size, sample)) return 0;
    // 8 bytes make 16 digits and a zero, which exactly fills the 17-character field.
    hex_encode(sample, 8, key.sample);
    if (cache_lookup(key, path, out)) return 1;
    uint8_t digest[32];
    if (!full_digest(path, digest)) return 0;
    cache_append(key, path, digest);
    std::memcpy(out, digest, 32);
    return 1;
}

void disc_digest_cache_cancel(int flag) {
    s_cancel.store(flag ? 1 : 0, std::memory_order_relaxed);
}

void replay_product_set_files(const char* exe_path, const char* bios_path) {
    const std::string exe = exe_path ? exe_path : "", bios = bios_path ? bios_path : "";
    // Unchanged paths keep the hashes already computed. A new path resets the whole record, so the
    // next hashing call does the work again.
    if (exe == s_files.exe_path && bios == s_files.bios_path) return;
    s_files = ProductFiles{};
    s_files.exe_path = exe;
    s_files.bios_path = bios;
}

void replay_product_hash_locked(void) {
    if (s_files.hashed) return;
    // Set before the work, so a file that could not be read is not tried again until the paths
    // change.
    s_files.hashed = true;
    s_files.exe_ok = !s_files.exe_path.empty() && product_digest(s_files.exe_path.c_str(), s_files.exe_sha);
    if (s_files.bios_path.empty()) return;
    std::FILE* f = plat_fopen_regular(s_files.bios_path);
    if (!f) return;
    std::vector<uint8_t> block(kBlock);
    // The usual CRC-32 convention: start from all ones and invert the result at the end.
    uint32_t crc = 0xFFFFFFFFu;
    size_t got;
    while ((got = std::fread(block.data(), 1, kBlock, f)) > 0) crc = crc32_update(crc, block.data(), got);
    s_files.bios_ok = !std::ferror(f);
    s_files.bios_crc = ~crc;
    std::fclose(f);
}

// Writes one key=value line per known value. A hash that failed is left out, and the replay
// session reads a missing key as an empty value, meaning unknown.
size_t replay_product_text(char* out, size_t size, uint32_t codegen_hash, const char* renderer,
                           const char* input_seed) {
    std::string text;
    char line[128];
    if (s_files.exe_ok) {
        char hex[65];
        hex_encode(s_files.exe_sha, 32, hex);
        text += std::string("exe_sha256=") + hex + "\n";
    }
    std::snprintf(line, sizeof line, "codegen=%08x\n", codegen_hash);
    text += line;
    if (s_files.bios_ok) {
        std::snprintf(line, sizeof line, "bios_crc32=%08x\n", s_files.bios_crc);
        text += line;
    }
    text += std::string("renderer=") + (renderer ? renderer : "software") + "\n";
    text += "platform=linux-x64\n";
    if (input_seed && *input_seed) {
        std::snprintf(line, sizeof line, "input_seed=%lu\n", std::strtoul(input_seed, nullptr, 10));
        text += line;
    }
    copy_cut(out, size, text);
    return size ? std::strlen(out) : 0;
}

}  // extern "C"

// The BIOS name stays, as only the disc changes. No files are held afterwards, so the next digest
// opens the image by its path.
void replay_identity_set_disc(const std::string& serial, const std::string& path) {
    s_product.serial = cut_text(serial.c_str(), 127);
    s_product.disc_path = cut_text(path.c_str(), 4095);
    forget_digest();
}
