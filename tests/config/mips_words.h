// A tiny R3000A encoder for game.toml fixtures that name instruction words,
// and the hexadecimal text game.toml writes them as.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace mips {

// The immediate is masked to 16 bits, so a negative value passed as uint32_t keeps its low half:
// addiu(sp, sp, -8) gives 0x27BDFFF8. The other fields are not masked, and a register number above
// 31 would spill into the field to its left.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// The opcode bits stay zero, and funct picks the operation. For example, jr(ra) is 31 << 21 | 8,
// or 0x03E00008.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct, uint32_t shamt = 0) {
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | funct;
}

// sll(0, 0, 0) encodes to 0, the usual nop.
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sh) {
    return r_type(0, rt, rd, 0, sh);
}
constexpr uint32_t jr(uint32_t rs) {
    return r_type(rs, 0, 0, 8);
}
constexpr uint32_t mult(uint32_t rs, uint32_t rt) {
    return r_type(rs, rt, 0, 24);
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(rs, rt, rd, 33);
}
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(rs, rt, rd, 36);
}
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(rs, rt, rd, 42);
}
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t shamt = 0) {
    return r_type(rs, rt, rd, 43, shamt);
}
// Opcode 1 covers several branches, and the rt field tells them apart; 0 there means bltz.
constexpr uint32_t bltz(uint32_t rs, uint32_t off) {
    return i_type(1, rs, 0, off);
}
// off goes in unscaled, so it counts instructions from the delay slot, not bytes: beq(zero, zero,
// 0xFFFF) branches to itself.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, uint32_t off) {
    return i_type(4, rs, rt, off);
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, uint32_t off) {
    return i_type(5, rs, rt, off);
}
constexpr uint32_t bgtz(uint32_t rs, uint32_t off) {
    return i_type(7, rs, 0, off);
}
constexpr uint32_t addi(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(8, rs, rt, imm);
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(9, rs, rt, imm);
}
constexpr uint32_t slti(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(10, rs, rt, imm);
}
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(11, rs, rt, imm);
}
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) {
    return i_type(13, rs, rt, imm);
}
constexpr uint32_t lui(uint32_t rt, uint32_t imm) {
    return i_type(15, 0, rt, imm);
}
// The base register goes in the rs field: lw(v0, sp, 16) gives 0x8FA20010.
constexpr uint32_t lw(uint32_t rt, uint32_t base, uint32_t off) {
    return i_type(35, base, rt, off);
}
constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t off) {
    return i_type(43, base, rt, off);
}

// Register numbers by their assembler names.
constexpr uint32_t zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10,
                   t3 = 11, t4 = 12, s0 = 16, s1 = 17, sp = 29, ra = 31;

// Always eight digits with no 0x prefix, so a nop becomes "00000000".
inline std::string hex(uint32_t word) {
    return fmt::format("{:08X}", word);
}

}  // namespace mips
