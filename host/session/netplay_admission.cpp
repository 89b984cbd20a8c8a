/*
 * Decides whether an online match may start and, if so, starts the netplay session. The admission
 * settles the disc, the listening address, the local player and seat count, the content
 * fingerprint and the seat's device in that order, then starts the session with the finished
 * configuration. A result of -1 means the host goes on; any other value is the exit code of a
 * refused start. Seat and session-start failures depend on g_netplay_from_lobby: outside the lobby
 * they refuse the start, from the lobby they ask for a soft exit, store the reason text and still
 * answer -1.
 */
#include "host/session/netplay_admission.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/session/session_neighbours.h"
#include "host/video/host_look.h"
#include "netplay/session/netplay_frame.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/machine/cpu_timing.h"
#include "setup/disc/disc_neighbours.h"

extern "C" {
int32_t g_netplay_from_lobby = 0;
int32_t s_netplay_present_sim_watermark = 0;
}
std::string g_netplay_exit_reason_text;

namespace {

constexpr size_t kPlanFpDigits = 64;
// Every peer uses the same placeholder when there is no plan fingerprint.
constexpr char kPlaceholderFp[] = "7175656c7661726f6e2d6e6574706c61792d6e6f2d706c616e00000000000000";
// sizeof counts the terminating null as well as the 64 digits, hence the + 1.
static_assert(sizeof kPlaceholderFp == kPlanFpDigits + 1);
constexpr char kHexDigits[] = "0123456789abcdef";

// A character that is not a hex digit counts as 0, so the result stays within 0 to 15 and can
// index kHexDigits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

int refuse(const char* kind, const char* title, const std::string& text) {
    return refuse_start(kind, title, text, host_player_message_seq());
}

// Checks a named and mounted disc afresh and overwrites the session's disc fields. With no path or
// no mounted disc it relies on what those fields already hold.
int disc_policy(const HostStartupOptions* o, const std::string& disc) {
    if (!disc.empty() && cdrom_has_disc()) {
        const QuelvaronV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
        const QuelvaronV4::DiscIdentity id = QuelvaronV4::identify_disc(
            disc, o->config.game_id, o->config.disc_crc, o->config.has_disc_crc, false, &expect);
        g_session_disc_fp = id.toc_fingerprint;
        // Both parts are needed: a disc that passes the policy but yields no fingerprint is still
        // refused.
        g_session_netplay_disc_ok = id.netplay_ok && !g_session_disc_fp.empty();
        psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
        if (g_session_netplay_disc_ok) return -1;
        const std::string& reason = id.netplay_message;
        std::fprintf(stderr, "quelvaron: netplay refused — disc mount not valid for online (%s)\n",
                     reason.empty() ? "TOC fingerprint missing or policy failed" : reason.c_str());
        return refuse("netplay_disc", "Disc not valid for online play",
                      "This disc image cannot be used for online play, so the match cannot start.\n\n" +
                          (reason.empty() ? std::string("Its track list could not be read or does not match the "
                                                        "disc this build needs.")
                                          : reason));
    }
    if (g_session_netplay_disc_ok && !g_session_disc_fp.empty()) return -1;
    std::fprintf(stderr,
                 "quelvaron: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n");
    return refuse("netplay_disc", "Disc not valid for online play",
                  "Online play needs a verified disc image and none is selected, so the match cannot start. Select "
                  "the disc image this build needs: its .cue file, or a .chd.");
}

// The cast turns negative values into large ones, so -1 leads to the automatic choice just as 2
// does: the first player with a device, or player 0 when neither has one. The result is 0 or 1,
// which the admission relies on when it indexes g_players.
void choose_input_player(PsxNetplayConfig* c) {
    if (static_cast<uint32_t>(c->input_player) <= 1) return;
    c->input_player = g_players[0].kind != 0 ? 0 : g_players[1].kind != 0 ? 1 : 0;
}

// Must run before the session starts, because it fills the content_hex that the start receives.
// With negotiation off and a scale of 1 the text stays empty.
void plan_fingerprint(PsxNetplayConfig* c) {
    s_netplay_present_sim_watermark = 0;
    std::string fp;
    if (g_netplay_content_negotiation) fp = QuelvaronV4::mod_runtime_session_plan_fp();
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1) {
        fp = netplay_scale_fingerprint(fp, scale, g_psx_gcs_batch != 0);
        std::printf("quelvaron: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", scale,
                    g_psx_gcs_batch != 0 ? 1 : 0);
    }
    std::snprintf(c->content_hex, sizeof c->content_hex, "%s", fp.c_str());
}

// A keyboard player plays the match with the keys bound when it starts
// (their first bindings only), also under the number of the port the
// session gives it, so every keyboard query for that port reads them.
void install_keyboard_session_rows(const PsxNetplayConfig& c) {
    const int32_t player = c.input_player == 1 ? 1 : 0;
    if (g_players[player].kind != 1) return;
    int32_t codes[kPsxKeybindSlots];
    // All codes are read before a row is installed, so both rows below get the same bindings.
    for (int slot = 0; slot < kPsxKeybindSlots; ++slot) codes[slot] = psx_keybinds_get_button(player + 1, slot);
    psx_keybinds_set_session_player(player + 1, codes);
    // The port comes from the session, so this runs after psx_netplay_start has succeeded. If
    // player index 0 is given port index 1, rows 1 and 2 both hold the first player's keys. A port
    // other than 0 or 1 adds no second row.
    const int32_t port = psx_netplay_local_port();
    if (port == 0 || port == 1) psx_keybinds_set_session_player(port + 1, codes);
    std::printf("quelvaron: netplay keyboard: player %d's keys drive port %d for this match\n", player + 1,
                port == 0 || port == 1 ? port + 1 : player + 1);
}

// Slots count from 0: with two seats, slots 0 and 1 fit, while -1 and 2 have no seat. A spectator
// needs none.
bool seatless_slot(const PsxNetplayConfig& c) {
    return !c.spectator && (c.local_slot < 0 || c.local_slot >= c.seats);
}

// A player's slot the two-seat session cannot give a port is refused, never
// moved onto another player's seat: outside the lobby the start is refused,
// from the lobby the match ends before it starts. Answers as the admission.
int refuse_seatless_slot(const PsxNetplayConfig& c) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "This player's slot %d has no seat: a match plays the console's two controller ports only (no "
                  "multitap over netplay).",
                  c.local_slot);
    std::fprintf(stderr, "quelvaron: netplay refused — %s\n", why);
    if (!g_netplay_from_lobby) return refuse("netplay_seat", "Match could not start", why);
    netplay_soft_exit("netplay_start_failed");
    g_netplay_exit_reason_text = why;
    return -1;
}

}  // namespace

QuelvaronV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& image) {
    const HostNetplayDiscExpect& e = g_netplay_disc_expect;
    QuelvaronV4::NetplayDiscExpect expect{e.require_cue, e.required_tracks, e.has_leadout_lba,
                                          static_cast<uint32_t>(e.leadout_lba), e.disc_fp};
    // A disc of a set has a fingerprint of its own, found by its file's stem.
    if (!g_disc_netplay_fps.empty()) {
        // The key is the file name without its extension, in capitals: disc2.cue looks up DISC2.
        // When nothing matches, the general fingerprint set above stays.
        const auto it = g_disc_netplay_fps.find(uppercase_ascii(image.stem().string()));
        if (it != g_disc_netplay_fps.end()) expect.toc_fingerprint = it->second;
    }
    return expect;
}

// Works out the seats from the launch values, with a cap of two, or three when the host spectates.
// Four slots and slot 1 give two seats. With no slot count, slot 2, no player count, a one-player
// game and a spectating host, want goes from 2 to 3, so seats and match_slots both become 3. The
// admission later lowers seats to two but leaves match_slots alone.
void host_netplay_seats_from_launch(PsxNetplayConfig* config, int32_t slot_count, int32_t slot,
                                    int32_t player_count, bool host_spectates, int32_t game_players) {
    const int32_t n = slot_count;
    const int32_t cap = 2 + (host_spectates ? 1 : 0);
    config->match_slots = n;
    config->host_spectates = host_spectates ? 1 : 0;
    if (n > 1 && slot < n) {
        config->seats = std::min(n, cap);
    } else if (n > 1) {
        config->seats = std::min(cap, slot + 1);
    } else {
        int32_t want = player_count >= 2 ? player_count : std::max(2, game_players);
        if (slot >= want) want = slot + 1;
        config->seats = std::min(cap, want);
        if (n < 1) config->match_slots = config->seats;
    }
}

// Mixes the cycle scale and batch profile into the last eight digits, leaving the first 56 as they
// were. Scale 2 with the batch profile gives the tag 6c800002; on a fingerprint ending in 0000000f
// the ending becomes 6c80000d.
std::string netplay_scale_fingerprint(const std::string& fingerprint, uint32_t scale, bool batch_profile) {
    if (scale == 1) return fingerprint;
    const uint32_t tag = scale == 0 ? 0 : scale | (batch_profile ? 0x6C800000u : 0x6C000000u);
    char tag_hex[9];
    std::snprintf(tag_hex, sizeof tag_hex, "%08x", tag);
    // A fingerprint of another length, such as an empty one, cannot hold the tag at a fixed place,
    // so the shared placeholder takes over.
    std::string fp = fingerprint.size() == kPlanFpDigits ? fingerprint : std::string(kPlaceholderFp);
    for (size_t i = 0; i < 8; ++i) {
        char& d = fp[kPlanFpDigits - 8 + i];
        d = kHexDigits[hex_value(d) ^ hex_value(tag_hex[i])];
    }
    return fp;
}

// The pad type matters only for device kinds 1 and 2; kinds 3 and 4 are decided by the device
// alone, and what is left gives 0.
int32_t netplay_seat_kind(int32_t device_kind, int32_t pad_type) {
    if (device_kind == 3) return 1;
    if (device_kind == 4) return 3;
    if ((device_kind == 1 || device_kind == 2) && pad_type == 3) return 2;
    return 0;
}

int host_netplay_admission_start(HostStartupOptions* o, const std::string& disc, GpuVblankCallback vblank) {
    PsxNetplayConfig& c = o->netplay;
    if (c.enabled && psx_mod_netplay_requires_texture_banks() && !psx_mod_texture_banks_supported()) {
        std::fprintf(stderr,
                     "quelvaron: this title's netplay profile requires OpenGL retained texture banks; the backend "
                     "is unavailable\n");
        return 1;
    }
    // Installed before the enabled test, so a session without netplay gets the callback too.
    gpu_set_vblank_callback(vblank);
    if (!c.enabled) return -1;
    int rc;
    if ((rc = disc_policy(o, disc)) != -1) return rc;
    if (!c.bind[0]) {
        std::fprintf(stderr, "quelvaron: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", c.bind,
                     c.peer, static_cast<uint32_t>(c.session_id));
        return refuse("netplay_address", "Match could not start",
                      "No address to listen on was given for this match, so it cannot start.");
    }
    choose_input_player(&c);
    // After these two lines seats is exactly 2, whatever the launch gave. The slot test must come
    // after them: slot 2 would pass against three seats but has no controller port.
    if (c.seats <= 1) c.seats = std::max(2, o->config.players);
    if (c.seats > 2) c.seats = 2;
    if (seatless_slot(c)) return refuse_seatless_slot(c);
    plan_fingerprint(&c);
    const int port = c.input_player;
    const int32_t kind = netplay_seat_kind(g_players[port].kind, sio_get_pad_analog(port));
    char why[160] = {};
    const bool seat_refused = netplay_seat_refusal(kind, port + 1, why, sizeof why) != 0;
    // From the lobby the start carries on despite the refusal, and the match is ended further down
    // once the session is up. The text in why must therefore survive until then.
    if (seat_refused) {
        std::fprintf(stderr, "quelvaron: netplay refused — %s\n", why);
        if (!g_netplay_from_lobby) return refuse("netplay_seat", "Match could not start", why);
    }
    netplay_pads_fix_mode(g_controller_mode_locked);
    const int started = psx_netplay_start(&c);
    if (started != 0) {
        const char* failure = netplay_start_failure(started, &c);
        // A null failure text becomes an empty string, since std::string cannot be built from
        // null.
        const std::string text = failure ? failure : "";
        if (!g_netplay_from_lobby) {
            refuse_start_reported("netplay_start", "Match could not start", text, netplay_start_failure_report());
            return 1;
        }
        netplay_soft_exit("netplay_start_failed");
        g_netplay_exit_reason_text = text;
        return -1;
    }
    netplay_overlay_pin();
    apply_netplay_local_viewport_aspect(1);
    install_keyboard_session_rows(c);
    const char* transport = psx_netplay_transport_name();
    // Guards both the %s print and the strcmp below against a null name.
    transport = transport ? transport : "";
    std::printf(
        "quelvaron: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
        "session=%u\n",
        transport, c.local_slot, c.input_player, psx_netplay_input_delay(), c.force_turn, c.bind,
        std::strcmp(transport, "ice") == 0 ? "(ice)" : c.peer, static_cast<uint32_t>(c.session_id));
    // The lobby case held over from the seat check: the session has started, so it is now asked to
    // end with the stored reason.
    if (seat_refused) {
        netplay_soft_exit("netplay_seat_not_pad");
        g_netplay_exit_reason_text = why;
    }
    return -1;
}
