// Console state digests against the whole machine: each core word computed
// by hand from the bytes it covers, the device digests' switches and
// fallbacks, and the snapshot ring wrappers with their audit file.
#include "netplay/rollback/netplay_state_digest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "netplay/session/netplay_neighbours.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/snap_ring.h"
#include "runtime/state/state_machine_fixture.h"

namespace {

// What the two profile callbacks below return. Tests write these to play a title with or without a
// digest of its own, and the fixture's SetUp zeroes both, so a title digest set by one test never
// leaks into the next.
int s_has_profile_digest = 0;
uint32_t s_profile_digest = 0;

}  // namespace

// Defined outside the unnamed namespace, since inside it the function would get internal linkage
// and the digest code could not link to it.
extern "C" int psx_mod_netplay_has_state_digest(void) {
    return s_has_profile_digest;
}
extern "C" uint32_t psx_mod_netplay_state_digest(void) {
    return s_profile_digest;
}

namespace {

using namespace state_test;

// CRC-32 over byte ranges fed in order, the way the digests are defined.
struct Crc {
    // zlib returns the starting value of a CRC when the buffer is null, so a fresh Crc has covered
    // no bytes.
    uLong value = ::crc32(0L, Z_NULL, 0);
    template <typename T>
    Crc& add(const T& v) {
        // Feeds the object's own bytes, so the width of T counts: a uint16_t adds two bytes where
        // a uint32_t adds four, and the result differs even for equal values.
        return bytes(&v, sizeof v);
    }
    Crc& bytes(const void* p, size_t n) {
        // The CRC continues from the previous value, so feeding A and then B equals one pass over
        // A followed by B. The expected values below rely on this to join ranges that are not
        // adjacent in memory.
        value = ::crc32(value, static_cast<const Bytef*>(p), static_cast<uInt>(n));
        return *this;
    }
    uint32_t get() const { return static_cast<uint32_t>(value); }
};

class NetplayDigest : public StateMachineTest {
  protected:
    void SetUp() override {
        // Cleared before the base SetUp because the tests that set these switches do not unset
        // them; SpuRamIsLeftOutOnlyForExactlyOne, for one, ends with "1" in place.
        unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
        unsetenv("PSX_RB_SNAP_AUDIT");
        StateMachineTest::SetUp();
        s_has_profile_digest = 0;
        s_profile_digest = 0;
        // Gives each bank its own pattern, so a wrong index or a swapped bank changes the CRC:
        // gpr[3] is 0x03030303, cop0[3] 0xC0000003 and gte_data[3] 0xD0000003.
        for (int i = 0; i < 32; ++i) {
            cpu.gpr[i] = 0x01010101u * i;
            cpu.cop0[i] = 0xC0000000u + i;
            cpu.gte_data[i] = 0xD0000000u + i;
            cpu.gte_ctrl[i] = 0xE0000000u + i;
        }
        cpu.pc = 0x80010000u;
        cpu.hi = 0x1111;
        cpu.lo = 0x2222;
    }
    void TearDown() override {
        // The first test switches this view on for the whole process; left on, it would change
        // what later RAM digests cover.
        memory_set_low_ram_view_old(0);
        StateMachineTest::TearDown();
    }
};

TEST_F(NetplayDigest, CoreWordsCoverTheirBytesInOrder) {
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    // The subtraction ram_bytes - 16 further down is unsigned and would wrap for a smaller RAM.
    ASSERT_GT(ram_bytes, 16u);
    // The low-RAM view keeps the old first sixteen bytes while RAM moves on.
    for (int i = 0; i < 16; ++i) ram[i] = uint8_t(0xA0 + i);
    // The shadow must be refreshed between the two fill loops: it then holds 0xA0 to 0xAF while
    // RAM goes on to 0x50 to 0x5F. Refreshed later, both would be equal and the test could not
    // tell them apart.
    memory_set_low_ram_view_old(1);
    memory_low_ram_shadow_refresh(0, 16);
    for (int i = 0; i < 16; ++i) ram[i] = uint8_t(0x50 + i);
    ram[0x1000] = 0x77;
    i_stat = 0x5;
    i_mask = 0x9;
    const uint32_t bitmap[4] = {0x1, 0x80000000u, 0x0, 0x12345678u};
    dirty_ram_set_bitmap_words(bitmap, 4);

    NetplayCoreDigest r;
    // Filled with ones so that a word the call fails to write stays 0xFFFFFFFF; this gives the
    // later check that mod is zero its meaning.
    std::memset(&r, 0xFF, sizeof r);
    netplay_core_digest_parts(&cpu, &r);

    Crc c;
    // Each bank is 32 registers of 4 bytes, hence 128. Of cop0 only registers 12, 13 and 14 are
    // covered, although SetUp fills all 32.
    c.bytes(cpu.gpr, 128).add(cpu.pc).add(cpu.hi).add(cpu.lo).add(cpu.cop0[12]).add(cpu.cop0[13]).add(cpu.cop0[14]);
    c.bytes(cpu.gte_data, 128).bytes(cpu.gte_ctrl, 128);
    EXPECT_EQ(r.cpu, c.get());

    Crc k;
    k.add(psx_get_cycle_count()).add(i_stat).add(i_mask).add(interrupts_get_cycles_since_vblank());
    k.bytes(g_psx_icache_tv, 4096);
    EXPECT_EQ(r.clock_irq, k.get());

    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    // Whole arrays are fed one after another, not timer by timer: 6 + 12 + 6 + 12 + 12 = 48 bytes.
    // Interleaving the fields per timer would give another CRC.
    EXPECT_EQ(r.timers, Crc().bytes(count, 6).bytes(mode, 12).bytes(target, 6).bytes(toggle, 12).bytes(frac, 12).get());

    uint8_t old_low[16];
    for (int i = 0; i < 16; ++i) old_low[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(r.ram, Crc().bytes(old_low, 16).bytes(ram + 16, ram_bytes - 16).get());
    // Proves that the old view really mattered; without a difference the check above would pass
    // for a digest of live RAM too.
    EXPECT_NE(r.ram, Crc().bytes(ram, ram_bytes).get());

    Crc d;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    ASSERT_GE(words, 4u);
    // Words past the four that were set are expected to be clear, and they still count, as zero
    // bytes extend a CRC.
    for (uint32_t i = 0; i < words; ++i) d.add(i < 4 ? bitmap[i] : 0u);
    EXPECT_EQ(r.dirty, d.get());

    EXPECT_EQ(r.mod, 0u);
    // Without a title digest the mod word is left out altogether. Feeding it as four zero bytes
    // would give a different value.
    EXPECT_EQ(r.combined, Crc().add(r.cpu).add(r.clock_irq).add(r.timers).add(r.ram).add(r.dirty).get());
    EXPECT_EQ(netplay_core_digest(&cpu), r.combined);
    EXPECT_EQ(netplay_master_digest(&cpu), Crc().add(r.combined).add(netplay_cdrom_digest()).get());
}

TEST_F(NetplayDigest, ATitleDigestJoinsTheCombinationOnlyWhenSupplied) {
    const uint32_t plain = netplay_core_digest(&cpu);
    s_profile_digest = 0xCAFEF00Du;  // ignored without the profile's callback
    EXPECT_EQ(netplay_core_digest(&cpu), plain);
    s_has_profile_digest = 1;
    NetplayCoreDigest r;
    netplay_core_digest_parts(&cpu, &r);
    EXPECT_EQ(r.mod, 0xCAFEF00Du);
    // The title's word comes sixth and last, after the five core words.
    EXPECT_EQ(r.combined, Crc().add(r.cpu).add(r.clock_irq).add(r.timers).add(r.ram).add(r.dirty).add(r.mod).get());
    EXPECT_NE(r.combined, plain);
}

TEST_F(NetplayDigest, NullCpuAndRecord) {
    NetplayCoreDigest r;
    // The record starts as ones, so the comparison with zero shows that a null CPU clears it
    // rather than leaving it untouched.
    std::memset(&r, 0xFF, sizeof r);
    netplay_core_digest_parts(nullptr, &r);
    const NetplayCoreDigest zero{};
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
    netplay_core_digest_parts(&cpu, nullptr);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(NetplayDigest, DeviceDigestsFollowTheirState) {
    const uint32_t av = netplay_av_digest();
    EXPECT_EQ(netplay_av_digest(), av);  // digests do not change what they read
    // XOR changes the pixel whatever it held before, which a plain store could not promise.
    gpu_get_vram()[1234] ^= 0x1F;
    EXPECT_NE(netplay_av_digest(), av);

    const uint32_t spad = netplay_spad_digest();
    EXPECT_EQ(spad, Crc().bytes(memory_get_scratchpad_ptr(), 1024).get());

    const uint32_t aux = netplay_aux_digest();
    // The combined device digests are CRCs over other digests, not over device state, so the order
    // of the words is part of the result.
    EXPECT_EQ(aux, Crc().add(netplay_spu_digest()).add(netplay_mdec_digest()).get());
    EXPECT_EQ(netplay_baseline_ext_digest(), Crc().add(aux)
                                                 .add(netplay_cdrom_digest())
                                                 .add(spad)
                                                 .add(netplay_dma_digest())
                                                 .add(netplay_sio_digest())
                                                 .get());
}

TEST_F(NetplayDigest, SioDigestStopsBeforeThePacingSection) {
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    const uint32_t bytes = sio_snapshot_bytes();
    ASSERT_EQ(ends[4], bytes);
    Bytes image(bytes);
    sio_snapshot_write(image.data());
    // The ends are cumulative offsets, so ends[3] closes the fourth section. Machines that differ
    // only in the fifth get equal SIO digests.
    EXPECT_EQ(netplay_sio_digest(), Crc().bytes(image.data(), ends[3]).get());

    uint32_t parts[5];
    // The return value has two meanings: the image size when no array is given, otherwise the
    // digest of the fifth section.
    EXPECT_EQ(netplay_sio_digest_parts(nullptr), bytes);
    const uint32_t last = netplay_sio_digest_parts(parts);
    uint32_t begin = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i], Crc().bytes(image.data() + begin, ends[i] - begin).get()) << "section " << i;
        begin = ends[i];
    }
    EXPECT_EQ(last, parts[4]);
}

// The switch counts only when it is exactly "1".
TEST_F(NetplayDigest, SpuRamIsLeftOutOnlyForExactlyOne) {
    uint8_t* spu_ram = spu_get_ram_ptr();
    ASSERT_NE(spu_ram, nullptr);
    ASSERT_EQ(spu_get_ram_bytes(), 524288u);
    // "10" and "1 " both begin with the accepted text, so a prefix comparison would wrongly take
    // them.
    for (const char* value : {"10", "1 ", "0", "1"}) {
        setenv("PSX_RB_SPU_DIG_REGS_ONLY", value, 1);
        plat_env_reset_cache();
        testing::internal::CaptureStderr();
        const uint32_t spu = netplay_spu_digest();
        const uint32_t aux = netplay_aux_digest();
        // The flip is never undone, which is harmless because each round takes its own digests
        // first and compares only with those.
        spu_ram[4096] ^= 0xFF;
        const bool moved = netplay_spu_digest() != spu || netplay_aux_digest() != aux;
        const std::string err = testing::internal::GetCapturedStderr();
        const bool regs_only = std::string(value) == "1";
        EXPECT_EQ(moved, !regs_only) << "'" << value << "'";
        // Position 0 means the notice opens the captured output; npos means that it was not
        // printed at all.
        EXPECT_EQ(err.find("quelvaron: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)"),
                  regs_only ? 0u : std::string::npos)
            << err;
        const uint32_t regs = Crc().add(netplay_spu_regs_digest()).get();
        EXPECT_EQ(netplay_spu_digest() == regs, regs_only);
    }
}

// Builds a 16-byte header, with the little-endian id at offset 0, the payload length at offset 8
// and zeros elsewhere, followed by the payload.
Bytes section(uint32_t id, uint32_t payload_bytes, uint8_t fill) {
    Bytes s(16 + payload_bytes, fill);
    std::memset(s.data(), 0, 16);
    put_le32(s.data(), id);
    put_le32(s.data() + 8, payload_bytes);
    return s;
}

Bytes blob_of(uint32_t header, int sections) {
    Bytes b(header, 0xEE);
    for (int i = 0; i < sections; ++i) {
        // Six sections get the ids 1, 2, 16, 4, 5, 6 and fills 0x10 to 0x15. Only the second is
        // large, so blob_of(8, 6) is 8 + 6 * 16 + 5 * 3 + 5000 = 5119 bytes.
        const Bytes s = section(i == 2 ? 16 : uint32_t(i + 1), i == 1 ? 5000 : 3, uint8_t(0x10 + i));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

TEST_F(NetplayDigest, SavesAreAuditedAndLoadBack) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("np_audit_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("PSX_RB_SNAP_AUDIT", dir.c_str(), 1);
    plat_env_reset_cache();

    const Bytes good = blob_of(8, 6);
    netplay_snap_audit_note(7, good.data(), good.size());
    // Neither this blob, a section short, nor the ragged one with a stray byte at its end may
    // leave a line: the file is expected to hold only those for 7 and 5.
    const Bytes five = blob_of(8, 5);
    netplay_snap_audit_note(8, five.data(), five.size());
    Bytes ragged = blob_of(8, 6);
    ragged.push_back(0);
    netplay_snap_audit_note(9, ragged.data(), ragged.size());

    RbeSnapRing* ring = rbe_snap_ring_create(4);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(netplay_snap_ring_save(nullptr, 5, &cpu, kBios, kEntry), 0);
    EXPECT_EQ(netplay_snap_ring_save(ring, 5, nullptr, kBios, kEntry), 0);
    ASSERT_EQ(netplay_snap_ring_save(ring, 5, &cpu, kBios, kEntry), 1);
    const uint32_t saved = netplay_core_digest(&cpu);
    memory_get_ram_ptr()[0x2000] ^= 0x5A;
    // Makes sure the change is visible to the digest, so that the match after the load proves a
    // real restore.
    ASSERT_NE(netplay_core_digest(&cpu), saved);
    EXPECT_EQ(netplay_snap_ring_load(ring, 6, &cpu, kBios, kEntry), 0);
    EXPECT_EQ(netplay_snap_ring_load(ring, 5, &cpu, kBios, kEntry), 1);
    EXPECT_EQ(netplay_core_digest(&cpu), saved);
    rbe_snap_ring_destroy(ring);

    std::ifstream in(dir / "snap-audit-p-1.txt");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const std::string want = "L 7 1:" + [] {
        char hex[9];
        const uint8_t p[3] = {0x10, 0x10, 0x10};
        std::snprintf(hex, sizeof hex, "%08x", Crc().bytes(p, 3).get());
        return std::string(hex);
    }() + "=101010 2:";
    EXPECT_EQ(line.rfind(want, 0), 0u) << line;
    EXPECT_EQ(line.find(" 2:", 0) != std::string::npos && line.find("=1111", 0) == std::string::npos, true)
        << "a payload above 4096 bytes is not dumped";
    // Ids are printed in hex, so section 16 appears as 10. It is listed although its payload is
    // withheld.
    EXPECT_NE(line.find(" 10:"), std::string::npos);
    EXPECT_EQ(line.find("=121212"), std::string::npos) << "the VRAM section is not dumped";
    EXPECT_NE(line.find("=131313"), std::string::npos);
    ASSERT_TRUE(std::getline(in, line)) << "the ring save's line";
    EXPECT_EQ(line.rfind("L 5 ", 0), 0u) << line;
    EXPECT_FALSE(std::getline(in, line));
    std::filesystem::remove_all(dir);
}

}  // namespace
