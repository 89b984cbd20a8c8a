/* The kernel's set-up, SYSTEM.CNF's settings (TCB, EVENT, STACK and the
   BOOT line), the executable loaders (LoadTest, Load, LoadExec; Exec is in
   kernel.S), and the rest of the A0/B0/C0 functions: the GPU helpers,
   SetMem, GetSystemInfo, the tables' own functions and exit. */
#include "kernel.h"

#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define GPUSTAT IO32(0x1F801814u)
#define DPCR IO32(0x1F8010F0u)
#define D2_MADR IO32(0x1F8010A0u)
#define D2_BCR IO32(0x1F8010A4u)
#define D2_CHCR IO32(0x1F8010A8u)
#define RAM_SIZE IO32(0x1F801060u)
#define LOW_WORD(a) IO32(0x80000000u + (a))
#define EXE_HEADER 0x800u
#define SPIN_LIMIT 0x200000u

KernelConf k_conf;
static char s_boot_name[64];
/* The header's first sector words (a card file's sector is the smallest
   read every device takes); the rest of its 0x800 bytes are skipped. */
static u8 s_header[0x80] __attribute__((aligned(4)));
static u32 s_exec_header[16];
static u32 s_boot_stack[2];

u32 k_exec(u32 header, u32 param1, u32 param2);
u32 k_init_vectors(void);
u32 k_install_exception_vector(void);
u32 k_install_devices(u32 ttyflag);
u32 k_lseek(u32 fd, u32 offset, u32 type);
void k_card_fs_init(void);

extern u32 k_tables[3];

void k_boot_init(void) {
    k_tables[0] = (u32)k_table_a0;
    k_tables[1] = (u32)k_table_b0;
    k_tables[2] = (u32)k_table_c0;
    k_conf.stack = 0x801FFFF0u;
    k_conf.events = 16;
    k_conf.threads = 4;
    s_boot_name[0] = 0;
    k_libc_init();
    LOW_WORD(0x60) = 2;
    LOW_WORD(0x64) = 0;
    LOW_WORD(0x68) = 0xFF;
    k_fill((void*)TT_EXCB, 0, 0x58);
    k_irq_init(k_conf.events, k_conf.threads);
    k_card_fs_init();
    k_cd_state_init();
    k_install_devices(1);
    k_patch_areas_init();
}

u32 k_set_conf(u32 events, u32 threads, u32 stack) {
    k_conf.events = events;
    k_conf.threads = threads;
    k_conf.stack = stack;
    k_irq_init(events, threads);
    return 0;
}

/* GetSysSp (A0:52): the stack top programs start with (SYSTEM.CNF's STACK,
   or SetConf's). */
u32 k_get_sys_sp(void) {
    return k_conf.stack;
}

/* SYSTEM.CNF: "KEY = value" lines. BOOT names the boot file (kept for
   LoadExec), and what follows its name on the line goes to 0x180; TCB,
   EVENT and STACK are hexadecimal. */
static const char* value_of(const char* text, u32 size, const char* key, u32* len) {
    u32 k = k_strlen((u32)key);
    for (u32 i = 0; i + k <= size; ++i) {
        if ((i && text[i - 1] != '\n' && text[i - 1] != '\r') || k_strncmp((u32)(text + i), (u32)key, k)) continue;
        u32 p = i + k;
        while (p < size && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= size || text[p] != '=') continue;
        ++p;
        while (p < size && (text[p] == ' ' || text[p] == '\t')) ++p;
        u32 e = p;
        while (e < size && text[e] != '\r' && text[e] != '\n' && text[e] != 0) ++e;
        *len = e - p;
        return text + p;
    }
    return 0;
}

static u32 hex_value(const char* v, u32 len, u32 fallback) {
    if (!v) return fallback;
    u32 x = 0, n = 0;
    for (; n < len && k_hexdigit((u8)v[n]); ++n) x = x * 16 + k_toupper((u8)v[n]) - (v[n] <= '9' ? '0' : 'A' - 10);
    return n ? x : fallback;
}

void k_boot_config(const char* text, u32 size) {
    u32 len;
    const char* v = value_of(text, size, "BOOT", &len);
    if (v) {
        u32 name = 0;
        while (name < len && v[name] > ' ') ++name;
        if (name >= sizeof s_boot_name) name = sizeof s_boot_name - 1;
        k_copy(s_boot_name, v, name);
        s_boot_name[name] = 0;
        const char* arg = v + name;
        u32 rest = len - name;
        while (rest && (*arg == ' ' || *arg == '\t')) {
            ++arg;
            --rest;
        }
        if (rest > 0x7F) rest = 0x7F;
        k_copy((void*)BOOT_ARGUMENT, arg, rest);
        ((u8*)BOOT_ARGUMENT)[rest] = 0;
    }
    u32 events = hex_value(value_of(text, size, "EVENT", &len), len, k_conf.events);
    u32 threads = hex_value(value_of(text, size, "TCB", &len), len, k_conf.threads);
    u32 stack = hex_value(value_of(text, size, "STACK", &len), len, k_conf.stack);
    k_set_conf(events, threads, stack);
}

/* ---- executables ---- */

static u32 le32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

/* The header's words 10h-4Bh copied to header_buf; the open file, or -1. */
static u32 open_exe(u32 name, u32 header_buf) {
    u32 fd = k_open(name, OPEN_READ);
    if (fd == 0xFFFFFFFFu) return fd;
    if (k_read(fd, (u32)s_header, sizeof s_header) != sizeof s_header || le32(s_header) != 0x582D5350u ||
        le32(s_header + 4) != 0x45584520u || k_lseek(fd, 0, 2) < EXE_HEADER ||
        k_lseek(fd, EXE_HEADER, 0) != EXE_HEADER) {
        k_close(fd);
        return 0xFFFFFFFFu;
    }
    if (header_buf) k_copy((void*)header_buf, s_header + 0x10, 0x3C);
    return fd;
}

/* The entry point, or 0 when the file is no PS-X EXE. */
u32 k_load_test(u32 name, u32 header_buf) {
    u32 fd = open_exe(name, header_buf);
    if (fd == 0xFFFFFFFFu) return 0;
    k_close(fd);
    return le32(s_header + 0x10);
}

/* The header and the text at its address; 1, or 0 on a failure. */
u32 k_load(u32 name, u32 header_buf) {
    u32 fd = open_exe(name, header_buf);
    if (fd == 0xFFFFFFFFu) return 0;
    u32 t_addr = le32(s_header + 0x18), t_size = le32(s_header + 0x1C);
    int ok = t_size == 0 || k_read(fd, t_addr, t_size) == t_size;
    k_close(fd);
    if (ok) k_flush_cache();
    return ok;
}

static void exit_critical_section(void) {
    __asm__ volatile("addiu $4, $zero, 2\n\tsyscall" ::: "$4", "$2", "memory");
}

/* A copy of the name with everything after the device upper-cased and ";1"
   added when it has no version. */
static void exe_name(char* out, u32 cap, u32 name) {
    const char* n = (const char*)name;
    u32 i = 0, after = 0;
    int version = 0;
    for (; n[i] && i + 3 < cap; ++i) {
        out[i] = after ? (char)k_toupper((u8)n[i]) : n[i];
        if (n[i] == ':') after = 1;
        version |= n[i] == ';';
    }
    if (!version) {
        out[i++] = ';';
        out[i++] = '1';
    }
    out[i] = 0;
}

static void run(u32 name, u32 stack_base, u32 stack_offset) {
    exit_critical_section();
    if (!k_load(name, (u32)s_exec_header)) return;
    s_exec_header[8] = stack_base;
    s_exec_header[9] = stack_offset;
    k_exec((u32)s_exec_header, 1, 0);
}

/* Runs the file, then the boot file again with the boot stack; hangs
   once that returns too. */
u32 k_load_exec(u32 name, u32 stack_base, u32 stack_offset) {
    char copy[32];
    exe_name(copy, sizeof copy, name);
    if (k_load_test((u32)s_boot_name, (u32)s_exec_header)) {
        s_boot_stack[0] = s_exec_header[8];
        s_boot_stack[1] = s_exec_header[9];
    }
    run((u32)copy, stack_base, stack_offset);
    if (s_boot_name[0]) run((u32)s_boot_name, s_boot_stack[0], s_boot_stack[1]);
    k_report_hang("LoadExec: nothing left to run", 0);
    return 0;
}

u32 k_exit(u32 code) {
    k_report_hang("exit", code);
    return 0;
}

/* ---- GPU helpers ---- */

/* Waits for the GPU to take a command (and, with its DMA on, for the DMA to
   end, then turns it off); -1 when that takes too long. */
u32 k_gpu_sync(void) {
    u32 spin = 0;
    if (GPUSTAT & 0x60000000u) {
        while ((D2_CHCR & 0x01000000u) && ++spin < SPIN_LIMIT) {
        }
        if (spin >= SPIN_LIMIT) return 0xFFFFFFFFu;
        while (!(GPUSTAT & 0x10000000u)) {
        }
        GP1 = 0x04000000u;
        return 0;
    }
    while (!(GPUSTAT & 0x10000000u) && ++spin < SPIN_LIMIT) {
    }
    return spin >= SPIN_LIMIT ? 0xFFFFFFFFu : 0;
}

u32 k_gp1_command(u32 cmd) {
    GP1 = cmd;
    return 0;
}

u32 k_gpu_cw(u32 cmd) {
    u32 r = k_gpu_sync();
    GP0 = cmd;
    return r;
}

u32 k_gpu_cwp(u32 src, u32 num) {
    k_gpu_sync();
    for (u32 i = 0; i < num; ++i) GP0 = ((const u32*)src)[i];
    return 0;
}

u32 k_gpu_send_list(u32 src) {
    k_gpu_sync();
    GP1 = 0x04000002u;
    DPCR |= 0x800;
    D2_MADR = src;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    return 0;
}

u32 k_gpu_abort_dma(void) {
    D2_CHCR = 0x401;
    GP1 = 0x04000000u;
    GP1 = 0x02000000u;
    GP1 = 0x01000000u;
    return 0x1F801814u;
}

u32 k_gpu_status(void) {
    return GPUSTAT;
}

/* A rectangle to VRAM from src by the CPU, w * h / 2 words (an odd last
   halfword is not sent); the address after them. */
u32 k_gpu_dw(u32 x, u32 y, u32 w, u32 h, u32 src) {
    while (!(GPUSTAT & 0x04000000u)) {
    }
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | (x & 0xFFFF);
    GP0 = (h << 16) | (w & 0xFFFF);
    u32 n = w * h / 2;
    for (u32 i = 0; i < n; ++i) GP0 = ((const u32*)src)[i];
    return src + 4 * n;
}

/* The same by DMA in blocks of 16 words (w * h / 32 blocks), not waited for. */
u32 k_gpu_send_dma(u32 x, u32 y, u32 w, u32 h, u32 src) {
    k_gpu_sync();
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | (x & 0xFFFF);
    GP0 = (h << 16) | (w & 0xFFFF);
    GP1 = 0x04000002u;
    DPCR |= 0x800;
    D2_MADR = src;
    D2_BCR = ((w * h / 32) << 16) | 0x10;
    D2_CHCR = 0x01000201u;
    return 0x1F801810u;
}

/* ---- memory and system ---- */

u32 k_set_mem(u32 megabytes) {
    if (megabytes != 2 && megabytes != 8) return 0;
    RAM_SIZE = megabytes == 2 ? 0x888u : 0xB88u;
    LOW_WORD(0x60) = megabytes;
    return 0;
}

u32 k_system_info(u32 index) {
    static const u16 k_words[9] = {0, 0x400, 0, 0x200, 0, 0, 1, 1, 1};
    if (index == 0) return 0x20250101u;
    if (index == 1) return 3;
    if (index == 2) return (u32) "Quelvaron bundled BIOS kernel";
    if (index == 5) return LOW_WORD(0x60) << 10;
    if (index >= 6 && index <= 0x0E) return k_words[index - 6];
    return 0;
}

/* lui r, hi / addiu r, r, lo / jr r / nop into low RAM at `at`. */
static void write_stub(u32 at, u32 target, u32 r) {
    volatile u32* w = (volatile u32*)(0x80000000u + at);
    w[0] = 0x3C000000u | r << 16 | ((target + 0x8000u) >> 16);
    w[1] = 0x24000000u | r << 21 | r << 16 | (target & 0xFFFF);
    w[2] = 0x00000008u | r << 21;
    w[3] = 0;
}

u32 k_call_a0(void), k_call_b0(void), k_call_c0(void), k_exception(void);

u32 k_init_vectors(void) {
    write_stub(0xA0, (u32)k_call_a0, 8);
    write_stub(0xB0, (u32)k_call_b0, 8);
    write_stub(0xC0, (u32)k_call_c0, 8);
    return 0;
}

u32 k_install_exception_vector(void) {
    write_stub(0x80, (u32)k_exception, 26);
    write_stub(0x00, (u32)k_exception, 26);
    return 0;
}

u32 k_adjust_a0_table(void) {
    for (u32 i = 0; i < 10; ++i) k_table_a0[i] = k_table_b0[0x32 + i];
    for (u32 i = 0; i < 4; ++i) k_table_a0[0x3B + i] = k_table_b0[0x3C + i];
    return 0;
}

u32 k_get_b0_table(void) {
    return (u32)k_table_b0;
}

u32 k_get_c0_table(void) {
    return (u32)k_table_c0;
}

/* The ROM holds no character sets. */
u32 k_krom_none(void) {
    return 0xFFFFFFFFu;
}

u32 k_ioabort_raw(u32 param) {
    k_report_hang("ioabort", param);
    return 0;
}

u32 k_ioabort(u32 text1, u32 text2) {
    k_puts(text1);
    k_putchar('\n');
    k_puts(text2);
    return k_ioabort_raw(1);
}
