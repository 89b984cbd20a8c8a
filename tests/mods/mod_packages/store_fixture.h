// Package versions for the store's tests: manifests read through the real
// reader (in memory for the selection tests, or written below a temporary
// mods root for the scan tests).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "mods/mod_packages/manifest_fixture.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace mod_test {

// A legacy package: no [[feature]], so its options belong to "legacy".
inline const char* const kLegacySections = R"(
[[target]]
game_id = "*"

[[option]]
id = "level"
label = "Level"
type = "integer"
min = 0
max = 4
default = 1

[[option]]
id = "style"
label = "Style"
type = "choice"
default = "plain"
choice = [{ value = "plain", label = "Plain" }, { value = "fancy", label = "Fancy" }]

[[resource]]
id = "art"
label = "Art"
)";

// Features a, b, c, d, e: a requires b with speed 2, c requires a, d holds
// three ordered integers, e is on by default and shown in the quick menu.
inline const char* const kFeatureSections = R"(
prepare = "media"

[[target]]
game_id = "*"

[[feature]]
id = "a"
name = "Alpha"

[[feature]]
id = "b"
name = "Beta"

[[feature]]
id = "c"
name = "Gamma"

[[feature]]
id = "d"
name = "Delta"

[[feature]]
id = "e"
name = "Epsilon"
default_enabled = true
quick = true

[[option]]
feature = "b"
id = "speed"
label = "Speed"
type = "integer"
min = 1
max = 3
default = 1

[[option]]
feature = "d"
id = "lo"
label = "Low"
type = "integer"
min = 0
max = 9
default = 0

[[option]]
feature = "d"
id = "mid"
label = "Middle"
type = "integer"
min = 0
max = 9
default = 0

[[option]]
feature = "d"
id = "hi"
label = "High"
type = "integer"
min = 0
max = 9
default = 0

[[option]]
feature = "e"
id = "speed.mode"
label = "Mode"
type = "choice"
default = "x"
choice = [{ value = "x", label = "X" }, { value = "y", label = "Y" }]

[[constraint]]
feature = "a"
kind = "requires_feature"
requires_feature = "b"
requires_option = "speed"
requires_value = "2"

[[constraint]]
feature = "c"
kind = "requires_feature"
requires_feature = "a"

[[constraint]]
feature = "d"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["lo", "mid", "hi"]

[[resource]]
feature = "e"
id = "folder"
label = "Folder"
format = "folder"

[[resource]]
feature = "e"
id = "disc"
label = "Disc"
format = "psx-disc"
size = 1
sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"

[[resource]]
feature = "e"
id = "shared"
label = "Shared"
shared_source = "main-disc"
input_only = true

[[resource]]
feature = "e"
id = "fancy"
label = "Fancy"
when_option = "speed.mode"
when_value = "y"
)";

inline std::string manifest_text(const std::string& id, const std::string& version,
                                 const std::string& sections) {
    Manifest m;
    m.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
    m.sections = sections;
    return m.text();
}

// Reads a manifest through the real reader; the test fails when it refuses.
inline QuelvaronV4::ModPackage package_of(const std::string& id, const std::string& version,
                                          const std::string& sections) {
    ManifestReader reader;
    QuelvaronV4::ModPackage package;
    const std::string outcome = reader.read_text(manifest_text(id, version, sections), &package);
    EXPECT_EQ(outcome, "ok") << id << " " << version;
    return package;
}

inline void add_package(QuelvaronV4::ModPackageManager& store, const QuelvaronV4::ModPackage& package) {
    store.catalogue[package.id][package.version] = package;
}

// Writes <root>/<area>/<id folder>/<version folder>/manifest.toml.
inline std::filesystem::path write_manifest(const std::filesystem::path& root, const std::string& area,
                                            const std::string& id_folder, const std::string& version_folder,
                                            const std::string& text) {
    const std::filesystem::path folder = root / area / id_folder / version_folder;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.toml", std::ios::binary | std::ios::trunc) << text;
    return folder / "manifest.toml";
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mod_test
