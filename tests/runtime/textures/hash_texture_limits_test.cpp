// Hash-named packs: the hard limits against hostile pack folders, with
// zero-byte files (opening a pack reads no image).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// Names for one empty file outside the pack: hard links, each one call
// relative to its folder and no new inode, where creating a million files
// took most of these cases' time (a scan sees a regular empty file either way).
class EmptyNames {
  public:
    EmptyNames() {
        touch(seed_.path / "empty");
        seed_dir_ = ::open(seed_.path.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    }
    ~EmptyNames() {
        close_folder();
        if (seed_dir_ >= 0) ::close(seed_dir_);
    }
    EmptyNames(const EmptyNames&) = delete;
    EmptyNames& operator=(const EmptyNames&) = delete;

    // The names that follow go into `folder`, made if missing.
    bool into(const fs::path& folder) {
        close_folder();
        fs::create_directories(folder);
        folder_ = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        return seed_dir_ >= 0 && folder_ >= 0;
    }
    bool name(const char* name) { return ::linkat(seed_dir_, "empty", folder_, name, 0) == 0; }

  private:
    void close_folder() {
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
    }
    TempDir seed_;
    int seed_dir_ = -1;
    int folder_ = -1;
};

// `count` distinct valid replacement names, 1024 to a folder.
void valid_files(const fs::path& r, size_t count) {
    EmptyNames files;
    for (size_t i = 0; i < count; ++i) {
        if (i % 1024 == 0) {
            ASSERT_TRUE(files.into(r / std::to_string(i / 1024)));
        }
        char name[96];
        std::snprintf(name, sizeof name, "texupload-C16-%016zX-1x1-0-0-1x1.png", i);
        ASSERT_TRUE(files.name(name)) << name;
    }
}

std::string create_error(const fs::path& root) {
    std::string error;
    HashTexturePack* pack = open_pack(root, &error);
    hash_texture_pack_destroy(pack);
    return pack ? std::string("created") : error;
}

TEST(HashTexturePackLimits, ScanItems) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    // 1,024 folders of 1,023 files each: exactly the 1,048,576 items a walk takes.
    EmptyNames files;
    for (size_t folder = 0; folder < 1024; ++folder) {
        ASSERT_TRUE(files.into(r / std::to_string(folder)));
        for (size_t i = 0; i < 1023; ++i) ASSERT_TRUE(files.name(std::to_string(i).c_str())) << folder << "/" << i;
    }
    touch(r / "one-more");
    EXPECT_EQ(create_error(dir.path), "texture replacement directory scan limit exceeded");
    fs::remove(r / "one-more");
    EXPECT_EQ(create_error(dir.path), "created");
}

TEST(HashTexturePackLimits, FilesAndEntries) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    valid_files(r, 262144);
    write_file(dir.path / "config.yaml", "Aliases:\n  texupload-C16-FFFFFFFFFFFFFFFF-1x1-0-0-1x1: 0/" +
                                             std::string("texupload-C16-0000000000000000-1x1-0-0-1x1.png") + "\n");
    EXPECT_EQ(create_error(dir.path), "texture replacement entry limit (262144) exceeded");
    touch(r / "texupload-bad.png");
    EXPECT_EQ(create_error(dir.path), "texture replacement file limit (262144) exceeded");
}

}  // namespace
