// Local cover artwork (found, filtered and ordered front first) and the
// "file:" addresses of folders with the opener that only takes those and
// web addresses.
#include "launcher/pages/launcher_artwork.h"

#include <unistd.h>

#include <vector>

#include "pages_fixture.h"

namespace {

// Builds folders and files under the fixture's temporary root and checks three steps of the
// launcher: finding cover images for a key, turning a folder path into an address, and handing an
// address to the opener. The last two belong together, because a file address is accepted by the
// opener after launcher_directory_url has produced it. A recording function replaces the real
// opener, so no desktop program starts.
class Artwork : public PagesTest {};

std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& p : files) out.push_back(p.filename().string());
    return out;
}

TEST_F(Artwork, ImagesAreFilteredAndOrderedFrontBackDiscRest) {
    for (const char* n : {"back.jpg", "Front.PNG", "cd-label.png", "disc.png", "front.gif", "notes.txt"})
        file(std::string("SLUS-00001/") + n);
    // 40 MiB front.png: too large; a sparse file keeps the test cheap.
    const fs::path big = root / "SLUS-00001" / "front.png";
    // resize_file needs an existing file, so an empty one is created first. Front.PNG and
    // front.png differ only in case, so the file system must tell them apart.
    std::ofstream(big).close();
    fs::resize_file(big, 40u << 20);
    // A folder with an image name and a link to a valid image must both stay out of the list.
    fs::create_directories(root / "SLUS-00001" / "front-folder.png");
    fs::create_symlink(root / "SLUS-00001" / "Front.PNG", root / "SLUS-00001" / "a-front.png");
    // cd-label.png comes last although its name sorts before disc.png, so plain name order would
    // fail here.
    EXPECT_EQ(names(launcher_artwork::scan(root, "SLUS-00001")),
              (std::vector<std::string>{"Front.PNG", "back.jpg", "disc.png", "cd-label.png"}));
    EXPECT_EQ(launcher_artwork::rank("Cover_front.JPEG"), 0);
}

TEST_F(Artwork, KeysOutsideTheSerialAlphabetFindNothing) {
    const std::string long_key(65, 'A');
    for (const std::string& key : {long_key, std::string(".hidden"), std::string("a b"), std::string("a/b")}) {
        // The image is really there, so an empty result comes from refusing the key and not from a
        // missing folder.
        file(key + "/front.png");
        EXPECT_TRUE(launcher_artwork::scan(root, key).empty()) << key;
    }
    EXPECT_TRUE(launcher_artwork::scan(root, "NOPE-00000").empty());
}

TEST_F(Artwork, FolderAddressesArePercentEncodedFileUrls) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/u/x", "file:///home/u/x"},
        {"/games/Mods & Packs", "file:///games/Mods%20%26%20Packs"},
        {"/games/caf\xc3\xa9", "file:///games/caf%C3%A9"},
        {"//server/share/mods", "file://server/share/mods"},
        {"\\\\server\\share\\mods", "file://server/share/mods"},
    };
    // Each UTF-8 byte is encoded by itself, so the two bytes of the accented letter give %C3%A9. A
    // path with a leading server name has two slashes after the colon instead of three.
    for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST_F(Artwork, DirectoryUrlNamesWhatIsWrong) {
    std::string url, error;
    EXPECT_FALSE(launcher_directory_url("", url, error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url(file("plain.txt").c_str(), url, error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(launcher_directory_url((root / "missing").string().c_str(), url, error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_TRUE(launcher_directory_url(root.string().c_str(), url, error));
    // Compares with the raw path, so the temporary root must hold only characters that need no
    // encoding.
    EXPECT_EQ(url, "file://" + root.string());
    EXPECT_TRUE(url.empty() == false && error.empty());
}

// The opener is a plain function pointer and cannot carry state, so its record and its answer live
// at file level and are set again at the start of the test.
std::vector<std::string> s_opened;
bool s_open_result = true;
bool record_open(const char* url) {
    s_opened.push_back(url);
    return s_open_result;
}

TEST_F(Artwork, TheOpenerTakesOnlyBuiltFileLinksAndWebAddresses) {
    launcher_set_url_opener(record_open);
    s_opened.clear();
    s_open_result = true;
    std::string url, error;
    ASSERT_TRUE(launcher_directory_url(root.string().c_str(), url, error));
    EXPECT_TRUE(launcher_open_url(url, error));
    EXPECT_TRUE(launcher_open_url("https://example.org/mod", error));
    for (const char* refused : {"file:///etc/shadow", "javascript:alert(1)", "smb://host/share", ""}) {
        EXPECT_FALSE(launcher_open_url(refused, error)) << refused;
        EXPECT_FALSE(error.empty());
    }
    // The refused addresses are absent, so they were stopped before the opener was called.
    EXPECT_EQ(s_opened, (std::vector<std::string>{url, "https://example.org/mod"}));
    s_open_result = false;
    EXPECT_FALSE(launcher_open_url(url, error));
    EXPECT_EQ(error.rfind("Could not open folder: ", 0), 0u) << error;
    launcher_set_url_opener(nullptr);
}

}  // namespace
