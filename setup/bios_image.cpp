/*
 * Finds a BIOS file from a name or by searching near the executable, and identifies an image by
 * its size and CRC-32. Name lookup tries the path as given, then a model token match, then the
 * folders above the executable; it does not check content. Discovery climbs the same folders with
 * a fixed list of names and keeps a file only if its content is accepted. Which images are
 * accepted or listed depends on the registry's contents and on s_bios_exe_dir, which must be set
 * before module-built images count.
 */
#include "setup/bios_image.h"

#include <cctype>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/host_paths.h"
#include "runtime/devices/digest.h"
#include "setup/bios_acquire.h"
#include "setup/bios_module.h"

namespace fs = std::filesystem;

std::string s_bios_exe_dir;

namespace {

constexpr uint32_t kSetupHostBiosCrc = 0x37157331u;  // SCPH-1001: the one image the setup host generates for
constexpr const char* kDiscoveryNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
// Tried in this order at each folder level; the empty entry stands for the level itself.
constexpr const char* kSubdirs[] = {"bios", "", "system", "firmware", "quelvaron/bios", "quelvaron-v4/bios"};

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path a = QuelvaronV4::host_absolute(p, ec);
    return ec ? p : a;
}

bool candidate_image(const fs::directory_entry& e) {
    std::error_code ec;
    if (!e.is_regular_file(ec)) return false;
    const std::string ext = lower_ascii(e.path().extension().string());
    return ext == ".bin" || ext == ".rom";
}

// First candidate image file of `dir` whose model token is `token`.
fs::path scan_for_token(const fs::path& dir, const std::string& token) {
    std::error_code ec;
    if (token.empty() || !fs::is_directory(dir, ec)) return {};
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Directory order is unspecified, so when several files share a token, which one is
        // returned can differ between machines.
        if (candidate_image(*it) && QuelvaronV4::bios_model_token(it->path()) == token) return it->path();
    }
    return {};
}

// With an empty registry only the single setup image passes. Otherwise a matching back end decides
// by its bundled flag, and an unmatched file passes only if it is a known image and a module could
// be built for it here. An unreadable file leaves the CRC and size at 0, which matches no known
// image.
bool accepted_by_discovery(const fs::path& file) {
    uint32_t crc = 0;
    uint64_t size = 0;
    const bool setup_host = psx_bios_registry_seeded_count() == 0;
    const PsxBiosBackend* b = bios_backend_for_file(file, &crc, &size);
    if (setup_host) return size == kPsxBiosImageBytes && crc == kSetupHostBiosCrc;
    if (b) return b->image->bundled == 0;
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) &&
           psx_bios_module_known_id(crc, size) != nullptr;
}

fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? absolute_or_self(p) : c;
}

void append_entry(std::string* text, const std::string& entry) {
    if (!text->empty()) *text += ", ";
    *text += entry;
}

}  // namespace

namespace QuelvaronV4 {

// Only the text after the last dash of the stem counts: "scph-5501.bin" gives "5501", while
// "SCPH5501.bin" has no dash and gives "SCPH5501", so the two do not match each other.
std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return uppercase_ascii(stem);
}

// Returns `path` itself when it already names a file or when nothing matched, so callers detect a
// token match by comparing the result with what they passed in.
fs::path resolve_bios_rom(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || (fs::exists(path, ec) && !fs::is_directory(path, ec))) return path;
    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path();
    fs::path found = scan_for_token(parent, token);
    if (found.empty()) found = scan_for_token(parent / "bios", token);
    return found.empty() ? path : found;
}

}  // namespace QuelvaronV4

fs::path resolve_bios_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    const fs::path given(name);
    if (path_exists(given)) return absolute_or_self(given);
    const fs::path by_token = QuelvaronV4::resolve_bios_rom(given);
    if (by_token != given) return absolute_or_self(by_token);
    // An absolute name is not looked up near the executable; it goes back unchanged even though
    // nothing exists there.
    if (QuelvaronV4::host_path_is_absolute(given)) return given;

    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path up = find_upward(exe_dir, given);
    if (!up.empty()) return up / given;
    fs::path f = absolute_or_self(exe_dir);
    for (;;) {
        const fs::path candidate = f / given;
        const fs::path hit = QuelvaronV4::resolve_bios_rom(candidate);
        // A result equal to the candidate means no token match at this level, so the climb goes
        // on.
        if (hit != candidate && path_exists(hit)) return hit;
        const fs::path parent = f.parent_path();
        // The parent of a root folder is the root itself, so this comparison is what ends the
        // loop.
        if (parent.empty() || parent == f) break;
        f = parent;
    }
    const fs::path v4 = fs::path("quelvaron-v4") / given;
    const fs::path v4_up = find_upward(exe_dir, v4);
    if (!v4_up.empty()) return v4_up / v4;
    return given;
}

fs::path discover_retail_bios_near(const char* argv0) {
    fs::path level = absolute_or_self(exe_dir_from_argv(argv0));
    for (;;) {
        for (const char* sub : kSubdirs) {
            for (const char* name : kDiscoveryNames) {
                const fs::path file = *sub ? level / sub / name : level / name;
                // The cheap file test comes first because acceptance reads and checksums the whole
                // file. The nearest level wins.
                if (is_regular(file) && accepted_by_discovery(file)) return canonical_or_absolute(file);
            }
        }
        const fs::path parent = level.parent_path();
        if (parent.empty() || parent == level) break;
        level = parent;
    }
    return {};
}

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out) {
    std::vector<uint8_t> image;
    uint64_t size = UINT64_MAX;  // stays so when the file cannot be opened: outputs untouched
    const bool read = psx_bios_read_image(path.string(), &image, &size);
    if (size == UINT64_MAX) return nullptr;
    // Stored before the read result is tested, so a caller can still report the size of a file
    // that was refused as too large; the CRC output stays untouched then.
    if (size_out) *size_out = size;
    if (!read) return nullptr;
    const uint32_t crc = crc32_compute(image.data(), image.size());
    if (crc_out) *crc_out = crc;
    const uint32_t n = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_slot(i);
        if (b && b->image && b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

const PsxBiosBackend* retail_bios_backend_for_file(const fs::path& path, uint32_t* crc_out) {
    uint32_t crc = 0;
    const PsxBiosBackend* b = is_regular(path) ? bios_backend_for_file(path, &crc, nullptr) : nullptr;
    if (crc_out) *crc_out = crc;
    return b && !b->image->bundled && crc != 0 ? b : nullptr;
}

std::string bios_accepted_images() {
    std::string text;
    const uint32_t n = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_slot(i);
        if (!b || !b->image || b->image->bundled) continue;
        const char* id = b->image->image_id ? b->image->image_id : "";
        append_entry(&text, std::string(id) + " (" + std::to_string(b->image->size / 1024) + " KB)");
    }
    if (!s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str())) {
        for (const auto& row : psx_known_bios_images) {
            // Skips images already listed through a registered back end. A row that remains reads,
            // for example, "SCPH-5500 (512 KB, built on first use)", from 524288 / 1024.
            if (text.find(row.id) != std::string::npos) continue;
            append_entry(&text, std::string(row.id) + " (" + std::to_string(row.size / 1024) +
                                    " KB, built on first use)");
        }
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

const char* psx_expected_bios_label() {
    static char label[13];
    // The 12 characters and their terminator fill the 13 bytes exactly.
    if (!label[0]) std::memcpy(label, "SCPH1001.BIN", sizeof label);
    return label;
}
