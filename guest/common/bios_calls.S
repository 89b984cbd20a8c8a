# Calls of the BIOS's A0/B0/C0 functions for guest programs, each the usual
# three-instruction stub: the vector in t2, a jump to it, the function
# number in t1 (set in the jump's delay slot). Prototypes: bios.h.
    .set noreorder
    .text

    .macro call vector, number, name
    .globl \name
    .type \name, @function
\name:
    li    $t2, \vector
    jr    $t2
    li    $t1, \number
    .endm

    .macro a0 number, name
    call 0xA0, \number, \name
    .endm
    .macro b0 number, name
    call 0xB0, \number, \name
    .endm
    .macro c0 number, name
    call 0xC0, \number, \name
    .endm

    a0 0x00, open
    a0 0x01, lseek
    a0 0x02, read
    a0 0x03, write
    a0 0x04, close
    a0 0x05, ioctl
    a0 0x06, exit
    a0 0x07, isatty
    a0 0x08, getc
    a0 0x09, putc
    a0 0x0A, todigit
    a0 0x0C, strtoul
    a0 0x0D, strtol
    a0 0x0E, abs
    a0 0x0F, labs
    a0 0x10, atoi
    a0 0x11, atol
    a0 0x12, atob
    a0 0x13, setjmp
    a0 0x14, longjmp
    a0 0x15, strcat
    a0 0x16, strncat
    a0 0x17, strcmp
    a0 0x18, strncmp
    a0 0x19, strcpy
    a0 0x1A, strncpy
    a0 0x1B, strlen
    a0 0x1C, index
    a0 0x1D, rindex
    a0 0x1E, strchr
    a0 0x1F, strrchr
    a0 0x20, strpbrk
    a0 0x21, strspn
    a0 0x22, strcspn
    a0 0x23, strtok
    a0 0x24, strstr
    a0 0x25, toupper
    a0 0x26, tolower
    a0 0x27, bcopy
    a0 0x28, bzero
    a0 0x29, bcmp
    a0 0x2A, memcpy
    a0 0x2B, memset
    a0 0x2C, memmove
    a0 0x2D, memcmp
    a0 0x2E, memchr
    a0 0x2F, rand
    a0 0x30, srand
    a0 0x31, qsort
    a0 0x33, malloc
    a0 0x34, free
    a0 0x35, lsearch
    a0 0x36, bsearch
    a0 0x37, calloc
    a0 0x38, realloc
    a0 0x39, InitHeap
    a0 0x3B, getchar
    a0 0x3C, putchar
    a0 0x3D, gets
    a0 0x3E, puts
    a0 0x3F, printf
    a0 0x41, LoadTest
    a0 0x42, Load
    a0 0x43, Exec
    a0 0x44, FlushCache
    a0 0x45, init_a0_b0_c0_vectors
    a0 0x46, GPU_dw
    a0 0x47, gpu_send_dma
    a0 0x48, SendGP1Command
    a0 0x49, GPU_cw
    a0 0x4A, GPU_cwp
    a0 0x4B, send_gpu_linked_list
    a0 0x4C, gpu_abort_dma
    a0 0x4D, GetGPUStatus
    a0 0x4E, gpu_sync
    a0 0x51, LoadExec
    a0 0x55, _bu_init
    a0 0x71, _96_init
    a0 0x78, CdAsyncSeekL
    a0 0x7C, CdAsyncGetStatus
    a0 0x7E, CdAsyncReadSector
    a0 0x81, CdAsyncSetMode
    a0 0x94, CdromGetInt5errCode
    a0 0x9C, SetConf
    a0 0x9D, GetConf
    a0 0x9F, SetMem
    a0 0xA4, CdGetLbn
    a0 0xA5, CdReadSector
    a0 0xA6, CdGetStatus
    a0 0xAB, _card_info
    a0 0xAC, _card_load
    a0 0xAD, _card_auto
    a0 0xAF, card_write_test
    a0 0xB4, GetSystemInfo

    b0 0x00, alloc_kernel_memory
    b0 0x01, free_kernel_memory
    b0 0x02, init_timer
    b0 0x03, get_timer
    b0 0x04, enable_timer_irq
    b0 0x05, disable_timer_irq
    b0 0x06, restart_timer
    b0 0x07, DeliverEvent
    b0 0x08, OpenEvent
    b0 0x09, CloseEvent
    b0 0x0A, WaitEvent
    b0 0x0B, TestEvent
    b0 0x0C, EnableEvent
    b0 0x0D, DisableEvent
    b0 0x0E, OpenTh
    b0 0x0F, CloseTh
    b0 0x10, ChangeTh
    b0 0x12, InitPAD2
    b0 0x13, StartPAD2
    b0 0x14, StopPAD2
    b0 0x15, PAD_init2
    b0 0x16, PAD_dr
    b0 0x17, ReturnFromException
    b0 0x18, ResetEntryInt
    b0 0x19, HookEntryInt
    b0 0x20, UnDeliverEvent
    b0 0x40, cd
    b0 0x41, format
    b0 0x42, firstfile
    b0 0x43, nextfile
    b0 0x44, rename
    b0 0x45, erase
    b0 0x46, undelete
    b0 0x47, AddDrv
    b0 0x48, DelDrv
    b0 0x4A, InitCARD2
    b0 0x4B, StartCARD2
    b0 0x4C, StopCARD2
    b0 0x4E, _card_write
    b0 0x4F, _card_read
    b0 0x50, _new_card
    b0 0x54, _get_errno
    b0 0x55, _get_error
    b0 0x56, GetC0Table
    b0 0x57, GetB0Table
    b0 0x58, _card_chan
    b0 0x5B, ChangeClearPAD
    b0 0x5C, _card_status
    b0 0x5D, _card_wait

    c0 0x02, SysEnqIntRP
    c0 0x03, SysDeqIntRP
    c0 0x04, get_free_EvCB_slot
    c0 0x05, get_free_TCB_slot
    c0 0x07, InstallExceptionHandlers
    c0 0x0A, ChangeClearRCnt
    c0 0x0D, SetIrqAutoAck
    c0 0x1A, set_card_find_mode
    c0 0x1C, AdjustA0Table
    c0 0x1D, get_card_find_mode

# SYSCALLs: EnterCriticalSection (1, v0 = 1 when interrupts were on) and
# ExitCriticalSection (2).
    .globl EnterCriticalSection, ExitCriticalSection
EnterCriticalSection:
    li    $a0, 1
    syscall
    jr    $ra
    nop
ExitCriticalSection:
    li    $a0, 2
    syscall
    jr    $ra
    nop
