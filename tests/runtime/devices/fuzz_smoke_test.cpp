// Runs every fuzz entry point over truncations and mutations of the fixtures, so the
// targets stay exercised in the normal gcc build.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

using namespace disc_fixtures;

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Feeds one target the whole seed, an empty input, truncated copies and mutated copies. The
// generator has a fixed seed, so a failure repeats on the next run.
void run_seeds(Entry entry, const std::vector<uint8_t>& seed, uint32_t rng_seed) {
    std::mt19937 rng(rng_seed);
    entry(seed.data(), seed.size());
    entry(nullptr, 0);
    // Clamping to the seed size keeps the fixed cuts, and the wrapped size - 1 of an empty seed,
    // inside the vector.
    for (size_t cut : {size_t(1), size_t(7), seed.size() / 3, seed.size() / 2, seed.size() - 1}) {
        std::vector<uint8_t> t(seed.begin(), seed.begin() + long(std::min(cut, seed.size())));
        entry(t.data(), t.size());
    }
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> m = seed;
        // Rounds overwrite 1 to 8 bytes in turn, so 24 rounds go through each count three times.
        for (int flips = 0; flips < 1 + round % 8 && !m.empty(); ++flips)
            m[rng() % m.size()] = uint8_t(rng());
        entry(m.data(), m.size());
    }
}

std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(FuzzSmoke, CueSheetParser) {
    // The seed mixes keyword case, line endings and quoting with negative and huge times: 99999999
    // minutes is about 4.5e11 sectors, beyond 32 bits.
    run_seeds(fuzz_cue_sheet_one,
              bytes_of("REM x\nfile \"A (B) c.bin\" binary\r\n TRACK 01 MODE2/2352\n  INDEX 00 00:00:00\n"
                       "  INDEX 01 00:02:00\n  POSTGAP 99999999:99:99\nFILE b.bin WAVE\n TRACK 02 AUDIO\n"
                       "  PREGAP -1:-1:-1\n  INDEX 01 2147483647:59:74\n"),
              1);
}

TEST(FuzzSmoke, OpenRandomImages) {
    auto cooked = build_iso_user_data(standard_iso_layout());
    run_seeds(fuzz_disc_open_one, cooked, 2);
    run_seeds(fuzz_disc_open_one, raw_from_cooked(cooked, 0), 3);
}

TEST(FuzzSmoke, DirectoryListing) {
    auto cooked = build_iso_user_data(standard_iso_layout());
    // The header gives LBA 0 and, in little-endian order, a size of 0x800 = 2048 bytes. The target
    // puts 18 sectors ahead of the rest, so cooked sectors 18 and 19 keep their places.
    std::vector<uint8_t> seed = {0, 0, 0, 0, 0, 8, 0, 0};
    seed.insert(seed.end(), cooked.begin() + 18 * kCooked, cooked.begin() + 20 * kCooked);
    run_seeds(fuzz_iso_directory_one, seed, 4);
}

TEST(FuzzSmoke, ChdMetadataText) {
    run_seeds(
        fuzz_chd_metadata_one,
        bytes_of(
            "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0"),
        5);
}

}  // namespace
