/*
 * Reduces each guarded write to the byte spans it owns, so that whole and sparse writes can be
 * compared by the same code. Both overlap tests run over any_span_pair and differ only in their
 * predicate: one stops at an intersection, the other at the first differing byte. The remaining
 * functions build the text that names a contested range and look up an option's value as the
 * plan's selections give it.
 */
#include "mods/mod_packages/plan/mod_resolution.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "mods/mod_packages/mod_package_manager.h"

namespace QuelvaronV4 {

namespace {

// Clips the new bytes to the guard, so both pointers can be read for the whole length. With a
// 16-byte guard, 8 bytes at index 12 give a span of length 4; at index 16 or beyond the span is
// empty with null pointers. The pointers lead into the write's own vectors and last only as long
// as those stay unchanged.
ModOwnedSpan make_span(const ModResolution::Write& write, uint64_t at, const std::vector<uint8_t>& bytes) {
    const uint64_t guard = write.expected.size();
    if (at >= guard) return {write.offset + at, nullptr, nullptr, 0};
    return {write.offset + at, write.expected.data() + at, bytes.data(),
            std::min<uint64_t>(bytes.size(), guard - at)};
}

// Every span of the first write against every span of the second, in that
// order, until `pair` answers true.
template <typename Pair>
bool any_span_pair(const ModResolution::Write& first, const ModResolution::Write& second, Pair&& pair) {
    const size_t first_count = mod_owned_span_count(first);
    const size_t second_count = mod_owned_span_count(second);
    for (size_t i = 0; i < first_count; ++i) {
        const ModOwnedSpan a = mod_owned_span(first, i);
        for (size_t j = 0; j < second_count; ++j)
            if (pair(a, mod_owned_span(second, j))) return true;
    }
    return false;
}

}  // namespace

size_t mod_owned_span_count(const ModResolution::Write& write) {
    return write.fields.empty() ? 1 : write.fields.size();
}

// For a sparse write the index must be below mod_owned_span_count; a whole write ignores it.
ModOwnedSpan mod_owned_span(const ModResolution::Write& write, size_t index) {
    if (write.fields.empty()) return make_span(write, 0, write.replacement);
    const ModResolution::Write::Field& field = write.fields[index];
    return make_span(write, field.offset, field.bytes);
}

bool writes_overlap(const ModResolution::Write& first, const ModResolution::Write& second) {
    if (first.target != second.target) return false;
    return any_span_pair(first, second, [](const ModOwnedSpan& a, const ModOwnedSpan& b) {
        // Ranges are half-open, so spans that merely touch do not overlap, and an empty span
        // overlaps nothing.
        return a.length != 0 && b.length != 0 && a.start < b.start + b.length && b.start < a.start + a.length;
    });
}

bool write_overlap_mismatch(const ModResolution::Write& first, const ModResolution::Write& second,
                            uint64_t& at) {
    return any_span_pair(first, second, [&](const ModOwnedSpan& a, const ModOwnedSpan& b) {
        // An empty span leaves this loop nothing to visit, so its null pointers are never read.
        // Spans 0x100 and 0x104, both 8 long, are compared from 0x104 up to but not including
        // 0x108, with ia running 4 to 7 and ib 0 to 3.
        const uint64_t end = std::min(a.start + a.length, b.start + b.length);
        for (uint64_t p = std::max(a.start, b.start); p < end; ++p) {
            const uint64_t ia = p - a.start;
            const uint64_t ib = p - b.start;
            if (a.guard[ia] != b.guard[ib] || a.replacement[ia] != b.replacement[ib]) {
                at = p;
                return true;
            }
        }
        return false;
    });
}

const char* mod_plan_target_name(ModPatchTarget target) {
    if (target == ModPatchTarget::main_exe) return "main_exe";
    if (target == ModPatchTarget::disc_raw) return "disc_raw";
    return "disc_user";
}

// Meant for ranges that intersect; the printed end is exclusive. On disc_raw, 0x100 with length
// 0x20 and 0x110 with length 0x40 give "disc_raw:0x110-0x120".
std::string overlap_resource(ModPatchTarget target, uint64_t first_offset, uint64_t first_length,
                             uint64_t second_offset, uint64_t second_length) {
    const uint64_t start = std::max(first_offset, second_offset);
    const uint64_t end = std::min(first_offset + first_length, second_offset + second_length);
    char text[64];
    std::snprintf(text, sizeof text, ":0x%" PRIx64 "-0x%" PRIx64, start, end);
    return mod_plan_target_name(target) + std::string(text);
}

std::string ModPackageManager::feature_option_value(const ModResolution& plan, const std::string& package,
                                                    const std::string& feature,
                                                    const std::string& option) const {
    const ModPackage* selected = selected_package(package);
    if (!selected) return {};
    // Stands in for a package without an entry in the plan; being static, it can be bound by
    // reference like a stored selection.
    static const ModSelection empty;
    const auto entry = plan.selections.find(package);
    return effective_option_value(*selected, entry == plan.selections.end() ? empty : entry->second, feature,
                                  option);
}

}  // namespace QuelvaronV4
