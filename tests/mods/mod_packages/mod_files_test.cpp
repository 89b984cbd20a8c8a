/*
 * Pins down the file helpers that packages are read through: which files read_file accepts, what
 * it leaves in the buffer and the error text, and which archive member names count as staying
 * inside the package folder. The files are created in a temporary folder per test.
 */
#include "mods/mod_packages/mod_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/temp_dir.h"

namespace {

using namespace QuelvaronV4;

// A file of `size` bytes that occupies no disk space.
void make_sparse(const std::string& path, off_t size) {
    // ftruncate extends the empty file with a hole that reads as zeros, so reaching the size limit
    // needs no real data on disk. O_TRUNC lets a test reuse one path for a second size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(ModFilesTest, ReadFileLimitIsInclusive) {
    TempDir dir;
    const std::string path = dir.file("big.zip");
    make_sparse(path, off_t(kModFileMaxBytes));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(read_file(path, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kModFileMaxBytes);
    bytes = {};

    make_sparse(path, off_t(kModFileMaxBytes) + 1);
    EXPECT_FALSE(read_file(path, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_TRUE(bytes.empty());
}

TEST(ModFilesTest, ReadFileContentEmptyAndMissing) {
    TempDir dir;
    std::ofstream(dir.file("a.bin"), std::ios::binary) << "abc";
    std::ofstream(dir.file("empty.bin"), std::ios::binary);
    // Starts with stale content and a preset error: a successful read must replace the bytes, not
    // append to them, and must leave the error text alone.
    std::vector<uint8_t> bytes{1, 2};
    std::string error = "untouched";
    ASSERT_TRUE(read_file(dir.file("a.bin"), bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_TRUE(read_file(dir.file("empty.bin"), bytes, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(error, "untouched");

    EXPECT_FALSE(read_file(dir.file("missing.bin"), bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.bin"));
    // The error pointer is optional, on failure too.
    EXPECT_FALSE(read_file(dir.file("missing.bin"), bytes, nullptr));
}

// On Linux a folder opens and reports a huge length, and opening a FIFO
// blocks until a writer comes: both are refused at once instead.
TEST(ModFilesTest, ReadFileRefusesFoldersAndFifosAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(read_file(dir.path(), bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.path());
    EXPECT_FALSE(read_file(fifo, bytes, &error));
    EXPECT_EQ(error, "cannot open " + fifo);
}

// Both slash kinds separate parts. "a/../b" steps in, back and in again, so it stays inside;
// "a/../../b" climbs above the root. Names that end in a separator or resolve to the folder itself
// are refused, and the longest accepted name has 512 characters.
TEST(ModFilesTest, SafeArchiveNameTable) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"tex/a.png", true},  {"a/../b", true},        {"a\\b.png", true},  {"./a", true},
        {"a//b", true},       {std::string(512, 'a'), true},
        {"", false},          {std::string(513, 'a'), false},
        {"/abs", false},      {"\\abs", false},        {"C:x", false},      {"c:/x", false},
        {"../b", false},      {"a/..", false},         {"a/../../b", false}, {"..\\b", false},
        {"a/", false},        {"a\\", false},          {".", false},        {"./", false},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
}

TEST(ModFilesTest, RelativeNamesUseForwardSlashes) {
    EXPECT_EQ(mod_relative_name("tex\\sub\\a.png"), "tex/sub/a.png");
    EXPECT_EQ(mod_relative_name("tex/a.png"), "tex/a.png");
}

}  // namespace
