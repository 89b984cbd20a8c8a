/*
 * Finds and mounts the disc that a save state needs, in two phases.
 * psx_frontend_savestate_mount_disc checks that a change is allowed, tries the known images in
 * order and begins the mount. psx_frontend_savestate_mount_result then ends it and, on success,
 * makes the session follow the new disc. The image and serial picked in the first phase wait in
 * two static strings for the second, so each begun mount needs its result call before the next one
 * begins.
 */
#include "host/savestate/state_disc_mount.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/frame/frame_neighbours.h"
#include "host/savestate/savestate_neighbours.h"
#include "host/savestate/savestate_panel.h"
#include "host/session/session_states.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/replay/replay_session.h"
#include "setup/disc/disc_roster.h"

namespace {

std::string s_mount_image, s_mount_serial;

// Disc numbers start at 1, so a roster of three accepts 1 to 3. The range check protects the disc
// - 1 indexing later on. An empty g_program_discs sets no further limit.
bool disc_of_this_game(int disc) {
    if (disc <= 0 || static_cast<size_t>(disc) > g_disc_metadata_roster.size()) return false;
    return g_program_discs.empty() ||
           std::find(g_program_discs.begin(), g_program_discs.end(), disc) != g_program_discs.end();
}

void refuse(char* message, size_t size, const char* text) {
    if (message && size) std::snprintf(message, size, "%s", text);
}

}  // namespace

extern "C" {

// Returns 1 when a mount has begun, which is not yet final, or 0 with the reason in message. The
// message is cleared first and may be null or of size 0.
int psx_frontend_savestate_mount_disc(int disc, char* message, size_t size) {
    if (message && size) message[0] = '\0';
    if (!disc_of_this_game(disc)) {
        refuse(message, size, "it is not a disc of this game");
        return 0;
    }
    if (psx_netplay_active()) {
        refuse(message, size, "the disc cannot change during netplay");
        return 0;
    }
    if (replay_session_state() != 0) {
        refuse(message, size, "the disc cannot change while a replay records or plays");
        return 0;
    }
    const size_t index = static_cast<size_t>(disc - 1);
    // Without a serial for this disc the expected text is empty, and the comparison in the loop
    // below is skipped.
    const std::string expected = index < g_route_disc_serials.size() ? g_route_disc_serials[index] : std::string();
    std::vector<std::string> candidates;
    if (auto it = g_session_disc_images.find(disc); it != g_session_disc_images.end() && !it->second.empty()) {
        candidates.push_back(it->second);
    }
    if (!g_disc_metadata_roster[index].empty()) candidates.push_back(g_disc_metadata_roster[index].string());
    // Remembers whether at least one image could be opened, to choose between the two failure
    // messages at the end.
    bool any = false;
    for (const std::string& candidate : candidates) {
        const auto resolved = QuelvaronV4::resolve_disc_path(candidate);
        const auto id = QuelvaronV4::identify_disc(resolved.mount_path, expected, 0, false, false, nullptr);
        if (!id.opened) continue;
        any = true;
        // An image that shows no serial is passed over even when no particular serial is expected.
        if (id.serial.empty()) continue;
        if (!expected.empty() && QuelvaronV4::disc_serial_key(id.serial) != QuelvaronV4::disc_serial_key(expected)) {
            continue;
        }
        const std::string image = resolved.mount_path.string();
        if (!cdrom_restore_mount_begin(image.c_str(), QuelvaronV4::licence_of_region(id.region))) continue;
        // Kept only once the drive has accepted the image, so both strings describe the mount now
        // under way.
        s_mount_image = image;
        s_mount_serial = id.serial;
        return 1;
    }
    const char* open = expected.empty() ? "" : " (";
    const char* close = expected.empty() ? "" : ")";
    if (message && size) {
        // Both formats take the same three strings. With an expected serial ABC they insert "
        // (ABC)", and without one nothing, so no empty brackets appear.
        std::snprintf(message, size, any ? "the image at its path is not that disc%s%s%s" : "its image%s%s%s was not found",
                      open, expected.c_str(), close);
    }
    return 0;
}

// The drive is told the outcome in either case, while the session's records change only on
// success. `disc` must be the number given when the mount began, because the image is stored under
// it and is then the first candidate for that disc next time.
void psx_frontend_savestate_mount_result(int disc, int ok) {
    cdrom_restore_mount_end(ok);
    if (ok) {
        g_session_disc_images[disc] = s_mount_image;
        replay_identity_follow_disc(s_mount_serial.c_str(), s_mount_image.c_str());
        std::printf("quelvaron: disc %d mounted for a save state (%s)\n", disc, s_mount_image.c_str());
        std::fflush(stdout);
        psx_savestate_menu_note_slots_changed();
    }
    s_mount_image.clear();
    s_mount_serial.clear();
}

}  // extern "C"
