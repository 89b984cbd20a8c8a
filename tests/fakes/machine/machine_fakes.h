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

// One device step of the clock's catch-up seen by a recording fake device:
// the device, the cycles advanced and the clock count at the call.
struct DeviceStep {
    std::string device;
    uint32_t n;
    uint64_t at;
    bool operator==(const DeviceStep&) const = default;
};

struct Event {
    int kind;
    int aux;  // -1 for a plain event
    int value;
};

constexpr uint64_t kNever = ~0ull;

struct State {
    std::vector<Call> calls;             // device entry points, in call order
    std::map<uint32_t, uint32_t> reads;  // scripted device read values by address
    // Recording fake devices of the clock (serial port, CD-ROM, reference GPU
    // runtime, GPU queue, DMA): each reports an event at the absolute cycle
    // given here (kNever = none) and records its steps.
    bool record_steps = true;
    std::vector<DeviceStep> steps;  // also "vblank" (GPU tick), "pump", "irq<N>"
    std::function<void(const std::string&, uint32_t)> on_device_step;
    uint64_t sio_event_at = kNever;
    std::function<void()> on_sio_touch;  // run by sio_tick and the card hand-off, as I/O reaches them
    uint64_t cdrom_event_at = kNever;
    int cdrom_loading = 0;  // a disc data read in flight
    int cdrom_index_untimed = 0;  // an index write needs the drive at no particular cycle
    int cdrom_irq_untimed = 0;    // a read of the interrupt flag needs the drive at no particular cycle
    uint64_t source_gpu_event_at = kNever;
    uint64_t gpu_queue_event_at = kNever;
    uint64_t dma_event_at = kNever;
    uint32_t sio_seq = 0;
    int sio_idle = 0;  // an I_STAT read's serial tick does nothing and no step moves the port
    int card_active = 0;
    uint16_t spu_ctrl = 0;
    int netplay_active = 0;
    uint64_t netplay_pumps = 0;
    int mod_output_scope = 0;
    int selfcheck = 0;
    uint64_t watchdog_checks = 0;
    uint64_t pc_samples = 0;
    uint64_t vblank_ticks = 0;
    std::vector<Call> device_traces;  // (irq, tag)
    std::vector<Event> events;
    uint32_t dma_penalty = 0;
    bool render_pass_allows_reads = true;
    std::vector<Call> render_pass_stores;
    int render_pass_store_result = -1;
    int source_runtime = 0;
    uint64_t source_gpu_slice_deadline_at = kNever;
    int gpu_pal = 0;  // the GPU display mode's PAL and interlace bits
    int gpu_interlaced = 0;
    std::vector<ShadowEvent> shadow;  // load/store shadow hook calls
    uint32_t shadow_replay_value = 0;
    std::vector<uint32_t> pgxp_invalidated;
    std::vector<Call> icache_stores;
};

State& state();
void reset();  // clears the recorders and the BIOS image / kernel tables

void set_bios_image(uint32_t crc, uint32_t bless_lo = 0, uint32_t bless_hi = 0, uint32_t rom_offset = 0);
void clear_bios_image();
std::vector<Call> calls_named(const std::string& fn);
std::vector<DeviceStep> steps_of(const std::string& device);
// The host's audio pump stand-in: counts calls and records a "pump" step.
void audio_pump();
extern uint64_t g_audio_pumps;

}  // namespace machine_fakes
