// Resident disc packs for title code: a request names disc files (with the
// original disc's sizes and digests when known); the mod runtime reads them
// through the effective disc view, lets the title code derive further
// blobs from each, keeps the pack in memory and, while a mod plan is
// active, caches it on disk under a key covering the plan and the whole
// request, so a later start loads and verifies the cached pack instead of
// reading the disc. Each title and format keeps one record, reported as
// JSON for the debug server. Call from the thread that runs title code.
#pragma once

#include <stdint.h>

#include "mods/runtime/resident/resident_pack.h"

extern "C" {

// Returns nonzero to go on; `data` (the file's stored sectors) is valid
// during the call.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t stored_bytes,
                                   int stock, void* user);

typedef struct PSXResidentFile {
    const char* name;        // the file's path on the disc
    uint32_t expected_size;  // on the original disc; 0: any size
    const char* sha256;      // null, or 64 lowercase hex digits of all its sectors on the original disc
} PSXResidentFile;

typedef struct PSXResidentSpec {
    uint32_t struct_size;  // at least sizeof(PSXResidentSpec)
    const char* title;     // names the cache folder: no '.', '/', ':' or '\'
    const char* format;    // prefixes the pack files: letters, digits, '_', '-', '.'
    const PSXResidentFile* files;
    uint32_t file_count;      // at least 1
    uint32_t mode;            // 0 lenient, 1 strict (a given digest must match)
    uint32_t max_file_bytes;  // 0: 737,280,000
    PSXResidentDeriveFn derive;
    void* user;
    uint32_t keep;  // other pack files of the format pruning keeps; 0: 3
} PSXResidentSpec;

// The pack, owned by the records table until the next preparation of the
// same title and format; null when refused or failed (see the status).
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
// Inside `derive`: stores a copy of the data as a blob derived from `file`
// (param: 16 bytes or null). 1 on success.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* param, const uint8_t* data,
                      uint32_t size);
// The records as a JSON array; 0 (and `dst` untouched) when it does not fit.
int psx_resident_status_json(char* dst, uint32_t dst_size);

}  // extern "C"
