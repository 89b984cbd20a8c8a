/*
 * Checks how the host's live options become the plain records the launcher reads: first the small
 * conversion rules, then whole records built from a program folder on disk. The rule tests call
 * one function with literal values. The LauncherFill tests set o_ and the g_ globals or write
 * card, BIOS and settings files below dir_, then run the step that reads them, so each input has
 * to be in place before the fill, prepare or handoff call.
 */
#include "host/handoff/launcher_records.h"

#include <cstring>
#include <vector>

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"

#include "handoff_fixture.h"
#include "host/handoff/launcher_game_info.h"
#include "host/handoff/setup_checks.h"
#include "host/host_defaults.h"
#include "host/host_neighbours.h"
#include "launcher_fakes.h"
#include "host/input/device_assignment.h"
#include "runtime/devices/sio/memcard.h"
#include "setup/bios_registry.h"
#include "tools/standins/forged_bios.h"

namespace {

TEST(LauncherRecords, RecordRules) {
    // The expected scales fit whole multiples of 320 held between 1 and 4: 1000 / 320 is 3.1 and
    // gives 3, 2560 / 320 is 8 and gives 4, and 100 gives 1 rather than 0.
    const std::pair<int32_t, int32_t> scales[] = {{960, 3}, {1000, 3}, {600, 1}, {1280, 4}, {2560, 4}, {100, 1}};
    for (const auto& [width, scale] : scales) EXPECT_EQ(launcher_window_scale(width), scale) << width;
    const std::pair<int32_t, int32_t> zones[] = {{3277, 10}, {32767, 100}, {0, 0}};
    for (const auto& [dz, pct] : zones) EXPECT_EQ(launcher_deadzone_percent(dz), pct) << dz;
    EXPECT_EQ(launcher_aspect_choice(21, 9), 2);
    // 42:18 is the same ratio as 21:9 and counts as it, while 16:9 must match by its two numbers,
    // so 32:18 falls to choice 0 like 4:3.
    EXPECT_EQ(launcher_aspect_choice(42, 18), 2);
    EXPECT_EQ(launcher_aspect_choice(16, 9), 1);
    EXPECT_EQ(launcher_aspect_choice(32, 18), 0) << "16:9 only as written";
    EXPECT_EQ(launcher_aspect_choice(4, 3), 0);
    // Each pair is the host's value and the launcher's choice. 7 lies outside -1 to 2 and gets the
    // same choice as 1.
    const int32_t vsync[][2] = {{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {7, 1}};
    for (const auto& v : vsync) EXPECT_EQ(launcher_vsync_choice(v[0]), v[1]) << v[0];
}

TEST(LauncherRecords, RendererShownOnlyWhenChosenOrOffered) {
    // The second argument tells whether Vulkan is offered, the third whether the player made the
    // choice. A renderer that fails its condition ends at 1, and so does an unset -1.
    EXPECT_EQ(launcher_renderer_field(2, false, true), 1) << "Vulkan without the offer";
    EXPECT_EQ(launcher_renderer_field(2, true, true), 2);
    EXPECT_EQ(launcher_renderer_field(0, false, false), 1) << "software from game.toml only";
    EXPECT_EQ(launcher_renderer_field(0, false, true), 0) << "software the player chose";
    EXPECT_EQ(launcher_renderer_field(-1, true, true), 1);
}

TEST(LauncherRecords, PadCodeFallbacks) {
    // Codes come in separate bands: 0 to 26, 100 to 111, and another that starts at 1001. The two
    // lists probe both sides of the gaps, and 1000 itself is refused.
    for (int64_t code : {0, 1, 26, 100, 111, 1001}) EXPECT_TRUE(launcher_pad_code_valid(code)) << code;
    for (int64_t code : {-1, 27, 99, 112, 999, 1000}) EXPECT_FALSE(launcher_pad_code_valid(code)) << code;
    host_config_state_reset();
    g_title_direct_shortcut = 0;
    g_title_direct_button = 3;
    g_title_select_shortcuts = 1;
    EXPECT_EQ(launcher_pad_default(0), 1008u) << "the title's own code for its direct shortcut";
    EXPECT_EQ(launcher_pad_default(1), 2040u);
    g_title_select_shortcuts = 0;
    EXPECT_EQ(launcher_pad_default(2), 0u);
    g_title_direct_button = -1;
}

TEST(LauncherRecords, GamepadNameOnlyForASpecificPad) {
    // The generic words gamepad and auto name no particular pad, so the launcher gets an empty
    // name; a real name passes through, cut at 39 characters.
    EXPECT_EQ(launcher_gamepad_name(2, "gamepad"), "");
    EXPECT_EQ(launcher_gamepad_name(2, "auto"), "");
    EXPECT_EQ(launcher_gamepad_name(2, "Xbox Wireless Controller"), "Xbox Wireless Controller");
    EXPECT_EQ(launcher_gamepad_name(1, "keyboard"), "");
    EXPECT_EQ(launcher_gamepad_name(2, std::string(60, 'x')).size(), 39u);
}

class LauncherFill : public ProgramFolder {};

// The card summary the launcher packs: the used directory entries of a
// formatted card and their count; a missing file is an empty card; no path
// or no record answers 0.
TEST_F(LauncherFill, MemcardSummaryOfACardFile) {
    std::vector<uint8_t> image(131072);
    memcard_format(image.data());
    // A directory entry is 128 bytes and entry n describes block n, so its state byte sits at n *
    // 128. Block n is reported at blocks[n - 1]: blocks 1, 2 and 15 set indices 0, 1 and 14, which
    // gives a count of 3.
    image[1 * 128] = 0x51;  // a two-block save in blocks 1 and 2
    image[2 * 128] = 0x52;
    image[3 * 128] = 0xA1;  // a deleted save
    image[15 * 128] = 0x51;
    write_file(dir_ / "card.mcd", std::string(image.begin(), image.end()));
    DorvikLauncherCMemcard summary{};
    ASSERT_EQ(ae_memcard_inspect((dir_ / "card.mcd").c_str(), &summary), 1);
    EXPECT_EQ(summary.count, 3);
    const uint8_t want[15] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(summary.blocks, want, sizeof want), 0);

    // A two-byte file and one with a damaged first byte are treated like the missing file: the
    // call answers 1 with an all-zero summary. The 0x55 fill shows that the record is really
    // written and not just left alone.
    write_file(dir_ / "short.mcd", "MC");
    image[0] = 'X';
    write_file(dir_ / "bad.mcd", std::string(image.begin(), image.end()));
    for (const char* name : {"none.mcd", "short.mcd", "bad.mcd"}) {
        std::memset(&summary, 0x55, sizeof summary);
        EXPECT_EQ(ae_memcard_inspect((dir_ / name).c_str(), &summary), 1) << name;
        EXPECT_EQ(summary.count, 0) << name;
        EXPECT_EQ(summary.reserved, 0) << name;
        for (uint8_t used : summary.blocks) EXPECT_EQ(used, 0) << name;
    }
    summary.count = 9;
    EXPECT_EQ(ae_memcard_inspect("", &summary), 0);
    EXPECT_EQ(ae_memcard_inspect(nullptr, &summary), 0);
    EXPECT_EQ(summary.count, 9) << "untouched without a path";
    EXPECT_EQ(ae_memcard_inspect((dir_ / "card.mcd").c_str(), nullptr), 0);

    host_launcher_prepare(&o_);
    EXPECT_EQ(host_launcher_records().info.inspect_memcard, &ae_memcard_inspect);
}

TEST_F(LauncherFill, RecordFromTheLiveOptions) {
    g_video_win_w = 960;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_video_vsync = -1;
    g_hotkey_pad_rewind = 1000;  // not a valid code
    o_.config.pads[0] = {"Xbox Wireless Controller", 2, 32767};
    o_.config.pads[1] = {"gamepad", 1, 0};
    o_.config.languages = {{"en", "English"}, {"fr", "Français"}};
    o_.config.language = "fr";
    const QuelvaronV4::UserSettings s = launcher_settings_snapshot(o_, false);
    DorvikLauncherCSettings r;
    launcher_fill_settings(o_, s, &r);
    EXPECT_EQ(r.OutputMethod, 2);
    EXPECT_EQ(r.WindowScale, 3);
    EXPECT_EQ(r.DisplayAspect, 1);
    EXPECT_EQ(r.Widescreen, 1);
    EXPECT_EQ(r.reserved_a, 1);
    EXPECT_EQ(r.VSync, 3);
    EXPECT_EQ(r.Deadzone[0], 100);
    EXPECT_EQ(r.Deadzone[1], 0);
    EXPECT_STREQ(r.GuidP[0], "Xbox Wireless Controller");
    EXPECT_STREQ(r.GuidP[1], "");
    EXPECT_EQ(r.Language, 1);
    // The stored 1000 is not a valid code, so the record carries the fallback 1272.
    EXPECT_EQ(r.AssistPads[kAssistRewind], 1272);
    EXPECT_EQ(r.AudioFreq, 44100);
    EXPECT_EQ(std::string(r.MemcardPath[0]), (dir_ / "memcards" / "card1.mcd").string());
    EXPECT_EQ(std::string(r.MemcardPath[1]), (dir_ / "memcards" / "card2.mcd").string());
    EXPECT_EQ(r.MemcardEnabled[0], 1);
    EXPECT_STREQ(r.BiosPath, "") << "no BIOS step, no BIOS offered";
}

// A first run with a retail image beside the program and no bios.cfg adopts
// it once; the next run finds bios.cfg and says nothing.
TEST_F(LauncherFill, FirstRunAdoptsARetailBiosOnce) {
    const uint32_t linked = psx_bios_builtin_registry_count;
    // The count is a global, so it is saved and put back right after the two lookups, before their
    // results are compared. The registry is reset after each change of the count.
    psx_bios_builtin_registry_count = 0;  // a setup host: no back end linked
    psx_bios_registry_reset();
    std::filesystem::create_directories(dir_ / "bios");
    ASSERT_TRUE(standins::write_forged_bios((dir_ / "bios" / "SCPH1001.BIN").string(), 0x37157331u));
    ASSERT_TRUE(launcher_bios_step(dir_.c_str()));

    testing::internal::CaptureStderr();
    const std::filesystem::path first = launcher_bios_path(o_, true);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const std::filesystem::path second = launcher_bios_path(o_, true);
    const std::string again = testing::internal::GetCapturedStderr();
    psx_bios_builtin_registry_count = linked;
    psx_bios_registry_reset();

    // The message and the result use the resolved path, so the expected text is resolved too; a
    // temporary folder may be reached through a symlink.
    const std::string image = std::filesystem::weakly_canonical(dir_ / "bios" / "SCPH1001.BIN").string();
    EXPECT_EQ(first.string(), image);
    EXPECT_EQ(err, "quelvaron: setup adopted retail BIOS " + image + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "bios.cfg"));
    EXPECT_EQ(second.string(), image) << "now remembered";
    EXPECT_EQ(again, "");
}

// A remembered BIOS that no longer exists is dropped silently.
TEST_F(LauncherFill, VanishedBiosIsNotShown) {
    o_.bios_path = "/no/such/bios.bin";
    o_.bios_chosen = true;
    write_file(dir_ / "bios.cfg", "/no/such/other.bin\n");
    EXPECT_EQ(launcher_bios_path(o_, true), std::filesystem::path());
}

// The runtime settings pages get the host's effective values that have no
// runtime variable of their own, the rest from the variables, and
// settings.toml's own values over them.
TEST_F(LauncherFill, PlayerSettingsBaselineHandedToTheProvider) {
    o_.config.fast_boot = true;
    o_.config.bios_hle = false;
    o_.config.keep_intro = true;
    o_.config.audio_buffer_ms = 240;
    o_.config.settings_path = dir_ / "settings.toml";
    // Written before the handoff, which reads it: bloom 1.5 is the entry that must come from the
    // file.
    write_file(o_.config.settings_path, "[video]\nbloom = 1.5\n");
    host_player_settings_handoff(&o_);
    EXPECT_EQ(s_player_settings_path, dir_ / "settings.toml");
    const std::map<std::string, std::string> want = {
        {"video.fast_boot", "true"},         {"video.bios_hle", "false"},
        {"runtime.bios_hle_keep_intro", "true"}, {"audio.buffer_ms", "240"},
        {"memcard.dir", (dir_ / "memcards").string()}, {"video.bloom", "1.5"},
        {"video.dithering", "on"}};
    for (const auto& [id, text] : want) EXPECT_EQ(s_player_setting_values[id], text) << id;
    // One value for each option on the settings pages: 11 + 25 + 1 = 37.
    EXPECT_EQ(s_player_setting_values.size(), 37u);
}

}  // namespace
