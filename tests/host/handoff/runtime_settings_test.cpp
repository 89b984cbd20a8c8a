// The runtime settings pages as the launcher sees them through the mod
// runtime's table: the three pages after the mod features, every other call
// forwarded, each change checked and written into settings.toml at once.
#include "host/handoff/runtime_settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/settings_writer.h"
#include "handoff_fixture.h"
#include "host/host_defaults.h"
#include "launcher_fakes.h"

namespace {

using QuelvaronV4::load_user_settings;
using QuelvaronV4::UserSettings;

// A mod runtime with four features that records what reaches it.
struct FakeModRuntime {
    // One line of text per logged call, in order, so a test can compare the whole sequence.
    std::vector<std::string> calls;
    // The user pointer each logged call arrived with, kept beside calls to prove that forwarding
    // passes the mod runtime's own pointer.
    std::vector<void*> users;
    const char* error = "mod runtime error";
};
// Global so that the captureless lambdas in fake_table can reach it through note; lambdas with
// captures do not convert to plain function pointers. Assigning a fresh FakeModRuntime clears the
// log but keeps the address, so a table's user pointer stays valid.
FakeModRuntime s_mods;

void note(void* user, const std::string& call) {
    s_mods.users.push_back(user);
    s_mods.calls.push_back(call);
}
// Building a std::string from a null pointer is undefined, so null is logged as a word.
std::string text(const char* t) {
    return t ? t : "(null)";
}

// Fills the slots the tests use and leaves the others null through the empty initializer. The
// answers tell who replied: 7 from feature_enable cannot be confused with the settings package's
// own 0 or 1, and feature ids carry their index, as in mod3.
DorvikLauncherCModProvider fake_table() {
    DorvikLauncherCModProvider p{};
    p.user = &s_mods;
    p.error = [](void* user) -> const char* {
        note(user, "error");
        return s_mods.error;
    };
    p.feature_count = [](void* user) -> int32_t {
        note(user, "count");
        return 4;
    };
    p.feature_get = [](void* user, int32_t index, DorvikLauncherCModFeature* out) -> int32_t {
        note(user, "get " + std::to_string(index));
        std::snprintf(out->id, sizeof out->id, "mod%d", index);
        return 1;
    };
    p.feature_option_get = [](void* user, const char* package, const char* feature, int32_t index,
                              DorvikLauncherCModOption*) -> int32_t {
        note(user, "option " + text(package) + " " + text(feature) + " " + std::to_string(index));
        return 1;
    };
    p.feature_choice_get = [](void* user, const char* package, const char*, const char* option, int32_t index,
                              DorvikLauncherCModChoice*) -> int32_t {
        note(user, "choice " + text(package) + " " + text(option) + " " + std::to_string(index));
        return 1;
    };
    p.feature_enable = [](void* user, const char* package, const char* feature, int32_t on) -> int32_t {
        note(user, "enable " + text(package) + " " + text(feature) + " " + std::to_string(on));
        return 7;
    };
    p.feature_set_option = [](void* user, const char* package, const char*, const char* option,
                              const char* value) -> int32_t {
        note(user, "set " + text(package) + " " + text(option) + " " + text(value));
        return 0;
    };
    p.package_count = [](void*) -> int32_t { return 2; };
    return p;
}

// Installs the settings pages over a fake mod table, so p_ is the table the launcher would be
// handed. Tests talk to it through the C function slots, as the launcher does.
class RuntimeSettings : public ProgramFolder {
  protected:
    // The scripted launcher is given the address of this member, so it must not be used after the
    // fixture is gone; TearDown resets the launcher for that reason.
    DorvikLauncherCModProvider mods_ = fake_table();
    const DorvikLauncherCModProvider* p_ = nullptr;
    std::filesystem::path settings_;

    // The order matters: dir_ comes from the base class, and the launcher must hold mods_ before
    // the install, which wraps the table it finds there. The baseline has an entry for bloom
    // alone, so an option such as dynamic_resolution_min starts out with an empty value.
    void SetUp() override {
        ProgramFolder::SetUp();
        s_mods = FakeModRuntime{};
        scripted_launcher_reset();
        scripted_launcher().mods = &mods_;
        settings_ = dir_ / "settings.toml";
        player_settings_configure(settings_, {{"video.bloom", "0"}});
        p_ = player_settings_install();
        ASSERT_NE(p_, nullptr);
    }
    void TearDown() override {
        scripted_launcher_reset();
        ProgramFolder::TearDown();
    }
    // Returns 1 when the change was accepted and written, 0 when it was refused; error() then
    // tells why.
    int32_t set(const char* feature, const char* id, const char* value) {
        return p_->feature_set_option(p_->user, QuelvaronV4::kPlayerSettingsPackage, feature, id, value);
    }
    DorvikLauncherCModOption option(const char* feature, int32_t index) {
        DorvikLauncherCModOption o;
        // The 0x55 fill makes a field that the provider fails to clear visible to the checks.
        std::memset(&o, 0x55, sizeof o);
        EXPECT_EQ(p_->feature_option_get(p_->user, QuelvaronV4::kPlayerSettingsPackage, feature, index, &o), 1)
            << feature << " " << index;
        return o;
    }
    std::string error() { return p_->error(p_->user); }
};

TEST_F(RuntimeSettings, PagesFollowTheModFeaturesAndEverythingElseIsForwarded) {
    // The provider is a table of its own but keeps the mod runtime's user pointer, so slots it did
    // not replace, such as package_count, still get the pointer they expect.
    EXPECT_NE(p_, &mods_);
    EXPECT_EQ(p_->user, &s_mods);
    EXPECT_EQ(p_->package_count, mods_.package_count) << "slots not replaced are the mod runtime's";
    // Four mod features plus three pages: indices 0 to 3 are forwarded, 4 to 6 are the pages, and
    // 7 is past the end.
    EXPECT_EQ(p_->feature_count(p_->user), 7);
    DorvikLauncherCModFeature f{};
    ASSERT_EQ(p_->feature_get(p_->user, 3, &f), 1);
    EXPECT_STREQ(f.id, "mod3");
    struct Page {
        const char* id;
        const char* name;
        const char* group;
        int32_t options;
    };
    const Page pages[] = {{"general", "Startup and input preferences", "General", 11},
                          {"display", "Advanced graphics", "Display", 25},
                          {"advanced", "Advanced", "Advanced", 1}};
    for (int32_t i = 0; i < 3; ++i) {
        std::memset(&f, 0x55, sizeof f);
        ASSERT_EQ(p_->feature_get(p_->user, 4 + i, &f), 1);
        EXPECT_STREQ(f.id, pages[i].id);
        EXPECT_STREQ(f.package_id, "psx.runtime.settings");
        EXPECT_STREQ(f.name, pages[i].name);
        EXPECT_STREQ(f.group, pages[i].group);
        EXPECT_STREQ(f.note,
                     "Saved immediately. Applies on the next game launch; command-line and environment overrides "
                     "still win.");
        EXPECT_EQ(f.enabled, 1u);
        EXPECT_EQ(f.option_count, pages[i].options);
        EXPECT_STREQ(f.author, "") << "the rest of the record is cleared";
        DorvikLauncherCModOption o{};
        // The option count is also the first invalid index: general has options 0 to 10, so 11
        // answers 0.
        EXPECT_EQ(p_->feature_option_get(p_->user, "psx.runtime.settings", pages[i].id, pages[i].options, &o), 0);
    }
    EXPECT_EQ(p_->feature_get(p_->user, 7, &f), 0);
    EXPECT_EQ(p_->feature_get(p_->user, 5, nullptr), 0);
    EXPECT_STREQ(option("advanced", 0).id, "runtime.gpu_draw_timing");
    EXPECT_STREQ(option("general", 0).id, "video.fast_boot");
    EXPECT_STREQ(option("general", 6).id, "runtime.bios_hle_keep_intro");
    EXPECT_STREQ(option("display", 0).id, "video.fov_scale");
    EXPECT_STREQ(option("display", 1).id, "video.antialiasing_mode");
    DorvikLauncherCModOption o{};
    // The fake would answer 1 here, so 0 shows that the provider itself refuses an unknown page, a
    // null page and a null output for its own package.
    EXPECT_EQ(p_->feature_option_get(p_->user, "psx.runtime.settings", "other", 0, &o), 0);
    EXPECT_EQ(p_->feature_option_get(p_->user, "psx.runtime.settings", nullptr, 0, &o), 0);
    EXPECT_EQ(p_->feature_option_get(p_->user, "psx.runtime.settings", "general", 0, nullptr), 0);

    // Our package: enable says whether it was asked to enable, nothing else.
    EXPECT_EQ(p_->feature_enable(p_->user, "psx.runtime.settings", "general", 0), 0);
    EXPECT_EQ(p_->feature_enable(p_->user, "psx.runtime.settings", "general", 1), 1);

    // Starts an empty log, dropping the count and get calls made above, so want lists just the
    // five calls below.
    s_mods = FakeModRuntime{};
    DorvikLauncherCModChoice c{};
    EXPECT_EQ(p_->feature_option_get(p_->user, "pkg", "feat", 2, &o), 1);
    // A null package is not the settings package, so the call is forwarded even though the page
    // name is one of ours.
    EXPECT_EQ(p_->feature_option_get(p_->user, nullptr, "general", 0, &o), 1);
    EXPECT_EQ(p_->feature_choice_get(p_->user, "pkg", "feat", "opt", 1, &c), 1);
    EXPECT_EQ(p_->feature_enable(p_->user, "pkg", "feat", 1), 7);
    EXPECT_EQ(p_->feature_set_option(p_->user, "pkg", "feat", "opt", "v"), 0);
    const std::vector<std::string> want = {"option pkg feat 2",     "option (null) general 0", "choice pkg opt 1",
                                           "enable pkg feat 1",     "set pkg opt v"};
    EXPECT_EQ(s_mods.calls, want);
    for (void* user : s_mods.users) EXPECT_EQ(user, &s_mods);
    EXPECT_FALSE(std::filesystem::exists(settings_)) << "nothing of ours was written";
}

TEST_F(RuntimeSettings, WithoutFeaturePagesTheModTableIsHandedOverAsItIs) {
    // With this feature slot null the pages are not added, and the launcher gets the very table it
    // had; without a table the answer is null.
    mods_.feature_set_option = nullptr;
    EXPECT_EQ(player_settings_install(), &mods_);
    scripted_launcher().mods = nullptr;
    EXPECT_EQ(player_settings_install(), nullptr);
}

TEST_F(RuntimeSettings, OptionRecords) {
    const DorvikLauncherCModOption bloom = option("display", 2);
    EXPECT_STREQ(bloom.id, "video.bloom");
    EXPECT_STREQ(bloom.label, "Bloom strength (0-2)");
    EXPECT_STREQ(bloom.group, "Display");
    EXPECT_STREQ(bloom.value, "0") << "from the baseline";
    EXPECT_STREQ(bloom.description,
                 "Saved to [video] bloom. Applies next launch. Explicit command-line/environment overrides win.");
    // Type 3 carries the value as free text, type 1 goes with a list of choices, and type 2 is a
    // slider with min, max and step.
    EXPECT_EQ(bloom.type, 3);
    EXPECT_STREQ(bloom.default_value, "") << "the whole record is cleared first";

    EXPECT_STREQ(option("general", 0).description,
                 "Saved to [video] fast_boot. Applies next launch. Explicit command-line/environment overrides win. "
                 "Skips the boot animation only; kernel initialization and executable loading still run.");
    const DorvikLauncherCModOption floor = option("display", 20);
    EXPECT_STREQ(floor.id, "video.dynamic_resolution_min");
    EXPECT_EQ(floor.type, 3);
    EXPECT_STREQ(floor.value, "") << "no baseline entry shows empty";
    EXPECT_NE(std::string(floor.description).find(" Use native,720p,1080p,4k,display,1x-32x or a fixed height."),
              std::string::npos);

    const DorvikLauncherCModOption dithering = option("display", 14);
    EXPECT_STREQ(dithering.id, "video.dithering");
    EXPECT_EQ(dithering.type, 1);
    EXPECT_EQ(dithering.choice_count, 3);
    const DorvikLauncherCModOption aniso = option("display", 12);
    EXPECT_STREQ(aniso.id, "video.anisotropic_filtering");
    EXPECT_EQ(aniso.type, 2);
    EXPECT_EQ(aniso.min, 1);
    EXPECT_EQ(aniso.max, 16);
    EXPECT_EQ(aniso.step, 1);
    EXPECT_EQ(option("display", 5).type, 3) << "pgxp tolerance: 1e12 does not fit a slider";
    EXPECT_EQ(option("general", 3).type, 3) << "memcard.dir is a path";
    EXPECT_EQ(option("general", 5).type, 0) << "mouse capture";

    const char* const words[] = {"off", "on", "fine"};
    for (int32_t i = 0; i < 3; ++i) {
        DorvikLauncherCModChoice c;
        std::memset(&c, 0x55, sizeof c);
        // The choice is looked up by option id; the page name plays no part, so a page that does
        // not exist still gets an answer. Label and value are the same word.
        ASSERT_EQ(p_->feature_choice_get(p_->user, "psx.runtime.settings", "ignored", "video.dithering", i, &c), 1);
        EXPECT_STREQ(c.value, words[i]);
        EXPECT_STREQ(c.label, words[i]);
    }
    DorvikLauncherCModChoice c{};
    // dithering has choices 0 to 2, so 3 and -1 are outside; bloom is not a choice setting and has
    // none.
    EXPECT_EQ(p_->feature_choice_get(p_->user, "psx.runtime.settings", "display", "video.dithering", 3, &c), 0);
    EXPECT_EQ(p_->feature_choice_get(p_->user, "psx.runtime.settings", "display", "video.dithering", -1, &c), 0);
    EXPECT_EQ(p_->feature_choice_get(p_->user, "psx.runtime.settings", "display", "video.bloom", 0, &c), 0);
    EXPECT_EQ(p_->feature_choice_get(p_->user, "psx.runtime.settings", "display", nullptr, 0, &c), 0);
}

// What each change may be: the page must hold the setting and the value
// must fit the setting's kind and range.
TEST_F(RuntimeSettings, ValuesAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* feature;
        const char* id;
        const char* value;
        bool ok;
    };
    // dynamic_resolution_min takes names in either case, multiples up to 32x or a height, but the
    // whole text must match, so 1080px fails; 1 and 9000 are outside the allowed heights.
    // match_display_max_lines takes 0 or a count from 240 up, which leaves 100 in the gap.
    // buffer_ms wants whole milliseconds, so 30.5 fails. Switch words are case-sensitive: True is
    // refused. The same fov_scale of 2 fails on the general page and passes on display, because
    // the page must hold the setting.
    const Case cases[] = {
        {"display", "video.dynamic_resolution_min", "1080P", true},
        {"display", "video.dynamic_resolution_min", "display", true},
        {"display", "video.dynamic_resolution_min", "32x", true},
        {"display", "video.dynamic_resolution_min", "2000", true},
        {"display", "video.dynamic_resolution_min", "auto", false},
        {"display", "video.dynamic_resolution_min", "1", false},
        {"display", "video.dynamic_resolution_min", "9000", false},
        {"display", "video.dynamic_resolution_min", "1080px", false},
        {"display", "video.match_display_max_lines", "0", true},
        {"display", "video.match_display_max_lines", "240", true},
        {"display", "video.match_display_max_lines", "100", false},
        {"display", "video.match_display_max_lines", "239.5", false},
        {"general", "audio.buffer_ms", "29", false},
        {"general", "audio.buffer_ms", "30.5", false},
        {"general", "audio.buffer_ms", "500", true},
        {"general", "video.fov_scale", "2", false},
        {"display", "video.fov_scale", "2", true},
        {"display", "video.fov_scale", "0", false},
        {"display", "video.dithering", "blue", false},
        {"display", "video.dithering", "", false},
        {"general", "controller.select_shortcuts", "True", false},
        {"advanced", "runtime.gpu_draw_timing", "true", true},
        {"other", "runtime.gpu_draw_timing", "true", false},
        {nullptr, "runtime.gpu_draw_timing", "true", false},
        {"general", "no.such_setting", "1", false},
        {"general", nullptr, "1", false},
        {"general", "audio.buffer_ms", nullptr, false},
    };
    // The cases run in order on one provider, so a success right after a refusal, such as
    // buffer_ms 500 after 30.5, also proves that the old error is cleared.
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.feature, c.id, c.value), c.ok ? 1 : 0)
            << text(c.feature) << " " << text(c.id) << " " << text(c.value);
        // After a success the mod runtime's own error shows again.
        EXPECT_EQ(error(), c.ok ? s_mods.error : "That setting value is not valid.")
            << text(c.id) << " " << text(c.value);
    }
    // Too long or more than one line: refused for every setting, paths too.
    const std::string long_text(256, '1');
    for (size_t i = 0; i < QuelvaronV4::kPlayerSettingCount; ++i) {
        const QuelvaronV4::PlayerSettingSpec& spec = QuelvaronV4::player_setting_at(i);
        const std::string id = QuelvaronV4::player_setting_id(spec);
        // The page must be the setting's own, or the refusal would come from the page check and
        // not from the text.
        const char* page = std::strcmp(spec.group, "General") == 0   ? "general"
                           : std::strcmp(spec.group, "Display") == 0 ? "display"
                                                                      : "advanced";
        EXPECT_EQ(set(page, id.c_str(), long_text.c_str()), 0) << id;
        // Without the line break, true fits a switch and 1 fits many of the numbers, so the break
        // is what gets them refused there.
        EXPECT_EQ(set(page, id.c_str(), "true\n"), 0) << id;
        EXPECT_EQ(set(page, id.c_str(), "1\n"), 0) << id;
    }
    EXPECT_EQ(set("display", "video.post_shader", std::string(255, 'a').c_str()), 1);
}

TEST_F(RuntimeSettings, AChangeIsWrittenAtOnceAndShown) {
    // The renderer and the pad are not touched by the changes below and must come through the
    // rewrite of the file.
    write_file(settings_, "[video]\nrenderer = \"software\"\n\n[controller]\np1_device = \"gamepad\"\n");
    ASSERT_EQ(set("display", "video.bloom", "1.25"), 1);
    ASSERT_EQ(set("display", "video.fov_scale", "2.5"), 1);
    ASSERT_EQ(set("general", "memcard.dir", "cards/mine"), 1);
    ASSERT_EQ(set("display", "video.dynamic_resolution_min", "4K"), 1);
    const UserSettings back = load_user_settings(settings_);
    ASSERT_FALSE(back.parse_error);
    // bloom and dynamic_resolution_min come back as text in extra, in the case they were typed
    // (4K), while fov_scale and memcard.dir land in typed fields of UserSettings.
    EXPECT_EQ(back.extra.at("video.bloom"), "1.25");
    EXPECT_EQ(back.extra.at("video.dynamic_resolution_min"), "4K");
    EXPECT_TRUE(back.has_fov_scale);
    EXPECT_EQ(back.fov_scale, 2.5);
    EXPECT_EQ(back.memcard_dir, std::filesystem::path("cards/mine"));
    EXPECT_EQ(back.renderer, 0) << "the rest of the file is kept";
    EXPECT_EQ(back.device[0], "gamepad");
    EXPECT_STREQ(option("display", 2).value, "1.25");
    EXPECT_STREQ(option("display", 0).value, "2.5");
    EXPECT_STREQ(option("display", 20).value, "4K");
    EXPECT_EQ(error(), s_mods.error) << "no error of ours";
}

TEST_F(RuntimeSettings, AFileThatCannotBeUsedIsLeftAsItIs) {
    // The table header lacks its closing bracket, so the file does not parse. 1.5 is a valid
    // bloom, which means the refusal comes from the file and not from the value.
    const std::string broken = "[video\nbloom = 1\n";
    write_file(settings_, broken);
    EXPECT_EQ(set("display", "video.bloom", "1.5"), 0);
    EXPECT_EQ(error(), "Settings file changed and is invalid. Fix it before saving.");
    // Rewriting would lose what the player typed, so the bytes stay, and the shown value stays at
    // the baseline 0.
    EXPECT_EQ(read_file(settings_), broken);
    EXPECT_STREQ(option("display", 2).value, "0");

    // A forwarded call clears our error, so the mod runtime's shows again.
    p_->feature_set_option(p_->user, "pkg", "feat", "opt", "v");
    EXPECT_EQ(error(), "mod runtime error");

    // settings.toml below a file: its folder cannot be made.
    write_file(dir_ / "blocker", "x");
    player_settings_configure(dir_ / "blocker" / "settings.toml", {{"video.bloom", "0"}});
    EXPECT_EQ(set("display", "video.bloom", "1.5"), 0);
    EXPECT_EQ(error(), "Could not save settings.toml.");
    EXPECT_STREQ(option("display", 2).value, "0");
    player_settings_configure(settings_, {});
    EXPECT_EQ(error(), "mod runtime error") << "configure clears the provider's error";
}

// What the pages wrote survives the host's own save of its settings record.
TEST_F(RuntimeSettings, MergeKeepsWhatThePagesWrote) {
    write_file(settings_,
               "settings_format = 2\n[video]\nadaptive_view = true\nfast_boot = true\nsupersample = 2\n\n"
               "[rondavi_timing]\nmode = \"medium\"\nextra_early = 3\nextra_late = 4\n\n"
               "[controller]\nmouse_sensitivity = 0.5\n");
    // Adds dithering to the file through a page, next to values that were there already; the merge
    // must pick up both.
    ASSERT_EQ(set("display", "video.dithering", "fine"), 1);
    UserSettings host;
    host.has_renderer = true;
    host.renderer = 2;
    host.extra["audio.buffer_ms"] = "100";
    // The file's values go over the record, and entries the file lacks are kept: renderer stays 2
    // and buffer_ms stays 100. The merge runs before the save, so the record written below holds
    // both sides.
    player_settings_merge(host);
    EXPECT_TRUE(host.has_adaptive_view && host.adaptive_view);
    EXPECT_TRUE(host.has_rondavi_mode);
    EXPECT_EQ(host.rondavi_mode, "medium");
    EXPECT_TRUE(host.has_extra_early && host.has_extra_late);
    EXPECT_EQ(host.extra_early, 3);
    EXPECT_EQ(host.extra_late, 4);
    EXPECT_TRUE(host.has_fast_boot && host.fast_boot);
    EXPECT_TRUE(host.has_mouse_sensitivity);
    EXPECT_EQ(host.mouse_sensitivity, 0.5);
    EXPECT_EQ(host.extra.at("video.dithering"), "fine");
    // supersample is a bare 2 in the file and arrives as text, because extra holds strings.
    EXPECT_EQ(host.extra.at("video.supersample"), "2");
    EXPECT_EQ(host.extra.at("audio.buffer_ms"), "100") << "what the file does not set stays";
    EXPECT_EQ(host.renderer, 2);
    ASSERT_TRUE(QuelvaronV4::save_user_settings(settings_, host));
    const UserSettings back = load_user_settings(settings_);
    EXPECT_EQ(back.extra.at("video.dithering"), "fine");
    EXPECT_EQ(back.rondavi_mode, "medium");
    EXPECT_TRUE(back.adaptive_view);
}

}  // namespace
