/*
 * Turns one package and its selection into entries appended to the plan. A PackageTurn carries the
 * shared references and a payload cache through the steps: derived discs and patches for a
 * declarative package, a builtin resolver for others, then overlays, plug-ins and resources. The
 * patch, overlay and plug-in steps first gather the entries whose feature and conditions apply,
 * then walk them by their order value. An entry reported to the plan's errors is skipped and the
 * walk goes on with the next.
 */
#include "mods/mod_packages/plan/mod_contributions.h"

#include <algorithm>
#include <limits>

#include "mods/mod_media/mod_media.h"
#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_option_values.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_patch_encoding.h"
#include "mods/mod_packages/mod_resource_paths.h"
#include "mods/mod_packages/plan/mod_plan_text.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

namespace QuelvaronV4 {

namespace {

constexpr const char* kUnavailable = "overlay resource is unavailable or out of bounds";

// One package's turn: its selection and the payloads it loaded.
struct PackageTurn {
    const ModContributionContext& context;
    const ModPackage& package;
    const ModSelection& selection;
    ModResolution& plan;
    // Keyed by feature and resource id. It lives for one turn, so an overlay and a resource entry
    // that use the same resource load it once.
    std::map<std::pair<std::string, std::string>, ModMediaBytes> payloads;

    void report(const std::string& feature, const std::string& text) {
        plan.errors.push_back(package.id + "/" + feature + ": " + text);
    }
    // True when the caller wants unprepared media left out and this package has something to
    // prepare. Resource entries and overlays drawn from resources are then skipped, while overlays
    // read from package files still contribute.
    bool deferred() const { return context.defer_prepared_media && !package.prepare.empty(); }

    // An undeclared feature does not apply. A legacy feature follows the selection's own enabled
    // switch, the others go through is_feature_enabled, and the conditions count only once the
    // feature is on.
    bool applies(const std::string& feature, const ModConditions& conditions) const {
        const ModFeature* f = find_feature(package, feature);
        if (!f) return false;
        const bool on = f->legacy ? selection.enabled : is_feature_enabled(package, selection, *f);
        return on && conditions_match(package, selection, feature, conditions);
    }

    // Answers from the cache, or loads through load_mod_media with the declared format, size and
    // SHA-256. Only a successful load is cached, so a failed resource is tried again at the next
    // call.
    bool load_payload(const ModResource& resource, ModMediaBytes& out, std::string& error) {
        const auto key = std::make_pair(resource.feature, resource.id);
        const auto cached = payloads.find(key);
        if (cached != payloads.end()) {
            out = cached->second;
            return true;
        }
        const std::filesystem::path path =
            effective_resource_path(package, selection, resource.feature, resource.id, {});
        if (!load_mod_media(path, resource.format, uint64_t(resource.size), resource.sha256, out, &error))
            return false;
        payloads[key] = out;
        return true;
    }
};

// Stable, so entries with an equal order value keep their sequence in the package's list and the
// plan comes out the same on each run.
template <typename Entry>
std::vector<const Entry*> sorted_by_order(std::vector<const Entry*> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return entries;
}

// x + addend within the encoding's accepted values.
bool encodable(const std::string& text, int64_t addend, ModValueEncoding encoding, uint64_t& value) {
    int64_t x = 0;
    if (!parse_canonical_int64(text, x)) return false;
    // The addend is moved to the limit's side so that the check itself cannot overflow. With
    // addend 5, x may be at most the int64 maximum minus 5.
    if (addend > 0 && x > std::numeric_limits<int64_t>::max() - addend) return false;
    if (addend < 0 && x < std::numeric_limits<int64_t>::min() - addend) return false;
    const int64_t v = x + addend;
    // The sign is tested first because the cast would turn -1 into a huge unsigned number. Were
    // the encoding's maximum 255, the text 250 would pass with addend 5 and fail with addend 6.
    if (v < 0 || uint64_t(v) > mod_encoding_max(encoding)) return false;
    value = uint64_t(v);
    return true;
}

// Lowest byte first, so 0x1234 in width 2 gives 34 12. Higher bytes beyond the width are cut off,
// and the width may be at most 8, since a shift by 64 is undefined.
std::vector<uint8_t> little_endian(uint64_t value, size_t width) {
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

// (offset inside the guard, bytes) pieces of one encoded value.
std::vector<ModResolution::Write::Field> encoded_pieces(uint64_t offset, uint64_t value, ModValueEncoding encoding) {
    // Each MIPS instruction is four bytes and holds its immediate in the low two, so one value
    // becomes two pieces. 0x80123456 at offset 8 gives 12 80 at 8 and 56 34 at 12. The opcode and
    // register bytes at 10 and 11 belong to neither piece.
    if (encoding == ModValueEncoding::mips_lui_ori_u32)
        return {{offset, little_endian(value >> 16, 2)}, {offset + 4, little_endian(value & 0xFFFF, 2)}};
    return {{offset, little_endian(value, size_t(mod_encoding_width(encoding)))}};
}

// A patch without an integer condition passes. An option value that is not a canonical integer
// fails under each operator, ne included.
bool integer_condition_holds(const PackageTurn& turn, const ModPatch& patch) {
    if (!patch.has_when_integer) return true;
    int64_t x = 0;
    if (!parse_canonical_int64(
            effective_option_value(turn.package, turn.selection, patch.feature, patch.when_integer_option), x))
        return false;
    const int64_t v = patch.when_integer_value;
    switch (patch.when_integer_op) {
        case ModIntegerPredicateOp::eq: return x == v;
        case ModIntegerPredicateOp::ne: return x != v;
        case ModIntegerPredicateOp::lt: return x < v;
        case ModIntegerPredicateOp::le: return x <= v;
        case ModIntegerPredicateOp::gt: return x > v;
        case ModIntegerPredicateOp::ge: return x >= v;
    }
    return false;
}

// Fills write.fields and leaves write.replacement empty, the form the merge expects of a sparse
// write. Returns false when a value cannot be encoded or when nothing is left to change; the
// caller then drops the whole write, including pieces already gathered.
bool sparse_write(PackageTurn& turn, const ModPatch& patch, ModResolution::Write& write) {
    for (const ModPatchField& field : patch.fields) {
        std::vector<ModResolution::Write::Field> pieces;
        if (field.option.empty()) {
            pieces.push_back({uint64_t(field.offset), field.replace});
        } else {
            uint64_t value = 0;
            const std::string text =
                effective_option_value(turn.package, turn.selection, patch.feature, field.option);
            if (!encodable(text, field.addend, field.encoding, value)) {
                turn.report(patch.feature, "could not encode sparse field option " + field.option);
                return false;
            }
            pieces = encoded_pieces(uint64_t(field.offset), value, field.encoding);
        }
        for (ModResolution::Write::Field& piece : pieces) {
            // A piece that equals the guard bytes at its place changes nothing and is left out. A
            // piece reaching past the guard is kept on purpose of the bounds test: it must not be
            // compared, and the merge refuses the write as malformed.
            const bool inside = piece.offset + piece.bytes.size() <= write.expected.size();
            if (inside && std::equal(piece.bytes.begin(), piece.bytes.end(), write.expected.begin() + piece.offset))
                continue;
            write.fields.push_back(std::move(piece));
        }
    }
    // The merge accepts fields only in ascending offset order, while the patch may list them in
    // another.
    std::stable_sort(write.fields.begin(), write.fields.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return !write.fields.empty();
}

// Builds a replacement as long as the guard: a copy of the expected bytes with the encoded option
// value laid over it. False means that the patch adds no write.
bool replace_from_write(PackageTurn& turn, const ModPatch& patch, ModResolution::Write& write) {
    const std::string text =
        effective_option_value(turn.package, turn.selection, patch.feature, patch.replace_from_option);
    const ModOption* option = find_option(turn.package, patch.feature, patch.replace_from_option);
    // Compares the texts before any encoding, so a default value is dropped here even if it could
    // not be encoded.
    if (patch.omit_when_default && option && text == option->default_value) return false;
    uint64_t value = 0;
    if (!encodable(text, patch.replace_from_addend, patch.replace_from_encoding, value)) {
        turn.report(patch.feature, "could not encode replace_from option " + patch.replace_from_option);
        return false;
    }
    write.replacement = write.expected;
    if (patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The second immediate occupies bytes 4 and 5, so a shorter guard has no room for the
        // pair.
        if (write.replacement.size() < 6) return false;
        // The pair is taken to start at byte 0 of the guard; replace_from_offset plays no part
        // here. 0x80123456 puts 12 80 into bytes 0 and 1 and 56 34 into bytes 4 and 5.
        write.replacement[0] = uint8_t(value >> 16);
        write.replacement[1] = uint8_t(value >> 24);
        write.replacement[4] = uint8_t(value);
        write.replacement[5] = uint8_t(value >> 8);
    } else {
        const std::vector<uint8_t> bytes = little_endian(value, size_t(mod_encoding_width(patch.replace_from_encoding)));
        const uint64_t at = uint64_t(patch.replace_from_offset);
        if (at + bytes.size() > write.replacement.size()) return false;
        std::copy(bytes.begin(), bytes.end(), write.replacement.begin() + at);
    }
    // A replacement equal to the guard is normally dropped. With omit_when_default it stays,
    // because the default has already returned above and this is a chosen value that other writes
    // have to be checked against.
    return write.replacement != write.expected || patch.omit_when_default;
}

// Only a package whose first feature is legacy provides derived discs, and its enabled switch
// governs them. The conditions are therefore matched under the feature name "legacy".
void contribute_derived_discs(PackageTurn& turn) {
    const ModPackage& p = turn.package;
    if (p.features.empty() || !p.features[0].legacy || !turn.selection.enabled) return;
    for (const ModDerivedDisc& disc : p.derived_discs)
        if (conditions_match(p, turn.selection, "legacy", disc.conditions))
            turn.plan.derived_discs.push_back(
                {disc.kind, disc.patch, disc.patch_sha256, uint64_t(disc.output_size), disc.output_sha256, p.id});
}

// Selects first and sorts after, so order values matter just among the patches that apply.
void contribute_patches(PackageTurn& turn) {
    std::vector<const ModPatch*> applying;
    for (const ModPatch& patch : turn.package.patches)
        if (turn.applies(patch.feature, patch.conditions) && integer_condition_holds(turn, patch))
            applying.push_back(&patch);
    for (const ModPatch* patch : sorted_by_order(applying)) {
        ModResolution::Write write;
        write.target = patch->target;
        write.offset = uint64_t(patch->offset);
        write.expected = patch->expected;
        write.package = turn.package.id;
        write.feature = patch->feature;
        bool keep = true;
        // Fields take precedence over a replace_from option, and that over the literal
        // replacement. Each form fills either write.fields or write.replacement, not both.
        if (!patch->fields.empty()) keep = sparse_write(turn, *patch, write);
        else if (!patch->replace_from_option.empty()) keep = replace_from_write(turn, *patch, write);
        else write.replacement = patch->replace;
        if (keep) turn.plan.writes.push_back(std::move(write));
    }
}

void contribute_builtin(PackageTurn& turn) {
    const std::string& name = turn.package.resolver;
    // sizeof counts the terminating zero, hence the minus one: the prefix is 8 characters long and
    // the resolver's own name starts at index 8.
    constexpr size_t kPrefix = sizeof("builtin:") - 1;
    const ModBuiltinResolver* resolver =
        name.compare(0, kPrefix, "builtin:") == 0 ? mod_builtin_resolver(name.substr(kPrefix)) : nullptr;
    if (!resolver) return;
    // The resolver sees all active packages and selections, so its writes can depend on more than
    // its own package.
    const ModBuiltinResolverContext context{turn.context.active, turn.context.selections};
    if (!(*resolver)(turn.package, turn.selection, context, turn.plan.writes, turn.plan.errors) &&
        turn.plan.errors.empty())
        turn.plan.errors.push_back(turn.package.id + ": built-in resolver failed");
}

// A package that is not active, or a feature it does not declare, counts as off. An overlay that
// asks for the feature to be disabled therefore applies when the other package is absent.
bool when_feature_state(const PackageTurn& turn, const ModOverlay& overlay) {
    const auto active = turn.context.active.find(overlay.when_feature_package);
    if (active == turn.context.active.end()) return false;
    const ModFeature* feature = find_feature(*active->second, overlay.when_feature_feature);
    if (!feature) return false;
    const ModSelection& selection = mod_selection_of(turn.context.selections, overlay.when_feature_package);
    return feature->legacy ? selection.enabled : is_feature_enabled(*active->second, selection, *feature);
}

// Yields the overlay's bytes from a package file, read whole, or from a slice of a resource. On
// false, failure holds the text to report.
bool overlay_payload(PackageTurn& turn, const ModOverlay& overlay, std::vector<uint8_t>& payload,
                     std::string& failure) {
    if (overlay.resource.empty()) return read_file(turn.package.folder / overlay.file, payload, &failure);
    const ModResource* resource = find_resource(turn.package, overlay.feature, overlay.resource);
    ModMediaBytes bytes;
    if (!resource || !turn.load_payload(*resource, bytes, failure)) {
        if (!resource || failure.empty()) failure = kUnavailable;
        return false;
    }
    const uint64_t offset = uint64_t(overlay.resource_offset);
    const uint64_t size = uint64_t(overlay.size);
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes and offset
    // 90, a size of 10 passes and 11 fails. A negative manifest number becomes huge in the cast
    // and is refused here too.
    if (offset > bytes->size() || size > bytes->size() - offset) {
        failure = kUnavailable;
        return false;
    }
    payload.assign(bytes->begin() + offset, bytes->begin() + offset + size);
    return true;
}

void contribute_overlays(PackageTurn& turn) {
    std::vector<const ModOverlay*> applying;
    for (const ModOverlay& overlay : turn.package.overlays) {
        if (turn.deferred() && !overlay.resource.empty()) continue;
        if (!turn.applies(overlay.feature, overlay.conditions)) continue;
        if (overlay.has_when_feature && when_feature_state(turn, overlay) != overlay.when_feature_enabled) continue;
        applying.push_back(&overlay);
    }
    for (const ModOverlay* overlay : sorted_by_order(applying)) {
        std::vector<uint8_t> payload;
        std::string failure;
        if (!overlay_payload(turn, *overlay, payload, failure)) {
            turn.report(overlay->feature, failure);
            continue;
        }
        // Checked for both sources, because a slice has a digest of its own apart from the
        // resource's. The length comes first, so a payload of the wrong size is not hashed.
        if (payload.size() != uint64_t(overlay->size) ||
            fingerprint_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) !=
                overlay->sha256) {
            turn.report(overlay->feature, "overlay payload changed after installation");
            continue;
        }
        turn.plan.overlays.push_back({overlay->target, uint64_t(overlay->offset), std::move(payload), overlay->sha256,
                                      overlay->expected_sha256, turn.package.id, overlay->feature});
    }
}

void contribute_plugins(PackageTurn& turn) {
    std::vector<const ModPlugin*> applying;
    for (const ModPlugin& plugin : turn.package.plugins)
        if (turn.applies(plugin.feature, plugin.conditions)) applying.push_back(&plugin);
    for (const ModPlugin* plugin : sorted_by_order(applying)) {
        // An unregistered plug-in costs only its own activation; the package's other contributions
        // stay in the plan.
        if (!mod_plugin_registered(plugin->id)) {
            turn.report(plugin->feature, "trusted plugin is unavailable: " + plugin->id);
            continue;
        }
        turn.plan.plugins.push_back({plugin->id, turn.package.id, plugin->feature, plugin->local_view, plugin->input,
                                     plugin->host_output, plugin->host_only});
    }
}

// Input-only resources stay out of the plan. The manager's generated default is passed along as
// the last argument of the path lookup, and an empty result means nothing was selected, which is
// an error only for a required resource.
void contribute_resources(PackageTurn& turn) {
    for (const ModResource& resource : turn.package.resources) {
        if (resource.input_only || turn.deferred() || !turn.applies(resource.feature, resource.conditions)) continue;
        const std::filesystem::path path = effective_resource_path(
            turn.package, turn.selection, resource.feature, resource.id,
            turn.context.manager.generated_resource_default(turn.package.id, resource.feature, resource.id));
        if (path.empty()) {
            if (resource.required) turn.report(resource.feature, "required resource not selected: " + resource.id);
            continue;
        }
        ModResolution::Resource record{turn.package.id, resource.feature, resource.id, path,
                                       resource.format, resource.sha256, nullptr, 0};
        // Without a declared digest the record carries just the path, with a null payload and
        // verified size 0. With one, the payload must load or the resource is left out.
        if (!resource.sha256.empty()) {
            std::string error;
            if (!turn.load_payload(resource, record.payload, error)) {
                turn.report(resource.feature, resource.id + ": " + error);
                continue;
            }
            record.verified_size = record.payload ? record.payload->size() : 0;
        }
        turn.plan.resources.push_back(std::move(record));
    }
}

}  // namespace

// The turn holds references into its arguments and is gone on return; the plan keeps the results.
// Overlays, plug-ins and resources are contributed whichever resolver the package names.
void mod_contribute_package(const ModContributionContext& context, const ModPackage& package, ModResolution& plan) {
    PackageTurn turn{context, package, mod_selection_of(context.selections, package.id), plan, {}};
    if (package.resolver == "declarative") {
        contribute_derived_discs(turn);
        contribute_patches(turn);
    } else {
        contribute_builtin(turn);
    }
    contribute_overlays(turn);
    contribute_plugins(turn);
    contribute_resources(turn);
}

}  // namespace QuelvaronV4
