/* The CD-ROM through the kernel: "cdrom:" files (paths from the root and
   from cd's directory, names without case or version, reads across sector
   ends, lseek's three origins, the end of the file, write answering 0),
   firstfile/nextfile, CdGetLbn, CdReadSector, CdGetStatus and the Async
   functions with their F0000003h events, then the executable loaders:
   LoadTest's header copy, Load + Exec of this program (which, run so,
   returns to Exec), and LoadExec, which runs it with the stack it names and
   then starts the boot file again. The disc (bios_kernel.py's): this
   program as CDROMT.EXE, README.TXT and DATA\LEVEL1.DAT, 5,000 bytes of
   (i * 7 + 3) & FFh. */
#include "check.h"

const char* g_program = "cdrom";

#define STAGE RESULT[8]
#define LEVEL1 5000
#define EXE_NAME "cdrom:\\CDROMT.EXE;1"

static uint8_t s_buf[6144] __attribute__((aligned(4)));

static int pattern_at(const uint8_t* p, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != (uint8_t)((from + i) * 7 + 3)) return 0;
    return 1;
}

static uint8_t bcd(uint32_t v) {
    return (uint8_t)((v / 10) << 4 | (v % 10));
}

static void files(void) {
    int32_t fd = open("cdrom:\\DATA\\LEVEL1.DAT;1", O_READ);
    check(1, fd >= 2);
    check_eq(2, read(fd, s_buf, 6000), LEVEL1);
    check(3, pattern_at(s_buf, 0, LEVEL1));
    check_eq(4, read(fd, s_buf, 10), 0xFFFFFFFFu);
    check_eq(5, _get_errno(), 0x16);
    check_eq(6, lseek(fd, 3000, 0), 3000);
    check_eq(7, read(fd, s_buf, 100), 100);
    check(8, pattern_at(s_buf, 3000, 100));
    check_eq(9, lseek(fd, -50, 1), 3050);
    check_eq(10, read(fd, s_buf + 1, 10), 10);
    check(11, pattern_at(s_buf + 1, 3050, 10));
    check_eq(12, lseek(fd, -8, 2), LEVEL1 - 8);
    check_eq(13, read(fd, s_buf, 100), 8);
    check(14, pattern_at(s_buf, LEVEL1 - 8, 8));
    check_eq(15, write(fd, s_buf, 10), 0);
    check_eq(16, close(fd), fd);
    fd = open("cdrom:\\data\\level1.dat", O_READ);
    check(17, fd >= 2);
    close(fd);
    check_eq(18, open("cdrom:\\NOPE.DAT;1", O_READ), 0xFFFFFFFFu);
    check_eq(19, _get_errno(), 0x02);
    check_eq(20, cd("cdrom:\\DATA"), 1);
    fd = open("cdrom:LEVEL1.DAT;1", O_READ);
    check(21, fd >= 2);
    close(fd);
    check_eq(22, cd("cdrom:\\NODIR"), 0);
    check_eq(23, cd("cdrom:\\"), 1);
    check_eq(24, open("cdrom:LEVEL1.DAT;1", O_READ), 0xFFFFFFFFu);

    static DirEntry d;
    check_eq(25, (uint32_t)firstfile("cdrom:\\DATA\\*", &d), (uint32_t)&d);
    check(26, strcmp(d.name, "LEVEL1.DAT;1") == 0 && d.size == LEVEL1 && d.attr == 0);
    check_eq(27, d.sector, CdGetLbn("\\DATA\\LEVEL1.DAT;1"));
    check_eq(28, (uint32_t)nextfile(&d), 0);
    uint32_t seen = 0;
    for (DirEntry* e = firstfile("cdrom:\\*", &d); e; e = nextfile(&d)) {
        if (strcmp(d.name, "README.TXT;1") == 0) seen |= 1;
        if (strcmp(d.name, "SYSTEM.CNF;1") == 0) seen |= 2;
        if (strcmp(d.name, "CDROMT.EXE;1") == 0) seen |= 4;
        if (strcmp(d.name, "DATA") == 0) seen |= 8;
    }
    check_eq(29, seen, 15);
    check_eq(30, (uint32_t)firstfile("cdrom:\\READ?E.TXT", &d), (uint32_t)&d);
    fd = open("cdrom:\\README.TXT;1", O_READ);
    char text[32];
    memset(text, 0, sizeof text);
    check_eq(31, read(fd, text, d.size), d.size);
    check(32, strncmp(text, "Quelvaron kernel test disc", 26) == 0);
    close(fd);
}

static void sectors(void) {
    int32_t lba = CdGetLbn("\\DATA\\LEVEL1.DAT;1");
    check(40, lba > 16);
    check_eq(41, CdGetLbn("cdrom:\\DATA\\LEVEL1.DAT;1"), lba);
    check_eq(42, CdGetLbn("\\NOPE.DAT;1"), 0xFFFFFFFFu);
    check_eq(43, CdReadSector(2, lba, s_buf), 2);
    check(44, pattern_at(s_buf, 0, 4096));
    uint32_t st = CdGetStatus();
    check(45, st != 0xFFFFFFFFu && (st & 0x02));

    uint32_t done = OpenEvent(0xF0000003u, 0x20, EV_MODE_READY, 0);
    EnableEvent(done);
    uint32_t at = lba + 2 + 150;
    uint8_t msf[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
    check_eq(46, CdAsyncSeekL(msf), 1);
    check_eq(47, TestEvent(done), 1);
    check_eq(48, CdAsyncReadSector(1, s_buf, 0x80), 1);
    check_eq(49, TestEvent(done), 1);
    check(50, pattern_at(s_buf, 4096, LEVEL1 - 4096));
    uint8_t stat = 0;
    check_eq(51, CdAsyncGetStatus(&stat), 1);
    check(52, (stat & 0x02) != 0);
    check_eq(53, CdAsyncSetMode(0x80), 1);
    CloseEvent(done);
}

/* Run again by Exec (stage 1: its arguments kept) or LoadExec (stage 2: its
   stack kept, then the boot file is to start again). */
int32_t nested_main(int32_t a0, int32_t a1) {
    if (STAGE == 1) {
        RESULT[9] = 0xE1;
        RESULT[11] = (uint32_t)a0;
        RESULT[12] = (uint32_t)a1;
        return 0;
    }
    uint32_t sp;
    __asm__ volatile("move %0, $29" : "=r"(sp));
    RESULT[10] = sp;
    STAGE = 3;
    return 0;
}

static void executables(void) {
    uint32_t header[16];
    check_eq(60, LoadTest(EXE_NAME, header), 0x80010000u);
    check_eq(61, header[0], 0x80010000u); /* pc0 */
    check_eq(62, header[2], 0x80010000u); /* t_addr */
    check_eq(63, LoadTest("cdrom:\\README.TXT;1", header), 0);
    STAGE = 1;
    check_eq(64, Load(EXE_NAME, header), 1);
    check_eq(65, Exec(header, 0x11, 0x22), 1);
    check_eq(66, RESULT[9], 0xE1);
    check_eq(67, RESULT[11], 0x11);
    check_eq(68, RESULT[12], 0x22);
    STAGE = 2;
    LoadExec("cdrom:\\cdromt.exe", 0x801F0000u, 0x100);
    check(69, 0); /* LoadExec does not come back */
}

int main(void) {
    if (STAGE == 3) {
        STAGE = 0;
        check(70, RESULT[10] > 0x801F0000u && RESULT[10] < 0x801F0100u);
        finish();
        for (;;) {
        }
    }
    check_start();
    STAGE = 0;
    wait_vblanks(1);
    files();
    sectors();
    executables();
    finish();
    for (;;) {
    }
}
