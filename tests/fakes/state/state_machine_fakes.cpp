// What the real devices need besides the quiet console neighbours when the
// console state tests run the whole machine: netplay is off.
#include <stdint.h>

extern "C" {
// Weak: a suite that links the netplay session gets its real answers.
__attribute__((weak)) int psx_netplay_cd_bisect_active(void) {
    return 0;
}
__attribute__((weak)) uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
__attribute__((weak)) int psx_netplay_is_resimulating(void) {
    return 0;
}
}
