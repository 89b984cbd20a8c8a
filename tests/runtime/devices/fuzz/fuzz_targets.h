// Fuzz entry points, shared by the libFuzzer executables and the smoke test of the normal suite.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_cue_sheet_one(const uint8_t* data, size_t size);
int fuzz_disc_open_one(const uint8_t* data, size_t size);
int fuzz_iso_directory_one(const uint8_t* data, size_t size);
int fuzz_chd_metadata_one(const uint8_t* data, size_t size);
int fuzz_cdrom_snapshot_one(const uint8_t* data, size_t size);
int fuzz_spu_snapshot_one(const uint8_t* data, size_t size);
int fuzz_sio_snapshot_one(const uint8_t* data, size_t size);

#ifdef QUELVARON_LIBFUZZER
#define QUELVARON_FUZZ_ENTRY(fn)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return fn(data, size);                                                \
    }
#else
#define QUELVARON_FUZZ_ENTRY(fn)
#endif
