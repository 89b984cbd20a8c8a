/*
 * Runs the life of a mod session over the one shared RuntimeMods state. Initialization wipes that
 * state, loads the catalogue and saved selections and hashes the startup disc; a commit then
 * checks and measures the disc, prepares resources, resolves the plan and installs it. For
 * netplay, it compares the plan's fingerprint with the one the session expects and later brings
 * back the catalogue set aside before. A commit on a session that was not initialized checks the
 * disc and then succeeds without a plan. In debug builds the guarded entry points abort if two
 * threads overlap.
 */
#include "mods/runtime/mod_session.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "host/launch/launch_timing.h"
#include "mods/runtime/mod_derived_disc.h"
#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_provider.h"
#include "setup/disc/disc_content.h"

// Set by note_dispatch_armed beside the session's state; the dispatch hook reads it.
extern "C" {
int g_mod_runtime_dispatch_armed = 0;
}

namespace fs = std::filesystem;

namespace QuelvaronV4 {

// Holds the player's own catalogue while netplay uses another. The valid flag says whether
// something is stored; whoever takes the manager out must replace it with an empty one and clear
// the flag, as mod_runtime_end_netplay and reset_session do.
ModSavedCatalog& offline_manager_before_netplay() {
    static ModSavedCatalog saved;
    return saved;
}

namespace {

// Drops the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr const char* kHdTexturesPlugin = "psx.hd-textures";

bool s_content_negotiation = false;
bool s_lobby_view = false;
bool s_hide_hidden_features = false;
std::atomic<PsxModProgressHook> s_progress_hook{nullptr};

// The text is taken by value on purpose of its use: commit_body passes last_error itself, and the
// copy stays intact while that string is assigned. It is copied to last_error first and moved to
// the caller's error second.
bool fail(std::string& error, std::string text) {
    state().last_error = text;
    error = std::move(text);
    return false;
}

// A target of "*" matches every game. With with_disc_digest set, only targets that also name a
// disc hash count, which tells whether the package depends on the exact disc.
bool targets_game(const ModPackage& package, const std::string& game_id, bool with_disc_digest) {
    for (const ModTarget& target : package.targets)
        if ((target.game_id == game_id || target.game_id == "*") && (!with_disc_digest || !target.disc_sha256.empty()))
            return true;
    return false;
}

// "A B/C" -> "A_B_C"; an empty id -> "game".
std::string texture_folder_name(const std::string& game_id) {
    std::string name;
    for (const char c : game_id) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        name.push_back(keep ? c : '_');
    }
    return name.empty() ? "game" : name;
}

// Gives a texture plugin a default folder only when its "pack" resource has no path yet, so a
// folder the player chose is kept. The resource must be of a folder format. A failure is printed
// and the session goes on, because the pack is optional at this point.
void make_texture_pack_folder(ModPackageManager& catalog, const ModPackage& package, const ModPlugin& plugin,
                              const std::string& folder_name) {
    if (!catalog.feature_resource_path(package.id, plugin.feature, "pack").empty()) return;
    const ModResource* pack = find_resource(package, plugin.feature, "pack");
    if (!pack || (pack->format != "directory" && pack->format != "folder")) return;
    std::string error;
    if (!catalog.set_generated_feature_resource_default(package.id, plugin.feature, "pack",
                                                        fs::path("texture-packs") / folder_name, &error)) {
        std::fprintf(stderr, "quelvaron: texture pack folder: %s\n", error.c_str());
        return;
    }
    const fs::path root = catalog.feature_resource_path(package.id, plugin.feature, "pack");
    for (const char* sub : {"replacements", "dumps"}) {
        std::error_code ec;
        fs::create_directories(root / sub, ec);
        if (ec) {
            std::fprintf(stderr, "quelvaron: texture pack folder: %s\n", ec.message().c_str());
            return;
        }
    }
}

void make_texture_pack_folders(RuntimeMods& s) {
    const std::string folder_name = texture_folder_name(s.game_id);
    for (const auto& entry : s.catalog.catalogue) {
        const ModPackage* package = s.catalog.selected_package(entry.first);
        if (!package || !targets_game(*package, s.game_id, false)) continue;
        for (const ModPlugin& plugin : package->plugins)
            if (plugin.id == kHdTexturesPlugin) make_texture_pack_folder(s.catalog, *package, plugin, folder_name);
    }
}

// Brings the shared state back to that of a fresh process, so nothing of an earlier game leaks
// into the next one. A catalogue set aside for netplay is dropped, not restored.
// note_dispatch_armed comes after the write indexes and the initialized flag are cleared, since it
// works from that state.
void reset_session(RuntimeMods& s) {
    ModSavedCatalog& saved = offline_manager_before_netplay();
    if (saved.valid) {
        saved.manager = ModPackageManager();
        saved.valid = false;
    }
    session_plan_fp().clear();
    netplay_profile_clear_session();
    s.catalog.set_root({});
    clear_disc_additions(s);
    s.plan = ModResolution();
    s.plan_committed = false;
    s.offered_plan = ModResolution();
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    s.game_id.clear();
    s.last_error.clear();
    s.startup_disc_sha256.clear();
    s.stock_disc_sha256.clear();
    s.stock_disc_path.clear();
    s.private_disc_path.clear();
    s.apply_address = 0;
    s.initialized = false;
    s.main_writes_decided = false;
    note_dispatch_armed(s);
    s.disc_patches_enabled = false;
    s.plan_rejected = false;
    clear_disc_request_provider();
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_mod_clear_function_replacements();
    clear_function_entry_hooks();
}

bool enabled_or_implicit(const ModPackageManager& catalog, const std::string& package, const std::string& feature) {
    return catalog.feature_enabled(package, feature) || catalog.feature_implicitly_enabled(package, feature);
}

// Whether this selected package makes a launcher commit measure the disc.
bool package_needs_digest(const ModPackageManager& catalog, const ModPackage& p, const std::string& game_id) {
    // A target that names a disc hash needs the digest even with no feature enabled, as the
    // package cannot be matched without it.
    if (targets_game(p, game_id, true)) return true;
    if (!targets_game(p, game_id, false)) return false;
    bool any_enabled = false;
    // These properties of the whole package count only if at least one of its features is enabled.
    // Below, active resources, overlays and patches outside the main executable also ask for the
    // digest. A declarative package whose only enabled feature patches main_exe does not; add an
    // overlay to that feature and it does.
    bool needs = p.resolver != "declarative" || !p.prepare.empty() || !p.derived_discs.empty();
    for (const ModFeature& feature : p.features) {
        if (!enabled_or_implicit(catalog, p.id, feature.id)) continue;
        any_enabled = true;
        for (const ModResource& r : p.resources)
            if (r.feature == feature.id && catalog.feature_resource_active(p.id, feature.id, r.id)) needs = true;
        for (const ModOverlay& o : p.overlays)
            if (o.feature == feature.id) needs = true;
        for (const ModPatch& patch : p.patches)
            if (patch.feature == feature.id && patch.target != ModPatchTarget::main_exe) needs = true;
    }
    return any_enabled && needs;
}

bool selection_needs_digest(const RuntimeMods& s) {
    for (const auto& entry : s.catalog.catalogue) {
        const ModPackage* package = s.catalog.selected_package(entry.first);
        if (package && package_needs_digest(s.catalog, *package, s.game_id)) return true;
    }
    return false;
}

// Another machine can compare the plan only if each resource is pinned by a size and a
// 64-character SHA-256 in hex. One unmeasured resource spoils the plan; a good plan without
// resources passes.
bool plan_is_portable(const ModResolution& plan) {
    if (!plan.ok) return false;
    for (const ModResolution::Resource& r : plan.resources)
        if (r.verified_size == 0 || r.sha256.size() != 64) return false;
    return true;
}

bool commit_body(const fs::path& disc, std::string& error, bool launcher, HostLaunchTimingScope& timing) {
    RuntimeMods& s = state();
    std::string check_error;
    // Comes before the initialized test, so a disc that does not match the required content is
    // refused even when no mods are loaded.
    if (!required_disc_content_matches(disc, required_disc_sha256(), &check_error, required_disc_fps()))
        return fail(error, check_error);
    s.netplay_view_mode = false;
    if (!s.initialized) {
        timing.set_ok(true);
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", &s.last_error)) return fail(error, s.last_error);
    bool measure = true;
    bool measured = false;
    if (launcher) {
        // Hashing a whole disc is slow, so a launcher commit skips it when no session fingerprint,
        // required disc hash or selected package depends on the digest. The digest is then left
        // empty and prepare_resources is told not to measure. Failing that, a digest already known
        // for the same path is reused.
        if (session_plan_fp().empty() && required_disc_sha256().empty() && !selection_needs_digest(s)) {
            s.stock_disc_path = disc;
            s.stock_disc_sha256.clear();
            measure = false;
            measured = true;
        } else if (disc == s.stock_disc_path && !s.stock_disc_sha256.empty()) {
            measured = true;
        }
    }
    if (!measured) {
        std::string digest, ignored;
        // A disc that cannot be measured does not end the commit here. It goes on with an empty
        // digest, and the steps below work with that.
        if (!measured_disc_digest(disc, digest, &ignored)) digest.clear();
        s.stock_disc_path = disc;
        s.stock_disc_sha256 = digest;
    }
    std::string prepare_error;
    if (!prepare_resources(disc, &prepare_error, measure)) return fail(error, prepare_error);
    ModResolution plan;
    {
        // The inner block ends the Resolve timing before install_plan starts, so installation is
        // not counted as resolving.
        HostLaunchTimingScope resolving(HostLaunchStage::Resolve, nullptr, nullptr, host_launch_timing_ring());
        plan = s.catalog.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, false);
        resolving.set_ok(plan.ok);
    }
    std::string install_error;
    if (!install_plan(s, std::move(plan), launcher, !launcher, &install_error)) {
        error = install_error;
        return false;
    }
    timing.set_ok(true);
    return true;
}

#ifndef NDEBUG
std::atomic<std::thread::id> s_session_owner{};
thread_local int t_session_depth = 0;
#endif

}  // namespace

ModSessionUse::ModSessionUse() {
#ifndef NDEBUG
    // Only the outermost use on a thread claims the session, so guarded functions may call each
    // other. A second thread finds an owner other than the empty id, the exchange fails and the
    // process stops. Release builds do none of this.
    if (t_session_depth++ > 0) return;
    std::thread::id none{};
    if (!s_session_owner.compare_exchange_strong(none, std::this_thread::get_id())) {
        std::fprintf(stderr, "quelvaron: two threads used the mod session at once\n");
        std::abort();
    }
#endif
}

ModSessionUse::~ModSessionUse() {
#ifndef NDEBUG
    if (--t_session_depth == 0) s_session_owner.store(std::thread::id{});
#endif
}

bool mod_runtime_initialize(const fs::path& mods_dir, const std::string& game_id, uint32_t apply_address,
                            const fs::path& disc, std::string& error) {
    ModSessionUse use;
    RuntimeMods& s = state();
    reset_session(s);
    s.catalog.set_root(mods_dir);
    s.game_id = game_id;
    s.apply_address = apply_address & kPhysicalMask;
    // The order is fixed: the root must be set before the scan, and the saved selections are
    // loaded onto the scanned packages. A failure returns with initialized still false. Single bad
    // manifests do not fail the scan; they are listed in scan_errors and printed below.
    if (!s.catalog.scan(&s.last_error) || !s.catalog.load_state(&s.last_error)) {
        error = s.last_error;
        return false;
    }
    for (const std::string& ignored : s.catalog.scan_errors)
        std::fprintf(stderr, "quelvaron: mod manifest ignored: %s\n", ignored.c_str());
    for (const std::string& id : s.catalog.dormant_selections())
        std::printf("quelvaron: mod selection kept but inactive: %s is not in this build's mod catalog\n",
                    id.c_str());
    // Runs after load_state because it asks for each pack's current path and must see the one the
    // player saved.
    make_texture_pack_folders(s);
    // A disc that cannot be hashed is no error here.
    if (!disc_content_sha256(disc, s.startup_disc_sha256, &s.last_error)) {
        s.startup_disc_sha256.clear();
        s.last_error.clear();
    }
    s.initialized = true;
    note_dispatch_armed(s);
    return true;
}

bool mod_runtime_commit(const fs::path& disc, std::string& error, bool launcher) {
    ModSessionUse use;
    HostLaunchTimingScope timing(HostLaunchStage::Commit, nullptr, nullptr, host_launch_timing_ring());
    return commit_body(disc, error, launcher, timing);
}

bool mod_runtime_prepare_for_launcher(const fs::path& disc, std::string& error, const ModPrepareProgress& progress) {
    ModProgressScope observer(&progress);
    return mod_runtime_commit(disc, error, true);
}

int provider_commit(void*, const char* disc) {
    HostLaunchTimingScope timing(HostLaunchStage::ProviderCommit, nullptr, nullptr, host_launch_timing_ring());
    // A null disc becomes an empty path. The failure text is stored in last_error, as
    // provider_error is the launcher's only way to read it; success clears what an earlier failure
    // left there.
    const fs::path path = disc ? fs::path(disc) : fs::path();
    std::string error;
    bool ok;
    {
        ModProgressScope observer(nullptr);
        ok = mod_runtime_commit(path, error, true);
    }
    if (!ok) {
        state().last_error = error;
        return 0;
    }
    state().last_error.clear();
    timing.set_ok(true);
    return 1;
}

void mod_runtime_end_netplay() {
    ModSessionUse use;
    ModSavedCatalog& saved = offline_manager_before_netplay();
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    // With nothing set aside there is no catalogue to bring back, and the current one stays.
    // Otherwise the offline catalogue returns first and the offer is resolved from it afterwards;
    // the other order would offer the netplay session's mods to the player.
    if (!saved.valid) return;
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods& s = state();
    s.catalog = std::move(saved.manager);
    saved.manager = ModPackageManager();
    saved.valid = false;
    session_plan_fp().clear();
    s.offered_plan = s.catalog.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, true);
}

bool mod_runtime_try_prepare_cached(const fs::path&) {
    return false;
}

std::string mod_runtime_plan_fingerprint_portable(const fs::path&, std::string*) {
    const RuntimeMods& s = state();
    if (!s.initialized) return {};
    // Resolves on a copy, so asking for a fingerprint leaves the live catalogue and plan alone. An
    // empty result means the session is not initialized or the plan is not portable.
    const ModPackageManager copy = s.catalog;
    const ModResolution plan = copy.resolve(s.game_id, s.startup_disc_sha256, s.stock_disc_sha256, false);
    return plan_is_portable(plan) ? plan.fingerprint : std::string();
}

std::string mod_runtime_plan_fingerprint_portable() {
    return mod_runtime_plan_fingerprint_portable(state().stock_disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string& expected = session_plan_fp();
    // Without an expected fingerprint there is nothing to compare and the check passes. If one is
    // expected, an empty local fingerprint counts as a mismatch, and the message then leaves out
    // the two values. Otherwise it shows the first 16 characters of each.
    if (expected.empty()) return true;
    const std::string local = mod_runtime_plan_fingerprint_portable(state().stock_disc_path, nullptr);
    if (!local.empty() && local == expected) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!local.empty()) *error += " (host " + expected.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
    }
    return false;
}

void mod_runtime_set_session_plan_fp(const std::string& fingerprint) {
    session_plan_fp() = fingerprint;
}

std::string mod_runtime_session_plan_fp() {
    return session_plan_fp();
}

void mod_runtime_set_netplay_lobby_view(bool on) {
    s_lobby_view = on;
}

bool mod_runtime_netplay_lobby_view() {
    return s_lobby_view;
}

void mod_runtime_set_netplay_content_negotiation(bool on) {
    s_content_negotiation = on;
}

bool mod_runtime_netplay_content_negotiation() {
    return s_content_negotiation;
}

void mod_runtime_set_hide_hidden_features(bool on) {
    s_hide_hidden_features = on;
    mod_runtime_launcher_provider();  // slot 30 follows at once
}

bool mod_runtime_hide_hidden_features() {
    return s_hide_hidden_features;
}

bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature) {
    const RuntimeMods& s = state();
    if (!s.initialized) return false;
    const ModFeature* f = s.catalog.selected_feature(package, feature);
    return f && f->host_only;
}

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& s = state();
    // Plug-ins count only in netplay view mode and under a plan that resolved. commit_body clears
    // that mode, so an ordinary commit makes this false until the mode is set again.
    if (!s.netplay_view_mode || !s.plan.ok) return false;
    for (const ModResolution::Plugin& plugin : s.plan.plugins)
        if (plugin.input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& s = state();
    return s.netplay_view_mode && s.plan.ok && !s.plan.plugins.empty();
}

}  // namespace QuelvaronV4

extern "C" {

void mod_runtime_set_progress_hook(PsxModProgressHook hook) {
    QuelvaronV4::s_progress_hook.store(hook);
}

PsxModProgressHook mod_runtime_progress_hook(void) {
    return QuelvaronV4::s_progress_hook.load();
}

}  // extern "C"
