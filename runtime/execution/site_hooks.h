// Hooks at game code sites that game.toml names for them: draw-distance
// clamps, the 2D background streamer's sites and the sprite-submission
// functions. Generated game code calls the hooks at those sites; the
// interpreter applies them here by the same rules, so a site gives the game
// the same values whichever engine runs it:
//   - a draw-distance site (its word equal to the configured one) reads its
//     register as at most the site's maximum while the clamp is live; the
//     register keeps its value unless the instruction writes it;
//   - a streamer site that is an ALU instruction writing a register has that
//     result passed through its hook (the column count, start column, start
//     x, left and right stream x); the packet-cap site, an SLTI or SLTIU,
//     takes the cap hook's answer for (rs, immediate) as its result;
//   - the first instruction of a sprite-submission function tags the sprite
//     packet a0 points at (a0 as the function sees it, a load into it still
//     in flight included) before it runs.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The streamer's site kinds, in the order of psx_site_hooks_set_bg2d's array.
enum {
    kBg2dSiteCount = 0,
    kBg2dSiteStartcol,
    kBg2dSiteStartx,
    kBg2dSiteStreamLeft,
    kBg2dSiteStreamRight,
    kBg2dSiteCap,
    kBg2dSiteKinds,
};

// Non-zero while a streamer site or a sprite-submission function is set.
extern uint32_t g_psx_site_hooks;

// Guest addresses of the streamer's sites, 0 for none; replaces the old ones.
void psx_site_hooks_set_bg2d(const uint32_t sites[kBg2dSiteKinds]);
// Entries of the sprite-submission functions (at most 256 kept).
void psx_site_hooks_set_sprite_tag_funcs(const uint32_t* entries, uint32_t count);

// What the hooks of one instruction need after it ran.
typedef struct SiteHookStep {
    uint32_t clamped_reg;  // register read clamped (0: none), and its value
    uint32_t clamped_value;
    uint32_t bg2d_kind;    // kBg2dSiteKinds: no streamer hook
    uint32_t operand;      // the cap site's rs before the instruction
} SiteHookStep;

// Before the instruction at pc runs (its load-delay step done): the tag and
// the clamp; 1 when psx_site_hooks_after must follow the instruction.
int psx_site_hooks_before(CPUState* cpu, uint32_t pc, uint32_t insn, SiteHookStep* step);
void psx_site_hooks_after(CPUState* cpu, uint32_t insn, const SiteHookStep* step);

// The register an ALU instruction writes (0: none, or not an ALU instruction).
uint32_t psx_site_hooks_alu_destination(uint32_t insn);

#ifdef __cplusplus
}
#endif
