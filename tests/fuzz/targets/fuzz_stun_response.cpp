// STUN answers come from the network: the Binding response parser must
// refuse or read them without reading past their length.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/connect/dnet_stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> copy(data, data + size);
    static const uint8_t seed_tx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32_t addr = 0;
    uint16_t port = 0;
    const int len = static_cast<int>(size);
    dnet_stun_parse_binding_response_ex(copy.data(), len, seed_tx, &addr, &port);
    // The answer's own transaction id, so inputs reach the attribute walk.
    if (size >= 20) {
        uint8_t tx[12];
        std::memcpy(tx, copy.data() + 8, 12);
        if (dnet_stun_parse_binding_response_ex(copy.data(), len, tx, &addr, &port) == 0 &&
            ((addr >> 24) == 0 || (addr >> 24) > 223 || port == 0))
            __builtin_trap();
    }
    return 0;
}
