#include "runtime/execution/overlay/game_code.h"

#include <stddef.h>
#include <stdio.h>
#include <zlib.h>

#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

// Defined by the generated game sources when the program links them.
extern "C" {
extern const PsxGameCodeEntry psx_game_dispatch_table[] __attribute__((weak));
extern const uint32_t psx_game_dispatch_count __attribute__((weak));
void psx_game_codegen_init(void* const* callbacks) __attribute__((weak));
// Load address, text bytes and CRC-32 of the program the table came from.
extern const uint32_t psx_game_code_source[3] __attribute__((weak));
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

struct GameCode {
    const PsxGameCodeEntry* table = nullptr;
    uint32_t count = 0;
    void (*init)(void* const*) = nullptr;
    const uint32_t* source = nullptr;
    bool chosen = false;
    bool checked = false;
    bool ready = false;
    uint64_t runs = 0;
};
GameCode s_game;

void choose_linked_table() {
    if (s_game.chosen) return;
    s_game.chosen = true;
    if (&psx_game_dispatch_count && psx_game_dispatch_table && psx_game_codegen_init) {
        s_game.table = psx_game_dispatch_table;
        s_game.count = psx_game_dispatch_count;
        s_game.init = psx_game_codegen_init;
        s_game.source = psx_game_code_source;
    }
}

// The table is sorted by entry; matched by physical address so that an entry
// through another segment finds the same function.
const PsxGameCodeEntry* lookup(uint32_t phys) {
    size_t lo = 0, hi = s_game.count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if ((s_game.table[mid].address & kPhysMask) < phys)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < s_game.count && (s_game.table[lo].address & kPhysMask) == phys ? &s_game.table[lo] : nullptr;
}

// The entries found last, by physical address: a call into generated code
// finds its function here without the search (calls repeat a few hundred
// entries). Emptied when the table changes.
constexpr uint32_t kFoundSlots = 1024;
struct Found {
    uint32_t phys;
    const PsxGameCodeEntry* entry;
};
Found s_found[kFoundSlots];

// The addresses searched last that have no entry (the interpreter asks at
// each jump it takes in code the table does not carry), kept apart so that
// they never push out a found entry. Emptied with s_found.
struct Absent {
    uint32_t phys;
    uint32_t known;
};
Absent s_absent[kFoundSlots];

const PsxGameCodeEntry* find(uint32_t phys) {
    const uint32_t slot = (phys >> 2) & (kFoundSlots - 1);
    Found& f = s_found[slot];
    if (f.entry && f.phys == phys) return f.entry;
    Absent& a = s_absent[slot];
    if (a.known && a.phys == phys) return nullptr;
    const PsxGameCodeEntry* e = lookup(phys);
    if (e)
        f = Found{phys, e};
    else
        a = Absent{phys, 1};
    return e;
}

constexpr uint32_t kRamBytes = 0x200000u;

// The table serves only the program it was translated from: at the first
// entry into it (the program is loaded by then) the program must carry the
// recorded CRC-32, or the table is dropped for the process. The text image
// guard's copy of the program is checked first: RAM may no longer match it
// by then (a state loaded before the first entry brings the program's data
// as it ran, a mod's patch of the executable is applied at the entry), and
// the guard sends any page that differs to the interpreter one by one
// (dirty_ram_text_native_ok). Without the guard the text in RAM is checked.
bool same_program() {
    if (s_game.checked) return s_game.count != 0;
    s_game.checked = true;
    if (!s_game.source) return true;
    const uint32_t offset = s_game.source[0] & (kRamBytes - 1), length = s_game.source[1];
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* image = dirty_ram_text_image_bytes(offset, length);
    const uint8_t* in_ram = ram && length <= kRamBytes - offset ? ram + offset : nullptr;
    uint32_t crc = 0;
    if (image && (crc = (uint32_t)crc32(0L, image, length)) == s_game.source[2]) return true;
    if (in_ram && (crc = (uint32_t)crc32(0L, in_ram, length)) == s_game.source[2]) return true;
    fprintf(stderr,
            "quelvaron: the linked game code was translated from another program (text 0x%08X, %u bytes, CRC32 "
            "%08X; the program holds %08X); it stays unused\n",
            s_game.source[0], length, s_game.source[2], crc);
    s_game.count = 0;
    return false;
}

// The callback table is filled during start-up, so the code gets it at its
// first run.
bool ready() {
    if (s_game.ready) return true;
    void* const* callbacks = overlay_loader_callbacks();
    if (!callbacks) return false;
    s_game.init(callbacks);
    s_game.ready = true;
    return true;
}

// The program changed its text on this page since it was loaded: the
// translation no longer holds, and the interpreter, which declines clean
// text, is told that the page holds code it must run (as a store into a
// low page would), so the function runs interpreted, and as a shard once
// one is compiled from it, instead of stopping at an unknown dispatch.
constexpr uint32_t kPageBytes = 0x1000u;
void hand_to_interpreter(uint32_t phys) {
    if (!dirty_ram_is_dirty(phys)) dirty_ram_mark_executable_range(phys & ~(kPageBytes - 1), kPageBytes);
}

// Inside the text the table was translated from.
bool in_source_text(uint32_t phys) {
    if (!s_game.source) return false;
    const uint32_t offset = phys & (kRamBytes - 1), lo = s_game.source[0] & (kRamBytes - 1);
    return phys < 0x00800000u && offset - lo < s_game.source[1];
}

}  // namespace

extern "C" {

int psx_game_code_dispatch(CPUState* cpu, uint32_t pc) {
    choose_linked_table();
    if (!cpu || s_game.count == 0) return 0;
    const uint32_t phys = pc & kPhysMask;
    const PsxGameCodeEntry* e = find(phys);
    if (!e) {
        // A function the generator left out (a configured site it does not
        // carry) or a place inside a translated one (where a state load or a
        // precise run left the CPU): the interpreter, which declines clean
        // text, is lent the page, instead of the dispatch stopping at an
        // unknown address. It gives control back at the first entry the table
        // has (psx_game_code_takes), and the page is returned when the code
        // there runs natively again.
        if (in_source_text(phys) && same_program()) dirty_ram_lend_page(phys);
        return 0;
    }
    if (!same_program()) return 0;
    if (!dirty_ram_text_native_ok(phys)) {
        hand_to_interpreter(phys);
        return 0;
    }
    if (!ready()) return 0;
    if (g_dirty_ram_lent_pages) dirty_ram_return_page(phys);
    s_game.runs++;
    cpu->pc = e->address;
    e->run(cpu);
    return 1;
}

int psx_game_code_takes(uint32_t pc) {
    choose_linked_table();
    return s_game.count != 0 && s_game.checked && find(pc & kPhysMask) != nullptr;
}

uint32_t psx_game_code_count(void) {
    choose_linked_table();
    return s_game.count;
}

uint64_t psx_game_code_runs(void) {
    return s_game.runs;
}

void psx_game_code_set_table(const PsxGameCodeEntry* table, uint32_t count, void (*init)(void* const*),
                             const uint32_t* source) {
    s_game = GameCode{};
    for (Found& f : s_found) f = Found{};
    for (Absent& a : s_absent) a = Absent{};
    if (table) {
        s_game.chosen = true;
        s_game.table = table;
        s_game.count = count;
        s_game.init = init;
        s_game.source = source;
    }
}

}  // extern "C"
