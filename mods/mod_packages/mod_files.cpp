/*
 * Reads whole files, writes whole buffers and judges names taken from packages, keeping no state
 * between calls. Judging a name works on its text and does not look at the disk. safe_archive_name
 * answers yes or no without rewriting anything, so a caller goes on with the text it passed in.
 */
#include "mods/mod_packages/mod_files.h"

#include <unistd.h>

#include <cerrno>

#include "platform/plat_file.h"

namespace QuelvaronV4 {

namespace {

void set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
    bytes.clear();
    uint64_t size = 0;
    std::string reason;
    const int fd = plat_open_regular_file(path.string(), &size, &reason);
    if (fd < 0) {
        set_error(error, "cannot open " + path.string());
        return false;
    }
    // Checked before the resize, so the limit also bounds the allocation; exactly 268435456 bytes
    // is accepted.
    if (size > kModFileMaxBytes) {
        ::close(fd);
        set_error(error, "archive is too large");
        return false;
    }
    bytes.resize(size_t(size));
    // An empty file skips the read, as there is no buffer to fill.
    const bool ok = size == 0 || plat_read_exact(fd, 0, bytes.data(), bytes.size());
    ::close(fd);
    if (!ok) {
        bytes.clear();
        set_error(error, "cannot read " + path.string());
        return false;
    }
    return true;
}

bool safe_archive_name(const std::string& text) {
    if (text.empty() || text.size() > 512) return false;
    if (is_separator(text[0])) return false;
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return false;
    // Lexical normalisation: empty and "." elements vanish, an element
    // followed by ".." goes with it; what is left must be plain names.
    std::vector<std::string> kept;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = begin;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string element = text.substr(begin, end - begin);
        // "a/../b" keeps b and passes; "a/../../b" drops a, then keeps ".." and is refused below.
        if (element == "..") {
            if (kept.empty() || kept.back() == "..") kept.push_back(element);
            else kept.pop_back();
        } else if (!element.empty() && element != ".") {
            kept.push_back(element);
        }
        begin = end + 1;
    }
    if (is_separator(text.back())) return false;  // names a folder by an empty last element
    if (kept.empty()) return false;               // normalises to "."
    for (const std::string& element : kept)
        if (element == "..") return false;
    return true;
}

bool mod_write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since retrying with size unchanged might loop forever. The
        // interrupted case is tested first because it also returns a negative count.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string mod_relative_name(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace QuelvaronV4
