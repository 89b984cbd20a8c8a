/*
 * Checks the tags that mark single GPU packets in guest RAM for special placement. A writer takes
 * the address of a node header, and the tag is looked up later by the address of the packet's
 * first command word, four bytes on. The tests cover how long a tag lives, which one gives way
 * when a run of slots is full, which headers are refused, how reused memory is noticed and how a
 * render pass restores the tags. Most set s_frame_count and the source address directly; one draws
 * packets and checks the resulting rectangles.
 */
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

class WsTagsTest : public WsTest {
  protected:
    // Answers each guest read made while tagging with the same value, so no node has to be laid
    // out in memory.
    static uint32_t anchor_word(uint32_t) { return 40; }

    // A sprite tag (unhashed) on the node header at header.
    static void sprite_tag(uint32_t header) {
        CPUState cpu{};
        cpu.gpr[4] = header;
        cpu.read_word = anchor_word;
        psx_ws_sprite_tag(&cpu);
    }

    // Is the packet whose command word is at source tagged?
    static int tagged_at(uint32_t source) {
        // Stands in for the DMA delivering the packet: the lookup takes its address from here, and
        // no command is executed.
        g_gpu.gp0_cmd_source_addr = source;
        return psx_ws_prim_is_tagged();
    }
};

TEST_F(WsTagsTest, TagLivesForItsFrameAndTheTwoAfter) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    s_frame_count = 10;
    sprite_tag(0x80010000u);
    // Asking does not renew a tag: it is queried in frame 12 and is still gone in frame 13.
    for (uint64_t f : {10, 11, 12}) {
        s_frame_count = f;
        EXPECT_EQ(tagged_at(0x80010004u), 1) << f;
    }
    s_frame_count = 13;
    EXPECT_EQ(tagged_at(0x80010004u), 0);
}

TEST_F(WsTagsTest, NinthKeyOnOneHomeSlotReplacesLastStaleOrSlotZero) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    // Headers 4096 words (16,384 bytes) apart share one home slot, and a run of eight slots serves
    // them all.
    auto header = [](int i) { return 0x80000100u + static_cast<uint32_t>(i) * 4096u * 4u; };
    s_frame_count = 100;
    for (int i = 0; i < 8; ++i) sprite_tag(header(i));
    sprite_tag(header(8));  // every slot fresh: slot 0 goes
    EXPECT_EQ(tagged_at(header(0) + 4), 0);
    EXPECT_EQ(tagged_at(header(8) + 4), 1);
    EXPECT_EQ(tagged_at(header(7) + 4), 1);

    // Tags written in frame 100 live through 102, so at 103 the whole run is stale: header 8 in
    // slot 0 and headers 1 to 7 behind it.
    s_frame_count = 103;    // all stale now
    sprite_tag(header(0));  // goes to the last stale slot of the run
    s_frame_count = 103;
    EXPECT_EQ(tagged_at(header(0) + 4), 1);
    g_gpu.gp0_cmd_source_addr = header(7) + 4;
    // Turning the frame back to 101 makes surviving tags of frame 100 fresh again. Header 7 held
    // the last slot and is gone, while header 6 still answers, so a stale tag was replaced, not
    // the first slot.
    s_frame_count = 101;  // would still be fresh had it survived
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(tagged_at(header(6) + 4), 1);
}

TEST_F(WsTagsTest, BadHeadersAreRefusedByEveryWriter) {
    widen(16, 9, 2);
    const uint32_t good = 0x80003000u;
    put_packet(good & 0x1FFFFFFFu, {0x64808080u, vertex(0, 0), 0, 0x00100010u});
    using Writer = int (*)(uint32_t);
    // The lambdas fill in each writer's extra arguments, so writers with different signatures can
    // share one loop.
    const Writer writers[] = {
        [](uint32_t h) { return gpu_ws_tag_screen_prim(h, 0); },
        [](uint32_t h) { return gpu_ws_tag_tiled_strip(h, 0, 16, 16); },
        [](uint32_t h) { return gpu_ws_tag_stretched_prim(h, 0, 10, 0, 320); },
        [](uint32_t h) { return gpu_ws_tag_hud_prim(h, 1); },
        [](uint32_t h) { return gpu_ws_tag_hud_prim_projected(h, -1); },
        [](uint32_t h) { return gpu_ws_tag_black_reveal_rect(h); },
        [](uint32_t h) { return gpu_ws_tag_repeat_rect(h, 32); },
        [](uint32_t h) { return gpu_ws_tag_feedback_rect(h); },
    };
    for (size_t i = 0; i < std::size(writers); ++i) {
        EXPECT_EQ(writers[i](good), 1) << i;
        // Word-aligned but outside RAM, and its packet address, header + 4, would wrap round to 0.
        EXPECT_EQ(writers[i](0xFFFFFFFCu), 0) << i;
        EXPECT_EQ(writers[i](good + 2), 0) << i;
    }
    // The two mask-quad writers get a packet of their own, a flat four-point polygon, in place of
    // the rectangle used above.
    put_packet(0x3100, {0x28000000u, vertex(0, 0), vertex(8, 0), vertex(0, 8), vertex(8, 8)});
    EXPECT_EQ(gpu_ws_tag_screen_mask_quad(0x80003100u), 1);
    EXPECT_EQ(gpu_ws_tag_screen_mask_quad(0x80003102u), 0);
    EXPECT_EQ(gpu_ws_tag_radial_screen_mask_quad(0x80003100u, 2.0f), 1);
    EXPECT_EQ(gpu_ws_tag_radial_screen_mask_quad(0xFFFFFFFCu, 2.0f), 0);
}

TEST_F(WsTagsTest, ReusedAddressWithOtherWordsIsAGuardMismatch) {
    widen(16, 9, 1);
    open_draw_area();
    // The tag is made through the 0x80004000 alias while the packet runs from physical 0x4004; the
    // two must still meet.
    const uint32_t source = put_packet(0x4000, {0x60FFFFFFu, vertex(300, 10), 0x00080010u});
    ASSERT_EQ(gpu_ws_tag_hud_prim(0x80004000u, 1), 1);
    // The counters run on across tests, so only the difference between two readings says anything.
    WsTagStats before{};
    gpu_ws_get_tag_stats(&before, nullptr);
    run_from(source, {0x60FFFFFFu, vertex(300, 10), 0x00080010u});
    // Only the position word differs from the tagged packet. The address alone would still match,
    // so the tag has to compare the words as well.
    run_from(source, {0x60FFFFFFu, vertex(100, 10), 0x00080010u});  // rewritten in place
    WsTagStats after{};
    gpu_ws_get_tag_stats(&after, nullptr);
    EXPECT_GE(after.hit - before.hit, 1u);
    EXPECT_GE(after.guard_mismatch - before.guard_mismatch, 1u);
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 2u);
    // The distance to the anchor shrinks like the width: 320 - (320 - 300) x 3/4 = 305, and 16 x
    // 3/4 = 12.
    EXPECT_EQ(rects[0].args[0], 305);  // right anchor at 320, 16 x 3/4 wide
    EXPECT_EQ(rects[0].args[2], 12);
    EXPECT_EQ(rects[1].args[0], 100);  // unmatched: drawn as the game placed it
}

TEST_F(WsTagsTest, HashedScreenTagMatchesOnlyInSqueezeMode) {
    const uint32_t words[] = {0x2C808080u, vertex(0, 0), 0, vertex(8, 0), 0, vertex(0, 8),
                              0,           vertex(8, 8), 0};
    put_packet(0x5000,
               {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]});
    for (int mode : {1, 2}) {
        widen(16, 9, mode);
        ASSERT_EQ(gpu_ws_tag_screen_prim(0x80005000u, 160), 1);
        // Nothing is drawn here, so the command buffer and its length are filled by hand; the
        // tag's hash is checked against these nine words.
        std::copy(std::begin(words), std::end(words), g_gpu.gp0_cmd_buf);
        g_gpu.gp0_words_needed = 9;
        // The writer accepts the tag in both modes; what differs is whether the lookup honours it.
        EXPECT_EQ(tagged_at(0x80005004u), mode == 1 ? 1 : 0) << mode;
    }
}

TEST_F(WsTagsTest, RenderPassPutsTheFramesTagsBack) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    s_frame_count = 40;
    sprite_tag(0x80020000u);
    // Has to come before the clearing, since the tags present now are the ones that the restore
    // brings back.
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_ws_clear_tags();      // the pass's own frame ...
    sprite_tag(0x80030000u);  // ... tags other packets
    EXPECT_EQ(tagged_at(0x80020004u), 0);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(tagged_at(0x80020004u), 1);
    // The restore replaces the tags instead of merging them, so the one made during the pass is
    // gone.
    EXPECT_EQ(tagged_at(0x80030004u), 0);
}

}  // namespace
