/* The file functions: 16 file control blocks (fd 0 and 1 the console's),
   10 device control blocks, names of the form "device[port]:path" (the
   port is the device name's trailing hex digits: "bu10:" is device "bu",
   port 10h), and the calls that go to a device's functions. A device's
   open/read/write answer a negative value when they fail, with the reason
   in the FCB's error word; _get_errno answers the last reason. */
#include "kernel.h"

/* Calls that take a name go through device_of, which splits it and finds the DCB; path_fcb then
   takes an FCB from s_fcb, and the work is done through a function address held in the DCB. k_open
   leaves that FCB taken so k_fcb can find it by descriptor, while calls such as k_cd release it
   before they return. A nonzero status marks an FCB as taken and a nonzero name marks a DCB as
   taken, so k_file_init has to clear both tables before any device is added. */
static FCB s_fcb[FD_COUNT];
static DCB s_dcb[DCB_COUNT];
static u32 s_errno;
static FCB s_search; /* firstfile2/nextfile's block */

typedef u32 (*DevOpen)(FCB* f, u32 path, u32 mode);
typedef u32 (*DevIo)(FCB* f, u32 buf, u32 len);
typedef u32 (*DevClose)(FCB* f);
typedef u32 (*DevPath)(FCB* f, u32 path);
typedef u32 (*DevFirst)(FCB* f, u32 path, u32 dirent);
typedef u32 (*DevNext)(FCB* f, u32 dirent);
typedef u32 (*DevRename)(FCB* a, u32 path_a, FCB* b, u32 path_b);
typedef u32 (*DevIoctl)(FCB* f, u32 cmd, u32 arg);

void k_file_init(void) {
    k_fill(s_fcb, 0, sizeof s_fcb);
    k_fill(s_dcb, 0, sizeof s_dcb);
    /* The index is stored in the block because k_open returns it as the descriptor. */
    for (u32 i = 0; i < FD_COUNT; ++i) s_fcb[i].number = i;
    /* The table of tables gets each table's address and its size in bytes, not its entry count. */
    TT_WORD(TT_FCB, 0) = (u32)s_fcb;
    TT_WORD(TT_FCB, 1) = sizeof s_fcb;
    TT_WORD(TT_DCB, 0) = (u32)s_dcb;
    TT_WORD(TT_DCB, 1) = sizeof s_dcb;
    s_errno = 0;
}

/* f may be null when a call fails before it has a block; then only s_errno records the reason. */
void k_set_error(FCB* f, u32 code) {
    s_errno = code;
    if (f) f->error = code;
}

FCB* k_fcb(u32 fd) {
    return fd < FD_COUNT && s_fcb[fd].status ? &s_fcb[fd] : 0;
}

/* a is not terminated at na, so b must end exactly there: the first two characters of "bu10" match
   "bu" but not "bux". */
static int same_text(const char* a, u32 na, const char* b) {
    for (u32 i = 0; i < na; ++i)
        if (a[i] != b[i] || !b[i]) return 0;
    return b[na] == 0;
}

/* The device of `name`, its port and the path after the colon; 0 with
   E_NODEV when there is none. */
static DCB* device_of(u32 name, u32* port, u32* path) {
    const char* n = (const char*)name;
    u32 colon = 0;
    while (n && n[colon] && n[colon] != ':') ++colon;
    if (!n || n[colon] != ':') {
        k_set_error(0, E_NODEV);
        return 0;
    }
    /* Walks back from the colon over hex digits: "bu10:" has colon 4 and end 2, while "cdrom:"
       keeps its whole name and gets port 0. A device registered under a name ending in a hex digit
       would not be found, as that digit counts as port. */
    u32 end = colon;
    while (end && k_hexdigit((u8)n[end - 1])) --end;
    u32 p = 0;
    /* For "10" p goes 1, then 1 * 16 + 0 = 10h; a letter is upper-cased first, so 'a' gives 65 -
       55 = 10. */
    for (u32 i = end; i < colon; ++i) p = p * 16 + k_toupper((u8)n[i]) - (n[i] <= '9' ? '0' : 'A' - 10);
    for (u32 i = 0; i < DCB_COUNT; ++i) {
        if (s_dcb[i].name && same_text(n, end, (const char*)s_dcb[i].name)) {
            *port = p;
            *path = name + colon + 1;
            return &s_dcb[i];
        }
    }
    k_set_error(0, E_NODEV);
    return 0;
}

static FCB* free_fcb(void) {
    for (u32 i = 0; i < FD_COUNT; ++i)
        if (!s_fcb[i].status) return &s_fcb[i];
    k_set_error(0, E_MFILE);
    return 0;
}

/* A block for the path functions, held while they run (as an open file is). */
static FCB* path_fcb(DCB* d, u32 port) {
    FCB* f = free_fcb();
    if (!f) return 0;
    /* The fill below would wipe the block's index, so it is carried across. */
    u32 number = f->number;
    k_fill(f, 0, sizeof *f);
    f->number = number;
    /* Any nonzero status would hold the block; without one, free_fcb could hand it out again while
       the device function runs. */
    f->status = OPEN_READ;
    f->port = port;
    f->flags = d->flags;
    f->dcb = d;
    return f;
}

static void release(FCB* f) {
    f->status = 0;
}

u32 k_open(u32 name, u32 mode) {
    u32 port, path;
    DCB* d = device_of(name, &port, &path);
    if (!d) return 0xFFFFFFFFu;
    /* Mode 0 is refused because the mode becomes the block's status, where 0 means free. */
    if (!mode || !d->open) {
        k_set_error(0, E_INVAL);
        return 0xFFFFFFFFu;
    }
    FCB* f = path_fcb(d, port);
    if (!f) return 0xFFFFFFFFu;
    f->status = mode;
    if ((s32)((DevOpen)d->open)(f, path, mode) < 0) {
        /* The device may set only the block's own error, as cd_open does, so it is copied to
           s_errno here. */
        k_set_error(0, f->error ? f->error : E_NOENT);
        release(f);
        return 0xFFFFFFFFu;
    }
    return f->number;
}

static u32 transfer(u32 fd, u32 buf, u32 len, int write) {
    FCB* f = k_fcb(fd);
    if (!f) {
        k_set_error(0, E_BADF);
        return 0xFFFFFFFFu;
    }
    u32 fn = write ? f->dcb->write : f->dcb->read;
    /* A device without a write function reports 0 bytes written, one without a read function
       fails; neither case sets an error. */
    if (!fn) return write ? 0 : 0xFFFFFFFFu;
    u32 r = ((DevIo)fn)(f, buf, len);
    if ((s32)r < 0) k_set_error(f, f->error ? f->error : E_IO);
    return r;
}

u32 k_read(u32 fd, u32 dst, u32 len) {
    return transfer(fd, dst, len, 0);
}

u32 k_write(u32 fd, u32 src, u32 len) {
    return transfer(fd, src, len, 1);
}

u32 k_close(u32 fd) {
    FCB* f = k_fcb(fd);
    if (!f) {
        k_set_error(0, E_BADF);
        return 0xFFFFFFFFu;
    }
    /* The device's answer is ignored and the block is freed in every case. */
    if (f->dcb->close) ((DevClose)f->dcb->close)(f);
    release(f);
    return fd;
}

/* From the start (0), the position (1) or the end (2). */
u32 k_lseek(u32 fd, u32 offset, u32 type) {
    FCB* f = k_fcb(fd);
    if (!f) {
        k_set_error(0, E_BADF);
        return 0xFFFFFFFFu;
    }
    if (type > 2) {
        k_set_error(f, E_INVAL);
        return 0xFFFFFFFFu;
    }
    /* Unsigned wrap-around lets offset act as negative: size 100, type 2 and offset FFFFFFFCh give
       96. The result is not held to the file's size; cd_read refuses a position at or past it. */
    f->pos = (type == 0 ? 0 : type == 1 ? f->pos : f->size) + offset;
    return f->pos;
}

u32 k_ioctl(u32 fd, u32 cmd, u32 arg) {
    FCB* f = k_fcb(fd);
    if (!f || !f->dcb->ioctl) {
        k_set_error(f, f ? E_INVAL : E_BADF);
        return 0xFFFFFFFFu;
    }
    return ((DevIoctl)f->dcb->ioctl)(f, cmd, arg);
}

u32 k_isatty(u32 fd) {
    FCB* f = k_fcb(fd);
    /* Bit 1 of the device's flags marks a terminal; the CD-ROM's 14h has it clear, so it answers
       0. */
    return f ? (f->flags >> 1) & 1 : 0;
}

u32 k_getc(u32 fd) {
    u8 c;
    /* The byte is sign-extended: 80h comes back as FFFFFF80h. */
    return k_read(fd, (u32)&c, 1) == 1 ? (u32)(s32)(s8)c : 0xFFFFFFFFu;
}

u32 k_putc(u32 c, u32 fd) {
    u8 b = (u8)c;
    return k_write(fd, (u32)&b, 1);
}

u32 k_get_errno(void) {
    return s_errno;
}

u32 k_get_error(u32 fd) {
    FCB* f = k_fcb(fd);
    return f ? f->error : 0xFFFFFFFFu;
}

u32 k_dev_clear_error(u32 fcb) {
    ((FCB*)fcb)->error = 0;
    return 0;
}

/* A path function of the device `name` names: `slot` is its DCB entry. */
static u32 on_path(u32 name, u32 slot_offset) {
    u32 port, path;
    DCB* d = device_of(name, &port, &path);
    if (!d) return 0;
    u32 fn = *(u32*)((u8*)d + slot_offset);
    if (!fn) return 0;
    FCB* f = path_fcb(d, port);
    if (!f) return 0;
    u32 r = ((DevPath)fn)(f, path);
    /* Here 0 means failure, unlike open, read and write, where a negative value does. */
    if (!r) k_set_error(0, f->error ? f->error : E_NOENT);
    release(f);
    return r;
}

#define SLOT(field) ((u32)__builtin_offsetof(DCB, field))

u32 k_cd(u32 name) {
    return on_path(name, SLOT(cd));
}

u32 k_erase(u32 name) {
    return on_path(name, SLOT(erase));
}

u32 k_undelete(u32 name) {
    return on_path(name, SLOT(undelete));
}

u32 k_format(u32 name) {
    return on_path(name, SLOT(format));
}

u32 k_test_device(u32 name) {
    u32 port, path;
    DCB* d = device_of(name, &port, &path);
    if (!d) return 0;
    /* The test function gets no FCB and its answer is dropped; 1 only says that the device exists. */
    if (d->testdevice) ((DevPath)d->testdevice)(0, path);
    return 1;
}

u32 k_firstfile(u32 name, u32 dirent) {
    u32 port, path;
    DCB* d = device_of(name, &port, &path);
    if (!d || !d->firstfile || !dirent) return 0;
    /* There is one search block, so a new search replaces the one k_nextfile was continuing. */
    k_fill(&s_search, 0, sizeof s_search);
    s_search.status = OPEN_READ;
    s_search.port = port;
    s_search.flags = d->flags;
    s_search.dcb = d;
    return ((DevFirst)d->firstfile)(&s_search, path, dirent);
}

u32 k_nextfile(u32 dirent) {
    DCB* d = s_search.dcb;
    if (!d || !d->nextfile || !dirent) return 0;
    return ((DevNext)d->nextfile)(&s_search, dirent);
}

u32 k_rename(u32 old_name, u32 new_name) {
    u32 pa, pb, path_a, path_b;
    DCB* a = device_of(old_name, &pa, &path_a);
    DCB* b = a ? device_of(new_name, &pb, &path_b) : 0;
    if (!a || !b) return 0;
    /* Both names must give the same device and port, which is why one block can stand for both
       sides below. */
    if (a != b || pa != pb) {
        k_set_error(0, E_XDEV);
        return 0;
    }
    if (!a->rename) return 0;
    FCB* f = path_fcb(a, pa);
    if (!f) return 0;
    u32 r = ((DevRename)a->rename)(f, path_a, f, path_b);
    if (!r) k_set_error(0, f->error ? f->error : E_NOENT);
    release(f);
    return r;
}

/* ---- device table ---- */

u32 k_add_device(u32 dcb) {
    for (u32 i = 0; i < DCB_COUNT; ++i) {
        if (s_dcb[i].name) continue;
        /* The DCB is copied, so the caller's may live on the stack; its name strings are only
           pointed to and must stay valid. */
        k_copy(&s_dcb[i], (const void*)dcb, sizeof(DCB));
        if (s_dcb[i].init) ((u32(*)(void))s_dcb[i].init)();
        return 1;
    }
    return 0;
}

u32 k_remove_device(u32 name) {
    for (u32 i = 0; i < DCB_COUNT; ++i) {
        if (s_dcb[i].name && k_strcmp(s_dcb[i].name, name) == 0) {
            /* Runs before the slot is cleared, while the entry is still in the table. */
            if (s_dcb[i].remove) ((u32(*)(void))s_dcb[i].remove)();
            k_fill(&s_dcb[i], 0, sizeof(DCB));
            return 1;
        }
    }
    return 0;
}

u32 k_print_devices(void) {
    for (u32 i = 0; i < DCB_COUNT; ++i)
        if (s_dcb[i].name) k_printf((u32) "\t%s:\t%s\n", s_dcb[i].name, s_dcb[i].long_name ? s_dcb[i].long_name : 0);
    return 0;
}

u32 k_install_devices(u32 ttyflag) {
    /* Must come first, since it would wipe devices already added. */
    k_file_init();
    k_kernel_redirect(ttyflag);
    k_add_cdrom_device();
    k_add_card_device();
    return 0;
}

/* `name` (name_len bytes) against `pattern`: '?' stands for one character,
   and with MATCH_STAR a '*' for the rest; MATCH_FOLD ignores case. */
int k_match_name(const char* pattern, const char* name, u32 name_len, int flags) {
    u32 i = 0;
    for (; pattern[i]; ++i) {
        /* Whatever follows the '*' is not looked at: "A*B" matches "AXYZ". */
        if ((flags & 1) && pattern[i] == '*') return 1;
        if (i >= name_len || !name[i]) return 0;
        if (pattern[i] == '?') continue;
        u32 a = (u8)pattern[i], b = (u8)name[i];
        if (flags & 2) {
            a = k_toupper(a);
            b = k_toupper(b);
        }
        if (a != b) return 0;
    }
    /* The pattern is used up, so the name must end here too. The length is tested first because a
       name, such as a CD record's, need not be terminated. */
    return i == name_len || !name[i];
}
