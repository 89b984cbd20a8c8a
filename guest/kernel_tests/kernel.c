/* Events, exceptions, threads and root counters: OpenEvent's handles and
   the ready/callback modes, TestEvent's re-arming, UnDeliverEvent,
   WaitEvent, the SYSCALL events and critical sections, the interrupt
   chains (SysEnqIntRP, func2 after func1, ReturnFromException ending the
   exception early, the exit hook), ChangeClearRCnt, the timer functions and
   their events, and the threads (OpenTh, ChangeTh, CloseTh). The expected
   values are the kernel interface's: handles F10000xxh / FF0000xxh, -1 when
   none is free, timer modes 48h | flags. */
#include "check.h"

const char* g_program = "kernel";

#define TIMER2_MODE (*(volatile uint16_t*)0x1F801124u)

static volatile uint32_t s_calls, s_call_class, s_vblank_seen, s_func2_arg, s_hooked, s_thread_runs;
static uint32_t s_main_thread, s_thread;

static void on_event(void) {
    uint32_t cls;
    __asm__ volatile("move %0, $4" : "=r"(cls));
    s_call_class = cls;
    ++s_calls;
}

static void events(void) {
    uint32_t cls = EV_CLASS_USER(1);
    EnterCriticalSection();
    uint32_t e = OpenEvent(cls, 0x10, EV_MODE_READY, 0);
    check_eq(1, e & 0xFFFF0000u, 0xF1000000u);
    check_eq(2, TestEvent(e), 0);
    DeliverEvent(cls, 0x10); /* still disabled: not delivered */
    check_eq(3, EnableEvent(e), 1);
    check_eq(4, TestEvent(e), 0);
    DeliverEvent(cls, 0x11);
    check_eq(5, TestEvent(e), 0);
    DeliverEvent(cls, 0x10);
    check_eq(6, TestEvent(e), 1);
    check_eq(7, TestEvent(e), 0);
    DeliverEvent(cls, 0x10);
    UnDeliverEvent(cls, 0x10);
    check_eq(8, TestEvent(e), 0);
    DeliverEvent(cls, 0x10);
    check_eq(9, WaitEvent(e), 1);
    check_eq(10, DisableEvent(e), 1);
    check_eq(11, WaitEvent(e), 0);

    uint32_t c = OpenEvent(cls, 0x20, EV_MODE_CALL, on_event);
    EnableEvent(c);
    DeliverEvent(cls, 0x20);
    check_eq(12, s_calls, 1);
    check_eq(13, s_call_class, cls);
    check_eq(14, TestEvent(c), 0);
    check_eq(15, CloseEvent(c), 1);
    DeliverEvent(cls, 0x20);
    check_eq(16, s_calls, 1);
    check_eq(17, OpenEvent(cls, 0x30, EV_MODE_READY, 0), c);

    /* All blocks taken: -1, until one is closed. */
    uint32_t handles[64], n = 0;
    while (n < 64 && (handles[n] = OpenEvent(cls, 0x40, EV_MODE_READY, 0)) != 0xFFFFFFFFu) ++n;
    uint32_t events_conf, threads_conf, stack;
    GetConf(&events_conf, &threads_conf, &stack);
    check_eq(18, n + 2, events_conf);
    for (uint32_t i = 0; i < n; ++i) CloseEvent(handles[i]);
    CloseEvent(c);
    CloseEvent(e);

    /* SYSCALL 4 and up: F0000010h/4000h. */
    uint32_t sc = OpenEvent(EV_CLASS_EXCEPTION, EV_SPEC_SYSCALL, EV_MODE_READY, 0);
    EnableEvent(sc);
    __asm__ volatile("li $4, 7\n\tsyscall" ::: "$4", "$2", "memory");
    check_eq(19, TestEvent(sc), 1);
    CloseEvent(sc);
    ExitCriticalSection();
    check_eq(20, EnterCriticalSection(), 1);
    check_eq(21, EnterCriticalSection(), 0);
    ExitCriticalSection();
}

static int32_t count_vblank(void) {
    if (I_STAT & I_MASK & 1) ++s_vblank_seen;
    return 0;
}

static int32_t pass_on(void) {
    return 0x1234;
}

static int32_t second(int32_t v) {
    s_func2_arg = (uint32_t)v;
    return 0;
}

/* Acknowledges the VBlank and ends the exception: nothing after it runs. */
static int32_t take_vblank(void) {
    if (!(I_STAT & I_MASK & 1)) return 0;
    ++s_vblank_seen;
    I_STAT = ~1u;
    ReturnFromException();
    return 0;
}

static void hook(void) {
    ++s_hooked;
    ReturnFromException();
}

static uint32_t s_hook_stack[256];

static void chains(void) {
    static IntRP counter, chained, taker;
    counter.func1 = count_vblank;
    SysEnqIntRP(0, &counter);
    s_vblank_seen = 0;
    wait_vblanks(3);
    check(30, s_vblank_seen >= 3);
    SysDeqIntRP(0, &counter);
    s_vblank_seen = 0;
    wait_vblanks(2);
    check_eq(31, s_vblank_seen, 0);

    chained.func1 = pass_on;
    chained.func2 = second;
    SysEnqIntRP(1, &chained);
    wait_vblanks(1);
    check_eq(32, s_func2_arg, 0x1234);
    SysDeqIntRP(1, &chained);

    /* A priority-0 element that ends the exception keeps the VBlank from the
       root-counter element (priority 1): its event is not delivered. */
    uint32_t v = OpenEvent(EV_CLASS_RCNT(3), EV_SPEC_INTERRUPTED, EV_MODE_READY, 0);
    EnableEvent(v);
    wait_vblanks(1);
    check_eq(33, TestEvent(v), 1);
    taker.func1 = take_vblank;
    SysEnqIntRP(0, &taker);
    TestEvent(v);
    s_vblank_seen = 0;
    wait_vblanks(2);
    check(34, s_vblank_seen >= 2);
    check_eq(35, TestEvent(v), 0);
    SysDeqIntRP(0, &taker);
    CloseEvent(v);

    /* The exit hook runs once the chains are done, with its own stack. */
    static JmpBuf hook_buf;
    memset(hook_buf, 0, sizeof hook_buf);
    hook_buf[0] = (uint32_t)hook;
    hook_buf[1] = (uint32_t)&s_hook_stack[252];
    HookEntryInt(&hook_buf);
    wait_vblanks(2);
    check(36, s_hooked >= 2);
    JmpBuf* def = ResetEntryInt();
    check_eq(37, (*def)[0], GetB0Table()[0x17]); /* the default exit: ReturnFromException */
    uint32_t hooked = s_hooked;
    wait_vblanks(2);
    check_eq(38, s_hooked, hooked);

    check_eq(39, ChangeClearRCnt(3, 1), 0);
    check_eq(40, ChangeClearRCnt(3, 0), 1);
    check_eq(41, ChangeClearRCnt(2, 1), 1);
}

static void timers(void) {
    check_eq(50, init_timer(2, 0x100, 0x1001), 1);
    check_eq(51, TIMER2_MODE & 0x3FF, 0x58); /* 48h | IRQ at the target (flag 1000h), sync left off */
    check_eq(52, init_timer(2, 0x100, 0x0010), 1);
    check_eq(53, TIMER2_MODE & 0x3FF, 0x149); /* 48h | sync (flag 10h) | clock source bit (flag 1 clear) */
    check_eq(54, init_timer(3, 0x100, 0), 0);
    check_eq(55, get_timer(3), 0);
    check_eq(56, restart_timer(3), 0);
    init_timer(2, 0xFFFF, 0x1001);
    uint32_t a = get_timer(2);
    for (volatile int i = 0; i < 200; ++i) {
    }
    check(57, get_timer(2) != a);
    check_eq(58, restart_timer(2), 1);
    check(59, get_timer(2) < 0x200);

    uint32_t t = OpenEvent(EV_CLASS_RCNT(2), EV_SPEC_INTERRUPTED, EV_MODE_READY, 0);
    EnableEvent(t);
    init_timer(2, 0x4000, 0x1001);
    check_eq(60, enable_timer_irq(2), 1);
    check(61, (I_MASK & 0x40) != 0);
    wait_vblanks(2);
    check_eq(62, TestEvent(t), 1);
    check_eq(63, disable_timer_irq(2), 1);
    check_eq(64, I_MASK & 0x40, 0);
    check_eq(65, enable_timer_irq(3), 0);
    check_eq(66, I_MASK & 1, 1);
    CloseEvent(t);
}

static void thread_body(void) {
    for (;;) {
        ++s_thread_runs;
        ChangeTh(s_main_thread);
    }
}

static uint32_t s_thread_stack[512];

static void threads(void) {
    uint32_t gp;
    __asm__ volatile("move %0, $28" : "=r"(gp));
    s_main_thread = 0xFF000000u; /* the boot thread's block is the first */
    s_thread = OpenTh(thread_body, (uint32_t)&s_thread_stack[508], gp);
    check_eq(70, s_thread, 0xFF000001u);
    check_eq(71, ChangeTh(s_thread), 1);
    check_eq(72, s_thread_runs, 1);
    check_eq(73, ChangeTh(s_thread), 1);
    check_eq(74, s_thread_runs, 2);
    uint32_t more[8], n = 0;
    while (n < 8 && (more[n] = OpenTh(thread_body, (uint32_t)&s_thread_stack[200], gp)) != 0xFFFFFFFFu) ++n;
    uint32_t events_conf, threads_conf, stack;
    GetConf(&events_conf, &threads_conf, &stack);
    check_eq(75, n + 2, threads_conf);
    for (uint32_t i = 0; i < n; ++i) check_eq(76, CloseTh(more[i]), 1);
    check_eq(77, CloseTh(s_thread), 1);
    check_eq(78, ChangeTh(s_thread), 0); /* a closed thread is not switched to */
    check_eq(79, OpenTh(thread_body, (uint32_t)&s_thread_stack[508], gp), 0xFF000001u);
    CloseTh(0xFF000001u);
}

int main(void) {
    check_start();
    events();
    chains();
    timers();
    threads();
    finish();
    for (;;) {
    }
}
