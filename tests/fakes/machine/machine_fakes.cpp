/*
 * Stands in for the devices and services around the guest bus and clock, with one State holding
 * both the scripted answers and the records. Register accesses go through record and record_read
 * into a shared call log, while clock steps go through note_step into a separate step list. Events
 * are set as absolute cycles, and cycles_until turns them into distances from the current clock
 * count. Other fake devices use note_step and cycles_until too, so their steps land in the same
 * ordered list.
 */
#include "fakes/machine/machine_fakes.h"

#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace machine_fakes {
namespace {
State s_state;
PsxBiosImage s_image;

// The access is logged whether or not a value is scripted; an address without one reads as 0.
uint32_t record_read(const char* fn, uint32_t address) {
    s_state.calls.push_back({fn, address, 0});
    auto it = s_state.reads.find(address);
    return it == s_state.reads.end() ? 0 : it->second;
}
void record(const char* fn, uint32_t a, uint32_t b) {
    s_state.calls.push_back({fn, a, b});
}
}  // namespace

State& state() {
    return s_state;
}

void reset() {
    s_state = State{};
    clear_bios_image();
}

void set_bios_image(uint32_t crc, uint32_t bless_lo, uint32_t bless_hi, uint32_t rom_offset) {
    // Clearing first leaves every word not set below at zero, even after an earlier image.
    s_image = PsxBiosImage{};
    s_image.words[kBiosImageCrc32] = crc;
    s_image.words[kBiosImageBlessLo] = bless_lo;
    s_image.words[kBiosImageBlessHi] = bless_hi;
    s_image.words[kBiosImageBlessRomOffset] = rom_offset;
    s_image.name = "test image";
    // Points at the one static image, so a second call changes the contents in place for whoever
    // still holds the pointer.
    psx_bios_image = &s_image;
}

void clear_bios_image() {
    psx_bios_image = nullptr;
    // The kernel tables go together with their counts, so no count outlives its table.
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

std::vector<DeviceStep> steps_of(const std::string& device) {
    std::vector<DeviceStep> out;
    // The name must match exactly, and the result is a copy in call order that later steps do not
    // extend.
    for (const DeviceStep& st : s_state.steps)
        if (st.device == device) out.push_back(st);
    return out;
}

// Kept outside State, so reset() leaves it running; a test counts pumps by the difference from an
// earlier reading.
uint64_t g_audio_pumps = 0;

void note_step(const char* device, uint32_t n) {
    // Stamps the step with the clock count at the moment of the call, which shows where in the
    // catch-up the device was reached.
    if (s_state.record_steps) s_state.steps.push_back({device, n, psx_cycle_count});
    // Runs even when record_steps is off, and after the push, so the callback can already find its
    // own step in the list.
    if (s_state.on_device_step) s_state.on_device_step(device, n);
}

void audio_pump() {
    g_audio_pumps++;
    note_step("pump", 0);
}

uint32_t cycles_until(uint64_t at) {
    // 0xFFFFFFFF is reserved for no event at all.
    if (at == kNever) return 0xFFFFFFFFu;
    if (at <= psx_cycle_count) return 0;
    uint64_t d = at - psx_cycle_count;
    // A distant event is capped one below the no-event value so the two stay distinct. At clock
    // count 1000, an event at 1500 gives 500, one at 1000 or earlier gives 0, and one 2^33 cycles
    // ahead gives 0xFFFFFFFE.
    return d >= 0xFFFFFFFFull ? 0xFFFFFFFEu : (uint32_t)d;
}

std::vector<Call> calls_named(const std::string& fn) {
    std::vector<Call> out;
    for (const Call& c : s_state.calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

}  // namespace machine_fakes

using machine_fakes::cycles_until;
using machine_fakes::note_step;
using machine_fakes::record;
using machine_fakes::record_read;
using machine_fakes::s_state;

extern "C" {

// ---- other subsystems (GP0 and GPUREAD are in dma_fakes.cpp) ----
void gpu_write_gp1(uint32_t word) {
    record("gpu_write_gp1", word, 0);
}
uint32_t gpu_read_gpustat(void) {
    return record_read("gpu_read_gpustat", 0x1F801814);
}
uint8_t cdrom_read(uint32_t address) {
    // Only the low byte of the scripted value survives: 0x1F3 reads as 0xF3.
    return (uint8_t)record_read("cdrom_read", address);
}
void cdrom_write(uint32_t address, uint8_t value) {
    record("cdrom_write", address, value);
}
int cdrom_index_write_untimed(void) {
    return s_state.cdrom_index_untimed;
}
int cdrom_irq_read_untimed(void) {
    return s_state.cdrom_irq_untimed;
}

const PsxBiosImage* psx_bios_image = nullptr;
const PsxKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    // The query is logged whatever the answer, so a test can check that it was asked.
    record("render_pass_mmio_read_allowed", address, width);
    return s_state.render_pass_allows_reads;
}
int render_pass_store_to(const RenderPassStoreRoute* route, uint32_t address, uint32_t value, uint32_t size) {
    // The route's drop flag is kept as the name of the record, the address and value as its two
    // numbers.
    s_state.render_pass_stores.push_back({route->drop ? "drop" : "store", address, value});
    (void)size;
    return s_state.render_pass_store_result;
}

int source_gpu_runtime_active(void) {
    return s_state.source_runtime;
}
void source_gpu_runtime_advance(void) {
    note_step("source_gpu", 0);
}
uint32_t source_gpu_runtime_cycles_to_event(void) {
    // Shares its event cycle with the service query below, so a test cannot set the two apart; the
    // slice deadline has a field of its own.
    return cycles_until(s_state.source_gpu_event_at);
}
uint32_t source_gpu_runtime_cycles_to_service(void) {
    return cycles_until(s_state.source_gpu_event_at);
}
uint32_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    return cycles_until(s_state.source_gpu_slice_deadline_at);
}

// ---- recording fake devices of the clock (the serial port's are in sio_fakes.cpp) ----
void cdrom_advance(uint32_t cycles) {
    note_step("cdrom", cycles);
}
int cdrom_load_in_progress(void) {
    return s_state.cdrom_loading;
}
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    // Mask bit 2 selects this device. A mask of 0xB has it clear and gets the no-event value even
    // if an event is already due.
    return (mask & 0x4) ? cycles_until(s_state.cdrom_event_at) : 0xFFFFFFFFu;
}
void gpu_queue_service(void) {
    note_step("gpu_queue", 0);
}
uint32_t gpu_queue_cycles_to_event(void) {
    return cycles_until(s_state.gpu_queue_event_at);
}
void gpu_vblank_tick(void) {
    s_state.vblank_ticks++;
    note_step("vblank", 0);
}
int gpu_video_standard_is_pal(void) {
    return s_state.gpu_pal;
}
int gpu_display_is_interlaced(void) {
    return s_state.gpu_interlaced;
}
// The recording DMA device of the clock tests is in dma_device_fake.cpp.

int psx_netplay_active(void) {
    return s_state.netplay_active;
}
void psx_netplay_pump(void) {
    s_state.netplay_pumps++;
}
int psx_mod_host_output_scope(void) {
    return s_state.mod_output_scope;
}
int psx_selfcheck_enabled(void) {
    return s_state.selfcheck;
}

uint64_t s_frame_count = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_debug_current_func_addr = 0;
CPUState* debug_cpu_ptr = nullptr;
int g_ram_read_watch_active = 0;
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value) {
    record("ram_read_watch", ram_offset, value);
}
uint32_t device_trace_note(int irq, int tag) {
    s_state.device_traces.push_back({"irq", (uint32_t)irq, (uint32_t)tag});
    // Puts the interrupt among the device steps, so its order against them can be checked: irq 2
    // becomes the step "irq2". The temporary string lives until the call returns, and the step
    // keeps its own copy.
    note_step(("irq" + std::to_string(irq)).c_str(), 0);
    return 0;
}
int event_ring_record(int kind, int value) {
    // The -1 marks an event recorded without an aux value.
    s_state.events.push_back({kind, -1, value});
    return 0;
}
int event_ring_record_aux(int kind, int aux, int detail) {
    s_state.events.push_back({kind, aux, detail});
    return 0;
}
void starvation_watchdog_check(void) {
    s_state.watchdog_checks++;
}
void starvation_ring_pc_sample(void) {
    s_state.pc_samples++;
}

void pgxp_invalidate_word(uint32_t address) {
    s_state.pgxp_invalidated.push_back(address);
}

}  // extern "C"
