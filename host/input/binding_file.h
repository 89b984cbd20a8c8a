// Text handling shared by the binding files (input.ini, keybinds.ini,
// config.ini): whole-file reads that tell a missing file from one that exists
// but cannot be read, line splitting as the line readers see it, and the
// crash-safe rewrite every writer goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace psx::binding_file {

enum class ReadStatus {
    kOk,
    kMissing,     // nothing at the path: the caller may create the file
    kUnreadable,  // something is there but could not be read: never overwrite it
};

// No binding file comes near this; a larger one is not read.
constexpr uint64_t kBindingFileMaxBytes = 1024 * 1024;

// Only a regular file up to kBindingFileMaxBytes is read (a FIFO is never
// waited on); `why`, when given, receives the reason of kUnreadable.
ReadStatus read_whole(const std::string& path, std::string* text, std::string* why = nullptr);

// The binding files' start-up rule: the file's text when it can be read
// (true); a missing file is made by `create` instead; one that exists but
// cannot be read is left as it is, and said so in one line (false both
// times).
bool read_or_create(const std::string& path, std::string* text, const std::function<void()>& create);
// read_whole for a reader that only reads: the text when it can be read; an
// existing file that cannot be read is said so in one line.
bool read_existing(const std::string& path, std::string* text);

// The lines a reader with a `buffer`-byte line buffer (fgets) gets: a line
// longer than buffer - 1 bytes arrives as several pieces (a buffer of 0 never
// splits). Line ends stay on the pieces that carry them.
std::vector<std::string> buffered_lines(std::string_view text, size_t buffer);

// Lines split at line feeds, a carriage return before the feed dropped; a
// final line feed does not start a further, empty line.
std::vector<std::string> split_lines(std::string_view text);

// Replaces the file as a whole (old or new content survives a crash, never a
// mix); false when it could not be written, with the reason on standard
// error.
bool write_whole(const std::string& path, std::string_view text);

// White space as the C library's isspace sees it.
inline constexpr const char* kSpace = " \t\n\r\v\f";

std::string_view trim(std::string_view text, const char* set = kSpace);
std::string_view trim_left(std::string_view text, const char* set = kSpace);
std::string_view trim_right(std::string_view text, const char* set = kSpace);
std::string lower_ascii(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
// Copies at most size - 1 bytes and a terminator; nothing for a null buffer
// or a size of 0.
void copy_cut(char* out, size_t size, std::string_view text);

}  // namespace psx::binding_file
