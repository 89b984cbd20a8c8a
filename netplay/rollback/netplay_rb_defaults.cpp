// Stand-ins for the driver's steps whose owners are not built yet; each is
// weak and its owner's definition replaces it.
// - Media handling: no media, no holds, the plain snapshot interval.
// - The host's reaction to a loaded snapshot: none.
#include "netplay/rollback/netplay_rb_internal.h"
#include "host/frame/present_step.h"

#define RB_DEFAULT __attribute__((weak))

RB_DEFAULT uint32_t rb_media_snap_interval(void) {
    return 1;
}
RB_DEFAULT int rb_post_media_window(uint32_t) {
    return 0;
}
RB_DEFAULT void rb_fmv_tick_settle(uint32_t) {}
RB_DEFAULT int rb_fmv_desync_hold(void) {
    return 0;
}
RB_DEFAULT int rb_heal_sticky_invent_hold(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_fmv_lockstep_window(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_fmv_settle_open(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_fmv_tick_unsafe_for_episode(uint32_t) {
    return 0;
}
RB_DEFAULT void rb_media_kf_pump(void) {}

extern "C" RB_DEFAULT int psx_frontend_on_rb_snap_loaded(void) {
    return 0;
}
