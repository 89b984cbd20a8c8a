// The pack folder is a downloaded tree, so every file is opened without
// following links, must resolve under the selected folder, and the entry and
// size limits are checked before any content is read.
#include "runtime/textures/session/hd_texture_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/toml_access.h"
#include "runtime/textures/hash_texture_pack.h"
#include "runtime/textures/texture_image.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// Validation goes from cheap to costly: the chosen folder is normalised, searched for exactly one
// pack matching the game, opened by the pack loader, and then each image is checked and decoded.
// Problems are thrown as exceptions from any depth and turned into a message and a 0 result at the
// C entry point, while a missing folder or a pack without images returns a neutral outcome.
// Running totals for image count and bytes pass through the per-image check, and the path is
// written only after the counts agree with the loader.
constexpr uint64_t kMaxScanEntries = 4096;
// Directory depth starts at 0 for a direct child, so folders up to four levels below the selection
// are tested.
constexpr int kMaxCandidateDepth = 3;
constexpr uint64_t kMaxImageBytes = 67108864;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;
constexpr uint64_t kMaxImages = 65536;
constexpr size_t kLoaderMessageSize = 1024;

// A failure of the check; its text follows "Not installed - ".
struct InstallFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A result that is not a failure ("No texture pack installed ...").
struct InstallOutcome {
    int result;
    std::string text;
};

// Lets game IDs match despite case and punctuation: "abcd-12.3" becomes "ABCD123". Bytes outside
// ASCII are dropped.
std::string normalized(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) out.push_back(char(std::toupper(c)));
    }
    return out;
}

std::string utf8_of(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Needs a real replacements directory; a symbolic link does not count. When texture-pack.toml is
// present its game_ids alone decide, and the folder name is compared only when there is no such
// file.
bool is_candidate(const fs::path& folder, const std::string& game) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder / "replacements", ec))) return false;
    const fs::path toml = folder / "texture-pack.toml";
    if (fs::is_regular_file(fs::symlink_status(toml, ec))) {
        const QuelvaronV4::TomlValue doc = QuelvaronV4::toml_parse_file(toml);
        for (const QuelvaronV4::TomlValue& id : QuelvaronV4::toml_array(doc, "game_ids")) {
            if (normalized(QuelvaronV4::toml_as_string(id)) == normalized(game)) return true;
        }
        return false;
    }
    return normalized(utf8_of(folder.filename())) == normalized(game);
}

std::vector<fs::path> find_candidates(const fs::path& selected, const std::string& game) {
    std::vector<fs::path> found;
    // A selection that is itself a pack ends the search, so packs nested below it cannot make the
    // choice ambiguous.
    if (is_candidate(selected, game)) {
        found.push_back(selected);
        return found;
    }
    uint64_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(selected); it != fs::recursive_directory_iterator(); ++it) {
        // Counts files as well as folders, which bounds the walk through a large unrelated tree:
        // entry 4097 stops it.
        if (++entries > kMaxScanEntries) throw InstallFailure("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry& entry = *it;
        if (entry.is_symlink()) continue;
        if (!entry.is_directory()) continue;
        const std::string name = utf8_of(entry.path().filename());
        // Image and dump folders can hold many files and are not searched for packs, which keeps
        // them from using up the scan limit.
        if (it.depth() > kMaxCandidateDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        if (is_candidate(entry.path(), game)) found.push_back(entry.path());
    }
    return found;
}

struct PackCloser {
    void operator()(HashTexturePack* pack) const { hash_texture_pack_destroy(pack); }
};

bool has_image_extension(const fs::path& path) {
    std::string ext = utf8_of(path.extension());
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Compares whole path components, so /a/pack2/x is not taken to be under /a/pack: its relative
// form starts with "..". Both paths should already be canonical, since this is purely lexical.
bool under(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The whole file, opened without following a link; false on any failure.
bool read_image(const fs::path& path, uint64_t size, std::vector<uint8_t>& bytes) {
    const int fd = plat_open_regular(path.string(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) return false;
    struct stat st {};
    // Checks the opened descriptor, not the path, so a file swapped or resized since it was
    // measured is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == size;
    if (ok) {
        bytes.resize(size);
        size_t done = 0;
        // A read may return less than asked, so it repeats; an early end or an error leaves done
        // short and fails the file.
        while (done < size) {
            const ssize_t n = ::read(fd, bytes.data() + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ok = done == size;
    }
    ::close(fd);
    return ok;
}

// Validates one image; throws on the first problem.
void check_image(const fs::path& path, const fs::path& pack_root, uint64_t& count, uint64_t& total) {
    const std::string name = utf8_of(path.filename());
    HashTextureKey key{};
    if (!hash_texture_parse_name(name.c_str(), &key)) throw InstallFailure("Invalid replacement filename: " + name);
    const uint64_t size = fs::file_size(path);
    total += size;
    ++count;
    if (size == 0 || size > kMaxImageBytes || total > kMaxTotalBytes || count > kMaxImages)
        throw InstallFailure("Replacement image exceeds installer limits.");
    // Resolving the full path also catches links in parent directories, which O_NOFOLLOW does not
    // cover because it concerns only the last component.
    if (!under(fs::canonical(path), pack_root)) throw InstallFailure("Linked replacement files are not supported.");
    std::vector<uint8_t> bytes;
    if (!read_image(path, size, bytes)) throw InstallFailure("Invalid image " + name + ": ");
    DecodedTextureImage image;
    std::string error;
    if (!texture_image_decode(bytes.data(), bytes.size(), kMaxImageBytes, image, error))
        throw InstallFailure("Invalid image " + name + ": " + error);
    // Both axes must be whole multiples of the size in the name, by the same factor. For a 64 by
    // 32 key, 256 by 128 passes at 4 and 4, while 256 by 64 fails at 4 and 2.
    const bool whole = image.width % key.width == 0 && image.height % key.height == 0;
    if (!whole || image.width / key.width != image.height / key.height)
        throw InstallFailure("Replacement image has an incompatible scale: " + name);
}

InstallOutcome install(const char* selected_folder, const std::string& game, char* target, size_t target_capacity) {
    const std::string selected_text = selected_folder;
    if (!QuelvaronV4::toml_utf8_valid(selected_text)) throw InstallFailure("The selected folder's name is not valid UTF-8.");
    fs::path folder = fs::path(std::u8string(selected_text.begin(), selected_text.end())).lexically_normal();
    // A trailing slash leaves an empty filename after normalising; stepping to the parent gives
    // the same folder with a usable name for the game-ID comparison.
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    if (!fs::is_directory(fs::status(folder))) return {0, "No texture pack installed - selected folder is missing."};
    // Picking the replacements folder itself is accepted as picking the pack around it.
    if (folder.filename() == "replacements") folder = folder.parent_path();

    const std::vector<fs::path> candidates = find_candidates(folder, game);
    if (candidates.empty())
        throw InstallFailure("Incompatible or unidentified pack: no target for " + game +
                             ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (candidates.size() > 1) throw InstallFailure("Several compatible packs found; select the desired pack folder.");
    const fs::path working = candidates.front();

    char loader_error[kLoaderMessageSize] = {};
    HashTexturePack* opened = nullptr;
    if (!hash_texture_pack_create(utf8_of(working).c_str(), &opened, loader_error, sizeof loader_error))
        throw InstallFailure(loader_error);
    // Takes ownership straight away so that each later throw still destroys the pack.
    std::unique_ptr<HashTexturePack, PackCloser> pack(opened);
    HashTexturePackInfo info{};
    hash_texture_pack_get_info(pack.get(), &info);
    const std::string problem = info.info ? info.info : "";
    // Any info text from the loader counts as a failure here, and it takes precedence over the
    // generic ambiguity message.
    if (info.ambiguous_count != 0 || !problem.empty())
        throw InstallFailure(problem.empty() ? "Ambiguous replacement names." : problem);

    const fs::path pack_root = fs::canonical(working);
    const fs::path replacements = working / "replacements";
    if (fs::is_symlink(replacements)) throw InstallFailure("Linked replacement files are not supported.");
    uint64_t count = 0, total = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(replacements)) {
        if (entry.is_symlink()) throw InstallFailure("Linked replacement files are not supported.");
        if (!entry.is_regular_file() || !has_image_extension(entry.path())) continue;
        check_image(entry.path(), pack_root, count, total);
    }
    if (count == 0) return {0, "No texture pack installed"};
    // Each image file must correspond to one loader entry; a difference means that some files were
    // merged or ignored.
    if (count != info.entry_count)
        throw InstallFailure("Incomplete or aliased pack: replacement/image counts differ.");

    const std::string absolute = utf8_of(fs::absolute(working));
    // The extra byte is for the terminator. A path that does not fit is refused, since a truncated
    // one would name another folder.
    if (!target || target_capacity < absolute.size() + 1) throw InstallFailure("Selected path is too long.");
    std::snprintf(target, target_capacity, "%s", absolute.c_str());
    return {1, "Installed - " + std::to_string(count) + " validated images; target " + game +
                   ". Asset coverage depends on the pack."};
}

}  // namespace

// Exceptions stop here so that none crosses the C interface. Null or empty input for the folder
// gives the neutral message, and a null game ID is treated as empty.
extern "C" int gpu_hd_textures_validate_install(const char* selected_folder, const char* game_id, char* target,
                                                size_t target_capacity, char* message, size_t message_capacity) {
    if (target && target_capacity) target[0] = '\0';
    const std::string game = game_id ? game_id : "";
    InstallOutcome outcome{0, "No texture pack installed"};
    if (selected_folder && *selected_folder) {
        try {
            outcome = install(selected_folder, game, target, target_capacity);
        } catch (const std::exception& e) {
            outcome = {0, std::string("Not installed - ") + e.what()};
        } catch (...) {
            outcome = {0, "Not installed - unknown error"};
        }
    }
    // The path is written before the success text is built, so a failure in between could
    // otherwise leave a path beside a 0 result.
    if (outcome.result == 0 && target && target_capacity) target[0] = '\0';
    if (message && message_capacity) std::snprintf(message, message_capacity, "%s", outcome.text.c_str());
    return outcome.result;
}
