#include "runtime/machine/icache.h"

#include <string.h>

#include "platform/plat_env.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"

namespace {

constexpr uint32_t kInvalidBit = 2;  // bit 1: never a word-aligned address
constexpr uint32_t kResetTag = 1;
constexpr uint32_t kUncachedAbove = 0x9FFFFFFFu;
constexpr uint32_t kUncachedCost = 4;
constexpr uint32_t kMissBaseCost = 7;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kOutside8MbBits = 0x1F800000u;  // bits 23-28
constexpr uint32_t kCcTagTest = 1u << 2;
constexpr uint32_t kCcCacheEnable = 1u << 11;
constexpr uint32_t kCcLowBits = 0x7u;

enum ShadowState : int { kShadowNone = 0, kShadowRecording = 1, kShadowReplaying = 2 };

struct CacheCopy {
    uint32_t tags[kIcacheWords];
    uint32_t data[kIcacheWords];
    uint8_t held[kIcacheWords];
};

struct IcacheState {
    int enabled = -1;  // PSX_ICACHE, read once
    uint8_t* ram = nullptr;
    uint32_t ram_mask = 0;  // the RAM's size less one: a power of two, at most 8 MB
    int shadow_state = kShadowNone;
    CacheCopy recorded;
    CacheCopy suspended;
};

IcacheState s_icache;

// Counts every rewrite of the tags and every change of the model's switch
// (generated code compares it across a call-out: equal, the fetches it
// found to hit still hit).
uint32_t s_rewrites = 0;

inline uint32_t word_index(uint32_t address) {
    return (address >> 2) & 0x3FF;
}

bool read_enabled() {
    if (s_icache.enabled < 0) s_icache.enabled = plat_env_starts_with("PSX_ICACHE", '0') ? 0 : 1;
    return s_icache.enabled != 0;
}

bool replay_blocks_model() {
    return g_ls_replay_active && s_icache.shadow_state != kShadowReplaying;
}

bool ram_word(uint32_t address, uint32_t* out) {
    if (!s_icache.ram || (address & kOutside8MbBits)) return false;
    *out = psx_le_load(s_icache.ram + (address & s_icache.ram_mask & ~3u), 4);
    return true;
}

void save_copy(CacheCopy* to) {
    memcpy(to->tags, g_psx_icache_tv, sizeof(to->tags));
    memcpy(to->data, g_psx_icache_data, sizeof(to->data));
    memcpy(to->held, g_psx_icache_held, sizeof(to->held));
}

void load_copy(const CacheCopy* from) {
    memcpy(g_psx_icache_tv, from->tags, sizeof(from->tags));
    ++s_rewrites;
    memcpy(g_psx_icache_data, from->data, sizeof(from->data));
    memcpy(g_psx_icache_held, from->held, sizeof(from->held));
}

// A stall ends any overlap of the next instruction with a load in flight.
inline void end_load_overlap(CPUState* cpu) {
    if (cpu) {
        cpu->read_absorb[cpu->read_absorb_which & 0x3F] = 0;
        cpu->read_absorb_which = 0;
    }
}

// A cost that fits the open batch joins it: the batch's limit stops short
// of the next service point, so folding now would service nothing, and
// the batch stays open for the charges that follow (generated code adds
// to an open batch inline, and calls out to open one).
inline bool joins_open_batch(uint32_t cost) {
    return !psx_in_device_service && (uint64_t)g_psx_cyc_batch + cost < g_psx_cyc_batch_limit;
}

__attribute__((noinline)) void advance_fetch_cost(uint32_t cost) {
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(cost);
        return;
    }
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += cost;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

inline void charge_fetch(CPUState* cpu, uint32_t cost) {
    end_load_overlap(cpu);
    if (__builtin_expect((g_ls_replay_active | g_event_step_conservative) == 0 && joins_open_batch(cost), 1)) {
        g_psx_cyc_batch += cost;
        return;
    }
    advance_fetch_cost(cost);
}

// The words before `first` are marked invalid and keep their data; the
// line's four words lie in RAM together or outside it together.
void refill_from(uint32_t pc) {
    const uint32_t line_base = pc & ~0xFu;
    const uint32_t first = (pc >> 2) & 3;
    const uint32_t base_index = word_index(line_base);
    uint32_t* tags = g_psx_icache_tv + base_index;
    const uint8_t* line = nullptr;
    ++s_rewrites;
    if (s_icache.ram && !(line_base & kOutside8MbBits))
        line = s_icache.ram + (line_base & s_icache.ram_mask);
    for (uint32_t k = 0; k < first; k++) tags[k] = line_base + 4 * k + kInvalidBit;
    for (uint32_t k = first; k < 4; k++) {
        const uint32_t i = base_index + k;
        tags[k] = line_base + 4 * k;
        if (line) g_psx_icache_data[i] = psx_le_load(line + 4 * k, 4);
        g_psx_icache_held[i] = line ? 1 : 0;
    }
}

// A fetch into the middle of a line in RAM (first: 1 to 3; the line holds no
// bit from 23 up, so the RAM's mask alone gives its place): the line's four
// tags at once, and the words from `first` on blended over the old ones in
// one piece, so that the fill needs no loop and no stack frame.
typedef uint32_t LineWords __attribute__((vector_size(16)));
typedef int32_t LineMask __attribute__((vector_size(16)));

inline void refill_middle(uint32_t pc, uint32_t first) {
    const uint32_t line_base = pc & ~0xFu;
    const uint32_t base_index = word_index(line_base);
    const LineMask before = LineMask{0, 1, 2, 3} < (LineMask{} + (int32_t)first);
    const LineWords tags = (LineWords{} + line_base) + LineWords{0, 4, 8, 12} + ((LineWords)before & kInvalidBit);
    memcpy(g_psx_icache_tv + base_index, &tags, sizeof(tags));
    ++s_rewrites;
    LineWords old, fresh;
    memcpy(&old, g_psx_icache_data + base_index, sizeof(old));
    memcpy(&fresh, s_icache.ram + (line_base & s_icache.ram_mask), sizeof(fresh));
    const LineWords data = (old & (LineWords)before) | (fresh & ~(LineWords)before);
    memcpy(g_psx_icache_data + base_index, &data, sizeof(data));
    uint32_t held;
    memcpy(&held, g_psx_icache_held + base_index, sizeof(held));
    const uint32_t kept = (1u << (8 * first)) - 1;  // the bytes of the words before `first`
    held = (held & kept) | (0x01010101u & ~kept);
    memcpy(g_psx_icache_held + base_index, &held, sizeof(held));
}

// A line outside RAM or a fetch at a line's start off a word: kept apart so that the
// usual misses need no stack frame.
__attribute__((noinline)) void miss_plain(CPUState* cpu, uint32_t pc) {
    refill_from(pc);
    charge_fetch(cpu, kMissBaseCost - ((pc >> 2) & 3));
}

// A fetch into the middle of a line, or one outside RAM.
__attribute__((noinline)) void miss_rare(CPUState* cpu, uint32_t pc) {
    const uint32_t first = (pc >> 2) & 3;
    if (__builtin_expect(first == 0 || !s_icache.ram || (pc & kOutside8MbBits), 0))
        return miss_plain(cpu, pc);
    refill_middle(pc, first);
    charge_fetch(cpu, kMissBaseCost - first);
}

// A line in RAM from its first word (pc): the whole line is copied. Its low
// four bits are clear and the RAM's mask has none from bit 23 up, so the
// mask alone gives the line's place.
__attribute__((always_inline)) inline void refill_whole(uint32_t pc) {
    const uint32_t base_index = word_index(pc);
    const uint8_t* line = s_icache.ram + (pc & s_icache.ram_mask);
    uint32_t* tags = g_psx_icache_tv + base_index;
    for (uint32_t k = 0; k < 4; k++) tags[k] = pc + 4 * k;
    ++s_rewrites;
    memcpy(g_psx_icache_data + base_index, line, 16);
    memset(g_psx_icache_held + base_index, 1, 4);
}

// A fetch the model takes, whose tag did not match. An uncached one (code
// run from the BIOS ROM, the most frequent) only costs the bus time; the
// usual cached one starts a line in RAM.
__attribute__((always_inline)) inline void miss(CPUState* cpu, uint32_t pc) {
    if (pc > kUncachedAbove) {
        charge_fetch(cpu, kUncachedCost);
        return;
    }
    if (__builtin_expect((pc & 0xFu) != 0 || !s_icache.ram || (pc & kOutside8MbBits), 0)) return miss_rare(cpu, pc);
    refill_whole(pc);
    charge_fetch(cpu, kMissBaseCost);
}

// psx_icache_fill's end, as charge_fetch() runs under its caller's
// conditions: the overlap ended, the cost added to the open batch.
inline void fill_charged(CPUState* cpu, uint32_t cost) {
    cpu->read_absorb[cpu->read_absorb_which & 0x3F] = 0;
    cpu->read_absorb_which = 0;
    g_psx_cyc_batch += cost;
}

// psx_icache_fill of a line outside RAM or from a line's start off a word:
// kept apart so that the fills into a line's middle need no stack frame.
__attribute__((noinline)) void fill_plain(CPUState* cpu, uint32_t pc) {
    refill_from(pc);
    fill_charged(cpu, kMissBaseCost - ((pc >> 2) & 3));
}

// psx_icache_fill of a line other than a RAM line from its first word: kept
// apart so that the usual one needs no stack frame.
__attribute__((noinline)) void fill_rare(CPUState* cpu, uint32_t pc) {
    const uint32_t first = (pc >> 2) & 3;
    if (__builtin_expect(first == 0 || !s_icache.ram || (pc & kOutside8MbBits), 0)) return fill_plain(cpu, pc);
    refill_middle(pc, first);
    fill_charged(cpu, kMissBaseCost - first);
}

bool snapshot_ok(const uint8_t* in, uint32_t length) {
    if (!in) return false;
    if (length == kIcacheSnapshotTagBytes) return true;
    if (length != kIcacheSnapshotBytes) return false;
    for (uint32_t i = 0; i < kIcacheWords; i++)
        if (in[8192 + i] > 1) return false;
    return true;
}

}  // namespace

extern "C" {

uint32_t g_psx_icache_tv[kIcacheWords];
uint32_t g_psx_icache_data[kIcacheWords];
uint8_t g_psx_icache_held[kIcacheWords];
int g_psx_icache_active = -1;
PsxCpuStepBoundaryCallback g_psx_cpu_step_boundary_callback = nullptr;
PsxCpuStepBoundaryIdle g_psx_cpu_step_boundary_idle = nullptr;
PsxCpuStepBoundaryCallback g_psx_cpu_step_boundary_idle_for = nullptr;
PsxInstructionHistogramCallback g_input_instruction_histogram_callback = nullptr;
int g_input_instruction_histogram_active = 0;

void psx_icache_reset(void) {
    for (uint32_t i = 0; i < kIcacheWords; i++) g_psx_icache_tv[i] = kResetTag;
    ++s_rewrites;
    memset(g_psx_icache_data, 0, sizeof(g_psx_icache_data));
    memset(g_psx_icache_held, 0, sizeof(g_psx_icache_held));
    g_psx_icache_active = read_enabled() ? 1 : 0;
}

const PsxCgIcacheHit* psx_icache_cg_hit(void) {
    static const PsxCgIcacheHit view = {g_psx_icache_tv, &s_icache.enabled, &g_psx_cpu_step_boundary_callback,
                                         &g_input_instruction_histogram_active, &s_rewrites};
    return &view;
}

void psx_icache_attach_ram(uint8_t* ram, uint32_t bytes) {
    s_icache.ram = ram;
    s_icache.ram_mask = bytes - 1;
}

int psx_icache_enabled(void) {
    return read_enabled() ? 1 : 0;
}

void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc) {
    if (!g_psx_cpu_step_boundary_callback || g_ls_replay_active) return;
    psx_cycles_fold_pending();
    g_psx_cpu_step_boundary_callback(cpu, pc, psx_cycle_count);
}

int psx_cpu_step_boundary_enabled(int force) {
    return g_psx_cpu_step_boundary_callback && (force || !g_ls_replay_active) ? 1 : 0;
}

void input_instruction_histogram_sample(uint32_t pc) {
    if (g_input_instruction_histogram_callback) g_input_instruction_histogram_callback(pc);
}

void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) {
    if (replay_blocks_model()) return;
    if (!read_enabled() || g_psx_icache_tv[word_index(pc)] == pc) return;
    miss(cpu, pc);
}

}  // extern "C"

namespace {
__attribute__((noinline)) void fetch_observed(CPUState* cpu, uint32_t pc) {
    psx_cpu_step_boundary_fn(cpu, pc);
    if (g_input_instruction_histogram_active) input_instruction_histogram_sample(pc);
    psx_icache_fetch_miss(cpu, pc);
}
}  // namespace

extern "C" {

void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
    // The usual case first: no step-boundary hook, histogram or replay, and
    // the model's switch already read as on. Every other case goes out of
    // line, so this one needs no stack frame.
    if (__builtin_expect(((uintptr_t)g_psx_cpu_step_boundary_callback | (uint32_t)g_input_instruction_histogram_active |
                          g_ls_replay_active) != 0 ||
                             s_icache.enabled <= 0,
                         0))
        return fetch_observed(cpu, pc);
    if (g_psx_icache_tv[word_index(pc)] != pc) miss(cpu, pc);
}

void psx_icache_fill(CPUState* cpu, uint32_t pc) {
    // miss() as it runs under the caller's conditions.
    if (__builtin_expect(((pc & (0xFu | kOutside8MbBits)) != 0) | !s_icache.ram, 0)) return fill_rare(cpu, pc);
    refill_whole(pc);
    fill_charged(cpu, kMissBaseCost);
}

void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value) {
    if (replay_blocks_model() || !read_enabled()) return;
    if (!(cache_control & kCcCacheEnable) || !(cache_control & kCcLowBits)) return;
    uint32_t line_base = address & ~0xFu;
    uint32_t valid = (cache_control & kCcTagTest) ? (value << (8 * (address & 3))) & 0xF : 0;
    uint32_t base_index = word_index(line_base);
    ++s_rewrites;
    for (uint32_t k = 0; k < 4; k++) {
        g_psx_icache_tv[base_index + k] = line_base + 4 * k + ((valid >> k) & 1 ? 0 : kInvalidBit);
        g_psx_icache_held[base_index + k] = 0;
    }
}

void psx_icache_isolated_store(uint32_t address, uint32_t cache_control) {
    if ((cache_control & kCcTagTest) && (cache_control & kCcCacheEnable))
        psx_icache_isc_store(0x801, address, 0);
}

void psx_icache_rederive_data(void) {
    for (uint32_t i = 0; i < kIcacheWords; i++) {
        uint32_t tag = g_psx_icache_tv[i];
        uint32_t word = 0;
        bool usable = tag <= kUncachedAbove && (tag & 3) == 0 && ram_word(tag, &word);
        if (usable) g_psx_icache_data[i] = word;
        g_psx_icache_held[i] = usable ? 1 : 0;
    }
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache.shadow_state != kShadowNone) return 0;
    save_copy(&s_icache.recorded);
    s_icache.shadow_state = kShadowRecording;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache.shadow_state != kShadowRecording) return 0;
    save_copy(&s_icache.suspended);
    load_copy(&s_icache.recorded);
    s_icache.shadow_state = kShadowReplaying;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache.shadow_state != kShadowReplaying) return;
    load_copy(&s_icache.suspended);
    s_icache.shadow_state = kShadowNone;
}

void psx_icache_shadow_abort(void) {
    if (s_icache.shadow_state == kShadowReplaying) load_copy(&s_icache.suspended);
    s_icache.shadow_state = kShadowNone;
}

void psx_icache_forget_switch(void) {
    s_icache.enabled = -1;
    ++s_rewrites;
}

void psx_icache_note_tags_rewritten(void) {
    ++s_rewrites;
}

uint32_t psx_icache_snapshot_bytes(void) {
    return kIcacheSnapshotBytes;
}

uint32_t psx_icache_snapshot_write(uint8_t* out) {
    if (!out) return 0;
    for (uint32_t i = 0; i < kIcacheWords; i++) {
        psx_le_store(out + 4 * i, g_psx_icache_tv[i], 4);
        psx_le_store(out + 4096 + 4 * i, g_psx_icache_data[i], 4);
        out[8192 + i] = g_psx_icache_held[i];
    }
    return kIcacheSnapshotBytes;
}

int psx_icache_snapshot_validate(const uint8_t* in, uint32_t length) {
    return snapshot_ok(in, length) ? 1 : 0;
}

int psx_icache_snapshot_read(const uint8_t* in, uint32_t length) {
    if (!snapshot_ok(in, length)) return 0;
    for (uint32_t i = 0; i < kIcacheWords; i++) g_psx_icache_tv[i] = psx_le_load(in + 4 * i, 4);
    ++s_rewrites;
    if (length == kIcacheSnapshotTagBytes) {
        psx_icache_rederive_data();
        return 1;
    }
    for (uint32_t i = 0; i < kIcacheWords; i++) {
        g_psx_icache_data[i] = psx_le_load(in + 4096 + 4 * i, 4);
        g_psx_icache_held[i] = in[8192 + i];
    }
    return 1;
}

}  // extern "C"
