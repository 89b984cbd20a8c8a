/*
 * Feeds edited copies of one valid base manifest to the package manifest parser and checks either
 * the filled record or the resulting message. A Manifest collects raw TOML text for top-level keys
 * and sections, and a ManifestReader runs the parser on it and gives back "ok" or the failure
 * text. Most table-driven tests name a case, an edit and an expected outcome, so a changed message
 * or a changed order of checks shows up as a failing row. The later tests cover what a record
 * holds after a failed or repeated read, and input that is too deep or cannot be opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/manifest_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::Manifest;
using mod_test::ManifestReader;
using mod_test::add;
using mod_test::set;

// The inner quotes are part of the value, because it is pasted straight after "sha256 = " and has
// to read as a TOML string of 64 hex digits.
const char* const kDigest = "\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"";

TEST(ModManifestTest, BaseManifestFillsTheRecord) {
    ManifestReader reader;
    Manifest m;
    // Values are raw TOML, so strings bring their own quotes. The data sits on the edge of several
    // rules: "Site" and "site" count as different link names, plain http is accepted, and the
    // conflict list may repeat an id or name the package itself.
    m.set("author", "\"Ann\"")
        .set("source_url", "\"https://example.org/demo\"")
        .set("conflicts", "[\"old.mod\", \"old.mod\", \"demo.mod\"]")
        .set("author_link", "[{ name = \"Site\", url = \"http://a\" }, { name = \"site\", url = \"https://b\" }]")
        .add("[[dependency]]\nid = \"base\"\n\n[[dependency]]\nid = \"lib\"\nversion = \">=1.0.0\"");
    ModPackage p;
    ASSERT_EQ(reader.read(m, &p), "ok");
    EXPECT_EQ(p.format_version, 11);
    EXPECT_EQ(p.id, "demo.mod");
    EXPECT_EQ(p.version, "1.2.0");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    // The record keeps the directory that holds the manifest, not the path of the manifest file.
    EXPECT_EQ(p.folder, std::filesystem::path(reader.path()).parent_path());
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[1].url, "https://b");
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].game_id, "SLUS-01234");
    EXPECT_EQ(p.targets[0].disc_sha256, "");
    ASSERT_EQ(p.dependencies.size(), 2u);
    // The first dependency gives no version and gets "*", which is filled in by the parser; the
    // second keeps its own text.
    EXPECT_EQ(p.dependencies[0].version, "*");
    EXPECT_EQ(p.dependencies[1].version, ">=1.0.0");
    // Three entries went in and three come out: "old.mod" is listed twice and is not merged.
    EXPECT_EQ(p.conflicts.size(), 3u);
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.options.size(), 4u);

    // The source name depends on the URL. With a URL set the same field read "Project page"; with
    // an empty URL it comes back empty.
    ASSERT_EQ(reader.read(Manifest().set("source_url", "\"\""), &p), "ok");
    EXPECT_EQ(p.source_name, "");
}

// Accepted versions run from 1 to 11, both ends included, so raising the newest version means
// moving the "12" rows as well as the "11" row.
TEST(ModManifestTest, FormatVersionRange) {
    const auto version = [](const char* v) { return mod_test::set("format_version", v); };
    mod_test::expect_outcomes({
        {"0", version("0"), "unsupported format_version"},
        {"12", version("12"), "unsupported format_version"},
        {"-1", version("-1"), "unsupported format_version"},
        // Narrowed to 32 bits before the range check this would read as 1.
        {"2^32 + 1", version("4294967297"), "unsupported format_version"},
        {"1", version("1"), "ok"},
        {"11", version("11"), "ok"},
        // The links are read and checked before the range.
        {"12 with a bad link",
         [](Manifest& m) { m.set("format_version", "12").set("author_link", "[{ name = \"a\", url = \"ftp://a\" }]"); },
         "author link URL must use http or https"},
        {"prepare of another type counts as absent", [](Manifest& m) { m.set("prepare", "5"); }, "ok"},
    });
}

// The TOML reader's own failures keep its wording; only the prefix is ours.
TEST(ModManifestTest, TomlFailuresCarryThePathPrefix) {
    // Wrong types, a missing id, bad syntax and repeated keys share one expected outcome, unlike
    // rule checks, which have messages of their own. The repeated id is put in front of the
    // sections so that it is still a top-level key; appended at the end it would belong to the
    // last table and repeat nothing.
    mod_test::expect_outcomes({
        {"string format_version", set("format_version", "\"11\""), mod_test::kTomlError},
        {"no id", set("id", ""), mod_test::kTomlError},
        {"integer author", set("author", "1"), mod_test::kTomlError},
        {"integer target", set("target", "1"), mod_test::kTomlError},
        {"string conflicts", set("conflicts", "\"a\""), mod_test::kTomlError},
        {"syntax", [](Manifest& m) { m.sections += "\nfoo = \n"; }, mod_test::kTomlError},
        {"key given twice", [](Manifest& m) { m.sections = "id = \"again\"\n" + m.sections; },
         mod_test::kTomlError},
    });
}

TEST(ModManifestTest, IdentityChecks) {
    mod_test::expect_outcomes({
        {"upper-case id", set("id", "\"Demo\""), "invalid package id"},
        {"short version", set("version", "\"1.2\""), "invalid semantic version"},
        {"empty name", set("name", "\"\""), "package name is empty"},
        {"builtin: alone", set("resolver", "\"builtin:\""), "ok"},
        {"builtin:x", set("resolver", "\"builtin:x\""), "ok"},
        {"Builtin:x", set("resolver", "\"Builtin:x\""), "resolver must be declarative or builtin:<id>"},
        {"builtin", set("resolver", "\"builtin\""), "resolver must be declarative or builtin:<id>"},
        {"isolated", set("save_compatibility", "\"isolated\""), "ok"},
        {"Isolated", set("save_compatibility", "\"Isolated\""), "save_compatibility must be shared or isolated"},
        {"upper-case scheme", set("source_url", "\"HTTPS://x\""), "source URL must use http or https"},
        {"ftp", set("source_url", "\"ftp://x\""), "source URL must use http or https"},
        {"empty url", set("source_url", "\"\""), "ok"},
        {"channel", set("channel", "\"Stable\""), "channel must be stable, experimental or developer"},
        {"same link name",
         set("author_link", "[{ name = \"A\", url = \"https://a\" }, { name = \"A\", url = \"https://b\" }]"),
         "empty or duplicate author link name"},
        {"empty link name", set("author_link", "[{ name = \"\", url = \"https://a\" }]"),
         "empty or duplicate author link name"},
        {"no target", [](Manifest& m) { m.sections = mod_test::without_target(m.sections); },
         "package has no [[target]] entries"},
        {"empty target array",
         [](Manifest& m) {
             // The [[target]] tables have to go before the key is set to an empty array. TOML does
             // not allow both forms for one key, so leaving them in would give a TOML failure
             // instead of the message about missing targets.
             m.sections = mod_test::without_target(m.sections);
             m.set("target", "[]");
         },
         "package has no [[target]] entries"},
        {"empty game_id", add("[[target]]\ngame_id = \"\""), "target game_id is empty"},
        {"bad dependency", add("[[dependency]]\nid = \"Base\""), "invalid dependency id"},
        {"bad conflict", set("conflicts", "[\"ok\", \"Bad\"]"), "invalid conflict id"},
        {"prepare before 9", [](Manifest& m) { m.set("format_version", "8").set("prepare", "\"prep\""); },
         "media preparation requires format_version 9 and a valid provider id"},
        {"bad prepare id", set("prepare", "\"Prep\""),
         "media preparation requires format_version 9 and a valid provider id"},
        // The first failing check in reading order wins.
        {"bad id and bad version", [](Manifest& m) { m.set("id", "\"Demo\"").set("version", "\"x\""); },
         "invalid package id"},
        {"bad channel before bad id", [](Manifest& m) { m.set("id", "\"Demo\"").set("channel", "\"beta\""); },
         "channel must be stable, experimental or developer"},
    });
}

// The conflict list is stored first and its ids are checked afterwards, so a failed read can leave
// a partly filled record that still holds the rejected id. Callers have to go by the result, not
// by the contents of the record.
TEST(ModManifestTest, FailedConflictCheckHasStoredTheList) {
    ManifestReader reader;
    ModPackage p;
    EXPECT_EQ(reader.read(Manifest().set("conflicts", "[\"ok\", \"Bad\"]"), &p), "invalid conflict id");
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"ok", "Bad"}));
}

// Each gate at its boundary: one version below fails with its message, the
// version itself passes.
TEST(ModManifestTest, FormatVersionGates) {
    // A row sets off its gate either through a top-level key or through a section; the part it
    // does not use stays empty.
    struct Gate {
        int needs;
        std::string top_key, top_value, section, message;
    };
    // Size and sha256 are what set this resource apart from the plain one in the version 5 row,
    // and they move its requirement up to version 8.
    const std::string verified = std::string("[[resource]]\nfeature = \"main\"\nid = \"disc\"\nlabel = \"Disc\"\n") +
                                 "format = \"psx-disc\"\nsize = 1000\nsha256 = " + kDigest;
    // Every row must satisfy all older gates at one version below its own, or a different message
    // would come first. The hidden resource, for example, is tried at 8, where plain resources (5)
    // are already allowed, so only the version 9 gate can refuse it. Likewise the requires_feature
    // constraint at 3 passes the general constraint gate and fails on its kind. A new gate needs a
    // row that is just as narrow.
    const Gate gates[] = {
        {3, "", "", "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\n"
                    "direction = \"nondecreasing\"\noptions = [\"low\", \"high\"]",
         "constraints require format_version 3"},
        {4, "", "", "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"extra\"",
         "requires_feature constraints require format_version 4"},
        {5, "", "", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"", "resources require format_version 5"},
        {6, "", "", "[[feature]]\nid = \"ch\"\nname = \"Ch\"\nchannel = \"experimental\"",
         "per-feature channel requires format_version 6"},
        {7, "", "", "[[requirement]]\nfeature = \"main\"\npackage = \"other\"\nrequires_feature = \"x\"",
         "requirements require format_version 7"},
        {8, "", "", verified, "verified media requires format_version 8"},
        {9, "prepare", "\"prep\"", "", "media preparation requires format_version 9 and a valid provider id"},
        {9, "", "", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nhidden = true",
         "source bindings require format_version 9"},
        {10, "", "", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nwhen_option = \"on\"\n"
                     "when_value = \"true\"",
         "conditional resources require format_version 10"},
        {11, "", "", "[[feature]]\nid = \"vs\"\nname = \"V\"\nvsync = \"off\"", "feature vsync requires format_version 11"},
    };
    ManifestReader reader;
    for (const Gate& g : gates) {
        // For the row that needs 3 this tries 2, which must give the message, and then 3, which
        // must give "ok".
        for (const int version : {g.needs - 1, g.needs}) {
            Manifest m;
            m.set("format_version", std::to_string(version)).add(g.section);
            // Rows without a top-level key skip this, since there is no key name to write.
            if (!g.top_key.empty()) m.set(g.top_key, g.top_value);
            EXPECT_EQ(reader.read(m), version < g.needs ? g.message : "ok") << g.message << " at " << version;
        }
    }
}

// Reading into a used record must give the same result as reading into a fresh one. Lists are
// replaced, not appended to, and keys missing from the new manifest return to their defaults.
TEST(ModManifestTest, ReusedRecordCarriesNothingOver) {
    ManifestReader reader;
    ModPackage p;
    ASSERT_EQ(reader.read(Manifest()
                              .set("author", "\"Ann\"")
                              .set("resolver", "\"builtin:x\"")
                              .add("[[dependency]]\nid = \"base\"\n\n[[resource]]\nfeature = \"main\"\nid = \"r\"\n"
                                   "label = \"R\""),
                          &p),
              "ok");
    // The origin is set by hand because it does not come from the manifest text; the next read
    // must put it back to installed.
    p.origin = ModPackageOrigin::bundled;
    ASSERT_EQ(reader.read(Manifest(), &p), "ok");
    EXPECT_EQ(p.author, "");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_TRUE(p.dependencies.empty());
    EXPECT_TRUE(p.resources.empty());
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    // Still four, as after a single read; appending to the old list would give eight.
    EXPECT_EQ(p.options.size(), 4u);

    // The old contents are cleared even when the text cannot be parsed at all, so a failed read
    // does not leave the previous package's id or features behind.
    EXPECT_NE(reader.read_text("not toml at all", &p), "ok");
    EXPECT_TRUE(p.features.empty());
    EXPECT_TRUE(p.id.empty());
}

TEST(ModManifestTest, HostileFilesFailWithAMessage) {
    ManifestReader reader;
    EXPECT_EQ(reader.read_text("a = " + std::string(10000, '[')), "TOML nesting is too deep");
    std::string dotted = "k";
    // Each dotted part opens another table, so 100001 parts nest as deeply as brackets would,
    // without a single bracket. The depth limit therefore has to cover keys as well as arrays.
    for (int i = 0; i < 100000; ++i) dotted += ".k";
    EXPECT_EQ(reader.read_text(dotted + " = 1\n"), "TOML nesting is too deep");

    ModPackage p;
    std::string error;
    const std::string missing = reader.path() + ".missing";
    EXPECT_FALSE(ModPackageManager::read_manifest(missing, p, &error));
    // The path appears twice: once as the prefix put on every manifest failure and once inside the
    // message about opening the file.
    EXPECT_EQ(error, missing + ": cannot open " + missing);
    // A null error pointer is allowed; the failure is then reported by the return value alone.
    EXPECT_FALSE(ModPackageManager::read_manifest(missing, p, nullptr));
}

}  // namespace
