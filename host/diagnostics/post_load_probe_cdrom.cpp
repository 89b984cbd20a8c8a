#include "host/diagnostics/post_load_probe.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"

PostLoadProbeCdrom post_load_probe_read_cdrom(void) {
    PostLoadProbeCdrom cd{};
    host_probe_cdrom_state(&cd.ctl);
    cd.xa = cdrom_xa_stream_active();
    cd.wait = cdrom_savestate_cd_wait_active();
    cd.boost = cdrom_savestate_boost_vblanks_remaining();
    return cd;
}
