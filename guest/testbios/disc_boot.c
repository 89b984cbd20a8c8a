/* Disc boot of the test BIOS: a polled CD-ROM driver (Init, Setmode,
   Setloc + ReadN with one INT1 per sector, Pause), sectors moved by DMA
   channel 3 or, when the image asks for it, read byte by byte from the data
   FIFO; an ISO9660 root-directory lookup; SYSTEM.CNF's BOOT line; and the
   EXE's text loaded to its address. SYSTEM.CNF's settings go to the RAM
   kernel. Returns the EXE header (the caller zeroes BSS,
   takes the stack and jumps), or 0 when the disc cannot boot. */
#include <stdint.h>

#define CD_POLL_IO 0xBF801000u
#include "cd_poll.h"

#define REG8(a) (*(volatile uint8_t*)(a))

#define MARKER (*(volatile uint32_t*)0x801FFF00u)
/* The image tool writes "PIO!" here to pick the FIFO loader. */
#define LOADER_FLAGS (*(volatile uint32_t*)0xBFC3FFFCu)
#define LOADER_PIO 0x214F4950u

#define SECTOR 2048u

/* The RAM kernel's k_boot_config, through its entry word at 0x8000050C. */
typedef void (*BootConfig)(const char* text, uint32_t size);
#define KERNEL_BOOT_CONFIG (*(BootConfig*)0x8000050Cu)
#define SCRATCH ((uint8_t*)0x801F8000u)
#define HEADER ((uint8_t*)0x801F8800u)

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void take_sector(uint8_t* dst) {
    REG8(CD_INDEX) = 0;
    REG8(CD_3) = 0x80; /* want data */
    if (LOADER_FLAGS == LOADER_PIO) {
        while (!(REG8(CD_INDEX) & 0x40)) {
        }
        for (uint32_t i = 0; i < SECTOR; ++i) dst[i] = REG8(CD_2);
    } else {
        cd_dma_sector(dst, SECTOR / 4);
    }
    REG8(CD_3) = 0x00;
}

static int read_sectors(uint32_t lba, uint32_t count, uint8_t* dst) {
    uint32_t at = lba + 150;
    uint8_t loc[3] = {cd_bcd(at / 4500), cd_bcd(at / 75 % 60), cd_bcd(at % 75)};
    if (cd_command(CMD_SETLOC, loc, 3) != INT_ACK) return 0;
    if (cd_command(CMD_READN, 0, 0) != INT_ACK) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        int type = cd_wait();
        if (type != INT_DATA) return 0;
        take_sector(dst + i * SECTOR);
        cd_ack();
    }
    cd_pause();
    return 1;
}

static int name_is(const uint8_t* rec, const char* name) {
    uint32_t len = rec[32];
    for (uint32_t i = 0; i < len; ++i)
        if (name[i] == 0 || rec[33 + i] != (uint8_t)name[i]) return 0;
    return name[len] == 0;
}

/* The root directory record named `name` (with its ";1"), copied into out. */
static int find_root_file(const char* name, uint32_t* lba, uint32_t* size) {
    if (!read_sectors(16, 1, SCRATCH)) return 0;
    if (SCRATCH[0] != 1 || SCRATCH[1] != 'C' || SCRATCH[5] != '1') return 0;
    uint32_t dir_lba = le32(SCRATCH + 156 + 2);
    uint32_t dir_size = le32(SCRATCH + 156 + 10);
    for (uint32_t s = 0; s * SECTOR < dir_size; ++s) {
        if (!read_sectors(dir_lba + s, 1, SCRATCH)) return 0;
        for (uint32_t off = 0; off < SECTOR && SCRATCH[off] != 0; off += SCRATCH[off]) {
            if (name_is(SCRATCH + off, name)) {
                *lba = le32(SCRATCH + off + 2);
                *size = le32(SCRATCH + off + 10);
                return 1;
            }
        }
    }
    return 0;
}

/* "BOOT = cdrom:\NAME;1" -> NAME;1 */
static int boot_name(const uint8_t* text, uint32_t size, char* out, uint32_t cap) {
    for (uint32_t i = 0; i + 4 <= size; ++i) {
        if (text[i] != 'B' || text[i + 1] != 'O' || text[i + 2] != 'O' || text[i + 3] != 'T') continue;
        uint32_t p = i + 4;
        while (p < size && (text[p] == ' ' || text[p] == '\t' || text[p] == '=')) ++p;
        const char* prefix = "cdrom:";
        for (const char* c = prefix; *c; ++c, ++p)
            if (p >= size || text[p] != (uint8_t)*c) return 0;
        while (p < size && text[p] == '\\') ++p;
        uint32_t n = 0;
        while (p < size && n + 1 < cap && text[p] > ' ') out[n++] = (char)text[p++];
        out[n] = 0;
        return n > 0;
    }
    return 0;
}

static void copy(uint8_t* dst, const uint8_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

const uint8_t* testbios_disc_boot(void) {
    if (cd_command(CMD_INIT, 0, 0) != INT_ACK) return 0;
    cd_wait(); /* Init completes with INT2 */
    cd_ack();
    uint8_t mode = 0x80; /* double speed, 2048-byte data */
    if (cd_command(CMD_SETMODE, &mode, 1) != INT_ACK) return 0;
    MARKER = 3;

    uint32_t lba, size;
    if (!find_root_file("SYSTEM.CNF;1", &lba, &size) || size > SECTOR) return 0;
    if (!read_sectors(lba, 1, SCRATCH)) return 0;
    char name[32];
    if (!boot_name(SCRATCH, size, name, sizeof name)) return 0;
    KERNEL_BOOT_CONFIG((const char*)SCRATCH, size);
    MARKER = 4;

    if (!find_root_file(name, &lba, &size)) return 0;
    if (!read_sectors(lba, 1, HEADER)) return 0;
    if (le32(HEADER) != 0x582D5350u || le32(HEADER + 4) != 0x45584520u) return 0;
    uint32_t t_addr = le32(HEADER + 0x18);
    uint32_t t_size = le32(HEADER + 0x1C);
    uint32_t whole = t_size / SECTOR;
    if (whole && !read_sectors(lba + 1, whole, (uint8_t*)t_addr)) return 0;
    if (t_size % SECTOR) {
        if (!read_sectors(lba + 1 + whole, 1, SCRATCH)) return 0;
        copy((uint8_t*)t_addr + whole * SECTOR, SCRATCH, t_size % SECTOR);
    }
    MARKER = 5;
    return HEADER;
}
