/*
 * Gathers the CD-ROM part of a probe line from the drive's debug snapshot and three separate
 * queries, converting the snapshot's fields to the signed ones the probe prints.
 */
#include "host/diagnostics/post_load_probe.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_diag.h"

#include <cstdint>

// The controller's pending command and read state, from its debug record.
void host_probe_cdrom_state(HostProbeCdrom* out) {
    if (!out) return;
    CdromDebugSnapshot snap{};
    cdrom_debug_snapshot(&snap);
    *out = HostProbeCdrom{};
    out->pending = int32_t(snap.pending_active);
    out->command = snap.pending_cmd;
    // Clamped because a larger unsigned count would turn negative as int32_t: 3000000000 is
    // reported as 2147483647.
    out->due_cycles = snap.pending_in > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(snap.pending_in);
    out->reading = int32_t(snap.reading);
    out->read_delay = int32_t(snap.read_delay);
}

PostLoadProbeCdrom post_load_probe_read_cdrom(void) {
    PostLoadProbeCdrom cd{};
    host_probe_cdrom_state(&cd.ctl);
    cd.xa = cdrom_xa_stream_active();
    cd.wait = cdrom_savestate_cd_wait_active();
    cd.boost = cdrom_savestate_boost_vblanks_remaining();
    return cd;
}
