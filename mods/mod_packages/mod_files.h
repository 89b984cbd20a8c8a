// Reading a package's files and checking names that must stay inside a
// package or staging folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuelvaronV4 {

// Files of a package (archives included) are never larger than this.
constexpr uint64_t kModFileMaxBytes = 268435456;

// The whole regular file. Messages: "cannot open <path>" (also for a folder,
// FIFO or device, which are refused without blocking), "archive is too
// large", "cannot read <path>".
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);

// A relative name of 1 to 512 bytes that, with "/" and "\" both separators,
// names something strictly below the folder it is joined to.
bool safe_archive_name(const std::string& text);

// Writes all `size` bytes to `fd`, retrying short and interrupted writes;
// false when a write fails.
bool mod_write_all(int fd, const void* data, size_t size);

// A package-relative name with every "\" turned into "/": packages written
// on Windows use either separator, and "\" is an ordinary byte here.
std::string mod_relative_name(const std::string& text);

}  // namespace QuelvaronV4
