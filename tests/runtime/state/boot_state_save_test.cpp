// The console state's writer: the order of its sections, which ones it
// compresses, the VRAM mirror that copies only dirty rows, and the capture
// buffer it reuses, and the sections it writes only when their part is in
// use.
#include "runtime/state/boot_state_save.h"

#include "state_machine_fixture.h"

#include <algorithm>

#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/mod_memory.h"

namespace {

using namespace state_test;
using BootStateTest = StateMachineTest;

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

uint32_t s_mod_byte = 0;  // the arena byte the mod memory case writes

// A section written only while its part is in use (the guest cycle scale,
// the mods' memory arena, the mods' snapshot) is in the state then, and a
// load brings the machine back to exactly that state.
TEST_F(BootStateTest, OptionalSectionsComeBackOnALoad) {
    struct Case {
        const char* name;
        uint32_t id;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"cycle scale", BS_SEC_CYCLE_SCALE, [] { psx_guest_cycle_scale_set(2); },
         [] { psx_guest_cycle_scale_set(1); }},
        {"mod memory", BS_SEC_MOD_MEMORY,
         [] {
             s_mod_byte = (psx_mod_memory_alloc(256, 16) & 0x1FFFFFFFu) - kModArenaPhys;
             g_mod_arena[s_mod_byte] = 0x5A;
         },
         [] { psx_mod_memory_reset_session(); }},
        {"mod snapshot", BS_SEC_MOD_SNAPSHOT, [] { mod_snapshot_fake::provider_active(true); },
         [] { mod_snapshot_fake::provider_active(false); }},
    };
    uint32_t frame = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_to(frame);
        const Bytes plain = raw();
        c.on();
        const Bytes with = raw();
        std::vector<uint32_t> ids, plain_ids;
        for (const SectionView& v : sections_of(with)) ids.push_back(v.id);
        for (const SectionView& v : sections_of(plain)) plain_ids.push_back(v.id);
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.id), ids.end());
        EXPECT_EQ(std::find(plain_ids.begin(), plain_ids.end(), c.id), plain_ids.end());
        run_to(frame + 3);
        if (c.id == BS_SEC_MOD_MEMORY) g_mod_arena[s_mod_byte] ^= 0xFF;
        EXPECT_NE(first_difference(with, raw()), "");
        ASSERT_EQ(load_quiet(with), 1);
        EXPECT_EQ(first_difference(with, raw()), "");
        c.off();
        frame += 5;
    }
}

}  // namespace
