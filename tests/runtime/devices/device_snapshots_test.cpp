// The three device sections as a console state carries them: a small driver writes them the way
// the console-state writer does (SPU caught up first, then each device's size and bytes, sound
// RAM and the CD-audio ring on their own) and loads them the way the loader does (every section
// validated before any is read). Also runs the snapshot fuzz entry points over mutated seeds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/fuzz/fuzz_targets.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace df = disc_fixtures;

struct ConsoleState {
    Bytes cdrom, spu, sound_ram, cd_ring, sio;
};

// The writer receives a pointer and no length, so the buffer must first be given the size the
// device reports.
Bytes section(uint32_t (*bytes)(), void (*write)(uint8_t*)) {
    Bytes out(bytes());
    write(out.data());
    return out;
}

// Catching up comes first so that the SPU registers, sound RAM and CD ring all belong to the same
// moment. The lambdas only adapt the writers to the signature that section() takes.
ConsoleState save_state() {
    spu_catch_up();
    ConsoleState s;
    s.cdrom = section(cdrom_snapshot_bytes, [](uint8_t* b) { cdrom_snapshot_write(b); });
    s.spu = section(spu_snapshot_bytes, [](uint8_t* b) { spu_snapshot_write(b); });
    s.sound_ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    s.cd_ring = section(spu_cd_snapshot_bytes, [](uint8_t* b) { spu_cd_snapshot_write(b); });
    s.sio = section(sio_snapshot_bytes, sio_snapshot_write);
    return s;
}

uint32_t len(const Bytes& b) {
    return uint32_t(b.size());
}

// The checks form one chain ahead of the first read, so a false from them leaves all devices as
// they were. Sound RAM has no validator: the copy relies on it being no larger than the SPU's RAM,
// which holds for states made by save_state().
bool load_state(const ConsoleState& s) {
    if (!cdrom_snapshot_validate(s.cdrom.data(), len(s.cdrom)) || !spu_snapshot_validate(s.spu.data(), len(s.spu)) ||
        !spu_cd_snapshot_validate(s.cd_ring.data(), len(s.cd_ring)) || !sio_snapshot_shape_ok(len(s.sio)) ||
        !sio_snapshot_validate(s.sio.data(), len(s.sio)))
        return false;
    const bool read = cdrom_snapshot_read(s.cdrom.data(), len(s.cdrom)) && spu_snapshot_read(s.spu.data(), len(s.spu)) &&
                      spu_cd_snapshot_read(s.cd_ring.data(), len(s.cd_ring)) &&
                      sio_snapshot_read(s.sio.data(), len(s.sio));
    std::copy(s.sound_ram.begin(), s.sound_ram.end(), spu_get_ram_ptr());
    cdrom_resync_deadlines_after_restore();
    return read;
}

bool same(const ConsoleState& a, const ConsoleState& b) {
    return a.cdrom == b.cdrom && a.spu == b.spu && a.sound_ram == b.sound_ram && a.cd_ring == b.cd_ring &&
           a.sio == b.sio;
}

// The machine's catch-up for the three devices.
void run(uint64_t cycles) {
    // Time moves in whole steps of 4096, so a request is rounded up: 2000000 cycles become 489
    // steps, or 2002944 cycles. Two runs match only if they use the same steps, because the
    // devices are serviced once per step.
    for (uint64_t done = 0; done < cycles; done += 4096) {
        device_harness::advance_cycles(4096);
        sio_advance(4096);
        cdrom_advance(4096);
        spu_catch_up();
    }
}

class DeviceSnapshots : public ::testing::Test {
  protected:
    void SetUp() override {
        // The harness is reset before the devices start, and the disc image must exist before
        // cdrom_init() gets its path.
        device_harness::reset();
        disc = dir.path() / "disc.bin";
        df::write_file(disc, df::raw_from_cooked(df::patterned_cooked(64), 0));
        cdrom_init(disc.string().c_str());
        spu_init();
        sio_init();
        sio_connect_pad(0);
        // CD-ROM: a read stream; SPU: a voice playing; serial port: a pad poll in its select period.
        cdrom_write(0x1F801800, 0);
        // The parameter bytes are written before the command that takes them.
        for (uint8_t p : {0x00, 0x02, 0x00}) cdrom_write(0x1F801802, p);
        cdrom_write(0x1F801801, 0x02);
        cdrom_write(0x1F801801, 0x06);
        spu_write(0x1F801DAA, 0xC000);
        spu_write(0x1F801D80, 0x3FFF);
        spu_write(0x1F801D82, 0x3FFF);
        spu_write(0x1F801C00, 0x3FFF);
        spu_write(0x1F801C04, 0x1000);
        spu_write(0x1F801C06, 0x0200);
        spu_write(0x1F801D88, 1);
        sio_write(0x1F80104A, 0x1003);
        sio_write(0x1F801040, 0x01);
        // Running on from here puts the devices in the middle of their work, so the snapshots
        // cover more than freshly initialised state.
        run(1500000);
    }
    // TearDown runs before the fixture's members are destroyed, so the drive is set up again
    // without the disc while the directory still exists.
    void TearDown() override { cdrom_init(nullptr); }

    df::TempDir dir;
    df::fs::path disc;
};

TEST_F(DeviceSnapshots, StateLoadsBackAndRunsTheSame) {
    const uint64_t at = device_harness::cycles();
    const ConsoleState saved = save_state();
    run(2000000);
    const ConsoleState later = save_state();
    // The clock goes back before the load, because load_state() resyncs the CD-ROM deadlines and
    // the second run must start from the same cycle as the first.
    device_harness::set_cycles(at);
    ASSERT_TRUE(load_state(saved));
    // Saving again at once finds fields that are not restored; the second run finds state that
    // affects later behaviour but is in no section.
    EXPECT_TRUE(same(save_state(), saved));
    run(2000000);
    EXPECT_TRUE(same(save_state(), later));
}

// Each round cuts one byte from one section. The serial section is checked last, so damage there
// also shows that validating the earlier sections changed nothing.
TEST_F(DeviceSnapshots, OneBadSectionRefusesTheWholeStateUnchanged) {
    const ConsoleState good = save_state();
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        ConsoleState bad = good;
        Bytes& damaged = which == 0 ? bad.cdrom : which == 1 ? bad.spu : bad.sio;
        damaged.pop_back();
        EXPECT_FALSE(load_state(bad));
        EXPECT_TRUE(same(save_state(), good));
    }
}

// Results are ignored: the entry point only has to survive each input. It gets the intact seed, no
// data, a seed one byte short and 64 mutated copies. Round 0 overwrites one byte, round 7 eight,
// and round 8 starts again at one; a draw may repeat a position or value. The seed must not be
// empty, as its size is used as a divisor and reduced by one.
void run_seeds(int (*entry)(const uint8_t*, size_t), const Bytes& seed, uint32_t rng_seed) {
    std::mt19937 rng(rng_seed);
    entry(seed.data(), seed.size());
    entry(nullptr, 0);
    entry(seed.data(), seed.size() - 1);
    for (int round = 0; round < 64; ++round) {
        Bytes m = seed;
        for (int flips = 0; flips < 1 + round % 8; ++flips) m[rng() % m.size()] = uint8_t(rng());
        entry(m.data(), m.size());
    }
}

TEST_F(DeviceSnapshots, FuzzSeedsOfTheThreeValidators) {
    // Seeds taken from running devices are well formed, so mutated copies can get past the size
    // checks and reach the field checks.
    const ConsoleState s = save_state();
    run_seeds(fuzz_cdrom_snapshot_one, s.cdrom, 1);
    run_seeds(fuzz_spu_snapshot_one, s.spu, 2);
    run_seeds(fuzz_sio_snapshot_one, s.sio, 3);
}

}  // namespace
