// The targets of the trap table a BIOS module's init receives, for setup
// suites that load modules without the guest code execution library: no guest
// code runs through them, so they only have to exist (a module refuses a
// table whose entries it needs are empty).
#include <cstdlib>

#include "setup/setup_neighbours.h"

extern "C" {
void* g_psx_bios_hle_hook = nullptr;
int32_t g_psx_dispatch_depth = 0;
void psx_rfe_escape_check(CPUState*) {}
void psx_arith_overflow(CPUState*) {
    std::abort();
}
void psx_break(CPUState*, uint32_t, uint32_t) {
    std::abort();
}
void psx_unaligned_access(CPUState*, uint32_t, uint32_t) {}
int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) {
    return 0;
}
int psx_game_address_in_text(uint32_t) {
    return 0;
}
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t g_psx_bail_flattened = 0;
void fntrace_record(CPUState*, uint32_t) {}
}  // extern "C"
