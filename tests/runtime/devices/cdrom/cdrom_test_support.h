// Shared fixture of the CD-ROM suite: a drive on the device harness, guest-style register
// access and small disc images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_reader.h"
#include "runtime/devices/spu/spu.h"

namespace cdrom_test {

namespace df = disc_fixtures;

constexpr uint32_t kStep = 16384;

struct TraceEvent {
    char kind;
    uint32_t a;
    uint32_t b;
    uint8_t c;
};

struct AudioEvent {
    int kind;
    uint32_t a;
    uint32_t b;
};

// What the drive told its neighbours; the recorders replace the product's no-op stand-ins
// (cdrom_test_recorders.cpp).
struct Recorded {
    std::vector<int16_t> cd_frames;  // every frame handed to the SPU's CD input, in order
    std::vector<int32_t> cd_pushes;  // frame count of each hand-over
    std::vector<AudioEvent> audio_events;
    std::vector<int> disc_scopes;
    int rewind_discards = 0;
    int rewind_snapshots = 0;  // what the next discard answers
    int slots_changed = 0;
    bool recording = true;  // off where a test counts allocations
};

Recorded& recorded();

// Trace events of one kind held in the drive's trace (register reads and writes are left out unless asked for).
std::vector<TraceEvent> traced(char kind);

// The 2,304 ADPCM bytes xa_model.py generates for `seed`: a xorshift32 stream; tame sectors
// keep shifts 0-12 and clear header bits 6-7.
inline std::vector<uint8_t> xa_test_adpcm(uint32_t seed, bool tame) {
    std::vector<uint8_t> out(df::kXaAdpcmBytes);
    uint32_t x = seed;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    if (tame) {
        for (uint32_t g = 0; g < 18; ++g) {
            for (uint32_t u = 0; u < 8; ++u) {
                uint8_t& h = out[g * 128 + 4 + u];
                h = uint8_t((h & 0x30) | ((h & 0x0F) % 13));
            }
        }
    }
    return out;
}

// FNV-1a over interleaved 16-bit frames, little-endian, as xa_model.py computes it.
inline uint32_t fnv1a_frames(const int16_t* frames, size_t count) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < 2 * count; ++i) {
        const uint16_t v = uint16_t(frames[i]);
        for (uint8_t byte : {uint8_t(v & 0xFF), uint8_t(v >> 8)}) {
            h ^= byte;
            h *= 0x01000193u;
        }
    }
    return h;
}

// Raw Mode 2 Form 1 image whose user bytes are df::cooked_pattern_byte(lba, i).
inline df::fs::path write_raw_disc(const df::TempDir& dir, uint32_t sectors, const char* name = "disc.bin") {
    const df::fs::path path = dir / name;
    df::write_file(path, df::raw_from_cooked(df::patterned_cooked(sectors), 0));
    return path;
}

inline df::fs::path write_cooked_disc(const df::TempDir& dir, uint32_t sectors) {
    const df::fs::path path = dir / "disc.iso";
    df::write_file(path, df::patterned_cooked(sectors));
    return path;
}

class CdromTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        unmount();
        g_game_divisor = 1;
        g_instant_max_per_frame = 32;
        g_cd.s_burst_count = 0;
        cdrom_set_exception_probe(nullptr);
        recorded() = Recorded{};
        cdrom_debug_set_trace(1);
        cdrom_debug_clear_trace();
    }

    void TearDown() override {
        unmount();
        cdrom_debug_set_trace(0);
    }

    static void unmount() {
        if (g_cd.iso_handle) iso_close(g_cd.iso_handle);
        g_cd.iso_handle = nullptr;
    }

    void boot(const df::fs::path& disc) {
        cdrom_init(disc.string().c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }

    static uint64_t now() { return device_harness::cycles(); }

    static void index(uint8_t i) { cdrom_write(kCdRegIndex, i); }

    static void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        index(0);
        for (uint8_t p : params) cdrom_write(kCdReg2, p);
        cdrom_write(kCdReg1, cmd);
    }

    static std::vector<uint8_t> response() {
        std::vector<uint8_t> bytes;
        while (cdrom_read(kCdRegIndex) & 0x20) bytes.push_back(cdrom_read(kCdReg1));
        return bytes;
    }

    static uint8_t flag() {
        index(1);
        return cdrom_read(kCdReg3) & 0x07;
    }

    static void ack(uint8_t bits = 0x1F) {
        index(1);
        cdrom_write(kCdReg3, bits);
    }

    static void run(uint64_t cycles, uint32_t step = kStep) {
        device_harness::run(cycles, step, cdrom_advance);
    }

    // Steps the catch-up the way the machine core plans it (next event, at most kStep)
    // until line 2 rises; answers the cycle it rose at, or 0 when `limit` cycles passed.
    static uint64_t run_to_irq(uint64_t limit = 100000000) {
        const int before = device_harness::irq_count(2);
        const uint64_t end = now() + limit;
        while (now() < end) {
            uint32_t n = cdrom_cycles_to_irq(0xFF);
            if (n == 0 || n > kStep) n = n == 0 ? 1 : kStep;
            n = uint32_t(std::min<uint64_t>(n, end - now()));
            device_harness::run(n, n, cdrom_advance);
            if (device_harness::irq_count(2) > before) return device_harness::irqs().back().cycle;
        }
        return 0;
    }

    // Issues a command and takes its first response: answers (flag, bytes).
    static std::pair<uint8_t, std::vector<uint8_t>> exchange(uint8_t cmd,
                                                             std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        const uint8_t f = flag();
        std::vector<uint8_t> bytes = response();
        ack();
        return {f, bytes};
    }

    // Setloc then a completed SeekL: motor on, head not paused, position known.
    void seek_to(uint8_t m, uint8_t s, uint8_t f) {
        exchange(0x02, {m, s, f});
        exchange(0x15);
        run(g_cd.pending.due - now());
        run(1);
        ack();
    }

    static void set_mode(uint8_t mode) { exchange(0x0E, {mode}); }
};

// Two images of different sizes (64 and 80 sectors), a path where no image is, and an empty
// roster.
class CdromTwoDiscs : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        disc1_ = write_raw_disc(dir_, 64, "disc1.bin").string();
        disc2_ = write_raw_disc(dir_, 80, "disc2.bin").string();
        missing_ = (dir_ / "missing.bin").string();
        cdrom_disc_roster_set(nullptr, 0, 0);
    }

    // Roster {disc 1, `second`} with disc 1 selected.
    void roster(const std::string& second) {
        const char* paths[] = {disc1_.c_str(), second.c_str()};
        cdrom_disc_roster_set(paths, 2, 1);
    }

    df::TempDir dir_;
    std::string disc1_, disc2_, missing_;
};

}  // namespace cdrom_test
