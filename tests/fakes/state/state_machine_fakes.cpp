// What the real devices need besides the quiet console neighbours when the
// console state tests run the whole machine: netplay is off.
extern "C" int psx_netplay_cd_bisect_active(void) {
    return 0;
}
