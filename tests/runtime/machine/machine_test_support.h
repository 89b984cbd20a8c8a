// Shared fixture of the machine tests: a synthetic 512 KiB ROM file, a fresh
// bus and cleared stand-ins before every test.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/machine/machine_fakes.h"
#include "platform/plat_env.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"

namespace machine_test {

// Word at ROM offset k is a value that differs from every other word.
inline uint32_t rom_word_at(uint32_t offset) {
    // The multiplier is odd, so the product is one-to-one modulo 2^32, and the XOR keeps it so:
    // two different offsets cannot give the same word. Offset 0 gives 0xB1050000.
    return 0xB1050000u ^ (offset * 2654435761u);
}

inline std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's files.
    std::string path = std::filesystem::temp_directory_path().string() + "/quelvaron_machine_" +
                       std::to_string(getpid()) + "_" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

inline std::vector<uint8_t> rom_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Stops before a partial word; the next loop fills the last one to three bytes with 0xEE. A
    // size of 524287 ends its words at 524284 and pads three bytes.
    for (size_t i = 0; i + 4 <= size; i += 4) psx_le_store(bytes.data() + i, rom_word_at((uint32_t)i), 4);
    for (size_t i = size & ~size_t(3); i < size; i++) bytes[i] = 0xEE;
    return bytes;
}

inline const std::string& rom_path() {
    // A function-local static: the ROM file is written once, on first use, and later resets in the
    // same process read it again.
    static const std::string path = write_file("rom.bin", rom_bytes(kPsxRomBytes));
    static const pid_t owner = getpid();
    static const bool cleanup = [] {
        // Forked death-test children exit too; only the writer removes the file.
        return atexit([] {
                   if (getpid() == owner) remove(path.c_str());
               }) == 0;
    }();
    (void)cleanup;
    return path;
}

// The guest clock, interrupt controller, VBlank clock, root counters and the
// guest cycle scale as a fresh boot leaves them.
inline void reset_timing() {
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_guest_time_frozen = 0;
    g_psx_render_pass_active = 0;
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    psx_cycles_reset_for_boot();
    psx_video_timing_set_pal(0);
    psx_set_midframe_audio_pump(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    timers_init();
    interrupts_init();
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_set(1);
    g_psx_gcs_batch = 0;
}

inline void reset_machine(bool ram_8mb = false) {
    machine_fakes::reset();
    reset_timing();
    g_ls_mode = 0;
    g_ls_suppress_record = 0;
    g_ds_recording = 0;
    g_dma_exec_depth = 0;
    g_dma_initiator_pc = 0;
    g_host_store_depth = 0;
    g_psx_render_pass_active = 0;
    g_overlay_flush_pending_cycles = nullptr;
    g_debug_last_store_pc = 0;
    g_ram_read_watch_active = 0;
    // Tests point this at a CPUState on their own stack and leave it to the next reset to drop the
    // pointer.
    debug_cpu_ptr = nullptr;
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    fntrace_restore_game_started(0);
    memory_set_sr_ptr(nullptr);
    memory_set_cache_control(0);
    psx_mod_memory_reset_session();
    // The size is requested ahead of memory_init. Dropping the request afterwards leaves the
    // active size alone: psx_ram_8mb_active() still gives 1 after reset_machine(true).
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    memory_init(rom_path().c_str());
    psx_ram_reset_size_request();
    // Cleared last, so that calls and steps logged by the resets above don't count in tests that
    // compare the whole list.
    machine_fakes::state().calls.clear();
    machine_fakes::state().steps.clear();
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_machine(); }
    uint8_t* ram() { return memory_get_ram_ptr(); }
    // Takes an offset into the RAM buffer, not a guest address, and goes past the bus: no
    // recorder, filter or device step sees this read.
    uint32_t ram_word(uint32_t offset) { return psx_le_load(ram() + offset, 4); }
};

}  // namespace machine_test
