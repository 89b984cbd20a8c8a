/*
 * Translates aspect ratios to codes and back, and uses them to settle a title profile's aspect
 * before the match's mods are committed. netplay_commit_mods takes the profile's path first, then
 * the view-only path without negotiation, and otherwise commits by whether lobby caps are present.
 */
#include "host/session/netplay_mods.h"

#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/session/session_neighbours.h"
#include "netplay/lobby/lobby_caps.h"

int32_t netplay_aspect_code(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) return 0;
    const int64_t n = num, d = den;
    // Compares by cross-multiplying in 64 bits, which avoids rounding and overflow. 1920:1080
    // gives 17280 on both sides of the 16:9 test, so 1; 2560:1080 gives 23040 against 22680 for
    // 21:9, so 0.
    if (n * 9 == d * 21) return 2;
    if (n * 9 == d * 16) return 1;
    return 0;
}

void netplay_aspect_ratio(int32_t code, int32_t* num, int32_t* den) {
    static const int32_t kRatios[3][2] = {{4, 3}, {16, 9}, {21, 9}};
    const int32_t i = code >= 0 && code <= 2 ? code : 0;
    if (num) *num = kRatios[i][0];
    if (den) *den = kRatios[i][1];
}

void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!caps || !profile || !profile->aspect_mask) return;
    if (!psx_mod_netplay_set_aspect(netplay_aspect_code(caps->aspect_num, caps->aspect_den)))
        psx_mod_netplay_set_aspect(0);
    // Reads the aspect back from the profile, so a refused request shows up in the caps as what is
    // really held.
    netplay_aspect_ratio(psx_mod_netplay_aspect(), &caps->aspect_num, &caps->aspect_den);
}

namespace QuelvaronV4 {

bool netplay_commit_mods(const std::filesystem::path& root, std::string& error) {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    const bool caps_valid = caps && caps->present;
    if (psx_mod_netplay_profile()) {
        // Without caps from a lobby, the player's own video aspect is the one proposed.
        const int32_t code = caps_valid ? netplay_aspect_code(caps->aspect_num, caps->aspect_den)
                                        : netplay_aspect_code(g_video_aspect_num, g_video_aspect_den);
        if (!psx_mod_netplay_set_aspect(code)) psx_mod_netplay_set_aspect(0);
        return mod_runtime_commit_netplay(root, error);
    }
    // Without negotiation every peer plays the vanilla game plus the features
    // that change only its own view (not "no mods at all"): those cannot
    // change the shared simulation.
    if (!g_netplay_content_negotiation) return mod_runtime_commit_netplay_view(root, error);
    return caps_valid ? mod_runtime_commit_for_netplay(root, error)
                      : mod_runtime_commit_for_direct_netplay(root, error);
}

}  // namespace QuelvaronV4
