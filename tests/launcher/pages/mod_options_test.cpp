// The mod option editors and the feature switch: integer snapping without
// overflow at the int64 extremes, commits only when the field is left,
// disabled options that never reach the provider, refusals on the status
// line, and the switch refused while mods are locked or the feature is not
// listed.
#include "launcher/pages/mods/mod_options.h"

#include <climits>

#include "fake_mod_provider.h"
#include "pages_fixture.h"

namespace {

// Draws single option editors in a test window, feeds them ImGui input events and checks what
// reaches the fake provider and the status line. The fixture holds one feature with a number, a
// text and a flag, and each draw reads the option from the provider again, so a stored value shows
// in the next frame. An activation or queued key does nothing until a later draw, which is why the
// tests alternate input and draw calls. The snapping and parsing helpers and the feature switch
// are called directly, without drawing.
class ModOptions : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        FakeModFeature& f = mods.add("demo.pkg", "tuning");
        FakeModOption& count = f.option("count", 2, "0", "Count");
        count.option.min = 0;
        count.option.max = 10;
        // With a step of 3 the reachable values are 0, 3, 6 and 9, so the maximum of 10 is not on
        // the grid.
        count.option.step = 3;
        f.option("name", 3, "old", "Name");
        f.option("flag", 0, "false", "Flag");
    }
    // Without a disc the model is built from a null path, which is how the switch test gets its
    // locked mods.
    LauncherModel& ready(bool disc = true) {
        const std::string path = file("game.cue");
        pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
        LauncherModel& lm = model(disc ? path.c_str() : nullptr);
        lm.mods = mods.table();
        return lm;
    }
    // Draws option `id` of the feature as the Mods view does.
    void draw(LauncherModel& lm, const char* id) {
        frame([&] {
            DorvikLauncherCModFeature f{};
            mods.table()->feature_get(mods.table()->user, 0, &f);
            draw_mod_feature_option(&lm, &f, &mods.find_option("demo.pkg", "tuning", id)->option);
        });
    }
    // Rebuilds the id scope of an option inside the host window. The window must already exist, so
    // a draw has to come first.
    static ImGuiID scope(const char* id) {
        return ImHashStr(id, 0, window_named("##host")->ID);
    }
    // Ctrl+A selects the old text so that the typed text replaces it instead of being added to it.
    static void type(const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddInputCharactersUTF8(text);
    }
    // Sends only the press; the caller releases the key later, or the next press would not count
    // as a new one.
    static void enter() {
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    }
    FakeModProvider mods;
};

TEST_F(ModOptions, IntegersSnapOntoTheStepGridWithoutOverflow) {
    // Values are clamped to the range first, then moved onto the grid that starts at min. In the
    // first row 10 is three whole steps of 3 and a rest of 1, which gives 9. In the last row one
    // step from -1 reaches INT64_MAX - 1, and a second would pass the maximum.
    struct Case {
        int64_t value, min, max, step, snapped;
    } cases[] = {
        {10, 0, 10, 3, 9},
        {-4, 0, 10, 3, 0},
        {7, 1, 100, 0, 7},                              // step 0 reads as 1
        {5, 10, 0, 1, 10},                              // max below min: min
        {INT64_MAX, INT64_MIN, INT64_MAX, 3, INT64_MAX},  // (v - min) needs 65 bits
        {INT64_MIN, INT64_MIN, INT64_MAX, -7, INT64_MIN},
        {INT64_MAX, -1, INT64_MAX, INT64_MAX, INT64_MAX - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_snap(c.value, c.min, c.max, c.step), c.snapped) << c.value << " " << c.min;
    struct Parse {
        const char* text;
        int64_t value;
    } parses[] = {{"-5", -5}, {"", 0}, {"abc", 4}, {"12x", 4}, {"99999999999999999999", 4}};
    // Empty text reads as 0, while text that is not wholly a number or does not fit in 64 bits
    // keeps the fallback, here 4. So 12x is not read as 12.
    for (const Parse& p : parses) EXPECT_EQ(mod_integer_parse(p.text, 4), p.value) << p.text;
}

TEST_F(ModOptions, IntegerAndTextCommitOnlyWhenTheFieldIsLeft) {
    open_imgui(700, 300);
    LauncherModel& lm = ready();
    struct Case {
        const char* option;
        const char* typed;
        const char* stored;
        // The number field sits one id level deeper than the text field, so each case brings its
        // own way to build the id.
        ImGuiID (*field)(ImGuiID);
    } cases[] = {
        {"count", "10", "set demo.pkg/tuning/count=9",
         [](ImGuiID s) { return ImHashStr("", 0, ImHashStr("##integer", 0, s)); }},
        {"name", "new", "set demo.pkg/tuning/name=new", [](ImGuiID s) { return ImHashStr("##text", 0, s); }},
    };
    for (const Case& c : cases) {
        mods.calls.clear();
        draw(lm, c.option);
        ImGui::ActivateItemByID(c.field(scope(c.option)));
        draw(lm, c.option);
        type(c.typed);
        // ImGui may spread queued key and character events over several frames, so one draw might
        // not take in all the typing.
        for (int i = 0; i < 3; ++i) draw(lm, c.option);
        EXPECT_TRUE(mods.calls.empty()) << c.option << ": nothing while typing";
        enter();
        draw(lm, c.option);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
        draw(lm, c.option);
        // The whole log is compared after one more frame, so a second commit of the same value
        // would fail. The typed 10 arrives as 9.
        EXPECT_EQ(mods.calls, std::vector<std::string>{c.stored}) << c.option;
    }
    EXPECT_STREQ(mods.find_option("demo.pkg", "tuning", "count")->option.value, "9");
}

TEST_F(ModOptions, DisabledOptionsNeverReachTheProviderAndRefusalsAreShown) {
    open_imgui(700, 300);
    LauncherModel& lm = ready();
    FakeModOption& flag = *mods.find_option("demo.pkg", "tuning", "flag");
    // The disabled pass must come first: neither the log nor the status line is cleared in
    // between, and the refusal in the second pass fills both.
    for (bool disabled : {true, false}) {
        flag.option.disabled = disabled;
        mods.refuse_at["set_option"] = 1;
        draw(lm, "flag");
        ImGui::ActivateItemByID(ImHashStr("Flag", 0, scope("flag")));
        draw(lm, "flag");
        draw(lm, "flag");
        EXPECT_EQ(mods.calls.size(), disabled ? 0u : 1u);
        EXPECT_STREQ(lm.mod_status, disabled ? "" : "provider says no");
    }
}

TEST_F(ModOptions, TheSwitchIsRefusedWhileLockedOrUnlisted) {
    struct Case {
        bool disc, hidden;
        bool sent;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        mods.calls.clear();
        mods.slots().hide_hidden_features = 1;
        LauncherModel& lm = ready(c.disc);
        // A copy, so hidden is set only in what is passed to the switch and the provider's own
        // feature stays as it was.
        DorvikLauncherCModFeature f = mods.features[0].feature;
        f.hidden = c.hidden;
        EXPECT_EQ(change_mod_feature(&lm, &f, false), c.sent);
        EXPECT_EQ(mods.calls.size(), c.sent ? 1u : 0u);
        // In the refused cases the call log is empty, so this text is the provider's error text
        // and not the answer to a call.
        EXPECT_STREQ(lm.mod_status, c.sent ? "" : "provider says no") << c.disc << c.hidden;
    }
}

}  // namespace
