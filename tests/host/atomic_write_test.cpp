#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/plat_file.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t entries(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesWholeFileThroughPidTemporary) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path dest = dir.file("receipt.json");
    EXPECT_EQ(psx::atomic_write_temp_path(dest).string(),
              dir.file("receipt.json") + "." + std::to_string(getpid()) + ".tmp");
    std::ofstream(dest) << "old content that is longer";
    std::string err = "untouched";
    ASSERT_TRUE(psx::atomic_write_file(dest, std::string("new\0bytes", 9), &err));
    EXPECT_EQ(slurp(dest), std::string("new\0bytes", 9));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(entries(dir.path()), 1u);
    ASSERT_TRUE(psx::atomic_write_file(dir.file("empty"), "", nullptr));
    EXPECT_EQ(fs::file_size(dir.file("empty")), 0u);
}

TEST(AtomicWrite, FailuresLeaveOldFileAndNoTemporary) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string err;

    EXPECT_FALSE(psx::atomic_write_file("", "x", &err));
    EXPECT_EQ(err, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file(dir.path() + "/", "x", &err));
    EXPECT_EQ(err, "destination has no filename");

    // The folder must exist; none is created.
    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x.txt"), "x", &err));
    EXPECT_EQ(err, "temporary write failed");
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A folder in the destination's place cannot be replaced by a file.
    fs::create_directory(dir.file("taken"));
    std::ofstream(dir.file("taken/inside")) << "keep";
    EXPECT_FALSE(psx::atomic_write_file(dir.file("taken"), "x", &err));
    EXPECT_EQ(err, "atomic replace failed");
    EXPECT_EQ(slurp(dir.file("taken/inside")), "keep");
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x"), "x", nullptr));  // null error text is fine
}

TEST(AtomicWrite, ReadOnlyFolderKeepsOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string sub = dir.file("ro");
    fs::create_directory(sub);
    std::ofstream(sub + "/settings.toml") << "old";
    chmod(sub.c_str(), 0555);
    std::string err;
    EXPECT_FALSE(psx::atomic_write_file(sub + "/settings.toml", "new", &err));
    chmod(sub.c_str(), 0755);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(slurp(sub + "/settings.toml"), "old");
    EXPECT_EQ(entries(sub), 1u);
}

TEST(AtomicWrite, LinkUnderTemporaryNameIsNotFollowed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path dest = dir.file("cfg");
    std::ofstream(dir.file("victim")) << "precious";
    fs::create_symlink(dir.file("victim"), psx::atomic_write_temp_path(dest));
    std::string err;
    EXPECT_FALSE(psx::atomic_write_file(dest, "evil", &err));
    EXPECT_EQ(err, "temporary write failed");
    EXPECT_EQ(slurp(dir.file("victim")), "precious");
}

}  // namespace
