/*
 * Checks how GPU state is saved to a byte image, tested for damage and restored, across six
 * combinations of queue model, reference runtime and interrupt block. configure() picks the
 * combination through globals, vary_state() moves registers away from reset, and image() writes
 * them out. The tests then compare bytes at fixed offsets, damage single fields, or restore and
 * write again. Restores are judged by g_gpu, by a second image and by the calls in
 * g_backend_calls, which is cleared just before a restore whose calls matter.
 */
#include "runtime/gpu/gpu_snapshot.h"

#include <cstring>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/software/sw_source.h"

namespace {

using Bytes = std::vector<uint8_t>;

// bytes is the expected image size, the sum of the parts present: 296 for the registers, 236 for
// the queue, 5176 for the runtime block and 92 for the interrupt block, 5800 together. The runtime
// block counts only with the queue on, so the second row is 296 + 92 = 388. Tests pick rows by
// index, so their order matters.
struct Configuration {
    const char* name;
    int queue;
    int runtime;
    uint32_t irq;
    uint32_t bytes;
};

// Queue model off / on, reference runtime active, interrupt block present.
const Configuration kConfigurations[] = {
    {"plain", 0, 0, 0, 296},
    {"plain+irq", 0, 1, kFakeIrqBlockBytes, 388},
    {"queue", 1, 0, 0, 532},
    {"queue+irq", 1, 0, kFakeIrqBlockBytes, 624},
    {"queue+runtime", 1, 1, 0, 5708},
    {"queue+runtime+irq", 1, 1, kFakeIrqBlockBytes, 5800},
};

// The top byte is cast before the shift because it promotes to int, and 0x80 or more moved up 24
// bits would not fit. There is no range check; callers assert the image size first.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

class GpuSnapshotTest : public GpuTest {
  protected:
    static void configure(const Configuration& c) {
        g_gpu.source_gpu_queue_enabled = c.queue;
        g_gpu.source_gpu_config = c.queue ? 2 : 0;
        g_fakes.runtime_active = c.runtime;
        g_fakes.irq_block_bytes = c.irq;
    }

    static Bytes image() {
        // The 0xEE filling makes a byte the writer skips differ from a plain zero, and the
        // returned pointer must land exactly on the end of the announced size.
        Bytes b(gpu_snapshot_bytes(), 0xEE);
        EXPECT_EQ(gpu_snapshot_write(b.data()), b.data() + b.size());
        return b;
    }

    // Some state away from reset in every part of the register block.
    static void vary_state() {
        // The runtime flag is lowered while the commands go in and put back at the end, since the
        // size of the next image depends on it.
        const int runtime = g_fakes.runtime_active;
        g_fakes.runtime_active = 0;
        g_fakes.cycle += 1000;  // credit for the queue model to run every command
        open_draw_area();
        // 0x2A5 means texture page x 5, semi-transparency mode 1 and dither on (bit 9). In
        // 0x3FFFF0 the low eleven bits are 0x7F0, or -16 signed, and the next eleven are 0x7FF, or
        // -1.
        gp0({0xE1000000u | 0x2A5u, 0xE2000000u | 0x12345u, 0xE5000000u | 0x3FFFF0u, 0xE6000003u});
        gpu_write_gp1(0x05000000u | (300u << 10) | 64u);
        gpu_write_gp1(0x10000007u);
        g_gpu.polyline_prev_x = -5;
        g_gpu.vram_read_row = 0x1234;
        g_gpu.d24_present_hold = 2;
        g_gpu.d24_present_skip = 0;
        g_gpu.gpuread_data_last = 0xCAFEF00Du;
        g_gpu.gpustat_poll_count = 7;
        // A CPU-to-VRAM transfer left half done.
        gp0({0xA0000000u, vertex(10, 20), 0x00020004u, 0x11112222u});
        g_fakes.runtime_active = runtime;
    }
};

TEST_F(GpuSnapshotTest, ImageSizeFollowsTheConfiguration) {
    for (const Configuration& c : kConfigurations) {
        configure(c);
        EXPECT_EQ(gpu_snapshot_bytes(), c.bytes) << c.name;
        EXPECT_EQ(gpu_cosim_snapshot_bytes(), c.bytes) << c.name;
    }
}

TEST_F(GpuSnapshotTest, PlainImageLayout) {
    vary_state();
    const Bytes b = image();
    ASSERT_EQ(b.size(), 296u);
    EXPECT_EQ(std::string(b.begin() + 288, b.begin() + 292), "GPR1");
    EXPECT_EQ(le32(b, 292), 0xCAFEF00Du);
    EXPECT_EQ(le32(b, 28), 0x12345u) << "texture window";
    EXPECT_EQ(le32(b, 64), static_cast<uint32_t>(-16)) << "draw offset x";
    // The transfer of 4 by 2 pixels needs four words and vary_state() sends one, so it is still in
    // progress here.
    EXPECT_EQ(le32(b, 140), 2u) << "gp0_state";
    // Fields are packed without padding, so this one starts at an offset that is not a multiple of
    // four.
    EXPECT_EQ(le32(b, 226), static_cast<uint32_t>(-5)) << "polyline_prev_x after a 16-bit field";
    EXPECT_EQ(b[274] | (b[275] << 8), 0x1234) << "vram_read_row";
    // The hold count sits in the low byte, the skip flag in bit 8, and bit 9 must be set: 2 + 0 +
    // 0x200 = 0x202.
    EXPECT_EQ(le32(b, 280), 0x202u) << "hold 2, skip 0, bit 9";
}

TEST_F(GpuSnapshotTest, WriteReadWriteGivesTheSameBytesInEveryConfiguration) {
    for (const Configuration& c : kConfigurations) {
        gpu_init();
        configure(c);
        vary_state();
        const Bytes first = image();
        // The reset between write and read proves that equal bytes come from the image and not
        // from state left standing. The configuration is chosen again because the image length
        // must match it.
        gpu_init();
        configure(c);
        ASSERT_EQ(gpu_snapshot_read(first.data(), static_cast<uint32_t>(first.size())), 1) << c.name;
        EXPECT_EQ(image(), first) << c.name;
        EXPECT_EQ(g_gpu.d24_present_hold, 2) << c.name;
        EXPECT_EQ(g_gpu.gp0_state, 2) << c.name;
    }
    EXPECT_EQ(g_fakes.runtime_blocks_applied.back(), Bytes(kFakeRuntimeBlockBytes, 'S'));
    EXPECT_EQ(g_fakes.irq_blocks_applied.back(), Bytes(kFakeIrqBlockBytes, 'I'));
}

TEST_F(GpuSnapshotTest, RestoreResendsTheDrawingState) {
    for (int queue = 0; queue <= 1; ++queue) {
        configure(kConfigurations[queue ? 2 : 0]);
        vary_state();
        const Bytes b = image();
        g_backend_calls.clear();
        ASSERT_EQ(gpu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
        std::vector<std::string> ops;
        for (const FakeCall& call : g_backend_calls) ops.push_back(call.op);
        // The order of the calls is checked too. With the queue on, four more settings are sent,
        // and the upload window is opened last because the image holds a half-done transfer.
        std::vector<std::string> expected = {"set_draw_area", "set_dither"};
        if (queue) {
            expected.insert(expected.end(),
                            {"set_mask_bits", "set_texture_window", "set_draw_offset", "set_semi_transparency"});
        }
        expected.push_back("vram_upload_open");
        EXPECT_EQ(ops, expected) << "queue " << queue;
        EXPECT_EQ(backend_calls_named("vram_upload_open")[0].args, std::vector<int64_t>{1});
        if (queue) {
            EXPECT_EQ(backend_calls_named("set_semi_transparency")[0].args, (std::vector<int64_t>{0, 1}));
        }
        EXPECT_EQ(backend_calls_named("set_dither")[0].args, std::vector<int64_t>{1});
    }
}

TEST_F(GpuSnapshotTest, RestoreRestartsDrawTimingAtTheCurrentCycle) {
    const Bytes b = image();
    g_fakes.cycle = 5000;
    gpu_set_draw_timing(1);
    ASSERT_EQ(gpu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
    EXPECT_EQ(gpu_dma_resume_at(), 5000u);
    gpu_set_draw_timing(0);
}

// Each row changes one field of a good image, storing value in width bytes. Rows marked accepted
// sit on a legal limit: an offset of -1024 passes while 1024 and -1025 fail, and hold 3 passes
// while hold 4 fails.
struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    int width;  // 2 or 4 bytes
    bool accepted;
};

// Field tests of the register block, made for every image.
const Damage kDamages[] = {
    {"hold word without bit 9", 280, 0x0103, 4, false},
    {"hold word hold 3 skip 1", 280, 0x0303, 4, true},
    {"hold word hold 4", 280, 0x0204, 4, false},
    {"draw offset x 1024", 64, 1024, 4, false},
    {"draw offset x -1024", 64, static_cast<uint32_t>(-1024), 4, true},
    {"draw offset y -1025", 68, static_cast<uint32_t>(-1025), 4, false},
    {"write transfer without words left", 256, 0, 4, false},
    {"write column past the width", 252, 4, 2, false},
    {"write rectangle wider than VRAM", 248, 1025, 2, false},
    {"gp0_state 5", 140, 5, 4, false},
    {"texpage x 16", 0, 16, 4, false},
    {"dither flag 2", 16, 2, 4, false},
    {"draw area right 1024", 56, 1024, 4, false},
    {"display area y 512", 116, 512, 4, false},
    {"polyline x -2049", 226, static_cast<uint32_t>(-2049), 4, false},
    {"read active 2", 260, 2, 4, false},
    {"upload edge 1025", 276, 1025, 4, false},
    {"marker", 288, 0x31525047u ^ 1u, 4, false},
};

TEST_F(GpuSnapshotTest, FieldTestsRefuseDamagedImagesWithoutChangingAnything) {
    for (const Damage& d : kDamages) {
        // Each round starts from a reset, because an accepted row leaves its changed value in
        // g_gpu and an open transfer would take the next commands as pixel data.
        gpu_init();
        vary_state();
        const Bytes good = image();
        Bytes bad = good;
        if (d.width == 4)
            put32(bad, d.at, d.value);
        else
            put16(bad, d.at, static_cast<uint16_t>(d.value));
        EXPECT_EQ(gpu_snapshot_validate(bad.data(), static_cast<uint32_t>(bad.size())), d.accepted ? 1 : 0)
            << d.what;
        g_backend_calls.clear();
        EXPECT_EQ(gpu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), d.accepted ? 1 : 0) << d.what;
        if (!d.accepted) {
            // A refusal has to come before the first write to state, so a new image still equals
            // the good one and the back end has heard nothing.
            EXPECT_EQ(image(), good) << d.what;
            EXPECT_TRUE(g_backend_calls.empty()) << d.what;
        }
    }
    gpu_init();
    vary_state();
    Bytes b = image();
    put32(b, 280, 0x0303);
    put32(b, 64, static_cast<uint32_t>(-1024));
    ASSERT_EQ(gpu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
    EXPECT_EQ(g_gpu.d24_present_hold, 3);
    EXPECT_EQ(g_gpu.d24_present_skip, 1);
    EXPECT_EQ(g_gpu.draw_offset_x, -1024);
}

// A collecting packet must stay inside gp0_cmd_buf: refused also in the plain
// configuration, where nothing else guards the collector.
TEST_F(GpuSnapshotTest, PlainImageCannotOverrunTheCommandBuffer) {
    gp0({0x28000000u, vertex(0, 0)});
    Bytes b = image();
    ASSERT_EQ(b.size(), 296u);
    ASSERT_EQ(le32(b, 140), 1u);
    // Offset 208 holds the words collected, 212 the words the packet needs. 17 of 20 is refused,
    // and so is 3 of 2, which has more than it needs; 3 of 5 is an ordinary quad in progress and
    // passes.
    put32(b, 208, 17);  // words collected
    put32(b, 212, 20);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 296), 0);
    put32(b, 208, 3);
    put32(b, 212, 2);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 296), 0);
    put32(b, 212, 5);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 296), 1);
}

TEST_F(GpuSnapshotTest, TailOfAnotherConfigurationOrWithBadBlocksIsRefused) {
    configure(kConfigurations[5]);
    vary_state();
    const Bytes good = image();
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"queue marker", 296, 'X'},
        {"configuration 3 instead of 2", 300, 3},
        {"runtime flag of the configuration", 300, 2},
        {"queue count 17", 296 + 200, 17},
        {"walk quad pending 2", 296 + 216, 2},
        {"runtime block check", 532, 'X'},
        {"texture cache line valid 2", 532 + 552 + 12, 2},
        {"interrupt block check", 5708, 'X'},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(gpu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0) << c.what;
        EXPECT_EQ(image(), good) << c.what;
    }
    // One case damages the interrupt block, which comes last, and still no runtime block was
    // applied: the whole tail is checked before that block takes effect.
    EXPECT_TRUE(g_fakes.runtime_blocks_applied.empty());
    EXPECT_EQ(gpu_source_tail_read(good.data() + 296, static_cast<uint32_t>(good.size()) - 296, 0), 1);
    EXPECT_EQ(gpu_source_tail_read(good.data() + 296, 100, 0), 0);
}

TEST_F(GpuSnapshotTest, ImageOfOtherModelsIsRefusedByLength) {
    configure(kConfigurations[2]);
    const Bytes queue_image = image();
    configure(kConfigurations[0]);
    EXPECT_EQ(gpu_snapshot_validate(queue_image.data(), static_cast<uint32_t>(queue_image.size())), 0);
    const Bytes plain = image();
    configure(kConfigurations[2]);
    EXPECT_EQ(gpu_snapshot_read(plain.data(), static_cast<uint32_t>(plain.size())), 0);
    // 532 is the right length for this configuration, so the null pointer alone causes the
    // refusal.
    EXPECT_EQ(gpu_snapshot_validate(nullptr, 532), 0);
}

TEST_F(GpuSnapshotTest, QueueStateRoundTripsThroughTheImage) {
    configure(kConfigurations[2]);
    g_fakes.cycle = 100;
    gpu_write_gp1(0x00000000u);  // queue clock to cycle 100, credit 0
    open_draw_area();
    // The fill covers 64 by 256 pixels. The clock stays at cycle 100, so no credit comes back and
    // later words wait in the queue, which gives the test a count above zero to carry over.
    gp0({0x02000000u, 0, 0x01000040u});  // a fill that leaves the credit negative
    gp0({0xE1000000u, 0xE2000000u});
    const int count = gpu_queue_count();
    const int32_t credit = gpu_queue_credit();
    ASSERT_GT(count, 0);
    ASSERT_LT(credit, 0);
    const Bytes b = image();
    gpu_init();
    configure(kConfigurations[2]);
    ASSERT_EQ(gpu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
    EXPECT_EQ(gpu_queue_count(), count);
    EXPECT_EQ(gpu_queue_credit(), credit);
}

TEST_F(GpuSnapshotTest, MaskingZeroesOnlyThePresentationHelpers) {
    Bytes b(300, 0xAB);
    gpu_snapshot_mask_present_helpers(b.data(), 300);
    // The cleared range starts at the upload edge (276), includes the hold word (280) and stops
    // before the marker at 288.
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], (i >= 276 && i < 288) ? 0 : 0xAB) << i;
    Bytes small(200, 0xAB);
    gpu_snapshot_mask_present_helpers(small.data(), 200);
    EXPECT_EQ(small, Bytes(200, 0xAB));
    gpu_snapshot_mask_present_helpers(nullptr, 300);
}

TEST_F(GpuSnapshotTest, StateHashCoversRegistersAndPollCount) {
    vary_state();
    const Bytes b = image();
    uint64_t expected = 0x14650FB0739D0383ull;
    // Each step is xor first, then multiply, as in FNV-1a. The poll count is not part of the
    // image, so it goes in as one extra step with the 7 from vary_state().
    for (size_t i = 0; i < 296; ++i) expected = (expected ^ b[i]) * 0x100000001B3ull;
    expected = (expected ^ 7u) * 0x100000001B3ull;
    EXPECT_EQ(gpu_pass_state_hash(), expected);
    g_gpu.gpustat_poll_count = 8;
    EXPECT_NE(gpu_pass_state_hash(), expected);
    configure(kConfigurations[4]);
    EXPECT_EQ(gpu_pass_state_hash(), 0u) << "image above 512 bytes";
}

TEST_F(GpuSnapshotTest, PassCheckpointRestoresOnceAndResendsDrawingState) {
    vary_state();
    g_doff_cnt_this = 4;
    const Bytes before = image();
    const uint64_t hash = gpu_pass_state_hash();
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    // The open transfer takes this word as two pixels, not as a command, so the restore must also
    // bring back the transfer position.
    gp0({0xABCD1234u});  // a transfer word
    g_gpu.texpage_x = 3;
    g_gpu.draw_offset_x = 100;
    g_gpu.gpustat_poll_count = 99;
    g_doff_cnt_this = 9;
    g_backend_calls.clear();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(image(), before);
    // The hash includes the poll count, which the image comparison cannot see, so this shows that
    // 99 went back to 7.
    EXPECT_EQ(gpu_pass_state_hash(), hash);
    EXPECT_EQ(g_doff_cnt_this, 4);
    std::vector<std::string> ops;
    for (const FakeCall& call : g_backend_calls) ops.push_back(call.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"set_texture_window", "set_draw_area", "set_draw_offset",
                                             "set_mask_bits", "set_dither"}));
    g_gpu.texpage_x = 9;
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_gpu.texpage_x, 9u) << "the checkpoint was dropped";
    configure(kConfigurations[4]);
    EXPECT_EQ(gpu_pass_checkpoint_save(), 0);
}

TEST_F(GpuSnapshotTest, CosimDumpListsFieldsInRegisterOrder) {
    g_gpu.gpuread_latch = 0x12;
    g_gpu.gpuread_data_last = 0x34;
    g_gpu.draw_offset_x = -1;
    g_gpu.gp0_cmd_buf[1] = 0xAB;
    char text[4096];
    gpu_cosim_dump(text, sizeof(text));
    const std::string dump(text);
    EXPECT_EQ(dump.rfind(" texpage_x 0 texpage_y 0", 0), 0u);
    EXPECT_NE(dump.find(" draw_offset_x ffffffff "), std::string::npos);
    EXPECT_NE(dump.find(" gpuread_latch 12 gpuread_data_last 34 gp0_state 0 gp0_cmd_buf0 00000000 gp0_cmd_buf1 000000ab"),
              std::string::npos);
    EXPECT_NE(dump.find(" vram_read_row 0\n"), std::string::npos);
    EXPECT_EQ(dump.find("d24"), std::string::npos);
    EXPECT_EQ(dump.find("GPR1"), std::string::npos);
    char small[16];
    gpu_cosim_dump(small, sizeof(small));
    // Fifteen characters and the closing zero fill the 16 bytes: a dump that is too long is cut
    // but still terminated.
    EXPECT_EQ(std::string(small), std::string(" texpage_x 0 te"));
}

}  // namespace
