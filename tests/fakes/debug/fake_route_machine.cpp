// What the route preload, the accepted-update replay and the fetch histogram
// read of the machine, guest code execution and the other debug commands,
// as plain values a test sets: 2 MiB of guest RAM, the instruction-cache
// tags, the clock's pending charges, the precise-slice counters, and the
// watched-write and DMA exporters (each writes one marker line).
#include <cstdint>
#include <cstdio>

extern "C" {

uint8_t g_fake_guest_ram[0x200000];
uint8_t* memory_get_ram_ptr(void) {
    return g_fake_guest_ram;
}

typedef void (*PsxInstructionHistogramCallback)(uint32_t pc);
PsxInstructionHistogramCallback g_input_instruction_histogram_callback = nullptr;
int g_input_instruction_histogram_active = 0;
uint32_t g_psx_icache_tv[1024];
int g_psx_icache_active = 1;
uint32_t g_psx_cyc_batch = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint32_t g_ls_replay_active = 0;
uint32_t g_precise_mode = 0;
uint32_t g_slice_last_block = 0;
uint32_t g_slice_last_committed = 0;
uint64_t g_slice_fired = 0;
uint64_t g_slice_irq_taken = 0;

int debug_server_dump_watched_writes(FILE* file, const uint32_t* addrs, unsigned n) {
    for (unsigned i = 0; i < n; ++i) std::fprintf(file, "{\"watched\":%u}\n", addrs[i]);
    return 0;
}

void debug_server_freeze_dump_dma_trace_json(FILE* file, unsigned count) {
    std::fprintf(file, "{\"dma\":%u}", count);
}

}  // extern "C"
