// Shared fixture of the DMA tests: a fresh bus and clock, cleared fake
// devices, no source model unless a test selects one, every channel enabled.
#pragma once

#include <stdlib.h>

#include "fakes/machine/dma_fakes.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_clock.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/dma/dma_engines.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/dma/dma_walker.h"
#include "runtime/machine/machine_test_support.h"

namespace dma_test {

constexpr uint32_t kAllEnabled = 0x08888888;
inline uint32_t madr(int ch) {
    return 0x1F801080 + 16 * ch;
}
inline uint32_t bcr(int ch) {
    return madr(ch) + 4;
}
inline uint32_t chcr(int ch) {
    return madr(ch) + 8;
}

inline void clear_model_env() {
    for (const char* v :
         {"PSX_GPU_DMA_MODEL", "PSX_CD_DMA_MODEL", "PSX_INPUT_ROUTE_DMA_MODEL", "PSX_INPUT_ROUTE_FILE"})
        unsetenv(v);
    plat_env_reset_cache();
}

// Guest time moves and every device catches up.
inline void run(uint32_t cycles) {
    psx_advance_cycles(cycles);
    psx_devices_service_to_now();
}

inline void start(int ch, uint32_t address, uint32_t block, uint32_t control) {
    psx_write_word(madr(ch), address);
    psx_write_word(bcr(ch), block);
    psx_write_word(chcr(ch), control);
}

inline bool irq3_raised() {
    return (i_stat & (1u << 3)) != 0;
}

class DmaTest : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        machine_test::MachineTest::SetUp();
        dma_fakes::reset();
        clear_model_env();
        dma_init();
        psx_write_word(0x1F8010F0, kAllEnabled);
    }
    void TearDown() override {
        psx_in_device_service = 0;
        clear_model_env();
    }
    void put(uint32_t offset, uint32_t value) { psx_le_store(ram() + offset, value, 4); }
};

}  // namespace dma_test
