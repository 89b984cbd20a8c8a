// The interpreter and shard-loader report of the run report ("interp_detail"):
// how much guest code ran interpreted, where, the hottest addresses and why
// the shard loader missed, split at the game's entry point (the boot-phase
// snapshot is the interpreter's own).
#pragma once

#include <cstdint>

#include "runtime/execution/interp_preload.h"

// What the run report gathers for the interpreter report.
struct PsxInterpReportInput {
    int32_t armed;  // a compiled text image is registered
    uint32_t lo, hi;
    uint32_t foreign_pages;
    uint64_t native_blocked;
    uint32_t diverged_pages;
    uint64_t exact_mismatches;
    uint32_t mismatch_range, mismatch_len, mismatch_at, mismatch_live, mismatch_image;
    uint32_t kernel_end;
    uint32_t text_lo;
    uint32_t text_hi;
    uint64_t interpreter[kInterpCounterCount];
    const DirtyPcEntry* table;  // may be null
    uint32_t table_size;
    uint64_t misses[kLoaderMissReasons];
    PsxInterpPreloadBlock preload;
};

extern "C" {

// Writes the report; returns its length, or -1 with an empty buffer when an
// argument is missing, size < 1 or the text does not fit whole.
int32_t psx_interp_report_json(char* buf, int32_t size, const PsxInterpReportInput* in);
// "miss_cached" ... "modified_text_load_bound", "unknown" past the eleventh.
const char* psx_interp_miss_reason_name(uint32_t reason);

}  // extern "C"
