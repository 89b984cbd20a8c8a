/*
 * Tries the sources of a disc image in a fixed order and returns the first that passes
 * validate_disc_for_launch, ending with a picker the player can cancel. Candidates are normalised
 * before they are checked, so the path returned or cached is the one that was validated. The
 * second half runs when the disc changes: a running replay ends first, then the replay and
 * input-route identities move to the new disc with no digest thread running, and last the session
 * values, the settings file and the on-screen notice follow.
 */
#include "setup/disc/disc_resolve.h"

#include <cstdio>
#include <system_error>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "host/host_paths.h"
#include "host/host_picker.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/disc/disc_session.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_neighbours.h"
#include "setup/disc/disc_validate.h"
#include "setup/path_caches.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

namespace {

constexpr char kDiscCache[] = "disc.cfg";
// Label and pattern are NUL-separated; the literal's own terminator supplies the second NUL that
// ends the list.
constexpr char kDiscFilter[] =
    "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0"
    "*.cue;*.bin;*.img;*.iso;*.car;*.chd\0";
constexpr int32_t kInsertedNoticeMs = 2500;
constexpr size_t kNoticeChars = 63;

// The error_code overload keeps a file system error from throwing; such a path counts as absent,
// so a stale configured or cached entry is passed over without a dialog.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

fs::path configured_candidate(const fs::path& configured, const char* argv0) {
    fs::path path = configured;
    if (!QuelvaronV4::host_path_is_absolute(path)) {
        const fs::path found = resolve_existing_runtime_path(path.c_str(), argv0);
        if (!found.empty()) path = found;
    }
    return normalize_disc_path_for_launch(path);
}

// Asks again after each refusal; only an accepted image or a cancelled picker, which gives an
// empty path, ends the loop. The cache is written after validation, so a refused pick is not
// stored for the next start.
fs::path ask_for_disc(const std::string& expected_serial, const char* argv0) {
    const std::string title =
        "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    for (;;) {
        std::string picked;
        if (!pick_runtime_file(title.c_str(), kDiscFilter, &picked, "--disc")) return {};
        const fs::path candidate = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(candidate, expected_serial)) {
            write_cached_path(argv0, kDiscCache, candidate);
            return candidate;
        }
    }
}

void end_replay_for_disc_change() {
    replay_session_shutdown();
    // The flag is cleared together with the release, so the replay's hold on the overlay tier is
    // given back once.
    if (replay_session_state() == 0 && s_replay_overlay_pinned) {
        s_replay_overlay_pinned = false;
        overlay_loader_tier_release(kOverlayTierHolderReplay);
    }
}

void remember_disc(const fs::path& settings_path, int disc, const std::string& path) {
    if (settings_path.empty()) return;
    QuelvaronV4::UserSettings settings = QuelvaronV4::load_user_settings(settings_path);
    if (settings.parse_error) return;  // the player's file is left as it is
    settings.has_disc_path = true;
    settings.disc_path = path;
    settings.has_disc_selected = true;
    settings.disc_selected = disc;
    QuelvaronV4::save_user_settings(settings_path, settings);
}

}  // namespace

fs::path resolve_disc_for_runtime(const fs::path& configured, const char* command_line,
                                  const std::string& expected_serial, const char* argv0) {
    // A command-line image is final: when it is refused the result is empty, and the other sources
    // are not tried.
    if (command_line && *command_line) {
        const fs::path candidate = normalize_disc_path_for_launch(command_line);
        return validate_disc_for_launch(candidate, expected_serial) ? candidate : fs::path();
    }
    if (!configured.empty()) {
        const fs::path candidate = configured_candidate(configured, argv0);
        if (entry_exists(candidate) && validate_disc_for_launch(candidate, expected_serial)) return candidate;
    }
    const fs::path cached = read_cached_path(argv0, kDiscCache);
    if (!cached.empty()) {
        const fs::path candidate = resolve_persisted_disc_path(cached, exe_dir_from_argv(argv0));
        if (entry_exists(candidate) && validate_disc_for_launch(candidate, expected_serial)) return candidate;
    }
    return ask_for_disc(expected_serial, argv0);
}

// No digest computation may race the change: the prefetch is cancelled and joined first.
extern "C" void replay_identity_follow_disc(const char* serial, const char* image_path) {
    const std::string disc_serial = serial ? serial : "", path = image_path ? image_path : "";
    disc_digest_cache_cancel(1);
    if (s_replay_digest_thread.joinable()) s_replay_digest_thread.join();
    // Lowered only after the join; still raised, it would make the prefetch started below give up
    // too.
    disc_digest_cache_cancel(0);
    {
        std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
        replay_identity_set_disc(disc_serial, path);
        input_route_session_set_disc(disc_serial, path);
    }
    s_replay_disc_serial = disc_serial;
    replay_digest_prefetch_start();
}

void on_disc_inserted(void* context, int disc, const char* path) {
    const std::string image = path ? path : "";
    end_replay_for_disc_change();
    const QuelvaronV4::DiscIdentity id =
        QuelvaronV4::disc_session_identify(image, "", 0, false, false, nullptr);
    replay_identity_follow_disc(id.serial.c_str(), image.c_str());
    auto* ctx = static_cast<DiscChangeContext*>(context);
    // Without a context the session values and settings.toml are left alone; the identities and
    // the notice are still updated.
    if (ctx) {
        if (ctx->disc_number) *ctx->disc_number = disc;
        if (ctx->disc_path_text) *ctx->disc_path_text = image;
        if (ctx->disc_path) *ctx->disc_path = image;
        remember_disc(ctx->settings_path, disc, image);
    }
    char notice[kNoticeChars + 1];
    std::snprintf(notice, sizeof notice, "Disc %d inserted", disc);
    host_osd_push(notice, kInsertedNoticeMs);
}
