// Writes the console state: the output stream, the section plan and each
// section's bytes, with the checksum table, and the VRAM mirror's dirty rows
// for raw saves.
#include "runtime/state/boot_state_save.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/boot_state_format.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/source_gpu/source_gpu_records.h"
#include "runtime/state/state_neighbours.h"

using namespace boot_state_format;

namespace {

// What the last raw save copied of the VRAM mirror.
uint32_t s_last_vram_dirty_rows = kVramRows;
// Is 1 after a raw save that updated the mirror from dirty rows alone, even when no row was dirty;
// a whole copy, or a file or packed save, sets it to 0.
int s_last_vram_incremental = 0;

// --- output stream ---

bool grow(BootStateStream* s, uint64_t needed) {
    if (needed <= s->capacity) return true;
    uint64_t cap;
    if (s->raw) {
        // A raw buffer's size is rounded up to a whole number of granules: with a granule of G, a
        // need of G + 1 bytes gives 2 * G.
        cap = (needed + kRawGranule - 1) / kRawGranule * kRawGranule;
    } else {
        cap = s->capacity ? s->capacity : kPackedStart;
        while (cap < needed) {
            // Doubling a capacity above half the 64-bit range would wrap to a small number and the
            // loop might never end, so the growth is refused first.
            if (cap > (UINT64_MAX >> 1)) return false;
            cap *= 2;
        }
    }
    // realloc may move the block, so pointers into the old one are dead after a growth. On failure
    // the old block stays in the stream with its contents and capacity unchanged.
    uint8_t* data = (uint8_t*)realloc(s->data, cap);
    if (!data) return false;
    s->data = data;
    s->capacity = cap;
    return true;
}

// Appends n bytes to the file if the stream has one, otherwise to the growing buffer. A short file
// write counts as failure, and what was already written stays there.
bool bs_write(BootStateStream* s, const void* bytes, uint64_t n) {
    if (n == 0) return true;
    if (s->file) return fwrite(bytes, 1, n, s->file) == n;
    // The first test catches a fill position that wraps past 64 bits; grow would otherwise see a
    // small need and the copy would run past the buffer.
    if (s->used + n < s->used || !grow(s, s->used + n)) return false;
    memcpy(s->data + s->used, bytes, n);
    s->used += n;
    return true;
}

// Lays out a section header as the id at byte 0, the encoding at byte 4 and the stored length at
// byte 8. Only the low 8 bits of the id and the low 40 bits of the length are kept. The length is
// that of the bytes as stored, not as unpacked.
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
    // id and crc are parallel arrays in the order the sections were written; only the first count
    // entries hold values.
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
        // The arrays have BS_SEC_LAST + 1 slots, so BS_SEC_LAST is the last index that may be
        // filled.
        if (sums->count > BS_SEC_LAST) return false;
        // The second crc32 call continues from the header's sum, giving one value over header and
        // payload together. A compressed section is summed in its compressed form, so a reader can
        // check it before inflating.
        uLong crc = crc32(crc32(0L, h, sizeof h), stored, (uInt)n);
        sums->id[sums->count] = id;
        sums->crc[sums->count++] = (uint32_t)crc;
    }
    return bs_write(s, h, sizeof h) && bs_write(s, stored, n);
}

// Closes the blob with a count followed by an id and CRC pair for each section. The table goes out
// through write_header and not write_stored, so it does not list itself. With 22 sections the
// payload is 4 + 8 * 22 = 180 bytes.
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
    // The header is already in the buffer, so this growth covers the payload alone. The address is
    // taken after it because growing can move the buffer, and it holds only until the next growth.
    if (!grow(s, s->used + size)) return nullptr;
    uint8_t* p = s->data + s->used;
    s->used += size;
    return p;
}

bool write_section(BootStateStream* s, SectionSums* sums, uint32_t id, const uint8_t* payload,
                   uint64_t size) {
    // Raw buffers are never compressed, and small payloads are not worth it. The upper limit is
    // there because the unpacked size must fit the 32-bit prefix written below.
    const bool compress = (s->file || !s->raw) && size >= kBootStateCompressMin && size < 0x100000000ull;
    if (compress) {
        // compressBound gives the worst-case output size, so compress2 cannot run out of room; the
        // 4 extra bytes hold the prefix.
        uLongf bound = compressBound((uLong)size);
        std::unique_ptr<uint8_t, decltype(&free)> packed((uint8_t*)malloc(bound + 4), &free);
        if (packed) {
            // A payload with encoding 1 is the unpacked size in 4 bytes followed by the zlib
            // stream. A payload of 100000 bytes that packs to 40000 is therefore stored as 40004.
            put32(packed.get(), (uint32_t)size);
            // Level 1 favours speed over size. compress2 replaces bound with the real packed
            // length, which is what the header must carry.
            if (compress2(packed.get() + 4, &bound, payload, (uLong)size, 1) == Z_OK)
                return write_stored(s, sums, id, 1, packed.get(), bound + 4);
        }
    }
    // Also reached when the packing buffer could not be allocated or compression failed: the
    // section is then stored plain, and the save still succeeds.
    return write_stored(s, sums, id, 0, payload, size);
}

// --- section plan ---

struct SectionPlan {
    // One entry per section in the order they are written; size is the payload's length before any
    // compression.
    uint32_t id;
    uint64_t size;
};

// Borrowed pointers for the length of one save; the mod snapshot is owned and freed by
// boot_state_save_to.
struct SaveContext {
    const CPUState* cpu;
    const uint8_t* mod_snapshot;
    uint32_t mod_snapshot_size;
    SectionSums* sums;  // null for raw buffers, which carry no checksums
};

// Decides once which sections this state has, and their sizes and order. The header's section
// count comes from the result, so the writing loop must write exactly these. The plan array needs
// room for BS_SEC_LAST + 1 entries.
uint32_t plan_sections(SectionPlan* plan, uint32_t mod_snapshot_size) {
    uint32_t n = 0;
    auto add = [&](uint32_t id, uint64_t size) { plan[n++] = {id, size}; };
    add(BS_SEC_CPU, kCpuStateSectionBytes);
    add(BS_SEC_RAM, memory_get_ram_bytes());
    add(BS_SEC_CHECKPOINT, kCheckpointRecordBytes);
    add(BS_SEC_SCHEDULER, kSchedulerBytes);
    add(BS_SEC_MEMORY_CONTROL, memory_control_snapshot_bytes());
    add(BS_SEC_SCRATCHPAD, kScratchpadBytes);
    // A section whose module is inactive or has nothing to store is left out rather than written
    // empty; this holds for each conditional entry here.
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
    // A scale of 1 is not recorded, so such a state carries no scale section.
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
    // VRAM has no case here, since write_vram_section handles it; an id without a case fails the
    // save instead of leaving its bytes unset.
    switch (id) {
        case BS_SEC_CPU:
            if (cpu_state_section_write(ctx.cpu, out) != kCpuStateSectionBytes) return false;
            // The section writer has just stored the CPU's own pc; this replaces it in the output
            // with the checkpoint's pc and leaves the live CPU state alone.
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
            // The 48 bytes are grouped by field, not by timer: counts at 0, modes at 6, targets at
            // 18, toggles at 24 and remainders at 36. Counts and targets are 16 bits, low byte
            // first, so 0x1234 is stored as 34 12.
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
            // Cycles not yet folded into the counter would be missing from the stored value.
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
            // The plan sized this section as 4 bytes per bitmap word, so size / 4 gives the word
            // count back.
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
            // Two records stand back to back, the interrupt side first and the GPU side at
            // kRasterRecordBytes; either one failing fails the section.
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
    // A raw section is built in place in the stream's buffer, which saves a temporary and a copy.
    // The others are built aside because they may be compressed and must be summed before they go
    // out.
    if (s->raw && !s->file) {
        uint8_t* p = bs_raw_payload(s, id, size);
        return p && fill_section(id, p, size, ctx);
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty section
    // asks for one byte.
    std::unique_ptr<uint8_t, decltype(&free)> tmp((uint8_t*)malloc(size ? size : 1), &free);
    if (!tmp || !fill_section(id, tmp.get(), size, ctx)) return false;
    return write_section(s, ctx.sums, id, tmp.get(), size);
}

// The mask has one bit per row in 64-bit words: row 70 is bit 6 of word 1. Rows whose bit is clear
// keep what the mirror already holds from earlier saves.
void copy_dirty_rows(uint16_t* mirror, const uint16_t* vram) {
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (uint32_t row = 0; row < kVramRows; row++)
        if (mask && (mask[row / 64] >> (row % 64) & 1))
            memcpy((uint8_t*)mirror + row * kVramRowBytes, (const uint8_t*)vram + row * kVramRowBytes,
                   kVramRowBytes);
}

// Refreshes the mirror for a raw save with dirty tracking on.
bool refresh_vram_mirror(uint16_t* mirror) {
    // Has to come before VRAM is read, so that the settled contents are what gets copied.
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
    // Without a directly readable VRAM the whole 1024 by 512 area is transferred out. The mirror
    // is then complete, so the dirty mask starts afresh.
    if (!vram) {
        gr_vram_transfer_out(0, 0, 1024, 512, mirror);
        s_vram_mirror_valid = 1;
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        gpu_vram_dirty_clear();
        return true;
    }
    int rows = gpu_vram_dirty_row_count();
    // A negative row count is reported as 0, and copies no rows below.
    s_last_vram_dirty_rows = rows < 0 ? 0 : (uint32_t)rows;
    // Dirty rows are enough only on top of a valid mirror. After a reset, or with every row dirty,
    // the whole of VRAM is copied.
    if (!s_vram_mirror_valid || rows >= (int)kVramRows) {
        memcpy(mirror, vram, kBootStateVramBytes);
        s_vram_mirror_valid = 1;
        s_last_vram_incremental = 0;
    } else {
        if (rows > 0) copy_dirty_rows(mirror, vram);
        s_last_vram_incremental = 1;
    }
    // The optional check transfers VRAM out in full and compares it with the mirror. On a
    // difference the fresh copy wins and the save is reported as a full one. If the buffer cannot
    // be allocated the check is skipped.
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
    // From here the mask records changes since this mirror. Clearing it before the rows were
    // copied would lose them for later saves; a write that fails afterwards loses nothing, as the
    // mirror already has them.
    gpu_vram_dirty_clear();
    return true;
}

// Takes one of three routes: file and packed saves transfer all of VRAM to a temporary, raw saves
// without dirty tracking aim straight at the stream's buffer, and raw saves with tracking go
// through the mirror.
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
        // The transfer writes 16-bit pixels, so it goes directly into the buffer only from an even
        // position; from an odd one it takes an aligned temporary and a byte copy.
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
    // The mirror only limits what is read from VRAM: the section written from it is always the
    // full image, so each raw state stands on its own.
    uint16_t* mirror = vram_mirror();
    if (!mirror || !refresh_vram_mirror(mirror)) return false;
    return write_section(s, sums, BS_SEC_VRAM, (const uint8_t*)mirror, kBootStateVramBytes);
}

}  // namespace

extern "C" {

// Returns 1 when the whole state was written, else 0. A failure midway does not take back what was
// already written, so the caller must discard the stream's contents.
int boot_state_save_to(BootStateStream* s, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!s || !cpu || !psx_mod_snapshot_ready()) return 0;
    // The three calls bring time, devices and sound up to the present before anything is sized or
    // copied, so that the sections describe the same moment.
    psx_cycles_fold_pending();
    psx_devices_service_to_now();
    spu_catch_up();
    const uint32_t cookie = boot_state_layout_cookie();
    uint8_t* mod_raw = nullptr;
    uint32_t mod_size = 0;
    if (!psx_mod_snapshot_capture(&mod_raw, &mod_size)) return 0;
    // Takes ownership of the captured mod data so that every return below frees it. A size of 0 is
    // valid and means there is no mod section.
    std::unique_ptr<uint8_t, decltype(&free)> mod_blob(mod_raw, &free);
    if (mod_size && !mod_blob) return 0;

    SectionPlan plan[BS_SEC_LAST + 1];
    const uint32_t count = plan_sections(plan, mod_size);
    // Refuses an oversized section before the first byte is written.
    for (uint32_t i = 0; i < count; i++)
        if (plan[i].id == BS_SEC_DMA_SRC && plan[i].size > kDmaSrcMaxBytes) return 0;
    if (s->raw && !s->file) {
        // Reserving the total up front finds a lack of memory before anything is written, and
        // keeps the buffer from being moved or copied again for each section.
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
    // The version word tells states with mod data from those without. The section count includes
    // the checksum table: with no optional section, 22 are planned, giving 22 for a raw buffer and
    // 23 for a file or packed blob.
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

uint32_t boot_state_last_vram_dirty_rows(void) {
    return s_last_vram_dirty_rows;
}

int boot_state_last_vram_incremental(void) {
    return s_last_vram_incremental;
}

// Clearing the valid flag is enough to force a whole copy, whatever the dirty mask says; the
// mirror's memory is kept.
void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = 0;
}

}  // extern "C"
