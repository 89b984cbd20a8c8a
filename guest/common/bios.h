/* The BIOS functions guest programs call (bios_calls.S), with the kernel's
   own names and the arguments its interface documents. */
#pragma once

#include <stdint.h>

/* Declares what a guest program needs to call the kernel: the record layouts it shares with it,
   the flag and event values it passes, and C prototypes grouped by call table (A0, B0, C0) with
   the system calls last. There are no function bodies here, so each prototype has to agree with
   its assembly stub in name, argument order and width. Many calls work in pairs or sequences: an
   event is opened, enabled, then tested or waited for, and a directory search starts with
   firstfile and goes on with nextfile. With 32-bit pointers this record is 40 bytes, and its field
   order must not change. */
typedef struct DirEntry {
    char name[20];
    int32_t attr, size;
    struct DirEntry* next;
    int32_t sector, reserved;
} DirEntry;

/* An interrupt chain element (SysEnqIntRP). */
typedef struct IntRP {
    /* The kernel links the caller's own element into its chain, so the storage must outlive the
       registration; an element on a returned function's stack would leave the chain pointing at
       reused memory. */
    struct IntRP* next;
    /* Runs second: func1 checks whether the interrupt belongs to this element, and a nonzero
       result is handed to func2 as its argument. func2 comes first in memory, so a positional
       initialiser must list it before func1. */
    int32_t (*func2)(int32_t);
    int32_t (*func1)(void);
    int32_t unused;
} IntRP;

/* setjmp buffer: ra, sp, fp, s0-s7, gp. */
typedef uint32_t JmpBuf[12];

/* Event classes, specs and modes. */
#define EV_CLASS_VBLANK_IRQ 0xF0000001u
#define EV_CLASS_EXCEPTION 0xF0000010u
#define EV_CLASS_CARD 0xF0000011u
/* The top byte selects the class group and n fills the bits below, so n must stay under
   0x01000000. For example, EV_CLASS_RCNT(2) is 0xF2000002. */
#define EV_CLASS_RCNT(n) (0xF2000000u | (n))
#define EV_CLASS_USER(n) (0xF3000000u | (n))
#define EV_CLASS_CARD_FILE 0xF4000001u
#define EV_SPEC_COUNTER_ZERO 0x0001
#define EV_SPEC_INTERRUPTED 0x0002
#define EV_SPEC_IO_DONE 0x0004
#define EV_SPEC_TIMEOUT 0x0100
#define EV_SPEC_GENERAL 0x1000
#define EV_SPEC_NEW_DEVICE 0x2000
#define EV_SPEC_SYSCALL 0x4000
#define EV_SPEC_ERROR 0x8000
/* Selects delivery through the func given to OpenEvent; with EV_MODE_READY the event is marked
   instead, for TestEvent or WaitEvent to find. */
#define EV_MODE_CALL 0x1000
#define EV_MODE_READY 0x2000

#define O_READ 0x0001
#define O_WRITE 0x0002
#define O_CREATE 0x0200
#define O_ASYNC 0x8000
/* Puts a new file's block count above the 16 flag bits: O_CREATE | O_BLOCKS(3) is 0x00030200. The
   cast comes before the shift so that a large count does not shift into a sign bit; counts above
   0xFFFF lose their high bits. */
#define O_BLOCKS(n) ((uint32_t)(n) << 16)

/* A0: files */
int32_t open(const char* name, uint32_t mode);
int32_t lseek(int32_t fd, int32_t offset, int32_t whence);
int32_t read(int32_t fd, void* dst, int32_t len);
int32_t write(int32_t fd, const void* src, int32_t len);
int32_t close(int32_t fd);
int32_t ioctl(int32_t fd, int32_t cmd, int32_t arg);
void exit(int32_t code);
int32_t isatty(int32_t fd);
int32_t getc(int32_t fd);
int32_t putc(int32_t c, int32_t fd);
/* A0: C library */
int32_t todigit(int32_t c);
uint32_t strtoul(const char* src, char** end, int32_t base);
int32_t strtol(const char* src, char** end, int32_t base);
int32_t abs(int32_t v);
int32_t labs(int32_t v);
int32_t atoi(const char* src);
int32_t atol(const char* src);
char* atob(const char* src, int32_t* value);
int32_t setjmp(JmpBuf buf);
/* Resumes at the matching setjmp, which then returns a second time. The function that called
   setjmp must not have returned, since its stack frame is used again. */
void longjmp(JmpBuf buf, int32_t value);
char* strcat(char* dst, const char* src);
char* strncat(char* dst, const char* src, int32_t max);
int32_t strcmp(const char* a, const char* b);
int32_t strncmp(const char* a, const char* b, int32_t max);
char* strcpy(char* dst, const char* src);
char* strncpy(char* dst, const char* src, int32_t max);
int32_t strlen(const char* s);
char* index(const char* s, int32_t c);
char* rindex(const char* s, int32_t c);
char* strchr(const char* s, int32_t c);
char* strrchr(const char* s, int32_t c);
char* strpbrk(const char* s, const char* list);
int32_t strspn(const char* s, const char* list);
int32_t strcspn(const char* s, const char* list);
/* Keeps its place between calls: pass the string first, then a null s to continue. Two strings
   therefore can't be split in alternation. */
char* strtok(char* s, const char* list);
char* strstr(const char* s, const char* sub);
int32_t toupper(int32_t c);
int32_t tolower(int32_t c);
/* Source comes first here, the reverse of memcpy and memmove. Swapping two non-const buffers still
   compiles. */
void* bcopy(const void* src, void* dst, int32_t len);
void* bzero(void* dst, int32_t len);
int32_t bcmp(const void* a, const void* b, int32_t len);
void* memcpy(void* dst, const void* src, int32_t len);
void* memset(void* dst, int32_t c, int32_t len);
void* memmove(void* dst, const void* src, int32_t len);
int32_t memcmp(const void* a, const void* b, int32_t len);
void* memchr(const void* s, int32_t c, int32_t len);
int32_t rand(void);
void srand(uint32_t seed);
void qsort(void* base, int32_t n, int32_t width, int32_t (*cmp)(const void*, const void*));
void* lsearch(const void* key, const void* base, int32_t n, int32_t width, int32_t (*cmp)(const void*, const void*));
/* Needs the array already sorted in cmp's order, as qsort leaves it; lsearch scans from the start
   and works on unsorted data. */
void* bsearch(const void* key, const void* base, int32_t n, int32_t width, int32_t (*cmp)(const void*, const void*));
void* malloc(int32_t size);
void free(void* p);
void* calloc(int32_t n, int32_t size);
void* realloc(void* p, int32_t size);
/* Gives malloc its memory, so it must run before the first allocation. */
void InitHeap(void* addr, int32_t size);
int32_t getchar(void);
int32_t putchar(int32_t c);
char* gets(char* dst);
void puts(const char* s);
int32_t printf(const char* fmt, ...);
/* A0: executables, GPU, system */
int32_t LoadTest(const char* name, void* header);
int32_t Load(const char* name, void* header);
int32_t Exec(void* header, int32_t a0, int32_t a1);
/* Needed after code is written to RAM and before it runs, or the CPU may execute stale
   instructions from its cache. */
void FlushCache(void);
void init_a0_b0_c0_vectors(void);
void* GPU_dw(int32_t x, int32_t y, int32_t w, int32_t h, const void* src);
int32_t gpu_send_dma(int32_t x, int32_t y, int32_t w, int32_t h, const void* src);
void SendGP1Command(uint32_t cmd);
int32_t GPU_cw(uint32_t cmd);
int32_t GPU_cwp(const uint32_t* src, int32_t n);
void send_gpu_linked_list(const void* list);
uint32_t gpu_abort_dma(void);
uint32_t GetGPUStatus(void);
int32_t gpu_sync(void);
void LoadExec(const char* name, uint32_t stack_base, uint32_t stack_offset);
void _bu_init(void);
void _96_init(void);
int32_t CdAsyncSeekL(const uint8_t* msf);
int32_t CdAsyncGetStatus(uint8_t* dst);
int32_t CdAsyncReadSector(int32_t count, void* dst, int32_t mode);
int32_t CdAsyncSetMode(int32_t mode);
void CdromGetInt5errCode(uint32_t* status, uint32_t* code);
void SetConf(uint32_t events, uint32_t threads, uint32_t stack);
void GetConf(uint32_t* events, uint32_t* threads, uint32_t* stack);
void SetMem(int32_t megabytes);
int32_t CdGetLbn(const char* name);
/* Takes a sector number such as CdGetLbn answers, whereas CdAsyncSeekL takes a pointer to minute,
   second and frame bytes. */
int32_t CdReadSector(int32_t count, int32_t lba, void* dst);
int32_t CdGetStatus(void);
int32_t _card_info(int32_t port);
int32_t _card_load(int32_t port);
void _card_auto(int32_t on);
int32_t card_write_test(int32_t port);
uint32_t GetSystemInfo(int32_t index);
/* B0 */
void* alloc_kernel_memory(int32_t size);
void free_kernel_memory(void* p);
int32_t init_timer(int32_t t, int32_t reload, int32_t flags);
int32_t get_timer(int32_t t);
int32_t enable_timer_irq(int32_t t);
int32_t disable_timer_irq(int32_t t);
int32_t restart_timer(int32_t t);
void DeliverEvent(uint32_t cls, uint32_t spec);
/* The handle is unsigned, so a "less than zero" failure test would be false for every value. A new
   event stays disabled until EnableEvent. */
uint32_t OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void (*func)(void));
int32_t CloseEvent(uint32_t ev);
int32_t WaitEvent(uint32_t ev);
int32_t TestEvent(uint32_t ev);
int32_t EnableEvent(uint32_t ev);
int32_t DisableEvent(uint32_t ev);
uint32_t OpenTh(void (*pc)(void), uint32_t sp, uint32_t gp);
int32_t CloseTh(uint32_t th);
int32_t ChangeTh(uint32_t th);
int32_t InitPAD2(void* buf1, int32_t size1, void* buf2, int32_t size2);
int32_t StartPAD2(void);
int32_t StopPAD2(void);
int32_t PAD_init2(uint32_t type, uint32_t* button_dest, int32_t unused1, int32_t unused2);
uint32_t PAD_dr(void);
void ReturnFromException(void);
JmpBuf* ResetEntryInt(void);
/* Takes a pointer to the whole array, so pass &buf here but plain buf to setjmp. */
void HookEntryInt(JmpBuf* buf);
void UnDeliverEvent(uint32_t cls, uint32_t spec);
int32_t cd(const char* path);
int32_t format(const char* device);
DirEntry* firstfile(const char* pattern, DirEntry* dirent);
/* Continues from the state firstfile left, so pass the same record and run no other search in
   between. */
DirEntry* nextfile(DirEntry* dirent);
int32_t rename(const char* old_name, const char* new_name);
int32_t erase(const char* name);
int32_t undelete(const char* name);
int32_t AddDrv(void* dcb);
int32_t DelDrv(const char* name);
int32_t InitCARD2(int32_t pad_enable);
int32_t StartCARD2(void);
int32_t StopCARD2(void);
int32_t _card_write(int32_t port, int32_t sector, const void* src);
/* Starts the transfer and returns before it ends; dst must stay valid until completion is seen
   through _card_wait or a card event. */
int32_t _card_read(int32_t port, int32_t sector, void* dst);
void _new_card(void);
int32_t _get_errno(void);
int32_t _get_error(int32_t fd);
uint32_t* GetC0Table(void);
uint32_t* GetB0Table(void);
int32_t _card_chan(void);
int32_t ChangeClearPAD(int32_t on);
int32_t _card_status(int32_t slot);
int32_t _card_wait(int32_t slot);
/* C0 */
int32_t SysEnqIntRP(int32_t priority, IntRP* element);
/* Pass the priority used to enqueue the element, since each priority has its own chain. */
int32_t SysDeqIntRP(int32_t priority, IntRP* element);
int32_t get_free_EvCB_slot(void);
int32_t get_free_TCB_slot(void);
void InstallExceptionHandlers(void);
int32_t ChangeClearRCnt(int32_t t, int32_t on);
void SetIrqAutoAck(int32_t irq, int32_t on);
void set_card_find_mode(int32_t mode);
void AdjustA0Table(void);
int32_t get_card_find_mode(void);
/* SYSCALLs */
int32_t EnterCriticalSection(void);
void ExitCriticalSection(void);
