// The callback table, and translated guest code against the interpreter:
// every case runs natively and interpreted from the same start state and
// must leave the same CPU record, RAM and cycle count.
#include "runtime/execution/overlay/overlay_callbacks.h"

#include <gtest/gtest.h>
#include <string.h>

#include "overlay_case_support.h"
#include "tests/fakes/execution/dispatch_hook_fake.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/patched_code.h"

// Where the mod runtime's instruction hooks lie, for the hand-over below (the
// mod runtime is not linked here): [lo, hi), none while empty.
uint32_t g_hooked_lo = 0, g_hooked_hi = 0;
extern "C" int psx_mod_instruction_hooks_in(uint32_t lo, uint32_t hi) {
    return lo < g_hooked_hi && g_hooked_lo < hi;
}

namespace {

using namespace translation_test;

TEST(OverlayCallbacks, TableIsStableAndCarriesTheContract) {
    void* const* a = overlay_loader_callbacks();
    void* const* b = overlay_loader_callbacks();
    ASSERT_EQ(a, b);
    EXPECT_EQ(a[PSX_SLOT_RESERVED_NULL], nullptr);
    for (int i = 0; i < kOverlayCallbackSlots; i++) {
        if (i == PSX_SLOT_RESERVED_NULL) continue;
        EXPECT_NE(a[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(a[PSX_SLOT_CALL_BAIL], (void*)&g_psx_call_bail);
    EXPECT_EQ(((psx_cg_game_text_native_ok_fn)a[PSX_SLOT_GAME_TEXT_NATIVE_OK])(), 0u);
    EXPECT_EQ(((psx_cg_mult_latency_u_fn)a[PSX_SLOT_MULT_LATENCY_U])(5), psx_mult_latency_u(5));
    const auto* hit = static_cast<const PsxCgIcacheHit*>(a[PSX_SLOT_ICACHE_HIT]);
    EXPECT_EQ(hit->tags, g_psx_icache_tv);
    const int model = psx_icache_enabled();  // read the switch first
    EXPECT_EQ(*hit->model, model);
    EXPECT_EQ(hit->step_hook, &g_psx_cpu_step_boundary_callback);
    EXPECT_EQ(hit->histogram, &g_input_instruction_histogram_active);
    EXPECT_EQ(a[PSX_SLOT_SLICE_ON], (void*)&g_psx_precise_slice);
    EXPECT_EQ(a[PSX_SLOT_SLICE_BLOCK], (void*)&psx_slice_block_impl);
    EXPECT_EQ(a[PSX_SLOT_DRAW_DISTANCE_LIVE], (void*)&g_psx_draw_distance_clamp_live);
    EXPECT_EQ(((psx_cg_ws_value2_fn)a[PSX_SLOT_BG2D_STARTCOL])(70, 63), psx_ws_bg2d_startcol(70, 63));
    EXPECT_EQ(a[PSX_SLOT_MOD_ENTRY_HOOKS], (void*)&g_psx_mod_function_entry_hooks);
    EXPECT_EQ(a[PSX_SLOT_MOD_INSTRUCTION_HOOKS], (void*)&g_psx_native_entry_checks);
    EXPECT_EQ(a[PSX_SLOT_MOD_HOOKED_RUN], (void*)&overlay_mod_hooked_run);
    EXPECT_EQ(a[PSX_SLOT_DISPATCH_HOOK], (void*)&fntrace_dispatched);
    EXPECT_EQ(a[PSX_SLOT_PGXP_LIVE], (void*)&g_psx_pgxp_active);
    EXPECT_EQ(overlay_loader_abi_tag(), 51u);
    EXPECT_EQ(overlay_loader_codegen_ver(), 72u);
    EXPECT_EQ(overlay_loader_codegen_hash(), 0x976CEF21u);
}

// Slot 81 at a native function's entry: the call goes to the interpreter
// (up to the return address) only when an instruction hook lies in the
// function; clean game text, which the interpreter declines, is marked as
// code it must run first.
TEST(OverlayCallbacks, HookedRunHandsTheCallToTheInterpreterOnlyWithAHookInTheFunction) {
    CPUState cpu{};
    boot_bare(&cpu);
    constexpr uint32_t kFn = 0x80020000u;  // game text: below the overlay floor
    const uint32_t words[] = {0x24420001u, 0x03E00008u, 0};  // addiu v0, v0, 1 / jr ra / nop
    memcpy(memory_get_ram_ptr() + (kFn & 0x1FFFFFu), words, sizeof words);
    ASSERT_FALSE(dirty_ram_is_dirty(kFn & 0x1FFFFFFFu)) << "the function sits in clean text";
    const auto run = (psx_cg_mod_hooked_run_fn)overlay_loader_callbacks()[PSX_SLOT_MOD_HOOKED_RUN];
    cpu.gpr[2] = 5;
    cpu.gpr[31] = kReturnPc;
    cpu.pc = kFn;
    g_hooked_lo = kFn + 12;  // right after the function
    g_hooked_hi = kFn + 16;
    EXPECT_EQ(run(&cpu, kFn, kFn + 12), 0);
    EXPECT_EQ(cpu.gpr[2], 5u);
    EXPECT_EQ(cpu.pc, kFn);
    g_hooked_lo = kFn + 4;  // the jr
    g_hooked_hi = kFn + 8;
    EXPECT_EQ(run(&cpu, kFn, kFn + 12), 1);
    EXPECT_EQ(cpu.gpr[2], 6u) << "the interpreter ran the body once";
    EXPECT_EQ(cpu.pc, kReturnPc);
    EXPECT_TRUE(dirty_ram_is_dirty(kFn & 0x1FFFFFFFu)) << "marked as code the interpreter runs";
    g_hooked_lo = g_hooked_hi = 0;
}

// A mod's code patch inside a translated function: the entry check runs the
// call in the interpreter, which runs the new word, while the patched bytes
// differ from the text the function was translated from; once they are the
// text's again, native code runs, and a patch outside the function changes
// nothing for it.
TEST(OverlayCallbacks, HookedRunInterpretsAFunctionWhoseTextAModPatched) {
    CPUState cpu{};
    boot_bare(&cpu);
    constexpr uint32_t kFn = 0x80020000u;
    const uint32_t words[] = {0x24420001u, 0x03E00008u, 0, 0};  // addiu v0, v0, 1 / jr ra / nop
    const uint32_t offset = kFn & 0x1FFFFFu;
    memcpy(memory_get_ram_ptr() + offset, words, sizeof words);
    dirty_ram_register_text_image(offset, reinterpret_cast<const uint8_t*>(words), sizeof words);
    const auto run = (psx_cg_mod_hooked_run_fn)overlay_loader_callbacks()[PSX_SLOT_MOD_HOOKED_RUN];
    auto enter = [&] {
        cpu.gpr[2] = 5;
        cpu.gpr[31] = kReturnPc;
        cpu.pc = kFn;
        return run(&cpu, kFn, kFn + 12);
    };
    EXPECT_EQ(g_psx_native_entry_checks, 0u);
    EXPECT_EQ(enter(), 0);
    psx_write_word(kFn + 12, 0x1234u);  // past the function
    psx_code_patch_note(offset + 12, 4);
    EXPECT_NE(g_psx_native_entry_checks, 0u) << "functions ask at their entry";
    EXPECT_EQ(enter(), 0) << "a patch outside the function";
    psx_write_word(kFn, 0x24420010u);  // addiu v0, v0, 16
    psx_code_patch_note(offset, 4);
    EXPECT_EQ(psx_code_patch_count(), 2u);
    psx_code_patch_note(offset + 4, 8);  // joins the two
    EXPECT_EQ(psx_code_patch_count(), 1u);
    EXPECT_EQ(enter(), 1);
    EXPECT_EQ(cpu.gpr[2], 21u) << "the patched word ran";
    EXPECT_EQ(cpu.pc, kReturnPc);
    psx_write_word(kFn, words[0]);
    EXPECT_EQ(enter(), 0) << "the text is the translation's again";
    psx_code_patches_reset();
    EXPECT_EQ(g_psx_native_entry_checks, 0u);
    dirty_ram_text_image_forget();
}

TEST(OverlayCallbacks, BadEntryKeepsTheLastEventAndRaisesTheFlagOnce) {
    uint64_t before = 0;
    overlay_loader_bad_entry_stats(nullptr, nullptr, &before);
    CPUState cpu{};
    psx_native_bad_entry(&cpu, 7, 0x80101234u);
    psx_native_bad_entry(&cpu, 9, 0x80105678u);
    uint32_t owner = 0, pc = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(owner, 9u);
    EXPECT_EQ(pc, 0x80105678u);
    EXPECT_EQ(count, before + 2);
    EXPECT_EQ(overlay_loader_take_bad_entry(), 1);
    EXPECT_EQ(overlay_loader_take_bad_entry(), 0);
}

TEST(OverlayCallbacks, ChargeAdvancesTheClockAndReturnsTheCountBefore) {
    CPUState cpu{};
    boot(&cpu);
    uint64_t now = psx_get_cycle_count();
    EXPECT_EQ(overlay_cpu_charge(12), now);
    EXPECT_EQ(psx_get_cycle_count(), now + 12);
}

// A waiting loop's iterations are taken up to the next device service only
// while each costs exactly its period, and they count as the checks they
// would have settled inline.
TEST(OverlayCallbacks, SpinSkipTakesSteadyIterationsAndCountsTheirChecks) {
    struct Case {
        const char* what;
        uint32_t pending;     // I_STAT & I_MASK
        uint8_t which;        // the selected load-latency slot
        uint8_t absorb;       // what that slot holds
        uint32_t gate;        // the gate word
        bool skips;
    };
    const Case cases[] = {
        {"nothing pending", 0, 0, 0, 0, true},
        {"pending, masked by SR", 1, 0, 0, 0, true},
        {"a load latency left to absorb", 0, 5, 2, 0, false},
        {"the slot a retire rewrites", 0, 32, 0, 0, false},
        {"gate keeps per-check state", 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        CPUState cpu{};
        boot(&cpu);
        psx_advance_cycles(1);  // the first service sets the next service point
        i_mask = 1;
        i_stat = c.pending;
        cpu.read_absorb_which = c.which;
        cpu.read_absorb[c.which & 31] = c.absorb;
        g_overlay_ci_gate = c.gate;
        const uint64_t before = psx_get_cycle_count();
        const uint64_t none = g_overlay_ci_inline_skips, masked = g_overlay_ci_masked_skips;
        overlay_spin_skip(&cpu, 3);
        const uint64_t taken = psx_get_cycle_count() - before;
        const uint64_t counted = (g_overlay_ci_inline_skips - none) + (g_overlay_ci_masked_skips - masked);
        EXPECT_EQ(taken, 3 * counted) << c.what;
        EXPECT_EQ(counted > 0, c.skips) << c.what;
        EXPECT_EQ(g_overlay_ci_masked_skips - masked, c.pending ? counted : 0u) << c.what;
        if (c.skips) {  // the next iteration reaches the service, none before it did
            EXPECT_LT(before + taken, psx_next_service_cycle) << c.what;
            EXPECT_GE(before + taken + 3, psx_next_service_cycle) << c.what;
        }
        g_overlay_ci_gate = 0;
        i_stat = 0;
        i_mask = 0;
    }
}

// A polling loop's iterations are taken up to the next device service only
// when two back edges of one run of the loop, one iteration apart, found the
// same CPU record with nothing but time passing on the devices; each skipped
// iteration counts the device reads and the check the measured one made.
TEST(OverlayCallbacks, PollSkipRepeatsOnlyAnIterationThatLeftEverythingAsItFoundIt) {
    enum Change { kNothing, kRegister, kLoadLatency, kDeviceCatchUp, kNotTheNextEdge, kOtherLoop, kGate };
    struct Case {
        const char* what;
        Change change;
        bool skips;
    };
    const Case cases[] = {
        {"the same record, time alone passed", kNothing, true},
        {"a register differs", kRegister, false},
        {"a load latency differs", kLoadLatency, false},
        {"the devices were caught up or accessed", kDeviceCatchUp, false},
        {"not the back edge after the last", kNotTheNextEdge, false},
        {"another loop's back edge", kOtherLoop, false},
        {"gate keeps per-check state", kGate, false},
    };
    constexpr uint32_t kPeriod = 7;
    for (const Case& c : cases) {
        CPUState cpu{};
        boot(&cpu);
        psx_advance_cycles(1);  // the first service sets the next service point
        cpu.pc = 0x80100000u;
        cpu.gpr[3] = 0x20;
        overlay_spin_skip(&cpu, PSX_CG_POLL_LOOP | 1u);
        // One iteration: its cycles, one device read and one check settled inline.
        psx_advance_cycles(kPeriod);
        g_mmio_access_count++;
        g_overlay_ci_inline_skips++;
        uint32_t edge = 2;
        if (c.change == kRegister) cpu.gpr[3] = 0x21;
        if (c.change == kLoadLatency) cpu.read_absorb[3] = 1;
        if (c.change == kDeviceCatchUp) g_psx_device_epoch++;
        if (c.change == kNotTheNextEdge) edge = 3;
        if (c.change == kOtherLoop) cpu.pc += 8;
        if (c.change == kGate) g_overlay_ci_gate = 1;
        const uint64_t before = psx_get_cycle_count();
        const uint64_t reads = g_mmio_access_count, checks = g_overlay_ci_inline_skips;
        overlay_spin_skip(&cpu, PSX_CG_POLL_LOOP | edge);
        const uint64_t taken = psx_get_cycle_count() - before;
        EXPECT_EQ(taken % kPeriod, 0u) << c.what;
        EXPECT_EQ(g_mmio_access_count - reads, taken / kPeriod) << c.what;
        EXPECT_EQ(g_overlay_ci_inline_skips - checks, taken / kPeriod) << c.what;
        EXPECT_EQ(taken > 0, c.skips) << c.what;
        if (c.skips) {  // the next iteration reaches the service, none before it did
            EXPECT_LT(before + taken, psx_next_service_cycle) << c.what;
            EXPECT_GE(before + taken + kPeriod, psx_next_service_cycle) << c.what;
            // The clock moved without the loop: the next back edge measures afresh.
            const uint64_t after = psx_get_cycle_count();
            overlay_spin_skip(&cpu, PSX_CG_POLL_LOOP | 3u);
            EXPECT_EQ(psx_get_cycle_count(), after) << c.what;
        }
        g_overlay_ci_gate = 0;
    }
}

// A polling loop that counts in a register (bits 24-28 name it) moves it by
// its step over the iterations it skips, and skips none whose test could read
// it as zero; a counter that moved otherwise than by one, or any other
// register, still ends the skip. Each skipped iteration also counts its
// store to the I/O register.
TEST(OverlayCallbacks, PollSkipMovesTheLoopsCounterAndStopsBeforeItsLastTest) {
    struct Case {
        const char* what;
        uint32_t first, second;  // the counter at the two back edges
        bool other_register;
        uint64_t most;  // the iterations it may skip (the service point may allow fewer)
    };
    const Case cases[] = {
        {"counts down", 0x400000u, 0x3FFFFFu, false, 0x3FFFFEu},
        {"counts down to its last iterations", 3u, 2u, false, 1u},
        {"counts down to its last iteration", 2u, 1u, false, 0u},
        {"counts up", 0xFFFFFFF0u, 0xFFFFFFF1u, false, 14u},
        {"counts by two", 10u, 8u, false, 0u},
        {"another register moved", 10u, 9u, true, 0u},
    };
    constexpr uint32_t kPeriod = 7, kCounter = 3;
    constexpr uint32_t kPoll = PSX_CG_POLL_LOOP | kCounter << 24;
    for (const Case& c : cases) {
        CPUState cpu{};
        boot(&cpu);
        psx_advance_cycles(1);  // the first service sets the next service point
        cpu.pc = 0x80100000u;
        cpu.gpr[kCounter] = c.first;
        overlay_spin_skip(&cpu, kPoll | 1u);
        psx_advance_cycles(kPeriod);  // one iteration: its cycles and its store
        g_guest_store_count++;
        cpu.gpr[kCounter] = c.second;
        if (c.other_register) cpu.gpr[4] = 1;
        const uint64_t before = psx_get_cycle_count(), stores = g_guest_store_count;
        const uint64_t to_service = (psx_next_service_cycle - 1 - before) / kPeriod;
        ASSERT_GT(to_service, 14u);
        overlay_spin_skip(&cpu, kPoll | 2u);
        const uint64_t skipped = (psx_get_cycle_count() - before) / kPeriod;
        EXPECT_EQ(psx_get_cycle_count() - before, skipped * kPeriod) << c.what;
        EXPECT_EQ(skipped, std::min(c.most, to_service)) << c.what;
        EXPECT_EQ(cpu.gpr[kCounter], c.second + (uint32_t)skipped * (c.second - c.first)) << c.what;
        EXPECT_EQ(g_guest_store_count - stores, skipped) << c.what;
    }
}

// scale: the guest cycle scale; anything but 1 leaves the clock's plain
// state, so native code charges every cycle through the out-of-line charge.
// dma_wait: the CPU read wait a DMA transfer publishes, added to every timed
// load (no RAM load takes the inline timing while it is set).
// isolate_cache: SR's cache isolation, which sends every store to the
// instruction cache instead of RAM.
// watch_data: the data page marked as holding native code, so every store
// to it must reach the code-write check (which bumps the page's generation).
// exec_data: the data page marked as holding interpreted code, which a store
// to it forgets.
// track_stores: last-store tracking on; card_watch: the card-data store
// watch armed with a byte the load/store row stores. Both leave state the
// runs must agree on.
// at_first_call: run by the dispatch hook at the run's first call, which then
// takes its rare case; every other call takes the usual one.
struct Setting {
    uint32_t scale = 1;
    uint32_t dma_wait = 0;
    bool isolate_cache = false;
    bool watch_data = false;
    bool exec_data = false;
    bool track_stores = false;
    bool card_watch = false;
    void (*at_first_call)(CPUState*) = nullptr;
};

// What a store leaves besides RAM.
struct StoreEffects {
    uint64_t stores;
    uint32_t last_address, last_value;
    uint32_t page_gen;
    bool exec_marked;
    bool card_armed;
};

constexpr uint32_t kSrIsolateCache = 1u << 16;

uint32_t data_page() {
    return (kDataBase & 0x1FFFFFu) >> 12;
}

constexpr uint8_t kStoredByte = 0xEF;  // the load/store row's SB

// Fills out, whose RAM buffer the caller keeps between runs: a fresh 2 MB
// copy per run spent most of the suite's time faulting in new pages.
void run_row(const CaseRow& row, bool native, const Setting& s, StoreEffects* fx, Outcome& out) {
    out.cpu = CPUState{};
    boot(&out.cpu);
    psx_guest_cycle_scale_set(s.scale);
    g_dma_cpu_read_wait = s.dma_wait;
    const uint32_t page = data_page();
    const uint32_t bit = 1u << (page & 31);
    if (s.watch_data) overlay_watch_set_range(page << 12, 1u << 12);
    if (s.exec_data) g_dirty_ram_exec_page_bitmap[page >> 5] |= bit;
    memory_store_map_refresh_page(page);
    g_psx_track_last_store = s.track_stores ? 1 : 0;
    g_guest_last_store_addr = g_guest_last_store_val = 0;
    if (s.card_watch) card_data_writes_arm(kStoredByte, 0, 0, 0);
    const uint32_t gen_before = overlay_page_gen[page];
    const uint64_t stores_before = g_guest_store_count;
    for (int i = 0; i < 4; i++) out.cpu.gpr[4 + i] = row.a[i];
    out.cpu.gpr[8] = kDataBase;
    out.cpu.gpr[29] = 0x801FFF00u;
    DispatchHookFake& hook = dispatch_hook_fake();
    hook.last_sp = out.cpu.gpr[29];
    hook.count = 0;
    hook.rare_at = s.at_first_call ? 1 : 0;
    hook.action = s.at_first_call;
    out.cpu.cop0[kCop0Sr] = kSrCop2Usable | (s.isolate_cache ? kSrIsolateCache : 0);
    uint64_t start = psx_get_cycle_count();
    out.finished = run_case(&out.cpu, codegen_cases_entries[row.index], native);
    out.cycles = psx_get_cycle_count() - start;
    psx_guest_cycle_scale_set(1);
    g_dma_cpu_read_wait = 0;
    hook.rare_at = 0;
    *fx = {g_guest_store_count - stores_before, g_guest_last_store_addr, g_guest_last_store_val,
           overlay_page_gen[page] - gen_before, (g_dirty_ram_exec_page_bitmap[page >> 5] & bit) != 0,
           *card_data_writes_armed()};
    overlay_watch_clear_range(page << 12, 1u << 12);
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~bit;
    memory_store_map_refresh_page(page);
    g_psx_track_last_store = 0;
    if (*card_data_writes_armed()) card_data_writes_check(0, kStoredByte, 1);  // disarm
    const uint8_t* ram = memory_get_ram_ptr();
    out.ram.assign(ram, ram + 0x200000);
}

class TranslationCase : public ::testing::TestWithParam<CaseRow> {};

void expect_native_matches(const CaseRow& row, const Setting& s) {
    ASSERT_LT(row.index, codegen_cases_count);
    ASSERT_NE(codegen_cases_lookup(codegen_cases_entries[row.index]), nullptr) << "case was not translated";
    StoreEffects in_fx{}, nat_fx{};
    static Outcome interp{}, native{};
    run_row(row, false, s, &in_fx, interp);
    run_row(row, true, s, &nat_fx, native);
    ASSERT_TRUE(interp.finished);
    ASSERT_TRUE(native.finished);
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gpr[r], interp.cpu.gpr[r]) << "gpr " << r;
    EXPECT_EQ(native.cpu.hi, interp.cpu.hi);
    EXPECT_EQ(native.cpu.lo, interp.cpu.lo);
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.cop0[r], interp.cpu.cop0[r]) << "cop0 " << r;
    EXPECT_EQ(native.cpu.load_delay_reg, interp.cpu.load_delay_reg);
    // The interpreter keeps the last delayed value in load_delay_value after
    // committing it; translated code only writes the word when it hands a
    // load over. With load_delay_reg 0 every reader ignores the word (commits
    // and interrupt entry test the register first; an LWL/LWR merge picks it
    // only for rt == load_delay_reg, i.e. r0, whose result is dropped or lands
    // back in this word), so it is compared only while a load is in flight.
    if (interp.cpu.load_delay_reg == 0) native.cpu.load_delay_value = interp.cpu.load_delay_value;
    EXPECT_EQ(native.cpu.load_delay_value, interp.cpu.load_delay_value);
    EXPECT_EQ(record_differences(native.cpu, interp.cpu), "") << "native vs interpreted CPU record";
    EXPECT_TRUE(native.ram == interp.ram) << "RAM differs";
    EXPECT_EQ(native.cycles, interp.cycles);
    EXPECT_EQ(nat_fx.stores, in_fx.stores) << "guest stores counted";
    EXPECT_EQ(nat_fx.last_address, in_fx.last_address) << "last store tracked";
    EXPECT_EQ(nat_fx.last_value, in_fx.last_value) << "last store tracked";
    EXPECT_EQ(nat_fx.page_gen, in_fx.page_gen) << "stores seen by the code-write check";
    EXPECT_EQ(nat_fx.exec_marked, in_fx.exec_marked) << "interpreted-code page forgotten";
    EXPECT_EQ(nat_fx.card_armed, in_fx.card_armed) << "card-data store watch";
}

TEST_P(TranslationCase, NativeMatchesTheInterpreter) {
    expect_native_matches(GetParam(), {});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterUnderAScaledClock) {
    expect_native_matches(GetParam(), {.scale = 3});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWhileADmaReadWaitIsPublished) {
    expect_native_matches(GetParam(), {.dma_wait = 2});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWithTheCacheIsolated) {
    if (std::string(GetParam().name) == "break_to_guest_vector")
        GTEST_SKIP() << "installs its exception vector with stores, which the isolated cache keeps from RAM";
    expect_native_matches(GetParam(), {.isolate_cache = true});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWhileTheDataPageHoldsNativeCode) {
    expect_native_matches(GetParam(), {.watch_data = true});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWhileTheDataPageHoldsInterpretedCode) {
    expect_native_matches(GetParam(), {.exec_data = true});
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWhileStoresAreTrackedAndWatched) {
    expect_native_matches(GetParam(), {.track_stores = true, .card_watch = true});
}

// The dispatch hook's rare case may change what the caller had learnt: at the
// first call it turns last-store tracking and a DMA read wait on, so neither
// the callee nor the caller past the return may keep the plain stores and
// timed loads they knew (the stores tracked, the loads' cycles).
void track_stores_and_wait(CPUState*) {
    g_psx_track_last_store = 1;
    g_dma_cpu_read_wait = 2;
}

TEST_P(TranslationCase, NativeMatchesTheInterpreterWhenTheFirstCallTurnsStoreTrackingAndADmaWaitOn) {
    expect_native_matches(GetParam(), {.at_first_call = &track_stores_and_wait});
}

// The rare case may also write a register (a mod's dispatch replacing an
// argument does): here t2, which the learnt-calls case's callee never writes
// and its caller stores after both calls, so a caller that kept its copy of a
// register its callee cannot write across the call would store the old one.
void change_t2(CPUState* cpu) {
    cpu->gpr[10] ^= 0x5A5Au;
}

TEST(OverlayCalls, ARegisterTheFirstCallChangesReachesTheCallerPastTheReturn) {
    const CaseRow& row = kCases[23];
    ASSERT_STREQ(row.name, "loads_and_stores_around_calls");
    expect_native_matches(row, {.at_first_call = &change_t2});
}

// A fetch that hits the cache (or runs with the cache model off) is settled
// inline only while nothing else watches fetches: with the step-boundary
// hook set or the histogram on, a warm run of the CRC loop (its lines
// already cached) still reaches them at every fetch point, and both leave
// its cycles as they were.
uint32_t s_fetches_seen = 0;
void count_step(CPUState*, uint32_t, uint64_t) {
    s_fetches_seen++;
}
void count_sample(uint32_t) {
    s_fetches_seen++;
}

TEST(OverlayFetch, AWarmCacheStillReachesTheStepHookAndTheHistogram) {
    const CaseRow& row = kCases[14];
    ASSERT_STREQ(row.name, "crc32");
    struct Watch {
        const char* what;
        bool step, histogram;
    } watches[] = {{"nothing", false, false}, {"step hook", true, false}, {"histogram", false, true}};
    uint64_t plain_cycles = 0;
    for (const Watch& w : watches) {
        CPUState cpu{};
        boot(&cpu);
        uint64_t cycles = 0;
        for (int run = 0; run < 2; run++) {  // the first run fills the cache
            for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = row.a[i];
            cpu.gpr[29] = 0x801FFF00u;
            cpu.cop0[kCop0Sr] = kSrCop2Usable;
            if (run == 1) {
                s_fetches_seen = 0;
                g_psx_cpu_step_boundary_callback = w.step ? &count_step : nullptr;
                g_input_instruction_histogram_callback = w.histogram ? &count_sample : nullptr;
                g_input_instruction_histogram_active = w.histogram ? 1 : 0;
            }
            const uint64_t start = psx_get_cycle_count();
            ASSERT_TRUE(run_case(&cpu, codegen_cases_entries[row.index], true)) << w.what;
            cycles = psx_get_cycle_count() - start;
        }
        g_psx_cpu_step_boundary_callback = nullptr;
        g_input_instruction_histogram_callback = nullptr;
        g_input_instruction_histogram_active = 0;
        if (!w.step && !w.histogram) {
            plain_cycles = cycles;
            continue;
        }
        EXPECT_GE(s_fetches_seen, 64u) << w.what;  // at least once per byte of the 64
        EXPECT_EQ(cycles, plain_cycles) << w.what;
    }
}

// Device services in the middle of a loop: a cycle sample every few hundred
// cycles puts a service point inside the CRC loop's inner iterations again
// and again, so the clock's open batch fills there. The interpreter charges
// every instruction, native code every run of them, so a service may come a
// few cycles after its point, never more than one charge: native code must
// leave its store-free copy of the loop before the batch would pass the point
// (a batch run past it would put the service off until long after).
struct Sampled {
    uint32_t count = 0;
    uint64_t latest = 0;  // the most cycles a service came after its point
};
Sampled s_sampled;
void note_sample(uint64_t now, uint32_t count, uint64_t first_due) {
    s_sampled.count += count;
    if (now - first_due > s_sampled.latest) s_sampled.latest = now - first_due;
}

// A case row's run from a booted record in one engine with a cycle sample every period cycles: its
// cycles, and whether it finished.
uint64_t run_sampled(CPUState& cpu, const CaseRow& row, bool native, uint32_t period, PsxCycleSampleHook hook,
                     bool& finished) {
    for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = row.a[i];
    cpu.gpr[29] = 0x801FFF00u;
    cpu.cop0[kCop0Sr] = kSrCop2Usable;
    psx_cycle_sample_hook = hook;
    psx_cycle_sample_period = period;
    const uint64_t start = psx_get_cycle_count();
    finished = run_case(&cpu, codegen_cases_entries[row.index], native);
    const uint64_t cycles = psx_get_cycle_count() - start;
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    return cycles;
}

TEST(OverlayLoop, DeviceServicesInsideALoopComeWithinACharge) {
    const CaseRow& row = kCases[14];
    ASSERT_STREQ(row.name, "crc32");
    constexpr uint64_t kMostLate = 16;  // the longest charge in the CRC loop, and more
    for (uint32_t period : {331u, 1000u}) {
        uint64_t cycles[2] = {};
        uint32_t crc[2] = {}, samples[2] = {};
        for (int native = 0; native < 2; native++) {
            const char* engine = native ? "native" : "interpreted";
            CPUState cpu{};
            boot(&cpu);
            s_sampled = {};
            bool finished = false;
            cycles[native] = run_sampled(cpu, row, native != 0, period, &note_sample, finished);
            ASSERT_TRUE(finished) << engine;
            crc[native] = cpu.gpr[2];
            samples[native] = s_sampled.count;
            EXPECT_LE(s_sampled.latest, kMostLate) << engine << ", period " << period;
        }
        EXPECT_GE(samples[0], cycles[0] / period - 1) << "period " << period;
        EXPECT_EQ(samples[1], samples[0]) << "period " << period;
        EXPECT_EQ(cycles[1], cycles[0]) << "period " << period;
        EXPECT_EQ(crc[1], crc[0]) << "period " << period;
    }
}

// A device service that rewrites the instruction cache's tags: the first
// cycle sample in the middle of a loop's warm run (its lines cached by a first
// run) resets the cache. Native code charges where the batch fills and knew
// lines to hit before the charge; after it, every line the loop runs must be
// fetched and filled again, as the interpreter does, so both leave the same
// tags. (Not the same cycles: the service comes up to a charge later in
// native code, so a line may be filled from another word.) The rows loop
// step by step, in planned runs, through a jump table and in the settled
// copies; the model must be on (the suite with the cache on).
uint32_t s_resets = 0;
void reset_cache_once(uint64_t, uint32_t, uint64_t) {
    if (s_resets++ == 0) psx_icache_reset();
}

TEST(OverlayFetch, ATagRewriteInADeviceServiceIsSeenAfterTheCharge) {
    if (!psx_icache_enabled()) GTEST_SKIP() << "the cache model is off in this suite (its cache-on copy runs this)";
    for (uint32_t index : {14u, 18u, 21u, 24u}) {
        const CaseRow& row = kCases[index];
        for (uint32_t period : {57u, 331u}) {
            std::vector<uint32_t> tags[2];
            for (int native = 0; native < 2; native++) {
                const char* engine = native ? "native" : "interpreted";
                CPUState cpu{};
                boot(&cpu);
                bool finished = false;
                (void)run_sampled(cpu, row, native != 0, 0, nullptr, finished);
                ASSERT_TRUE(finished) << row.name << ", " << engine;
                s_resets = 0;
                // The samples begin at once: the first run's open batch folded first, since a batch
                // keeps the limit it was opened with (the service point only moves with none open).
                psx_cycles_fold_pending();
                psx_next_service_cycle = psx_cycle_count;
                (void)run_sampled(cpu, row, native != 0, period, &reset_cache_once, finished);
                ASSERT_TRUE(finished) << row.name << ", " << engine;
                ASSERT_GE(s_resets, 2u) << row.name << ", " << engine;  // the reset came before the end
                tags[native].assign(g_psx_icache_tv, g_psx_icache_tv + kIcacheWords);
            }
            EXPECT_TRUE(tags[1] == tags[0]) << row.name << ", period " << period << ": tags differ";
        }
    }
}

// The host polls come every so many interrupt checks, native code's settled
// ones counted with the rest. Over bytes in RAM the CRC loop's byte loop runs
// in a store-free form around its store-free bit loop, counting the checks
// it settles in a local; over the scratchpad each byte is read through the
// callbacks and every back edge checks in place. Both count one check per
// back edge of either loop.
uint64_t checks_seen_now() {
    return psx_interrupt_total_checks() + psx_interrupt_fast_maintenance() + g_overlay_ci_inline_skips +
           g_overlay_ci_masked_skips;
}

TEST(OverlayLoop, ANestedLoopCountsItsInterruptChecksWhereverItsBytesAre) {
    const CaseRow& row = kCases[14];
    ASSERT_STREQ(row.name, "crc32");
    const uint32_t bytes_at[2] = {row.a[0], 0x1F800000u};
    uint64_t checks[2] = {};
    for (int at = 0; at < 2; at++) {
        CPUState cpu{};
        boot(&cpu);
        for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = row.a[i];
        cpu.gpr[4] = bytes_at[at];
        cpu.gpr[29] = 0x801FFF00u;
        cpu.cop0[kCop0Sr] = kSrCop2Usable;
        const uint64_t seen = checks_seen_now();
        ASSERT_TRUE(run_case(&cpu, codegen_cases_entries[row.index], true));
        checks[at] = checks_seen_now() - seen;
    }
    // seven bit loop back edges a byte, one byte loop back edge between bytes and one between passes,
    // and the return's
    const uint64_t bytes = row.a[1], passes = row.a[2];
    EXPECT_EQ(checks[0], passes * (7 * bytes + bytes - 1) + (passes - 1) + 1);
    EXPECT_EQ(checks[0], checks[1]);
}

// A line that comes pending at a device service in the middle of the CRC
// loop (raised by a cycle sample, SR keeping it from being taken). Native
// code charges where the batch fills, inside its copy of the loop or step by
// step; either way, what it knew of the interrupt lines before that charge
// no longer holds: from the service on each check is one SR masks, none
// settled as nothing pending (every check before the service was counted by
// then). Both engines leave the same cycles and CRC, and native code still
// counts one check per back edge.
uint32_t s_raise_after = 0;
uint64_t s_settled_at_raise = 0;
void raise_line_later(uint64_t, uint32_t count, uint64_t) {
    if (s_raise_after > 0 && s_raise_after <= count) {
        i_stat |= 1u;
        s_settled_at_raise = g_overlay_ci_inline_skips;
    }
    s_raise_after -= s_raise_after < count ? s_raise_after : count;
}

TEST(OverlayLoop, ALineComingPendingInsideALoopLeavesItsChecksMasked) {
    const CaseRow& row = kCases[14];
    ASSERT_STREQ(row.name, "crc32");
    // (the line raised at one sample after another: some come where native code renews the batch in
    // the loop, some where it charges step by step)
    for (uint32_t raise = 1; raise <= 12; raise++) {
        const uint32_t period = raise % 2 ? 331u : 1000u;
        uint64_t cycles[2] = {}, checks = 0, masked = 0;
        uint32_t crc[2] = {};
        for (int native = 0; native < 2; native++) {
            const char* engine = native ? "native" : "interpreted";
            CPUState cpu{};
            boot(&cpu);
            i_mask = 1;
            s_raise_after = (raise + 1) / 2;
            const uint64_t seen = checks_seen_now(), masked_before = g_overlay_ci_masked_skips;
            bool finished = false;
            cycles[native] = run_sampled(cpu, row, native != 0, period, &raise_line_later, finished);
            checks = checks_seen_now() - seen;
            masked = g_overlay_ci_masked_skips - masked_before;
            if (native) EXPECT_EQ(g_overlay_ci_inline_skips, s_settled_at_raise) << "raised at " << raise;
            i_stat = 0;
            i_mask = 0;
            ASSERT_TRUE(finished) << engine;
            crc[native] = cpu.gpr[2];
        }
        const uint64_t bytes = row.a[1], passes = row.a[2];
        EXPECT_EQ(checks, passes * (7 * bytes + bytes - 1) + (passes - 1) + 1) << "raised at " << raise;
        EXPECT_GT(masked, 0u) << "raised at " << raise;
        EXPECT_LT(masked, checks) << "raised at " << raise;
        EXPECT_EQ(cycles[1], cycles[0]) << "raised at " << raise;
        EXPECT_EQ(crc[1], crc[0]) << "raised at " << raise;
    }
}

// Generated code trusts the RAM store switches it found clear until its next
// call-out. The step hook is one: armed there right after the row's first
// store, the card-data store watch must see the row's SB of its byte, in
// both engines (the interpreter calls the hook before every instruction,
// native code at the fetch point after each store).
uint64_t s_stores_before_row = 0;
bool s_watch_armed_by_hook = false;
void arm_watch_after_first_store(CPUState*, uint32_t, uint64_t) {
    if (s_watch_armed_by_hook || g_guest_store_count == s_stores_before_row) return;
    s_watch_armed_by_hook = true;
    card_data_writes_arm(kStoredByte, 0, 0, 0);
}

TEST(OverlaySwitches, AStoreWatchArmedInACallOutSeesTheStoresAfterIt) {
    const CaseRow& row = kCases[4];
    ASSERT_STREQ(row.name, "load_store");
    for (bool native : {false, true}) {
        const char* engine = native ? "native" : "interpreted";
        CPUState cpu{};
        boot(&cpu);
        for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = row.a[i];
        cpu.gpr[8] = kDataBase;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.cop0[kCop0Sr] = kSrCop2Usable;
        s_stores_before_row = g_guest_store_count;
        s_watch_armed_by_hook = false;
        g_psx_cpu_step_boundary_callback = &arm_watch_after_first_store;
        const bool finished = run_case(&cpu, codegen_cases_entries[row.index], native);
        g_psx_cpu_step_boundary_callback = nullptr;
        const bool still_armed = *card_data_writes_armed() != 0;
        if (still_armed) card_data_writes_check(0, kStoredByte, 1);  // disarm
        ASSERT_TRUE(finished) << engine;
        EXPECT_TRUE(s_watch_armed_by_hook) << engine;
        EXPECT_FALSE(still_armed) << engine << ": the SB after the hook did not reach the watch";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslationCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CaseRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
