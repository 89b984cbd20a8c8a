/* The kernel's system functions: GetSystemInfo, SetMem, GetConf and SetConf
   (SYSTEM.CNF's EVENT = 16 and TCB = 4 are hexadecimal), the tables
   (GetB0Table, GetC0Table, AdjustA0Table, the table of tables at 0x100),
   FlushCache, and the GPU helpers: GPU_dw's upload read back through GP0
   C0h, GPU_cw/GPU_cwp, SendGP1Command, GetGPUStatus, gpu_abort_dma. */
#include "check.h"

const char* g_program = "system";

#define GP0 (*(volatile uint32_t*)0x1F801810u)
#define GPUSTAT (*(volatile uint32_t*)0x1F801814u)
#define LOW(a) (*(volatile uint32_t*)(0x80000000u + (a)))

static void system(void) {
    check_eq(1, GetSystemInfo(1), 3);
    check(2, GetSystemInfo(0) >> 24 == 0x20);
    const char* version = (const char*)GetSystemInfo(2);
    check(3, version && strlen(version) > 0);
    check_eq(4, GetSystemInfo(5), 2048);
    check_eq(5, GetSystemInfo(7), 0x400);
    check_eq(6, GetSystemInfo(0x0F), 0);
    check_eq(7, LOW(0x60), 2);
    SetMem(8);
    check_eq(8, LOW(0x60), 8);
    check_eq(9, GetSystemInfo(5), 8192);
    SetMem(2);
    check_eq(10, *(volatile uint32_t*)0x1F801060u & 0xF00, 0x800);

    uint32_t ev = 0, th = 0, stack = 0;
    GetConf(&ev, &th, &stack);
    check_eq(11, ev, 0x16);
    check_eq(12, th, 4);
    check_eq(13, stack, 0x801FFFF0u);
    check_eq(14, LOW(0x124), 0x16 * 28);
    check_eq(15, LOW(0x114), 4 * 192);
    uint32_t tcb = *(volatile uint32_t*)LOW(0x108);
    SetConf(8, 2, 0x801FFF00u);
    GetConf(&ev, &th, &stack);
    check(16, ev == 8 && th == 2 && stack == 0x801FFF00u);
    check_eq(17, LOW(0x124), 8 * 28);
    check_eq(18, LOW(0x114), 2 * 192);
    check_eq(19, *(volatile uint32_t*)LOW(0x108), LOW(0x110)); /* the running thread in the first block */
    check_eq(20, *(volatile uint32_t*)LOW(0x110), 0x4000);
    SetConf(0x16, 4, 0x801FFFF0u);
    (void)tcb;

    uint32_t* b0 = GetB0Table();
    uint32_t* c0 = GetC0Table();
    check_eq(21, (uint32_t)b0, 0x80000520u);
    check_eq(22, (uint32_t)c0, 0x800006A0u);
    /* The exception handler's and ChangeClearPAD's entries are RAM areas in
       the kernel's first 64 KB that programs may patch. */
    check(23, c0[6] >= 0x80000200u && c0[6] < 0x8000DF80u && !(c0[6] & 3));
    check(24, b0[0x5B] >= 0x80000200u && b0[0x5B] < 0x8000DF80u && !(b0[0x5B] & 3));
    uint32_t* a0 = (uint32_t*)0x80000200u;
    uint32_t keep = a0[0];
    a0[0] = 0;
    AdjustA0Table();
    check_eq(25, a0[0], b0[0x32]);
    check_eq(26, a0[0x3C], b0[0x3D]);
    a0[0] = keep;
    check_eq(27, LOW(0x150) != 0 && LOW(0x154) == 10 * 0x50, 1);
    check_eq(28, LOW(0x144), 16 * 0x2C);
    FlushCache();
    check(29, 1);

    /* The vectors written again are the ones there; the one at 0 copies 80h. */
    uint32_t stubs[20];
    for (int i = 0; i < 4; ++i) stubs[i] = LOW(0x80 + 4 * i);
    for (int i = 0; i < 12; ++i) stubs[4 + i] = LOW(0xA0 + 4 * i);
    init_a0_b0_c0_vectors();
    InstallExceptionHandlers();
    int same = 1;
    for (int i = 0; i < 4; ++i) same &= stubs[i] == LOW(0x80 + 4 * i) && stubs[i] == LOW(4 * i);
    for (int i = 0; i < 12; ++i) same &= stubs[4 + i] == LOW(0xA0 + 4 * i);
    check(30, same);
    check_eq(31, LOW(0x80) >> 16, 0x3C1A); /* lui k0: the exception entry's stub */
    check_eq(32, LOW(0xA0) >> 16, 0x3C08); /* lui t0: a call stub */
    check_eq(33, get_free_EvCB_slot(), 0);
    check_eq(34, get_free_TCB_slot(), 1);
}

static void gpu(void) {
    static const uint16_t k_pixels[8] = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x1234, 0x4321, 0x0001, 0x8000};
    check_eq(40, GetGPUStatus(), GPUSTAT);
    SendGP1Command(0x03000000u); /* display on */
    check_eq(41, GetGPUStatus() & 0x00800000u, 0);
    check_eq(42, gpu_sync(), 0);
    check_eq(43, GPU_cw(0xE1000000u), 0);
    static const uint32_t k_fill[3] = {0x02112233u, (500u << 16) | 16u, (2u << 16) | 16u};
    check_eq(44, GPU_cwp(k_fill, 3), 0);
    check_eq(45, (uint32_t)GPU_dw(0, 500, 4, 2, k_pixels), (uint32_t)(k_pixels + 8));
    gpu_sync();
    GP0 = 0xC0000000u; /* VRAM to the CPU: the 4 x 2 rectangle */
    GP0 = 500u << 16;
    GP0 = (2u << 16) | 4u;
    while (!(GPUSTAT & 0x08000000u)) {
    }
    uint32_t back[4];
    for (int i = 0; i < 4; ++i) back[i] = *(volatile uint32_t*)0x1F801810u;
    check(46, memcmp(back, k_pixels, 16) == 0);
    check_eq(47, gpu_abort_dma(), 0x1F801814u);
}

int main(void) {
    check_start();
    system();
    gpu();
    finish();
    for (;;) {
    }
}
