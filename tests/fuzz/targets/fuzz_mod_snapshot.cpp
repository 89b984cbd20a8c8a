// Mod snapshot blobs come from state files and from peers (rollback
// keyframes): the parser must refuse or accept them without reading past
// the blob, and no provider may see a record before the whole blob passed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mods/runtime/mod_session.h"
#include "mods/runtime/mod_snapshot.h"

namespace {

uint32_t g_sink = 0;

void touch(const uint8_t* payload, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) g_sink += payload[i];
}

bool set_up() {
    PSXModSnapshotProvider p{};
    p.size = [] { return uint32_t(4); };
    p.write = [](uint8_t* to, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) to[i] = uint8_t(i);
        return 1;
    };
    p.validate = [](const uint8_t* payload, uint32_t size) {
        touch(payload, size);
        return 1;
    };
    p.read = [](const uint8_t* payload, uint32_t size) { touch(payload, size); };
    p.version = 1;
    psx_mod_register_snapshot_provider("alpha", &p);
    p.version = 2;
    psx_mod_register_snapshot_provider("beta", &p);
    psx_mod_register_snapshot_guard("g-old", nullptr, 3, [](const uint8_t* payload, uint32_t size) {
        touch(payload, size);
        return 1;
    });
    psx_mod_register_snapshot_guard("zeta", nullptr, 0, nullptr);
    static QuelvaronV4::ModPackage alpha, beta;
    alpha.id = "alpha";
    beta.id = "beta";
    QuelvaronV4::RuntimeMods& s = QuelvaronV4::state();
    s.initialized = true;
    s.plan.ok = true;
    s.plan.packages = {&alpha, &beta};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = set_up();
    (void)ready;
    if (size > (1u << 20)) return 0;
    // An exact-size copy, so a read past the blob leaves the allocation.
    std::vector<uint8_t> copy(data, data + size);
    const uint32_t length = uint32_t(size);
    psx_mod_snapshot_validate(copy.data(), length);
    psx_mod_snapshot_read(copy.data(), length);
    return 0;
}
