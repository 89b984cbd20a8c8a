/*
 * Exercises save_state and load_state against a real state.toml in a temporary folder: the exact
 * text written, the round trip, the reader's rules and messages, and what stays on disk when a
 * save fails. Stores made by one fixture share that path, so one can save and another can read the
 * result back. A save goes through state.toml.tmp beside the target, and several tests check that
 * this name is gone afterwards. mod_state_set_write_seam swaps the write function to make saves
 * fail; a test that sets it must pass nullptr before it ends, or later saves fail too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <toml.hpp>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/store_fixture.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;
using mod_test::add_package;
using mod_test::kFeatureSections;
using mod_test::kLegacySections;
using mod_test::package_of;
using mod_test::read_text;
using mod_test::write_text;

// Gives each test its own temporary directory with the state file at a fixed place below it.
// googletest builds a new fixture object per test, so no state file carries over to the next.
class StateFileTest : public ::testing::Test {
  protected:
    fs::path root() const { return fs::path(dir_.path()) / "mods"; }
    fs::path state() const { return root() / "state.toml"; }
    // Returns an independent store on the shared root, with p in legacy style and q in feature
    // style. The difference decides what is saved: p keeps its package switch and values, q keeps
    // a switch for each of its features.
    ModPackageManager store() const {
        ModPackageManager s(root());
        add_package(s, package_of("p", "1.0.0", kLegacySections));
        add_package(s, package_of("q", "1.0.0", kFeatureSections));
        return s;
    }
    // load_state of `text`: "ok", or the message after the "<path>: " prefix.
    std::string load(const std::string& text, ModPackageManager& into) {
        // The file is overwritten on each call, whatever an earlier call left. The store is taken
        // as it is, so a test can hand in old choices and watch them being replaced.
        write_text(state(), text);
        std::string error;
        if (into.load_state(&error)) return "ok";
        const std::string prefix = state().string() + ": ";
        // rfind with position 0 is a starts-with test. A message without the path comes back
        // marked, so that a case accepting any reader message can still tell the difference.
        if (error.rfind(prefix, 0) != 0) return "no path prefix: " + error;
        return error.substr(prefix.size());
    }

    TempDir dir_;
};

TEST_F(StateFileTest, WritesTheExactLayout) {
    ModPackageManager s = store();
    s.quick_mods["q/e"] = true;
    s.selections["p"].version = "1.0.0";
    s.selections["p"].enabled = true;
    s.selections["p"].values["level"] = "2";
    // This off must reach the file: e is on by default, so losing the entry would switch it on
    // again.
    s.selections["q"].features["e"].enabled = false;
    s.selections["q"].features["e"].resources["folder"] = "/games/art";
    s.selections["q"].features["b"].values["speed"] = "3";  // unset switch: b's default, off
    s.selections["q"].features["d"].values["lo"] = "1";
    // dormant is not installed. The expected text keeps its version and its feature, but neither
    // the package switch nor the package values, which are written here for the legacy package p
    // alone.
    s.selections["dormant"].version = "9.9.9";
    s.selections["dormant"].enabled = true;
    s.selections["dormant"].values["x"] = "1";
    s.selections["dormant"].features["f"].values["v"] = "1";
    s.sources["main-disc"] = "/discs/game.cue";
    ASSERT_TRUE(s.save_state(nullptr));
    // Entries come out sorted by id, features by package id and then feature id, not in the order
    // set above. q gets a bare entry because it has no chosen version and its package switch is
    // not stored. The unset switch of dormant's f is written as false, there being no manifest to
    // give a default.
    EXPECT_EQ(read_text(state()),
              "format_version = 2\n"
              "\n[quick_mods]\n\"q/e\" = true\n"
              "\n[sources]\n\"main-disc\" = \"/discs/game.cue\"\n"
              "\n[[package]]\nid = \"dormant\"\nversion = \"9.9.9\"\n"
              "\n[[package]]\nid = \"p\"\nversion = \"1.0.0\"\nenabled = true\n"
              "[package.values]\n\"level\" = \"2\"\n"
              "\n[[package]]\nid = \"q\"\n"
              "\n[[feature]]\npackage_id = \"dormant\"\nid = \"f\"\nenabled = false\n"
              "[feature.values]\n\"v\" = \"1\"\n"
              "\n[[feature]]\npackage_id = \"q\"\nid = \"b\"\nenabled = false\n"
              "[feature.values]\n\"speed\" = \"3\"\n"
              "\n[[feature]]\npackage_id = \"q\"\nid = \"d\"\nenabled = false\n"
              "[feature.values]\n\"lo\" = \"1\"\n"
              "\n[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = false\n"
              "[feature.resources]\n\"folder\" = \"/games/art\"\n");
    // The temporary file has become state.toml, so nothing may be left under its own name.
    EXPECT_FALSE(fs::exists(root() / "state.toml.tmp"));
}

TEST_F(StateFileTest, RoundTripsChoicesAndAwkwardTexts) {
    ModPackageManager s = store();
    // Holds characters that a basic TOML string cannot carry raw, namely a quote, a backslash,
    // line breaks and control bytes, next to a tab and a two-byte UTF-8 letter. All must come back
    // unchanged.
    const std::string awkward = std::string("q\"b\\s\nl\rc\x01") + "\x7f\ttab caf\xc3\xa9";
    s.selections["q"].features["e"].values["speed.mode"] = "2";
    s.selections["q"].features["e"].values["text"] = awkward;
    s.selections["q"].features["e"].resources["folder"] = awkward;
    s.selections["q"].features["a"].values["x"] = "1";  // unset: written as a's default, off
    s.selections["q"].version = "1.0.0";
    s.selections["q"].enabled = true;  // a feature-style package's switch is not kept
    s.selections["gone"].version = "2.0.0";
    s.selections["gone"].features["f"].values["o"] = "v";
    s.sources["main-disc"] = awkward;
    s.quick_mods["q/e"] = false;
    ASSERT_TRUE(s.save_state(nullptr));
    // Parsed with the TOML library directly, so the file must be valid TOML and not merely
    // readable by load_state.
    EXPECT_NO_THROW(toml::parse(state().string()));

    ModPackageManager back = store();
    std::string error;
    ASSERT_TRUE(back.load_state(&error)) << error;
    const ModFeatureSelection& e = back.selections.at("q").features.at("e");
    EXPECT_EQ(e.values, (std::map<std::string, std::string>{{"speed.mode", "2"}, {"text", awkward}}));
    EXPECT_EQ(e.resources.at("folder"), awkward);
    // Unset does not survive the round trip. Saving writes the effective state, so e returns as an
    // explicit true, a as false, and the feature of the package that is not installed as false.
    EXPECT_EQ(e.enabled, std::optional<bool>(true));  // e is on by default
    EXPECT_EQ(back.selections.at("q").features.at("a").enabled, std::optional<bool>(false));
    EXPECT_EQ(back.selections.at("gone").features.at("f").enabled, std::optional<bool>(false));
    EXPECT_EQ(back.selections.at("q").version, "1.0.0");
    EXPECT_FALSE(back.selections.at("q").enabled);
    EXPECT_EQ(back.selections.at("gone").version, "2.0.0");
    EXPECT_EQ(back.sources.at("main-disc").string(), awkward);
    EXPECT_EQ(back.quick_mods, (std::map<std::string, bool>{{"q/e", false}}));
}

TEST_F(StateFileTest, ReaderRulesAndMessages) {
    const std::string head = "format_version = 2\n";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // "ok", a message, or "*" for any TOML reader message
    };
    // The nesting row has no format_version and still reports the nesting, so that check runs
    // before the version is looked at. The last row shows that unknown keys are ignored, both at
    // the top level and inside a package.
    const Case cases[] = {
        {"version 3", "format_version = 3\n", "unsupported state format_version"},
        {"no version", "[quick_mods]\n", "*"},
        {"float value", head + "[[package]]\nid = \"p\"\nvalues = { level = 1.5 }\n",
         "state option values must be scalar"},
        {"array value", head + "[[package]]\nid = \"p\"\nvalues = { level = [1] }\n",
         "state option values must be scalar"},
        {"float feature value",
         head + "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = true\nvalues = { s = 1.5 }\n",
         "state feature option values must be scalar"},
        {"package id", head + "[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"feature identity", head + "[[feature]]\npackage_id = \"q\"\nid = \"E\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature without enabled", head + "[[feature]]\npackage_id = \"q\"\nid = \"e\"\n", "*"},
        {"feature enabled as text", head + "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = \"yes\"\n",
         "*"},
        {"resource id",
         head + "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = true\nresources = { A = \"x\" }\n",
         "invalid state feature resource id"},
        {"resource path",
         head + "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = true\nresources = { a = 1 }\n",
         "state feature resource paths must be strings"},
        {"source name", head + "[sources]\nMain = \"/x\"\n", "invalid shared source binding"},
        {"source value", head + "[sources]\nmain = 1\n", "invalid shared source binding"},
        {"syntax", head + "[[package]\n", "*"},
        {"deep nesting", "a = " + std::string(10000, '['), "TOML nesting is too deep"},
        {"not UTF-8", head + "[quick_mods]\n\"q/\xff\" = true\n", "TOML text is not UTF-8"},
        {"unknown keys", head + "extra = 1\n[[package]]\nid = \"p\"\nother = {}\n", "ok"},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps choices read before one failure out of the next row.
        ModPackageManager s = store();
        const std::string outcome = load(c.text, s);
        if (c.expected == "*") {
            EXPECT_NE(outcome, "ok") << c.what;
            // The wording from the TOML reader is left open, but the message must still begin with
            // the path of the state file.
            EXPECT_EQ(outcome.find("no path prefix"), std::string::npos) << c.what << ": " << outcome;
        } else {
            EXPECT_EQ(outcome, c.expected) << c.what;
        }
    }
}

TEST_F(StateFileTest, ReaderConversionsAndPrecedence) {
    ModPackageManager s = store();
    // Old entries in all three maps show that a load replaces the choices and does not merge into
    // them.
    s.selections["stale"];
    s.quick_mods["stale/x"] = true;
    s.sources["stale"] = "/x";
    // Wrong types are dropped here without an error: "yes" in quick_mods leaves no entry, and
    // enabled = 1 and version = 3 leave q off and without a version. Of the two entries for q/e
    // the later one wins. The package "new" has only a [[feature]] table and still gets a
    // selection.
    ASSERT_EQ(load("format_version = 2\n"
                   "[quick_mods]\n\"q/e\" = true\n\"q/a\" = \"yes\"\n"
                   "[sources]\nmain-disc = \"/d.cue\"\n"
                   "[[package]]\nid = \"p\"\nenabled = true\nversion = \"1.0.0\"\n"
                   "values = { level = -5, flag = true, style = \"fancy\" }\n"
                   "[[package]]\nid = \"q\"\nenabled = 1\nversion = 3\n"
                   "[[package]]\nid = \"p\"\nversion = \"2.0.0\"\n"
                   "[[feature]]\npackage_id = \"new\"\nid = \"f\"\nenabled = true\n"
                   "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = true\n"
                   "[[feature]]\npackage_id = \"q\"\nid = \"e\"\nenabled = false\n",
                   s),
              "ok");
    EXPECT_EQ(s.quick_mods, (std::map<std::string, bool>{{"q/e", true}}));
    EXPECT_EQ(s.sources.size(), 1u);
    EXPECT_EQ(s.sources.at("main-disc"), fs::path("/d.cue"));
    ASSERT_EQ(s.selections.size(), 3u);  // p, q, new: the old choices are gone
    const ModSelection& p = s.selections.at("p");
    EXPECT_EQ(p.version, "2.0.0");  // the later [[package]] wins whole
    EXPECT_FALSE(p.enabled);
    EXPECT_TRUE(p.values.empty());
    EXPECT_FALSE(s.selections.at("q").enabled);
    EXPECT_EQ(s.selections.at("q").version, "");
    EXPECT_EQ(s.selections.at("q").features.at("e").enabled, std::optional<bool>(false));
    EXPECT_EQ(s.selections.at("new").features.at("f").enabled, std::optional<bool>(true));

    // Loaded separately because the second p entry above replaced the converted values. Integers
    // and booleans are kept as text: -5 becomes "-5" and true becomes "true".
    ASSERT_EQ(load("format_version = 2\n[[package]]\nid = \"p\"\nvalues = { level = -5, flag = true }\n", s),
              "ok");
    EXPECT_EQ(s.selections.at("p").values,
              (std::map<std::string, std::string>{{"flag", "true"}, {"level", "-5"}}));

    // Version 1 files have no [[feature]] tables; any there are ignored.
    ASSERT_EQ(load("format_version = 1\n[[package]]\nid = \"q\"\n"
                   "[[feature]]\npackage_id = \"q\"\nid = \"e\"\n",
                   s),
              "ok");
    // That feature entry has no `enabled`, which version 2 refuses, so the "ok" also shows that
    // version 1 does not check the table.
    EXPECT_TRUE(s.selections.at("q").features.empty());

    // A failure keeps what was read before the failing entry.
    ASSERT_EQ(load("format_version = 2\n[quick_mods]\n\"q/e\" = true\n"
                   "[[package]]\nid = \"p\"\n[[package]]\nid = \"Bad\"\n[[package]]\nid = \"q\"\n",
                   s),
              "invalid state package id");
    // quick_mods and p were read before the bad id, and the q behind it was never reached. The q
    // of the previous load is gone too, so after a failure a store holds neither the old choices
    // nor the complete new ones.
    EXPECT_EQ(s.quick_mods.size(), 1u);
    EXPECT_EQ(s.selections.size(), 1u);
    EXPECT_EQ(s.selections.count("p"), 1u);

    // A missing file counts as a success with no choices, and the error text is then left alone,
    // not cleared.
    fs::remove(state());
    std::string error = "untouched";
    EXPECT_TRUE(s.load_state(&error));
    EXPECT_TRUE(s.selections.empty() && s.quick_mods.empty() && s.sources.empty());
    EXPECT_EQ(error, "untouched");
}

// Tells "no write was tried" from "a write failed". It outlives a single test, so each test that
// reads it sets it to 0 first.
int s_write_calls = 0;
// Acts like a write on a full disk. errno must be set before returning false, because the failed
// save's message ends with the system text for that error.
bool failing_write(int, const void*, size_t) {
    ++s_write_calls;
    errno = ENOSPC;
    return false;
}

// Processes beside one executable share the mods folder and its temporary
// name; saves made at the same moment must not rename each other's file away.
TEST_F(StateFileTest, SavesAtTheSameTimeAllSucceed) {
    std::vector<std::thread> savers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; t++)
        savers.emplace_back([&, t] {
            // Each thread has its own store, so the threads compete only for the files on disk and
            // not for the maps in memory.
            ModPackageManager s = store();
            s.selections["q"].version = std::to_string(t) + ".0.0";
            // The store does not change between these saves, but other threads may put their own
            // version into the file meanwhile, so a repeated save can still have something to
            // write.
            for (int i = 0; i < 40; i++)
                if (!s.save_state(nullptr)) failures++;
        });
    // The threads use the fixture and the counter by reference, so they must end before the
    // counter is read and before these locals go away.
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(fs::exists(root() / "state.toml.tmp"));
    ModPackageManager back = store();
    ASSERT_TRUE(back.load_state(nullptr));
    // Any thread may have saved last. Its number, a single digit from 0 to 5, is skipped, and the
    // rest shows that one complete file won.
    EXPECT_EQ(back.selections.at("q").version.substr(1), ".0.0");
}

// A start saves the choices every time; one that changes nothing writes
// nothing, so it runs on a full disk, and no choices and no file stay so.
TEST_F(StateFileTest, AnUnchangedStateIsNotWritten) {
    s_write_calls = 0;
    mod_state_set_write_seam(failing_write);
    ModPackageManager none = store();
    std::string error;
    // With no choices and no file there is nothing to record, so the save succeeds although a
    // write would fail, and it does not create a file.
    EXPECT_TRUE(none.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(state()));
    mod_state_set_write_seam(nullptr);

    ModPackageManager s = store();
    s.selections["q"].version = "1.0.0";
    ASSERT_TRUE(s.save_state(&error)) << error;
    const std::string saved = read_text(state());
    mod_state_set_write_seam(failing_write);
    EXPECT_TRUE(s.save_state(&error)) << error;
    // The store `none` is empty while the file holds a version for q, so this save must write and
    // meets the failing function. It accounts for the one call counted below; the two saves
    // without a change add none.
    EXPECT_FALSE(none.save_state(&error)) << "no choices differ from the saved ones";
    mod_state_set_write_seam(nullptr);
    EXPECT_EQ(s_write_calls, 1);
    EXPECT_EQ(read_text(state()), saved);
}

TEST_F(StateFileTest, FailedSavesLeaveTheOldFile) {
    ModPackageManager s = store();
    s.selections["q"].version = "1.0.0";
    ASSERT_TRUE(s.save_state(nullptr));
    const std::string old = read_text(state());
    // These edits make the new state differ from the saved one. Without a difference the save
    // would succeed without calling the failing function.
    s.selections["q"].version = "";
    s.quick_mods["q/e"] = true;

    std::string error;
    s_write_calls = 0;
    mod_state_set_write_seam(failing_write);
    EXPECT_FALSE(s.save_state(&error));
    mod_state_set_write_seam(nullptr);
    EXPECT_EQ(s_write_calls, 1);
    // The path named is the temporary file, since the new text goes there first. That is why
    // state.toml keeps its old content, and the partial file is removed.
    EXPECT_EQ(error, "cannot finish " + (root() / "state.toml.tmp").string() + ": No space left on device");
    EXPECT_EQ(read_text(state()), old);
    EXPECT_FALSE(fs::exists(root() / "state.toml.tmp"));

    // A folder under the temporary name makes the save fail at opening, before anything is
    // written, so the message says "cannot write" and not "cannot finish". It is removed again
    // below so that the later steps do not trip over it.
    fs::create_directories(root() / "state.toml.tmp");
    EXPECT_FALSE(s.save_state(&error));
    EXPECT_EQ(error, "cannot write " + (root() / "state.toml.tmp").string() + ": Is a directory");
    EXPECT_EQ(read_text(state()), old);
    fs::remove(root() / "state.toml.tmp");
    EXPECT_EQ(s.selections.at("q").version, "");  // a save never changes the choices

    // A non-empty folder where state.toml belongs cannot be replaced.
    fs::remove(state());
    // Writing a file below state.toml makes that name a folder with content. The temporary file
    // can now be written, and the failure comes at the last step, after which the temporary file
    // must be removed as well.
    write_text(state() / "keep", "x");
    EXPECT_FALSE(s.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_EQ(read_text(state() / "keep"), "x");
    EXPECT_FALSE(fs::exists(root() / "state.toml.tmp"));

    // The root of this store lies below a regular file, so its directory cannot be created and the
    // save stops before it reaches any state file.
    ModPackageManager blocked(fs::path(dir_.path()) / "file" / "mods");
    write_text(fs::path(dir_.path()) / "file", "a file where a folder belongs");
    EXPECT_FALSE(blocked.save_state(&error));
    EXPECT_EQ(error,
              "cannot create mods directory: " + std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
