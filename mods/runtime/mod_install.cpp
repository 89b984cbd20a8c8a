/*
 * Installs a resolved plan in two phases. install_plan first runs the steps that can refuse it,
 * from the texture, netplay and overlay checks through the derived disc to the saved selections,
 * and only then swaps the plan in and rebuilds the sector indexes from it. A step that fails
 * leaves its reason in the session's last_error, which is copied to the caller's error text on the
 * way out. prepare_resources is a separate entry with the same error path. Progress and
 * cancellation go through an observer held per thread.
 */
#include "mods/runtime/mod_install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/launch/launch_timing.h"
#include "mods/mod_netplay_profile.h"
#include "mods/runtime/mod_derived_disc.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_texture_check.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// Per thread: an observer installed on one thread is not seen by work running on another, which
// then runs without progress or cancellation.
thread_local const ModPrepareProgress* t_progress = nullptr;

// Returns false so that a caller can copy the message and leave in one statement. The message must
// already be in last_error.
bool fail_with_last_error(RuntimeMods& s, std::string* error) {
    if (error) *error = s.last_error;
    return false;
}

// Joins every error with newlines, so a refused plan reports all its problems at once and not just
// the first.
std::string joined_messages(const ModResolution& plan) {
    std::string text;
    for (const std::string& message : plan.errors) {
        if (!text.empty()) text += '\n';
        text += message;
    }
    return text;
}

// The first package that fails stops the loop. A plug-in whose package is not selected is passed
// over, not treated as an error.
bool check_textures(RuntimeMods& s, const ModResolution& plan) {
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        if (plugin.plugin != "psx.hd-textures") continue;
        const ModPackage* package = s.catalog.selected_package(plugin.package);
        if (!package) continue;
        if (!texture_install_check(*package, plugin.feature, s.last_error, true)) return false;
    }
    return true;
}

bool netplay_checks(RuntimeMods& s, const ModResolution& plan) {
    for (const ModResolution::Resource& r : plan.resources) {
        // 64 is the length of a SHA-256 written in hex. Only the length is tested here, not the
        // digits.
        if (r.verified_size != 0 && r.sha256.size() == 64) continue;
        s.last_error = r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " + r.id;
        return false;
    }
    return mod_runtime_verify_session_plan_fp(&s.last_error);
}

// Hashes as many stock bytes as the overlay's payload would cover and compares them with the
// checksum the overlay expects. An overlay that states no checksum is accepted as it is.
bool verify_overlays(RuntimeMods& s, const ModResolution& plan) {
    HostLaunchTimingScope timing(HostLaunchStage::OverlayVerify, nullptr, nullptr, host_launch_timing_ring());
    for (const ModResolution::Overlay& overlay : plan.overlays) {
        if (overlay.expected_sha256.empty()) continue;
        std::string digest;
        // Cleared for each overlay so that the emptiness test below can tell a failed read, which
        // has its own message, from a plain mismatch, which gets the generic one.
        s.last_error.clear();
        if (sha256_disc_range(s.stock_disc_path, overlay.target, overlay.offset, overlay.payload.size(), digest,
                              &s.last_error) &&
            digest == overlay.expected_sha256)
            continue;
        if (s.last_error.empty())
            s.last_error = overlay.package + "/" + overlay.feature + ": stock overlay range checksum failed";
        return false;
    }
    // Reached only when every overlay passed; a refusal returns earlier and leaves the timing
    // unmarked.
    timing.set_ok(true);
    return true;
}

bool derive_disc(RuntimeMods& s, const ModResolution& plan, fs::path& derived) {
    HostLaunchTimingScope timing(HostLaunchStage::DerivedDisc, nullptr, nullptr, host_launch_timing_ring());
    if (!materialize_derived_disc(s, plan, derived, &s.last_error)) return false;
    timing.set_ok(true);
    return true;
}

bool save_selections(RuntimeMods& s) {
    HostLaunchTimingScope timing(HostLaunchStage::SaveState, nullptr, nullptr, host_launch_timing_ring());
    if (!s.catalog.save_state(&s.last_error)) return false;
    timing.set_ok(true);
    return true;
}

// Both ends are included, so an overlay is listed under each sector it touches.
void index_range(ModSectorIndex& index, uint64_t first, uint64_t last, uint64_t position) {
    for (uint64_t sector = first; sector <= last; ++sector) index[uint32_t(sector)].push_back(position);
}

}  // namespace

// The indexes hold positions in the plan's vectors, not pointers, so they are meaningful only for
// the plan they were built from and must be rebuilt whenever it is replaced. Positions are added
// in rising order, which keeps each sector's list in plan order.
void build_disc_indexes(RuntimeMods& s) {
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    for (uint64_t i = 0; i < s.plan.writes.size(); ++i) {
        const ModResolution::Write& w = s.plan.writes[i];
        // A disc write never crosses a sector: its first byte's sector is enough.
        if (w.target == ModPatchTarget::disc_raw) s.raw_write_index[uint32_t(w.offset / kRawSectorBytes)].push_back(i);
        if (w.target == ModPatchTarget::disc_user)
            s.user_write_index[uint32_t(w.offset / kUserSectorBytes)].push_back(i);
    }
    for (uint64_t j = 0; j < s.plan.overlays.size(); ++j) {
        const ModResolution::Overlay& o = s.plan.overlays[j];
        const uint64_t length = o.payload.size();
        // With length 0 the last byte below would come before the first, and at offset 0 the
        // subtraction would wrap to a huge sector number.
        if (length == 0) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t unit = raw ? kRawSectorBytes : kUserSectorBytes;
        // For example, a user-data overlay at offset 4000 with 200 bytes ends at byte 4199, so it
        // is listed under sectors 4000 / 2048 = 1 and 4199 / 2048 = 2.
        index_range(raw ? s.raw_overlay_index : s.user_overlay_index, o.offset / unit, (o.offset + length - 1) / unit,
                    j);
    }
}

bool install_plan(RuntimeMods& s, ModResolution plan, bool save_selections_on, bool netplay_verify,
                  std::string* error) {
    // Copied before any check, so a refused plan is still recorded as the one offered while the
    // installed plan stays untouched.
    s.offered_plan = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("quelvaron: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!plan.ok) {
        s.last_error = joined_messages(plan);
        return fail_with_last_error(s, error);
    }
    if (!check_textures(s, plan)) return fail_with_last_error(s, error);
    if (netplay_verify && !netplay_checks(s, plan)) return fail_with_last_error(s, error);
    if (!verify_overlays(s, plan)) return fail_with_last_error(s, error);
    fs::path derived;
    if (!derive_disc(s, plan, derived)) return fail_with_last_error(s, error);
    // The last chance to cancel: the derived disc is ready, but neither the saved state nor the
    // installed plan has changed yet.
    if (!preparation_continues(1.0f, "Content ready", &s.last_error)) return fail_with_last_error(s, error);
    // Saving comes after the other checks so that a plan refused by one of them never reaches
    // state.toml.
    if (save_selections_on && !save_selections(s)) return fail_with_last_error(s, error);

    // Nothing below fails.
    clear_disc_additions(s);
    clear_disc_request_provider();
    psx_mod_clear_function_replacements();
    // Reset before the move: a pointer to one of the old plan's plug-ins would dangle once that
    // plan is replaced.
    s.current_plugin = nullptr;
    s.plan = std::move(plan);
    s.plan_committed = true;
    {
        HostLaunchTimingScope timing(HostLaunchStage::BuildDiscIndex, nullptr, nullptr, host_launch_timing_ring());
        // Must follow the move above, since it reads the session's plan and not the argument.
        build_disc_indexes(s);
        timing.set_ok(true);
    }
    s.private_disc_path = std::move(derived);
    s.main_writes_decided = false;
    note_dispatch_armed(s);
    s.last_error.clear();
    return true;
}

// A session that is not initialized has nothing to prepare and counts as success.
bool prepare_resources(const fs::path& disc, std::string* error, bool measure) {
    RuntimeMods& s = state();
    HostLaunchTimingScope timing(HostLaunchStage::PrepareResources, nullptr, nullptr, host_launch_timing_ring());
    if (!s.initialized) {
        timing.set_ok(true);
        return true;
    }
    if (measure && !disc.empty() && (disc != s.stock_disc_path || s.stock_disc_sha256.empty())) {
        // Measured into a local first, so the stored path and digest change together and only
        // after success. A failed measurement leaves the earlier pair in place.
        std::string digest;
        if (!measured_disc_digest(disc, digest, &s.last_error)) return fail_with_last_error(s, error);
        s.stock_disc_path = disc;
        s.stock_disc_sha256 = digest;
    }
    // An unset or empty LOCALAPPDATA falls back to the system's temporary directory.
    const char* local = std::getenv("LOCALAPPDATA");
    const fs::path base = local && *local ? fs::path(local) : fs::temp_directory_path();
    const fs::path imports = base / "quelvaron" / "imports";
    const ModPrepareProgress observer = t_progress ? *t_progress : ModPrepareProgress();
    if (!s.catalog.prepare_resources(s.game_id, disc, imports, &s.last_error, false, observer))
        return fail_with_last_error(s, error);
    timing.set_ok(true);
    return true;
}

bool mod_runtime_prepare_resources(const fs::path& disc, std::string& error) {
    return prepare_resources(disc, &error, true);
}

const ModPrepareProgress* active_prepare_progress() {
    return t_progress;
}

// Keeps only the pointer, so the observer must outlive the scope. Nested scopes must end in
// reverse order for the right one to come back.
ModProgressScope::ModProgressScope(const ModPrepareProgress* observer) : saved_(t_progress) {
    t_progress = observer;
}

ModProgressScope::~ModProgressScope() {
    t_progress = saved_;
}

bool preparation_continues(float fraction, const std::string& message, std::string* error) {
    // No observer, or an empty one, means nobody can cancel, so the work goes on. The test also
    // keeps an empty observer from being called.
    if (!t_progress || !*t_progress) return true;
    if ((*t_progress)(fraction, message)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

}  // namespace QuelvaronV4

extern "C" int mod_runtime_snapshot_package_active(const char* package) {
    using namespace QuelvaronV4;
    const RuntimeMods& s = state();
    if (!package || !s.initialized || !s.plan.ok || s.netplay_view_mode) return 0;
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // During active netplay the profile's own id counts as active even if no package in the plan
    // bears it.
    if (profile && psx_mod_netplay_is_active() && std::strcmp(profile->plugin_id, package) == 0) return 1;
    for (const ModPackage* p : s.plan.packages)
        if (p && p->id == package) return 1;
    return 0;
}
