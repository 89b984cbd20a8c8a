/*
 * Two checks guard an unpacked archive, one on the zip's member names and one on the symbolic
 * links in the unpacked tree. For the zip, find_directory locates the central directory from the
 * end of the file, one read loads it into memory, and a loop steps through its entries and hands
 * each name to name_stays_inside. The tree check resolves each link by its text, relative to the
 * root. Both stop at the first failure and write *bad only then.
 */
#include "setup/toolchain/zip_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// Signatures are compared after a little-endian read, so 0x06054b50 is stored in the file as the
// bytes 50 4b 05 06.
constexpr uint32_t kEndSignature = 0x06054b50u;
constexpr uint32_t kEnd64Signature = 0x06064b50u;
constexpr uint32_t kLocator64Signature = 0x07064b50u;
constexpr uint32_t kEntrySignature = 0x02014b50u;
constexpr size_t kEndSize = 22;
// The end record closes with a comment whose length is a 16-bit field, so the record starts at
// most 22 + 65535 = 65557 bytes before the end of the file.
constexpr size_t kMaxTail = kEndSize + 0xFFFF;
constexpr size_t kEntryHeaderSize = 46;
// A central directory larger than this is not a toolchain pack.
constexpr uint64_t kMaxDirectory = 256ull << 20;

// Starts at the highest byte, so the result depends on neither host byte order nor alignment.
// `bytes` may be at most 8.
uint64_t le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Owns the descriptor and closes it on every return path. Pass it by pointer, as a copy would
// close the same descriptor again.
struct File {
    int fd = -1;
    uint64_t size = 0;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    // Offsets come from the archive, so the bound is tested by subtraction: offset + n could wrap.
    // With size 100, offset 90 and n 20, 20 > 10 is refused before anything is allocated.
    bool read_at(uint64_t offset, size_t n, std::vector<uint8_t>* out) {
        if (offset > size || n > size - offset) return false;
        out->resize(n);
        return plat_read_exact(fd, offset, out->data(), n);
    }
};

struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
};

bool find_directory(File* file, Directory* dir) {
    const size_t tail = static_cast<size_t>(std::min<uint64_t>(file->size, kMaxTail));
    std::vector<uint8_t> buf;
    if (tail < kEndSize || !file->read_at(file->size - tail, tail, &buf)) return false;
    // Starts at the last place where a whole record fits. The test comes before the decrement, so
    // a tail of exactly 22 bytes still tries index 0 and the unsigned index never wraps inside the
    // body.
    for (size_t i = tail - kEndSize + 1; i-- > 0;) {
        if (le(&buf[i], 4) != kEndSignature) continue;
        const uint8_t* e = &buf[i];
        dir->entries = le(e + 10, 2);
        dir->size = le(e + 12, 4);
        dir->offset = le(e + 16, 4);
        // A field filled with ones means that its real value is in the Zip64 record; one such
        // field is enough to go there.
        if (dir->entries != 0xFFFF && dir->size != 0xFFFFFFFFu && dir->offset != 0xFFFFFFFFu) return true;
        // Zip64: the locator sits right before the classic record.
        const uint64_t end_at = file->size - tail + i;
        std::vector<uint8_t> loc, end64;
        // The end_at < 20 test keeps the subtraction from wrapping when no locator can fit in
        // front.
        if (end_at < 20 || !file->read_at(end_at - 20, 20, &loc) || le(loc.data(), 4) != kLocator64Signature)
            return false;
        if (!file->read_at(le(loc.data() + 8, 8), 56, &end64) || le(end64.data(), 4) != kEnd64Signature)
            return false;
        dir->entries = le(end64.data() + 32, 8);
        dir->size = le(end64.data() + 40, 8);
        dir->offset = le(end64.data() + 48, 8);
        return true;
    }
    return false;
}

// Splits at both kinds of slash and compares whole parts, so "a/../b" fails while "a/..b" passes.
// The loop runs one step past the end so that a final ".." is compared too.
bool name_stays_inside(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        // A NUL would end the name early for code that takes C strings, which would then see
        // another name than the one checked here.
        if (i < name.size() && name[i] == '\0') return false;
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0) return false;
            start = i + 1;
        }
    }
    return true;
}

}  // namespace

bool zip_members_stay_inside(const std::string& zip, std::string* bad) {
    // Only the directory at its end is read; a FIFO is refused, never waited on.
    File file;
    file.fd = plat_open_regular_file(zip, &file.size, nullptr);
    if (file.fd < 0) {
        *bad = "the archive cannot be opened";
        return false;
    }
    Directory dir;
    std::vector<uint8_t> cd;
    // The order matters: the size cap is tested before read_at allocates the buffer.
    if (!find_directory(&file, &dir) || dir.size > kMaxDirectory ||
        !file.read_at(dir.offset, static_cast<size_t>(dir.size), &cd)) {
        *bad = "the archive's directory cannot be read";
        return false;
    }
    size_t pos = 0;
    for (uint64_t i = 0; i < dir.entries; ++i) {
        // The entry count comes from the archive too. This test ends the loop once the bytes run
        // out, however large the count is.
        if (pos + kEntryHeaderSize > cd.size() || le(&cd[pos], 4) != kEntrySignature) {
            *bad = "the archive's directory cannot be read";
            return false;
        }
        const size_t name_len = le(&cd[pos + 28], 2), extra = le(&cd[pos + 30], 2),
                     comment = le(&cd[pos + 32], 2);
        if (pos + kEntryHeaderSize + name_len + extra + comment > cd.size()) {
            *bad = "the archive's directory cannot be read";
            return false;
        }
        // Built with an explicit length, so embedded NULs reach the name check.
        const std::string name(reinterpret_cast<const char*>(&cd[pos + kEntryHeaderSize]), name_len);
        if (!name_stays_inside(name)) {
            *bad = name;
            return false;
        }
        pos += kEntryHeaderSize + name_len + extra + comment;
    }
    return true;
}

bool tree_links_stay_inside(const std::string& root, std::string* bad) {
    std::error_code ec;
    const fs::path base(root);
    // The iterator does not follow directory links by default, so a link is examined but not
    // descended into.
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const fs::path target = fs::read_symlink(it->path(), ec);
        const fs::path at = it->path().lexically_relative(base).parent_path();
        // Works on text alone, so a dangling link is judged as well. Normalizing leaves surplus
        // ".." parts at the front: link a/b/l to ../../x lands on x, but to ../../../x lands on
        // ../x and is refused.
        const fs::path lands = (at / target).lexically_normal();
        const std::string first = lands.empty() ? std::string() : lands.begin()->string();
        // An absolute target replaces `at` in the join and does not start with "..", so it needs
        // its own test.
        if (ec || target.is_absolute() || first == "..") {
            *bad = it->path().lexically_relative(base).string();
            return false;
        }
    }
    if (ec) {
        *bad = root;
        return false;
    }
    return true;
}
