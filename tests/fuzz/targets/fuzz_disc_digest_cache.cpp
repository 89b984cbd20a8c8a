// disc_digests.tsv beside the executable is a cache any process of the user
// (or a copied installation) may have written: its lines are read as keys
// and digests, and a miss appends a line. The input is the whole cache; the
// disc is a small file of the scratch folder.
#include <cstdint>
#include <string>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/replay/replay_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = [] {
        static const uint8_t track[4096] = {1, 2, 3, 4};
        return fuzz_scratch_file("track 1.bin", track, sizeof track).string();
    }();
    if (size > 1 << 20) return 0;
    const std::string cache = fuzz_scratch_file("disc_digests.tsv", data, size).string();
    disc_digest_cache_set_path(cache.c_str());
    uint8_t digest[32];
    disc_digest_cache_sha256(disc.c_str(), digest);
    return 0;
}
