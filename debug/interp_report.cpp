/*
 * Turns a gathered PsxInterpReportInput into one JSON object in the caller's buffer. One pass over
 * the per-address table fills a Summary on the stack with sums by place and a sorted list of the
 * hottest addresses. The counters after game entry are then worked out from the preload snapshot,
 * and the put helpers append the sections in a fixed order through one shared ReportText. They
 * ignore the result of each append, because the cut flag stays set once a piece is dropped and is
 * checked once at the end.
 */
#include "debug/interp_report.h"

#include <cstring>

#include "debug/report_text.h"

namespace {

// The loader's miss array holds two equal halves, one for misses above the kernel and one for
// kernel misses, so a half has half the entries. The name table is sized by this: a smaller count
// would not compile, a larger one would leave null names at the end.
constexpr uint32_t kMissReasonCount = kLoaderMissReasons / 2;
constexpr uint32_t kHottestMax = 32;
constexpr const char* kMissNames[kMissReasonCount] = {
    "miss_cached", "no_unit",   "stale_bytes", "outside_window", "device_touch",          "native_off",
    "diff_gate",   "rank",      "bad_entry",   "modified_text_backoff", "modified_text_load_bound"};
// Indexed by the result of psx_interp_place_of, so the order must follow its values.
constexpr const char* kPlaceNames[3] = {"kernel", "text", "overlay"};
constexpr const char* kCounterNames[kInterpCounterCount] = {"blocks_run", "insns_run", "aborts", "guard_yields",
                                                            "native_handoffs"};

struct PlaceSums {
    uint32_t addresses[3];
    uint64_t hits[3];
    uint64_t entries[3];
};

// The hottest list points into the caller's table rather than copying entries, so the table must
// stay in place until the report is written. Only the first hot_count pointers are set, hottest
// first.
struct Summary {
    uint32_t counted;
    PlaceSums places;
    const DirtyPcEntry* hottest[kHottestMax];
    uint32_t hot_count;
};

// Equal hits fall back to the lower pc, so the order does not depend on where entries sit in the
// table.
bool hotter(const DirtyPcEntry* a, const DirtyPcEntry* b) {
    return a->hits > b->hits || (a->hits == b->hits && a->pc < b->pc);
}

// Insertion into a short sorted list. With hits 9, 5, 3 kept and a new 7, the 3 and then the 5
// move down one slot and the 7 lands at index 1.
void keep_hottest(Summary* s, const DirtyPcEntry* e) {
    if (s->hot_count == kHottestMax && !hotter(e, s->hottest[kHottestMax - 1])) return;
    // A full list starts at its last slot, so the coldest entry is the one overwritten; the check
    // above has already turned away entries that do not beat it.
    uint32_t at = s->hot_count < kHottestMax ? s->hot_count++ : kHottestMax - 1;
    while (at > 0 && hotter(e, s->hottest[at - 1])) {
        s->hottest[at] = s->hottest[at - 1];
        at--;
    }
    s->hottest[at] = e;
}

void summarise(const PsxInterpReportInput* in, Summary* s) {
    memset(s, 0, sizeof *s);
    // A null table gives zero sums and an empty list, whatever table_size says.
    for (uint32_t i = 0; in->table && i < in->table_size; i++) {
        const DirtyPcEntry* e = &in->table[i];
        // Skipped slots enter no sum, which keeps counted equal to the three place address counts
        // added up.
        if (!e->pc || !e->hits) continue;
        int place = psx_interp_place_of(e->pc, in->kernel_end, in->text_lo, in->text_hi);
        s->counted++;
        s->places.addresses[place]++;
        s->places.hits[place] += e->hits;
        s->places.entries[place] += e->entries;
        keep_hottest(s, e);
    }
}

void put_places(ReportText* t, const uint32_t* addresses, const uint64_t* hits, const uint64_t* entries) {
    report_text_put(t, "{");
    for (int p = 0; p < 3; p++)
        report_text_put(t, "%s\"%s\": {\"addresses\": %u, \"hits\": %llu, \"entries\": %llu}", p ? ", " : "",
                        kPlaceNames[p], addresses[p], (unsigned long long)hits[p], (unsigned long long)entries[p]);
    report_text_put(t, "}");
}

void put_counters(ReportText* t, const uint64_t* values) {
    report_text_put(t, "{");
    for (uint32_t i = 0; i < kInterpCounterCount; i++)
        report_text_put(t, "%s\"%s\": %llu", i ? ", " : "", kCounterNames[i], (unsigned long long)values[i]);
    report_text_put(t, "}");
}

// The above-kernel half comes first. With eleven reasons, stale_bytes (index 2) is read from entry
// 2 for above_kernel and from entry 13 for kernel. No comma or newline follows the object; the
// caller adds them.
void put_misses(ReportText* t, const char* name, const uint64_t* misses) {
    report_text_put(t, "    \"%s\": {", name);
    for (int half = 0; half < 2; half++) {
        report_text_put(t, "%s\"%s\": {", half ? ", " : "", half ? "kernel" : "above_kernel");
        for (uint32_t i = 0; i < kMissReasonCount; i++)
            report_text_put(t, "%s\"%s\": %llu", i ? ", " : "", kMissNames[i],
                            (unsigned long long)misses[half * kMissReasonCount + i]);
        report_text_put(t, "}");
    }
    report_text_put(t, "}");
}

void put_text_guard(ReportText* t, const PsxInterpReportInput* in) {
    report_text_put(t,
                    "    \"text_guard\": {\"armed\": %d, \"lo\": \"0x%08X\", \"hi\": \"0x%08X\", \"foreign_pages\": %u, "
                    "\"native_blocked\": %llu, \"diverged_pages\": %u, \"exact_mismatches\": %llu, ",
                    in->armed, in->lo, in->hi, in->foreign_pages, (unsigned long long)in->native_blocked,
                    in->diverged_pages, (unsigned long long)in->exact_mismatches);
    report_text_put(t,
                    "\"last_mismatch\": {\"range\": \"0x%08X\", \"len\": %u, \"at\": \"0x%08X\", \"live_byte\": %u, "
                    "\"image_byte\": %u}},\n",
                    in->mismatch_range, in->mismatch_len, in->mismatch_at, in->mismatch_live, in->mismatch_image);
    report_text_put(t, "    \"ranges\": {\"kernel_end\": \"0x%08X\", \"text_lo\": \"0x%08X\", \"text_hi\": \"0x%08X\"},\n",
                    in->kernel_end, in->text_lo, in->text_hi);
}

void put_per_address(ReportText* t, const PsxInterpReportInput* in, const Summary* s) {
    const PsxInterpPreloadBlock& pre = in->preload;
    report_text_put(t, "    \"per_address\": {\"table_size\": %u, \"addresses\": %u, \"by_place\": ", in->table_size,
                    s->counted);
    put_places(t, s->places.addresses, s->places.hits, s->places.entries);
    report_text_put(t, ", \"preload\": {\"game_started\": %u, \"frame\": %llu, \"addresses\": %u, \"by_place\": ",
                    pre.valid, (unsigned long long)pre.frame,
                    pre.addresses[0] + pre.addresses[1] + pre.addresses[2]);
    put_places(t, pre.addresses, pre.hits, pre.entries);
    report_text_put(t, ", \"interpreter\": ");
    // Without a snapshot the whole run so far counts as preload, so the live counters are printed.
    // The by_place sums before this come from the snapshot block either way.
    put_counters(t, pre.valid ? pre.interpreter : in->interpreter);
    report_text_put(t, "}, \"hottest_max\": %u, \"hottest\": [", kHottestMax);
    for (uint32_t i = 0; i < s->hot_count; i++) {
        const DirtyPcEntry* e = s->hottest[i];
        report_text_put(t,
                        "%s\n      {\"pc\": \"0x%08X\", \"place\": \"%s\", \"hits\": %llu, \"entries\": %llu, "
                        "\"insns\": %llu, \"last_caller_ra\": \"0x%08X\", \"unit_crc\": \"0x%08X\", \"unit_valid\": %u}",
                        i ? "," : "", e->pc, kPlaceNames[psx_interp_place_of(e->pc, in->kernel_end, in->text_lo, in->text_hi)],
                        (unsigned long long)e->hits, (unsigned long long)e->entries, (unsigned long long)e->insns,
                        e->last_caller_ra, e->unit_crc, (unsigned)e->unit_valid);
    }
    // The closing bracket goes on its own line only when rows were written; an empty list stays as
    // [].
    report_text_put(t, "%s]},\n", s->hot_count ? "\n    " : "");
}

}  // namespace

extern "C" {

int32_t psx_interp_report_json(char* buf, int32_t size, const PsxInterpReportInput* in) {
    if (!buf || size < 1) return -1;
    // Emptied before the input check, so a caller that ignores the -1 still finds a terminated
    // string.
    buf[0] = 0;
    if (!in) return -1;
    Summary summary;
    summarise(in, &summary);
    const PsxInterpPreloadBlock& pre = in->preload;
    uint64_t after[kInterpCounterCount];
    for (uint32_t i = 0; i < kInterpCounterCount; i++)
        after[i] = psx_interp_after_entry(in->interpreter[i], pre.interpreter[i], (int32_t)pre.valid);
    uint64_t misses_after[kLoaderMissReasons];
    for (uint32_t i = 0; i < kLoaderMissReasons; i++)
        misses_after[i] = psx_interp_after_entry(in->misses[i], pre.misses[i], (int32_t)pre.valid);

    ReportText t;
    report_text_init(&t, buf, (size_t)size);
    report_text_put(&t, "{\n");
    put_text_guard(&t, in);
    report_text_put(&t, "    \"interpreter\": ");
    put_counters(&t, in->interpreter);
    report_text_put(&t, ",\n    \"interpreter_after_game_entry\": ");
    put_counters(&t, after);
    report_text_put(&t, ",\n");
    put_per_address(&t, in, &summary);
    put_misses(&t, "loader_miss", in->misses);
    report_text_put(&t, ",\n");
    put_misses(&t, "loader_miss_after_game_entry", misses_after);
    report_text_put(&t, ",\n");
    // Follows the same rule as the preload interpreter counters: the live misses stand in when no
    // snapshot was taken.
    put_misses(&t, "loader_miss_preload", pre.valid ? pre.misses : in->misses);
    report_text_put(&t, "\n  }");
    // A dropped piece can be followed by shorter ones that fit, which would leave broken JSON, so
    // the whole text is discarded.
    if (t.cut) {
        buf[0] = 0;
        return -1;
    }
    return (int32_t)t.pos;
}

const char* psx_interp_miss_reason_name(uint32_t reason) {
    return reason < kMissReasonCount ? kMissNames[reason] : "unknown";
}

}  // extern "C"
