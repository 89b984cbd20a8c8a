/*
 * Pins the byte layout of CPUState, its contents right after cpu_state_init, and its saved form.
 * The record takes 648 bytes in memory but 592 in a section, because the six entry-point pointers
 * and the two pad words are left out. The CpuSection fixture fills a record with recognisable
 * values and serializes it; its tests then read that section back or patch copies of it. Section
 * offsets therefore equal struct offsets only up to the end of the register block.
 */
#include "runtime/machine/cpu_state.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"

namespace {

struct FieldLayout {
    const char* name;
    size_t offset;
    size_t size;
    size_t expected_offset;
    size_t expected_size;
};

// The first three values come from the compiled struct, the last two are literals. sizeof does not
// evaluate its operand, so the null pointer is not dereferenced.
#define FIELD(f, off, sz) \
    { #f, offsetof(CPUState, f), sizeof(((CPUState*)nullptr)->f), off, sz }

TEST(CpuStateLayout, EveryFieldSitsAtItsInterfaceOffset) {
    // The rows are contiguous, as in 592 + 33 = 625 for read_absorb_which, and the last ends at
    // 644 + 4 = 648. That leaves no hidden padding, which the byte comparisons further down depend
    // on.
    const FieldLayout fields[] = {
        FIELD(gpr, 0, 128),
        FIELD(pc, 128, 4),
        FIELD(hi, 132, 4),
        FIELD(lo, 136, 4),
        FIELD(cop0, 140, 128),
        FIELD(gte_data, 268, 128),
        FIELD(gte_ctrl, 396, 128),
        FIELD(pad0, 524, 4),
        FIELD(read_word, 528, 8),
        FIELD(write_word, 536, 8),
        FIELD(read_half, 544, 8),
        FIELD(write_half, 552, 8),
        FIELD(read_byte, 560, 8),
        FIELD(write_byte, 568, 8),
        FIELD(muldiv_ready, 576, 8),
        FIELD(gte_ready, 584, 8),
        FIELD(read_absorb, 592, 33),
        FIELD(read_absorb_which, 625, 1),
        FIELD(read_fudge, 626, 1),
        FIELD(load_timing_target, 627, 1),
        FIELD(load_timing_absorb, 628, 4),
        FIELD(load_delay_reg, 632, 4),
        FIELD(load_delay_value, 636, 4),
        FIELD(load_delay_pending, 640, 4),
        FIELD(pad1, 644, 4),
    };
    for (const FieldLayout& f : fields) {
        EXPECT_EQ(f.offset, f.expected_offset) << f.name;
        EXPECT_EQ(f.size, f.expected_size) << f.name;
    }
    EXPECT_EQ(sizeof(CPUState), 648u);
    EXPECT_EQ(offsetof(CPUState, cop0) + 4 * kCop0Sr, 188u);
    EXPECT_EQ(offsetof(CPUState, gte_ctrl) + 4 * 31, 520u);
}

TEST(CpuStateInit, StartsAtTheResetVectorWithEverythingElseZero) {
    CPUState cpu;
    // With this fill, a byte that cpu_state_init leaves unwritten shows up as 0xA5 in the scan
    // below.
    memset(&cpu, 0xA5, sizeof(cpu));
    cpu_state_init(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[kCop0Sr], 0x00400000u);
    EXPECT_EQ(cpu.load_timing_target, 32u);
    EXPECT_EQ(cpu.read_word, &psx_read_word);
    EXPECT_EQ(cpu.write_word, &psx_write_word);
    EXPECT_EQ(cpu.read_half, &psx_read_half);
    EXPECT_EQ(cpu.write_half, &psx_write_half);
    EXPECT_EQ(cpu.read_byte, &psx_read_byte);
    EXPECT_EQ(cpu.write_byte, &psx_write_byte);

    CPUState expected_zero;
    memcpy(&expected_zero, &cpu, sizeof(cpu));
    expected_zero.pc = 0;
    expected_zero.cop0[kCop0Sr] = 0;
    expected_zero.load_timing_target = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&expected_zero);
    for (size_t i = 0; i < sizeof(CPUState); i++) {
        // Bytes 528 to 575 hold the function pointers, which are nonzero and were already compared
        // by name.
        bool entry_point = i >= offsetof(CPUState, read_word) && i < offsetof(CPUState, muldiv_ready);
        if (!entry_point) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

class CpuSection : public ::testing::Test {
  protected:
    void SetUp() override {
        cpu_state_init(&cpu);
        for (int i = 1; i < 32; i++) cpu.gpr[i] = 0x1000u * i;
        cpu.hi = 0x11;
        cpu.lo = 0x22;
        cpu.cop0[kCop0Epc] = 0x80001234;
        cpu.gte_ctrl[31] = 0x80000000;
        cpu.muldiv_ready = 0x123456789ull;
        cpu.gte_ready = 0xABCDEF012ull;
        cpu.read_absorb[32] = 7;
        // 32 is still accepted; the refusal cases below use 33.
        cpu.read_fudge = 32;
        cpu.load_delay_reg = 9;
        cpu.load_delay_value = 0xCAFEF00D;
        cpu.load_delay_pending = 1;
        section.resize(cpu_state_section_bytes());
        ASSERT_EQ(cpu_state_section_write(&cpu, section.data()), 592u);
    }
    CPUState cpu;
    std::vector<uint8_t> section;
};

TEST_F(CpuSection, RoundTripsEverySavedFieldAndKeepsEntryPoints) {
    CPUState restored;
    cpu_state_init(&restored);
    ASSERT_EQ(cpu_state_section_read(&restored, section.data(), 592), 1);
    // A whole-record compare works because both records got the same pointers and zeroed pad words
    // from cpu_state_init.
    EXPECT_EQ(memcmp(&restored, &cpu, sizeof(cpu)), 0);
    EXPECT_EQ(psx_le_load(section.data() + 128, 4), 0xBFC00000u);  // pc right after the 32 registers
    // 0x89 is the low byte of 0x123456789, stored little-endian.
    EXPECT_EQ(section[524], 0x89);                                 // muldiv_ready follows the register block
}

TEST_F(CpuSection, RefusesBrokenSectionsAndLeavesTheRecordUnchanged) {
    struct Case {
        const char* what;
        uint32_t size;
        size_t patch_at;
        uint32_t patch_value;
        uint32_t patch_bytes;
    };
    // patch_at counts from the start of the section: load_delay_reg sits at 632 in the struct and
    // at 580 here, 52 bytes less for pad0 and the pointers. A patch_bytes of 0 leaves the contents
    // valid, so only the size is wrong.
    const Case cases[] = {
        {"591 bytes", 591, 0, 0, 0},
        {"593 bytes", 593, 0, 0, 0},
        {"load_delay_reg 32", 592, 580, 32, 4},
        {"pending 1 with reg 0", 592, 580, 0, 4},
        {"pending 2", 592, 588, 2, 4},
        {"read_absorb_which 33", 592, 573, 33, 1},
        {"read_fudge 33", 592, 574, 33, 1},
        {"load_timing_target 33", 592, 575, 33, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = section;
        // Keeps the 593-byte case inside the buffer.
        bad.resize(600, 0);
        if (c.patch_bytes) psx_le_store(bad.data() + c.patch_at, c.patch_value, c.patch_bytes);
        CPUState target;
        cpu_state_init(&target);
        target.gpr[5] = 0x5555;
        CPUState before = target;
        EXPECT_EQ(cpu_state_section_validate(bad.data(), c.size), 0) << c.what;
        EXPECT_EQ(cpu_state_section_read(&target, bad.data(), c.size), 0) << c.what;
        EXPECT_EQ(memcmp(&target, &before, sizeof(target)), 0) << c.what;
    }
    EXPECT_EQ(cpu_state_section_read(&cpu, nullptr, 592), 0);
}

}  // namespace
