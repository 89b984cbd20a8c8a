/*
 * Carries out a route's console events on the CD-ROM device and writes a receipt for each,
 * successful or not. input_route_host_prepare fills s_roster and registers the executor, so it has
 * to run before a disc change can succeed. Disc numbers count from 1, in the roster and in the
 * serial list alike.
 */
#include "host/replay/input_route_host.h"

#include <cstdio>
#include <cstring>

#include "host/frame/vblank_routine.h"
#include "host/savestate/savestate_neighbours.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_reader.h"
#include "runtime/machine/clock.h"
#include "runtime/replay/input_route_session.h"
#include "runtime/state/savestate_store.h"
#include "setup/disc/disc_roster.h"

namespace {

std::vector<std::string> s_roster;

// A null buffer or zero size drops the message, so callers need no check; long text is cut to fit.
void say(char* reason, size_t size, const char* text) {
    if (reason && size) std::snprintf(reason, size, "%s", text);
}

// The roster bounds the number, while the path given is what gets mounted: with two discs, 1 and 2
// pass and 0 and 3 are refused.
int select_disc(uint8_t disc, const char* path, char* reason, size_t size) {
    if (disc < 1 || !path || !*path || disc > s_roster.size()) {
        say(reason, size, "unsupported event or disc index");
        return 0;
    }
    // The serial list may be shorter than the roster; a disc past its end has no expected serial.
    const std::string expected =
        disc <= g_route_disc_serials.size() ? g_route_disc_serials[disc - 1] : std::string();
    const QuelvaronV4::DiscIdentity id = QuelvaronV4::identify_disc(path, expected, 0, false, false, nullptr);
    // The device call takes an int, so a larger size is clamped instead of turning negative.
    const int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    // The save-state and replay notes follow only on success, so a refused change leaves both on
    // the old disc.
    if (!cdrom_route_apply_event(4, path, QuelvaronV4::licence_of_region(id.region), reason, cap)) return 0;
    savestate_note_disc_mounted(disc);
    replay_identity_follow_disc(id.serial.c_str(), path);
    return 1;
}

}  // namespace

extern "C" int input_route_apply_event(uint8_t kind, uint8_t disc, const char* path, char* reason,
                                       size_t size) {
    CdromRouteObservation before{}, after{};
    // Has to precede the event, because the receipt states whether the lid was open beforehand.
    cdrom_route_observe(&before);
    int result = 0;
    if (kind == 2 || kind == 3) {
        const int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
        result = cdrom_route_apply_event(kind, nullptr, nullptr, reason, cap) ? 1 : 0;
    } else if (kind == 4) {
        result = select_disc(disc, path, reason, size);
    } else {
        say(reason, size, "unsupported event or disc index");
    }
    cdrom_route_observe(&after);
    char bin[4096] = {};
    PS1::ISOReader* media = cdrom_route_media_handle();
    const int bin_known = media && iso_source_bin_path(media, bin, sizeof bin) ? 1 : 0;
    // Without its receipt an event is reported as failed, even if the drive has already carried it
    // out.
    if (!input_route_session_event_receipt(kind, disc, result, s_frame_count, psx_get_cycle_count(),
                                           before.lid_open, &after, bin, bin_known, reason ? reason : "")) {
        say(reason, size, "committed disc-event receipt write failed");
        return 0;
    }
    return result;
}

bool input_route_host_prepare(const char* serial, const std::string& disc, const char* bios,
                              const std::vector<std::string>& discs, int32_t selected) {
    input_route_session_set_product(serial, disc.c_str(), bios);
    s_roster = discs;
    if (s_roster.empty() && !disc.empty()) s_roster.push_back(disc);
    // With discs a and b, selected 2 and image x, the roster becomes a and x. A selection outside
    // the list changes nothing.
    if (selected >= 1 && static_cast<size_t>(selected) <= s_roster.size() && !disc.empty())
        s_roster[selected - 1] = disc;
    std::vector<const char*> paths;
    for (const std::string& p : s_roster) paths.push_back(p.c_str());
    input_route_session_set_event_executor(input_route_apply_event);
    return input_route_session_set_disc_roster(paths.data(), static_cast<uint32_t>(paths.size())) != 0;
}
