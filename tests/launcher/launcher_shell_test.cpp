// The shell's pure parts: Play reasons in their order, the panel registry,
// layout thresholds, join answers and automatch texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_shell.h"

namespace {

std::string reason(const LauncherModel& m, int32_t* media_message = nullptr) {
    char out[1100];
    launcher_play_disabled_reason(&m, out, sizeof out, media_message);
    return out;
}

}  // namespace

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
    int32_t media_message = 0;
    EXPECT_EQ(reason(*m, &media_message), "Wrong region");
    EXPECT_EQ(media_message, 1);
    m->media_message[0] = '\0';
    m->media_noun = nullptr;
    EXPECT_EQ(reason(*m, &media_message), "Select a valid ROM first");
    EXPECT_EQ(media_message, 0);
}

TEST(LauncherShell, PanelRegistryLookups) {
    const LauncherPanel* all = launcher_panels_all();
    EXPECT_EQ(launcher_panel_find("game"), all);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    int n = 0;
    for (const LauncherPanel* p = all; p->id; ++p) ++n;
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(all[11].id, "controller_config");
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1) << "no avail: always";
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    const char* const list[] = {"game", "identity", "nope", nullptr};
    EXPECT_EQ(find_composed(list, "game", m.get()), all);
    EXPECT_EQ(find_composed(list, "controller", m.get()), nullptr) << "registered, not listed";
    EXPECT_EQ(find_composed(list, "nope", m.get()), nullptr) << "listed, not registered";
    EXPECT_EQ(find_composed(list, "identity", m.get()), nullptr) << "listed, not available";
}

TEST(LauncherShell, LayoutThresholds) {
    EXPECT_FALSE(launcher_dashboard_wide(819));
    EXPECT_TRUE(launcher_dashboard_wide(820));
    EXPECT_FALSE(launcher_dashboard_third_column(608 + 16 + 299, 16));
    EXPECT_TRUE(launcher_dashboard_third_column(608 + 16 + 300, 16));
}

TEST(LauncherShell, JoinDirectPortsAndAnswers) {
    for (const char* bad : {"", "0", "65536", "12a", "-1", "123456"}) EXPECT_FALSE(launcher_join_direct_port_ok(bad)) << bad;
    for (const char* good : {"1", "7777", "65535", "00080"}) EXPECT_TRUE(launcher_join_direct_port_ok(good)) << good;
    EXPECT_FALSE(launcher_join_direct_port_ok(nullptr));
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
    launcher_udp_set_probe_for_test([](uint16_t) { return false; });
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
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
    LauncherAutomatch queued{true, true, true, 1, 0, 75};
    launcher_automatch_label(queued, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Queued 1:15");
    EXPECT_STREQ(launcher_automatch_tip(queued), "Nobody else is waiting yet - click to leave");
    queued.pool = 3;
    EXPECT_STREQ(launcher_automatch_tip(queued), "Others are waiting in this queue - click to leave");
    const LauncherAutomatch offer{true, true, false, 2, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(offer), "Answer the match offer to continue");
    const LauncherAutomatch closed{true, false, false, 0, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(closed), "This lobby server does not offer automatch");
    const LauncherAutomatch idle{true, true, true, 0, 0, 0};
    EXPECT_STREQ(launcher_automatch_tip(idle), "Queue for a match against anyone else waiting");
}
