// Mod state inside console states: snapshot providers and guards registered
// by name, the "MSNP" blob they are written into and read back from (every
// bound checked before any callback runs), the layout cookie a stored state
// is matched by, observers of loaded states, the save-state scope that keeps
// slots of different mod content apart, and the plan's re-application after
// a state was loaded.
//
// MSNP (little-endian): "MSNP", u32 format 1, u32 record count 1..64, u32 0;
// then per record u32 version, u32 name length 1..96, u32 payload length,
// the name, the payload; records in strictly ascending name order, ending
// exactly at the end of the blob (16 B..16 MiB in all).
#pragma once

#include <stdint.h>

#include <string>

extern "C" {

typedef struct PSXModSnapshotProvider {
    uint32_t version;  // nonzero, stored with each record
    uint32_t (*size)(void);
    int (*write)(uint8_t* destination, uint32_t size);  // nonzero on success
    int (*validate)(const uint8_t* payload, uint32_t size);
    void (*read)(const uint8_t* payload, uint32_t size);
    int (*ready)(void);  // optional: nonzero when a snapshot may be taken now
} PSXModSnapshotProvider;

typedef int (*PSXModSnapshotReadyFn)(void);
typedef int (*PSXModSnapshotValidateFn)(const uint8_t* payload, uint32_t size);
typedef void (*PSXModSnapshotLoadedFn)(const uint8_t* state, uint64_t size);

// Names: 1..96 of a-z 0-9 - . _, not starting or ending with ".".
int psx_mod_register_snapshot_provider(const char* name, const PSXModSnapshotProvider* provider);
// Version 0 without validate: the name may never appear in a blob. A
// version with validate: an older state's record is validated, never read.
int psx_mod_register_snapshot_guard(const char* name, PSXModSnapshotReadyFn ready, uint32_t version,
                                    PSXModSnapshotValidateFn validate);
int psx_mod_register_snapshot_loaded_observer(const char* name, PSXModSnapshotLoadedFn callback);

int psx_mod_snapshot_ready(void);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
// A malloc'd blob (free it), or null and 0 when there is nothing to save.
int psx_mod_snapshot_capture(uint8_t** out_buffer, uint32_t* out_size);
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size);
// 0 when the blob does not parse (nothing restored).
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size);
void psx_mod_snapshot_notify_loaded(const uint8_t* state, uint64_t size);
void mod_runtime_on_savestate_loaded(void);
}

namespace QuelvaronV4 {
bool mod_runtime_savestate_scope(std::string& scope, std::string& error);
// Test seam: forgets every registration.
void mod_snapshot_forget_for_tests();
}  // namespace QuelvaronV4
