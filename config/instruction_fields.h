// Field decoding of R3000A instruction words, for the game.toml tables that
// name a guest instruction and the word expected there.
#pragma once

#include <cstdint>

namespace QuelvaronV4::insn {

constexpr uint32_t kOpSpecial = 0, kOpRegimm = 1, kOpBeq = 4, kOpBne = 5, kOpBgtz = 7, kOpAddi = 8,
                   kOpAddiu = 9, kOpSlti = 10, kOpSltiu = 11, kOpOri = 13, kOpXori = 14, kOpLui = 15,
                   kOpLb = 32, kOpSw = 43;
constexpr uint32_t kFnSll = 0, kFnSrl = 2, kFnSra = 3, kFnSllv = 4, kFnSrlv = 6, kFnSrav = 7, kFnAdd = 32,
                   kFnNor = 39, kFnAnd = 36, kFnSlt = 42, kFnSltu = 43;
// Opcode 39 sits between the loads and the stores and decodes as nothing.
constexpr uint32_t kOpUnusedLoad = 39;

constexpr uint32_t op(uint32_t w) {
    return w >> 26;
}
constexpr uint32_t rs(uint32_t w) {
    return (w >> 21) & 31;
}
constexpr uint32_t rt(uint32_t w) {
    return (w >> 16) & 31;
}
constexpr uint32_t rd(uint32_t w) {
    return (w >> 11) & 31;
}
constexpr uint32_t funct(uint32_t w) {
    return w & 63;
}
constexpr uint32_t imm(uint32_t w) {
    return w & 0xFFFF;
}
// SPECIAL with shamt 0 and the given funct: the low eleven bits and the opcode
// say it all.
constexpr bool special_plain(uint32_t w, uint32_t fn) {
    return op(w) == kOpSpecial && (w & 0x7FF) == fn;
}

}  // namespace QuelvaronV4::insn
