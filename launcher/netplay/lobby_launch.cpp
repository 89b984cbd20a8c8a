/*
 * Links the lobby callbacks to the launcher model: error codes become a status text or a reopened
 * name dialog, a match that is ready becomes stored launch data plus an exit request, and the
 * moderation block list is sent to the lobby. The functions that take the model return quietly
 * when a callback they depend on is missing, so they can be called before a lobby exists. File
 * statics remember the last refused mod commit and the last block list sent, which keeps repeated
 * calls from repeating that work.
 */
#include "launcher/netplay/lobby_launch.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/pages/play.h"
#include "launcher/shell/launcher_modal.h"

namespace {

struct CodeText {
    const char* code;
    const char* text;
};

// Searched by exact match before the relay texts and the cooldown case, so an entry here overrides
// both.
constexpr CodeText kCodes[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy dorvik-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

double steady_now() {
    using namespace std::chrono;
    // A steady clock keeps the retry wait right when the system time is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double (*s_now)(void) = steady_now;

// The last refused mod commit: what it was asked with and when. A refusal
// is asked again when the match or the game file changed, else after a
// second, so a failing provider is not re-planned on every frame.
struct RefusedCommit {
    // While this is false the other fields mean nothing and no commit is held back.
    bool valid;
    double at;
    DorvikLauncherCNetplayLaunch launch;
    std::string rom;
} s_refused{};

constexpr double kCommitRetrySeconds = 1.0;

// Compares the launch data byte for byte, so any change in it lets the commit be asked again at
// once. rom must not be null.
bool same_refused_commit(const DorvikLauncherCNetplayLaunch& launch, const char* rom) {
    return s_refused.valid && std::memcmp(&s_refused.launch, &launch, sizeof launch) == 0 && s_refused.rom == rom;
}

// The block list last sent and whether it went on the current connection.
bool s_was_connected = false;
std::string s_last;

// Only the size of the first attempt, not a limit on the list.
constexpr size_t kBlocksFirstTry = 10496;

std::string blocked_list() {
    std::vector<char> buffer(kBlocksFirstTry);
    const size_t need = dorvik_moderation_blocked_list(buffer.data(), buffer.size());
    // The returned length leaves out the NUL, so a length equal to the buffer size does not fit
    // either: 10495 fits in 10496 bytes, while 10496 leads to a second call with 10497.
    if (need >= buffer.size()) {
        buffer.assign(need + 1, '\0');
        dorvik_moderation_blocked_list(buffer.data(), buffer.size());
    }
    return buffer.data();
}

}  // namespace

// Tries the fixed table, then the relay texts, then the cooldown case; an unknown code is shown as
// it is. code must not be null, automatch_error may be, and a text too long for out is cut.
void np_lobby_error_text(const char* code, int32_t via_ice, const char* automatch_error, char* out, size_t size) {
    for (const CodeText& c : kCodes) {
        if (std::strcmp(code, c.code) == 0) {
            std::snprintf(out, size, "%s", c.text);
            return;
        }
    }
    if (const char* relay = launcher_model_relay_error_text(code, via_ice)) {
        std::snprintf(out, size, "%s", relay);
    } else if (std::strcmp(code, "cooldown") == 0) {
        std::snprintf(out, size, "Matchmaking: %s",
                      automatch_error && *automatch_error ? automatch_error : "Cooldown For Declining");
    } else {
        std::snprintf(out, size, "Lobby error: %s", code);
    }
}

void np_lobby_set_clock(double (*now)(void)) {
    // Null brings back the real clock.
    s_now = now ? now : steady_now;
}

void np_lobby_reset_for_test(void) {
    s_refused = RefusedCommit{};
    s_was_connected = false;
    s_last.clear();
}

extern "C" {

// Takes one pending error, routes it and clears it. The two name errors go to their own field and
// reopen the dialog where the name can be changed; the rest end up in np_status.
void np_ingest_last_error(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np) {
    if (!m || !np || !np->last_error) return;
    const char* got = np->last_error(np->user);
    if (!got || !*got) return;
    const std::string code = got;  // the lobby may reuse its buffer once cleared
    if (code == "name_rejected") {
        std::snprintf(m->player_name_error, sizeof m->player_name_error, "%s",
                      "That name can't be used. Please pick another one.");
        m->np_player_name[0] = '\0';
        launcher_net_dialogs().player_open = true;
        m->player_modal_prompted = 1;
    } else if (code == "lobby_name_rejected") {
        std::snprintf(m->host_name_error, sizeof m->host_name_error, "%s",
                      "That lobby name can't be used. Please rename the lobby.");
        m->open_host_modal = 1;
    } else {
        const int32_t via_ice = np->relay_via_ice_get ? np->relay_via_ice_get(np->user) : 0;
        const char* automatch = np->automatch_error ? np->automatch_error(np->user) : nullptr;
        np_lobby_error_text(code.c_str(), via_ice != 0, automatch, m->np_status, sizeof m->np_status);
    }
    // Comes last because the lookups above still ask the lobby about this error. Left uncleared,
    // it could be taken again on the next call and reopen a dialog the player had closed.
    if (np->clear_last_error) np->clear_last_error(np->user);
}

// Does nothing until the lobby hands over valid launch data. Then the game file is checked, the
// mods are committed, the data is stored and the launcher is asked to exit; a failure at either
// check leaves exit_request untouched.
void np_try_launch(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m ? m->netplay : nullptr;
    if (!m || !m->netplay_available || !np || !np->fill_launch) return;
    DorvikLauncherCNetplayLaunch launch{};
    if (!np->fill_launch(np->user, &launch) || !launch.valid) return;
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(m->np_status, sizeof m->np_status, "Cannot start: select your %s first.", noun);
        // Drops the pending launch, unlike a refused mod commit below, which leaves it pending so
        // that it can be retried.
        if (np->clear_launch_pending) np->clear_launch_pending(np->user);
        return;
    }
    const DorvikLauncherCModProvider* p = m->mods;
    if (p && p->commit_netplay) {
        const char* rom = launcher_model_rom_path(m);
        // Both the comparison and the copy into s_refused.rom need a real string.
        if (!rom) rom = "";
        // After a refusal at 10.0, a call at 10.4 with the same match and file returns here, and
        // one at 11.0 asks the provider again.
        if (same_refused_commit(launch, rom) && s_now() - s_refused.at < kCommitRetrySeconds) return;
        if (!p->commit_netplay(p->user, rom)) {
            // Runs before the status is built, since that text is taken from mod_status when it is
            // not empty.
            mod_note_error(m);
            std::snprintf(m->np_status, sizeof m->np_status, "Cannot start: %s",
                          m->mod_status[0] ? m->mod_status : "this lobby's mods could not be applied on this machine.");
            s_refused.valid = true;
            s_refused.at = s_now();
            s_refused.launch = launch;
            s_refused.rom = rom;
            return;
        }
    }
    // Forgets an earlier refusal, so it cannot delay a later commit.
    s_refused.valid = false;
    // The size is that of the destination, so launch has to be at least as large and laid out the
    // same way.
    std::memcpy(&m->settings.NetplayLaunch, &launch, sizeof m->settings.NetplayLaunch);
    if (np->clear_launch_pending) np->clear_launch_pending(np->user);
    m->exit_request = 1;
}

void np_push_blocks(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m ? m->netplay : nullptr;
    if (!m || !m->netplay_available || !np || !np->set_blocks) return;
    if (!np->connected || !np->connected(np->user)) {
        // Forgetting the connection makes the next connected call send the list again even if it
        // has not changed. A missing connected callback counts as not connected.
        s_was_connected = false;
        return;
    }
    std::string text = blocked_list();
    if (s_was_connected && text == s_last) return;
    s_was_connected = true;
    s_last = std::move(text);
    // Sends from s_last because text has just been moved from. An empty list is sent too, which is
    // how removing the last block reaches the lobby.
    np->set_blocks(np->user, s_last.c_str());
}

}  // extern "C"
