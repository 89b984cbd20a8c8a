// What the console state needs of its neighbours (the mod snapshot
// providers, netplay, the host's presentation and the GPU timing model).
// boot_state_defaults.cpp holds weak stand-ins for those not built yet; the
// owners replace them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Mod runtime: whether mod snapshots can be taken now, the capture (a
// malloc'ed buffer and its size; size 0 means no mod snapshot), the layout
// cookie of the active providers and whether a stored cookie is one of the
// layouts they accept.
int psx_mod_snapshot_ready(void);
int psx_mod_snapshot_capture(uint8_t** out_buffer, uint32_t* out_size);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size);
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size);
void psx_mod_snapshot_notify_loaded(const uint8_t* blob, uint64_t size);

// The GPU timing model: whether it runs (its records are
// source_gpu/source_gpu_records.h).
int source_gpu_runtime_active(void);
// Its records in a state: the service record checked (a clock and command
// state out, either may be null) and taken, the raster pair taken, and the
// return copies derived again after a load.
struct SourceGpuClock;
struct SourceGpuCommandState;
int source_gpu_service_parse(const uint8_t* rec, int32_t size, struct SourceGpuClock* clock_io,
                             struct SourceGpuCommandState* command_out);
int source_gpu_service_wire_read(const uint8_t* rec, int32_t size);
int source_gpu_raster_wire_read(const uint8_t* rec, int32_t size);
void source_gpu_runtime_rederive_returns(void);

// Netplay: whether a session runs and its rollback's sticky block PC.
int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);

int psx_netplay_is_host(void);

// Host presentation: an on-screen note, the resynchronisation after a state
// was loaded, the save-state notices and the disc mount a slot of another
// disc needs.
void host_osd_push(const char* text, int milliseconds);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
int psx_frontend_savestate_mount_disc(int disc, char* reason, size_t reason_size);
void psx_frontend_savestate_mount_result(int disc, int ok);

// HD texture residency records (opaque; malloc'ed by save).
int gpu_hd_textures_residency_save(uint8_t** out_record, size_t* out_size);
int gpu_hd_textures_residency_load(const uint8_t* record, size_t size);

// Whether the active mod plan allows save states in this netplay mode.
int psx_mod_netplay_savestates_supported(void);

#ifdef __cplusplus
}
#endif
