// A recording serial port for the suites that test the bus and the clock alone: register
// accesses are recorded with scripted read values, and the port reports an event, a byte
// sequence and a card exchange as the test sets them. Suites that run the real serial port
// leave this file out and link runtime/devices/sio instead.
#include "fakes/machine/machine_fakes.h"

namespace machine_fakes {
void note_step(const char* device, uint32_t n);
uint32_t cycles_until(uint64_t at);
}  // namespace machine_fakes

using machine_fakes::state;

extern "C" {

uint32_t sio_read(uint32_t address) {
    state().calls.push_back({"sio_read", address, 0});
    auto it = state().reads.find(address);
    return it == state().reads.end() ? 0 : it->second;
}
void sio_write(uint32_t address, uint32_t value) {
    state().calls.push_back({"sio_write", address, value});
}
void sio_tick(uint32_t cycles) {
    state().calls.push_back({"sio_tick", cycles, 0});
    if (state().on_sio_touch) state().on_sio_touch();
}
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    state().calls.push_back({"sio_card_handoff_on_imask", old_mask, new_mask});
    if (state().on_sio_touch) state().on_sio_touch();
}

void sio_advance(uint32_t cycles) {
    machine_fakes::note_step("sio", cycles);
}
uint32_t sio_cycles_to_irq(uint32_t mask) {
    return (mask & 0x80) ? machine_fakes::cycles_until(state().sio_event_at) : 0xFFFFFFFFu;
}
uint32_t sio_get_seq(void) {
    return state().sio_seq;
}
int sio_i_stat_read_untimed(void) {
    return state().sio_idle;
}
int sio_card_protocol_active(void) {
    return state().card_active;
}
// The card-data store watch the bus calls on guest stores: nothing is armed.
int card_data_writes_check(uint32_t, uint32_t, uint32_t) {
    return 0;
}
const bool* card_data_writes_armed(void) {
    static const bool off = false;
    return &off;
}

}  // extern "C"
