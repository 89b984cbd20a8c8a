/*
 * Judges a package's constraints under a selection and edits selections to follow its feature
 * requirements. The satisfied checks just read; apply_feature_requirements switches required
 * features on, and cascade_unsatisfied_feature_requirements switches features off, using the same
 * runtime check to decide. Both editing functions act on requires_feature constraints alone, so a
 * failed ordered-integer constraint is reported by the checks but changes no selection.
 */
#include "mods/mod_packages/mod_constraints.h"

#include "mods/mod_packages/mod_option_values.h"

namespace QuelvaronV4 {

namespace {

void set_message(std::string* message, const std::string& text) {
    if (message) *message = text;
}

bool enabled_feature(const ModPackage& package, const ModSelection& selection, const std::string& id) {
    const ModFeature* feature = find_feature(package, id);
    return feature && is_feature_enabled(package, selection, *feature);
}

// The option is looked at after the feature itself is found on. For a feature named "HD" whose
// option "scale" has no label and must be "2", the message is "requires HD scale = 2".
bool requires_feature_satisfied(const ModPackage& package, const ModSelection& selection,
                                const ModConstraint& constraint, std::string* message) {
    const ModFeature* required = find_feature(package, constraint.requires_feature);
    const std::string name =
        required && !required->name.empty() ? required->name : constraint.requires_feature;
    if (!required || !is_feature_enabled(package, selection, *required)) {
        set_message(message, "requires " + name + " to be enabled");
        return false;
    }
    if (constraint.requires_option.empty()) return true;
    const std::string value =
        effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option);
    // Compared as text: an effective "2" does not meet a required "02".
    if (value == constraint.requires_value) return true;
    const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string option_name =
        option && !option->label.empty() ? option->label : constraint.requires_option;
    set_message(message, "requires " + name + " " + option_name + " = " + constraint.requires_value);
    return false;
}

}  // namespace

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
    if (!enabled_feature(package, selection, constraint.feature)) return true;
    if (constraint.kind == kModConstraintOrderedInteger) {
        const ModOptionValueLookup lookup = [&](const std::string& option) {
            return effective_option_value(package, selection, constraint.feature, option);
        };
        return constraint_satisfied(package, constraint, lookup, message);
    }
    if (constraint.kind == kModConstraintRequiresFeature)
        return requires_feature_satisfied(package, selection, constraint, message);
    // An unknown kind fails instead of passing, but just while its feature is on, as the first
    // test has returned true otherwise.
    set_message(message, "unsupported constraint kind");
    return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* feature, std::string* message) {
    for (const ModConstraint& constraint : package.constraints) {
        std::string text;
        if (runtime_constraint_satisfied(package, selection, constraint, &text)) continue;
        if (feature) *feature = constraint.feature;
        if (message) *message = text;
        return false;
    }
    return true;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature, std::set<std::string>& visiting,
                                std::string* message) {
    // A feature already on the chain counts as met: with a requiring b and b requiring a, the
    // second visit to a returns true at once. The erase on the way out keeps the set to the
    // current chain, so a feature reached by two branches is walked twice.
    if (!visiting.insert(feature).second) return true;
    for (const ModConstraint& constraint : package.constraints) {
        if (constraint.kind != kModConstraintRequiresFeature || constraint.feature != feature) continue;
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        if (!required || required->legacy) {
            set_message(message, feature + ": has an invalid feature requirement");
            visiting.erase(feature);
            return false;
        }
        // Creates the entry when the selection has none. Entries set before a later failure stay
        // in selection, so a caller that must not keep half a change passes a copy.
        ModFeatureSelection& entry = selection.features[required->id];
        entry.enabled = true;
        if (!constraint.requires_option.empty())
            entry.values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, required->id, visiting, message)) {
            visiting.erase(feature);
            return false;
        }
    }
    visiting.erase(feature);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    // Repeats because switching one feature off can break a requirement judged earlier in the same
    // pass. Say c requires b, b requires a, a is off and c's constraint is listed first: pass one
    // keeps c and drops b, pass two drops c, pass three changes nothing and ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& constraint : package.constraints) {
            if (constraint.kind != kModConstraintRequiresFeature) continue;
            const ModFeature* feature = find_feature(package, constraint.feature);
            if (!feature || feature->legacy || !is_feature_enabled(package, selection, *feature)) continue;
            if (runtime_constraint_satisfied(package, selection, constraint, nullptr)) continue;
            selection.features[feature->id].enabled = false;
            changed = true;
        }
    }
}

}  // namespace QuelvaronV4
