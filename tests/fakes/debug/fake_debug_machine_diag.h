// Scripted machine diagnostics for the debug server's DMA, timer, interrupt,
// MDEC and movie commands: the rings are plain arrays the tests fill the way
// the machine's writers do, and the setters of the VSync-query accelerator
// are recorded.
#pragma once

#include "runtime/execution/interrupt_diag.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"

#include <string>
#include <vector>

// Appends one DMA trace record of `kind` for the frame, as the controller does.
void fake_dma_trace_add(uint32_t kind, uint32_t frame);
// Appends one GPU hold record for the frame.
void fake_dma_hold_add(uint32_t frame);
// Opens and closes one interrupt-context record for the frame.
void fake_irqctx_add(uint32_t frame);
// One guest write to I_MASK that sets (+1), clears (-1) or leaves bit 7.
void fake_imask_write(uint32_t after, int bit7);
// One guest word store to 0x80079D44.
void fake_store_watch(uint32_t value);
// Every call of the accelerator's setters ("enabled 1", ...).
std::vector<std::string>& fake_vsync_hle_calls();

// The MDEC trace as the decoder would fill it, and the active configuration
// path the movie settings report (null: none).
void fake_mdec_event_add(uint32_t kind);
void fake_set_config_path(const char* path);

// The GTE module's diagnostics: the execution count and every ring total
// answer `count`, every dump writes `entries` and returns `emitted` (the
// module as shipped: 0, "" and 0).
void fake_gte_script(uint32_t count, const char* entries, int emitted);

// The guest's TTY output as the machine keeps it (appends `text`), and the
// kernel-bless statistics every field of which answers `base` + its index.
void fake_guest_tty_add(const char* text);
void fake_kernel_bless_base(uint64_t base);
