// Loads the console state in phases: the framing and checksums walked,
// the sections inflated and size-checked, every check that leaves the
// machine as it is, then the sections applied and the resume accepted.
#include "runtime/state/boot_state_load.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "platform/plat_time.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/precise/checkpoints.h"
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
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/boot_state_format.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/state_neighbours.h"

using namespace boot_state_format;

namespace {

// Turns a state blob back into a running machine, or refuses it with one line on stderr.
// boot_state_load_ex drives it: accept_state checks the header and parses the blob into a Parsed,
// whose sections point into the blob, the shared inflate arena or buffers of their own, and then
// apply_section writes them in the order of kApplyOrder. The blob and the Parsed must therefore
// outlive the apply loop. A refusal before that loop leaves the machine as it was; a later one
// leaves it partly changed, which the caller learns through `touched`.
double elapsed_ms(uint64_t since_ns) {
    return (double)(plat_time_ns() - since_ns) / 1e6;
}

// --- loading ---

struct Section {
    // Borrowed, not owned: it points at the decoded payload in the blob, in the arena or in the
    // matching Parsed::inflated entry.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool present = false;
};

// The buffers come from malloc, so they must go back through free rather than the delete that
// unique_ptr would use by default.
struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using Owned = std::unique_ptr<uint8_t, FreeDeleter>;

// A section as stored: where its header starts and its header and payload
// bytes.
struct Frame {
    // `bytes` counts the section header as well as the payload, so the payload length is `bytes`
    // less kBootStateSectionHeaderBytes. `offset` is from the start of the blob.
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
    // Bytes handed out so far to the load that holds the arena. It never exceeds `capacity`, which
    // lets inflate_target subtract the two without wrapping.
    uint64_t used = 0;
    bool busy = false;
};
InflateArena s_arena;

// Must stay a power of two: the rounding below masks with kArenaAlign - 1.
constexpr uint64_t kArenaAlign = 64;

// Everything one load learns about its blob. It cannot be copied because the destructor gives the
// arena back: a second copy would clear `busy` while the first still had sections pointing into
// it. `inflated` owns a buffer just for the sections that did not fit in the arena; for raw and
// arena sections the entry stays null.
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
        // A load that found the arena taken must not release it for the one that holds it, hence
        // the flag.
        if (holds_arena) s_arena.busy = false;
    }
};

// Why a state was refused, for its one line: what broke, after the generic
// text, or a message of the check's own (`lead`).
struct Why {
    const char* lead = nullptr;
    char text[320] = "";
};

// Formats the reason and returns false, so a check can report and fail in one expression, as in
// `ok || refuse(...)`. It leaves `lead` alone, and text beyond the buffer is cut off. The
// attribute makes the compiler check the arguments against the format string.
__attribute__((format(printf, 2, 3))) bool refuse(Why* why, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why->text, sizeof why->text, fmt, ap);
    va_end(ap);
    return false;
}

// Judges the size after inflation, and is the sole guard for sections that have no case in
// preflight: their readers are handed data of exactly the size accepted here. Sizes that depend on
// the configuration, such as RAM, are compared with the running machine, so a state of another
// shape fails before it is applied.
bool size_ok(uint32_t id, uint64_t size) {
    switch (id) {
        case BS_SEC_CPU:
            return size == kCpuStateSectionBytes;
        case BS_SEC_RAM:
            return size == memory_get_ram_bytes();
        case BS_SEC_SCRATCHPAD:
            return size == kScratchpadBytes;
        case BS_SEC_IRQ:
            // The 12-byte form carries the VBlank phase in its third word; the 8-byte form lacks
            // it and apply_section takes the phase as 0.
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
            // No fixed size to compare with; preflight hands the section and its size to
            // spu_snapshot_validate.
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
            // Whole 32-bit words are all that is asked for. The word count may differ from this
            // machine's, and boot_state_load_ex cuts off the excess.
            return size % 4 == 0;
        case BS_SEC_MDEC:
            // As with the SPU, the size is left to the validator that preflight calls.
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
            // At least one 32-bit word, and no partial word at the end.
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
    // Throughout the walk `off` stays at or below `length`, so the unsigned subtractions cannot
    // wrap. The header must be known to fit before its fields are read and before its size is
    // subtracted in the payload check.
    uint64_t off = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        if (length - off < kBootStateSectionHeaderBytes)
            return refuse(why, "the blob ends inside the header of section %u of %u", i + 1, count);
        const uint32_t id = get32(blob + off);
        const uint64_t stored = get64(blob + off + 8);
        // The stored size is compared with what is left instead of being added to `off`, because a
        // huge 64-bit value from the blob could overflow the sum and pass.
        if (stored > (uint64_t)kBootStateMaxBytes || stored > length - off - kBootStateSectionHeaderBytes)
            return refuse(why, "section %u (%s) runs past the end of the blob", id, section_name(id));
        out->frames[i] = {id, off, kBootStateSectionHeaderBytes + stored};
        out->frame_count = i + 1;
        if (id == BS_SEC_CHECKSUMS) {
            // One table at most, and its encoding must be 0, since it is read in place and never
            // inflated.
            if (out->checksums >= 0 || get32(blob + off + 4) != 0)
                return refuse(why, "the checksum table is malformed");
            out->checksums = (int32_t)i;
        }
        // Cannot overflow: the check above has shown that the payload ends within the blob.
        off += kBootStateSectionHeaderBytes + stored;
    }
    // The sections must fill the blob exactly; trailing bytes count as damage.
    if (off != length)
        return refuse(why, "%llu bytes follow the last section", (unsigned long long)(length - off));
    if (out->checksums < 0) return true;  // written before the table existed
    const Frame& t = out->frames[out->checksums];
    const uint8_t* table = blob + t.offset + kBootStateSectionHeaderBytes;
    const uint64_t n = t.bytes - kBootStateSectionHeaderBytes;
    // A table too short for its own count is treated as listing nothing, and the length test below
    // then refuses it, because even an empty table takes 4 bytes.
    const uint32_t listed = n >= 4 ? get32(table) : 0;
    // The table must be the last section and must list all those before it. For example, with 27
    // frames the table is frame 26, its count must read 26 and its payload must be 4 + 8 * 26 =
    // 212 bytes. This also makes the reads in the loop below stay inside the payload.
    if ((uint32_t)out->checksums + 1 != out->frame_count || listed != (uint32_t)out->checksums ||
        n != 4 + 8ull * listed)
        return refuse(why, "the checksum table does not list the sections before it");
    for (uint32_t i = 0; i < listed; i++) {
        const Frame& f = out->frames[i];
        // The CRC runs from the section's header to the end of its payload as stored, so a changed
        // id, encoding or size field is caught too, and compressed data is checked before it is
        // inflated. An entry is 8 bytes: the id, then the CRC.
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
    // Returning without the arena is not an error here or further down: `holds_arena` stays false
    // and inflate_target allocates a buffer per section instead.
    if (s_arena.busy) return;
    uint64_t want = 0;
    for (uint32_t i = 0; i < out->frame_count; i++) {
        const Frame& f = out->frames[i];
        // Counts just what parse_sections will inflate: encoding 1 with room for the 4-byte size
        // that leads the payload. Raw sections are used where they lie in the blob and need no
        // space.
        if (f.id == BS_SEC_CHECKSUMS || get32(blob + f.offset + 4) != 1 ||
            f.bytes < kBootStateSectionHeaderBytes + 4)
            continue;
        // Each claim is rounded up to the alignment, as inflate_target will do when it places the
        // section: 100 bytes take 128. The sum is 64-bit, so large 32-bit claims add up without
        // wrapping.
        want += (get32(blob + f.offset + kBootStateSectionHeaderBytes) + kArenaAlign - 1) & ~(kArenaAlign - 1);
    }
    // The second term is the slack for rounding up to kBootStateMaxSections sections, so that a
    // state right at the inflate limit can still use the arena.
    if (want > (uint64_t)kBootStateMaxBytes + kBootStateMaxSections * kArenaAlign) return;
    if (want > s_arena.capacity) {
        // Moving the block is allowed because nobody holds the arena at this point, so no section
        // points into it. When realloc fails the old block stays valid and keeps its capacity.
        uint8_t* grown = (uint8_t*)realloc(s_arena.data, (size_t)want);
        if (!grown) return;
        s_arena.data = grown;
        s_arena.capacity = want;
    }
    s_arena.busy = true;
    // The previous load's contents are simply overwritten from the start.
    s_arena.used = 0;
    out->holds_arena = true;
}

// Room for `size` inflated bytes: the arena's next place, else a buffer of
// the section's own (kept in `own`); null when there is no memory.
uint8_t* inflate_target(Parsed* out, uint64_t size, Owned* own) {
    // Compared as a remainder, which cannot wrap while `used` is at most `capacity`.
    if (out->holds_arena && size <= s_arena.capacity - s_arena.used) {
        uint8_t* at = s_arena.data + s_arena.used;
        s_arena.used += (size + kArenaAlign - 1) & ~(kArenaAlign - 1);
        // Rounding up can step past the end when the capacity is not a multiple of the alignment.
        // With a capacity of 100 and a section of 90 bytes, `used` becomes 128 and is brought back
        // to 100, so the next remainder is 0 rather than a huge unsigned number.
        if (s_arena.used > s_arena.capacity) s_arena.used = s_arena.capacity;
        return at;
    }
    // The caller sees null just when malloc fails, as it has already refused a size of 0.
    own->reset((uint8_t*)malloc(size));
    return own->get();
}

// Inflates a zlib stream (header and Adler-32 checked; bytes after its end
// ignored) into exactly `size` bytes. libdeflate inflates a whole buffer at
// a time several times faster than zlib's streaming inflate, which set the
// time of a state load.
bool inflate_exactly(uint8_t* dst, uint64_t size, const uint8_t* src, uint64_t stored) {
    // Allocated at the first call and kept for the life of the process. If that allocation failed
    // it is not tried again, and zlib does the work from then on.
    static libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
    if (!inflater) {
        uLongf got = (uLongf)size;
        return uncompress(dst, &got, src, (uLong)stored) == Z_OK && got == size;
    }
    size_t got = 0;
    // libdeflate also reports success when the stream ends early, as long as it is given somewhere
    // to store the length, so the comparison with `size` is what catches a section that inflates
    // to less than it claims. One that inflates to more fails for lack of room.
    return libdeflate_zlib_decompress(inflater, src, (size_t)stored, dst, (size_t)size, &got) ==
               LIBDEFLATE_SUCCESS &&
           got == size;
}

// Takes every section apart after walk_frames: inflation, the size rules and
// duplicates.
bool parse_sections(const uint8_t* blob, Parsed* out, Why* why) {
    // Must come after walk_frames, which fills in the frames whose claims are added up here.
    take_arena(blob, out);
    uint64_t inflated_total = 0;
    for (uint32_t i = 0; i < out->frame_count; i++) {
        const Frame& f = out->frames[i];
        const uint32_t id = f.id, encoding = get32(blob + f.offset + 4);
        const uint64_t stored = f.bytes - kBootStateSectionHeaderBytes;
        const uint8_t* payload = blob + f.offset + kBootStateSectionHeaderBytes;
        // Already verified by walk_frames; it is not a section of the machine.
        if (id == BS_SEC_CHECKSUMS) continue;
        uint64_t size = stored;
        // Owns a malloc'd target until the section is accepted. On a refusal, or when the id is
        // passed over, it frees the buffer at the end of the iteration.
        Owned copy;
        if (encoding == 1) {
            if (stored < 4)
                return refuse(why, "section %u (%s) is too short to be compressed", id, section_name(id));
            // A compressed payload starts with its inflated size as a little-endian word, and the
            // zlib stream follows at byte 4.
            size = get32(payload);
            if (size < 1 || size > (uint64_t)kBootStateMaxBytes)
                return refuse(why, "section %u (%s) claims %llu bytes", id, section_name(id),
                              (unsigned long long)size);
            // Added up before any memory is taken for the section, so a small blob that claims a
            // great deal is stopped here instead of at the allocator. Raw sections need no such
            // total, as the length of the blob bounds them.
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
        // Ids outside the known range are passed over rather than refused, but not until their
        // encoding has been checked and any compressed data has inflated cleanly.
        if (id == 0 || id > BS_SEC_LAST) continue;
        Section& s = out->sec[id];
        // These two fall inside the known range without having a meaning. size_ok would turn them
        // down as well, with a less telling message.
        if (id == 20 || id == 25) return refuse(why, "section id %u is not assigned", id);
        if (s.present) return refuse(why, "section %u (%s) appears twice", id, section_name(id));
        if (!size_ok(id, size))
            return refuse(why, "section %u (%s) has a size of %llu bytes", id, section_name(id),
                          (unsigned long long)size);
        // For a raw section this is a pointer into the caller's blob, with no alignment promised.
        s = {payload, (uint32_t)size, true};
        // Moving the unique_ptr does not move the buffer, so the pointer stored just above stays
        // good.
        out->inflated[id] = std::move(copy);
    }
    return true;
}

// Decodes the three records into a scratch state and checks each, without touching the live
// clocks. The section's size has been checked, so all three records are there.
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
    // Runs after accept_sections, so required sections are known to be present, and their sizes
    // have passed size_ok. Sections without a case here rest on that size rule alone.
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
                // Holds 0 or 1; boot_state_load_ex compares the value with 1 later.
                ok = get32(s.data) <= 1;
                break;
            case BS_SEC_SCHEDULER:
                // Checked against the RAM section of this state, not the machine's RAM, which
                // still has the old contents. That section is required, so its pointer is set.
                ok = psx_scheduler_snapshot_validate(s.data, s.size, ps.sec[BS_SEC_RAM].data);
                break;
            case BS_SEC_RASTER:
                ok = raster_records_ok(s.data);
                break;
            case BS_SEC_SERVICE:
                // The queue count is tested before the parser sees the section. The null outputs
                // ask for the parse result alone.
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

// Milliseconds spent per group of sections, printed in the timing line. Everything but the three
// large memories falls under `other`.
struct ApplyTimes {
    double ram = 0, vram = 0, spuram = 0, other = 0;
};

// The order in which sections are applied, by id. CPU comes before SCHEDULER (24), whose reader is
// also given the CPU state, and RAM comes before the dirty bitmap (14). MOD_SNAPSHOT (22) is left
// out because boot_state_load_ex reads it after the loop. A new section needs an entry here as
// well as a case in apply_section.
const uint32_t kApplyOrder[] = {1, 23, 2,  24, 18, 26, 3,  17, 4,  5,  6,  19, 7,  8,
                                9, 21, 10, 11, 12, 13, 15, 16, 14, 27, 28, 29, 30, 31};

// Values met during the apply loop that boot_state_load_ex puts into effect after it, once all the
// sections are in place.
struct Pending {
    uint32_t vblank_phase = 0;
    uint32_t game_started = 0;
};

// The section is stored field by field, not timer by timer: three 16-bit counts at 0, three modes
// at 6, targets at 18, toggles at 24 and remainders at 36, which ends at byte 48, the size that
// size_ok asks for. `p` moves on through all five loops, so their order is the wire format.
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
    // Without dirty tracking nothing would tell which rows have changed since, so the mirror is
    // marked invalid instead of being filled.
    uint16_t* mirror = gpu_vram_dirty_tracking() ? vram_mirror() : nullptr;
    if (mirror) {
        memcpy(mirror, s.data, kBootStateVramBytes);
        s_vram_mirror_valid = 1;
        // Cleared after the transfer, so that rows marked up to then, by the upload included, do
        // not count as changed: mirror and VRAM now agree.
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
        // The last piece may be shorter than a page: for 10000 bytes the steps start at 0, 4096
        // and 8192, and the last covers 1808 bytes.
        const uint32_t n = size - at < kPage ? size - at : kPage;
        if (memcmp(dst + at, src + at, n) != 0) memcpy(dst + at, src + at, n);
    }
}

// Applies one section. Readers that can refuse pass their result on, and false ends the load with
// the machine partly changed. `bitmap` is the decoded copy of the DIRTY_BITMAP section, made
// before the loop so that no allocation can fail in the middle of it.
bool apply_section(uint32_t id, const Section& s, CPUState* cpu, const uint32_t* bitmap,
                   uint32_t bitmap_words, Pending* pending) {
    switch (id) {
        case BS_SEC_CPU:
            return cpu_state_section_read(cpu, s.data, s.size);
        case BS_SEC_RAM:
            copy_changed_pages(memory_get_ram_ptr(), s.data, s.size);
            // The whole restored range is reported, though the copy may have skipped pages that
            // were already equal.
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
            // Folding has to come before the assignment: whatever it adds to the count is then
            // overwritten, not left to land on top of the restored value.
            psx_cycles_fold_pending();
            psx_cycle_count = get64(s.data);
            // The section holds just the 64-bit count, so the fraction starts again from zero.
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
            // Takes the decoded words, not s.data, whose bytes are little-endian and may lie at
            // any alignment in the blob.
            dirty_ram_set_bitmap_words(bitmap, bitmap_words);
            return true;
        case BS_SEC_GAME_STARTED:
            pending->game_started = get32(s.data);
            return true;
        case BS_SEC_SCHEDULER:
            return psx_scheduler_snapshot_read(s.data, s.size, cpu);
        case BS_SEC_RASTER:
            // The first 80-byte record belongs to the interrupt side and the other two, 160 bytes,
            // to the GPU side. If the first is refused the second reader is not called.
            return interrupts_raster_wire_read(s.data, kRasterRecordBytes) &&
                   source_gpu_raster_wire_read(s.data + kRasterRecordBytes,
                                               (int32_t)(2 * kRasterRecordBytes));
        // An id listed in kApplyOrder without a case would land here and count as applied.
        default:
            return true;
    }
}

// The one line of a refusal: the generic text with what broke, or the
// check's own message, and the file the state came from.
void reject_line(const Why& why, const char* source) {
    // `lead` replaces the generic text, so a message that sets it has to bring its own prefix. A
    // null source leaves out the " for " part.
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
    // What a state must hold in any configuration. Missing from the list are 17, 19, 22 and 27 to
    // 30, which depend on the run and are dealt with below, and the unassigned 20 and 25.
    static const uint32_t required[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 18, 21, 23, 24, 26, 31};
    for (uint32_t id : required)
        if (!ps.sec[id].present) return refuse(why, "section %u (%s) is missing", id, section_name(id));
    // Asked for when this run has mod memory to restore; otherwise it may be absent.
    if (psx_mod_memory_snapshot_bytes() && !ps.sec[BS_SEC_MOD_MEMORY].present)
        return refuse(why, "section %u (%s) is missing", (uint32_t)BS_SEC_MOD_MEMORY,
                      section_name(BS_SEC_MOD_MEMORY));
    const bool has_mods = ps.sec[BS_SEC_MOD_SNAPSHOT].present;
    // The version and the mod snapshot must agree both ways, and a state without one is refused
    // while the loaded mods keep snapshots, since there would be nothing to restore them from.
    if (version == kBootStateVersionMods && !has_mods)
        return refuse(why, "version 18 without a mod snapshot");
    if (version == kBootStateVersion && has_mods) return refuse(why, "version 17 with a mod snapshot");
    if (version == kBootStateVersion && psx_mod_snapshot_layout_cookie() != 0)
        return refuse(why, "version 17 (no mod snapshot) while mods keep snapshots");
    // Present exactly when the configured scale is not 1. A state saved at scale 1 is refused in a
    // run at scale 2, and the other way round.
    if (ps.sec[BS_SEC_CYCLE_SCALE].present != (psx_guest_cycle_scale_config() != 1))
        return refuse(why, "the cycle-scale section does not match this run's cycle scale");
    const bool r = ps.sec[BS_SEC_RASTER].present, sv = ps.sec[BS_SEC_SERVICE].present,
               t = ps.sec[BS_SEC_TIMERS_SRC].present, d = ps.sec[BS_SEC_DMA_SRC].present;
    // Each section must be there if its model runs and absent if it does not. The `!= 0` turns the
    // models' answers into plain truth values, so that the comparison with a bool is exact.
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

// Adds one fragment to the comma-separated list in `reason`, which must already be a terminated
// string. A fragment is cut at 95 characters, and the list is cut or left as it is when the buffer
// is full. With 10 characters in a 256-byte buffer, the comma goes to index 10 and at most 246
// bytes are written, terminator included.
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
    // The nothrow form gives null instead of an exception. `ok` is then false, and the
    // short-circuit chain below never dereferences it.
    std::unique_ptr<Parsed> ps(new (std::nothrow) Parsed());
    bool ok = ps != nullptr || refuse(&why, "no memory to parse the state");
    // The bound protects Parsed::frames, which has kBootStateMaxSections entries and is filled by
    // index in walk_frames.
    ok = ok && ((count >= 1 && count <= kBootStateMaxSections) ||
                refuse(&why, "a section count of %u (want 1..%u)", count, (unsigned)kBootStateMaxSections));
    // The order matters: each step relies on what the one before has established, namely frames,
    // then sections, then the presence of the required ones, then their contents.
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
    // Grows the arena ahead of the first load and never shrinks it. It does nothing while a load
    // holds the arena, because realloc could move memory that the load's sections point into.
    if (s_arena.busy || bytes <= s_arena.capacity || bytes > (uint64_t)kBootStateMaxBytes) return;
    uint8_t* grown = (uint8_t*)realloc(s_arena.data, (size_t)bytes);
    if (!grown) return;
    memset(grown, 0, (size_t)bytes);  // its pages in place now rather than at the first load
    s_arena.data = grown;
    s_arena.capacity = bytes;
}

// Returns 1 when the state is running, 0 after a refusal. `touched` tells the two kinds of failure
// apart: 0 means the machine is unchanged, 1 that sections may have been written and the caller
// has to put a backup back.
int boot_state_load_ex(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                       CPUState* cpu, const BootStateLoadOptions& o, int* touched) {
    // Set before the first return, so an early refusal reports an unchanged machine.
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
    // size_ok has made sure that the size is a multiple of 4. A bitmap longer than this machine's
    // is cut to the machine's word count.
    uint32_t words = bm.size / 4;
    if (words > dirty_ram_get_bitmap_word_count()) words = dirty_ram_get_bitmap_word_count();
    // At least one word is requested, because malloc(0) may return null and that would look like a
    // lack of memory.
    std::unique_ptr<uint32_t, decltype(&free)> bitmap((uint32_t*)malloc((words ? words : 1) * 4u), &free);
    // The last steps that can run out of memory come before `touched` is set, so a failure here
    // needs no backup.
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
        // Timed per section; the chain below adds the result to the matching total.
        const bool ok = apply_section(id, s, cpu, bitmap.get(), words, &pending);
        const double ms = elapsed_ms(ts);
        (id == BS_SEC_RAM       ? times.ram
         : id == BS_SEC_VRAM    ? times.vram
         : id == BS_SEC_SPU_RAM ? times.spuram
                                : times.other) += ms;
        // Sections applied before this one stay applied, and `touched` is already 1.
        if (!ok) {
            refuse(&why, "section %u (%s) was refused while applying", id, section_name(id));
            reject_line(why, o.source);
            return 0;
        }
    }
    source_gpu_runtime_rederive_returns();
    // Told whether a raster section was restored, which accept_sections has tied to the active
    // comparison profile.
    interrupts_note_state_load(ps->sec[BS_SEC_RASTER].present ? 1 : 0);
    // The phase comes from the IRQ section but is not set until every section is in. It is not
    // checked in preflight, so a refusal here comes after the machine has changed.
    if (!interrupts_set_cycles_since_vblank(pending.vblank_phase)) {
        refuse(&why, "the VBlank phase %u was refused", pending.vblank_phase);
        reject_line(why, o.source);
        return 0;
    }
    overlay_watch_invalidate_after_ram_restore();
    // Runs when the state is from a started game and this run has not started one yet. The test
    // must come before the next line, which overwrites the flag it reads.
    if (pending.game_started == 1 && !fntrace_is_game_started()) dirty_ram_pc_table_game_load();
    fntrace_restore_game_started((int)pending.game_started);
    // Read last, so the mods' snapshot goes in once the rest of the machine has been restored.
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
    // Reached by successful loads alone, so mods do not hear of a state that was refused.
    if (o.notify) psx_mod_snapshot_notify_loaded(blob, length);
    g_psx_device_gen++;
    // `read` is a constant 0.0 because the blob is already in memory when this function is called.
    if (o.timing_line)
        fprintf(stderr,
                "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                ps->inflate_ms, times.ram, times.vram, times.spuram, times.other, elapsed_ms(t0),
                (size_t)length);
    return 1;
}

extern "C" {

// Checks the header without parsing sections or changing the machine. Mismatches are gathered in
// `reason` so that one refusal can name several, but a missing, oversized or differently laid out
// blob ends the check at once.
int boot_state_check_buffer(const uint8_t* blob, uint64_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size) {
    // The caller gets a terminated string even when nothing is wrong, and append_reason needs one
    // to add to.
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
    // Nine little-endian words. Word 7, the section count, is not judged here; accept_state reads
    // it at byte 28 and checks its range.
    for (int i = 0; i < 9; i++) h[i] = get32(blob + 4 * i);
    bool ok = true;
    if (h[0] != kBootStateMagic) {
        append_reason(reason, reason_size, "magic=%08X(want %08X)", h[0], (uint32_t)kBootStateMagic);
        ok = false;
    }
    const uint32_t expected = boot_state_layout_cookie();
    // XORing this run's mod part out of `expected` and then XORing with the stored cookie cancels
    // all that the two have in common and leaves the state's own mod part. With a common part
    // 0xF0, this run's mods 0x05 and the state's 0x03, that is 0xF5 ^ 0x05 ^ 0xF3 = 0x03. A
    // difference elsewhere in the layout stays in the result and spoils the match.
    if (!psx_mod_snapshot_layout_cookie_matches(expected ^ psx_mod_snapshot_layout_cookie() ^ h[8])) {
        // If flipping the 8 MiB marker alone makes the cookies equal, the RAM size is the one
        // difference and can be named. The state then has the other size: a run with 8 MiB reports
        // main_ram=2MiB(want 8MiB).
        if ((h[8] ^ kBootStateRam8MibCookie) == expected) {
            const unsigned mine = psx_ram_8mb_active() ? 8 : 2;
            append_reason(reason, reason_size, "main_ram=%uMiB(want %uMiB)", mine == 8 ? 2u : 8u, mine);
        } else {
            append_reason(reason, reason_size,
                          "enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        // Ends here, so the version and build mismatches below are not listed for a state with
        // another layout.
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

// The plain form of the load: it sets the acceptor and the notice and leaves the other options at
// their defaults. It passes no `touched`, so its caller cannot tell from a 0 whether the machine
// was changed.
int boot_state_load_buffer_impl(const uint8_t* blob, uint64_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu, BootStatePcAcceptor acceptor, int notify) {
    BootStateLoadOptions options;
    options.acceptor = acceptor;
    options.notify = notify;
    return boot_state_load_ex(blob, length, bios_checksum, entry_pc, cpu, options, nullptr);
}

}  // extern "C"
