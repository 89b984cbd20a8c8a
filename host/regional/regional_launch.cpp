/*
 * Decides at start-up whether this executable or another one of the package runs the given disc.
 * startup finds the running file, load_catalog fills the shared state, and start_with_catalog
 * matches the disc and then reports, carries on here or spawns the matching executable. A result
 * of -1 leaves this executable to carry on, while 0 and 1 are final results. The launcher reaches
 * the same hand-off in two steps: picked stores a profile through set_pending and handoff starts
 * it. Profile pointers point into the shared profiles vector, so loading the catalogue again
 * invalidates them.
 */
#include "host/regional/regional_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "config/toml_access.h"
#include "host/host_paths.h"
#include "platform/plat_process.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_path.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4::regional {

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";
constexpr int32_t kCatalogSearchFolders = 4;

// Points into profiles. load_catalog clears it together with them, since a refill would leave it
// dangling.
const Profile* s_pending = nullptr;

// weakly_canonical accepts a path whose tail does not exist, so a backend that is missing still
// gets a comparable path. On an error the path comes back as given.
fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
}


// The package names programs to start: it must belong to us (or root) and
// must not be writable by other users.
void require_trusted(const fs::path& p, const char* what) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return;  // a missing backend is judged later
    const bool owner_ok = st.st_uid == ::geteuid() || st.st_uid == 0;
    if (!owner_ok || (st.st_mode & S_IWOTH)) {
        throw std::runtime_error(std::string(what) + " is writable by other users");
    }
}

// Starts in the executable's own folder: for /a/b/c/d/e/app the folders e, d, c and b are tried
// and a is not.
fs::path find_catalog(const fs::path& from) {
    fs::path dir = from.parent_path();
    for (int32_t i = 0; i < kCatalogSearchFolders && !dir.empty(); ++i) {
        std::error_code ec;
        if (fs::is_regular_file(dir / kCatalogName, ec)) return dir;
        const fs::path up = dir.parent_path();
        // The file system root is its own parent, so the climb stops there instead of probing the
        // same folder again.
        if (up == dir) break;
        dir = up;
    }
    return {};
}

// Needs root set and canonical beforehand, because the backend is resolved against it and then
// compared with it part by part.
Profile read_profile(const TomlValue& t) {
    Profile p;
    p.id = toml_string(t, "id");
    p.sha256 = toml_string(t, "sha256");
    p.size = toml_int(t, "size");
    const std::string backend = toml_string(t, "backend");
    if (backend.empty() || host_path_is_absolute(backend)) {
        throw std::runtime_error("Profile backend must be relative");
    }
    p.backend = canonical_or_same(root / backend);
    // The test comes after links and dot-dots are resolved. With root /pkg, the entry bin/../../x
    // becomes /x, whose relative form ../x begins with the parent step and is refused.
    const fs::path rel = p.backend.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
    // The digest has to be written in lowercase hex, since identify compares it as text with the
    // output of lower_hex.
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) {
        throw std::runtime_error("Invalid regional identity");
    }
    return p;
}

// Clears the shared state first, so nothing of an earlier catalogue survives a failure. profiles
// is filled at the very end, after the entries have passed; a throw on the way leaves it empty,
// though root may already be set.
void load_catalog(const fs::path& self_path) {
    profiles.clear();
    root.clear();
    disc_selection_locked = false;
    s_pending = nullptr;
    self = self_path;
    const fs::path dir = find_catalog(self);
    // Having no catalogue is a normal case and no error: root and profiles stay empty.
    if (dir.empty()) return;
    root = canonical_or_same(dir);
    require_trusted(root / kCatalogName, "Regional catalog");
    const TomlValue doc = toml_parse_file(root / kCatalogName);
    // A key that is missing or not a boolean counts as unlocked.
    disc_selection_locked = toml_has(doc, "disc_selection_locked") &&
                              toml_is_boolean(toml_get(doc, "disc_selection_locked")) &&
                              toml_bool(doc, "disc_selection_locked");
    std::vector<Profile> read;
    for (const TomlValue& t : toml_array(doc, "profile")) {
        Profile p = read_profile(t);
        // Neither an id nor a backend may appear twice; same_path also catches two names of one
        // file.
        for (const Profile& q : read) {
            if (q.id == p.id || same_path(q.backend, p.backend)) {
                throw std::runtime_error("Duplicate regional profile");
            }
        }
        require_trusted(p.backend, "Regional backend");
        read.push_back(std::move(p));
    }
    bool declared = false;
    // An executable that is not listed has no profile to compare a disc's with, so the whole
    // catalogue is refused.
    for (const Profile& p : read) declared = declared || same_path(p.backend, self);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    profiles = std::move(read);
}

// High nibble first: the byte 0x3F becomes 3f, and 32 bytes give 64 characters.
std::string lower_hex(const uint8_t digest[32]) {
    static const char* kHex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        s += kHex[digest[i] >> 4];
        s += kHex[digest[i] & 15];
    }
    return s;
}

// Works on the text without resolving links: with the working folder /games, sub/../eu.cue becomes
// /games/eu.cue. If no absolute path can be made, the given text is normalised instead.
std::string normal_absolute(const std::string& disc) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(disc), ec);
    if (ec) p = disc;
    return p.lexically_normal().string();
}

// A missing or unreadable record gives an empty string, which start_with_catalog treats as no disc
// chosen.
std::string read_remembered_disc() {
    const fs::path file = root / kSelectionName;
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    try {
        return toml_string(toml_parse_file(file), "disc");
    } catch (const std::exception&) {
        std::fprintf(stderr, "Ignoring unreadable European selection record\n");
        return {};
    }
}

struct StartArgs {
    std::string disc;
    bool explicit_disc = false;
    bool probe = false;
    bool select_only = false;
    bool exec_probe = false;
    bool route_probe = false;
};

// Separates this launcher's own options from launch_flags, the arguments for the next executable.
// --disc is kept out of the flags because spawn adds it itself, --game is dropped with its value,
// and unknown arguments pass on in their order.
StartArgs read_arguments(int argc, char** argv) {
    StartArgs a;
    launch_flags.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--disc" && has_value) {
            a.disc = argv[++i];
            a.explicit_disc = true;
        } else if (arg == "--game" && has_value) {
            ++i;
        } else if (arg == "--regional-probe") {
            a.probe = true;
        } else if (arg == "--regional-select-only") {
            a.select_only = true;
        } else if (arg == "--regional-exec-probe") {
            a.exec_probe = true;
            launch_flags.push_back(arg);
        } else if (arg == "--regional-ui-route-probe") {
            // The next executable gets the exec probe flag instead of this one, so it prints its
            // profile and returns without routing again.
            a.route_probe = a.exec_probe = true;
            launch_flags.push_back("--regional-exec-probe");
        } else {
            launch_flags.push_back(arg);
        }
    }
    return a;
}

// An unknown disc is a failure if it was named on the command line or a report was asked for. A
// remembered disc that no longer matches gives -1, so the start goes on.
int start_with_catalog(int argc, char** argv) {
    StartArgs a = read_arguments(argc, argv);
    const bool report_only = a.probe || a.select_only;
    if (!a.explicit_disc) a.disc = read_remembered_disc();
    if (a.disc.empty()) return report_only ? 1 : -1;
    a.disc = normal_absolute(a.disc);
    const Profile* p = identify(a.disc, true);
    if (!p) {
        std::fprintf(stderr, "Unsupported European disc or missing backend\n");
        return report_only || a.explicit_disc ? 1 : -1;
    }
    if (report_only) {
        std::string error;
        if (a.select_only && !remember(*p, a.disc, &error)) throw std::runtime_error(error);
        std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
        return 0;
    }
    if (same_path(p->backend, self)) {
        // The probe answers before selected_disc and the selection record are written.
        if (a.exec_probe) {
            std::printf("regional entered=%s\n", p->id.c_str());
            return 0;
        }
        selected_disc = a.disc;
        std::string error;
        if (!remember(*p, a.disc, &error)) throw std::runtime_error(error);
        return -1;
    }
    // Takes the launcher's path through picked and handoff rather than calling spawn. A 1 from
    // picked means that a pending profile was set for this disc.
    if (a.route_probe) return picked(a.disc) == 1 ? handoff() : 1;
    return spawn(*p, a.disc);
}

}  // namespace

// The plain comparison lets equal paths match even if no file exists there. equivalent needs
// existing files, and an error from it counts as different.
bool same_path(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

const fs::path& package_root() {
    return root;
}

bool load_for(const fs::path& self_path, std::string* error) {
    try {
        load_catalog(self_path);
        return true;
    } catch (const std::exception& e) {
        profiles.clear();
        if (error) *error = e.what();
        return false;
    }
}

const Profile* identify(const fs::path& disc, bool require_backend) {
    const DiscPathResolution res = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(res.mount_path, "", 0, false, false, nullptr);
    // A disc that does not open, has no ISO 9660 file system or was resolved by the cue fallback
    // belongs to no profile.
    if (!id.opened || !id.has_iso9660 || res.cue_fallback) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(res.data_path, ec);
    std::string digest;
    for (const Profile& p : profiles) {
        // At most one profile passes the serial test, as load_catalog refuses duplicate ids. The
        // costly hash is therefore reached just for a disc whose serial and size already fit.
        if (p.id != id.serial || ec || static_cast<int64_t>(size) != p.size) continue;
        if (digest.empty()) {
            uint8_t raw[32];
            if (psx_sha256_file(res.data_path, raw) != PsxFileHashOk) return nullptr;
            digest = lower_hex(raw);
        }
        if (digest != p.sha256) continue;
        if (require_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

// Writes a temporary file beside the record and renames it over the old one, so a reader finds
// either the old or the new record whole. The process id keeps two processes from sharing a
// temporary.
bool remember(const Profile& profile, const std::string& disc, std::string* error) {
    const toml::value table{{"profile", profile.id}, {"disc", disc}};
    const fs::path tmp = root / ("europe-selection-" + std::to_string(::getpid()) + ".tmp");
    {
        const std::string text = toml::format(table, 0);
        std::FILE* out = plat_fopen_regular_mode(tmp.string(), "wb");
        const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
        // The order matters: a file that was opened is closed even after a short write, and the
        // result of fclose counts because buffered data may fail only when it is flushed.
        if (!out || std::fclose(out) != 0 || !written) {
            if (error) *error = "Cannot save regional selection";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, root / kSelectionName, ec);
    if (ec) {
        if (error) *error = "Cannot commit regional selection";
        return false;
    }
    return true;
}

// A 0 says that the other executable was started, not how it ended.
int spawn(const Profile& profile, const std::string& disc) {
    // Arguments go to the other executable as an argv array, unquoted: no
    // shell or command line re-reads them.
    std::vector<std::string> args = {profile.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    plat_spawn_options options;
    options.keep_output = true;
    options.new_session = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn(args, nullptr, "", options, &proc, &err)) return 1;
    // The other executable runs on its own; a failed remember no longer
    // changes that the hand-off happened.
    std::string error;
    if (!remember(profile, disc, &error)) std::fprintf(stderr, "regional launcher: %s\n", error.c_str());
    return 0;
}

// Keeps the pointer, not a copy, so the profile must stay in profiles until handoff has run.
void set_pending(const Profile* profile, const std::string& disc) {
    s_pending = profile;
    pending_disc = disc;
}

std::string normal_absolute_disc(const std::string& disc) {
    return normal_absolute(disc);
}

// Here 1 means failure or nothing pending, unlike picked, where 1 announces a hand-off.
int handoff() {
    if (!s_pending) return 1;
    try {
        return spawn(*s_pending, pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

// argv[0] is the fallback. The /proc link names the running file even if the program was found
// through PATH; where the link cannot be read, ec is set and the argv[0] path stays.
int startup(int argc, char** argv) {
    std::error_code ec;
    fs::path me = canonical_or_same(fs::absolute(argc > 0 && argv[0] ? argv[0] : "", ec));
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) me = canonical_or_same(exe);
    return startup_for(me, argc, argv);
}

int startup_for(const fs::path& self_path, int argc, char** argv) {
    try {
        load_catalog(canonical_or_same(self_path));
        if (profiles.empty()) return -1;
        return start_with_catalog(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

}  // namespace QuelvaronV4::regional
