/*
 * Decides which file to mount for a disc path the user picked, and which file holds the data
 * track. resolve_disc_path makes the path absolute, then branches on its extension: a .cue goes
 * through resolve_cue, which keeps a usable sheet or falls back to an image file, while a bare
 * image is swapped for a cue sheet in the same folder that lists it. Filesystem queries take an
 * error_code, so a failed one leads to a plainer answer instead of an exception.
 */
#include "runtime/devices/disc/disc_path.h"

#include "runtime/devices/disc/cue_sheet.h"

namespace QuelvaronV4 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool has_image_extension(const fs::path& path) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(path, ext)) return true;
    return false;
}

// Paths that start with exactly two separators, such as \\server\share, and paths with both a root
// name and a root directory come back unchanged. An empty path stays empty, so callers can still
// test for it.
fs::path absolute_or_self(const fs::path& path) {
    const std::string text = path.string();
    if (text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) && !is_separator(text[2]))
        return path;
    if (path.has_root_name() && path.has_root_directory()) return path;
    if (path.empty()) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

// Equivalence on disk sees through links and differing spellings but needs both files to exist.
// Otherwise the normalised texts are compared, so a/./x.bin equals a/x.bin while differing letter
// case counts as different.
bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool cue_owns_image(const fs::path& cue_path, const fs::path& image) {
    CueSheet sheet = parse_cue_sheet(cue_path);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, image)) return true;
    return false;
}

// A same-named sheet that lists the image spares the folder scan. In the scan, directory order is
// unspecified, so when several sheets list the image, the first one met wins.
fs::path find_owning_cue(const fs::path& image) {
    fs::path candidate = image;
    candidate.replace_extension(".cue");
    std::error_code ec;
    if (fs::exists(candidate, ec) && cue_owns_image(candidate, image)) return candidate;
    const fs::path folder = image.parent_path();
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, candidate)) continue;
        if (cue_owns_image(entry, image)) return entry;
    }
    return {};
}

fs::path find_sibling_image(const fs::path& cue) {
    std::error_code ec;
    for (const char* ext : kImageExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate;
    }
    // Second pass, for extensions in another letter case: on a case-sensitive filesystem Game.BIN
    // is missed above but matched here. The stem must still match exactly.
    const fs::path folder = cue.parent_path();
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    const fs::path stem = cue.stem();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (entry.stem() == stem && has_image_extension(entry)) return entry;
    }
    return {};
}

std::string name_of(const fs::path& path) {
    return path.filename().string();
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Preference order: the sheet's data file, then the first BINARY file that exists, then an image
// named like the sheet.
fs::path choose_fallback(const CueSheet& sheet, const fs::path& cue) {
    const size_t data = sheet.data_file_index();
    if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].exists)
        return sheet.files[data].path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists) return f.path;
    return find_sibling_image(cue);
}

// The first matching test words the message, so the order counts. The missing-file list at the end
// is reached only for a readable sheet that names files, all of them BINARY.
std::string unusable_cue_message(const CueSheet& sheet, const std::string& cue) {
    if (sheet.oversized)
        return "The cue sheet " + quoted(cue) +
               " is larger than 1 MiB, which no cue sheet is; it was not read.";
    if (!sheet.readable)
        return "The cue sheet " + quoted(cue) + " could not be read" +
               (sheet.unreadable.empty() ? std::string() : " (" + sheet.unreadable + ")") + ".";
    if (sheet.has_non_binary_file())
        return "The cue sheet " + quoted(cue) +
               " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
               "cannot "
               "be mounted.";
    if (sheet.files.empty()) return "The cue sheet " + quoted(cue) + " names no FILE.";
    std::string list;
    for (const CueFileRef& f : sheet.files) {
        if (f.exists) continue;
        if (!list.empty()) list += ", ";
        list += quoted(f.name);
    }
    return "The cue sheet " + quoted(cue) + " references files that are not next to it: " + list + ".";
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& fallback) {
    const size_t data = sheet.data_file_index();
    return data < sheet.files.size() ? sheet.files[data].path : fallback;
}

// Expects r.mount_path to hold the requested sheet already; a usable sheet leaves it there and
// changes only data_path.
void resolve_cue(DiscPathResolution& r) {
    CueSheet sheet = parse_cue_sheet(r.requested);
    if (sheet.usable()) {
        r.via_cue = true;
        r.data_path = data_file_of(sheet, r.requested);
        return;
    }
    // A sheet too large to be one is refused outright, not replaced by a guess.
    const fs::path fallback = sheet.oversized ? fs::path() : choose_fallback(sheet, r.requested);
    // mount_path still names the sheet here; only the message tells the user why it cannot be
    // used.
    if (fallback.empty()) {
        r.message = unusable_cue_message(sheet, name_of(r.requested));
        return;
    }
    r.mount_path = absolute_or_self(fallback);
    r.data_path = r.mount_path;
    r.cue_fallback = true;
    // What was wrong with the sheet follows, so the player can mend it.
    r.message = "The cue sheet " + quoted(name_of(r.requested)) +
                " does not resolve to a usable BINARY payload; falling back to " + quoted(name_of(fallback)) +
                ". CD audio tracks described by the cue will not be available. " +
                unusable_cue_message(sheet, name_of(r.requested));
}

}  // namespace

std::string disc_path_key(const fs::path& path) {
    if (path.empty()) return {};
    std::string text = path.string();
    // Backslashes are turned before the text becomes a path, since on POSIX they are ordinary name
    // characters and normalisation would not split on them. From /d/x/..\Game.cue this leads to
    // /D/GAME.
    for (char& c : text)
        if (c == '\\') c = '/';
    fs::path key = fs::path(text);
    std::error_code ec;
    const fs::path absolute = fs::absolute(key, ec);
    if (!ec) key = absolute;
    key = key.lexically_normal();
    key.replace_extension();
    text = key.generic_string();
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

DiscPathResolution resolve_disc_path(const fs::path& path) {
    DiscPathResolution r;
    r.requested = absolute_or_self(path);
    r.mount_path = r.data_path = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue")) {
        resolve_cue(r);
        return r;
    }
    if (!has_image_extension(r.requested)) return r;
    const fs::path cue = find_owning_cue(r.requested);
    if (cue.empty()) return r;
    CueSheet sheet = parse_cue_sheet(cue);
    r.mount_path = absolute_or_self(cue);
    r.data_path = data_file_of(sheet, r.requested);
    r.via_cue = true;
    r.redirected_to_cue = true;
    // A single-track disc gains no tracks from the sheet, so that redirect happens without a
    // message.
    if (sheet.tracks.size() >= 2)
        r.message = "Mounting " + quoted(name_of(cue)) + " instead of " + quoted(name_of(r.requested)) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
    return r;
}

}  // namespace QuelvaronV4
