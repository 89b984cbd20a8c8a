/*
 * Keeps the player's match choices in shared globals and turns them into the capability record a
 * room carries. A changed choice is stored first and then published; publishing lays the choices
 * over the room's current record and reaches the lobby server only from the room's host. Reads go
 * the other way: the lobby room's record wins, and the stored choice answers when there is none.
 * The BIOS and memory-card offers travel separately through the lobby client.
 */
#include "netplay/frontend/np_caps.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "netplay/frontend/frontend_neighbours.h"
#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/session/netplay_neighbours.h"
#include "setup/bios_image.h"
#include "setup/bios_registry.h"
#include "setup/path_caches.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

// The getters return these two unclamped when no room record exists, so the defaults must lie
// inside the setters' ranges.
int32_t g_lnch_lobby_input_delay = 6;
int32_t g_lnch_lobby_input_prediction = 10;
int32_t g_lnch_rollback = 1;
int32_t g_lnch_relay_host = 1;
int32_t g_lnch_relay_via_ice = 1;
int32_t g_lnch_force_turn = 0;
int32_t g_lnch_force_input_relay = 0;
int32_t g_lnch_guest_memcard = 1;
PsxLobbyMemcardOffer g_lnch_memcard_offer{};
char g_lnch_session_bios[16] = {};
uint32_t g_lnch_session_bios_crc = 0;

namespace {

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The lobby server's room capabilities, when it has them.
const PsxLobbyMatchCaps* room_caps() {
    // In a LAN room this hides the lobby client's record, which makes the getters fall back to the
    // stored choices.
    if (ae_np_lan_mode()) return nullptr;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    return caps && caps->present ? caps : nullptr;
}

bool rollback_allowed() {
    return psx_mod_netplay_rollback_supported() != 0;
}

// Null settings mean that aspect, turbo loads and FMV skipping stay as the room already has them;
// only the stored choices are renewed.
void publish() {
    ae_np_push_match_caps(nullptr);
}

// The player's choices as every match carries them.
void apply_choices(PsxLobbyMatchCaps* c, const DorvikLauncherCSettings* s) {
    // Clamped again because the globals can be written from outside: a delay of 1 goes out as 2, a
    // prediction of 30 as 16.
    c->input_delay = clamp(g_lnch_lobby_input_delay, 2, 20);
    c->input_prediction = clamp(g_lnch_lobby_input_prediction, 2, 16);
    c->force_input_relay = g_lnch_force_input_relay;
    c->relay_host = g_lnch_relay_host;
    c->force_turn = g_lnch_force_turn;
    // Support is checked at sending time too, so a choice stored earlier cannot announce rollback
    // the loaded mods do not support.
    c->rollback = g_lnch_rollback && rollback_allowed() ? 1 : 0;
    c->multitap_analog = s ? s->MultitapAnalog : g_lnch_multitap_analog;
    c->guest_memcard = g_lnch_guest_memcard;
    // The launch record copies this flag, not the permission above, so publishing a permission
    // does not by itself put a guest's card in use.
    c->guest_memcard_active = 0;
}

// A retail image this build can boot, and its CRC-32.
bool usable_retail(const fs::path& path, uint32_t* crc) {
    return !path.empty() && retail_bios_backend_for_file(path, crc) != nullptr;
}

}  // namespace

extern "C" {

int32_t ae_np_input_delay_get(void*) {
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? clamp(c->input_delay, 2, 20) : g_lnch_lobby_input_delay;
}
int32_t ae_np_input_prediction_get(void*) {
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? clamp(c->input_prediction, 2, 16) : g_lnch_lobby_input_prediction;
}
int32_t ae_np_force_turn_get(void*) {
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? c->force_turn : g_lnch_force_turn;
}
int32_t ae_np_force_input_relay_get(void*) {
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? c->force_input_relay : g_lnch_force_input_relay;
}
int32_t ae_np_rollback_get(void*) {
    // Missing mod support outranks the room: the answer is 0 even when its record says 1.
    if (!rollback_allowed()) return 0;
    if (ae_np_lan_mode()) return g_lnch_rollback;
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? c->rollback : g_lnch_rollback;
}
int32_t ae_np_multitap_analog_get(void*) {
    if (g_force_digital_pads) return 0;
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? c->multitap_analog : g_lnch_multitap_analog;
}
int32_t ae_np_guest_memcard_get(void*) {
    // A LAN guest sees the host's decision, a LAN host its own.
    if (g_lnch_joined_lan) return ae_np_lan_guest_memcard_allowed();
    if (g_lnch_hosting_lan) return g_lnch_guest_memcard;
    const PsxLobbyMatchCaps* c = room_caps();
    return c ? c->guest_memcard : g_lnch_guest_memcard;
}
int32_t ae_np_relay_host_get(void*) {
    if (ae_np_lan_mode()) return 0;
    // The record counts only while in a lobby; before that the launcher shows the stored
    // preference.
    const PsxLobbyMatchCaps* c = psx_lobby_in_lobby() ? room_caps() : nullptr;
    return c ? c->relay_host : g_lnch_relay_host;
}
int32_t ae_np_relay_via_ice_get(void*) {
    if (ae_np_lan_mode() || !psx_lobby_ice_available()) return 0;
    const PsxLobbyMatchCaps* c = psx_lobby_in_lobby() ? room_caps() : nullptr;
    // Relaying through ICE needs a relaying host, so relay_host 0 with relay_via_ice 1 reads as 0.
    return c ? (c->relay_host && c->relay_via_ice ? 1 : 0) : g_lnch_relay_via_ice;
}

int32_t ae_np_input_delay_set(void*, int32_t frames) {
    // Out-of-range input is corrected, not refused: 25 is stored as 20 and the result is still 0.
    g_lnch_lobby_input_delay = clamp(frames, 2, 20);
    publish();
    return 0;
}
int32_t ae_np_input_prediction_set(void*, int32_t frames) {
    g_lnch_lobby_input_prediction = clamp(frames, 2, 16);
    publish();
    return 0;
}
int32_t ae_np_rollback_set(void*, int32_t flag) {
    g_lnch_rollback = flag && rollback_allowed() ? 1 : 0;
    publish();
    return 0;
}
int32_t ae_np_force_turn_set(void*, int32_t flag) {
    if (ae_np_lan_mode()) return 0;  // a LAN room has no TURN relays
    g_lnch_force_turn = flag ? 1 : 0;
    publish();
    return 0;
}
int32_t ae_np_force_input_relay_set(void*, int32_t flag) {
    g_lnch_force_input_relay = flag ? 1 : 0;
    publish();
    return 0;
}
int32_t ae_np_multitap_analog_set(void*, int32_t flag) {
    g_lnch_multitap_analog = flag && !g_force_digital_pads ? 1 : 0;
    publish();
    return 0;
}
int32_t ae_np_relay_host_set(void*, int32_t flag) {
    g_lnch_relay_host = flag ? 1 : 0;
    // The preference is handed over in LAN mode as well, so it is in place for a later lobby room.
    psx_lobby_set_relay_host_pref(g_lnch_relay_host);
    if (!ae_np_lan_mode()) publish();
    return 0;
}
int32_t ae_np_relay_via_ice_set(void*, int32_t flag) {
    g_lnch_relay_via_ice = flag ? 1 : 0;
    // apply_choices does not copy this flag; this call is what gives it to the lobby client.
    psx_lobby_set_relay_via_ice_pref(g_lnch_relay_via_ice);
    if (!ae_np_lan_mode()) publish();
    return 0;
}
int32_t ae_np_guest_memcard_set(void*, int32_t flag) {
    if (g_lnch_joined_lan) return -1;
    if (g_lnch_hosting_lan) {
        g_lnch_guest_memcard = flag ? 1 : 0;
        ae_np_lan_send_update();
        return 0;
    }
    // Only a guest inside a room is refused. Outside a room the choice is stored, and publishing
    // then returns without sending.
    if (psx_lobby_in_lobby() && !psx_lobby_is_host()) return -1;
    g_lnch_guest_memcard = flag ? 1 : 0;
    publish();
    return 0;
}
int32_t ae_np_memcard_offer_set(void*, int32_t has_card, int32_t share) {
    // With a stored share of 1, a share of -1 keeps 1, while 0 clears it.
    PsxLobbyMemcardOffer offer{1, has_card ? 1 : 0, share >= 0 ? (share ? 1 : 0) : g_lnch_memcard_offer.share};
    // Testing present makes the first offer count as a change even when both its flags are 0. A
    // repeated offer stops before the room is told, so polling does not resend ready.
    const bool same = g_lnch_memcard_offer.present && g_lnch_memcard_offer.has_card == offer.has_card &&
                      g_lnch_memcard_offer.share == offer.share;
    g_lnch_memcard_offer = offer;
    psx_lobby_set_memcard_offer(&offer);
    if (same) return 0;
    if (ae_np_lan_mode()) {
        ae_np_lan_memcard_offer_changed();
    } else if (psx_lobby_in_lobby()) {
        psx_lobby_set_ready(1);  // the ready op carries the offer
    }
    return 0;
}
void ae_np_push_match_caps_cb(void*) {
    publish();
}

PsxLobbyMatchCaps ae_netplay_caps_from_settings(const DorvikLauncherCSettings* s) {
    PsxLobbyMatchCaps c{};
    c.present = 1;
    const int32_t aspect = s ? s->DisplayAspect : 0;
    // Setting 1 gives 16:9, 2 gives 21:9, and everything else, null settings included, gives 4:3.
    c.aspect_num = aspect == 1 ? 16 : aspect == 2 ? 21 : 4;
    c.aspect_den = aspect == 1 || aspect == 2 ? 9 : 3;
    // Runs after the aspect is set, so the title can adjust it, and before the lines below, whose
    // values therefore win.
    title_netplay_fix_caps_view(&c);
    c.turbo_loads = s ? s->TurboLoads : 0;
    c.auto_skip_fmv = s ? s->SkipFmv : 0;
    apply_choices(&c, s);
    // A failed mod plan is wiped so that no half-filled list remains, and the record is still
    // returned. ae_np_push_match_caps treats the same failure differently and sends nothing.
    if (g_netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&c)) {
        std::memset(c.mod_plan_fp, 0, sizeof c.mod_plan_fp);
        c.mod_count = 0;
        std::memset(c.mods, 0, sizeof c.mods);
    }
    return c;
}

void ae_np_push_match_caps(const DorvikLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) {
        if (g_netplay_content_negotiation) ae_np_lan_publish_caps(settings);
        return;
    }
    if (g_lnch_joined_lan || !psx_lobby_in_lobby() || !psx_lobby_is_host()) return;
    const PsxLobbyMatchCaps* room = room_caps();
    // Starting from the room's record preserves the fields apply_choices does not touch.
    PsxLobbyMatchCaps c = room ? *room : ae_netplay_caps_from_settings(settings);
    c.present = 1;
    apply_choices(&c, settings);
    if (g_netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&c)) {
        std::fprintf(stderr, "quelvaron: cannot publish lobby mod plan: %s\n", g_lnch_mod_plan_error.c_str());
        return;
    }
    ae_np_refresh_mod_offer();
    psx_lobby_set_match_caps(&c);
}

void ae_np_refresh_bios_offer(const char* bios_path) {
    PsxLobbyBiosOffer offer{};
    offer.present = 1;
    offer.can_openbios = s_openbios_allowed && psx_bios_bundled() ? 1 : 0;
    const char* argv0 = host_program_path();
    const bool given = bios_path && *bios_path;
    // Without a given path the cached one is already the choice, which is why the second lookup
    // below runs only when a path was given.
    const fs::path chosen = given ? resolve_bios_path(bios_path, argv0) : read_cached_path(argv0, "bios.cfg");
    uint32_t crc = 0;
    const bool chosen_retail = usable_retail(chosen, &crc);
    bool found = chosen_retail;
    if (!found && given) found = usable_retail(read_cached_path(argv0, "bios.cfg"), &crc);
    // Last resort after the given and the cached path. The first usable image ends the search and
    // supplies the CRC.
    if (!found) found = usable_retail(discover_retail_bios_near(argv0), &crc);
    offer.has_scph1001 = found && psx_bios_has_selectable() ? 1 : 0;
    offer.retail_crc = offer.has_scph1001 ? crc : 0;
    // Retail is preferred only when the chosen file itself is retail, or when OpenBIOS cannot run
    // and retail can. An image merely discovered nearby is offered, but OpenBIOS stays preferred
    // if available.
    offer.prefers_openbios = chosen_retail || (!offer.can_openbios && offer.has_scph1001) ? 0 : 1;
    psx_lobby_set_bios_offer(&offer);
}

void ae_np_set_session_bios_token(const char* token, uint32_t crc) {
    g_lnch_session_bios[0] = 0;
    g_lnch_session_bios_crc = 0;
    if (!token) return;
    // Only the two exact names pass. Any other token leaves the session BIOS empty, which
    // ae_np_fill_launch reports as the peer's own BIOS.
    const bool retail = std::strcmp(token, "scph1001") == 0;
    if (!retail && std::strcmp(token, "openbios") != 0) return;
    std::snprintf(g_lnch_session_bios, sizeof g_lnch_session_bios, "%s", token);
    if (retail) g_lnch_session_bios_crc = crc;
}

void ae_np_log_settled_bios(const char* label) {
    // A retail token with CRC 0 takes the short form below, since there is no image to describe.
    if (std::strcmp(g_lnch_session_bios, "scph1001") == 0 && g_lnch_session_bios_crc != 0) {
        char name[64];
        netplay_bios_describe_crc(g_lnch_session_bios_crc, name, sizeof name);
        std::printf("quelvaron: %s settled session BIOS = %s (retail %s, crc %08x)\n", label, g_lnch_session_bios, name,
                    g_lnch_session_bios_crc);
    } else {
        std::printf("quelvaron: %s settled session BIOS = %s\n", label,
                    g_lnch_session_bios[0] ? g_lnch_session_bios : "openbios");
    }
}

}  // extern "C"
