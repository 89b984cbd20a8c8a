#include "netplay/lobby/lobby_automatch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

PsxLobbyAutomatch g_am = [] {
    PsxLobbyAutomatch a{};
    a.latency_ms = -1;
    a.probe_socket = -1;
    return a;
}();

namespace {

struct AutomatchText {
    const char* code;
    const char* text;
};

constexpr AutomatchText kTexts[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a disc fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"mod_not_approved", "A mod exemption is not on this queue's approved list"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
};

bool under_way() {
    return g_am.queue_pending || g_am.state == LOBBY_AM_QUEUED || g_am.state == LOBBY_AM_FOUND ||
           g_am.state == LOBBY_AM_ACCEPTED;
}

void close_probe() {
    if (g_am.probe_socket >= 0) ::close(g_am.probe_socket);
    g_am.probe_socket = -1;
    g_am.probe_sent_ms = 0;
}

}  // namespace

void lobby_automatch_reset_idle(void) {
    g_am.ticket_id[0] = 0;
    g_am.match_id[0] = 0;
    g_am.state = LOBBY_AM_IDLE;
    g_am.queued_secs = 0;
    g_am.pool = 0;
    g_am.latency_reported = 0;
    g_am.queue_pending = 0;
    g_am.answer_deadline_ms = 0;
    g_am.found = PsxLobbyAutomatchFound{};
}

void lobby_automatch_reset(void) {
    lobby_automatch_reset_idle();
    close_probe();
    g_am.available = 0;
    g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    g_am.latency_ms = -1;
    g_am.automatch_room = 0;
}

void lobby_automatch_on_joined(void) {
    g_am.automatch_room = g_am.state == LOBBY_AM_FOUND || g_am.state == LOBBY_AM_ACCEPTED;
    lobby_automatch_reset_idle();
}

void lobby_automatch_on_leave(void) {
    lobby_automatch_reset_idle();
    g_am.automatch_room = 0;
}

bool lobby_automatch_error(const char* code, int32_t retry_secs) {
    if (!code || !under_way()) return false;
    char text[sizeof g_am.error] = "";
    if (std::strcmp(code, "cooldown") == 0) {
        if (retry_secs >= 1)
            std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", retry_secs);
        else
            std::snprintf(text, sizeof text, "Cooldown For Declining");
    } else {
        for (const AutomatchText& t : kTexts) {
            if (std::strcmp(t.code, code) == 0) std::snprintf(text, sizeof text, "%s", t.text);
        }
    }
    if (!text[0]) return false;
    g_am.state = LOBBY_AM_FAILED;
    g_am.queue_pending = 0;
    std::memcpy(g_am.error, text, sizeof text);
    std::fprintf(stderr, "psx_lobby: automatch failed: %s\n", g_am.error);
    return true;
}

extern "C" {

int psx_lobby_automatch_state(void) { return g_am.state; }
const char* psx_lobby_automatch_error(void) { return g_am.error; }
int psx_lobby_automatch_room(void) { return g_am.automatch_room; }
int psx_lobby_in_automatch_without_host(void) { return g_am.automatch_room ? 1 : 0; }

}  // extern "C"
