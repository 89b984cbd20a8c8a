// Recorders in place of the load/store trace and data shards, for the suites
// that test the guest memory access layer on its own: every hook call is
// kept in machine_fakes::state().
#include "fakes/machine/machine_fakes.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

using machine_fakes::state;

extern "C" {

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t live_value) {
    state().shadow.push_back({false, address, size, live_value, psx_le_load(g_psx_ram, 4)});
    return g_ls_mode == 2 ? state().shadow_replay_value : live_value;
}
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    state().shadow.push_back({true, address, size, value, psx_le_load(g_psx_ram, 4)});
}
void ds_note_read(uint32_t address, uint32_t size) {
    state().calls.push_back({"ds_note_read", address, size});
}
void ds_note_write(uint32_t address, uint32_t size) {
    state().calls.push_back({"ds_note_write", address, size});
}
void ds_note_dma_write(void) {
    state().calls.push_back({"ds_note_dma_write", 0, 0});
}

}  // extern "C"
