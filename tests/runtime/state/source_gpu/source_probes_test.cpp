// The frame-return and RAM page probes: their tables' exact bytes (CR LF
// line ends), files created afresh only, and the aborts of a probe
// configured past its limits.
#include "runtime/state/source_gpu/source_probes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "source_gpu_test_rig.h"

namespace fs = std::filesystem;

namespace {

const char* const kSwitches[] = {"PSX_SOURCE_CPU_RETURN_PROBE", "PSX_SOURCE_CPU_MAX_FRAMES",
                                 "PSX_SOURCE_RAM_PAGE_PROBE",   "PSX_SOURCE_RAM_MAX_FRAMES",
                                 "PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "PSX_SOURCE_OBSERVER_CAPACITY_V1",
                                 "PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_E_SURVEY"};

class SourceProbesTest : public testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        source_gpu_rig_start();
        source_probes_reset();
        dir = fs::temp_directory_path() / ("qv_probes_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* v : kSwitches) unsetenv(v);
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        source_probes_reset();
        for (const char* v : kSwitches) unsetenv(v);
        fs::remove_all(dir);
        source_gpu_rig_stop();
    }
    std::string text(const char* name) {
        std::ifstream f(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static std::string first_line(const std::string& s) { return s.substr(0, s.find("\r\n") + 2); }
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
    source_cpu_return_probe(&cpu, 0x80010000u, 1234, 1);
    EXPECT_EQ(text("cpu-extended.tsv"), "frame\thi\tlo\r\n1\t0000ABCD\t00000000\r\n");
    const std::string ret = text("cpu-return.tsv");
    EXPECT_EQ(ret.rfind("frame\tpc\tcycle\tsr\tcause\tepc\tr0\tr1\t", 0), 0u);
    EXPECT_NE(ret.find("\tr31\r\n1\t80010000\t1234\t00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t"
                       "00000000\t11111111\tCAFEF00D\t"),
              std::string::npos)
        << ret;
    const std::string pipeline = text("cpu-pipeline.tsv");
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
    EXPECT_NE(pages.find("\t1FF000\r\n1\t10\t"), std::string::npos);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), '\n'), 4);
    EXPECT_FALSE(fs::exists(dir / "ram-frame-000001.bin"));
    EXPECT_EQ(fs::file_size(dir / "ram-frame-000002.bin"), 2097152u);
}

using SourceProbesDeathTest = SourceProbesTest;

TEST_F(SourceProbesDeathTest, AbortsPastItsLimits) {
    setenv("PSX_SOURCE_RAM_PAGE_PROBE", "1", 1);
    setenv("PSX_SOURCE_RAM_MAX_FRAMES", "100", 1);
    source_ram_page_probe(100, 1);
    EXPECT_DEATH(source_ram_page_probe(101, 2), "");
    struct Case {
        const char* max;
        const char* capacity;
        bool aborts;
    };
    for (const Case& c : {Case{"1000000", nullptr, false}, Case{"1000001", nullptr, true},
                          Case{"4000000", "1", false}, Case{"4000001", "1", true}, Case{"0", nullptr, true},
                          Case{"", nullptr, true}, Case{"12a", nullptr, true}}) {
        SCOPED_TRACE(c.max);
        source_probes_reset();
        fs::remove(dir / "ram-pages.tsv");
        setenv("PSX_SOURCE_RAM_MAX_FRAMES", c.max, 1);
        if (c.capacity)
            setenv("PSX_SOURCE_OBSERVER_CAPACITY_V1", c.capacity, 1);
        else
            unsetenv("PSX_SOURCE_OBSERVER_CAPACITY_V1");
        if (c.aborts)
            EXPECT_DEATH(source_ram_page_probe(1, 1), "");
        else
            source_ram_page_probe(1, 1);
    }
}

TEST_F(SourceProbesDeathTest, TablesAreCreatedAfreshOnly) {
    setenv("PSX_SOURCE_RAM_PAGE_PROBE", "1", 1);
    std::ofstream(dir / "ram-pages.tsv") << "left from another run";
    EXPECT_DEATH(source_ram_page_probe(1, 1), "");
    setenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "2,2", 1);  // a repeated frame
    source_probes_reset();
    fs::remove(dir / "ram-pages.tsv");
    EXPECT_DEATH(source_ram_page_probe(1, 1), "");
}

// The e-survey counts frame returns with words queued (two here, one of
// them zero) and reports five lines when the process ends.
TEST_F(SourceProbesDeathTest, SurveyReportsAtExit) {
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
