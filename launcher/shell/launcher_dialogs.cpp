/*
 * Draws the launcher's modal dialogs and turns their buttons into model, netplay and moderation
 * calls. draw_shell_dialogs visits the dialogs in turn, and those defined here show while an open
 * flag is set in the model or in the shared LauncherNetDialogs state. Both join dialogs end in
 * launcher_join_with_local_port, which picks a local UDP port before calling the netplay callback.
 * They also share one password and one status text, so a failed join leaves its dialog open with
 * the reason shown on the next draw.
 */
#include "launcher/shell/launcher_dialogs.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_options.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_modals.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

const char* kRetailNote =
    "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and rebuild "
    "the game binary with your current disc and toolchain.";

bool has_text(const char* s) {
    return s && *s;
}

// Opens the modal when `open` and draws it centred; true while it shows.
bool begin_modal(const char* name, bool open, float width = 0.0f) {
    // A true result obliges the caller to finish with ImGui::EndPopup; after false it must not
    // call it.
    return launcher_begin_modal(name, open, width, true);
}

void wrapped(float width, const RuvColor& c, const char* text) {
    launcher_wrapped_text(width, c, text);
}

// Generating needs a game that offers setup, a chosen disc and at least one of the two generator
// hooks; a model without game info gives false.
bool generate_enabled(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = m->info;
    return m->offers_setup && m->media_path[0] && g && (g->prepare_generate || g->generate_sources);
}

// The BIOS switch and the Play prompt share their buttons.
void bios_buttons(LauncherModel* m, const LauncherTheme& t, bool play) {
    // Preparing the BIOS takes precedence over generating sources. The label follows this choice,
    // while the accept call is the same for both and depends only on which dialog is asking.
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    const bool can = prepare || generate_enabled(m);
    // can is worked out once and not changed by the click handlers, so BeginDisabled and
    // EndDisabled stay paired even when a button alters the model.
    if (!can) ImGui::BeginDisabled();
    const char* label = prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6";
    if (launcher_button(label, ImVec2(200, 32))) {
        if (play) launcher_model_bios_play_generate(m);
        else launcher_model_bios_confirm_accept(m);
    }
    if (!can) {
        ImGui::EndDisabled();
        // The blocker text is asked for only while the main button is greyed out, and a null
        // answer shows nothing.
        if (const char* why = launcher_model_setup_bios_regen_blocker(m)) wrapped(420, t.warning, why);
    }
    if (launcher_model_bundled_bios_offered(m)) {
        ImGui::SameLine();
        if (launcher_button("Use OpenBIOS", ImVec2(130, 32))) {
            if (play) {
                launcher_model_bios_play_use_openbios(m);
            } else {
                // The switch dialog drops its pending choice first and then sets the path; the
                // Play prompt has a single model call for the same button.
                launcher_model_bios_confirm_cancel(m);
                launcher_model_set_bios_path(m, "");
            }
        }
    }
    ImGui::SameLine();
    if (launcher_button("Cancel", ImVec2(100, 32))) {
        if (play) launcher_model_bios_play_cancel(m);
        else launcher_model_bios_confirm_cancel(m);
    }
}

void switch_bios(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
    if (launcher_model_bios_prepare_available(m)) {
        wrapped(420, t.text, launcher_model_bios_prepare_note(m));
    } else {
        char note[512];
        // The OpenBIOS sentence is added under the same test that makes bios_buttons show the
        // OpenBIOS button, so the note does not mention a button that is absent.
        std::snprintf(note, sizeof note, "%s%s", kRetailNote,
                      launcher_model_bundled_bios_offered(m)
                          ? " OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead."
                          : "");
        wrapped(420, t.text, note);
    }
    // An empty pending path stands for OpenBIOS here, as an empty BiosPath does in the Play
    // prompt.
    if (m->bios_pending_path[0]) ImGui::Text("Selected: %s", m->bios_pending_path);
    else ImGui::TextUnformatted("Selected: OpenBIOS");
    bios_buttons(m, t, false);
    ImGui::EndPopup();
}

void bios_play_prompt(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    // The text is chosen by the tests bios_buttons uses: a prepare note comes first, then the
    // generate wording with or without the OpenBIOS choice. Change the two together, or the prompt
    // will describe buttons it does not draw.
    const char* text = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m)
                       : launcher_model_bundled_bios_offered(m)
                           ? "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and "
                             "keep the current selection."
                           : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), or cancel and keep the current selection.";
    wrapped(440, t.text, text);
    if (m->settings.BiosPath[0]) ImGui::Text("Current selection: %s", m->settings.BiosPath);
    else ImGui::TextUnformatted("Current selection: OpenBIOS");
    bios_buttons(m, t, true);
    ImGui::EndPopup();
}

// The two confirmations have separate flags in the model and do not depend on each other. Drawing
// them starts no work; the training or the rebuild is requested only through the accept call of
// the dialog concerned.
void fmv_dialogs(LauncherModel* m, const LauncherTheme& t) {
    if (begin_modal("Optimize FMV Playback?", m->pgo_confirm_open)) {
        wrapped(
            460, t.text,
            "This closes the launcher and builds an instrumented binary, then trains it: the game runs on "
            "the "
            "chosen disc for about three minutes without a window, recording where its time goes. Then it "
            "rebuilds the game with those profiles. Existing generated C is reused; the setup wizard is not "
            "run.");
        wrapped(
            460, t.warning,
            "Expect several minutes. A window of its own follows the builds and the training and starts the "
            "optimized game when they are done, or shows why they failed.");
        wrapped(460, t.text_muted, "Each peer may run this independently for rollback netplay. Digests must still match.");
        if (launcher_button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (launcher_button("Cancel", ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
        ImGui::EndPopup();
    }
    if (begin_modal("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) {
        wrapped(460, t.text,
                "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
                "It does not disable load-delay and does not run PGO training.");
        wrapped(460, t.warning,
                "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.");
        wrapped(460, t.text_muted, "Both peers need the same load_charge_batch setting for matching rollback digests.");
        if (launcher_button("Generate & rebuild", ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
        ImGui::SameLine();
        if (launcher_button("Cancel", ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
        ImGui::EndPopup();
    }
}

// The boot choice is passed on only by the confirm button. The text names the command-line switch
// and the config entry because the launcher window will not be there to undo it.
void skip_launcher(LauncherModel* m, const LauncherTheme& t) {
    if (begin_modal("Skip the launcher on boot?", m->skip_launcher_confirm)) {
        wrapped(440, t.text,
                "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                "\"SkipLauncher = 0\" in config.ini to bring it back.");
        if (launcher_button("Cancel", ImVec2(120, 0))) launcher_model_skip_cancel(m);
        ImGui::SameLine();
        if (launcher_button("Skip on Boot", ImVec2(140, 0))) launcher_model_skip_confirm(m);
        ImGui::EndPopup();
    }
}

// Both buttons only report to the model, which owns the open flag and the reset itself.
void restore_defaults(LauncherModel* m, const LauncherTheme& t) {
    if (begin_modal("Restore default settings?", m->restore_confirm_open)) {
        wrapped(440, t.text,
                "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                "states are not changed.");
        if (launcher_button("Cancel", ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
        ImGui::SameLine();
        if (launcher_button("Restore Defaults", ImVec2(150, 0))) launcher_model_restore_defaults(m);
        ImGui::EndPopup();
    }
}

// The field edits d.lobby_url, a copy apart from m->np_server, so typing has no effect on the
// server in use until Save or Enter copies it over.
void network_settings(LauncherModel* m) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (!begin_modal("Network Settings", d.network_open, 520)) return;
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    ImGui::TextDisabled("Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // With this flag InputText returns true when Enter is pressed, not on each edit, so Enter can
    // act as Save.
    const bool enter = ImGui::InputText("##lobby_server_url", d.lobby_url, sizeof d.lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (launcher_button("Cancel", ImVec2(120, 0))) {
        // Cancel leaves m->np_server alone and refills the edit field from the callback's default
        // URL, or empties it when there is none.
        const char* url = np && np->default_url ? np->default_url(np->user) : nullptr;
        std::snprintf(d.lobby_url, sizeof d.lobby_url, "%s", url ? url : "");
        d.network_open = false;
    }
    ImGui::SameLine();
    // Taken after the Cancel handler, which may have changed the field, and kept for the closing
    // EndDisabled, so the pair matches.
    const bool empty = !d.lobby_url[0];
    if (empty) ImGui::BeginDisabled();
    // Greying out the button does not stop Enter in the text field, hence the second test for an
    // empty URL.
    if ((launcher_button("Save", ImVec2(120, 0)) || enter) && !empty) {
        // The URL is stored and handed to the callback before the settings are saved, and
        // connecting comes last so that it follows the change of server.
        std::snprintf(m->np_server, sizeof m->np_server, "%s", d.lobby_url);
        if (np && np->set_lobby_url) np->set_lobby_url(np->user, m->np_server);
        np_save_network_settings(m);
        np_connect_and_list(m);
        d.network_open = false;
    }
    if (empty) ImGui::EndDisabled();
    ImGui::EndPopup();
}

void join_direct(LauncherModel* m, const LauncherTheme& t) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (!begin_modal("Join Direct", d.join_direct_open)) return;
    wrapped(520, t.text,
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must choose LAN / Direct IP, press Host Lobby and keep the "
            "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Velk) lobbies: join from the server list instead.");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Host IP", d.host, sizeof d.host);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("Port", d.port, sizeof d.port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Password (optional)", d.password, sizeof d.password, ImGuiInputTextFlags_Password);
    if (d.status[0]) wrapped(520, t.warning, d.status);
    if (launcher_button("Cancel", ImVec2(120, 0))) d.join_direct_open = false;
    ImGui::SameLine();
    // The button needs a host and an accepted port. Neither is altered by the join below, so the
    // value still holds at EndDisabled.
    const bool ok = d.host[0] && launcher_join_direct_port_ok(d.port);
    if (!ok) ImGui::BeginDisabled();
    if (launcher_button("Join Direct", ImVec2(140, 0))) {
        char id[96];
        // Host "pc1" and port "7778" give "lan:pc1:7778", the form whose prefix
        // launcher_join_lobby also recognises.
        std::snprintf(id, sizeof id, "lan:%s:%s", d.host, d.port);
        const int32_t r = launcher_join_with_local_port(m, id, d.password);
        // 0 means joined. 1 means no local port was found and d.status already says so, so only
        // other codes are turned into text here.
        if (r == 0) {
            d.lan_room = true;
            std::snprintf(d.lan_address, sizeof d.lan_address, "%s:%s", d.host, d.port);
            // The second argument is 1 for a LAN room, as in launcher_join_lobby, which passes 0
            // for online ones.
            m->np_room_limit = launcher_model_netplay_room_max_players(m, 1);
            d.status[0] = '\0';
            d.join_direct_open = false;
        } else if (r != 1) {
            std::snprintf(d.status, sizeof d.status, "%s", launcher_join_error_text(r, true));
        }
    }
    if (!ok) ImGui::EndDisabled();
    ImGui::EndPopup();
}

void join_lobby(LauncherModel* m, const LauncherTheme& t) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (!begin_modal("Join Lobby", d.join_lobby_open)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("Password", d.password, sizeof d.password, ImGuiInputTextFlags_Password);
    if (d.status[0]) wrapped(520, t.warning, d.status);
    if (launcher_button("Cancel", ImVec2(120, 0))) d.join_lobby_open = false;
    ImGui::SameLine();
    // The dialog closes only on success. After a failure launcher_join_lobby has filled d.status,
    // which the next draw shows above the buttons.
    if (launcher_button("Join", ImVec2(120, 0)) && launcher_join_lobby(m)) d.join_lobby_open = false;
    ImGui::EndPopup();
}

// The listed players with their level and a Remove button; a removal moves
// the last entry into its slot, so the table stops for this frame.
void moderation_table(const LauncherTheme& t) {
    ImGui::TextWrapped("%s", "Names are only labels -- the list follows the account, so renaming does not escape it.");
    if (!ImGui::BeginTable("##mod_list", 3)) return;
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
    // The count is read again on each pass, and a failed read ends the table early but still
    // reaches EndTable.
    for (int32_t i = 0; i < dorvik_moderation_count(); ++i) {
        char id[kModerationIdBytes];
        char label[kModerationLabelBytes];
        int32_t level = 0;
        if (!dorvik_moderation_get(i, id, sizeof id, label, sizeof label, &level)) break;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[80];
        // An entry without a label is still listed under a placeholder, so it can be removed.
        np_emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        if (level == 2) ImGui::TextColored(ruv(t.warning), "%s", "Blocked");
        else ImGui::TextColored(ruv(t.text_muted), "%s", "Ignored");
        ImGui::TableNextColumn();
        // The Remove buttons share one label, so the row index is pushed to give each its own
        // ImGui id. It is popped before the removal is acted on, which keeps the id stack balanced
        // across the break.
        ImGui::PushID(i);
        const bool removed = launcher_button("Remove", ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
            // Level 0 takes the account off the list; it is found by id, so no label is passed.
            dorvik_moderation_set(id, nullptr, 0);
            break;
        }
    }
    ImGui::EndTable();
}

void ignore_list(const LauncherTheme& t) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (!begin_modal("Ignored & Blocked", d.ignore_list_open, 520)) return;
    if (dorvik_moderation_count() == 0) {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextColored(ruv(t.text_muted), "Right-click a player's name to add one.");
    } else {
        moderation_table(t);
    }
    if (launcher_button("Close", ImVec2(120, 0))) d.ignore_list_open = false;
    ImGui::EndPopup();
}

}  // namespace

// -2 is a wrong password and -3 means no host or lobby was found at the address; other codes get a
// general message. direct selects the wording for the Join Direct dialog. The results are string
// literals, so callers need not free them.
const char* launcher_join_error_text(int32_t code, bool direct) {
    if (code == -2) return "Incorrect password.";
    if (code == -3)
        return direct ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                        "and the firewall allows the game port."
                      : "No LAN/Direct IP lobby at that address.";
    return direct ? "Could not join (lobby full, already started, or game/version mismatch)." : "Could not join lobby.";
}

// The row at d.lobby_index is fetched again at join time. On false, d.status holds the reason; on
// true it is cleared and the room's LAN flag, address and player limit are set.
bool launcher_join_lobby(LauncherModel* m) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    DorvikLauncherCNetplayLobby lobby{};
    if (!np || !np->list_get || !np->list_get(np->user, d.lobby_index, &lobby)) {
        std::snprintf(d.status, sizeof d.status, "%s", launcher_join_error_text(-1, false));
        return false;
    }
    // The id comes from a callback, and the comparison and formatting below need a terminated
    // string.
    lobby.id[sizeof lobby.id - 1] = '\0';
    const int32_t r = launcher_join_with_local_port(m, lobby.id, d.password);
    // The port helper has already written its own message, which the general error text would
    // overwrite.
    if (r == 1) return false;
    if (r != 0) {
        std::snprintf(d.status, sizeof d.status, "%s", launcher_join_error_text(r, false));
        return false;
    }
    d.lan_room = std::strncmp(lobby.id, "lan:", 4) == 0;
    // "lan:pc1:7778" leaves "pc1:7778"; an online lobby clears the address, so none is left from
    // an earlier LAN room.
    std::snprintf(d.lan_address, sizeof d.lan_address, "%s", d.lan_room ? lobby.id + 4 : "");
    // A lobby limit of 4 is used as it is, while 0 or 1 falls back to the model's limit for that
    // kind of room.
    m->np_room_limit =
        lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, d.lan_room ? 1 : 0);
    d.status[0] = '\0';
    return true;
}

// Returns 0 when joined, 1 when no local port could be prepared, -1 without a join callback, and
// otherwise the callback's own code. Callers treat 1 as "message already shown", so a join
// callback should not use it for another failure. A null password is sent as an empty one.
int32_t launcher_join_with_local_port(LauncherModel* m, const char* lobby_id, const char* password) {
    char bind[32];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        LauncherNetDialogs& d = launcher_net_dialogs();
        std::snprintf(d.status, sizeof d.status, "No free UDP port near 7778. Try again.");
        return 1;
    }
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (!np || !np->join) return -1;
    return np->join(np->user, lobby_id, password ? password : "", bind);
}

// Belongs inside an ImGui frame and needs a non-null model. It is called on every frame while a
// dialog may show, because the dialogs keep their open state in flags and are drawn afresh each
// time. A flag set by one dialog can be seen in the same pass by those after it, but only in the
// next pass by those before it.
void draw_shell_dialogs(LauncherModel* m, const LauncherTheme& t) {
    draw_setup_wizard_modal(m, &t);
    switch_bios(m, t);
    bios_play_prompt(m, t);
    fmv_dialogs(m, t);
    skip_launcher(m, t);
    draw_netplay_player_modal(m, &t);
    network_settings(m);
    draw_netplay_host_modal(m, &t);
    join_lobby(m, t);
    join_direct(m, t);
    draw_netplay_automatch_modal(m, &t);
    ignore_list(t);
    draw_netplay_report_modal(m, &t);
    restore_defaults(m, t);
}
