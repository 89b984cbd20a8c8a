/*
 * Puts the CPU record into its reset state and converts it to and from a fixed little-endian
 * section for saved state. Writing and reading walk the same offset constants, so the two must
 * change together. Validation looks only at the section's bytes, and reading runs it before the
 * first field is touched. The memory entry points are not part of the section, so a record must go
 * through cpu_state_init before a section is read into it.
 */
#include "runtime/machine/cpu_state.h"

#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {
constexpr uint32_t kResetVector = 0xBFC00000;
constexpr uint32_t kSrBootstrapVectors = 0x00400000;

// Section layout: the register file block, then the host timing block.
constexpr uint32_t kRegisterBlockBytes = 524;  // gpr .. gte_ctrl
// The section drops the record's padding at 524, so from here on its offsets no longer follow the
// record's and each field is copied by name.
constexpr uint32_t kTimingOffset = 524;        // muldiv_ready, gte_ready
constexpr uint32_t kScoreboardOffset = 540;    // read_absorb .. load_delay_pending
// One byte for each of registers 0 to 31 and one for the no-register slot make 33: 540 + 33 = 573
// here, then 574, 575, 576, 580, 584 and 588, ending at 592.
constexpr uint32_t kAbsorbWhich = kScoreboardOffset + 33;
constexpr uint32_t kFudge = kAbsorbWhich + 1;
constexpr uint32_t kTimingTarget = kFudge + 1;
constexpr uint32_t kTimingAbsorb = kTimingTarget + 1;
constexpr uint32_t kDelayReg = kTimingAbsorb + 4;
constexpr uint32_t kDelayValue = kDelayReg + 4;
constexpr uint32_t kDelayPending = kDelayValue + 4;
static_assert(kDelayPending + 4 == kCpuStateSectionBytes, "CPU section size");
static_assert(offsetof(CPUState, pad0) == kRegisterBlockBytes, "register block ends at the padding");

uint64_t le64(const uint8_t* p) {
    return psx_le_load(p, 4) | (uint64_t)psx_le_load(p + 4, 4) << 32;
}
void put64(uint8_t* p, uint64_t v) {
    psx_le_store(p, (uint32_t)v, 4);
    psx_le_store(p + 4, (uint32_t)(v >> 32), 4);
}
}  // namespace

extern "C" {

void cpu_state_init(CPUState* cpu) {
    memset(cpu, 0, sizeof(*cpu));
    cpu->load_timing_target = kCpuNoRegister;
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    cpu->pc = kResetVector;
    cpu->cop0[kCop0Sr] = kSrBootstrapVectors;
}

uint32_t cpu_state_section_bytes(void) {
    return kCpuStateSectionBytes;
}

uint32_t cpu_state_section_write(const CPUState* cpu, uint8_t* out) {
    if (!cpu || !out) return 0;
    // gpr, pc, hi, lo, cop0, gte_data and gte_ctrl are one run of words at the record's start.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(cpu);
    // The copy by words relies on this block being a multiple of four bytes long; storing through
    // psx_le_store gives the same section whatever the host's byte order.
    for (uint32_t i = 0; i < kRegisterBlockBytes; i += 4) {
        uint32_t word;
        memcpy(&word, base + i, 4);
        psx_le_store(out + i, word, 4);
    }
    put64(out + kTimingOffset, cpu->muldiv_ready);
    put64(out + kTimingOffset + 8, cpu->gte_ready);
    memcpy(out + kScoreboardOffset, cpu->read_absorb, sizeof(cpu->read_absorb));
    out[kAbsorbWhich] = cpu->read_absorb_which;
    out[kFudge] = cpu->read_fudge;
    out[kTimingTarget] = cpu->load_timing_target;
    psx_le_store(out + kTimingAbsorb, cpu->load_timing_absorb, 4);
    psx_le_store(out + kDelayReg, cpu->load_delay_reg, 4);
    psx_le_store(out + kDelayValue, cpu->load_delay_value, 4);
    psx_le_store(out + kDelayPending, cpu->load_delay_pending, 4);
    return kCpuStateSectionBytes;
}

int cpu_state_section_validate(const uint8_t* in, uint32_t size) {
    if (!in || size != kCpuStateSectionBytes) return 0;
    // kCpuNoRegister itself passes, since read_absorb has a slot for it; a larger number names no
    // slot.
    if (in[kAbsorbWhich] > kCpuNoRegister || in[kFudge] > kCpuNoRegister ||
        in[kTimingTarget] > kCpuNoRegister)
        return 0;
    uint32_t reg = psx_le_load(in + kDelayReg, 4);
    uint32_t pending = psx_le_load(in + kDelayPending, 4);
    if (reg > 31 || pending > 1) return 0;
    // A pending load must name a destination other than register 0: register 5 pending passes,
    // register 0 pending is refused, and register 0 with nothing pending is the state after
    // cpu_state_init.
    return !(pending == 1 && reg == 0);
}

int cpu_state_section_read(CPUState* cpu, const uint8_t* in, uint32_t size) {
    if (!cpu || !cpu_state_section_validate(in, size)) return 0;
    uint8_t* base = reinterpret_cast<uint8_t*>(cpu);
    for (uint32_t i = 0; i < kRegisterBlockBytes; i += 4) {
        uint32_t word = psx_le_load(in + i, 4);
        memcpy(base + i, &word, 4);
    }
    cpu->muldiv_ready = le64(in + kTimingOffset);
    cpu->gte_ready = le64(in + kTimingOffset + 8);
    memcpy(cpu->read_absorb, in + kScoreboardOffset, sizeof(cpu->read_absorb));
    cpu->read_absorb_which = in[kAbsorbWhich];
    cpu->read_fudge = in[kFudge];
    cpu->load_timing_target = in[kTimingTarget];
    cpu->load_timing_absorb = psx_le_load(in + kTimingAbsorb, 4);
    cpu->load_delay_reg = psx_le_load(in + kDelayReg, 4);
    cpu->load_delay_value = psx_le_load(in + kDelayValue, 4);
    cpu->load_delay_pending = psx_le_load(in + kDelayPending, 4);
    gte_precision_timeline_invalidate();
    return 1;
}

}  // extern "C"
