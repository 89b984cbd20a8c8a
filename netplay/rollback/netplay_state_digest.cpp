/*
 * Condenses the emulated machine's state into CRC-32 words that netplay peers can compare, and
 * wraps saving and loading of rollback snapshots. Small helpers hash one piece of state each, and
 * the exported functions hash those words again into wider digests such as core, master, aux and
 * baseline. Device state is first serialised into static scratch buffers, so the digests must not
 * run concurrently. The ring functions save and load whole machine states by tick; a save also
 * feeds running telemetry and, when enabled, a text audit line per snapshot.
 */
#include "netplay/rollback/netplay_state_digest.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "platform/plat_env.h"
#include "platform/plat_time.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_neighbours.h"
#include "runtime/devices/checksum.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_save.h"
#include "runtime/state/snap_ring.h"
#include "platform/plat_file.h"

namespace {

constexpr uint32_t kLowRamView = 16;
constexpr uint32_t kVramBytes = 1024 * 1024;
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kCop0Status = 12, kCop0Cause = 13, kCop0Epc = 14;

// A scratch buffer kept for the run: grows to the largest snapshot seen,
// never shrinks, so steady-state digests allocate nothing.
struct Scratch {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    bool fit(uint32_t bytes) {
        if (bytes <= capacity) return true;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // allocated. The buffer and its capacity then stay valid for smaller snapshots.
        void* grown = std::realloc(data, bytes);
        if (!grown) return false;
        data = static_cast<uint8_t*>(grown);
        capacity = bytes;
        return true;
    }
};

// s_shared serves several devices in turn. That works because each digest writes and hashes its
// snapshot before returning, so nothing may rely on its contents after another digest call.
Scratch s_cdrom, s_gpu, s_sio, s_sio_parts, s_shared;

// The shared CRC-32 keeps a running register: start from kCrcStart, chain
// the pieces, invert the last result.
constexpr uint32_t kCrcStart = 0xFFFFFFFFu;

// Hashes the value's bytes as they lie in memory, so T must have no padding, and both its width
// and the host byte order affect the result. Changing the type of a fed value changes the digest.
template <typename T>
uint32_t feed(uint32_t crc, const T& value) {
    return crc32_update(crc, &value, sizeof value);
}

// Feeds chosen fields one by one instead of the whole struct, so padding and other members cannot
// cause a mismatch. Of cop0, only registers 12 to 14 count; a difference in another cop0 register
// goes unnoticed here.
uint32_t cpu_word(const CPUState& c) {
    uint32_t crc = crc32_update(kCrcStart, c.gpr, sizeof c.gpr);
    crc = feed(crc, c.pc);
    crc = feed(crc, c.hi);
    crc = feed(crc, c.lo);
    crc = feed(crc, c.cop0[kCop0Status]);
    crc = feed(crc, c.cop0[kCop0Cause]);
    crc = feed(crc, c.cop0[kCop0Epc]);
    crc = crc32_update(crc, c.gte_data, sizeof c.gte_data);
    return ~crc32_update(crc, c.gte_ctrl, sizeof c.gte_ctrl);
}

uint32_t clock_irq_word(void) {
    uint32_t crc = feed(kCrcStart, psx_get_cycle_count());
    crc = feed(crc, i_stat);
    crc = feed(crc, i_mask);
    crc = feed(crc, interrupts_get_cycles_since_vblank());
    return ~crc32_update(crc, g_psx_icache_tv, sizeof g_psx_icache_tv);
}

// The timers are copied out as parallel arrays and each array is hashed whole, which keeps struct
// padding out of the result. The order of the arrays is part of the digest.
uint32_t timers_word(void) {
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    uint32_t crc = crc32_update(kCrcStart, count, sizeof count);
    crc = crc32_update(crc, mode, sizeof mode);
    crc = crc32_update(crc, target, sizeof target);
    crc = crc32_update(crc, toggle, sizeof toggle);
    return ~crc32_update(crc, frac, sizeof frac);
}

uint32_t ram_word(void) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    if (!ram || bytes == 0) return 0;
    // The first 16 bytes come from the low view when there is one, and the rest from the main
    // pointer at the same offset. Every RAM address is therefore hashed exactly once, even if RAM
    // is shorter than 16 bytes.
    const uint8_t* low = memory_low_ram_view();
    const uint32_t head = bytes < kLowRamView ? bytes : kLowRamView;
    const uint32_t crc = crc32_update(kCrcStart, low ? low : ram, head);
    return ~crc32_update(crc, ram + head, bytes - head);
}

uint32_t dirty_word(void) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    if (n == 0) return 0;
    uint32_t crc = kCrcStart;
    for (uint32_t i = 0; i < n; ++i) crc = feed(crc, dirty_ram_get_bitmap_word(i));
    return ~crc;
}

// CRC-32 of one device snapshot written into `scratch`; 0 when it is empty
// or the buffer cannot grow.
template <typename Write>
uint32_t snapshot_crc(Scratch& scratch, uint32_t bytes, Write write) {
    if (bytes == 0 || !scratch.fit(bytes)) return 0;
    // The writer must fill all of the announced bytes. The buffer is not cleared, so a short write
    // would hash leftovers from an earlier snapshot.
    write(scratch.data);
    return crc32_compute(scratch.data, bytes);
}

// This setting changes the value of the SPU and aux digests, so two peers can only compare them
// when both use the same setting. The notice is printed once per run.
bool spu_regs_only(void) {
    const char* v = plat_env_cached("PSX_RB_SPU_DIG_REGS_ONLY");
    const bool on = v && std::strcmp(v, "1") == 0;
    static bool said = false;
    if (on && !said) {
        said = true;
        std::fprintf(stderr,
                     "quelvaron: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return on;
}

uint32_t crc_of_words(const uint32_t* words, size_t n) {
    return crc32_compute(words, n * sizeof *words);
}

// Telemetry over every save of the run.
struct SaveTelemetry {
    uint32_t saves = 0;
    double ms_sum = 0;
    double bytes_sum = 0;
    double rows_sum = 0;
    uint32_t incremental = 0;
};
SaveTelemetry s_tele;

// Must run straight after a save, because the dirty-row count and the incremental flag are read
// back as facts about the last one.
void note_save(double ms, uint64_t bytes) {
    SaveTelemetry& t = s_tele;
    const uint32_t rows = boot_state_last_vram_dirty_rows();
    const int incr = boot_state_last_vram_incremental();
    t.saves += 1;
    t.ms_sum += ms;
    t.bytes_sum += static_cast<double>(bytes);
    t.rows_sum += rows;
    t.incremental += incr ? 1 : 0;
    // Prints on every 64th save. The averages cover the run so far, not just the last 64 saves: 16
    // incremental saves out of 64 print as 25%.
    if (t.saves % 64 != 0) return;
    const double n = t.saves;
    std::fprintf(stderr,
                 "quelvaron: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
                 "(avg_dirty=%.1f incr%%=%.0f)\n",
                 t.saves, ms, t.ms_sum / n, static_cast<size_t>(bytes), t.bytes_sum / n, rows, incr, t.rows_sum / n,
                 100.0 * t.incremental / n);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

constexpr uint64_t kSectionHeader = 16;
// The blob's leading header has no length known here, so its end is found by trial. Requiring at
// least six sections makes a chance match at a wrong offset unlikely.
constexpr uint32_t kMinSections = 6;
constexpr uint32_t kMaxHeaderProbe = 252;
constexpr uint32_t kRawPayloadMax = 4096;
constexpr uint32_t kVramSectionId = 16;

// Sections walked from `start` when the walk ends exactly at the blob's
// end; 0 otherwise.
uint32_t walk_sections(const uint8_t* blob, uint64_t length, uint64_t start) {
    uint32_t sections = 0;
    uint64_t at = start;
    while (at + kSectionHeader <= length) {
        const uint32_t id = le32(blob + at);
        const uint64_t payload = le64(blob + at + 8);
        // Rejecting a payload longer than the blob bounds each step. With length 100 and start 4,
        // two sections of 32 payload bytes move the position to 52 and then 100, giving 2; had the
        // second claimed 40, the walk would end at 108 and give 0.
        if (id < 1 || payload > length) return 0;
        at += kSectionHeader + payload;
        sections += 1;
    }
    return at == length ? sections : 0;
}

FILE* audit_file(void) {
    static FILE* file = nullptr;
    static bool opened = false;
    if (opened) return file;
    // Set before anything can fail, so an unset variable or a failed open is remembered and not
    // retried on every save. The slot number in the file name is fixed by this first call too.
    opened = true;
    const char* dir = plat_env_cached("PSX_RB_SNAP_AUDIT");
    if (!dir || !dir[0]) return nullptr;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/snap-audit-p%d.txt", dir, psx_netplay_local_slot());
    file = plat_fopen_regular_mode(path, "w");
    return file;
}

}  // namespace

extern "C" {

// The record is cleared first, so a null cpu leaves default values and not those of an earlier
// tick.
void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigest* record) {
    if (record) *record = NetplayCoreDigest{};
    if (!cpu || !record) return;
    NetplayCoreDigest& r = *record;
    r.cpu = cpu_word(*cpu);
    r.clock_irq = clock_irq_word();
    r.timers = timers_word();
    r.ram = ram_word();
    r.dirty = dirty_word();
    const bool profile = psx_mod_netplay_has_state_digest() != 0;
    if (profile) r.mod = psx_mod_netplay_state_digest();
    const uint32_t words[6] = {r.cpu, r.clock_irq, r.timers, r.ram, r.dirty, r.mod};
    // Without a mod digest only five words are hashed. A mod digest of 0 still counts as a sixth
    // word, so it gives different input from having none.
    r.combined = crc_of_words(words, profile ? 6 : 5);
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    NetplayCoreDigest r;
    netplay_core_digest_parts(cpu, &r);
    return r.combined;
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t words[2] = {netplay_core_digest(cpu), netplay_cdrom_digest()};
    return crc_of_words(words, 2);
}

uint32_t netplay_cdrom_digest(void) {
    return snapshot_crc(s_cdrom, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
}

uint32_t netplay_av_digest(void) {
    // Comes before both the snapshot and the VRAM read, so that both see the state it leaves
    // behind.
    gr_vram_settle();
    uint32_t crc = kCrcStart;
    const uint32_t bytes = gpu_snapshot_bytes();
    if (bytes != 0 && s_gpu.fit(bytes)) {
        gpu_snapshot_write(s_gpu.data);
        // Masks the copy in the scratch buffer before hashing, so the live GPU state is untouched
        // and the masked fields do not affect the digest.
        gpu_snapshot_mask_present_helpers(s_gpu.data, bytes);
        crc = crc32_update(crc, s_gpu.data, bytes);
    }
    // If neither a snapshot nor VRAM is available, the register still holds its start value and
    // the inverted result is 0.
    if (const uint16_t* vram = gpu_get_vram()) crc = crc32_update(crc, vram, kVramBytes);
    return ~crc;
}

uint32_t netplay_spu_regs_digest(void) {
    return snapshot_crc(s_shared, spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
}

uint32_t netplay_spu_digest(void) {
    const uint32_t regs = netplay_spu_regs_digest();
    uint32_t crc = feed(kCrcStart, regs);
    const uint8_t* ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram) crc = crc32_update(crc, ram, spu_get_ram_bytes());
    return ~crc;
}

uint32_t netplay_mdec_digest(void) {
    return snapshot_crc(s_shared, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
}

uint32_t netplay_aux_digest(void) {
    const uint32_t words[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_of_words(words, 2);
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, kScratchpadBytes) : 0;
}

uint32_t netplay_dma_digest(void) {
    return snapshot_crc(s_shared, dma_snapshot_bytes(), [](uint8_t* b) { dma_snapshot_write(b); });
}

uint32_t netplay_sio_digest(void) {
    const uint32_t bytes = sio_snapshot_bytes();
    if (bytes == 0) return 0;
    uint32_t ends[5] = {};
    sio_snapshot_section_ends(ends);
    // The ends are running offsets, so hashing up to ends[3] covers the first four sections and
    // leaves out the fifth. With ends 10, 30, 30, 50, 64 the first 50 bytes count. If the offsets
    // do not fit the snapshot size, the whole snapshot is hashed instead.
    if (ends[4] == bytes && ends[3] <= bytes && s_sio.fit(bytes)) {
        sio_snapshot_write(s_sio.data);
        return crc32_compute(s_sio.data, ends[3]);
    }
    return snapshot_crc(s_shared, bytes, [](uint8_t* b) { sio_snapshot_write(b); });
}

// Gives one CRC per section and returns that of the fifth, the one netplay_sio_digest normally
// skips. A null record turns the call into a size query. On a failed check the record stays all
// zero.
uint32_t netplay_sio_digest_parts(uint32_t record[5]) {
    const uint32_t bytes = sio_snapshot_bytes();
    if (!record) return bytes;
    std::memset(record, 0, 5 * sizeof *record);
    uint32_t ends[5] = {};
    sio_snapshot_section_ends(ends);
    if (bytes == 0 || !s_sio_parts.fit(bytes) || ends[4] != bytes) return 0;
    for (int i = 0; i < 4; ++i) {
        // Ends must not decrease, or the unsigned length ends[i] - begin below would wrap to a
        // huge value. Equal ends are fine and mean an empty section.
        if (ends[i] > ends[i + 1]) return 0;
    }
    sio_snapshot_write(s_sio_parts.data);
    uint32_t begin = 0;
    for (int i = 0; i < 5; ++i) {
        record[i] = crc32_compute(s_sio_parts.data + begin, ends[i] - begin);
        begin = ends[i];
    }
    return record[4];
}

// Covers the devices outside the core digest, but neither the core words nor the GPU. The word
// order is part of the value.
uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t words[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                               netplay_dma_digest(), netplay_sio_digest()};
    return crc_of_words(words, 5);
}

int netplay_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    const uint64_t start = plat_time_ns();
    if (!psx_capture_ring_save(ring, tick, cpu, bios_word, entry_word)) return 0;
    uint64_t length = 0;
    const uint8_t* blob = rbe_snap_ring_peek(ring, tick, &length);
    // The difference is treated as counter ticks and scaled by the frequency: 25,000 ticks at
    // 10,000,000 per second are 2.5 ms. It is taken before the audit, so file writing does not
    // inflate the save time.
    const double ms = static_cast<double>(plat_time_ns() - start) * 1000.0 / static_cast<double>(plat_time_frequency());
    note_save(ms, length);
    if (blob) netplay_snap_audit_note(tick, blob, length);
    // Success depends on the capture alone; if the peek finds no blob, only the audit is skipped.
    return 1;
}

int netplay_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring) return 0;
    uint64_t length = 0;
    const uint8_t* blob = rbe_snap_ring_peek(ring, tick, &length);
    if (!blob || length == 0 || !cpu) return 0;
    return boot_state_load_buffer(blob, length, bios_word, entry_word, cpu);
}

void netplay_snap_audit_note(uint32_t tick, const uint8_t* blob, uint64_t length) {
    FILE* file = audit_file();
    if (!file || !blob) return;
    uint64_t start = 0;
    bool found = false;
    // Tries offsets 0, 4, 8 up to 252 and keeps the first from which the sections end exactly at
    // the blob's end.
    for (uint32_t h = 0; h <= kMaxHeaderProbe && !found; h += 4) {
        found = walk_sections(blob, length, h) >= kMinSections;
        if (found) start = h;
    }
    if (!found) return;
    std::fprintf(file, "%c %u", psx_netplay_is_resimulating() ? 'R' : 'L', tick);
    // Has no bounds checks of its own: it relies on walk_sections having accepted this same start
    // and length.
    for (uint64_t at = start; at + kSectionHeader <= length;) {
        const uint32_t id = le32(blob + at);
        const uint64_t payload = le64(blob + at + 8);
        const uint8_t* data = blob + at + kSectionHeader;
        const unsigned long crc = ::crc32(0L, data, static_cast<uInt>(payload));
        std::fprintf(file, " %x:%08lx", id, crc);
        // Small sections are also dumped in hex so that differing bytes can be found by comparing
        // two files. A section with id 1 holding 0a ff, written while resimulating tick 120, gives
        // "R 120 1:", its CRC and "=0aff".
        if (id != kVramSectionId && payload <= kRawPayloadMax) {
            std::fputc('=', file);
            for (uint64_t i = 0; i < payload; ++i) std::fprintf(file, "%02x", data[i]);
        }
        at += kSectionHeader + payload;
    }
    std::fputc('\n', file);
    // Flushed after each line so that finished lines reach the file even if the process dies
    // later.
    std::fflush(file);
}

}  // extern "C"
