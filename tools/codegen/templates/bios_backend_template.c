/* BIOS back-end dispatch loop, appended by bios_backend.py after the
 * translated ROM functions of one image (the "full" unit). The image
 * description QV_BIOS_IMAGE is defined in the dispatch unit.
 *
 * One source, two forms:
 *   - linked into the product (default): runtime routines are called by
 *     name and the callback table comes from overlay_loader_callbacks();
 *   - QV_BIOS_MODULE=1: a BIOS module library. The host hands the 84-slot
 *     callback table and a trap table to psx_bios_module_init; the trap table
 *     dies after that call, so everything needed is copied into qv_rt.
 *
 * The interpreter never fetches outside main RAM, so every ROM address the
 * guest can reach must be in the generated table; a ROM miss is a
 * generator gap and goes to the unknown-dispatch handler.
 *
 * Every entry the loop starts (dispatch's first address; dispatch_call's
 * is reported by its caller, which made the call) and every address it
 * moves on to in another kind of memory (BIOS ROM or not), unless that is
 * the return address in ra, reaches the dispatch hook before the code
 * there runs: the function-entry trace's recorder (trap-table offset 88).
 * Calls made inside translated code, and the interpreter's, reach it where
 * they are made, so the same addresses are reported in the same order
 * whichever engine runs a piece of RAM code. */

#include <stddef.h>
#include <stdint.h>

/* The image description, back-end and trap-table records come from
 * psx_codegen_abi.h, shared with the host. */

/* How a table row may run. Kernel bodies live in RAM copies of ROM code and
 * run natively only while the copy still matches; game text only while its
 * pages hold the image it was translated from. A program that links the
 * game's translated code has its table consulted after this one, under the
 * same rule for game text. */
enum {
    QV_ENTRY_ROM = 0,
    QV_ENTRY_KERNEL = 1,
    QV_ENTRY_GAME_TEXT = 2,
};

/* A translated function resumes at any of its block starts when entered
 * with cpu->pc set to that start, so block starts share the function. The
 * start is matched in the segment the code was translated for: an entry
 * through another segment's alias of the same physical word must not fall
 * back to the function's first block. */
typedef struct QvBiosEntry {
    uint32_t phys;                /* ascending, unique */
    uint32_t address;             /* the start as translated */
    uint32_t kind;                /* QV_ENTRY_* */
    void (*fn)(CPUState *cpu);
} QvBiosEntry;

enum {
    QV_PHYS_MASK = 0x1FFFFFFFu,
    QV_RAM_MIRROR_END = 0x00800000u,
    QV_VECTOR_A0 = 0xA0u,
    QV_VECTOR_B0 = 0xB0u,
    QV_VECTOR_C0 = 0xC0u,
    QV_ROM_PHYS = 0x1FC00000u,
    QV_ROM_PHYS_END = 0x1FC80000u,
};

/* ---- generated: the image description's name, kernel tables and the function table ---- */
/* @GENERATED@ */

typedef int (*QvHookFn)(CPUState *cpu, uint32_t vector);

#if QV_BIOS_MODULE

static struct {
    void (*rfe_escape_check)(CPUState *cpu);
    int (*dirty_ram_dispatch)(CPUState *cpu, uint32_t target, uint32_t return_pc);
    int (*text_native_ok)(uint32_t offset);
    int (*kernel_bless_dispatchable)(uint32_t key);
    void (*unknown_dispatch)(CPUState *cpu, uint32_t target, uint32_t physical);
    void (*arith_overflow)(CPUState *cpu);
    void (*unaligned_access)(CPUState *cpu, uint32_t address, uint32_t pc);
    void **hle_hook;
    int32_t *depth;
    uint64_t *static_hits;
    uint32_t *current_func;
    uint32_t *call_bail;
    void (*dispatched)(CPUState *cpu, uint32_t address);
} qv_rt;

#define QV_RFE_ESCAPE_CHECK(cpu) qv_rt.rfe_escape_check(cpu)
#define QV_DIRTY_DISPATCH(cpu, pc, ret) qv_rt.dirty_ram_dispatch((cpu), (pc), (ret))
#define QV_TEXT_NATIVE_OK(phys) qv_rt.text_native_ok(phys)
#define QV_KERNEL_BLESSED(phys) qv_rt.kernel_bless_dispatchable(phys)
#define QV_UNKNOWN_DISPATCH(cpu, pc, phys) qv_rt.unknown_dispatch((cpu), (pc), (phys))
#define QV_HLE_HOOK (*qv_rt.hle_hook)
#define QV_DEPTH (*qv_rt.depth)
#define QV_STATIC_HITS (*qv_rt.static_hits)
#define QV_CURRENT_FUNC (*qv_rt.current_func)
#define QV_CALL_BAIL (*qv_rt.call_bail)
#define QV_LOOP_DISPATCHED(cpu, pc) do { if (qv_rt.dispatched) qv_rt.dispatched((cpu), (pc)); } while (0)
#define QV_EXPORT __attribute__((visibility("default")))
/* A module carries no game code of its own. */
#define QV_GAME_CODE_DISPATCH(cpu, pc) 0

static int qv_ready(void) {
    return qv_cb != NULL;
}

#else /* linked into the product */

void psx_rfe_escape_check(CPUState *cpu);
int dirty_ram_dispatch(CPUState *cpu, uint32_t target, uint32_t return_pc);
int dirty_ram_text_native_ok(uint32_t offset);
int psx_kernel_bless_dispatchable(uint32_t key);
void psx_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t physical);
void psx_arith_overflow(CPUState *cpu);
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);
void *const *overlay_loader_callbacks(void);
extern void *g_psx_bios_hle_hook;
extern int32_t g_psx_dispatch_depth;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_psx_call_bail;
/* The dispatch hook (weak: a program without the function-entry trace still
 * links this back end). */
void fntrace_record(CPUState *cpu, uint32_t address) __attribute__((weak));
/* The game's translated code, when the program links it (weak: a program
 * without the runtime's native dispatch still links this back end). */
int psx_game_code_dispatch(CPUState *cpu, uint32_t pc) __attribute__((weak));

#define QV_RFE_ESCAPE_CHECK(cpu) psx_rfe_escape_check(cpu)
#define QV_DIRTY_DISPATCH(cpu, pc, ret) dirty_ram_dispatch((cpu), (pc), (ret))
#define QV_TEXT_NATIVE_OK(phys) dirty_ram_text_native_ok(phys)
#define QV_KERNEL_BLESSED(phys) psx_kernel_bless_dispatchable(phys)
#define QV_UNKNOWN_DISPATCH(cpu, pc, phys) psx_unknown_dispatch((cpu), (pc), (phys))
#define QV_HLE_HOOK g_psx_bios_hle_hook
#define QV_DEPTH g_psx_dispatch_depth
#define QV_STATIC_HITS g_dispatch_static_hits
#define QV_CURRENT_FUNC g_debug_current_func_addr
#define QV_CALL_BAIL g_psx_call_bail
#define QV_LOOP_DISPATCHED(cpu, pc) do { if (fntrace_record) fntrace_record((cpu), (pc)); } while (0)
#define QV_GAME_CODE_DISPATCH(cpu, pc) (psx_game_code_dispatch && psx_game_code_dispatch((cpu), (pc)))

/* The table is filled during start-up, so it is fetched at the first entry
 * rather than at static initialisation. */
static int qv_ready(void) {
    if (!qv_cb) {
        qv_trap_unaligned = psx_unaligned_access;
        qv_trap_overflow = psx_arith_overflow;
        qv_cb = overlay_loader_callbacks();
        if (qv_cb) QV_KERNEL_READY(qv_cb);
    }
    return qv_cb != NULL;
}

#endif

static const QvBiosEntry *qv_search(uint32_t phys) {
    size_t lo = 0, hi = qv_bios_table_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (qv_bios_table[mid].phys < phys)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < qv_bios_table_count && qv_bios_table[lo].phys == phys ? &qv_bios_table[lo] : NULL;
}

/* The answers for the addresses dispatched last, found or not (most
 * dispatches are into the game's own code, which the table does not hold):
 * the table never changes, so an answer holds for good. */
#define QV_FOUND_SLOTS 1024u
static struct {
    uint32_t phys;
    uint8_t known;
    const QvBiosEntry *entry;
} qv_found[QV_FOUND_SLOTS];

static const QvBiosEntry *qv_lookup(uint32_t phys) {
    uint32_t slot = (phys >> 2) & (QV_FOUND_SLOTS - 1u);
    if (!qv_found[slot].known || qv_found[slot].phys != phys) {
        qv_found[slot].phys = phys;
        qv_found[slot].entry = qv_search(phys);
        qv_found[slot].known = 1;
    }
    return qv_found[slot].entry;
}

static int qv_may_run(const QvBiosEntry *e, uint32_t phys) {
    if (e->kind == QV_ENTRY_KERNEL) return QV_KERNEL_BLESSED(phys) == 1;
    if (e->kind == QV_ENTRY_GAME_TEXT) return QV_TEXT_NATIVE_OK(phys) != 0;
    return 1;
}

static int qv_hooked_vector(uint32_t phys) {
    uint32_t shell = QV_BIOS_IMAGE.shell_entry_phys;
    return phys == QV_VECTOR_A0 || phys == QV_VECTOR_B0 || phys == QV_VECTOR_C0 ||
           (shell != 0 && phys == (shell & QV_PHYS_MASK));
}

/* Runs guest code from pc until no PC is left, a call bail unwinds, or (for
 * a call) control comes back to ret, which is then consumed (cpu->pc = 0). */
static void qv_run_from(CPUState *cpu, uint32_t pc, uint32_t ret, int is_call) {
    int first = 1, in_rom = 0, was_rom = 0;
    if (!qv_ready()) return;
    QV_DEPTH++;
    for (;;) {
        if (pc == 0) break;
        if (is_call && pc == ret) {
            cpu->pc = 0;
            break;
        }
        cpu->pc = pc;
        QV_RFE_ESCAPE_CHECK(cpu);
        uint32_t phys = pc & QV_PHYS_MASK;
        in_rom = phys >= QV_ROM_PHYS && phys < QV_ROM_PHYS_END;
        if (first ? !is_call : in_rom != was_rom && pc != cpu->gpr[31]) QV_LOOP_DISPATCHED(cpu, pc);
        first = 0;
        was_rom = in_rom;
        void *hook = QV_HLE_HOOK;
        if (hook && qv_hooked_vector(phys) && ((QvHookFn)hook)(cpu, phys) == 1) {
            pc = cpu->gpr[31];
            continue;
        }
        const QvBiosEntry *e = qv_lookup(phys);
        if (e && qv_may_run(e, phys)) {
            QV_CURRENT_FUNC = pc;
            cpu->pc = e->address;
            e->fn(cpu);
            QV_STATIC_HITS++;
            if (QV_CALL_BAIL) break;
            pc = cpu->pc;
            continue;
        }
        if (phys < QV_RAM_MIRROR_END && QV_GAME_CODE_DISPATCH(cpu, pc)) {
            if (QV_CALL_BAIL) break;
            pc = cpu->pc;
            continue;
        }
        if (phys < QV_RAM_MIRROR_END && QV_DIRTY_DISPATCH(cpu, pc, is_call ? ret : 0) == 1) {
            if (QV_CALL_BAIL) break;
            pc = cpu->pc;
            continue;
        }
        QV_UNKNOWN_DISPATCH(cpu, pc, phys);
        pc = cpu->pc;
    }
    QV_DEPTH--;
}

static void qv_dispatch(CPUState *cpu, uint32_t address) {
    qv_run_from(cpu, address, 0, 0);
}

static void qv_dispatch_call(CPUState *cpu, uint32_t target, uint32_t return_address) {
    qv_run_from(cpu, target, return_address, 1);
}

static int qv_is_entry(uint32_t address) {
    return qv_lookup(address & QV_PHYS_MASK) != NULL;
}

#if QV_BIOS_MODULE
static
#endif
const PsxBiosBackend QV_BIOS_BACKEND_NAME = {
    &QV_BIOS_IMAGE, qv_dispatch, qv_dispatch_call, QV_KERNEL_BODIES, QV_KERNEL_BODY_COUNT,
    QV_KERNEL_PATCH_RANGES, QV_KERNEL_PATCH_RANGE_COUNT, qv_is_entry,
};

#if QV_BIOS_MODULE

QV_EXPORT uint32_t psx_bios_module_abi(void) {
    return PSX_BIOS_MODULE_ABI;
}

QV_EXPORT uint32_t psx_bios_module_codegen_hash(void) {
    return PSX_OVERLAY_CODEGEN_HASH;
}

/* Both tables are checked before anything is kept, so a refused init leaves
 * the module unusable rather than half wired. */
QV_EXPORT int psx_bios_module_init(void *const *cb, const PsxBiosTrapTable *t) {
    if (!cb || !t || t->size != PSX_BIOS_TRAP_TABLE_BYTES) return 0;
    if (!t->psx_arith_overflow || !t->psx_unaligned_access || !t->psx_rfe_escape_check ||
        !t->dirty_ram_dispatch || !t->dirty_ram_text_native_ok || !t->psx_kernel_bless_dispatchable ||
        !t->g_psx_bios_hle_hook || !t->g_psx_dispatch_depth || !t->g_dispatch_static_hits ||
        !t->g_debug_current_func_addr || !cb[PSX_SLOT_UNKNOWN_DISPATCH] || !cb[PSX_SLOT_CALL_BAIL] ||
        !cb[PSX_SLOT_DISPATCH_HOOK])
        return 0;
    qv_rt.arith_overflow = (void (*)(CPUState *))t->psx_arith_overflow;
    qv_rt.unaligned_access = (void (*)(CPUState *, uint32_t, uint32_t))t->psx_unaligned_access;
    qv_rt.rfe_escape_check = (void (*)(CPUState *))t->psx_rfe_escape_check;
    qv_rt.dirty_ram_dispatch = (int (*)(CPUState *, uint32_t, uint32_t))t->dirty_ram_dispatch;
    qv_rt.text_native_ok = (int (*)(uint32_t))t->dirty_ram_text_native_ok;
    qv_rt.kernel_bless_dispatchable = (int (*)(uint32_t))t->psx_kernel_bless_dispatchable;
    qv_rt.hle_hook = (void **)t->g_psx_bios_hle_hook;
    qv_rt.depth = (int32_t *)t->g_psx_dispatch_depth;
    qv_rt.static_hits = (uint64_t *)t->g_dispatch_static_hits;
    qv_rt.current_func = (uint32_t *)t->g_debug_current_func_addr;
    qv_rt.unknown_dispatch = (void (*)(CPUState *, uint32_t, uint32_t))cb[PSX_SLOT_UNKNOWN_DISPATCH];
    qv_rt.call_bail = (uint32_t *)cb[PSX_SLOT_CALL_BAIL];
    qv_rt.dispatched = (void (*)(CPUState *, uint32_t))t->fntrace_record;
    qv_trap_unaligned = qv_rt.unaligned_access;
    qv_trap_overflow = qv_rt.arith_overflow;
    qv_cb = cb;
    QV_KERNEL_READY(cb);
    return 1;
}

QV_EXPORT const PsxBiosBackend *psx_bios_module_backend(void) {
    return &QV_BIOS_BACKEND_NAME;
}

#endif
