// The resolved mod plan for one game image: the guarded writes, overlays,
// derived disc, plug-ins and resources the mod runtime applies, in order, and
// the selections it was resolved from. Plain values; a copy is deep except
// for a resource's payload, which copies share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_selection.h"

namespace QuelvaronV4 {

struct ModResolution {
    // A guarded write: whole (`replacement` as long as `expected`) or sparse
    // (`fields` in ascending, non-overlapping order inside the guard).
    struct Write {
        struct Field {
            uint64_t offset = 0;  // index into `expected`
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t offset = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replacement;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;  // empty: the stock range is not checked
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string plugin;
        std::string package;
        std::string feature;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const std::vector<uint8_t>> payload;  // verified content, when a digest is declared
        uint64_t verified_size = 0;                           // the payload's size; 0 when not verified
    };
    struct Diagnostic {
        std::string message;
        std::string resource;  // what is contested, e.g. overlap_resource's text
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage*> packages;  // into the store's catalogue, in plan order
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;  // option values of the plan come from here
    std::vector<std::string> errors;
};

// [start, start + length) of a write's target that the write owns, with its
// guard and new bytes from `start` on.
struct ModOwnedSpan {
    uint64_t start = 0;
    const uint8_t* guard = nullptr;
    const uint8_t* replacement = nullptr;
    uint64_t length = 0;
};

// A whole write owns one span; a sparse write one per field, in field order;
// the bytes between fields belong to nobody. A write that breaks the plan's
// invariants owns only what lies inside its guard.
size_t mod_owned_span_count(const ModResolution::Write& write);
ModOwnedSpan mod_owned_span(const ModResolution::Write& write, size_t index);

template <typename Visitor>
void for_each_owned_span(const ModResolution::Write& write, Visitor&& visitor) {
    const size_t count = mod_owned_span_count(write);
    for (size_t i = 0; i < count; ++i) visitor(mod_owned_span(write, i));
}

// Same target and an owned span of each intersecting.
bool writes_overlap(const ModResolution::Write& first, const ModResolution::Write& second);
// The first position, in the order spans of the first write, spans of the
// second, ascending, where both own the byte and their guard or new bytes
// differ; `at` is untouched when there is none. Ignores the targets.
bool write_overlap_mismatch(const ModResolution::Write& first, const ModResolution::Write& second,
                            uint64_t& at);
// "main_exe" for 0, "disc_raw" for 1, "disc_user" for any other value.
const char* mod_plan_target_name(ModPatchTarget target);
// "<target>:0x<start>-0x<end>" of the intersection of two ranges.
std::string overlap_resource(ModPatchTarget target, uint64_t first_offset, uint64_t first_length,
                             uint64_t second_offset, uint64_t second_length);

}  // namespace QuelvaronV4
