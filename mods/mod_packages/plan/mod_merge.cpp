/*
 * Reduces the plan's gathered lists to entries that agree with each other. The plug-in, write and
 * overlay passes each move entries one by one into an accepted list, judging each against those
 * accepted before it, and then put that list in place of the old one. Earlier entries thus win,
 * and the sequence of contribution decides which side of a conflict is reported. Overlays are also
 * judged against the writes that survived.
 */
#include "mods/mod_packages/plan/mod_merge.h"

#include <algorithm>

namespace QuelvaronV4 {

namespace {

// The first package and feature name the refused entry, the other pair the one already kept. The
// message is copied into the errors before the diagnostic is moved away.
void conflict(ModResolution& plan, const std::string& package, const std::string& feature, const std::string& how,
              const std::string& resource, const std::string& other_package, const std::string& other_feature) {
    ModResolution::Diagnostic d;
    d.message = package + "/" + feature + how + resource + " with " + other_package + "/" + other_feature;
    d.resource = resource;
    d.package = package;
    d.feature = feature;
    d.other_package = other_package;
    d.other_feature = other_feature;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// Names a single position by passing overlap_resource the same one-byte range twice.
std::string place(ModPatchTarget target, uint64_t p) { return overlap_resource(target, p, 1, p, 1); }

// Adds an error but removes nothing. Even identical entries count, since no comparison is made.
void count_derived_discs(ModResolution& plan) {
    if (plan.derived_discs.size() <= 1) return;
    std::string list;
    for (const ModResolution::DerivedDisc& disc : plan.derived_discs)
        list += (list.empty() ? "" : ", ") + disc.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + list);
}

// A plug-in id is kept once. A repeat from the same package and feature is dropped silently, one
// from elsewhere is a conflict.
void merge_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& x : plan.plugins) {
        const auto same = std::find_if(accepted.begin(), accepted.end(),
                                       [&](const ModResolution::Plugin& a) { return a.plugin == x.plugin; });
        if (same == accepted.end()) {
            accepted.push_back(std::move(x));
        } else if (same->package != x.package || same->feature != x.feature) {
            conflict(plan, x.package, x.feature, " collides at ", "plugin:" + x.plugin, same->package, same->feature);
        }
    }
    plan.plugins = std::move(accepted);
}

// A write has a non-empty guard and either a replacement of the same length or fields, not both.
// The later passes index by these lengths, so this must come before judging.
bool well_formed(const ModResolution::Write& w) {
    const uint64_t guard = w.expected.size();
    if (guard == 0) return false;
    if (w.fields.empty()) return w.replacement.size() == guard;
    if (!w.replacement.empty()) return false;
    uint64_t end = 0;
    for (size_t i = 0; i < w.fields.size(); ++i) {
        const ModResolution::Write::Field& f = w.fields[i];
        if (f.bytes.empty() || f.offset > guard || f.bytes.size() > guard - f.offset) return false;
        // Fields must ascend without overlap, though they may touch. After a field at offset 2
        // with 2 bytes, the next may start at 4 but not at 3.
        if (i > 0 && f.offset < end) return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Leaves out the target, which the caller has already matched, and the package and feature, so
// equal writes from two packages count as one.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& w) {
    if (a.offset != w.offset || a.expected != w.expected || a.replacement != w.replacement ||
        a.fields.size() != w.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != w.fields[i].offset || a.fields[i].bytes != w.fields[i].bytes) return false;
    return true;
}

// The first position both guards cover where they differ.
bool guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& w, uint64_t& at) {
    // Positions are absolute, and each guard is indexed relative to its own offset. Guards AA BB
    // at 100 and CC DD at 101 share only 101, where BB meets CC, so at becomes 101. Disjoint
    // guards give an empty range.
    const uint64_t start = std::max(a.offset, w.offset);
    const uint64_t end = std::min(a.offset + a.expected.size(), w.offset + w.expected.size());
    for (uint64_t p = start; p < end; ++p)
        if (a.expected[p - a.offset] != w.expected[p - w.offset]) return at = p, true;
    return false;
}

enum class Verdict { accept, drop, refuse };

Verdict judge_write(ModResolution& plan, const std::vector<ModResolution::Write>& accepted,
                    const ModResolution::Write& w) {
    for (const ModResolution::Write& a : accepted) {
        if (a.target != w.target) continue;
        // Returning early is sound: the equal write already passed all entries accepted before it,
        // so this one would too.
        if (same_write(a, w)) return Verdict::drop;
        uint64_t at = 0;
        if (guard_mismatch(a, w, at)) {
            conflict(plan, w.package, w.feature, " has an incompatible guard at ", place(w.target, at), a.package,
                     a.feature);
            return Verdict::refuse;
        }
        // Guards that agree can still belong to writes that put different bytes at one place.
        // Overlapping writes without such a mismatch are both kept.
        if (writes_overlap(a, w) && write_overlap_mismatch(a, w, at)) {
            conflict(plan, w.package, w.feature, " collides at ", place(w.target, at), a.package, a.feature);
            return Verdict::refuse;
        }
    }
    return Verdict::accept;
}

void merge_writes(ModResolution& plan) {
    std::vector<ModResolution::Write> accepted;
    for (ModResolution::Write& w : plan.writes) {
        if (!well_formed(w)) {
            plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
            continue;
        }
        if (judge_write(plan, accepted, w) == Verdict::accept) accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

// The first position of [start, start + length) where the overlay's byte
// differs from `bytes` (which begin at `bytes_start`).
bool payload_mismatch(const ModResolution::Overlay& v, uint64_t start, const uint8_t* bytes, uint64_t length,
                      uint64_t& at) {
    // An overlay at 100 with 4 bytes against bytes starting at 102 compares 102 and 103, beginning
    // with payload[2] and bytes[0].
    const uint64_t from = std::max(start, v.offset);
    const uint64_t to = std::min(start + length, v.offset + v.payload.size());
    for (uint64_t p = from; p < to; ++p)
        if (v.payload[p - v.offset] != bytes[p - start]) return at = p, true;
    return false;
}

// Compares the overlay with the bytes the write puts down, span by span. Equal bytes are no
// conflict, and a span of length zero is passed over.
bool overlay_collides_with_write(ModResolution& plan, const ModResolution::Overlay& v,
                                 const ModResolution::Write& a) {
    uint64_t at = 0;
    for (size_t i = 0; i < mod_owned_span_count(a); ++i) {
        const ModOwnedSpan span = mod_owned_span(a, i);
        if (span.length && payload_mismatch(v, span.start, span.replacement, span.length, at)) {
            conflict(plan, v.package, v.feature, " collides at ", place(v.target, at), a.package, a.feature);
            return true;
        }
    }
    return false;
}

Verdict judge_overlay(ModResolution& plan, const std::vector<ModResolution::Overlay>& accepted,
                      const ModResolution::Overlay& v) {
    for (const ModResolution::Write& a : plan.writes)
        if (a.target == v.target && overlay_collides_with_write(plan, v, a)) return Verdict::refuse;
    for (const ModResolution::Overlay& b : accepted) {
        if (b.target != v.target) continue;
        // The ranges exclude their end, so an overlay that starts exactly where another stops does
        // not overlap it.
        if (b.offset >= v.offset + v.payload.size() || v.offset >= b.offset + b.payload.size()) continue;
        if (b.offset == v.offset && b.payload == v.payload && b.expected_sha256 == v.expected_sha256)
            return Verdict::drop;
        uint64_t at = 0;
        // Overlays that agree on every shared byte are both kept, also when they differ only in
        // expected_sha256.
        if (payload_mismatch(v, b.offset, b.payload.data(), b.payload.size(), at)) {
            conflict(plan, v.package, v.feature, " collides at ", place(v.target, at), b.package, b.feature);
            return Verdict::refuse;
        }
    }
    return Verdict::accept;
}

void merge_overlays(ModResolution& plan) {
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& v : plan.overlays)
        if (judge_overlay(plan, accepted, v) == Verdict::accept) accepted.push_back(std::move(v));
    plan.overlays = std::move(accepted);
}

}  // namespace

// Writes have to be merged before overlays, because a write that was refused must not block an
// overlay.
void mod_merge_plan(ModResolution& plan) {
    count_derived_discs(plan);
    merge_plugins(plan);
    merge_writes(plan);
    merge_overlays(plan);
}

}  // namespace QuelvaronV4
