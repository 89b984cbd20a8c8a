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

// `count` distinct valid replacement names, 1024 to a folder.
void valid_files(const fs::path& r, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i % 1024 == 0) fs::create_directories(r / std::to_string(i / 1024));
        char name[96];
        std::snprintf(name, sizeof name, "texupload-C16-%016zX-1x1-0-0-1x1.png", i);
        touch(r / std::to_string(i / 1024) / name);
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
    for (size_t folder = 0; folder < 1024; ++folder) {
        const fs::path f = r / std::to_string(folder);
        fs::create_directories(f);
        for (size_t i = 0; i < 1023; ++i) touch(f / std::to_string(i));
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
