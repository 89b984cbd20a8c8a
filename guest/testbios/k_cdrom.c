/* The CD-ROM: the "cdrom" device (ISO9660 paths from the root, or from the
   directory cd set, components split by '\', names compared without case
   and without their ";1" when the name asked for has none), and the
   sector functions CdGetLbn, CdReadSector, CdGetStatus and the Async ones.

   The drive is driven by polling (Setloc, ReadN with one INT1 a sector,
   the data by DMA channel 3, Pause) in double speed with 2048-byte
   sectors, with the drive's and DMA's interrupts masked in I_MASK while
   the kernel talks to it, so a program's own CD interrupt handler does not
   take the kernel's answers. The Async functions finish before they return
   and deliver their event (F0000003h: 20h done, 8000h failed) then. */
#include "kernel.h"

#define CD_POLL_IO 0x1F801000u
#include "cd_poll.h"

#define SECTOR 2048u
#define CMD_GETSTAT 0x01
#define CMD_SEEKL 0x15
#define CD_IRQ_BITS 0x0Cu

static struct {
    u32 root_lba, root_size, cur_lba, cur_size, volume_ok;
    u32 cached;
    u8 loc[3];
    u8 int5[2];
    u32 search_lba, search_size, search_offset;
    char pattern[32];
} s;
static u8 s_sector[SECTOR] __attribute__((aligned(4)));

typedef struct {
    u32 lba, size, dir;
} Rec;

void k_cd_state_init(void) {
    k_fill(&s, 0, sizeof s);
    s.cached = 0xFFFFFFFFu;
}

static u32 cd_begin(void) {
    u32 mask = I_MASK;
    I_MASK = mask & ~CD_IRQ_BITS;
    return mask;
}

static void cd_end(u32 mask) {
    I_STAT = ~0x04u;
    I_MASK = mask;
}

/* The next interrupt type with its response drained: the first byte in
   *first when asked for, the first two kept for an INT5. */
static int cd_wait_keep(u8* first) {
    for (u32 spin = 0; spin < 0x400000u; ++spin) {
        CD_REG8(CD_INDEX) = 1;
        int type = CD_REG8(CD_3) & 7;
        if (!type) continue;
        CD_REG8(CD_INDEX) = 0;
        for (u32 i = 0; CD_REG8(CD_INDEX) & 0x20; ++i) {
            u8 b = CD_REG8(CD_1);
            if (i == 0 && first) *first = b;
            if (type == INT_ERROR && i < 2) s.int5[i] = b;
        }
        return type;
    }
    return 0;
}

/* A command's first answer (acknowledged). */
static int command(int cmd, const u8* params, int count, u8* first) {
    while (CD_REG8(CD_INDEX) & 0x80) {
    }
    cd_ack();
    for (int i = 0; i < count; ++i) CD_REG8(CD_2) = params[i];
    CD_REG8(CD_1) = (u8)cmd;
    int type = cd_wait_keep(first);
    cd_ack();
    return type;
}

/* A command that ends with a second interrupt (INT2). */
static int command_complete(int cmd, const u8* params, int count) {
    if (command(cmd, params, count, 0) != INT_ACK) return 0;
    int type = cd_wait_keep(0);
    cd_ack();
    return type == INT_COMPLETE;
}

static void lba_to_loc(u32 lba, u8* loc) {
    u32 at = lba + 150;
    loc[0] = cd_bcd(at / 4500);
    loc[1] = cd_bcd(at / 75 % 60);
    loc[2] = cd_bcd(at % 75);
}

static u32 sector_words(u32 mode) {
    return (mode & 0x10) ? 0x918u / 4 : (mode & 0x20) ? 0x924u / 4 : SECTOR / 4;
}

/* `count` sectors from loc into dst, `mode` giving their size and ReadS
   (bit 8) or ReadN. */
static int read_run(const u8* loc, u32 count, u8* dst, u32 mode) {
    u8 m = (u8)mode;
    if (command(CMD_SETMODE, &m, 1, 0) != INT_ACK) return 0;
    if (command(CMD_SETLOC, loc, 3, 0) != INT_ACK) return 0;
    if (command((mode & 0x100) ? CMD_READS : CMD_READN, 0, 0, 0) != INT_ACK) return 0;
    u32 words = sector_words(mode);
    int ok = 1;
    for (u32 i = 0; ok && i < count; ++i) {
        ok = cd_wait_keep(0) == INT_DATA;
        if (ok) {
            CD_REG8(CD_INDEX) = 0;
            CD_REG8(CD_3) = 0x80; /* want data */
            cd_dma_sector(dst + i * words * 4, words);
            CD_REG8(CD_3) = 0x00;
        }
        cd_ack();
    }
    cd_pause();
    return ok;
}

int k_cd_read_lba(u32 lba, u32 count, u8* dst) {
    if (!count) return 1;
    u8 loc[3];
    u32 mask = cd_begin();
    lba_to_loc(lba, loc);
    int ok = read_run(loc, count, dst, 0x80);
    cd_end(mask);
    return ok;
}

static int cached_sector(u32 lba) {
    if (s.cached == lba) return 1;
    s.cached = 0xFFFFFFFFu;
    if (!k_cd_read_lba(lba, 1, s_sector)) return 0;
    s.cached = lba;
    return 1;
}

static u32 le32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

static int volume(void) {
    if (s.volume_ok) return 1;
    if (!cached_sector(16) || s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[5] != '1') return 0;
    s.root_lba = s.cur_lba = le32(s_sector + 156 + 2);
    s.root_size = s.cur_size = le32(s_sector + 156 + 10);
    s.volume_ok = 1;
    return 1;
}

/* The record at `offset` of a directory (skipping sector ends), or 0 past
   its end; *offset moves past it. */
static const u8* next_record(u32 lba, u32 size, u32* offset) {
    while (*offset < size) {
        u32 in = *offset % SECTOR;
        if (!cached_sector(lba + *offset / SECTOR)) return 0;
        const u8* r = s_sector + in;
        if (r[0] == 0 || in + r[0] > SECTOR) {
            *offset += SECTOR - in;
            continue;
        }
        *offset += r[0];
        if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) continue; /* "." and ".." */
        return r;
    }
    return 0;
}

/* `name` (n chars; ";1" and all) against a record's name. */
static int record_is(const u8* r, const char* pattern, int flags) {
    u32 len = r[32];
    int has_version = 0;
    for (const char* p = pattern; *p; ++p) has_version |= *p == ';';
    if (!has_version)
        for (u32 i = 0; i < len; ++i)
            if (r[33 + i] == ';') len = i;
    return k_match_name(pattern, (const char*)r + 33, len, flags | MATCH_FOLD);
}

static int find(u32 lba, u32 size, const char* name, Rec* out) {
    u32 offset = 0;
    for (const u8* r; (r = next_record(lba, size, &offset));) {
        if (!record_is(r, name, 0)) continue;
        out->lba = le32(r + 2);
        out->size = le32(r + 10);
        out->dir = (r[25] & 2) != 0;
        return 1;
    }
    return 0;
}

/* The record a path names (its last `keep` components left off); a path
   that names no component is its starting directory. */
static int resolve(const char* path, Rec* out, int keep_last) {
    if (!volume()) return 0;
    Rec at = {s.cur_lba, s.cur_size, 1};
    if (*path == '\\' || *path == '/') at = (Rec){s.root_lba, s.root_size, 1};
    char part[32];
    for (const char* p = path;;) {
        while (*p == '\\' || *p == '/') ++p;
        u32 n = 0;
        while (p[n] && p[n] != '\\' && p[n] != '/') ++n;
        if (!n || (keep_last && !p[n])) break;
        if (!at.dir || n >= sizeof part) return 0;
        k_copy(part, p, n);
        part[n] = 0;
        if (!find(at.lba, at.size, part, &at)) return 0;
        p += n;
    }
    *out = at;
    return 1;
}

static const char* last_component(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    return last;
}

/* ---- the device ---- */

static u32 cd_open(FCB* f, u32 path, u32 mode) {
    (void)mode;
    Rec r;
    if (!resolve((const char*)path, &r, 0) || r.dir) {
        f->error = E_NOENT;
        return 0xFFFFFFFFu;
    }
    f->lbn = r.lba;
    f->size = r.size;
    f->pos = 0;
    return 0;
}

static u32 cd_read(FCB* f, u32 dst, u32 len) {
    if (f->pos >= f->size || (s32)len < 0) {
        f->error = E_INVAL;
        return 0xFFFFFFFFu;
    }
    u32 n = f->size - f->pos < len ? f->size - f->pos : len, done = 0;
    while (done < n) {
        u32 lba = f->lbn + f->pos / SECTOR, in = f->pos % SECTOR;
        u8* to = (u8*)dst + done;
        u32 whole = (n - done) / SECTOR;
        if (in == 0 && whole && !((u32)to & 3)) {
            if (!k_cd_read_lba(lba, whole, to)) break;
            done += whole * SECTOR;
            f->pos += whole * SECTOR;
            continue;
        }
        if (!cached_sector(lba)) break;
        u32 part = SECTOR - in < n - done ? SECTOR - in : n - done;
        k_copy(to, s_sector + in, part);
        done += part;
        f->pos += part;
    }
    if (done < n) {
        f->error = E_IO;
        return 0xFFFFFFFFu;
    }
    return done;
}

static u32 cd_write(FCB* f, u32 src, u32 len) {
    (void)f;
    (void)src;
    (void)len;
    return 0;
}

static u32 cd_close(FCB* f) {
    (void)f;
    return 0;
}

static u32 cd_chdir(FCB* f, u32 path) {
    Rec r;
    if (!resolve((const char*)path, &r, 0) || !r.dir) {
        f->error = E_NOENT;
        return 0;
    }
    s.cur_lba = r.lba;
    s.cur_size = r.size;
    return 1;
}

static u32 cd_nextfile(FCB* f, u32 dirent) {
    (void)f;
    DirEntry* d = (DirEntry*)dirent;
    for (const u8* r; s.search_lba && (r = next_record(s.search_lba, s.search_size, &s.search_offset));) {
        if (!record_is(r, s.pattern, MATCH_STAR)) continue;
        u32 len = r[32] < sizeof d->name - 1 ? r[32] : sizeof d->name - 1;
        k_fill(d, 0, sizeof *d);
        k_copy(d->name, r + 33, len);
        d->size = le32(r + 10);
        d->sector = le32(r + 2);
        return dirent;
    }
    return 0;
}

static u32 cd_firstfile(FCB* f, u32 path, u32 dirent) {
    Rec dir;
    s.search_lba = 0;
    const char* pattern = last_component((const char*)path);
    if (k_strlen((u32)pattern) >= sizeof s.pattern || !resolve((const char*)path, &dir, 1) || !dir.dir) return 0;
    k_copy(s.pattern, pattern, k_strlen((u32)pattern) + 1);
    if (!s.pattern[0]) k_copy(s.pattern, "*", 2);
    s.search_lba = dir.lba;
    s.search_size = dir.size;
    s.search_offset = 0;
    return cd_nextfile(f, dirent);
}

u32 k_add_cdrom_device(void) {
    DCB d;
    k_fill(&d, 0, sizeof d);
    d.name = (u32) "cdrom";
    d.flags = 0x14;
    d.sector = SECTOR;
    d.long_name = (u32) "CD-ROM";
    d.open = (u32)cd_open;
    d.read = (u32)cd_read;
    d.write = (u32)cd_write;
    d.close = (u32)cd_close;
    d.firstfile = (u32)cd_firstfile;
    d.nextfile = (u32)cd_nextfile;
    d.cd = (u32)cd_chdir;
    return k_add_device((u32)&d);
}

/* The device functions as the A0 table offers them. */
u32 k_dev_cd_open(u32 f, u32 path, u32 mode) {
    return cd_open((FCB*)f, path, mode);
}
u32 k_dev_cd_read(u32 f, u32 dst, u32 len) {
    return cd_read((FCB*)f, dst, len);
}
u32 k_dev_close(u32 f) {
    (void)f;
    return 0;
}
u32 k_dev_cd_firstfile(u32 f, u32 path, u32 dirent) {
    return cd_firstfile((FCB*)f, path, dirent);
}
u32 k_dev_cd_nextfile(u32 f, u32 dirent) {
    return cd_nextfile((FCB*)f, dirent);
}
u32 k_dev_cd_chdir(u32 f, u32 path) {
    return cd_chdir((FCB*)f, path);
}

/* ---- sector functions ---- */

static u32 strip_device(u32 name) {
    const char* n = (const char*)name;
    for (u32 i = 0; n[i]; ++i)
        if (n[i] == ':') return name + i + 1;
    return name;
}

u32 k_cd_get_lbn(u32 name) {
    Rec r;
    return name && resolve((const char*)strip_device(name), &r, 0) ? r.lba : 0xFFFFFFFFu;
}

u32 k_cd_read_sector(u32 count, u32 lba, u32 buffer) {
    if ((s32)count <= 0 || (buffer & 3)) return 0xFFFFFFFFu;
    return k_cd_read_lba(lba, count, (u8*)buffer) ? count : 0xFFFFFFFFu;
}

static int get_status(u8* stat) {
    u32 mask = cd_begin();
    int ok = command(CMD_GETSTAT, 0, 0, stat) == INT_ACK;
    cd_end(mask);
    return ok;
}

u32 k_cd_get_status(void) {
    u8 stat;
    return get_status(&stat) ? stat : 0xFFFFFFFFu;
}

static u32 async_done(int ok) {
    k_deliver_event(0xF0000003u, ok ? 0x20 : 0x8000);
    return ok ? 1 : 0;
}

u32 k_cd_async_seek(u32 src) {
    if (!src) return 0;
    k_copy(s.loc, (const void*)src, 3);
    u32 mask = cd_begin();
    int ok = command(CMD_SETLOC, s.loc, 3, 0) == INT_ACK && command_complete(CMD_SEEKL, 0, 0);
    cd_end(mask);
    return async_done(ok);
}

u32 k_cd_async_status(u32 dst) {
    u8 stat = 0;
    int ok = get_status(&stat);
    if (ok && dst) *(u8*)dst = stat;
    return async_done(ok);
}

u32 k_cd_async_read(u32 count, u32 dst, u32 mode) {
    if (!dst || (dst & 3)) return 0;
    u32 mask = cd_begin();
    int ok = read_run(s.loc, count, (u8*)dst, mode);
    cd_end(mask);
    s.cached = 0xFFFFFFFFu;
    return async_done(ok);
}

u32 k_cd_async_mode(u32 mode) {
    u8 m = (u8)mode;
    u32 mask = cd_begin();
    int ok = command(CMD_SETMODE, &m, 1, 0) == INT_ACK;
    cd_end(mask);
    return async_done(ok);
}

u32 k_cd_int5_code(u32 dst1, u32 dst2) {
    if (dst1) *(u32*)dst1 = s.int5[0];
    if (dst2) *(u32*)dst2 = s.int5[1];
    return 0;
}

/* _96_init: the drive initialised in double speed, 2048-byte sectors, and
   the volume read afresh. */
u32 k_cd_init(void) {
    k_cd_state_init();
    u32 mask = cd_begin();
    u8 mode = 0x80;
    if (command_complete(CMD_INIT, 0, 0)) command(CMD_SETMODE, &mode, 1, 0);
    cd_end(mask);
    return 0;
}

u32 k_cd_remove(void) {
    return 0;
}
