// The GPU timing model's records: the raster pair and the service record go
// out and come back byte for byte, and every rule of a record is checked
// before anything is installed.
#include "runtime/state/source_gpu/source_gpu_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/memory.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes service_now() {
    Bytes out(kSourceGpuServiceWireBytes);
    EXPECT_EQ(source_gpu_service_wire_write(out.data()), out.data() + out.size());
    return out;
}

Bytes rasters_now() {
    Bytes out(kSourceGpuRasterPairBytes);
    EXPECT_EQ(source_gpu_raster_wire_write(out.data()), out.data() + out.size());
    return out;
}

// A record the model could hold: served to cycle 1,000 with both deadlines
// ahead, in the middle of a CPU-to-VRAM transfer, with a dispatch handed out.
Bytes valid_service() {
    Bytes r(kSourceGpuServiceWireBytes, 0);
    psx_le_store64(&r[0], 1000);               // service_cycle
    psx_le_store64(&r[8], 1064);               // gpu_due
    psx_le_store64(&r[16], 1128);              // dma_due
    psx_le_store64(&r[24], 990);               // frame_request
    psx_le_store(&r[48], 5, 4);                // queued
    psx_le_store(&r[52], 4, 4);                // phase: CPU-to-VRAM data
    psx_le_store64(&r[60], 999);               // command_cycle
    psx_le_store(&r[76], 1023, 4);             // clip_x2
    psx_le_store(&r[88], (uint32_t)-1024, 4);  // offset_y
    psx_le_store(&r[112], 1, 4);               // interlace_polygons_allowed
    psx_le_store(&r[192], 12, 4);              // transfer_words
    psx_le_store(&r[196], 3, 4);               // dispatch_kind: a whole quadrilateral
    psx_le_store(&r[200], 5, 4);               // dispatch_count
    for (uint32_t i = 0; i < 32; i++) psx_le_store(&r[256 + 4 * i], 0xE1000000u + i, 4);
    return r;
}

class SourceGpuRecordsTest : public testing::Test {
  protected:
    void SetUp() override { source_gpu_records_reset(); }
    void TearDown() override { source_gpu_records_reset(); }
};

// Before the model has run, its raster records hold their initial values,
// which a loader accepts; they come back exactly.
TEST_F(SourceGpuRecordsTest, RasterPairRoundTrips) {
    Bytes pair = rasters_now();
    EXPECT_EQ(psx_le_load(&pair[20], 4), 3212u);      // remaining
    EXPECT_EQ(psx_le_load(&pair[36], 4), 263u);       // lines
    EXPECT_EQ(psx_le_load(&pair[80 + 52], 4), 256u);  // the draw raster's display range end
    ASSERT_EQ(source_gpu_raster_wire_read(pair.data(), (int32_t)pair.size()), 1);

    // A raster at cycle 1 carries the fraction 103,896 mod 65,536 = 38,360.
    psx_le_store64(&pair[80], 1);
    psx_le_store(&pair[80 + 16], 38360, 4);
    psx_le_store(&pair[80 + 32], 7, 4);  // scanline
    ASSERT_EQ(source_gpu_raster_wire_read(pair.data(), (int32_t)pair.size()), 1);
    EXPECT_EQ(rasters_now(), pair);

    Bytes wrong = pair;
    psx_le_store(&wrong[80 + 16], 0, 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(source_gpu_raster_wire_read(wrong.data(), (int32_t)wrong.size()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[raster-wire] refusing raster state: fraction 0 inconsistent with cycle 1 (want 38360)\n");
    EXPECT_EQ(source_gpu_raster_wire_read(pair.data(), 159), 0);
    EXPECT_EQ(rasters_now(), pair) << "nothing installed";
}

TEST_F(SourceGpuRecordsTest, ServiceRecordRoundTripsAndRefusalsChangeNothing) {
    const Bytes good = valid_service();
    ASSERT_EQ(source_gpu_service_parse(good.data(), (int32_t)good.size(), nullptr, nullptr), 1);
    ASSERT_EQ(source_gpu_service_wire_read(good.data(), (int32_t)good.size()), 1);
    EXPECT_EQ(service_now(), good);
    SourceGpuCommandState live{};
    source_gpu_runtime_copy(nullptr, &live);
    EXPECT_EQ(live.transfer_words, 12u);
    EXPECT_EQ(live.offset_y, -1024);

    struct Case {
        const char* name;
        uint32_t offset;
        uint64_t value;
        int width;
        int accepted;
    } const cases[] = {
        {"gpu deadline not ahead", 8, 1000, 8, 0},
        {"gpu deadline 129 ahead", 8, 1129, 8, 0},
        {"gpu deadline 128 ahead", 8, 1128, 8, 1},
        {"dma deadline 129 ahead", 16, 1129, 8, 0},
        {"frame request ahead", 24, 1001, 8, 0},
        {"33 words queued", 48, 33, 4, 0},
        {"phase 4 without transfer words", 192, 0, 4, 0},
        {"phase 0 with a transfer word", 52, 0, 4, 0},
        {"phase 3", 52, 3, 4, 0},
        {"quadrilateral of 4 words", 200, 4, 4, 0},
        {"clip beyond 1023", 68, 1024, 4, 0},
        {"offset below -1024", 84, (uint32_t)-1025, 4, 0},
        {"texpage of 15 bits", 92, 0x4000, 4, 0},
        {"error set", 252, 1, 4, 0},
        {"polyline command above 255", 132, 256, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r = good;
        if (c.width == 8)
            psx_le_store64(&r[c.offset], c.value);
        else
            psx_le_store(&r[c.offset], (uint32_t)c.value, 4);
        if (std::strcmp(c.name, "phase 0 with a transfer word") == 0) psx_le_store(&r[192], 1, 4);
        EXPECT_EQ(source_gpu_service_parse(r.data(), (int32_t)r.size(), nullptr, nullptr), c.accepted);
        EXPECT_EQ(source_gpu_service_wire_read(r.data(), (int32_t)r.size()), c.accepted);
        if (!c.accepted) EXPECT_EQ(service_now(), good) << "nothing installed";
        ASSERT_EQ(source_gpu_service_wire_read(good.data(), (int32_t)good.size()), 1);
    }
    EXPECT_EQ(source_gpu_service_wire_read(good.data(), 383), 0);
}

// Parsing fills the caller's clock: its raster stays, the service fields
// come from the record.
TEST_F(SourceGpuRecordsTest, ParseReplacesOnlyTheServiceFields) {
    const Bytes good = valid_service();
    SourceGpuClock clock{};
    clock.raster.line = 77;
    clock.frame_returns = 9;
    SourceGpuCommandState command{};
    ASSERT_EQ(source_gpu_service_parse(good.data(), (int32_t)good.size(), &clock, &command), 1);
    EXPECT_EQ(clock.raster.line, 77u);
    EXPECT_EQ(clock.service_cycle, 1000u);
    EXPECT_EQ(clock.frame_returns, 0u);
    EXPECT_EQ(command.queued, 5u);
    EXPECT_EQ(command.fifo[31], 0xE100001Fu);
}

// While the model is off the GPU's snapshot carries no record for it.
TEST_F(SourceGpuRecordsTest, SnapshotRecordIsEmptyWhileTheModelIsOff) {
    ASSERT_EQ(source_gpu_runtime_active(), 0);
    EXPECT_EQ(source_gpu_runtime_snapshot_bytes(), 0u);
    const uint8_t byte = 'S';
    EXPECT_EQ(source_gpu_runtime_snapshot_read(&byte, 0, 1), 1);
    EXPECT_EQ(source_gpu_runtime_snapshot_read(&byte, 1, 0), 0);
}

}  // namespace

// The fuzz target's "_live" seeds are records the model wrote after five
// frames of a guest program, so the replay of its corpus reaches the
// readers' acceptance paths, not only refusals.
TEST_F(SourceGpuRecordsTest, FuzzSeedsAreAccepted) {
    const std::string corpus = std::string(test_paths::source_dir) + "/tests/fuzz/corpus/fuzz_gpu_model_records/";
    auto seed = [&](const char* name) {
        std::ifstream f(corpus + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };
    const Bytes service = seed("service_live.bin"), rasters = seed("rasters_live.bin"),
                sgr1 = seed("sgr1_live.bin");
    EXPECT_EQ(source_gpu_service_wire_read(service.data(), (int32_t)service.size()), 1);
    EXPECT_EQ(source_gpu_raster_wire_read(rasters.data(), (int32_t)rasters.size()), 1);
    g_source_gpu_runtime_enabled = 1;
    EXPECT_EQ(source_gpu_runtime_snapshot_read(sgr1.data(), (int32_t)sgr1.size(), 1), 1);
    g_source_gpu_runtime_enabled = 0;
    EXPECT_GT(psx_le_load64(service.data()), 100000u) << "a model that has run";
}
