// Manifests written into a temporary folder and read back: one valid base
// manifest whose top-level keys and sections a test changes or extends.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/mod_packages/mod_package_manager.h"
#include "platform/temp_dir.h"

namespace mod_test {

// Two features, and options of every type in "main".
inline const char* const kBaseSections = R"(
[[target]]
game_id = "SLUS-01234"

[[feature]]
id = "main"
name = "Main"

[[feature]]
id = "extra"
name = "Extra"

[[option]]
feature = "main"
id = "on"
label = "On"
type = "boolean"

[[option]]
feature = "main"
id = "low"
label = "Low"
type = "integer"
min = 0
max = 10
default = 1

[[option]]
feature = "main"
id = "high"
label = "High"
type = "integer"
min = 0
max = 10
default = 5

[[option]]
feature = "main"
id = "mode"
label = "Mode"
type = "choice"
default = "a"
choice = [{ value = "a", label = "A" }, { value = "b", label = "B" }]
)";

inline const char* const kTargetOnly = "[[target]]\ngame_id = \"SLUS-01234\"\n";

struct Manifest {
    // Top-level key -> its TOML value as written; an empty value drops the key.
    std::map<std::string, std::string> top = {
        {"format_version", "11"},
        {"id", "\"demo.mod\""},
        {"version", "\"1.2.0\""},
        {"name", "\"Demo\""},
    };
    std::string sections = kBaseSections;

    Manifest& set(const std::string& key, const std::string& value) {
        top[key] = value;
        return *this;
    }
    Manifest& add(const std::string& text) {
        sections += "\n" + text + "\n";
        return *this;
    }
    std::string text() const {
        std::string out;
        for (const auto& [key, value] : top)
            if (!value.empty()) out += key + " = " + value + "\n";
        return out + sections;
    }
};

class ManifestReader {
  public:
    std::string path() const { return dir_.file("manifest.toml"); }

    // "ok", or the failure's message without its "<path>: " prefix (whose
    // presence is checked).
    std::string read_text(const std::string& text, QuelvaronV4::ModPackage* out = nullptr) {
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;
        QuelvaronV4::ModPackage package;
        std::string error;
        const bool ok = QuelvaronV4::ModPackageManager::read_manifest(path(), out ? *out : package, &error);
        if (ok) return error.empty() ? "ok" : "ok with a message: " + error;
        const std::string prefix = path() + ": ";
        if (error.compare(0, prefix.size(), prefix) != 0) return "no path prefix: " + error;
        return error.substr(prefix.size());
    }
    std::string read(const Manifest& manifest, QuelvaronV4::ModPackage* out = nullptr) {
        return read_text(manifest.text(), out);
    }

  private:
    TempDir dir_;
};

// Stands for a failure whose message is the TOML reader's own.
inline const std::string kTomlError = "<the TOML reader's message>";

// One change of the base manifest and the outcome it must give.
struct Mutation {
    const char* what;
    std::function<void(Manifest&)> change;
    std::string expected;  // "ok" or the message after the path prefix
};

// Changes for a table of mutations: extra sections, or one top-level key.
inline std::function<void(Manifest&)> add(const std::string& text) {
    return [text](Manifest& m) { m.add(text); };
}
inline std::function<void(Manifest&)> set(const std::string& key, const std::string& value) {
    return [key, value](Manifest& m) { m.set(key, value); };
}

inline void expect_outcomes(const std::vector<Mutation>& cases) {
    ManifestReader reader;
    for (const Mutation& c : cases) {
        Manifest m;
        c.change(m);
        const std::string outcome = reader.read(m);
        if (c.expected == kTomlError) {
            EXPECT_NE(outcome, "ok") << c.what;
            EXPECT_EQ(outcome.find("no path prefix"), std::string::npos) << c.what << ": " << outcome;
        } else {
            EXPECT_EQ(outcome, c.expected) << c.what << "\n" << m.text();
        }
    }
}

// The sections without their [[target]] table.
inline std::string without_target(const std::string& sections) {
    const std::string target = "[[target]]\ngame_id = \"SLUS-01234\"\n";
    std::string out = sections;
    out.erase(out.find(target), target.size());
    return out;
}

}  // namespace mod_test
