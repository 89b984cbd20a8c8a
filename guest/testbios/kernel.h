/* The test BIOS's RAM kernel: its control blocks, its variables and the
   functions its parts share. The kernel's C code is linked at its RAM home
   (testbios.ld) and reached through the A0/B0/C0 tables of kernel.S.

   Conventions: a kernel function takes and answers 32-bit words as the
   calls pass them (a0-a3, then the caller's stack), pointers as uint32_t
   where a program may pass 0. */
#pragma once

#include <stdint.h>

typedef uint32_t u32;
typedef int32_t s32;
typedef uint16_t u16;
typedef uint8_t u8;
typedef int8_t s8;
typedef int16_t s16;

#define IO32(a) (*(volatile u32*)(a))
#define IO16(a) (*(volatile u16*)(a))
#define IO8(a) (*(volatile u8*)(a))
#define I_STAT IO32(0x1F801070u)
#define I_MASK IO32(0x1F801074u)

/* The table of tables: base address and byte size of each kind of block. */
#define TT_EXCB 0x80000100u
#define TT_PCB 0x80000108u
#define TT_TCB 0x80000110u
#define TT_EVCB 0x80000120u
#define TT_FCB 0x80000140u
#define TT_DCB 0x80000150u
#define TT_WORD(t, i) (((volatile u32*)(t))[i])

#define KERNEL_MEMORY 0x8000E000u
#define KERNEL_MEMORY_BYTES 0x2000u
#define BOOT_ARGUMENT 0x80000180u /* SYSTEM.CNF's BOOT line after the file name */

/* An element of an interrupt priority chain (SysEnqIntRP). */
typedef struct IntRP {
    struct IntRP* next;
    u32 func2; /* run with func1's answer when it is not 0 */
    u32 func1;
    u32 unused;
} IntRP;

typedef struct {
    IntRP* head;
    u32 unused;
} ExCB;

enum { EV_FREE = 0, EV_DISABLED = 0x1000, EV_ENABLED = 0x2000, EV_READY = 0x4000 };
enum { EV_MODE_CALL = 0x1000, EV_MODE_READY = 0x2000 };
typedef struct {
    u32 cls, status, spec, mode, func, unused[2];
} EvCB;

enum { TH_FREE = 0x1000, TH_USED = 0x4000 };
typedef struct {
    u32 status, unused;
    u32 reg[32];
    u32 epc, hi, lo, sr, cause;
    u32 rest[9];
} TCB;

struct FCB;
typedef struct DCB {
    u32 name;      /* the device's short lower-case name, 0 = free */
    u32 flags;     /* bit 1: a terminal */
    u32 sector;    /* its transfer unit */
    u32 long_name;
    u32 init, open, inout, close, ioctl, read, write, erase, undelete, firstfile, nextfile, format, cd, rename,
        remove, testdevice;
} DCB;

typedef struct FCB {
    u32 status; /* 0 = free, else the open's access mode */
    u32 port;   /* card: 0x00 slot 1, 0x10 slot 2 */
    u32 taddr, tlen, pos, flags, error;
    DCB* dcb;
    u32 size, lbn, number;
} FCB;

typedef struct {
    char name[20];
    u32 attr, size, next, sector, reserved;
} DirEntry;

/* File error numbers (_get_errno / _get_error). */
enum {
    E_NOENT = 0x02,
    E_PORT = 0x06,
    E_BADF = 0x09,
    E_IO = 0x10,
    E_EXIST = 0x11,
    E_XDEV = 0x12,
    E_NODEV = 0x13,
    E_INVAL = 0x16,
    E_MFILE = 0x18,
    E_NOSPC = 0x1C,
};

enum { FD_COUNT = 16, DCB_COUNT = 10 };
enum { OPEN_READ = 1, OPEN_WRITE = 2, OPEN_NOWAIT = 4, OPEN_CREATE = 0x200, OPEN_ASYNC = 0x8000 };

/* kernel.S */
void k_return_from_exception(void);
void k_longjmp(u32 buf, u32 value);
u32 k_deliver_call(u32 func, u32 cls, u32 spec);
u32 k_irq_off(void);
void k_irq_restore(u32 sr);
void k_hang(void);
u32 k_none(void);
extern u32 k_vblank_count, k_syscall_count;
extern u32 k_table_a0[0xC0], k_table_b0[0x60], k_table_c0[0x20];
extern u8 k_exception_stack[0x1000];

/* k_libc.c */
u32 k_memcpy(u32 dst, u32 src, u32 len);
u32 k_memset(u32 dst, u32 byte, u32 len);
u32 k_bzero(u32 dst, u32 len);
u32 k_strlen(u32 s);
s32 k_strcmp(u32 a, u32 b);
s32 k_strncmp(u32 a, u32 b, u32 max);
s32 k_strtol(u32 src, u32 end, u32 base);
u32 k_toupper(u32 c);
int k_hexdigit(u32 c);
void k_copy(void* dst, const void* src, u32 n);
void k_fill(void* dst, u8 v, u32 n);
void k_libc_init(void);

/* k_heap.c */
u32 k_init_kernel_memory(u32 addr, u32 size);
u32 k_alloc_kernel_memory(u32 size);
u32 k_free_kernel_memory(u32 buf);

/* k_tty.c */
u32 k_printf(u32 fmt, ...);
u32 k_puts(u32 s);
u32 k_putchar(u32 c);
void k_tty_text(const char* s);
void k_report_hang(const char* what, u32 code);
u32 k_add_tty_device(void);
u32 k_add_null_device(void);
u32 k_kernel_redirect(u32 flag);
u32 k_flush_std_io(void);

/* k_irq.c */
u32 k_deliver_event(u32 cls, u32 spec);
u32 k_enqueue_int(u32 priority, u32 element);
u32 k_dequeue_int(u32 priority, u32 element);
void k_irq_init(u32 events, u32 threads);
u32 k_current_tcb(void);

/* k_pad.c */
void k_pad_card_init(void);
void k_pad_card_vblank(void);
int k_card_sector(u32 port, u32 write, u32 sector, u8* data);
u32 k_card_wait(u32 slot);

/* k_file.c */
void k_file_init(void);
u32 k_open(u32 name, u32 mode);
u32 k_read(u32 fd, u32 dst, u32 len);
u32 k_close(u32 fd);
u32 k_add_device(u32 dcb);
FCB* k_fcb(u32 fd);
void k_set_error(FCB* f, u32 code);
enum { MATCH_STAR = 1, MATCH_FOLD = 2 };
int k_match_name(const char* pattern, const char* name, u32 name_len, int flags);
u32 k_add_cdrom_device(void);
u32 k_add_card_device(void);

/* k_cdrom.c */
void k_cd_state_init(void);
int k_cd_read_lba(u32 lba, u32 count, u8* dst);
u32 k_cd_init(void);

/* k_card.c */
void k_card_fs_init(void);

/* k_patch.c */
void k_patch_areas_init(void);
int k_patch_pad_ack_allowed(void);
void k_patch_exception_entry(void);

/* k_boot.c: SYSTEM.CNF's settings, in the order programs find them (see
   GetConf in kernel.S). */
typedef struct {
    u32 threads, events, stack;
} KernelConf;
extern KernelConf k_conf;
u32 k_system_error(void);
u32 k_flush_cache(void);
