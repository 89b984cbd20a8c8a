#include "runtime/machine/memory_access.h"
#include "runtime/machine/icache.h"

#include <vector>

#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/neighbours.h"

#include "debug/traces/parity_trace.h"

#include "machine_test_support.h"

namespace {

using machine_fakes::DeviceStep;
using machine_fakes::state;
using machine_fakes::steps_of;
using machine_test::MachineTest;
using machine_test::rom_word_at;

class AccessTest : public MachineTest {};

TEST_F(AccessTest, ReplayModeServesLoadsFromTheShadowAndNeverStores) {
    psx_write_word(0x80000100, 0x11111111);
    // Switched on after the first store, so that one lands in RAM and stays out of the log. The
    // two shadow entries below are the replayed store and the load.
    g_ls_mode = 2;
    state().shadow_replay_value = 0xFEEDFACE;
    psx_write_word(0x80000100, 0x22222222);
    EXPECT_EQ(psx_read_word(0x80000100), 0xFEEDFACEu);
    g_ls_mode = 0;
    EXPECT_EQ(ram_word(0x100), 0x11111111u);
    ASSERT_EQ(state().shadow.size(), 2u);
    EXPECT_TRUE(state().shadow[0].is_write);
    EXPECT_EQ(state().shadow[0].value, 0x22222222u);
}

TEST_F(AccessTest, RecordModeSeesStoresBeforeRamChangesAndLoadsAfterTheirValue) {
    g_ls_mode = 1;
    psx_write_word(0x80000000, 0xABCD0123);
    // Kept in a local so that recording can be switched off before the checks; the log then holds
    // exactly one store and one load.
    uint32_t loaded = psx_read_word(0x80000000);
    g_ls_mode = 0;
    EXPECT_EQ(loaded, 0xABCD0123u);
    ASSERT_EQ(state().shadow.size(), 2u);
    EXPECT_TRUE(state().shadow[0].is_write);
    EXPECT_EQ(state().shadow[0].ram_word0, 0u);  // RAM not yet written when the recorder saw it
    EXPECT_FALSE(state().shadow[1].is_write);
    EXPECT_EQ(state().shadow[1].value, 0xABCD0123u);
    EXPECT_EQ(ram_word(0), 0xABCD0123u);
}

TEST_F(AccessTest, RecordModeSkipsDmaAndSuppressedAccesses) {
    g_ls_mode = 1;
    // Each access is kept out of the log by a different switch: the store by the DMA depth, the
    // load by the suppress flag. Neither switch stops the access itself, as the word in RAM shows.
    g_dma_exec_depth = 1;
    psx_write_word(0x80000010, 1);
    g_dma_exec_depth = 0;
    g_ls_suppress_record = 1;
    psx_read_word(0x80000010);
    g_ls_suppress_record = 0;
    g_ls_mode = 0;
    EXPECT_TRUE(state().shadow.empty());
    EXPECT_EQ(ram_word(0x10), 1u);
}

TEST_F(AccessTest, IsolatedCacheStoreReachesOnlyTheScratchpadButHostStoresWriteRam) {
    // Bit 16 of the status register isolates the cache, which keeps ordinary guest stores away
    // from RAM.
    uint32_t sr = 1u << 16;
    memory_set_sr_ptr(&sr);
    memory_set_cache_control(0x80);
    // Tags are indexed by the low ten bits of the word address: 0x80000010 >> 2 is 0x20000004,
    // which gives entry 4.
    const uint32_t tag_before = g_psx_icache_tv[(0x80000010u >> 2) & 0x3FF];
    psx_write_word(0x80000010, 0xCAFEBABE);
    EXPECT_EQ(ram_word(0x10), 0u);
    EXPECT_EQ(psx_le_load(memory_get_scratchpad_ptr() + 0x10, 4), 0xCAFEBABEu);
    // Control 0x80 leaves the cache disabled (bit 11): the store reaches the
    // cache model but changes no tag.
    EXPECT_EQ(g_psx_icache_tv[(0x80000010u >> 2) & 0x3FF], tag_before);

    memory_set_cache_control(0x81);  // bit 0 set: the cache alone takes the store
    psx_write_word(0x80000020, 0x1234);
    EXPECT_EQ(psx_le_load(memory_get_scratchpad_ptr() + 0x20, 4), 0u);

    // The cache is still isolated here, yet the host store lands in RAM. The single entry 0x10
    // below also shows that the two isolated stores invalidated nothing, since they changed no
    // RAM.
    psx_host_write_word(0x80000010, 0x600DF00D);
    EXPECT_EQ(ram_word(0x10), 0x600DF00Du);
    EXPECT_EQ(state().pgxp_invalidated, std::vector<uint32_t>{0x10});
    // sr lives on this test's stack, so the bus must let go of it before the test returns.
    memory_set_sr_ptr(nullptr);
}

TEST_F(AccessTest, HalfStoreToLowRamMarksPageZeroAndTheLowRamShadow) {
    uint32_t gen = g_dirty_ram_code_gen;
    psx_write_half(0x80000008, 0xBEEF);
    EXPECT_EQ(dirty_ram_get_bitmap() & 1u, 1u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // Makes memory_low_ram_view return the shadow instead of RAM. The half store put 0xBEEF there
    // low byte first, at 8 and 9, and left byte 10 alone; with the switch off the view is the RAM
    // pointer itself.
    memory_set_low_ram_view_old(1);
    const uint8_t* shadow = memory_low_ram_view();
    EXPECT_EQ(shadow[8], 0xEF);
    EXPECT_EQ(shadow[9], 0xBE);
    EXPECT_EQ(shadow[10], 0);
    memory_set_low_ram_view_old(0);
    EXPECT_EQ(memory_low_ram_view(), memory_get_ram_ptr());
}

TEST_F(AccessTest, GameEntrySnapshotsLowRamAndClearsTheShadow) {
    uint8_t out[16];
    // Before game entry there is no snapshot to hand out, and the call reports that with 0.
    EXPECT_EQ(memory_low_ram_at_entry(out), 0);
    psx_write_word(0x80000004, 0x0C0FFEE0);
    memory_note_game_entry();
    ASSERT_EQ(memory_low_ram_at_entry(out), 1);
    EXPECT_EQ(psx_le_load(out + 4, 4), 0x0C0FFEE0u);
    memory_set_low_ram_view_old(1);
    // Game entry copied the word into the snapshot and zeroed the shadow, so whatever the shadow
    // holds later was stored after entry.
    EXPECT_EQ(psx_le_load(memory_low_ram_view() + 4, 4), 0u);
    memory_set_low_ram_view_old(0);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(ram_word(4), 0u);
}

TEST_F(AccessTest, StoreFiltersDropBiosWritesToTheVectorAfterGameStart) {
    fntrace_restore_game_started(1);
    g_debug_last_store_pc = 0xBFC04E90;
    psx_write_word(0x80000000, 0x11111111);
    EXPECT_EQ(ram_word(0), 0u);
    // A dropped store must leave no trace: marking page 0 would report a change that RAM never
    // had.
    EXPECT_EQ(dirty_ram_get_bitmap() & 1u, 0u);

    // Same address from a PC outside the BIOS ROM: the store lands, so the filter goes by who
    // stores as well as where.
    g_debug_last_store_pc = 0x80001000;
    psx_write_word(0x80000000, 0x22222222);
    EXPECT_EQ(ram_word(0), 0x22222222u);
    EXPECT_EQ(dirty_ram_get_bitmap() & 1u, 1u);

    g_debug_last_store_pc = 0xBFC04E90;
    psx_write_half(0x80000000, 0x3333);  // only 32-bit stores are filtered
    // The half store replaces only the low half of 0x22222222.
    EXPECT_EQ(ram_word(0), 0x22223333u);
}

TEST_F(AccessTest, StoreFiltersNeedTheGameStartedAndStayOffInSourceMode) {
    // One PC makes three stores. The first lands because the game has not started, the second
    // because the source runtime is on; the third meets both conditions and is dropped, so RAM
    // still holds 2.
    g_debug_last_store_pc = 0x80012434;
    psx_write_word(0x80000000, 1);
    EXPECT_EQ(ram_word(0), 1u);
    fntrace_restore_game_started(1);
    state().source_runtime = 1;
    psx_write_word(0x80000000, 2);
    EXPECT_EQ(ram_word(0), 2u);
    state().source_runtime = 0;
    psx_write_word(0x80000000, 3);
    EXPECT_EQ(ram_word(0), 2u);
}

TEST_F(AccessTest, Scph1001FiltersRequireTheStoringCodeUnchanged) {
    fntrace_restore_game_started(1);
    machine_fakes::set_bios_image(0x37157331);
    uint32_t pc = 0x80056EB4;
    uint32_t code = pc & 0x1FFFFF;
    // Puts at the storing PC the word that the ROM holds for it. RAM offset 0x56EB4 pairs with ROM
    // offset 0x56EB4 - 0x18000 = 0x3EEB4, and the filter acts only while the two words agree.
    psx_le_store(memory_get_ram_ptr() + code, rom_word_at(code - 0x18000), 4);
    g_debug_last_store_pc = pc;
    psx_write_word(0x80000000, 0x44);
    EXPECT_EQ(ram_word(0), 0u);
    // One changed byte makes the code differ from its ROM copy, so the same store from the same PC
    // now goes through.
    memory_get_ram_ptr()[code] ^= 0xFF;
    g_debug_last_store_pc = pc;
    psx_write_word(0x80000000, 0x44);
    EXPECT_EQ(ram_word(0), 0x44u);

    // A second filtered writer, at RAM offset 0xF00, whose ROM copy lies at 0x10A00. It is tried
    // on 0xC, the last word of the filtered range 0x0-0xF.
    psx_le_store(memory_get_ram_ptr() + 0xF00, rom_word_at(0x10A00), 4);
    g_debug_last_store_pc = 0x00000F00;
    psx_write_word(0x8000000C, 0x55);  // any of the first 16 bytes
    EXPECT_EQ(ram_word(0xC), 0u);
}

TEST_F(AccessTest, PeeksHaveNoSideEffects) {
    uint32_t word = 0x1234;
    i_stat = 0x3;
    // A refused peek returns 0 and leaves the output untouched. I/O, an unaligned address and the
    // cache control register are refused; ROM and scratchpad are served, and the output pointer
    // may be null.
    EXPECT_EQ(psx_peek_word(0x1F801070, &word), 0);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(psx_peek_word(0x80000002, &word), 0);
    EXPECT_EQ(psx_peek_word(0xFFFE0130, &word), 0);
    EXPECT_EQ(psx_peek_word(0xBFC00004, &word), 1);
    EXPECT_EQ(word, rom_word_at(4));
    EXPECT_EQ(psx_peek_word(0x1F8003FC, nullptr), 1);
    EXPECT_TRUE(state().steps.empty());

    // Unlike the peeks above, this one catches the devices up before it reads. The serial port
    // gets the 3 pending cycles in one step, and the request raised during it shows in the result:
    // 0x3 | 0x100 = 0x103.
    g_psx_cyc_batch = 3;
    state().on_device_step = [](const std::string&, uint32_t) {
        i_stat |= 0x100;
    };  // the catch-up raises a request
    EXPECT_EQ(psx_peek_word_untraced(0x1F801070), 0x103u);
    EXPECT_EQ(steps_of("sio"), (std::vector<DeviceStep>{{"sio", 3, 3}}));
}

TEST_F(AccessTest, DataShardRecordingNotesAccessesButNotDmaStores) {
    g_ds_recording = 1;
    psx_write_word(0x80000040, 7);
    EXPECT_EQ(psx_read_word(0x80000040), 7u);
    // A store made during DMA still reaches RAM but is noted under a name of its own, so the
    // ds_note_write list keeps just the CPU's store.
    g_dma_exec_depth = 1;
    psx_write_word(0x80000044, 8);
    g_dma_exec_depth = 0;
    g_ds_recording = 0;
    EXPECT_EQ(ram_word(0x44), 8u);
    using machine_fakes::Call;
    EXPECT_EQ(machine_fakes::calls_named("ds_note_write"),
              (std::vector<Call>{{"ds_note_write", 0x80000040, 4}}));
    EXPECT_EQ(machine_fakes::calls_named("ds_note_read"),
              (std::vector<Call>{{"ds_note_read", 0x80000040, 4}}));
    EXPECT_EQ(machine_fakes::calls_named("ds_note_dma_write").size(), 1u);
}

TEST_F(AccessTest, RawStoreTracksTheLastStoreAndKseg2Drops) {
    g_psx_track_last_store = 1;
    uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000100, 0x99);
    EXPECT_EQ(g_guest_last_store_addr, 0x80000100u);
    EXPECT_EQ(g_guest_last_store_val, 0x99u);
    psx_write_byte(0x80000100, 1);
    // A byte store replaces the address with all ones, so the word value recorded earlier cannot
    // pass for what memory holds now.
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
    uint64_t dropped = g_kseg2_ignored_writes;
    psx_write_word(0xFFFE0000, 1);
    EXPECT_EQ(g_kseg2_ignored_writes - dropped, 1u);
    // Word, byte and ignored KSEG2 store all count, which makes three.
    EXPECT_EQ(g_guest_store_count - stores, 3u);
    g_psx_track_last_store = 0;
}

TEST_F(AccessTest, StoreWatchRecordsWordStoresToItsOffset) {
    uint64_t seq0 = 0;
    memory_get_store_watch(&seq0);
    psx_write_word(0x80079D44, 0xA);
    g_debug_last_store_pc = 0x80010000;
    psx_write_word(0x80079D44, 0xB);
    uint64_t seq = 0;
    const PsxStoreWatchRecord* ring = memory_get_store_watch(&seq);
    ASSERT_EQ(seq, seq0 + 2);
    // seq counts records ever made and the ring has 32 slots, so the newest is at (seq - 1) % 32.
    // With seq0 = 31, seq is 33 and the newest record sits in slot 0.
    const PsxStoreWatchRecord& r = ring[(seq - 1) % 32];
    EXPECT_EQ(r.value, 0xBu);
    EXPECT_EQ(r.old_value, 0xAu);
    EXPECT_EQ(r.pc, 0x80010000u);
}

TEST_F(AccessTest, WatchedCodePagesBumpTheirGenerationOnStores) {
    overlay_watch_set_range(0x20000, 0x1000);
    uint32_t before = overlay_watch_pagegen_sum(0x20000, 0x1000);
    psx_write_word(0x80020010, 1);
    psx_write_word(0x80021010, 1);  // next page, not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x20000, 0x1000), before + 1);
    // The second store hit this page, but a page outside the watched range keeps no generation, so
    // its sum stays 0.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x21000, 0x1000), 0u);
}

// Serves as the memory reader that parity_trace_record asks for. The test looks only at the store
// PCs, so the values read may all be 0.
uint32_t read_nothing(CPUState*, uint32_t) {
    return 0;
}

// A kernel page's stores pass the kernel note by only once it has nothing to
// note, and the pages a direct store leaves to the full path (what generated
// code reads) follow: a restored bitmap makes a page pending again, and the
// armed parity trace takes every kernel page.
TEST_F(AccessTest, KernelPagesTakeTheFullStoreWhileTheirNotesArePending) {
    // Pages are 4 KiB, so offset 0x3000 is page 3 and bit 3 of the first bitmap word.
    const uint32_t page3 = 1u << 3;
    uint32_t gen = g_dirty_ram_code_gen;
    EXPECT_NE(g_dirty_ram_direct_watch[0] & page3, 0u);
    psx_write_word(0x80003000, 1);
    psx_write_byte(0x80003004, 2);
    EXPECT_EQ(dirty_ram_get_bitmap(), page3);
    // Two stores raised the generation once: the second found the page already noted.
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(g_dirty_ram_direct_watch[0] & page3, 0u);

    const uint32_t none[1] = {0};
    dirty_ram_set_bitmap_words(none, 1);
    EXPECT_NE(g_dirty_ram_direct_watch[0] & page3, 0u);
    psx_write_half(0x80003008, 3);
    EXPECT_EQ(dirty_ram_get_bitmap(), page3);

    const uint32_t watch[2] = {0x80003000, 0x80020000};
    parity_trace_config(0, 0, 0, 0, watch, 2);
    parity_trace_arm(1);
    // Kernel pages 0 to 15, the first 64 KiB, are the low 16 bits; arming claims them whether or
    // not their notes are done.
    EXPECT_EQ(g_dirty_ram_direct_watch[0] & 0xFFFFu, 0xFFFFu);
    g_debug_last_store_pc = 0x80012340;
    psx_write_word(0x80003000, 4);
    psx_write_byte(0x80020001, 5);
    // The byte went to 0x80020001, yet it is credited to the watched word 0x80020000 that contains
    // it.
    parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_nothing, nullptr);
    ParityRecord r[1];
    ASSERT_EQ(parity_trace_get(r, 1), 1);
    EXPECT_EQ(r[0].wpc[0], 0x80012340u);
    EXPECT_EQ(r[0].wpc[1], 0x80012340u);
    parity_trace_arm(0);
    parity_trace_reset();
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    // After disarming, the page returns to the direct path because its note, made again by the
    // half store, is still done.
    EXPECT_EQ(g_dirty_ram_direct_watch[0] & page3, 0u);
}

// Generated code's direct store takes its full test only on the 1 KiB pieces
// its map marks, so the map must hold each piece that test needs as soon as it
// needs it: the low RAM's and the store watch's pieces always, a kernel page
// until its note is done, a watched page, the text image's pieces (the partial
// ones at its ends too) and an executed page while each lasts. A piece that
// holds none of them beside one that does is left to the direct store.
TEST_F(AccessTest, DirectStoreMapFollowsEveryPieceTheFullTestNeeds) {
    // Fetched once and read again after every change, so the map has to be updated in place.
    const uint32_t* map = memory_cg_ram_store()->slow_pages;
    // One bit for each 1 KiB piece, 32 to a word. Offset 0x79D44 is piece 487: word 15, bit 7.
    auto marked = [&](uint32_t o) { return (map[o >> 15] >> ((o >> 10) & 31)) & 1u; };
    EXPECT_EQ(marked(0x0), 1u);
    EXPECT_EQ(marked(0x79D44), 1u);
    EXPECT_EQ(marked(0x3000) + marked(0x3C00), 2u);
    psx_write_word(0x80003000, 1);
    EXPECT_EQ(marked(0x3000) + marked(0x3C00), 0u);
    EXPECT_EQ(marked(0x0), 1u);
    // These pieces share the 4 KiB page of the store watch but not its piece 0x79C00, so they stay
    // with the direct store.
    EXPECT_EQ(marked(0x79800) + marked(0x79400), 0u);
    psx_write_word(0x80000400, 1);  // page 0's note is done: only the low RAM's piece stays
    EXPECT_EQ(marked(0x0), 1u);
    EXPECT_EQ(marked(0x400) + marked(0xC00), 0u);

    overlay_watch_set_range(0x40000, 0x1000);
    EXPECT_EQ(marked(0x40000) + marked(0x40C00), 2u);
    overlay_watch_clear_range(0x40000, 0x1000);
    EXPECT_EQ(marked(0x40000) + marked(0x40C00), 0u);

    // The end, 0x42010, lies 16 bytes into piece 0x42000, which must still be marked. Pieces
    // 0x40400 and 0x42400 share pages with the two ends but hold no image bytes.
    const std::vector<uint8_t> image(0x1810, 0);  // bytes 0x40800-0x4200F
    dirty_ram_register_text_image(0x40800, image.data(), (uint32_t)image.size());
    EXPECT_EQ(marked(0x40800) + marked(0x41000) + marked(0x41C00) + marked(0x42000), 4u);
    EXPECT_EQ(marked(0x40400) + marked(0x42400) + marked(0x43000), 0u);
    dirty_ram_text_image_forget();
    EXPECT_EQ(marked(0x40800) + marked(0x41000) + marked(0x42000), 0u);

    const uint32_t page = 0x50;
    // Page 0x50 is word 2, bit 16. Setting the bit by hand does not touch the store map, hence the
    // refresh call that follows.
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);  // as the interpreter marks a page it runs
    memory_store_map_refresh_page(page);
    EXPECT_EQ(marked(0x50000) + marked(0x50400) + marked(0x50800) + marked(0x50C00), 4u);
    EXPECT_EQ(marked(0x4FC00) + marked(0x51000), 0u);
    psx_write_word(0x80050010, 2);  // the store forgets the page's code
    EXPECT_EQ(marked(0x50000) + marked(0x50C00), 0u);
}

TEST_F(AccessTest, RenderPassStoresGoThroughTheRouteAndCountRefusals) {
    g_psx_render_pass_active = 1;
    // The route's result picks the refusal counter: 2 raises slot 2.
    state().render_pass_store_result = 2;
    uint64_t refused = g_render_pass_dropped_writes[2];
    psx_write_word(0x1F801100, 5);
    EXPECT_EQ(g_render_pass_dropped_writes[2], refused + 1);
    ASSERT_EQ(state().render_pass_stores.size(), 1u);
    EXPECT_EQ(state().render_pass_stores[0].a, 0x1F801100u);

    ASSERT_NE(psx_mod_memory_alloc(0x2000, 0), 0u);
    psx_write_word(0x9F001000, 0x77);  // arena stores are journalled and applied
    EXPECT_EQ(state().render_pass_stores.size(), 1u);
    EXPECT_EQ(psx_read_word(0x9F001000), 0x77u);
    g_psx_render_pass_active = 0;
    // Undoes the journalled store, so the arena word returns to the 0 it held before the pass.
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(psx_read_word(0x9F001000), 0u);
}

TEST_F(AccessTest, PendingCycleFlushRunsBeforeEveryStore) {
    // Static so that a lambda without captures can reach it, and zeroed by hand because it keeps
    // its count when the test is repeated in one process.
    static int flushes = 0;
    flushes = 0;
    g_overlay_flush_pending_cycles = [] { flushes++; };
    psx_write_word(0x80000000, 1);
    psx_host_write_byte(0x80000000, 1);
    g_overlay_flush_pending_cycles = nullptr;
    EXPECT_EQ(flushes, 2);
}

}  // namespace
