/*
 * Checks the commands that report DMA, interrupt and kernel event state by feeding records through
 * fakes and reading them back as JSON. Records go in through debug_test_on_emu, and the replies
 * show how each ring drops old entries, clamps the requested count and filters by frame. The event
 * table test instead writes words straight into fake guest RAM and lets the server decode them.
 * Sequence numbers count from the first record added, so an expected seq tells how many older
 * records have been dropped.
 */
#include "debug/server/debug_irq_dma_cmds.h"
#include "debug/server/debug_server.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_machine_diag.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class MachineDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(MachineDiag, DmaTraceKeepsTheLast16384AndClears) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dma_trace_dump\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
    debug_test_on_emu([] {
        // Frame equals the record index and the kind follows index modulo 3, so an entry's kind
        // can be worked out from its seq. Ten more records than the ring holds push out seq 0 to
        // 9.
        for (uint32_t i = 0; i < 16384 + 10; ++i)
            fake_dma_trace_add(i % 3 == 0 ? kDmaTraceStart : i % 3 == 1 ? kDmaTraceComplete : kDmaTraceDicrWrite, i);
    });
    const std::string all = debug_test_ask("\"cmd\":\"dma_trace_dump\",\"id\":2,\"count\":20000");
    // 16394 records less 16384 held leaves 10 as the oldest, and 10 % 3 is 1, hence "complete".
    EXPECT_EQ(all.rfind("{\"id\":2,\"ok\":true,\"total\":16394,\"oldest\":10,\"entries\":[{\"seq\":10,\"frame\":10,"
                        "\"kind\":\"complete\",\"ch\":2,",
                        0),
              0u);
    EXPECT_NE(all.find("],\"emitted\":16384}\n"), std::string::npos);
    const std::string three = debug_test_ask("\"cmd\":\"dma_trace_dump\",\"id\":3,\"count\":3");
    // The last three records are 16391, 16392 and 16393, with remainders 2, 0 and 1: write, start,
    // complete. They are listed oldest first. The write record carries no channel, which prints as
    // 4294967295, the unsigned form of -1.
    EXPECT_NE(three.find("[{\"seq\":16391,\"frame\":16391,\"kind\":\"write\",\"ch\":4294967295,\"words\":0,"),
              std::string::npos);
    EXPECT_NE(three.find(",{\"seq\":16392,\"frame\":16392,\"kind\":\"start\",\"ch\":2,\"words\":16,"),
              std::string::npos);
    EXPECT_NE(three.find(",{\"seq\":16393,\"frame\":16393,\"kind\":\"complete\","), std::string::npos);
    EXPECT_EQ(debug_test_count(three, "{\"seq\":"), 3);

    EXPECT_EQ(debug_test_ask("\"cmd\":\"dma_trace_clear\",\"id\":4"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dma_trace_dump\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
    // After a clear the numbering starts again, which is why the exporter below reports this
    // record as seq 0 with a total of 1.
    debug_test_on_emu([] { fake_dma_trace_add(kDmaTraceStart, 77); });
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"dma_trace_dump\",\"id\":6"), "\"frame\":77"), 1);

    // The exporter writes the same window with the register fields, no newline.
    std::FILE* file = std::tmpfile();
    debug_server_freeze_dump_dma_trace_json(file, 128);
    std::rewind(file);
    char text[1024] = "";
    // fread returns the number of bytes read, which is the index where the terminator belongs;
    // asking for one byte less than the buffer leaves room for it.
    text[std::fread(text, 1, sizeof text - 1, file)] = 0;
    std::fclose(file);
    EXPECT_EQ(std::string(text),
              "{\"total\":1,\"oldest\":0,\"entries\":[{\"seq\":0,\"frame\":77,\"kind\":\"start\",\"ch\":2,\"words\":16,"
              "\"addr\":\"0x00000000\",\"val\":\"0x00000000\",\"mask\":\"0x00000000\",\"madr\":\"0x00000000\","
              "\"bcr\":\"0x00000000\",\"chcr\":\"0x00000000\",\"dpcr\":\"0x00000000\",\"dicr_before\":\"0x00000000\","
              "\"dicr_after\":\"0x00000000\",\"i_stat_before\":\"0x00000000\",\"i_stat_after\":\"0x00000000\","
              "\"func\":\"0x00000000\",\"pc\":\"0x00000000\"}],\"emitted\":1}");
}

TEST_F(MachineDiag, WindowedRingsFilterTheLastRecordsByFrame) {
    debug_test_on_emu([] {
        for (uint32_t f = 0; f < 300; ++f) {
            fake_dma_hold_add(f);
            fake_irqctx_add(f);
        }
    });
    // An inverted frame span matches nothing but is no error, and total still counts the 300
    // records added.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dma_hold_ring\",\"id\":1,\"frame_lo\":100,\"frame_hi\":99"),
              "{\"id\":1,\"ok\":true,\"total\":300,\"entries\":[],\"emitted\":0}\n");
    // The filter picks among the last 256 records (frames 44..299) only.
    const std::string held = debug_test_ask("\"cmd\":\"dma_hold_ring\",\"id\":2,\"frame_hi\":49");
    EXPECT_NE(held.find("[{\"seq\":44,\"cycle\":0,\"frame\":44,\"held_cycles\":100,"), std::string::npos);
    // Frames 44 to 49 pass the upper bound, which makes six; frames 0 to 43 would pass too but lie
    // outside the window.
    EXPECT_NE(held.find("\"emitted\":6}\n"), std::string::npos);

    // A count of 0 is raised to 1 and selects the newest record, not the oldest.
    const std::string newest = debug_test_ask("\"cmd\":\"irqctx_ring\",\"id\":3,\"count\":0");
    EXPECT_EQ(debug_test_count(newest, "{\"seq\":"), 1);
    EXPECT_NE(newest.find("{\"seq\":299,\"cycle\":0,\"frame\":299,"), std::string::npos);
    EXPECT_NE(newest.rfind("\"emitted\":1}\n"), std::string::npos);
    // Without a count this ring lists 128 records, even though 300 were added.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"irqctx_ring\",\"id\":4"), "{\"seq\":"), 128);
}

TEST_F(MachineDiag, ImaskTraceAndStoreWatch) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"imask_trace\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
    debug_test_on_emu([] {
        // The second argument gives the direction of bit 7 (0x80): 0x08D sets it, 0x00D clears it,
        // and 0x00D to 0x00C leaves it alone. The five writes therefore hold two sets and two
        // clears.
        fake_imask_write(0x08D, 1);
        fake_imask_write(0x00D, -1);
        fake_imask_write(0x00C, 0);
        fake_imask_write(0x08C, 1);
        fake_imask_write(0x00C, -1);
    });
    const std::string cleared = debug_test_ask("\"cmd\":\"imask_trace\",\"id\":2,\"count\":4,\"only_b7c\":1");
    // The window is taken first and filtered afterwards. The last four writes are clear, no
    // change, set, clear, so count stays 4 while two entries are listed.
    EXPECT_EQ(cleared.rfind("{\"id\":2,\"ok\":true,\"bit7_sets\":2,\"bit7_clears\":2,\"total\":5,\"count\":4,", 0), 0u);
    EXPECT_EQ(debug_test_count(cleared, "{\"old\":"), 2);
    EXPECT_NE(cleared.find("{\"old\":\"0x08D\",\"new\":\"0x00D\","), std::string::npos);
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"imask_trace\",\"id\":3,\"count\":2"), "{\"old\":"), 2);

    debug_test_on_emu([] { fake_store_watch(0x1234); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"d44_ring\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"total\":1,\"entries\":[{\"seq\":0,\"frame\":0,\"old\":\"0x00000000\","
              "\"new\":\"0x00001234\",\"store_pc\":\"0x00000000\",\"dma_depth\":0,\"dma_ch\":-1,"
              "\"dma_madr\":\"0x00000000\",\"dma_bcr\":\"0x00000000\"}]}\n");
    debug_test_on_emu([] {
        // Together with the 0x1234 store this makes 33 records, one more than the reply lists, so
        // seq 0 falls out.
        for (uint32_t i = 0; i < 32; ++i) fake_store_watch(0x5000 + i);
    });
    const std::string later = debug_test_ask("\"cmd\":\"d44_ring\",\"id\":5");
    // The search must include the "new" key: 0x1234 still appears as the old value of the record
    // with seq 1.
    EXPECT_EQ(later.find("\"new\":\"0x00001234\""), std::string::npos);
    EXPECT_EQ(debug_test_count(later, "{\"seq\":"), 32);
    EXPECT_NE(later.find("[{\"seq\":1,\"frame\":0,\"old\":\"0x00001234\",\"new\":\"0x00005000\""), std::string::npos);
}

// Stores a word at a byte offset into the fake RAM, not at a guest address. The bytes are laid
// down in host order, and memcpy puts no alignment demand on the offset.
void put_word(uint32_t offset, uint32_t value) {
    std::memcpy(fake_guest_ram() + offset, &value, 4);
}

// Kept at namespace scope so the lambda can name it without a capture and so the pointer given to
// the server outlives the test body.
CPUState g_evcb_cpu{};

TEST_F(MachineDiag, EvcbSnapshotReadsTheKernelTable) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"evcb_snapshot\",\"id\":1"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
    debug_test_on_emu([] { debug_server_set_cpu(&g_evcb_cpu); });
    // RAM word 0x120 holds the table's address and 0x124 its size in bytes. The address 0x80001000
    // refers to RAM offset 0x1000, where the entries are written 28 bytes apart.
    put_word(0x120, 0x80001000);
    put_word(0x124, 0x3C0);
    for (uint32_t i = 0; i < 40; ++i) put_word(0x1000 + 28 * i, 0xF0000000 + i);
    const std::string full = debug_test_ask("\"cmd\":\"evcb_snapshot\",\"id\":2");
    EXPECT_NE(full.find("\"seq\":18446744073709551615,"), std::string::npos);
    // 960 / 28 gives 34 whole entries, which the snapshot cuts to 32; the byte total is still
    // reported uncut. Entry 31 is thus the last one listed, with class 0xF000001F.
    EXPECT_NE(full.find("\"tag\":\"entry\",\"evcb_base\":\"0x80001000\",\"evcb_total_bytes\":960,\"entry_count\":32,"),
              std::string::npos);
    EXPECT_EQ(debug_test_count(full, "{\"i\":"), 32);
    EXPECT_NE(full.find("{\"i\":31,\"class\":\"0xF000001F\","), std::string::npos);

    // One byte short of a 28-byte entry: the division rounds down, so no partial entry is read.
    put_word(0x124, 27);
    const std::string none = debug_test_ask("\"cmd\":\"evcb_snapshot\",\"id\":3");
    EXPECT_NE(none.find("\"entry_count\":0,"), std::string::npos);
    EXPECT_EQ(debug_test_count(none, "{\"i\":"), 0);

    // The snapshots taken above do not count as walks, so the totals are still 0.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"evcb_walk_stats\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
              "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"evcb_walk_dump\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}\n\n");
}

TEST_F(MachineDiag, VsyncQueryAppliesOnlyZeroOrOne) {
    // Neither 2 nor -1 reaches the setter; the reply is still ok and reports the unchanged state.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"vsync_query_hle\",\"id\":1,\"enable\":2,\"horizon\":-1"),
              "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    EXPECT_TRUE(fake_vsync_hle_calls().empty());
    debug_test_ask("\"cmd\":\"vsync_query_hle\",\"id\":2,\"enable\":1,\"horizon\":0,\"extra\":1");
    // The fake logs its calls in order, so this fixes the order of the setters as well as their
    // values.
    EXPECT_EQ(fake_vsync_hle_calls(), (std::vector<std::string>{"enabled 1", "horizon 0", "extra 1"}));
}

}  // namespace
