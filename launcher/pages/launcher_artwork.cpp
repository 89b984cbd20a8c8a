/*
 * Lists one game's cover images and turns folder paths into "file:" addresses that can be handed
 * to the desktop. The scan accepts a key only as a single plain folder name, filters the entries
 * and sorts them by rank. The address builder records each result in a set shared under a lock,
 * and the opening function accepts a "file:" link only if that exact text is in the set. A folder
 * link must therefore be built before it is opened, while web links need no such step.
 */
#include "launcher/pages/launcher_artwork.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxImageBytes = 33554432;  // 32 MiB

// The key becomes one path component below the artwork folder, so separators are refused, and a
// leading dot too, which rules out "..".
bool key_valid(const std::string& key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (const char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool image_extension(const fs::path& p) {
    const std::string ext = lowered(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

bool default_opener(const char* url) {
    return SDL_OpenURL(url);
}

LauncherUrlOpener s_opener = default_opener;
// Addresses launcher_directory_path_url made; only those "file:" links open.
std::mutex s_built_lock;
std::set<std::string> s_built;

void remember_built(const std::string& url) {
    std::lock_guard<std::mutex> hold(s_built_lock);
    // Bounds the set: the insert after 257 entries empties it first, and links built earlier are
    // refused until they are built again.
    if (s_built.size() > 256) s_built.clear();
    s_built.insert(url);
}

bool was_built(const std::string& url) {
    std::lock_guard<std::mutex> hold(s_built_lock);
    return s_built.count(url) != 0;
}

// Only s is lowered, so prefix must be given in lower case.
bool starts_with(const std::string& s, const char* prefix) {
    return lowered(s.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

}  // namespace

namespace launcher_artwork {

// The first match wins: "front_back.png" ranks 0, not 1.
int rank(const fs::path& path) {
    const std::string name = lowered(path.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

std::vector<fs::path> scan(const fs::path& folder, const std::string& key) {
    std::vector<fs::path> found;
    if (!key_valid(key)) return found;
    try {
        std::error_code ec;
        fs::path dir = fs::absolute(folder / key, ec);
        if (ec) return {};
        dir = dir.lexically_normal();
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& e = *it;
            // A separate error code per entry, so one unreadable file is skipped without ending
            // the walk, which ec controls.
            std::error_code sec;
            // Tested before is_regular_file, which follows links and would accept a link to an
            // image.
            if (e.is_symlink(sec) || sec) continue;
            if (!e.is_regular_file(sec) || sec || !image_extension(e.path())) continue;
            const std::uintmax_t size = e.file_size(sec);
            if (sec || size > kMaxImageBytes) continue;
            found.push_back(e.path());
        }
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb) return ra < rb;
            // Directory order is unspecified; the path breaks ties so the gallery order stays the
            // same between scans.
            return a.string() < b.string();
        });
    } catch (...) {
        return {};
    }
    return found;
}

}  // namespace launcher_artwork

std::string launcher_directory_path_url(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    const std::string original = path.string();
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    // Taken from the path as given, because normalising may fold its two leading separators into
    // one; the lines below put the lost slash back.
    const bool network = original.size() >= 2 && sep(original[0]) && sep(original[1]);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (network) {
        if (text.size() >= 1 && text[0] == '/' && (text.size() < 2 || text[1] != '/')) text.insert(0, "/");
        else if (text.empty() || text[0] != '/') text.insert(0, "//");
    }
    std::string url;
    if (text.empty()) url = "file:///";
    else if (text.size() >= 2 && text[0] == '/' && text[1] == '/') url = "file:";
    else if (text[0] == '/') url = "file://";
    else url = "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes from 128 up give table indexes 0 to 15 below; a space (0x20) becomes
        // "%20".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        // Keeps the colon of "C:/art"; any other colon is written as "%3A".
        const bool drive_colon = c == ':' && i == 1 && i + 1 < text.size() && text[i + 1] == '/';
        if (plain || drive_colon) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    remember_built(url);
    return url;
}

bool launcher_directory_url(const char* folder, std::string& url, std::string& error) {
    url.clear();
    error.clear();
    if (!folder || !*folder) {
        error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::path(folder), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status st = fs::status(abs, ec);
        // A missing folder may also set ec; it passes here to get the plainer message below.
        if (ec && st.type() != fs::file_type::not_found) {
            error = ec.message();
            return false;
        }
        if (!fs::is_directory(st)) {
            error = "The selected folder does not exist.";
            return false;
        }
        url = launcher_directory_path_url(abs);
        return true;
    } catch (const std::exception& e) {
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

bool launcher_open_url(const std::string& url, std::string& error) {
    error.clear();
    const bool web = starts_with(url, "http://") || starts_with(url, "https://");
    // Compared exactly, case included, unlike the web prefixes.
    const bool file = url.compare(0, 5, "file:") == 0 && was_built(url);
    if (!web && !file) {
        error = "That link is not one the launcher opens.";
        return false;
    }
    if (s_opener && s_opener(url.c_str())) return true;
    char line[512];
    const char* why = SDL_GetError();
    // Falls back to the address when SDL has no error text; snprintf cuts the line to 511
    // characters.
    std::snprintf(line, sizeof line, "Could not open folder: %s", why && *why ? why : url.c_str());
    error = line;
    return false;
}

void launcher_set_url_opener(LauncherUrlOpener opener) {
    s_opener = opener ? opener : default_opener;
}
