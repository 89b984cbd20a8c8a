/*
 * Mirrors guest loads, stores, arithmetic and GTE transfers onto the shadow tables, so that a
 * sub-pixel position follows its native value from register to memory and back. Position shadows
 * hold two 16.16 halves; beside them, CPU mode keeps one double per register for values that went
 * through arithmetic. Each hook takes the native operands or result and trusts a shadow only where
 * generation and native bits agree, falling back to a native-only shadow otherwise. Memory entries
 * are journaled before they change, so a checkpoint can be rolled back. Most entry points do
 * nothing while tracking is inactive.
 */
#include "runtime/machine/gte/pgxp_hooks.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

namespace Quelvaron::GTE {
namespace {

// Opcodes (bits 26-31) and SPECIAL functions (bits 0-5).
enum : uint32_t {
    kOpSpecial = 0x00,
    kOpAddi = 0x08,
    kOpAddiu = 0x09,
    kOpSlti = 0x0A,
    kOpSltiu = 0x0B,
    kOpAndi = 0x0C,
    kOpOri = 0x0D,
    kOpXori = 0x0E,
    kOpLui = 0x0F,
    kOpCop2 = 0x12,
    kOpLb = 0x20,
    kOpLh = 0x21,
    kOpLwl = 0x22,
    kOpLw = 0x23,
    kOpLbu = 0x24,
    kOpLhu = 0x25,
    kOpLwr = 0x26,
    kOpSb = 0x28,
    kOpSh = 0x29,
    kOpSwl = 0x2A,
    kOpSw = 0x2B,
    kOpSwr = 0x2E,
    kOpLwc2 = 0x32,
    kOpSwc2 = 0x3A,
};
enum : uint32_t {
    kFnSll = 0x00,
    kFnSrl = 0x02,
    kFnSra = 0x03,
    kFnSllv = 0x04,
    kFnSrlv = 0x06,
    kFnSrav = 0x07,
    kFnMfhi = 0x10,
    kFnMthi = 0x11,
    kFnMflo = 0x12,
    kFnMtlo = 0x13,
    kFnMult = 0x18,
    kFnMultu = 0x19,
    kFnDiv = 0x1A,
    kFnDivu = 0x1B,
    kFnAdd = 0x20,
    kFnAddu = 0x21,
    kFnSub = 0x22,
    kFnSubu = 0x23,
    kFnAnd = 0x24,
    kFnOr = 0x25,
    kFnXor = 0x26,
    kFnNor = 0x27,
};
// Values of the rs field that select the direction of a COP2 register move: from data, from
// control, to data, to control.
enum : uint32_t { kCop2Mf = 0, kCop2Cf = 2, kCop2Mt = 4, kCop2Ct = 6 };

// Overwriting one half also costs the entry its depth, projection and unclamped mark, since those
// describe the whole vertex. The other half keeps its valid and fraction bits.
constexpr uint16_t kLowHalfLoses =
    kPgxpValidX | kPgxpValidZ | kPgxpValidProjection | kPgxpFractionX | kPgxpUnclamped;
constexpr uint16_t kHighHalfLoses =
    kPgxpValidY | kPgxpValidZ | kPgxpValidProjection | kPgxpFractionY | kPgxpUnclamped;
// 1.0 in the 16.16 format of PGXPValue's x and y.
constexpr int64_t kOnePixel = 65536;

uint32_t op_of(uint32_t insn) {
    return insn >> 26;
}
uint32_t rs_of(uint32_t insn) {
    return (insn >> 21) & 31;
}
uint32_t rt_of(uint32_t insn) {
    return (insn >> 16) & 31;
}
uint32_t rd_of(uint32_t insn) {
    return (insn >> 11) & 31;
}
uint32_t sa_of(uint32_t insn) {
    return (insn >> 6) & 31;
}
uint32_t fn_of(uint32_t insn) {
    return insn & 63;
}
uint16_t half_of(uint32_t v, bool high) {
    return static_cast<uint16_t>(high ? v >> 16 : v);
}
// Halves are signed coordinates: 0xFFF6 reads as -10, not 65526.
int32_t signed_half(uint32_t v, bool high) {
    return static_cast<int16_t>(half_of(v, high));
}
uint16_t valid_bit(bool high) {
    return high ? kPgxpValidY : kPgxpValidX;
}
uint16_t fraction_bit(bool high) {
    return high ? kPgxpFractionY : kPgxpFractionX;
}
int32_t precise_half(const PGXPValue& v, bool high) {
    return high ? v.y : v.x;
}
void set_precise_half(PGXPValue& v, bool high, int32_t p) {
    (high ? v.y : v.x) = p;
}

PgxpTables& T() {
    return pgxp_tables();
}
const PgxpSettings& cfg() {
    return pgxp_settings();
}

struct Operand {
    const PGXPValue* shadow;  // null for an immediate
    const PgxpScalar* scalar;
    uint32_t value;
};

// The shadow is current, its half is valid and still records this half.
bool half_matches(const Operand& o, bool high) {
    // An immediate has no shadow and so never matches; callers then use its native bits or give up
    // on the half.
    if (!o.shadow || !pgxp_current(*o.shadow)) return false;
    if (!(o.shadow->flags & valid_bit(high))) return false;
    return half_of(o.shadow->native, high) == half_of(o.value, high);
}

// Bits 0-10 a screen coordinate the GPU could draw: not at the clamp edges
// and bits 11-12 a sign extension of bit 10.
bool plain_coordinate(uint16_t half) {
    const uint32_t low = half & 0x7FFu;
    // 1023 and 1024 (the bit pattern of -1024) are where the GTE clamps screen coordinates, so the
    // native value there says little about the true position.
    if (low == 1023 || low == 1024) return false;
    const uint32_t sign = (half >> 10) & 1u;
    return ((half >> 11) & 1u) == sign && ((half >> 12) & 1u) == sign;
}

bool precise_agrees(int32_t precise, uint16_t half, bool fraction) {
    const int64_t d =
        static_cast<int64_t>(precise) - static_cast<int64_t>(static_cast<int16_t>(half)) * kOnePixel;
    // A half with a real fraction may lie less than one pixel below and less than two above its
    // native integer. For native 320, 319.5 and 321.9 pass, while 319.0 and 322.0 fail.
    if (fraction) return d > -kOnePixel && d < 2 * kOnePixel;
    // With preserved projection a drawable coordinate gets a wider window, above -4 and below 5
    // pixels, even without the fraction bit.
    if (cfg().preserve_projection && plain_coordinate(half)) return d > -4 * kOnePixel && d < 5 * kOnePixel;
    // Otherwise the integer parts must be equal; the shift floors, so -9.5 belongs to native -10.
    return (precise >> 16) == static_cast<int16_t>(half);
}

bool bitwise_source(const Operand& o, bool high) {
    // Unclamped shadows are refused because their position may lie outside what the native half
    // can express, and the bit arithmetic in alu_bitwise starts from the native half.
    if (!half_matches(o, high) || (o.shadow->flags & kPgxpUnclamped)) return false;
    return precise_agrees(precise_half(*o.shadow, high), half_of(o.value, high),
                          (o.shadow->flags & fraction_bit(high)) != 0);
}

PGXPValue copy_reconciled(const PGXPValue& src, uint32_t native) {
    if (!pgxp_current(src)) return pgxp_native_only(native);
    PGXPValue v = src;
    // Reconciling the copy and not src leaves the source register's shadow as it was, even when
    // the native word disagrees.
    pgxp_reconcile(v, native);
    return v;
}

void clear_scalar(PgxpScalar& s) {
    // This leaves generation 0, which counts as no scalar only as long as the global generation is
    // never 0.
    s = PgxpScalar{};
}

void set_scalar(PgxpScalar& s, double value, uint32_t native) {
    s.value = value;
    s.native = static_cast<int32_t>(native);
    s.generation = cfg().generation;
}

bool scalar_matches(const PgxpScalar* s, uint32_t native) {
    return s && s->generation == cfg().generation && static_cast<uint32_t>(s->native) == native;
}

// An operand's value as a scalar; informative when it says more than the native.
double operand_scalar(const Operand& o, bool need_fit16, bool* informative) {
    *informative = false;
    // A scalar is preferred over the position shadow because it may carry results of
    // multiplication, division or shifts that the two halves cannot hold.
    if (scalar_matches(o.scalar, o.value)) {
        *informative = true;
        return o.scalar->value;
    }
    const PGXPValue* sh = o.shadow;
    const bool fits16 = static_cast<int32_t>(o.value) == static_cast<int16_t>(o.value) || o.value <= 0xFFFFu;
    if (sh && pgxp_current(*sh) && (sh->flags & (kPgxpValidX | kPgxpValidY)) == (kPgxpValidX | kPgxpValidY) &&
        (!need_fit16 || fits16) &&
        (need_fit16 ? sh->native == o.value : sh->y == static_cast<int32_t>(o.value & 0xFFFF0000u))) {
        double v = sh->x / 65536.0;
        // x is a signed half, so a zero-extended native such as 0x0000C000 is shadowed as -16384.
        // Adding 65536 restores the 49152 that the register really holds.
        if (o.value <= 0xFFFFu && (o.value & 0x8000u)) v += 65536.0;
        *informative = true;
        return v;
    }
    // The native value is still returned so that callers can combine it with an informative second
    // operand.
    return static_cast<int32_t>(o.value);
}

Operand gpr_operand(uint32_t reg, uint32_t value) {
    return Operand{&T().gpr[reg], &T().gpr_scalar[reg], value};
}

Operand imm_operand(uint32_t value) {
    return Operand{nullptr, nullptr, value};
}

// ---------------------------------------------------------------- loads

void load_half(PGXPValue& dest, const PGXPValue* mem, uint32_t address, uint32_t value) {
    dest = pgxp_native_only(value);
    // A halfword load fills the upper half with sign or zero bits, which are known exactly. y is
    // therefore valid even when memory has nothing precise to offer.
    dest.y = static_cast<int32_t>(value & 0xFFFF0000u);
    dest.flags = kPgxpValidY;
    if (!mem || !pgxp_current(*mem) || (mem->flags & kPgxpUnclamped)) return;
    const bool high = (address & 2u) != 0;
    if (!(mem->flags & valid_bit(high))) return;
    // The low 16 bits of the loaded value must equal the recorded half; otherwise memory changed
    // unseen and the precise half belongs to an older value.
    if (half_of(mem->native, high) != static_cast<uint16_t>(value)) return;
    // Whichever half was addressed, it lands in x, as the register holds it in its low bits. A
    // load from address 2 of a word thus moves y into x.
    dest.x = precise_half(*mem, high);
    dest.flags = kPgxpValidX | kPgxpValidY;
    if (mem->flags & fraction_bit(high)) dest.flags |= kPgxpFractionX;
}

void load_word(PGXPValue& dest, PGXPValue* mem, uint32_t bit, uint32_t value) {
    if (!mem || !pgxp_current(*mem)) {
        dest = pgxp_native_only(value);
        return;
    }
    // The journal entry must come first, because the reconcile below may alter the memory entry
    // itself and not just the register's copy.
    pgxp_journal(mem, bit);
    pgxp_reconcile(*mem, value);
    dest = *mem;
}

// --------------------------------------------------------------- stores

void store_byte(PGXPValue& mem, uint32_t address, uint32_t value) {
    if (!pgxp_current(mem)) return;
    const uint32_t shift = (address & 3u) * 8;
    // The native word is patched along with the flags, so the half that was not touched still
    // matches on a later load. A byte at offset 3 goes to bits 24-31 and invalidates only the high
    // half.
    mem.native = (mem.native & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
    mem.flags &= (address & 2u) ? ~kHighHalfLoses : ~kLowHalfLoses;
    mem.z = 0;
}

// A scalar that stands for the stored half or word, within (-1, 2) of it.
bool usable_scalar(uint32_t reg, uint32_t native, int32_t native_value, double* out) {
    // The native argument is the full register value the scalar was recorded for, while
    // native_value is the number it must be close to; store_half passes different values for the
    // two.
    const PgxpScalar& s = T().gpr_scalar[reg];
    if (!cfg().cpu_mode || reg == 0 || !scalar_matches(&s, native)) return false;
    const double d = s.value - native_value;
    // The window admits results that the integer operation rounded either way: 7 / 2 stores 3 for
    // 3.5, and -7 / 2 stores -3 for -3.5. Written as a negated range, the test also rejects NaN.
    if (!(d > -1.0 && d < 2.0)) return false;
    *out = s.value;
    return true;
}

void store_half(PGXPValue& mem, uint32_t address, uint32_t rt, uint32_t value, const CPUState* cpu) {
    if (!pgxp_current(mem)) {
        // A stale entry is replaced before merging, so that an old position cannot survive in the
        // other half. That half's native stays 0 until it is stored as well.
        mem = pgxp_native_only(0);
    }
    const bool high = (address & 2u) != 0;
    const uint32_t shift = high ? 16 : 0;
    mem.native = (mem.native & ~(0xFFFFu << shift)) | ((value & 0xFFFFu) << shift);
    // The masks clear 0x6E for the high half and 0x5D for the low one, the same bits as
    // kHighHalfLoses and kLowHalfLoses.
    mem.flags &= high ? 0xFF91u : 0xFFA2u;
    mem.z = 0;
    const uint16_t half = static_cast<uint16_t>(value);
    // The scalar was recorded against the whole register, so it has to be checked with the
    // register's 32 bits rather than the 16 being stored.
    const uint32_t reg_native = cpu ? cpu->gpr[rt] : value;
    double scalar;
    if (usable_scalar(rt, reg_native, static_cast<int16_t>(half), &scalar) &&
        static_cast<uint16_t>(reg_native) == half) {
        // floor keeps negative values consistent with the arithmetic shift in precise_agrees. A
        // scalar of 10.25 becomes 671744, and the fraction bit is set because 10.25 is not whole.
        set_precise_half(mem, high, static_cast<int32_t>(floor(scalar * 65536.0)));
        mem.flags |= valid_bit(high);
        if (scalar != floor(scalar)) mem.flags |= fraction_bit(high);
        return;
    }
    // Without a usable scalar the register's x is used, since a halfword store always writes the
    // low half. It goes into y when the address selects the upper half.
    const PGXPValue& r = T().gpr[rt];
    if (rt != 0 && pgxp_current(r) && (r.flags & kPgxpValidX) && !(r.flags & kPgxpUnclamped) &&
        static_cast<uint16_t>(r.native) == half) {
        set_precise_half(mem, high, r.x);
        mem.flags |= valid_bit(high);
        if (r.flags & kPgxpFractionX) mem.flags |= fraction_bit(high);
    }
}

void store_word(PGXPValue& mem, uint32_t rt, uint32_t value) {
    PGXPValue& r = T().gpr[rt];
    if (rt != 0 && pgxp_current(r)) {
        // The register's own shadow is reconciled in place before the copy, so a mismatch with the
        // stored value is remembered in both register and memory.
        pgxp_reconcile(r, value);
        mem = r;
    } else {
        mem = pgxp_native_only(value);
    }
    double scalar;
    if (usable_scalar(rt, value, static_cast<int32_t>(value), &scalar)) {
        mem.x = static_cast<int32_t>(floor(scalar * 65536.0));
        mem.y = static_cast<int32_t>(value & 0xFFFF0000u);
        // Assigning the flags instead of adding to them drops any depth or projection copied from
        // the register, because the position no longer comes from that shadow.
        mem.flags = kPgxpValidX | kPgxpValidY | (scalar != floor(scalar) ? kPgxpFractionX : 0);
    }
}

// ------------------------------------------------------------------ ALU

PGXPValue alu_bitwise(uint32_t op, const Operand& a, const Operand& b, uint32_t result) {
    PGXPValue r = pgxp_native_only(result);
    const Operand* ops[2] = {&a, &b};
    int source[2] = {-1, -1};
    for (int h = 0; h < 2; ++h) {
        const bool high = h == 1;
        const uint16_t rh = half_of(result, high);
        for (int k = 0; k < 2 && source[h] < 0; ++k) {
            if (!bitwise_source(*ops[k], high)) continue;
            const uint16_t sh = half_of(ops[k]->value, high);
            // Masking or flagging may change only bits 11-15 of a half. If the 11 coordinate bits
            // changed, the half is no longer that coordinate, and the other operand is not tried
            // either.
            if ((rh & 0x7FFu) != (sh & 0x7FFu)) break;
            // The precise value moves by the same whole pixels as the native half. Masking 0xFFF6
            // (-10) to 0x07F6 (2038) adds 2048, so -10.25 becomes 2037.75 and keeps its fraction.
            const int64_t p =
                precise_half(*ops[k]->shadow, high) +
                (static_cast<int64_t>(static_cast<int16_t>(rh)) - static_cast<int16_t>(sh)) * kOnePixel;
            set_precise_half(r, high, static_cast<int32_t>(p));
            r.flags |= valid_bit(high) | (ops[k]->shadow->flags & fraction_bit(high));
            source[h] = k;
        }
        // A zero half is exact whatever the inputs were, as when ANDI clears the upper half.
        if (source[h] < 0 && rh == 0) {
            set_precise_half(r, high, 0);
            r.flags |= valid_bit(high);
        }
    }
    // ORI into an empty low half that has no matching shadow simply places the immediate there, so
    // its whole-pixel value is known.
    if (op == kOpOri && !(r.flags & kPgxpValidX) && half_of(a.value, false) == 0 && !half_matches(a, false)) {
        r.x = static_cast<int16_t>(result & 0xFFFFu) * 65536;
        r.flags |= kPgxpValidX;
    }
    // Depth survives only when both halves come from the same operand and the other has no current
    // depth of its own. In a mix of two vertices it would be unclear whose depth applies.
    if (source[0] >= 0 && source[0] == source[1]) {
        const PGXPValue& s = *ops[source[0]]->shadow;
        const PGXPValue* other = ops[1 - source[0]]->shadow;
        const bool other_depth = other && pgxp_current(*other) && (other->flags & kPgxpValidZ);
        if ((s.flags & kPgxpValidZ) && !other_depth) {
            r.z = s.z;
            r.flags |= kPgxpValidZ;
        }
    }
    return r;
}

bool add_sub_shadow(bool sub, const Operand& a, const Operand& b, uint32_t result, PGXPValue* out) {
    const uint32_t al = a.value & 0xFFFFu, bl = b.value & 0xFFFFu;
    const uint32_t low = sub ? al - bl : al + bl;
    // The halves are computed separately, so a carry or borrow between them disqualifies the
    // result. 5 - 7 in the low half wraps to a huge unsigned value and is refused, because the
    // real subtraction also took one from the high half.
    if (low >= 0x10000u || low != (result & 0xFFFFu)) return false;
    // With no matching half the result would say no more than the native word.
    if (!half_matches(a, false) && !half_matches(a, true) && !half_matches(b, false) &&
        !half_matches(b, true))
        return false;
    PGXPValue r = pgxp_native_only(result);
    // Both halves can be marked valid because an unmatched one contributes its native whole pixels
    // below.
    r.flags = kPgxpValidX | kPgxpValidY;
    for (int h = 0; h < 2; ++h) {
        const bool high = h == 1;
        int64_t terms[2];
        const Operand* ops[2] = {&a, &b};
        for (int k = 0; k < 2; ++k) {
            if (half_matches(*ops[k], high)) {
                terms[k] = precise_half(*ops[k]->shadow, high);
                r.flags |= ops[k]->shadow->flags & fraction_bit(high);
            } else {
                terms[k] = static_cast<int64_t>(signed_half(ops[k]->value, high)) * kOnePixel;
            }
        }
        set_precise_half(r, high, static_cast<int32_t>(sub ? terms[0] - terms[1] : terms[0] + terms[1]));
    }
    // The first operand with a current depth supplies it, a before b, so adding an offset without
    // depth leaves a vertex's depth in place.
    for (const Operand* o : {&a, &b}) {
        if (o->shadow && pgxp_current(*o->shadow) && (o->shadow->flags & kPgxpValidZ)) {
            r.z = o->shadow->z;
            r.flags |= kPgxpValidZ;
            break;
        }
    }
    *out = r;
    return true;
}

void add_sub_scalar(bool sub, const Operand& a, const Operand& b, uint32_t result, PgxpScalar& out) {
    bool ia, ib;
    const double sa = operand_scalar(a, false, &ia);
    const double sb = operand_scalar(b, false, &ib);
    const int64_t exact =
        sub ? static_cast<int64_t>(static_cast<int32_t>(a.value)) - static_cast<int32_t>(b.value)
            : static_cast<int64_t>(static_cast<int32_t>(a.value)) + static_cast<int32_t>(b.value);
    // The exact 64-bit result must equal the native one. After a 32-bit wrap, such as 0x7FFFFFFF +
    // 1, the scalar would be 2^32 away from the register.
    if ((ia || ib) && exact == static_cast<int32_t>(result)) set_scalar(out, sub ? sa - sb : sa + sb, result);
}

bool shift16_shadow(uint32_t fn, const Operand& a, uint32_t result, PGXPValue* out) {
    PGXPValue r = pgxp_native_only(result);
    if (fn == kFnSll || fn == kFnSllv) {
        if (!half_matches(a, false)) return false;
        // A left shift by 16 moves the low half up and fills the low half with zeros, so x = 320.5
        // turns into y = 320.5 with x exactly 0.
        r.y = a.shadow->x;
        r.x = 0;
        r.flags = kPgxpValidX | kPgxpValidY | ((a.shadow->flags & kPgxpFractionX) ? kPgxpFractionY : 0);
    } else {
        if (!half_matches(a, true)) return false;
        // A right shift by 16 brings the high half down. y takes the result's own upper bits: sign
        // copies after an arithmetic shift, zeros after a logical one.
        r.x = a.shadow->y;
        r.y = static_cast<int32_t>(result & 0xFFFF0000u);
        r.flags = kPgxpValidX | kPgxpValidY | ((a.shadow->flags & kPgxpFractionY) ? kPgxpFractionX : 0);
    }
    *out = r;
    return true;
}

void shift_scalar(uint32_t fn, const Operand& a, uint32_t amount, uint32_t result, PgxpScalar& out) {
    bool informative;
    const double s = operand_scalar(a, false, &informative);
    if (!informative) return;
    const double scale = ldexp(1.0, static_cast<int>(amount));
    if (fn == kFnSll || fn == kFnSllv) {
        // Shifting the result back detects lost upper bits: 0x10000000 << 4 gives 0, which does
        // not return to the source, so no scalar is recorded.
        if ((static_cast<int32_t>(result) >> amount) != static_cast<int32_t>(a.value)) return;
        set_scalar(out, s * scale, result);
    } else if (fn == kFnSra || fn == kFnSrav) {
        // The division keeps what the integer shift discards: 5 >> 1 is 2 natively but 2.5 as a
        // scalar.
        set_scalar(out, s / scale, result);
    } else if (!(a.value & 0x80000000u)) {
        set_scalar(out, s / scale, result);
    }
}

void alu_move(uint32_t dest, const Operand& src, uint32_t result) {
    T().gpr[dest] = src.shadow ? copy_reconciled(*src.shadow, result) : pgxp_native_only(result);
    // The scalar follows only if the move left the value unchanged and it still describes that
    // value.
    if (cfg().cpu_mode && scalar_matches(src.scalar, src.value) && src.value == result)
        T().gpr_scalar[dest] = *src.scalar;
}

void alu_special(uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t fn = fn_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const bool cpu_mode = cfg().cpu_mode != 0;
    uint32_t dest = rd_of(insn);
    // MTHI and MTLO name no rd; their target is one of the two extra slots behind the 32 general
    // registers.
    if (fn == kFnMthi || fn == kFnMtlo) dest = fn == kFnMthi ? kPgxpRegHi : kPgxpRegLo;
    if (dest == 0) return;
    PGXPValue& out = T().gpr[dest];
    PgxpScalar& out_scalar = T().gpr_scalar[dest];
    // This works because the six shifts have the lowest SPECIAL codes, up to 7. Their shifted
    // value is in rt, unlike the other operations, which read rs first.
    const bool is_shift = fn <= kFnSrav;
    const Operand oa = is_shift ? gpr_operand(rt, a) : gpr_operand(rs, a);
    const Operand ob = is_shift ? imm_operand(b) : gpr_operand(rt, b);
    clear_scalar(out_scalar);
    out = pgxp_native_only(result);
    switch (fn) {
        case kFnAdd:
        case kFnAddu:
        case kFnOr:
            // With $zero as one source, these are the usual register moves. The position follows
            // even outside CPU mode, and the whole shadow is kept, depth included.
            if (rs == 0 || rt == 0) {
                alu_move(dest, rs == 0 ? ob : oa, result);
                return;
            }
            if (fn == kFnOr) {
                out = alu_bitwise(kOpSpecial, oa, ob, result);
                return;
            }
            [[fallthrough]];
        case kFnSub:
        case kFnSubu:
            // Real sums and differences are tracked in CPU mode only; otherwise the result stays
            // native-only.
            if (!cpu_mode) return;
            if (fn >= kFnSub && rt == 0) return;
            {
                const bool sub = fn == kFnSub || fn == kFnSubu;
                PGXPValue r;
                if (add_sub_shadow(sub, oa, ob, result, &r)) out = r;
                add_sub_scalar(sub, oa, ob, result, out_scalar);
            }
            return;
        case kFnAnd:
        case kFnXor:
        case kFnNor:
            out = alu_bitwise(kOpSpecial, oa, ob, result);
            return;
        case kFnSll:
        case kFnSrl:
        case kFnSra:
        case kFnSllv:
        case kFnSrlv:
        case kFnSrav: {
            if (!cpu_mode) return;
            // Variable shifts get their amount in b, of which the CPU uses five bits; the others
            // encode it in the instruction.
            const uint32_t amount = fn >= kFnSllv ? (b & 31u) : sa_of(insn);
            PGXPValue r;
            if (amount == 16 && shift16_shadow(fn, oa, result, &r)) out = r;
            shift_scalar(fn, oa, amount, result, out_scalar);
            return;
        }
        case kFnMfhi:
        case kFnMflo:
            if (!cpu_mode) return;
            // HI and LO have to be checked against the value just read from them, which is the
            // result itself.
            alu_move(dest, gpr_operand(fn == kFnMfhi ? kPgxpRegHi : kPgxpRegLo, result), result);
            return;
        case kFnMthi:
        case kFnMtlo:
            if (!cpu_mode) return;
            alu_move(dest, gpr_operand(rs, a), result);
            return;
        default:
            return;
    }
}

void alu_immediate(uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    if (rt == 0) return;
    PGXPValue& out = T().gpr[rt];
    PgxpScalar& out_scalar = T().gpr_scalar[rt];
    const Operand oa = gpr_operand(rs, a);
    const Operand ob = imm_operand(b);
    clear_scalar(out_scalar);
    out = pgxp_native_only(result);
    switch (op) {
        case kOpAddi:
        case kOpAddiu:
            // Adding 0 is a move and keeps the shadow whole, in any mode.
            if ((insn & 0xFFFFu) == 0) {
                alu_move(rt, oa, result);
                return;
            }
            if (!cfg().cpu_mode) return;
            {
                PGXPValue r;
                if (add_sub_shadow(false, oa, ob, result, &r)) out = r;
                add_sub_scalar(false, oa, ob, result, out_scalar);
            }
            return;
        case kOpLui:
            // Both halves of a LUI result are constants and thus exact: 0x0010 gives y = 16.0 and
            // x = 0.
            out.y = static_cast<int32_t>(result & 0xFFFF0000u);
            out.x = 0;
            out.flags = kPgxpValidX | kPgxpValidY;
            return;
        case kOpAndi:
        case kOpOri:
        case kOpXori:
            out = alu_bitwise(op, oa, ob, result);
            return;
        default:
            return;
    }
}

// ------------------------------------------------------------- mul/div

void muldiv_scalar(uint32_t fn, uint32_t insn, uint32_t lo, uint32_t a, uint32_t b) {
    // Operand scalars read the native word as signed, so an unsigned operation is skipped when
    // either operand has its top bit set.
    if ((fn == kFnMultu || fn == kFnDivu) && ((a | b) & 0x80000000u)) return;
    bool ia, ib;
    const double sa = operand_scalar(gpr_operand(rs_of(insn), a), true, &ia);
    const double sb = operand_scalar(gpr_operand(rt_of(insn), b), true, &ib);
    if (!ia && !ib) return;
    // Only LO receives a scalar; HI keeps the native-only shadow set by the caller.
    PgxpScalar& out = T().gpr_scalar[kPgxpRegLo];
    if (fn == kFnMult || fn == kFnMultu) {
        const int64_t product = fn == kFnMult
                                    ? static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b)
                                    : static_cast<int64_t>(static_cast<uint64_t>(a) * b);
        const int64_t lo_value = fn == kFnMult ? static_cast<int64_t>(static_cast<int32_t>(lo)) : lo;
        // The product must fit in LO alone. 65536 * 65536 leaves 0 there, and a scalar of 2^32
        // would not describe it.
        if (product == lo_value) set_scalar(out, sa * sb, lo);
    } else if (fn == kFnDiv && sb != 0.0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) {
        set_scalar(out, sa / sb, lo);
    }
}

// ---------------------------------------------------------------- COP2

void mirror_sxyp() {
    // Reading register 15 returns register 14, the newest screen position, so each write to 14
    // must refresh the mirror.
    T().gte_data[15] = T().gte_data[14];
}
void sxyp_into_sxy2() {
    T().gte_data[14] = T().gte_data[15];
}

void cop2_lwc2(uint32_t reg, uint32_t value, uint32_t address) {
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    load_word(T().gte_data[reg], mem, bit, value);
    clear_scalar(T().data_scalar[reg]);
    if (reg == 14) mirror_sxyp();
    if (reg == 15) sxyp_into_sxy2();
}

void cop2_swc2(uint32_t reg, uint32_t value, uint32_t address) {
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!mem) return;
    pgxp_journal(mem, bit);
    // The shadow is copied whether or not it is current. A stale one carries its old generation
    // along, so the memory entry stops being current too.
    const PGXPValue& src = T().gte_data[reg];
    *mem = src;
    pgxp_store_ring_note(address, value, kOpSwc2, static_cast<uint8_t>(reg), &src, *mem);
}

void cop2_move_to_gpr(uint32_t rt, const PGXPValue& src, const PgxpScalar& scalar, uint32_t value) {
    if (rt == 0) return;
    PGXPValue v = copy_reconciled(src, value);
    // Once the low half of a current source has failed, the register keeps nothing from it,
    // neither y nor depth.
    if (pgxp_current(src) && !(v.flags & kPgxpValidX)) v.flags = 0;
    T().gpr[rt] = v;
    clear_scalar(T().gpr_scalar[rt]);
    if (cfg().cpu_mode && scalar_matches(&scalar, value)) T().gpr_scalar[rt] = scalar;
}

void cop2_mtc2(uint32_t rt, uint32_t rd, uint32_t value) {
    T().gte_data[rd] = copy_reconciled(T().gpr[rt], value);
    clear_scalar(T().data_scalar[rd]);
    // Scalars are accepted only for IR0-IR3, registers 8 to 11. They hold 16-bit values, so a
    // wider native value must not bring its scalar along.
    const bool ir = rd >= 8 && rd <= 11;
    const PgxpScalar& s = T().gpr_scalar[rt];
    if (cfg().cpu_mode && ir && static_cast<int32_t>(value) == static_cast<int16_t>(value) &&
        scalar_matches(&s, value))
        T().data_scalar[rd] = s;
    if (rd == 14) mirror_sxyp();
    if (rd == 15) sxyp_into_sxy2();
}

void cop2_ctc2(uint32_t rt, uint32_t rd, uint32_t value) {
    clear_scalar(T().ctrl_scalar[rd]);
    // Outside CPU mode, matrix words carry no precision; pgxp_gte_mvmva does not use them then
    // either.
    if (!cfg().cpu_mode || rt == 0) {
        T().gte_ctrl[rd] = pgxp_native_only(value);
        return;
    }
    T().gte_ctrl[rd] = copy_reconciled(T().gpr[rt], value);
    if (scalar_matches(&T().gpr_scalar[rt], value)) T().ctrl_scalar[rd] = T().gpr_scalar[rt];
}

// --------------------------------------------------------------- MVMVA

// A matrix element from its control word's shadow, precise when that half is.
double matrix_element(uint32_t base, int index, int32_t native, bool* precise) {
    // Nine elements are packed two to a control word, the even index in the low half. Element 5 is
    // thus the high half of word base + 2.
    const uint32_t word = base + static_cast<uint32_t>(index) / 2;
    const bool high = (index & 1) != 0;
    const PGXPValue& sh = T().gte_ctrl[word];
    if (pgxp_current(sh) && (sh.flags & valid_bit(high)) && signed_half(sh.native, high) == native) {
        *precise = *precise || (sh.flags & fraction_bit(high));
        // A valid half without a fraction still supplies the value, but it does not make the
        // result count as precise.
        return precise_half(sh, high) / 65536.0;
    }
    return native;
}

double vector_element(uint32_t vector, int k, int32_t native, bool* precise) {
    const PGXPValue* sh = nullptr;
    const PgxpScalar* sc = nullptr;
    bool high = false;
    // Vector 3 is IR1-IR3, which have one value per register and so only scalars. The others keep
    // x and y packed in an even register and z in the low half of the next.
    if (vector == 3) {
        sc = &T().data_scalar[9 + k];
    } else {
        const uint32_t reg = vector * 2 + (k == 2 ? 1u : 0u);
        sh = &T().gte_data[reg];
        sc = &T().data_scalar[reg];
        high = k == 1;
    }
    // Only the low 16 bits are compared, the width the multiplication takes from each vector
    // component.
    if (sc->generation == cfg().generation && static_cast<int16_t>(sc->native) == native) {
        *precise = true;
        return sc->value;
    }
    if (sh && pgxp_current(*sh) && (sh->flags & valid_bit(high)) && signed_half(sh->native, high) == native) {
        *precise = *precise || (sh->flags & fraction_bit(high));
        return precise_half(*sh, high) / 65536.0;
    }
    return native;
}

void mvmva_results_reset(const PGXPMvmva& r) {
    // Rebuilding all six result registers keeps scalars of an earlier operation from being taken
    // for this one's.
    for (int i = 0; i < 3; ++i) {
        T().gte_data[9 + i] = pgxp_native_only(static_cast<uint32_t>(r.ir[i]));
        T().gte_data[25 + i] = pgxp_native_only(static_cast<uint32_t>(r.mac[i]));
        clear_scalar(T().data_scalar[9 + i]);
        clear_scalar(T().data_scalar[25 + i]);
    }
}

}  // namespace
}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

void psx_pgxp_load(CPUState*, uint32_t insn, uint32_t address, uint32_t value) {
    if (!pgxp_settings().active) return;
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    clear_scalar(T().gpr_scalar[rt]);
    if (rt == 0) return;
    PGXPValue& dest = T().gpr[rt];
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    // On this little-endian machine LWL at offset 3 and LWR at offset 0 transfer all four bytes,
    // so they count as full word loads.
    const bool whole =
        op == kOpLw || (op == kOpLwl && (address & 3u) == 3) || (op == kOpLwr && (address & 3u) == 0);
    if (whole) {
        load_word(dest, mem, bit, value);
        if (pgxp_current(dest) && (dest.flags & kPgxpValidZ)) pgxp_stats().loads_depth++;
    } else if (op == kOpLh || op == kOpLhu) {
        load_half(dest, mem, address, value);
    } else {
        // Bytes and partial unaligned loads merge or cut halves, so nothing but the native value
        // is kept.
        dest = pgxp_native_only(value);
    }
}

void psx_pgxp_store(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value) {
    if (!pgxp_settings().active) return;
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!mem) return;
    // Journaling precedes every branch below, since each of them may change the entry.
    pgxp_journal(mem, bit);
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    const PGXPValue* src = &T().gpr[rt];
    if (op == kOpSb) {
        store_byte(*mem, address, value);
    } else if (op == kOpSh) {
        store_half(*mem, address, rt, value, cpu);
        pgxp_store_ring_note(address, value, kOpSh, static_cast<uint8_t>(rt), src, *mem);
    } else if (op == kOpSw || (op == kOpSwl && (address & 3u) == 3) ||
               (op == kOpSwr && (address & 3u) == 0)) {
        store_word(*mem, rt, value);
        pgxp_store_ring_note(address, value, kOpSw, static_cast<uint8_t>(rt), src, *mem);
    } else {
        // A partial unaligned store changes some bytes that are not tracked here, so the whole
        // word loses its shadow.
        mem->generation = 0;
    }
}

void psx_pgxp_alu(CPUState*, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!pgxp_settings().active) return;
    if (op_of(insn) == kOpSpecial)
        alu_special(insn, result, a, b);
    else
        alu_immediate(insn, result, a, b);
}

void psx_pgxp_muldiv(CPUState*, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (!pgxp_settings().active) return;
    T().gpr[kPgxpRegHi] = pgxp_native_only(hi);
    T().gpr[kPgxpRegLo] = pgxp_native_only(lo);
    clear_scalar(T().gpr_scalar[kPgxpRegHi]);
    clear_scalar(T().gpr_scalar[kPgxpRegLo]);
    // HI and LO were reset above, so whenever muldiv_scalar declines, both are left without a
    // scalar.
    if (pgxp_settings().cpu_mode) muldiv_scalar(fn_of(insn), insn, lo, a, b);
}

void psx_pgxp_cop2(CPUState*, uint32_t insn, uint32_t value, uint32_t address) {
    if (!pgxp_settings().active) return;
    const uint32_t op = op_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (op == kOpLwc2) {
        cop2_lwc2(rt, value, address);
        return;
    }
    if (op == kOpSwc2) {
        cop2_swc2(rt, value, address);
        return;
    }
    if (op != kOpCop2) return;
    switch (rs_of(insn)) {
        case kCop2Mf:
            cop2_move_to_gpr(rt, T().gte_data[rd], T().data_scalar[rd], value);
            break;
        case kCop2Cf:
            // Writes to $zero have no effect and must leave its shadow alone.
            if (rt == 0) break;
            if (pgxp_settings().cpu_mode) {
                cop2_move_to_gpr(rt, T().gte_ctrl[rd], T().ctrl_scalar[rd], value);
            } else {
                T().gpr[rt] = pgxp_native_only(value);
                clear_scalar(T().gpr_scalar[rt]);
            }
            break;
        case kCop2Mt:
            cop2_mtc2(rt, rd, value);
            break;
        case kCop2Ct:
            cop2_ctc2(rt, rd, value);
            break;
        default:
            break;
    }
}

void pgxp_invalidate_word(uint32_t address) {
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!mem || !pgxp_current(*mem)) return;
    // The old contents are journaled first, so that a rollback can bring back the shadow
    // invalidated here.
    pgxp_journal(mem, bit);
    mem->generation = 0;
}

void pgxp_gte_op_end(uint32_t opcode) {
    if (!pgxp_settings().active) return;
    PgxpTables& t = T();
    clear_scalar(t.data_scalar[24]);
    // NCLIP, MVMVA, AVSZ3 and AVSZ4. Three of them write neither the IR nor the MAC1-MAC3
    // registers; MVMVA does, but its scalars come from pgxp_gte_mvmva and would be lost below.
    if (opcode == 0x06 || opcode == 0x12 || opcode == 0x2D || opcode == 0x2E) return;
    for (int i = 8; i <= 11; ++i) clear_scalar(t.data_scalar[i]);
    for (int i = 25; i <= 27; ++i) clear_scalar(t.data_scalar[i]);
}

void pgxp_gte_mvmva(const PGXPMvmva* record) {
    if (!pgxp_settings().active || !record) return;
    const PGXPMvmva& r = *record;
    // Matrix 3 has no control words of its own, and with translation 2 the GTE does not compute
    // the plain sum used below.
    if (!pgxp_settings().cpu_mode || r.matrix > 2 || r.translation == 2) {
        mvmva_results_reset(r);
        return;
    }
    // The three matrices start at control registers 0, 8 and 16.
    const uint32_t base = r.matrix * 8;
    bool precise = false;
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = vector_element(r.vector, k, r.v[k], &precise);
    double mac[3];
    for (int i = 0; i < 3; ++i) {
        // The translation arrives multiplied by 4096, the same scale as the products, so one
        // division by 2^shift serves the whole sum.
        double sum = static_cast<double>(r.t[i]);
        for (int k = 0; k < 3; ++k) sum += matrix_element(base, i * 3 + k, r.m[i * 3 + k], &precise) * v[k];
        mac[i] = sum / ldexp(1.0, static_cast<int>(r.shift));
    }
    // If no input had a fraction, the native results already say everything.
    if (!precise) {
        mvmva_results_reset(r);
        return;
    }
    const double lower = r.lm ? 0.0 : -32768.0;
    for (int i = 0; i < 3; ++i) {
        T().gte_data[9 + i] = pgxp_native_only(static_cast<uint32_t>(r.ir[i]));
        T().gte_data[25 + i] = pgxp_native_only(static_cast<uint32_t>(r.mac[i]));
        // IR saturates like the hardware register while MAC keeps the full value: a sum of 40000.5
        // leaves 40000.5 in MAC and 32767 in IR; with lm set, negative values become 0.
        const double ir = mac[i] < lower ? lower : (mac[i] > 32767.0 ? 32767.0 : mac[i]);
        set_scalar(T().data_scalar[25 + i], mac[i], static_cast<uint32_t>(r.mac[i]));
        set_scalar(T().data_scalar[9 + i], ir, static_cast<uint32_t>(r.ir[i]));
    }
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (!pgxp_settings().active || reg > 31) return;
    PgxpTables& t = T();
    // A write to register 15 pushes the screen position queue: 13 moves to 12, 14 to 13, and the
    // new value enters at 14. Each step must run before its source is overwritten.
    if (reg == 15) {
        t.gte_data[12] = t.gte_data[13];
        t.gte_data[13] = t.gte_data[14];
        t.gte_data[14] = pgxp_native_only(value);
        mirror_sxyp();
        return;
    }
    t.gte_data[reg] = pgxp_native_only(value);
    if (reg == 14) mirror_sxyp();
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!pgxp_settings().active || reg > 31) return;
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!mem) return;
    pgxp_journal(mem, bit);
    const PGXPValue& src = T().gte_data[reg];
    // A source that is not current leaves the memory entry unchanged and is not counted.
    if (!pgxp_current(src)) return;
    *mem = src;
    pgxp_stats().gte_stores++;
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t native, PGXPValue* record) {
    const PGXPValue* mem = pgxp_memory_entry(address & ~3u, nullptr);
    // A record is produced only when the entry still describes the word the caller has in hand; on
    // failure it is not written.
    if (!record || !mem || !pgxp_current(*mem) || mem->native != native) return 0;
    *record = *mem;
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, const PGXPValue* record) {
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!record || !mem) return 0;
    pgxp_journal(mem, bit);
    *mem = *record;
    // Stamping the present generation revives a record captured before an invalidation, so callers
    // must restore it only where the same word has been put back.
    mem->generation = pgxp_settings().generation;
    return 1;
}

int pgxp_restore_relocated_word_shadow(uint32_t address, const PGXPValue* record) {
    // A record holds no address, so restoring at a different place needs nothing extra.
    return pgxp_restore_word_shadow(address, record);
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t native, uint32_t stored) {
    if (!pgxp_settings().active || reg < 12 || reg > 15) return 0;
    // Only bits outside the two 11-bit coordinate fields may differ.
    if (((native ^ stored) & 0x07FF07FFu) != 0) return 0;
    const PGXPValue& src = T().gte_data[reg];
    uint32_t bit = 0;
    PGXPValue* mem = pgxp_memory_entry(address & ~3u, &bit);
    if (!mem || !pgxp_current(src) || src.native != native) return 0;
    pgxp_journal(mem, bit);
    *mem = src;
    // The flag bits shift the signed value of a half, and the position moves with it. Turning
    // 0x0140 (320) into 0x0940 (2368) adds 2048 pixels, so 320.5 becomes 2368.5.
    mem->x += (signed_half(stored, false) - signed_half(native, false)) * 65536;
    mem->y += (signed_half(stored, true) - signed_half(native, true)) * 65536;
    // Later loads compare against the word that is really in memory, so the entry has to record
    // the flagged value.
    mem->native = stored;
    return 1;
}

}  // extern "C"
