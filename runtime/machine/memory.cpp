/*
 * Routes guest accesses outside plain RAM to the mod arenas, scratchpad, ROM and device registers,
 * and holds the backing arrays and interrupt words. I/O accesses of every width meet in mmio_read
 * or mmio_write, which catch the devices up, dispatch by address, and then ask for the next device
 * event to be recomputed unless the access cannot move one. Interrupt acknowledges and mask writes
 * end by refreshing CAUSE. The rest covers boot, where memory_init clears state before loading the
 * BIOS, plus the register snapshot, the mask-write trace and the console capture.
 */
#include "runtime/machine/memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/plat_file.h"
#include "platform/plat_memory.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/timers.h"

// ---- I/O page registers and ranges ----
namespace {
constexpr uint32_t kMemCtlBase = 0x1F801000;
// A word starting at 0x1F80103D would already touch the byte at 0x1F801040, which belongs to the
// serial port.
constexpr uint32_t kMemCtlLastWordStart = 0x1F80103C;  // 32-bit accesses past it would leave the block
constexpr uint32_t kMemCtlEnd = 0x1F801040;
constexpr uint32_t kSioBase = 0x1F801040;
constexpr uint32_t kSioByteEnd = 0x1F801050;  // byte reads above it are open bus
constexpr uint32_t kSioEnd = 0x1F801060;
constexpr uint32_t kRamSizeReg = 0x1F801060;
constexpr uint32_t kIStat = 0x1F801070;
constexpr uint32_t kIMask = 0x1F801074;
constexpr uint32_t kDmaBase = 0x1F801080;
constexpr uint32_t kDmaEnd = 0x1F801100;
constexpr uint32_t kTimersEnd = 0x1F801130;
constexpr uint32_t kCdromBase = 0x1F801800;
constexpr uint32_t kCdromEnd = 0x1F801810;
constexpr uint32_t kGp0 = 0x1F801810;
constexpr uint32_t kGp1 = 0x1F801814;
constexpr uint32_t kMdecData = 0x1F801820;
constexpr uint32_t kMdecStatus = 0x1F801824;
constexpr uint32_t kMdecEnd = 0x1F801828;
constexpr uint32_t kSpuBase = 0x1F801C00;
constexpr uint32_t kSpuEnd = 0x1F802000;
constexpr uint32_t kExp2End = 0x1F803000;
constexpr uint32_t kDuartTxA = 0x1F802023;  // the debug terminal's transmit holding register
constexpr uint32_t kIrqBits = 0x7FF;
constexpr uint32_t kAllIrqLines = 0xFFFFFFFFu;
constexpr uint32_t kImaskCardBit = 1u << 7;

// The BIOS menu program's GP0 writer: when it runs unchanged from RAM its
// source register names the packet in RAM, which keys per-packet data.
constexpr uint32_t kScph1001Crc = 0x37157331;
constexpr uint32_t kMenuGp0StorePc = 0x80050B1C;
constexpr uint32_t kMenuGp0RamOffset = 0x00050B1C;
constexpr uint32_t kMenuGp0RomOffset = 0x00038B1C;

// Sixteen memory control words, the RAM size and the cache control make 18 words, or 72 bytes.
// Adding a register to BusRegisters means changing this and both snapshot functions together.
constexpr uint32_t kSnapshotWords = 18;

struct BusRegisters {
    uint32_t memory_control[16];
    uint32_t ram_size;
    uint32_t cache_control;
};

// The index names the slot the next write will fill, while the total keeps counting after the ring
// wraps, so a reader can tell how many records are valid.
struct ImaskTrace {
    PsxImaskTraceRecord ring[kPsxImaskTraceRecords];
    uint32_t index;
    uint64_t total;
    uint32_t bit7_set;
    uint32_t bit7_clear;
};

// The ring position is derived from total by masking, which needs a power-of-two ring size. The
// line buffer has one byte beyond its limit for the terminator.
struct TtyCapture {
    char ring[kPsxTtyRingBytes];
    uint64_t total;
    char line[kPsxTtyLineMax + 1];
    uint32_t line_len;
};

BusRegisters s_bus;
ImaskTrace s_imask_trace;
TtyCapture s_tty;
uint32_t s_bios_checksum = 0;

// Bit position of a narrow access inside its word: a byte at offset 3 gives 24, a halfword at
// offset 2 gives 16. A halfword looks at address bit 1 alone, so offset 1 lands in lane 0. Word
// accesses must not use the result, since a misaligned address would give a nonzero shift.
uint32_t lane_shift(uint32_t address, uint32_t bytes) {
    return (address & (bytes == 2 ? 2u : 3u)) * 8;
}
uint32_t lane_mask(uint32_t address, uint32_t bytes) {
    if (bytes == 4) return 0xFFFFFFFFu;
    return (bytes == 2 ? 0xFFFFu : 0xFFu) << lane_shift(address, bytes);
}
// Replaces just the addressed lanes. Writing byte 0xAB at offset 1 over 0x11223344 uses mask
// 0xFF00 and gives 0x1122AB44.
uint32_t merge_lanes(uint32_t old, uint32_t value, uint32_t address, uint32_t bytes) {
    uint32_t m = lane_mask(address, bytes);
    return (old & ~m) | ((value << lane_shift(address, bytes)) & m);
}
// Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t width_mask(uint32_t bytes) {
    return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

uint32_t open_bus_read() {
    g_io_openbus_reads++;
    return 0;
}
void open_bus_write() {
    g_io_openbus_writes++;
}

uint32_t read_i_stat() {
    // During a render pass the register is returned as it stands, without ticking the serial port,
    // so the read has no side effect on the guest machine.
    if (g_psx_render_pass_active) return i_stat;
    const uint32_t before = sio_cycles_to_irq(kAllIrqLines);
    sio_tick(0);
    if (sio_cycles_to_irq(kAllIrqLines) != before) psx_devices_rescan_needed();
    return i_stat;
}

// ---- read column of the dispatch table ----
// Registers whose reads change no device's next event: the memory control
// words, the interrupt registers (an I_STAT read that moves the serial port's
// acknowledge countdown asks for a rescan itself) and the DMA registers. Every
// other read may (a FIFO pops, a flag clears, a model flushes), so it asks
// for a rescan.
bool read_leaves_devices(uint32_t a) {
    if (a < kMemCtlEnd || (a & ~3u) == kIStat || (a & ~3u) == kIMask) return true;
    return a >= kDmaBase && a < kDmaEnd;
}

// Writes that change no device's next event: acknowledges in I_STAT (an
// I_MASK write may hand the serial port's card over).
bool write_leaves_devices(uint32_t a) {
    return (a & ~3u) == kIStat;
}

// A CD-ROM register access moves the CD-ROM's own event, and the DMA's
// only while a transfer from the drive is in flight.
void cdrom_accessed() {
    if (dma_cdrom_transfer_active()) return psx_devices_rescan_needed();
    psx_devices_cdrom_moved();
}

bool is_cdrom(uint32_t a) {
    return a >= kCdromBase && a < kCdromEnd;
}

// Narrow results are shifted down to bit 0 but not necessarily cut to width: a byte read at offset
// 1 of a control word holding 0x11223344 returns 0x112233. Code that needs the bare byte or
// halfword has to mask it, as mmio_read does for its trace.
uint32_t dispatch_read(uint32_t a, uint32_t n) {
    uint32_t s = lane_shift(a, n);
    uint32_t word_addr = a & ~3u;
    // There is no lower bound here, so the address must be at least kMemCtlBase; a smaller one
    // would wrap the subtraction and index outside the array.
    if (a < kMemCtlEnd) {
        if (n == 4 && a > kMemCtlLastWordStart) return open_bus_read();
        uint32_t word = s_bus.memory_control[(a - kMemCtlBase) / 4];
        return n == 4 ? word : word >> s;
    }
    if (a >= kSioBase && a < kSioEnd) {
        if (n != 1) return sio_read(a);
        if (a >= kSioByteEnd) return open_bus_read();
        return sio_read(word_addr) & 0xFF;
    }
    if (word_addr == kRamSizeReg) {
        if (n == 4) return a == kRamSizeReg ? s_bus.ram_size : open_bus_read();
        return s_bus.ram_size >> s;
    }
    if (word_addr == kIStat || word_addr == kIMask) {
        // A misaligned word or a halfword at offset 3 would run into the next register and is
        // treated as open bus. A halfword at offset 1 is accepted and reads lane 0.
        bool exact = (n == 4 && a == word_addr) || (n == 2 && (a & 3) <= 2) || n == 1;
        if (!exact) return open_bus_read();
        uint32_t value = word_addr == kIStat ? read_i_stat() : i_mask;
        return n == 4 ? value : value >> s;
    }
    if (a >= kDmaBase && a < kDmaEnd) return n == 4 ? dma_read(a) : dma_read(word_addr) >> s;
    if (a >= kDmaEnd && a < kTimersEnd) return n == 1 ? open_bus_read() : timers_read(a);
    if (a >= kCdromBase && a < kCdromEnd) {
        if (n == 2) return open_bus_read();
        // The 16-byte window repeats four registers, so 0x1F801805 reaches register 1.
        return cdrom_read(kCdromBase + (a & 3));
    }
    if (a == kGp0 && n == 4) return gpu_read_gpuread();
    if (a == kGp1 && n == 4) return gpu_read_gpustat();
    if (a >= kMdecData && a < kMdecEnd) {
        if (n == 4) return (a == kMdecData || a == kMdecStatus) ? mdec_read(a) : open_bus_read();
        return mdec_read(word_addr) >> s;
    }
    if (a >= kSpuBase && a < kSpuEnd) return n == 1 ? open_bus_read() : spu_read(a);
    if (a >= kSpuEnd && a < kExp2End) return n == 2 ? open_bus_read() : 0;
    return open_bus_read();
}

// ---- write column of the dispatch table ----
void acknowledge_i_stat(uint32_t a, uint32_t value, uint32_t n) {
    uint32_t v = n == 4 ? value : value << lane_shift(a, n);
    uint32_t m = lane_mask(a, n);
    uint32_t old = i_stat;
    // Writing 0 to a bit acknowledges it and writing 1 keeps it; no write can set a request. With
    // 0x009 pending, a word write of 0xFFFFFFFE leaves 0x008. The lane mask protects the rest, so
    // a byte write of 0 at offset 0 clears bits 0 to 7 and leaves 8 to 10.
    i_stat = old ^ (old & ~v & m & kIrqBits);
    // Counts the change from pending to clear, so acknowledging an already clear VBlank adds
    // nothing.
    if ((old & 1) && !(i_stat & 1)) g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

uint32_t gp0_source() {
    if (!debug_cpu_ptr || g_debug_last_store_pc != kMenuGp0StorePc) return kGp0;
    if (!memory_bios_is_scph1001()) return kGp0;
    // The instruction in RAM must still equal the ROM's copy; otherwise another program may occupy
    // that address and the register would mean something else.
    if (psx_le_load(g_psx_ram + kMenuGp0RamOffset, 4) != psx_le_load(g_psx_rom + kMenuGp0RomOffset, 4))
        return kGp0;
    // The mask strips the segment bits and aligns to a word: a register holding 0x80100004 yields
    // 0x00100000. An address outside the mod GPU memory is then folded into the RAM size in force,
    // so mirrors of one packet share a key.
    uint32_t source = (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFFFC;
    if (!psx_mod_gpu_dma_memory_contains(source, 4)) source = source & g_psx_ram_mask & 0x7FFFFF;
    return source;
}

void dispatch_write(uint32_t a, uint32_t value, uint32_t n) {
    uint32_t s = lane_shift(a, n);
    uint32_t word_addr = a & ~3u;
    uint32_t v = value & width_mask(n);
    if (a < kMemCtlEnd) {
        uint32_t& word = s_bus.memory_control[(a - kMemCtlBase) / 4];
        if (n == 4) {
            if (a > kMemCtlLastWordStart) return open_bus_write();
            word = v;
        } else {
            word = merge_lanes(word, v, a, n);
        }
        return;
    }
    if (a >= kSioBase && a < kSioEnd) return sio_write(n == 1 ? word_addr : a, v);
    if (word_addr == kRamSizeReg) {
        if (n == 4) {
            if (a != kRamSizeReg) return open_bus_write();
            s_bus.ram_size = v;
        } else {
            s_bus.ram_size = merge_lanes(s_bus.ram_size, v, a, n);
        }
        return;
    }
    if (word_addr == kIStat) return acknowledge_i_stat(a, v, n);
    if (word_addr == kIMask) {
        uint32_t placed = n == 4 ? v : v << s;
        // The value is moved into its lanes first, because the mask function expects value and
        // mask in register position.
        return interrupt_write_mask_masked(placed, lane_mask(a, n), 8 * n);
    }
    if (a >= kDmaBase && a < kDmaEnd) {
        if (n == 4) return dma_write(a, v);
        return dma_write_masked(word_addr, v << s, lane_mask(a, n));
    }
    if (a >= kDmaEnd && a < kTimersEnd) {
        if (n != 1) return timers_write(a, v);
        // A byte write becomes a whole-register write, with the other lanes taken from a read made
        // just before it.
        return timers_write(word_addr, merge_lanes(timers_read(word_addr), v, a, 1));
    }
    if (a >= kCdromBase && a < kCdromEnd) {
        if (n == 2) return open_bus_write();
        return cdrom_write(kCdromBase + (a & 3), static_cast<uint8_t>(v));  // byte registers
    }
    if (a == kGp0 && n == 4) {
        // The source is set again for each word and before the word goes out, so that an earlier
        // word's source is not carried over to this one.
        gpu_set_gp0_source(gp0_source());
        return gpu_write_gp0(v);
    }
    if (a == kGp1 && n == 4) return gpu_write_gp1(v);
    if (a >= kMdecData && a < kMdecEnd) {
        if (n == 4) return (a == kMdecData || a == kMdecStatus) ? mdec_write(a, v) : open_bus_write();
        return mdec_write(word_addr, merge_lanes(mdec_read(word_addr), v, a, n));
    }
    if (a >= kSpuBase && a < kSpuEnd) return n == 1 ? open_bus_write() : spu_write(a, v);
    if (a >= kSpuEnd && a < kExp2End) {
        if (n == 2) open_bus_write();
        // No DUART is fitted, but a byte written to its transmit register
        // is what a console-output routine prints: the capture takes it.
        if (n == 1 && a == kDuartTxA) psx_guest_tty_putchar(int(v));
        return;
    }
    open_bus_write();
}

// I_STAT changes only at device events, so while none comes due the devices
// need not be caught up for it, unless the serial port, which an I_STAT read
// ticks, is busy.
bool untimed_i_stat_read(uint32_t a) {
    return (a & ~3u) == kIStat && sio_i_stat_read_untimed() && psx_devices_sync_deferrable();
}

// The CD-ROM's interrupt flag (register 3, the usual poll of a drive
// driver) changes only at the drive's events: while none comes due and the
// drive raises nothing between events, its read moves no event and the
// devices stay where the last sync left them.
bool untimed_cdrom_irq_read(uint32_t a, uint32_t n) {
    return a == kCdromBase + 3 && n == 1 && cdrom_irq_read_untimed() && !dma_cdrom_transfer_active() &&
           psx_devices_sync_deferrable();
}

uint32_t mmio_read(uint32_t a, uint32_t n) {
    // A refused read returns before the sync, the counters and the trace, so it leaves no mark on
    // the guest's state.
    if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(a, n)) return 0;
    // Decided before the dispatch and reused after it, because the access itself may change the
    // conditions being tested.
    const bool untimed_cdrom = untimed_cdrom_irq_read(a, n);
    if (!untimed_cdrom && !untimed_i_stat_read(a)) psx_devices_mmio_sync();
    g_mmio_access_count++;
    // Adding the watch value avoids a branch: the count stays put while the watch is 0.
    g_shadow_mmio_hits += g_shadow_mmio_watch;
    uint32_t value = dispatch_read(a, n);
    if (is_cdrom(a)) {
        if (!untimed_cdrom) cdrom_accessed();
    } else if (!read_leaves_devices(a)) {
        psx_devices_rescan_needed();
    }
    debug_server_trace_mmio_read(a, value & width_mask(n), n);
    return value;
}

// A CD-ROM index write (the usual start of a status poll) selects the
// registers the next accesses reach and nothing else: unless the drive must
// see it at its cycle or a CD-ROM transfer waits on the drive, the devices
// stay where they are and no event moves.
bool untimed_cdrom_index_write(uint32_t a, uint32_t n) {
    return a == kCdromBase && n == 1 && cdrom_index_write_untimed() && !dma_cdrom_transfer_active() &&
           psx_devices_sync_deferrable();
}

void mmio_write(uint32_t a, uint32_t value, uint32_t n) {
    const bool untimed = untimed_cdrom_index_write(a, n);
    if (!untimed) psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += g_shadow_mmio_watch;
    // Traced ahead of the dispatch, so the entry precedes whatever the write sets off. A read is
    // traced afterwards, when its value is known.
    debug_server_trace_mmio_write(a, value & width_mask(n), n);
    dispatch_write(a, value, n);
    if (untimed) return;
    if (is_cdrom(a)) {
        cdrom_accessed();
    } else if (!write_leaves_devices(a)) {
        psx_devices_rescan_needed();
    }
}

[[noreturn]] void bios_load_failed() {
    fflush(stderr);
    exit(1);
}

// Only a regular file is opened: a FIFO under the BIOS's name must not hang
// the start.
void load_bios(const char* path) {
    uint64_t size = 0;
    const int fd = plat_open_regular_file(path, &size, nullptr);
    if (fd < 0) {
        fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", path);
        bios_load_failed();
    }
    // A file larger than the ROM is accepted and its first kPsxRomBytes bytes are used; a shorter
    // one fails without being read.
    const bool read = size >= kPsxRomBytes && plat_read_exact(fd, 0, g_psx_rom, kPsxRomBytes);
    close(fd);
    if (!read) {
        fprintf(stderr, "FATAL: BIOS file %s is %llu bytes (expected %d)\n", path, (unsigned long long)size,
                (int)kPsxRomBytes);
        bios_load_failed();
    }
    // A sum of little-endian words that wraps at 32 bits. It is separate from the CRC that
    // memory_bios_is_scph1001 compares.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kPsxRomBytes; i += 4) sum += psx_le_load(g_psx_rom + i, 4);
    s_bios_checksum = sum;
}

void tty_flush_line() {
    s_tty.line[s_tty.line_len] = '\0';
    fprintf(stderr, "tty: %s\n", s_tty.line);
    s_tty.line_len = 0;
}
}  // namespace

extern "C" {

// The four spare bytes, here and in the two arrays below, keep a word access that starts on the
// last byte inside the array.
alignas(64) uint8_t g_psx_ram[kPsxRamBacking + 4];
alignas(64) uint8_t g_psx_scratchpad[kPsxScratchpadBytes + 4];
alignas(64) uint8_t g_psx_rom[kPsxRomBytes + 4];
uint32_t i_stat = 0;
uint32_t* g_memory_sr_ptr = nullptr;
uint32_t i_mask = 0;

uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint32_t g_shadow_mmio_watch = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_vblank_ack_count = 0;

void memory_init(const char* bios_path) {
    // Comes first so that the size handed to the instruction cache below is the one in force for
    // this boot.
    psx_ram_apply_size_request();
    // Whole pages are dropped rather than written: a first boot leaves the
    // 8 MiB backing untouched until the guest uses it.
    plat_zero_memory(g_psx_ram, sizeof(g_psx_ram));
    psx_icache_attach_ram(g_psx_ram, g_psx_ram_size);
    memory_access_reset_low_ram();
    memset(g_psx_scratchpad, 0, sizeof(g_psx_scratchpad));
    memset(s_bus.memory_control, 0, sizeof(s_bus.memory_control));
    s_bus.ram_size = 0;  // the cache-control register survives a restart
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    dirty_ram_text_image_forget();
    psx_kernel_bless_reset_for_boot();
    // Does not return if the BIOS cannot be loaded: the process exits with status 1.
    load_bios(bios_path);
}

uint32_t mmio_read32(uint32_t address) {
    return mmio_read(address, 4);
}
uint32_t mmio_read16(uint32_t address) {
    return mmio_read(address, 2);
}
uint32_t mmio_read8(uint32_t address) {
    return mmio_read(address, 1);
}
void mmio_write32(uint32_t address, uint32_t value) {
    mmio_write(address, value, 4);
}
void mmio_write16(uint32_t address, uint32_t value) {
    mmio_write(address, value, 2);
}
void mmio_write8(uint32_t address, uint32_t value) {
    mmio_write(address, value, 1);
}

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t size) {
    if (size == 4) return mmio_write32(address, value);
    if (size == 2) return mmio_write16(address, value);
    if (size == 1) mmio_write8(address, value);
}

// Takes a physical address. The GPU arena is tested first; after it the tests rise through the
// address space, so their order matters where a test gives just an upper bound.
uint32_t memory_region_load(uint32_t p, uint32_t n) {
    if (p >= kGpuDmaArenaPhys && p < kGpuDmaArenaPhys + kGpuDmaArenaBytes) {
        uint32_t off = p - kGpuDmaArenaPhys;
        return mod_memory_gpu_arena_holds(off, n) ? psx_le_load(g_mod_gpu_dma_arena + off, n) : 0;
    }
    if (p < kModArenaPhys) return 0;
    if (p < kPsxScratchpadBase) {
        uint32_t off = p - kModArenaPhys;
        if (mod_memory_arena_holds(off, n)) return psx_le_load(g_mod_arena + off, n);
        // An unbacked mod address reads as all ones in the access width, 0xFF for a byte, except
        // that it reads 0 while the source GPU runtime is active.
        return source_gpu_runtime_active() ? 0 : width_mask(n);
    }
    if (p < kPsxScratchpadBase + kPsxScratchpadBytes)
        return psx_le_load(g_psx_scratchpad + (p - kPsxScratchpadBase), n);
    if (p >= kPsxIoBase && p < kPsxIoEnd) return mmio_read(p, n);
    if (p >= kPsxRomBase && p < kPsxRomBase + kPsxRomBytes)
        return psx_le_load(g_psx_rom + (p - kPsxRomBase), n);
    return 0;
}

// Mirrors memory_region_load, except that ROM has no branch here: a store to it falls through the
// last test and is dropped, like one to an unmapped address.
void memory_region_store(uint32_t p, uint32_t v, uint32_t n, int invalidate_precision) {
    if (p >= kGpuDmaArenaPhys && p < kGpuDmaArenaPhys + kGpuDmaArenaBytes) {
        uint32_t off = p - kGpuDmaArenaPhys;
        if (mod_memory_gpu_arena_holds(off, n)) psx_le_store(g_mod_gpu_dma_arena + off, v, n);
        return;
    }
    if (p < kModArenaPhys) return;
    if (p < kPsxScratchpadBase) {
        uint32_t off = p - kModArenaPhys;
        if (mod_memory_arena_holds(off, n)) psx_le_store(g_mod_arena + off, v, n);
        return;
    }
    if (p < kPsxScratchpadBase + kPsxScratchpadBytes) {
        if (invalidate_precision) pgxp_invalidate_word(p);
        psx_le_store(g_psx_scratchpad + (p - kPsxScratchpadBase), v, n);
        return;
    }
    if (p >= kPsxIoBase && p < kPsxIoEnd) mmio_write(p, v, n);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits) {
    uint32_t old = i_mask;
    // Takes the masked bits from value and the others from old. With 0x489 in place, a byte write
    // of 0x01 with mask 0xFF gives 0x401. Bits above the 11 interrupt lines are discarded.
    uint32_t now = (old ^ ((value ^ old) & mask)) & kIrqBits;
    PsxImaskTraceRecord& r = s_imask_trace.ring[s_imask_trace.index];
    r.before = old;
    r.after = now;
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width_bits = (uint8_t)width_bits;
    r.bit7_up = !(old & kImaskCardBit) && (now & kImaskCardBit);
    r.bit7_down = (old & kImaskCardBit) && !(now & kImaskCardBit);
    r.in_exception = psx_get_in_exception() != 0;
    i_mask = now;
    s_imask_trace.bit7_set += r.bit7_up;
    s_imask_trace.bit7_clear += r.bit7_down;
    s_imask_trace.total++;
    s_imask_trace.index = (s_imask_trace.index + 1) % kPsxImaskTraceRecords;
    // Runs after i_mask holds the new value, and gets both values so that it can see which bits
    // changed.
    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

int memory_bios_is_scph1001(void) {
    // The CRC comes from the BIOS image description, not from the bytes in g_psx_rom; without a
    // description the answer is 0.
    return psx_bios_image && psx_bios_image->words[kBiosImageCrc32] == kScph1001Crc;
}

uint32_t memory_get_bios_checksum(void) {
    return s_bios_checksum;
}
void memory_set_sr_ptr(uint32_t* sr) {
    g_memory_sr_ptr = sr;
}
uint32_t memory_get_sr(void) {
    return g_memory_sr_ptr ? *g_memory_sr_ptr : 0;
}
uint32_t memory_get_cache_control(void) {
    return s_bus.cache_control;
}
void memory_set_cache_control(uint32_t value) {
    s_bus.cache_control = value;
}
uint32_t memory_get_imask_bit7_set_count(void) {
    return s_imask_trace.bit7_set;
}
uint32_t memory_get_imask_bit7_clear_count(void) {
    return s_imask_trace.bit7_clear;
}

// Hands out the live ring, not a copy, so later mask writes show through it. Once total reaches
// the ring size, the oldest record sits at the returned index; before that, the valid records are
// those from 0 up to the index.
const PsxImaskTraceRecord* memory_get_imask_trace(uint32_t* out_index, uint64_t* out_total) {
    if (out_index) *out_index = s_imask_trace.index;
    if (out_total) *out_total = s_imask_trace.total;
    return s_imask_trace.ring;
}

uint8_t* memory_get_ram_ptr(void) {
    return g_psx_ram;
}
uint8_t* memory_get_scratchpad_ptr(void) {
    return g_psx_scratchpad;
}

uint32_t memory_control_snapshot_bytes(void) {
    return kSnapshotWords * 4;
}

// The caller provides 72 bytes: control words at 0 to 63, RAM size at 64, cache control at 68.
void memory_control_snapshot_write(uint8_t* out) {
    if (!out) return;
    for (uint32_t i = 0; i < 16; i++) psx_le_store(out + 4 * i, s_bus.memory_control[i], 4);
    psx_le_store(out + 64, s_bus.ram_size, 4);
    psx_le_store(out + 68, s_bus.cache_control, 4);
}

int memory_control_snapshot_read(const uint8_t* in, uint32_t size) {
    // Checked before any register is assigned, so a refused snapshot leaves them untouched.
    if (!in || size != kSnapshotWords * 4) return 0;
    for (uint32_t i = 0; i < 16; i++) s_bus.memory_control[i] = psx_le_load(in + 4 * i, 4);
    s_bus.ram_size = psx_le_load(in + 64, 4);
    s_bus.cache_control = psx_le_load(in + 68, 4);
    return 1;
}

void psx_guest_tty_putchar(int c) {
    char ch = (char)c;
    // The ring keeps the raw stream, including the carriage returns and newlines that are left out
    // of the line buffer.
    s_tty.ring[s_tty.total & (kPsxTtyRingBytes - 1)] = ch;
    s_tty.total++;
    if (ch == '\n') return tty_flush_line();
    // An overlong line is printed in pieces: the full buffer goes out first, and the current
    // character starts the next piece.
    if (s_tty.line_len >= kPsxTtyLineMax) {
        tty_flush_line();
        if (ch != '\r') s_tty.line[s_tty.line_len++] = ch;
        return;
    }
    if (ch != '\r') s_tty.line[s_tty.line_len++] = ch;
}

// Copies the newest characters, oldest first, and returns their count without adding a terminator.
// With 10 written and room for 4, it copies numbers 6 to 9. A null out still reports the count.
uint32_t psx_guest_tty_snapshot(char* out, uint32_t capacity, uint64_t* out_total) {
    uint64_t n = capacity;
    if (n > kPsxTtyRingBytes) n = kPsxTtyRingBytes;
    if (n > s_tty.total) n = s_tty.total;
    if (out) {
        uint64_t first = s_tty.total - n;
        for (uint64_t i = 0; i < n; i++) out[i] = s_tty.ring[(first + i) & (kPsxTtyRingBytes - 1)];
    }
    if (out_total) *out_total = s_tty.total;
    return (uint32_t)n;
}

void psx_guest_tty_reset(void) {
    // Zeroing the total is enough to hide the old ring contents, since a snapshot is limited by
    // it. An unfinished line is dropped unprinted.
    s_tty.total = 0;
    s_tty.line_len = 0;
}

}  // extern "C"
