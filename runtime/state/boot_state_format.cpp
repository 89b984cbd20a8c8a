// The console state container: header, section table, writer and the
// four-phase loader (accept, validate, allocate, apply).
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "platform/plat_env.h"
#include "platform/plat_time.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/source_gpu/source_gpu_records.h"
#include "runtime/state/state_neighbours.h"

namespace {

constexpr uint32_t kPcOffset = 128;
constexpr uint32_t kRasterRecordBytes = 80;
constexpr uint32_t kRasterSectionBytes = 3 * kRasterRecordBytes;
constexpr uint32_t kServiceBytes = 384;
constexpr uint32_t kServiceQueuedOffset = 48;
constexpr uint32_t kServiceQueueMax = 32;
constexpr uint32_t kTimersSrcBytes = 60;
constexpr uint32_t kDmaSrcMaxBytes = 512;
constexpr uint32_t kIrqTimingBytes = 64;
constexpr uint32_t kSchedulerBytes = 16;
constexpr uint32_t kTimersBytes = 48;
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kVramRows = 512;
constexpr uint32_t kVramRowBytes = 2048;
constexpr uint64_t kPackedStart = 256 * 1024;
constexpr uint64_t kRawGranule = 64 * 1024;
// The build identity the layout cookie starts from; its first eight hex
// digits are the starting value.
constexpr const char kBuildIdentity[] = "51564c5231370025976cef21000000130000001100000012424f4f5453544154";

// VRAM mirror kept for cheap raw saves.
uint16_t* s_vram_mirror = nullptr;
int s_vram_mirror_valid = 0;
uint32_t s_last_vram_dirty_rows = kVramRows;
int s_last_vram_incremental = 0;

uint16_t* vram_mirror() {
    if (!s_vram_mirror) s_vram_mirror = (uint16_t*)calloc(1, kBootStateVramBytes);
    return s_vram_mirror;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t* p) {
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

double elapsed_ms(uint64_t since_ns) {
    return (double)(plat_time_ns() - since_ns) / 1e6;
}

// --- output stream ---

bool grow(BootStateStream* s, uint64_t needed) {
    if (needed <= s->capacity) return true;
    uint64_t cap;
    if (s->raw) {
        cap = (needed + kRawGranule - 1) / kRawGranule * kRawGranule;
    } else {
        cap = s->capacity ? s->capacity : kPackedStart;
        while (cap < needed) {
            if (cap > (UINT64_MAX >> 1)) return false;
            cap *= 2;
        }
    }
    uint8_t* data = (uint8_t*)realloc(s->data, cap);
    if (!data) return false;
    s->data = data;
    s->capacity = cap;
    return true;
}

bool bs_write(BootStateStream* s, const void* bytes, uint64_t n) {
    if (n == 0) return true;
    if (s->file) return fwrite(bytes, 1, n, s->file) == n;
    if (s->used + n < s->used || !grow(s, s->used + n)) return false;
    memcpy(s->data + s->used, bytes, n);
    s->used += n;
    return true;
}

void section_header(uint8_t h[kBootStateSectionHeaderBytes], uint32_t id, uint32_t encoding,
                    uint64_t stored) {
    put32(h, id & 0xFF);
    put32(h + 4, encoding);
    put64(h + 8, stored & 0xFFFFFFFFFFull);
}

bool write_header(BootStateStream* s, uint32_t id, uint32_t encoding, uint64_t stored) {
    uint8_t h[kBootStateSectionHeaderBytes];
    section_header(h, id, encoding, stored);
    return bs_write(s, h, sizeof h);
}

// The CRC-32 of every section of a file or packed blob as stored (its header
// and payload), gathered while it is written; the checksum table that closes
// the blob lists them, so a damaged copy is refused instead of loaded.
struct SectionSums {
    uint32_t id[BS_SEC_LAST + 1];
    uint32_t crc[BS_SEC_LAST + 1];
    uint32_t count = 0;
};

// Writes one section and its checksum; the payload goes out as stored.
bool write_stored(BootStateStream* s, SectionSums* sums, uint32_t id, uint32_t encoding,
                  const uint8_t* stored, uint64_t n) {
    uint8_t h[kBootStateSectionHeaderBytes];
    section_header(h, id, encoding, n);
    if (sums) {
        if (sums->count > BS_SEC_LAST) return false;
        uLong crc = crc32(crc32(0L, h, sizeof h), stored, (uInt)n);
        sums->id[sums->count] = id;
        sums->crc[sums->count++] = (uint32_t)crc;
    }
    return bs_write(s, h, sizeof h) && bs_write(s, stored, n);
}

bool write_checksum_table(BootStateStream* s, const SectionSums& sums) {
    uint8_t table[4 + 8 * (BS_SEC_LAST + 1)];
    put32(table, sums.count);
    for (uint32_t i = 0; i < sums.count; i++) {
        put32(table + 4 + 8 * i, sums.id[i]);
        put32(table + 8 + 8 * i, sums.crc[i]);
    }
    const uint64_t n = 4 + 8ull * sums.count;
    return write_header(s, BS_SEC_CHECKSUMS, 0, n) && bs_write(s, table, n);
}

// Reserves a section header and its payload in a raw buffer; the payload's
// address, or null when the buffer cannot grow.
uint8_t* bs_raw_payload(BootStateStream* s, uint32_t id, uint64_t size) {
    if (!write_header(s, id, 0, size)) return nullptr;
    if (!grow(s, s->used + size)) return nullptr;
    uint8_t* p = s->data + s->used;
    s->used += size;
    return p;
}

bool write_section(BootStateStream* s, SectionSums* sums, uint32_t id, const uint8_t* payload,
                   uint64_t size) {
    const bool compress = (s->file || !s->raw) && size >= kBootStateCompressMin && size < 0x100000000ull;
    if (compress) {
        uLongf bound = compressBound((uLong)size);
        std::unique_ptr<uint8_t, decltype(&free)> packed((uint8_t*)malloc(bound + 4), &free);
        if (packed) {
            put32(packed.get(), (uint32_t)size);
            if (compress2(packed.get() + 4, &bound, payload, (uLong)size, 1) == Z_OK)
                return write_stored(s, sums, id, 1, packed.get(), bound + 4);
        }
    }
    return write_stored(s, sums, id, 0, payload, size);
}

// --- section plan ---

struct SectionPlan {
    uint32_t id;
    uint64_t size;
};

struct SaveContext {
    const CPUState* cpu;
    const uint8_t* mod_snapshot;
    uint32_t mod_snapshot_size;
    SectionSums* sums;  // null for raw buffers, which carry no checksums
};

bool raster_profile_active() {
    return interrupts_raster_comparison_active() || source_gpu_runtime_active();
}

uint32_t plan_sections(SectionPlan* plan, uint32_t mod_snapshot_size) {
    uint32_t n = 0;
    auto add = [&](uint32_t id, uint64_t size) { plan[n++] = {id, size}; };
    add(BS_SEC_CPU, kCpuStateSectionBytes);
    add(BS_SEC_RAM, memory_get_ram_bytes());
    add(BS_SEC_CHECKPOINT, kCheckpointRecordBytes);
    add(BS_SEC_SCHEDULER, kSchedulerBytes);
    add(BS_SEC_MEMORY_CONTROL, memory_control_snapshot_bytes());
    add(BS_SEC_SCRATCHPAD, kScratchpadBytes);
    if (psx_mod_memory_snapshot_bytes()) add(BS_SEC_MOD_MEMORY, psx_mod_memory_snapshot_bytes());
    add(BS_SEC_IRQ, 12);
    add(BS_SEC_TIMERS, kTimersBytes);
    add(BS_SEC_CYCLES, 8);
    add(BS_SEC_GPU, gpu_snapshot_bytes());
    add(BS_SEC_VRAM, kBootStateVramBytes);
    add(BS_SEC_SPU, spu_snapshot_bytes());
    add(BS_SEC_SPU_RAM, spu_get_ram_bytes());
    add(BS_SEC_CDROM, cdrom_snapshot_bytes());
    add(BS_SEC_DMA, dma_snapshot_bytes());
    add(BS_SEC_SIO, sio_snapshot_bytes());
    add(BS_SEC_MDEC, mdec_snapshot_bytes());
    add(BS_SEC_ICACHE, psx_icache_snapshot_bytes());
    add(BS_SEC_DIRTY_BITMAP, 4ull * dirty_ram_get_bitmap_word_count());
    add(BS_SEC_GAME_STARTED, 4);
    add(BS_SEC_SPU_CD, spu_cd_snapshot_bytes());
    if (psx_guest_cycle_scale_config() != 1) add(BS_SEC_CYCLE_SCALE, 12);
    if (raster_profile_active()) add(BS_SEC_RASTER, kRasterSectionBytes);
    if (source_gpu_runtime_active()) add(BS_SEC_SERVICE, kServiceBytes);
    if (timers_source_active()) add(BS_SEC_TIMERS_SRC, kTimersSrcBytes);
    if (dma_src_active()) add(BS_SEC_DMA_SRC, dma_src_wire_bytes());
    add(BS_SEC_IRQ_TIMING, kIrqTimingBytes);
    if (mod_snapshot_size) add(BS_SEC_MOD_SNAPSHOT, mod_snapshot_size);
    return n;
}

// Fills one device section of exactly `size` bytes.
bool fill_section(uint32_t id, uint8_t* out, uint64_t size, const SaveContext& ctx) {
    switch (id) {
        case BS_SEC_CPU:
            if (cpu_state_section_write(ctx.cpu, out) != kCpuStateSectionBytes) return false;
            put32(out + kPcOffset, dirty_ram_checkpoint_pc(ctx.cpu->pc));
            return true;
        case BS_SEC_RAM:
            memcpy(out, memory_get_ram_ptr(), size);
            return true;
        case BS_SEC_CHECKPOINT:
            dirty_ram_checkpoint_write(out);  // answers whether a load is pending, not a size
            return true;
        case BS_SEC_SCHEDULER:
            psx_scheduler_snapshot_write(out, (uint32_t)size);
            return true;
        case BS_SEC_MEMORY_CONTROL:
            memory_control_snapshot_write(out);
            return true;
        case BS_SEC_SCRATCHPAD:
            memcpy(out, memory_get_scratchpad_ptr(), size);
            return true;
        case BS_SEC_MOD_MEMORY:
            psx_mod_memory_snapshot_write(out);
            return true;
        case BS_SEC_IRQ:
            put32(out, i_stat);
            put32(out + 4, i_mask);
            put32(out + 8, interrupts_get_cycles_since_vblank());
            return true;
        case BS_SEC_TIMERS: {
            uint16_t count[3], target[3];
            uint32_t mode[3], toggle[3], rem[3];
            timers_get_snapshot(count, mode, target, toggle, rem);
            uint8_t* p = out;
            for (int i = 0; i < 3; i++, p += 2) p[0] = (uint8_t)count[i], p[1] = (uint8_t)(count[i] >> 8);
            for (int i = 0; i < 3; i++, p += 4) put32(p, mode[i]);
            for (int i = 0; i < 3; i++, p += 2) p[0] = (uint8_t)target[i], p[1] = (uint8_t)(target[i] >> 8);
            for (int i = 0; i < 3; i++, p += 4) put32(p, toggle[i]);
            for (int i = 0; i < 3; i++, p += 4) put32(p, rem[i]);
            return true;
        }
        case BS_SEC_CYCLES:
            psx_cycles_fold_pending();
            put64(out, psx_cycle_count);
            return true;
        case BS_SEC_GPU:
            return gpu_snapshot_write(out) != nullptr;
        case BS_SEC_SPU:
            return spu_snapshot_write(out) == size;
        case BS_SEC_SPU_RAM:
            memcpy(out, spu_get_ram_ptr(), size);
            return true;
        case BS_SEC_CDROM:
            return cdrom_snapshot_write(out) == size;
        case BS_SEC_DMA:
            return dma_snapshot_write(out) == size;
        case BS_SEC_SIO:
            sio_snapshot_write(out);
            return true;
        case BS_SEC_MDEC:
            return mdec_snapshot_write(out) == size;
        case BS_SEC_ICACHE:
            return psx_icache_snapshot_write(out) == size;
        case BS_SEC_DIRTY_BITMAP:
            for (uint32_t i = 0; i < size / 4; i++) put32(out + 4 * i, dirty_ram_get_bitmap_word(i));
            return true;
        case BS_SEC_GAME_STARTED:
            put32(out, fntrace_is_game_started() ? 1 : 0);
            return true;
        case BS_SEC_SPU_CD:
            return spu_cd_snapshot_write(out) == size;
        case BS_SEC_CYCLE_SCALE: {
            uint32_t w[3];
            psx_guest_cycle_scale_snapshot(w);
            for (int i = 0; i < 3; i++) put32(out + 4 * i, w[i]);
            return true;
        }
        case BS_SEC_RASTER:
            return interrupts_raster_wire_write(out) &&
                   source_gpu_raster_wire_write(out + kRasterRecordBytes);
        case BS_SEC_SERVICE:
            return source_gpu_service_wire_write(out) != nullptr;
        case BS_SEC_TIMERS_SRC:
            return timers_source_wire_write(out) != nullptr;
        case BS_SEC_DMA_SRC:
            return dma_src_wire_write(out) == size;
        case BS_SEC_IRQ_TIMING:
            return interrupts_timing_wire_write(out) != nullptr;
        case BS_SEC_MOD_SNAPSHOT:
            memcpy(out, ctx.mod_snapshot, size);
            return true;
        default:
            return false;
    }
}

bool write_module_section(BootStateStream* s, uint32_t id, uint64_t size, const SaveContext& ctx) {
    if (s->raw && !s->file) {
        uint8_t* p = bs_raw_payload(s, id, size);
        return p && fill_section(id, p, size, ctx);
    }
    std::unique_ptr<uint8_t, decltype(&free)> tmp((uint8_t*)malloc(size ? size : 1), &free);
    if (!tmp || !fill_section(id, tmp.get(), size, ctx)) return false;
    return write_section(s, ctx.sums, id, tmp.get(), size);
}

void copy_dirty_rows(uint16_t* mirror, const uint16_t* vram) {
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (uint32_t row = 0; row < kVramRows; row++)
        if (mask && (mask[row / 64] >> (row % 64) & 1))
            memcpy((uint8_t*)mirror + row * kVramRowBytes, (const uint8_t*)vram + row * kVramRowBytes,
                   kVramRowBytes);
}

// Refreshes the mirror for a raw save with dirty tracking on.
bool refresh_vram_mirror(uint16_t* mirror) {
    gr_vram_settle();
    const uint16_t* vram = gpu_get_vram();
    if (!gpu_vram_dirty_tracking()) {
        if (vram)
            memcpy(mirror, vram, kBootStateVramBytes);
        else
            gr_vram_transfer_out(0, 0, 1024, 512, mirror);
        s_vram_mirror_valid = 1;
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        return true;
    }
    if (!vram) {
        gr_vram_transfer_out(0, 0, 1024, 512, mirror);
        s_vram_mirror_valid = 1;
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        gpu_vram_dirty_clear();
        return true;
    }
    int rows = gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows < 0 ? 0 : (uint32_t)rows;
    if (!s_vram_mirror_valid || rows >= (int)kVramRows) {
        memcpy(mirror, vram, kBootStateVramBytes);
        s_vram_mirror_valid = 1;
        s_last_vram_incremental = 0;
    } else {
        if (rows > 0) copy_dirty_rows(mirror, vram);
        s_last_vram_incremental = 1;
    }
    if (gpu_vram_dirty_verify_enabled()) {
        std::unique_ptr<uint16_t, decltype(&free)> check((uint16_t*)malloc(kBootStateVramBytes), &free);
        if (check) {
            gr_vram_transfer_out(0, 0, 1024, 512, check.get());
            if (memcmp(check.get(), mirror, kBootStateVramBytes) != 0) {
                fprintf(stderr,
                        "quelvaron: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                        s_last_vram_dirty_rows, s_last_vram_incremental);
                memcpy(mirror, check.get(), kBootStateVramBytes);
                s_last_vram_dirty_rows = kVramRows;
                s_last_vram_incremental = 0;
            }
        }
    }
    gpu_vram_dirty_clear();
    return true;
}

bool write_vram_section(BootStateStream* s, SectionSums* sums) {
    if (s->file || !s->raw) {
        std::unique_ptr<uint16_t, decltype(&free)> tmp((uint16_t*)malloc(kBootStateVramBytes), &free);
        if (!tmp) return false;
        gr_vram_transfer_out(0, 0, 1024, 512, tmp.get());
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        return write_section(s, sums, BS_SEC_VRAM, (const uint8_t*)tmp.get(), kBootStateVramBytes);
    }
    if (!gpu_vram_dirty_tracking()) {
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        if (s->used % 2 == 0) {
            uint8_t* p = bs_raw_payload(s, BS_SEC_VRAM, kBootStateVramBytes);
            if (!p) return false;
            gr_vram_transfer_out(0, 0, 1024, 512, (uint16_t*)p);
            return true;
        }
        std::unique_ptr<uint16_t, decltype(&free)> tmp((uint16_t*)malloc(kBootStateVramBytes), &free);
        if (!tmp) return false;
        gr_vram_transfer_out(0, 0, 1024, 512, tmp.get());
        return write_section(s, sums, BS_SEC_VRAM, (const uint8_t*)tmp.get(), kBootStateVramBytes);
    }
    uint16_t* mirror = vram_mirror();
    if (!mirror || !refresh_vram_mirror(mirror)) return false;
    return write_section(s, sums, BS_SEC_VRAM, (const uint8_t*)mirror, kBootStateVramBytes);
}

uint32_t fnv1a(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

// --- loading ---

struct Section {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool present = false;
};

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using Owned = std::unique_ptr<uint8_t, FreeDeleter>;

// A section as stored: where its header starts and its header and payload
// bytes.
struct Frame {
    uint32_t id;
    uint64_t offset, bytes;
};

// The inflated sections of a load go into one buffer the process keeps, so
// every load after the first inflates into memory already in place rather
// than into fresh pages (a state inflates to 3.7 MiB with 2 MiB of RAM, and
// the first write of each new page costs more than inflating into it). A
// load while another holds the buffer takes buffers of its own.
struct InflateArena {
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    uint64_t used = 0;
    bool busy = false;
};
InflateArena s_arena;

constexpr uint64_t kArenaAlign = 64;

struct Parsed {
    Section sec[BS_SEC_LAST + 1];
    Owned inflated[BS_SEC_LAST + 1];
    Frame frames[kBootStateMaxSections];
    uint32_t frame_count = 0;
    int32_t checksums = -1;  // the frame of the checksum table, when there is one
    double inflate_ms = 0;
    bool holds_arena = false;
    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() {
        if (holds_arena) s_arena.busy = false;
    }
};

// Why a state was refused, for its one line: what broke, after the generic
// text, or a message of the check's own (`lead`).
struct Why {
    const char* lead = nullptr;
    char text[320] = "";
};

__attribute__((format(printf, 2, 3))) bool refuse(Why* why, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why->text, sizeof why->text, fmt, ap);
    va_end(ap);
    return false;
}

const char* section_name(uint32_t id) {
    static const char* const names[BS_SEC_CHECKSUMS + 1] = {nullptr,        "CPU",          "RAM",
                                                            "SCRATCHPAD",   "IRQ",          "TIMERS",
                                                            "CYCLES",       "GPU",          "VRAM",
                                                            "SPU",          "SPU_RAM",      "CDROM",
                                                            "DMA",          "SIO",          "DIRTY_BITMAP",
                                                            "MDEC",         "ICACHE",       "MOD_MEMORY",
                                                            "GAME_STARTED", "CYCLE_SCALE",  nullptr,
                                                            "SPU_CD",       "MOD_SNAPSHOT", "CHECKPOINT",
                                                            "SCHEDULER",    nullptr,        "MEMORY_CONTROL",
                                                            "RASTER",       "SERVICE",      "TIMERS_SRC",
                                                            "DMA_SRC",      "IRQ_TIMING",   "CHECKSUMS"};
    const char* name = id <= BS_SEC_CHECKSUMS ? names[id] : nullptr;
    return name ? name : "unassigned";
}

bool size_ok(uint32_t id, uint64_t size) {
    switch (id) {
        case BS_SEC_CPU:
            return size == kCpuStateSectionBytes;
        case BS_SEC_RAM:
            return size == memory_get_ram_bytes();
        case BS_SEC_SCRATCHPAD:
            return size == kScratchpadBytes;
        case BS_SEC_IRQ:
            return size == 12 || size == 8;
        case BS_SEC_TIMERS:
            return size == kTimersBytes;
        case BS_SEC_CYCLES:
            return size == 8;
        case BS_SEC_GPU:
            return size == gpu_snapshot_bytes();
        case BS_SEC_VRAM:
            return size == kBootStateVramBytes;
        case BS_SEC_SPU:
            return true;
        case BS_SEC_SPU_RAM:
            return size == spu_get_ram_bytes();
        case BS_SEC_CDROM:
            return size == cdrom_snapshot_bytes();
        case BS_SEC_DMA:
            return size == dma_snapshot_bytes();
        case BS_SEC_SIO:
            return sio_snapshot_shape_ok((uint32_t)size) != 0;
        case BS_SEC_DIRTY_BITMAP:
            return size % 4 == 0;
        case BS_SEC_MDEC:
            return true;
        case BS_SEC_ICACHE:
            return size == 4096 || size == 9216;
        case BS_SEC_MOD_MEMORY:
            return size == psx_mod_memory_snapshot_bytes();
        case BS_SEC_GAME_STARTED:
            return size == 4;
        case BS_SEC_CYCLE_SCALE:
            return size == 12;
        case BS_SEC_SPU_CD:
            return size >= 4 && size % 4 == 0;
        case BS_SEC_MOD_SNAPSHOT:
            return size >= 4;
        case BS_SEC_CHECKPOINT:
            return size == kCheckpointRecordBytes;
        case BS_SEC_SCHEDULER:
            return size == kSchedulerBytes;
        case BS_SEC_MEMORY_CONTROL:
            return size == memory_control_snapshot_bytes();
        case BS_SEC_RASTER:
            return size == kRasterSectionBytes;
        case BS_SEC_SERVICE:
            return size == kServiceBytes;
        case BS_SEC_TIMERS_SRC:
            return size == kTimersSrcBytes;
        case BS_SEC_DMA_SRC:
            return size == dma_src_wire_bytes();
        case BS_SEC_IRQ_TIMING:
            return size == kIrqTimingBytes;
        default:
            return false;  // 20, 25
    }
}

// Walks the framing of every section (headers, sizes, the end of the blob)
// and checks the checksum table, before anything is inflated.
bool walk_frames(const uint8_t* blob, uint64_t length, uint32_t count, Parsed* out, Why* why) {
    uint64_t off = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        if (length - off < kBootStateSectionHeaderBytes)
            return refuse(why, "the blob ends inside the header of section %u of %u", i + 1, count);
        const uint32_t id = get32(blob + off);
        const uint64_t stored = get64(blob + off + 8);
        if (stored > (uint64_t)kBootStateMaxBytes || stored > length - off - kBootStateSectionHeaderBytes)
            return refuse(why, "section %u (%s) runs past the end of the blob", id, section_name(id));
        out->frames[i] = {id, off, kBootStateSectionHeaderBytes + stored};
        out->frame_count = i + 1;
        if (id == BS_SEC_CHECKSUMS) {
            if (out->checksums >= 0 || get32(blob + off + 4) != 0)
                return refuse(why, "the checksum table is malformed");
            out->checksums = (int32_t)i;
        }
        off += kBootStateSectionHeaderBytes + stored;
    }
    if (off != length)
        return refuse(why, "%llu bytes follow the last section", (unsigned long long)(length - off));
    if (out->checksums < 0) return true;  // written before the table existed
    const Frame& t = out->frames[out->checksums];
    const uint8_t* table = blob + t.offset + kBootStateSectionHeaderBytes;
    const uint64_t n = t.bytes - kBootStateSectionHeaderBytes;
    const uint32_t listed = n >= 4 ? get32(table) : 0;
    if ((uint32_t)out->checksums + 1 != out->frame_count || listed != (uint32_t)out->checksums ||
        n != 4 + 8ull * listed)
        return refuse(why, "the checksum table does not list the sections before it");
    for (uint32_t i = 0; i < listed; i++) {
        const Frame& f = out->frames[i];
        const uLong crc = crc32(0L, blob + f.offset, (uInt)f.bytes);
        if (get32(table + 4 + 8 * i) != f.id || get32(table + 8 + 8 * i) != (uint32_t)crc)
            return refuse(why, "section %u (%s) is damaged (checksum mismatch)", f.id, section_name(f.id));
    }
    return true;
}

// Takes the arena for this load, grown to what its compressed sections say
// they inflate to (their own checks come later; a claim past the limit just
// leaves the arena as it is).
void take_arena(const uint8_t* blob, Parsed* out) {
    if (s_arena.busy) return;
    uint64_t want = 0;
    for (uint32_t i = 0; i < out->frame_count; i++) {
        const Frame& f = out->frames[i];
        if (f.id == BS_SEC_CHECKSUMS || get32(blob + f.offset + 4) != 1 ||
            f.bytes < kBootStateSectionHeaderBytes + 4)
            continue;
        want += (get32(blob + f.offset + kBootStateSectionHeaderBytes) + kArenaAlign - 1) & ~(kArenaAlign - 1);
    }
    if (want > (uint64_t)kBootStateMaxBytes + kBootStateMaxSections * kArenaAlign) return;
    if (want > s_arena.capacity) {
        uint8_t* grown = (uint8_t*)realloc(s_arena.data, (size_t)want);
        if (!grown) return;
        s_arena.data = grown;
        s_arena.capacity = want;
    }
    s_arena.busy = true;
    s_arena.used = 0;
    out->holds_arena = true;
}

// Room for `size` inflated bytes: the arena's next place, else a buffer of
// the section's own (kept in `own`); null when there is no memory.
uint8_t* inflate_target(Parsed* out, uint64_t size, Owned* own) {
    if (out->holds_arena && size <= s_arena.capacity - s_arena.used) {
        uint8_t* at = s_arena.data + s_arena.used;
        s_arena.used += (size + kArenaAlign - 1) & ~(kArenaAlign - 1);
        if (s_arena.used > s_arena.capacity) s_arena.used = s_arena.capacity;
        return at;
    }
    own->reset((uint8_t*)malloc(size));
    return own->get();
}

// Inflates a zlib stream (header and Adler-32 checked; bytes after its end
// ignored) into exactly `size` bytes. libdeflate inflates a whole buffer at
// a time several times faster than zlib's streaming inflate, which set the
// time of a state load.
bool inflate_exactly(uint8_t* dst, uint64_t size, const uint8_t* src, uint64_t stored) {
    static libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
    if (!inflater) {
        uLongf got = (uLongf)size;
        return uncompress(dst, &got, src, (uLong)stored) == Z_OK && got == size;
    }
    size_t got = 0;
    return libdeflate_zlib_decompress(inflater, src, (size_t)stored, dst, (size_t)size, &got) ==
               LIBDEFLATE_SUCCESS &&
           got == size;
}

// Takes every section apart after walk_frames: inflation, the size rules and
// duplicates.
bool parse_sections(const uint8_t* blob, Parsed* out, Why* why) {
    take_arena(blob, out);
    uint64_t inflated_total = 0;
    for (uint32_t i = 0; i < out->frame_count; i++) {
        const Frame& f = out->frames[i];
        const uint32_t id = f.id, encoding = get32(blob + f.offset + 4);
        const uint64_t stored = f.bytes - kBootStateSectionHeaderBytes;
        const uint8_t* payload = blob + f.offset + kBootStateSectionHeaderBytes;
        if (id == BS_SEC_CHECKSUMS) continue;
        uint64_t size = stored;
        Owned copy;
        if (encoding == 1) {
            if (stored < 4)
                return refuse(why, "section %u (%s) is too short to be compressed", id, section_name(id));
            size = get32(payload);
            if (size < 1 || size > (uint64_t)kBootStateMaxBytes)
                return refuse(why, "section %u (%s) claims %llu bytes", id, section_name(id),
                              (unsigned long long)size);
            inflated_total += size;
            if (inflated_total > (uint64_t)kBootStateMaxBytes)
                return refuse(why, "the sections inflate to more than 64 MiB");
            uint8_t* target = inflate_target(out, size, &copy);
            if (!target) return refuse(why, "no memory to inflate section %u (%s)", id, section_name(id));
            const uint64_t t0 = plat_time_ns();
            const bool inflated = inflate_exactly(target, size, payload + 4, stored - 4);
            out->inflate_ms += elapsed_ms(t0);
            if (!inflated) return refuse(why, "section %u (%s) does not inflate", id, section_name(id));
            payload = target;
        } else if (encoding != 0) {
            return refuse(why, "section %u (%s) has the unknown encoding %u", id, section_name(id), encoding);
        }
        if (id == 0 || id > BS_SEC_LAST) continue;
        Section& s = out->sec[id];
        if (id == 20 || id == 25) return refuse(why, "section id %u is not assigned", id);
        if (s.present) return refuse(why, "section %u (%s) appears twice", id, section_name(id));
        if (!size_ok(id, size))
            return refuse(why, "section %u (%s) has a size of %llu bytes", id, section_name(id),
                          (unsigned long long)size);
        s = {payload, (uint32_t)size, true};
        out->inflated[id] = std::move(copy);
    }
    return true;
}

bool raster_records_ok(const uint8_t* p) {
    for (uint32_t i = 0; i < 3; i++) {
        PsxRasterState st;
        raster_state_decode(p + i * kRasterRecordBytes, &st);
        if (!raster_state_check(&st)) return false;
    }
    return true;
}

bool cpu_section_ok(const uint8_t* p, uint32_t size) {
    return cpu_state_section_validate(p, size) != 0;
}

// Phase 2: every check that can be made without changing the machine.
bool preflight(const Parsed& ps, Why* why) {
    for (uint32_t id = 1; id <= BS_SEC_LAST; id++) {
        const Section& s = ps.sec[id];
        if (!s.present) continue;
        bool ok = true;
        switch (id) {
            case BS_SEC_CPU:
                ok = cpu_section_ok(s.data, s.size);
                break;
            case BS_SEC_GPU:
                ok = gpu_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_SPU:
                ok = spu_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_CDROM:
                ok = cdrom_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_DMA:
                ok = dma_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_SIO:
                ok = sio_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_MDEC:
                ok = mdec_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_ICACHE:
                ok = psx_icache_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_MOD_MEMORY:
                ok = psx_mod_memory_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_SPU_CD:
                ok = spu_cd_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_MOD_SNAPSHOT:
                ok = psx_mod_snapshot_validate(s.data, s.size);
                break;
            case BS_SEC_CHECKPOINT:
                ok = dirty_ram_checkpoint_validate(s.data, s.size);
                break;
            case BS_SEC_GAME_STARTED:
                ok = get32(s.data) <= 1;
                break;
            case BS_SEC_SCHEDULER:
                ok = psx_scheduler_snapshot_validate(s.data, s.size, ps.sec[BS_SEC_RAM].data);
                break;
            case BS_SEC_RASTER:
                ok = raster_records_ok(s.data);
                break;
            case BS_SEC_SERVICE:
                ok = get32(s.data + kServiceQueuedOffset) <= kServiceQueueMax &&
                     source_gpu_service_parse(s.data, (int32_t)s.size, nullptr, nullptr);
                break;
            default:
                break;
        }
        if (!ok) return refuse(why, "section %u (%s) fails its check", id, section_name(id));
    }
    return true;
}

struct ApplyTimes {
    double ram = 0, vram = 0, spuram = 0, other = 0;
};

const uint32_t kApplyOrder[] = {1, 23, 2,  24, 18, 26, 3,  17, 4,  5,  6,  19, 7,  8,
                                9, 21, 10, 11, 12, 13, 15, 16, 14, 27, 28, 29, 30, 31};

struct Pending {
    uint32_t vblank_phase = 0;
    uint32_t game_started = 0;
};

bool apply_timers(const uint8_t* p) {
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], rem[3];
    for (int i = 0; i < 3; i++, p += 2) count[i] = (uint16_t)(p[0] | p[1] << 8);
    for (int i = 0; i < 3; i++, p += 4) mode[i] = get32(p);
    for (int i = 0; i < 3; i++, p += 2) target[i] = (uint16_t)(p[0] | p[1] << 8);
    for (int i = 0; i < 3; i++, p += 4) toggle[i] = get32(p);
    for (int i = 0; i < 3; i++, p += 4) rem[i] = get32(p);
    timers_set_snapshot(count, mode, target, toggle, rem);
    return true;
}

bool apply_vram(const Section& s) {
    gr_vram_transfer_in(0, 0, 1024, 512, (const uint16_t*)s.data);
    uint16_t* mirror = gpu_vram_dirty_tracking() ? vram_mirror() : nullptr;
    if (mirror) {
        memcpy(mirror, s.data, kBootStateVramBytes);
        s_vram_mirror_valid = 1;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = 0;
    }
    return true;
}

// Writes only the 4 KiB pages that differ. A load into the machine the
// state came from changes few of them, and a page of RAM the guest has only
// read (or never touched) costs a fault at its first write: one written for
// nothing costs more than comparing it.
void copy_changed_pages(uint8_t* dst, const uint8_t* src, uint32_t size) {
    constexpr uint32_t kPage = 4096;
    for (uint32_t at = 0; at < size; at += kPage) {
        const uint32_t n = size - at < kPage ? size - at : kPage;
        if (memcmp(dst + at, src + at, n) != 0) memcpy(dst + at, src + at, n);
    }
}

bool apply_section(uint32_t id, const Section& s, CPUState* cpu, const uint32_t* bitmap,
                   uint32_t bitmap_words, Pending* pending) {
    switch (id) {
        case BS_SEC_CPU:
            return cpu_state_section_read(cpu, s.data, s.size);
        case BS_SEC_RAM:
            copy_changed_pages(memory_get_ram_ptr(), s.data, s.size);
            psx_kernel_bless_note_range(0, s.size);
            return true;
        case BS_SEC_SCRATCHPAD:
            memcpy(memory_get_scratchpad_ptr(), s.data, s.size);
            return true;
        case BS_SEC_IRQ:
            i_stat = get32(s.data);
            i_mask = get32(s.data + 4);
            pending->vblank_phase = s.size >= 12 ? get32(s.data + 8) : 0;
            return true;
        case BS_SEC_TIMERS:
            return apply_timers(s.data);
        case BS_SEC_CYCLES:
            psx_cycles_fold_pending();
            psx_cycle_count = get64(s.data);
            g_psx_gcs_frac = 0;
            return true;
        case BS_SEC_CYCLE_SCALE: {
            uint32_t w[3] = {get32(s.data), get32(s.data + 4), get32(s.data + 8)};
            psx_guest_cycle_scale_restore(w);
            return true;
        }
        case BS_SEC_GPU:
            return gpu_snapshot_read(s.data, s.size);
        case BS_SEC_VRAM:
            return apply_vram(s);
        case BS_SEC_SPU:
            return spu_snapshot_read(s.data, s.size);
        case BS_SEC_SPU_RAM:
            copy_changed_pages(spu_get_ram_ptr(), s.data, s.size);
            return true;
        case BS_SEC_CDROM:
            return cdrom_snapshot_read(s.data, s.size);
        case BS_SEC_DMA:
            return dma_snapshot_read(s.data, s.size);
        case BS_SEC_SIO:
            return sio_snapshot_read(s.data, s.size);
        case BS_SEC_MDEC:
            return mdec_snapshot_read(s.data, s.size);
        case BS_SEC_ICACHE:
            return psx_icache_snapshot_read(s.data, s.size);
        case BS_SEC_MOD_MEMORY:
            return psx_mod_memory_snapshot_read(s.data, s.size);
        case BS_SEC_SPU_CD:
            return spu_cd_snapshot_read(s.data, s.size);
        case BS_SEC_CHECKPOINT:
            return dirty_ram_checkpoint_read(s.data, s.size);
        case BS_SEC_MEMORY_CONTROL:
            return memory_control_snapshot_read(s.data, s.size);
        case BS_SEC_SERVICE:
            return source_gpu_service_wire_read(s.data, (int32_t)s.size);
        case BS_SEC_TIMERS_SRC:
            return timers_source_wire_read(s.data, s.size);
        case BS_SEC_DMA_SRC:
            return dma_src_wire_read(s.data, s.size);
        case BS_SEC_IRQ_TIMING:
            return interrupts_timing_wire_read(s.data, s.size);
        case BS_SEC_DIRTY_BITMAP:
            dirty_ram_set_bitmap_words(bitmap, bitmap_words);
            return true;
        case BS_SEC_GAME_STARTED:
            pending->game_started = get32(s.data);
            return true;
        case BS_SEC_SCHEDULER:
            return psx_scheduler_snapshot_read(s.data, s.size, cpu);
        case BS_SEC_RASTER:
            return interrupts_raster_wire_read(s.data, kRasterRecordBytes) &&
                   source_gpu_raster_wire_read(s.data + kRasterRecordBytes,
                                               (int32_t)(2 * kRasterRecordBytes));
        default:
            return true;
    }
}

// The one line of a refusal: the generic text with what broke, or the
// check's own message, and the file the state came from.
void reject_line(const Why& why, const char* source) {
    fprintf(stderr, "%s%s%s%s\n",
            why.lead
                ? why.lead
                : "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight "
                  "or resume acceptance failed): ",
            why.text, source ? " for " : "", source ? source : "");
}

// Phase 1 after the header: the required set, version, cycle-scale and
// comparison-profile rules.
bool accept_sections(const Parsed& ps, uint32_t version, Why* why) {
    static const uint32_t required[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 18, 21, 23, 24, 26, 31};
    for (uint32_t id : required)
        if (!ps.sec[id].present) return refuse(why, "section %u (%s) is missing", id, section_name(id));
    if (psx_mod_memory_snapshot_bytes() && !ps.sec[BS_SEC_MOD_MEMORY].present)
        return refuse(why, "section %u (%s) is missing", (uint32_t)BS_SEC_MOD_MEMORY,
                      section_name(BS_SEC_MOD_MEMORY));
    const bool has_mods = ps.sec[BS_SEC_MOD_SNAPSHOT].present;
    if (version == kBootStateVersionMods && !has_mods)
        return refuse(why, "version 18 without a mod snapshot");
    if (version == kBootStateVersion && has_mods) return refuse(why, "version 17 with a mod snapshot");
    if (version == kBootStateVersion && psx_mod_snapshot_layout_cookie() != 0)
        return refuse(why, "version 17 (no mod snapshot) while mods keep snapshots");
    if (ps.sec[BS_SEC_CYCLE_SCALE].present != (psx_guest_cycle_scale_config() != 1))
        return refuse(why, "the cycle-scale section does not match this run's cycle scale");
    const bool r = ps.sec[BS_SEC_RASTER].present, sv = ps.sec[BS_SEC_SERVICE].present,
               t = ps.sec[BS_SEC_TIMERS_SRC].present, d = ps.sec[BS_SEC_DMA_SRC].present;
    if (r != raster_profile_active() || sv != (source_gpu_runtime_active() != 0) ||
        t != (timers_source_active() != 0) || d != (dma_src_active() != 0)) {
        why->lead = "boot_state: reject — ";
        return refuse(why,
                      "comparison-profile section presence does not match the active profile (raster=%u "
                      "service=%u timers=%u dma_src=%u)",
                      (unsigned)r, (unsigned)sv, (unsigned)t, (unsigned)d);
    }
    return true;
}

void append_reason(char* reason, size_t size, const char* fmt, ...) {
    if (!reason || size == 0) return;
    char scratch[96];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(scratch, sizeof scratch, fmt, ap);
    va_end(ap);
    size_t used = strlen(reason);
    if (used + 1 >= size) return;
    snprintf(reason + used, size - used, "%s%s", used ? "," : "", scratch);
}

// Phases 1 to 3: everything that can be checked before the machine changes.
// The parsed state, or null after the refusal's line.
std::unique_ptr<Parsed> accept_state(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                     uint32_t entry_pc, const BootStateLoadOptions& o) {
    Why why;
    char reasons[256];
    if (!boot_state_check_buffer(blob, length, bios_checksum, entry_pc, reasons, sizeof reasons)) {
        why.lead = "boot_state: reject — ";
        snprintf(why.text, sizeof why.text, "%s", reasons);
        reject_line(why, o.source);
        return nullptr;
    }
    const uint32_t version = get32(blob + 4), count = get32(blob + 28);
    std::unique_ptr<Parsed> ps(new (std::nothrow) Parsed());
    bool ok = ps != nullptr || refuse(&why, "no memory to parse the state");
    ok = ok && ((count >= 1 && count <= kBootStateMaxSections) ||
                refuse(&why, "a section count of %u (want 1..%u)", count, (unsigned)kBootStateMaxSections));
    ok = ok && walk_frames(blob, length, count, ps.get(), &why) && parse_sections(blob, ps.get(), &why) &&
         accept_sections(*ps, version, &why) && preflight(*ps, &why);
    // The resume PC is asked about before anything changes, so a refused one
    // costs nothing to put back.
    const uint32_t pc = ok ? get32(ps->sec[BS_SEC_CPU].data + kPcOffset) : 0;
    if (ok && o.acceptor && !o.acceptor(pc)) {
        why.lead = "boot_state: reject ";
        ok = refuse(&why, "restored resume pc=0x%08X", pc);
    }
    if (ok) return ps;
    reject_line(why, o.source);
    return nullptr;
}

}  // namespace

void boot_state_reserve_inflate(uint64_t bytes) {
    if (s_arena.busy || bytes <= s_arena.capacity || bytes > (uint64_t)kBootStateMaxBytes) return;
    uint8_t* grown = (uint8_t*)realloc(s_arena.data, (size_t)bytes);
    if (!grown) return;
    memset(grown, 0, (size_t)bytes);  // its pages in place now rather than at the first load
    s_arena.data = grown;
    s_arena.capacity = bytes;
}

int boot_state_load_ex(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                       CPUState* cpu, const BootStateLoadOptions& o, int* touched) {
    if (touched) *touched = 0;
    const uint64_t t0 = plat_time_ns();
    if (!cpu) return 0;
    if (!psx_mod_snapshot_ready()) {
        Why why;
        refuse(&why, "mod snapshots are not ready");
        reject_line(why, o.source);
        return 0;
    }
    std::unique_ptr<Parsed> ps = accept_state(blob, length, bios_checksum, entry_pc, o);
    if (!ps) return 0;
    Why why;
    // Phase 3: allocation.
    const Section& bm = ps->sec[BS_SEC_DIRTY_BITMAP];
    uint32_t words = bm.size / 4;
    if (words > dirty_ram_get_bitmap_word_count()) words = dirty_ram_get_bitmap_word_count();
    std::unique_ptr<uint32_t, decltype(&free)> bitmap((uint32_t*)malloc((words ? words : 1) * 4u), &free);
    if (!bitmap || !mdec_snapshot_prepare(ps->sec[BS_SEC_MDEC].data, ps->sec[BS_SEC_MDEC].size)) {
        refuse(&why, "no memory to apply the state");
        reject_line(why, o.source);
        return 0;
    }
    for (uint32_t i = 0; i < words; i++) bitmap.get()[i] = get32(bm.data + 4 * i);

    // Phase 4: apply. A device that still refuses fails the load.
    if (touched) *touched = 1;
    Pending pending;
    ApplyTimes times;
    for (uint32_t id : kApplyOrder) {
        const Section& s = ps->sec[id];
        if (!s.present) continue;
        const uint64_t ts = plat_time_ns();
        const bool ok = apply_section(id, s, cpu, bitmap.get(), words, &pending);
        const double ms = elapsed_ms(ts);
        (id == BS_SEC_RAM       ? times.ram
         : id == BS_SEC_VRAM    ? times.vram
         : id == BS_SEC_SPU_RAM ? times.spuram
                                : times.other) += ms;
        if (!ok) {
            refuse(&why, "section %u (%s) was refused while applying", id, section_name(id));
            reject_line(why, o.source);
            return 0;
        }
    }
    source_gpu_runtime_rederive_returns();
    interrupts_note_state_load(ps->sec[BS_SEC_RASTER].present ? 1 : 0);
    if (!interrupts_set_cycles_since_vblank(pending.vblank_phase)) {
        refuse(&why, "the VBlank phase %u was refused", pending.vblank_phase);
        reject_line(why, o.source);
        return 0;
    }
    overlay_watch_invalidate_after_ram_restore();
    if (pending.game_started == 1 && !fntrace_is_game_started()) dirty_ram_pc_table_game_load();
    fntrace_restore_game_started((int)pending.game_started);
    if (ps->sec[BS_SEC_MOD_SNAPSHOT].present &&
        !psx_mod_snapshot_read(ps->sec[BS_SEC_MOD_SNAPSHOT].data, ps->sec[BS_SEC_MOD_SNAPSHOT].size)) {
        refuse(&why, "the mod snapshot was refused while applying");
        reject_line(why, o.source);
        return 0;
    }

    // Phase 5: resume acceptance.
    if (o.acceptor && !o.acceptor(cpu->pc)) {
        why.lead = "boot_state: reject ";
        refuse(&why, "restored resume pc=0x%08X", cpu->pc);
        reject_line(why, o.source);
        return 0;
    }
    if (o.notify) psx_mod_snapshot_notify_loaded(blob, length);
    g_psx_device_gen++;
    if (o.timing_line)
        fprintf(stderr,
                "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                ps->inflate_ms, times.ram, times.vram, times.spuram, times.other, elapsed_ms(t0),
                (size_t)length);
    return 1;
}

extern "C" {

uint32_t boot_state_layout_cookie(void) {
    char first[9];
    memcpy(first, kBuildIdentity, 8);
    first[8] = '\0';
    uint32_t cookie = (uint32_t)strtoul(first, nullptr, 16);
    cookie ^= psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie();
    if (psx_ram_8mb_active()) cookie ^= kBootStateRam8MibCookie;
    const char* pad = getenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL");
    if (pad && *pad) cookie ^= fnv1a(pad);
    return cookie;
}

const char* boot_state_section_name(uint32_t id) {
    return section_name(id);
}

int boot_state_raster_section_active(void) {
    return raster_profile_active() ? 1 : 0;
}

int boot_state_save_to(BootStateStream* s, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!s || !cpu || !psx_mod_snapshot_ready()) return 0;
    psx_cycles_fold_pending();
    psx_devices_service_to_now();
    spu_catch_up();
    const uint32_t cookie = boot_state_layout_cookie();
    uint8_t* mod_raw = nullptr;
    uint32_t mod_size = 0;
    if (!psx_mod_snapshot_capture(&mod_raw, &mod_size)) return 0;
    std::unique_ptr<uint8_t, decltype(&free)> mod_blob(mod_raw, &free);
    if (mod_size && !mod_blob) return 0;

    SectionPlan plan[BS_SEC_LAST + 1];
    const uint32_t count = plan_sections(plan, mod_size);
    for (uint32_t i = 0; i < count; i++)
        if (plan[i].id == BS_SEC_DMA_SRC && plan[i].size > kDmaSrcMaxBytes) return 0;
    if (s->raw && !s->file) {
        uint64_t total = kBootStateHeaderBytes;
        for (uint32_t i = 0; i < count; i++) {
            uint64_t add = kBootStateSectionHeaderBytes + plan[i].size;
            if (total + add < total) return 0;
            total += add;
        }
        if (s->used + total < s->used || !grow(s, s->used + total)) return 0;
    }
    // Files and packed blobs end in a checksum table; raw buffers stay in
    // memory, where nothing damages them, and are kept cheap.
    const bool summed = s->file || !s->raw;
    SectionSums sums;
    uint8_t header[kBootStateHeaderBytes];
    const uint32_t words[9] = {kBootStateMagic,
                               mod_size ? (uint32_t)kBootStateVersionMods : (uint32_t)kBootStateVersion,
                               bios_checksum,
                               entry_pc,
                               kBootStateCodegenHash,
                               kBootStateAbiTag,
                               kBootStateCodegenVersion,
                               (count + (summed ? 1 : 0)) & 0xFF,
                               cookie};
    for (int i = 0; i < 9; i++) put32(header + 4 * i, words[i]);
    if (!bs_write(s, header, sizeof header)) return 0;
    const SaveContext ctx{cpu, mod_blob.get(), mod_size, summed ? &sums : nullptr};
    for (uint32_t i = 0; i < count; i++) {
        const bool ok = plan[i].id == BS_SEC_VRAM ? write_vram_section(s, ctx.sums)
                                                  : write_module_section(s, plan[i].id, plan[i].size, ctx);
        if (!ok) return 0;
    }
    return summed ? (write_checksum_table(s, sums) ? 1 : 0) : 1;
}

int boot_state_check_buffer(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    if (!blob || length < kBootStateHeaderBytes) {
        append_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (length > (uint64_t)kBootStateMaxBytes) {
        append_reason(reason, reason_size, "too_large");
        return 0;
    }
    uint32_t h[9];
    for (int i = 0; i < 9; i++) h[i] = get32(blob + 4 * i);
    bool ok = true;
    if (h[0] != kBootStateMagic) {
        append_reason(reason, reason_size, "magic=%08X(want %08X)", h[0], (uint32_t)kBootStateMagic);
        ok = false;
    }
    const uint32_t expected = boot_state_layout_cookie();
    if (!psx_mod_snapshot_layout_cookie_matches(expected ^ psx_mod_snapshot_layout_cookie() ^ h[8])) {
        if ((h[8] ^ kBootStateRam8MibCookie) == expected) {
            const unsigned mine = psx_ram_8mb_active() ? 8 : 2;
            append_reason(reason, reason_size, "main_ram=%uMiB(want %uMiB)", mine == 8 ? 2u : 8u, mine);
        } else {
            append_reason(reason, reason_size,
                          "enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        return 0;
    }
    if (h[1] != kBootStateVersion && h[1] != kBootStateVersionMods) {
        append_reason(reason, reason_size, "version=%u(want %u..%u)", h[1], (unsigned)kBootStateVersion,
                      (unsigned)kBootStateVersionMods);
        ok = false;
    }
    if (h[2] != bios_checksum) {
        append_reason(reason, reason_size, "bios=%08X(want %08X)", h[2], bios_checksum);
        ok = false;
    }
    if (h[3] != entry_pc) {
        append_reason(reason, reason_size, "entry=%08X(want %08X)", h[3], entry_pc);
        ok = false;
    }
    if (h[4] != kBootStateCodegenHash) {
        append_reason(reason, reason_size, "codegen_hash=%08X(want %08X)", h[4],
                      (uint32_t)kBootStateCodegenHash);
        ok = false;
    }
    if (h[5] != kBootStateAbiTag) {
        append_reason(reason, reason_size, "abi_tag=%d(want %d)", (int)h[5], (int)kBootStateAbiTag);
        ok = false;
    }
    if (h[6] != kBootStateCodegenVersion) {
        append_reason(reason, reason_size, "codegen_ver=%u(want %u)", h[6],
                      (unsigned)kBootStateCodegenVersion);
        ok = false;
    }
    return ok ? 1 : 0;
}

int boot_state_load_buffer_impl(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor, int notify) {
    BootStateLoadOptions options;
    options.acceptor = acceptor;
    options.notify = notify;
    return boot_state_load_ex(blob, length, bios_checksum, entry_pc, cpu, options, nullptr);
}

uint32_t boot_state_last_vram_dirty_rows(void) {
    return s_last_vram_dirty_rows;
}

int boot_state_last_vram_incremental(void) {
    return s_last_vram_incremental;
}

void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = 0;
}

}  // extern "C"
