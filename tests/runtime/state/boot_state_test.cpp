// The console state on the real machine: a guest program runs frames through
// the interpreter against the real devices and the software renderer; states
// are saved, the machine moves on, states are loaded back and compared.
#include "state_machine_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "platform/plat_process.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/snap_ring.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "runtime/state/source_gpu/source_gpu_records.h"

namespace {

using namespace state_test;
using BootStateTest = StateMachineTest;

// Every device comes back exactly, whichever way the state was stored, and
// a state saved right after the load is the loaded one byte for byte. The
// interrupt delivery cooldown is live when the state is taken, so its
// section would differ if the resynchronisation after a load dropped it.
TEST_F(BootStateTest, SaveLoadSaveGivesTheSameBytesInEveryMode) {
    run_to(10);
    ASSERT_EQ(interrupts_timing_perturb("irq_cooldown"), 1);
    const Bytes s = raw();
    auto store = [&](char mode) {
        if (mode == 'r') return raw();
        if (mode == 'p') return packed();
        EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, "state.pst"), 1);
        return file_bytes("state.pst");
    };
    for (char mode : {'r', 'p', 'f'}) {
        SCOPED_TRACE(mode);
        const Bytes stored = store(mode);
        run_to(psx_le_load(memory_get_ram_ptr() + 0x300, 4) + 50);
        ASSERT_NE(first_difference(s, raw()), "");  // the machine really moved on
        if (mode == 'f') {
            ASSERT_EQ(boot_state_load("state.pst", kBios, kEntry, &cpu), 1);
            resync();
        } else {
            ASSERT_EQ(load_quiet(stored), 1);
        }
        const Bytes again = store(mode);
        EXPECT_EQ(first_difference(stored, again), "");
        EXPECT_TRUE(again == stored);
        EXPECT_EQ(first_difference(s, raw()), "");
    }
}

// After a load the machine runs on exactly as it did the first time: the
// same digest at every frame, in this process and in a fresh one.
class ReloadRepeatTest : public StateMachineTest {
  protected:
    // Digests of the whole machine at frames 6 to 305.
    std::vector<std::string> record() {
        std::vector<std::string> digests;
        for (uint32_t f = 6; f <= 5 + 300; f++) {
            run_to(f);
            digests.push_back(digest());
        }
        return digests;
    }
    void expect_repeats_after_load() {
        run_to(5);
        const Bytes start = raw();
        const auto first = record();
        ASSERT_EQ(load_quiet(start), 1);
        const auto second = record();
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); i++) ASSERT_TRUE(first[i] == second[i]) << "frame " << i + 6;
    }
    static std::string hex(const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
        return out;
    }
};

// The second half of FromAStateFileInAFreshProcess, run in a child process:
// loads the state file it is given and prints the digests of the frames that
// follow.
TEST_F(ReloadRepeatTest, FreshProcessHalf) {
    const char* file = getenv("QUELVARON_STATE_FRESH_FILE");
    if (!file) GTEST_SKIP() << "runs as the child of FromAStateFileInAFreshProcess";
    testing::internal::CaptureStderr();
    ASSERT_EQ(boot_state_load(file, kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStderr();
    resync();
    for (const std::string& d : record()) printf("digest %s\n", hex(d).c_str());
    fflush(stdout);
}

TEST_F(ReloadRepeatTest, FromAStateFileInAFreshProcess) {
    if (getenv("QUELVARON_STATE_FRESH_FILE")) GTEST_SKIP();
    run_to(5);
    const std::string file = std::filesystem::absolute("fresh.pst").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, file.c_str()), 1);
    std::vector<std::string> mine;
    for (const std::string& d : record()) mine.push_back("digest " + hex(d));

    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back("QUELVARON_STATE_FRESH_FILE=" + file);
    plat_spawn_options options;
    options.stdin_null = true;
    plat_process child;
    std::string err;
    ASSERT_TRUE(plat_spawn({"/proc/self/exe", "--gtest_filter=ReloadRepeatTest.FreshProcessHalf"}, &env, "",
                           options, &child, &err))
        << err;
    std::vector<std::string> theirs;
    std::string line;
    while (plat_process_read_line(&child, &line, 120000) == PLAT_READ_LINE)
        if (line.rfind("digest ", 0) == 0) theirs.push_back(line);
    int32_t code = -1;
    EXPECT_TRUE(plat_process_wait(&child, &code, &err)) << err;
    plat_process_close(&child);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(theirs.size(), mine.size());
    for (size_t i = 0; i < mine.size(); i++) ASSERT_EQ(theirs[i], mine[i]) << "frame " << i + 6;
}

TEST_F(ReloadRepeatTest, TwoMibRam) {
    expect_repeats_after_load();
}

class ReloadRepeat8MibTest : public ReloadRepeatTest {
  protected:
    void SetUp() override {
        psx_mod_set_main_ram_8mb(1);
        ReloadRepeatTest::SetUp();
    }
    void TearDown() override {
        psx_ram_reset_size_request();
        ReloadRepeatTest::TearDown();
    }
};

TEST_F(ReloadRepeat8MibTest, EightMibRamAndItsHeaderCheck) {
    ASSERT_TRUE(psx_ram_8mb_active());
    expect_repeats_after_load();
    char reason[128];
    const Bytes s = raw();
    EXPECT_EQ(payloads(s)[2].size(), 8u * 1024 * 1024);
    Bytes small = s;
    put_le32(&small[32], le32(&s[32]) ^ 0x384D4252u);
    EXPECT_EQ(boot_state_check_buffer(small.data(), small.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "main_ram=2MiB(want 8MiB)");
}

// The layout cookie mixes in the pad command model by its FNV-1a hash.
TEST_F(BootStateTest, PadCommandModelChangesTheLayoutCookie) {
    const uint32_t plain = boot_state_layout_cookie();
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "a", 1);
    EXPECT_EQ(boot_state_layout_cookie(), plain ^ 0xE40C292Cu);  // FNV-1a("a")
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "", 1);
    EXPECT_EQ(boot_state_layout_cookie(), plain);
}

// The guest program under the test BIOS with the GPU timing model started
// at cycle 0, as a run with PSX_GPU_DMA_MODEL set starts it (the GPU has
// registered its dispatch sink at power-on).
class ModelOnStateTest : public StateMachineTest {
  protected:
    void SetUp() override {
        StateMachineTest::SetUp();
        g_source_gpu_runtime_enabled = 0;
        g_psx_cpu_step_boundary_callback = nullptr;
        psx_cycles_reset_for_boot();
        source_gpu_runtime_init();
    }
    void TearDown() override {
        g_source_gpu_runtime_enabled = 0;
        g_psx_cpu_step_boundary_callback = nullptr;
        source_gpu_records_reset();
        StateMachineTest::TearDown();
    }
    static Bytes service_record() {
        Bytes out(kSourceGpuServiceWireBytes);
        source_gpu_service_wire_write(out.data());
        return out;
    }
};

// A model-on run ends at fixed figures: the cycle count and the whole
// machine's digest (RAM, VRAM, devices, the model's records) after 30
// frames. They were taken before the CPU boundary got its quiet path, which
// must act at the same instructions and cycles as the full boundary.
TEST_F(ModelOnStateTest, ThirtyFramesEndAtFixedCycleAndMachine) {
    run_to(30);
    const std::string d = digest();
    std::string hex;
    for (unsigned char c : d) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    EXPECT_EQ(psx_get_cycle_count(), 16934469ull);
    EXPECT_EQ(hex, "fe335c279e3df4a0b76a48d2e51270d05d7bb337882abc9f48a8ceb5a00191db");
}

// Loading a state taken with the model on runs the same frames again: the
// model's service record and the whole machine's digest (its "SGR1" record
// among them) agree frame by frame. A run without the model refuses it.
TEST_F(ModelOnStateTest, RunsRepeatAfterALoad) {
    run_to(3);
    const Bytes start = raw();
    ASSERT_EQ(payloads(start)[28].size(), kSourceGpuServiceWireBytes);
    std::vector<std::pair<std::string, Bytes>> first;
    for (uint32_t f = 4; f <= 12; f++) {
        run_to(f);
        const std::string d = digest();
        first.push_back({d, service_record()});
    }
    ASSERT_GT(psx_le_load64(first.back().second.data()), 100000u);  // the model was served
    EXPECT_GE(psx_le_load(&first.back().second[40], 4), 9u);        // and took its frame returns
    ASSERT_EQ(load_quiet(start), 1);
    for (uint32_t f = 4; f <= 12; f++) {
        run_to(f);
        const std::string again = digest();  // a capture serves the model to now first
        ASSERT_TRUE(first[f - 4].second == service_record()) << "frame " << f;
        ASSERT_TRUE(first[f - 4].first == again) << "frame " << f;
    }
    g_source_gpu_runtime_enabled = 0;
    EXPECT_EQ(load_quiet(start), 0);
}

// With the raster comparison profile on, section 27 carries the raster
// clock's record and then the GPU timing model's raster pair, and a load
// puts the model's pair back.
TEST_F(BootStateTest, RasterSectionCarriesTheGpuModelsRasterPair) {
    run_to(3);
    source_gpu_records_reset();
    uint8_t pair[kSourceGpuRasterPairBytes];
    source_gpu_raster_wire_write(pair);
    psx_cycles_fold_pending();
    PsxRasterState clock{};
    raster_state_decode(pair, &clock);
    clock.cycle = psx_cycle_count;
    clock.fraction = (uint32_t)((clock.cycle * kRasterGpuClocksPerCycleQ16) & 0xFFFF);
    input_route_raster = clock;
    input_route_source_raster = 1;
    psx_le_store64(&pair[80], 1);  // the draw raster at cycle 1
    psx_le_store(&pair[80 + 16], 38360, 4);
    psx_le_store(&pair[80 + 32], 7, 4);
    ASSERT_EQ(source_gpu_raster_wire_read(pair, sizeof pair), 1);

    const Bytes s = raw();
    const Bytes raster = payloads(s)[27];
    ASSERT_EQ(raster.size(), 240u);
    EXPECT_TRUE(std::equal(pair, pair + sizeof pair, raster.begin() + 80));
    source_gpu_records_reset();
    ASSERT_EQ(load_quiet(s), 1);
    uint8_t back[kSourceGpuRasterPairBytes];
    source_gpu_raster_wire_write(back);
    EXPECT_EQ(memcmp(back, pair, sizeof pair), 0);
    EXPECT_EQ(first_difference(s, raw()), "");
    input_route_source_raster = 0;
    source_gpu_records_reset();
}

TEST_F(BootStateTest, VersionFollowsTheModSnapshot) {
    run_to(2);
    const Bytes plain = raw();
    EXPECT_EQ(le32(&plain[4]), 17u);
    mod_snapshot_fake::provider_active(true);
    // A version-17 state is refused while a provider is active...
    EXPECT_EQ(load_quiet(plain), 0);
    // ...and a state written with the provider is version 18 and loads.
    const Bytes with_mods = raw();
    EXPECT_EQ(le32(&with_mods[4]), 18u);
    EXPECT_EQ(sections_of(with_mods).back().id, 22u);
    EXPECT_EQ(load_quiet(with_mods), 1);
    EXPECT_EQ(mod_snapshot_fake::reads(), 1);
}

TEST_F(BootStateTest, FileEntryPointsFailCleanly) {
    run_to(2);
    const std::string long_path(1020, 'a');
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, long_path.c_str()), 0);
    EXPECT_NE(access(long_path.substr(0, 200).c_str(), F_OK), 0);

    // A failed serialisation keeps the older file and leaves no temporary.
    write_file("keep.pst", Bytes{1, 2, 3});
    mod_snapshot_fake::ready(false);
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, "keep.pst"), 0);
    mod_snapshot_fake::ready(true);
    EXPECT_EQ(file_bytes("keep.pst"), (Bytes{1, 2, 3}));
    EXPECT_NE(access("keep.pst.tmp", F_OK), 0);

    write_file("short.pst", Bytes(35));
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load("short.pst", kBios, kEntry, &cpu), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — bad size 35 for short.pst\n");

    uint8_t byte = 0;
    uint8_t* buffer = &byte;
    uint64_t capacity = 0, size = 7;
    EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &size), 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(BootStateTest, BootCaptureFiresOnce) {
    run_to(2);
    boot_state_trigger_capture(&cpu);  // not armed: nothing
    EXPECT_NE(access("boot.pst", F_OK), 0);
    boot_state_set_capture("boot.pst", kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    ASSERT_EQ(access("boot.pst", F_OK), 0);
    unlink("boot.pst");
    boot_state_trigger_capture(&cpu);
    EXPECT_NE(access("boot.pst", F_OK), 0);
}

}  // namespace

namespace {

// The rollback ring captures whole machines through the raw writer and
// reuses the buffers of evicted states.
TEST_F(BootStateTest, RingCapturesLoadableStates) {
    RbeSnapRing* ring = rbe_snap_ring_create(2);
    run_to(2);
    ASSERT_EQ(psx_capture_ring_save(ring, 2, &cpu, kBios, kEntry), 1);
    const Bytes at2 = raw();
    for (uint32_t f = 3; f <= 5; f++) {
        run_to(f);
        ASSERT_EQ(psx_capture_ring_save(ring, f, &cpu, kBios, kEntry), 1);
    }
    EXPECT_FALSE(rbe_snap_ring_has(ring, 3));
    const uint8_t* spare = ring->spare.data;
    run_to(6);
    ASSERT_EQ(psx_capture_ring_save(ring, 6, &cpu, kBios, kEntry), 1);
    EXPECT_TRUE(ring->entries[0].data == spare || ring->entries[1].data == spare);

    // An earlier capture loads back to exactly that machine.
    rbe_snap_ring_store(ring, 2, (uint8_t*)memcpy(malloc(at2.size()), at2.data(), at2.size()), at2.size());
    uint64_t size = 0;
    const uint8_t* b = rbe_snap_ring_peek(ring, 2, &size);
    ASSERT_EQ(load_quiet(Bytes(b, b + size)), 1);
    EXPECT_EQ(first_difference(at2, raw()), "");
    rbe_snap_ring_destroy(ring);
}

}  // namespace
