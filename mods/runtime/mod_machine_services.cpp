/*
 * Lets mods call guest functions, write guest RAM and drive the sound, graphics and disc devices
 * from host code. The entries that act on the machine do nothing while psx_mod_host_output_scope()
 * is non-zero; the two that only read sound state answer regardless. Guest calls meet in
 * guest_call, which puts the caller's registers back, and the uncharged forms wrap it to put the
 * cycle count and pipeline timing back as well.
 */
#include "mods/runtime/mod_machine_services.h"

#include <cstddef>
#include <cstring>

#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_hooks.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma_engines.h"

namespace {

// Drops the segment bits, so 0x80010000 and 0xA0010000 both become physical 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kLastGuestAddress = 0xBFFFFFFFu;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6;
constexpr uint32_t kSpuControl = 0x1F801DAA;
constexpr uint16_t kSpuTransferMode = 0x30;
constexpr uint16_t kSpuDmaWrite = 0x20;
constexpr uint32_t kSpuLastAddress = 0x7FFFF;
constexpr uint32_t kSpuMaxLength = 0x80000;
constexpr uint32_t kSectorBytes = 2048;
// The largest count whose byte length still fits in 32 bits: 0x1FFFFF * 2048 is 0xFFFFF800, and
// one sector more would wrap to 0.
constexpr uint32_t kMaxResidentSectors = 0x1FFFFF;

// A KUSEG, KSEG0 or KSEG1 range that lies in guest RAM (checked in 64 bits).
bool in_ram(uint32_t address, uint64_t length) {
    // Needed before the mask: 0xC0000000 would otherwise fold to physical 0 and pass for RAM.
    if (address > kLastGuestAddress) return false;
    const uint64_t phys = address & kPhysicalMask;
    // A zero length passes as long as the start lies in RAM.
    return phys < g_psx_ram_size && phys + length <= g_psx_ram_size;
}

// Runs a guest function in the middle of whatever the guest was doing. The general registers, pc,
// hi and lo are put back afterwards; what the function wrote to memory stays. A result of 0 may
// also mean that the call was refused.
uint32_t guest_call(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                    uint32_t a2, uint32_t a3) {
    if (!cpu || psx_mod_host_output_scope()) return 0;
    uint32_t gpr[32];
    std::memcpy(gpr, cpu->gpr, sizeof gpr);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    // By the MIPS calling convention registers 4 to 7 carry the first four arguments and 31 the
    // return address. Nothing is placed on the stack, so a function with more arguments cannot be
    // called this way.
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    fntrace_record(cpu, address);  // a call the mod makes: the dispatch hook sees it as any other
    psx_dispatch_call(cpu, address, return_address);
    psx_snapshot_host_call_end();
    // Register 2 holds the return value and must be read before the copy below overwrites it.
    const uint32_t result = cpu->gpr[2];
    std::memcpy(cpu->gpr, gpr, sizeof gpr);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    return result;
}

// The pipeline timing of the CPU record: multiply/divide and GTE busy
// times, the load scoreboard and its indexes.
constexpr size_t kTimingStart = offsetof(CPUState, muldiv_ready);
// The saved block is every byte between the two members, so it depends on their order in CPUState.
// A member added between them is saved and restored too.
constexpr size_t kTimingEnd = offsetof(CPUState, load_delay_reg);

// The outputs are zeroed first, so a refused call reports no overrun and no cycles.
uint32_t uncharged_call(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                        uint32_t a2, uint32_t a3, uint32_t cycle_limit, int32_t* overrun, uint64_t* cycles) {
    if (overrun) *overrun = 0;
    if (cycles) *cycles = 0;
    if (!cpu || psx_mod_host_output_scope()) return 0;
    unsigned char timing[kTimingEnd - kTimingStart];
    std::memcpy(timing, reinterpret_cast<const unsigned char*>(cpu) + kTimingStart, sizeof timing);
    PsxCycleFreezeRecord record;
    const bool opened = psx_cycle_uncharged_begin(&record, cycle_limit) != 0;
    const uint32_t result = guest_call(cpu, address, return_address, a0, a1, a2, a3);
    // When the uncharged span could not be opened, the guest function has still run, as an
    // ordinary call. Its result is returned, but there is no record to close and no timing to put
    // back.
    if (!opened) return result;
    const uint64_t ran = psx_cycle_uncharged_counted();
    const bool restored = psx_cycle_uncharged_end(&record) != 0;
    // The pipeline timing goes back only together with the cycle count. If the count was not
    // restored, the timing stays as the call left it and overrun reports 1.
    if (restored) std::memcpy(reinterpret_cast<unsigned char*>(cpu) + kTimingStart, timing, sizeof timing);
    if (overrun) *overrun = restored ? 0 : 1;
    if (cycles) *cycles = ran;
    return result;
}

// Carries the arguments through the drive's untyped context pointer.
struct ResidentCopy {
    uint32_t destination;
    const uint8_t* data;
    uint32_t count;
    uint32_t lba;
};

int copy_resident(void* context) {
    const auto* c = static_cast<const ResidentCopy*>(context);
    // Tested again because the copy runs when the drive calls it, not when the read was requested.
    if (psx_mod_host_output_scope()) return 0;
    return dma_host_cdrom_write(c->destination, c->data, c->count * kSectorBytes, int32_t(c->lba));
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    return guest_call(cpu, address, return_address, a0, a1, a2, a3);
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int32_t* overrun) {
    return uncharged_call(cpu, address, return_address, a0, a1, a2, a3, cycle_limit, overrun, nullptr);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int32_t* overrun, uint64_t* cycles) {
    return uncharged_call(cpu, address, return_address, a0, a1, a2, a3, cycle_limit, overrun, cycles);
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t* data, uint32_t length, int32_t tag) {
    if (psx_mod_host_output_scope()) return 0;
    return dma_host_cdrom_write(address, data, length, tag);
}

int psx_mod_host_write_ram(uint32_t address, const uint8_t* data, int32_t length) {
    // Null data is accepted only with length 0, which writes nothing and gives 1 if the address is
    // in RAM.
    if (psx_mod_host_output_scope() || length < 0 || (!data && length != 0)) return 0;
    if (!in_ram(address, uint64_t(length))) return 0;
    uint32_t at = address;
    const uint8_t* p = data;
    uint32_t left = uint32_t(length);
    // Bytes up to a word boundary, then whole words, then the rest. Six bytes at 0x80010003 become
    // one byte there, one word at 0x80010004 and one byte at 0x80010008.
    for (; left && (at & 3u); --left) psx_host_write_byte(at++, *p++);
    for (; left >= 4; left -= 4, at += 4, p += 4)
        psx_host_write_word(at, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    for (; left; --left) psx_host_write_byte(at++, *p++);
    return 1;
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_source, uint32_t length, int stop) {
    if (psx_mod_host_output_scope() || (guest_source & 3u) || (length & 3u) || (spu_address & 7u)) return 0;
    if (spu_address > kSpuLastAddress || length > kSpuMaxLength || !in_ram(guest_source, length)) return 0;
    // The register counts in units of 8 bytes, hence the alignment test above: address 0x1000 is
    // written as 0x200.
    spu_write(kSpuTransferAddress, spu_address / 8);
    // Keeps the other control bits and clears the transfer mode. A control value of 0xC030 gives
    // 0xC000 here and 0xC020 for the upload. With stop set, 0xC000 is written at the end;
    // otherwise the DMA write mode stays on.
    const uint16_t control = spu_ctrl_read() & uint16_t(~kSpuTransferMode);
    spu_write(kSpuControl, control | kSpuDmaWrite);
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_mod_read_word(guest_source + i));
    if (stop) spu_write(kSpuControl, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t guest_source) {
    if (w < 1 || w > 1024 || h < 1 || h > 512 || x > 1023 || y > 511 || (guest_source & 3u)) return 0;
    if (psx_mod_host_output_scope()) return 0;
    // Two 16-bit pixels go into a word, rounded up: a 3 by 3 image has 9 pixels and takes 5 words,
    // the last half used.
    const uint32_t words = (w * h + 1) / 2;
    if (!in_ram(guest_source, uint64_t(words) * 4)) return 0;
    gpu_set_gp0_source(guest_source);
    gpu_write_gp1(0x04000000);  // DMA direction off
    gpu_write_gp0(0x01000000);  // clear the texture cache
    // After this command GP0 expects the position, the size and then exactly the computed number
    // of data words. With fewer, it would take later commands for pixels.
    gpu_write_gp0(0xA0000000);  // copy to VRAM
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(w | h << 16);
    for (uint32_t i = 0; i < words; ++i) {
        gpu_set_gp0_source(guest_source + i * 4);
        gpu_write_gp0(psx_mod_read_word(guest_source + i * 4));
    }
    // Small images leave the direction off: 5 by 6 pixels make 15 words and skip this, while 16
    // words or more switch it.
    if (words > 15) gpu_write_gp1(0x04000002);  // DMA direction CPU to GP0
    return 1;
}

int psx_mod_resident_cd_read(uint32_t guest_destination, const uint8_t* data, uint32_t lba, uint32_t count) {
    // A count of at least 1 also keeps count - 1 below from wrapping. With 3 sectors the last one
    // starts at byte 4096 of the data.
    if (count < 1 || count > kMaxResidentSectors || !data || (guest_destination & 3u)) return 0;
    if (psx_mod_host_output_scope()) return 0;
    // A local whose address is handed to the drive, so it is valid only until this function
    // returns.
    ResidentCopy copy{guest_destination, data, count, lba};
    // The drive checks the last of the sectors against the disc's own.
    return cdrom_resident_complete_read(lba, count, data + size_t(count - 1) * kSectorBytes, copy_resident, &copy);
}

// No length is passed on, so the caller's buffer must hold as much as the drive reads for one
// sector.
int psx_mod_resident_cd_sector(uint32_t lba, const void* sector) {
    if (!sector || psx_mod_host_output_scope()) return 0;
    return cdrom_resident_feed_sector(lba, static_cast<const uint8_t*>(sector));
}

int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_register_sample_bank(bank, static_cast<const uint8_t*>(adpcm), length);
}

uint32_t psx_mod_spu_sample_bank_epoch(void) {
    return spu_sample_bank_epoch();
}

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* registers, uint32_t mode) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_play(voice, bank, registers, mode);
}

// Returns nothing, so a caller cannot tell that the request was ignored and the voices were left
// as they were.
void psx_mod_spu_private_voice_stop(uint32_t mask) {
    if (psx_mod_host_output_scope()) return;
    spu_private_voice_stop(mask);
}

int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_volume(voice, left, right);
}

uint32_t psx_mod_spu_private_voice_active(void) {
    return spu_private_voice_active();
}

}  // extern "C"
