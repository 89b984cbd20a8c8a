/* Exceptions, events, threads and root counters.

   The exception entry (kernel.S) saves the interrupted thread in its TCB
   and calls k_exception_main, which runs the four priority chains' elements
   (each func1, then func2 with func1's answer when that is not 0), then
   leaves through the exit hook (HookEntryInt; by default the structure
   ResetEntryInt applies, which goes to ReturnFromException). An element may
   end the exception early with ReturnFromException. The kernel's own
   elements: the SYSCALL handler (priority 0), the root counters' and
   VBlank's (priority 1), the pads' and cards' (priority 2, while started)
   and the default one (priority 3), which delivers the hardware events of
   what is still pending and acknowledges it where SetIrqAutoAck says so:
   for every interrupt unless a program turned it off, so an interrupt a
   program enables without a handler of its own does not come back at once.
   Exceptions other than interrupts and SYSCALLs deliver F0000010h/1000h and
   end in SystemErrorUnresolvedException. */
#include "kernel.h"

#define EXC_INTERRUPT 0
#define EXC_SYSCALL 8
#define TIMER_MODE(t) IO16(0x1F801104u + (t)*16u)
#define TIMER_COUNT(t) IO16(0x1F801100u + (t)*16u)
#define TIMER_TARGET(t) IO16(0x1F801108u + (t)*16u)

/* The stack the exception handler and the chains' elements run on (right
   behind the B(5Bh) area: see k_patch.c). */
u8 k_exception_stack[0x1000] __attribute__((section(".bss.kexception_stack"), aligned(8)));

static ExCB* excb(void) {
    return (ExCB*)TT_WORD(TT_EXCB, 0);
}

/* ---- control blocks ---- */

static EvCB* event_block(u32 handle) {
    EvCB* base = (EvCB*)TT_WORD(TT_EVCB, 0);
    u32 i = handle & 0xFFFF;
    if (!base || i >= TT_WORD(TT_EVCB, 1) / sizeof(EvCB)) return 0;
    return base + i;
}

static TCB* thread_block(u32 i) {
    TCB* base = (TCB*)TT_WORD(TT_TCB, 0);
    if (!base || i >= TT_WORD(TT_TCB, 1) / sizeof(TCB)) return 0;
    return base + i;
}

u32 k_current_tcb(void) {
    u32 pcb = TT_WORD(TT_PCB, 0);
    return pcb ? *(u32*)pcb : 0;
}

static TCB* current(void) {
    return (TCB*)k_current_tcb();
}

/* The exit hook: a setjmp buffer jumped to (with 1) once the chains ran. */
static u32 s_default_exit[12];
static u32 s_exit_hook;

u32 k_reset_entry_int(void) {
    k_fill(s_default_exit, 0, sizeof s_default_exit);
    s_default_exit[0] = (u32)k_return_from_exception;
    s_default_exit[1] = (u32)k_exception_stack + sizeof k_exception_stack - 4;
    s_exit_hook = (u32)s_default_exit;
    return s_exit_hook;
}

u32 k_hook_entry_int(u32 buf) {
    s_exit_hook = buf;
    return 0;
}

typedef u32 (*Func0)(void);
typedef u32 (*Func1)(u32);

void k_exception_main(u32 cause) {
    u32 code = (cause >> 2) & 0x1F;
    if (code == EXC_INTERRUPT && (I_STAT & I_MASK & 1)) ++k_vblank_count;
    k_patch_exception_entry();
    ExCB* chains = excb();
    for (u32 prio = 0; chains && prio < 4; ++prio) {
        for (IntRP* e = chains[prio].head; e;) {
            IntRP* next = e->next;
            if (e->func1) {
                u32 r = ((Func0)e->func1)();
                if (r && e->func2) ((Func1)e->func2)(r);
            }
            e = next;
        }
    }
    if (code != EXC_INTERRUPT && code != EXC_SYSCALL) {
        k_deliver_event(0xF0000010u, 0x1000);
        TCB* t = current();
        k_report_hang("unresolved exception, EPC", t ? t->epc : 0);
    }
    k_longjmp(s_exit_hook, 1);
}

u32 k_unresolved_exception(void) {
    k_report_hang("SystemErrorUnresolvedException", 0);
    return 0;
}

u32 k_system_error(void) {
    k_report_hang("SystemError", 0);
    return 0;
}

/* ---- priority chains ---- */

u32 k_enqueue_int(u32 priority, u32 element) {
    ExCB* chains = excb();
    IntRP* e = (IntRP*)element;
    if (!chains || priority > 3 || !e) return 0;
    for (IntRP* p = chains[priority].head; p; p = p->next)
        if (p == e) return 0;
    e->next = chains[priority].head;
    chains[priority].head = e;
    return 0;
}

u32 k_dequeue_int(u32 priority, u32 element) {
    ExCB* chains = excb();
    if (!chains || priority > 3) return 0;
    for (IntRP** p = &chains[priority].head; *p; p = &(*p)->next) {
        if (*p == (IntRP*)element) {
            *p = (*p)->next;
            break;
        }
    }
    return 0;
}

static IntRP s_syscall_element, s_rcnt_element[4], s_default_element;
static u32 s_rcnt_clear[4];
static u32 s_auto_ack;

static void element(IntRP* e, u32 func1) {
    e->next = 0;
    e->func1 = func1;
    e->func2 = 0;
    e->unused = 0;
}

/* SYSCALL: resume after it; 1 EnterCriticalSection (IEp and IM2 off in the
   saved SR, v0 = 1 when both were on), 2 ExitCriticalSection, 3 the thread
   in a1 becomes current (its TCB is what ReturnFromException restores),
   0 nothing, anything else delivers F0000010h/4000h. */
static u32 syscall_irq(void) {
    TCB* t = current();
    if (!t || ((t->cause >> 2) & 0x1F) != EXC_SYSCALL) return 0;
    ++k_syscall_count;
    t->epc += 4;
    switch (t->reg[4]) {
        case 0:
            break;
        case 1:
            t->reg[2] = (t->sr & 0x404) == 0x404;
            t->sr &= ~0x404u;
            break;
        case 2:
            t->sr |= 0x404;
            break;
        case 3:
            if (t->reg[5] && TT_WORD(TT_PCB, 0)) *(u32*)TT_WORD(TT_PCB, 0) = t->reg[5];
            break;
        default:
            k_deliver_event(0xF0000010u, 0x4000);
            break;
    }
    k_return_from_exception();
    return 0;
}

/* Root counter t (3: VBlank): F200000th/2 delivered; when ChangeClearRCnt
   says so, acknowledged and the exception ended. */
static u32 rcnt_irq(u32 t) {
    u32 bit = t < 3 ? 0x10u << t : 1u;
    if (!(I_STAT & I_MASK & bit)) return 0;
    k_deliver_event(0xF2000000u | t, 2);
    if (s_rcnt_clear[t]) {
        I_STAT = ~bit;
        k_return_from_exception();
    }
    return 0;
}

static u32 rcnt0_irq(void) {
    return rcnt_irq(0);
}
static u32 rcnt1_irq(void) {
    return rcnt_irq(1);
}
static u32 rcnt2_irq(void) {
    return rcnt_irq(2);
}
static u32 vblank_irq(void) {
    return rcnt_irq(3);
}

/* The hardware event class of each interrupt (timer 2 shares timer 1's). */
static u32 irq_class(u32 irq) {
    static const u8 k_class[11] = {1, 2, 3, 4, 5, 6, 6, 8, 0x0B, 9, 0x0A};
    return 0xF0000000u | k_class[irq];
}

static u32 default_irq(void) {
    u32 pending = I_STAT & I_MASK;
    for (u32 irq = 0; irq < 11; ++irq) {
        u32 bit = 1u << irq;
        if (!(pending & bit)) continue;
        k_deliver_event(irq_class(irq), 0x1000);
        if (s_auto_ack & bit) I_STAT = ~bit;
    }
    return 0;
}

u32 k_enqueue_syscall_handler(u32 priority) {
    element(&s_syscall_element, (u32)syscall_irq);
    return k_enqueue_int(priority, (u32)&s_syscall_element);
}

u32 k_enqueue_timer_irqs(u32 priority) {
    static const Func0 k_irqs[4] = {rcnt0_irq, rcnt1_irq, rcnt2_irq, vblank_irq};
    for (u32 t = 0; t < 4; ++t) {
        element(&s_rcnt_element[t], (u32)k_irqs[t]);
        k_enqueue_int(priority, (u32)&s_rcnt_element[t]);
    }
    return 0;
}

u32 k_enqueue_default_int(u32 priority) {
    element(&s_default_element, (u32)default_irq);
    return k_enqueue_int(priority, (u32)&s_default_element);
}

u32 k_change_clear_rcnt(u32 t, u32 flag) {
    if (t > 3) return 0;
    u32 old = s_rcnt_clear[t];
    s_rcnt_clear[t] = flag != 0;
    return old;
}

u32 k_set_irq_auto_ack(u32 irq, u32 flag) {
    if (irq > 10) return 0;
    if (flag)
        s_auto_ack |= 1u << irq;
    else
        s_auto_ack &= ~(1u << irq);
    return 0;
}

/* ---- events ---- */

u32 k_free_event_slot(void) {
    for (u32 i = 0; event_block(i); ++i)
        if (event_block(i)->status == EV_FREE) return i;
    return 0xFFFFFFFFu;
}

u32 k_open_event(u32 cls, u32 spec, u32 mode, u32 func) {
    u32 i = k_free_event_slot();
    EvCB* e = event_block(i);
    if (!e) return 0xFFFFFFFFu;
    e->cls = cls;
    e->spec = spec;
    e->mode = mode;
    e->func = func;
    e->status = EV_DISABLED;
    return 0xF1000000u | i;
}

static u32 set_status(u32 handle, u32 status) {
    EvCB* e = event_block(handle);
    if (e && (e->status != EV_FREE || status == EV_FREE)) e->status = status;
    return 1;
}

u32 k_close_event(u32 handle) {
    return set_status(handle, EV_FREE);
}

u32 k_enable_event(u32 handle) {
    return set_status(handle, EV_ENABLED);
}

u32 k_disable_event(u32 handle) {
    return set_status(handle, EV_DISABLED);
}

u32 k_test_event(u32 handle) {
    volatile EvCB* e = event_block(handle);
    if (!e || e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* 0 for an event that is not enabled; else waits until it is delivered
   (each look at its status is one read, so a delivery between two reads is
   never taken for a disabled event). */
u32 k_wait_event(u32 handle) {
    volatile EvCB* e = event_block(handle);
    for (;;) {
        u32 status = e ? e->status : EV_FREE;
        if (status == EV_READY) break;
        if (status != EV_ENABLED) return 0;
    }
    e->status = EV_ENABLED;
    return 1;
}

u32 k_deliver_event(u32 cls, u32 spec) {
    for (u32 i = 0; event_block(i); ++i) {
        EvCB* e = event_block(i);
        if (e->status != EV_ENABLED || e->cls != cls || e->spec != spec) continue;
        if (e->mode == EV_MODE_READY)
            e->status = EV_READY;
        else if (e->mode == EV_MODE_CALL && e->func)
            k_deliver_call(e->func, cls, spec);
    }
    return 0;
}

u32 k_undeliver_event(u32 cls, u32 spec) {
    for (u32 i = 0; event_block(i); ++i) {
        EvCB* e = event_block(i);
        if (e->status == EV_READY && e->mode == EV_MODE_READY && e->cls == cls && e->spec == spec)
            e->status = EV_ENABLED;
    }
    return 0;
}

/* ---- threads ---- */

u32 k_free_thread_slot(void) {
    for (u32 i = 0; thread_block(i); ++i)
        if (thread_block(i)->status != TH_USED) return i;
    return 0xFFFFFFFFu;
}

/* A new thread starts at pc with sp = fp and gp as given and interrupts
   enabled once it runs (SR as an exception leaves it: IEp and IM2). */
u32 k_open_thread(u32 pc, u32 sp, u32 gp) {
    u32 i = k_free_thread_slot();
    TCB* t = thread_block(i);
    if (!t) return 0xFFFFFFFFu;
    t->status = TH_USED;
    t->unused = 0x1000;
    t->epc = pc;
    t->reg[28] = gp;
    t->reg[29] = sp;
    t->reg[30] = sp;
    t->sr = 0x404;
    return 0xFF000000u | i;
}

u32 k_close_thread(u32 handle) {
    TCB* t = thread_block(handle & 0xFFFF);
    if (t) t->status = TH_FREE;
    return 1;
}

/* ChangeTh's target: the open thread a handle names, or 0. */
u32 k_thread_block(u32 handle) {
    TCB* t = thread_block(handle & 0xFFFF);
    return t && t->status == TH_USED ? (u32)t : 0;
}

/* ---- root counters ---- */

u32 k_init_timer(u32 t, u32 reload, u32 flags) {
    if (t > 2) return 0;
    TIMER_MODE(t) = 0;
    TIMER_TARGET(t) = (u16)reload;
    u32 mode = (flags & 0x10) ? 0x49 : 0x48;
    if (!(flags & 1)) mode |= 0x100;
    if (flags & 0x1000) mode |= 0x10;
    TIMER_MODE(t) = (u16)mode;
    return 1;
}

u32 k_get_timer(u32 t) {
    return t > 2 ? 0 : TIMER_COUNT(t);
}

static u32 timer_bit(u32 t) {
    return t < 3 ? 0x10u << t : t == 3 ? 1u : 0;
}

u32 k_enable_timer_irq(u32 t) {
    I_MASK |= timer_bit(t);
    return t < 3;
}

u32 k_disable_timer_irq(u32 t) {
    I_MASK &= ~timer_bit(t);
    return 1;
}

u32 k_restart_timer(u32 t) {
    if (t > 2) return 0;
    TIMER_COUNT(t) = 0;
    return 1;
}

/* ---- set-up ---- */

/* The control blocks (4 ExCBs, the process block, `threads` TCBs with the
   running thread in the first, `events` EvCBs) from the kernel memory, and
   the kernel's own chain elements. */
void k_irq_init(u32 events, u32 threads) {
    TCB keep;
    TCB* running = current();
    if (running) k_copy(&keep, running, sizeof keep);
    k_init_kernel_memory(KERNEL_MEMORY, KERNEL_MEMORY_BYTES);
    if (threads < 1) threads = 1;
    u32 ex = k_alloc_kernel_memory(4 * sizeof(ExCB));
    u32 pcb = k_alloc_kernel_memory(4);
    u32 tcb = k_alloc_kernel_memory(threads * sizeof(TCB));
    u32 evcb = k_alloc_kernel_memory(events * sizeof(EvCB));
    k_fill((void*)ex, 0, 4 * sizeof(ExCB));
    k_fill((void*)tcb, 0, threads * sizeof(TCB));
    if (evcb) k_fill((void*)evcb, 0, events * sizeof(EvCB));
    for (u32 i = 0; i < threads; ++i) ((TCB*)tcb)[i].status = TH_FREE;
    if (running) k_copy((void*)tcb, &keep, sizeof keep);
    ((TCB*)tcb)->status = TH_USED;
    *(u32*)pcb = tcb;
    TT_WORD(TT_EXCB, 0) = ex;
    TT_WORD(TT_EXCB, 1) = 4 * sizeof(ExCB);
    TT_WORD(TT_PCB, 0) = pcb;
    TT_WORD(TT_PCB, 1) = 4;
    TT_WORD(TT_TCB, 0) = tcb;
    TT_WORD(TT_TCB, 1) = threads * sizeof(TCB);
    TT_WORD(TT_EVCB, 0) = evcb;
    TT_WORD(TT_EVCB, 1) = evcb ? events * sizeof(EvCB) : 0;
    for (u32 t = 0; t < 3; ++t) s_rcnt_clear[t] = 1;
    s_rcnt_clear[3] = 0;
    s_auto_ack = 0x7FF;
    k_enqueue_syscall_handler(0);
    k_enqueue_timer_irqs(1);
    k_enqueue_default_int(3);
    k_pad_card_init();
    k_reset_entry_int();
}
