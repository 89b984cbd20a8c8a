// The texture-pack installer on folder trees built here.
#include "runtime/textures/session/hd_texture_install.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;
namespace fs = std::filesystem;

namespace {

// Checks the installer's verdict, chosen folder and message for folder trees written into a
// temporary directory. A test builds a pack with pack(), calls run() on a selected folder and
// compares the stored target and message, which hold the result of the latest run. The tests cover
// how a folder is matched to a game, how deep and how wide the search goes, and which image files
// make a whole pack fail. Both image names describe 16 x 16 uploads and differ only in the hash,
// so they count as two separate replacements.
const std::string kImageA = "texupload-C16-0000000000000003-16x16-0-0-16x16";
const std::string kImageB = "texupload-C16-0000000000000004-16x16-0-0-16x16";
const std::string kNone = "Incompatible or unidentified pack: no target for SLUS-01234. Select a matching game-ID "
                          "folder or a pack declaring game_ids in texture-pack.toml.";

struct Install : testing::Test {
    TempDir dir;
    std::string target, message;

    // A pack folder with one valid 2x image.
    fs::path pack(const fs::path& folder, const std::string& toml = std::string()) {
        // 32 x 32 for a 16 x 16 upload is an even 2x. The extra "sub" level means the image is
        // found only if subfolders are read.
        write_bytes(folder / "replacements" / "sub" / (kImageA + ".png"), png_filled(32, 32, 0xFF0000FFu));
        // Without text no toml file is written at all, which leaves the folder's name to identify
        // the game.
        if (!toml.empty()) write_file(folder / "texture-pack.toml", toml);
        return folder;
    }
    int run(const fs::path& selected, const char* game = "SLUS-01234", size_t message_capacity = 1024) {
        // Both buffers start with junk, so an expected empty target shows that the installer
        // cleared it. message_capacity must not exceed the 1,024 bytes of m.
        char t[4096] = "junk";
        char m[1024] = "junk";
        const int r = gpu_hd_textures_validate_install(selected.string().c_str(), game, t, sizeof t, m,
                                                       message_capacity);
        target = t;
        message = m;
        return r;
    }
};

TEST_F(Install, FindsThePackFolder) {
    const fs::path named = pack(dir.path / "SLUS-01234");
    // Case, underscore and dot do not matter when matching the game ID, but the message repeats
    // the caller's spelling.
    EXPECT_EQ(run(named, "slus_012.34"), 1) << message;
    EXPECT_EQ(message, "Installed - 1 validated images; target slus_012.34. Asset coverage depends on the pack.");
    EXPECT_EQ(target, named.string());
    EXPECT_EQ(run(named / "replacements"), 1) << "the folder above an image folder: " << message;
    EXPECT_EQ(target, named.string());

    const fs::path declared = pack(dir.path / "any" / "mine", "game_ids = [\"x\", \"SLUS-01234\"]\n");
    EXPECT_EQ(run(dir.path / "any"), 1) << message;
    EXPECT_EQ(target, declared.string());
    // From here the search meets both SLUS-01234 and any/mine, and refuses to choose between them.
    EXPECT_EQ(run(dir.path), 0);
    EXPECT_EQ(message, "Not installed - Several compatible packs found; select the desired pack folder.");
    // A capacity of 8 leaves 7 characters and the terminating zero.
    EXPECT_EQ(run(dir.path, "SLUS-01234", 8), 0);
    EXPECT_EQ(message, "Not ins") << "cut to the capacity";
}

TEST_F(Install, SearchDepth) {
    const fs::path deep = dir.path / "a" / "b" / "c";
    pack(deep / "SLUS-01234");
    EXPECT_EQ(run(dir.path), 1) << "depth 3: " << message;
    // A folder cannot be moved into itself, so the tree is renamed aside first. It ends up as
    // a/z/b/c/SLUS-01234, one level deeper than before.
    fs::rename(dir.path / "a", dir.path / "z");
    fs::create_directories(dir.path / "a");
    fs::rename(dir.path / "z", dir.path / "a" / "z");
    EXPECT_EQ(run(dir.path), 0);
    EXPECT_EQ(message, "Not installed - " + kNone) << "depth 4 is not searched";
}

TEST_F(Install, TextureTomlDecides) {
    pack(dir.path / "SLUS-01234", "game_ids = [\"SCUS-00001\"]\n");
    EXPECT_EQ(run(dir.path / "SLUS-01234"), 0);
    EXPECT_EQ(message, "Not installed - " + kNone) << "the name is not consulted";
    // A toml without game_ids, or with an entry that is not a string, gives its own error instead
    // of the general "no target" text.
    for (const char* toml : {"name = \"pack\"\n", "game_ids = [1]\n"}) {
        write_file(dir.path / "SLUS-01234" / "texture-pack.toml", toml);
        EXPECT_EQ(run(dir.path / "SLUS-01234"), 0);
        // rfind with position 0 can match only at the start, so this tests the prefix. The prefix
        // is 16 characters long, and a greater size shows that a reason follows.
        EXPECT_EQ(message.rfind("Not installed - ", 0), 0u) << message;
        EXPECT_GT(message.size(), 16u);
        EXPECT_EQ(run(dir.path), 0) << "also met in the search";
        EXPECT_EQ(message.rfind("Not installed - ", 0), 0u) << message;
        EXPECT_EQ(message.find("Incompatible"), std::string::npos) << message;
    }
}

TEST_F(Install, ImageChecks) {
    const fs::path p = pack(dir.path / "SLUS-01234");
    const fs::path r = p / "replacements";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* message;
    };
    // Each entry adds one bad file to an otherwise valid pack. The link points to a file that does
    // not exist, and the alias makes two replacement names share one image file.
    const Case cases[] = {
        {"2x by 3x", [&] { write_bytes(r / (kImageB + ".png"), png_filled(32, 48, 0xFFu)); },
         "Not installed - Replacement image has an incompatible scale: "},
        {"empty", [&] { write_file(r / (kImageB + ".webp")); },
         "Not installed - Replacement image exceeds installer limits."},
        {"bad name", [&] { write_bytes(r / "IMAGE.PNG", png_filled(16, 16, 0xFFu)); },
         "Not installed - Invalid replacement filename: IMAGE.PNG"},
        {"not an image", [&] { write_file(r / (kImageB + ".jpg"), "text"); },
         "Not installed - Invalid image "},
        {"link", [&] { fs::create_symlink(dir.path / "elsewhere.png", r / (kImageB + ".png")); },
         "Not installed - Linked replacement files are not supported."},
        {"alias", [&] { write_file(p / "config.yaml", "Aliases:\n  " + kImageB + ": sub/" + kImageA + ".png\n"); },
         "Not installed - Incomplete or aliased pack: replacement/image counts differ."},
    };
    for (const Case& c : cases) {
        c.make();
        EXPECT_EQ(run(p), 0) << c.what;
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        EXPECT_EQ(target, "");
        // Undoes the case so that the next one fails for its own reason. fs::remove returns false
        // for an absent file without an error, and for a link it deletes the link itself.
        for (const fs::path& extra : {r / (kImageB + ".png"), r / (kImageB + ".webp"), r / "IMAGE.PNG",
                                      r / (kImageB + ".jpg"), p / "config.yaml"})
            fs::remove(extra);
    }
    // 64 / 16 = 4 in both directions; together with the image from pack() that makes the two
    // counted below.
    write_bytes(r / (kImageB + ".png"), png_filled(64, 64, 0xFFu));
    write_file(r / "cover.bmp", "ignored");
    EXPECT_EQ(run(p), 1) << "4x by 4x passes, .bmp is ignored: " << message;
    EXPECT_EQ(message.rfind("Installed - 2 validated", 0), 0u) << message;
}

TEST_F(Install, SizeLimitsAndScanLimit) {
    const fs::path p = pack(dir.path / "SLUS-01234");
    const fs::path big = p / "replacements" / (kImageB + ".png");
    Bytes bytes = png_filled(16, 16, 0xFFu);
    // The padding changes the file size but not the picture, so one more byte is enough to tell
    // the two results apart.
    bytes.resize(67108864);  // trailing bytes after the image's end
    write_bytes(big, bytes);
    EXPECT_EQ(run(p), 1) << "exactly 64 MiB passes: " << message;
    bytes.push_back(0);
    write_bytes(big, bytes);
    EXPECT_EQ(run(p), 0);
    EXPECT_EQ(message, "Not installed - Replacement image exceeds installer limits.");
    fs::remove(big);

    // The selected folder holds one entry more than the scan accepts. With "0" removed the scan
    // completes and reports that it found no pack.
    for (int i = 0; i < 4097; ++i) write_file(dir.path / "many" / std::to_string(i));
    EXPECT_EQ(run(dir.path / "many"), 0);
    EXPECT_EQ(message, "Not installed - Folder scan limit reached; select the pack folder itself.");
    fs::remove(dir.path / "many" / "0");
    EXPECT_EQ(run(dir.path / "many"), 0);
    EXPECT_EQ(message, "Not installed - " + kNone) << "4,096 entries are searched";
}

TEST_F(Install, NothingToInstall) {
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(message, "No texture pack installed");
    EXPECT_EQ(run(dir.path / "missing"), 0);
    EXPECT_EQ(message, "No texture pack installed - selected folder is missing.");
    fs::create_directories(dir.path / "SLUS-01234" / "replacements");
    EXPECT_EQ(run(dir.path / "SLUS-01234"), 0);
    EXPECT_EQ(message, "No texture pack installed");
    // The byte 0xFF is never valid in UTF-8. The folder does not exist either, yet the message
    // differs from the one for a missing folder. The call also passes a null target with capacity
    // 0.
    const std::string bad = (dir.path / "\xff").string();
    char m[256];
    EXPECT_EQ(gpu_hd_textures_validate_install(bad.c_str(), "x", nullptr, 0, m, sizeof m), 0);
    EXPECT_EQ(std::string(m).rfind("Not installed - ", 0), 0u) << m;
}

}  // namespace
