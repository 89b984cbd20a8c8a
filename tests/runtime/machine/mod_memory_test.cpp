/*
 * Checks two bump-allocated arenas that the guest reaches through the bus, one at 0x9F000000 and
 * one at 0x80800000 for GPU DMA, then the main RAM size request and the hint slots. An allocation
 * raises the used count of its arena, and that count decides what bus accesses, address
 * resolution, the snapshot and the hash see. The tests therefore allocate first and then probe the
 * last address inside the used part and the first one past it.
 */
#include "runtime/machine/mod_memory.h"

#include "machine_test_support.h"

namespace {

using machine_test::MachineTest;
using machine_test::reset_machine;

class ModMemoryTest : public MachineTest {};

TEST_F(ModMemoryTest, BumpAllocationAlignsAndRefusesBadRequests) {
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    // 16 bytes are in use, so alignment 64 rounds the start up to 0x40; the 4 bytes then end at
    // 0x44, the count checked next.
    EXPECT_EQ(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    EXPECT_EQ(mod_memory_used, 0x44u);
    // An alignment must be a power of two and at most 4096: 3 and 8192 fail, while 4096 passes
    // below. A refused request returns 0 and leaves the used count at 0x44.
    EXPECT_EQ(psx_mod_memory_alloc(4, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0x100001, 1), 0u);
    EXPECT_EQ(mod_memory_used, 0x44u);
    // The DMA arena keeps its own count, so its first block starts at its base although the other
    // arena is already in use.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 4096), 0x80800000u);

    ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    // After the reset one request may take the whole 0x100000 bytes, which leaves no room for even
    // one more byte.
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 1), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0u);
}

TEST_F(ModMemoryTest, OnlyTheUsedPartOfAnArenaIsVisibleToTheGuest) {
    ASSERT_EQ(psx_mod_memory_alloc(8, 4), 0x9F000000u);
    psx_write_word(0x9F000004, 0x12345678);
    psx_write_word(0x9F000008, 0x9ABCDEF0);  // beyond the used part: dropped
    // 0xBF000004 is the uncached alias of 0x9F000004, so both reach the same arena word.
    EXPECT_EQ(psx_read_word(0xBF000004), 0x12345678u);
    // Past the used part this arena reads as all ones, whereas the DMA arena below reads as 0.
    EXPECT_EQ(psx_read_word(0x9F000008), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_half(0x9F000006), 0x1234u);

    EXPECT_EQ(psx_read_word(0x80800000), 0u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(32, 4), 0x80800000u);
    psx_write_word(0x80800010, 0xA5A5A5A5);
    EXPECT_EQ(psx_read_word(0x00800010), 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_word(0x80800020), 0u);
    mod_gpu_dma_memory_used = 0x800001;  // an impossible size counts as empty
    EXPECT_EQ(psx_read_word(0x80800010), 0u);
    mod_gpu_dma_memory_used = 32;
}

TEST_F(ModMemoryTest, PacketKeysAndDmaAddressesResolveToArenaOrRam) {
    // The key drops the segment bits and the low two bits: 0x80123456 becomes 0x123456, then
    // 0x123454.
    EXPECT_EQ(psx_gpu_packet_key(0x80123456), 0x00123454u);
    EXPECT_EQ(psx_gpu_packet_key(0xA0323456), 0x00123454u);  // a 2 MB mirror
    EXPECT_EQ(psx_gpu_packet_key(0x00800010), 0x00000010u);  // arena empty: a RAM offset
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(32, 4), 0u);
    // With 32 bytes in use, offsets 0x800000 to 0x80001F keep their arena address. From 0x800020
    // on, the address folds into 2 MB of RAM again and gives 0x20.
    EXPECT_EQ(psx_gpu_packet_key(0x00800010), 0x00800010u);
    EXPECT_EQ(psx_gpu_packet_key(0x8080001C), 0x0080001Cu);
    EXPECT_EQ(psx_gpu_packet_key(0x80800020), 0x00000020u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80001C), 0x80001Cu);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x800020), 0x000020u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x123456), 0x123454u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 32), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 33), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 0), 0);
}

TEST_F(ModMemoryTest, SnapshotCookieAndHash) {
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    uint64_t empty_hash = render_pass_mod_arenas_hash();
    EXPECT_EQ(empty_hash, 0x14650FB0739D0383ull);

    ASSERT_NE(psx_mod_memory_alloc(8, 4), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 4), 0u);
    psx_write_word(0x9F000000, 0x01020304);
    psx_write_word(0x80800000, 0x0A0B0C0D);
    // The cookie mixes both used sizes, 4 for the DMA arena and 8 for the other. One is multiplied
    // and the other is not, so swapping the two sizes would give a different cookie.
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 4u ^ (8u * 16777619u) ^ 0x4D4F4402u);
    // 16 header bytes, then the 8 used bytes of the first arena at offset 16 and the 4 of the DMA
    // arena at offset 24.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 28u);
    std::vector<uint8_t> snap(28);
    psx_mod_memory_snapshot_write(snap.data());
    EXPECT_EQ(psx_le_load(snap.data(), 4), 1u);
    EXPECT_EQ(psx_le_load(snap.data() + 4, 4), 0x800000u);
    EXPECT_EQ(psx_le_load(snap.data() + 16, 4), 0x01020304u);
    EXPECT_EQ(psx_le_load(snap.data() + 24, 4), 0x0A0B0C0Du);
    uint64_t hash = render_pass_mod_arenas_hash();
    EXPECT_NE(hash, empty_hash);

    // The live word now differs from the saved one, so a refused read that still copied data would
    // show up below.
    psx_write_word(0x9F000000, 0);
    std::vector<uint8_t> bad = snap;
    bad[8] = 4;  // another layout
    EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), 28), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(bad.data(), 28), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), 27), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(nullptr, 28), 0);
    EXPECT_EQ(psx_read_word(0x9F000000), 0u);  // refused reads change nothing

    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), 28), 1);
    EXPECT_EQ(psx_read_word(0x9F000000), 0x01020304u);
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash);
}

TEST_F(ModMemoryTest, SessionOperationsRefuseDuringARenderPass) {
    ASSERT_NE(psx_mod_memory_alloc(8, 4), 0u);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_memory_reset_session(), 0);
    EXPECT_EQ(psx_mod_memory_begin_session(1), 0);
    g_psx_render_pass_active = 0;
    // Argument 0 starts a session and keeps the 8 allocated bytes; argument 1 empties the arena.
    EXPECT_EQ(psx_mod_memory_begin_session(0), 1);
    EXPECT_EQ(mod_memory_used, 8u);
    EXPECT_EQ(psx_mod_memory_begin_session(1), 1);
    EXPECT_EQ(mod_memory_used, 0u);
}

TEST_F(ModMemoryTest, EightMegabyteRequestActsOnlyAtTheNextInit) {
    EXPECT_EQ(psx_mod_set_main_ram_8mb(1), 1);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
    // The request is latched by memory_init: RAM stays at 2 MB until this call, then the address
    // mask covers 8 MB. Withdrawing the request likewise needs another memory_init before it
    // shows.
    memory_init(machine_test::rom_path().c_str());
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
    psx_ram_reset_size_request();
    memory_init(machine_test::rom_path().c_str());
    EXPECT_EQ(psx_ram_8mb_active(), 0);
}

TEST_F(ModMemoryTest, TitleHintSlotsAcceptOnlyAlignedAddressesInTheirWindow) {
    ot_hint_note_batch(0x800F0010);
    EXPECT_EQ(ot_hint_batch(), 0x800F0010u);
    // Not a multiple of 4, and the next address lies just past the window. Both are dropped and
    // the slot keeps its earlier value.
    ot_hint_note_batch(0x800F0012);
    ot_hint_note_batch(0x800F8000);
    EXPECT_EQ(ot_hint_batch(), 0x800F0010u);
    ot_hint_note_batch_tagged(0x800F0100, 0x5F584F42);  // "BOX_"
    // An untagged note does not replace a tagged one, so the slot stays at 0x800F0100.
    ot_hint_note_batch(0x800F0200);
    EXPECT_EQ(ot_hint_batch(), 0x800F0100u);
    ot_hint_note_sibling(0x800F7FFC);
    EXPECT_EQ(ot_hint_sibling(), 0x800F7FFCu);
}

}  // namespace
