// Every device of the console at power-on, once the bus and the CPU record
// are booted: the machine the console state suite and its fuzz targets save
// states from and load them into.
#pragma once

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/irq.h"
#include "runtime/state/boot_state_save.h"
#include "runtime/machine/timers.h"
#include "runtime/state/boot_state.h"

inline void console_power_on(CPUState* cpu) {
    interrupts_init();
    interrupt_diag_reset();
    bios_threads_reset_for_tests();
    timers_init();
    psx_irq_set_cause_ptr(&cpu->cop0[kCop0Cause]);
    dma_init();
    gpu_set_power_on_video_mode(0);
    gpu_init();
    spu_init();
    mdec_init();
    cdrom_init(nullptr);
    sio_init();
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
}
