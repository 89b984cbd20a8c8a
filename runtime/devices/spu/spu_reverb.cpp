// SPU reverb. The console runs it at 22,050 Hz: every second frame averages two frames of input
// and runs one step in the work area between the work-area start and the end of sound RAM.
#include "runtime/devices/spu/spu_internal.h"

namespace spu {

namespace {

// The work area of one step, fixed while it runs.
struct Area {
    uint32_t base;
    uint32_t size;
    bool armed;
    bool write;
};

inline int64_t clamp64(int64_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

inline int32_t vol(uint32_t reg) {
    return (int16_t)g_spu.regs[reg];
}

// Address registers are relative to the moving buffer address and wrap inside the work area.
uint32_t rev_address(const Area& area, uint32_t reg, int32_t offset) {
    const int64_t rel = (int64_t)g_spu.regs[reg] * 8 + g_spu.rev_cur + offset - area.base;
    int64_t wrapped = rel % area.size;
    if (wrapped < 0) wrapped += area.size;
    return (area.base + (uint32_t)wrapped) & ~1u;
}

int32_t rev_read(const Area& area, uint32_t reg, int32_t offset) {
    const uint32_t a = rev_address(area, reg, offset);
    if (area.armed) irq_check(a, 2);
    return (int16_t)(g_spu.ram[a] | g_spu.ram[a + 1] << 8);
}

// With the master enable clear the store becomes a read (which can still hit the IRQ address).
void rev_write(const Area& area, uint32_t reg, int64_t value) {
    const uint32_t a = rev_address(area, reg, 0);
    if (area.armed) irq_check(a, 2);
    if (!area.write) return;
    const int32_t v = (int32_t)clamp64(value);
    g_spu.ram[a] = (uint8_t)v;
    g_spu.ram[a + 1] = (uint8_t)(v >> 8);
}

// [dst] = [dst - 2] + vIIR x (input + vWALL x [src] - [dst - 2]), each product on its own >> 15.
void reflect(const Area& area, uint32_t dst, uint32_t src, int64_t input) {
    const int64_t before = rev_read(area, dst, -2);
    const int64_t wall = ((int64_t)vol(kRevWallVol) * rev_read(area, src, 0)) >> 15;
    rev_write(area, dst, before + (((int64_t)vol(kRevReflVol) * (input + wall - before)) >> 15));
}

int64_t combs(const Area& area, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    return (((int64_t)vol(kRevComb1Vol) * rev_read(area, c1, 0)) >> 15) +
           (((int64_t)vol(kRevComb2Vol) * rev_read(area, c2, 0)) >> 15) +
           (((int64_t)vol(kRevComb3Vol) * rev_read(area, c3, 0)) >> 15) +
           (((int64_t)vol(kRevComb4Vol) * rev_read(area, c4, 0)) >> 15);
}

// The displaced sample is read again after the store: with a displacement of 0 it is the value
// just written.
void all_pass(const Area& area, int64_t& c, uint32_t reg, uint32_t disp_reg, uint32_t vol_reg) {
    const int32_t disp = -(int32_t)g_spu.regs[disp_reg] * 8;
    const int64_t v = vol(vol_reg);
    c -= (v * rev_read(area, reg, disp)) >> 15;
    rev_write(area, reg, c);
    c = rev_read(area, reg, disp) + ((clamp64(c) * v) >> 15);
}

void reverb_step(int32_t in_l, int32_t in_r, bool write_enable) {
    Area area;
    area.base = (uint32_t)g_spu.regs[kRegRevStart] * 8;
    area.size = kRamBytes - area.base;
    area.armed = irq_armed();
    area.write = write_enable;

    const int64_t a = ((int64_t)in_l * vol(kRevInVolL)) >> 15;
    const int64_t b = ((int64_t)in_r * vol(kRevInVolR)) >> 15;
    reflect(area, kRevSameL, kRevSameSrcL, a);
    reflect(area, kRevSameR, kRevSameSrcR, b);
    reflect(area, kRevDiffL, kRevDiffSrcR, a);
    reflect(area, kRevDiffR, kRevDiffSrcL, b);

    int64_t cl = combs(area, kRevComb1L, kRevComb2L, kRevComb3L, kRevComb4L);
    int64_t cr = combs(area, kRevComb1R, kRevComb2R, kRevComb3R, kRevComb4R);
    all_pass(area, cl, kRevApf1L, kRevApfDisp1, kRevApf1Vol);
    all_pass(area, cr, kRevApf1R, kRevApfDisp1, kRevApf1Vol);
    all_pass(area, cl, kRevApf2L, kRevApfDisp2, kRevApf2Vol);
    all_pass(area, cr, kRevApf2R, kRevApfDisp2, kRevApf2Vol);

    g_spu.rev_out_l = (int32_t)((clamp64(cl) * vol(kRegRevOutL)) >> 15);
    g_spu.rev_out_r = (int32_t)((clamp64(cr) * vol(kRegRevOutR)) >> 15);
    const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFE;
    g_spu.rev_cur = next < area.base ? area.base : next;
}

}  // namespace

void reverb_frame(int32_t rl, int32_t rr, bool write_enable, int32_t* ol, int32_t* orr) {
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = rl;
        g_spu.rev_in_hold_r = rr;
        g_spu.rev_phase = 1;
        *ol = g_spu.rev_out_l;
        *orr = g_spu.rev_out_r;
        return;
    }
    const int32_t old_l = g_spu.rev_out_l;
    const int32_t old_r = g_spu.rev_out_r;
    reverb_step(clamp16((rl + g_spu.rev_in_hold_l) >> 1), clamp16((rr + g_spu.rev_in_hold_r) >> 1),
                write_enable);
    g_spu.rev_phase = 0;
    *ol = (old_l + g_spu.rev_out_l) >> 1;
    *orr = (old_r + g_spu.rev_out_r) >> 1;
}

}  // namespace spu
