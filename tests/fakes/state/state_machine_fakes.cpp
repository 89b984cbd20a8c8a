// What the real devices need besides the quiet console neighbours when the
// console state tests run the whole machine: netplay is off.
#include <stdint.h>

extern "C" {
int psx_netplay_cd_bisect_active(void) {
    return 0;
}
uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
int psx_netplay_is_resimulating(void) {
    return 0;
}
}
