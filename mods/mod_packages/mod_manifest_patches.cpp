// [[patch]]: guarded byte patches of the main executable or the disc, with a
// literal, an option-encoded or a sparse replacement.
#include <utility>

#include "mods/mod_packages/mod_manifest.h"
#include "mods/mod_packages/mod_patch_encoding.h"

namespace QuelvaronV4 {

namespace {

// Reads each patch entry into package.patches: where it applies, the bytes expected there (the
// guard), and a replacement given as literal hex, as one encoded integer option or as several
// fields. read_patch_entry fixes the order: feature, target and guard come first because the
// replacement checks depend on them, then the address range, conditions and when_integer. Offsets
// arrive as signed numbers, are refused when negative and are then compared as unsigned ones.
// Options must already be in the package, since dynamic values and predicates are checked against
// their bounds.
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;
// Two to the 32nd power, used as an exclusive limit for main_exe addresses and for disc sector
// indexes alike.
constexpr uint64_t kGuestSpace = 4294967296u;

// [offset, offset + length) inside one guard.
struct RelativeRange {
    uint64_t offset;
    uint64_t length;
};

// The guard holds `width` bytes from `offset` on.
bool fits_guard(const ModPatch& patch, int64_t offset, uint64_t width) {
    const uint64_t size = patch.expected.size();
    // The offset is compared first so that the subtraction cannot wrap. In a guard of 8 bytes,
    // offset 6 leaves room for a width of 2, but offset 7 leaves only 1 byte and fails.
    return uint64_t(offset) <= size && size - uint64_t(offset) >= width;
}

// Gives null both for an unknown option and for one of another type, so callers report the two
// cases with one message.
const ModOption* integer_option(const ModPackage& package, const std::string& feature,
                                const std::string& id) {
    const ModOption* option = find_option(package, feature, id);
    return option && option->type == kModOptionInteger ? option : nullptr;
}

// patch.offset holds an address for main_exe and a byte position for the disc targets; its meaning
// depends on patch.target, which check_range uses to choose the limits.
void read_target(const ModToml& entry, ModPatch& patch) {
    const std::string target = mod_required_string(entry, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        patch.offset = mod_required_int(entry, "address");
        if (patch.offset < 0) mod_manifest_fail("patch address is negative");
        return;
    }
    // "disc" is accepted as another spelling of disc_raw, and the difference is not kept.
    if (target == "disc_raw" || target == "disc") {
        patch.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        patch.target = ModPatchTarget::disc_user;
    } else {
        mod_manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    patch.offset = mod_required_int(entry, "offset");
    if (patch.offset < 0) mod_manifest_fail("patch offset is negative");
}

void read_literal(const ModToml& entry, ModPatch& patch) {
    const bool ok = parse_hex_bytes(mod_required_string(entry, "replace"), patch.replace);
    // The guard is already known to be non-empty, so equal length also rules out an empty
    // replacement.
    if (!ok || patch.replace.size() != patch.expected.size())
        mod_manifest_fail("patch expected/replace must be equal-length non-empty hex");
}

void read_replace_from(const ModToml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 2) mod_manifest_fail("replace_from requires format_version 2");
    const ModToml& table = toml::find(entry, "replace_from");
    mod_check_known_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"},
                         "replace_from has unknown field: ");
    // The option's value takes the place of the bytes at replace_from_offset inside the guard, not
    // at an offset on the disc or in the executable.
    patch.replace_from_option = mod_required_string(table, "option");
    const std::string encoding = mod_required_string(table, "encoding");
    patch.replace_from_offset = mod_lenient_int(table, "offset", 0);
    if (patch.replace_from_offset < 0) mod_manifest_fail("replace_from offset must not be negative");
    patch.replace_from_addend = mod_lenient_int(table, "addend", 0);
    patch.omit_when_default = mod_lenient_bool(table, "omit_when_default");
    if (!parse_value_encoding(encoding, patch.replace_from_encoding))
        mod_manifest_fail("replace_from encoding is unsupported");
    // The MIPS encoding spreads a 32-bit value over two instructions: LUI carries the upper 16
    // bits and ORI the lower 16. That is why it has rules of its own further down.
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || patch.omit_when_default) && package.format_version < 3)
        mod_manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* option = integer_option(package, patch.feature, patch.replace_from_option);
    if (!option) mod_manifest_fail("replace_from must reference a same-feature integer option");
    if (!fits_guard(patch, patch.replace_from_offset, mod_encoding_width(patch.replace_from_encoding)))
        mod_manifest_fail("replace_from value exceeds expected byte range");
    // Takes the option itself, not just its default, because the value is chosen later from the
    // option's range.
    if (!option_range_fits_encoding(*option, patch.replace_from_encoding, patch.replace_from_addend))
        mod_manifest_fail("replace_from option range/addend does not fit encoding");
    if (!mips) return;
    // The guard must be exactly the two 4-byte instructions, with the value starting at its first
    // byte. An address ending in hex 04 passes the alignment test; one ending in 06 leaves a
    // remainder of 2 and fails.
    const bool pair = patch.target == ModPatchTarget::main_exe && patch.expected.size() == 8 &&
                      patch.replace_from_offset == 0 && patch.replace_from_addend == 0 &&
                      patch.offset % 4 == 0;
    if (!pair)
        mod_manifest_fail(
            "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
            "offset zero without an addend");
    // The right size and alignment do not prove that the bytes are such a pair, so the guard's own
    // content is examined as well.
    if (!mod_linked_lui_ori(patch.expected, 0))
        mod_manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// A dynamic field's encoding, option and guard checks; returns the byte
// ranges its value occupies.
std::vector<RelativeRange> read_dynamic_field(const ModToml& entry, const ModPackage& package,
                                              const ModPatch& patch, ModPatchField& field) {
    // The caller treats an entry with any one of option, encoding or addend as dynamic, so a field
    // with only an addend arrives here and is refused.
    if (!mod_has(entry, "option") || !mod_has(entry, "encoding"))
        mod_manifest_fail("sparse dynamic field requires option and encoding");
    field.option = mod_required_string(entry, "option");
    if (!parse_value_encoding(mod_required_string(entry, "encoding"), field.encoding))
        mod_manifest_fail("sparse dynamic field encoding is unsupported");
    field.addend = mod_lenient_int(entry, "addend", 0);
    const ModOption* option = integer_option(package, patch.feature, field.option);
    if (!option) mod_manifest_fail("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(*option, field.encoding, field.addend))
        mod_manifest_fail("sparse dynamic field option range/addend does not fit encoding");
    // The cast keeps the value, because read_field has already refused negative offsets.
    const uint64_t at = uint64_t(field.offset);
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        // Wrapping addition keeps the sum's value modulo 4.
        const bool pair = patch.target == ModPatchTarget::main_exe && field.addend == 0 &&
                          (uint64_t(patch.offset) + at) % 4 == 0 && mod_linked_lui_ori(patch.expected, at);
        if (!pair)
            mod_manifest_fail(
                "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without "
                "an addend");
    }
    const uint64_t width = mod_encoding_width(field.encoding);
    if (!fits_guard(patch, field.offset, width))
        mod_manifest_fail("sparse patch field exceeds expected guard");
    // Only the first two bytes of each instruction are claimed. For a field at 8 these are bytes
    // 8-9 and 12-13, so another field may still cover 10-11 or 14-15.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) return {{at, 2}, {at + 4, 2}};
    return {{at, width}};
}

void read_field(const ModToml& entry, const ModPackage& package, ModPatch& patch,
                std::vector<RelativeRange>& occupied) {
    mod_check_known_keys(entry, {"offset", "replace", "option", "encoding", "addend"},
                         "sparse patch field has unknown field: ");
    ModPatchField field;
    field.offset = mod_lenient_int(entry, "offset", 0);
    if (field.offset < 0) mod_manifest_fail("sparse patch field offset must not be negative");
    const bool literal = mod_has(entry, "replace");
    // Any one of the three keys makes the field dynamic, so a literal field with a stray addend is
    // refused rather than having the addend ignored.
    const bool dynamic = mod_has(entry, "option") || mod_has(entry, "encoding") || mod_has(entry, "addend");
    if (literal == dynamic)
        mod_manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
    std::vector<RelativeRange> ranges;
    if (literal) {
        if (!parse_hex_bytes(mod_required_string(entry, "replace"), field.replace) || field.replace.empty())
            mod_manifest_fail("sparse patch literal field must be non-empty hex");
        if (!fits_guard(patch, field.offset, field.replace.size()))
            mod_manifest_fail("sparse patch field exceeds expected guard");
        ranges.push_back({uint64_t(field.offset), field.replace.size()});
    } else {
        ranges = read_dynamic_field(entry, package, patch, field);
    }
    // Ranges are half open, so neighbours may touch. A range of 4 bytes at 0 and one of 2 bytes at
    // 4 do not overlap, as 4 < 4 is false; move the second to 3 and both comparisons hold.
    for (const RelativeRange& a : ranges)
        for (const RelativeRange& b : occupied)
            if (a.offset < b.offset + b.length && b.offset < a.offset + a.length)
                mod_manifest_fail("sparse patch fields overlap");
    // Added only after the comparison, so a field's ranges are tested against earlier fields and
    // not against themselves.
    occupied.insert(occupied.end(), ranges.begin(), ranges.end());
    patch.fields.push_back(std::move(field));
}

void read_fields(const ModToml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 4) mod_manifest_fail("sparse patch fields require format_version 4");
    const ModToml::array_type& fields = mod_required_array(entry, "fields");
    if (fields.empty()) mod_manifest_fail("sparse patch fields must not be empty");
    // Lives for one patch: overlap is checked among its own fields, not between different patches.
    std::vector<RelativeRange> occupied;
    for (const ModToml& field : fields) read_field(field, package, patch, occupied);
}

void check_range(const ModPatch& patch) {
    const uint64_t length = patch.expected.size();
    const uint64_t offset = uint64_t(patch.offset);
    if (patch.target == ModPatchTarget::main_exe) {
        // Testing the offset first keeps the subtraction from wrapping. At 4294967292 there are 4
        // bytes left, so a guard of 4 passes and one of 5 fails.
        if (offset >= kGuestSpace || length > kGuestSpace - offset)
            mod_manifest_fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorBytes : kUserSectorBytes;
    // The patch may end exactly at the sector's end. On a raw disc, offset 2350 with 2 bytes gives
    // 2352 and passes; 3 bytes give 2353 and fail.
    if (offset % sector + length > sector) mod_manifest_fail("disc patch may not cross a sector boundary");
    // The quotient is the sector's index, which has to stay below two to the 32nd power.
    if (offset / sector >= kGuestSpace) mod_manifest_fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const ModToml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 4) mod_manifest_fail("when_integer requires format_version 4");
    const ModToml& table = toml::find(entry, "when_integer");
    mod_check_known_keys(table, {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.has_when_integer = true;
    patch.when_integer_option = mod_required_string(table, "option");
    if (!parse_integer_predicate_op(mod_required_string(table, "op"), patch.when_integer_op))
        mod_manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = mod_required_int(table, "value");
    const ModOption* option = integer_option(package, patch.feature, patch.when_integer_option);
    if (!option) mod_manifest_fail("when_integer must reference a same-feature integer option");
    const int64_t value = patch.when_integer_value;
    // Both bounds themselves are allowed.
    if (value < option->min || value > option->max)
        mod_manifest_fail("when_integer value is outside option bounds");
    // Only eq and ne need a value the option can really take; the ordering operators may compare
    // with one between two steps. With min 0 and step 5, the value 7 works for lt but is refused
    // for eq, since 7 % 5 is 2.
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // read_integer_option already refuses a step below 1; the fallback to 1 keeps the modulo from
    // dividing by zero in any case.
    const uint64_t step = uint64_t(option->step < 1 ? 1 : option->step);
    if (equality && (uint64_t(value) - uint64_t(option->min)) % step != 0)
        mod_manifest_fail("when_integer equality value is not selectable");
}

void read_patch_entry(const ModToml& entry, int64_t position, ModPackage& package, bool feature_style) {
    ModPatch patch;
    patch.feature = feature_style ? mod_required_string(entry, "feature") : "legacy";
    if (!find_feature(package, patch.feature)) mod_manifest_fail("patch references unknown feature");
    read_target(entry, patch);
    // The guard is read before any replacement, because literal length, field positions and the
    // MIPS checks are all measured against it.
    if (!parse_hex_bytes(mod_required_string(entry, "expected"), patch.expected) || patch.expected.empty())
        mod_manifest_fail("patch expected must be non-empty hex");
    const bool literal = mod_has(entry, "replace");
    const bool dynamic = mod_has(entry, "replace_from");
    const bool sparse = mod_has(entry, "fields");
    // Adding the flags catches none and several alike, so just one of the three readers below
    // runs.
    if (int(literal) + int(dynamic) + int(sparse) != 1)
        mod_manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (literal) read_literal(entry, patch);
    if (dynamic) read_replace_from(entry, package, patch);
    if (sparse) read_fields(entry, package, patch);
    check_range(patch);
    patch.order = mod_lenient_int(entry, "order", position);
    read_conditions(entry, package.options, patch.feature, patch.conditions, "patch");
    // Repeats the first condition in the single pair of fields, while conditions keeps them all.
    if (!patch.conditions.empty()) {
        patch.when_option = patch.conditions.begin()->first;
        patch.when_value = patch.conditions.begin()->second;
    }
    if (mod_has(entry, "when_integer")) read_when_integer(entry, package, patch);
    package.patches.push_back(std::move(patch));
}

}  // namespace

void mod_read_patches(const ModToml& root, ModPackage& package) {
    if (!mod_has(root, "patch")) return;
    const bool feature_style = mod_feature_style(root);
    // The index passed on becomes a patch's order when it has no order key, so unnumbered patches
    // keep their manifest sequence.
    const ModToml::array_type& entries = mod_required_array(root, "patch");
    for (size_t i = 0; i < entries.size(); ++i)
        read_patch_entry(entries[i], int64_t(i), package, feature_style);
}

}  // namespace QuelvaronV4
