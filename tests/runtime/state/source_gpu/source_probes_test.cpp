// The frame-return, RAM page, CPU boundary and device history probes: their
// tables' exact bytes (CR LF line ends), files created afresh only, and the
// aborts of a probe configured past its limits.
#include "runtime/state/source_gpu/source_probes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "source_gpu_test_rig.h"

extern "C" void cdrom_debug_clear_trace(void);

namespace fs = std::filesystem;

namespace {

// Unset before and after each test, so neither the caller's environment nor an earlier test
// configures a probe. A test that sets a further switch needs its name here, or the setting leaks
// into the next test.
const char* const kSwitches[] = {"PSX_SOURCE_CPU_RETURN_PROBE", "PSX_SOURCE_CPU_MAX_FRAMES",
                                 "PSX_SOURCE_RAM_PAGE_PROBE",   "PSX_SOURCE_RAM_MAX_FRAMES",
                                 "PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "PSX_SOURCE_OBSERVER_CAPACITY_V1",
                                 "PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_E_SURVEY",
                                 "PSX_SOURCE_CPU_BOUNDARY_WINDOW", "PSX_SOURCE_DEVICE_HISTORY_PROBE"};

// Each test gets an empty directory, a freshly started timing model at cycle 0 and reset probes.
// The death tests run on the same fixture through an alias.
class SourceProbesTest : public testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        source_gpu_rig_start();
        source_probes_reset();
        // The process id keeps test programs running side by side apart. The path is worked out
        // once here, so a child forked by a death test still writes into the directory its parent
        // reads.
        dir = fs::temp_directory_path() / ("qv_probes_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* v : kSwitches) unsetenv(v);
        // Must follow the loop above, which unsets this same name; the tests look for the tables
        // in this directory.
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        source_probes_reset();
        for (const char* v : kSwitches) unsetenv(v);
        fs::remove_all(dir);
        source_gpu_rig_stop();
    }
    std::string text(const char* name) {
        // Binary mode keeps the CR LF bytes as written. A file that cannot be opened reads as an
        // empty string, so a missing table shows up as a text mismatch.
        std::ifstream f(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The CR LF is part of the result, so rows() begins exactly at the first data row. The text
    // must contain at least one CR LF.
    static std::string first_line(const std::string& s) { return s.substr(0, s.find("\r\n") + 2); }
    static std::string rows(const std::string& s) { return s.substr(first_line(s).size()); }
};

TEST_F(SourceProbesTest, FrameReturnTables) {
    setenv("PSX_SOURCE_CPU_RETURN_PROBE", "1", 1);
    CPUState cpu{};
    cpu.gpr[4] = 0x11111111u;
    cpu.gpr[5] = 0x22222222u;
    cpu.load_delay_pending = 1;
    cpu.load_delay_reg = 5;
    cpu.load_delay_value = 0xCAFEF00Du;  // shown as the value r5 is about to receive
    cpu.hi = 0xABCDu;
    cpu.read_absorb[31] = 0x7F;
    // One frame return, number 1 at cycle 1234, fills all five tables checked below. The cycle
    // column takes the argument; the model's own clock is still 0, which is why the gpu-clock row
    // has 0 as its service cycle.
    source_cpu_return_probe(&cpu, 0x80010000u, 1234, 1);
    EXPECT_EQ(text("cpu-extended.tsv"), "frame\thi\tlo\r\n1\t0000ABCD\t00000000\r\n");
    const std::string ret = text("cpu-return.tsv");
    EXPECT_EQ(ret.rfind("frame\tpc\tcycle\tsr\tcause\tepc\tr0\tr1\t", 0), 0u);
    // After the cycle come seven zero columns: sr, cause, epc and r0 to r3. So 11111111 is r4, and
    // r5 shows CAFEF00D, the pending load, in place of the stored 22222222.
    EXPECT_NE(ret.find("\tr31\r\n1\t80010000\t1234\t00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t"
                       "00000000\t11111111\tCAFEF00D\t"),
              std::string::npos)
        << ret;
    const std::string pipeline = text("cpu-pipeline.tsv");
    // The last column prints two digits per entry: 62 zeros are entries 0 to 30, 7F is entry 31
    // and the closing 00 is entry 32.
    EXPECT_EQ(pipeline, "frame\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tread_absorb_hex\r\n1\t0\t0\t0\t0\t" +
                            std::string(62, '0') + "7F00\r\n");
    const std::string clock = text("gpu-clock.tsv");
    EXPECT_EQ(first_line(clock),
              "frame\tservice_cycle\tgpu_due\tdma_due\tframe_request\traster_cycle\tfraction\tremaining\tline_phase\t"
              "scanline\tlines\tfield\tmode\tstart\tend\tblank\ty_start\ty_offset\treadout_y\treadout_field\tbudget\t"
              "phase\tqueued\tdisplay_mode\tdma_direction\r\n");
    // The copies of the last frame return: the initial records here.
    EXPECT_EQ(clock.substr(first_line(clock).size()),
              "1\t0\t128\t128\t0\t0\t0\t3212\t0\t0\t263\t0\t0\t16\t256\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\r\n");
    const std::string dma = text("dma-boundary.tsv");
    EXPECT_EQ(first_line(dma), "frame\tcycle\tdpcr\tdicr\tchannel\tmadr\tbcr\tchcr\tactive\tremaining_words\t"
                               "cycles_accum\r\n");
    // The header and one row for each of the seven DMA channels.
    EXPECT_EQ(std::count(dma.begin(), dma.end(), '\n'), 8);
}

TEST_F(SourceProbesTest, RamPagesTable) {
    setenv("PSX_SOURCE_RAM_PAGE_PROBE", "1", 1);
    setenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "2,3", 1);
    source_ram_page_probe(1, 10);
    source_ram_page_probe(2, 20);
    const std::string pages = text("ram-pages.tsv");
    EXPECT_EQ(pages.rfind("# psx-ram-pages-v1 page_bytes=4096 ram_bytes=2097152 hash=fnv1a64\r\nframe\tcycle\t000000\t"
                          "001000\t",
                          0),
              0u);
    // The table has one column per page: 2097152 / 4096 = 512 pages, the last starting at 1FF000.
    // The first data row follows straight after that column's name.
    EXPECT_NE(pages.find("\t1FF000\r\n1\t10\t"), std::string::npos);
    // The comment line, the column names and one row for each of the two frames.
    EXPECT_EQ(std::count(pages.begin(), pages.end(), '\n'), 4);
    // Frame 1 has a row in the table but is not in the snapshot list. Frame 2 is, and its file
    // holds the whole 2 MiB of RAM.
    EXPECT_FALSE(fs::exists(dir / "ram-frame-000001.bin"));
    EXPECT_EQ(fs::file_size(dir / "ram-frame-000002.bin"), 2097152u);
}

// One row per boundary inside the window, nothing before it, and the file
// closed at the first boundary past it.
TEST_F(SourceProbesTest, CpuBoundaryRowsInsideTheWindow) {
    setenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW", "100,200", 1);
    CPUState cpu{};
    // Each register gets a value of its own, r4 being 04040404 for example, so a swapped or
    // skipped column changes the expected row.
    for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = i * 0x01010101u;
    cpu.cop0[kCop0Sr] = 0x40000401u;
    cpu.cop0[kCop0Cause] = 0x400u;
    cpu.cop0[kCop0Epc] = 0x80001234u;
    cpu.read_fudge = 3;
    cpu.load_timing_absorb = 2;
    cpu.load_timing_target = 32;
    cpu.read_absorb_which = 7;
    cpu.load_delay_pending = 1;  // shown as stored, unlike the frame-return table
    cpu.load_delay_reg = 4;
    cpu.load_delay_value = 0xDEADBEEFu;
    // Tags are indexed by word address: (0x80010008 >> 2) & 1023 is entry 2, and 0x8001000C is
    // entry 3. Only entry 2 is set here; the second row is compared with whatever entry 3 holds.
    uint32_t& tag = g_psx_icache_tv[(0x80010008u >> 2) & 1023];
    const uint32_t saved_tag = tag;
    tag = 0x80010008u;
    i_stat = 0x5;
    i_mask = 0x7F;
    g_slice_probe_pc = 0x80010000u;
    g_slice_probe_deadline = 77;
    g_slice_probe_bound = 88;
    g_slice_probe_cycle = 99;
    g_slice_irq_taken = 2;
    source_cpu_boundary_probe(&cpu, 0x80010008u, 99);
    // Cycle 99 is one short of the window, and a boundary there does not even create the file.
    EXPECT_FALSE(fs::exists(dir / "cpu-boundary.tsv"));
    // Both ends belong to the window: cycles 100 and 200 each give a row, while 201 ends it.
    source_cpu_boundary_probe(&cpu, 0x80010008u, 100);
    source_cpu_boundary_probe(&cpu, 0x8001000Cu, 200);
    source_cpu_boundary_probe(&cpu, 0x80010010u, 201);
    source_cpu_boundary_probe(&cpu, 0x80010014u, 150);  // the window has passed for good
    // These are process globals that outlive the test, so they are put back here. The expected
    // text below uses literals for them, not their current values.
    tag = saved_tag;
    i_stat = i_mask = 0;
    g_slice_probe_pc = g_slice_probe_deadline = g_slice_probe_bound = 0;
    g_slice_probe_cycle = g_slice_irq_taken = 0;
    std::string header = "pc\tcycle\tcache_tag\tcache_active\tsr\tcause\tepc";
    std::string regs;
    for (uint32_t i = 0; i < 32; ++i) {
        header += "\tr" + std::to_string(i);
        char hex[16];
        snprintf(hex, sizeof hex, "\t%08X", i * 0x01010101u);
        regs += hex;
    }
    header += "\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tdma_read_wait\tprecise\tdirty\t"
              "interpreter_boundary\ti_stat\ti_mask\tslice_pc\tslice_deadline\tslice_bound\tslice_cycle\t"
              "slice_takes\r\n";
    // The first four values are the timing fields set above, the next four were left at zero.
    // Interrupt words and the slice pc are printed as eight hex digits, the counters in decimal.
    const std::string tail = "\t3\t2\t32\t7\t0\t0\t0\t0\t00000005\t0000007F\t80010000\t77\t88\t99\t2\r\n";
    char cache_line_1[64], cache_line_2[64];
    snprintf(cache_line_1, sizeof cache_line_1, "80010008\t100\t80010008\t%d\t40000401\t00000400\t80001234",
             g_psx_icache_active);
    snprintf(cache_line_2, sizeof cache_line_2, "8001000C\t200\t%08X\t%d\t40000401\t00000400\t80001234",
             g_psx_icache_tv[(0x8001000Cu >> 2) & 1023], g_psx_icache_active);
    EXPECT_EQ(text("cpu-boundary.tsv"), header + cache_line_1 + regs + tail + cache_line_2 + regs + tail);
}

// A frame return inside the window appends the MDEC's snapshot to
// mdec-boundary.bin (frame, size, bytes, little-endian); one outside adds
// nothing.
TEST_F(SourceProbesTest, MdecRecordAtFrameReturnsInsideTheWindow) {
    setenv("PSX_SOURCE_CPU_RETURN_PROBE", "1", 1);
    setenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW", "100,200", 1);
    CPUState cpu{};
    // The return probe needs its own switch as well as the window: cycle 50 comes too early, 150
    // lies inside and 250 is past the end, so only frame 2 leaves a record.
    source_cpu_return_probe(&cpu, 0x80010000u, 50, 1);
    EXPECT_FALSE(fs::exists(dir / "mdec-boundary.bin"));
    source_cpu_return_probe(&cpu, 0x80010000u, 150, 2);
    source_cpu_return_probe(&cpu, 0x80010000u, 250, 3);
    std::vector<uint8_t> snapshot(mdec_snapshot_bytes());
    ASSERT_FALSE(snapshot.empty());
    // Taken after the probe calls; nothing in between runs the MDEC, so it must match the bytes
    // the probe stored for frame 2.
    mdec_snapshot_write(snapshot.data());
    std::vector<uint8_t> want = {2, 0, 0, 0};
    // The size goes out lowest byte first: a size of 0x1234 would be 34 12 00 00.
    for (int i = 0; i < 4; ++i) want.push_back(uint8_t(snapshot.size() >> (8 * i)));
    want.insert(want.end(), snapshot.begin(), snapshot.end());
    const std::string got = text("mdec-boundary.bin");
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want);
}

// Every DMA trace record once, CD-ROM accesses without index-register
// writes and without repeats of an unchanged polled register, one SPU row
// per call; frame returns and boundaries share the read positions.
TEST_F(SourceProbesTest, DeviceHistoryTables) {
    setenv("PSX_SOURCE_DEVICE_HISTORY_PROBE", "1", 1);
    setenv("PSX_SOURCE_CPU_RETURN_PROBE", "1", 1);
    dma_init();
    // With both traces emptied, record numbers start at 0, which the seq columns below rely on.
    dma_debug_clear_trace();
    cdrom_debug_clear_trace();
    source_gpu_rig_set_cycle(500);
    // This is trace record 0 of the DMA. It belongs to no single channel, and the table shows that
    // as 4294967295, which is -1 read as unsigned. The written bit turns up in dicr_after.
    dma_write(0x1F8010F4u, 0x00800000u);
    cdrom_write(0x1F801800u, 1);  // the index register: never in the table
    const uint8_t status = cdrom_read(0x1F801800u);
    cdrom_read(0x1F801800u);
    cdrom_read(0x1F801800u);
    CPUState cpu{};
    // Takes the records made so far: the DMA write and the first status read get return number 3.
    // The boundary at cycle 600 goes on from there, so the DMA row is not written a second time.
    source_cpu_return_probe(&cpu, 0x80010000u, 500, 3);
    cdrom_read(0x1F801800u);     // unchanged: left out
    cdrom_write(0x1F801800u, 0);  // another index: the status register counts as another register
    cdrom_read(0x1F801800u);
    source_cpu_boundary_probe(&cpu, 0x80010000u, 600);  // the boundaries' history: frame return 3 + 1
    source_cpu_boundary_probe(&cpu, 0x80010000u, 601);  // within 4,096 cycles: no history
    source_gpu_rig_set_cycle(0);

    EXPECT_EQ(text("dma-history.tsv"),
              "return\tseq\tcycle\tkind\tchannel\twords\taddr\tval\tmask\tmadr\tbcr\tchcr\tdpcr\tdicr_before\t"
              "dicr_after\ti_stat_before\ti_stat_after\tfunc\tstore_pc\r\n"
              "3\t0\t500\tW\t4294967295\t0\t1F8010F4\t00800000\tFFFFFFFF\t00000000\t00000000\t00000000\t" +
                  [] {
                      char v[16];
                      snprintf(v, sizeof v, "%08X", dma_get_dpcr());
                      return std::string(v);
                  }() +
                  "\t00000000\t00800000\t00000000\t00000000\t00000000\t00000000\r\n");
    const std::string cd = text("cd-history.tsv");
    EXPECT_EQ(first_line(cd),
              "return\tseq\tcycle\tkind\taddr\tval\tpc\ti_stat\tindex\tirq_enable\tirq_flag\tpending_cmd\t"
              "pending_delay\r\n");
    // Records 0 and 5 (index writes) and 2, 3 and 4 (repeats) are left out;
    // the status register under index 0 is another register than under 1.
    char reads[2][64];
    snprintf(reads[0], sizeof reads[0], "3\t1\t500\tR\t1F801800\t%08X\t", status);
    // The new read happens after the table was loaded into cd, so it cannot add a row. Index 0 is
    // still selected, which makes its value the one record 6 should show.
    snprintf(reads[1], sizeof reads[1], "4\t6\t500\tR\t1F801800\t%08X\t", cdrom_read(0x1F801800u));
    const std::string cd_rows = rows(cd);
    ASSERT_EQ(std::count(cd_rows.begin(), cd_rows.end(), '\n'), 2) << cd_rows;
    EXPECT_EQ(cd_rows.rfind(reads[0], 0), 0u) << cd_rows;
    EXPECT_NE(cd_rows.find(std::string("\r\n") + reads[1]), std::string::npos) << cd_rows;
    const std::string spu = text("spu-boundary.tsv");
    EXPECT_EQ(first_line(spu), "return\tctrl\tcapture_pos\tirq_flag\r\n");
    // The header, the frame return and the boundary at cycle 600. The boundary one cycle later
    // adds no row.
    EXPECT_EQ(std::count(spu.begin(), spu.end(), '\n'), 3);
    EXPECT_EQ(rows(spu).rfind("3\t", 0), 0u);
    EXPECT_NE(rows(spu).find("\r\n4\t"), std::string::npos);
}

using SourceProbesDeathTest = SourceProbesTest;

// A CD-ROM ring overrun is written into the table before the abort.
TEST_F(SourceProbesDeathTest, CdRingOverflowIsRecordedThenAborts) {
    setenv("PSX_SOURCE_DEVICE_HISTORY_PROBE", "1", 1);
    // The body runs in a child process, so the overrun ring and the probe's read position never
    // reach the test process; only the file does.
    EXPECT_DEATH(
        {
            cdrom_debug_clear_trace();
            source_device_history_probe(1);
            for (uint32_t i = 0; i < kCdromTraceRing + 1; ++i) cdrom_read(0x1F801801u);
            source_device_history_probe(2);
        },
        "");
    // The first probe call leaves the read position at 0. One read more than the ring holds brings
    // the end to 65537, so the ring has 65536 entries and the oldest is lost. The row has to be on
    // disk before the abort, which need not flush stdio buffers.
    EXPECT_EQ(rows(text("cd-history.tsv")), "RING_OVERFLOW last=0 end=65537\r\n");
}

TEST_F(SourceProbesDeathTest, MalformedBoundaryWindowAborts) {
    CPUState cpu{};
    // In order: reversed ends, an empty span, one cycle too wide, no second number, a letter as
    // the start, trailing text and no start. The first probe call is what parses the window, hence
    // the abort there.
    for (const char* window : {"200,100", "5,5", "0,1000001", "5", "a,9", "1,9x", ",9"}) {
        SCOPED_TRACE(window);
        source_probes_reset();
        setenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW", window, 1);
        EXPECT_DEATH(source_cpu_boundary_probe(&cpu, 0, 0), "");
    }
    source_probes_reset();
    setenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW", "0,1000000", 1);
    // Runs in the test process itself. Cycle 0 lies in the window, so the widest one accepted
    // here, 0 to 1000000, must create its table at once.
    source_cpu_boundary_probe(&cpu, 0, 0);
    EXPECT_TRUE(fs::exists(dir / "cpu-boundary.tsv"));
}

TEST_F(SourceProbesDeathTest, AbortsPastItsLimits) {
    setenv("PSX_SOURCE_RAM_PAGE_PROBE", "1", 1);
    setenv("PSX_SOURCE_RAM_MAX_FRAMES", "100", 1);
    // The maximum itself is allowed: frame 100 passes with a limit of 100 and frame 101 aborts.
    source_ram_page_probe(100, 1);
    EXPECT_DEATH(source_ram_page_probe(101, 2), "");
    struct Case {
        const char* max;
        const char* capacity;
        bool aborts;
    };
    // The limit may be at most 1000000, or 4000000 once the capacity switch is 1; one more aborts
    // in both cases. Zero, empty text and trailing letters are refused too.
    for (const Case& c : {Case{"1000000", nullptr, false}, Case{"1000001", nullptr, true},
                          Case{"4000000", "1", false}, Case{"4000001", "1", true}, Case{"0", nullptr, true},
                          Case{"", nullptr, true}, Case{"12a", nullptr, true}}) {
        SCOPED_TRACE(c.max);
        source_probes_reset();
        // An existing table is itself a reason to abort. Left in place, it would kill the accepted
        // cases and let the refused ones pass for the wrong reason.
        fs::remove(dir / "ram-pages.tsv");
        setenv("PSX_SOURCE_RAM_MAX_FRAMES", c.max, 1);
        if (c.capacity)
            setenv("PSX_SOURCE_OBSERVER_CAPACITY_V1", c.capacity, 1);
        else
            unsetenv("PSX_SOURCE_OBSERVER_CAPACITY_V1");
        // Only the aborting cases run in a child. An accepted case that aborted would end the
        // whole test program.
        if (c.aborts)
            EXPECT_DEATH(source_ram_page_probe(1, 1), "");
        else
            source_ram_page_probe(1, 1);
    }
}

// The death checks accept any message, so each step must leave a single reason to abort: first the
// leftover file, then the repeated frame.
TEST_F(SourceProbesDeathTest, TablesAreCreatedAfreshOnly) {
    setenv("PSX_SOURCE_RAM_PAGE_PROBE", "1", 1);
    std::ofstream(dir / "ram-pages.tsv") << "left from another run";
    EXPECT_DEATH(source_ram_page_probe(1, 1), "");
    setenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "2,2", 1);  // a repeated frame
    source_probes_reset();
    // Without this the leftover file would still cause the abort and the repeated frame would go
    // untested.
    fs::remove(dir / "ram-pages.tsv");
    EXPECT_DEATH(source_ram_page_probe(1, 1), "");
}

// The e-survey counts frame returns with words queued (two here, one of
// them zero) and reports five lines when the process ends.
TEST_F(SourceProbesDeathTest, SurveyReportsAtExit) {
    // The first fill is complete with three words and leaves nothing queued. The second has only
    // two of its three, so they stay queued at the second return: one return with a queue, two
    // words, one of them nonzero. The clock never moves, so the budget is nonzero at both returns.
    // The report comes from a normal exit, and the switch is set in the child only.
    EXPECT_EXIT(
        {
            setenv("PSX_E_SURVEY", "1", 1);
            source_gpu_rig_gp0({0x02000000u, 0, 0});  // a fill: the budget in debt
            e_survey_frame_return();
            source_gpu_rig_gp0({0x02000000u, 0});
            e_survey_frame_return();
            exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[e-survey\\] boundaries=2 queue_nonzero=1 words_nonzero=1 words_total=2 budget_nonzero=2\n"
        "\\[e-survey\\] source-dma live: upload=0 ll=0 spu=0 \\(of 2 boundaries\\)\n"
        "\\[e-survey\\] IRQ_TIMING transient: source_irq_slot_nonzero=0 s_defer_switch_nonzero=0 \\(of 2\\)\n"
        "\\[e-survey\\] source-sio fsm live: pad_ack=0 memcard=0 \\(of 2 boundaries\\)\n"
        "\\[e-survey\\] source-sio sizes: pads=");
}

}  // namespace
