/*
 * Runs ModPackageManager::prepare_resources against scripted preparers and checks what it hands
 * them, what it stores and what it leaves alone. The fixture registers two Script objects under a
 * new id, one as primary and one as secondary callable, and adds the package alpha, whose manifest
 * text comes from sections. A test then sets selections, calls prepare and compares the recorded
 * inputs, the error text and the selections afterwards. A run either stores the outputs of the
 * packages it prepared or, when one fails, stores none. The paths are plain names; no file is
 * created for them.
 */
#include "mods/mod_media/mod_prepare.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/launch/launch_timing.h"
#include "mods/mod_packages/manifest_fixture.h"
#include "mods/mod_packages/store_fixture.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace mod_prepare_test {

namespace {

// 64 lower-case hex digits, so the resources that carry it count as verified and may be returned
// as outputs.
constexpr const char* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// "main" consumes a required and an optional input (and one only under
// mode b) and makes "track" always and "bonus" under mode b; "loose" is
// unverified and "other" belongs to "extra".
std::string sections(const std::string& preparer, const std::string& game_id) {
    // prepare is a top-level key, so it has to come before the first [[...]] header; after one it
    // would belong to that table.
    return "prepare = \"" + preparer + "\"\n[[target]]\ngame_id = \"" + game_id + "\"\n" + R"(
[[feature]]
id = "main"
name = "Main"

[[feature]]
id = "extra"
name = "Extra"

[[option]]
feature = "main"
id = "mode"
label = "Mode"
type = "choice"
default = "a"
choice = [{ value = "a", label = "A" }, { value = "b", label = "B" }]

[[resource]]
feature = "main"
id = "source"
label = "Source disc"
input_only = true
required = true

[[resource]]
feature = "main"
id = "manual"
label = "Manual"
input_only = true

[[resource]]
feature = "main"
id = "cart"
label = "Cartridge"
input_only = true
when_option = "mode"
when_value = "b"

[[resource]]
feature = "main"
id = "track"
label = "Track"
required = true
size = 3
sha256 = ")" + kDigest + R"("

[[resource]]
feature = "main"
id = "bonus"
label = "Bonus"
required = true
size = 1
sha256 = ")" + kDigest + R"("
when_option = "mode"
when_value = "b"

[[resource]]
feature = "main"
id = "loose"
label = "Loose"

[[resource]]
feature = "extra"
id = "other"
label = "Other"
size = 1
sha256 = ")" + kDigest + "\"\n";
}

ModPackage package(const std::string& id, const std::string& name, const std::string& preparer,
                   const std::string& game_id = "SLUS-01234") {
    mod_test::Manifest m;
    // Manifest takes raw TOML text, so the strings bring their own quotes.
    m.set("id", "\"" + id + "\"").set("version", "\"1.0.0\"").set("name", "\"" + name + "\"");
    m.sections = sections(preparer, game_id);
    mod_test::ManifestReader reader;
    ModPackage out;
    EXPECT_EQ(reader.read(m, &out), "ok") << id;
    return out;
}

// The registry keeps every id for the life of the process.
std::string fresh_id() {
    static int serial = 0;
    return "test-preparer-" + std::to_string(++serial);
}

using Outputs = std::map<std::string, fs::path>;

// A scripted preparer that remembers what it was given.
struct Script {
    Outputs outputs;
    bool result = true;
    std::string error;
    std::function<void()> side_effect;  // e.g. throw
    int calls = 0;
    std::vector<std::string> features;
    std::map<std::string, fs::path> inputs;
    fs::path disc, imports, root_parent;
    bool had_progress = false;

    // The lambda holds a pointer to this Script, which must stay at its address while calls can
    // come. Assigning a new Script to the object is fine: the registered callable then follows the
    // new values.
    ModMediaPreparer callable() {
        return [this](const ModPrepareContext& context, Outputs& out, std::string& why) {
            ++calls;
            features.push_back(context.package.id + "/" + context.feature);
            inputs = context.inputs;
            disc = context.disc_path;
            imports = context.imports_dir;
            root_parent = context.mods_root_parent;
            had_progress = static_cast<bool>(context.progress);
            // Runs after the call is recorded and before the outputs are set, so a throw still
            // counts as a call.
            if (side_effect) side_effect();
            // Outputs and error are handed over even when result is false, so the failure cases
            // also show that outputs of a refused call are dropped.
            out = outputs;
            why = error;
            return result;
        };
    }
};

struct TimingWindow {
    uint64_t before = 0;
    // With no buffer the snapshot gives just the running total of records.
    TimingWindow() { host_launch_timing_snapshot(nullptr, 0, &before, nullptr); }
    std::vector<HostLaunchTimingRecord> records() const {
        std::vector<HostLaunchTimingRecord> all(kLaunchTimingSlots);
        uint64_t after = 0;
        all.resize(host_launch_timing_snapshot(all.data(), kLaunchTimingSlots, &after, nullptr));
        // Keeps the records added since the window opened: with before at 5, after at 7 and 7
        // records returned, the first 5 go. The new records must still fit in the slots.
        all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(after - before));
        return all;
    }
};

class ModPrepareTest : public ::testing::Test {
  public:  // the case tables arrange through a fixture reference
    void SetUp() override {
        // The registry refuses a repeated id and outlives the test, so each test needs a new one.
        preparer_ = fresh_id();
        ASSERT_TRUE(mod_register_media_preparer(preparer_, script_.callable(), secondary_.callable()));
        // The preparer is given the parent of this path, /data/user.
        store_.root = fs::path("/data/user/mods");
        mod_test::add_package(store_, package("alpha", "Alpha", preparer_));
        script_.outputs = {{"track", "/imports/track.bin"}};
    }
    // operator[] creates missing entries, so calling this can change the selections; checks after
    // a run use at() where an entry must already exist.
    ModFeatureSelection& main() { return store_.selections["alpha"].features["main"]; }
    // source is the one input main requires; without it the run stops before the preparer is
    // called.
    void enable_with_source() {
        main().enabled = true;
        main().resources["source"] = "/media/source.bin";
    }
    bool prepare(std::string* error, const ModPrepareProgress& progress = {}, bool secondary = false,
                 const std::string& game_id = "SLUS-01234") {
        return store_.prepare_resources(game_id, "/discs/game.cue", "/imports", error, secondary, progress);
    }

    std::string preparer_;
    Script script_;
    Script secondary_;
    ModPackageManager store_;
};

}  // namespace

TEST(ModMediaPreparerRegistry, RefusesInvalidEmptyAndRepeatedIds) {
    const std::string id = fresh_id();
    Script first, second;
    // A refused call must not claim the id, or the valid registration below would fail.
    EXPECT_FALSE(mod_register_media_preparer(id, nullptr, second.callable()));
    EXPECT_FALSE(mod_register_media_preparer("Not-Valid", first.callable(), nullptr));
    EXPECT_FALSE(mod_register_media_preparer("", first.callable(), nullptr));
    EXPECT_TRUE(mod_register_media_preparer(id, first.callable(), nullptr));
    EXPECT_FALSE(mod_register_media_preparer(id, second.callable(), second.callable()));

    // The first registration is the one that runs.
    ModPackageManager store;
    mod_test::add_package(store, package("alpha", "Alpha", id));
    // The braces give enabled, option values and resources, in that order.
    store.selections["alpha"].features["main"] = {true, {}, {{"source", "/s"}}};
    first.outputs = {{"track", "/t"}};
    std::string error;
    EXPECT_TRUE(store.prepare_resources("SLUS-01234", {}, {}, &error, false, {})) << error;
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

TEST_F(ModPrepareTest, RecordsOutputsAndHandsThePreparerItsContext) {
    enable_with_source();
    main().resources["cart"] = "/media/cart.bin";  // inactive under mode a
    std::vector<std::pair<float, std::string>> reports;
    const ModPrepareProgress progress = [&](float fraction, const std::string& message) {
        reports.emplace_back(fraction, message);
        return true;
    };
    const TimingWindow timing;
    // A successful run must not write to the error string, not even to clear it.
    std::string error = "untouched";
    ASSERT_TRUE(prepare(&error, progress));
    EXPECT_EQ(error, "untouched");

    EXPECT_EQ(script_.features, std::vector<std::string>{"alpha/main"});
    // An active optional input without a path arrives as an empty path, while cart has a path but
    // is left out because mode is a by default.
    const std::map<std::string, fs::path> inputs = {{"source", "/media/source.bin"}, {"manual", ""}};
    EXPECT_EQ(script_.inputs, inputs);
    EXPECT_EQ(script_.disc, fs::path("/discs/game.cue"));
    EXPECT_EQ(script_.imports, fs::path("/imports"));
    EXPECT_EQ(script_.root_parent, fs::path("/data/user"));
    EXPECT_TRUE(script_.had_progress);
    // The first report comes before the preparer runs and the second after it, as the cancelling
    // test shows; both carry -1 as the fraction.
    const std::vector<std::pair<float, std::string>> expected = {{-1.0f, "Preparing Main"},
                                                                 {-1.0f, "Verifying prepared content"}};
    EXPECT_EQ(reports, expected);

    // "bonus" is required only under mode b, so leaving it out is fine.
    const ModFeatureSelection& stored = store_.selections.at("alpha").features.at("main");
    EXPECT_EQ(stored.resources.at("track"), "/imports/track.bin");
    EXPECT_EQ(stored.resources.at("source"), "/media/source.bin");
    EXPECT_EQ(stored.enabled, std::optional<bool>(true));

    const std::vector<HostLaunchTimingRecord> records = timing.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].stage, HostLaunchStage::MediaProvider);
    EXPECT_STREQ(host_launch_timing_stage_name(records[0].stage), "media_provider");
    EXPECT_STREQ(records[0].package, "alpha");
    EXPECT_STREQ(records[0].feature, "main");
    EXPECT_EQ(records[0].ok, 1u);
}

TEST_F(ModPrepareTest, ConditionalInputsAndOutputsFollowTheOptionValues) {
    enable_with_source();
    // Mode b makes cart an active input and bonus a required output, so the script's single track
    // is no longer enough.
    main().values["mode"] = "b";
    main().resources["cart"] = "/media/cart.bin";
    std::string error;
    EXPECT_FALSE(prepare(&error));
    EXPECT_EQ(error, "Alpha: preparer omitted Bonus");
    EXPECT_EQ(script_.inputs.at("cart"), fs::path("/media/cart.bin"));

    script_.outputs["bonus"] = "/imports/bonus.bin";
    ASSERT_TRUE(prepare(&error)) << error;
    EXPECT_EQ(store_.selections.at("alpha").features.at("main").resources.at("bonus"), "/imports/bonus.bin");
}

TEST_F(ModPrepareTest, OnlyEnabledFeaturesOfPackagesForThisGameArePrepared) {
    // Nothing enabled: the preparer is never called and nothing changes.
    const auto before = store_.selections;
    std::string error;
    EXPECT_TRUE(prepare(&error));
    EXPECT_EQ(script_.calls, 0);
    EXPECT_EQ(store_.selections.size(), before.size());

    // An unregistered preparer matters only once a feature is on.
    mod_test::add_package(store_, package("beta", "Beta", fresh_id(), "*"));
    mod_test::add_package(store_, package("gamma", "Gamma", fresh_id(), "SLES-99999"));
    // gamma is enabled and its preparer is not registered, but it targets another game, so it must
    // not stop the run.
    store_.selections["gamma"].features["main"] = {true, {}, {{"source", "/s"}}};
    EXPECT_TRUE(prepare(&error)) << error;
    store_.selections["beta"].features["main"] = {true, {}, {{"source", "/s"}}};
    // Now beta is enabled, and its * target matches a game id that no manifest names.
    EXPECT_FALSE(prepare(&error, {}, false, "ANY-GAME"));
    EXPECT_EQ(error, "Beta: media preparer is not installed");

    // A "*" target is prepared for every game id.
    Script beta;
    beta.outputs = {{"track", "/b"}};
    ASSERT_TRUE(mod_register_media_preparer(store_.catalogue.at("beta").at("1.0.0").prepare, beta.callable(), {}));
    EXPECT_TRUE(prepare(&error, {}, false, "ANY-GAME")) << error;
    EXPECT_EQ(beta.calls, 1);
    EXPECT_EQ(store_.selections.at("beta").features.at("main").resources.at("track"), "/b");
}

TEST_F(ModPrepareTest, FailuresLeaveTheSelectionsAsTheyWere) {
    struct Case {
        const char* what;
        std::function<void(ModPrepareTest&)> arrange;
        std::string error;
        bool called;
    };
    // The map is captured by value because the returned lambda runs after this one has ended.
    const auto outputs = [](Outputs out) { return [out](ModPrepareTest& t) { t.script_.outputs = out; }; };
    // Reasons returned by the preparer get the package name in front, and a silent refusal leaves
    // the name alone; a thrown message arrives without it. The cases with two outputs include a
    // valid track, so the second entry is what fails them.
    const std::vector<Case> cases = {
        {"required input unset", [](ModPrepareTest& t) { t.main().resources.erase("source"); },
         "Alpha: select Source disc", false},
        {"preparer refuses with a reason",
         [](ModPrepareTest& t) {
             t.script_.result = false;
             t.script_.error = "the disc is not the expected one";
         },
         "Alpha: the disc is not the expected one", true},
        {"preparer refuses silently", [](ModPrepareTest& t) { t.script_.result = false; }, "Alpha: ", true},
        {"preparer throws",
         [](ModPrepareTest& t) { t.script_.side_effect = [] { throw std::runtime_error("disc read failed"); }; },
         "disc read failed", true},
        {"output under an input", outputs({{"track", "/t"}, {"source", "/s"}}),
         "preparer returned an undeclared or unverified output", true},
        {"output without a digest", outputs({{"track", "/t"}, {"loose", "/l"}}),
         "preparer returned an undeclared or unverified output", true},
        {"output of another feature", outputs({{"track", "/t"}, {"other", "/o"}}),
         "preparer returned an undeclared or unverified output", true},
        {"output whose conditions do not match", outputs({{"track", "/t"}, {"bonus", "/b"}}),
         "preparer returned an undeclared or unverified output", true},
        {"undeclared output", outputs({{"track", "/t"}, {"nothing", "/n"}}),
         "preparer returned an undeclared or unverified output", true},
        {"output path not UTF-8", outputs({{"track", fs::path("/imports/\xff.bin")}}),
         "resource path is not valid UTF-8", true},
        {"required output omitted", outputs({}), "Alpha: preparer omitted Track", true},
    };
    for (const Case& c : cases) {
        ModPrepareTest& t = *this;
        // Each case starts from a setup that would succeed and changes one thing. The order
        // matters: arrange needs the enabled selections, and the copy for comparison is taken
        // after it.
        t.script_ = Script{};
        t.script_.outputs = {{"track", "/imports/track.bin"}};
        t.store_.selections.clear();
        t.enable_with_source();
        c.arrange(t);
        const auto before = t.store_.selections;
        std::string error;
        EXPECT_FALSE(t.prepare(&error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // The missing required input is found before the preparer is called; the other cases fail
        // in or after the call.
        EXPECT_EQ(t.script_.calls, c.called ? 1 : 0) << c.what;
        EXPECT_EQ(t.store_.selections.at("alpha").features.at("main").resources, before.at("alpha").features.at("main").resources)
            << c.what;
    }
}

TEST_F(ModPrepareTest, CancellingStopsTheRunWithoutChangingSelections) {
    enable_with_source();
    for (const std::string refused : {"Preparing Main", "Verifying prepared content"}) {
        // The script is shared by both rounds, so the count starts again at zero.
        script_.calls = 0;
        // Returning false from the progress function cancels. At Preparing Main nothing has been
        // called; at Verifying prepared content the preparer has finished, and its outputs are
        // still dropped.
        const ModPrepareProgress progress = [&](float, const std::string& message) { return message != refused; };
        std::string error;
        EXPECT_FALSE(prepare(&error, progress)) << refused;
        EXPECT_EQ(error, "Preparation canceled.") << refused;
        EXPECT_EQ(script_.calls, refused == "Preparing Main" ? 0 : 1);
        EXPECT_FALSE(store_.selections.at("alpha").features.at("main").resources.count("track")) << refused;
    }
}

TEST_F(ModPrepareTest, SecondFailingPackageDropsTheFirstPackagesOutputs) {
    enable_with_source();
    const std::string failing = fresh_id();
    Script second;
    second.result = false;
    second.error = "no cartridge";
    ASSERT_TRUE(mod_register_media_preparer(failing, second.callable(), {}));
    mod_test::add_package(store_, package("beta", "Beta", failing));
    // alpha's call succeeds first and beta's then refuses, so alpha's track must be held back
    // until the whole run has passed.
    store_.selections["beta"].features["main"] = {true, {}, {{"source", "/s"}}};

    const TimingWindow timing;
    std::string error;
    EXPECT_FALSE(prepare(&error));
    EXPECT_EQ(error, "Beta: no cartridge");
    EXPECT_EQ(script_.calls, 1);
    EXPECT_FALSE(store_.selections.at("alpha").features.at("main").resources.count("track"));
    // Every call is timed, the failing one too.
    const std::vector<HostLaunchTimingRecord> records = timing.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].package, "alpha");
    EXPECT_STREQ(records[1].package, "beta");
    EXPECT_EQ(records[0].ok, 1u);
    EXPECT_EQ(records[1].ok, 0u);
}

TEST_F(ModPrepareTest, SecondaryCallableIsChosenByTheFlag) {
    enable_with_source();
    // The secondary's path differs from the primary's, so the stored value shows which one ran.
    secondary_.outputs = {{"track", "/imports/other.bin"}};
    std::string error;
    ASSERT_TRUE(prepare(&error, {}, true)) << error;
    EXPECT_EQ(script_.calls, 0);
    EXPECT_EQ(store_.selections.at("alpha").features.at("main").resources.at("track"), "/imports/other.bin");

    // Without a secondary the run fails with the name alone.
    Script primary_only;
    const std::string id = fresh_id();
    ASSERT_TRUE(mod_register_media_preparer(id, primary_only.callable(), {}));
    // Points the package at an id registered with no secondary. The run must fail and not fall
    // back to the primary; the error is the same as for a silent refusal.
    store_.catalogue.at("alpha").at("1.0.0").prepare = id;
    EXPECT_FALSE(prepare(&error, {}, true));
    EXPECT_EQ(error, "Alpha: ");
    EXPECT_EQ(primary_only.calls, 0);
}

}  // namespace mod_prepare_test
