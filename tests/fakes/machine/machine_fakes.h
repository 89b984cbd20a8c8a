// Stand-ins of the guest bus's neighbours for the machine tests: device
// register recorders with scripted read values, a settable BIOS image, the
// render pass, the reference runtime switch and diagnostics, plus recording
// replacements for the hooks whose owners are not built yet.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace machine_fakes {

struct Call {
    std::string fn;
    uint32_t a;
    uint32_t b;
    bool operator==(const Call&) const = default;
};

struct ShadowEvent {
    bool is_write;
    uint32_t address;
    uint32_t size;
    uint32_t value;
    uint32_t ram_word0;  // RAM word 0 at the time of the hook call
};

struct State {
    std::vector<Call> calls;                 // device entry points, in call order
    std::map<uint32_t, uint32_t> reads;      // scripted device read values by address
    uint64_t mmio_syncs = 0;
    std::function<void()> on_mmio_sync;      // runs inside psx_devices_mmio_sync
    bool render_pass_allows_reads = true;
    std::vector<Call> render_pass_stores;
    int render_pass_store_result = -1;
    int source_runtime = 0;
    std::vector<ShadowEvent> shadow;         // load/store shadow hook calls
    uint32_t shadow_replay_value = 0;
    std::vector<uint32_t> pgxp_invalidated;
    std::vector<Call> icache_stores;
};

State& state();
void reset();  // clears the recorders and the BIOS image / kernel tables

void set_bios_image(uint32_t crc, uint32_t bless_lo = 0, uint32_t bless_hi = 0, uint32_t rom_offset = 0);
void clear_bios_image();
std::vector<Call> calls_named(const std::string& fn);

}  // namespace machine_fakes
