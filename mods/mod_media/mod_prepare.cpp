/*
 * Runs the registered media preparers for the enabled features of the selected packages and
 * records the files they return as resource selections. For each feature a run finds the preparer,
 * collects the input files, calls it and checks its outputs against the package's declarations.
 * Results build up in a copy of the selections, which prepare_resources moves into the manager
 * only after the whole run, so a failure, a cancellation or an exception leaves the selections as
 * they were. Preparers have to be registered before a run needs them.
 */
#include "mods/mod_media/mod_prepare.h"

#include <exception>
#include <utility>

#include "config/toml_access.h"
#include "host/launch/launch_timing.h"
#include "mods/mod_packages/mod_selection.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

constexpr const char* kCanceled = "Preparation canceled.";

// Registration demands only `primary`. `secondary` may be empty, and a run told to use it then
// fails at the first feature that needs it.
struct RegisteredPreparer {
    ModMediaPreparer primary;
    ModMediaPreparer secondary;
};

// Function-local so that registrations from static initialisers in any
// translation unit find it constructed.
std::map<std::string, RegisteredPreparer>& preparers() {
    static std::map<std::string, RegisteredPreparer> registry;
    return registry;
}

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// A target of "*" matches any game, while a package with no targets matches none.
bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& target : package.targets)
        if (target.game_id == game_id || target.game_id == "*") return true;
    return false;
}

// The folder holding the mods root, also when the root ends in a separator.
fs::path root_parent(const fs::path& root) {
    // "/data/mods/" has no filename, so the first parent_path only strips the separator and the
    // second gives "/data", the same as for "/data/mods". A bare "/" has no relative part and is
    // left as it is.
    const fs::path trimmed = !root.has_filename() && root.has_relative_path() ? root.parent_path() : root;
    return trimmed.parent_path();
}

using Outputs = std::map<std::string, fs::path>;

// One preparation run over a store; the store is only read, every result
// goes to the working copy until the run has succeeded.
class PrepareRun {
  public:
    // effective_ decides which features and conditions apply, while working_ starts from the
    // stored selections. Keeping them apart means that only prepared outputs are added to what is
    // stored, not the effective values.
    PrepareRun(const ModPackageManager& store, const fs::path& disc_path, const fs::path& imports_dir,
               bool use_secondary, const ModPrepareProgress& progress)
        : store_(store),
          disc_path_(disc_path),
          imports_dir_(imports_dir),
          use_secondary_(use_secondary),
          progress_(progress),
          effective_(store.effective_selections(nullptr, nullptr, nullptr)),
          working_(store.selections) {}

    // Stops at the first feature that fails. working_ may already hold outputs of earlier features
    // by then, so the caller must drop the run.
    bool package(const ModPackage& package, std::string& error) {
        for (const ModFeature& feature : package.features)
            if (!prepare_feature(package, feature, error)) return false;
        return true;
    }

    // Empties working_, so this has to be the last call on a run.
    std::map<std::string, ModSelection> take_selections() { return std::move(working_); }

  private:
    bool prepare_feature(const ModPackage& package, const ModFeature& feature, std::string& error) {
        const ModSelection& selection = mod_selection_of(effective_, package.id);
        // A disabled feature counts as success, so its missing inputs or preparer do not stop the
        // run.
        if (!is_feature_enabled(package, selection, feature)) return true;
        const auto found = preparers().find(package.prepare);
        if (found == preparers().end()) return fail(error, package.name + ": media preparer is not installed");
        // The progress callback may be empty. When it is set, a false result cancels the run
        // before this feature's preparer is called.
        if (progress_ && !progress_(-1.0f, "Preparing " + feature.name)) return fail(error, kCanceled);

        ModPrepareContext context{package, feature.id, disc_path_, imports_dir_, root_parent(store_.root), {},
                                  progress_};
        if (!collect_inputs(context, selection, error)) return false;
        // Fresh for each feature, so an output of one cannot satisfy a resource that another
        // requires.
        Outputs outputs;
        if (!call(found->second, context, outputs, error)) return false;
        return record_outputs(package, feature, selection, outputs, error) &&
               check_complete(package, feature, selection, outputs, error);
    }

    bool collect_inputs(ModPrepareContext& context, const ModSelection& selection, std::string& error) const {
        const ModPackage& package = context.package;
        for (const ModResource& resource : package.resources) {
            if (resource.feature != context.feature || !resource.input_only ||
                !conditions_match(package, selection, context.feature, resource.conditions))
                continue;
            fs::path path = store_.feature_resource_path(package.id, context.feature, resource.id);
            if (path.empty() && resource.required) return fail(error, package.name + ": select " + resource.label);
            // An optional input with no file chosen is still entered, with an empty path, so a
            // preparer must test the path and not just the key.
            context.inputs[resource.id] = std::move(path);
        }
        return true;
    }

    bool call(const RegisteredPreparer& preparer, const ModPrepareContext& context, Outputs& outputs,
              std::string& error) const {
        const ModMediaPreparer& callable = use_secondary_ ? preparer.secondary : preparer.primary;
        // The record is written when the scope ends, also when the callable
        // throws (then without the success mark).
        HostLaunchTimingScope timing(HostLaunchStage::MediaProvider, context.package.id.c_str(),
                                     context.feature.c_str(), host_launch_timing_ring());
        std::string reason;
        // Testing `callable` first matters, as calling an empty std::function throws.
        const bool ok = callable && callable(context, outputs, reason);
        timing.set_ok(ok);
        return ok || fail(error, context.package.name + ": " + reason);
    }

    bool record_outputs(const ModPackage& package, const ModFeature& feature, const ModSelection& selection,
                        const Outputs& outputs, std::string& error) {
        for (const auto& [id, path] : outputs) {
            const ModResource* declared = find_resource(package, feature.id, id);
            // Refuses an unknown id, an input handed back as an output, and a resource whose
            // conditions do not hold. One without a declared SHA-256 is refused too, since its
            // content could not be checked against anything.
            if (!declared || declared->input_only || declared->sha256.empty() ||
                !conditions_match(package, selection, feature.id, declared->conditions))
                return fail(error, "preparer returned an undeclared or unverified output");
            // state.toml holds paths as UTF-8 text.
            std::string text = path.string();
            if (!toml_utf8_valid(text)) return fail(error, "resource path is not valid UTF-8");
            // Creates the package and feature entries when they are missing and replaces an
            // earlier path for the same resource.
            working_[package.id].features[feature.id].resources[id] = std::move(text);
        }
        return true;
    }

    // The counterpart of record_outputs, which rejects outputs that do not belong; this one finds
    // required outputs that are absent. Optional ones may be left out.
    static bool check_complete(const ModPackage& package, const ModFeature& feature, const ModSelection& selection,
                               const Outputs& outputs, std::string& error) {
        for (const ModResource& resource : package.resources) {
            if (resource.feature != feature.id || resource.input_only || !resource.required ||
                !conditions_match(package, selection, feature.id, resource.conditions))
                continue;
            if (!outputs.count(resource.id))
                return fail(error, package.name + ": preparer omitted " + resource.label);
        }
        return true;
    }

    // The members declared as references are not copies, so the caller's store, paths and progress
    // callback must outlive the run.
    const ModPackageManager& store_;
    const fs::path& disc_path_;
    const fs::path& imports_dir_;
    const bool use_secondary_;
    const ModPrepareProgress& progress_;
    // Fixed at construction, so outputs recorded for one feature do not change the conditions
    // tested for the next.
    const std::map<std::string, ModSelection> effective_;
    std::map<std::string, ModSelection> working_;
};

// Runs every package needing preparation; `working` receives the new
// selections only when all succeeded.
bool run_preparation(const ModPackageManager& store, const std::string& game_id, const fs::path& disc_path,
                     const fs::path& imports_dir, bool use_secondary, const ModPrepareProgress& progress,
                     std::map<std::string, ModSelection>& working, std::string& error) {
    PrepareRun run(store, disc_path, imports_dir, use_secondary, progress);
    for (const auto& [id, versions] : store.catalogue) {
        const ModPackage* package = store.selected_package(id);
        // Packages that name no preparer or target another game are skipped without an error.
        if (!package || package->prepare.empty() || !targets_game(*package, game_id)) continue;
        if (!run.package(*package, error)) return false;
    }
    // The last point at which the caller can cancel; after it the selections are handed over.
    if (progress && !progress(-1.0f, "Verifying prepared content")) return fail(error, kCanceled);
    working = run.take_selections();
    return true;
}

}  // namespace

bool mod_register_media_preparer(const std::string& id, ModMediaPreparer primary, ModMediaPreparer secondary) {
    if (!valid_id(id) || !primary) return false;
    // The first registration of an id stays: try_emplace does not replace it, and the repeated
    // call returns false.
    return preparers().try_emplace(id, RegisteredPreparer{std::move(primary), std::move(secondary)}).second;
}

bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& disc_path,
                                          const fs::path& imports_dir, std::string* error, bool use_secondary,
                                          const ModPrepareProgress& progress) {
    std::map<std::string, ModSelection> working;
    std::string reason;
    bool ok = false;
    // A preparer or a progress callback may throw; the run ends with its
    // text and the selections unchanged.
    try {
        ok = run_preparation(*this, game_id, disc_path, imports_dir, use_secondary, progress, working, reason);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "media preparation failed";
    }
    if (!ok) {
        // Written only on failure, so after a success the caller's string still holds what it held
        // before.
        if (error) *error = reason;
        return false;
    }
    selections = std::move(working);
    return true;
}

}  // namespace QuelvaronV4
