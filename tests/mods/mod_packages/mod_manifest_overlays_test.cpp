/*
 * Tests the manifest sections that change the disc or bring in code: overlays, plug-ins and
 * derived discs. Builder functions return TOML text, which is appended to a pinned feature-style
 * manifest or to a legacy one. expect_cases reads the manifests in a package folder with real
 * payload files and compares each outcome with "ok" or an exact message. Where a manifest breaks
 * two rules, the expected message also fixes the order of the checks. Separate record tests
 * inspect the parsed fields.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_packages/manifest_fixture.h"

namespace {

using namespace QuelvaronV4;
using mod_test::Manifest;
using mod_test::ManifestReader;
namespace fs = std::filesystem;

// SHA-256 of "ov", the content of the payload files below.
const std::string kOv = "5e1c26b2f7c5b8ae6e0b3da7fcc99b841697e85d65febbb57f24b2b7a199b037";
// Has the form of a digest, 64 lowercase hex digits, and goes where only the form counts in these
// tests. It must stay above kBlob, which is built from it during start-up in order of definition.
const std::string kOther = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The base manifest with every target pinned to a disc digest.
Manifest pinned() {
    // A feature-style package with overlays is refused unless each target has a disc digest, so
    // the overlay tests start here. The base target is removed first, because one left without a
    // digest would be enough to fail.
    Manifest m;
    m.sections = mod_test::without_target(m.sections) +
                 "[[target]]\ngame_id = \"SLUS-01234\"\ndisc_sha256 = \"" + kOther + "\"\n";
    return m;
}

// A legacy manifest: a target and what the test adds.
Manifest legacy(const std::string& sections) {
    // Having no [[feature]] is what makes it legacy. Overlays are refused in this form and derived
    // discs are accepted only in it.
    Manifest m;
    m.sections = std::string(mod_test::kTargetOnly) + sections;
    return m;
}

// A reader whose package folder holds payload.bin and data/blob.bin ("ov"),
// empty.bin, wrong.bin, delta.vcdiff and the folder dir/.
class PackageFiles {
  public:
    PackageFiles() {
        // The reader's path is that of the manifest file; relative payload names resolve against
        // the folder that holds it.
        const fs::path folder = fs::path(reader.path()).parent_path();
        fs::create_directories(folder / "data");
        fs::create_directories(folder / "dir");
        write(folder / "payload.bin", "ov");
        write(folder / "data" / "blob.bin", "ov");
        write(folder / "empty.bin", "");
        write(folder / "wrong.bin", "xx");
        write(folder / "delta.vcdiff", "d");
    }
    fs::path folder() const { return fs::path(reader.path()).parent_path(); }

    ManifestReader reader;

  private:
    static void write(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a manifest refers to it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

struct Case {
    const char* what;
    Manifest manifest;
    std::string expected;  // "ok", a message or mod_test::kTomlError
};

// One folder serves the whole table, and the reader takes one manifest after another, so a case
// must not depend on what an earlier one left behind.
void expect_cases(const std::vector<Case>& cases) {
    PackageFiles files;
    for (const Case& c : cases) {
        const std::string outcome = files.reader.read(c.manifest);
        // The wording of a TOML error is not fixed here. The outcome just has to be an error that
        // lacks the text "no path prefix".
        if (c.expected == mod_test::kTomlError) {
            EXPECT_NE(outcome, "ok") << c.what;
            EXPECT_EQ(outcome.find("no path prefix"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(outcome, c.expected) << c.what << "\n" << c.manifest.text();
        }
    }
}

std::string overlay(const std::string& rest, const std::string& feature = "main") {
    return "[[overlay]]\nfeature = \"" + feature + "\"\n" + rest + "\n";
}

// Declares the digest of "ov", so only payload.bin and data/blob.bin pass the checksum. Further
// keys in rest still fall inside the same [[overlay]] table.
std::string file_overlay(const std::string& file, const std::string& rest = "",
                         const std::string& feature = "main") {
    return overlay(
        "target = \"disc_raw\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" + kOv + "\"\n" + rest,
        feature);
}

// A verified 100-byte file resource "blob" of "main" and a slice of it.
const std::string kBlob =
    "[[resource]]\nfeature = \"main\"\nid = \"blob\"\nlabel = \"Blob\"\nsize = 100\nsha256 = \"" + kOther +
    "\"\n";
// The offsets and sizes are strings so that a case can write any number, negative ones included.
// Slices of 1 or 10 bytes read as "ok" with the digest of a two-byte text, so the content of a
// resource is not compared while reading.
std::string slice(const std::string& offset, const std::string& size, const std::string& resource = "blob") {
    return overlay("target = \"disc_user\"\noffset = 0\nresource = \"" + resource +
                   "\"\nresource_offset = " + offset + "\nsize = " + size + "\nsha256 = \"" + kOv +
                   "\"\nexpected_sha256 = \"" + kOther + "\"");
}

// Takes the manifest by value, so the shared base stays unchanged from case to case.
Manifest with(Manifest m, const std::string& text) {
    m.add(text);
    return m;
}

// Lowers or raises format_version to test a feature's threshold: one version below must fail, the
// first one that supports it must pass.
Manifest at_version(const std::string& version, Manifest m, const std::string& text) {
    m.set("format_version", version);
    m.add(text);
    return m;
}

TEST(ModManifestOverlaysTest, Overlays) {
    const Manifest base = pinned();
    // Besides the usable "blob" there are three resources that an overlay of "main" may not use:
    // "theirs" belongs to another feature, "tree" is a folder, and "plain" has neither size nor
    // digest.
    const std::string resources =
        kBlob + "[[resource]]\nfeature = \"extra\"\nid = \"theirs\"\nlabel = \"T\"\nsize = 100\nsha256 = \"" +
        kOther +
        "\"\n[[resource]]\nfeature = \"main\"\nid = \"tree\"\nlabel = \"T\"\nformat = \"folder\"\n"
        "[[resource]]\nfeature = \"main\"\nid = \"plain\"\nlabel = \"P\"\n";
    const Manifest sliced = with(base, resources);
    // The first target is pinned and the second has an empty digest, which shows that one
    // incomplete target spoils the package.
    Manifest two_targets = pinned();
    two_targets.add("[[target]]\ngame_id = \"SLUS-09999\"\ndisc_sha256 = \"\"\n");
    // A slice must be non-empty and end within the 100 bytes of the resource: 90 + 10 = 100
    // passes, 90 + 11 = 101 fails. The target is checked before the file path, so "../x" with the
    // target "disc" gets the target message, and the digests' form is checked before the payload
    // is opened. An empty expected_sha256 is accepted for a file overlay, while a resource overlay
    // must have one.
    expect_cases({
        {"legacy, even empty", legacy("").set("overlay", "[]"),
         "disc overlays require explicit [[feature]] ownership"},
        {"empty array, unpinned targets", Manifest().set("overlay", "[]"), "ok"},
        {"file overlay", with(base, file_overlay("payload.bin")), "ok"},
        {"unknown feature", with(base, overlay("target = \"disc_raw\"", "nope")),
         "overlay references unknown feature"},
        {"disc", with(base, overlay("target = \"disc\"\noffset = 0\nfile = \"../x\"")),
         "overlay target must be disc_raw or disc_user"},
        {"main_exe", with(base, overlay("target = \"main_exe\"\noffset = 0")),
         "overlay target must be disc_raw or disc_user"},
        {"negative offset", with(base, overlay("target = \"disc_user\"\noffset = -1")),
         "overlay offset is negative"},
        {"offset as a string", with(base, overlay("target = \"disc_user\"\noffset = \"0\"")),
         mod_test::kTomlError},
        {"file and resource", with(base, file_overlay("payload.bin", "resource = \"blob\"")),
         "overlay requires exactly one file or resource"},
        {"neither", with(base, overlay("target = \"disc_raw\"\noffset = 0\nsha256 = \"" + kOv + "\"")),
         "overlay requires exactly one file or resource"},
        {"resource overlay at 9", at_version("9", base, resources + slice("0", "10")),
         "resource overlays require format_version 10"},
        {"slice to the end", with(sliced, slice("90", "10")), "ok"},
        {"slice one byte long", with(sliced, slice("90", "11")), "overlay resource slice is out of bounds"},
        {"empty slice", with(sliced, slice("90", "0")), "overlay resource slice is out of bounds"},
        {"slice past the end", with(sliced, slice("101", "1")), "overlay resource slice is out of bounds"},
        {"negative slice start", with(sliced, slice("-1", "1")), "overlay resource slice is out of bounds"},
        {"another feature's resource", with(sliced, slice("0", "1", "theirs")),
         "overlay requires a verified same-feature file resource"},
        {"folder resource", with(sliced, slice("0", "1", "tree")),
         "overlay requires a verified same-feature file resource"},
        {"unverified resource", with(sliced, slice("0", "1", "plain")),
         "overlay requires a verified same-feature file resource"},
        {"input resource",
         with(Manifest(base).set("prepare", "\"prep\""),
              "[[resource]]\nfeature = \"main\"\nid = \"in\"\nlabel = \"I\"\ninput_only = true\nsize = 100\n"
              "sha256 = \"" +
                  kOther + "\"\n" + slice("0", "1", "in")),
         "overlay requires a verified same-feature file resource"},
        {"resource overlay without expected_sha256",
         with(sliced,
              overlay("target = \"disc_user\"\noffset = 0\nresource = \"blob\"\nsize = 1\nsha256 = \"" + kOv +
                      "\"")),
         "resource overlay requires expected_sha256"},
        {"parent folder", with(base, file_overlay("../payload.bin")), "overlay file path is unsafe"},
        {"absolute", with(base, file_overlay("/etc/passwd")), "overlay file path is unsafe"},
        {"upper-case digest",
         with(base, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"5E1C" +
                            kOv.substr(4) + "\"")),
         "overlay hashes must be lowercase SHA-256"},
        {"63-digit stock digest",
         with(base, file_overlay("payload.bin", "expected_sha256 = \"" + kOv.substr(1) + "\"")),
         "overlay hashes must be lowercase SHA-256"},
        {"bad digest before a missing file",
         with(base, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"missing.bin\"\nsha256 = \"x\"")),
         "overlay hashes must be lowercase SHA-256"},
        {"empty stock digest", with(base, file_overlay("payload.bin", "expected_sha256 = \"\"")), "ok"},
        {"empty payload", with(base, file_overlay("empty.bin")), "overlay payload is empty"},
        {"other payload", with(base, file_overlay("wrong.bin")), "overlay payload checksum failed"},
        {"a target without a disc digest", with(two_targets, file_overlay("payload.bin")),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"unpinned target", with(Manifest(), file_overlay("payload.bin")),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"Windows separators", with(base, file_overlay("data\\\\blob.bin")), "ok"},
    });
}

TEST(ModManifestOverlaysTest, MissingPayloadsNameTheirPath) {
    PackageFiles files;
    // A folder is no payload either and gives the same message as a missing file, with the full
    // path rather than the name from the manifest.
    for (const char* name : {"missing.bin", "dir"}) {
        const std::string outcome = files.reader.read(with(pinned(), file_overlay(name)));
        EXPECT_EQ(outcome, "cannot open " + (files.folder() / name).string());
    }
}

// The named package need not be known: the ids are checked for form only, so "other/hud" passes.
// Unknown keys in the table are errors, and a missing or mistyped enabled fails as a TOML error.
TEST(ModManifestOverlaysTest, WhenFeature) {
    const Manifest base = pinned();
    const auto when = [](const std::string& table) {
        return file_overlay("payload.bin", "when_feature = " + table);
    };
    expect_cases({
        {"another package", with(base, when("{ package = \"other\", feature = \"hud\", enabled = false }")),
         "ok"},
        {"format_version 3",
         at_version("3", base, when("{ package = \"other\", feature = \"hud\", enabled = true }")),
         "overlay when_feature requires format_version 4"},
        {"format_version 4",
         at_version("4", base, when("{ package = \"other\", feature = \"hud\", enabled = true }")), "ok"},
        {"extra key",
         with(base, when("{ package = \"other\", feature = \"hud\", enabled = true, state = 1 }")),
         "overlay when_feature has unknown field: state"},
        {"upper-case package", with(base, when("{ package = \"Other\", feature = \"hud\", enabled = true }")),
         "overlay when_feature references an invalid id"},
        {"without enabled", with(base, when("{ package = \"other\", feature = \"hud\" }")),
         mod_test::kTomlError},
        {"enabled as a string",
         with(base, when("{ package = \"other\", feature = \"hud\", enabled = \"yes\" }")),
         mod_test::kTomlError},
        {"as a string", with(base, when("\"other/hud\"")), mod_test::kTomlError},
    });
}

TEST(ModManifestOverlaysTest, OverlayRecords) {
    PackageFiles files;
    Manifest m = pinned();
    m.add(kBlob);
    // C++ and TOML each halve the backslashes: four here are two in the manifest and one in the
    // parsed name, which is then stored with a forward slash.
    m.add(file_overlay("data\\\\blob.bin",
                       "when = { mode = \"b\" }\nwhen_feature = { package = \"p\", feature = "
                       "\"f\", enabled = false }"));
    m.add(slice("90", "10"));
    m.add(file_overlay("payload.bin", "order = 1\nexpected_sha256 = \"" + kOther + "\""));
    ModPackage package;
    ASSERT_EQ(files.reader.read(m, &package), "ok");
    ASSERT_EQ(package.overlays.size(), 3u);
    const ModOverlay& first = package.overlays[0];
    EXPECT_EQ(first.file, files.folder() / "data/blob.bin");
    // No size is written for a file overlay; it is the length of the payload, and "ov" has two
    // bytes.
    EXPECT_EQ(first.size, 2);
    // Without an order key an overlay gets its position in the list: 0 here and 1 for the second.
    EXPECT_EQ(first.order, 0);
    EXPECT_EQ(first.conditions.at("mode"), "b");
    EXPECT_TRUE(first.has_when_feature);
    EXPECT_EQ(first.when_feature_package, "p");
    EXPECT_FALSE(first.when_feature_enabled);
    const ModOverlay& second = package.overlays[1];
    // A resource overlay leaves file empty and keeps the resource id with its slice, so the code
    // that applies overlays has to tell the two kinds apart.
    EXPECT_TRUE(second.file.empty());
    EXPECT_EQ(second.target, ModPatchTarget::disc_user);
    EXPECT_EQ(second.resource, "blob");
    EXPECT_EQ(second.resource_offset, 90);
    EXPECT_EQ(second.size, 10);
    EXPECT_EQ(second.order, 1);
    // The second overlay has no when_feature, and the flag is then true. A false value is
    // therefore meaningful only together with has_when_feature.
    EXPECT_TRUE(second.when_feature_enabled);
    const ModOverlay& third = package.overlays[2];
    EXPECT_EQ(third.order, 1);  // written, though the second has it too
    EXPECT_EQ(third.expected_sha256, kOther);
}

std::string plugin(const std::string& id, const std::string& rest = "", const std::string& feature = "main") {
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n" + rest + "\n";
}

// The rule is about the whole feature, so the message names the feature and not the plug-in.
const std::string kHostOnlyMessage =
    "feature extra: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins";

// One host_only plug-in restricts its feature to plug-ins of that kind. Options and constraints do
// not count as contributions, but patches, overlays, resources, requirements and other plug-ins
// do. The plug-in without a role comes before the host_only one, so the rule cannot depend on the
// order in the manifest. Reading checks the form of an id, not whether such a plug-in is
// registered.
TEST(ModManifestOverlaysTest, PluginsAndTheHostOnlyRule) {
    const Manifest base = pinned();
    // Owned by "extra", so the sections of "main" do not enter into the rule.
    const std::string host = plugin("view.host", "netplay = \"host_only\"", "extra");
    const std::string extra_option =
        "[[option]]\nfeature = \"extra\"\nid = \"size\"\nlabel = \"S\"\ntype = \"boolean\"\n";
    expect_cases({
        {"legacy at 4", at_version("4", legacy(""), plugin("a")),
         "plugins require explicit [[feature]] ownership"},
        {"feature-style at 4", at_version("4", base, plugin("a")), "plugins require format_version 5"},
        {"feature-style at 5", at_version("5", base, plugin("a", "netplay = \"input\"")), "ok"},
        {"unregistered id", with(base, plugin("nobody.registers.this")), "ok"},
        {"upper-case id", with(base, plugin("Hud")), "invalid plugin id"},
        {"unknown feature", with(base, plugin("a", "", "nope")), "plugin references unknown feature"},
        {"host_only at 10", at_version("10", base, host),
         "plugin netplay = \"host_only\" requires format_version 11"},
        {"HOST_ONLY", with(base, plugin("a", "netplay = \"HOST_ONLY\"")),
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"netplay as an integer", with(base, plugin("a", "netplay = 3")), "ok"},
        {"host-only feature", with(base, host), "ok"},
        {"with an option and a constraint",
         with(base, host + extra_option +
                        "[[constraint]]\nfeature = \"extra\"\nkind = \"requires_feature\"\nrequires_feature "
                        "= \"main\"\n"),
         "ok"},
        {"with an input plug-in", with(base, host + plugin("view.input", "netplay = \"input\"", "extra")),
         kHostOnlyMessage},
        {"with a plug-in of no role", with(base, plugin("view.plain", "", "extra") + host), kHostOnlyMessage},
        {"with a patch",
         with(base, host +
                        "[[patch]]\nfeature = \"extra\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\n"
                        "replace = \"01\"\n"),
         kHostOnlyMessage},
        {"with an overlay", with(base, host + file_overlay("payload.bin", "", "extra")), kHostOnlyMessage},
        {"with a resource",
         with(base, host + "[[resource]]\nfeature = \"extra\"\nid = \"r\"\nlabel = \"R\"\n"),
         kHostOnlyMessage},
        {"with a requirement",
         with(base,
              host + "[[requirement]]\nfeature = \"extra\"\npackage = \"other\"\nrequires_feature = \"x\"\n"),
         kHostOnlyMessage},
    });
}

TEST(ModManifestOverlaysTest, PluginRecords) {
    PackageFiles files;
    Manifest m = pinned();
    m.add(plugin("a.view", "netplay = \"local_view\"\nwhen_option = \"mode\"\nwhen_value = \"b\""));
    m.add(plugin("a.input", "netplay = \"input\"\norder = -4"));
    m.add(plugin("a.out", "netplay = \"host_output\""));
    m.add(plugin("x.host", "netplay = \"host_only\"", "extra"));
    // An empty netplay is accepted and gives no role, just like leaving the key out.
    m.add(plugin("a.none", "netplay = \"\""));
    ModPackage package;
    ASSERT_EQ(files.reader.read(m, &package), "ok");
    ASSERT_EQ(package.plugins.size(), 5u);
    // Joins one letter per flag that is set, so comparing with a single letter also proves that
    // the other three are off.
    const auto roles = [](const ModPlugin& p) {
        return std::string(p.local_view ? "v" : "") + (p.input ? "i" : "") + (p.host_output ? "o" : "") +
               (p.host_only ? "h" : "");
    };
    EXPECT_EQ(roles(package.plugins[0]), "v");
    EXPECT_EQ(roles(package.plugins[1]), "i");
    EXPECT_EQ(roles(package.plugins[2]), "o");
    EXPECT_EQ(roles(package.plugins[3]), "h");
    EXPECT_EQ(roles(package.plugins[4]), "");
    EXPECT_EQ(package.plugins[0].conditions.at("mode"), "b");
    EXPECT_EQ(package.plugins[1].order, -4);
    // Without an order key the position counts, and this is index 2. The explicit -4 before it
    // does not shift the numbering.
    EXPECT_EQ(package.plugins[2].order, 2);
    // The flag on a feature is derived from its plug-ins; the manifest does not set it. Only
    // "extra" owns a host_only plug-in here.
    EXPECT_FALSE(package.features[0].host_only);
    EXPECT_TRUE(package.features[1].host_only);
}

// The fixed output_size follows rest, so rest may add keys but must not open another table, or the
// size would land there. A case that tests the digests replaces both lines at once.
std::string derived(const std::string& patch, const std::string& rest = "",
                    const std::string& digests = "patch_sha256 = \"" + kOv + "\"\noutput_sha256 = \"" +
                                                 kOther + "\"") {
    return "[[derived_disc]]\npatch = \"" + patch + "\"\n" + digests + "\n" + rest + "\noutput_size = 4096\n";
}

// Only the existence of the patch file is tested: delta.vcdiff holds "d" but is declared with the
// digest of "ov" and still reads as "ok". The digests' form is checked before the size, so a size
// of 0 with a bad digest gets the digest message. The message for a missing patch repeats the name
// as the manifest wrote it, backslash included. A kind that is not a string counts as absent.
TEST(ModManifestOverlaysTest, DerivedDiscs) {
    // This option names no feature, which a legacy manifest allows because its options belong to
    // the one implicit feature.
    const std::string region =
        "[[option]]\nid = \"region\"\nlabel = \"R\"\ntype = \"choice\"\ndefault = \"us\"\n"
        "choice = [{ value = \"us\", label = \"US\" }, { value = \"eu\", label = \"EU\" }]\n";
    // Needed next to derived(), which always writes 4096, to test other sizes.
    const auto sized = [](const std::string& size, const std::string& digests) {
        return "[[derived_disc]]\npatch = \"delta.vcdiff\"\noutput_size = " + size + "\n" + digests + "\n";
    };
    const std::string good = "patch_sha256 = \"" + kOv + "\"\noutput_sha256 = \"" + kOther + "\"";
    expect_cases({
        {"legacy", legacy(derived("delta.vcdiff")), "ok"},
        {"feature-style", with(pinned(), derived("delta.vcdiff")),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"kind zip", legacy(derived("delta.vcdiff", "kind = \"zip\"")), "derived_disc kind must be vcdiff"},
        {"kind as an integer", legacy(derived("delta.vcdiff", "kind = 5")), "ok"},
        {"unsafe patch path", legacy(derived("../delta.vcdiff")), "derived_disc patch path is unsafe"},
        {"upper-case digest",
         legacy(derived("delta.vcdiff", "", "patch_sha256 = \"" + kOv + "\"\noutput_sha256 = \"ABC\"")),
         "derived_disc hashes must be lowercase SHA-256"},
        {"size 0 after bad digests",
         legacy(sized("0", "patch_sha256 = \"x\"\noutput_sha256 = \"" + kOther + "\"")),
         "derived_disc hashes must be lowercase SHA-256"},
        {"size 0", legacy(sized("0", good)), "derived_disc output_size must be positive"},
        {"size missing", legacy("[[derived_disc]]\npatch = \"delta.vcdiff\"\n" + good + "\n"),
         mod_test::kTomlError},
        {"missing patch file", legacy(derived("gone.vcdiff")),
         "derived_disc patch asset is missing: gone.vcdiff"},
        {"patch names a folder", legacy(derived("dir")), "derived_disc patch asset is missing: dir"},
        {"Windows separators, missing", legacy(derived("data\\\\gone.bin")),
         "derived_disc patch asset is missing: data\\gone.bin"},
        {"Windows separators", legacy(derived("data\\\\blob.bin")), "ok"},
        {"condition",
         legacy(region + derived("delta.vcdiff", "when_option = \"region\"\nwhen_value = \"eu\"")), "ok"},
        {"bad condition",
         legacy(region + derived("delta.vcdiff", "when_option = \"region\"\nwhen_value = \"jp\"")),
         "derived_disc condition has invalid option value"},
    });

    // expect_cases keeps only the outcome, so the record needs its own read into a package.
    PackageFiles files;
    ModPackage package;
    ASSERT_EQ(files.reader.read(legacy(region + derived("data\\\\blob.bin", "when = { region = \"eu\" }")),
                                &package),
              "ok");
    ASSERT_EQ(package.derived_discs.size(), 1u);
    const ModDerivedDisc& disc = package.derived_discs[0];
    EXPECT_EQ(disc.kind, "vcdiff");
    EXPECT_EQ(disc.patch, files.folder() / "data/blob.bin");
    EXPECT_EQ(disc.patch_sha256, kOv);
    EXPECT_EQ(disc.output_size, 4096);
    EXPECT_EQ(disc.output_sha256, kOther);
    // The manifest used a when table, yet the single condition ends up in this pair of fields, the
    // same as if when_option and when_value had been written.
    EXPECT_EQ(disc.when_option, "region");
    EXPECT_EQ(disc.when_value, "eu");
}

}  // namespace
