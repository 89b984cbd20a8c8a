/*
 * Checks the text form of a resolved plan and the fingerprint taken from it. Plan holds the lists
 * that canonical_resolution takes, filled with a small example; a test changes some of them, calls
 * text() and compares whole texts, single lines or fingerprints. text() reads the lists afresh at
 * each call, so a plan can be changed and asked again. Fingerprints are compared with OpenSSL's
 * digest, which separates hashing errors from errors in the text. Packages are held by pointer, so
 * one that a test adds must outlive the last text() call.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "mods/mod_packages/plan/mod_plan_text.h"

#include <map>
#include <memory>

namespace {

using namespace QuelvaronV4;

// The digest as OpenSSL computes it, written out by hand.
std::string openssl_sha256(const std::string& text) {
    // Large enough for any OpenSSL digest; `length` receives the real size, 32 bytes for SHA-256,
    // which makes 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    // Two digits and the terminating NUL. %02x keeps a leading zero, so 0x0a gives 0a and not a.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

TEST(ModPlanTextTest, HexBytesAreTwoLowerCaseDigitsEach) {
    EXPECT_EQ(hex_bytes({}), "");
    // The zero of 0x0A must stay. Without padding, 0x01 0x23 and 0x12 0x03 would both read 123.
    EXPECT_EQ(hex_bytes({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(hex_bytes({0x00, 0x01, 0xA0, 0xB1, 0xC2, 0xD3}), "0001a0b1c2d3");
}

TEST(ModPlanTextTest, FingerprintIsTheSha256OfTheTextAsItIs) {
    // Fixed digests, so these two checks do not rest on the OpenSSL helper.
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Across block boundaries, with a NUL and a CR that must not be normalised.
    std::string text;
    // 7 and 256 share no factor, so the first 256 steps already produce each byte value once, NUL,
    // CR and LF among them.
    for (int i = 0; i < 1000; ++i) text += char(i * 7);
    // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
    // would end after "a". The total is 1005 bytes, more than fifteen 64-byte blocks.
    text += std::string("a\0b\r\n", 5);
    const std::string fingerprint = fingerprint_text(text);
    EXPECT_EQ(fingerprint, openssl_sha256(text));
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_NE(fingerprint_text(text + "\n"), fingerprint);
}

}  // namespace

namespace {

using Write = ModResolution::Write;

// The plan of the format's worked example: "widescreen" 1.2.0 with "hud"
// on and "scale" at its default, two writes, a plug-in and a resource.
struct Plan {
    Plan(const Plan&) = delete;  // `packages` points into this very record
    Plan() {
        ModFeature hud;
        hud.id = "hud";
        hud.name = "HUD";
        hud.default_enabled = true;
        widescreen.id = "widescreen";
        widescreen.version = "1.2.0";
        widescreen.features.push_back(hud);
        ModOption scale;
        scale.feature = "hud";
        scale.id = "scale";
        scale.type = kModOptionInteger;
        scale.default_value = "2";
        widescreen.options.push_back(scale);
        // The address of the member, so a later change to `widescreen` shows up in the next
        // text().
        packages.push_back(&widescreen);

        // The target is left at its default, which the expected text shows as main_exe.
        Write exe;
        exe.offset = 0x1f0;
        exe.expected = {0xa0, 0xb1, 0xc2, 0xd3};
        exe.replacement = {0xa0, 0xb1, 0xc2, 0xe4};
        exe.package = "widescreen";
        exe.feature = "hud";
        writes.push_back(exe);
        Write disc;
        disc.target = ModPatchTarget::disc_user;
        disc.offset = 0x9c4;
        disc.expected = {0xaa, 0xbb, 0xcc, 0xdd};
        // Offsets count from the start of the write: bytes 1 and 3 are owned and appear as
        // "1=ee,3=ff,", with a comma after each field.
        disc.fields = {{1, {0xee}}, {3, {0xff}}};
        disc.package = "widescreen";
        disc.feature = "hud";
        writes.push_back(disc);
        plugins.push_back({"example.hud", "widescreen", "hud", false, false, false, false});
        // With neither a digest nor a payload set, the path itself stands for the resource in the
        // text.
        ModResolution::Resource art;
        art.package = "widescreen";
        art.feature = "hud";
        art.id = "art";
        art.path = "C:\\mods\\art";
        art.format = "folder";
        resources.push_back(art);
    }
    std::string text() const {
        return canonical_resolution(packages, selections, writes, overlays, derived_discs, plugins, resources,
                                    source_disc);
    }

    ModPackage widescreen;
    std::vector<const ModPackage*> packages;
    std::map<std::string, ModSelection> selections;
    std::vector<Write> writes;
    std::vector<ModResolution::Overlay> overlays;
    std::vector<ModResolution::DerivedDisc> derived_discs;
    std::vector<ModResolution::Plugin> plugins;
    std::vector<ModResolution::Resource> resources;
    std::string source_disc;
};

// Package lines come before writes, and those before plug-ins and resources. Write offsets are hex
// without a prefix, so 0x1f0 gives 1f0. An empty source disc still gets its line, and the last
// line ends in a newline like the others.
const char* const kExampleText =
    "source_disc=\n"
    "widescreen@1.2.0\n"
    "feature:hud=enabled\n"
    "feature:hud:scale=2\n"
    "main_exe@1f0:a0b1c2d3>a0b1c2e4:widescreen:hud\n"
    "sparse_disc_user@9c4:guard=aabbccdd:owned=1=ee,3=ff,:widescreen:hud\n"
    "plugin:example.hud:widescreen:hud\n"
    "resource:widescreen:hud:art=C:\\mods\\art\n";

TEST(ModPlanTextTest, TheWorkedExampleByteForByte) {
    const Plan plan;
    EXPECT_EQ(plan.text(), kExampleText);
    EXPECT_EQ(fingerprint_text(plan.text()), openssl_sha256(kExampleText));
}

TEST(ModPlanTextTest, LinesOfEveryKind) {
    Plan plan;
    // Without packages there are no feature or option lines, yet the entries below still name
    // their owners: those names are not checked against the package list.
    plan.packages.clear();
    plan.plugins.clear();
    plan.resources.clear();
    plan.source_disc = "00ff";
    plan.writes[0].offset = 0;
    plan.writes[0].expected = {0x0a, 0xff};
    plan.writes[0].replacement = {0x00, 0x01};
    plan.writes[1].target = ModPatchTarget::disc_raw;
    plan.writes[1].fields = {{0, {0x01}}};
    // The empty stock digest leaves an empty place between two colons, as in s1::p, so the parts
    // after it keep their position.
    plan.overlays.push_back({ModPatchTarget::disc_raw, 0x930, {1, 2}, "s1", "", "p", "f"});
    plan.overlays.push_back({ModPatchTarget::disc_user, 0, {3}, "s2", "e2", "p", "g"});
    // The path does not appear in the line, and the size is written in decimal, unlike the
    // offsets.
    plan.derived_discs.push_back({"vcdiff", "/a/b.vcdiff", "ps", 737280000, "os", "legacy.pkg"});
    // The last flag keeps this plug-in out of the text; net.input, with a different flag set, is
    // still written.
    plan.plugins.push_back({"only.host", "p", "f", false, false, false, true});
    plan.plugins.push_back({"net.input", "p", "f", false, true, false, false});
    ModResolution::Resource verified;
    verified.package = "p";
    verified.feature = "f";
    verified.id = "rom";
    verified.path = "/home/one/rom.bin";
    verified.format = "file";
    verified.sha256 = "d1";
    // 1234 zero bytes. Once there is a payload and a digest, the line carries this count and the
    // digest in place of the path.
    verified.payload = std::make_shared<const std::vector<uint8_t>>(1234, 0);
    plan.resources.push_back(verified);
    EXPECT_EQ(plan.text(),
              "source_disc=00ff\n"
              "main_exe@0:0aff>0001:widescreen:hud\n"
              "sparse_disc_raw@9c4:guard=aabbccdd:owned=0=01,:widescreen:hud\n"
              "disc_raw_overlay@930:s1::p:f\n"
              "disc_user_overlay@0:s2:e2:p:g\n"
              "derived_disc:vcdiff:ps:737280000:os:legacy.pkg\n"
              "plugin:net.input:p:f\n"
              "resource:p:f:rom=file:1234:d1\n");
    // The verified content stands for the path: another machine's path gives the same line.
    const std::string before = plan.text();
    plan.resources[0].path = "/elsewhere/rom.bin";
    EXPECT_EQ(plan.text(), before);
}

TEST(ModPlanTextTest, FeatureStatesAndOptionValues) {
    Plan plan;
    plan.writes.clear();
    plan.plugins.clear();
    plan.resources.clear();
    ModFeature off = plan.widescreen.features[0];
    off.id = "bars";
    off.default_enabled = false;
    plan.widescreen.features.push_back(off);
    ModFeature host = off;
    host.id = "view";
    // Host-only features leave no line, whether their package has other features, as here, or
    // nothing else, as `viewer` below.
    host.host_only = true;
    plan.widescreen.features.push_back(host);
    ModOption mode = plan.widescreen.options[0];
    mode.feature = "bars";
    mode.id = "mode";
    // The copied option keeps its integer type, yet "thin" is written as it stands: the text does
    // not check a value against its type.
    mode.default_value = "thin";
    plan.widescreen.options.push_back(mode);

    // A package of host-only features alone writes no lines.
    ModPackage viewer;
    viewer.id = "viewer";
    viewer.version = "1.0.0";
    viewer.features.push_back(host);
    plan.packages.push_back(&viewer);

    // A legacy package follows its switch and its package-wide values.
    ModPackage legacy;
    legacy.id = "old";
    legacy.version = "0.1.0";
    ModFeature implicit;
    implicit.id = "legacy";
    implicit.legacy = true;
    legacy.features.push_back(implicit);
    ModOption level = mode;
    level.feature = "legacy";
    level.id = "level";
    level.default_value = "1";
    legacy.options.push_back(level);
    plan.packages.push_back(&legacy);

    // Nothing is selected yet, so states and values are the defaults. Options of disabled features
    // are written too, which means that their values still affect the fingerprint.
    const std::string defaults =
        "source_disc=\n"
        "widescreen@1.2.0\nfeature:hud=enabled\nfeature:hud:scale=2\nfeature:bars=disabled\nfeature:bars:"
        "mode=thin\n"
        "old@0.1.0\nfeature:legacy=disabled\nfeature:legacy:level=1\n";
    EXPECT_EQ(plan.text(), defaults);

    plan.selections["widescreen"].features["hud"].enabled = false;
    plan.selections["widescreen"].features["hud"].values["scale"] = "4";
    // "other" names no declared option, so its value adds no line.
    plan.selections["widescreen"].features["bars"].values["other"] = "x";  // state unset: the default
    // Set on the package entry itself and not under `features`: that is where a legacy feature
    // finds both its state and its values.
    plan.selections["old"].enabled = true;
    plan.selections["old"].values["level"] = "3";
    // Even when switched on, a host-only feature leaves the text unchanged.
    plan.selections["viewer"].features["view"].enabled = true;
    EXPECT_EQ(plan.text(),
              "source_disc=\n"
              "widescreen@1.2.0\nfeature:hud=disabled\nfeature:hud:scale=4\nfeature:bars=disabled\n"
              "feature:bars:mode=thin\n"
              "old@0.1.0\nfeature:legacy=enabled\nfeature:legacy:level=3\n");
}

TEST(ModPlanTextTest, FingerprintFollowsEverythingThatMakesPlansDiffer) {
    const Plan base;
    const std::string fingerprint = fingerprint_text(base.text());
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second plan built the same way must agree, so the text may not depend on addresses or on
    // the particular object.
    EXPECT_EQ(fingerprint_text(Plan().text()), fingerprint);

    Plan option;
    option.selections["widescreen"].features["hud"].values["scale"] = "3";
    Plan state;
    state.selections["widescreen"].features["hud"].enabled = false;
    Plan disc;
    disc.source_disc = "ab";
    Plan order;
    ModPackage second = order.widescreen;
    second.id = "zoom";
    order.packages.push_back(&second);
    Plan reversed;
    ModPackage second_again = second;
    reversed.packages.insert(reversed.packages.begin(), &second_again);
    const std::string changed[] = {fingerprint_text(option.text()), fingerprint_text(state.text()),
                                   fingerprint_text(disc.text()), fingerprint_text(order.text()),
                                   fingerprint_text(reversed.text())};
    for (const std::string& other : changed) EXPECT_NE(other, fingerprint);
    // Package order counts: widescreen then zoom must not give the same fingerprint as zoom then
    // widescreen.
    EXPECT_NE(changed[3], changed[4]);
}

// Values and paths cannot forge lines: without escaping, each pair below
// would give one text and one fingerprint for two different plans.
TEST(ModPlanTextTest, LineBreaksInsideValuesCannotForgeLines) {
    Plan one_path;
    // Written raw, this single path would produce the same two resource lines as the two resources
    // of `two_paths`.
    one_path.resources[0].path = "C:\\mods\\art\nresource:widescreen:hud:more=D:\\x";
    Plan two_paths;
    ModResolution::Resource more = two_paths.resources[0];
    more.id = "more";
    more.path = "D:\\x";
    two_paths.resources.push_back(more);
    EXPECT_NE(one_path.text(), two_paths.text());
    EXPECT_NE(fingerprint_text(one_path.text()), fingerprint_text(two_paths.text()));
    // The line feed alone is changed, to %0a; colons and backslashes in the path stay as they are.
    EXPECT_NE(one_path.text().find("art%0aresource:widescreen:hud:more=D:\\x\n"), std::string::npos);

    Plan forged_choice;
    // Raw, this value would read as scale=2 followed by a line for an option extra=1, which is
    // just what `real_option` writes.
    forged_choice.selections["widescreen"].features["hud"].values["scale"] = "2\nfeature:hud:extra=1";
    Plan real_option;
    ModOption extra = real_option.widescreen.options[0];
    extra.id = "extra";
    extra.default_value = "1";
    real_option.widescreen.options.push_back(extra);
    EXPECT_NE(forged_choice.text(), real_option.text());
    EXPECT_NE(fingerprint_text(forged_choice.text()), fingerprint_text(real_option.text()));

    // "%" is escaped too, so an escape written literally stays distinct;
    // a carriage return is escaped as well.
    Plan literal;
    // "%" becomes %25, so the literal %0a turns into %250a, while a real line feed gives %0a.
    // Escaping "%" in a pass after the line breaks would break this, since their own escapes would
    // be escaped again.
    literal.selections["widescreen"].features["hud"].values["scale"] = "%0a\r";
    EXPECT_NE(literal.text().find("feature:hud:scale=%250a%0d\n"), std::string::npos);
}

}  // namespace
