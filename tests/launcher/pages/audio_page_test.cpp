// The audio page: the rows each profile gets, the volume bounds, the
// device list with a device that is gone, one language, and the
// sample-rate cycle of the generic profiles.
#include "launcher/pages/settings/audio_page.h"

#include "launcher/launcher_neighbours.h"
#include "pages_fixture.h"

namespace {

// Draws the audio controls in ImGui frames, presses their items by id and checks the drawn text
// and the settings that change. What the page shows depends on the model's profile and on the
// device and language lists in `info`, which a test fills before it asks for the model. An
// activated item acts in the next frame, so a press is followed by another draw before a result is
// read.
class AudioPage : public PagesTest {
protected:
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
    // The first draw makes sure that the window and the item exist, and the second lets the
    // activation act. `id` has to be the item's id directly in that window, not one nested under
    // other ids.
    void click(LauncherModel& lm, const char* window, const char* id) {
        frame([&] { draw_audio_controls(&lm, theme); });
        activate(window, id);
        frame([&] { draw_audio_controls(&lm, theme); });
    }
};

TEST_F(AudioPage, PlayStationHasNoSampleRateAndTheVolumeStaysInBounds) {
    open_imgui(600, 400);
    LauncherModel& lm = model();
    // A rate is set on purpose, so the missing row is due to the profile and not to an empty
    // value.
    lm.settings.AudioFreq = 22050;
    const std::string text = drawn([&] { draw_audio_controls(&lm, theme); });
    EXPECT_FALSE(has(text, "Sample rate") || has(text, "Hz")) << text;
    EXPECT_FALSE(has(text, "Output device")) << "no devices listed";

    // One press moves the volume by 5, and it stops at 0 and 100: 50 goes to 55 or 45, while 100
    // with plus and 0 with minus stay.
    struct Case {
        int32_t volume;
        const char* button;
        int32_t after;
    } cases[] = {{100, "plus", 100}, {0, "minus", 0}, {50, "plus", 55}, {50, "minus", 45}};
    for (const Case& c : cases) {
        lm.settings.Volume = c.volume;
        frame([&] { draw_audio_controls(&lm, theme); });
        ImGuiWindow* host = window_named("##host");
        // The button sits inside nested ids, so its id is rebuilt from the window inwards, each
        // hash seeding the next: "vol", then the button's name, then "##glyph". Another nesting in
        // the page gives another id, and the press then reaches nothing.
        ImGui::ActivateItemByID(ImHashStr("##glyph", 0, ImHashStr(c.button, 0, ImHashStr("vol", 0, host->ID))));
        frame([&] { draw_audio_controls(&lm, theme); });
        EXPECT_EQ(lm.settings.Volume, c.after) << c.volume << " " << c.button;
    }
    EXPECT_TRUE(has(drawn([&] { draw_audio_controls(&lm, theme); }), "45%"));
    // Even with no room at all the field keeps a width of 58.
    EXPECT_EQ(audio_volume_field_w(0.0f), 58.0f);
    EXPECT_EQ(audio_volume_field_w(230.0f), 154.0f);
}

TEST_F(AudioPage, AnUnlistedDeviceStillShowsAndOneLanguageStays) {
    open_imgui(600, 400);
    // `info` holds pointers to these arrays, so they have to outlive the frames that read them.
    const char* const devices[] = {"Speakers", "Headset"};
    const char* const languages[] = {"English"};
    info.audio_devices = devices;
    info.audio_device_count = 2;
    info.languages = languages;
    info.language_count = 1;
    LauncherModel& lm = model();
    std::snprintf(lm.settings.AudioDevice, sizeof lm.settings.AudioDevice, "%s", "USB DAC");
    const std::string text = drawn([&] { draw_audio_controls(&lm, theme); });
    EXPECT_TRUE(has(text, "Output device") && has(text, "USB DAC") && has(text, "English")) << text;
    click(lm, "##host", "##audiodev");
    const std::string open = drawn([&] { draw_audio_controls(&lm, theme); });
    EXPECT_TRUE(has(open, "(system default)") && has(open, "Speakers") && has(open, "Headset")) << open;
    // ImGui gives the open list a window of its own under this name. Choosing the system default
    // is stored as an empty device name.
    activate("##Combo_00", "(system default)");
    frame([&] { draw_audio_controls(&lm, theme); });
    EXPECT_STREQ(lm.settings.AudioDevice, "");

    frame([&] { draw_audio_controls(&lm, theme); });
    ImGuiWindow* host = window_named("##host");
    // With one language the button leads back to itself, so the index must still be 0 after the
    // press.
    ImGui::ActivateItemByID(ImHashStr("English", 0, ImHashStr("language", 0, host->ID)));
    frame([&] { draw_audio_controls(&lm, theme); });
    EXPECT_EQ(lm.settings.Language, 0);
}

TEST_F(AudioPage, GenericProfilesCycleTheSampleRate) {
    open_imgui(600, 400);
    LauncherModel& lm = model();
    // The model points at this local copy, which therefore has to live until the last draw.
    LauncherSystemProfile generic = kSystemProfileSnes;
    lm.profile = &generic;
    lm.settings.AudioFreq = 32000;
    std::vector<int32_t> seen;
    for (int i = 0; i < 4; ++i) {
        char label[16];
        // The button is labelled with the current rate, so its id changes with each press and has
        // to be built again.
        std::snprintf(label, sizeof label, "%d Hz", lm.settings.AudioFreq);
        click(lm, "##host", label);
        seen.push_back(lm.settings.AudioFreq);
    }
    // Starting from 32000, the fourth press comes back to it, so the cycle is closed.
    EXPECT_EQ(seen, (std::vector<int32_t>{44100, 48000, 32040, 32000}));
}

}  // namespace
