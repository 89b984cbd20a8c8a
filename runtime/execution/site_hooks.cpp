/*
 * Gives interpreted instructions at configured guest addresses the value changes their site calls
 * for. The two setters fill s_sites and then refresh g_psx_site_hooks, the flag that lets the
 * per-instruction path skip the address lookups. Around one instruction, psx_site_hooks_before
 * tags, clamps and notes what is left to do in a SiteHookStep, and psx_site_hooks_after uses that
 * step to put a register back or replace the result. The same step must be handed to both calls,
 * with just that instruction run between them.
 */
#include "runtime/execution/site_hooks.h"

#include <algorithm>

#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/include/psx_codegen_abi.h"

extern "C" {
uint32_t g_psx_site_hooks = 0;
}

namespace {

using namespace interp;

constexpr uint32_t kMaxSpriteFuncs = 256;
constexpr uint32_t kA0 = 4;
// SPECIAL functions that write rd from rs and rt: shifts, ADD..NOR, SLT, SLTU.
constexpr uint64_t kSpecialAlu = (1ull << kFnSll) | (1ull << kFnSrl) | (1ull << kFnSra) | (1ull << kFnSllv) |
                                 (1ull << kFnSrlv) | (1ull << kFnSrav) | (0xFFull << kFnAdd) | (1ull << kFnSlt) |
                                 (1ull << kFnSltu);

struct Sites {
    uint32_t bg2d[kBg2dSiteKinds] = {};  // physical, 0 = none
    uint32_t sprite[kMaxSpriteFuncs] = {};  // physical, ascending
    uint32_t sprite_n = 0;
};
Sites s_sites;

// Must follow each change to s_sites, or new sites stay unseen behind a zero flag.
void publish() {
    bool any = s_sites.sprite_n != 0;
    for (uint32_t site : s_sites.bg2d) any = any || site != 0;
    g_psx_site_hooks = any ? 1u : 0u;
}

uint32_t bg2d_kind_at(uint32_t phys) {
    // If two kinds share an address, the lower-numbered one wins.
    for (uint32_t k = 0; k < kBg2dSiteKinds; ++k)
        if (s_sites.bg2d[k] == phys) return k;
    return kBg2dSiteKinds;
}

bool is_sprite_func(uint32_t phys) {
    const uint32_t* end = s_sites.sprite + s_sites.sprite_n;
    // Relies on the ascending order made by the setter's sort.
    return std::binary_search(static_cast<const uint32_t*>(s_sites.sprite), end, phys);
}

// The sprite tag reads a0 as the function works with it: a load into it
// that is still in flight lands before the function's second instruction.
void tag_sprite(CPUState* cpu) {
    const uint32_t kept = cpu->gpr[kA0];
    const bool in_flight = cpu->load_delay_reg == kA0;
    if (in_flight) cpu->gpr[kA0] = cpu->load_delay_value;
    psx_ws_sprite_tag(cpu);
    // The load has not landed yet for the guest, so the first instruction must still find the old
    // a0. The pending load itself is left alone and lands at its own time.
    if (in_flight) cpu->gpr[kA0] = kept;
}

int32_t bg2d_value(uint32_t kind, uint32_t insn, int32_t value, int32_t operand) {
    switch (kind) {
        case kBg2dSiteCount:
            return psx_ws_bg2d_cols(value);
        case kBg2dSiteStartcol:
            // The hook gets an ANDI's immediate along with the result; -1 stands for any other
            // instruction.
            return psx_ws_bg2d_startcol(value, op_of(insn) == kOpAndi ? (int32_t)imm_u(insn) : -1);
        case kBg2dSiteStartx:
            return psx_ws_bg2d_startx(value);
        case kBg2dSiteStreamLeft:
            return psx_ws_bg2d_stream_left(value);
        case kBg2dSiteStreamRight:
            return psx_ws_bg2d_stream_right(value);
        default:  // cap
            // Works from rs and the immediate, not from the comparison's 0 or 1.
            return psx_ws_bg2d_undercap(operand, (int32_t)imm_s(insn));
    }
}

}  // namespace

extern "C" {

void psx_site_hooks_set_bg2d(const uint32_t sites[kBg2dSiteKinds]) {
    // A null array clears the sites. Addresses are masked as pc is in psx_site_hooks_before, so
    // both sides compare as physical.
    for (uint32_t k = 0; k < kBg2dSiteKinds; ++k) s_sites.bg2d[k] = sites ? sites[k] & kPhysMask : 0;
    publish();
}

void psx_site_hooks_set_sprite_tag_funcs(const uint32_t* entries, uint32_t count) {
    s_sites.sprite_n = 0;
    // Entries past the limit are dropped in the order given, before the sort; a null list leaves
    // none.
    for (uint32_t i = 0; entries && i < count && s_sites.sprite_n < kMaxSpriteFuncs; ++i)
        s_sites.sprite[s_sites.sprite_n++] = entries[i] & kPhysMask;
    std::sort(s_sites.sprite, s_sites.sprite + s_sites.sprite_n);
    publish();
}

uint32_t psx_site_hooks_alu_destination(uint32_t insn) {
    const uint32_t op = op_of(insn);
    if (op >= kOpAddi && op <= kOpLui) return rt_of(insn);
    // One bit per function code: ADDU, 0x21, tests bit 33, which the run of eight from ADD covers.
    // A write to register 0 comes out as 0, the same as no destination.
    if (op == kOpSpecial && ((kSpecialAlu >> fn_of(insn)) & 1)) return rd_of(insn);
    return 0;
}

int psx_site_hooks_before(CPUState* cpu, uint32_t pc, uint32_t insn, SiteHookStep* step) {
    *step = {0, 0, kBg2dSiteKinds, 0};
    const uint32_t phys = pc & kPhysMask;
    if (g_psx_site_hooks && is_sprite_func(phys)) tag_sprite(cpu);
    if (g_psx_draw_distance_clamp_live) {
        const auto* site =
            reinterpret_cast<const PsxCgDrawDistanceSite*>(psx_draw_distance_clamp_find(pc, insn));
        const uint32_t reg = site ? site->reg & 31 : 0;
        // A signed comparison, so negative values pass unclamped. With a maximum of 100, a
        // register holding 250 is read as 100 and gets its 250 back afterwards. Register 0 is left
        // out because it must stay zero.
        if (reg && (int32_t)cpu->gpr[reg] > site->max) {
            step->clamped_reg = reg;
            step->clamped_value = cpu->gpr[reg];
            cpu->gpr[reg] = (uint32_t)site->max;
        }
    }
    if (g_psx_site_hooks && psx_site_hooks_alu_destination(insn)) {
        const uint32_t kind = bg2d_kind_at(phys);
        const uint32_t op = op_of(insn);
        // A cap site counts only on SLTI or SLTIU; an address with no site stores kBg2dSiteKinds
        // again, which changes nothing.
        if (kind != kBg2dSiteCap || op == kOpSlti || op == kOpSltiu) {
            step->bg2d_kind = kind;
            // Saved now because the instruction may write its own rs, and after the clamp, so the
            // hook sees the value the instruction reads.
            step->operand = cpu->gpr[rs_of(insn)];
        }
    }
    return step->clamped_reg != 0 || step->bg2d_kind != kBg2dSiteKinds;
}

void psx_site_hooks_after(CPUState* cpu, uint32_t insn, const SiteHookStep* step) {
    const uint32_t dest = psx_site_hooks_alu_destination(insn);
    // When the instruction writes the clamped register, its result stands: adding 1 to a value
    // clamped to 100 leaves 101.
    if (step->clamped_reg && step->clamped_reg != dest) cpu->gpr[step->clamped_reg] = step->clamped_value;
    if (step->bg2d_kind != kBg2dSiteKinds && dest)
        cpu->gpr[dest] = (uint32_t)bg2d_value(step->bg2d_kind, insn, (int32_t)cpu->gpr[dest], (int32_t)step->operand);
}

}  // extern "C"
