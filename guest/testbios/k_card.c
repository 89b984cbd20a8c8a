/* The memory cards' file system: the "bu" device ("bu00:" slot 1, "bu10:"
   slot 2). A card is 16 blocks of 64 sectors of 128 bytes; sector 0 holds
   "MC", sectors 1-15 the directory (one frame per data block: its state
   51h first / 52h middle / 53h last block of a file, A0h free, A1h-A3h
   deleted, the file's size and name in its first frame, the next block of
   the file, an XOR checksum in the last byte), sectors 16-35 the (empty)
   broken-sector list and sector 63 a copy of sector 0.

   Files are read and written in whole sectors at sector-aligned positions;
   their size is fixed when they are created (access mode bit 9, blocks in
   bits 16-31). A file opened with bit 15 is asynchronous: read and write
   return at once and move one sector each VBlank (cards started with
   StartCARD2), then deliver the file's event (class = fd, spec 4) and
   F4000001h/4, or F4000001h/8000h on a failure. Everything else finishes
   before it returns, each sector moved with interrupts off.

   The directory is kept in RAM and read again when the card reports that
   it was changed (FLAG bit 3), which a write to the write-test sector then
   clears. */
#include "kernel.h"

#define SECTOR 128u
#define BLOCK_SECTORS 64u
#define BLOCK_BYTES (SECTOR * BLOCK_SECTORS)
#define FILE_BLOCKS 15u
#define NAME_MAX 20u

enum { ST_FIRST = 0x51, ST_MIDDLE = 0x52, ST_LAST = 0x53, ST_FREE = 0xA0 };
enum { IO_OK = 0, IO_TIMEOUT = 1, IO_ERROR = 2, IO_NEW = 3 };

int k_card_probe(u32 port);

typedef struct {
    u32 loaded;
    u8 dir[FILE_BLOCKS][SECTOR];
} CardDir;

typedef struct {
    u32 active, fd, write, buffer, sectors, done;
} Job;

static struct {
    CardDir card[2];
    Job job[2];
    u32 auto_format, find_mode;
    u32 search_index;
    char pattern[NAME_MAX + 1];
} s;

void k_card_fs_init(void) {
    k_fill(&s, 0, sizeof s);
}

static u32 slot_of(u32 port) {
    return (port >> 4) & 1;
}

static u8 checksum(const u8* frame) {
    u8 x = 0;
    for (u32 i = 0; i < SECTOR - 1; ++i) x ^= frame[i];
    return x;
}

/* A sector moved with interrupts off; 1 when it went well. */
static int sector_io(u32 port, u32 write, u32 sector, u8* data) {
    u32 sr = k_irq_off();
    int r = k_card_sector(port, write, sector, data);
    k_irq_restore(sr);
    return r == IO_OK;
}

static int write_frame(u32 port, u32 index) {
    u8* f = s.card[slot_of(port)].dir[index];
    f[SECTOR - 1] = checksum(f);
    return sector_io(port, 1, 1 + index, f);
}

static void header_frame(u8* f) {
    k_fill(f, 0, SECTOR);
    f[0] = 'M';
    f[1] = 'C';
    f[SECTOR - 1] = checksum(f);
}

static int format_card(u32 port) {
    u8 f[SECTOR];
    header_frame(f);
    if (!sector_io(port, 1, 0, f) || !sector_io(port, 1, 63, f)) return 0;
    for (u32 i = 0; i < 20; ++i) {
        k_fill(f, 0, SECTOR);
        k_fill(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
        f[SECTOR - 1] = checksum(f);
        if (!sector_io(port, 1, 16 + i, f)) return 0;
    }
    CardDir* c = &s.card[slot_of(port)];
    for (u32 i = 0; i < FILE_BLOCKS; ++i) {
        u8* d = c->dir[i];
        k_fill(d, 0, SECTOR);
        d[0] = ST_FREE;
        d[8] = d[9] = 0xFF;
        if (!write_frame(port, i)) return 0;
    }
    c->loaded = 1;
    return 1;
}

/* The card's directory, read again after a change; 0 (E_IO) when the card
   does not answer or holds no file system. */
static CardDir* directory(FCB* f) {
    u32 port = f->port;
    CardDir* c = &s.card[slot_of(port)];
    u32 sr = k_irq_off();
    int probe = k_card_probe(port);
    k_irq_restore(sr);
    if (probe == IO_TIMEOUT || probe == IO_ERROR) {
        c->loaded = 0;
        k_set_error(f, E_IO);
        return 0;
    }
    if (probe == IO_NEW) c->loaded = 0;
    if (c->loaded) return c;
    u8 head[SECTOR];
    int ok = sector_io(port, 0, 0, head);
    if (ok && (head[0] != 'M' || head[1] != 'C')) ok = s.auto_format && format_card(port);
    for (u32 i = 0; ok && !c->loaded && i < FILE_BLOCKS; ++i) ok = sector_io(port, 0, 1 + i, c->dir[i]);
    if (ok && probe == IO_NEW) {
        header_frame(head);
        ok = sector_io(port, 1, 63, head);
    }
    if (!ok) {
        k_set_error(f, E_IO);
        return 0;
    }
    c->loaded = 1;
    return c;
}

static u32 frame_word(const u8* f, u32 at) {
    return (u32)f[at] | (u32)f[at + 1] << 8 | (u32)f[at + 2] << 16 | (u32)f[at + 3] << 24;
}

static void set_word(u8* f, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) f[at + i] = (u8)(v >> (8 * i));
}

static u32 next_block(const u8* f) {
    return (u32)f[8] | (u32)f[9] << 8;
}

/* The first frame at or after `from` in state `state` whose name matches. */
static int find_from(CardDir* c, u32 from, const char* pattern, u32 state, int flags) {
    for (u32 i = from; i < FILE_BLOCKS; ++i) {
        const u8* d = c->dir[i];
        if (d[0] == state && k_match_name(pattern, (const char*)d + 10, NAME_MAX, flags)) return (int)i;
    }
    return -1;
}

/* The blocks of the file starting at frame `first` (at most 15); 0 when
   its chain is broken. */
static u32 chain(CardDir* c, u32 first, u8* blocks) {
    u32 n = 0;
    for (u32 b = first; n < FILE_BLOCKS; b = next_block(c->dir[b])) {
        blocks[n++] = (u8)b;
        u32 next = next_block(c->dir[b]);
        if (next == 0xFFFF) return n;
        if (next >= FILE_BLOCKS) return 0;
    }
    return 0;
}

static const char* file_name(u32 path) {
    const char* p = (const char*)path;
    while (*p == '\\' || *p == '/') ++p;
    return p;
}

static int name_ok(const char* name) {
    u32 n = k_strlen((u32)name);
    return n > 0 && n <= NAME_MAX;
}

/* Frames of a new file of `count` blocks written; its first frame, or -1. */
static int create(FCB* f, CardDir* c, const char* name, u32 count) {
    u8 free[FILE_BLOCKS];
    u32 n = 0;
    for (u32 i = 0; i < FILE_BLOCKS && n < count; ++i)
        if ((c->dir[i][0] & 0xF0) == 0xA0) free[n++] = (u8)i;
    if (n < count) {
        k_set_error(f, E_NOSPC);
        return -1;
    }
    for (u32 k = 0; k < count; ++k) {
        u8* d = c->dir[free[k]];
        k_fill(d, 0, SECTOR);
        d[0] = k == 0 ? ST_FIRST : k + 1 == count ? ST_LAST : ST_MIDDLE;
        u32 next = k + 1 < count ? free[k + 1] : 0xFFFF;
        d[8] = (u8)next;
        d[9] = (u8)(next >> 8);
        if (k == 0) {
            set_word(d, 4, count * BLOCK_BYTES);
            k_copy(d + 10, name, k_strlen((u32)name));
        }
    }
    for (u32 k = count; k-- > 0;)
        if (!write_frame(f->port, free[k])) {
            k_set_error(f, E_IO);
            return -1;
        }
    return free[0];
}

static u32 bu_open(FCB* f, u32 path, u32 mode) {
    CardDir* c = directory(f);
    const char* name = file_name(path);
    if (!c) return 0xFFFFFFFFu;
    if (!name_ok(name)) {
        k_set_error(f, E_NOENT);
        return 0xFFFFFFFFu;
    }
    int first = find_from(c, 0, name, ST_FIRST, 0);
    if (mode & OPEN_CREATE) {
        if (first >= 0) {
            k_set_error(f, E_EXIST);
            return 0xFFFFFFFFu;
        }
        u32 count = mode >> 16 ? mode >> 16 : 1;
        if (count > FILE_BLOCKS || (first = create(f, c, name, count)) < 0) {
            if (count > FILE_BLOCKS) k_set_error(f, E_NOSPC);
            return 0xFFFFFFFFu;
        }
    } else if (first < 0) {
        k_set_error(f, E_NOENT);
        return 0xFFFFFFFFu;
    }
    f->lbn = (u32)first;
    f->size = frame_word(c->dir[first], 4);
    f->pos = 0;
    return 0;
}

/* The card sector holding byte `pos` of an open file, or 0xFFFFFFFF. */
static u32 file_sector(FCB* f, u32 pos) {
    u8 blocks[FILE_BLOCKS];
    CardDir* c = &s.card[slot_of(f->port)];
    u32 n = chain(c, f->lbn, blocks);
    if (pos / BLOCK_BYTES >= n) return 0xFFFFFFFFu;
    return (blocks[pos / BLOCK_BYTES] + 1u) * BLOCK_SECTORS + pos % BLOCK_BYTES / SECTOR;
}

static u32 bu_transfer(FCB* f, u32 buf, u32 len, u32 write) {
    if ((len % SECTOR) || (f->pos % SECTOR) || f->pos >= f->size || !len) {
        k_set_error(f, E_INVAL);
        return 0xFFFFFFFFu;
    }
    u32 n = f->size - f->pos < len ? f->size - f->pos : len;
    if (f->status & OPEN_ASYNC) {
        Job* j = &s.job[slot_of(f->port)];
        if (j->active) {
            k_set_error(f, E_IO);
            return 0xFFFFFFFFu;
        }
        *j = (Job){1, f->number, write, buf, n / SECTOR, 0};
        return n;
    }
    for (u32 done = 0; done < n; done += SECTOR) {
        u32 sector = file_sector(f, f->pos);
        if (sector == 0xFFFFFFFFu || !sector_io(f->port, write, sector, (u8*)buf + done)) {
            k_set_error(f, E_IO);
            return 0xFFFFFFFFu;
        }
        f->pos += SECTOR;
    }
    return n;
}

static u32 bu_read(FCB* f, u32 dst, u32 len) {
    return bu_transfer(f, dst, len, 0);
}

static u32 bu_write(FCB* f, u32 src, u32 len) {
    return bu_transfer(f, src, len, 1);
}

static u32 bu_close(FCB* f) {
    (void)f;
    return 0;
}

/* One sector of slot's asynchronous job, from the VBlank element (whose
   interrupts are off): the events once it is over. */
void k_card_async_step(u32 slot) {
    Job* j = &s.job[slot];
    FCB* f = j->active ? k_fcb(j->fd) : 0;
    if (!j->active) return;
    u32 sector = f ? file_sector(f, f->pos) : 0xFFFFFFFFu;
    int ok = sector != 0xFFFFFFFFu &&
             k_card_sector(f->port, j->write, sector, (u8*)j->buffer + j->done * SECTOR) == IO_OK;
    if (ok) {
        f->pos += SECTOR;
        if (++j->done < j->sectors) return;
    }
    j->active = 0;
    if (f && !ok) f->error = E_IO;
    if (ok) k_deliver_event(j->fd, 4);
    k_deliver_event(0xF4000001u, ok ? 4 : 0x8000);
}

static void fill_entry(CardDir* c, u32 i, DirEntry* d) {
    const u8* frame = c->dir[i];
    k_fill(d, 0, sizeof *d);
    k_copy(d->name, frame + 10, NAME_MAX);
    d->name[NAME_MAX - 1] = 0;
    d->attr = frame[0] == ST_FIRST ? 0x50 : 0xA0;
    d->size = frame_word(frame, 4);
    d->sector = (i + 1) * BLOCK_SECTORS;
}

static u32 bu_nextfile(FCB* f, u32 dirent) {
    CardDir* c = &s.card[slot_of(f->port)];
    if (!c->loaded) return 0;
    int i = find_from(c, s.search_index, s.pattern, s.find_mode ? 0xA1 : ST_FIRST, MATCH_STAR);
    if (i < 0) return 0;
    s.search_index = (u32)i + 1;
    fill_entry(c, (u32)i, (DirEntry*)dirent);
    return dirent;
}

static u32 bu_firstfile(FCB* f, u32 path, u32 dirent) {
    const char* name = file_name(path);
    if (k_strlen((u32)name) > NAME_MAX || !directory(f)) return 0;
    k_copy(s.pattern, name, k_strlen((u32)name) + 1);
    if (!s.pattern[0]) k_copy(s.pattern, "*", 2);
    s.search_index = 0;
    return bu_nextfile(f, dirent);
}

/* The states of a file's frames moved between in use (51h-53h) and
   deleted (A1h-A3h), and written. */
static u32 restate(FCB* f, CardDir* c, u32 first, u32 delta) {
    u8 blocks[FILE_BLOCKS];
    u32 n = chain(c, first, blocks);
    for (u32 k = 0; k < n; ++k) c->dir[blocks[k]][0] = (u8)(c->dir[blocks[k]][0] + delta);
    for (u32 k = 0; k < n; ++k)
        if (!write_frame(f->port, blocks[k])) {
            k_set_error(f, E_IO);
            return 0;
        }
    return n != 0;
}

static u32 bu_erase(FCB* f, u32 path) {
    CardDir* c = directory(f);
    int i = c ? find_from(c, 0, file_name(path), ST_FIRST, 0) : -1;
    if (i < 0) {
        if (c) k_set_error(f, E_NOENT);
        return 0;
    }
    return restate(f, c, (u32)i, 0xA1 - ST_FIRST);
}

static u32 bu_undelete(FCB* f, u32 path) {
    CardDir* c = directory(f);
    const char* name = file_name(path);
    int i = c ? find_from(c, 0, name, 0xA1, 0) : -1;
    if (i < 0) {
        if (c) k_set_error(f, E_NOENT);
        return 0;
    }
    if (find_from(c, 0, (const char*)c->dir[i] + 10, ST_FIRST, 0) >= 0) {
        k_set_error(f, E_EXIST);
        return 0;
    }
    u8 blocks[FILE_BLOCKS];
    u32 n = chain(c, (u32)i, blocks);
    for (u32 k = 1; k < n; ++k)
        if (c->dir[blocks[k]][0] != (k + 1 == n ? 0xA3 : 0xA2)) {
            k_set_error(f, E_EXIST);
            return 0;
        }
    return restate(f, c, (u32)i, ST_FIRST - 0xA1);
}

static u32 bu_rename(FCB* a, u32 old_path, FCB* b, u32 new_path) {
    (void)b;
    CardDir* c = directory(a);
    const char* to = file_name(new_path);
    int i = c ? find_from(c, 0, file_name(old_path), ST_FIRST, 0) : -1;
    if (i < 0 || !name_ok(to)) {
        if (c) k_set_error(a, E_NOENT);
        return 0;
    }
    if (find_from(c, 0, to, ST_FIRST, 0) >= 0) {
        k_set_error(a, E_EXIST);
        return 0;
    }
    k_fill(c->dir[i] + 10, 0, NAME_MAX + 1);
    k_copy(c->dir[i] + 10, to, k_strlen((u32)to));
    if (!write_frame(a->port, (u32)i)) {
        k_set_error(a, E_IO);
        return 0;
    }
    return 1;
}

static u32 bu_format(FCB* f) {
    if (format_card(f->port)) return 1;
    s.card[slot_of(f->port)].loaded = 0;
    k_set_error(f, E_IO);
    return 0;
}

u32 k_add_card_device(void) {
    DCB d;
    k_fill(&d, 0, sizeof d);
    d.name = (u32) "bu";
    d.flags = 0x14;
    d.sector = SECTOR;
    d.long_name = (u32) "MEMORY CARD";
    d.open = (u32)bu_open;
    d.read = (u32)bu_read;
    d.write = (u32)bu_write;
    d.close = (u32)bu_close;
    d.erase = (u32)bu_erase;
    d.undelete = (u32)bu_undelete;
    d.firstfile = (u32)bu_firstfile;
    d.nextfile = (u32)bu_nextfile;
    d.format = (u32)bu_format;
    d.rename = (u32)bu_rename;
    return k_add_device((u32)&d);
}

/* The device functions as the A0 table offers them. */
u32 k_dev_card_open(u32 f, u32 path, u32 mode) {
    return bu_open((FCB*)f, path, mode);
}
u32 k_dev_card_read(u32 f, u32 dst, u32 len) {
    return bu_read((FCB*)f, dst, len);
}
u32 k_dev_card_write(u32 f, u32 src, u32 len) {
    return bu_write((FCB*)f, src, len);
}
u32 k_dev_card_firstfile(u32 f, u32 path, u32 dirent) {
    return bu_firstfile((FCB*)f, path, dirent);
}
u32 k_dev_card_nextfile(u32 f, u32 dirent) {
    return bu_nextfile((FCB*)f, dirent);
}
u32 k_dev_card_erase(u32 f, u32 path) {
    return bu_erase((FCB*)f, path);
}
u32 k_dev_card_undelete(u32 f, u32 path) {
    return bu_undelete((FCB*)f, path);
}
u32 k_dev_card_format(u32 f) {
    return bu_format((FCB*)f);
}
u32 k_dev_card_rename(u32 a, u32 pa, u32 b, u32 pb) {
    return bu_rename((FCB*)a, pa, (FCB*)b, pb);
}

/* ---- _bu_init and the card-level helpers ---- */

u32 k_bu_init(void) {
    s.card[0].loaded = s.card[1].loaded = 0;
    s.auto_format = 0;
    s.find_mode = 0;
    return 0;
}

u32 k_card_load(u32 port) {
    FCB f;
    k_fill(&f, 0, sizeof f);
    f.port = port;
    s.card[slot_of(port)].loaded = 0;
    int ok = directory(&f) != 0;
    k_deliver_event(0xF4000001u, ok ? 4 : 0x8000);
    return 1;
}

u32 k_card_auto(u32 flag) {
    s.auto_format = flag != 0;
    return 0;
}

u32 k_set_card_find_mode(u32 mode) {
    s.find_mode = mode;
    return 0;
}

u32 k_get_card_find_mode(void) {
    return s.find_mode;
}

static u32 card_event(u32 spec) {
    k_deliver_event(0xF4000001u, spec);
    return 0;
}

u32 k_bufs_cb_0(void) {
    return card_event(0x0004);
}
u32 k_bufs_cb_1(void) {
    return card_event(0x8000);
}
u32 k_bufs_cb_2(void) {
    return card_event(0x0100);
}
u32 k_bufs_cb_3(void) {
    return card_event(0x2000);
}
u32 k_bufs_cb_4(void) {
    return card_event(0x8000);
}
