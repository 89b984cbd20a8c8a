/*
 * Exercises how RAM pages become dirty and how that, together with a reference copy of the program
 * text, decides whether native code may run there. Stores through the psx_write functions update
 * dirty bits, text marks, kernel blessings and watch counters, whereas tests that write through a
 * raw RAM pointer bypass all of these on purpose. Text and kernel checks compare live bytes with
 * the registered image or the ROM and remember the outcome until a store, a resync or a restore
 * changes it. Much of this state is global, so tests put back the region limits they move.
 */
#include "runtime/machine/dirty_ram.h"

#include <stdlib.h>
#include <string.h>

#include "machine_test_support.h"

namespace {

using machine_test::MachineTest;
using machine_test::rom_word_at;

class DirtyRamTest : public MachineTest {};

TEST_F(DirtyRamTest, OnlyStoresIntoTheFirst64KSetDirtyBits) {
    uint32_t gen = g_dirty_ram_code_gen;
    // The first address past 64 KB, so neither a bit nor the generation may change.
    psx_write_word(0x80010000, 1);
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); i++)
        EXPECT_EQ(dirty_ram_get_bitmap_word(i), 0u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    psx_write_word(0x8000FFFC, 1);
    // One bit stands for a 4 KB page: 0xFFFC >> 12 = 15.
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 15);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // The page is already dirty. The generation counts newly set bits, not stores, so it stays
    // put.
    psx_write_word(0x8000FFFC, 2);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // 16 words of 32 bits cover 512 pages of 4 KB, the whole 2 MB.
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
}

TEST_F(DirtyRamTest, RegionRulesAndTheBitmapDecideDirtiness) {
    struct Case {
        uint32_t address;
        int dirty;
    };
    const Case fresh[] = {
        {0x80098000, 1},                   // overlay region
        {0x801FF000, 1}, {0x80012000, 0},  // main text: follows the bitmap, clear after a reset
        {0x80000100, 0}, {0xBFC00000, 0},  // ROM, scratchpad and I/O are always clean
        {0x1F800000, 0}, {0x1F801070, 0},
    };
    for (const Case& c : fresh) EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty) << std::hex << c.address;

    dirty_ram_mark_executable_range(0x12000, 0x10);  // e.g. the executable arriving by DMA
    psx_write_byte(0x80000100, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80012000), 1);
    // 0x212000 wraps to 0x12000, the page just marked.
    EXPECT_EQ(dirty_ram_is_dirty(0x00212000), 1);  // 2 MB mirror
    EXPECT_EQ(dirty_ram_is_dirty(0x80000100), 1);

    g_text_image_lo = 0x14000;  // between 64 KB and the text start everything is dirty
    // Page 0x13 has no bit of its own; its place below the text start is what makes it dirty.
    EXPECT_EQ(dirty_ram_is_dirty(0x80013000), 1);
    // Must come before the check of 0x80012000: with the text start at 0x14000 that page would
    // read dirty whatever its bit says.
    g_text_image_lo = 0x10000;
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_is_dirty(0x80012000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80000100), 1);  // the kernel's pages keep their bits
}

// Two implementations of one rule are compared on both sides of the 64 KB line, the text start and
// the overlay floor, with one page marked by hand.
TEST_F(DirtyRamTest, InlineOffsetTestAgreesWithTheFullTestAroundEachBoundary) {
    dirty_ram_mark_executable_range(0x12000, 4);
    g_text_image_lo = 0x14000;
    const uint32_t floor = g_overlay_region_floor;
    const uint32_t offsets[] = {0x00000100, 0x0000FFFC, 0x00010000, 0x00012000, 0x00013FFC,
                                0x00014000, floor - 4,  floor,      floor + 4,  0x001FFFFC};
    for (uint32_t o : offsets) EXPECT_EQ(dirty_ram_offset_is_dirty(o), dirty_ram_is_dirty(o)) << std::hex << o;
    // Fixed answers as well, since the two tests could agree and both be wrong.
    EXPECT_EQ(dirty_ram_offset_is_dirty(floor), 1);
    EXPECT_EQ(dirty_ram_offset_is_dirty(floor - 4), 0);
    g_text_image_lo = 0x10000;
}

TEST_F(DirtyRamTest, ExecutableRangeClampsToRamAndRestoreReplacesTheBitmap) {
    // The range would end past RAM, so just the last page is marked: page 511 is bit 31 of word
    // 15.
    dirty_ram_mark_executable_range(0x1FF000, 0x100000);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x200000, 4);  // beyond the 2 MB RAM: ignored
    dirty_ram_mark_executable_range(0x1000, 0);
    // An ignored range or an empty one must not move the generation either.
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    // The last four words lie beyond the 16 that exist and are dropped.
    const uint32_t words[20] = {0x3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    dirty_ram_set_bitmap_words(words, 20);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x3u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);  // only 16 words exist with 2 MB
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
}

// ---- reference text image ----
class TextImageTest : public DirtyRamTest {
  protected:
    // Page 32, so its marks are in word 1 (0x20000 >> 17), bit 0.
    static constexpr uint32_t kBase = 0x20000;
    void SetUp() override {
        DirtyRamTest::SetUp();
        image.resize(0x2000);
        for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 1);
        // Copied straight into RAM, so no store marks the pages before the image is registered.
        memcpy(ram() + kBase, image.data(), image.size());
        dirty_ram_register_text_image(kBase, image.data(), (uint32_t)image.size());
    }
    std::vector<uint8_t> image;
};

TEST_F(TextImageTest, ADivergedPageStaysRefusedUntilResync) {
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 1);
    uint32_t lo = 0, hi = 0;
    EXPECT_EQ(dirty_ram_text_image_range(&lo, &hi), 1);
    EXPECT_EQ(hi - lo, 0x2000u);

    uint32_t original = ram_word(kBase + 0x10);
    // Inverting the word guarantees a difference from the image. The store only marks the page
    // modified; the query below is what finds the difference and counts the page as diverged.
    psx_write_word(0x80000000 + kBase + 0x10, ~original);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(kBase >> 17), 1u << ((kBase >> 12) & 31));
    uint64_t blocked = dirty_ram_text_native_blocked();
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);

    psx_write_word(0x80000000 + kBase + 0x10, original);  // bytes equal again, the mark sticks
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 0);
    // Two refused queries since the counter was read; the store in between adds nothing.
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 2);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x1000), 1);  // the next page is untouched

    // Compares the pages with the image afresh, which is what lifts a sticky mark once the bytes
    // agree.
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(kBase >> 17), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 1);
}

// Each store width compares all its bytes with the image: the image's own
// bytes mark nothing, a change in the width's last byte marks the page.
TEST_F(TextImageTest, EveryStoreWidthIsComparedWhole) {
    const uint32_t at = kBase + 0x40, page_bit = 1u << ((kBase >> 12) & 31);
    const uint32_t word = ram_word(at);
    struct Width {
        uint32_t bytes;
        void (*store)(uint32_t, uint32_t);
    };
    const Width widths[] = {
        {1, [](uint32_t a, uint32_t v) { psx_write_byte(a, (uint8_t)v); }},
        {2, [](uint32_t a, uint32_t v) { psx_write_half(a, (uint16_t)v); }},
        {4, [](uint32_t a, uint32_t v) { psx_write_word(a, v); }},
    };
    for (const Width& w : widths) {
        // The full-width mask is a special case because shifting a 32-bit value by 32 is
        // undefined.
        const uint32_t mask = w.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * w.bytes)) - 1;
        w.store(0x80000000 + at, word & mask);
        EXPECT_EQ(dirty_ram_text_modified_bitmap_word(kBase >> 17), 0u) << w.bytes;
        // Flips the top bit of the last byte stored, for instance 0x8000 for a halfword. A compare
        // that looked at the first byte alone would miss it.
        w.store(0x80000000 + at, (word ^ (0x80u << (8 * (w.bytes - 1)))) & mask);
        EXPECT_EQ(dirty_ram_text_modified_bitmap_word(kBase >> 17), page_bit) << w.bytes;
        // Puts the bytes back behind the store path, then resyncs to drop the mark, so the next
        // width starts from a clean page.
        memcpy(ram() + at, image.data() + 0x40, 4);
        dirty_ram_text_guard_resync_after_restore();
        ASSERT_EQ(dirty_ram_text_modified_bitmap_word(kBase >> 17), 0u) << w.bytes;
    }
}

TEST_F(TextImageTest, BlessAdoptsPatchedBytesIntoAPrivateCopy) {
    const std::vector<uint8_t> caller_copy = image;
    uint8_t patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Written directly, so the page is not marked and the range check below still passes.
    memcpy(ram() + kBase + 0x100, patch, 4);
    const PsxTextRange patched[] = {{0x80000000 + kBase + 0x100, 4}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(patched, 1), 1);  // clean pages are not compared
    // RAM already holds 0xDE, but the image has 0x01 here (0x100 * 7 + 1, low byte), and the
    // compare is against the image.
    psx_write_byte(0x80000000 + kBase + 0x100, 0xDE);           // marks the page modified
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x100), 0);

    // The patched bytes become the reference, so the page matches again and its diverged mark
    // goes.
    dirty_ram_text_bless(kBase + 0x100, patch, 4);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(kBase >> 17), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x100), 1);
    EXPECT_EQ(image, caller_copy);  // the registered bytes were never written through

    // Blessing bytes already in the image changes nothing, not even a diverged mark.
    memory_get_ram_ptr()[kBase + 0x1800] ^= 0xFF;
    // Stores the byte that is already there, purely to run the compare and mark the second page.
    psx_write_byte(0x80000000 + kBase + 0x1800, memory_get_ram_ptr()[kBase + 0x1800]);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x1800), 0);
    // These four bytes equal the image, so the blessing is a no-op and must not clear the mark
    // earned at offset 0x1800 of the same page.
    dirty_ram_text_bless(kBase + 0x1000, image.data() + 0x1000, 4);
    EXPECT_NE(dirty_ram_text_diverged_bitmap_word(kBase >> 17), 0u);
}

TEST_F(TextImageTest, ShardRangeChecks) {
    uint64_t blocked = dirty_ram_text_native_blocked();
    // One empty range spoils the whole list, and the counter rises once per refused call, not once
    // per range.
    const PsxTextRange zero_length[] = {{0x80000000 + kBase, 8}, {0x80000000 + kBase + 8, 0}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(zero_length, 2), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1);
    // Starts inside the image but ends four bytes past it: 0x1FFC + 8 = 0x2004.
    const PsxTextRange outside[] = {{0x80000000 + kBase + 0x1FFC, 8}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(outside, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);

    const PsxTextRange both[] = {{0x80000000 + kBase, 16}, {0x80000000 + kBase + 0x1000, 16}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(both, 2, 0xDEAD), 1);
    dirty_ram_mark_executable_range(kBase + 0x1000, 1);  // a dirty page forces the exact compare
    // Dirty is not a refusal in itself: the bytes still match the image, so the ranges pass.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(both, 2), 1);
    // Changed behind the store path. The dirty bit set above is what makes the check compare bytes
    // and notice.
    ram()[kBase + 0x1004] ^= 0x40;
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(both, 2), 0);
    uint64_t count = 0;
    PsxTextMismatch m{};
    dirty_ram_text_exact_mismatch_stats(&count, &m);
    // Refusals for a bad or missing range are not counted here, only this byte mismatch.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(m.range_start, kBase + 0x1000);
    EXPECT_EQ(m.address, kBase + 0x1004);
    // Comparing the XOR gives the flipped bit without depending on the pattern byte.
    EXPECT_EQ(m.live_byte ^ m.reference_byte, 0x40u);
}

// A state load writes the whole RAM back: image pages that hold the image's
// bytes are clean again whatever bit the state carried, the others are
// modified and refused natively.
TEST_F(TextImageTest, RestoreResyncCleansTheTextItWroteBackAndFlagsTheRest) {
    dirty_ram_mark_executable_range(kBase, 0x2000);  // the saved bitmap had both pages dirty
    ram()[kBase + 0x1008] ^= 0x01;                   // the state's program had changed its text
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 0);
    EXPECT_EQ(dirty_ram_is_dirty(kBase + 0x1000), 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(kBase >> 17), 1u << (((kBase + 0x1000) >> 12) & 31));
    // Cleaning a page changes what may run there, so the generation has to move.
    EXPECT_NE(g_dirty_ram_code_gen, gen);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x1000), 0);

    // Outside the main text region (the overlay region) a page keeps its bit.
    g_overlay_region_floor = kBase + 0x1000;
    // The second flip undoes the first, so this page equals the image again. A resync that ignored
    // the region limit would now clean it.
    ram()[kBase + 0x1008] ^= 0x01;
    dirty_ram_mark_executable_range(kBase, 0x2000);
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 0);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0) & (1u << ((kBase + 0x1000) >> 12)), 1u << ((kBase + 0x1000) >> 12));
    g_overlay_region_floor = 0x98000;
}

// A page lent to the interpreter reads dirty only while the loan lasts, and
// never in the bitmap a state saves or a digest reads.
TEST_F(TextImageTest, ALentPageIsDirtyUntilReturnedAndNeverSaved) {
    const uint32_t page_bit = 1u << ((kBase >> 12) & 31), word = kBase >> 17;
    dirty_ram_lend_page(kBase + 0x10);
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 1);
    // The loan covers the whole 4 KB page: 0xFFC is inside it, 0x1000 is the next one.
    EXPECT_EQ(dirty_ram_page_lent(kBase + 0xFFC), 1);
    EXPECT_EQ(dirty_ram_page_lent(kBase + 0x1000), 0);
    EXPECT_EQ(dirty_ram_get_bitmap_word(word) & page_bit, 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(kBase + 0x10), 1) << "its bytes still match: native code may run";
    dirty_ram_return_page(kBase);
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 0);
    EXPECT_EQ(g_dirty_ram_lent_pages, 0u);

    // Code arriving on a lent page ends the loan: returning it keeps it dirty.
    dirty_ram_lend_page(kBase);
    // The page now has a real dirty bit, which must outlive the loan.
    dirty_ram_mark_executable_range(kBase + 0x100, 4);
    dirty_ram_return_page(kBase);
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(word) & page_bit, page_bit);

    // A page already dirty, and the kernel's 64 KB, are not lent.
    dirty_ram_lend_page(kBase);
    dirty_ram_lend_page(0x100);
    EXPECT_EQ(g_dirty_ram_lent_pages, 0u);

    // A restored bitmap replaces every loan.
    dirty_ram_lend_page(kBase + 0x1000);
    const uint32_t none[1] = {0};
    dirty_ram_set_bitmap_words(none, 1);
    EXPECT_EQ(g_dirty_ram_lent_pages, 0u);
    EXPECT_EQ(dirty_ram_is_dirty(kBase + 0x1000), 0);
}

// ---- kernel blessing ----
class KernelBlessTest : public DirtyRamTest {
  protected:
    // The window is half-open, 0x500 up to but not including 0x700, and its reference bytes start
    // at ROM offset 0x1000.
    static constexpr uint32_t kLo = 0x500, kHi = 0x700, kRom = 0x1000;
    void SetUp() override {
        DirtyRamTest::SetUp();
        machine_fakes::set_bios_image(0x37157331, kLo, kHi, kRom);
        // Two bodies fill the window without a gap, and the patch range lies inside the first.
        bodies = {{0x500, 0x500, 0x600}, {0x600, 0x600, 0x700}};
        patches = {{0x540, 0x548}};
        // The globals point into the fixture's vectors, which therefore have to stay alive and
        // must not reallocate during a test.
        psx_bios_kernel_bodies = bodies.data();
        psx_bios_kernel_body_count = (uint32_t)bodies.size();
        psx_bios_kernel_patch_ranges = patches.data();
        psx_bios_kernel_patch_range_count = (uint32_t)patches.size();
        memcpy(ram() + kLo, rom() + kRom, kHi - kLo);
        // These eight bytes differ from the ROM but fall in the patch range 0x540 to 0x547, so
        // they must not spoil the match.
        memset(ram() + 0x540, 0x99, 8);  // what the BIOS patches after copying
        ::testing::internal::CaptureStdout();
    }
    // Ends the capture begun in SetUp. gtest allows one stdout capture at a time, so a test that
    // ends it early has to start another.
    void TearDown() override { ::testing::internal::GetCapturedStdout(); }
    const uint8_t* rom() { return g_psx_rom; }
    PsxKernelBlessStats stats() {
        PsxKernelBlessStats s;
        psx_kernel_bless_stats(&s);
        return s;
    }
    std::vector<PsxKernelBody> bodies;
    std::vector<PsxKernelPatchRange> patches;
};

TEST_F(KernelBlessTest, BodyEqualOutsidePatchRangesIsBlessedUntilItsWindowIsWritten) {
    // Later checks use differences from this snapshot, except blessed and mismatched, which are
    // current totals.
    const PsxKernelBlessStats base = stats();  // counters run for the whole process
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_state(), 1);
    EXPECT_EQ(stats().verifies - base.verifies, 1u);
    EXPECT_EQ(stats().blessed, 1u);
    EXPECT_EQ(stats().patch_skips - base.patch_skips, 1u);
    // Served from the remembered result: another native hit but no second verify.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(stats().verifies - base.verifies, 1u);
    EXPECT_EQ(stats().native_hits - base.native_hits, 2u);

    // The window is watched by address, not by value, so even an unchanged byte forces a new
    // compare.
    psx_write_byte(0x80000520, ram()[0x520]);  // same value: still forgets
    EXPECT_EQ(stats().invalidations - base.invalidations, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(stats().verifies - base.verifies, 2u);

    // Forgets the blessing again, and this time the byte really differs outside the patch range.
    psx_write_byte(0x80000521, ram()[0x521] ^ 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(stats().mismatched, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(stats().verifies - base.verifies, 3u);  // a mismatch is remembered

    // Inside the first body, but only its entry address can be dispatched.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x520), 0);  // not a body entry
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);  // outside the window
    // Asks about the exclusive end of a range: 0x548 is one, the start 0x540 is not.
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x548), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x540), 0);
}

TEST_F(KernelBlessTest, HostRangeNotesAndRestoresForgetEveryBlessing) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    const PsxKernelBlessStats base = stats();
    psx_kernel_bless_note_range(0x100, 0x10);  // below the window
    EXPECT_EQ(stats().blessed, 2u);
    // A wrapping sum would give 0x6EF and an empty range. Saturated, it reaches the window, and
    // both bodies are forgotten although it starts inside the second.
    psx_kernel_bless_note_range(0x6F0, 0xFFFFFFFF);  // end saturates
    EXPECT_EQ(stats().blessed, 0u);
    EXPECT_EQ(stats().invalidations - base.invalidations, 2u);
    // Blessed again first, so the RAM restore below has something to forget.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(stats().blessed, 0u);
}

TEST_F(KernelBlessTest, SwitchedOffByEnvironmentPrintsItsReasonOnce) {
    ::testing::internal::GetCapturedStdout();
    setenv("PSX_KERNEL_BLESS", "0", 1);
    // Environment values are cached, so the change is seen only after this reset; the boot reset
    // then makes the switch be decided anew.
    plat_env_reset_cache();
    psx_kernel_bless_reset_for_boot();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    // Asked twice so that the exact output check can show the reason is printed once.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("PSX_KERNEL_BLESS");
    plat_env_reset_cache();
    EXPECT_EQ(out, "quelvaron: kernel bless: off (PSX_KERNEL_BLESS=0)\n");
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    EXPECT_STREQ(psx_kernel_bless_off_reason(), "PSX_KERNEL_BLESS=0");
    ::testing::internal::CaptureStdout();
}

TEST_F(KernelBlessTest, OffWithoutAWindowOrInSourceMode) {
    // Equal start and end mean an empty window.
    machine_fakes::set_bios_image(0x37157331, 0x500, 0x500, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_STREQ(psx_kernel_bless_off_reason(), "image has no bless window");
    // A valid window is put back first, so the reason below can come only from source mode.
    machine_fakes::set_bios_image(0x37157331, kLo, kHi, kRom);
    machine_fakes::state().source_runtime = 1;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_STREQ(psx_kernel_bless_off_reason(), "source mode");
}

using KernelBlessDeathTest = KernelBlessTest;

// gtest runs suites whose name ends in DeathTest before the others. The fatal call is made in a
// child process, so its exit does not end the test program.
TEST_F(KernelBlessDeathTest, OversizedTableEndsTheProcess) {
    // One row more than the 16384 that fit.
    std::vector<PsxKernelBody> many(16385, PsxKernelBody{0x500, 0x500, 0x504});
    psx_bios_kernel_bodies = many.data();
    psx_bios_kernel_body_count = 16385;
    uint32_t rows = 0, capacity = 0;
    EXPECT_EQ(psx_kernel_bless_table_fits(&rows, &capacity), 0);
    EXPECT_EQ(capacity, 16384u);
    EXPECT_EXIT(
        psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1),
        "FATAL: kernel-bless table has 16385 rows; the runtime holds 16384 \\(PSX_KBLESS_MAX_ENTRIES\\)");
}

TEST_F(KernelBlessDeathTest, WindowPastTheRomEndsTheProcess) {
    // 0x7F800 + 0x1000 = 0x80800, which is 0x800 past the end of the 0x80000-byte ROM.
    machine_fakes::set_bios_image(0x37157331, 0, 0x1000, 0x7F800);
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x10), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7F800,\\+0x1000\\) exceeds the 524288-byte ROM");
}

TEST_F(DirtyRamTest, OverlayWatchGenerationsSumAndClamp) {
    overlay_watch_set_range(0x30000, 0x2000);
    psx_write_word(0x80030000, 1);
    psx_write_word(0x80031000, 1);
    psx_write_word(0x80031004, 1);
    // Each store into a watched page counts, unlike the dirty generation: one on the first page
    // and two on the second make 3.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x2000), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
    overlay_watch_clear_range(0x30000, 0x2000);
    psx_write_word(0x80030000, 1);
    // Clearing the watch stops the counting but keeps the totals, so the last store is not seen.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x2000), 3u);
    overlay_watch_invalidate_after_ram_restore();
    // A restore adds one to each of the two pages even though they are no longer watched: 3 + 2 =
    // 5.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x2000), 5u);
}

}  // namespace
