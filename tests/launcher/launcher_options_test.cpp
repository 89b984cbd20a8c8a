// Display, video, audio and general options of the launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace {

// Checks that the launcher's option setters, cycling buttons and labels turn a stored setting into
// the expected next value or text. SetUp gives a test a new model; the test then sets the offers
// and lists it needs, writes raw values into the settings record through s(), calls the model's
// free functions and reads the record or label back. RendererTest extends this fixture with the
// renderer offer switched on. The fake mod provider and the label collector are plain callbacks
// that ignore their context argument, so they work on vectors at file level, which a test has to
// fill or clear before it uses them.
class LauncherOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The parentheses value-initialise the model. The tests count on a new model having its
        // offers off, its lists empty and its scanline strength at 0.
        m_.reset(new LauncherModel());
        // The profile changes results: the vsync cycle and the built-in renderer names differ
        // between systems, so a test for another system replaces this pointer.
        m_->profile = &kSystemProfilePsx;
    }
    LauncherModel* m() { return m_.get(); }
    DorvikLauncherCSettings& s() { return m_->settings; }
    std::unique_ptr<LauncherModel> m_;
};

// Every cycling button, by its field: the value before a click and after it.
TEST_F(LauncherOptionsTest, CyclesStepThroughTheirTables) {
    // The filter and rewind depth buttons leave the record alone while their offer is off, so
    // without this line their rows would fail on the first click.
    m()->offers_rewind = m()->offers_fmv_filter = 1;
    struct Case {
        const char* what;
        std::function<void(LauncherModel*)> cycle;
        // A pointer to member lets one loop read and write a different field for each row through
        // s().*c.field.
        int32_t DorvikLauncherCSettings::*field;
        std::vector<int32_t> steps;  // the start value, then each click's result
    };
    // The longer rows go round the table to show the wrap. The "other" rows start from a value
    // outside it, and the fallback depends on the button: antialiasing 3 goes to 0, while rewind
    // depth 7 goes to 100, as if it had been 50, and rewind interval 2 goes to 30, as if it had
    // been 15.
    const Case cases[] = {
        {"freq", launcher_model_cycle_freq, &DorvikLauncherCSettings::AudioFreq, {22050, 32000, 44100, 48000, 32040, 32000}},
        {"window", launcher_model_cycle_window_size, &DorvikLauncherCSettings::WindowWidth, {1000, 1280, 1600, 1920, 960, 1280}},
        {"supersampling", launcher_model_cycle_supersampling, &DorvikLauncherCSettings::Supersampling, {1, 2, 3, 4, 1}},
        {"supersampling from 0", launcher_model_cycle_supersampling, &DorvikLauncherCSettings::Supersampling, {0, 2}},
        {"supersampling from 9", launcher_model_cycle_supersampling, &DorvikLauncherCSettings::Supersampling, {9, 1}},
        {"aa", launcher_model_cycle_aa, &DorvikLauncherCSettings::AntiAliasing, {0, 2, 4, 8, 0}},
        {"aa other", launcher_model_cycle_aa, &DorvikLauncherCSettings::AntiAliasing, {3, 0}},
        {"fullscreen", launcher_model_cycle_fullscreen, &DorvikLauncherCSettings::Fullscreen, {-4, 1, 2, 0, 1}},
        {"fmv", launcher_model_cycle_fmv_filter, &DorvikLauncherCSettings::FmvFilter, {1, 2, 3, 4, 1}},
        {"fmv other", launcher_model_cycle_fmv_filter, &DorvikLauncherCSettings::FmvFilter, {7, 1}},
        {"interp", launcher_model_cycle_interp_fps, &DorvikLauncherCSettings::InterpFps, {0, 90, 120, 144, 165, 240, 0}},
        {"interp other", launcher_model_cycle_interp_fps, &DorvikLauncherCSettings::InterpFps, {60, 90}},
        {"rewind depth", launcher_model_cycle_rewind_depth, &DorvikLauncherCSettings::RewindDepth, {50, 100, 150, 200, 50}},
        {"rewind depth other", launcher_model_cycle_rewind_depth, &DorvikLauncherCSettings::RewindDepth, {7, 100}},
        {"rewind interval", launcher_model_cycle_rewind_interval, &DorvikLauncherCSettings::RewindInterval, {1, 4, 8, 12, 15, 30, 1}},
        {"rewind interval other", launcher_model_cycle_rewind_interval, &DorvikLauncherCSettings::RewindInterval, {2, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s().*c.field = c.steps[0];
        // The record is not reset between clicks, so each click starts from the previous result.
        // The loop begins at 1 because steps[0] was stored directly, without a click.
        for (size_t i = 1; i < c.steps.size(); ++i) {
            c.cycle(m());
            EXPECT_EQ(s().*c.field, c.steps[i]) << "click " << i;
        }
    }
    // The deadzone button writes both sticks.
    const int32_t zones[][2] = {{47, 50}, {50, 0}, {-3, 5}, {12, 15}, {90, 0}};
    // A click moves up to the next multiple of 5 and wraps after 50: 47 gives 50, 12 gives 15 and
    // 50 gives 0. Values outside the range act like the nearest end, so -3 steps as 0 does, to 5,
    // and 90 steps as 50 does, to 0.
    for (const auto& z : zones) {
        // Only the first element is prepared. The second still holds the previous round's result,
        // so checking it proves that the click copies the new value across.
        s().Deadzone[0] = z[0];
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(m()), z[1]) << z[0];
        EXPECT_EQ(s().Deadzone[1], z[1]);
    }
}

TEST_F(LauncherOptionsTest, SettersWithoutTheirOfferDoNothing) {
    // These starting values differ from what a working click or setter would leave, so a call that
    // ignored its missing offer would show up below.
    s().FmvFilter = 2;
    s().RewindDepth = 50;
    s().VSync = 1;
    s().RunAhead = 1;
    launcher_model_cycle_fmv_filter(m());
    launcher_model_cycle_rewind_depth(m());
    launcher_model_toggle_rewind_enabled(m());
    launcher_model_set_vsync(m(), 2);
    launcher_model_cycle_vsync(m());
    launcher_model_set_run_ahead(m(), 3);
    launcher_model_toggle_scanlines(m());
    // With the shader offer on, a path like this one also changes OutputMethod and picks the
    // second renderer, so the offer has to be checked before anything is written.
    launcher_model_set_shader_path(m(), "crt.preset");
    launcher_model_set_renderer(m(), 1);
    launcher_model_toggle_widescreen(m());
    EXPECT_EQ(s().FmvFilter, 2);
    EXPECT_EQ(s().RewindDepth, 50);
    EXPECT_EQ(s().RewindEnabled, 0);
    EXPECT_EQ(s().VSync, 1);
    EXPECT_EQ(s().RunAhead, 1);
    EXPECT_EQ(s().Scanlines, 0);
    EXPECT_STREQ(s().Shader, "");
    EXPECT_EQ(s().RendererIndex, 0);
    EXPECT_EQ(s().Widescreen, 0);
    // Null models are ignored where the accessor checks.
    launcher_model_set_fullscreen(nullptr, 1);
    launcher_model_cycle_view_mode(nullptr);
    // Without a model the labels still return printable text, so a caller can draw them without a
    // null check of its own. "Bicubic" is also what a stored filter value of 4 shows.
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
    EXPECT_STREQ(launcher_model_rewind_depth_label(nullptr), "50");
    EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "15");
}

TEST_F(LauncherOptionsTest, Labels) {
    s().WindowWidth = 1920;
    s().DisplayAspect = 2;
    // The height is worked out from the width and the aspect and cut to a whole number: 1920 * 9 /
    // 21 = 822.86 shows as 822, and 1920 * 9 / 16 gives 1080. The two escaped bytes are the UTF-8
    // multiplication sign; the space after them also ends the hex escape, which would otherwise
    // take in the following digits.
    EXPECT_STREQ(launcher_model_window_size_label(m()), "1920 \xC3\x97 822");
    s().DisplayAspect = 1;
    EXPECT_STREQ(launcher_model_window_size_label(m()), "1920 \xC3\x97 1080");
    s().WindowWidth = 0;
    s().DisplayAspect = 0;
    // A width of 0 reads as 960, and 4:3 makes that 960 * 3 / 4 = 720.
    EXPECT_STREQ(launcher_model_window_size_label(m()), "960 \xC3\x97 720");
    s().AudioFreq = 32040;
    EXPECT_STREQ(launcher_model_freq_label(m()), "32040 Hz");
    // InterpFps is still 0 here, the step that the cycle reaches after 240.
    EXPECT_STREQ(launcher_model_interp_fps_label(m()), "Display refresh");
    s().InterpFps = 144;
    EXPECT_STREQ(launcher_model_interp_fps_label(m()), "144 fps");
    s().RewindDepth = 120;
    s().RewindInterval = 8;
    // 120 is not one of the depth steps, so the label shows 50. This agrees with the cycle, which
    // treats an unlisted depth as 50 and moves on to 100.
    EXPECT_STREQ(launcher_model_rewind_depth_label(m()), "50");
    EXPECT_STREQ(launcher_model_rewind_interval_label(m()), "8");
    s().Deadzone[0] = 70;
    // 70 lies above the range and reads as its upper end.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m()), "50%");
    s().Supersampling = 7;
    // Labels have fallbacks of their own for values outside their tables: supersampling 7 reads as
    // the highest step, antialiasing 3 as a plain "On".
    EXPECT_STREQ(launcher_model_supersampling_label(m()), "4x");
    s().AntiAliasing = 3;
    EXPECT_STREQ(launcher_model_aa_label(m()), "On");
    s().Fullscreen = 9;
    EXPECT_STREQ(launcher_model_fullscreen_label(m()), "Exclusive");
    EXPECT_STREQ(launcher_model_audio_device_label(m()), "(system default)");
    launcher_model_set_audio_device(m(), std::string(200, 'd').c_str());
    // The 200 characters are cut to 127. That strlen stops there shows that the shortened name is
    // still terminated.
    EXPECT_EQ(std::strlen(launcher_model_audio_device_label(m())), 127u);
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(8), "?");
}

TEST_F(LauncherOptionsTest, ScanlineStrength) {
    m()->offers_scanlines = 1;
    EXPECT_EQ(launcher_model_scanline_strength_pct(m()), 50) << "0 reads as 50";
    // Until now the strength was stored as 0 and only read as 50. Switching scanlines on writes
    // the 50 into the record.
    launcher_model_toggle_scanlines(m());
    EXPECT_EQ(s().Scanlines, 1);
    EXPECT_EQ(s().ScanlineStrength, 50);
    // Pairs of requested and stored strength, limited to 1 to 100. A request for 0 becomes 1,
    // since a stored 0 would read back as 50.
    const int32_t sets[][2] = {{0, 1}, {250, 100}, {37, 37}};
    for (const auto& v : sets) {
        launcher_model_set_scanline_strength_pct(m(), v[0]);
        EXPECT_EQ(s().ScanlineStrength, v[1]) << v[0];
    }
    // The first call switches scanlines off and the second on again; only the switch to on could
    // replace the 37 with the default.
    launcher_model_toggle_scanlines(m());
    launcher_model_toggle_scanlines(m());
    EXPECT_EQ(s().ScanlineStrength, 37) << "switching on keeps a set strength";
}

// Labels of each view-mode click, starting from the record's state.
std::vector<std::string> view_mode_walk(LauncherModel* m, int clicks) {
    // The label before the first click is recorded too, so n clicks give n + 1 entries, and a full
    // round ends on the label it began with.
    std::vector<std::string> seen{launcher_model_view_mode_label(m)};
    for (int i = 0; i < clicks; ++i) {
        launcher_model_cycle_view_mode(m);
        seen.push_back(launcher_model_view_mode_label(m));
    }
    return seen;
}

TEST_F(LauncherOptionsTest, ViewModeCycles) {
    using V = std::vector<std::string>;
    static const char* const kAspects[3] = {"Game 4:3", "Game 16:9", "Game 21:9"};
    m()->offers_adaptive_view = 1;
    m()->aspect_labels = kAspects;
    m()->aspect_label_count = 3;
    // A label list sets the stops, and Adaptive follows its last entry. Three labels and Adaptive
    // make four stops, so the fourth click is back at the start.
    EXPECT_EQ(view_mode_walk(m(), 4), (V{"Game 4:3", "Game 16:9", "Game 21:9", "Adaptive", "Game 4:3"}));

    // A mask of 4:3 and 21:9, no list.
    m()->aspect_labels = nullptr;
    m()->aspect_label_count = 0;
    // Bit 0 stands for 4:3, bit 1 for 16:9 and bit 2 for 21:9. With bit 1 clear, the walk goes
    // from 4:3 straight to 21:9.
    m()->aspect_offers = 0b101;
    EXPECT_EQ(view_mode_walk(m(), 3), (V{"4:3 (Native)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}));

    // Neither: Native, the fixed 16:9 view, Adaptive.
    m()->aspect_offers = 0;
    m()->offers_widescreen = 1;
    EXPECT_EQ(view_mode_walk(m(), 3), (V{"Native", "16:9 fixed", "Adaptive", "Native"}));
    // Three clicks end on Native again, where the widescreen flag must not be left set.
    EXPECT_EQ(s().Widescreen, 0);
    // Without the adaptive offer that stop drops out, and the round shrinks from three views to
    // two.
    m()->offers_adaptive_view = 0;
    EXPECT_EQ(view_mode_walk(m(), 2), (V{"Native", "16:9 fixed", "Native"}));
}

TEST_F(LauncherOptionsTest, AspectButton) {
    m()->aspect_offers = 0b101;
    // Pairs of aspect before and after a click. From 0 the button skips 1, which is not offered,
    // and lands on 2; from 2 it wraps to 0. A stored 1 moves on to 2, and -5 behaves like 0.
    const int32_t steps[][2] = {{0, 2}, {2, 0}, {1, 2}, {-5, 2}};
    for (const auto& st : steps) {
        s().DisplayAspect = st[0];
        launcher_model_cycle_aspect(m());
        EXPECT_EQ(s().DisplayAspect, st[1]) << st[0];
    }
    // The fourth entry repeats the third because an aspect of 3, past the end, shows the last
    // label.
    const char* const labels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "21:9 (Ultrawide)"};
    for (int32_t a = 0; a < 4; ++a) {
        s().DisplayAspect = a;
        EXPECT_STREQ(launcher_model_aspect_label(m()), labels[a]);
    }
    EXPECT_EQ(launcher_model_aspect_offered(m(), 0), 1);
    EXPECT_EQ(launcher_model_aspect_offered(m(), 1), 0);
    EXPECT_EQ(launcher_model_aspect_offered(m(), 2), 1);
    // There is no fourth aspect, so the answer is 0 and not an error.
    EXPECT_EQ(launcher_model_aspect_offered(m(), 3), 0);
    // Locked while the adaptive view fills the screen.
    m()->offers_adaptive_view = 1;
    s().AdaptiveView = 1;
    s().Fullscreen = 1;
    s().DisplayAspect = 0;
    // Without the lock this click would move 0 to 2, as the first pair above does. The offer, the
    // setting and fullscreen are all on here.
    launcher_model_cycle_aspect(m());
    EXPECT_EQ(s().DisplayAspect, 0);
}

// Keeps the ids and labels under test together, so that a test can switch between id lists, label
// lists and neither without carrying over an old count.
class RendererTest : public LauncherOptionsTest {
  protected:
    void SetUp() override {
        // The base version has to run first: it creates the model that m() returns, and the next
        // line writes to it.
        LauncherOptionsTest::SetUp();
        // Without this offer launcher_model_set_renderer leaves the index alone, and the tests
        // below would see no change.
        m()->offers_renderer = 1;
    }
    // Leaving out labels also removes an earlier label list, and its count drops to 0 with it, so
    // pointer and count stay in step. Only the pointers are stored, so the arrays must outlive the
    // calls that read them.
    void ids(const char* const* list, int32_t n, const char* const* labels = nullptr) {
        m()->renderer_ids = list;
        m()->renderer_id_count = n;
        m()->renderer_labels = labels;
        m()->renderer_label_count = labels ? n : 0;
    }
};

const char* const kTwoIds[2] = {"software", "opengl"};
// The second label is empty on purpose: the Labels test expects the id to be shown in its place.
const char* const kTwoLabels[2] = {"Software", ""};

TEST_F(RendererTest, ChoiceStaysInsideTheList) {
    ids(kTwoIds, 2);
    // An index outside the list moves to the nearest entry, so 5 becomes 1 and -2 becomes 0. The
    // id text is rewritten along with the index, and the two must agree after each choice.
    launcher_model_set_renderer(m(), 5);
    EXPECT_EQ(s().RendererIndex, 1);
    EXPECT_STREQ(s().Renderer, "opengl");
    launcher_model_set_renderer(m(), -2);
    EXPECT_EQ(s().RendererIndex, 0);
    launcher_model_toggle_renderer(m());
    EXPECT_STREQ(s().Renderer, "opengl");
    launcher_model_set_renderer_id(m(), "vulkan");
    EXPECT_STREQ(s().Renderer, "opengl") << "an id not listed changes nothing";
    launcher_model_set_renderer_id(m(), "software");
    EXPECT_EQ(s().RendererIndex, 0);

    // A stored id the game no longer lists falls back to the first.
    std::strcpy(s().Renderer, "vulkan");
    s().RendererIndex = 2;
    launcher_model_apply_renderer_settings(m());
    EXPECT_EQ(s().RendererIndex, 0);
    EXPECT_STREQ(s().Renderer, "software");
    // The index is 0 at this point while the id names the second entry. A result of 1 shows that
    // the stored id decides and the index follows it.
    std::strcpy(s().Renderer, "opengl");
    launcher_model_apply_renderer_settings(m());
    EXPECT_EQ(s().RendererIndex, 1);

    ids(nullptr, 0);
    // With neither ids nor labels there are still two renderers, so 5 becomes 1. There is no id to
    // store for it, and the old text put in here has to be cleared.
    std::strcpy(s().Renderer, "opengl");
    launcher_model_set_renderer(m(), 5);
    EXPECT_EQ(s().RendererIndex, 1);
    EXPECT_STREQ(s().Renderer, "");
    const char* const three[3] = {"A", "B", "C"};
    m()->renderer_labels = three;
    m()->renderer_label_count = 3;
    // The labels alone now set the count: three of them turn 5 into 2.
    launcher_model_set_renderer(m(), 5);
    EXPECT_EQ(s().RendererIndex, 2);
    // Labels only: an index outside takes the first label with "OpenGL".
    const char* const labels[3] = {"Soft", "Fast OpenGL", "Vk"};
    m()->renderer_labels = labels;
    // Clamping 7 would give 2, so a result of 1 can only come from the search through the labels.
    s().RendererIndex = 7;
    launcher_model_apply_renderer_settings(m());
    EXPECT_EQ(s().RendererIndex, 1);
}

TEST_F(RendererTest, Labels) {
    ids(kTwoIds, 2, kTwoLabels);
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 1), "opengl") << "an empty label shows the id";
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 2), "");
    EXPECT_EQ(launcher_model_renderer_count(m()), 2);

    const char* const labels[2] = {"Fast", "Pretty"};
    ids(nullptr, 0);
    m()->renderer_labels = labels;
    m()->renderer_label_count = 2;
    // Asking for a label by index does not clamp and gives empty text past the end. The label of
    // the current choice, checked next, does clamp: index 3 reads as 1.
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 3), "");
    s().RendererIndex = 3;
    EXPECT_STREQ(launcher_model_renderer_label(m()), "Pretty") << "clamped into the label list";

    m()->renderer_labels = nullptr;
    m()->renderer_label_count = 0;
    EXPECT_EQ(launcher_model_renderer_count(m()), 2);
    // With no lists the names come from the system profile. On the PlayStation profile index 0 is
    // the software renderer, on the NES profile index 1 is, so an index has no meaning without its
    // profile.
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 4), "OpenGL");
    m()->profile = &kSystemProfileNes;
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 0), "Accelerated");
    EXPECT_STREQ(launcher_model_renderer_label_at(m(), 1), "Software");
}

// A shader preset runs on the second renderer; a one-entry id list has
// none, so the index stays on its only entry and the id matches it (the
// host never receives an index outside its list).
TEST_F(RendererTest, ShaderPresetKeepsTheIndexInsideTheList) {
    m()->offers_shader = 1;
    const char* const one[1] = {"opengl"};
    ids(one, 1);
    // The preset asks for index 1, but a list with one entry only has 0. The index stays there and
    // the id is still filled in from that entry.
    launcher_model_set_shader_path(m(), "presets/crt.preset");
    EXPECT_EQ(s().OutputMethod, 2);
    EXPECT_EQ(s().RendererIndex, 0);
    EXPECT_STREQ(s().Renderer, "opengl");
    ids(kTwoIds, 2);
    launcher_model_set_shader_path(m(), "presets/crt.preset");
    EXPECT_EQ(s().RendererIndex, 1);
    EXPECT_STREQ(s().Renderer, "opengl");
    launcher_model_clear_shader_path(m());
    EXPECT_STREQ(s().Shader, "");
    // Cleared first, because a preset with a path sets this to 2. The null path that follows must
    // count as empty and leave the 0 in place.
    s().OutputMethod = 0;
    launcher_model_set_shader_path(m(), nullptr);
    EXPECT_EQ(s().OutputMethod, 0) << "an empty preset changes nothing else";
}

// A fake mod provider: features with names, switches and the vsync flag.
struct FakeFeature {
    std::string id, name;
    bool enabled, vsync_off;
};
// Stands in for the provider's context pointer, which the two callbacks ignore. The Vsync test
// assigns it before the model asks for features.
std::vector<FakeFeature> s_features;
int32_t feature_count(void*) {
    return static_cast<int32_t>(s_features.size());
}
int32_t feature_get(void*, int32_t i, DorvikLauncherCModFeature* out) {
    // The index is used without a check, so callers have to stay within 0 to feature_count - 1.
    const FakeFeature& f = s_features[static_cast<size_t>(i)];
    // snprintf stops at the size of the field and terminates the text, so a name that is too long
    // is cut and does not run over the rest of the record.
    std::snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
    std::snprintf(out->name, sizeof out->name, "%s", f.name.c_str());
    out->enabled = f.enabled;
    out->vsync_off = f.vsync_off;
    return 1;
}

TEST_F(RendererTest, Vsync) {
    m()->offers_vsync = 1;
    s().VSync = 1;
    launcher_model_set_vsync(m(), 4);
    EXPECT_EQ(s().VSync, 1) << "VRR is only reached by the cycle";
    std::vector<int32_t> seen;
    // Starts from 1 and expects 2, 3, 4 and then 1 again, so four clicks cover the full
    // PlayStation round, including the 4 that the setter refused.
    for (int i = 0; i < 4; ++i) {
        launcher_model_cycle_vsync(m());
        seen.push_back(s().VSync);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4, 1}));
    // The comma expression stores 4 before the label is read. The 4 is also the starting point for
    // the cycle under the SNES profile below.
    EXPECT_STREQ((s().VSync = 4, launcher_model_vsync_label(m())), "VRR");
    m()->profile = &kSystemProfileSnes;
    launcher_model_cycle_vsync(m());
    EXPECT_EQ(s().VSync, 2) << "4 steps to 2 outside the PlayStation profile";
    launcher_model_toggle_vsync(m());
    EXPECT_EQ(s().VSync, 1);

    EXPECT_EQ(launcher_model_vsync_forced_off_by(m()), nullptr) << "no provider";
    DorvikLauncherCModProvider provider{};
    provider.feature_count = feature_count;
    provider.feature_get = feature_get;
    m()->mods = &provider;
    // Each feature misses one of the two conditions: the first has the flag but is disabled, the
    // second is enabled but has no flag. Neither may be reported.
    s_features = {{"a", "Off", false, true}, {"b", "On, no flag", true, false}};
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m()), nullptr);
    // Both added features qualify. The earlier one is reported, so the order of the list matters.
    s_features.push_back({"frame-gen", "", true, true});
    s_features.push_back({"later", "Later", true, true});
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(m()), "frame-gen") << "the id when the name is empty";
    s_features[2].name = std::string(127, 'n');
    // At 127 characters the name must come back whole. The different last letter would reveal a
    // copy that lost or replaced its final character.
    s_features[2].name.back() = 'X';
    EXPECT_EQ(std::string(launcher_model_vsync_forced_off_by(m())), s_features[2].name);
    // Two more characters make 129, and the result must be cut back to 127.
    s_features[2].name += "YZ";
    EXPECT_EQ(std::strlen(launcher_model_vsync_forced_off_by(m())), 127u);
}

std::vector<std::string> s_labels;
void collect(const char* text, void*, int32_t length) {
    // Copies by the length it is given and not up to the terminator, so a wrong length would show
    // in the compared strings.
    s_labels.emplace_back(text, static_cast<size_t>(length));
}

TEST_F(LauncherOptionsTest, CycleLabelEnumerationLeavesTheModelAlone) {
    using V = std::vector<std::string>;
    m()->offers_fmv_filter = m()->offers_rewind = 1;
    // The values lie inside their tables, so each list starts with the current label and goes once
    // round: 120 is followed by 144, 165, 240, the display rate and 90, and stops before 120 would
    // repeat.
    s().FmvFilter = 2;
    s().InterpFps = 120;
    s().RewindInterval = 15;
    const DorvikLauncherCSettings before = s();
    struct Case {
        LauncherCycleFn cycle;
        LauncherLabelFn label;
        V want;
    } cases[] = {
        {launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label, {"Bilinear", "Sharp", "Bicubic", "Nearest"}},
        {launcher_model_cycle_interp_fps, launcher_model_interp_fps_label,
         {"120 fps", "144 fps", "165 fps", "240 fps", "Display refresh", "90 fps"}},
        {launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label, {"15", "30", "1", "4", "8", "12"}},
    };
    for (const Case& c : cases) {
        s_labels.clear();
        // The result is the number of labels handed to the callback, which has to match the size
        // of the expected list.
        EXPECT_EQ(launcher_model_each_cycle_label(m(), c.cycle, c.label, collect, nullptr),
                  static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(s_labels, c.want);
    }
    // Finding the labels means stepping through the values, yet the settings must end up byte for
    // byte as they were.
    EXPECT_EQ(std::memcmp(&s(), &before, sizeof before), 0);
    // A missing cycle function or a missing model gives a count of 0.
    EXPECT_EQ(launcher_model_each_cycle_label(m(), nullptr, launcher_model_fmv_filter_label, collect, nullptr), 0);
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_fmv_filter,
                                              launcher_model_fmv_filter_label, collect, nullptr),
              0);
}

TEST_F(LauncherOptionsTest, ListsAndPresets) {
    // The null entry is counted in language_count, so the cycle stops on it, and its label must
    // come out as empty text.
    const char* const langs[3] = {"English", "Deutsch", nullptr};
    m()->languages = langs;
    m()->language_count = 3;
    s().Language = 1;
    EXPECT_STREQ(launcher_model_language_label(m()), "Deutsch");
    launcher_model_cycle_language(m());
    EXPECT_STREQ(launcher_model_language_label(m()), "") << "a null entry";
    launcher_model_cycle_language(m());
    EXPECT_EQ(s().Language, 0);

    EXPECT_STREQ(launcher_model_display_layout_label(m()), "Default");
    const char* const layouts[2] = {"Stacked", "Side by side"};
    m()->display_layouts = layouts;
    m()->display_layout_count = 2;
    // A negative layout counts as 0, so one click leads to 1.
    s().DisplayLayout = -3;
    launcher_model_cycle_display_layout(m());
    EXPECT_EQ(s().DisplayLayout, 1);

    const char* const ir_labels[2] = {"1x", "4x"};
    const int32_t ir_values[2] = {1, 4};
    m()->ir_labels = ir_labels;
    m()->ir_values = ir_values;
    m()->ir_count = 2;
    // The lists are filled, but the count stays 0 until the offer is switched on.
    EXPECT_EQ(launcher_model_internal_resolution_count(m()), 0) << "not offered";
    m()->offers_internal_resolution = 1;
    // The record holds the value, not its position. 3 is not among the listed 1 and 4, so the
    // index is -1 and the label empty, until applying the settings replaces it with the first
    // listed value.
    s().InternalResolution = 3;
    EXPECT_EQ(launcher_model_internal_resolution_index(m()), -1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m()), "");
    launcher_model_apply_internal_resolution_settings(m());
    EXPECT_EQ(s().InternalResolution, 1);
    // The argument is a position in the list: 1 selects the value 4. Position 2 is past the end,
    // and the setting is still 4 afterwards.
    launcher_model_set_internal_resolution(m(), 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m()), "4x");
    launcher_model_set_internal_resolution(m(), 2);
    EXPECT_EQ(s().InternalResolution, 4);

    const char* const tf_labels[3] = {"Nearest", "xBR", "Bilinear"};
    // The values are out of numeric order on purpose. Stepping follows the list, so 5 leads to 1
    // and then wraps to 0.
    const int32_t tf_values[3] = {0, 5, 1};
    // Without a list an unknown filter becomes 1; with the list set below, the same 7 becomes the
    // first listed value, 0.
    EXPECT_EQ(launcher_model_normalize_texture_filter(m(), 7), 1);
    m()->texture_filter_labels = tf_labels;
    m()->texture_filter_values = tf_values;
    m()->texture_filter_count = 3;
    EXPECT_EQ(launcher_model_normalize_texture_filter(m(), 7), 0);
    s().TextureFilter = 5;
    EXPECT_EQ(launcher_model_toggle_texture_filter(m()), 1);
    EXPECT_EQ(launcher_model_toggle_texture_filter(m()), 0);
    s().TextureFilter = 9;
    EXPECT_STREQ(launcher_model_texture_filter_label(m()), "Nearest");
    EXPECT_EQ(launcher_model_toggle_texture_filter(m()), 0) << "not listed: the first";

    s().ScreenKind = -1;
    EXPECT_EQ(launcher_model_cycle_screen_kind(m()), 0);
    EXPECT_STREQ(launcher_model_screen_kind_label(m()), "CRT");
    // A stored value past the last kind comes back into range with one click, just as -1 led to 0
    // above.
    s().ScreenKind = 3;
    EXPECT_EQ(launcher_model_cycle_screen_kind(m()), 1) << "wrapped";
    m()->profile = &kSystemProfileGba;
    // The number of screen kinds depends on the profile, and an index past the end still gets a
    // name.
    EXPECT_EQ(launcher_model_screen_kind_count(m()), 5);
    EXPECT_STREQ(launcher_model_screen_kind_name(m(), 9), "Classic");
}

}  // namespace
