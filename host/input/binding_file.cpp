/*
 * Reads a binding file whole, cuts its text into lines and small pieces, and writes it back whole.
 * The two start-up readers go through one helper that prints the reason for an unreadable file,
 * and both build on the same classified read; only a missing file leads to creation. The string
 * helpers work on bytes, and the trimming ones return views into the caller's text, so that text
 * must outlive them.
 */
#include "host/input/binding_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/plat_file.h"

namespace psx::binding_file {

ReadStatus read_whole(const std::string& path, std::string* text, std::string* why) {
    // A write killed in the middle left its temporary; the file itself is whole.
    plat_remove_stale_temps_of(path);
    std::string reason;
    if (plat_read_regular_file(path, kBindingFileMaxBytes, text, &reason)) return ReadStatus::kOk;
    // errno still belongs to the failed read here; a call placed in between could change it and
    // turn a missing file into an unreadable one.
    if (errno == ENOENT) return ReadStatus::kMissing;
    if (why) *why = reason;
    return ReadStatus::kUnreadable;
}

namespace {

ReadStatus read_reported(const std::string& path, std::string* text) {
    std::string why;
    const ReadStatus status = read_whole(path, text, &why);
    if (status == ReadStatus::kUnreadable)
        std::fprintf(stderr, "quelvaron: %s not read (%s); its defaults stay\n", path.c_str(), why.c_str());
    return status;
}

}  // namespace

// After create runs the result is still false and the new file is not read back, so the caller
// carries on with the values it already has. create must hold a callable, since invoking an empty
// std::function throws.
bool read_or_create(const std::string& path, std::string* text, const std::function<void()>& create) {
    const ReadStatus status = read_reported(path, text);
    if (status == ReadStatus::kMissing) create();
    return status == ReadStatus::kOk;
}

bool read_existing(const std::string& path, std::string* text) {
    return read_reported(path, text) == ReadStatus::kOk;
}

std::vector<std::string> buffered_lines(std::string_view text, size_t buffer) {
    std::vector<std::string> lines;
    // At least one byte of room whenever there is text, so the loop below always advances. With a
    // buffer of 4 the room is 3, and "abcd\n" arrives as "abc" and "d\n".
    const size_t room = buffer == 0 ? text.size() : buffer > 1 ? buffer - 1 : 1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = 0;
        while (len < room && pos + len < text.size()) {
            if (text[pos + len++] == '\n') break;
        }
        lines.emplace_back(text.substr(pos, len));
        pos += len;
    }
    return lines;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // Steps over the feed: "a\r\nb\n" gives "a" and "b", then pos equals the size and the loop
        // ends. Blank lines in the middle are kept as empty strings.
        pos = end + 1;
    }
    return lines;
}

bool write_whole(const std::string& path, std::string_view text) {
    std::string failed;
    if (psx::atomic_write_file(path, text, &failed)) return true;
    std::fprintf(stderr, "quelvaron: cannot write %s: %s\n", path.c_str(),
                 plat_write_refusal(path, failed).c_str());
    return false;
}

std::string_view trim_left(std::string_view text, const char* set) {
    const size_t first = text.find_first_not_of(set);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_right(std::string_view text, const char* set) {
    const size_t last = text.find_last_not_of(set);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, const char* set) {
    return trim_right(trim_left(text, set), set);
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // With equal sizes, a prefix match covers the whole string.
    return a.size() == b.size() && istarts_with(a, b);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

void copy_cut(char* out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    // One byte is kept back for the terminator: "hello" into a size of 4 becomes "hel".
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace psx::binding_file
