/*
 * Records what a guest call reads, writes and costs in cycles, and replays the outcome when the
 * same call meets the same inputs. psx_datashard_enter searches the key's shards, loaded from disk
 * at its first entry, and either replays a match or arms the single capture. The ds_note functions
 * then flag the bytes touched, until psx_datashard_ret sees the stack pointer and return address
 * of the entry and builds a shard. I/O, DMA, a thread switch, re-entry or too many bytes poison
 * the capture, which then yields nothing. All of this shares s_ds without a lock, with
 * g_ds_recording as the gate.
 */
#include "runtime/execution/trace/data_shards.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/execution/interrupts.h"
#include "runtime/execution/trace/data_shards_internal.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"

using namespace data_shards;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamEnd = 0x800000u;
constexpr uint32_t kScratchLo = 0x1F800000u;
constexpr uint32_t kScratchHi = 0x1F800400u;
constexpr uint32_t kIoEnd = 0x1FC00000u;  // BIOS ROM and beyond: ignored
// Rounded up, so a last partial page has an entry too.
constexpr uint32_t kPages = (kDsSpaceBytes + kDsPageBytes - 1) / kDsPageBytes;
constexpr uint32_t kKseg0 = 0x80000000u;
// The combined space puts the scratchpad behind 8 MB of RAM: guest 0x1F800000 minus this base is
// offset 0x800000.
constexpr uint32_t kScratchGuest = 0x1F000000u;  // + combined offset

struct Stats {
    uint64_t enters, replays, armed, completed, poisoned, verify_fail;
    uint32_t shards;
    uint64_t bytes_replayed, cycles_credited;
    uint32_t last_key, last_poison_key;
    uint32_t poison[kDsPoisonCauses];
};

// The one capture in progress. The three arrays have an entry for each byte of the combined space,
// and the page list records which parts were used, so that clearing need not sweep the whole
// space.
struct Capture {
    int poisoned;
    uint32_t key;
    CPUState* cpu;
    uint32_t sp, ra;
    uint32_t args[4];
    uint64_t cyc0;
    uint8_t* read_flags;
    uint8_t* write_flags;
    uint8_t* values;
    uint8_t page_touched[kPages];
    uint32_t pages[kPages];
    uint32_t npages;
    uint32_t bytes_touched;
};

void real_charge(uint32_t cycles) {
    psx_cyc_charge(cycles);
}

void real_check(CPUState* cpu, uint32_t pc) {
    // pc is set first so that an interrupt taken in the check finds the guest at this address.
    cpu->pc = pc;
    psx_check_interrupts_at(cpu, pc);
}

struct State {
    int enabled;
    std::string dir;
    Shard* buckets[kDsBuckets];
    uint32_t loaded_keys[kDsLoadedKeysMax];
    uint32_t loaded_n;
    Capture cap;
    Stats st;
    DsReplayClock clock = {&real_charge, &real_check};
};

State s_ds;

void poison(int cause) {
    Capture& c = s_ds.cap;
    // Just the first cause is counted. Recording stays on after it, and the matching return ends
    // the capture without a shard.
    if (!g_ds_recording || c.poisoned) return;
    s_ds.st.poisoned++;
    s_ds.st.poison[cause]++;
    c.poisoned = 1;
    s_ds.st.last_poison_key = c.key;
}

// Combined-space offset of a guest address; -1 for I/O, -2 for ignored.
int64_t space_offset(uint32_t address) {
    const uint32_t p = address & kPhysMask;
    // The mask folds RAM mirrors together: with a mask of 0x1FFFFF, 0x80200010 and 0x80000010 both
    // give offset 0x10.
    if (p < kRamEnd) return p & g_psx_ram_mask;
    if (p >= kScratchLo && p < kScratchHi) return (int64_t)(p - kScratchGuest);
    // For example, 0x1F801070 gives -1 and poisons a capture, while 0x1FC00000 gives -2 and is
    // passed over.
    return p < kIoEnd ? -1 : -2;
}

uint8_t live_byte(uint32_t offset) {
    return offset < kDsScratchBase ? g_psx_ram[offset] : g_psx_scratchpad[offset - kDsScratchBase];
}

// A newly flagged byte: the page joins the touched list, the budget shrinks.
bool touch(uint32_t offset) {
    Capture& c = s_ds.cap;
    const uint32_t page = offset / kDsPageBytes;
    if (!c.page_touched[page]) {
        c.page_touched[page] = 1;
        c.pages[c.npages++] = page;
    }
    // Counts flags, not distinct bytes: a byte that is read and later written costs two.
    if (++c.bytes_touched > kDsTouchBudget) {
        poison(kDsPoisonBudget);
        return false;
    }
    return true;
}

void note_access(uint32_t address, uint32_t size, bool write) {
    Capture& c = s_ds.cap;
    if (!g_ds_recording || c.poisoned) return;
    for (uint32_t i = 0; i < size; i++) {
        const int64_t at = space_offset(address + i);
        if (at == -1) {
            poison(kDsPoisonMmio);
            return;
        }
        if (at < 0) continue;
        const uint32_t o = (uint32_t)at;
        if (write) {
            if (c.write_flags[o]) continue;
            c.write_flags[o] = 1;
        } else {
            // A byte the call has already written is its own product, not an input, so reading it
            // back records nothing.
            if (c.read_flags[o] || c.write_flags[o]) continue;
            c.read_flags[o] = 1;
            // The first read fixes the input value; a later write by the call changes memory but
            // not this copy.
            c.values[o] = live_byte(o);
        }
        if (!touch(o)) return;
    }
}

// ---- shards in memory ----

void push(Shard* s) {
    // New shards go to the front, so the latest one is tried first. The bucket list owns them.
    Shard*& head = s_ds.buckets[bucket_of(s->key)];
    s->next = head;
    head = s;
    s_ds.st.shards++;
}

bool key_loaded(uint32_t key) {
    for (uint32_t i = 0; i < s_ds.loaded_n; i++)
        if (s_ds.loaded_keys[i] == key) return true;
    return false;
}

// A key's files are read once, at its first entry. Keys past the list's
// capacity are not looked up on disk: they would otherwise be read again on
// every entry and their shards pushed twice.
void load_key_once(uint32_t key) {
    if (key_loaded(key) || s_ds.loaded_n >= kDsLoadedKeysMax) return;
    // Listed before the files are read, so a key without files is not looked up again either.
    s_ds.loaded_keys[s_ds.loaded_n++] = key;
    for (Shard* s : load_key_files(s_ds.dir, key)) push(s);
}

// Compares the recorded inputs with memory as it is now. The bytes of all ranges lie end to end in
// read_bytes, and `at` is where the current range starts.
bool reads_match(const Shard& s) {
    size_t at = 0;
    for (const Range& r : s.reads) {
        for (uint32_t i = 0; i < r.length; i++)
            if (live_byte(r.address + i) != s.read_bytes[at + i]) return false;
        at += r.length;
    }
    return true;
}

void replay_writes(const Shard& s) {
    size_t at = 0;
    for (const Range& r : s.writes) {
        const bool ram = r.address < kDsScratchBase;
        const uint32_t base = ram ? kKseg0 : kScratchGuest;
        // Stored through the guest's byte write, not copied into the arrays, so a replayed store
        // takes the same path as any other byte store.
        for (uint32_t i = 0; i < r.length; i++) psx_write_byte(base + r.address + i, s.write_bytes[at + i]);
        // RAM can hold code, so the replaced range is reported; the scratchpad is left out.
        if (ram) dirty_ram_mark_executable_range(r.address, r.length);
        at += r.length;
    }
}

// The registers a MIPS call may change: at, v0-v1, a0-a3 and t0-t9. Saved registers, gp, sp and ra
// are absent because a function hands them back as it found them. HI and LO take the last two
// slots. The order is also that of the stored files, so changing it would misread them.
const int kShardRegs[kDsRegisters - 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25};

void replay(CPUState* cpu, Shard* s) {
    s->replays++;
    s_ds.st.replays++;
    replay_writes(*s);
    for (int i = 0; i < kDsRegisters - 2; i++) cpu->gpr[kShardRegs[i]] = s->regs[i];
    cpu->hi = s->regs[kDsRegisters - 2];
    cpu->lo = s->regs[kDsRegisters - 1];
    s_ds.st.bytes_replayed += s->write_bytes.size();
    // Kept in a local, because an interrupt check may run guest code that changes the register.
    const uint32_t ra = cpu->gpr[31];
    const DsReplayClock& clk = s_ds.clock;
    // The cost is charged in pieces with an interrupt check after each, so a long shard does not
    // hold interrupts back for its whole length. A cost of two full pieces plus 5 cycles makes
    // three charges and three checks.
    for (uint64_t left = s->cycles; left > 0;) {
        const uint32_t piece = left > (uint64_t)kDsCyclePiece ? (uint32_t)kDsCyclePiece : (uint32_t)left;
        clk.charge(piece);
        left -= piece;
        clk.check(cpu, ra);
    }
    s_ds.st.cycles_credited += s->cycles;
    // Set here as well, because the checks may move pc and a shard of zero cycles runs none.
    cpu->pc = ra;
}

// ---- captures ----

bool arrays_ready() {
    Capture& c = s_ds.cap;
    // Allocated at first use and then kept; after a failure, the next entry tries again for what
    // is lacking. The flags must start at zero, while values are read only where a flag is set.
    if (!c.read_flags) c.read_flags = static_cast<uint8_t*>(calloc(kDsSpaceBytes, 1));
    if (!c.write_flags) c.write_flags = static_cast<uint8_t*>(calloc(kDsSpaceBytes, 1));
    if (!c.values) c.values = static_cast<uint8_t*>(malloc(kDsSpaceBytes));
    return c.read_flags && c.write_flags && c.values;
}

// Wipes the flags of touched pages alone, which is enough because a flag is set only through a
// page that is on the list.
void clear_touched() {
    Capture& c = s_ds.cap;
    for (uint32_t i = 0; i < c.npages; i++) {
        const uint32_t page = c.pages[i];
        const uint32_t lo = page * kDsPageBytes;
        const uint32_t n = std::min<uint32_t>(kDsPageBytes, kDsSpaceBytes - lo);
        memset(c.read_flags + lo, 0, n);
        memset(c.write_flags + lo, 0, n);
        c.page_touched[page] = 0;
    }
    c.npages = 0;
    c.bytes_touched = 0;
    c.poisoned = 0;
}

void arm(CPUState* cpu, uint32_t key) {
    Capture& c = s_ds.cap;
    clear_touched();
    c.key = key;
    c.cpu = cpu;
    c.sp = cpu->gpr[29];
    c.ra = cpu->gpr[31];
    // Copied at entry, because the call may overwrite a0-a3 before it returns.
    memcpy(c.args, &cpu->gpr[4], sizeof c.args);
    c.cyc0 = psx_get_cycle_count();
    s_ds.st.armed++;
    // Set last, so accesses are noted only once the capture is ready.
    g_ds_recording = 1;
}

// Maximal runs of flagged bytes over the touched pages in ascending order; a
// run crosses a page boundary only into the adjacent touched page, and never
// from RAM into the scratchpad. Bytes come from `from` (saved or live).
void collect(const uint8_t* flags, bool saved, std::vector<Range>* ranges, std::vector<uint8_t>* bytes) {
    // Flags at 0x10, 0x11 and 0x14 give the ranges {0x10, 2} and {0x14, 1} and three bytes.
    const Capture& c = s_ds.cap;
    bool open = false;
    uint32_t prev_page = 0;
    for (uint32_t k = 0; k < c.npages; k++) {
        const uint32_t page = c.pages[k];
        if (open && (page != prev_page + 1 || page * kDsPageBytes == kDsScratchBase)) open = false;
        const uint32_t lo = page * kDsPageBytes;
        const uint32_t hi = std::min<uint32_t>(lo + kDsPageBytes, kDsSpaceBytes);
        for (uint32_t o = lo; o < hi; o++) {
            if (!flags[o]) {
                open = false;
                continue;
            }
            if (!open) ranges->push_back(Range{o, 0});
            open = true;
            ranges->back().length++;
            bytes->push_back(saved ? c.values[o] : live_byte(o));
        }
        prev_page = page;
    }
}

Shard* build_shard(const CPUState* cpu) {
    Capture& c = s_ds.cap;
    // Pages were listed in the order of first touch; collect needs them ascending to join
    // neighbouring runs.
    std::sort(c.pages, c.pages + c.npages);
    Shard* s = new Shard{};
    s->key = c.key;
    memcpy(s->args, c.args, sizeof s->args);
    collect(c.read_flags, true, &s->reads, &s->read_bytes);
    // Writes take their bytes from live memory at the return, so several stores to one byte leave
    // the last value.
    collect(c.write_flags, false, &s->writes, &s->write_bytes);
    for (int i = 0; i < kDsRegisters - 2; i++) s->regs[i] = cpu->gpr[kShardRegs[i]];
    s->regs[kDsRegisters - 2] = cpu->hi;
    s->regs[kDsRegisters - 1] = cpu->lo;
    s->cycles = psx_get_cycle_count() - c.cyc0;
    s->read_crc = crc_of(s->read_bytes);
    return s;
}

}  // namespace

extern "C" {

int g_ds_recording = 0;

void ds_init(const char* cache_dir, const char* game_id) {
    s_ds.dir = make_shard_dir(cache_dir, game_id);
}

const char* ds_directory(void) {
    return s_ds.dir.c_str();
}

void ds_set_enabled(int flag) {
    s_ds.enabled = flag ? 1 : 0;
}

// Returns 1 when a shard was replayed: memory, registers and clock are then as after the call, and
// pc is at its return address. With 0 the function has to run, recorded or not.
int psx_datashard_enter(CPUState* cpu, uint32_t key) {
    if (!s_ds.enabled || !cpu) return 0;
    s_ds.st.enters++;
    s_ds.st.last_key = key;
    if (g_ds_recording) {
        // A different key on the same CPU is a nested call, whose accesses belong to the outer
        // capture. The same key again, or another CPU, makes the capture stale.
        if (key != s_ds.cap.key && cpu == s_ds.cap.cpu) return 0;
        poison(kDsPoisonStale);
        return 0;
    }
    load_key_once(key);
    for (Shard* s = s_ds.buckets[bucket_of(key)]; s; s = s->next) {
        // Arguments are compared before memory, which is the costlier test.
        if (s->key != key || memcmp(s->args, &cpu->gpr[4], sizeof s->args) != 0) continue;
        if (!reads_match(*s)) {
            // Counts shards that did not match, so one entry can add several.
            s_ds.st.verify_fail++;
            continue;
        }
        replay(cpu, s);
        return 1;
    }
    // Without memory for the arrays the function simply runs unrecorded.
    if (!arrays_ready()) return 0;
    arm(cpu, key);
    return 0;
}

void psx_datashard_ret(CPUState* cpu) {
    Capture& c = s_ds.cap;
    // Returns of nested calls pass here too; they are told apart by their stack pointer or return
    // address, and the capture goes on.
    if (!g_ds_recording || cpu != c.cpu || cpu->gpr[29] != c.sp || cpu->gpr[31] != c.ra) return;
    g_ds_recording = 0;
    if (!c.poisoned) {
        Shard* s = build_shard(cpu);
        s_ds.st.completed++;
        // Pushed before the write, so the shard is usable whether or not the file can be stored.
        push(s);
        write_shard_file(s_ds.dir, *s);
    }
    // Runs for poisoned captures as well, so the next one starts with clean flags and no poison.
    clear_touched();
}

void ds_note_read(uint32_t address, uint32_t size) {
    note_access(address, size, false);
}

void ds_note_write(uint32_t address, uint32_t size) {
    note_access(address, size, true);
}

void ds_note_mmio(void) {
    poison(kDsPoisonMmio);
}

void ds_note_dma_write(void) {
    poison(kDsPoisonDma);
}

void ds_note_thread_switch(void) {
    poison(kDsPoisonThread);
}

// Writes the members without surrounding braces, for the caller to put into an object, and returns
// the length of the text.
size_t ds_stats_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const Stats& t = s_ds.st;
    const int n = snprintf(
        buffer, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_"
        "credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_"
        "dma\":%u,"
        "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_ds.enabled, (unsigned long long)t.enters, (unsigned long long)t.replays,
        (unsigned long long)t.armed, (unsigned long long)t.completed, (unsigned long long)t.poisoned,
        (unsigned long long)t.verify_fail, t.shards, (unsigned long long)t.bytes_replayed,
        (unsigned long long)t.cycles_credited, g_ds_recording, t.last_key, t.last_poison_key,
        t.poison[kDsPoisonMmio], t.poison[kDsPoisonDma], t.poison[kDsPoisonThread], t.poison[kDsPoisonBudget],
        t.poison[kDsPoisonStale]);
    if (n < 0) return 0;
    // snprintf reports the length it wanted: if 400 characters meet a buffer of 10, the result is
    // 9, the number stored.
    return (size_t)n < size ? (size_t)n : size - 1;
}

void ds_set_replay_clock_for_tests(const DsReplayClock* clock) {
    s_ds.clock = clock ? *clock : DsReplayClock{&real_charge, &real_check};
}

void ds_reset_for_tests(void) {
    for (Shard*& head : s_ds.buckets) {
        while (head) {
            Shard* next = head->next;
            delete head;
            head = next;
        }
    }
    Capture& c = s_ds.cap;
    if (c.read_flags) memset(c.read_flags, 0, kDsSpaceBytes);
    if (c.write_flags) memset(c.write_flags, 0, kDsSpaceBytes);
    // The pointers are saved around the memset below, which would otherwise lose the arrays and
    // leak them.
    uint8_t* rf = c.read_flags;
    uint8_t* wf = c.write_flags;
    uint8_t* v = c.values;
    s_ds.enabled = 0;
    s_ds.dir.clear();
    // A zero count is enough to forget the loaded keys; the old entries are not read again.
    s_ds.loaded_n = 0;
    s_ds.st = Stats{};
    s_ds.clock = DsReplayClock{&real_charge, &real_check};
    memset(&c, 0, sizeof c);
    c.read_flags = rf;
    c.write_flags = wf;
    c.values = v;
    g_ds_recording = 0;
}

}  // extern "C"
