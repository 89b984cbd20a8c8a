// Fixture of the reference timing model tests: a fresh machine with the real
// clock, interrupt controller, root counters, DMA and GPU, the models chosen
// from the environment as start-up chooses them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "fakes/execution/bios_backend_fake.h"
#include "platform/plat_env.h"
#include "runtime/gpu/gpu.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "support/test_paths.h"

namespace models_test {

constexpr const char* kRaster = "octoshock-2.2.2-ntsc-raster";
constexpr const char* kFields = "octoshock-2.2.2-ntsc-fields";
constexpr const char* kStatus = "octoshock-2.2.2-raster";
constexpr const char* kTimer = "octoshock-2.2.2";
using Env = std::initializer_list<std::pair<const char*, const char*>>;

class ModelsTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        for (const char* v : {"PSX_INPUT_ROUTE_FIELD_MODEL", "PSX_INPUT_ROUTE_FILE", "PSX_GPU_STATUS_MODEL",
                              "PSX_TIMER1_MODEL", "PSX_TIMER2_MODEL"})
            unsetenv(v);
        plat_env_reset_cache();
        bios_fake::boot_machine(&cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        dma_init();
        gpu_set_power_on_video_mode(0);
        gpu_init();
        timers_init();
        interrupts_init();
    }

    // Start-up with these model variables (the route file is only named).
    static void start(Env env) {
        for (const auto& [name, value] : env) setenv(name, value, 1);
        plat_env_reset_cache();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
    }
    static void raster_start(Env more = {}) {
        start({{"PSX_INPUT_ROUTE_FILE", "route.psxrti"}, {"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster}});
        if (more.size()) start(more);
    }

    // Guest time passes: charged and caught up as the bus would before an access.
    static void run(uint64_t cycles) {
        while (cycles) {
            uint32_t n = cycles > 0x10000000ull ? 0x10000000u : (uint32_t)cycles;
            psx_advance_cycles(n);
            cycles -= n;
        }
        psx_devices_mmio_sync();
    }
};

}  // namespace models_test
