// The shell: Play reasons in their order, the panel registry, layout
// thresholds, join answers and automatch texts, and the shell drawn in an
// ImGui context without a renderer (Mods view, dialogs during a commit,
// player name, back-to-Play keys).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_test_context.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// The buffer is larger than the texts expected below. media_message is handed straight on, so a
// test that leaves it out also covers a call with a null flag pointer.
std::string reason(const LauncherModel& m, int32_t* media_message = nullptr) {
    char out[1100];
    launcher_play_disabled_reason(&m, out, sizeof out, media_message);
    return out;
}

}  // namespace

// The blockers are all set before the first check and then cleared one at a time, so each expected
// text depends on the steps above it. A new reason has to be set up with the others and cleared at
// its own place in the order.
TEST(LauncherShell, DisabledPlayReasonsInOrder) {
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    info.bios_file_name = "SCPH1001.BIN";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // Everything that can block at once: each fix reveals the next reason.
    m->media_noun = "disc";
    m->offers_bios_choice = 1;
    m->bios_usable = 0;
    m->media_loaded = 0;
    m->is_disc_profile = 1;
    m->disc_status = 3;
    m->job_running = 1;
    std::strcpy(m->media_message, "Wrong region");
    m->bios_not_needed = 0;
    EXPECT_EQ(reason(*m), "Select the SCPH1001.BIN first");
    // info is changed after the model was initialised, and the file name must be gone from the
    // next text. The model therefore has to see this struct and not a copy, which also means that
    // info must outlive it.
    info.bios_file_name = nullptr;
    m->bios_alternative = 1;
    EXPECT_EQ(reason(*m), "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    m->bios_alternative = 0;
    EXPECT_EQ(reason(*m), "Select a valid BIOS first.");
    m->bios_usable = 1;
    EXPECT_EQ(reason(*m), "Select a valid disc first");
    m->media_loaded = 1;
    std::strcpy(m->media_size_text, "--");
    EXPECT_EQ(reason(*m), "Select a valid disc first") << "an unreadable size counts as no media";
    std::strcpy(m->media_size_text, "650 MB");
    EXPECT_EQ(reason(*m), "Select a verified disc first");
    m->disc_status = 1;
    EXPECT_EQ(reason(*m), "Wait for the current setup job to finish");
    m->job_running = 0;
    // The flag starts at 0, so the 1 after the next call was written by that call. It is still 1
    // before the last call, which proves that the 0 there is written too and not just left alone.
    int32_t media_message = 0;
    EXPECT_EQ(reason(*m, &media_message), "Wrong region");
    EXPECT_EQ(media_message, 1);
    m->media_message[0] = '\0';
    // With the listed blockers cleared the function still returns a text, the plain media prompt.
    // A null noun shows up as "ROM" in it.
    m->media_noun = nullptr;
    EXPECT_EQ(reason(*m, &media_message), "Select a valid ROM first");
    EXPECT_EQ(media_message, 0);
}

TEST(LauncherShell, PanelRegistryLookups) {
    const LauncherPanel* all = launcher_panels_all();
    // The result is compared by address: a lookup returns a pointer into the registry table, whose
    // first entry is "game". The match is case-sensitive, and a null id finds nothing.
    EXPECT_EQ(launcher_panel_find("game"), all);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    int n = 0;
    // The table ends with an entry whose id is null, and this loop relies on it. Adding or
    // removing a panel changes both the count of 12 and the last index, 11, below.
    for (const LauncherPanel* p = all; p->id; ++p) ++n;
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(all[11].id, "controller_config");
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1) << "no avail: always";
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // A panel is found here only if it is in this null-terminated list, in the registry and
    // available for the model. Each of the three failing lookups breaks one of these conditions.
    const char* const list[] = {"game", "identity", "nope", nullptr};
    EXPECT_EQ(find_composed(list, "game", m.get()), all);
    EXPECT_EQ(find_composed(list, "controller", m.get()), nullptr) << "registered, not listed";
    EXPECT_EQ(find_composed(list, "nope", m.get()), nullptr) << "listed, not registered";
    EXPECT_EQ(find_composed(list, "identity", m.get()), nullptr) << "listed, not available";
}

TEST(LauncherShell, LayoutThresholds) {
    // Both limits are inclusive. The dashboard turns wide at exactly 820, and with a gap of 16 the
    // third column needs 608 + 16 + 300 = 924, so 923 is still too narrow.
    EXPECT_FALSE(launcher_dashboard_wide(819));
    EXPECT_TRUE(launcher_dashboard_wide(820));
    EXPECT_FALSE(launcher_dashboard_third_column(608 + 16 + 299, 16));
    EXPECT_TRUE(launcher_dashboard_third_column(608 + 16 + 300, 16));
}

TEST(LauncherShell, JoinDirectPortsAndAnswers) {
    // A port is plain decimal digits with a value from 1 to 65535. Signs, trailing letters and
    // empty text fail, while leading zeros are accepted, as "00080" shows.
    for (const char* bad : {"", "0", "65536", "12a", "-1", "123456"}) EXPECT_FALSE(launcher_join_direct_port_ok(bad)) << bad;
    for (const char* good : {"1", "7777", "65535", "00080"}) EXPECT_TRUE(launcher_join_direct_port_ok(good)) << good;
    EXPECT_FALSE(launcher_join_direct_port_ok(nullptr));
    // The second argument selects the wording. For -3 it decides between the short text and the
    // advice on forwarding and firewalls. Codes without a text of their own also differ: -1 with
    // false gives the short sentence, -7 with true the list of likely causes.
    EXPECT_STREQ(launcher_join_error_text(-2, true), "Incorrect password.");
    EXPECT_STREQ(launcher_join_error_text(-3, false), "No LAN/Direct IP lobby at that address.");
    EXPECT_STREQ(launcher_join_error_text(-3, true),
                 "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
                 "firewall allows the game port.");
    EXPECT_STREQ(launcher_join_error_text(-1, false), "Could not join lobby.");
    EXPECT_STREQ(launcher_join_error_text(-7, true),
                 "Could not join (lobby full, already started, or game/version mismatch).");
}

TEST(LauncherShell, JoinWithoutAFreePortSaysSo) {
    // The probe answers that no port is free, so the outcome does not depend on what the test
    // machine has open. It stays in place for the whole process until it is set back to null, and
    // later tests would otherwise find no port either.
    launcher_udp_set_probe_for_test([](uint16_t) { return false; });
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // info carries no netplay callbacks, so the status can only come from the port search. The
    // caller gets a nonzero result, and the reason is left in the shared dialog state, which is
    // why that state is blanked at the end.
    EXPECT_EQ(launcher_join_with_local_port(m.get(), "lan:host:7777", ""), 1);
    EXPECT_STREQ(launcher_net_dialogs().status, "No free UDP port near 7778. Try again.");
    launcher_udp_set_probe_for_test(nullptr);
    launcher_net_dialogs() = LauncherNetDialogs{};
}

TEST(LauncherShell, AutomatchLabelsAndTips) {
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    const LauncherAutomatch none = launcher_automatch_status(m.get());
    EXPECT_FALSE(none.enabled);
    EXPECT_STREQ(launcher_automatch_tip(none), "This build has no automatch support yet");
    char label[80];
    launcher_automatch_label(none, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Automatch");
    // The values fill the fields in declaration order, so reordering the struct would silently
    // change what these lines mean. The last one is a time in seconds: 75 is one minute and 15
    // seconds, shown as 1:15.
    LauncherAutomatch queued{true, true, true, 1, 0, 75};
    launcher_automatch_label(queued, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Queued 1:15");
    EXPECT_STREQ(launcher_automatch_tip(queued), "Nobody else is waiting yet - click to leave");
    // Nothing but the pool changes between the two tips, so it alone decides whether the text
    // speaks of others waiting.
    queued.pool = 3;
    EXPECT_STREQ(launcher_automatch_tip(queued), "Others are waiting in this queue - click to leave");
    const LauncherAutomatch offer{true, true, false, 2, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(offer), "Answer the match offer to continue");
    // The fourth value is 1 for the queued case, 2 for the offer and 0 both here and in the idle
    // case. The closed and idle tips must therefore be told apart by the flags before it.
    const LauncherAutomatch closed{true, false, false, 0, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(closed), "This lobby server does not offer automatch");
    const LauncherAutomatch idle{true, true, true, 0, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(idle), "Queue for a match against anyone else waiting");
}

// ---- The shell drawn in an ImGui context without a renderer ----

namespace {

// The spies are free functions without a user pointer, so they count in globals. The fixture
// zeroes these before each of its tests.
int s_features_drawn = 0, s_packages_drawn = 0, s_rom_patch_drawn = 0;

}  // namespace

// Spies on the pages the Mods view hands over to (linked with --wrap).
extern "C" void __wrap_draw_mod_features(LauncherModel*, const LauncherTheme*) {
    ++s_features_drawn;
}
// The linker redirects calls to draw_mod_packages to this name. It matches plain symbol names, so
// extern "C" is needed to keep the C++ compiler from mangling this one. Nothing is drawn, which
// leaves the choice of page as the thing under test.
extern "C" void __wrap_draw_mod_packages(LauncherModel*, const LauncherTheme*) {
    ++s_packages_drawn;
}
// Unlike the two spies above, this has no __wrap_ prefix: it is the definition of draw_rom_patch
// itself. Linking a second definition into the test program would be a duplicate symbol.
extern "C" void draw_rom_patch(LauncherModel*, const LauncherTheme*) {
    ++s_rom_patch_drawn;
}

namespace {

// The name is a borrowed pointer. The tests use string literals, so copying a vector of these
// keeps the pointers valid.
struct FakeFeature {
    const char* name;
    bool enabled;
};
std::vector<FakeFeature> s_features;
int s_load_errors = 0, s_load_error_reads = 0;

int32_t fake_feature_count(void*) {
    return static_cast<int32_t>(s_features.size());
}
// The index is used unchecked, so a caller has to stay below fake_feature_count. The text is cut
// to the size of the name array if it is too long.
int32_t fake_feature_get(void*, int32_t i, DorvikLauncherCModFeature* f) {
    std::snprintf(f->name, sizeof f->name, "%s", s_features[static_cast<size_t>(i)].name);
    f->enabled = s_features[static_cast<size_t>(i)].enabled ? 1 : 0;
    return 1;
}
// This fake and the two after it do no work, but their slots must not be null: the Mods view test
// clears feature_set_option alone and expects the features page to disappear.
int32_t fake_feature_option_get(void*, const char*, const char*, int32_t, DorvikLauncherCModOption*) {
    return 0;
}
int32_t fake_feature_enable(void*, const char*, const char*, int32_t) {
    return 1;
}
int32_t fake_feature_set_option(void*, const char*, const char*, const char*, const char*) {
    return 1;
}
int32_t fake_load_error_count(void*) {
    return s_load_errors;
}
// Counting the reads lets a test show that a folded error list does not fetch its entries, even
// when fake_load_error_count reports some.
int32_t fake_load_error_get(void*, int32_t, void*) {
    ++s_load_error_reads;
    return 0;
}

// Account and lobby answers of a fake netplay front-end.
int32_t s_account_state = 0;
int32_t s_join_answer = 0;
DorvikLauncherCNetplayLobby s_lobby{};
// The join arguments are copied into strings, because the pointers need not stay valid after the
// call.
std::string s_joined_id, s_joined_password, s_joined_bind;

int32_t fake_account_state(void*) {
    return s_account_state;
}
const char* fake_account_username(void*) {
    return "discord_user";
}
// Index 2 is the one readable entry. Any other index returns 0 and leaves the output untouched, so
// a test can select an unreadable entry and can also tell that the chosen index was really passed
// on.
int32_t fake_list_get(void*, int32_t index, DorvikLauncherCNetplayLobby* out) {
    if (index != 2) return 0;
    *out = s_lobby;
    return 1;
}
// The arguments are recorded before the answer is given, so they can be checked after a refused
// join as well.
int32_t fake_join(void*, const char* id, const char* password, char* bind) {
    s_joined_id = id;
    s_joined_password = password;
    s_joined_bind = bind;
    return s_join_answer;
}

// Each test gets its own ImGui context, while the counters, the dialog state and the port probe
// are process-wide and have to be reset by hand. A test fills info first, then calls make_model,
// and then draws frames.
class ShellFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_test_imgui_open(&theme);
        info.title = "Shell Test";
        info.system_name = "PLAYSTATION";
        info.system_id = "psx";
        // The callbacks are filled in here but take no part until a test sets info.netplay to &np.
        np.account_state = fake_account_state;
        np.account_username = fake_account_username;
        np.list_get = fake_list_get;
        np.join = fake_join;
        s_features_drawn = s_packages_drawn = s_rom_patch_drawn = 0;
        s_features.clear();
        s_load_errors = s_load_error_reads = 0;
        launcher_net_dialogs() = LauncherNetDialogs{};
    }
    void TearDown() override {
        ImGui::DestroyContext();
        // g_th is a global pointer and would otherwise keep its value after the context and the
        // fixture's theme are gone.
        g_th = nullptr;
        launcher_net_dialogs() = LauncherNetDialogs{};
        launcher_udp_set_probe_for_test(nullptr);
    }
    // The model is initialised from info, so changes to info belong before this call. Calling it
    // again replaces the model and makes earlier references to it invalid.
    LauncherModel& make_model() {
        model.reset(new LauncherModel());
        launcher_model_init(model.get(), nullptr, &info, nullptr);
        return *model;
    }
    // Focus, popups and input move on from frame to frame, so the number of calls matters in the
    // tests. The width of 1100 is part of the click positions: less the padding of 24 it gives the
    // right edge of 1076.
    void frame(bool commit_running = false) {
        ImGui::NewFrame();
        draw_ui(model.get(), theme, 1100.0f, commit_running);
        ImGui::Render();
    }
    // Move, press and release each get a frame of their own. An ImGui button has to be hovered
    // before the press counts, and by default it reports the click on release.
    void click(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
    }
    // ImGui hashes a label together with the window it is in, so the ID must be asked from the
    // launcher window. That window exists only after a frame has been drawn; before that the
    // lookup returns null and this would crash.
    ImGuiID launcher_id(const char* label) { return ImGui::FindWindowByName("##launcher")->GetID(label); }
    LauncherTheme theme{};
    DorvikLauncherCGameInfo info{};
    DorvikLauncherCNetplayCallbacks np{};
    DorvikLauncherCModProvider mods{};
    // Declared last, so it is destroyed before the theme, info and callback structs that it may
    // point to.
    std::unique_ptr<LauncherModel> model;
};

}  // namespace

TEST_F(ShellFrameTest, ModsViewChoosesItsPages) {
    mods.feature_count = fake_feature_count;
    mods.feature_get = fake_feature_get;
    mods.feature_option_get = fake_feature_option_get;
    mods.feature_enable = fake_feature_enable;
    mods.feature_set_option = fake_feature_set_option;
    mods.load_error_count = fake_load_error_count;
    mods.load_error_get = fake_load_error_get;
    info.mods = &mods;
    make_model().view = LAUNCHER_VIEW_MODS;
    s_load_errors = 2;
    frame();
    EXPECT_EQ(s_features_drawn, 1) << "a provider with features opens on them";
    EXPECT_EQ(s_packages_drawn, 0);
    EXPECT_EQ(s_rom_patch_drawn, 0) << "no ROM patch offered";
    EXPECT_EQ(s_load_error_reads, 0) << "the failed packages stay folded until opened";
    model->mod_show_packages = 1;
    model->offers_rom_patch = 1;
    frame();
    EXPECT_EQ(s_packages_drawn, 1);
    EXPECT_EQ(s_rom_patch_drawn, 1);
    // Without the feature slots the packages page is the only one.
    mods.feature_set_option = nullptr;
    // Switched back to 0, so that the packages page in the next frame can only be due to the
    // missing slot. The counters are cumulative: packages goes from 1 to 2 and features stays at
    // 1.
    model->mod_show_packages = 0;
    frame();
    EXPECT_EQ(s_packages_drawn, 2);
    EXPECT_EQ(s_features_drawn, 1);
    // Without a provider only the ROM patch block is left.
    model->mods = nullptr;
    frame();
    // The sum stays at 2 + 1 = 3, so neither page was drawn in this frame. The ROM patch block has
    // been drawn in each frame since it was offered, which makes three.
    EXPECT_EQ(s_packages_drawn + s_features_drawn, 3);
    EXPECT_EQ(s_rom_patch_drawn, 3);
}

TEST_F(ShellFrameTest, NoDialogOpensWhileACommitRuns) {
    make_model().view = LAUNCHER_VIEW_SETTINGS;
    // The request is made once, before the two commit frames. The dialog opening afterwards shows
    // that the request is held back during the job and not dropped.
    model->restore_confirm_open = 1;
    frame(true);
    frame(true);
    const ImGuiID popup = launcher_id("Restore default settings?");
    EXPECT_FALSE(ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None));
    frame(false);
    EXPECT_TRUE(ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None))
        << "it opens on the first frame after the job";
}

int32_t s_account_offered = 1;
int32_t fake_account_available(void*) {
    return s_account_offered;
}

// The sign-in page moves on to the room list by itself once signed in, or
// once the lobby answered that it offers no sign-in; a failed sign-in on a
// lobby that offers one stays.
TEST_F(ShellFrameTest, TheSignInPageLeadsOnWithoutAnAccountToTheList) {
    info.netplay_available = 1;
    info.netplay = &np;
    np.account_available = fake_account_available;
    const struct {
        int32_t state, offered;
        int32_t view;
    } cases[] = {{2, 1, LAUNCHER_VIEW_NETPLAY}, {3, 0, LAUNCHER_VIEW_NETPLAY}, {3, 1, LAUNCHER_VIEW_SIGN_IN},
                 {0, 1, LAUNCHER_VIEW_SIGN_IN}};
    for (const auto& c : cases) {
        s_account_state = c.state;
        s_account_offered = c.offered;
        // A fresh model for each case keeps the view reached by the one before from leaking in. In
        // the last case the account has neither signed in nor failed, and the page stays.
        make_model().view = LAUNCHER_VIEW_SIGN_IN;
        frame();
        EXPECT_EQ(model->view, c.view) << c.state << " " << c.offered;
    }
    // SetUp does not reset these two globals, so the test puts back their starting values itself.
    s_account_state = 0;
    s_account_offered = 1;
}

TEST_F(ShellFrameTest, PlayerNameButtonPrefillsTheDialog) {
    info.netplay_available = 1;
    info.netplay = &np;
    make_model().view = LAUNCHER_VIEW_NETPLAY_MODE;
    std::snprintf(model->np_player_name, sizeof model->np_player_name, "%s", "Stored");
    // Right edge 1076 (padding 24): Back is 110 wide, the name button 170
    // left of it after a 6-unit gap, 6 below the header's top.
    const float x = 1076.0f - 110.0f - 6.0f - 85.0f, y = 24.0f + 6.0f + 17.0f;
    // The position works out at x = 875 and y = 47. A frame is drawn before the click because
    // ImGui finds the hovered window from what was laid out earlier.
    s_account_state = 0;
    frame();
    click(x, y);
    EXPECT_TRUE(launcher_net_dialogs().player_open);
    EXPECT_STREQ(launcher_net_dialogs().player_name, "Stored");
    // Cleared so that the second click has to open the dialog and fill in the name again. The view
    // changes too, and the button is expected at the same place in both.
    launcher_net_dialogs() = LauncherNetDialogs{};
    s_account_state = 2;
    model->view = LAUNCHER_VIEW_NETPLAY;
    frame();
    click(x, y);
    EXPECT_TRUE(launcher_net_dialogs().player_open);
    EXPECT_STREQ(launcher_net_dialogs().player_name, "discord_user") << "a signed-in account's name wins";
    s_account_state = 0;
}

TEST_F(ShellFrameTest, BackToPlayKeysFocusTheButtonBesidePlayAndTrace) {
    info.netplay_available = 1;
    info.netplay = &np;
    make_model();
    frame();
    // The variable is set after a frame has already been drawn, so a value looked up once at the
    // first frame would miss it.
    setenv("RO1V482_SETTINGS_ACTIONS_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    frame();
    // The release is drawn while stderr is still captured, so the check for a single line covers
    // that frame as well.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("RO1V482_SETTINGS_ACTIONS_TRACE");
    EXPECT_EQ(ImGui::GetFocusID(), launcher_id("NETPLAY")) << "the secondary button takes the focus when shown";
    EXPECT_TRUE(GImGui->NavCursorVisible);
    // A reverse search limited to position 0 is a starts-with test. Further down, the first
    // newline being the last character proves that there is exactly one line.
    EXPECT_EQ(err.rfind("[ro1v482-trace] play backspace=1 enter=0 space=0 rehome=1 focused_before=0 ", 0), 0u) << err;
    EXPECT_NE(err.find(" rom_present=0 rom_size=-- verify=0 "), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line, only on the frame the keys fired";
    // Inside a popup the keys do nothing.
    model->restore_confirm_open = 1;
    model->view = LAUNCHER_VIEW_SETTINGS;
    frame();
    frame();
    // The key was released earlier, so this is a new press and not a held key. By now two frames
    // have been drawn to get the popup up.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    frame();
    EXPECT_NE(ImGui::GetFocusID(), launcher_id("NETPLAY"));
}

TEST(LauncherShell, LobbyHeaderNamesTheEnabledFeatures) {
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    char label[160];
    launcher_lobby_mods_label(m.get(), label, sizeof label);
    EXPECT_STREQ(label, "LOBBY");
    DorvikLauncherCModProvider mods{};
    // Two slots are enough for the label, which needs only the count and the names. The provider
    // is put straight into the model, after initialisation.
    mods.feature_count = fake_feature_count;
    mods.feature_get = fake_feature_get;
    m->mods = &mods;
    const struct {
        std::vector<FakeFeature> features;
        const char* want;
    } cases[] = {
        {{}, "Mods: vanilla match"},
        {{{"Widescreen", false}}, "Mods: vanilla match"},
        {{{"Widescreen", false}, {"HD Fonts", true}}, "Mods: HD Fonts"},
        {{{"A", true}, {"B", false}, {"C", true}, {"D", true}}, "Mods: A +2 more"},
    };
    // The first enabled feature is named and the other enabled ones are counted. With A, C and D
    // on and B off this gives "A +2 more"; B is not counted.
    for (const auto& c : cases) {
        s_features = c.features;
        launcher_lobby_mods_label(m.get(), label, sizeof label);
        EXPECT_STREQ(label, c.want);
    }
    s_features.clear();
}

TEST_F(ShellFrameTest, JoinLobbyAnswersAndRemembersTheRoom) {
    info.netplay_available = 1;
    info.netplay = &np;
    make_model();
    // Only 7780 is free, so the search has to move past the 7778 named in its error text. The bind
    // address checked below must then carry 7780.
    launcher_udp_set_probe_for_test([](uint16_t port) { return port == 7780; });
    // This refers to the shared state itself, so the changes made by each join are visible through
    // it.
    LauncherNetDialogs& d = launcher_net_dialogs();
    d.lobby_index = 2;
    std::snprintf(d.password, sizeof d.password, "%s", "secret");
    s_lobby = DorvikLauncherCNetplayLobby{};
    std::snprintf(s_lobby.id, sizeof s_lobby.id, "%s", "lan:192.168.1.9:7777");
    s_lobby.max_players = 4;
    const struct {
        int32_t answer;
        const char* status;
    } failures[] = {{-2, "Incorrect password."},
                    {-3, "No LAN/Direct IP lobby at that address."},
                    {-9, "Could not join lobby."}};
    for (const auto& f : failures) {
        s_join_answer = f.answer;
        EXPECT_FALSE(launcher_join_lobby(model.get()));
        EXPECT_STREQ(d.status, f.status);
    }
    EXPECT_EQ(s_joined_id, "lan:192.168.1.9:7777");
    EXPECT_EQ(s_joined_password, "secret");
    EXPECT_EQ(s_joined_bind, "0.0.0.0:7780");
    s_join_answer = 0;
    EXPECT_TRUE(launcher_join_lobby(model.get()));
    // Success has to clear the text left by the last failure. For a LAN room the address is the
    // lobby id without its "lan:" prefix.
    EXPECT_EQ(d.status[0], '\0');
    EXPECT_TRUE(d.lan_room);
    EXPECT_STREQ(d.lan_address, "192.168.1.9:7777");
    EXPECT_EQ(model->np_room_limit, 4);
    // An online room with no limit of its own takes the model's.
    std::snprintf(s_lobby.id, sizeof s_lobby.id, "%s", "r-42");
    s_lobby.max_players = 0;
    EXPECT_TRUE(launcher_join_lobby(model.get()));
    EXPECT_FALSE(d.lan_room);
    EXPECT_EQ(model->np_room_limit, launcher_model_netplay_room_max_players(model.get(), 0));
    // An entry that cannot be read and a missing port.
    d.lobby_index = 5;
    // The join answer is still 0, so this failure can only come from the list entry. The index
    // then goes back to 2, which leaves the port as the one reason for the next failure.
    EXPECT_FALSE(launcher_join_lobby(model.get()));
    EXPECT_STREQ(d.status, "Could not join lobby.");
    d.lobby_index = 2;
    launcher_udp_set_probe_for_test([](uint16_t) { return false; });
    EXPECT_FALSE(launcher_join_lobby(model.get()));
    EXPECT_STREQ(d.status, "No free UDP port near 7778. Try again.");
}

namespace {
int32_t s_pending_clears = 0;
}  // namespace

TEST_F(ShellFrameTest, InARoomTheLobbyStillStartsOrRefusesAMatch) {
    info.netplay_available = 1;
    info.netplay = &np;
    info.media_noun = "Disc";
    np.in_lobby = [](void*) { return int32_t{1}; };
    // The launch stays pending until it is cleared once. The second frame must then find nothing
    // to refuse, and the exact match on stderr proves that the refusal was logged a single time.
    np.launch_pending = [](void*) { return int32_t{s_pending_clears == 0}; };
    np.clear_launch_pending = [](void*) { ++s_pending_clears; };
    np.fill_launch = [](void*, DorvikLauncherCNetplayLaunch* out) {
        out->valid = 1;
        return int32_t{1};
    };
    s_pending_clears = 0;
    make_model();
    testing::internal::CaptureStderr();
    frame();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified Disc selected\n");
    EXPECT_EQ(model->view, LAUNCHER_VIEW_LOBBY);
    EXPECT_STREQ(model->np_status, "Cannot start: select your Disc first.");
    EXPECT_EQ(s_pending_clears, 1);
    // The launch data was marked valid, yet without a verified disc the shell must not ask to exit
    // and start the match.
    EXPECT_EQ(model->exit_request, 0);
}
