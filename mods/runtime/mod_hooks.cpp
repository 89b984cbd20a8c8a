/*
 * Runs plug-in callbacks at guest function entries, synthetic functions, instructions, memory
 * accesses and audio blocks. The guest-side dispatchers test a published count and their gates,
 * find the first record for the masked address by binary search and, except for guest functions,
 * walk the run of equal addresses. Plug-in calls go through run_hook, which saves the hook
 * context, makes the owner current and restores the context afterwards. In netplay view mode
 * outside the local view, entry hooks run only for host-output plug-ins, on a copied CPU state.
 * The plan's executable writes are also checked and made here, at the dispatch of the apply
 * address.
 */
#include "mods/runtime/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/machine/fatal.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hook_tables.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_overrides.h"
#include "mods/runtime/mod_runtime_neighbours.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"

namespace QuelvaronV4 {

int32_t g_mod_function_entry_depth = 0;
int32_t g_mod_host_output_depth = 0;

// The tables are function-local statics, built on first use, so code running during static
// initialisation also finds a constructed vector.
std::vector<EntryRecord>& active_function_entry_hooks() {
    static std::vector<EntryRecord> table;
    return table;
}
std::vector<EntryRecord>& active_guest_functions() {
    static std::vector<EntryRecord> table;
    return table;
}
std::vector<InstructionRecord>& active_instruction_hooks() {
    static std::vector<InstructionRecord> table;
    return table;
}
std::vector<PcmRecord>& pcm_hooks() {
    static std::vector<PcmRecord> table;
    return table;
}


namespace {

using Plugin = ModResolution::Plugin;

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Addresses from here up do not mirror physical memory. Without this limit the mask would fold
// 0xC0010000 onto 0x00010000 and match a hook that belongs elsewhere.
constexpr uint32_t kUncachedLimit = 0xC0000000u;

bool in_host_output_scope() {
    return g_mod_host_output_depth > 0 && state().netplay_view_mode;
}

// Index of the first record at or above `phys`, or the table size when there is none. The table
// must be sorted, and callers still have to test both the bound and the address.
template <class Record>
size_t first_at(const std::vector<Record>& table, uint32_t phys) {
    return size_t(std::lower_bound(table.begin(), table.end(), phys,
                                   [](const Record& r, uint32_t a) { return r.phys < a; }) -
                  table.begin());
}

bool outside_local_view() {
    return state().netplay_view_mode && !psx_mod_local_view_scope();
}


// Reads of the host-output copy peek; its writes vanish.
uint32_t peek_word_of(uint32_t address) {
    uint32_t word = 0;
    // An address that cannot be peeked reads as 0.
    if (!psx_peek_word(address & ~3u, &word)) return 0;
    return word;
}
uint32_t peek_read_word(uint32_t address) {
    return peek_word_of(address);
}
// Picks the half from the little-endian word: an address ending in 2 shifts by 16. Bit 0 is
// ignored.
uint16_t peek_read_half(uint32_t address) {
    return uint16_t(peek_word_of(address) >> ((address & 2u) * 8));
}
uint8_t peek_read_byte(uint32_t address) {
    return uint8_t(peek_word_of(address) >> ((address & 3u) * 8));
}
void drop_word(uint32_t, uint32_t) {}
void drop_half(uint32_t, uint16_t) {}
void drop_byte(uint32_t, uint8_t) {}

// Runs `call` as the hook of `owner` on `hook_cpu`; returns what it returns.
// The context comes back also when the plug-in throws, which ends the run.
template <class Call>
auto run_hook(const Plugin* owner, CPUState* hook_cpu, Call&& call) noexcept -> decltype(call()) {
    // The saved context lives in this frame, so hooks that trigger further hooks nest, each level
    // putting back what it found.
    PsxModEntryContext saved;
    mod_hook_enter(&saved, owner, hook_cpu);
    try {
        // The result is held across the restore, so `call` must return a value; callers with
        // nothing to report return 0.
        auto result = call();
        mod_runtime_function_entry_context_restore(&saved);
        return result;
    } catch (const std::exception& e) {
        mod_runtime_function_entry_context_restore(&saved);
        // Does not return, which is why the catch paths need no result.
        mod_plugin_threw(owner, e.what());
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        mod_plugin_threw(owner, "unknown exception");
    }
}

// Ignores filters and finish requests and returns nothing, so a host-output hook cannot skip the
// guest function.
void run_host_output_hooks(CPUState* cpu, uint32_t address) noexcept {
    const std::vector<EntryRecord>& table = active_function_entry_hooks();
    const uint32_t phys = address & kPhysicalMask;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].phys == phys; ++i) {
        // Copied by value, so no reference into the vector is held while plug-in code runs and
        // might cause the table to be rebuilt.
        const EntryRecord record = table[i];
        if (!record.entry || !record.owner || !record.owner->host_output) continue;
        // Each hook gets a fresh copy, so register changes reach neither the guest nor the next
        // hook.
        CPUState copy = *cpu;
        copy.read_word = peek_read_word;
        copy.read_half = peek_read_half;
        copy.read_byte = peek_read_byte;
        copy.write_word = drop_word;
        copy.write_half = drop_half;
        copy.write_byte = drop_byte;
        const int32_t depth = g_mod_host_output_depth++;
        run_hook(record.owner, &copy, [&] {
            try {
                record.entry(&copy, address);
            } catch (...) {
                // An exception bypasses the reset after run_hook, so the depth is put back here
                // before the handler ends the run.
                g_mod_host_output_depth = depth;
                throw;
            }
            return 0;
        });
        g_mod_host_output_depth = depth;
    }
}

bool instruction_gates_closed(CPUState* cpu, uint32_t address) {
    return g_psx_mod_instruction_hooks == 0 || !cpu || address >= kUncachedLimit || outside_local_view();
}

// The word now in guest memory at a hooked instruction.
uint32_t current_word(uint32_t address) {
    if (in_host_output_scope()) return peek_word_of(address);
    return psx_read_word(address);
}

}  // namespace

// The save must come before the assignments, or the restore would bring back this hook's own
// state. Clearing the finish flag keeps an outer hook's request from being taken for this one's.
void mod_hook_enter(PsxModEntryContext* saved, const Plugin* owner, CPUState* cpu) {
    mod_runtime_function_entry_context_save(saved);
    RuntimeMods& s = state();
    s.current_plugin = owner;
    s.current_hook_cpu = cpu;
    s.finish_requested = false;
}

void mod_plugin_threw(const Plugin* owner, const char* what) {
    // Static, so the text outlives this frame; a longer message is cut to 511 characters.
    static char message[512];
    snprintf(message, sizeof message, "mod plug-in %s threw: %s", owner ? owner->plugin.c_str() : "(none)",
             what ? what : "");
    psx_fatal_halt(message);
}

}  // namespace QuelvaronV4

using namespace QuelvaronV4;

extern "C" {

uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_mod_guest_functions = 0;

// Hooks at one address run in table order until one asks for the function to be skipped; the later
// hooks and the title's netplay hook then do not run.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0 || !cpu) return 0;
    if (outside_local_view()) {
        run_host_output_hooks(cpu, address);
        return mod_runtime_title_netplay_function_entry(cpu, address);
    }
    const std::vector<EntryRecord>& table = active_function_entry_hooks();
    const uint32_t phys = address & kPhysicalMask;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].phys == phys; ++i) {
        const EntryRecord record = table[i];
        const bool skip = run_hook(record.owner, cpu, [&] {
            // Raised only after run_hook has saved the context, and before any plug-in code runs.
            ++g_mod_function_entry_depth;
            if (record.entry) {
                record.entry(cpu, address);
                // The flag has to be read inside the callable, because run_hook restores the
                // previous context on the way out. A finish request also bypasses this record's
                // filter.
                if (state().finish_requested) return true;
            }
            return record.filter && record.filter(cpu, address) != 0;
        });
        if (skip) {
            // r31 holds the return address, so the guest goes on in the caller as if the function
            // had returned at once, with the registers as the hook left them.
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return mod_runtime_title_netplay_function_entry(cpu, address);
}

int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_guest_functions == 0 || !cpu || address >= kUncachedLimit) return 0;
    if (outside_local_view()) return 0;
    const std::vector<EntryRecord>& table = active_guest_functions();
    const uint32_t phys = address & kPhysicalMask;
    const size_t i = first_at(table, phys);
    if (i >= table.size() || table[i].phys != phys) return 0;
    const EntryRecord record = table[i];
    run_hook(record.owner, cpu, [&] {
        record.entry(cpu, address);
        return 0;
    });
    // Set after the callback, so a pc the plug-in wrote is overwritten, while a changed r31
    // decides where the guest resumes.
    cpu->pc = cpu->gpr[31];
    return 1;
}

void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word) {
    if (instruction_gates_closed(cpu, address)) return;
    const std::vector<InstructionRecord>& table = active_instruction_hooks();
    const uint32_t phys = address & kPhysicalMask;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].phys == phys; ++i) {
        const InstructionRecord record = table[i];
        // The hook is tied to one instruction word, so other code loaded at the same address does
        // not trigger it.
        if (!record.on_instruction || record.word != word) continue;
        // Memory is read again for each matching record, since an earlier hook may have rewritten
        // the instruction.
        if (current_word(address) != record.word) continue;
        const uint32_t pc = cpu->pc;
        // The null hook CPU makes psx_mod_finish_function refuse: an instruction hook cannot end
        // the surrounding function.
        run_hook(record.owner, nullptr, [&] {
            record.on_instruction(cpu, address);
            return 0;
        });
        if (cpu->pc != pc) {
            static char message[160];
            snprintf(message, sizeof message,
                     "mod plug-in %s: instruction hook at 0x%08X changed the program counter",
                     record.owner ? record.owner->plugin.c_str() : "(none)", address);
            psx_fatal_halt(message);
        }
        // Register 0 always reads as zero on MIPS; a value left there by the hook would leak into
        // later instructions.
        cpu->gpr[0] = 0;
    }
}

int psx_mod_instruction_hooks_in(uint32_t lo, uint32_t hi) {
    // `hi` is exclusive, so it may equal the limit; an empty or reversed range has no hooks.
    if (g_psx_mod_instruction_hooks == 0 || hi <= lo || hi > kUncachedLimit || outside_local_view()) return 0;
    const std::vector<InstructionRecord>& table = active_instruction_hooks();
    const uint32_t phys_lo = lo & kPhysicalMask;
    const size_t i = first_at(table, phys_lo);
    // first_at guarantees phys >= phys_lo, so the subtraction cannot wrap. For 0x80010000 to
    // 0x80010100 the width is 0x100: a first hook at physical 0x100FC gives 0xFC and counts, one
    // at 0x10100 does not.
    return i < table.size() && table[i].phys - phys_lo < hi - lo ? 1 : 0;
}

// Matching hooks are chained: each receives the address the previous one produced, and with no
// match the input comes back unchanged.
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t address, uint32_t word, uint32_t effective) {
    if (instruction_gates_closed(cpu, address)) return effective;
    const std::vector<InstructionRecord>& table = active_instruction_hooks();
    const uint32_t phys = address & kPhysicalMask;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].phys == phys; ++i) {
        const InstructionRecord record = table[i];
        if (!record.on_memory_address || record.word != word) continue;
        if (current_word(address) != record.word) continue;
        const uint32_t next = run_hook(record.owner, nullptr,
                                       [&] { return record.on_memory_address(cpu, address, word, effective); });
        // The low two bits must stay as they were, which preserves the alignment of the access.
        // From 0x80010004, a result of 0x80010008 is taken, but 0x80010006 is counted and dropped
        // and the chain goes on with the old address.
        if ((next ^ effective) & 3u) {
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
            continue;
        }
        effective = next;
    }
    return effective;
}

int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& s = state();
    // The pointer must be the very state handed to the running hook, not merely an equal one.
    if (!cpu || cpu != s.current_hook_cpu || !s.current_plugin || in_host_output_scope()) return 0;
    s.finish_requested = true;
    return 1;
}

namespace {
// The main executable's writes, checked and made at the dispatch of the
// address they apply at.
[[gnu::noinline]] void apply_main_writes(RuntimeMods& s) {
    // Set before the checks, so a rejected plan is not tried again at a later dispatch; the armed
    // state is updated after it because it depends on this decision.
    s.main_writes_decided = true;
    note_dispatch_armed(s);
    // Every expected byte is compared before the first write, so one mismatch leaves the whole
    // executable unmodified.
    for (const ModResolution::Write& w : s.plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t k = 0; k < w.expected.size(); ++k) {
            const uint32_t at = uint32_t(w.offset) + uint32_t(k);
            if (psx_read_byte(at) != w.expected[k]) {
                fprintf(stderr, "quelvaron: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                        s.plan.fingerprint.c_str(), at);
                return;
            }
        }
    }
    for (const ModResolution::Write& w : s.plan.writes)
        if (w.target == ModPatchTarget::main_exe) apply_main_write(w);
    if (!s.plan.writes.empty()) {
        printf("quelvaron: applied mod plan %s\n", s.plan.fingerprint.c_str());
        fflush(stdout);
    }
}
}  // namespace

// Called at every guest function dispatch: the usual answer is one test.
// Callers test g_mod_runtime_dispatch_armed first; the tests here stay for
// those that do not.
void mod_runtime_on_dispatch(uint32_t address) {
    RuntimeMods& s = state();
    // Both sides are masked, so the apply address matches through any mirrored segment.
    if (!s.initialized || s.main_writes_decided || (address & kPhysicalMask) != (s.apply_address & kPhysicalMask))
        return;
    apply_main_writes(s);
}

// The callbacks share one buffer in plan order, each receiving the samples as the previous one
// left them.
void mix_plugin_pcm(int16_t* samples, int32_t frames) {
    const std::vector<PcmRecord>& table = pcm_hooks();
    for (size_t i = 0; i < table.size(); ++i) {
        const PcmRecord record = table[i];
        run_hook(record.owner, nullptr, [&] {
            record.callback(samples, uint32_t(frames));
            return 0;
        });
    }
}

}  // extern "C"
