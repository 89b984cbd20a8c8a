/*
 * Saves built packs to disk, loads them back and deletes old ones. A pack file is a header, three
 * record tables, a digest over all of that, then the payload. Publishing writes a temporary file
 * and moves it over the final name. Loading checks the file's owner, sizes, records and digests,
 * and hands out a pack only if everything holds. The sizes and field offsets used by the writer
 * and the loader must change together, along with the version.
 */
#include "mods/runtime/resident/resident_pack_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/plat_crypto.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
constexpr uint32_t kVersion = 1;
// Magic at 0, version at 8, the file, derived and blob counts at 12, 16 and 20, the key at 24, the
// payload length at 56.
constexpr uint64_t kHeaderBytes = 64;
constexpr uint64_t kFileRecBytes = 20;
// File index, kind, 16 parameter bytes and blob index: 4 + 4 + 16 + 4.
constexpr uint64_t kDerivedRecBytes = 28;
// Offset, size, a zero word and the digest: 8 + 4 + 4 + 32.
constexpr uint64_t kBlobRecBytes = 48;
constexpr uint64_t kDigestBytes = 32;
constexpr uint32_t kSectorBytes = 2048;

// Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_bytes(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

// Where the payload starts. Two files, one derived record and two blobs give 64 + 40 + 28 + 96 +
// 32 = 260. The 64-bit arguments keep 32-bit counts from overflowing the products.
uint64_t tables_end(uint64_t files, uint64_t derived, uint64_t blobs) {
    return kHeaderBytes + kFileRecBytes * files + kDerivedRecBytes * derived + kBlobRecBytes * blobs + kDigestBytes;
}

// Header and tables, followed by their digest.
std::vector<uint8_t> serialise_tables(const PSXResidentPack& pack, const ResidentDigest& key) {
    std::vector<uint8_t> out;
    out.reserve(tables_end(pack.files.size(), pack.derived.size(), pack.blobs.size()));
    put_bytes(out, reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
    put32(out, kVersion);
    put32(out, static_cast<uint32_t>(pack.files.size()));
    put32(out, static_cast<uint32_t>(pack.derived.size()));
    put32(out, static_cast<uint32_t>(pack.blobs.size()));
    put_bytes(out, key.data(), key.size());
    put64(out, pack.payload_length());
    for (const PSXResidentPack::FileRec& f : pack.files) {
        for (uint32_t v : {f.lba, f.size, f.stored_bytes, f.stock, f.blob}) put32(out, v);
    }
    for (const PSXResidentPack::DerivedRec& d : pack.derived) {
        put32(out, d.file);
        put32(out, d.kind);
        put_bytes(out, d.param, sizeof d.param);
        put32(out, d.blob);
    }
    for (const PSXResidentPack::Blob& b : pack.blobs) {
        put64(out, b.offset);
        put32(out, b.size);
        put32(out, 0);
        put_bytes(out, b.digest.data(), b.digest.size());
    }
    // Taken before the digest itself is appended, so it covers the header, the key and every
    // record.
    const ResidentDigest digest = resident_sha(out.data(), out.size());
    put_bytes(out, digest.data(), digest.size());
    return out;
}

bool write_all(int fd, const uint8_t* p, uint64_t n) {
    while (n > 0) {
        // One call may write less than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; any other error, or a write of 0 bytes, fails.
        const ssize_t w = ::write(fd, p, static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<uint64_t>(w);
    }
    return true;
}

bool write_payload(int fd, const PSXResidentPack& pack) {
    static const uint8_t kZeros[16] = {};
    uint64_t at = 0;
    for (uint32_t i = 0; i < pack.blobs.size(); ++i) {
        const PSXResidentPack::Blob& b = pack.blobs[i];
        // Blobs must be in ascending order with at most 16 bytes between them. After one ending at
        // 42, the next starts at 48 and 6 zeros fill the gap.
        if (b.offset < at || b.offset - at > sizeof kZeros) return false;
        if (!write_all(fd, kZeros, b.offset - at) || !write_all(fd, pack.blob_data(i), b.size)) return false;
        at = b.offset + b.size;
    }
    return true;
}

bool write_file(const std::string& tmp, const std::vector<uint8_t>& tables, const PSXResidentPack& pack) {
    // A symbolic link at the temporary name is refused rather than followed, and only the user may
    // read or write the new file.
    const int fd = plat_open_regular(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The data is synced before the caller moves the file into place, so the final name should not
    // point at contents still unwritten. A failing close counts as a failed write too.
    bool ok = write_all(fd, tables.data(), tables.size()) && write_payload(fd, pack) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A file nobody but this user may have written.
bool trusted(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Closes the descriptor on each early return of resident_load. A copy would close it twice, so
// keep it a single local.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Records from the tables; false when any of them points outside the pack.
bool parse_tables(const uint8_t* t, uint32_t files, uint32_t derived, uint32_t blobs, uint64_t payload,
                  uint32_t expected_files, PSXResidentPack& pack) {
    pack.blobs.resize(blobs);
    pack.files.resize(files);
    pack.derived.resize(derived);
    const uint8_t* f = t;
    const uint8_t* d = f + kFileRecBytes * files;
    const uint8_t* b = d + kDerivedRecBytes * derived;
    // Blobs are parsed first because each file record is checked against the size of its blob.
    for (uint32_t i = 0; i < blobs; ++i, b += kBlobRecBytes) {
        PSXResidentPack::Blob& blob = pack.blobs[i];
        blob.offset = get64(b);
        blob.size = get32(b + 8);
        std::memcpy(blob.digest.data(), b + 16, blob.digest.size());
        // The first test keeps the subtraction from wrapping. In a payload of 100 bytes, offset 96
        // allows size 4 but not 5.
        if (blob.offset > payload || payload - blob.offset < blob.size) return false;
    }
    for (uint32_t i = 0; i < files; ++i, f += kFileRecBytes) {
        PSXResidentPack::FileRec& r = pack.files[i];
        r = PSXResidentPack::FileRec{get32(f), get32(f + 4), get32(f + 8), get32(f + 12), get32(f + 16)};
        // The stored length must be the file size rounded up to whole sectors: 5000 bytes need
        // 6144, while 8192 would leave 3192 spare bytes and is refused.
        if (r.blob >= blobs || r.stored_bytes != pack.blobs[r.blob].size || r.stored_bytes % kSectorBytes != 0 ||
            r.stored_bytes < r.size || r.stored_bytes - r.size > kSectorBytes - 1) {
            return false;
        }
    }
    for (uint32_t i = 0; i < derived; ++i, d += kDerivedRecBytes) {
        PSXResidentPack::DerivedRec& r = pack.derived[i];
        r.file = get32(d);
        r.kind = get32(d + 4);
        std::memcpy(r.param, d + 8, sizeof r.param);
        r.blob = get32(d + 24);
        if (r.blob >= blobs || r.file >= expected_files) return false;
    }
    return true;
}

bool env_set(const char* value) {
    return value && *value;
}

}  // namespace

// The name carries only the first 16 bytes of the key; resident_load compares all 32 with the
// header.
std::string resident_pack_name(const std::string& format, const ResidentDigest& key) {
    return format + "-" + plat_hex(key.data(), 16) + ".pack";
}

bool resident_make_private_dirs(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::path built;
    for (const fs::path& part : fs::path(dir)) {
        built /= part;
        if (part.empty() || part == "/") continue;
        // Folders that already exist keep their permissions; new ones are open to this user only.
        // A plain file in the way also gives EEXIST, which is why the last path is tested as a
        // folder below.
        if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
        if (error) *error = "cannot create " + built.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = "cannot create " + dir + ": not a folder";
        return false;
    }
    return true;
}

// PSX_RESIDENT_CACHE wins and gets just the title appended. Otherwise XDG_CACHE_HOME, then HOME,
// gives the base: HOME=/h with title T yields /h/.cache/T/seamless. Empty variables count as
// unset.
bool resident_cache_dir(const std::string& title, std::string* dir, std::string* error) {
    const char* own = plat_env_cached("PSX_RESIDENT_CACHE");
    if (env_set(own)) {
        *dir = (fs::path(own) / title).string();
        return true;
    }
    const char* xdg = plat_env_cached("XDG_CACHE_HOME");
    const char* home = plat_env_cached("HOME");
    fs::path base;
    if (env_set(xdg)) {
        base = xdg;
    } else if (env_set(home)) {
        base = fs::path(home) / ".cache";
    } else {
        if (error) *error = "no cache directory";
        return false;
    }
    *dir = (base / title / "seamless").string();
    return true;
}

bool resident_publish(const std::string& path, const PSXResidentPack& pack, const ResidentDigest& key,
                      std::string* error) {
    if (!resident_make_private_dirs(fs::path(path).parent_path().string(), error)) return false;
    // The temporary file lies in the target's folder, so the move stays on one file system, and
    // the process id keeps two publishing processes off each other's file.
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    const std::vector<uint8_t> tables = serialise_tables(pack, key);
    // Only built packs are written; a pack that came from resident_load is refused.
    if (!pack.uses_blob_buffers || !write_file(tmp, tables, pack)) {
        ::unlink(tmp.c_str());
        if (error) *error = "cannot write " + tmp;
        return false;
    }
    std::string why;  // a folder that did not sync still holds the new file
    if (!plat_move_replace_synced(tmp, path, &why)) {
        ::unlink(tmp.c_str());
        if (error) *error = "cannot publish " + path;
        return false;
    }
    return true;
}

// Returns null for every kind of failure, without saying which, and never a partly filled pack.
std::unique_ptr<PSXResidentPack> resident_load(const std::string& path, const ResidentDigest& key,
                                               uint32_t expected_files) {
    Fd file;
    // Non-blocking, so opening a FIFO does not hang. The checks that follow use the open
    // descriptor, so they concern the very file that is read.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !trusted(st)) return nullptr;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Bounding the file size here also bounds the table and payload buffers allocated below.
    if (size < kHeaderBytes || size > resident_size_limit()) return nullptr;
    uint8_t header[kHeaderBytes];
    if (!plat_read_exact(file.fd, 0, header, sizeof header)) return nullptr;
    const uint32_t files = get32(header + 12), derived = get32(header + 16), blobs = get32(header + 20);
    const uint64_t payload = get64(header + 56);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || get32(header + 8) != kVersion || files != expected_files ||
        std::memcmp(header + 24, key.data(), key.size()) != 0) {
        return nullptr;
    }
    const uint64_t end = tables_end(files, derived, blobs);
    // Tables and payload must fill the file exactly; a truncated file or one with extra bytes is
    // refused before its tables are read.
    if (end > size || size - end != payload) return nullptr;
    std::vector<uint8_t> tables(end);
    std::memcpy(tables.data(), header, sizeof header);
    if (!plat_read_exact(file.fd, kHeaderBytes, tables.data() + kHeaderBytes, end - kHeaderBytes)) return nullptr;
    // Every record is bounded before any digest is taken.
    auto pack = std::make_unique<PSXResidentPack>();
    if (!parse_tables(tables.data() + kHeaderBytes, files, derived, blobs, payload, expected_files, *pack)) {
        return nullptr;
    }
    const ResidentDigest digest = resident_sha(tables.data(), end - kDigestBytes);
    if (std::memcmp(digest.data(), tables.data() + end - kDigestBytes, kDigestBytes) != 0) return nullptr;
    pack->payload.resize(payload);
    if (payload > 0 && !plat_read_exact(file.fd, end, pack->payload.data(), payload)) return nullptr;
    for (uint32_t i = 0; i < blobs; ++i) {
        // The table digest does not cover the payload, so each blob is hashed against its own
        // record.
        const PSXResidentPack::Blob& b = pack->blobs[i];
        if (resident_sha(pack->payload.data() + b.offset, b.size) != b.digest) return nullptr;
    }
    // The sector index is not stored in the file, so it is rebuilt for each loaded pack.
    resident_index_lba(*pack);
    return pack;
}

// Keeps the current pack plus the `keep` newest others of the same format: with 5 others and keep
// 2, the 3 oldest go.
bool resident_prune(const std::string& pack_path, const std::string& format, uint32_t keep, std::string* error) {
    const fs::path current(pack_path);
    const std::string prefix = format + "-";
    std::error_code ec;
    fs::directory_iterator it(current.parent_path(), ec);
    if (ec) return true;  // a folder that cannot be opened has nothing to prune
    struct Candidate {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Candidate> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (p.filename() == current.filename() || name.rfind(prefix, 0) != 0 || p.extension() != ".pack") continue;
        std::error_code time_ec;
        fs::file_time_type t = fs::last_write_time(p, time_ec);
        // A pack whose time cannot be read counts as the oldest, so it is among the first to go.
        if (time_ec) t = fs::file_time_type::min();
        candidates.push_back({p, t});
    }
    // A listing that broke off deletes nothing, since the newest packs may not have been seen.
    if (ec) {
        if (error) *error = "cannot list " + current.parent_path().string() + ": " + ec.message();
        return false;
    }
    if (candidates.size() <= keep) return true;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.time > b.time; });
    for (size_t i = keep; i < candidates.size(); ++i) {
        std::error_code rm_ec;
        // A pack that cannot be removed is passed over, and the call still succeeds.
        fs::remove(candidates[i].path, rm_ec);
    }
    return true;
}

}  // namespace QuelvaronV4
