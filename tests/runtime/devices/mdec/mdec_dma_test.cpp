// The MDEC behind the real bus and DMA controller: a test stream goes in on channel 0,
// the picture comes out on channel 1 into RAM, under the default model and under the
// reference model with its RAM placement, and a DMA plus MDEC snapshot taken mid-movie
// resumes to the same picture.
#include "mdec_vectors.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"
#include "runtime/machine/dma/dma_test_support.h"

namespace {
using namespace dma_test;

constexpr uint32_t kData = 0x1F801820;
constexpr uint32_t kControl = 0x1F801824;
constexpr uint32_t kStream = 0x10000;
constexpr uint32_t kPicture = 0x40000;
constexpr uint32_t kToDeviceBlocks = 0x01000201;
constexpr uint32_t kFromDeviceBlocks = 0x01000200;

class MdecDmaTest : public DmaTest {
  protected:
    void start_mdec(const char* model) {
        if (model) {
            setenv("PSX_MDEC_SOURCE_MODEL", model, 1);
        } else {
            unsetenv("PSX_MDEC_SOURCE_MODEL");
        }
        plat_env_reset_cache();
        mdec_init();
        dma_init();
        psx_write_word(0x1F8010F0, kAllEnabled);
        psx_write_word(kControl, 0x60000000);
        // Under the model the input FIFO needs time to drain between commands.
        for (uint32_t w : mdec_table_words(kVectorQuant, kVectorScale)) {
            psx_write_word(kData, w);
            run(16);
        }
    }
    void TearDown() override {
        unsetenv("PSX_MDEC_SOURCE_MODEL");
        plat_env_reset_cache();
        DmaTest::TearDown();
    }

    // The command word by the port, the stream by channel 0, the picture by channel 1.
    void start_movie(const MdecVector& v) {
        const std::vector<uint32_t> words = mdec_input_words(v);
        for (size_t i = 0; i < words.size(); i++) put(kStream + 4 * uint32_t(i), words[i]);
        psx_write_word(kData, v.command);
        start(1, kPicture, 32 | (v.bytes / 128) << 16, kFromDeviceBlocks);
        start(0, kStream, 32 | (v.halfwords / 64) << 16, kToDeviceBlocks);
    }

    void finish() {
        for (int i = 0; i < 400 && dma_channels_busy_mask(); i++) run(1000);
        EXPECT_EQ(dma_channels_busy_mask(), 0u);
    }

    std::vector<uint8_t> picture(uint32_t bytes) {
        return std::vector<uint8_t>(ram() + kPicture, ram() + kPicture + bytes);
    }
    std::vector<uint8_t> expected(const MdecVector& v) {
        return std::vector<uint8_t>(v.output, v.output + v.bytes);
    }
};

TEST_F(MdecDmaTest, ChannelsCarryTheStreamInAndThePictureOut) {
    start_mdec(nullptr);
    const MdecVector& v = mdec_vector("dma24");
    start_movie(v);
    finish();
    EXPECT_EQ(picture(v.bytes), expected(v));
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    EXPECT_EQ(s.dma_in_words, v.halfwords / 2);
    EXPECT_EQ(s.dma_read_underflows, 0u);
}

TEST_F(MdecDmaTest, ReferenceModelPlacesEachMacroblockAsOnePicture) {
    for (const char* name : {"dma15", "dma24"}) {
        start_mdec("octoshock-2.3");
        const MdecVector& v = mdec_vector(name);
        memset(ram() + kPicture, 0xAA, v.bytes);
        start_movie(v);
        finish();
        EXPECT_EQ(picture(v.bytes), expected(v)) << name;
    }
}

TEST_F(MdecDmaTest, ModelSnapshotResumesWithTheDmaOnTheSameClock) {
    start_mdec("nymashock-1.29.0");
    const MdecVector& v = mdec_vector("dma24");
    start_movie(v);
    run(3000);  // mid-stream: blocks paid for, output partly moved
    ASSERT_NE(dma_channels_busy_mask(), 0u);
    const uint64_t cycle = psx_cycle_count;
    const int32_t model_clock = qmdec::source_mdec.clock;
    const uint64_t dma_mdec_clock = dsm_mdec_clock;
    std::vector<uint8_t> dma(dma_snapshot_bytes()), mdec(mdec_snapshot_bytes());
    dma_snapshot_write(dma.data());
    mdec_snapshot_write(mdec.data());
    const std::vector<uint8_t> ram_then(ram(), ram() + 0x80000);
    finish();
    const std::vector<uint8_t> straight = picture(v.bytes);
    EXPECT_EQ(straight, expected(v));

    psx_cycle_count = cycle;
    psx_cycles_resync_after_restore();
    memcpy(ram(), ram_then.data(), ram_then.size());
    ASSERT_EQ(dma_snapshot_read(dma.data(), uint32_t(dma.size())), 1);
    ASSERT_EQ(mdec_snapshot_read(mdec.data(), uint32_t(mdec.size())), 1);
    EXPECT_EQ(qmdec::source_mdec.clock, model_clock);
    EXPECT_EQ(dsm_mdec_clock, dma_mdec_clock);
    finish();
    EXPECT_EQ(picture(v.bytes), straight);
}

}  // namespace
