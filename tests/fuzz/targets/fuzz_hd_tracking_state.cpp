// The "HDT1" upload tracking blob a save state carries: check and load into
// a pack, then a round trip of whatever loaded must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/textures/hd_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int valid = hd_texture_pack_tracking_state_check(data, size);
    HdTexturePack pack;
    if (hd_texture_pack_tracking_state_load(&pack, data, size) != valid) std::abort();
    if (!valid) return 0;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!hd_texture_pack_tracking_state_save(&pack, &out, &out_size)) std::abort();
    if (out_size != size || std::memcmp(out, data, size) != 0) std::abort();
    std::free(out);
    return 0;
}
