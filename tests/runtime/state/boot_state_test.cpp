// The console state on the real machine: a guest program runs frames through
// the interpreter against the real devices and the software renderer; states
// are saved, the machine moves on, states are loaded back and compared.
#include "state_machine_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <random>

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

TEST_F(BootStateTest, HeaderChecksNameEveryFailedField) {
    run_to(2);
    Bytes good = raw();
    char reason[256];
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios, kEntry, reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "");

    EXPECT_EQ(boot_state_check_buffer(good.data(), 35, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(
        boot_state_check_buffer(good.data(), 64u * 1024 * 1024 + 1, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "too_large");

    Bytes bad = good;
    put_le32(&bad[0], 0x11223344u);
    put_le32(&bad[4], 16);
    put_le32(&bad[8], 0xCAFEF00Du);
    put_le32(&bad[20], 36);
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason,
                 "magic=11223344(want 50535842),version=16(want 17..18),bios=CAFEF00D(want 1234ABCD),"
                 "abi_tag=36(want 37)");
    // The result does not depend on being given a reason buffer.
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, kEntry, nullptr, 0), 0);

    // A state of a 2 MiB run checked by an 8 MiB run.
    Bytes other_ram = good;
    put_le32(&other_ram[32], le32(&good[32]) ^ 0x384D4252u);
    EXPECT_EQ(
        boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, psx_ram_8mb_active() ? "main_ram=2MiB(want 8MiB)" : "main_ram=8MiB(want 2MiB)");
    put_le32(&other_ram[32], le32(&good[32]) ^ 0x1u);
    EXPECT_EQ(
        boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "enhancement_memory_layout_or_execution_profile_or_host_provider");
}

// The layout cookie mixes in the pad command model by its FNV-1a hash.
TEST_F(BootStateTest, PadCommandModelChangesTheLayoutCookie) {
    const uint32_t plain = boot_state_layout_cookie();
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "a", 1);
    EXPECT_EQ(boot_state_layout_cookie(), plain ^ 0xE40C292Cu);  // FNV-1a("a")
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "", 1);
    EXPECT_EQ(boot_state_layout_cookie(), plain);
}

// Builds a blob from the good one with its sections rearranged.
Bytes rebuild(const Bytes& good, const std::vector<SectionView>& order, const Bytes& extra = {},
              int extra_id = -1) {
    Bytes out(good.begin(), good.begin() + kBootStateHeaderBytes);
    uint32_t count = 0;
    for (const SectionView& s : order) {
        out.insert(out.end(), good.begin() + s.offset, good.begin() + s.offset + 16 + s.stored);
        count++;
    }
    if (extra_id >= 0) {
        uint8_t h[16] = {};
        put_le32(h, (uint32_t)extra_id);
        put_le32(h + 8, (uint32_t)extra.size());
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), extra.begin(), extra.end());
        count++;
    }
    put_le32(&out[28], count);
    return out;
}

TEST_F(BootStateTest, RejectedStatesLeaveTheMachineUntouched) {
    run_to(3);
    const Bytes good = raw();
    const auto secs = sections_of(good);
    auto with_cpu = [&](auto change) {
        Bytes b = good;
        for (const SectionView& s : secs)
            if (s.id == 1) change(&b[s.offset + 16]);
        return b;
    };
    auto with_section_byte = [&](uint32_t id, uint64_t from_end, uint8_t value) {
        Bytes b = good;
        for (const SectionView& sec : secs)
            if (sec.id == id) b[sec.offset + 16 + sec.stored - from_end] = value;
        return b;
    };
    auto dup = [&](uint32_t id) {
        for (const SectionView& s : secs)
            if (s.id == id)
                return rebuild(good, secs,
                               Bytes(good.begin() + s.offset + 16, good.begin() + s.offset + 16 + s.stored),
                               (int)id);
        return Bytes{};
    };
    Bytes trailing = good;
    trailing.push_back(0);
    const std::string generic =
        "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume "
        "acceptance failed): ";
    struct Case {
        const char* name;
        Bytes blob;
        std::string line;  // the one line the refusal prints
    } cases[] = {
        {"trailing byte", trailing, generic + "1 bytes follow the last section"},
        {"two timer sections", dup(5), generic + "section 5 (TIMERS) appears twice"},
        {"id 20", rebuild(good, secs, Bytes(4), 20), generic + "section id 20 is not assigned"},
        {"id 25", rebuild(good, secs, Bytes(4), 25), generic + "section id 25 is not assigned"},
        {"pending load to r0", with_cpu([](uint8_t* cpu_sec) {
             put_le32(cpu_sec + 580, 0);
             put_le32(cpu_sec + 588, 1);
         }),
         generic + "section 1 (CPU) fails its check"},
        {"interlock index 33", with_cpu([](uint8_t* cpu_sec) { cpu_sec[573] = 33; }),
         generic + "section 1 (CPU) fails its check"},
        {"raster section in a run without the comparison profile", rebuild(good, secs, Bytes(240), 27),
         "boot_state: reject — comparison-profile section presence does not match the active profile "
         "(raster=1 service=0 timers=0 dma_src=0)"},
        // Applied late: its validator must have run before RAM or CPU were touched.
        {"instruction cache flag 2", with_section_byte(16, 1, 2),
         generic + "section 16 (ICACHE) fails its check"},
    };
    run_to(8);  // the state above is now five frames old
    const std::string before = digest();
    const CPUState cpu_before = cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_quiet(c.blob), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
        EXPECT_EQ(memcmp(&cpu, &cpu_before, sizeof cpu), 0);
        EXPECT_EQ(digest(), before);
    }
}

// A compressed section must inflate to exactly the length it claims, through
// its checksum; bytes after the stream's end are not read. (A state without
// the checksum table, as older writers made, reaches the inflation itself.)
TEST_F(BootStateTest, CompressedSectionsInflateToExactlyTheirLength) {
    run_to(3);
    const Bytes packed_state = packed();
    std::vector<SectionView> secs;
    for (const SectionView& s : sections_of(packed_state))
        if (s.id != BS_SEC_CHECKSUMS) secs.push_back(s);
    const Bytes good = rebuild(packed_state, secs);
    auto with_ram = [&](auto change) {
        Bytes ram;
        for (const SectionView& s : secs)
            if (s.id == BS_SEC_RAM) ram.assign(good.begin() + s.offset, good.begin() + s.offset + 16 + s.stored);
        EXPECT_EQ(le32(&ram[4]), 1u) << "RAM is stored compressed";
        change(&ram);
        put_le32(&ram[8], (uint32_t)ram.size() - 16);
        std::vector<SectionView> others;
        for (const SectionView& s : secs)
            if (s.id != BS_SEC_RAM) others.push_back(s);
        Bytes out = rebuild(good, others);
        out.insert(out.end(), ram.begin(), ram.end());
        put_le32(&out[28], le32(&out[28]) + 1);
        return out;
    };
    const std::string refusal =
        "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume "
        "acceptance failed): section 2 (RAM) does not inflate\n";
    struct Case {
        const char* name;
        Bytes blob;
        bool loads;
    } cases[] = {
        {"as written", good, true},
        {"bytes after the stream", with_ram([](Bytes* r) { r->insert(r->end(), {1, 2, 3}); }), true},
        {"claims a byte more", with_ram([](Bytes* r) { put_le32(&(*r)[16], le32(&(*r)[16]) + 1); }), false},
        {"claims a byte less", with_ram([](Bytes* r) { put_le32(&(*r)[16], le32(&(*r)[16]) - 1); }), false},
        {"checksum broken", with_ram([](Bytes* r) { r->back() ^= 0x01; }), false},
        {"stream cut short", with_ram([](Bytes* r) { r->resize(r->size() - 8); }), false},
    };
    run_to(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = digest();
        testing::internal::CaptureStderr();
        const int loaded = load_quiet(c.blob);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << err;
        if (!c.loads) {
            EXPECT_EQ(err, refusal);
            EXPECT_EQ(digest(), before);
        }
    }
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
    EXPECT_GE(psx_le_load(&first.back().second[40], 4), 9u);          // and took its frame returns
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

TEST_F(BootStateTest, SkippedIdsAndShortIrqSectionStillLoad) {
    run_to(3);
    const Bytes good = raw();
    auto secs = sections_of(good);
    EXPECT_EQ(load_quiet(rebuild(good, secs, Bytes(7, 0xAA), 0)), 1);
    EXPECT_EQ(load_quiet(rebuild(good, secs, Bytes(7, 0xAA), 40)), 1);

    // An 8-byte interrupt section restores the frame position as 0.
    Bytes short_irq(good.begin(), good.begin() + kBootStateHeaderBytes);
    for (const SectionView& s : secs) {
        uint64_t len = s.id == 4 ? 8 : s.stored;
        Bytes h(good.begin() + s.offset, good.begin() + s.offset + 16);
        put_le32(&h[8], (uint32_t)len);
        short_irq.insert(short_irq.end(), h.begin(), h.end());
        short_irq.insert(short_irq.end(), good.begin() + s.offset + 16, good.begin() + s.offset + 16 + len);
    }
    ASSERT_EQ(load_quiet(short_irq), 1);
    EXPECT_EQ(payloads(raw())[4].size(), 12u);
    EXPECT_EQ(le32(&payloads(raw())[4][8]), 0u);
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

TEST_F(BootStateTest, WriteAndApplyOrder) {
    run_to(2);
    std::vector<uint32_t> ids;
    for (const SectionView& s : sections_of(raw())) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2,  23, 24, 26, 3,  4,  5,  6,  7,  8,
                                          9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 31}));
}

// Files compress sections of 256 bytes and more; raw buffers never do.
TEST_F(BootStateTest, CompressionFollowsSizeAndMode) {
    run_to(2);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, "c.pst"), 1);
    const Bytes file = file_bytes("c.pst");
    const auto sizes = payloads(file);
    int raw_seen = 0, packed_seen = 0;
    for (const SectionView& s : sections_of(file)) {
        const size_t size = sizes.at(s.id).size();
        EXPECT_EQ(s.encoding, size >= 256 ? 1u : 0u) << "section " << s.id << " of " << size << " bytes";
        (s.encoding ? packed_seen : raw_seen)++;
    }
    EXPECT_GT(raw_seen, 0);
    EXPECT_GT(packed_seen, 0);
    for (const SectionView& s : sections_of(raw())) EXPECT_EQ(s.encoding, 0u);

    uint32_t from_file = 0, from_raw = 0;
    EXPECT_EQ(boot_state_peek_cpu_pc_buffer(file.data(), file.size(), &from_file), 1);
    const Bytes r = raw();
    EXPECT_EQ(boot_state_peek_cpu_pc_buffer(r.data(), r.size(), &from_raw), 1);
    EXPECT_EQ(from_file, from_raw);
    EXPECT_EQ(from_raw, cpu.pc);
    // The peek never reads past a cut blob.
    EXPECT_EQ(boot_state_peek_cpu_pc_buffer(r.data(), 60, &from_raw), 0);
}

TEST_F(BootStateTest, VramMirrorCopiesOnlyDirtyRows) {
    run_to(2);
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    Bytes first = raw();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    gpu_vram_dirty_mark_rows(100, 3);
    Bytes second = raw();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 3u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(payloads(first)[8].size(), 1048576u);
    EXPECT_EQ(payloads(second)[8].size(), 1048576u);

    // A VRAM write the tracking missed is caught by the self-check.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    plat_env_reset_cache();
    if (gpu_vram_dirty_verify_enabled()) {
        gpu_get_vram()[5 * 1024 + 7] ^= 0x7FFF;
        gpu_vram_dirty_clear();
        testing::internal::CaptureStderr();
        Bytes healed = raw();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "quelvaron: VRAM dirty VERIFY FAIL dirty_rows=0 incr=1 — forcing full mirror"),
                  std::string::npos);
        EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
        const Bytes vram = payloads(healed)[8];
        EXPECT_EQ(psx_le_load(&vram[(5 * 1024 + 7) * 2], 2), gpu_get_vram()[5 * 1024 + 7]);
    }
    gpu_vram_dirty_set_tracking(0);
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

TEST_F(BootStateTest, ReusedCaptureBufferOnlyGrows) {
    run_to(2);
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0, size = 0;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &size), 1);
    uint8_t* const first = buffer;
    EXPECT_EQ(capacity % 65536, 0u);
    EXPECT_GE(capacity, size);
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &size), 1);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(load_quiet(Bytes(buffer, buffer + size)), 1);
    free(buffer);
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

TEST_F(BootStateTest, RefusedResumePcIsReported) {
    run_to(2);
    const Bytes s = raw();
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        boot_state_load_buffer_checked(s.data(), s.size(), kBios, kEntry, &cpu, [](uint32_t) { return 0; }),
        0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boot_state: reject restored resume pc=0x"),
              std::string::npos);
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

namespace {

// Untrusted framing: random changes to the header and the section headers,
// and random cuts, never crash the loader or the peek, and a refused state
// leaves the machine as it was.
TEST_F(BootStateTest, DamagedFramingIsRefusedCleanly) {
    run_to(3);
    const Bytes good = raw();
    std::vector<uint64_t> framing;
    for (uint64_t i = 0; i < kBootStateHeaderBytes; i++) framing.push_back(i);
    for (const SectionView& s : sections_of(good))
        for (uint64_t i = 0; i < 16; i++) framing.push_back(s.offset + i);
    std::mt19937 rng(49);
    const std::string before = digest();
    int refused = 0;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 300; round++) {
        Bytes b = good;
        if (round % 4 == 3) {
            b.resize(rng() % good.size());
        } else {
            for (int k = 0; k < 1 + (int)(rng() % 3); k++)
                b[framing[rng() % framing.size()]] ^= (uint8_t)(1 + rng() % 255);
        }
        uint32_t pc = 0;
        boot_state_peek_cpu_pc_buffer(b.data(), b.size(), &pc);
        if (load_quiet(b)) {
            ASSERT_EQ(load_quiet(good), 1);
        } else {
            refused++;
            ASSERT_EQ(digest(), before) << "round " << round;
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(refused, 200);
}

}  // namespace
