/*
 * Checks the prepass that walks a GPU linked list before it is drawn, collects HUD items from the
 * front rank and groups them for the squeeze. OrderingTable builds such a list in guest RAM. Tests
 * then run the prepass alone, or dma_walk, which repeats the full sequence of begin, prepass,
 * validation, drawing and end. Item counts, reject and stale counters, recorded draws and the JSON
 * report show the outcome.
 */
#include <cstring>
#include <vector>

#include "runtime/gpu/widescreen/ws_test_support.h"

namespace {

// An ordering table in guest RAM: empty slots at slot_base (rank 0 is the
// first), packets linked behind the slots they belong to.
class OrderingTable {
  public:
    explicit OrderingTable(uint32_t base) : next_(base) {}
    // Adds a node of words after the previous one; returns its address.
    uint32_t node(std::vector<uint32_t> words) {
        const uint32_t at = next_;
        nodes_.push_back({at, std::move(words)});
        // Steps over the header and the words and leaves 16 spare bytes, so nodes do not touch: a
        // three-word box takes 32 bytes.
        next_ += 4u * static_cast<uint32_t>(nodes_.back().words.size() + 1) + 16;
        return at;
    }
    // A node without words has a count of 0 in its header and marks the start of a new rank.
    uint32_t slot() { return node({}); }
    // Writes the list to guest memory; returns the start address.
    uint32_t write() {
        for (size_t i = 0; i < nodes_.size(); ++i) {
            // The low 24 bits link to the next node and 0xFFFFFF ends the list; the word count
            // goes in the top byte.
            const uint32_t link = i + 1 < nodes_.size() ? nodes_[i + 1].at : 0xFFFFFFu;
            guest_write_word(nodes_[i].at, (static_cast<uint32_t>(nodes_[i].words.size()) << 24) | link);
            for (size_t k = 0; k < nodes_[i].words.size(); ++k)
                guest_write_word(nodes_[i].at + 4 + 4 * static_cast<uint32_t>(k), nodes_[i].words[k]);
        }
        // Needs at least one node, since front() on an empty vector is undefined.
        return nodes_.front().at;
    }

  private:
    struct Node {
        uint32_t at;
        std::vector<uint32_t> words;
    };
    uint32_t next_;
    std::vector<Node> nodes_;
};

class WsPrepassTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        widen(16, 9, 1);
        gpu_ws_set_auto_ui_squash(1);
        open_draw_area();
    }
    static std::vector<uint32_t> box(int x, int y, int w, int h) {
        return {0x60FFFFFFu, GpuTest::vertex(x, y),
                static_cast<uint32_t>(w) | (static_cast<uint32_t>(h) << 16)};
    }
    // Walks the list the way the DMA controller reports it.
    static void dma_walk(uint32_t start) {
        gpu_ws_begin_linked_list();
        // The prepass must see the whole list before the first word is drawn, as a group's anchor
        // depends on items further down the list.
        gpu_ws_prepass_linked_list(start);
        for (uint32_t a = start;;) {
            const uint32_t header = psx_read_word(a);
            // Header and node are validated before their words go out, so a packet changed since
            // the prepass is caught before it is drawn with an old anchor.
            gpu_ws_validate_linked_list_header(a, header);
            gpu_ws_validate_linked_list_node(a, header >> 24);
            gpu_set_gp0_linked_list_node(a, header >> 24);
            for (uint32_t i = 0; i < (header >> 24); ++i) {
                // The address is set for each word, which ties a primitive to the guest packet
                // that the prepass recorded.
                gpu_set_gp0_source(a + 4 + 4 * i);
                gpu_write_gp0(psx_read_word(a + 4 + 4 * i));
            }
            if ((header & 0xFFFFFF) == 0xFFFFFF) break;
            a = header & 0xFFFFFF;
        }
        gpu_ws_end_linked_list();
    }
};

TEST_F(WsPrepassTest, FrontRankOfLinesGivesNoItems) {
    OrderingTable ot(0x10000);
    ot.slot();
    ot.node(box(300, 10, 16, 8));
    ot.slot();
    ot.node({0x40FFFFFFu, vertex(0, 0), vertex(50, 50)});
    gpu_ws_prepass_linked_list(ot.write());
    // The front rank is the last slot with packets. It holds just a line, rejected by its opcode,
    // and the box in the rank before is not used in its place.
    EXPECT_EQ(gpu_ws_prepass_item_count(), 0);
    EXPECT_EQ(gpu_ws_prepass_reject("opcode"), 1u);
}

TEST_F(WsPrepassTest, FullWidthBarIsTooBig) {
    OrderingTable ot(0x10000);
    ot.slot();
    ot.node(box(2, 200, 316, 20));
    ot.node(box(280, 10, 30, 10));
    gpu_ws_prepass_linked_list(ot.write());
    // The bar covers 316 of 320 pixels and is rejected, while the 30-pixel box in the same rank
    // still counts.
    EXPECT_EQ(gpu_ws_prepass_reject("too_big"), 1u);
    EXPECT_EQ(gpu_ws_prepass_item_count(), 1);
}

TEST_F(WsPrepassTest, HudItemsAreSqueezedAboutTheirGroup) {
    OrderingTable ot(0x10000);
    ot.slot();
    ot.node({0x20FFFFFFu, vertex(0, 0), vertex(200, 100), vertex(0, 200)});  // world, rank 0
    ot.slot();
    ot.node(box(290, 10, 20, 10));
    // A HUD triangle wider than half the display, inside the box around it.
    ot.node(box(100, 150, 200, 40));
    ot.node({0x20FFFFFFu, vertex(110, 160), vertex(290, 160), vertex(110, 180)});
    dma_walk(ot.write());
    EXPECT_EQ(gpu_ws_prepass_item_count(), 3);
    const auto rects = backend_calls_named("draw_flat_rect");
    ASSERT_EQ(rects.size(), 2u);
    // 320 - 30 x 3/4 is 297.5, drawn at 297, and the width 20 becomes 15.
    EXPECT_EQ(rects[0].args[0], 297);  // right third: about 320
    EXPECT_EQ(rects[0].args[2], 15);
    const auto tris = backend_calls_named("draw_flat_triangle");
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0].args[0], 0);  // the world is left alone
    // The HUD triangle is squeezed about 160: 130 x 3/4, rounded, is 98, so its second vertex
    // lands at 258.
    EXPECT_EQ(tris[1].args[2], 160 + (3 * (290 - 160) + 2) / 4);
}

TEST_F(WsPrepassTest, RewrittenHudPacketInvalidatesThePrepass) {
    OrderingTable ot(0x10000);
    ot.slot();
    const uint32_t hud = ot.node(box(290, 10, 20, 10));
    const uint32_t start = ot.write();
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(start);
    ASSERT_EQ(gpu_ws_prepass_item_count(), 1);
    guest_write_word(hud + 8, 0x00080010u);  // the game rewrites the size
    // Read just before the walk, since the counter may already hold earlier events.
    const uint64_t before = gpu_ws_prepass_stale_reason(5);
    for (uint32_t a = start;;) {
        const uint32_t header = psx_read_word(a);
        gpu_ws_validate_linked_list_header(a, header);
        gpu_ws_validate_linked_list_node(a, header >> 24);
        if ((header & 0xFFFFFF) == 0xFFFFFF) break;
        a = header & 0xFFFFFF;
    }
    EXPECT_EQ(gpu_ws_prepass_stale_reason(5), before + 1);
    // One stale packet drops the whole item list, not just that item.
    EXPECT_EQ(gpu_ws_prepass_item_count(), 0);
}

TEST_F(WsPrepassTest, ThirtyTwoItemsMakeTheListDense) {
    for (int n : {31, 32}) {
        OrderingTable ot(0x20000);
        ot.slot();
        // 4 x 4 boxes in columns of 8 pixels, with 30 pixels between rows, so that no two
        // coincide.
        for (int i = 0; i < n; ++i) ot.node(box(8 * (i % 8) + (i / 8) * 80, 10 + 30 * (i / 8), 4, 4));
        gpu_ws_prepass_linked_list(ot.write());
        ASSERT_EQ(gpu_ws_prepass_item_count(), n);
        // Starting values that differ from the expected results, so a call that writes nothing is
        // noticed.
        int32_t dense = -1, rank = -2;
        gpu_ws_prepass_debug(&dense, &rank);
        EXPECT_EQ(dense, n == 32 ? 1 : 0) << n;
        EXPECT_EQ(rank, 0);
        char json[65536];
        psx_ws_ui_groups_json(json, sizeof(json));
        EXPECT_NE(std::strstr(json, n == 32 ? "\"dense\":1" : "\"dense\":0"), nullptr);
        if (n == 32) {
            // The dense list falls back to the display centre as anchor.
            EXPECT_NE(std::strstr(json, "\"anchor\":160"), nullptr);
        }
    }
}

TEST_F(WsPrepassTest, SharedSplitScreenItemIsDrawnInEachHalf) {
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_recent_left_age = split_recent_right_age = 2;
    OrderingTable ot(0x10000);
    ot.slot();
    ot.node(box(150, 10, 20, 8));  // straddles the centre
    ot.node(box(290, 10, 20, 8));
    dma_walk(ot.write());
    const auto rects = backend_calls_named("draw_flat_rect");
    // The item across the centre is drawn twice and the other once. The shared one is squeezed
    // first, 160 - 10 x 3/4 = 152.5, taken as 152, and then moved by 80 to either side.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].args[0], 152 - 80);  // squeezed about 160, centred in the left half
    EXPECT_EQ(rects[1].args[0], 152 + 80);  // and in the right half
    EXPECT_EQ(rects[0].args[2], 15);
    EXPECT_EQ(rects[2].args[0], 297);  // not shared: drawn once
}

TEST_F(WsPrepassTest, JsonStaysInsideTheBuffer) {
    OrderingTable ot(0x10000);
    ot.slot();
    for (int i = 0; i < 10; ++i) ot.node(box(10 * i, 10, 4, 4));
    gpu_ws_prepass_linked_list(ot.write());
    char full[8192];
    const int n = psx_ws_ui_groups_json(full, sizeof(full));
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(full));
    for (int size : {1, 2, 17, 100, 250, 300}) {
        // Eight extra bytes of Z follow the stated size, so a write at index size or just past it
        // lands in the vector and the first is detected.
        std::vector<char> small(static_cast<size_t>(size) + 8, 'Z');
        const int m = psx_ws_ui_groups_json(small.data(), size);
        EXPECT_LE(m, size - 1) << size;
        EXPECT_EQ(small[static_cast<size_t>(m)], '\0') << size;
        EXPECT_EQ(small[static_cast<size_t>(size)], 'Z') << size;
        // Cut reports are compared as a prefix of the full one. At 300 the list is closed early,
        // so the text differs from the full report.
        if (size <= 250) {
            EXPECT_EQ(std::strncmp(small.data(), full, static_cast<size_t>(m)), 0) << size;
        }
    }
    // Room for the header but not for an item: the list is closed empty.
    char mid[300];
    const int m = psx_ws_ui_groups_json(mid, sizeof(mid));
    // The last 10 characters are exactly the closed empty list, so the report stays well formed
    // when no item fits.
    EXPECT_EQ(std::string(mid, static_cast<size_t>(m)).substr(static_cast<size_t>(m) - 10), "\"items\":[]");
}

}  // namespace
