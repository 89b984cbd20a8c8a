/*
 * Checks the debug commands about the disc drive: choosing a disc, switching load speed-ups, and
 * reading back histories of commands, sectors, register traces, timings and DMA transfers. Lambdas
 * run by debug_test_on_emu add records through the fakes, and the queries that follow narrow them
 * by count, tail, frame or block range. Histories differ in direction, some newest first and some
 * oldest first, so many checks are about order. Later steps in a test rely on the records and
 * settings left by earlier ones.
 */
#include "debug/server/debug_cdrom_cmds.h"
#include "tests/debug/server/debug_test_client.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "tests/fakes/debug/fake_debug_disc.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class DiscDiag : public ::testing::Test {
protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(DiscDiag, DiscSelectNeedsARosterAndEscapesItsPaths) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":1,\"n\":2"),
              "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    debug_test_on_emu([] { fake_set_disc_roster({"discs/one.cue", "discs/t\"w\\o\x01.cue"}); });
    // Without n the command only reports. It leaves no event in the tray log, which ends up with
    // three entries for the other three requests.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"count\":2,\"selected\":1,\"discs\":[\"discs/one.cue\","
              "\"discs/t\\\"w\\\\o\\u0001.cue\"],\"has_disc\":true,\"sectors\":1000,\"tracks\":1}\n");
    // Discs are numbered from 1, so 3 is out of range for a roster of two. The selection stays at
    // 1, yet the attempt is logged.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":3,\"n\":3").rfind(
                  "{\"id\":3,\"ok\":false,\"count\":2,\"selected\":1,", 0),
              0u);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_select\",\"id\":4,\"n\":2").rfind(
                  "{\"id\":4,\"ok\":true,\"count\":2,\"selected\":2,", 0),
              0u);
    // Reinserting keeps the chosen disc, so its event goes from 2 to 2 with a requested value of
    // 0.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cd_reinsert\",\"id\":5"), "{\"id\":5,\"ok\":true,\"has_disc\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"disc_tray_log\",\"id\":6"),
              "{\"id\":6,\"ok\":true,\"total\":3,\"events\":["
              "{\"seq\":0,\"cycle\":0,\"origin\":\"debug_select\",\"requested\":3,\"from\":1,\"to\":1,"
              "\"result\":\"out_of_range\",\"rewind_dropped\":0},"
              "{\"seq\":1,\"cycle\":0,\"origin\":\"debug_select\",\"requested\":2,\"from\":1,\"to\":2,\"result\":\"ok\","
              "\"rewind_dropped\":0},"
              "{\"seq\":2,\"cycle\":0,\"origin\":\"debug_reinsert\",\"requested\":0,\"from\":2,\"to\":2,\"result\":\"ok\","
              "\"rewind_dropped\":0}]}\n");
}

TEST_F(DiscDiag, LoadSwitches) {
    // Too large a rate is cut to 4096. The exact comparison also fixes the two newlines that end
    // this reply, where others have one.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":100000"),
              "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
    // A negative rate leaves the reported limit at 4096.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_instant_rate\",\"id\":2,\"n\":-3"),
              "{\"id\":2,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"turbo_loads\",\"id\":3,\"n\":1"),
              "{\"id\":3,\"ok\":true,\"enabled\":1,\"load_active\":0,\"game_started\":1,\"turbo_frames\":0}\n\n");
    // Unlike n 1 for turbo_loads above, n 2 does not switch the sink on.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"turbo_audio_sink\",\"id\":4,\"n\":2"),
              "{\"id\":4,\"ok\":true,\"enabled\":0,\"active\":0,\"discarded_spu_frames\":0}\n\n");
}

TEST_F(DiscDiag, HistoriesAndTheLastSector) {
    debug_test_on_emu([] {
        // Commands 0x10 to 0x19 land on frames 0 to 9, and the timing records get blocks 100 to
        // 109, so a seq can be worked out from any of these values.
        for (uint32_t i = 0; i < 10; ++i) {
            fake_cdrom_command_add(static_cast<uint8_t>(0x10 + i), i);
            fake_cdrom_timing_add(100 + i);
        }
    });
    // A count of 1 picks the newest record: seq 9, whose command is 0x10 + 9 = 0x19.
    const std::string latest = debug_test_ask("\"cmd\":\"cdrom_command_history\",\"id\":1,\"count\":1");
    EXPECT_EQ(latest.rfind("{\"id\":1,\"ok\":true,\"total\":10,\"oldest\":0,\"entries\":[{\"seq\":9,\"cycle\":0,"
                           "\"frame\":9,\"kind\":\"exec\",\"cmd\":\"0x19\",\"param_count\":3,"
                           "\"params\":[\"0x00\",\"0x00\",\"0x22\"],",
                           0),
              0u);
    EXPECT_NE(latest.find("\"response\":[]}],\"emitted\":1}\n"), std::string::npos);
    // Both frame bounds are included, so 3 to 4 gives two records.
    const std::string window = debug_test_ask("\"cmd\":\"cdrom_command_history\",\"id\":2,\"frame_lo\":3,\"frame_hi\":4");
    EXPECT_LT(window.find("\"seq\":4,"), window.find("\"seq\":3,"));  // newest first
    EXPECT_NE(window.find("\"emitted\":2}"), std::string::npos);

    debug_test_on_emu([] {
        // The first block is 0x16, which is 22; the others are decimal 16, 17 and 16. The mix
        // tells a hex query from a decimal one.
        for (uint32_t lba : {0x16u, 16u, 17u, 16u}) fake_cdrom_sector_add(lba);
    });
    // A quoted number is read as hex, so "16" finds block 22 at seq 0 only. Read as decimal it
    // would find two records, seq 1 and seq 3.
    const std::string hex16 = debug_test_ask("\"cmd\":\"cdrom_sector_history\",\"id\":7,\"lba\":\"16\"");
    EXPECT_EQ(debug_test_count(hex16, "{\"seq\":"), 1);
    EXPECT_NE(hex16.find("[{\"seq\":0,\"lba\":22,\"size\":2048,"), std::string::npos);
    EXPECT_NE(hex16.find("\"bytes_len\":4,\"hex\":\"16171819\"}],\"emitted\":1}"), std::string::npos);
    // Like the command history, this one lists the newest sector first.
    const std::string newest = debug_test_ask("\"cmd\":\"cdrom_sector_history\",\"id\":8,\"count\":2");
    EXPECT_LT(newest.find("\"seq\":3,"), newest.find("\"seq\":2,"));
    EXPECT_EQ(debug_test_count(newest, "{\"seq\":"), 2);

    debug_test_on_emu([] {
        // The letter Q has no name of its own and is printed as unknown, while s becomes
        // sector_skip. All four records carry frame 5, so the later query with frame_hi 4 finds
        // none.
        for (char kind : {'W', 'R', 'Q', 's'}) fake_cdrom_trace_add(kind, 5);
    });
    // The count again picks the newest two, but the trace lists them oldest first: seq 2, then seq
    // 3.
    const std::string trace = debug_test_ask("\"cmd\":\"cdrom_trace_dump\",\"id\":9,\"count\":2");
    EXPECT_EQ(trace.rfind("{\"id\":9,\"ok\":true,\"total\":4,\"oldest\":0,\"entries\":[{\"seq\":2,\"kind\":\"unknown\","
                          "\"addr\":\"0x1F801801\",",
                          0),
              0u);
    EXPECT_NE(trace.find(",{\"seq\":3,\"kind\":\"sector_skip\","), std::string::npos);
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"cdrom_trace_dump\",\"id\":10,\"frame_hi\":4"), "{\"seq\":"), 0);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_trace_clear\",\"id\":11"), "{\"id\":11,\"ok\":true}\n");
    EXPECT_NE(debug_test_ask("\"cmd\":\"cdrom_trace_dump\",\"id\":12").find("\"total\":0,"), std::string::npos);

    // A tail of 0 still gives one record, the newest, with block 100 + 9 = 109.
    const std::string tail = debug_test_ask("\"cmd\":\"cdrom_timing_dump\",\"id\":3,\"tail\":0");
    EXPECT_EQ(tail, "{\"id\":3,\"ok\":true,\"total\":10,\"entries\":[\n{\"seq\":9,\"lba\":109,\"frame\":0,\"due\":0,"
                    "\"buffer\":0,\"irq_arm\":0,\"intc\":0,\"data\":1,\"dma\":0,\"pended\":0,\"lost\":0,\"irq_armed\":0,"
                    "\"intc_seen\":1}\n]}\n\n");
    // Bare numbers are decimal here and both bounds count, so blocks 102, 103 and 104 match.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"cdrom_timing_dump\",\"id\":4,\"lba_lo\":102,\"lba_hi\":104"),
                               "{\"seq\":"),
              3);

    // Only two bytes remain from offset 2046 in a sector of 2048, so len drops from 8 to 2. The
    // bytes are the low halves of their offsets: 0x7FE gives fe and 0x7FF gives ff.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_sector_dump\",\"id\":5,\"offset\":2046,\"len\":8"),
              "{\"id\":5,\"ok\":true,\"current\":{\"available\":1,\"read_pos\":24,\"size\":2048},\"last\":{\"lba\":22,"
              "\"size\":2048,\"frame\":7,\"mode\":\"0x02\",\"have_raw\":0},\"offset\":2046,\"len\":2,\"hex\":\"feff\"}\n");
    // An offset past the end gives a len of 0 and empty hex.
    EXPECT_NE(debug_test_ask("\"cmd\":\"cdrom_sector_dump\",\"id\":6,\"offset\":5000").find("\"len\":0,\"hex\":\"\"}"),
              std::string::npos);
}

TEST_F(DiscDiag, ReadLogSkipsLoadsWithoutAnLbaAndStopsAtMaxEntries) {
    debug_test_on_emu([] {
        // The load with block -1 is left out of the entries but still counts in total and count,
        // both 6. It also takes its place in the destinations, which step by 0x800: block 21 is
        // the third load and goes to 0x80101000.
        for (int32_t lba : {20, -1, 21, 22, 23, 24}) fake_cd_read_log_add(lba);
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cd_read_log\",\"id\":1,\"max_entries\":3"),
              "{\"id\":1,\"ok\":true,\"total\":6,\"count\":6,\"entries\":[\n{\"lba\":20,\"dest\":\"0x80100000\","
              "\"size\":2048}\n,{\"lba\":21,\"dest\":\"0x80101000\",\"size\":2048}\n,{\"lba\":22,\"dest\":\"0x80101800\","
              "\"size\":2048}\n]}\n\n");
    // The newest three loads are blocks 22, 23 and 24, and the lower bound keeps only the last.
    EXPECT_EQ(debug_test_count(debug_test_ask("\"cmd\":\"cd_read_log\",\"id\":2,\"tail\":3,\"lba_lo\":24"), "\"lba\":"),
              1);
    debug_test_on_emu([] { fake_cdrom_command_add(1, 0); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_command_history_clear\",\"id\":3"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_NE(debug_test_ask("\"cmd\":\"cdrom_command_history\",\"id\":4").find("\"total\":0,"), std::string::npos);
}

TEST_F(DiscDiag, ControllerStateInItsPrintedOrderAndNoOverwrites) {
    debug_test_on_emu([] {
        // Zeroed first, so a field not set below prints as 0. Most fields get a telling value, to
        // show which one feeds which key.
        CdromDebugSnapshot c{};
        c.trace_seq = 77;
        c.disc_readable = 1;
        c.index_reg = 1;
        c.stat = 0x22;
        c.request = 0x80;
        c.irq_enable = 0x1F;
        c.irq_flag = 3;
        c.mode = 0xA0;
        c.param_count = 2;
        c.response_read = 1;
        c.response_count = 4;
        // The reply calls the fifo fields sector_available, sector_read_pos and sector_size.
        c.fifo_has_data = 1;
        c.fifo_pos = 24;
        c.fifo_size = 2340;
        c.reading = 1;
        c.cur_min = 0;
        c.cur_sec = 2;
        c.cur_sect = 16;
        c.read_cmd = 0x06;
        // The unsigned field must be printed as signed; otherwise the reply would show 4294967096.
        c.read_delay = 0xFFFFFF38;  // -200: overdue
        c.read_hold_cycles = 5000;
        c.read_hold_events = 3;
        c.int1_pended = 7;
        c.int1_lost = 1;
        c.pending_dataready = 1;
        c.consumer_waits = 2;
        c.consumer_wait_cycles = 900;
        c.ring_starved = 4;
        c.ring_dropped = 5;
        c.filter_file = 1;
        c.filter_channel = 2;
        c.muted = 1;
        c.setloc_min = 0;
        c.setloc_sec = 2;
        // Printed as it is stored: 0x10 appears as 16 in seek_msf, with no BCD decoding, which
        // would give 10.
        c.setloc_sect = 0x10;
        c.pending_cmd = 0x1B;
        c.pending_active = 1;
        c.pending_in = 600;
        // Printed as phase, next to pending_in, which is printed as delay.
        c.pending_second = 1;
        // All bits set is printed as block -1.
        c.last_block = 0xFFFFFFFF;  // none yet
        c.last_size = 2048;
        c.last_frame = 9;
        c.last_mode = 0x80;
        c.last_raw = 1;
        c.i_stat = 0x4;
        fake_cdrom_snapshot_set(c);
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cdrom_state\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"seq\":77,\"has_disc\":1,\"index\":1,\"stat\":\"0x22\",\"request\":\"0x80\","
              "\"irq_enable\":\"0x1F\",\"irq_flag\":\"0x03\",\"mode\":\"0xA0\",\"param_count\":2,\"response_read\":1,"
              "\"response_count\":4,\"sector_available\":1,\"sector_read_pos\":24,\"sector_size\":2340,\"reading\":1,"
              "\"read_msf\":[0,2,16],\"read_cmd\":\"0x06\",\"read_delay\":-200,\"read_hold_cycles\":5000,"
              "\"read_hold_events\":3,\"int1_pended\":7,\"int1_lost\":1,\"int1_pending_now\":1,"
              "\"accel_consumer_waits\":2,\"accel_consumer_wait_cycles\":900,\"ring_starved\":4,\"ring_dropped\":5,"
              "\"filter_file\":1,\"filter_channel\":2,\"muted\":1,\"seek_msf\":[0,2,16],\"pending\":{\"cmd\":\"0x1B\","
              "\"active\":1,\"delay\":600,\"phase\":1},\"last_sector\":{\"lba\":-1,\"size\":2048,\"frame\":9,"
              "\"mode\":\"0x80\",\"have_raw\":1},\"i_stat\":\"0x00000004\"}\n");
    // With no overwrite recorded, first and last are still present and filled with zeros, so a
    // reader need not test for missing keys.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"cd_overwrite\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
              "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n");
}

TEST_F(DiscDiag, DmaHistoryStartsAtTheOldestUnlessAskedForTheNewest) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dma_cdrom_history\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
    debug_test_on_emu([] {
        // Seq 0 to 4 get frames 10 to 14 and blocks 20 to 24.
        for (uint32_t i = 0; i < 5; ++i) fake_dma_cd_transfer_add(10 + i, static_cast<int32_t>(20 + i));
    });
    const std::string oldest = debug_test_ask("\"cmd\":\"dma_cdrom_history\",\"id\":2,\"count\":1");
    // The fake's words start at the block times 16: 20 * 16 = 320 = 0x140. Four words of four
    // bytes move the read position from 0 to 16, and with only four moved, the first and last
    // words are the same.
    EXPECT_EQ(oldest,
              "{\"id\":2,\"ok\":true,\"total\":5,\"oldest\":0,\"entries\":[{\"seq\":0,\"frame_start\":10,"
              "\"frame_end\":10,\"start_addr\":\"0x00000000\",\"final_addr\":\"0x00000000\",\"requested_words\":4,"
              "\"moved_words\":4,\"bcr\":\"0x00000000\",\"chcr\":\"0x00000000\",\"dpcr\":\"0x00000000\","
              "\"dicr_start\":\"0x00000000\",\"dicr_end\":\"0x00000000\",\"i_stat_start\":\"0x00000000\","
              "\"i_stat_end\":\"0x00000000\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"lba\":20,"
              "\"sector_size\":2048,\"sector_read_pos_start\":0,\"sector_read_pos_end\":16,\"mode\":\"0x00\","
              "\"sector_available_start\":1,\"sector_available_end\":1,\"completed\":1,"
              "\"first_words\":[\"0x00000140\",\"0x00000141\",\"0x00000142\",\"0x00000143\"],"
              "\"last_words\":[\"0x00000140\",\"0x00000141\",\"0x00000142\",\"0x00000143\"]}],\"emitted\":1}\n");
    // Asking for the newest changes which records are picked, not their order: seq 3 still comes
    // before seq 4.
    const std::string newest = debug_test_ask("\"cmd\":\"dma_cdrom_history\",\"id\":3,\"count\":2,\"newest\":1");
    EXPECT_LT(newest.find("\"seq\":3,"), newest.find("\"seq\":4,"));
    EXPECT_EQ(debug_test_count(newest, "{\"seq\":"), 2);
    // Frames 11 and 12 are both included and belong to seq 1 and 2.
    const std::string window = debug_test_ask("\"cmd\":\"dma_cdrom_history\",\"id\":4,\"frame_lo\":11,\"frame_hi\":12");
    EXPECT_NE(window.find("[{\"seq\":1,"), std::string::npos);
    EXPECT_NE(window.find("\"emitted\":2}"), std::string::npos);
}

}  // namespace
