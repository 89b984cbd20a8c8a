/*
 * Runs guest code for the execution tests in one loop that picks a handler for each PC: a host
 * routine, the kernel-call hook, the interpreter for ROM, the dirty-RAM dispatch for RAM, or the
 * unknown-dispatch handler. Both dispatch entry points use that loop and differ in whether a
 * return address ends it. Call boot_machine before dispatching and register host routines after
 * it, since booting clears them.
 */
#include "fakes/execution/bios_backend_fake.h"

#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"

namespace bios_fake {
namespace {

Stats s_stats;
constexpr int kRoutines = 8;
struct Routine {
    uint32_t pc;
    HostRoutine fn;
};
Routine s_routines[kRoutines];
// Has static storage because psx_bios_image keeps pointing at it after set_anchors returns.
PsxBiosImage s_anchor_image;

HostRoutine routine_at(uint32_t pc) {
    for (const Routine& r : s_routines)
        if (r.fn && r.pc == pc) return r.fn;
    return nullptr;
}

bool in_rom(uint32_t pc) {
    // Drops the segment bits, so 0xBFC00000 and 0x9FC00000 both match the 512 KB ROM at
    // 0x1FC00000.
    uint32_t p = pc & 0x1FFFFFFFu;
    return p >= 0x1FC00000u && p < 0x1FC80000u;
}

bool in_ram(uint32_t pc) {
    return (pc & 0x1FFFFFFFu) < g_psx_ram_size;
}

// One interpreted instruction at pc; the next PC, or 0 to stop.
uint32_t step(CPUState* cpu, uint32_t pc) {
    uint32_t word = 0;
    memory_peek_instruction_word(pc, &word);
    uint32_t next = pc + 4;
    // Cleared before each instruction so that the test below sees only what this one reported.
    g_unsupported_seen = 0;
    int r = exec_one_fetched_context(cpu, pc, word, &next, 0, 0, 0);
    if (g_unsupported_seen) {
        cpu->pc = 0;
        return 0;
    }
    // On continue the next PC is in the local variable; for other results it is taken from
    // cpu->pc.
    return r == kInterpContinue ? next : cpu->pc;
}

// Runs from pc until the PC is 0 or equals stop_at (0 = none).
void run_from(CPUState* cpu, uint32_t pc, uint32_t stop_at) {
    while (pc != 0 && pc != stop_at) {
        psx_rfe_escape_check(cpu);
        // Checked before everything else, so a host routine can replace ROM code, RAM code or a
        // kernel vector. It must change cpu->pc, or the loop calls it again at the same address.
        if (HostRoutine fn = routine_at(pc)) {
            cpu->pc = pc;
            fn(cpu);
            pc = cpu->pc;
            continue;
        }
        uint32_t p = pc & 0x1FFFFFFFu;
        // A nonzero answer means the hook served the call, and execution resumes at the return
        // address in register 31. Otherwise the code at the vector runs like any other RAM code.
        if ((p == 0xA0 || p == 0xB0 || p == 0xC0) && g_psx_bios_hle_hook &&
            reinterpret_cast<PsxBiosHleHookFn>(g_psx_bios_hle_hook)(cpu, p)) {
            pc = cpu->gpr[31];
            continue;
        }
        if (in_rom(pc)) {
            s_stats.rom_instructions++;
            pc = step(cpu, pc);
        } else if (in_ram(pc)) {
            cpu->pc = pc;
            // When accepted, the dispatch leaves the next PC in the CPU record. When declined, a
            // single instruction is interpreted and the loop decides afresh.
            if (dirty_ram_dispatch(cpu, pc, stop_at)) {
                pc = cpu->pc;
            } else {
                s_stats.declined_instructions++;
                pc = step(cpu, pc);
            }
        } else {
            psx_unknown_dispatch(cpu, pc, pc & 0x1FFFFFFFu);
            pc = cpu->pc;
        }
    }
    cpu->pc = pc;
}

}  // namespace

Stats& stats() {
    return s_stats;
}
void reset() {
    s_stats = Stats{};
    for (Routine& r : s_routines) r = Routine{};
}

void set_host_routine(uint32_t pc, HostRoutine fn) {
    for (Routine& r : s_routines) {
        // Stops at the first slot that is empty or already holds this pc. With all eight taken by
        // other addresses, the call changes nothing.
        if (r.fn && r.pc != pc) continue;
        r = {pc, fn};
        return;
    }
}

void set_anchors(uint32_t shell_entry, uint32_t deliver_event) {
    s_anchor_image = PsxBiosImage{};
    s_anchor_image.shell_entry_anchor = shell_entry;
    s_anchor_image.deliver_event_anchor = deliver_event;
    s_anchor_image.name = "anchor test image";
    psx_bios_image = &s_anchor_image;
}

void boot_machine(CPUState* cpu, const char* rom_path) {
    psx_cycles_reset_for_boot();
    memory_set_sr_ptr(nullptr);
    memory_set_cache_control(0);
    memory_init(rom_path);
    dirty_ram_reset_for_boot();
    psx_icache_reset();
    cpu_state_init(cpu);
    // The bus now holds a pointer into the caller's record, so cpu has to outlive its use.
    memory_set_sr_ptr(&cpu->cop0[kCop0Sr]);
    reset();
}

// Whole words where the address is aligned: the memory and the dirty pages
// end the same as with bytes, at a quarter of the stores (a suite loads
// 115 KB of code before each of its thousands of runs).
void load_ram(uint32_t address, const uint8_t* bytes, uint32_t size) {
    uint32_t i = 0;
    for (; i < size && ((address + i) & 3u) != 0; i++) psx_host_write_byte(address + i, bytes[i]);
    // For address 0x80010003 and size 10 this stores one byte, two words and one last byte.
    for (; i + 4 <= size; i += 4) psx_host_write_word(address + i, psx_le_load(bytes + i, 4));
    for (; i < size; i++) psx_host_write_byte(address + i, bytes[i]);
}

}  // namespace bios_fake

extern "C" {

void psx_dispatch(CPUState* cpu, uint32_t address) {
    bios_fake::s_stats.dispatches++;
    g_psx_dispatch_depth++;
    bios_fake::run_from(cpu, address, 0);
    g_psx_dispatch_depth--;
}

void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    bios_fake::s_stats.calls++;
    g_psx_dispatch_depth++;
    bios_fake::run_from(cpu, target, return_address);
    // Reaching the return address is reported as PC 0, the same value a run that stopped by itself
    // leaves.
    if (cpu->pc == return_address) cpu->pc = 0;
    g_psx_dispatch_depth--;
}

}  // extern "C"
