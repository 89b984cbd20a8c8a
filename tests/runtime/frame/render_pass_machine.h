// The machine the render-pass suites run passes on: the test ROM booted
// through the bus with every device at power-on, and a fresh session.
#pragma once

#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/frame/render_pass_renderer_fake.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/frame/render_pass.h"
#include "runtime/gpu/gpu.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/timers.h"
#include "support/test_paths.h"

inline void boot_render_pass_machine(CPUState* cpu) {
    bios_fake::boot_machine(cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
    interrupts_init();
    timers_init();
    psx_irq_set_cause_ptr(&cpu->cop0[kCop0Cause]);
    dma_init();
    gpu_init();
    spu_init();
    mdec_init();
    cdrom_init(nullptr);
    sio_init();
    render_pass_fake::reset();
    render_pass_reset_session();
}
