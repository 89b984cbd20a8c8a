// state.toml: the user's choices, written by our own writer in a fixed line
// layout and read back through the shared TOML parse helper.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "config/settings_writer.h"
#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_toml.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

ModStateWriteFn s_write = mod_write_all;

void set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
}

const char* bool_text(bool value) {
    return value ? "true" : "false";
}

void write_table(std::string& out, const char* header, const std::map<std::string, std::string>& entries) {
    if (entries.empty()) return;
    out += std::string(header) + "\n";
    for (const auto& [key, value] : entries) out += toml_quoted(key) + " = " + toml_quoted(value) + "\n";
}

// A feature switch that was never chosen is written as what it means now,
// so the file always says whether the feature was on.
bool written_enabled(const ModPackage* selected, const std::string& feature,
                     const ModFeatureSelection& choice) {
    if (choice.enabled) return *choice.enabled;
    const ModFeature* f = selected ? find_feature(*selected, feature) : nullptr;
    return f && f->default_enabled;
}

// Every key and text goes through the settings writer's quoting, which
// escapes every control byte (a raw one would make the file unreadable at
// the next start) and keeps a key holding "." one key.
std::string state_text(const ModPackageManager& store) {
    std::string out = "format_version = 2\n";
    if (!store.quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto& [key, shown] : store.quick_mods)
            out += toml_quoted(key) + " = " + bool_text(shown) + "\n";
    }
    if (!store.sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [name, path] : store.sources)
            out += toml_quoted(name) + " = " + toml_quoted(path.string()) + "\n";
    }
    for (const auto& [id, selection] : store.selections) {
        out += "\n[[package]]\nid = " + toml_quoted(id) + "\n";
        if (!selection.version.empty()) out += "version = " + toml_quoted(selection.version) + "\n";
        const ModPackage* selected = find_selected(store.catalogue, id, selection);
        if (!selected || !mod_is_legacy(*selected)) continue;
        out += std::string("enabled = ") + bool_text(selection.enabled) + "\n";
        write_table(out, "[package.values]", selection.values);
    }
    for (const auto& [id, selection] : store.selections) {
        const ModPackage* selected = find_selected(store.catalogue, id, selection);
        for (const auto& [feature, choice] : selection.features) {
            out += "\n[[feature]]\npackage_id = " + toml_quoted(id) + "\nid = " + toml_quoted(feature) + "\n";
            out += std::string("enabled = ") + bool_text(written_enabled(selected, feature, choice)) + "\n";
            write_table(out, "[feature.values]", choice.values);
            write_table(out, "[feature.resources]", choice.resources);
        }
    }
    return out;
}

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Strings as they stand, booleans and integers as their text.
std::map<std::string, std::string> read_values(const ModToml& entry, const char* message) {
    std::map<std::string, std::string> values;
    if (!entry.contains("values")) return values;
    const ModToml& table = entry.at("values");
    if (!table.is_table()) fail(message);
    for (const auto& [key, value] : table.as_table()) {
        if (value.is_string())
            values[key] = value.as_string().str;
        else if (value.is_boolean())
            values[key] = bool_text(value.as_boolean());
        else if (value.is_integer())
            values[key] = std::to_string(value.as_integer());
        else
            fail(message);
    }
    return values;
}

bool lenient_bool(const ModToml& table, const char* key) {
    return table.contains(key) && table.at(key).is_boolean() && table.at(key).as_boolean();
}

std::string lenient_string(const ModToml& table, const char* key) {
    return table.contains(key) && table.at(key).is_string() ? table.at(key).as_string().str : std::string();
}

void read_quick_mods(const ModToml& root, ModPackageManager& store) {
    if (!root.contains("quick_mods")) return;
    for (const auto& [key, value] : root.at("quick_mods").as_table())
        if (value.is_boolean()) store.quick_mods[key] = value.as_boolean();
}

void read_sources(const ModToml& root, ModPackageManager& store) {
    if (!root.contains("sources")) return;
    for (const auto& [name, value] : root.at("sources").as_table()) {
        if (!valid_id(name) || !value.is_string()) fail("invalid shared source binding");
        store.sources[name] = fs::path(value.as_string().str);
    }
}

void read_packages(const ModToml& root, ModPackageManager& store) {
    if (!root.contains("package")) return;
    for (const ModToml& entry : root.at("package").as_array()) {
        const std::string id = toml::find<std::string>(entry, "id");
        if (!valid_id(id)) fail("invalid state package id");
        ModSelection selection;
        selection.enabled = lenient_bool(entry, "enabled");
        selection.version = lenient_string(entry, "version");
        selection.values = read_values(entry, "state option values must be scalar");
        store.selections[id] = std::move(selection);
    }
}

void read_features(const ModToml& root, ModPackageManager& store) {
    if (!root.contains("feature")) return;
    for (const ModToml& entry : root.at("feature").as_array()) {
        const std::string package = toml::find<std::string>(entry, "package_id");
        const std::string id = toml::find<std::string>(entry, "id");
        if (!valid_id(package) || !valid_id(id)) fail("invalid state feature identity");
        ModFeatureSelection choice;
        choice.enabled = toml::find<bool>(entry, "enabled");
        choice.values = read_values(entry, "state feature option values must be scalar");
        if (entry.contains("resources")) {
            for (const auto& [resource, path] : entry.at("resources").as_table()) {
                if (!valid_id(resource)) fail("invalid state feature resource id");
                if (!path.is_string()) fail("state feature resource paths must be strings");
                choice.resources[resource] = path.as_string().str;
            }
        }
        store.selections[package].features[id] = std::move(choice);
    }
}

void read_state(const fs::path& path, ModPackageManager& store) {
    const ModToml root = mod_toml_parse_file(path);
    const int64_t format_version = toml::find<int64_t>(root, "format_version");
    if (format_version != 1 && format_version != 2) fail("unsupported state format_version");
    read_quick_mods(root, store);
    read_sources(root, store);
    read_packages(root, store);
    if (format_version == 2) read_features(root, store);
}

}  // namespace

void mod_state_set_write_seam(ModStateWriteFn write) {
    s_write = write ? write : mod_write_all;
}

namespace {

// Holds the mods folder locked for one save: every process beside the same
// executable writes the same temporary name, so two saving at once (two
// starts, or a launcher commit beside a running game) would otherwise rename
// each other's file away.
class FolderLock {
  public:
    explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

}  // namespace

namespace {

// Whether state.toml already holds `text`: a start that changes nothing
// writes nothing, so it runs on a full disk too. With no file, the empty
// state is what a missing file means.
bool state_unchanged(const fs::path& path, const std::string& text, const std::string& empty) {
    std::string there, why;
    // A larger file differs: it is refused unread.
    if (plat_read_regular_file(path.string(), text.size(), &there, &why)) return there == text;
    return errno == ENOENT && text == empty;
}

std::string errno_text(int why) {
    return std::strerror(why ? why : EIO);
}

}  // namespace

bool ModPackageManager::save_state(std::string* error) const {
    if (root.empty()) {
        set_error(error, "cannot create mods directory: the store has no folder");
        return false;
    }
    const std::string text = state_text(*this);
    const fs::path published = root / "state.toml";
    if (state_unchanged(published, text, state_text(ModPackageManager{}))) return true;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        set_error(error, "cannot create mods directory: " + ec.message());
        return false;
    }
    const FolderLock lock(root);
    const fs::path temporary = root / "state.toml.tmp";
    const int fd = plat_open_regular(temporary.string(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        set_error(error, "cannot write " + temporary.string() + ": " + errno_text(errno));
        return false;
    }
    errno = 0;
    bool written = s_write(fd, text.data(), text.size());
    int why = written ? 0 : errno;
    if (::fsync(fd) != 0) {
        if (written) why = errno;
        written = false;
    }
    if (::close(fd) != 0) {
        if (written) why = errno;
        written = false;
    }
    // The old state.toml stays until a complete, synced file replaces it in
    // one rename; removing it first could only lose it.
    std::string reason;
    if (!written || !plat_move_replace_synced(temporary.string(), published.string(), &reason)) {
        ::unlink(temporary.c_str());
        set_error(error, written ? "cannot publish state: " + reason
                                 : "cannot finish " + temporary.string() + ": " + errno_text(why));
        return false;
    }
    return true;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    // Only a missing file means "no choices"; any other trouble is the
    // reader's to report.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return true;
    try {
        read_state(path, *this);
        return true;
    } catch (const std::exception& e) {
        set_error(error, path.string() + ": " + e.what());
    }
    return false;
}

}  // namespace QuelvaronV4
